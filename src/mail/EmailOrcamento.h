#pragma once

#include "mail/AjustesEmail.h"

#include <QString>

class Database;
class Dialogs;
class MailSender;

// The budget e-mail (the "Orçamento" form's "Enviar"): the budget as an HTML message through the
// shop's account.
class EmailOrcamento {
public:
    EmailOrcamento(Database& db, Dialogs& dialogs, MailSender& sender, AjustesEmail ajustes);

    // Sends budget `numero` to `email`, showing the wait window and the outcome. True when sent.
    bool Enviar(int numero, const QString& email);

    // The message's HTML: the issuer's table, the bordered item table (tab_itens_orcamento) with
    // the closing total, and "OBS: " with the budget's note when it has one. Every value is
    // escaped. Throws DbError, and BalcoraError when there is no such budget.
    static QString corpo(Database& db, int numero);

private:
    Database& db_;
    Dialogs& dialogs_;
    MailSender& sender_;
    AjustesEmail ajustes_;
};
