/*
 * Handles an open sale from its first header row to its cancellation: reading codes, adding,
 * changing and removing items, moving stock and keeping the totals. An empty tipopedido marks a
 * sale as open, and numero_ holds the one being worked on, 0 meaning none. A code is normally read
 * first, which leaves its stock in lido_ for the item that follows. Item changes write the row,
 * move the stock and recompute the header totals inside one transaction, so an error at any of
 * these steps undoes all of them.
 */
#include "sales/Venda.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Like.h"
#include "db/Database.h"
#include "finance/Parcelas.h"
#include "sales/Trocas.h"
#include "session/AppContext.h"

#include <QSqlQuery>

namespace {

// The typed code's product and, for a scale label, the product of its inner code, in one read
// with their stock (the stock questions of the item follow at once). `interno` tells the rows apart.
const char* const kSelectProduto =
    "SELECT codigo_produto = :pInterno AS interno, descricao, preco, un_medida, produto_pesavel, estoque, "
    "estoque_minimo FROM tab_produtos WHERE codigo_produto IN (:pInterno2, :pCod)";

// The integer digits of the surcharge column (decimal(10,2)).
constexpr int kDigitosAcrescimo = 8;

// Makes blank input visible in messages: text of spaces alone appears as vazio, anything else
// trimmed and in quotes.
QString mostrado(const QString& texto)
{
    const QString t = texto.trimmed();
    return t.isEmpty() ? QStringLiteral("vazio") : "\"" + t + "\"";
}

// A typed quantity for the field `campo`: positive, not zero at three places, within the item
// column. The refusal's text otherwise.
QString erroDeQuantidade(const std::optional<Quantidade>& q, const QString& texto, const QString& campo)
{
    if (!q || q->isNegative())
        return QString("Valor inválido em \"%1\": %2").arg(campo, mostrado(texto));
    if (q->isZero())
        return QString("A quantidade em \"%1\" deve ser de pelo menos 0,001").arg(campo);
    if (!q->cabe())
        return QString("Valor fora do limite em \"%1\": a quantidade pode ter no máximo %2 dígitos antes da vírgula")
            .arg(campo)
            .arg(Quantidade::DigitosQuantidade);
    return {};
}

// Price × quantity, or nothing when it does not fit the money columns.
std::optional<Money> totalDoItem(Money valorUn, Quantidade qtd)
{
    // The multiplication itself can throw on overflow, which counts as not fitting. Price and
    // total are both tested because a small quantity can hide an oversized price: at 0,001 units
    // the total is a thousandth of it.
    try {
        const Money total = valorUn.vezes(qtd);
        if (valorUn.cabe(Money::DigitosDinheiro) && total.cabe(Money::DigitosDinheiro))
            return total;
    } catch (const ValorForaDoLimite&) {
    }
    return std::nullopt;
}

}  // namespace

Venda::Venda(Database& db, AppContext& ctx, Dialogs& dialogs, const Clock& clock)
    : db_(db), ctx_(ctx), dialogs_(dialogs), clock_(clock)
{
}

std::optional<Quantidade> Venda::quantidadeDigitada(const QString& texto, const QString& campo)
{
    const auto q = Quantidade::parse(texto);
    const QString erro = erroDeQuantidade(q, texto, campo);
    if (!erro.isEmpty()) {
        dialogs_.message(erro, MessageIcon::Warning, "Aviso!");
        return std::nullopt;
    }
    return q;
}

// The caller sets how many digits may stand before the comma, since the money columns differ in
// width. An empty result means the user has already seen the message, so callers just return.
std::optional<Money> Venda::valorDigitado(const QString& texto, const QString& campo, int digitos)
{
    const auto v = Money::parse(texto);
    QString erro;
    if (!v || v->isNegative())
        erro = QString("Valor inválido em \"%1\": %2").arg(campo, mostrado(texto));
    else if (!v->cabe(digitos))
        erro = QString("Valor fora do limite em \"%1\": o valor pode ter no máximo %2 dígitos antes da vírgula")
                   .arg(campo)
                   .arg(digitos);
    if (!erro.isEmpty()) {
        dialogs_.message(erro, MessageIcon::Warning, "Aviso!");
        return std::nullopt;
    }
    return v->roundedCents();
}

QString Venda::totalForaDoLimite(const QString& campo)
{
    return QString("Valor fora do limite em \"%1\": o total ficaria maior que o permitido").arg(campo);
}

int Venda::IniciaCupomNFCe()
{
    // The clock is read once for both columns; two readings around midnight could pair one day's
    // date with the next day's time.
    const QDateTime agora = clock_.now();
    QSqlQuery q = db_.exec("INSERT INTO tab_nfce (emissao, hora, tipopedido, nome_pc, acrescimo) "
                           "VALUES (:pEmissao, :pHora, '', :pPc, 0)",
                           {{":pEmissao", agora.date()},
                            {":pHora", agora.time().toString("hh:mm")},
                            {":pPc", ctx_.NOME_PC}});
    numero_ = q.lastInsertId().toInt();
    lido_.reset();  // a code read for another sale says nothing about this one
    return numero_;
}

std::optional<int> Venda::VendaInacabada()
{
    // MIN gives one row even when nothing matches, with NULL in it, so the absence of an open sale
    // shows as NULL and not as a missing row. With several open, the lowest number is returned.
    const QVariant v = db_.scalar("SELECT MIN(numero) FROM tab_nfce WHERE nome_pc = :pPc AND tipopedido = ''",
                                  {{":pPc", ctx_.NOME_PC}});
    if (v.isNull())
        return std::nullopt;
    return v.toInt();
}

Venda::Cabecalho Venda::cabecalho(int numero)
{
    Cabecalho c;
    QSqlQuery q = db_.exec("SELECT emissao, codigo_cliente, nome_cliente, tipopedido FROM tab_nfce WHERE numero = :n",
                           {{":n", numero}});
    // An unknown number gives a header with its default values and no error. A NULL customer code
    // reads as 0.
    if (q.next()) {
        c.emissao = q.value(0).toDate();
        c.codigoCliente = q.value(1).toInt();
        c.nomeCliente = q.value(2).toString();
        c.tipopedido = q.value(3).toString();
    }
    return c;
}

int Venda::VerificaTipoPedido()
{
    // With no sale open this is 0, so the query below picks every open sale of this computer for
    // cancelling.
    const int aberta = numero_;
    // The numbers are collected before any cancelling, because CancelaVenda deletes the very rows
    // this query reads. Each sale is then cancelled in its own transaction, so a failure midway
    // keeps the earlier cancellations.
    QList<int> abandonadas;
    QSqlQuery q = db_.exec("SELECT numero FROM tab_nfce WHERE nome_pc = :pPc AND tipopedido = '' AND numero <> :pAberta",
                           {{":pPc", ctx_.NOME_PC}, {":pAberta", aberta}});
    while (q.next())
        abandonadas << q.value(0).toInt();
    for (int n : abandonadas)
        CancelaVenda(n);
    return static_cast<int>(abandonadas.size());
}

std::optional<Venda::Preco> Venda::ChecarPreco(Database& db, const QString& texto)
{
    // Empty text would become a description pattern that matches every product, and the first in
    // alphabetical order would be shown.
    if (texto.isEmpty())
        return std::nullopt;
    // The same match as "descricao LIKE text% OR codigo_produto LIKE text", as two indexed
    // lookups: a scanned barcode finds its own product first. What was typed is matched as it
    // stands (a typed % or _ is no wildcard); the code by LIKE without wildcards, so trailing
    // spaces still count ("=" would ignore them).
    QSqlQuery q = db.exec("SELECT descricao, preco FROM tab_produtos WHERE codigo_produto LIKE :BARRAS LIMIT 1",
                          {{":BARRAS", Like::escapa(texto)}});
    if (!q.next()) {
        q = db.exec("SELECT descricao, preco FROM tab_produtos WHERE descricao LIKE :descricao ORDER BY descricao LIMIT 1",
                    {{":descricao", Like::comeca(texto)}});
        if (!q.next())
            return std::nullopt;
    }
    return Preco{q.value(0).toString().toUpper(), Money::fromDb(q.value(1))};
}

Venda::Leitura Venda::LeCodigo(const QString& texto, const QString& qtdTexto)
{
    Leitura l;
    const QString codigo = texto.trimmed();
    // A blank code is not treated as an error: the untouched reading goes back with no message and
    // no product lookup.
    if (codigo.isEmpty())
        return l;
    l.codigo = codigo;
    if (codigo.size() > TamanhoMaximoCodigo) {
        l.tipo = Leitura::Tipo::Recusado;
        l.erro = QString("O código pode ter no máximo %1 caracteres").arg(TamanhoMaximoCodigo);
        return l;
    }
    // The quantity is checked before the product is looked up, so a bad quantity is reported even
    // for an unknown code.
    const auto qtd = Quantidade::parse(qtdTexto);
    l.erro = erroDeQuantidade(qtd, qtdTexto, "QTD (F10)");
    if (!l.erro.isEmpty()) {
        l.tipo = Leitura::Tipo::Recusado;
        return l;
    }
    l.qtd = *qtd;

    // A price-computing scale prints the product's inner code at positions 2 to 7 and the price
    // in cents at positions 7 to 12 (position 7 belongs to both).
    QVariant interno;  // NULL: no label
    qint64 centavos = 0;
    // For 2001230012505 the inner code is 001230 and the price digits are 001250, that is 1250
    // cents or 12,50. If those six characters are not a number, the inner code stays NULL and the
    // text is tried only as a plain product code.
    if (codigo.size() >= 12) {
        bool numerico = false;
        centavos = codigo.mid(6, 6).toLongLong(&numerico);
        if (numerico)
            interno = codigo.mid(1, 6);
    }
    // With a NULL inner code, the comparison in the first column is NULL, which reads as false,
    // and the NULL in the IN list matches nothing. What remains is an ordinary search by the typed
    // code.
    QSqlQuery q = db_.exec(kSelectProduto, {{":pInterno", interno}, {":pInterno2", interno}, {":pCod", codigo}});
    std::optional<Leitura> etiqueta, produto;
    Estoque estoque;
    // Up to two kinds of row can come back in no fixed order, so both are kept and the choice is
    // made after the loop. A row found by the inner code counts only if its product is marked as
    // sold by weight.
    while (q.next()) {
        Leitura r = l;
        r.descricao = q.value(1).toString();
        r.unMedida = q.value(3).toString();
        if (q.value(0).toBool()) {
            if (q.value(4).toBool()) {
                r.tipo = Leitura::Tipo::EtiquetaBalanca;
                // One cent is 100 money units, so 1250 cents become 125000.
                r.preco = Money::fromUnits(centavos * 100);
                etiqueta = r;
            }
        } else {
            r.tipo = Leitura::Tipo::Produto;
            r.preco = Money::fromDb(q.value(2));
            produto = r;
            // Stock is remembered only for the product stored under the typed code. A label alone
            // leaves achado false, which makes ControlaEstoque pass it without a question.
            estoque = {true, r.descricao, Quantidade::fromDb(q.value(5)), Quantidade::fromDb(q.value(6))};
        }
    }
    // The stock of what is stored under the typed code, for the item that follows.
    lido_ = Lido{codigo, estoque};
    // The label wins when both readings are found, so its printed price is used and not the
    // registered one.
    if (etiqueta)
        return *etiqueta;
    if (produto)
        return *produto;
    l.tipo = Leitura::Tipo::NaoCadastrado;
    return l;
}

Venda::Estoque Venda::leEstoque(const QString& codigo)
{
    Estoque e;
    QSqlQuery q = db_.exec("SELECT descricao, estoque, estoque_minimo FROM tab_produtos WHERE codigo_produto = :pCodProdItem",
                           {{":pCodProdItem", codigo}});
    if (!q.next())
        return e;
    e.achado = true;
    e.descricao = q.value(0).toString();
    e.estoque = Quantidade::fromDb(q.value(1));
    e.minimo = Quantidade::fromDb(q.value(2));
    return e;
}

void Venda::moveEstoque(const QString& codigo, Quantidade delta)
{
    // The delta is signed: positive puts goods back, negative takes them out. A NULL stock counts
    // as 0, and a code with no product changes no row, so scale labels pass through harmlessly.
    if (delta.isZero())
        return;
    db_.exec("UPDATE tab_produtos SET estoque = COALESCE(estoque, 0) + :pQtd WHERE codigo_produto = :pProduto",
             {{":pQtd", delta.toDb()}, {":pProduto", codigo}});
}

bool Venda::ControlaEstoque(const QString& codigo)
{
    // The stock read with the code just before, or a fresh read for an item added otherwise.
    const Estoque e = lido_ && lido_->codigo == codigo ? lido_->estoque : leEstoque(codigo);
    // The remembered stock serves one item only. The item about to be added changes it, so adding
    // the same code again without a new reading must go to the database.
    lido_.reset();
    if (!e.achado)
        return true;  // scale labels and unregistered codes move no stock
    bool segue = true;
    // The question depends on the stock before this item, not on the quantity being sold. With a
    // minimum of 5, a stock of 5 asks and a stock of 6 does not, even if 4 units are leaving. Both
    // questions come before the transaction, so no rows stay locked while the user decides.
    if (e.estoque <= Quantidade())
        segue = dialogs_.askYesNo("O produto " + e.descricao + " está negativo no estoque, deseja continuar ?", "Aviso!");
    else if (!(e.minimo < e.estoque))
        segue = dialogs_.askYesNo("O produto " + e.descricao + " entrará na quantidade mínima do estoque, deseja continuar ?",
                                  "Aviso!");
    if (segue)
        return true;

    // No: the product leaves the sale, and what its earlier rows took goes back.
    Transaction t(db_);
    // Summed before the delete, since afterwards nothing would be left to sum. The item now being
    // added is not in it: its row is not written yet and its stock has not moved.
    const Quantidade devolver = Quantidade::fromDb(db_.scalar(
        "SELECT COALESCE(SUM(qtd), 0) FROM tab_itens_nfce WHERE numero_nota = :pNumeroVenda AND codigo_produto = :pProduto",
        {{":pNumeroVenda", numero_}, {":pProduto", codigo}}));
    db_.exec("DELETE FROM tab_itens_nfce WHERE numero_nota = :pNumeroVenda AND codigo_produto = :pProduto",
             {{":pNumeroVenda", numero_}, {":pProduto", codigo}});
    moveEstoque(codigo, devolver);
    gravaTotais(numero_);
    t.commit();
    return false;
}

bool Venda::IncluiItemNaVenda(const QString& codigo, const QString& descricao, Money valorUn, Quantidade qtd)
{
    if (numero_ == 0)
        throw BalcoraError("Não tem venda iniciada");
    // The quantity is checked again here because items can be added without passing through
    // LeCodigo.
    if (const QString erro = erroDeQuantidade(qtd, qtd.texto(), "QTD (F10)"); !erro.isEmpty()) {
        dialogs_.message(erro, MessageIcon::Warning, "Aviso!");
        return false;
    }
    // Rounded before multiplying, so the stored total comes from the same unit price that is
    // stored beside it.
    valorUn = valorUn.roundedCents();
    const auto total = totalDoItem(valorUn, qtd);
    if (!total) {
        dialogs_.message(totalForaDoLimite("QTD (F10)"), MessageIcon::Warning, "Aviso!");
        return false;
    }
    // Asked after the limit checks, because answering no has an effect of its own: it removes the
    // product's earlier rows from the sale.
    if (!ControlaEstoque(codigo))
        return false;
    Transaction t(db_);
    db_.exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) "
             "VALUES (:pNota, :pCod, :pDesc, :pUn, :pQtd, :pTotal)",
             {{":pNota", numero_},
              {":pCod", codigo},
              {":pDesc", descricao},
              {":pUn", valorUn.toDb(2)},
              {":pQtd", qtd.toDb()},
              {":pTotal", total->toDb(2)}});
    moveEstoque(codigo, -qtd);
    // This throws when the sale's total would no longer fit; leaving without commit undoes both
    // the new row and the stock movement above.
    gravaTotais(numero_);
    t.commit();
    return true;
}

void Venda::VoltaEstoque(int numero)
{
    // The quantities come from the item rows, so this must run before they are deleted. Summing
    // per product matters when one product fills several rows: 2 and 3 units return 5, where a
    // plain join would update the product only once.
    db_.exec("UPDATE tab_produtos p JOIN (SELECT codigo_produto, SUM(qtd) AS q FROM tab_itens_nfce "
             "WHERE numero_nota = :pNumeroVenda GROUP BY codigo_produto) i ON p.codigo_produto = i.codigo_produto "
             "SET p.estoque = COALESCE(p.estoque, 0) + i.q",
             {{":pNumeroVenda", numero}});
}

void Venda::CancelaVendaFormulario(int numero)
{
    // Deletes rows and nothing else: stock, instalments and exchanges must be settled beforehand,
    // as CancelaVenda does.
    db_.exec("DELETE FROM tab_itens_nfce WHERE numero_nota = :pVenda", {{":pVenda", numero}});
    db_.exec("DELETE FROM tab_nfce WHERE numero = :pVenda", {{":pVenda", numero}});
}

void Venda::CancelaVenda(int numero)
{
    if (numero == 0)
        return;
    Transaction t(db_);
    // The header is locked first: a sale another till is confirming is not cancelled under it,
    // and a sale already closed stays as it is.
    const QVariant tipo = db_.scalar("SELECT tipopedido FROM tab_nfce WHERE numero = :pVenda FOR UPDATE", {{":pVenda", numero}});
    // NULL also covers a sale that no longer exists, so cancelling twice returns the stock only
    // once. A filled tipopedido means the sale is closed and nothing is touched.
    if (!tipo.isNull() && tipo.toString().isEmpty()) {
        VoltaEstoque(numero);
        // Instalments generated for it before the cancel go with it, and so does its exchange:
        // the goods taken back leave stock again.
        Parcelas::apagaDaVenda(db_, numero);
        Trocas::desfaz(db_, numero);
        CancelaVendaFormulario(numero);
    }
    t.commit();
    // Cleared after the commit, so a failed cancellation leaves the sale current. It is cleared
    // even if the sale turned out to be closed already.
    if (numero == numero_)
        numero_ = 0;
}

QList<Venda::Item> Venda::AtualizaItensNFCe()
{
    return itensDe(db_, "tab_itens_nfce", numero_);
}

QList<Venda::Item> Venda::itensDe(Database& db, const char* tabela, int numero)
{
    QList<Item> itens;
    // A table name cannot be a bound value, so it is placed in the SQL text; callers must pass a
    // name fixed in the code, never typed input. Ordering by the row id gives a stable list.
    QSqlQuery q = db.exec(QString("SELECT numero_nota_id, codigo_produto, descricao_produto, valor_un, qtd, valor_total "
                                  "FROM %1 WHERE numero_nota = :pNota ORDER BY numero_nota_id")
                              .arg(QLatin1String(tabela)),
                          {{":pNota", numero}});
    while (q.next()) {
        Item i;
        i.id = q.value(0).toInt();
        i.codigo = q.value(1).toString();
        i.descricao = q.value(2).toString();
        i.valorUn = Money::fromDb(q.value(3));
        i.qtd = Quantidade::fromDb(q.value(4));
        i.valorTotal = Money::fromDb(q.value(5));
        itens.append(i);
    }
    return itens;
}

int Venda::QtdItens()
{
    // Counts rows, not units: one row with a quantity of 10 counts as 1.
    return db_.scalar("SELECT COUNT(*) FROM tab_itens_nfce WHERE numero_nota = :pNota", {{":pNota", numero_}}).toInt();
}

Venda::Totais Venda::gravaTotais(int numero)
{
    Totais t;
    // Sums the item rows afresh instead of adjusting the old total, so it must run after the item
    // change and inside the same transaction. Items of 10,00 and 5,50 with a surcharge of 1,00
    // give 15,50 in products and 16,50 in total. The discount is not subtracted here.
    QSqlQuery q = db_.exec("SELECT (SELECT COALESCE(SUM(valor_total), 0) FROM tab_itens_nfce WHERE numero_nota = :pNum), "
                           "acrescimo FROM tab_nfce WHERE numero = :pNum2",
                           {{":pNum", numero}, {":pNum2", numero}});
    if (q.next()) {
        t.produtos = Money::fromDb(q.value(0));
        t.acrescimo = Money::fromDb(q.value(1));
    }
    t.total = t.produtos + t.acrescimo;
    // The caller's transaction rolls the item back: the sale keeps totals its columns can hold.
    if (!t.total.cabe(Money::DigitosDinheiro))
        throw ValorForaDoLimite("O total da venda ficaria maior que o permitido; o item não foi lançado");
    db_.exec("UPDATE tab_nfce SET valor_produtos = :pProd, valor_total_nota = :pTotal WHERE numero = :pNum",
             {{":pProd", t.produtos.toDb(2)}, {":pTotal", t.total.toDb(2)}, {":pNum", numero}});
    return t;
}

Venda::Totais Venda::TotalizaCupom()
{
    // gravaTotais opens no transaction of its own; this gives it one when totals are recomputed
    // without an item change.
    Transaction t(db_);
    const Totais r = gravaTotais(numero_);
    t.commit();
    return r;
}

Venda::Totais Venda::totais()
{
    Totais t;
    // Reads the stored totals without recomputing them, which holds because the item and surcharge
    // changes here end in gravaTotais. The discount is available only through this call, as
    // gravaTotais leaves it unset.
    QSqlQuery q = db_.exec("SELECT valor_produtos, acrescimo, valor_total_nota, total_desconto FROM tab_nfce "
                           "WHERE numero = :pNum",
                           {{":pNum", numero_}});
    if (q.next()) {
        t.produtos = Money::fromDb(q.value(0));
        t.acrescimo = Money::fromDb(q.value(1));
        t.total = Money::fromDb(q.value(2));
        t.desconto = Money::fromDb(q.value(3));
    }
    return t;
}

bool Venda::ajustaPrecoeQuantidade(int itemId, const QString& qtdTexto, const QString& valorTexto,
                                   const QString& descricao)
{
    // Blank fields are caught first to get their own messages; otherwise they would be reported as
    // invalid values.
    if (qtdTexto.trimmed().isEmpty()) {
        dialogs_.message("Digite a QTD do produto");
        return false;
    }
    if (valorTexto.trimmed().isEmpty()) {
        dialogs_.message("Informe o valor do produto");
        return false;
    }
    if (descricao.trimmed().isEmpty()) {
        dialogs_.message("Informe a descrição produto");
        return false;
    }
    const auto qtd = quantidadeDigitada(qtdTexto, "Quantidade Desejada");
    if (!qtd)
        return false;
    const auto valor = valorDigitado(valorTexto, "Valor Desejado");
    if (!valor)
        return false;
    const auto total = totalDoItem(*valor, *qtd);
    if (!total) {
        dialogs_.message(totalForaDoLimite("Quantidade Desejada"), MessageIcon::Warning, "Aviso!");
        return false;
    }

    Transaction t(db_);
    // The sale number in the condition keeps an item of another sale from being changed. The row
    // stays locked until the commit, so the old quantity used for the stock difference cannot
    // change in between.
    QSqlQuery q = db_.exec("SELECT codigo_produto, qtd FROM tab_itens_nfce WHERE numero_nota_id = :pId AND numero_nota = :pNum FOR UPDATE",
                           {{":pId", itemId}, {":pNum", numero_}});
    if (!q.next())
        return false;
    const QString codigo = q.value(0).toString();
    const Quantidade AlteraQTD = Quantidade::fromDb(q.value(1));
    db_.exec("UPDATE tab_itens_nfce SET qtd = :pQtd, valor_un = :pUn, descricao_produto = :pDesc, valor_total = :pTotal "
             "WHERE numero_nota_id = :pId",
             {{":pQtd", qtd->toDb()},
              {":pUn", valor->toDb(2)},
              {":pDesc", descricao.trimmed().toUpper()},
              {":pTotal", total->toDb(2)},
              {":pId", itemId}});
    // Only the difference moves, old minus new: going from 5 to 3 returns 2 to stock, and going
    // from 2 to 6 takes out 4 more. The low-stock questions are not asked on this path.
    moveEstoque(codigo, AlteraQTD - *qtd);
    gravaTotais(numero_);
    t.commit();
    return true;
}

bool Venda::ExcluiItem(int itemId)
{
    Transaction t(db_);
    // Code and quantity are read under a lock before the delete, because the row is the only
    // record here of what must go back to stock.
    QSqlQuery q = db_.exec("SELECT codigo_produto, qtd FROM tab_itens_nfce WHERE numero_nota_id = :pId AND numero_nota = :pNum FOR UPDATE",
                           {{":pId", itemId}, {":pNum", numero_}});
    if (!q.next()) {
        dialogs_.message("Nenhum item para ser excluido");
        return false;
    }
    const QString codigo = q.value(0).toString();
    const Quantidade qtd = Quantidade::fromDb(q.value(1));
    db_.exec("DELETE FROM tab_itens_nfce WHERE numero_nota_id = :pId", {{":pId", itemId}});
    // The row's whole quantity returns, in the same transaction as the delete, so stock and items
    // cannot disagree after a failure.
    moveEstoque(codigo, qtd);
    gravaTotais(numero_);
    t.commit();
    return true;
}

bool Venda::DefineAcrescimo(const QString& texto)
{
    // The surcharge column is narrower than the totals, hence its own limit of 8 digits. A
    // surcharge within it can still push the total too high; gravaTotais then throws and the old
    // surcharge stays.
    const auto v = valorDigitado(texto, "Acréscimo", kDigitosAcrescimo);
    if (!v)
        return false;
    Transaction t(db_);
    db_.exec("UPDATE tab_nfce SET acrescimo = :pAcrescimo WHERE numero = :pNum", {{":pAcrescimo", v->toDb(2)}, {":pNum", numero_}});
    gravaTotais(numero_);
    t.commit();
    return true;
}

void Venda::DefineCliente(int codigo, const QString& nome)
{
    // A code of 0 or less detaches the customer: code and name both become NULL, so no name is
    // left behind without a code.
    db_.exec("UPDATE tab_nfce SET codigo_cliente = :pCod, nome_cliente = :pNome WHERE numero = :pNum",
             {{":pCod", codigo > 0 ? QVariant(codigo) : QVariant()},
              {":pNome", codigo > 0 ? QVariant(nome) : QVariant()},
              {":pNum", numero_}});
}

bool Venda::ClienteDevedor(int codigo)
{
    // The query below trusts the stored reminder text, so the reminders are first brought up to
    // today's date; otherwise an instalment that fell due since the last update could be missed.
    // Instalments matching condicaoFiado do not make the customer a debtor here.
    Parcelas::LembreteDaContaReceber(db_, clock_.today());
    return db_.hasRow(QString("SELECT 1 FROM tab_parcelas_prontas p WHERE p.id_cliente = :pCliente "
                              "AND p.lembrete_conta_receber = 'CONTA A RECEBER ATRASADA' AND NOT %1")
                          .arg(Parcelas::condicaoFiado("p")),
                      {{":pCliente", codigo}});
}
