#include "shell/BackupSaida.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Paths.h"
#include "db/Database.h"
#include "shell/AppContext.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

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

    QTemporaryFile options(QDir::tempPath() + "/balcora-dump-XXXXXX.cnf");
    if (!options.open())
        throw FileError("Não foi possível criar o arquivo temporário do backup: " + options.errorString());
    options.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray cnf = "[client]\n";
    cnf += "user=" + optionValue(s.user) + "\n";
    cnf += "password=" + optionValue(s.password) + "\n";
    cnf += "host=" + optionValue(s.host) + "\n";
    cnf += "port=" + QByteArray::number(s.port) + "\n";
    if (!s.socket.isEmpty())
        cnf += "socket=" + optionValue(s.socket) + "\n";
    options.write(cnf);
    options.flush();

    QProcess p;
    p.setProgram(program);
    p.setArguments({"--defaults-file=" + options.fileName(), "--single-transaction", "--routines", "--triggers",
                    "--default-character-set=utf8mb4", "--databases", s.database, "--result-file=" + outputPath});
    p.start();
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        QFile::remove(outputPath);
        QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
        if (err.isEmpty())
            err = p.errorString();
        throw BalcoraError("O backup falhou: " + err);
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
