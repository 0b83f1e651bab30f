/*
 * Keeps the budget being edited and its stored rows in step. numero_ is the state shared by the
 * editing methods: NovoOrcamento or Edita sets it, the item and customer methods work on it, and
 * fecha, Abandona, Cancelar or Excluir clears it. Changes to the lines run in a transaction that
 * ends with gravaTotal, so the header total follows the lines. A new row has no tipopedido until
 * Gravar or AlteraQtdPreco writes it, and until then the searches do not list it. The searches
 * build on lista, which adds one extra condition to the test for open budgets.
 */
#include "budgets/Orcamento.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/IniFiles.h"
#include "db/Database.h"
#include "sales/Venda.h"
#include "session/AppContext.h"

#include <QSqlQuery>

namespace {

// The server's numbers for two tills taking one number at once.
constexpr int kChaveDuplicada = 1062;
// MySQL's code for a transaction rolled back to break a deadlock; running the insert again is the
// expected answer to it.
constexpr int kDeadlock = 1213;
// Upper bound on inserts for one new budget; the error of the fiftieth goes to the caller.
constexpr int kTentativasNumero = 50;

// Put into the WHERE clause by Edita and lista. A NULL tipopedido does not equal the text, so a
// new budget that was never saved stays out, while a NULL venda is read as 0 and stays in.
const char* const kAbertos = "tipopedido = 'Orçamento' AND COALESCE(venda, 0) = 0";

// Typed text as quoted in an error message: trimmed and in quotation marks, or the bare word vazio
// when nothing but blanks was typed.
QString mostrado(const QString& texto)
{
    const QString t = texto.trimmed();
    return t.isEmpty() ? QStringLiteral("vazio") : "\"" + t + "\"";
}

}  // namespace

// The four collaborators are kept as references, so they must outlive this object. No budget is
// open at the start.
Orcamento::Orcamento(Database& db, AppContext& ctx, Dialogs& dialogs, const Clock& clock)
    : db_(db), ctx_(ctx), dialogs_(dialogs), clock_(clock)
{
}

void Orcamento::aviso(const QString& texto) const
{
    dialogs_.message(texto);
}

// The number comes from the INSERT itself, not from an earlier SELECT. With 41 as the highest, two
// tills may both try 42; the one refused goes round again, reads 42 as the highest and takes 43.
// The clock is read once, so a retry keeps the same date and hour.
int Orcamento::NovoOrcamento()
{
    const QDateTime agora = clock_.now();
    for (int tentativa = 1;; ++tentativa) {
        try {
            // LAST_INSERT_ID(x) hands the number taken back to this connection alone.
            db_.exec("INSERT INTO tab_orcamento (numero, emissao, hora) "
                     "SELECT LAST_INSERT_ID(COALESCE(MAX(numero), 0) + 1), :pEmissao, :pHora FROM tab_orcamento",
                     {{":pEmissao", agora.date()}, {":pHora", agora.time().toString("hh:mm:ss")}});
            numero_ = db_.scalar("SELECT LAST_INSERT_ID()").toInt();
            return numero_;
        } catch (const ConexaoRestabelecida&) {
            // Caught ahead of DbError so that a restored connection reaches the caller and is not
            // weighed for another attempt.
            throw;
        } catch (const DbError& e) {
            // Only a duplicate key or a deadlock is worth another try. Other errors would come
            // back the same, so they leave at once.
            if ((e.nativeCode() != kChaveDuplicada && e.nativeCode() != kDeadlock) || tentativa >= kTentativasNumero)
                throw;
        }
    }
}

void Orcamento::Abandona()
{
    // numero_ is cleared before the database is touched, so no budget stays open here even if the
    // DELETE throws.
    const int n = numero_;
    numero_ = 0;
    if (n == 0)
        return;
    // The conditions sit in the statement itself: a row that was saved has a tipopedido, and one
    // with items fails NOT EXISTS, so either is left alone without a separate check.
    db_.exec("DELETE FROM tab_orcamento WHERE numero = :pNum AND tipopedido IS NULL AND NOT EXISTS "
             "(SELECT 1 FROM tab_itens_orcamento WHERE numero_nota = :pNum2)",
             {{":pNum", n}, {":pNum2", n}});
}

// numero_ changes only after the row is found open, so a refused number leaves the budget already
// being edited in place.
bool Orcamento::Edita(int numero)
{
    if (!db_.hasRow(QString("SELECT 1 FROM tab_orcamento WHERE numero = :pNum AND %1").arg(kAbertos), {{":pNum", numero}})) {
        aviso("Orçamento não encontrado");
        return false;
    }
    numero_ = numero;
    TotalizaOrcamento();
    return true;
}

std::optional<Orcamento::Cabecalho> Orcamento::cabecalho(int numero) const
{
    // The values are read by position below, so the column order here and the indexes 0 to 7 must
    // change together. A NULL customer code turns into 0, the mark for no customer.
    QSqlQuery q = db_.exec("SELECT numero, emissao, hora, codigo_cliente, nome_cliente, valor_total_nota, obs, "
                           "COALESCE(venda, 0) FROM tab_orcamento WHERE numero = :pNum",
                           {{":pNum", numero}});
    if (!q.next())
        return std::nullopt;
    Cabecalho c;
    c.numero = q.value(0).toInt();
    c.emissao = q.value(1).toDate();
    c.hora = q.value(2).toString();
    c.codigoCliente = q.value(3).toInt();
    c.nomeCliente = q.value(4).toString();
    c.total = Money::fromDb(q.value(5));
    c.obs = q.value(6).toString();
    c.vendido = q.value(7).toInt() != 0;
    return c;
}

QList<Orcamento::Item> Orcamento::itens(int numero) const
{
    // Number 0 means no budget, so the list is empty without a query.
    if (numero == 0)
        return {};
    return Venda::itensDe(db_, "tab_itens_orcamento", numero);
}

// The row is updated whatever the answer: on No, or for a codigo of 0 or less, both customer
// columns go to NULL, which also removes a customer chosen earlier. The temporary Venda is there
// for its debtor check.
bool Orcamento::EscolheCliente(int codigo, const QString& nome)
{
    if (numero_ == 0)
        return false;
    Venda venda(db_, ctx_, dialogs_, clock_);
    bool define = true;
    if (venda.ClienteDevedor(codigo))
        define = dialogs_.askYesNo("Este cliente esta devedor, deseja continuar ?", "Aviso!");
    db_.exec("UPDATE tab_orcamento SET codigo_cliente = :pCod, nome_cliente = :pNome WHERE numero = :pNum",
             {{":pCod", define && codigo > 0 ? QVariant(codigo) : QVariant()},
              {":pNome", define && codigo > 0 ? QVariant(nome.left(100)) : QVariant()},
              {":pNum", numero_}});
    return define;
}

std::optional<Orcamento::Produto> Orcamento::produto(const QString& codigo)
{
    QSqlQuery q = db_.exec("SELECT codigo_produto, descricao, preco FROM tab_produtos WHERE codigo_produto = :pCod",
                           {{":pCod", codigo.trimmed()}});
    if (!q.next()) {
        aviso("Codigo invalido !!!");
        return std::nullopt;
    }
    // The price is brought to whole cents here, so the unit price stored with the line is the same
    // one its total was multiplied from.
    return Produto{q.value(0).toString(), q.value(1).toString(), Money::fromDb(q.value(2)).roundedCents()};
}

// Quantity, product and total are checked before the transaction opens, each refusal with its own
// message, so no dialog of those checks holds a lock. For example, a price of 2,50 and a quantity
// of 3 store a line of 7,50, and the header total is then summed again.
bool Orcamento::IncluiItem(const QString& codigo, const QString& qtdTexto)
{
    if (numero_ == 0)
        return false;
    Venda regras(db_, ctx_, dialogs_, clock_);
    const auto qtd = regras.quantidadeDigitada(qtdTexto, "QTD (F10)");
    if (!qtd)
        return false;
    const auto p = produto(codigo);
    if (!p)
        return false;
    Money total;
    // The product can fail in two ways: vezes may throw, or the result may have more digits than
    // allowed. Throwing in the second case brings both to the one message below.
    try {
        total = p->preco.vezes(*qtd);
        if (!total.cabe(Money::DigitosDinheiro))
            throw ValorForaDoLimite(Venda::totalForaDoLimite("QTD (F10)"));
    } catch (const ValorForaDoLimite&) {
        dialogs_.message(Venda::totalForaDoLimite("QTD (F10)"), MessageIcon::Warning, "Aviso!");
        return false;
    }
    try {
        Transaction t(db_);
        // Locks the header until the commit, so changes to this budget from two places follow one
        // another. It also catches a budget deleted elsewhere, which would otherwise gain a line
        // without a header.
        if (!db_.hasRow("SELECT 1 FROM tab_orcamento WHERE numero = :pNum FOR UPDATE", {{":pNum", numero_}}))
            throw DbError("O orçamento não existe mais");
        db_.exec("INSERT INTO tab_itens_orcamento (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) "
                 "VALUES (:pNum, :pCod, :pDesc, :pUn, :pQtd, :pTotal)",
                 {{":pNum", numero_},
                  {":pCod", p->codigo},
                  {":pDesc", p->descricao.left(100)},
                  {":pUn", p->preco.toDb(2)},
                  {":pQtd", qtd->toDb()},
                  {":pTotal", total.toDb(2)}});
        gravaTotal(numero_);
        // The line and the new header total become visible together. An exception before this
        // point destroys t first, so the message below is shown after the transaction has ended.
        t.commit();
    } catch (const ConexaoRestabelecida&) {
        // Passed on ahead of the general handler, which would otherwise turn a restored connection
        // into a message about the product.
        throw;
    } catch (const BalcoraError&) {
        aviso("Produto não encontrado");
        return false;
    }
    return true;
}

// The typed texts are checked first, then the new totals are worked out for all the affected
// lines, and writing starts once none of them can be refused. A refusal therefore leaves nothing
// to undo in the rows.
bool Orcamento::AlteraQtdPreco(int itemId, const QString& qtdTexto, const QString& valorTexto, const QString& descricao,
                               const QString& obs)
{
    if (qtdTexto.trimmed().isEmpty()) {
        aviso("Digite a QTD do produto");
        return false;
    }
    if (valorTexto.trimmed().isEmpty()) {
        aviso("Informe o valor do produto");
        return false;
    }
    if (descricao.trimmed().isEmpty()) {
        aviso("Informe a descrição produto");
        return false;
    }
    Venda regras(db_, ctx_, dialogs_, clock_);
    const auto qtd = regras.quantidadeDigitada(qtdTexto, "Quantidade Desejada");
    if (!qtd)
        return false;
    const auto valor = Money::parse(valorTexto);
    QString erro;
    // The tests run in this order because the later ones read the parsed value. Zero is accepted.
    // A value with a third significant decimal, such as 10,005, differs from itself rounded to
    // cents and is refused, not silently changed.
    if (!valor || valor->isNegative())
        erro = QString("Valor inválido em \"Valor Desejado\": %1").arg(mostrado(valorTexto));
    else if (valor->roundedCents() != *valor)
        erro = "Valor inválido em \"Valor Desejado\": use no máximo duas casas decimais";
    else if (!valor->cabe(Money::DigitosDinheiro))
        erro = QString("Valor fora do limite em \"Valor Desejado\": o valor pode ter no máximo %1 dígitos antes da vírgula")
                   .arg(Money::DigitosDinheiro);
    if (!erro.isEmpty()) {
        dialogs_.message(erro, MessageIcon::Warning, "Aviso!");
        return false;
    }

    Transaction t(db_);
    // The budget number is part of the condition, so an itemId from another budget finds nothing.
    // The lock holds the line while its product code is used below.
    QSqlQuery linha = db_.exec("SELECT codigo_produto FROM tab_itens_orcamento WHERE numero_nota_id = :pId AND numero_nota = :pNum "
                               "FOR UPDATE",
                               {{":pId", itemId}, {":pNum", numero_}});
    if (!linha.next()) {
        aviso("Nenhum item selecionado");
        return false;
    }
    const QString codigo = linha.value(0).toString();
    // Every line of the product takes the new price and description; only the chosen one the new
    // quantity. Each line's total follows its own quantity.
    struct Novo {
        int id;
        Quantidade qtd;
        Money total;
    };
    // Collected before any UPDATE. With lines of 2 and 5 of one product, changing the first to 3
    // at 4,00 gives totals of 12,00 and 20,00; if either went over the limit, neither line would
    // be written.
    QList<Novo> novos;
    QSqlQuery linhas = db_.exec("SELECT numero_nota_id, qtd FROM tab_itens_orcamento WHERE numero_nota = :pNum "
                                "AND codigo_produto = :pCod FOR UPDATE",
                                {{":pNum", numero_}, {":pCod", codigo}});
    while (linhas.next()) {
        const int id = linhas.value(0).toInt();
        const Quantidade q = id == itemId ? *qtd : Quantidade::fromDb(linhas.value(1));
        std::optional<Money> total;
        try {
            total = valor->vezes(q);
        } catch (const ValorForaDoLimite&) {
        }
        if (!total || !total->cabe(Money::DigitosDinheiro)) {
            // The message names the field to correct: the quantity for the chosen line, the price
            // for the others, whose quantity was not typed now.
            dialogs_.message(Venda::totalForaDoLimite(id == itemId ? "Quantidade Desejada" : "Valor Desejado"),
                             MessageIcon::Warning, "Aviso!");
            return false;
        }
        novos.append({id, q, *total});
    }
    for (const Novo& n : novos)
        db_.exec("UPDATE tab_itens_orcamento SET qtd = :pQtd, valor_un = :pUn, descricao_produto = :pDesc, valor_total = :pTotal "
                 "WHERE numero_nota_id = :pId",
                 {{":pQtd", n.qtd.toDb()},
                  {":pUn", valor->toDb(2)},
                  {":pDesc", descricao.trimmed().left(100)},
                  {":pTotal", n.total.toDb(2)},
                  {":pId", n.id}});
    gravaTotal(numero_);
    db_.exec("UPDATE tab_orcamento SET tipopedido = 'Orçamento', venda = 0, obs = :pObs WHERE numero = :pNum",
             {{":pObs", obs.left(255)}, {":pNum", numero_}});
    t.commit();
    return true;
}

// The number of rows removed tells whether the line existed in this budget, so no separate lookup
// is needed. The total is summed again after the DELETE.
bool Orcamento::ExcluiItem(int itemId)
{
    Transaction t(db_);
    QSqlQuery q = db_.exec("DELETE FROM tab_itens_orcamento WHERE numero_nota_id = :pId AND numero_nota = :pNum",
                           {{":pId", itemId}, {":pNum", numero_}});
    if (numero_ == 0 || q.numRowsAffected() <= 0) {
        aviso("Nenhum item para ser excluido");
        return false;
    }
    gravaTotal(numero_);
    t.commit();
    return true;
}

// Sums the stored lines instead of adding a difference, so earlier totals do not matter; with no
// lines COALESCE gives 0. MySQL applies the assignments from left to right, so valor_produtos
// receives the sum just computed and the order of the two must stay. The value is read back as
// stored.
Money Orcamento::gravaTotal(int numero)
{
    db_.exec("UPDATE tab_orcamento SET valor_total_nota = (SELECT COALESCE(SUM(valor_total), 0) FROM tab_itens_orcamento "
             "WHERE numero_nota = :pNum), valor_produtos = valor_total_nota WHERE numero = :pNum2",
             {{":pNum", numero}, {":pNum2", numero}});
    return Money::fromDb(db_.scalar("SELECT valor_total_nota FROM tab_orcamento WHERE numero = :pNum", {{":pNum", numero}}));
}

// For callers with no transaction of their own, such as Edita. Methods here that already hold one
// call gravaTotal directly.
Money Orcamento::TotalizaOrcamento()
{
    Transaction t(db_, Transaction::JuntaSeAberta);
    const Money total = gravaTotal(numero_);
    t.commit();
    return total;
}

bool Orcamento::Gravar(const QString& obs, bool silencioso)
{
    if (numero_ == 0)
        return false;
    Transaction t(db_);
    gravaTotal(numero_);
    // Writing tipopedido makes the budget count as open and puts it beyond the DELETE in Abandona.
    // The note is cut to 255 characters.
    db_.exec("UPDATE tab_orcamento SET tipopedido = 'Orçamento', venda = 0, obs = :pObs WHERE numero = :pNum",
             {{":pObs", obs.left(255)}, {":pNum", numero_}});
    t.commit();
    if (!silencioso)
        aviso("Orçamento salvo");
    return true;
}

// The question comes before the transaction, so no lock waits for the answer. numero_ is cleared
// after the commit: if a DELETE throws, the budget is still the one being edited.
bool Orcamento::Cancelar()
{
    if (numero_ == 0)
        return false;
    if (!dialogs_.askYesNo("Deseja realmente cancelar o orçamento ?", "Aviso!"))
        return false;
    Transaction t(db_);
    db_.exec("DELETE FROM tab_itens_orcamento WHERE numero_nota = :pNum", {{":pNum", numero_}});
    db_.exec("DELETE FROM tab_orcamento WHERE numero = :pNum", {{":pNum", numero_}});
    t.commit();
    numero_ = 0;
    return true;
}

// filtro is joined straight onto the WHERE clause, so it must be empty or begin with " AND ". It
// should hold fixed text with placeholders, the typed values going through params as the callers
// below do.
QList<Orcamento::Resumo> Orcamento::lista(const QString& filtro, const QVariantMap& params)
{
    QList<Resumo> r;
    QSqlQuery q = db_.exec(QString("SELECT numero, emissao, valor_total_nota, nome_cliente FROM tab_orcamento WHERE %1%2 "
                                   "ORDER BY numero")
                               .arg(kAbertos, filtro),
                           params);
    while (q.next())
        r.append({q.value(0).toInt(), q.value(1).toDate(), Money::fromDb(q.value(2)), q.value(3).toString()});
    return r;
}

QList<Orcamento::Resumo> Orcamento::abertos()
{
    return lista({}, {});
}

// A missing optional means the dates were refused, which the caller can tell from a list. Both end
// dates are included. A valid period without budgets gives all the open ones instead of an empty
// list.
std::optional<QList<Orcamento::Resumo>> Orcamento::porPeriodo(const std::optional<QDate>& de, const std::optional<QDate>& ate)
{
    if (!de || !ate || !de->isValid() || !ate->isValid() || *de > *ate) {
        aviso("Informe as datas para pesquisa");
        return std::nullopt;
    }
    QList<Resumo> r = lista(" AND emissao BETWEEN :pDe AND :pAte", {{":pDe", *de}, {":pAte", *ate}});
    if (r.isEmpty())
        r = abertos();
    return r;
}

std::optional<QList<Orcamento::Resumo>> Orcamento::porNumero(const QString& texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty()) {
        aviso("Digite o numero do orçamento");
        return std::nullopt;
    }
    bool ok = false;
    const int n = t.toInt(&ok);
    QList<Resumo> r;
    // Text such as 12a fails the conversion and, like 0 or a negative number, skips the query; the
    // empty list then leads to the same message as a number that is not stored.
    if (ok && n > 0)
        r = lista(" AND numero = :pNum", {{":pNum", n}});
    if (r.isEmpty()) {
        aviso("Orçamento não encontrado");
        return std::nullopt;
    }
    return r;
}

QList<Orcamento::Resumo> Orcamento::porCliente(const QString& nome)
{
    if (nome.isEmpty())
        return abertos();
    // An equality, not a partial match: typing Ana does not find Ana Maria. The text is used
    // untrimmed.
    return lista(" AND nome_cliente = :pNome", {{":pNome", nome}});
}

bool Orcamento::Excluir(int numero)
{
    if (numero == 0) {
        aviso("Orçamento não encontrado");
        return false;
    }
    if (!dialogs_.askYesNo("Deseja excluir o orçamento ?", "Aviso!"))
        return false;
    Transaction t(db_);
    db_.exec("DELETE FROM tab_itens_orcamento WHERE numero_nota = :pNum", {{":pNum", numero}});
    db_.exec("DELETE FROM tab_orcamento WHERE numero = :pNum", {{":pNum", numero}});
    t.commit();
    // The budget deleted from the list may be the one open for editing; without this, later edits
    // would go to a row that is gone.
    if (numero == numero_)
        numero_ = 0;
    aviso("Orçamento excluido com sucesso");
    return true;
}

QString Orcamento::emailCliente(int numero) const
{
    // The inner join gives no row when the budget has no customer or the customer is not in the
    // register.
    return db_.scalar("SELECT c.email FROM tab_orcamento o JOIN tab_clientes c ON c.codigo_cli = o.codigo_cliente "
                      "WHERE o.numero = :pNum",
                      {{":pNum", numero}})
        .toString()
        .trimmed();
}

bool Orcamento::assinaturaNaImpressao()
{
    // Only the exact text Sim turns the line on; other text, including a different case, counts as
    // no.
    return IniFiles::impressao().readString("impressao", "impressao") == QLatin1String("Sim");
}

void Orcamento::setAssinaturaNaImpressao(bool sim)
{
    IniFiles::impressao().writeString("impressao", "impressao", sim ? "Sim" : "Não");
}
