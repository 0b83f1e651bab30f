#pragma once

#include "common/Money.h"

#include <QDate>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <optional>

class Clock;
class Database;
class Dialogs;

// "Contas a Pagar" without its widgets: the bills (tab_contas_pagar_master) with their instalments
// (tab_contas_pagar_detalhes, linked by the note number) and the fixed expenses
// (tab_despesas_fixas). Each operation that writes more than one row does it in one transaction.
class ContasPagar {
public:
    ContasPagar(Database& db, Dialogs& dialogs, const Clock& clock);

    // ---- bills
    // The bill a stock entry has just created.
    QSqlQuery ContasDaEntrada(const QString& credor, const QString& nota);
    QSqlQuery ContasAbertas();  // conta_quitada "NÃO"
    QSqlQuery ContasPagas();    // conta_quitada "SIM"
    QSqlQuery TodasContas();
    // "Pesquisa Por:" "Credor" (exact name) and "Numero Nota ou Código Entrada" (the note number
    // or the bill's key).
    QSqlQuery PorCredor(const QString& credor);
    QSqlQuery PorNota(const QString& texto);

    // ---- instalments ("Gerar Parcelas")
    // The bill's instalments by number.
    QSqlQuery Parcelas(const QString& nota);
    // "Lançar Parcelas": `quantidade` instalments (a whole number 1 to 99) of the bill `codConta`
    // that add up to its total, the last one taking the cents left over. Refused, with its
    // message, when the count is not one or the bill already has instalments.
    bool LancarParcelas(int codConta, const QString& quantidade);

    // An instalment as edited in the grid.
    struct Edicao {
        int numero_parcela = 0;
        QString vencimento;  // "dd/MM/yyyy"; blank: not given yet
        QString valor;       // as typed
    };
    // "Gravar": impossible dates and amounts that are not numbers or are negative are refused
    // before anything is written; then the dates and amounts are stored. False, with its
    // message, while any instalment of the bill still has no due date.
    bool Gravar(const QString& nota, const QList<Edicao>& edicoes);
    // "Apagar parcelas".
    void ApagarParcelas(const QString& nota);

    // ---- "Contas a Pagar"
    // The bill's instalments after their reminders were brought up to date (and stored):
    // "CONTA PAGA" once paid; unpaid, "CONTA ATRASADA" when the due date is before today or
    // missing, else "CONTA A VENCER".
    QSqlQuery ParcelasComLembretes(const QString& nota);
    // "Pagar Parcela": paid in full today; the bill becomes "SIM" with its last open instalment,
    // in the same transaction. False when there was no such open instalment.
    bool PagarParcela(const QString& nota, int numeroParcela);
    // "Apagar conta": the bill with its instalments, with its messages.
    bool ApagarConta(int codConta);

    // ---- fixed expenses
    // On opening: each expense's situation ("CONTA QUITADA" once paid, "CONTA VENCIDA" when due
    // before today, else "CONTA A VENCER"); only the rows that change are written.
    void AtualizaSituacoes();
    QSqlQuery DespesasAbertas();  // no payment date
    QSqlQuery DespesasPagas();    // "CONTA QUITADA"
    enum class Busca { Tipo, Documento, Vencimento };
    // The search of "Despesas Pagas" (exact matches); a date that is not one finds nothing.
    QSqlQuery DespesasPor(Busca busca, const QString& texto);

    // A row of the fixed-expense grid as typed.
    struct Despesa {
        int cod_despesa = 0;  // 0: a new row
        QString tipo, documento, vencimento, valor;
    };
    // Stores the row (the type in upper case, its situation computed); refused with a message when
    // a text is too long, the date impossible or the amount not a number or negative. The row's
    // key, or 0.
    int GravarDespesa(const Despesa& d);
    // "Quitar Conta": paid now; "Esta conta já foi quitada" when it was.
    bool QuitarDespesa(int codDespesa);
    bool ApagarDespesa(int codDespesa);

    // "dd/MM/yyyy" or nothing when it is not a date of the calendar.
    static std::optional<QDate> data(const QString& texto);

private:
    Database& db_;
    Dialogs& dialogs_;
    const Clock& clock_;
};
