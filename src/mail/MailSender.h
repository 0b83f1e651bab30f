#pragma once

#include "common/Errors.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

class IniFile;

// An SMTP account. Implicit TLS (smtps, port 465) unless STARTTLS is chosen; mail is never sent
// without TLS (1.2 or later, the server's certificate and name verified).
struct SmtpAccount {
    enum class Security { ImplicitTls, StartTls };
    QString host;
    int port = 465;
    Security security = Security::ImplicitTls;
    QString user;      // empty: no authentication
    QString password;  // in clear here, sealed in the settings
    QString fromAddress;
    QString caFile;    // extra trusted certificates (a private relay), added to the system's
    // Seconds without any progress (no byte sent, no answer) before the send is given up; the
    // connection itself gets at most 10 of them. A slow link that keeps moving is never cut.
    int timeoutSecs = 60;

    // [section] host, port, security (ssl | starttls), user, password, from, cafile, timeout.
    static SmtpAccount fromSettings(const IniFile& ini, const QString& section);
    bool isConfigured() const { return !host.isEmpty() && !fromAddress.isEmpty(); }
};

// A file sent with a message, read from disk while the message goes out (base64).
struct MailAttachment {
    QString path;
    QString name;  // what the recipient sees; letters, digits, ".", "-", "_", " " and "()"
    QByteArray contentType = "application/octet-stream";
};

struct MailMessage {
    QString fromName;
    QString fromAddress;
    QString replyTo;
    QString to;
    QString subject;
    // The text: HTML (ISO-8859-1, characters beyond it as character references) or, without
    // HTML, plain text (UTF-8). Both empty: a message of attachments only.
    QString htmlBody;
    QString textBody;
    QList<MailAttachment> attachments;
};

// How far a send has come: bytes of the message given to the server so far and the whole
// message's size. Returning false stops the send.
using MailProgress = std::function<bool(qint64 sent, qint64 total)>;

class MailError : public BalcoraError {
public:
    // Connect: connection, TLS or authentication; Send: the server refused or the transfer
    // broke; Cancelled: the progress callback asked to stop.
    enum class Stage { Connect, Send, Cancelled };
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
    // The same, reporting progress; a sender that cannot report it just sends.
    virtual void send(const SmtpAccount& account, const MailMessage& message, const MailProgress& progress)
    {
        (void)progress;
        send(account, message);
    }
};

// SMTP through libcurl. The message's size is declared to the server first (SMTP SIZE), so a
// server that will not take it refuses before anything is uploaded; attachments are streamed
// from their files, never held whole in memory.
class CurlMailSender : public MailSender {
public:
    void send(const SmtpAccount& account, const MailMessage& message) override;
    void send(const SmtpAccount& account, const MailMessage& message, const MailProgress& progress) override;
};

// The whole message as it goes over the wire, attachments included: headers and a body in
// ISO-8859-1 (HTML) or UTF-8 (text), quoted-printable; attachments base64. For tests and small
// messages; the sender streams it instead. Throws MailError when an attachment cannot be read.
QByteArray buildMimeMessage(const MailMessage& m, const QDateTime& date);
// A plain address: one "@", no blanks, no angle brackets, no line breaks.
bool isPlainAddress(const QString& address);
