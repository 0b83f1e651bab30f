/*
 * Builds a return of goods to a supplier as a tab_nfce row with nature "Devolução" and its lines
 * in tab_itens_nfce, up to the point where its NF-e can be issued. novo opens the row, lines come
 * from the product table or from a purchase XML, and grava checks supplier, access key and lines
 * before saving. Lines can be changed while tipopedido is "Não emitida"; the searches list rows
 * whose tipopedido is "Devolucao". leCompra leaves the purchased quantities in limites_, and
 * adicionaDaCompra and altera read them, so those caps live in this object and not in the
 * database.
 */
#include "sales/Devolucao.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "db/Database.h"
#include "fiscal/nfe/ChaveAcesso.h"
#include "fiscal/nfe/Leitor.h"
#include "registers/Casamento.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace {

// A CNPJ keeps its letters (the alphanumeric CNPJ); punctuation goes.
QString documento(const QString& s) { return s.toUpper().remove(QRegularExpression("[^0-9A-Z]")); }

const char* const kNaoEncontrada = "Nota de devolucao não encontrada";

}  // namespace

Devolucao::Devolucao(Database& db, Dialogs& dialogs, const Clock& clock, QString nomePc)
    : db_(db), dialogs_(dialogs), clock_(clock), nomePc_(std::move(nomePc))
{
}

void Devolucao::aviso(const QString& texto) const
{
    dialogs_.message(texto, MessageIcon::Warning, "Aviso!");
}

// Returns the new row's number, which the other methods take as `numero`. Call it before leCompra:
// it empties limites_, so a purchase read earlier would lose the summed quantities of its
// products.
int Devolucao::novo()
{
    // The table numbers the row: a till starting a sale at the same moment gets another number.
    const QDateTime agora = clock_.now();
    QSqlQuery q = db_.exec("INSERT INTO tab_nfce (emissao, hora, tipopedido, natureza_operacao, nome_pc, acrescimo, "
                           "valor_total_nota) VALUES (:d, :h, 'Não emitida', 'Devolução', :pc, 0, 0)",
                           {{":d", agora.date()}, {":h", agora.time().toString("hh:mm:ss")}, {":pc", nomePc_}});
    limites_.clear();
    // altera applies the purchase caps to this return alone; a return with another number is
    // edited without them.
    numeroDosLimites_ = q.lastInsertId().toInt();
    return numeroDosLimites_;
}

// Gives nullopt when the code has no row. The document comes back without punctuation and the
// state in upper case, so callers can compare them directly.
std::optional<Devolucao::Fornecedor> Devolucao::fornecedor(int codigo) const
{
    QSqlQuery q = db_.exec("SELECT codigo_fornec, nome_fantazia_fornec, cnpj_fornec, nome_uf_fornec FROM tab_fornecedor "
                           "WHERE codigo_fornec = :c",
                           {{":c", codigo}});
    if (!q.next())
        return std::nullopt;
    return Fornecedor{q.value(0).toInt(), q.value(1).toString().trimmed(), documento(q.value(2).toString()),
                      q.value(3).toString().trimmed().toUpper()};
}

// An unknown supplier throws instead of warning, unlike the refusals elsewhere in this class. The
// name is copied into nome_cliente, cut to 100 characters, and the period and number searches show
// it from there.
void Devolucao::escolheFornecedor(int numero, int codigoFornecedor)
{
    const auto f = fornecedor(codigoFornecedor);
    if (!f)
        throw BalcoraError("Fornecedor não encontrado");
    db_.exec("UPDATE tab_nfce SET codigo_fornecedor = :f, nome_cliente = :nome WHERE numero = :n AND natureza_operacao = 'Devolução'",
             {{":f", f->codigo}, {":nome", f->nome.left(100)}, {":n", numero}});
}

std::optional<Devolucao::Fornecedor> Devolucao::fornecedorDa(int numero) const
{
    const QVariant c = db_.scalar("SELECT codigo_fornecedor FROM tab_nfce WHERE numero = :n", {{":n", numero}});
    // A null, zero or negative code means that no supplier has been chosen yet, which grava
    // reports as such.
    if (c.isNull() || c.toInt() <= 0)
        return std::nullopt;
    return fornecedor(c.toInt());
}

// Wider than an authorised NF-e: a transmission of model 55 that is unanswered, unsent or denied
// counts too, as does a stored NF-e number. cancela and exclui rely on this to keep a return whose
// number may already be in use at the SEFAZ.
bool Devolucao::autorizada(int numero) const
{
    return db_.hasRow("SELECT 1 FROM tab_nfce WHERE numero = :n AND (tipopedido = 'Devolucao' OR COALESCE(numeroNFe, 0) > 0 "
                      "OR EXISTS (SELECT 1 FROM tab_envio_fiscal e WHERE e.venda = :n2 AND e.modelo = 55 "
                      "AND e.situacao IN ('autorizado', 'sem_resposta', 'nao_enviado', 'denegado')))",
                      {{":n", numero}, {":n2", numero}});
}

bool Devolucao::adicionaItem(int numero, const QString& codigo, Quantidade qtd)
{
    QSqlQuery p = db_.exec("SELECT codigo_produto, descricao, preco FROM tab_produtos WHERE codigo_produto = :c",
                           {{":c", codigo.trimmed()}});
    if (!p.next()) {
        aviso("Codigo invalido !!!");
        return false;
    }
    // The price is rounded to cents before it is multiplied, so the stored unit value times the
    // quantity gives the stored total. A price of 1.999 with quantity 3 is kept as 2.00 and 6.00,
    // not 5.997.
    const Money preco = Money::fromDb(p.value(2)).roundedCents();
    Money total;
    try {
        total = preco.vezes(qtd);
    } catch (const ValorForaDoLimite&) {
        aviso("Produto não encontrado");
        return false;
    }
    Transaction t(db_);
    // The header row stays locked until the commit, so the return cannot leave "Não emitida"
    // between this check and the insert of its line.
    if (!db_.hasRow("SELECT 1 FROM tab_nfce WHERE numero = :n AND natureza_operacao = 'Devolução' AND tipopedido = 'Não emitida' "
                    "FOR UPDATE",
                    {{":n", numero}})) {
        aviso("Produto não encontrado");
        return false;
    }
    db_.exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) "
             "VALUES (:n, :c, :d, :u, :q, :t)",
             {{":n", numero},
              {":c", p.value(0).toString()},
              {":d", p.value(1).toString().left(100)},
              {":u", preco.toDb(2)},
              {":q", qtd.toDb()},
              {":t", total.toDb(2)}});
    // Inside the same transaction as the insert, so that the header total and the lines are stored
    // together.
    gravaTotal(numero);
    t.commit();
    return true;
}

// Takes the raw text of the edit fields. Empty fields are refused first, each with its own
// message, then the numbers are parsed; nothing is written until all of it has passed. The
// purchase cap comes last because it needs the product code of the stored line.
bool Devolucao::altera(int numero, qint64 item, const QString& descricao, const QString& qtd, const QString& preco)
{
    if (qtd.trimmed().isEmpty()) {
        aviso("Digite a QTD do produto");
        return false;
    }
    if (preco.trimmed().isEmpty()) {
        aviso("Informe o valor do produto");
        return false;
    }
    if (descricao.trimmed().isEmpty()) {
        aviso("Informe a descrição produto");
        return false;
    }
    const auto q = Quantidade::parse(qtd);
    if (!q || !(q > Quantidade()) || !q->cabe()) {
        aviso("QTD inválida: informe um número maior que zero");
        return false;
    }
    const auto v = Money::parse(preco);
    if (!v || !(*v > Money()) || !v->cabe(Money::DigitosDinheiro)) {
        aviso("Valor inválido: informe um valor maior que zero");
        return false;
    }
    const Money un = v->roundedCents();
    Money total;
    try {
        total = un.vezes(*q);
    } catch (const ValorForaDoLimite&) {
        aviso("O total do item passa do limite: confira a QTD e o valor");
        return false;
    }
    Transaction t(db_);
    // The join ties the line to this return and to the state "Não emitida", and locks what it
    // reads. A line that was removed, belongs to another return or is already closed gives false
    // without a message.
    QSqlQuery linha = db_.exec("SELECT i.codigo_produto FROM tab_itens_nfce i JOIN tab_nfce n ON n.numero = i.numero_nota "
                               "WHERE i.numero_nota_id = :i AND i.numero_nota = :n AND n.tipopedido = 'Não emitida' FOR UPDATE",
                               {{":i", item}, {":n", numero}});
    if (!linha.next())
        return false;
    const QString codigo = linha.value(0).toString();
    // Products without an entry in limites_, such as those added by hand with no purchase read,
    // have no cap here.
    if (numero == numeroDosLimites_ && limites_.contains(codigo)) {
        // The line being edited is left out of the sum because its old quantity is about to be
        // replaced. With 10 bought and lines of 4 and 3, changing the 4 to 7 gives 3 + 7 = 10 and
        // passes; changing it to 8 gives 11 and is refused.
        const Quantidade outras = Quantidade::fromDb(db_.scalar(
            "SELECT COALESCE(SUM(qtd), 0) FROM tab_itens_nfce WHERE numero_nota = :n AND codigo_produto = :c AND numero_nota_id <> :i",
            {{":n", numero}, {":c", codigo}, {":i", item}}));
        if (outras + *q > limites_.value(codigo)) {
            aviso(QString("A quantidade devolvida passa da comprada (%1)").arg(limites_.value(codigo).texto()));
            return false;
        }
    }
    db_.exec("UPDATE tab_itens_nfce SET descricao_produto = :d, qtd = :q, valor_un = :u, valor_total = :t WHERE numero_nota_id = :i",
             {{":d", descricao.trimmed().left(100)}, {":q", q->toDb()}, {":u", un.toDb(2)}, {":t", total.toDb(2)}, {":i", item}});
    gravaTotal(numero);
    t.commit();
    return true;
}

// The join makes the delete match nothing when the line is not of this return or the return is no
// longer "Não emitida"; no message tells the caller. The total is then recomputed from the lines
// that remain.
void Devolucao::removeItem(int numero, qint64 item)
{
    Transaction t(db_);
    db_.exec("DELETE i FROM tab_itens_nfce i JOIN tab_nfce n ON n.numero = i.numero_nota WHERE i.numero_nota_id = :i "
             "AND i.numero_nota = :n AND n.tipopedido = 'Não emitida' AND n.natureza_operacao = 'Devolução'",
             {{":i", item}, {":n", numero}});
    gravaTotal(numero);
    t.commit();
}

QList<Devolucao::Item> Devolucao::itens(int numero) const
{
    QList<Item> r;
    QSqlQuery q = db_.exec("SELECT numero_nota_id, codigo_produto, descricao_produto, valor_un, qtd, valor_total FROM tab_itens_nfce "
                           "WHERE numero_nota = :n ORDER BY numero_nota_id",
                           {{":n", numero}});
    // Item takes its total before its quantity, so column 5 is read ahead of column 4. Keep the
    // two in step when changing the SELECT.
    while (q.next())
        r.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), Money::fromDb(q.value(3)),
                  Money::fromDb(q.value(5)), Quantidade::fromDb(q.value(4))});
    return r;
}

// Summed from the lines, not read from the header, and zero when there are none.
Money Devolucao::total(int numero) const
{
    return Money::fromDb(db_.scalar("SELECT COALESCE(SUM(valor_total), 0) FROM tab_itens_nfce WHERE numero_nota = :n", {{":n", numero}}));
}

// Recomputes both header totals from the stored lines instead of adding differences, so it can be
// repeated without drifting. Call it after the change to the lines and before the commit; a return
// left without lines gets 0.
void Devolucao::gravaTotal(int numero)
{
    db_.exec("UPDATE tab_nfce SET valor_produtos = (SELECT COALESCE(SUM(valor_total), 0) FROM tab_itens_nfce WHERE numero_nota = :n), "
             "valor_total_nota = (SELECT COALESCE(SUM(valor_total), 0) FROM tab_itens_nfce WHERE numero_nota = :n2) "
             "WHERE numero = :n3",
             {{":n", numero}, {":n2", numero}, {":n3", numero}});
}

// The result is the error text, and nullopt means that the key was accepted. `chave` is cleared at
// the start and filled only on success, so a refused key never leaves an earlier value in it.
std::optional<QString> Devolucao::confereChave(const QString& digitada, const QString& documentoFornecedor, QString& chave)
{
    chave.clear();
    if (digitada.trimmed().isEmpty())
        return QStringLiteral("É Obrigatório o preenchimento da chave de acesso da nota fiscal referenciada");
    const QString c = nfe::ChaveAcesso::limpa(digitada);
    // Measured after cleaning, so the count in the message is that of the characters kept, not of
    // what was typed.
    if (c.size() != 44)
        return QString("A chave de acesso tem 44 números; a digitada tem %1").arg(c.size());
    if (!nfe::ChaveAcesso::valida(c))
        return QStringLiteral("Chave de acesso inválida: o dígito verificador não confere");
    const int modelo = nfe::ChaveAcesso::modelo(c);
    if (modelo != 55 && modelo != 65)
        return QString("A chave de acesso é de um documento modelo %1: informe a chave de uma NF-e ou NFC-e").arg(modelo);
    // A supplier registered without a document skips this comparison, and the key is accepted on
    // its check digit and model alone.
    if (!documentoFornecedor.isEmpty()) {
        const QString doc = documento(documentoFornecedor);
        // Positions 6 to 19 of the key hold the issuer's document, after the state (2) and the
        // year and month (4).
        const QString naChave = c.mid(6, 14);
        // For a CNPJ the first 8 characters, its root, are compared, so a note issued by another
        // branch of the same supplier passes. A CPF has 11 digits and the key pads it to 14, so
        // three zeros are put in front before the whole field is compared.
        const bool confere = doc.size() == 14 ? naChave.left(8) == doc.left(8) : naChave == doc.rightJustified(14, '0');
        if (!confere)
            return QStringLiteral("A chave de acesso não é de uma nota emitida por este fornecedor (o CNPJ da chave é outro)");
    }
    chave = c;
    return std::nullopt;
}

bool Devolucao::grava(int numero, const QString& chaveDigitada)
{
    // The supplier comes first because its document is needed to check the key.
    const auto f = fornecedorDa(numero);
    if (!f) {
        aviso("Escolha o fornecedor (F6) antes de gravar a devolução");
        return false;
    }
    QString chave;
    if (const auto erro = confereChave(chaveDigitada, f->documento, chave)) {
        aviso(*erro);
        return false;
    }
    if (itens(numero).isEmpty()) {
        aviso("A devolução não tem produtos");
        return false;
    }
    Transaction t(db_);
    gravaTotal(numero);
    QSqlQuery u = db_.exec("UPDATE tab_nfce SET tipopedido = 'Não emitida', chave_referenciada = :c, natureza_operacao = 'Devolução' "
                           "WHERE numero = :n AND (tipopedido = 'Não emitida' OR tipopedido IS NULL)",
                           {{":c", chave}, {":n", numero}});
    // MySQL by default counts the rows changed, not the rows matched, so saving again with the
    // same key can report 0. The second query tells that case, still "Não emitida", from a return
    // that has moved on.
    if (u.numRowsAffected() < 1 && !db_.hasRow("SELECT 1 FROM tab_nfce WHERE numero = :n AND tipopedido = 'Não emitida'",
                                               {{":n", numero}})) {
        aviso("Esta devolução já tem NF-e emitida");
        return false;
    }
    t.commit();
    dialogs_.message("Devolução salva com sucesso");
    return true;
}

// Deletes without asking; exclui is the variant that asks first. Lines and header go in one
// transaction, so no line is left pointing to a missing return.
bool Devolucao::cancela(int numero)
{
    if (autorizada(numero)) {
        aviso("Esta devolução tem NF-e emitida e não pode ser apagada: para desfazê-la use \"Cancelar NFe\"");
        return false;
    }
    Transaction t(db_);
    db_.exec("DELETE FROM tab_itens_nfce WHERE numero_nota = :n", {{":n", numero}});
    db_.exec("DELETE FROM tab_nfce WHERE numero = :n AND natureza_operacao = 'Devolução'", {{":n", numero}});
    t.commit();
    return true;
}

bool Devolucao::exclui(int numero)
{
    // Tested ahead of the question so that the user is not asked to confirm a deletion that would
    // be refused.
    if (autorizada(numero)) {
        aviso("Esta devolução tem NF-e emitida e não pode ser apagada: para desfazê-la use \"Cancelar NFe\"");
        return false;
    }
    if (!dialogs_.askYesNo("Deseja excluir a Devolução ?", "Aviso!"))
        return false;
    cancela(numero);
    dialogs_.message("Devolução excludá com sucesso");
    return true;
}

// nullopt means that a date was missing or invalid and a warning was shown; a period with no
// returns gives an empty list and no warning. Both end dates are included.
std::optional<QList<Devolucao::Resumo>> Devolucao::periodo(const std::optional<QDate>& de, const std::optional<QDate>& ate)
{
    if (!de || !ate || !de->isValid() || !ate->isValid()) {
        aviso("Informe as datas para pesquisa");
        return std::nullopt;
    }
    QList<Resumo> r;
    QSqlQuery q = db_.exec("SELECT numero, emissao, valor_total_nota, numeroNFe, nome_cliente FROM tab_nfce "
                           "WHERE natureza_operacao = 'Devolução' AND tipopedido = 'Devolucao' AND emissao BETWEEN :de AND :ate "
                           "ORDER BY emissao, numero",
                           {{":de", *de}, {":ate", *ate}});
    while (q.next())
        r.append({q.value(0).toInt(), q.value(1).toDate(), Money::fromDb(q.value(2)), q.value(3).toInt(), q.value(4).toString()});
    return r;
}

std::optional<QList<Devolucao::Resumo>> Devolucao::porNumero(const QString& numeroNFe)
{
    // Nine digits at most: 999999999 fits an int, so the toInt below cannot overflow.
    static const QRegularExpression inteiro("^\\d{1,9}$");
    if (numeroNFe.trimmed().isEmpty() || !inteiro.match(numeroNFe.trimmed()).hasMatch()) {
        aviso("Digite o numero da NFe de Devolução");
        return std::nullopt;
    }
    QList<Resumo> r;
    QSqlQuery q = db_.exec("SELECT numero, emissao, valor_total_nota, numeroNFe, nome_cliente FROM tab_nfce "
                           "WHERE numeroNFe = :nf AND natureza_operacao = 'Devolução' AND tipopedido = 'Devolucao' ORDER BY numero",
                           {{":nf", numeroNFe.trimmed().toInt()}});
    while (q.next())
        r.append({q.value(0).toInt(), q.value(1).toDate(), Money::fromDb(q.value(2)), q.value(3).toInt(), q.value(4).toString()});
    // Unlike periodo, finding nothing is reported here and gives nullopt, so a returned list has
    // at least one entry.
    if (r.isEmpty()) {
        aviso("Nota de devolução não encontrada");
        return std::nullopt;
    }
    return r;
}

QByteArray Devolucao::xml(int numeroNFe)
{
    // A number of zero or less skips the query and ends in the same warning as a note not found.
    // If several returns carry the number, the newest row is taken.
    const QByteArray x = numeroNFe > 0 ? db_.scalar("SELECT `XML` FROM tab_nfce WHERE numeroNFe = :nf AND natureza_operacao = 'Devolução' "
                                                    "AND tipopedido = 'Devolucao' ORDER BY numero DESC LIMIT 1",
                                                    {{":nf", numeroNFe}})
                                             .toByteArray()
                                       : QByteArray();
    if (x.isEmpty())
        aviso(kNaoEncontrada);
    return x;
}

// Accepts the file only when it is an authorised NF-e of model 55, addressed to this company and
// issued by a registered supplier. limites_ is replaced after those checks, so a refused file
// leaves the caps of the purchase read before it.
std::optional<Devolucao::Compra> Devolucao::leCompra(const QString& caminho)
{
    nfe::NotaLida nota;
    try {
        nota = nfe::Leitor::leArquivo(caminho);
    } catch (const BalcoraError& e) {
        aviso("Não foi possível ler o XML da compra: " + e.text());
        return std::nullopt;
    }
    if (nota.doc.ide.mod != 55) {
        aviso("O arquivo não é de uma NF-e (modelo 55) de compra");
        return std::nullopt;
    }
    if (nota.nProt.isEmpty() || !nota.autorizada()) {
        aviso("O XML não é de uma NF-e autorizada pela SEFAZ (falta o protocolo de autorização)");
        return std::nullopt;
    }
    if (!nfe::ChaveAcesso::valida(nota.doc.chave)) {
        aviso("A chave de acesso do XML da compra é inválida");
        return std::nullopt;
    }
    const QString nossoDoc = documento(db_.scalar("SELECT cnpj_cpf FROM tab_emitente ORDER BY codigo LIMIT 1").toString());
    // The recipient has either a CNPJ or a CPF, so joining the two yields the one that is filled.
    const QString destino = nota.doc.dest ? documento(nota.doc.dest->CNPJ + nota.doc.dest->CPF) : QString();
    // With no document stored for this company there is nothing to compare, and the recipient is
    // not checked.
    if (!nossoDoc.isEmpty() && destino != nossoDoc) {
        aviso("Esta NF-e não foi emitida para esta empresa (o destinatário é outro)");
        return std::nullopt;
    }
    const QString emitente = documento(nota.doc.emitente.CNPJ + nota.doc.emitente.CPF);
    // The stored document is stripped in SQL the same way documento() strips the XML's, so
    // punctuation in the register does not prevent a match. If two suppliers share the document,
    // the lowest code wins.
    const QVariant codigo = db_.scalar("SELECT codigo_fornec FROM tab_fornecedor WHERE "
                                       "REGEXP_REPLACE(UPPER(cnpj_fornec), '[^0-9A-Z]', '') = :d ORDER BY codigo_fornec LIMIT 1",
                                       {{":d", emitente}});
    if (codigo.isNull() || emitente.isEmpty()) {
        aviso(QString("O emitente da NF-e (%1, CNPJ/CPF %2) não está cadastrado como fornecedor: cadastre-o antes")
                  .arg(nota.doc.emitente.xNome, emitente));
        return std::nullopt;
    }
    Compra c;
    c.chave = nota.doc.chave;
    c.fornecedor = *fornecedor(codigo.toInt());
    for (const nfe::Item& it : nota.doc.det) {
        ItemCompra ic;
        ic.codigo = it.cProd.trimmed();
        ic.descricao = it.xProd.trimmed();
        ic.gtin = it.cEAN.trimmed();
        const auto q = Quantidade::parse(it.qCom.toDb(4));
        // A quantity that cannot be converted becomes zero and so adds nothing to the product's
        // cap.
        ic.qtd = q.value_or(Quantidade());
        ic.valorUn = it.vUnCom;
        // Matched as the stock entry matches: the GTIN, the description, the supplier's code.
        const auto produto = Casamento::produtoDoItem(db_, it);
        // A line with no matching product stays in the list with an empty code: it can be shown,
        // but it sets no cap and adicionaDaCompra refuses it.
        ic.produto = produto ? produto->codigoProduto : QString();
        c.itens << ic;
    }
    // A product bought on several lines may go back up to their sum.
    limites_.clear();
    for (const ItemCompra& ic : c.itens)
        if (!ic.produto.isEmpty())
            limites_[ic.produto] += ic.qtd;
    return c;
}

bool Devolucao::adicionaDaCompra(int numero, const ItemCompra& item, const QString& qtd)
{
    if (item.produto.isEmpty()) {
        aviso(QString("O produto \"%1\" da compra não está cadastrado: cadastre-o ou lance a entrada da nota antes").arg(item.descricao));
        return false;
    }
    const auto q = Quantidade::parse(qtd);
    if (!q || !(*q > Quantidade())) {
        aviso("Digite a QTD do produto");
        return false;
    }
    // Ties the purchase's caps to this return, so that later edits through altera are held to
    // them.
    numeroDosLimites_ = numero;
    const Quantidade ja = Quantidade::fromDb(db_.scalar(
        "SELECT COALESCE(SUM(qtd), 0) FROM tab_itens_nfce WHERE numero_nota = :n AND codigo_produto = :c",
        {{":n", numero}, {":c", item.produto}}));
    // The cap is the product's sum over the purchase, or this line's own quantity when limites_
    // has no entry. Lines of 6 and 4 give 10: with 7 already in the return, 3 more pass and 4 are
    // refused.
    const Quantidade limite = limites_.value(item.produto, item.qtd);
    if (ja + *q > limite) {
        aviso(QString("A quantidade devolvida passa da comprada (%1)").arg(limite.texto()));
        return false;
    }
    const Money un = item.valorUn.roundedCents();
    Money total;
    try {
        total = un.vezes(*q);
    } catch (const ValorForaDoLimite&) {
        aviso("O total do item passa do limite: confira a QTD e o valor");
        return false;
    }
    // The product's own registered description is preferred; the supplier's text from the XML is
    // used when that is empty.
    const QString descricao = db_.scalar("SELECT descricao FROM tab_produtos WHERE codigo_produto = :c", {{":c", item.produto}}).toString();
    Transaction t(db_);
    if (!db_.hasRow("SELECT 1 FROM tab_nfce WHERE numero = :n AND natureza_operacao = 'Devolução' AND tipopedido = 'Não emitida' "
                    "FOR UPDATE",
                    {{":n", numero}}))
        return false;
    db_.exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) "
             "VALUES (:n, :c, :d, :u, :q, :t)",
             {{":n", numero},
              {":c", item.produto},
              {":d", (descricao.isEmpty() ? item.descricao : descricao).left(100)},
              {":u", un.toDb(2)},
              {":q", q->toDb()},
              {":t", total.toDb(2)}});
    gravaTotal(numero);
    t.commit();
    // Keeps the cap that was applied even when it came from the line itself, because altera checks
    // only products that have an entry.
    limites_.insert(item.produto, limite);
    return true;
}
