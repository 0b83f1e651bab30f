#pragma once

#include "mail/AjustesEmail.h"
#include "mail/MailSender.h"

#include <QString>
#include <optional>

class Database;

// The shop's mail account, the one row of tab_email: smtp (host), porta, email (address and
// login) and senha (the password, sealed with the installation key; a value stored in clear by
// an older version still works and is sealed at the next save). It sends the NF-e e-mails, the
// XML to the accountant and the budgets.
struct ContaEmail {
    bool existe = false;  // tab_email has its row
    QString smtp;
    int porta = 0;
    QString email;
    QString senha;  // opened; never shown, never logged
    bool senhaGravada = false;

    // Throws DbError, and BalcoraError when the sealed password belongs to another
    // installation key. `abreSenha` false leaves `senha` empty (a screen that never shows it).
    static ContaEmail le(Database& db, bool abreSenha = true);

    // What "Configurar Email" holds when "SALVAR" is pressed. An empty `senha` keeps the stored
    // one (the masked field is never filled with it).
    struct Digitado {
        QString smtp, porta, email, senha;
    };
    // What was typed and refused: the field's caption and the message; nothing was stored.
    struct Recusa {
        QString campo;
        QString texto;
    };
    // Checks and stores (one row, inserted or updated in one transaction). Throws DbError.
    static std::optional<Recusa> grava(Database& db, const Digitado& d);

    // The connection this account makes: user and sender = email. Port 465 (the settings' SSL
    // ports) is TLS from the first byte; any other port requires STARTTLS. The STARTTLS
    // provider's host always goes to port 587. Never plain text.
    SmtpAccount conta(const AjustesEmail& ajustes) const;
};

namespace campoEmail {
inline constexpr const char* Smtp = "SERVIDOR SMTP";
inline constexpr const char* Porta = "PORTA";
inline constexpr const char* Email = "EMAIL";
inline constexpr const char* Senha = "SENHA";
}  // namespace campoEmail

// The issuer's name (tab_emitente.nome), trimmed; empty without an issuer. Throws DbError.
QString nomeEmitente(Database& db);
