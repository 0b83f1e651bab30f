#pragma once

#include "mail/AjustesEmail.h"

#include <QByteArray>
#include <QString>
#include <functional>

class Database;
class Dialogs;
class MailSender;

// The e-mail of an issued NF-e (after its issue, from the sales list, from the returns): subject
// "NFe Nº " + number, no text, the DANFE as PDF and the authorised XML attached, through the
// shop's account.
class EmailNFe {
public:
    // `abreConfiguracao` opens "Configurar Email" when the account is missing and the operator
    // wants to set it up now.
    EmailNFe(Database& db, Dialogs& dialogs, MailSender& sender, AjustesEmail ajustes, QString nomePc,
             std::function<void()> abreConfiguracao);

    // The stored NF-e numbered `numeroNFe` (tab_nfce): "Esta venda não tem emissão de Nota
    // Fiscal Eletrônica" without one; the address offered is the customer's, or the supplier's
    // for a return. True when sent.
    bool EnviarEmailNFe(int numeroNFe);

    // A document in hand: the account checked, the address asked ("Email", "Informe o email:",
    // pre-filled with `sugerido`), then sent. True when sent.
    bool EnviarEmail(const QByteArray& xml, const QString& numero, const QString& sugerido);

    // Right after an NF-e is authorised (`xml` its nfeProc): "Deseja enviar a NFE por email ?";
    // on Yes, EnviarEmail with the document's number and the recipient's address it carries.
    // True when sent.
    bool ofereceAposEmissao(const QByteArray& xml);

    // The address offered for the sale `numeroVenda` (tab_nfce.numero): the customer's `email`;
    // for a return ("Devolução"), the `email_fornec` of the supplier whose CNPJ the document's
    // recipient carries. Empty when none. Throws DbError.
    static QString enderecoSugerido(Database& db, int numeroVenda);

private:
    Database& db_;
    Dialogs& dialogs_;
    MailSender& sender_;
    AjustesEmail ajustes_;
    QString nomePc_;
    std::function<void()> abreConfiguracao_;
};
