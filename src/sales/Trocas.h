#pragma once

#include "common/Money.h"

#include <QList>
#include <QString>

class Database;
class Dialogs;
struct AppContext;

// Goods a customer brings back during a sale ("&Troca"), turned into a credit for that sale.
// The lines live in tab_trocas, kept apart per computer and per sale: those of the dialog being
// filled are pending until "&Confirmar Troca" puts the goods back in stock and confirms them.
// The sale's credit is the sum of its confirmed lines: its payment takes it as the discount
// ("Crédito Troca"), the confirmation uses the lines up and cancelling the sale takes the goods out
// of stock again. A credit survives a crash with the unfinished sale it belongs to.
class Trocas {
public:
    struct Linha {
        int id = 0;
        QString codigo, nome;
        Quantidade qtd;
        Money valor;  // preço × QTD, to the cent
    };

    Trocas(Database& db, AppContext& ctx, Dialogs& dialogs, int venda);

    // Opening the dialog: this computer's pending lines (of a dialog left unconfirmed) go.
    void abre();
    // A product by its code with `qtdTexto` units. Refused with a message: an unknown product
    // ("Este Produto não está Cadastrado"), a QTD that is not a number above zero with at most two
    // places.
    bool adiciona(const QString& codigo, const QString& qtdTexto);
    // "&Apagar Produto": a pending line.
    void apaga(int id);
    QList<Linha> pendentes();
    // The credit shown: the sale's confirmed lines and the pending ones.
    Money credito();
    // "&Confirmar Troca": the pending goods back in stock and confirmed, in one transaction. False
    // when there was nothing to confirm.
    bool confirma();
    // "&Sair" without confirming: the pending lines go.
    void descarta();

    // The credit of sale `venda`: its confirmed lines.
    static Money creditoConfirmado(Database& db, int venda);
    // The sale is cancelled: its confirmed goods leave stock again and every line of it goes
    // (inside the caller's transaction when one is open).
    static void desfaz(Database& db, int venda);
    // The sale is confirmed: its credit is used up.
    static void usa(Database& db, int venda);

private:
    Database& db_;
    AppContext& ctx_;
    Dialogs& dialogs_;
    int venda_;
};
