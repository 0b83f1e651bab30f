#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A real SMTP server on 127.0.0.1 (aiosmtpd with implicit TLS and a certificate made for the
// test) that keeps every message it receives in a maildir.
class SmtpServer {
public:
    enum class Mode { ImplicitTls, StartTls };
    explicit SmtpServer(Mode mode = Mode::ImplicitTls);
    ~SmtpServer();
    bool started() const { return started_; }
    int port() const { return port_; }
    QString caFile() const { return dir_.filePath("cert.pem"); }
    // The raw messages received so far.
    QStringList messages() const;
    QString error() const { return error_; }

private:
    QTemporaryDir dir_;
    QProcess proc_;
    int port_ = 0;
    bool started_ = false;
    QString error_;
};
