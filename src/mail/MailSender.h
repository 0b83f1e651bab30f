#pragma once

#include "common/Errors.h"

#include <QDateTime>
#include <QString>

class IniFile;

// An SMTP account. Implicit TLS (smtps, port 465) unless STARTTLS is chosen; mail is never sent
// without TLS.
struct SmtpAccount {
    enum class Security { ImplicitTls, StartTls };
    QString host;
    int port = 465;
    Security security = Security::ImplicitTls;
    QString user;      // empty: no authentication
    QString password;  // in clear here, sealed in the settings
    QString fromAddress;
    QString caFile;    // extra trusted certificates (a private relay); empty: the system's
    int timeoutSecs = 30;

    // [section] host, port, security (ssl | starttls), user, password, from, cafile.
    static SmtpAccount fromSettings(const IniFile& ini, const QString& section);
    bool isConfigured() const { return !host.isEmpty() && !fromAddress.isEmpty(); }
};

struct MailMessage {
    QString fromName;
    QString fromAddress;
    QString replyTo;
    QString to;
    QString subject;
    QString htmlBody;
};

class MailError : public BalcoraError {
public:
    enum class Stage { Connect, Send };  // Connect: connection, TLS or authentication
    MailError(Stage stage, const QString& text) : BalcoraError(text), stage_(stage) {}
    Stage stage() const { return stage_; }

private:
    Stage stage_;
};

class MailSender {
public:
    virtual ~MailSender() = default;
    // Sends one message; throws MailError.
    virtual void send(const SmtpAccount& account, const MailMessage& message) = 0;
};

// SMTP through libcurl.
class CurlMailSender : public MailSender {
public:
    void send(const SmtpAccount& account, const MailMessage& message) override;
};

// The message as it goes over the wire: headers and an HTML body in ISO-8859-1,
// quoted-printable. Exposed for tests.
QByteArray buildMimeMessage(const MailMessage& m, const QDateTime& date);
// A plain address: one "@", no blanks, no angle brackets, no line breaks.
bool isPlainAddress(const QString& address);
