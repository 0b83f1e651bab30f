#include "shell/BackupSaida.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Paths.h"
#include "db/Database.h"
#include "session/AppContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace {

// A value of a MariaDB option file, quoted so that any character survives.
QByteArray optionValue(const QString& v)
{
    QByteArray out = "\"";
    for (const char c : v.toUtf8()) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

QString dumpProgram()
{
    for (const char* name : {"mariadb-dump", "mysqldump"}) {
        const QString p = QStandardPaths::findExecutable(name);
        if (!p.isEmpty())
            return p;
    }
    return {};
}

}  // namespace

namespace BackupSaida {

QString nomeArquivo(const QDateTime& when)
{
    return "zel_backup_" + when.toString("dd-MM-yyyy") + when.toString("_hh-mm-ss") + ".sql";
}

void DumpBanco(const DbSettings& s, const QString& outputPath)
{
    const QString program = dumpProgram();
    if (program.isEmpty())
        throw BalcoraError("O programa mariadb-dump não foi encontrado; instale o cliente do MariaDB.");

    // The options, password included, reach the tool through its standard input, which it reads
    // as its option file: they are never written to disk (a program killed in the middle of a
    // dump leaves nothing behind), and they are not on the command line or in the environment,
    // where other users could read them.
    QByteArray cnf = "[client]\n";
    cnf += "user=" + optionValue(s.user) + "\n";
    cnf += "password=" + optionValue(s.password) + "\n";
    cnf += "host=" + optionValue(s.host) + "\n";
    cnf += "port=" + QByteArray::number(s.port) + "\n";
    if (!s.socket.isEmpty())
        cnf += "socket=" + optionValue(s.socket) + "\n";

    QProcess p;
    p.setProgram(program);
    p.setArguments({"--defaults-file=/dev/stdin", "--single-transaction", "--routines", "--triggers",
                    "--default-character-set=utf8mb4", "--databases", s.database, "--result-file=" + outputPath});
    p.start();
    const bool started = p.waitForStarted(-1);
    if (started) {
        p.write(cnf);
        p.closeWriteChannel();
        p.waitForFinished(-1);
    }
    if (!started || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        QFile::remove(outputPath);
        QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
        if (err.isEmpty())
            err = p.errorString();
        throw BalcoraError("O backup falhou: " + err);
    }
}

void limpaSobras()
{
    // Earlier versions wrote the dump's options, password included, to a file in the system's
    // temporary folder and left it there when the program was killed during a dump.
    const QDir temp(QDir::tempPath());
    for (const QFileInfo& f : temp.entryInfoList({"balcora-dump-??????.cnf"}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (f.ownerId() == ::getuid())
            QFile::remove(f.absoluteFilePath());
    }
}

void FormDestroy(Database& conexao, const AppContext& ctx, Dialogs& dialogs, const Clock& clock)
{
    if (!conexao.isOpen())
        return;
    if (ctx.atualizacao)
        return;
    const QDateTime now = clock.now();
    try {
        if (conexao.hasRow("select * from tab_backup where data = :pData", {{":pData", now.date()}}))
            return;
    } catch (const BalcoraError& e) {
        dialogs.error(e.text());
        return;
    }
    if (!dialogs.askYesNo("Nenhum backup feito na data de hoje, deseja fazer esse backup agora ?"))
        return;
    dialogs.info("Selecione o local para o backup");
    const QString path = dialogs.chooseSaveFile("Salvar backup", QDir(Paths::home()).filePath(nomeArquivo(now)), "SQL (*.sql)");
    if (path.isEmpty())
        return;
    try {
        DumpBanco(conexao.settings(), path);
        conexao.exec("INSERT INTO tab_backup (data) VALUES (:pData)", {{":pData", now.date()}});
        dialogs.info("Backup foi realizado com sucesso");
    } catch (const BalcoraError& e) {
        dialogs.error(e.text());
    }
}

}  // namespace BackupSaida
