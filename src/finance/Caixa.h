#pragma once

#include "common/Money.h"

#include <QDate>
#include <functional>
#include <QString>
#include <QTime>

class Clock;
class Database;
class Dialogs;
struct AppContext;

// The cash register of the logged-in operator: its openings in tab_controle_caixa, the amounts
// booked into the open one, and its closing. Every booking adds in one statement on the row, so
// tills and operators sharing the database never lose an amount.
class Caixa {
public:
    struct Abertura {
        bool existe = false;
        QString codcontrole;
        QString condicao;
        int idOperador = 0;
        QDate dataAbertura;
        QTime horaAbertura;
        Money saldoInicial, dinheiro, credito, debito, cheque, pix, suprimento, sangria, saldoTotal;
        bool aberta() const { return condicao == QLatin1String("ABERTO"); }
        // Cash in the drawer that may be taken out: opening balance + cash + supplies − withdrawals.
        Money disponivel() const { return saldoInicial + dinheiro + suprimento - sangria; }
    };

    // What one confirmed sale (or instalment receipt) adds to the opening.
    struct Lancamento {
        Money dinheiro, troco, credito, debito, cheque, pix;
        Money valorTotal, desconto;
    };

    // Integer digits of the register's amount columns (decimal(15,2)).
    static constexpr int DigitosCaixa = 13;

    Caixa(Database& db, AppContext& ctx, Dialogs& dialogs, const Clock& clock);

    // The operator's current opening (the last one made); copies its key and condition into the
    // context.
    Abertura AberturaAtual();
    Abertura Carrega(const QString& codcontrole);

    // A new opening with zero amounts (pix and suprimento_caixa left NULL). Two openings in the
    // same second get distinct keys: the next free second. Returns the key.
    QString IniciaCaixaValorZero();
    // The opening screen's "Salvar/Sair": the opening balance of the opening just made.
    void GravaSaldoInicial(Money saldo);

    // "Salvar" of the withdrawal and supply screens, with their messages; true when booked.
    bool Sangria(const QString& digitado);
    bool Suprimento(const QString& digitado);

    // The running totals of a confirmed sale or instalment receipt, added to the open opening
    // `codcontrole` of the operator. Throws BalcoraError when that opening is not open.
    void Lanca(const Lancamento& l);
    void Lanca(const QString& codcontrole, int idOperador, const Lancamento& l);

    // Closes the current opening (no question). False when it was not open.
    bool FechamentoCaixa();

    // Before the sale screen: opens the register when it is closed — with a zero balance on No to
    // "Deseja iniciar o caixa com algum saldo ?", through `telaAbertura` on Yes (which shows the sale
    // screen itself) — and shows the sale screen.
    void IniciaCaixa(const std::function<void()>& mostraVenda, const std::function<void()>& telaAbertura);
    // "Abertura" of the menu: the same without the sale screen; "O Caixa já esta aberto" when open.
    void AberturaMenu(const std::function<void()>& telaAbertura);
    // "Fechamento" of the menu: the question, the closing and the offer of its receipt
    // (`imprime` gets the key of the closed opening). The sale screen's "(F9) Fechar Caixa" runs
    // the same steps. True when the register was closed.
    bool Fechamento(const std::function<void(const QString&)>& imprime);

private:
    static Abertura deLinha(class QSqlQuery& q);

    Database& db_;
    AppContext& ctx_;
    Dialogs& dialogs_;
    const Clock& clock_;
};
