/*
 * Turns the credit part of a sale (outros) into stored debts and books the payments received
 * against them. A carnê goes through two steps: GeraParcelas writes a draft to tab_parcelas under
 * this PC's name, then GravaCarne adds the due dates and copies the draft to tab_parcelas_prontas.
 * GravaFiado skips the draft and stores one row with a marker date instead of a due date. Both
 * kinds of receipt run through recebe, which checks the debt under a lock, makes the register
 * entry, updates the instalment and then the sale's conta_quitada. Checks that decide on a refusal
 * run inside the transaction, after the row is locked.
 */
#include "finance/Parcelas.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Like.h"
#include "db/Database.h"
#include "finance/Caixa.h"
#include "printing/Formatos.h"
#include "session/AppContext.h"

#include <QSqlQuery>
#include <algorithm>

namespace {

// Shared by GeraParcelas, GravaCarne and GravaFiado, so it is also shown for a sale that already
// has a fiado row.
const char* kJaGerado = "Este carne já foi gerado";
const char* kJaRecebida = "Esta parcela já foi recebida";

// The columns every read of a stored instalment takes, in deLinha's order.
const char* kColunas = "p.id_parcela, p.numero, p.numero_parcela, p.valor_parcela, p.parcela_venci, p.parcela_status, "
                       "p.data_parcela_paga, p.lembrete_conta_receber, p.fiado, p.recebido, p.dinheiro, p.debito, "
                       "p.credito, p.cheque, p.pix, p.troco";

// The columns of the lists of credit sales; all of them are in the index the lists are read from.
const char* kColunasVenda = "numero, codigo_cliente, nome_cliente, total_com_desconto, outros, fiado, conta_quitada, emissao";

// A due date that stands for "no due date": NULL, a date Qt cannot represent (such as 0000-00-00)
// or the marker GravaFiado stores. GravaCarne refuses the marker as a typed date, because deLinha
// would then read the instalment as fiado.
bool dataDeFiado(const QVariant& v)
{
    if (v.isNull())
        return true;
    const QDate d = v.toDate();
    return !d.isValid() || d == Parcelas::dataFiado();
}

QString reais(Money m)
{
    return Formatos::dinheiro(m.toDb(2));
}

// Reads by position, so the indexes must follow the order of kColunasVenda; a column inserted in
// the middle of that list shifts every value after it.
Parcelas::VendaPrazo vendaDeLinha(QSqlQuery& q)
{
    Parcelas::VendaPrazo v;
    v.numero = q.value(0).toInt();
    v.cliente = q.value(1).toInt();
    v.nomeCliente = q.value(2).toString();
    v.total = Money::fromDb(q.value(3));
    v.outros = Money::fromDb(q.value(4));
    v.fiado = q.value(5).toString();
    v.quitada = q.value(6).toString();
    v.emissao = q.value(7).toDate();
    return v;
}

}  // namespace

// The SQL counterpart of the test in deLinha; the two must agree, or the reminders would treat a
// row differently from the receiving code. The argument is the table alias, put in front of each
// column. COALESCE makes a row with NULL in fiado depend on its date alone.
QString Parcelas::condicaoFiado(const QString& a)
{
    return QString("(COALESCE(%1.fiado, 0) = 1 OR %1.parcela_venci IS NULL OR %1.parcela_venci = '1899-12-30' "
                   "OR %1.parcela_venci = '0000-00-00')")
        .arg(a);
}

// Splits in whole cents, so the parts add up exactly to the rounded total. Returns an empty list
// when n is out of range or there is less than one cent for each part, which also covers zero and
// negative totals.
QList<Money> Parcelas::divide(Money total, int n)
{
    // A unit is a hundredth of a cent, hence the division by 100 here and the multiplication when
    // the parts are built.
    const int64_t centavos = total.roundedCents().units() / 100;
    if (n < 1 || n > MaximoParcelas || centavos < n)
        return {};
    QList<Money> partes;
    // The first `resto` parts take one extra cent each. R$ 100,00 in 3 gives base 3333 and resto
    // 1, so the parts are 33,34, 33,33 and 33,33.
    const int64_t base = centavos / n, resto = centavos % n;
    for (int i = 0; i < n; ++i)
        partes << Money::fromUnits((base + (i < resto ? 1 : 0)) * 100);
    return partes;
}

Parcelas::Parcelas(Database& db, AppContext& ctx, Dialogs& dialogs, const Clock& clock, Caixa& caixa)
    : db_(db), ctx_(ctx), dialogs_(dialogs), clock_(clock), caixa_(caixa)
{
}

// Reads by position in the order of kColunas. For a fiado the due date is left unset, so the
// marker date never reaches a caller as if it were a real one.
Parcelas::Parcela Parcelas::deLinha(QSqlQuery& q)
{
    Parcela p;
    p.id = q.value(0).toInt();
    p.venda = q.value(1).toInt();
    p.numero = q.value(2).toInt();
    p.valor = Money::fromDb(q.value(3));
    // Either sign is enough: the flag set to 1, or a date that means none. A row without the flag
    // but with no due date therefore counts as fiado too.
    p.fiado = q.value(8).toInt() == 1 || dataDeFiado(q.value(4));
    if (!p.fiado)
        p.vencimento = q.value(4).toDate();
    p.status = q.value(5).toString();
    p.paga = q.value(6).toDate();
    p.lembrete = q.value(7).toString();
    p.recebido = Money::fromDb(q.value(9));
    p.dinheiro = Money::fromDb(q.value(10));
    p.debito = Money::fromDb(q.value(11));
    p.credito = Money::fromDb(q.value(12));
    p.cheque = Money::fromDb(q.value(13));
    p.pix = Money::fromDb(q.value(14));
    p.troco = Money::fromDb(q.value(15));
    return p;
}

// Returns nothing when the sale does not exist. No lock is taken, so the result is for display;
// code that writes reads the sale again through bloqueiaVenda.
std::optional<Parcelas::VendaPrazo> Parcelas::venda(int numero)
{
    QSqlQuery q = db_.exec(QString("SELECT %1 FROM tab_nfce WHERE numero = :pNumero").arg(kColunasVenda), {{":pNumero", numero}});
    if (!q.next())
        return std::nullopt;
    return vendaDeLinha(q);
}

// True for a carnê and for a fiado alike, paid or not, since both live in tab_parcelas_prontas.
// This is what keeps a sale from getting a second set of debts.
bool Parcelas::temParcelas(int venda)
{
    return db_.hasRow("SELECT 1 FROM tab_parcelas_prontas WHERE numero = :pNumero", {{":pNumero", venda}});
}

// Writes only the draft, without due dates; nothing can be received until GravaCarne stores it.
// Returns false after showing a message when the count is blank, not a whole number or out of
// range, or when the sale cannot be split that way.
bool Parcelas::GeraParcelas(int venda, const QString& qtdTexto)
{
    const QString texto = qtdTexto.trimmed();
    if (texto.isEmpty()) {
        dialogs_.info("Digite a quantidade de parcelas que deseja");
        return false;
    }
    bool ok = false;
    const int n = texto.toInt(&ok);
    if (!ok || n < 1 || n > MaximoParcelas) {
        dialogs_.info(QString("A quantidade de parcelas deve ser um número inteiro de 1 a %1").arg(MaximoParcelas));
        return false;
    }
    // The reason is collected inside the block and shown after it, so the sale's row is not kept
    // locked while the message waits for the operator.
    QString recusa;
    {
        Transaction t(db_);
        // Taken before the checks below: two PCs generating for the same sale queue on this row,
        // and the second one then sees the first one's draft.
        const Cabecalho c = bloqueiaVenda(venda);
        const Money outros = c.outros;
        // Empty when there are fewer cents than instalments. R$ 0,05 in 10 parts is refused, and
        // the message gives 5 as the maximum, the smaller of MaximoParcelas and the number of
        // cents.
        const QList<Money> partes = divide(outros, n);
        if (!outros.isNegative() && outros.roundedCents().units() <= 0)
            recusa = "Esta venda não tem valor lançado a prazo";
        else if (temParcelas(venda) ||
                 db_.hasRow("SELECT 1 FROM tab_parcelas WHERE numero = :pNumero", {{":pNumero", venda}}))
            recusa = kJaGerado;
        else if (partes.isEmpty())
            recusa = QString("R$ %1 a prazo pode ser dividido em no máximo %2 parcelas")
                         .arg(reais(outros))
                         .arg(std::min<int64_t>(MaximoParcelas, outros.roundedCents().units() / 100));
        if (recusa.isEmpty()) {
            for (int i = 0; i < n; ++i)
                db_.exec("INSERT INTO tab_parcelas (parcela_numero_nfce, parcela_numero_nfe, parcela_numero_cfe, "
                         "parcela_id_cliente, numero, parcela_numero_parcela, parcela_valor_parcela, "
                         "parcela_parcela_status, nome_pc, fiado, prazo) VALUES (:pNfce, :pNfe, :pCfe, :pCliente, "
                         ":pNumero, :pParcela, :pValor, 'NAO', :pPc, 0, 1)",
                         {{":pNfce", c.nfce},
                          {":pNfe", c.nfe},
                          {":pCfe", c.cfe},
                          {":pCliente", c.cliente},
                          {":pNumero", venda},
                          {":pParcela", i + 1},
                          {":pValor", partes[i].toDb(2)},
                          {":pPc", ctx_.NOME_PC}});
            t.commit();
        }
    }
    if (!recusa.isEmpty()) {
        dialogs_.info(recusa);
        return false;
    }
    return true;
}

// Call it inside a transaction: FOR UPDATE holds the sale's row until that transaction ends, which
// is what makes the following temParcelas check reliable. A missing sale throws instead of
// returning a refusal. The customer and document numbers stay QVariant, so a NULL is carried over
// to the instalment as NULL.
Parcelas::Cabecalho Parcelas::bloqueiaVenda(int venda)
{
    QSqlQuery q = db_.exec("SELECT outros, codigo_cliente, numeroNFCe, numeroNFe, numeroCfe FROM tab_nfce "
                           "WHERE numero = :pNumero FOR UPDATE",
                           {{":pNumero", venda}});
    if (!q.next())
        throw BalcoraError(QString("A venda %1 não existe mais").arg(venda));
    return {Money::fromDb(q.value(0)), q.value(1), q.value(2), q.value(3), q.value(4)};
}

// The draft is looked up by sale and by PC name, so a draft made on another PC comes back as an
// empty list. The id stays at its default, because the stored key only exists after GravaCarne.
QList<Parcelas::Parcela> Parcelas::geradas(int venda)
{
    QList<Parcela> r;
    QSqlQuery q = db_.exec("SELECT parcela_numero_parcela, parcela_valor_parcela, parcela_parcela_venci, parcela_parcela_status "
                           "FROM tab_parcelas WHERE numero = :pNumero AND nome_pc = :pPc ORDER BY parcela_numero_parcela",
                           {{":pNumero", venda}, {":pPc", ctx_.NOME_PC}});
    while (q.next()) {
        Parcela p;
        p.venda = venda;
        p.numero = q.value(0).toInt();
        p.valor = Money::fromDb(q.value(1));
        p.vencimento = q.value(2).toDate();
        p.status = q.value(3).toString();
        r << p;
    }
    return r;
}

// The map goes from instalment number to due date and must cover every instalment of the draft.
// One missing date refuses the whole carnê, and since nothing is committed then, the dates already
// written by the loop do not stay either.
bool Parcelas::GravaCarne(int venda, const QMap<int, QDate>& vencimentos)
{
    QString recusa;
    {
        Transaction t(db_);
        // Locks the sale before looking for stored instalments, so that two simultaneous saves
        // cannot both find none.
        db_.exec("SELECT numero FROM tab_nfce WHERE numero = :pNumero FOR UPDATE", {{":pNumero", venda}});
        const QList<Parcela> rascunho = geradas(venda);
        if (temParcelas(venda))
            recusa = kJaGerado;
        else if (rascunho.isEmpty())
            recusa = "Gere as parcelas antes de gravar";
        // Also entered with a refusal already set; the first test then leaves at once and no date
        // is written.
        for (const Parcela& p : rascunho) {
            if (!recusa.isEmpty())
                break;
            // A number absent from the map gives a null QDate, which is refused in the same way as
            // an invalid one.
            const QDate d = vencimentos.value(p.numero);
            if (!d.isValid() || d == dataFiado()) {
                recusa = "É obrigatório preencher todas as datas de vencimento das parcelas";
                break;
            }
            db_.exec("UPDATE tab_parcelas SET parcela_parcela_venci = :pVenci WHERE numero = :pNumero AND nome_pc = :pPc "
                     "AND parcela_numero_parcela = :pParcela",
                     {{":pVenci", d}, {":pNumero", venda}, {":pPc", ctx_.NOME_PC}, {":pParcela", p.numero}});
        }
        if (recusa.isEmpty()) {
            // Copies the draft with the dates just written. Each row starts unpaid with nothing
            // received, and its first reminder follows the rule of LembreteDaContaReceber: overdue
            // only when the date is before today, so an instalment due today is not.
            db_.exec("INSERT INTO tab_parcelas_prontas (prazo_numero_nfce, prazo_numero_nfe, prazo_numero_cfe, id_cliente, "
                     "parcela_venci, numero_parcela, valor_parcela, parcela_status, numero, fiado, recebido, nome_emitente, "
                     "tel_emitente, lembrete_conta_receber) "
                     "SELECT s.parcela_numero_nfce, s.parcela_numero_nfe, s.parcela_numero_cfe, s.parcela_id_cliente, "
                     "s.parcela_parcela_venci, s.parcela_numero_parcela, s.parcela_valor_parcela, 'NAO', s.numero, 0, 0, "
                     "(SELECT nome FROM tab_emitente LIMIT 1), (SELECT telefone FROM tab_emitente LIMIT 1), "
                     "IF(s.parcela_parcela_venci < :pHoje, 'CONTA A RECEBER ATRASADA', 'CONTA A RECEBER') "
                     "FROM tab_parcelas s WHERE s.numero = :pNumero AND s.nome_pc = :pPc ORDER BY s.parcela_numero_parcela",
                     {{":pNumero", venda}, {":pPc", ctx_.NOME_PC}, {":pHoje", clock_.today()}});
            // Clears every draft of this PC, not just the one of this sale. It comes after the
            // copy, which reads from the same table.
            db_.exec("DELETE FROM tab_parcelas WHERE nome_pc = :pPc", {{":pPc", ctx_.NOME_PC}});
            t.commit();
        }
    }
    if (!recusa.isEmpty()) {
        dialogs_.info(recusa);
        return false;
    }
    return true;
}

// Stores the whole credit amount as a single instalment, number 1, with the fiado flag and the
// marker date. Refused when nothing was sold on credit or the sale already has stored instalments.
bool Parcelas::GravaFiado(int venda)
{
    QString recusa;
    {
        Transaction t(db_);
        const Cabecalho c = bloqueiaVenda(venda);
        // Rounded before the test, so an amount that rounds to zero cents is refused rather than
        // stored as an empty debt.
        const Money outros = c.outros.roundedCents();
        if (outros.units() <= 0)
            recusa = "Esta venda não tem valor lançado a prazo";
        else if (temParcelas(venda))
            recusa = kJaGerado;
        if (recusa.isEmpty()) {
            // The reminder starts as overdue because a fiado has no due date to wait for;
            // LembreteDaContaReceber gives the same text to an unpaid row whose date is in the
            // past.
            db_.exec("INSERT INTO tab_parcelas_prontas (prazo_numero_nfce, prazo_numero_nfe, prazo_numero_cfe, id_cliente, "
                     "parcela_venci, numero_parcela, valor_parcela, parcela_status, numero, fiado, recebido, nome_emitente, "
                     "tel_emitente, lembrete_conta_receber) VALUES (:pNfce, :pNfe, :pCfe, :pCliente, :pVenci, 1, :pValor, "
                     "'NAO', :pNumero, 1, 0, (SELECT nome FROM tab_emitente LIMIT 1), "
                     "(SELECT telefone FROM tab_emitente LIMIT 1), 'CONTA A RECEBER ATRASADA')",
                     {{":pNfce", c.nfce},
                      {":pNfe", c.nfe},
                      {":pCfe", c.cfe},
                      {":pCliente", c.cliente},
                      {":pVenci", dataFiado()},
                      {":pValor", outros.toDb(2)},
                      {":pNumero", venda}});
            db_.exec("DELETE FROM tab_parcelas WHERE nome_pc = :pPc", {{":pPc", ctx_.NOME_PC}});
            t.commit();
        }
    }
    if (!recusa.isEmpty()) {
        dialogs_.info(recusa);
        return false;
    }
    return true;
}

// Drops this PC's drafts whatever sale they belong to; stored instalments are not touched.
void Parcelas::Cancelar()
{
    db_.exec("DELETE FROM tab_parcelas WHERE nome_pc = :pNome_PC", {{":pNome_PC", ctx_.NOME_PC}});
}

// Lists sales still owing, excluding cancelled ones. Blank text applies no search, and a type
// other than Prazo or Fiado adds no condition, so both kinds are listed.
QList<Parcelas::VendaPrazo> Parcelas::vendasAbertas(Tipo tipo, Busca busca, const QString& texto)
{
    // Closed sales only: nothing of a sale still being entered can be received.
    QString sql = QString("SELECT %1 FROM tab_nfce WHERE conta_quitada = 'NÃO' AND prazo IS NOT NULL "
                          "AND tipopedido IS NOT NULL AND tipopedido <> '' AND COALESCE(Cfecancelado, 0) = 0 "
                          "AND COALESCE(NFCecancelado, 0) = 0 AND COALESCE(NFecancelado, 0) = 0")
                      .arg(kColunasVenda);
    QVariantMap p;
    if (tipo == Tipo::Prazo)
        sql += " AND prazo = 'prazo' AND fiado = 'prazo'";
    else if (tipo == Tipo::Fiado)
        sql += " AND fiado = 'fiado'";
    const QString t = texto.trimmed();
    if (!t.isEmpty()) {
        if (busca == Busca::Numero) {
            bool ok = false;
            // Text that is not a whole number cannot match a sale number, so the list is empty
            // without asking the server.
            const qlonglong n = t.toLongLong(&ok);
            if (!ok)
                return {};
            sql += " AND numero = :pNumero";
            p[":pNumero"] = n;
        } else {
            sql += " AND nome_cliente LIKE :pNome";
            p[":pNome"] = Like::comeca(t);
        }
    }
    // Sorted here: ordered by the server, the fat sale rows would be read in key order instead of
    // the index that holds every column of the list.
    QList<VendaPrazo> r;
    QSqlQuery q = db_.exec(sql, p);
    while (q.next())
        r << vendaDeLinha(q);
    std::sort(r.begin(), r.end(), [](const VendaPrazo& a, const VendaPrazo& b) { return a.numero < b.numero; });
    return r;
}

// Fully paid credit sales. The prazo test is needed because conta_quitada alone does not tell a
// credit sale from others.
QList<Parcelas::VendaPrazo> Parcelas::vendasQuitadas()
{
    QList<VendaPrazo> r;
    QSqlQuery q =
        db_.exec(QString("SELECT %1 FROM tab_nfce WHERE conta_quitada = 'SIM' AND prazo IS NOT NULL").arg(kColunasVenda));
    while (q.next())
        r << vendaDeLinha(q);
    std::sort(r.begin(), r.end(), [](const VendaPrazo& a, const VendaPrazo& b) { return a.numero < b.numero; });
    return r;
}

// The key is the second sort column, so rows that share an instalment number still come in a fixed
// order.
QList<Parcelas::Parcela> Parcelas::parcelas(int venda)
{
    QList<Parcela> r;
    QSqlQuery q = db_.exec(QString("SELECT %1 FROM tab_parcelas_prontas p WHERE p.numero = :pNum "
                                   "ORDER BY p.numero_parcela, p.id_parcela")
                               .arg(kColunas),
                           {{":pNum", venda}});
    while (q.next())
        r << deLinha(q);
    return r;
}

std::optional<Parcelas::Parcela> Parcelas::parcela(int id)
{
    QSqlQuery q = db_.exec(QString("SELECT %1 FROM tab_parcelas_prontas p WHERE p.id_parcela = :pId").arg(kColunas),
                           {{":pId", id}});
    if (!q.next())
        return std::nullopt;
    return deLinha(q);
}

// Blank counts as zero, because a payment form left empty was simply not used. Returns nothing,
// after a message naming the field, for text that is not an amount, a negative or an amount that
// is too large; callers must not confuse that with zero.
std::optional<Money> Parcelas::valorDigitado(const QString& texto, const QString& campo)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return Money();
    const auto v = Money::parse(t);
    if (!v || v->isNegative()) {
        dialogs_.info(QString("O valor em %1 não é válido: digite um valor como 50,00").arg(campo));
        return std::nullopt;
    }
    if (!v->cabe(Caixa::DigitosCaixa - 1)) {
        dialogs_.info(QString("O valor em %1 é grande demais").arg(campo));
        return std::nullopt;
    }
    return v->roundedCents();
}

// Splits a payment into change, amount still owed and amount settled. It assumes that cards,
// cheque and Pix together do not exceed what is owed, which excede checks; beyond that the settled
// amount would be larger than the debt.
Parcelas::Situacao Parcelas::calcula(Money valorPagar, const Valores& v)
{
    const Money zero;
    Situacao s;
    // What is left for cash to cover once the other forms are counted. Owing 100 with 30 on debit
    // and 100 in cash, cash covers 70, so change is 30, nothing remains and 100 - 30 + 30 = 100 is
    // settled. With only 40 in cash, change is 0, 60 remains and 40 is settled.
    const Money paraDinheiro = std::max(zero, valorPagar - v.semDinheiro());
    s.troco = std::max(zero, v.dinheiro - paraDinheiro);
    s.restante = std::max(zero, valorPagar - v.dinheiro - v.semDinheiro());
    s.quitado = v.dinheiro - s.troco + v.semDinheiro();
    return s;
}

// Returns the refusal text, or an empty string when the amount fits. Cash is never refused, since
// its surplus becomes change.
QString Parcelas::excede(Forma f, Money valorPagar, const Valores& v)
{
    Money valor;
    QString nome;
    switch (f) {
    case Forma::Dinheiro: return {};
    case Forma::Debito: valor = v.debito, nome = "CARTÃO DE DÉBITO"; break;
    case Forma::Credito: valor = v.credito, nome = "CARTÃO DE CRÉDITO"; break;
    case Forma::Cheque: valor = v.cheque, nome = "CHEQUE"; break;
    case Forma::Pix: valor = v.pix, nome = "PIX"; break;
    }
    // Change comes from cash only: the other forms together never pay more than is owed.
    const Money outras = v.semDinheiro() - valor;
    // Owing 100 with 30 on debit, a Pix of 80 is refused because only 70 is left for it; exactly
    // 70 is accepted.
    if (valor > valorPagar - outras)
        return QString("O valor do pagamento em %1 não pode ser maior que o valor restante").arg(nome);
    return {};
}

bool Parcelas::caixaAberto()
{
    return caixa_.AberturaAtual().aberta();
}

// Passing no shown amount is what tells recebe this is a carnê instalment, which has to be paid in
// full.
Parcelas::Resultado Parcelas::ReceberParcela(int id, const Valores& v)
{
    return recebe(id, v, std::nullopt);
}

// `devido` is the debt as it was on screen. Its presence marks the receipt as fiado, which allows
// part payments, and recebe compares it with the stored amount.
Parcelas::Resultado Parcelas::ReceberFiado(int id, Money devido, const Valores& v)
{
    return recebe(id, v, devido);
}

// The one path by which money is received. CaixaFechado and Recusado mean nothing was booked;
// Recebido means the transaction was committed.
Parcelas::Resultado Parcelas::recebe(int id, const Valores& v, std::optional<Money> devidoMostrado)
{
    // Nothing is stored, not even a part payment, before the operator's register is open.
    if (!caixaAberto())
        return Resultado::CaixaFechado;
    // An exception rather than a message: valorDigitado already refuses negatives, so one arriving
    // here is a caller's mistake. It would also upset the sums in calcula and excede.
    for (const Money m : {v.dinheiro, v.debito, v.credito, v.cheque, v.pix})
        if (m.isNegative())
            throw BalcoraError("Valor negativo no recebimento");
    const bool fiado = devidoMostrado.has_value();
    QString recusa;
    Situacao s;
    {
        Transaction t(db_);
        // The instalment is locked and checked as the cashier saw it: a second till receiving it
        // at the same time finds it changed and books nothing.
        QSqlQuery q = db_.exec(QString("SELECT %1, n.tipopedido FROM tab_parcelas_prontas p "
                                       "JOIN tab_nfce n ON n.numero = p.numero WHERE p.id_parcela = :pId FOR UPDATE")
                                   .arg(kColunas),
                               {{":pId", id}});
        if (!q.next()) {
            dialogs_.info("Esta conta não existe mais");
            return Resultado::Recusado;
        }
        const Parcela p = deLinha(q);
        // Position 16 is the column added after the sixteen of kColunas (0 to 15); it moves if
        // that list grows.
        const QString tipopedido = q.value(16).toString();
        const Money devido = p.valor.roundedCents();
        // The order matters: the kind is checked before the paid tests, because the two kinds show
        // payment differently. A carnê instalment is paid when its status leaves NAO, a fiado when
        // its amount has come down to zero.
        if (tipopedido.isEmpty())
            recusa = "Esta venda ainda não foi finalizada e não pode ser recebida";
        else if (fiado != p.fiado)
            recusa = fiado ? "Esta conta é uma parcela de carnê: receba com Receber Parcela"
                           : "Esta conta é um fiado: receba com Receber Fiado";
        else if (!fiado && p.status != QLatin1String("NAO"))
            recusa = kJaRecebida;
        else if (fiado && devido.units() <= 0)
            recusa = "Esta conta já esta paga";
        else if (fiado && devido != devidoMostrado->roundedCents())
            recusa = "Esta conta mudou desde que foi mostrada (outro caixa recebeu uma parte); confira o valor e receba de novo";
        if (recusa.isEmpty()) {
            for (const Forma f : {Forma::Debito, Forma::Credito, Forma::Cheque, Forma::Pix}) {
                recusa = excede(f, devido, v);
                if (!recusa.isEmpty())
                    break;
            }
        }
        // Computed even after a refusal, but its results are used only when there is none. A carnê
        // instalment with anything remaining is refused below, while a fiado may keep a remainder.
        s = calcula(devido, v);
        if (recusa.isEmpty() && !fiado && s.restante.units() > 0)
            recusa = "Pagamento não concluido";
        // Stops an entry with no value, such as all fields left blank on a fiado.
        if (recusa.isEmpty() && s.quitado.units() <= 0)
            recusa = "Informe o valor recebido";
        if (recusa.isEmpty()) {
            // Cash goes in as handed over, with the change beside it, and the total is the settled
            // amount. Paying 70 with a 100 note gives dinheiro 100, troco 30 and valorTotal 70.
            Caixa::Lancamento l;
            l.dinheiro = v.dinheiro;
            l.troco = s.troco;
            l.debito = v.debito;
            l.credito = v.credito;
            l.cheque = v.cheque;
            l.pix = v.pix;
            l.valorTotal = s.quitado;
            caixa_.Lanca(ctx_.codcontrole, ctx_.COD_USUARIO, l);
            // A fiado of 100 paid with 40 keeps 60 in valor_parcela and stays NAO; a later payment
            // of 60 brings it to zero and SIM. A carnê instalment keeps its original value, as it
            // is always settled at once.
            const Money resta = devido - s.quitado;
            const bool quitada = resta.units() <= 0;
            // The payment-form columns and the change are overwritten and describe the latest
            // payment only, while recebido adds up over all of them. The reminder changes only
            // when the debt is settled.
            db_.exec("UPDATE tab_parcelas_prontas SET dinheiro = :pDinheiro, debito = :pDebito, credito = :pCredito, "
                     "cheque = :pCheque, pix = :pPix, troco = :pTroco, valor_parcela = :pValor, "
                     "recebido = COALESCE(recebido, 0) + :pQuitado, data_parcela_paga = :pHoje, parcela_status = :pStatus, "
                     "lembrete_conta_receber = IF(:pQuitada = 1, 'CONTA RECEBIDA', lembrete_conta_receber) "
                     "WHERE id_parcela = :pId",
                     {{":pDinheiro", v.dinheiro.toDb(2)},
                      {":pDebito", v.debito.toDb(2)},
                      {":pCredito", v.credito.toDb(2)},
                      {":pCheque", v.cheque.toDb(2)},
                      {":pPix", v.pix.toDb(2)},
                      {":pTroco", s.troco.toDb(2)},
                      {":pValor", (fiado ? resta : devido).toDb(2)},
                      {":pQuitado", s.quitado.toDb(2)},
                      {":pHoje", clock_.today()},
                      {":pStatus", quitada ? "SIM" : "NAO"},
                      {":pQuitada", quitada ? 1 : 0},
                      {":pId", id}});
            // Must follow the update above, since it reads the instalments' new status, and
            // precede the commit so that instalment and sale change together.
            Conta_Quitada(db_, p.venda);
            t.commit();
        }
    }
    if (!recusa.isEmpty()) {
        dialogs_.info(recusa);
        return Resultado::Recusado;
    }
    // Set only after the commit, so a refused or failed receipt leaves the previous change and
    // register code in the session.
    ctx_.TROCO = s.troco;
    ctx_.codcontrolefechacaixa = ctx_.codcontrole;
    return Resultado::Recebido;
}

// Derives the flag afresh from the instalments, so it can be repeated without harm. One unpaid row
// gives NÃO; otherwise SIM, which is also the result for a sale with no instalments at all. The
// instalments spell the value NAO and the sale NÃO, and the two must not be mixed up.
void Parcelas::Conta_Quitada(Database& db, int venda)
{
    db.exec("UPDATE tab_nfce SET conta_quitada = IF(EXISTS(SELECT 1 FROM tab_parcelas_prontas WHERE numero = :pNum "
            "AND parcela_status = 'NAO'), 'NÃO', 'SIM') WHERE numero = :pNum2",
            {{":pNum", venda}, {":pNum2", venda}});
}

// Brings the reminders in line with status and date through three rules that exclude each other:
// unpaid and past due or undated, unpaid and due today or later, and paid. Running it again on the
// same day finds nothing left to change.
void Parcelas::LembreteDaContaReceber(Database& db, const QDate& hoje)
{
    // Only rows whose text changes are written. They are found first on the index of
    // (parcela_status, lembrete_conta_receber, parcela_venci), which the server would not use
    // for an update that changes lembrete_conta_receber itself (it would read every row).
    struct Regra {
        // `condicao` selects the rows and is repeated in the update; `sets` holds the assignments.
        // Both use the alias p.
        QString condicao, sets;
    };
    const QString fiado = condicaoFiado("p");
    // NULL reminders are tested separately because a comparison with NULL is never true, and such
    // rows would otherwise keep no text. The first two rules clear the payment date of an unpaid
    // row, except for a fiado.
    const Regra regras[] = {
        {"p.parcela_status = 'NAO' AND (p.parcela_venci IS NULL OR p.parcela_venci < :pHoje) "
         "AND (p.lembrete_conta_receber IS NULL OR p.lembrete_conta_receber < 'CONTA A RECEBER ATRASADA' "
         "OR p.lembrete_conta_receber > 'CONTA A RECEBER ATRASADA')",
         // A fiado debt keeps the date of its last part payment.
         "p.lembrete_conta_receber = 'CONTA A RECEBER ATRASADA', p.data_parcela_paga = IF(" + fiado +
             ", p.data_parcela_paga, NULL)"},
        {"p.parcela_status = 'NAO' AND p.parcela_venci >= :pHoje AND (p.lembrete_conta_receber IS NULL "
         "OR p.lembrete_conta_receber < 'CONTA A RECEBER' OR p.lembrete_conta_receber > 'CONTA A RECEBER')",
         "p.lembrete_conta_receber = 'CONTA A RECEBER', p.data_parcela_paga = NULL"},
        {"p.parcela_status = 'SIM' AND (p.lembrete_conta_receber IS NULL OR p.lembrete_conta_receber < 'CONTA RECEBIDA' "
         "OR p.lembrete_conta_receber > 'CONTA RECEBIDA')",
         "p.lembrete_conta_receber = 'CONTA RECEBIDA'"},
    };
    Transaction t(db, Transaction::JuntaSeAberta);
    for (const Regra& r : regras) {
        // The rule for paid rows has no date in it, so :pHoje is bound only where the condition
        // names it.
        const bool comData = r.condicao.contains(":pHoje");
        const QVariantMap p = comData ? QVariantMap{{":pHoje", hoje}} : QVariantMap{};
        // Only the keys are fetched here. The update tests the condition again, so a row that no
        // longer meets it, for instance because it was paid in between, is left alone. With 2500
        // keys there are three updates, of 1000, 1000 and 500 rows; with none, there is no update.
        QSqlQuery q = db.exec("SELECT p.id_parcela FROM tab_parcelas_prontas p WHERE " + r.condicao, p);
        QStringList ids;
        while (q.next())
            ids << QString::number(q.value(0).toLongLong());
        // The keys just read are whole numbers: written into the statement in blocks.
        for (qsizetype i = 0; i < ids.size(); i += 1000)
            db.exec(QString("UPDATE tab_parcelas_prontas p SET %1 WHERE p.id_parcela IN (%2) AND %3")
                        .arg(r.sets, ids.mid(i, 1000).join(','), r.condicao),
                    p);
    }
    t.commit();
}

// Removes the sale's stored instalments, paid ones included, and its drafts from every PC. The
// sale's own row is not changed, so conta_quitada keeps its value.
void Parcelas::apagaDaVenda(Database& db, int venda)
{
    Transaction t(db, Transaction::JuntaSeAberta);
    db.exec("DELETE FROM tab_parcelas_prontas WHERE numero = :pNumero", {{":pNumero", venda}});
    db.exec("DELETE FROM tab_parcelas WHERE numero = :pNumero", {{":pNumero", venda}});
    t.commit();
}
