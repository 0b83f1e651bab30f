/*
 * Runs an operator's cash register as one row per opening in tab_controle_caixa, mirrored in the
 * shared AppContext. The menu and sale-screen flows first call AberturaAtual, which loads the
 * operator's last opening into the context; later calls find their row through that key and the
 * operator's id. Withdrawals, supplies and sales are added to the stored columns by SQL, and a row
 * that is not open refuses them. The context's totals follow once the database has accepted a
 * withdrawal or supply. Closing stamps the row and changes its condition, so the next opening is a
 * new row.
 */
#include "finance/Caixa.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "db/Database.h"
#include "session/AppContext.h"

#include <QSqlQuery>

namespace {

// Must stay equal to the 'ABERTO' literals in the SQL here and to the text Abertura::aberta()
// compares with; a different spelling would make an opening look closed.
const char* kAberto = "ABERTO";

}  // namespace

Caixa::Caixa(Database& db, AppContext& ctx, Dialogs& dialogs, const Clock& clock)
    : db_(db), ctx_(ctx), dialogs_(dialogs), clock_(clock)
{
}

// Reads columns by name from the row the query stands on, so the caller must have had a successful
// next() and have selected every column listed here.
Caixa::Abertura Caixa::deLinha(QSqlQuery& q)
{
    Abertura a;
    a.existe = true;
    a.codcontrole = q.value("codcontrole").toString();
    a.condicao = q.value("condicao_caixa").toString();
    a.idOperador = q.value("id_operador").toInt();
    a.dataAbertura = q.value("data_abertura").toDate();
    a.horaAbertura = q.value("hora_abertura").toTime();
    a.saldoInicial = Money::fromDb(q.value("saldo_inicial"));
    a.dinheiro = Money::fromDb(q.value("dinheiro"));
    a.credito = Money::fromDb(q.value("credito"));
    a.debito = Money::fromDb(q.value("debito"));
    a.cheque = Money::fromDb(q.value("cheque"));
    a.pix = Money::fromDb(q.value("pix"));
    a.suprimento = Money::fromDb(q.value("suprimento_caixa"));
    a.sangria = Money::fromDb(q.value("sangria"));
    a.saldoTotal = Money::fromDb(q.value("saldo_total"));
    return a;
}

Caixa::Abertura Caixa::AberturaAtual()
{
    // The last opening the operator made: keys grow with the time of opening.
    QSqlQuery q = db_.exec("select * from tab_controle_caixa where id_operador = :pIdOperador "
                           "order by codcontrole desc limit 1",
                           {{":pIdOperador", ctx_.COD_USUARIO}});
    // An operator with no opening yet keeps this default value: existe is false, and the empty
    // condition makes aberta() false.
    Abertura a;
    if (q.next())
        a = deLinha(q);
    // Copied even when no row was found, so a key left in the context by an earlier opening cannot
    // receive new bookings.
    ctx_.codcontrole = a.codcontrole;
    ctx_.CONDICAO_CAIXA = a.condicao;
    return a;
}

// Looks up by key alone, whoever the operator is, and leaves the context untouched. An unknown key
// gives a default Abertura, which counts as not open.
Caixa::Abertura Caixa::Carrega(const QString& codcontrole)
{
    QSqlQuery q = db_.exec("select * from tab_controle_caixa\nwhere codcontrole = :pCodControle",
                           {{":pCodControle", codcontrole}});
    return q.next() ? deLinha(q) : Abertura{};
}

// Builds the key from the clock, inserts the row as open and then points the context at it, so
// bookings that follow go to this opening. Throws DbError when the lock is not obtained within 10
// seconds.
QString Caixa::IniciaCaixaValorZero()
{
    // One opening per second in the whole shop: the key is taken under a lock, the next free
    // second when this one is taken.
    if (db_.scalar("SELECT GET_LOCK('balcora.codcontrole', 10)").toInt() != 1)
        throw DbError("Não foi possível reservar o número da abertura do caixa; tente de novo");
    // Read after the lock is obtained, since the wait may have lasted several seconds.
    QDateTime quando = clock_.now();
    QString chave;
    try {
        for (;;) {
            // Two digits per part, year first, so keys sort in time order, as AberturaAtual's
            // "order by codcontrole desc" needs. For example, 5 March 2024 at 14:07:09 gives
            // 240305140709.
            chave = quando.toString("yyMMddHHmmss");
            if (!db_.hasRow("SELECT 1 FROM tab_controle_caixa WHERE codcontrole = :p", {{":p", chave}}))
                break;
            // Moves the time itself, not just the text: if 240305140709 is taken, the next try is
            // 240305140710, and 23:59:59 rolls over to the next day. The stored date and hour
            // therefore always match the key.
            quando = quando.addSecs(1);
        }
        db_.exec("INSERT INTO tab_controle_caixa (id_operador, nome_conputador, saldo_inicial, sangria, dinheiro, "
                 "debito, credito, cheque, saldo_total, data_abertura, hora_abertura, codcontrole, condicao_caixa) "
                 "VALUES (:pOperador, :pComputador, 0, 0, 0, 0, 0, 0, 0, :pData, :pHora, :pCod, 'ABERTO')",
                 {{":pOperador", ctx_.COD_USUARIO},
                  {":pComputador", ctx_.NOME_PC},
                  {":pData", quando.date()},
                  {":pHora", quando.time()},
                  {":pCod", chave}});
    } catch (...) {
        // A GET_LOCK lock belongs to the connection and outlives a commit or rollback, so the
        // failure path must release it too or other tills would wait in vain. tryExec keeps an
        // error here from replacing the original one.
        db_.tryExec("SELECT RELEASE_LOCK('balcora.codcontrole')");
        throw;
    }
    db_.tryExec("SELECT RELEASE_LOCK('balcora.codcontrole')");
    ctx_.codcontrole = chave;
    ctx_.dataabertura = quando.date().toString("dd/MM/yyyy");
    ctx_.horaabertura = quando.time().toString("hh:mm:ss");
    ctx_.CONDICAO_CAIXA = Carrega(chave).condicao;
    return chave;
}

// Replaces the opening balance and the total instead of adding to them, so the context must
// already hold the key and running total of the opening just made. With a total of 0 and a balance
// of 50.00, both columns become 50.00.
void Caixa::GravaSaldoInicial(Money saldo)
{
    db_.exec("update tab_controle_caixa set saldo_inicial = :pSaldoIni, saldo_total = :pSaldoTotal, "
             "condicao_caixa = :pCondicaoCaixa\nwhere codcontrole = :pCodcontrole and id_operador = :pIdoperador",
             {{":pSaldoIni", saldo.toDb(2)},
              {":pSaldoTotal", (ctx_.SALDO_TOTAL + saldo).toDb(2)},
              {":pCondicaoCaixa", kAberto},
              {":pCodcontrole", ctx_.codcontrole},
              {":pIdoperador", ctx_.COD_USUARIO}});
    ctx_.CONDICAO_CAIXA = Carrega(ctx_.codcontrole).condicao;
}

namespace {

// A typed amount: a positive number, or a message.
std::optional<Money> valorDigitado(Dialogs& dialogs, const QString& digitado, const char* vazio)
{
    if (digitado.trimmed().isEmpty()) {
        dialogs.info(vazio);
        return std::nullopt;
    }
    // Parsed apart from the empty check above so that each mistake gets its own message; the text
    // is echoed back trimmed.
    const auto v = Money::parse(digitado);
    if (!v) {
        dialogs.info(QString("\"%1\" não é um valor válido; digite por exemplo 50,00").arg(digitado.trimmed()));
        return std::nullopt;
    }
    if (v->units() <= 0) {
        dialogs.info("Digite um valor maior que zero");
        return std::nullopt;
    }
    // The register's columns hold 13 integer digits; its totals must still fit after the amount.
    if (!v->cabe(Caixa::DigitosCaixa - 1)) {
        dialogs.info(QString("\"%1\" é um valor grande demais para o caixa").arg(digitado.trimmed()));
        return std::nullopt;
    }
    // Rounded once here, so the amount checked against the drawer, written with two places and
    // added to the context is the same.
    return v->roundedCents();
}

}  // namespace

// Checks and books under one row lock. With an opening balance of 100, cash 50, supplies 20 and
// withdrawals 30, disponivel() is 140: taking 140 passes, 140.01 is refused. Card, cheque and pix
// amounts do not count.
bool Caixa::Sangria(const QString& digitado)
{
    const auto w = valorDigitado(dialogs_, digitado, "Informe o valor da retirada de dinheiro");
    if (!w)
        return false;
    // The row stays locked until the withdrawal is booked, so two withdrawals cannot both pass
    // the check; a refusal is shown only after the lock is gone.
    enum class Recusa { Nenhuma, Fechado, SemSaldo } recusa = Recusa::Nenhuma;
    {
        Transaction tx(db_);
        QSqlQuery q = db_.exec("select * from tab_controle_caixa where codcontrole = :pCodcontrole and "
                               "id_operador = :pIdoperador for update",
                               {{":pCodcontrole", ctx_.codcontrole}, {":pIdoperador", ctx_.COD_USUARIO}});
        // A missing row becomes a default Abertura, so it is refused as closed.
        const Abertura a = q.next() ? deLinha(q) : Abertura{};
        if (!a.aberta())
            recusa = Recusa::Fechado;
        else if (*w > a.disponivel())
            recusa = Recusa::SemSaldo;
        else
            db_.exec("update tab_controle_caixa set sangria = IFNULL(sangria, 0) + :pSangria, "
                     "saldo_total = IFNULL(saldo_total, 0) - :pSangria2\nwhere codcontrole = :pCodcontrole and "
                     "id_operador = :pIdoperador",
                     {{":pSangria", w->toDb(2)},
                      {":pSangria2", w->toDb(2)},
                      {":pCodcontrole", ctx_.codcontrole},
                      {":pIdoperador", ctx_.COD_USUARIO}});
        // Reached on a refusal as well, where nothing was written and the commit just ends the
        // lock before a message box can hold it.
        tx.commit();
    }
    if (recusa == Recusa::Fechado) {
        dialogs_.info("O Caixa esta fechado, não é possivel fazer retirada de dinheiro");
        return false;
    }
    if (recusa == Recusa::SemSaldo) {
        dialogs_.info("Não há saldo suficiente para o valor da sangria");
        return false;
    }
    // SANGRIA holds the latest withdrawal, not the sum; the sum is in the row's sangria column.
    ctx_.SANGRIA = *w;
    ctx_.SALDO_TOTAL -= *w;
    return true;
}

bool Caixa::Suprimento(const QString& digitado)
{
    const auto s = valorDigitado(dialogs_, digitado, "Informe o valor da entrada de dinheiro");
    if (!s)
        return false;
    // The open condition sits in the UPDATE itself, so a closing from elsewhere cannot slip in
    // between check and booking. Unlike a withdrawal there is no balance to compare, so no prior
    // locked read is needed. IFNULL matters because a new opening leaves suprimento_caixa NULL,
    // and NULL plus an amount stays NULL.
    const int n = db_.exec("update tab_controle_caixa set suprimento_caixa = IFNULL(suprimento_caixa, 0) + :pSuprimento, "
                           "saldo_total = IFNULL(saldo_total, 0) + :pSuprimento2\nwhere codcontrole = :pCodcontrole and "
                           "id_operador = :pIdoperador and condicao_caixa = 'ABERTO'",
                           {{":pSuprimento", s->toDb(2)},
                            {":pSuprimento2", s->toDb(2)},
                            {":pCodcontrole", ctx_.codcontrole},
                            {":pIdoperador", ctx_.COD_USUARIO}})
                      .numRowsAffected();
    if (n != 1) {
        dialogs_.info("O Caixa esta fechado, não é possivel fazer suprimento");
        return false;
    }
    ctx_.SUPRIMENTO = *s;
    ctx_.SALDO_TOTAL += *s;
    return true;
}

// Books into the context's current opening. The context changes below happen only if the booking
// did not throw.
void Caixa::Lanca(const Lancamento& l)
{
    Lanca(ctx_.codcontrole, ctx_.COD_USUARIO, l);
    ctx_.codcontrolefechacaixa = ctx_.codcontrole;
    ctx_.SALDO_INICIAL = Money();
}

void Caixa::Lanca(const QString& codcontrole, int idOperador, const Lancamento& l)
{
    // Part of the sale's confirmation when it runs inside one: booked with it or not at all.
    Transaction t(db_, Transaction::JuntaSeAberta);
    // Tests the same net amounts the UPDATE would add. Cash is net of change and the total net of
    // discount: a sale of 100.00 with 10.00 off, paid with 100.00 and 10.00 change, adds 90.00 to
    // both dinheiro and saldo_total.
    const bool nada = (l.dinheiro - l.troco).isZero() && l.credito.isZero() && l.debito.isZero() && l.cheque.isZero() &&
                      l.pix.isZero() && (l.valorTotal - l.desconto).isZero();
    if (nada) {
        // Nothing to add (a sale wholly on account): the server would report no row changed, so
        // the opening is only checked.
        if (!db_.hasRow("SELECT 1 FROM tab_controle_caixa WHERE codcontrole = :pCodcontrole AND id_operador = :pIdoperador "
                        "AND condicao_caixa = 'ABERTO' FOR UPDATE",
                        {{":pCodcontrole", codcontrole}, {":pIdoperador", idOperador}}))
            throw BalcoraError(QString("O caixa %1 não está aberto: os valores não foram lançados").arg(codcontrole));
        t.commit();
        return;
    }
    const int n = db_.exec("update tab_controle_caixa set dinheiro = IFNULL(dinheiro, 0) + :pDinheiro, "
                           "credito = IFNULL(credito, 0) + :pCredito, debito = IFNULL(debito, 0) + :pDebito, "
                           "cheque = IFNULL(cheque, 0) + :pCheque, pix = IFNULL(pix, 0) + :pPix, "
                           "saldo_total = IFNULL(saldo_total, 0) + :pSaldoTotal\n"
                           "where codcontrole = :pCodcontrole and id_operador = :pIdoperador and "
                           "condicao_caixa = 'ABERTO'",
                           {{":pDinheiro", (l.dinheiro - l.troco).toDb(2)},
                            {":pCredito", l.credito.toDb(2)},
                            {":pDebito", l.debito.toDb(2)},
                            {":pCheque", l.cheque.toDb(2)},
                            {":pPix", l.pix.toDb(2)},
                            {":pSaldoTotal", (l.valorTotal - l.desconto).toDb(2)},
                            {":pCodcontrole", codcontrole},
                            {":pIdoperador", idOperador}})
                      .numRowsAffected();
    // Zero rows means the key is unknown, belongs to another operator or is closed. Throwing
    // before the commit lets the caller's sale fail together with its booking.
    if (n != 1)
        throw BalcoraError(QString("O caixa %1 não está aberto: os valores não foram lançados").arg(codcontrole));
    t.commit();
}

// Requiring 'ABERTO' in the WHERE keeps a repeated closing from overwriting the first closing
// time; it returns false instead.
bool Caixa::FechamentoCaixa()
{
    const QDateTime agora = clock_.now();
    const int n = db_.exec("update tab_controle_caixa set data_fechamento = :pDataFechamento, "
                           "hora_fechamento = :pHoraFechamento, condicao_caixa = :pCondicaoCaixa\n"
                           "where codcontrole = :pCodcontrole and id_operador = :pIdoperador and condicao_caixa = 'ABERTO'",
                           {{":pDataFechamento", agora.date()},
                            {":pHoraFechamento", agora.time()},
                            {":pCondicaoCaixa", "FECHADO"},
                            {":pCodcontrole", ctx_.codcontrole},
                            {":pIdoperador", ctx_.COD_USUARIO}})
                      .numRowsAffected();
    // Read back from the row even when nothing was updated, so the context shows the stored
    // condition.
    ctx_.CONDICAO_CAIXA = Carrega(ctx_.codcontrole).condicao;
    return n == 1;
}

// An opening that is still open is simply continued, since AberturaAtual has already put its key
// in the context.
void Caixa::IniciaCaixa(const std::function<void()>& mostraVenda, const std::function<void()>& telaAbertura)
{
    if (AberturaAtual().aberta()) {
        mostraVenda();
        return;
    }
    ctx_.zeraValoresCaixa();
    if (dialogs_.askYesNo("Deseja iniciar o caixa com algum saldo ?")) {
        telaAbertura();
        return;
    }
    IniciaCaixaValorZero();
    mostraVenda();
}

void Caixa::AberturaMenu(const std::function<void()>& telaAbertura)
{
    if (AberturaAtual().aberta()) {
        dialogs_.info("O Caixa já esta aberto");
        return;
    }
    ctx_.zeraValoresCaixa();
    if (!dialogs_.askYesNo("Deseja iniciar o caixa com algum saldo ?")) {
        IniciaCaixaValorZero();
        return;
    }
    // ACAO is set only while the callback runs, so the opening screen must finish its work before
    // telaAbertura returns.
    ctx_.ACAO = "Abertura";
    telaAbertura();
    ctx_.ACAO.clear();
}

// AberturaAtual runs first because FechamentoCaixa closes whatever key the context holds. The
// receipt is offered only if this call did the closing.
bool Caixa::Fechamento(const std::function<void(const QString&)>& imprime)
{
    if (!AberturaAtual().aberta()) {
        dialogs_.info("O Caixa já está fechado");
        return false;
    }
    if (!dialogs_.askYesNo("Deseja fazer o fechamento do caixa ?"))
        return false;
    // Kept in a local so the receipt gets the key of the opening being closed, whatever later
    // happens to the context.
    const QString chave = ctx_.codcontrole;
    const bool fechou = FechamentoCaixa();
    if (fechou && dialogs_.askYesNo("Deseja imprimir o fechamento do caixa ?"))
        imprime(chave);
    ctx_.zeraValoresCaixa();
    return fechou;
}
