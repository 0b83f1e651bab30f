/*
 * Carries a one-line conversation over a local socket, through which one process asks another to
 * end. Both sides derive the address from nome(), so they meet only when they share the
 * installation folder. PedeFechamento sends "fechar" and turns the reply, or the lack of one, into
 * a Resposta; Servidor answers each line and, after the first "ok", schedules its closing
 * function. That function waits for the asker to hang up or for one second, whichever comes first.
 */
#include "maintenance/CanalFechamento.h"

#include "common/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <unistd.h>

namespace CanalFechamento {

QString nome()
{
    // The length is measured on the encoded name because the limit counts bytes, and an accented
    // letter takes two in UTF-8.
    const QString proprio = Paths::inHome(".balcora.canal");
    // A local socket's path is limited to some hundred bytes; a deep installation folder gets a
    // name of its own in the temporary folder instead.
    if (QFile::encodeName(proprio).size() < 100)
        return proprio;
    // Hashing the absolute path gives both sides the same name for the same folder; the user id in
    // front keeps two users apart.
    const QByteArray h = QCryptographicHash::hash(QFile::encodeName(QDir(Paths::home()).absolutePath()),
                                                  QCryptographicHash::Sha1)
                             .toHex()
                             .left(12);
    return QString("balcora-%1-%2").arg(::getuid()).arg(QString::fromLatin1(h));
}

Resposta PedeFechamento(int esperaMs)
{
    QLocalSocket socket;
    socket.connectToServer(nome());
    if (!socket.waitForConnected(2000))
        return Resposta::Ausente;
    socket.write("fechar\n");
    socket.flush();

    // The event loop runs while waiting, so a program in this same process (the tests' stand-in)
    // can answer.
    QEventLoop loop;
    QTimer limite;
    limite.setSingleShot(true);
    // Three things end the wait: a complete line, a hang-up by the other side, or the time limit.
    QObject::connect(&limite, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        if (socket.canReadLine())
            loop.quit();
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    limite.start(esperaMs);
    // The answer may already be buffered, and then no further readyRead would wake the loop, so it
    // is entered only without a full line.
    if (!socket.canReadLine())
        loop.exec();
    if (!socket.canReadLine())
        socket.waitForReadyRead(100);
    // After a timeout this is empty and falls through to SemResposta, as does the "?" sent for an
    // unknown request.
    const QByteArray resposta = socket.readLine().trimmed();
    socket.disconnectFromServer();
    if (resposta == "ok")
        return Resposta::Fechando;
    if (resposta == "ocupado")
        return Resposta::Ocupado;
    return Resposta::SemResposta;
}

Servidor::Servidor(std::function<bool()> ocupado, std::function<void()> fecha, QObject* parent)
    : QObject(parent), ocupado_(std::move(ocupado)), fecha_(std::move(fecha)), servidor_(new QLocalServer(this))
{
    // Has to be set before listen(), which creates the socket with these permissions.
    servidor_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(servidor_, &QLocalServer::newConnection, this, &Servidor::novaConexao);
}

Servidor::~Servidor() = default;

bool Servidor::inicia()
{
    const QString n = nome();
    // A socket file left behind would make listen() fail with the address in use. This would also
    // cut off a live server, hence the lock demanded in the header.
    QLocalServer::removeServer(n);
    return servidor_->listen(n);
}

void Servidor::novaConexao()
{
    // Several connections may be waiting by the time the signal is handled, so the queue is
    // emptied.
    while (QLocalSocket* s = servidor_->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            while (s->canReadLine()) {
                const QByteArray pedido = s->readLine().trimmed();
                if (pedido != "fechar") {
                    s->write("?\n");
                    continue;
                }
                // Once closing has begun, a repeated "fechar" gets "ok" without consulting
                // ocupado_() again and without scheduling a second end.
                if (fechando_ || !ocupado_()) {
                    s->write("ok\n");
                    s->flush();
                    if (fechando_)
                        continue;
                    fechando_ = true;
                    // The program ends once the tool has read the answer (it hangs up), or soon.
                    QPointer<QLocalSocket> ps(s);
                    // Shared by both copies of `fim`: the hang-up and the timer can both fire, and
                    // whichever is second finds it true and returns.
                    auto once = std::make_shared<bool>(false);
                    auto fim = [this, once] {
                        if (*once)
                            return;
                        *once = true;
                        fecha_();
                    };
                    connect(s, &QLocalSocket::disconnected, this, fim);
                    QTimer::singleShot(1000, this, fim);
                } else {
                    s->write("ocupado\n");
                    s->flush();
                }
            }
        });
    }
}

}  // namespace CanalFechamento
