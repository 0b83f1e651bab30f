#include "support/SmtpServer.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool portAnswers(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

SmtpServer::SmtpServer(Mode mode)
{
    QProcess ssl;
    ssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                          "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", dir_.filePath("key.pem"), "-out",
                          dir_.filePath("cert.pem")});
    if (!ssl.waitForFinished(30000) || ssl.exitCode() != 0) {
        error_ = "openssl: " + QString::fromUtf8(ssl.readAllStandardError());
        return;
    }
    for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
        port_ = 20000 + static_cast<int>(QRandomGenerator::global()->bounded(20000));
        if (portAnswers(port_))
            continue;
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        // STARTTLS mode requires TLS before any mail is accepted.
        const bool implicit = mode == Mode::ImplicitTls;
        proc_.start("/usr/bin/python3",
                    {"-m", "aiosmtpd", "-n", "-l", QString("127.0.0.1:%1").arg(port_),
                     implicit ? "--smtpscert" : "--tlscert", dir_.filePath("cert.pem"),
                     implicit ? "--smtpskey" : "--tlskey", dir_.filePath("key.pem"), "-c",
                     "aiosmtpd.handlers.Mailbox", dir_.filePath("mail")});
        for (int i = 0; i < 100 && proc_.state() != QProcess::NotRunning; ++i) {
            if (portAnswers(port_)) {
                started_ = true;
                break;
            }
            QThread::msleep(50);
        }
        if (!started_) {
            proc_.kill();
            proc_.waitForFinished();
            error_ = QString::fromUtf8(proc_.readAll());
        }
    }
}

SmtpServer::~SmtpServer()
{
    if (proc_.state() != QProcess::NotRunning) {
        proc_.terminate();
        if (!proc_.waitForFinished(3000)) {
            proc_.kill();
            proc_.waitForFinished();
        }
    }
}

QStringList SmtpServer::messages() const
{
    QStringList out;
    for (const char* sub : {"mail/new", "mail/cur"}) {
        QDir d(dir_.filePath(sub));
        for (const QString& f : d.entryList(QDir::Files, QDir::Time | QDir::Reversed)) {
            QFile file(d.filePath(f));
            if (file.open(QIODevice::ReadOnly))
                out << QString::fromLatin1(file.readAll());
        }
    }
    return out;
}
