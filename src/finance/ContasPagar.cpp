/*
 * Keeps the shop's bills with their instalments, and apart from them the fixed expenses. A bill is
 * joined to its instalments by the note number, not by its own code, so bills with the same note
 * number share one set of instalments. The usual path is LancarParcelas to split the bill, Gravar
 * to fill in due dates and amounts, then PagarParcela until none is open and the bill is marked as
 * settled. Input is checked before anything is written, and steps that belong together run in one
 * transaction that takes effect only at its commit.
 */
#include "finance/ContasPagar.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "db/Database.h"

#include <QRegularExpression>

namespace {

// Digits allowed before the decimal point: 15 in all less 2 decimals.
constexpr int kDigitosValor = 13;  // decimal(15,2)

// The trailing space matters, since the conditions are appended directly to it.
const char* const kCampos = "SELECT * FROM tab_contas_pagar_master ";

}  // namespace

ContasPagar::ContasPagar(Database& db, Dialogs& dialogs, const Clock& clock) : db_(db), dialogs_(dialogs), clock_(clock)
{
}

// The pattern demands two-digit day and month and a four-digit year, so 5/3/2024 is refused. The
// calendar check after it catches what only looks right, such as 31/02/2024.
std::optional<QDate> ContasPagar::data(const QString& texto)
{
    static const QRegularExpression forma("^\\d{2}/\\d{2}/\\d{4}$");
    const QString t = texto.trimmed();
    if (!forma.match(t).hasMatch())
        return std::nullopt;
    const QDate d = QDate::fromString(t, "dd/MM/yyyy");
    return d.isValid() ? std::optional(d) : std::nullopt;
}

QSqlQuery ContasPagar::ContasDaEntrada(const QString& credor, const QString& nota)
{
    return db_.exec(QString(kCampos) + "where nome_credor = :pNome and numero_nota = :pNota ORDER BY cod_conta_pagar",
                    {{":pNome", credor}, {":pNota", nota}});
}

QSqlQuery ContasPagar::ContasAbertas()
{
    return db_.exec(QString(kCampos) + "where conta_quitada = 'NÃO' ORDER BY cod_conta_pagar");
}

QSqlQuery ContasPagar::ContasPagas()
{
    return db_.exec(QString(kCampos) + "where conta_quitada = 'SIM' ORDER BY cod_conta_pagar");
}

QSqlQuery ContasPagar::TodasContas()
{
    return db_.exec(QString(kCampos) + "ORDER BY cod_conta_pagar");
}

QSqlQuery ContasPagar::PorCredor(const QString& credor)
{
    return db_.exec(QString(kCampos) + "where nome_credor = :pCredor ORDER BY cod_conta_pagar", {{":pCredor", credor}});
}

// The text may be a note number or a bill's code, so 123 finds the bills of note 123 and also bill
// 123. When it is not a whole number the code is bound as NULL, and since a comparison with NULL
// is never true, only the note number can match.
QSqlQuery ContasPagar::PorNota(const QString& texto)
{
    bool inteiro = false;
    const int conta = texto.trimmed().toInt(&inteiro);
    return db_.exec(QString(kCampos) + "where numero_nota = :pNum or cod_conta_pagar = :pConta ORDER BY cod_conta_pagar",
                    {{":pNum", texto}, {":pConta", inteiro ? QVariant(conta) : QVariant(QMetaType::fromType<int>())}});
}

QSqlQuery ContasPagar::Parcelas(const QString& nota)
{
    return db_.exec("SELECT * FROM tab_contas_pagar_detalhes WHERE numero = :pNum ORDER BY numero_parcela",
                    {{":pNum", nota}});
}

// Splits a bill into numbered instalments without due dates, which Gravar stores later. The
// returns inside the transaction leave without a commit, so nothing is written.
bool ContasPagar::LancarParcelas(int codConta, const QString& quantidade)
{
    static const QRegularExpression inteiro("^\\d{1,2}$");
    const QString t = quantidade.trimmed();
    // The pattern lets through one or two digits, so toInt cannot overflow; anything else becomes
    // 0 and is refused together with a typed 0.
    const int n = inteiro.match(t).hasMatch() ? t.toInt() : 0;
    if (n < 1 || n > 99) {
        dialogs_.info("Digite a quantidade de parcelas que deseja");
        return false;
    }
    Transaction tx(db_);
    // The bill is locked: two computers splitting it at once do it one after the other.
    QSqlQuery c = db_.exec("SELECT numero_nota, valor_total_conta FROM tab_contas_pagar_master "
                           "WHERE cod_conta_pagar = :pConta FOR UPDATE",
                           {{":pConta", codConta}});
    if (!c.next()) {
        dialogs_.info("Escolha a conta para lançar as parcelas");
        return false;
    }
    const QVariant nota = c.value(0);
    // Has to follow the lock on the bill: a second computer that waited there then finds the first
    // one's instalments and stops, instead of adding another set.
    if (db_.hasRow("SELECT 1 FROM tab_contas_pagar_detalhes WHERE numero = :pNum LIMIT 1", {{":pNum", nota}})) {
        dialogs_.info("Esta conta já tem parcelas, apague as parcelas para lançar novamente");
        return false;
    }
    // In cents: n − 1 equal instalments, rounded down, and the last with what is left.
    const int64_t total = Money::fromDb(c.value(1)).roundedCents().units() / 100;
    const int64_t parte = total / n;
    for (int i = 1; i <= n; ++i) {
        // 100,00 in 3 is 10000 cents with parte = 3333, giving 33,33, 33,33 and 33,34. Because the
        // last one takes the remainder, the instalments add up to the bill exactly.
        const int64_t centavos = i < n ? parte : total - parte * (n - 1);
        // The flag is written without the tilde, unlike the bill's own conta_quitada; the code
        // here tests it only against 'SIM'.
        db_.exec("INSERT INTO tab_contas_pagar_detalhes (numero, numero_parcela, valor_parcela, parcela_status) "
                 "VALUES (:pNum, :pParcela, :pValor, 'NAO')",
                 {{":pNum", nota}, {":pParcela", i}, {":pValor", Money::fromUnits(centavos * 100).toDb(2)}});
    }
    tx.commit();
    return true;
}

// Works in two passes: every edited line is checked and converted first, and only then are all of
// them written in one transaction. An error in the last line therefore leaves the earlier ones
// unsaved too.
bool ContasPagar::Gravar(const QString& nota, const QList<Edicao>& edicoes)
{
    struct Pronta {
        int numero;
        QVariant vencimento, valor;
    };
    QList<Pronta> prontas;
    for (const Edicao& e : edicoes) {
        Pronta p{e.numero_parcela, QVariant(QMetaType::fromType<QDate>()), QVariant()};
        // An untouched input mask such as __/__/____ shrinks to nothing here and counts as no
        // date, stored as NULL; a partly filled one goes on to the check and is reported.
        const QString digitada = QString(e.vencimento).remove('/').remove('_').trimmed();
        if (!digitada.isEmpty()) {
            const auto d = data(e.vencimento);
            if (!d) {
                dialogs_.info(QString("Data de vencimento inválida na parcela %1: %2").arg(e.numero_parcela).arg(e.vencimento));
                return false;
            }
            p.vencimento = *d;
        }
        const auto v = Money::parse(e.valor);
        // Zero is accepted; only unreadable, negative or too large amounts are refused.
        if (!v || v->isNegative() || !v->cabe(kDigitosValor)) {
            dialogs_.info(QString("Valor inválido na parcela %1: %2").arg(e.numero_parcela).arg(e.valor.trimmed()));
            return false;
        }
        p.valor = v->roundedCents().toDb(2);
        prontas << p;
    }
    Transaction tx(db_);
    for (const Pronta& p : prontas)
        db_.exec("UPDATE tab_contas_pagar_detalhes SET data_venci = :pVenc, valor_parcela = :pValor "
                 "WHERE numero = :pNum AND numero_parcela = :pParcela",
                 {{":pVenc", p.vencimento}, {":pValor", p.valor}, {":pNum", nota}, {":pParcela", p.numero}});
    tx.commit();
    // Runs after the commit and looks at all instalments of the note, not just the edited ones. A
    // false from here means that dates are still missing, not that the edits were lost: they are
    // already stored.
    if (db_.hasRow("select * from tab_contas_pagar_detalhes where numero = :pNum and data_venci is null", {{":pNum", nota}})) {
        dialogs_.info("É obrigatório o preenchimento de todas as datas de vencimento das parcelas");
        return false;
    }
    return true;
}

// Removes all instalments of the note, paid ones included, after which LancarParcelas accepts the
// bill again. The bill's own row is not touched.
void ContasPagar::ApagarParcelas(const QString& nota)
{
    db_.exec("delete from tab_contas_pagar_detalhes where numero = :pCod", {{":pCod", nota}});
}

QSqlQuery ContasPagar::ParcelasComLembretes(const QString& nota)
{
    // The reminders depend on today's date, so they are refreshed before each reading. Paid wins
    // over any date, a missing due date counts as late, and an instalment due today is still to
    // come because the comparison is strict. A payment date left on an unpaid instalment is
    // cleared, which matters because PagarParcela tells open instalments by that column.
    db_.exec("UPDATE tab_contas_pagar_detalhes SET "
             "lembrete_conta = CASE WHEN parcela_status = 'SIM' THEN 'CONTA PAGA' "
             "WHEN data_venci IS NULL OR data_venci < :pHoje THEN 'CONTA ATRASADA' ELSE 'CONTA A VENCER' END, "
             "data_parcela_paga = CASE WHEN parcela_status = 'SIM' THEN data_parcela_paga END "
             "WHERE numero = :pNum",
             {{":pHoje", clock_.today()}, {":pNum", nota}});
    return Parcelas(nota);
}

bool ContasPagar::PagarParcela(const QString& nota, int numeroParcela)
{
    Transaction tx(db_);
    // The bill first: payments of its instalments from two computers go one after the other, so
    // the last one always sees the others.
    db_.exec("SELECT cod_conta_pagar FROM tab_contas_pagar_master WHERE numero_nota = :pNum FOR UPDATE", {{":pNum", nota}});
    // COALESCE lets a NULL status count as unpaid; a bare comparison would skip such rows. An
    // instalment that is already paid or does not exist changes no row, and the method returns
    // false without touching its payment date.
    QSqlQuery u = db_.exec("UPDATE tab_contas_pagar_detalhes SET parcela_status = 'SIM', data_parcela_paga = :pHoje, "
                           "lembrete_conta = 'CONTA PAGA' WHERE numero = :pNum AND numero_parcela = :pParcela "
                           "AND COALESCE(parcela_status, '') <> 'SIM'",
                           {{":pHoje", clock_.today()}, {":pNum", nota}, {":pParcela", numeroParcela}});
    if (u.numRowsAffected() <= 0)
        return false;
    // Counted after the update, so the instalment just paid is no longer among the open ones. As a
    // locking read it takes the latest committed rows instead of an older snapshot. Of three
    // instalments with two paid, paying the third gives 0 and settles the bill.
    const int abertas = db_.scalar("SELECT COUNT(*) FROM tab_contas_pagar_detalhes WHERE numero = :pNum AND "
                                   "data_parcela_paga IS NULL FOR UPDATE",
                                   {{":pNum", nota}})
                            .toInt();
    if (abertas == 0)
        db_.exec("UPDATE tab_contas_pagar_master SET conta_quitada = 'SIM' WHERE numero_nota = :pNum", {{":pNum", nota}});
    tx.commit();
    return true;
}

bool ContasPagar::ApagarConta(int codConta)
{
    Transaction tx(db_);
    QSqlQuery c = db_.exec("SELECT numero_nota FROM tab_contas_pagar_master WHERE cod_conta_pagar = :pConta FOR UPDATE",
                           {{":pConta", codConta}});
    if (!c.next()) {
        dialogs_.info("Não existe conta a ser apagada");
        return false;
    }
    // Kept before the delete, as it is the only link to the instalments.
    const QVariant nota = c.value(0);
    db_.exec("DELETE FROM tab_contas_pagar_master WHERE cod_conta_pagar = :pConta", {{":pConta", codConta}});
    // Its instalments go with it, unless another bill has the same note number.
    if (!db_.hasRow("SELECT 1 FROM tab_contas_pagar_master WHERE numero_nota = :pNum LIMIT 1", {{":pNum", nota}}))
        db_.exec("DELETE FROM tab_contas_pagar_detalhes WHERE numero = :pNum", {{":pNum", nota}});
    tx.commit();
    dialogs_.info("Conta apagada com sucesso");
    return true;
}

void ContasPagar::AtualizaSituacoes()
{
    // The open ones, found by their missing payment date; then the paid ones not marked so (by
    // the index on the situation: few, if any).
    const QString situacao = "CASE WHEN data_vencimento < :pHoje THEN 'CONTA VENCIDA' ELSE 'CONTA A VENCER' END";
    // Only rows whose situation would change are written. The NULL-safe <=> also catches rows with
    // no situation yet, which <> would pass over. The expression stands twice in the statement, so
    // its second copy gets a placeholder name of its own.
    db_.exec(QString("UPDATE tab_despesas_fixas SET situacao = %1 WHERE data_pagamento IS NULL AND NOT (situacao <=> %2)")
                 .arg(situacao, QString(situacao).replace(":pHoje", ":pHoje2")),
             {{":pHoje", clock_.today()}, {":pHoje2", clock_.today()}});
    db_.exec("UPDATE tab_despesas_fixas SET situacao = 'CONTA QUITADA' WHERE (situacao IS NULL OR situacao <> 'CONTA QUITADA') "
             "AND data_pagamento IS NOT NULL");
}

QSqlQuery ContasPagar::DespesasAbertas()
{
    return db_.exec("select * from tab_despesas_fixas where data_pagamento is null ORDER BY cod_despesa");
}

// Selects by the stored situation, whereas DespesasAbertas goes by the payment date. The two agree
// once AtualizaSituacoes has marked the paid rows.
QSqlQuery ContasPagar::DespesasPagas()
{
    return db_.exec("select * from tab_despesas_fixas where situacao = 'CONTA QUITADA' ORDER BY cod_despesa");
}

QSqlQuery ContasPagar::DespesasPor(Busca busca, const QString& texto)
{
    switch (busca) {
    case Busca::Tipo:
        return db_.exec("select * from tab_despesas_fixas where tipo_despesa = :pDespesa ORDER BY cod_despesa",
                        {{":pDespesa", texto}});
    case Busca::Documento:
        return db_.exec("select * from tab_despesas_fixas where numero_documento = :pDocumento ORDER BY cod_despesa",
                        {{":pDocumento", texto}});
    case Busca::Vencimento: break;
    }
    // Reached only for a search by due date. A text that is not a date is bound as NULL, which
    // matches nothing, so the caller gets an empty result and no message.
    const auto d = data(texto);
    return db_.exec("select * from tab_despesas_fixas where data_vencimento = :pData ORDER BY cod_despesa",
                    {{":pData", d ? QVariant(*d) : QVariant(QMetaType::fromType<QDate>())}});
}

// Inserts when cod_despesa is 0 and updates otherwise. Returns the expense's code, or 0 when a
// field is refused and nothing was written.
int ContasPagar::GravarDespesa(const Despesa& d)
{
    const QString tipo = d.tipo.trimmed().toUpper();
    const QString documento = d.documento.trimmed();
    if (tipo.size() > 80) {
        dialogs_.info("O tipo de despesa aceita no máximo 80 caracteres");
        return 0;
    }
    if (documento.size() > 255) {
        dialogs_.info("O numero do documento aceita no máximo 255 caracteres");
        return 0;
    }
    // A NULL that still carries its type; it stays so when the date is left blank, which is
    // allowed here. The amount below is treated the same way.
    QVariant vencimento(QMetaType::fromType<QDate>());
    if (!QString(d.vencimento).remove('/').remove('_').trimmed().isEmpty()) {
        const auto v = data(d.vencimento);
        if (!v) {
            dialogs_.info("Data de vencimento inválida: " + d.vencimento.trimmed());
            return 0;
        }
        vencimento = *v;
    }
    QVariant valor(QMetaType::fromType<QString>());
    if (!d.valor.trimmed().isEmpty()) {
        const auto m = Money::parse(d.valor);
        if (!m || m->isNegative() || !m->cabe(kDigitosValor)) {
            dialogs_.info("Valor inválido: " + d.valor.trimmed());
            return 0;
        }
        valor = m->roundedCents().toDb(2);
    }
    const QVariantMap p{{":pTipo", tipo}, {":pDoc", documento}, {":pVenc", vencimento}, {":pValor", valor}};
    int cod = d.cod_despesa;
    if (cod == 0) {
        db_.exec("INSERT INTO tab_despesas_fixas (tipo_despesa, numero_documento, data_vencimento, valor_total_conta) "
                 "VALUES (:pTipo, :pDoc, :pVenc, :pValor)",
                 p);
        // LAST_INSERT_ID is kept per connection, so inserts from other computers do not disturb
        // it, but no other insert may come between on this one.
        cod = db_.scalar("SELECT LAST_INSERT_ID()").toInt();
    } else {
        // The code goes into a copy because the INSERT has no such placeholder.
        QVariantMap q = p;
        q.insert(":pCod", cod);
        db_.exec("UPDATE tab_despesas_fixas SET tipo_despesa = :pTipo, numero_documento = :pDoc, "
                 "data_vencimento = :pVenc, valor_total_conta = :pValor WHERE cod_despesa = :pCod",
                 q);
    }
    // Comes last because it reads the due date just stored: moving it from yesterday to tomorrow
    // turns 'CONTA VENCIDA' into 'CONTA A VENCER' at once.
    db_.exec("UPDATE tab_despesas_fixas SET situacao = CASE WHEN data_pagamento IS NOT NULL THEN 'CONTA QUITADA' "
             "WHEN data_vencimento < :pHoje THEN 'CONTA VENCIDA' ELSE 'CONTA A VENCER' END WHERE cod_despesa = :pCod",
             {{":pHoje", clock_.today()}, {":pCod", cod}});
    return cod;
}

bool ContasPagar::QuitarDespesa(int codDespesa)
{
    const QVariant situacao =
        db_.scalar("SELECT situacao FROM tab_despesas_fixas WHERE cod_despesa = :pCod", {{":pCod", codDespesa}});
    if (situacao.toString() == QLatin1String("CONTA QUITADA")) {
        dialogs_.info("Esta conta já foi quitada");
        return false;
    }
    // The condition on the payment date decides, not the reading above: if another computer
    // settles the expense in between, no row changes, the first payment date is kept and the
    // result is false without a message.
    QSqlQuery u = db_.exec("UPDATE tab_despesas_fixas SET data_pagamento = :pAgora, situacao = 'CONTA QUITADA' "
                           "WHERE cod_despesa = :pCod AND data_pagamento IS NULL",
                           {{":pAgora", clock_.today()}, {":pCod", codDespesa}});
    return u.numRowsAffected() > 0;
}

// Returns false when the expense was already gone. Paid and open expenses are deleted alike.
bool ContasPagar::ApagarDespesa(int codDespesa)
{
    QSqlQuery u = db_.exec("DELETE FROM tab_despesas_fixas WHERE cod_despesa = :pCod", {{":pCod", codDespesa}});
    return u.numRowsAffected() > 0;
}
