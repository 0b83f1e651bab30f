/*
 * Writes database dumps, checks them, and thins out old ones by the date in their names. DumpBanco
 * lets the tool write to a hidden partial file in the destination folder and renames it only after
 * the exit code and completo() both agree, so the final name does not show a half-written dump.
 * nomeArquivo and dataDoNome are inverses: Retencao relies on the second to recognise what the
 * first named, so a change to one format needs the same change in the other.
 */
#include "maintenance/Backup.h"

#include "common/Errors.h"
#include "common/Paths.h"
#include "db/DbSettings.h"
#include "maintenance/ClienteMariaDB.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

const QByteArray kFimDoDump = "-- Dump completed";

// A new empty file of mode 0600 beside `destino`, named so that it is never taken for a backup.
QString arquivoParcial(const QString& destino)
{
    // For /b/x.sql this gives a name like /b/.x.sql.AbC123, which the pattern in dataDoNome()
    // rejects. Staying in the same folder keeps the later rename() within one file system.
    const QFileInfo fi(destino);
    QByteArray modelo = QFile::encodeName(fi.absolutePath() + "/." + fi.fileName() + ".XXXXXX");
    // mkstemp() replaces the X's inside `modelo` itself, so the name returned below is the one
    // really created.
    const int fd = ::mkstemp(modelo.data());
    if (fd < 0)
        throw BalcoraError(QString("O backup falhou: não é possível gravar em %1: %2")
                               .arg(QDir::toNativeSeparators(fi.absolutePath()), QString::fromLocal8Bit(std::strerror(errno))));
    ::close(fd);
    return QFile::decodeName(modelo);
}

}  // namespace

namespace Backup {

QString nomeArquivo(const QDateTime& when)
{
    // MM is the month and mm the minutes; hh without an AM/PM mark runs from 00 to 23. 5 March
    // 2024, 14:07:09 gives zel_backup_05-03-2024_14-07-09.sql.
    return "zel_backup_" + when.toString("dd-MM-yyyy") + when.toString("_hh-mm-ss") + ".sql";
}

void DumpBanco(const DbSettings& s, const QString& outputPath, const Andamento& andamento)
{
    const QString program = ClienteMariaDB::programaDump();
    if (program.isEmpty())
        throw BalcoraError("O backup falhou: o programa mariadb-dump não foi encontrado; instale o cliente do MariaDB.");
    const QFileInfo destino(outputPath);
    if (!destino.absoluteDir().exists())
        throw BalcoraError(QString("O backup falhou: a pasta %1 não existe.").arg(QDir::toNativeSeparators(destino.absolutePath())));

    const QString parcial = arquivoParcial(outputPath);
    bool manter = false;
    // Covers each throw from here on; `manter` turns true only once the rename has succeeded.
    const auto limpa = qScopeGuard([&] {
        if (!manter)
            QFile::remove(parcial);
    });

    // Declared before `p` and so destroyed after it: the read end of the pipe has to be open when
    // the child is started.
    ClienteMariaDB::CanalOpcoes canal(ClienteMariaDB::opcoes(s));
    QProcess p;
    p.setProgram(program);
    // No --databases: the script carries no CREATE DATABASE or USE. Blobs (the logo, the XML) as
    // hexadecimal text, safe from any character set conversion.
    p.setArguments({canal.argumento(), "--single-transaction", "--routines", "--triggers", "--hex-blob",
                    "--default-character-set=utf8mb4", "--result-file=" + parcial, "--", s.database});
    // With a null input the tool cannot wait for someone to type. Standard error is left on its
    // pipe, as it supplies the text of the failure message.
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    canal.prepara(p);
    p.start();
    const bool started = p.waitForStarted(-1);
    QByteArray erros;
    if (started) {
        // waitForFinished() is false also once the program has ended (seen between two calls).
        while (p.state() != QProcess::NotRunning && !p.waitForFinished(100)) {
            // Emptied on each round, about every 100 ms, so the messages gather in `erros` while
            // the dump runs. The size comes from a new QFileInfo each time because an existing one
            // caches it.
            erros += p.readAllStandardError();
            if (andamento)
                andamento(QFileInfo(parcial).size());
        }
        erros += p.readAllStandardError();
    }
    QString motivo;
    // `started` is tested first, since the exit status means nothing for a process that did not
    // start. The tool's own words are preferred; the exit code or Qt's error text fills in when it
    // printed none.
    if (!started || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        motivo = QString::fromUtf8(erros).trimmed();
        if (motivo.isEmpty())
            motivo = started ? QString("o programa mariadb-dump terminou com o código %1").arg(p.exitCode()) : p.errorString();
    } else if (!completo(parcial)) {
        // An exit code of 0 is not taken as proof: the closing line must be there too.
        motivo = "o arquivo gerado está incompleto (falta a linha final \"-- Dump completed\")";
    }
    if (!motivo.isEmpty())
        throw BalcoraError("O backup falhou: " + motivo);

    // Set before the rename, so the file already has mode 0600 when it appears under its final
    // name.
    QFile::setPermissions(parcial, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // rename() replaces an older file in one step; until then that older backup is untouched.
    if (::rename(QFile::encodeName(parcial).constData(), QFile::encodeName(destino.absoluteFilePath()).constData()) != 0)
        throw BalcoraError(QString("O backup falhou: não é possível gravar %1: %2")
                               .arg(QDir::toNativeSeparators(destino.absoluteFilePath()),
                                    QString::fromLocal8Bit(std::strerror(errno))));
    manter = true;
    if (andamento)
        andamento(destino.size());
}

bool completo(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 tamanho = f.size();
    // The closing line is short, so the last 512 bytes are enough however large the dump is; a
    // smaller file is read from 0.
    f.seek(std::max<qint64>(0, tamanho - 512));
    QByteArray fim = f.readAll();
    while (!fim.isEmpty() && (fim.back() == '\n' || fim.back() == '\r' || fim.back() == ' '))
        fim.chop(1);
    // Without a line break lastIndexOf() gives -1 and mid(0) takes the whole text. startsWith()
    // allows for what the tool appends, as in "-- Dump completed on ...".
    const qsizetype linha = fim.lastIndexOf('\n');
    return fim.mid(linha + 1).startsWith(kFimDoDump);
}

QString problemaPasta(const QString& pasta)
{
    const QFileInfo fi(pasta);
    const QString nome = QDir::toNativeSeparators(pasta);
    if (!fi.exists())
        return QString("A pasta %1 não existe.").arg(nome);
    if (!fi.isDir())
        return QString("%1 não é uma pasta.").arg(nome);
    // The permissions alone do not tell (a read-only file system, the administrator): a file is
    // written and removed.
    QByteArray modelo = QFile::encodeName(fi.absoluteFilePath() + "/.zel_teste_gravacao.XXXXXX");
    const int fd = ::mkstemp(modelo.data());
    if (fd < 0)
        return QString("Não é possível gravar na pasta %1: %2").arg(nome, QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    ::unlink(modelo.constData());
    return {};
}

QDateTime dataDoNome(const QString& fileName)
{
    static const QRegularExpression re(R"(^zel_backup_(\d\d)-(\d\d)-(\d{4})_(\d\d)-(\d\d)-(\d\d)\.sql$)");
    const auto m = re.match(fileName);
    if (!m.hasMatch())
        return {};
    // The name has day, month, year, while QDate wants year, month, day, hence captures 3, 2, 1.
    // The pattern admits 31-02-2024; isValid() turns it down.
    const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!d.isValid() || !t.isValid())
        return {};
    return QDateTime(d, t);
}

QStringList Retencao(const QString& pasta, int manter)
{
    if (manter <= 0)
        return {};
    struct Arquivo {
        QDateTime quando;
        QString nome;
    };
    std::vector<Arquivo> backups;
    const QDir dir(pasta);
    // The wildcard is only a first sieve: zel_backup_old.sql passes it, gets an invalid date below
    // and is left alone.
    for (const QFileInfo& fi : dir.entryInfoList({"zel_backup_*.sql"}, QDir::Files | QDir::NoSymLinks | QDir::Hidden)) {
        if (fi.isSymLink())
            continue;
        const QDateTime quando = dataDoNome(fi.fileName());
        if (quando.isValid())
            backups.push_back({quando, fi.fileName()});
    }
    std::sort(backups.begin(), backups.end(), [](const Arquivo& a, const Arquivo& b) {
        // Newest first; the name settles equal dates, so the order does not depend on how the
        // folder was listed.
        return a.quando != b.quando ? a.quando > b.quando : a.nome > b.nome;
    });
    QStringList apagados;
    // With 5 backups and `manter` 3, indexes 3 and 4 go, the two oldest. A file that cannot be
    // removed is left out of the result and the loop carries on.
    for (size_t i = size_t(manter); i < backups.size(); ++i) {
        if (QFile::remove(dir.filePath(backups[i].nome)))
            apagados << backups[i].nome;
    }
    return apagados;
}

bool IniciaTombra(const QString& pastaPrograma)
{
    const QFileInfo programa(QDir(pastaPrograma).filePath("tombra"));
    if (!programa.isFile() || !programa.isExecutable())
        return false;
    // Detached, so the tool keeps running after this program ends.
    return QProcess::startDetached(programa.absoluteFilePath(), {}, Paths::home());
}

}  // namespace Backup
