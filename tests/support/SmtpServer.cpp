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

// The server: aiosmtpd's SMTP with a handler that keeps each message's bytes as received.
// Arguments: port, certificate, key, implicit|starttls, folder, size limit, user, password.
const char* kServidor = R"PY(
import asyncio, os, ssl, sys
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

port, cert, key, mode, folder, limit, user, password = sys.argv[1:9]
limit = int(limit)
os.makedirs(os.path.join(folder, "mail", "new"), exist_ok=True)
log_path = os.path.join(folder, "log")
count = [0]

def log(line):
    with open(log_path, "a") as f:
        f.write(line + "\n")

def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
          and auth_data.password == password.encode())
    log("AUTH %s %s" % ("ok" if ok else "fail",
                        auth_data.login.decode(errors="replace") if isinstance(auth_data, LoginPassword) else "?"))
    return AuthResult(success=ok, handled=False)

class Handler:
    async def handle_DATA(self, server, session, envelope):
        data = envelope.original_content
        log("ACCEPTED %d" % len(data))
        count[0] += 1
        name = os.path.join(folder, "mail", "new", "%06d.eml" % count[0])
        with open(name + ".tmp", "wb") as f:
            f.write(data)
        os.rename(name + ".tmp", name)
        return "250 Message accepted for delivery"

class Server(SMTP):
    async def smtp_MAIL(self, arg):
        log("MAIL " + (arg or ""))
        await super().smtp_MAIL(arg)

    async def smtp_DATA(self, arg):
        log("DATA")
        await super().smtp_DATA(arg)

ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(cert, key)
implicit = mode == "implicit"

def factory():
    return Server(Handler(), hostname="127.0.0.1", data_size_limit=limit,
                  tls_context=None if implicit else ctx, require_starttls=not implicit,
                  authenticator=authenticator if user else None, auth_required=bool(user),
                  auth_require_tls=not implicit)

async def main():
    server = await asyncio.get_running_loop().create_server(factory, "127.0.0.1", int(port),
                                                            ssl=ctx if implicit else None)
    async with server:
        await server.serve_forever()

asyncio.run(main())
)PY";

}  // namespace

SmtpServer::SmtpServer(Mode mode) : SmtpServer(Options{mode, {}, {}, 32 * 1024 * 1024})
{
}

SmtpServer::SmtpServer(const Options& options)
{
    QProcess ssl;
    ssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                          "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", dir_.filePath("key.pem"), "-out",
                          dir_.filePath("cert.pem")});
    if (!ssl.waitForFinished(30000) || ssl.exitCode() != 0) {
        error_ = "openssl: " + QString::fromUtf8(ssl.readAllStandardError());
        return;
    }
    QFile script(dir_.filePath("server.py"));
    if (!script.open(QIODevice::WriteOnly) || script.write(kServidor) < 0) {
        error_ = "server.py: " + script.errorString();
        return;
    }
    script.close();
    for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
        port_ = 20000 + static_cast<int>(QRandomGenerator::global()->bounded(20000));
        if (portAnswers(port_))
            continue;
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        proc_.start("/usr/bin/python3",
                    {dir_.filePath("server.py"), QString::number(port_), dir_.filePath("cert.pem"),
                     dir_.filePath("key.pem"), options.mode == Mode::ImplicitTls ? "implicit" : "starttls", dir_.path(),
                     QString::number(options.sizeLimit), options.user, options.password});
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
    QDir d(dir_.filePath("mail/new"));
    for (const QString& f : d.entryList({"*.eml"}, QDir::Files, QDir::Name)) {
        QFile file(d.filePath(f));
        if (file.open(QIODevice::ReadOnly))
            out << QString::fromLatin1(file.readAll());
    }
    return out;
}

QStringList SmtpServer::log() const
{
    QFile f(dir_.filePath("log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}
