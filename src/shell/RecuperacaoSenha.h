#pragma once

#include "mail/MailSender.h"

#include <QString>

class Clock;
class Database;
class Dialogs;

// "Esqueci  a senha": a one-time code is mailed to the address stored for the login name, and
// with it a new password can be set. A password is never mailed.
class RecuperacaoSenha {
public:
    static constexpr int kValidadeMinutos = 30;
    static constexpr int kTentativas = 5;

    RecuperacaoSenha(Database& db, Dialogs& dialogs, MailSender& sender, const Clock& clock,
                     SmtpAccount conta);
    // The recovery account of the installation settings ([recovery_mail] of balcora.conf).
    static SmtpAccount contaDaInstalacao();

    // Asks the address; when it is the address stored for `login`, stores a fresh code (hashed,
    // valid 30 minutes) and mails it. Returns true when the code was sent.
    bool EnviarCodigo(const QString& login);

    // Checks the code and sets the new password. Returns true when the password was changed.
    bool RedefinirSenha(const QString& login, const QString& codigo, const QString& novaSenha,
                        const QString& confirmacao);

private:
    void limpaCodigo(const QString& login);

    Database& db_;
    Dialogs& dialogs_;
    MailSender& sender_;
    const Clock& clock_;
    SmtpAccount conta_;
};
