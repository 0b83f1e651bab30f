#pragma once

#include "common/Money.h"

#include <QString>
#include <array>

class Database;
class Dialogs;
struct AppContext;

// The payment of the open sale: discount, the amounts per form of payment and the part left on
// account, kept in the sale header and stored after every accepted change.
class Pagamento {
public:
    enum class Campo { Desconto, Dinheiro, Debito, Credito, Cheque, Pix, Outros };
    static constexpr int NumCampos = 7;

    Pagamento(Database& db, AppContext& ctx, Dialogs& dialogs, int numero);

    // Reads the header's amounts and total.
    void carrega();
    Money valor(Campo c) const { return v_[static_cast<int>(c)]; }
    Money total() const { return total_; }
    // The exchange credit of the sale, held as its discount ("Crédito Troca"); 0 when none.
    Money creditoTroca() const { return credito_; }

    // The five till payments plus what is on account, without `exceto` (the field being typed).
    Money valpago() const;
    Money valpagoSem(Campo exceto) const;

    // Remaining amount and change for what is counted as paid, as the dialog shows them.
    struct Restante {
        Money restante, troco;
    };
    Restante ValorRestante(Money valpago) const;
    // What is still owed with every field counted; the change with it.
    Restante situacao() const { return ValorRestante(valpago()); }

    // Leaving a field with the text typed in it. Non-numbers and negative amounts are refused
    // with a message naming the field; a card, cheque or Pix amount above what it must cover is
    // set back to 0 with its message; a discount above the user's limit or the total likewise.
    // In "%" mode the discount text is a percentage of the sale total, and the discount is that
    // share rounded to the cent. Amounts are rounded to the cent. Returns whether the text was
    // taken as typed; what is kept is stored at once (a refused text changes nothing).
    bool SaiCampo(Campo c, const QString& texto, bool percentual = false);

    // "(F12) Continuar" with nothing on account: true when nothing is owed any more; otherwise
    // "Pagamento não concluido, ainda há valor a ser pago".
    bool Continuar();

    // "Lançar a &prazo" and "Venda &Fiado" with a customer on the sale: what is left to pay goes
    // on the customer's account ("Prazo ou Fiado"); stored at once.
    void LancaPrazo();
    // The amount on account back to 0, the sale's credit marks cleared and any instalments it had
    // deleted (the sale is still being entered, so nothing of them was received).
    void DesfazPrazo();
    // Before the instalments: the sale is a credit sale ("prazo", or "fiado") not yet settled.
    void MarcaPrazo(bool fiado);
    // The sale's customer (0 when none).
    int cliente();
    // Whether the sale's stored instalments add up to the amount on account.
    bool parcelasConferem();

    static QString nomeCampo(Campo c);
    // The discount mode remembered on this computer: "R$" or "%".
    static QString modoDesconto();
    static void gravaModoDesconto(const QString& modo);

private:
    void grava();

    Database& db_;
    AppContext& ctx_;
    Dialogs& dialogs_;
    int numero_;
    std::array<Money, NumCampos> v_{};
    Money total_;
    Money credito_;
};
