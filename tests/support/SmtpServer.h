#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A real SMTP server on 127.0.0.1 (aiosmtpd, with a certificate made for the test) that keeps
// every message it accepts in a maildir. It speaks TLS from the first byte or requires STARTTLS
// before anything else; it may require authentication (over TLS only) and refuse messages
// above a size, which it announces in its EHLO (SIZE) and enforces at MAIL FROM and in DATA.
class SmtpServer {
public:
    enum class Mode { ImplicitTls, StartTls };
    struct Options {
        Mode mode = Mode::ImplicitTls;
        QString user;      // empty: no authentication
        QString password;
        qint64 sizeLimit = 32 * 1024 * 1024;  // bytes of a message
    };
    explicit SmtpServer(Mode mode = Mode::ImplicitTls);
    explicit SmtpServer(const Options& options);
    ~SmtpServer();
    bool started() const { return started_; }
    int port() const { return port_; }
    QString caFile() const { return dir_.filePath("cert.pem"); }
    // The raw messages received so far, oldest first.
    QStringList messages() const;
    // What the server saw, a line each: "AUTH ok|fail <login>", "MAIL <arguments>", "DATA" (the
    // command: the upload begins), "ACCEPTED <bytes>" (a message kept).
    QStringList log() const;
    QString error() const { return error_; }

private:
    QTemporaryDir dir_;
    QProcess proc_;
    int port_ = 0;
    bool started_ = false;
    QString error_;
};
