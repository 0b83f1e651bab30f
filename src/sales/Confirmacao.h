#pragma once

#include "common/Money.h"
#include "finance/Caixa.h"

#include <QString>

class Clock;
class Database;
class Dialogs;
struct AppContext;

// "(F10) Continuar" of the sale confirmation: books the paid sale into the operator's open cash
// register, records the operator and the seller's commission, and closes the sale with the chosen
// document. The booking, operator, commission and state change are stored in one transaction, so
// a failure leaves the sale as it was.
class Confirmacao {
public:
    enum Opcao { Comprovante = 0, ApenasFinalizar = 1, EmitirNFCe = 2, EmitirCFe = 3, EmitirNFe = 4 };
    enum class Resultado {
        Recusado,        // a refusal was shown; nothing changed
        Finalizada,      // closed: the sale screen returns to idle
        ImprimirRecibo,  // closed as "Cupom não fiscal": print the receipt, then ask for a fiscal document
        EmitirNFCe,      // booked and closed as "Cupom não fiscal": issue its NFC-e now (EmissaoNFCe)
        EmitirNFe,       // booked and closed as "Cupom não fiscal": open "Emissão NFe" for it now (EmissaoNFe)
        EmitirCFe,       // booked and closed as "Cupom não fiscal": issue its CF-e now (EmissaoCFe)
    };

    Confirmacao(Database& db, AppContext& ctx, Dialogs& dialogs, Caixa& caixa, int numero);

    Resultado Continuar(int opcao);

    // Before "Emissão NFe": the message to show when tab_config_nfe has no environment (the NF-e
    // configuration opens after it); empty when it has one.
    static QString configuracaoNFeIncompleta(Database& db);

    QString ACAO_BOTAO;

private:
    // Register, operator, commission: once per sale.
    // `l` is what enters the register (a sale on account: its down payment); the commission is on
    // the sale's total.
    void lancaVenda(const Caixa::Lancamento& l, Money totalVenda);
    void GravaComissao(Money valor);
    void RenovaComissao(Money valor);
    // The sale's state and its total less the discount, in one statement.
    void fecha(const QString& tipopedido, Money totalComDesconto);

    Database& db_;
    AppContext& ctx_;
    Dialogs& dialogs_;
    Caixa& caixa_;
    int numero_;
};
