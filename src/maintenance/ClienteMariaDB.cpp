/*
 * Finds MariaDB's command-line programs and prepares the login they read at start. opcoes() builds
 * the text of an option file, and CanalOpcoes holds it in a pipe. A caller constructs the channel,
 * puts argumento() on the command line, calls prepara() before starting the process and keeps the
 * channel alive until then.
 */
#include "maintenance/ClienteMariaDB.h"

#include "common/Errors.h"
#include "db/DbSettings.h"

#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString primeiro(std::initializer_list<const char*> nomes)
{
    for (const char* nome : nomes) {
        const QString p = QStandardPaths::findExecutable(nome);
        if (!p.isEmpty())
            return p;
    }
    return {};
}

QByteArray valor(const QString& v)
{
    QByteArray out = "\"";
    // Quotes and backslashes get a backslash in front, so a"b\c becomes "a\"b\\c" and cannot end
    // the value early.
    for (const char c : v.toUtf8()) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

namespace ClienteMariaDB {

QString programaDump()
{
    return primeiro({"mariadb-dump", "mysqldump"});
}

QString programaCliente()
{
    return primeiro({"mariadb", "mysql"});
}

QByteArray opcoes(const DbSettings& s)
{
    QByteArray cnf = "[client]\n";
    cnf += "user=" + valor(s.user) + "\n";
    cnf += "password=" + valor(s.password) + "\n";
    cnf += "host=" + valor(s.host) + "\n";
    cnf += "port=" + QByteArray::number(s.port) + "\n";
    // An empty socket is left out, since the line would otherwise set an empty path.
    if (!s.socket.isEmpty())
        cnf += "socket=" + valor(s.socket) + "\n";
    return cnf;
}

CanalOpcoes::CanalOpcoes(const QByteArray& conteudo)
{
    int fds[2];
    // Close-on-exec from the start: other programs launched meanwhile do not inherit the login.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw BalcoraError(QString("Não foi possível preparar o acesso ao banco de dados: %1").arg(std::strerror(errno)));
    // The few hundred bytes fit in the pipe at once; the writing end closes before the tool
    // starts, so the tool reads them and then the end of its option file.
    qsizetype escrito = 0;
    // write() may take only part of the data or be interrupted by a signal, so it goes on from
    // `escrito`. Nobody reads yet, so contents larger than the pipe's capacity would block here.
    while (escrito < conteudo.size()) {
        const ssize_t n = ::write(fds[1], conteudo.constData() + escrito, size_t(conteudo.size() - escrito));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved at once, because the close() calls may overwrite errno.
            const int erro = errno;
            ::close(fds[0]);
            ::close(fds[1]);
            throw BalcoraError(QString("Não foi possível preparar o acesso ao banco de dados: %1").arg(std::strerror(erro)));
        }
        escrito += n;
    }
    ::close(fds[1]);
    leitura_ = fds[0];
}

CanalOpcoes::~CanalOpcoes()
{
    if (leitura_ >= 0)
        ::close(leitura_);
}

QString CanalOpcoes::argumento() const
{
    // MariaDB's tools accept --defaults-file only as the first option, so callers must put this
    // ahead of the rest.
    return QString("--defaults-file=/dev/fd/%1").arg(leitura_);
}

void CanalOpcoes::prepara(QProcess& p) const
{
    // Copied so that the lambda does not hold `this`. Clearing the flag in the child leaves the
    // parent's descriptor close-on-exec.
    const int fd = leitura_;
    // Runs in the child between fork and exec: only async-signal-safe calls.
    p.setChildProcessModifier([fd] { ::fcntl(fd, F_SETFD, 0); });
}

}  // namespace ClienteMariaDB
