#pragma once

#include <QList>
#include <QString>

class IniFile;

// What the shop's mail needs beyond its account (tab_email): the providers' SMTP hosts offered
// when an address is typed, the provider whose host keeps STARTTLS on port 587, the help page of
// the Gmail note, the size of attachment one message may carry and extra trusted certificates.
// Shipped defaults, each replaceable in the installation settings (balcora.conf):
//
//     [email]
//     starttls=smtp-mail.outlook.com   ; the STARTTLS provider's host
//     ajuda_gmail=https://...          ; the page the Gmail note opens
//     limite_anexo=18                  ; MB of attachment per message (decimal: 0.7)
//     cafile=                          ; extra trusted certificates, for a private relay
//     portas_ssl=465                   ; ports where TLS starts with the first byte (smtps);
//                                      ; every other port requires STARTTLS
//     [email_provedores]
//     gmail=smtp.gmail.com:465         ; keyword=host:port, for the keywords below
struct AjustesEmail {
    struct Provedor {
        QString palavra;  // found anywhere in the typed address
        QString host;
        int porta = 465;
    };

    // In the order they are tested; a later match overwrites an earlier one.
    QList<Provedor> provedores;
    QString hostStartTls;
    QString ajudaGmail;
    qint64 limiteAnexo = 18LL * 1024 * 1024;  // bytes
    QString cafile;
    QList<int> portasSsl{465};

    static AjustesEmail padrao();
    // The defaults with what the settings file changes; a value that does not make sense there
    // (a port out of range, a limit that is not a positive number) leaves the default.
    static AjustesEmail le(const IniFile& configuracoes);
    // From the installation's balcora.conf.
    static AjustesEmail daInstalacao();

    // The provider an address selects: the last keyword it contains (case ignored); null when
    // none.
    const Provedor* provedorDoEndereco(const QString& email) const;
    QString hostGmail() const;
};
