/*
 * Drives the program's start and exit without a window, against a real database server. FormCreate
 * ends early if another instance is running or the server cannot be used; otherwise it prepares
 * the database and calls the login callback, whose result decides between Pronto and Encerrar.
 * FormShow then completes the session data, and FormDestroy offers a backup when leaving. The
 * tests also run the real executable with its database command, restore a dump with the MariaDB
 * client, and check the removal of leftover option files.
 */
#include "common/Clock.h"
#include "common/IniFile.h"
#include "session/AppContext.h"
#include "shell/BackupSaida.h"
#include "shell/MenuPrincipal.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A fatal assertion may only be used in a function returning void, and it leaves just this
// function: if the file cannot be opened the failure is recorded, but the calling test goes on.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// A missing file and an empty one both give an empty result, so callers compare with content that
// is not empty.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Polls every 20 ms and gives up after ms milliseconds, so a test can wait for another process
// without a fixed delay.
bool waitForFile(const QString& path, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (QFileInfo::exists(path))
            return true;
        QThread::msleep(20);
    }
    return false;
}

}  // namespace

TEST(Startup, SecondInstanceShowsTheMessageAndEnds)
{
    TempHome home;
    AppContext ctx1, ctx2;
    ScriptedDialogs d1, d2;
    SystemClock clock;
    MenuPrincipal first(ctx1, d1, clock, TestEnv::server());
    // The first instance must stay alive for the rest of the test, as it holds what makes the
    // second one stop.
    ASSERT_TRUE(first.AdquireInstancia());

    MenuPrincipal second(ctx2, d2, clock, TestEnv::server());
    bool loginShown = false;
    // The callback both records that the login was reached and reports success, so a wrongly
    // admitted second instance would show up in the result as well as in loginShown.
    EXPECT_EQ(second.FormCreate([&] { return loginShown = true; }), MenuPrincipal::Inicio::Encerrar);
    EXPECT_FALSE(loginShown);
    ASSERT_EQ(d2.messages.size(), 1);
    EXPECT_EQ(d2.messages[0].text,
              "O sistema ZEL está minimizado!\nClique no icone do programa na barra de tarefas para maximizar ");
    EXPECT_EQ(d2.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(d2.messages[0].caption, "");
    // The second instance is turned away before it connects to the database.
    EXPECT_FALSE(second.conexao().isOpen());
    EXPECT_TRUE(d1.messages.isEmpty());
}

TEST(Startup, ServerThatRefusesOrDoesNotAnswerIsNamedInTheMessage)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(DbSettings&);
        const char* expected;
    };
    const Case cases[] = {
        {"wrong password", [](DbSettings& s) { s.password = "senha-errada-42"; }, "recusou o usuário ou a senha"},
        {"no server",
         [](DbSettings& s) {
             // The socket is cleared so that the connection goes over TCP to the given host and
             // port, where no server is expected to answer.
             s.socket.clear();
             s.host = "127.0.0.1";
             s.port = 1;
         },
         "não responde"},
    };
    for (const Case& c : cases) {
        TempHome home;
        DbSettings s = TestEnv::server();
        c.change(s);
        AppContext ctx;
        ScriptedDialogs d;
        SystemClock clock;
        MenuPrincipal menu(ctx, d, clock, s);
        bool loginShown = false;
        EXPECT_EQ(menu.FormCreate([&] { return loginShown = true; }), MenuPrincipal::Inicio::Encerrar) << c.name;
        EXPECT_FALSE(loginShown);
        // Must be fatal, since the checks below index the first message.
        ASSERT_EQ(d.messages.size(), 1) << c.name;
        EXPECT_TRUE(d.messages[0].text.contains(c.expected)) << d.messages[0].text.toStdString();
        // The message names the settings file, so the person knows where to correct the
        // connection, but it must not repeat the password that was tried.
        EXPECT_TRUE(d.messages[0].text.contains("balcora.conf")) << c.name;
        EXPECT_FALSE(d.messages[0].text.contains("senha-errada-42")) << c.name;
    }
}

TEST(Startup, CreationThenUpgradePathLooksAfterFilesIssuerAndCashRegisterName)
{
    TempHome home;
    home.installCities();
    ScratchDb scratch;
    // One name belongs to the schema files and one does not: the first is to be moved into the
    // schemas folder, the second left where it is.
    writeFile(home.file("nfe_v4.00.xsd"), "nova");
    writeFile(home.file("nao_listado.xsd"), "x");

    {
        // The block ends the first run completely before the second begins; a first menu still
        // alive would make the next FormCreate stop as a second instance.
        AppContext ctx;
        ScriptedDialogs d;
        SystemClock clock;
        MenuPrincipal menu(ctx, d, clock, scratch.settings());
        int logins = 0;
        // The scratch database has not been created yet, so this start takes the creation path.
        // The callback returns 1, which counts as a successful login.
        ASSERT_EQ(menu.FormCreate([&] { return ++logins; }), MenuPrincipal::Inicio::Pronto)
            << d.messageTexts().join("/").toStdString();
        EXPECT_EQ(logins, 1);
        EXPECT_EQ(readFile(home.file("schemas/nfe_v4.00.xsd")), "nova");
        EXPECT_FALSE(QFileInfo::exists(home.file("nfe_v4.00.xsd")));
        EXPECT_TRUE(QFileInfo::exists(home.file("nao_listado.xsd")));  // not one of the schema files
        menu.FormShow();
        EXPECT_FALSE(ctx.NOME_PC.isEmpty());
        EXPECT_TRUE(d.messages.isEmpty()) << d.messageTexts().join("/").toStdString();
        auto db = scratch.connect();
        // Added after the first start, so the issuer's data can reach the context only through the
        // second one.
        db->exec("INSERT INTO tab_emitente (nome, cnpj_cpf, logotipo, mostrar_logotipo) "
                 "VALUES ('LOJA', '12.345.678/0001-90', 'PNG', 1)");
    }

    // The next start: an update left a script, leftovers and a newer schema file.
    const QString marca = home.file("script-rodou");
    // The script creates a marker file, which is how the test learns that it ran.
    const QByteArray script = QString("touch '%1'\n").arg(marca).toUtf8();
    writeFile(home.file("atualizabd.sh"), script);
    // The update that left the script recorded its digest: only then does it run.
    IniFile(home.file("VersaoLocal.ini"))
        .writeString("Atualizacao", "ScriptSha256",
                     QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex()));
    writeFile(home.file("AtualizacaoServidor.zip"), "zip");
    writeFile(home.file("balcora_desatualizado"), "old");
    writeFile(home.file("nfe_v4.00.xsd"), "mais nova");

    AppContext ctx;
    ScriptedDialogs d;
    SystemClock clock;
    MenuPrincipal menu(ctx, d, clock, scratch.settings());
    // The login callback itself waits up to five seconds for the marker. The script must therefore
    // have been started before the login, and may still be running when the login opens.
    ASSERT_EQ(menu.FormCreate([&] { return waitForFile(marca, 5000); }), MenuPrincipal::Inicio::Pronto);
    EXPECT_TRUE(QFileInfo::exists(marca));
    EXPECT_FALSE(QFileInfo::exists(home.file("atualizabd.sh")));  // deleted after the login
    EXPECT_FALSE(QFileInfo::exists(home.file("AtualizacaoServidor.zip")));
    EXPECT_FALSE(QFileInfo::exists(home.file("balcora_desatualizado")));
    // The newer file replaced the "nova" copied by the first start, so an existing schema does not
    // block the move.
    EXPECT_EQ(readFile(home.file("schemas/nfe_v4.00.xsd")), "mais nova");
    EXPECT_FALSE(QFileInfo::exists(home.file("nfe_v4.00.xsd")));
    EXPECT_EQ(ctx.CNPJ_EMITENTE, "12.345.678/0001-90");
    EXPECT_TRUE(ctx.mostraLogotipo);

    menu.FormShow();
    EXPECT_FALSE(ctx.mostraLogotipo);  // no logo file named: the logo panel is hidden
    auto db = scratch.connect();
    // Both starts called FormShow on the same computer, yet its name is registered once.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_nome_caixa").toInt(), 1);
    EXPECT_EQ(db->scalar("SELECT nome_caixa FROM tab_nome_caixa").toString(), ctx.NOME_PC);
    EXPECT_EQ(menu.textoVersao(), "Versão: ");
    // The version is read again on each call: the same menu shows the new number as soon as the
    // file has it, and just the label while there is none.
    IniFile(home.file("VersaoLocal.ini")).writeString("VersaoLocal", "Numero", "3.2.1");
    EXPECT_EQ(menu.textoVersao(), "Versão: 3.2.1");
}

TEST(Startup, LeavingTheLoginEndsTheProgram)
{
    TempHome home;
    home.installCities();
    ScratchDb scratch;
    scratch.create();
    AppContext ctx;
    ScriptedDialogs d;
    SystemClock clock;
    MenuPrincipal menu(ctx, d, clock, scratch.settings());
    // A false result from the login means the person left it. The database is ready by then, but
    // FormDestroy must ask nothing, because nobody is logged in.
    EXPECT_EQ(menu.FormCreate([] { return false; }), MenuPrincipal::Inicio::Encerrar);
    menu.FormDestroy();
    EXPECT_TRUE(d.questions.isEmpty());
}

TEST(Startup, InitDatabaseCommandCreatesThenUpgradesWithoutAWindow)
{
    TempHome home;
    ScratchDb scratch;
    const DbSettings s = scratch.settings();
    // The child process takes its connection from this file. It holds a password, hence the
    // owner-only mode.
    IniFile conf(home.file("balcora.conf"), IniFile::Privacy::OwnerOnly);
    conf.writeString("database", "host", s.host);
    conf.writeString("database", "port", QString::number(s.port));
    conf.writeString("database", "socket", s.socket);
    conf.writeString("database", "user", s.user);
    conf.writeString("database", "password", s.password);
    conf.writeString("database", "name", s.database);
    conf.writeString("database", "empty_name", s.emptyDatabase);

    // Uses EXPECT throughout, because a fatal assertion cannot appear in a lambda that returns a
    // value.
    const auto run = [&] {
        QProcess p;
        p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        p.start(BALCORA_EXECUTABLE, {"--init-database"});
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    // The same command is run twice: it creates the database when there is none and upgrades it
    // when it finds one.
    const QString first = run();
    EXPECT_TRUE(first.contains(QString("Banco de dados %1 criado").arg(s.database))) << first.toStdString();
    EXPECT_TRUE(first.contains("45 tabelas, 19 visões, 5571 municípios")) << first.toStdString();
    EXPECT_FALSE(first.contains(s.password));
    // This test does not install the cities file itself, so its presence shows that the command
    // did.
    EXPECT_TRUE(QFileInfo::exists(home.file("tab_cidades.csv")));  // the shipped files were installed
    const QString second = run();
    EXPECT_TRUE(second.contains(QString("Banco de dados %1 atualizado").arg(s.database))) << second.toStdString();

    // A wrong password: a clear message and a failing exit code.
    conf.writeString("database", "password", "errada");
    QProcess p;
    p.start(BALCORA_EXECUTABLE, {"--init-database"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("recusou o usuário ou a senha"));
}

namespace {

class ExitBackupTest : public ::testing::Test {
protected:
    // Calls PreparaBanco instead of FormCreate, which readies the database without a login. The
    // user id is then set by hand, since the exit prompt is skipped when it is 0.
    ExitBackupTest()
    {
        home.installCities();
        scratch.create();
        menu = std::make_unique<MenuPrincipal>(ctx, dialogs, clock, scratch.settings());
        menu->PreparaBanco();
        ctx.COD_USUARIO = 1;
    }

    int backups() { return menu->conexao().scalar("SELECT COUNT(*) FROM tab_backup").toInt(); }

    TempHome home;
    ScratchDb scratch;
    AppContext ctx;
    ScriptedDialogs dialogs;
    // "Today" is fixed at 15 December 2026, which decides both the backup row looked for and the
    // suggested file name.
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0))};
    // Declared last, so it is destroyed first, while the context, dialogs and clock it was built
    // with still exist.
    std::unique_ptr<MenuPrincipal> menu;
};

const char* kPergunta = "Aviso!|Nenhum backup feito na data de hoje, deseja fazer esse backup agora ?";

}  // namespace

TEST_F(ExitBackupTest, YesWritesADumpThatRestoresIntoAnEmptyServer)
{
    menu->conexao().exec("INSERT INTO tab_clientes (nome_cli, cnpj_cpf_cli) VALUES ('JOSÉ DA SILVA', '123')");
    const QString path = home.file("saida/meu backup.sql");
    // The folder has to exist beforehand, as a dump into a missing folder fails. The space in the
    // file name checks that the path reaches the dump whole.
    QDir().mkpath(home.file("saida"));
    // The answers are consumed in the order of the dialogs: first the question, then the choice of
    // file.
    dialogs.yesNo.enqueue(true);
    dialogs.saveFiles.enqueue(path);
    menu->FormDestroy();

    EXPECT_EQ(dialogs.questions, QStringList{kPergunta});
    EXPECT_EQ(QFileInfo(dialogs.lastSuggestedPath).fileName(), "zel_backup_15-12-2026_10-00-00.sql");
    EXPECT_EQ(dialogs.messageTexts(), (QStringList{"Selecione o local para o backup", "Backup foi realizado com sucesso"}));
    EXPECT_EQ(menu->conexao().scalar("SELECT data FROM tab_backup").toDate(), QDate(2026, 12, 15));
    const QByteArray dump = readFile(path);
    EXPECT_TRUE(dump.contains("CREATE TABLE `tab_nfce`"));

    // Restore: the database goes away and comes back from the file alone, into a database made
    // for it (the script names none).
    menu->servidor().open();
    // The menu's own connection is closed before its database is dropped; the server connection
    // issues the statements.
    menu->conexao().close();
    menu->servidor().exec(QString("DROP DATABASE `%1`").arg(scratch.settings().database));
    menu->servidor().exec(QString("CREATE DATABASE `%1`").arg(scratch.settings().database));
    // An option file keeps the password off the client's command line, and the temporary file is
    // removed when it goes out of scope.
    QTemporaryFile cnf;
    ASSERT_TRUE(cnf.open());
    const DbSettings s = scratch.settings();
    // The password is quoted because a character such as # would otherwise begin a comment in an
    // option file.
    cnf.write(QString("[client]\nuser=%1\npassword=\"%2\"\nhost=%3\nport=%4\nsocket=%5\n")
                  .arg(s.user, s.password, s.host)
                  .arg(s.port)
                  .arg(s.socket)
                  .toUtf8());
    // The file stays open here, so its buffer must be written out before the client reads it.
    cnf.flush();
    QProcess restore;
    restore.setStandardInputFile(path);
    // The client accepts --defaults-file only as its first option. The database is named here
    // because the dump does not name one.
    restore.start("mariadb", {"--defaults-file=" + cnf.fileName(), "--database=" + s.database});
    ASSERT_TRUE(restore.waitForFinished(60000));
    ASSERT_EQ(restore.exitCode(), 0) << restore.readAllStandardError().toStdString();
    auto db = scratch.connect();
    // The accented name must come back unchanged, which checks the character set through both dump
    // and restore.
    EXPECT_EQ(db->scalar("SELECT nome_cli FROM tab_clientes").toString(), "JOSÉ DA SILVA");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_cidades").toInt(), 5571);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_backup").toInt(), 0);  // recorded after the dump
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM information_schema.VIEWS WHERE TABLE_SCHEMA = DATABASE()").toInt(), 19);
}

TEST_F(ExitBackupTest, NoPromptWhenTodayHasABackupAfterAnUpdateOrWithoutALogin)
{
    menu->conexao().exec("INSERT INTO tab_backup (data) VALUES ('2026-12-15')");
    menu->FormDestroy();
    EXPECT_TRUE(dialogs.questions.isEmpty());

    // Removing today's row leaves the update mark as the only reason not to ask; the next step
    // does the same with the missing login.
    menu->conexao().exec("DELETE FROM tab_backup");
    ctx.atualizacao = true;
    menu->FormDestroy();
    ctx.atualizacao = false;
    ctx.COD_USUARIO = 0;
    menu->FormDestroy();
    EXPECT_TRUE(dialogs.questions.isEmpty());

    ctx.COD_USUARIO = 1;
    // With the connection closed, neither a question nor an error may appear on the way out.
    menu->conexao().close();
    menu->FormDestroy();
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(ExitBackupTest, NoCancelOrFailedDumpRecordsNothing)
{
    dialogs.yesNo.enqueue(false);  // No
    menu->FormDestroy();
    dialogs.yesNo.enqueue(true);  // Yes, then the save dialog is cancelled
    dialogs.saveFiles.enqueue(QString());
    menu->FormDestroy();
    EXPECT_EQ(backups(), 0);

    const QString path = home.file("pasta-que-nao-existe/backup.sql");
    dialogs.yesNo.enqueue(true);
    dialogs.saveFiles.enqueue(path);
    // Clears the messages of the two earlier exits, so that the count below covers this attempt
    // alone.
    dialogs.messages.clear();
    menu->FormDestroy();
    EXPECT_EQ(backups(), 0);
    EXPECT_FALSE(QFileInfo::exists(path));
    // The first message asks for the location and the second reports the failure, which must not
    // contain the database password.
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[1].icon, MessageIcon::Error);
    EXPECT_TRUE(dialogs.messages[1].text.startsWith("O backup falhou: ")) << dialogs.messages[1].text.toStdString();
    EXPECT_FALSE(dialogs.messages[1].text.contains(scratch.settings().password));
}

namespace {

// Sets an environment variable while it lives.
class EnvVar {
public:
    // The old value is read in the initializer list, before the body overwrites it. A separate
    // mark is needed because qgetenv returns an empty value both for an unset variable and for one
    // set to nothing.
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
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* name_;
    QByteArray old_;
    bool had_;
};

}  // namespace

TEST(BackupSaidaTest, LimpaSobrasRemovesOptionFilesEarlierVersionsLeftInTheTempFolder)
{
    QTemporaryDir temp;
    // Qt takes its temporary folder from TMPDIR on Unix, so the cleanup sees only this directory.
    // Declared after temp, the variable is restored before the directory is deleted.
    EnvVar tmpdir("TMPDIR", temp.path().toLocal8Bit());
    const QStringList sobras{"balcora-dump-Ab3xQz.cnf", "balcora-dump-000000.cnf"};
    // Near misses that must survive: the right prefix with another extension, the right extension
    // with another prefix, and a matching name with something after .cnf.
    const QStringList alheios{"balcora-dump-notas.txt", "outro-programa.cnf", "balcora-dump-Ab3xQz.cnf.bak"};
    for (const QString& nome : sobras + alheios)
        writeFile(temp.filePath(nome), "[client]\npassword=\"x\"\n");

    BackupSaida::limpaSobras();

    // Hidden files are listed too, so nothing left behind goes unnoticed. Both lists are sorted so
    // that the comparison does not depend on their order.
    QStringList restantes = QDir(temp.path()).entryList(QDir::Files | QDir::Hidden);
    restantes.sort();
    QStringList esperados = alheios;
    esperados.sort();
    EXPECT_EQ(restantes, esperados);
}
