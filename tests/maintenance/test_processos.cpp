#include "common/Errors.h"
#include "maintenance/Backup.h"
#include "maintenance/Restauracao.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Sets an environment variable while it lives.
class EnvVar {
public:
    EnvVar(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~EnvVar()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

// A stand-in on PATH for the tool `nome` that writes down its command line, its environment, the
// files of the temporary folder, whether its option file is a file on disk and the options it
// reads, and then runs the real tool with the same arguments.
void standIn(const QString& bin, const QString& nome, const QString& log)
{
    const QString real = QStandardPaths::findExecutable(nome);
    ASSERT_FALSE(real.isEmpty()) << nome.toStdString();
    QFile f(QDir(bin).filePath(nome));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("#!/bin/bash\n"
             "o=\"${1#--defaults-file=}\"\n"
             "[ -f \"$o\" ] && arquivo=\"ARQUIVO $o\"\n"
             "opcoes=\"$(cat \"$o\")\"\n"
             "{ echo \"ARGS $*\"; env; echo \"TEMP [$(ls -A \"$TMPDIR\")]\"; echo \"$arquivo\"; "
             "echo OPCOES; printf '%s\\n' \"$opcoes\"; echo FIM; } >> '" + log + "'\n"
             "shift\n"
             "exec '" + real + "' --defaults-file=/dev/fd/9 \"$@\" 9<<EOF_OPCOES\n$opcoes\nEOF_OPCOES\n")
                .toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

class Processos : public SharedDbTest {};

}  // namespace

// The login reaches mariadb-dump and mariadb through an inherited pipe only: never a file on disk,
// the command line or the environment.
TEST_F(Processos, PasswordReachesTheToolsThroughAPipeOnly)
{
    ScratchDb& scratch = shared();
    TempHome home;
    QTemporaryDir bin, temp;
    const QString logDump = bin.filePath("dump.txt"), logCliente = bin.filePath("cliente.txt");
    standIn(bin.path(), "mariadb-dump", logDump);
    standIn(bin.path(), "mariadb", logCliente);
    EnvVar path("PATH", bin.path().toLocal8Bit() + ":" + qgetenv("PATH"));
    EnvVar tmpdir("TMPDIR", temp.path().toLocal8Bit());
    ASSERT_FALSE(scratch.settings().password.isEmpty());

    const QString arquivo = home.file("backup.sql");
    Backup::DumpBanco(scratch.settings(), arquivo);
    auto db = scratch.connect();
    Restauracao r(*db, home.file("Restauracao"));
    r.Aplica(arquivo, "Restaurando");

    for (const QString& log : {logDump, logCliente}) {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << log.toStdString();
        const QString visto = QString::fromUtf8(f.readAll());
        const qsizetype opcoes = visto.indexOf("\nOPCOES\n");
        ASSERT_GT(opcoes, 0) << visto.toStdString();
        EXPECT_TRUE(visto.contains("TEMP []")) << visto.toStdString();
        EXPECT_FALSE(visto.contains("ARQUIVO ")) << visto.toStdString();
        EXPECT_FALSE(visto.left(opcoes).contains(scratch.settings().password)) << log.toStdString();
        EXPECT_TRUE(visto.mid(opcoes).contains("password=\"" + scratch.settings().password + "\"")) << log.toStdString();
        EXPECT_TRUE(visto.contains("--defaults-file=/dev/fd/")) << visto.toStdString();
    }
}

// A tool that exits without error but leaves the script without its closing line (a full disk, a
// killed server) is a failed backup: no file, and an older file of that name stays as it was.
TEST_F(Processos, ADumpWithoutItsClosingLineFailsAndKeepsTheOlderFile)
{
    TempHome home;
    QTemporaryDir bin;
    QFile f(bin.filePath("mariadb-dump"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in --result-file=*) out=\"${a#--result-file=}\";; esac; done\n"
            "printf -- '-- MariaDB dump\\nCREATE TABLE `t` (a int);\\n' > \"$out\"\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EnvVar path("PATH", bin.path().toLocal8Bit() + ":" + qgetenv("PATH"));

    const QString destino = home.file("zel_backup_15-12-2026_10-00-00.sql");
    QFile antigo(destino);
    ASSERT_TRUE(antigo.open(QIODevice::WriteOnly));
    antigo.write("o backup de antes");
    antigo.close();
    try {
        Backup::DumpBanco(DbSettings{}, destino);
        ADD_FAILURE() << "accepted";
    } catch (const BalcoraError& e) {
        EXPECT_TRUE(e.text().startsWith("O backup falhou: o arquivo gerado está incompleto")) << e.text().toStdString();
    }
    QFile depois(destino);
    ASSERT_TRUE(depois.open(QIODevice::ReadOnly));
    EXPECT_EQ(depois.readAll(), "o backup de antes");
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"zel_backup_15-12-2026_10-00-00.sql"});
}
