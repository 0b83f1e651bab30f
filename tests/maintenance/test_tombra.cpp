/*
 * Tests the backup and restore tool together with the main program's side of it, on scratch
 * databases and temporary installation folders. The tool connects with rede.ini or balcora.conf,
 * then writes a backup or restores one; before a restore it asks the running program, over a local
 * socket, to close, and waits for its lock file to be released. Dialogs are scripted: answers are
 * queued before a click and messages are read after it. Other tests cover the settings screen, the
 * program's answer to the close request, its start of the tool from the menu, and the password
 * command line.
 */
#include "DadosBackup.h"

#include "apps/balcora/Funcionalidades.h"
#include "backuptool/Tombra.h"
#include "backuptool/screens/TF_inicial.h"
#include "common/Clock.h"
#include "common/IniFile.h"
#include "common/Paths.h"
#include "common/Secrets.h"
#include "maintenance/Backup.h"
#include "maintenance/CanalFechamento.h"
#include "maintenance/ConfigBackup.h"
#include "maintenance/screens/FrmConfig_Backup.h"
#include "shell/Comandos.h"
#include "shell/screens/TfrmMenu.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The installation settings of a temporary installation folder, pointing at `s`.
void escreveConf(const TempHome& home, const DbSettings& s)
{
    IniFile conf(home.file("balcora.conf"), IniFile::Privacy::OwnerOnly);
    conf.writeString("database", "host", s.host);
    conf.writeString("database", "port", QString::number(s.port));
    conf.writeString("database", "socket", s.socket);
    conf.writeString("database", "user", s.user);
    conf.writeString("database", "password", s.password);
    conf.writeString("database", "name", s.database);
}

// The table name is put straight into the SQL, since a placeholder cannot stand for a table;
// callers pass fixed names.
int linhas(Database& db, const char* tabela)
{
    return db.scalar(QString("SELECT COUNT(*) FROM %1").arg(tabela)).toInt();
}

}  // namespace

// Walks the screen through its life on one database: defaults with nothing stored, refused input,
// a saved choice, then a second screen that loads that row and turns the backup off.
TEST(FrmConfigBackup, TheSettingsScreen)
{
    TempHome home;
    ScratchDb scratch;
    scratch.create();
    auto db = scratch.connect();
    ScriptedDialogs d;
    const QString pasta = home.file("backups");
    QDir().mkpath(pasta);

    {
        TFrmConfig_Backup tela(*db, d);
        EXPECT_EQ(tela.windowTitle(), "Configuração Backup");
        EXPECT_EQ(tela.txtDestino->text(), "");
        EXPECT_FALSE(tela.chkBackupAutomatico->isChecked());
        EXPECT_EQ(tela.txtManter->text(), "30");
        for (const auto& [nome, texto] : {std::pair{"btnEscolherLocal", "Escolher Local"}, {"btnGravar", "Gravar"},
                                          {"btnNaoFazer", "Não fazer backup automático"}, {"btnSair", "&Sair"}}) {
            auto* b = tela.findChild<QPushButton*>(nome);
            ASSERT_TRUE(b) << nome;
            EXPECT_EQ(b->text(), texto);
        }
        EXPECT_EQ(tela.chkBackupAutomatico->text(), "Fazer Backup Automático");
        tela.show();

        // Bad input saves nothing and leaves the screen open.
        struct {
            QString local;
            bool marcado;
            QString manter;
            QString mensagem;
        } ruins[] = {
            {"", true, "30", "Escolha um local para backup automatico"},
            {pasta, false, "30", "Voce deve selecionar Fazer Backup Automático"},
            {pasta, true, "-5", "\"Manter os últimos\" deve ser um número inteiro de 0 a 999 (0 mantém todos os backups)."},
            {pasta, true, "", "\"Manter os últimos\" deve ser um número inteiro de 0 a 999 (0 mantém todos os backups)."},
            {home.file("nao-ha"), true, "30", "A pasta " + home.file("nao-ha") + " não existe."},
        };
        for (const auto& r : ruins) {
            // Cleared per row, so the check below proves exactly one message for this input.
            d.messages.clear();
            tela.txtDestino->setText(r.local);
            tela.chkBackupAutomatico->setChecked(r.marcado);
            tela.txtManter->setText(r.manter);
            QTest::mouseClick(tela.btnGravar, Qt::LeftButton);
            EXPECT_EQ(d.messageTexts(), QStringList{r.mensagem});
            EXPECT_TRUE(tela.isVisible());
        }
        EXPECT_EQ(linhas(*db, "tab_config_backup"), 0);

        // "Escolher Local": the folder picker's choice goes into the field.
        d.folders.enqueue(pasta);
        QTest::mouseClick(tela.btnEscolherLocal, Qt::LeftButton);
        EXPECT_EQ(d.folderPrompts, QStringList{"Selecione um local:"});
        EXPECT_EQ(tela.txtDestino->text(), pasta);
        tela.chkBackupAutomatico->setChecked(true);
        tela.txtManter->setText("12");
        d.messages.clear();
        QTest::mouseClick(tela.btnGravar, Qt::LeftButton);
        EXPECT_EQ(d.messageTexts(), QStringList{"Configuração gravada com sucesso"});
        EXPECT_FALSE(tela.isVisible());
    }
    const ConfigBackup gravada = ConfigBackup::le(*db);
    EXPECT_EQ(gravada.local_backup, pasta);
    EXPECT_TRUE(gravada.backup_automatico);
    EXPECT_EQ(gravada.backups_mantidos, 12);

    {
        // Shown again: the stored row. "&Sair" saves nothing; "Não fazer backup automático"
        // turns it off and the screen stays.
        TFrmConfig_Backup tela(*db, d);
        EXPECT_EQ(tela.txtDestino->text(), pasta);
        EXPECT_TRUE(tela.chkBackupAutomatico->isChecked());
        EXPECT_EQ(tela.txtManter->text(), "12");
        tela.show();
        d.messages.clear();
        QTest::mouseClick(tela.btnNaoFazer, Qt::LeftButton);
        EXPECT_EQ(d.messageTexts(), QStringList{"Configuração gravada com sucesso"});
        EXPECT_TRUE(tela.isVisible());
        EXPECT_EQ(tela.txtDestino->text(), "");
        EXPECT_FALSE(tela.chkBackupAutomatico->isChecked());
        // Typed but not saved: the row read below still has an empty folder, which shows that
        // &Sair drops the edit.
        tela.txtDestino->setText("/outra");
        QTest::mouseClick(tela.btnSair, Qt::LeftButton);
        EXPECT_FALSE(tela.isVisible());
    }
    // Two saves, still one row: the second replaced the first.
    EXPECT_EQ(linhas(*db, "tab_config_backup"), 1);
    const ConfigBackup desligada = ConfigBackup::le(*db);
    EXPECT_EQ(desligada.local_backup, "");
    EXPECT_FALSE(desligada.backup_automatico);
    EXPECT_EQ(desligada.backups_mantidos, 12);
}

// balcora.conf is valid in every case, so the failing ones also show that a rede.ini which is
// present decides alone, with no fallback to the other file.
TEST(TombraConexao, RedeIniOrTheInstallationSettings)
{
    ScratchDb scratch;
    scratch.create();
    const DbSettings s = scratch.settings();
    SystemClock clock;

    struct {
        const char* nome;
        QString rede;          // rede.ini's text; empty: no file
        bool gravaSenha;       // the password written sealed by GravaSenha
        // Encerrar is expected when the login or the server fails, SemConexao when the port cannot
        // be read as a number.
        Tombra::Conexao esperado;
        QString mensagem;      // how the message begins; empty: none
    } casos[] = {
        {"without rede.ini: balcora.conf", "", false, Tombra::Conexao::Conectado, ""},
        {"rede.ini, plain password",
         QString("[servidor]\nserver=127.0.0.1\nuser=%1\nsenha=%2\nporta=%3\nbanco=%4\n").arg(s.user, s.password).arg(s.port).arg(s.database),
         false, Tombra::Conexao::Conectado, ""},
        {"rede.ini, sealed password",
         QString("[servidor]\nserver=127.0.0.1\nuser=%1\nporta=%2\nbanco=%3\n").arg(s.user).arg(s.port).arg(s.database), true,
         Tombra::Conexao::Conectado, ""},
        {"unreachable server", "[servidor]\nserver=127.0.0.1\nuser=root\nsenha=x\nporta=1\nbanco=nfce\n", false,
         Tombra::Conexao::Encerrar, "Erro ao ler dados do Servidor"},
        {"wrong password", QString("[servidor]\nserver=127.0.0.1\nuser=root\nsenha=errada\nporta=%1\nbanco=nfce\n").arg(s.port),
         false, Tombra::Conexao::Encerrar, "Erro ao ler dados do Servidor"},
        {"port not a number", "[servidor]\nserver=127.0.0.1\nuser=root\nsenha=x\nporta=33o6\nbanco=nfce\n", false,
         Tombra::Conexao::SemConexao, "O valor de porta em "},
    };
    for (const auto& caso : casos) {
        TempHome home;
        escreveConf(home, s);
        if (!caso.rede.isEmpty()) {
            QFile f(home.file("rede.ini"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(caso.rede.toUtf8());
        }
        if (caso.gravaSenha) {
            // Adds the password to the rede.ini written above, whose QFile has closed by now; the
            // "enc:" prefix marks it as sealed.
            Tombra::GravaSenha(s.password);
            EXPECT_TRUE(IniFile(home.file("rede.ini")).readString("servidor", "senha").startsWith("enc:"));
            // The mask keeps Qt's owner, group and others bits and leaves out the user bits
            // (0x0700), which repeat the rights of whoever runs the test. What remains must be
            // 0x6000: the owner may read and write, nobody else anything.
            EXPECT_EQ(QFileInfo(home.file("rede.ini")).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        ScriptedDialogs d;
        Tombra tombra(d, clock);
        EXPECT_EQ(tombra.ConectarBanco(), caso.esperado) << caso.nome;
        if (caso.mensagem.isEmpty()) {
            EXPECT_TRUE(d.messages.isEmpty()) << caso.nome << ": " << d.messageTexts().join("|").toStdString();
            ASSERT_TRUE(tombra.conectado()) << caso.nome;
            // Asks the server itself which database is in use, as a login alone would not show
            // that the configured name was used.
            EXPECT_EQ(tombra.conexao().scalar("SELECT DATABASE()").toString(), s.database) << caso.nome;
        } else {
            ASSERT_EQ(d.messages.size(), 1) << caso.nome;
            EXPECT_TRUE(d.messages[0].text.startsWith(caso.mensagem)) << caso.nome << ": " << d.messages[0].text.toStdString();
            EXPECT_FALSE(d.messages[0].text.contains(s.password)) << caso.nome;
            EXPECT_FALSE(tombra.conectado());
        }
        if (caso.esperado == Tombra::Conexao::SemConexao) {
            // The message names the file and the value; the buttons then say there is no connection.
            EXPECT_TRUE(d.messages[0].text.contains(home.file("rede.ini")) && d.messages[0].text.contains("33o6"))
                << d.messages[0].text.toStdString();
            d.messages.clear();
            EXPECT_FALSE(tombra.RealizarBackup());
            EXPECT_FALSE(tombra.RestaurarBackup());
            ASSERT_EQ(d.messages.size(), 2);
            EXPECT_TRUE(d.messages[0].text.startsWith("Sem conexão com o banco de dados")) << d.messages[0].text.toStdString();
        }
    }
}

namespace {

// The backup tool on a database of its own, in an installation folder of its own.
class TombraTest : public ::testing::Test {
protected:
    // Members are ready before this body runs; the connection comes last because it needs both the
    // created database and the balcora.conf that names it. The wait of 3000 ms for the main
    // program to close is the "3 segundos" of the message tested below.
    TombraTest()
    {
        scratch.create();
        db = scratch.connect();
        escreveConf(home, scratch.settings());
        tombra.setEsperaFechamento(3000);
        EXPECT_EQ(tombra.ConectarBanco(), Tombra::Conexao::Conectado);
    }

    TempHome home;
    ScratchDb scratch;
    std::unique_ptr<Database> db;
    ScriptedDialogs d;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0))};
    // Declared last, since it is built from d and clock and is destroyed before them.
    Tombra tombra{d, clock};
};

// Stands in for the main program: answers the close request and, after "ok", lets its
// single-instance lock go a moment later (or never).
class ProgramaPrincipal {
public:
    // Takes the lock first and then listens, so from the first request on the tool finds what
    // looks like a running program.
    ProgramaPrincipal(QByteArray resposta, int liberaEmMs) : lock_(Paths::inHome("balcora.lock"))
    {
        // With 0 the lock does not expire by age, so a slow test cannot lose it to the tool.
        lock_.setStaleLockTime(0);
        EXPECT_TRUE(lock_.tryLock(0));
        // Removes a socket file left by an earlier run, which would make listen() fail.
        QLocalServer::removeServer(CanalFechamento::nome());
        EXPECT_TRUE(servidor_.listen(CanalFechamento::nome()));
        // resposta and liberaEmMs are captured by value because the constructor has returned by
        // the time a request arrives. The server shares the test's thread, so it answers only
        // while the tool's wait lets events run.
        QObject::connect(&servidor_, &QLocalServer::newConnection, &servidor_, [this, resposta, liberaEmMs] {
            QLocalSocket* s = servidor_.nextPendingConnection();
            QObject::connect(s, &QLocalSocket::readyRead, &servidor_, [this, s, resposta, liberaEmMs] {
                // A request is one line and may come in parts; readyRead fires again when the rest
                // is there.
                if (!s->canReadLine())
                    return;
                pedidos << QString::fromUtf8(s->readLine().trimmed());
                s->write(resposta + "\n");
                s->flush();
                // The answer goes out first and the lock is released later, as with a program that
                // needs time to end; with -1, or any answer but "ok", it stays held while this
                // object lives.
                if (resposta == "ok" && liberaEmMs >= 0)
                    QTimer::singleShot(liberaEmMs, &servidor_, [this] { lock_.unlock(); });
            });
        });
    }
    QStringList pedidos;

private:
    QLockFile lock_;
    QLocalServer servidor_;
};

}  // namespace

// A cancelled save leaves the window open and no row in tab_backup; a finished one writes the
// file, records it and closes the window.
TEST_F(TombraTest, TheWindowMakesABackupRecordsItAndCloses)
{
    TF_inicial janela(tombra);
    EXPECT_EQ(janela.objectName(), "F_inicial");
    EXPECT_EQ(janela.windowTitle(), "Backup Sistema ZEL");
    EXPECT_EQ(janela.minimumSize(), janela.maximumSize());  // fixed size
    EXPECT_EQ(janela.lblTitulo->text(), "Backup do Banco de Dados");
    EXPECT_EQ(janela.btnRealizarBackup->text(), "Realizar Backup");
    EXPECT_EQ(janela.btnRestaurarBackup->text(), "Restaurar Backup");
    EXPECT_FALSE(janela.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(janela.windowFlags() & Qt::WindowMinimizeButtonHint);
    janela.show();

    // Cancelling the save dialog does nothing.
    QTest::mouseClick(janela.btnRealizarBackup, Qt::LeftButton);
    // No file is queued yet, which counts as a cancel; the suggested name takes its date and time
    // from the fixed clock.
    EXPECT_EQ(d.lastSuggestedPath, home.file("zel_backup_15-12-2026_10-00-00.sql"));
    EXPECT_TRUE(janela.isVisible());
    EXPECT_EQ(linhas(*db, "tab_backup"), 0);

    const QString destino = home.file("escolhido.sql");
    d.saveFiles.enqueue(destino);
    d.messages.clear();
    QTest::mouseClick(janela.btnRealizarBackup, Qt::LeftButton);
    EXPECT_EQ(d.messageTexts(), (QStringList{"Selecione o local para o backup", "Backup foi realizado com sucesso"}));
    EXPECT_TRUE(Backup::completo(destino));
    EXPECT_EQ(QFileInfo(destino).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(db->scalar("SELECT data FROM tab_backup").toDate(), QDate(2026, 12, 15));
    EXPECT_FALSE(janela.isVisible());
}

// Four refusals run first and must leave the data as it is; the successful restore comes last
// because it changes the data they are compared against.
TEST_F(TombraTest, ARestoreClosesTheMainProgramFirstOrDoesNothing)
{
    DadosBackup::preenche(*db, 2);
    const QString backup = home.file("backup.sql");
    Backup::DumpBanco(scratch.settings(), backup);
    // Changes made after the backup, so that a restore can be told from no restore: mudado is the
    // state the refused attempts must preserve.
    db->exec("DELETE FROM tab_clientes");
    db->exec("UPDATE tab_produtos SET descricao = 'MUDOU'");
    const auto mudado = DadosBackup::impressao(*db);

    struct {
        const char* nome;
        QByteArray resposta;   // the main program's answer; empty: no main program
        int liberaEmMs;        // -1: its lock is never let go
        bool outraRestauracao; // another tool holds the restore lock
        bool continuar;        // the answer about the other connections
        QString mensagem;      // how the last message begins
    } casos[] = {
        {"busy", "ocupado", 0, false, true, "O sistema ZEL está com uma venda ou outra tela aberta"},
        {"does not end", "ok", -1, false, true, "O sistema ZEL não fechou em 3 segundos"},
        {"another restore", "ok", 100, true, true, "Outra restauração de backup já está em andamento"},
        {"other connections, No", "ok", 100, false, false, ""},
    };
    for (const auto& caso : casos) {
        d.messages.clear();
        d.questions.clear();
        // A case refused before the question leaves its answer queued, and that would answer a
        // later case's question.
        d.yesNo.clear();
        d.openFiles.clear();
        d.openFiles.enqueue(backup);
        d.yesNo.enqueue(caso.continuar);
        // Lives for one round: its lock and socket name must be free again before the next round
        // creates its own.
        ProgramaPrincipal principal(caso.resposta, caso.liberaEmMs);
        std::unique_ptr<QLockFile> outra;
        if (caso.outraRestauracao) {
            outra = std::make_unique<QLockFile>(home.file("tombra.lock"));
            ASSERT_TRUE(outra->tryLock(0));
        }
        EXPECT_FALSE(tombra.RestaurarBackup()) << caso.nome;
        if (!caso.mensagem.isEmpty()) {
            ASSERT_FALSE(d.messages.isEmpty()) << caso.nome;
            EXPECT_TRUE(d.messages.last().text.startsWith(caso.mensagem)) << caso.nome << ": " << d.messages.last().text.toStdString();
        } else {
            // The other sessions are named (the test's own connection among them).
            ASSERT_EQ(d.questions.size(), 1) << caso.nome;
            EXPECT_TRUE(d.questions[0].contains("Há outras conexões ao banco de dados (" + scratch.settings().user + "@"))
                << d.questions[0].toStdString();
        }
        EXPECT_TRUE(DadosBackup::impressao(*db) == mudado) << caso.nome;
        // The folder for the safety copy does not exist either, so a refusal comes before that
        // copy is made.
        EXPECT_FALSE(QFileInfo::exists(home.file("Restauracao"))) << caso.nome;
    }

    // The main program ends when asked, and the restore runs; the close is asked again after it.
    d.messages.clear();
    d.yesNo.clear();
    d.openFiles.clear();
    d.openFiles.enqueue(backup);
    d.yesNo.enqueue(true);
    d.waits.clear();
    ProgramaPrincipal principal("ok", 300);
    EXPECT_TRUE(tombra.RestaurarBackup()) << d.messageTexts().join("|").toStdString();
    EXPECT_EQ(d.waits, QStringList{"Aguarde, fechando o sistema..."});
    EXPECT_EQ(d.messageTexts().last(), "Backup restaurado com sucesso!!");
    EXPECT_EQ(principal.pedidos, (QStringList{"fechar", "fechar"}));
    EXPECT_FALSE(DadosBackup::impressao(*db) == mudado);
    EXPECT_EQ(linhas(*db, "tab_clientes"), 2);
    // The state before the restore is itself saved, under a name from the fixed clock.
    EXPECT_TRUE(QFileInfo::exists(home.file("Restauracao/zel_antes_restauracao_15-12-2026_10-00-00.sql")));
}

TEST(CanalFechamento, TheProgramAnswersBusyWithAModalScreenOpenElseEndsThroughItsNormalExit)
{
    TempHome home;
    home.installCities();
    ScratchDb scratch;
    auto scripted = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs& d = *scripted;
    TfrmMenu menu(scratch.settings(), nullptr, std::move(scripted));
    Funcionalidades funcionalidades(menu);
    menu.logica().PreparaBanco();
    menu.IniciaCanal();
    menu.show();

    // A modal screen stands for the till or the payment.
    QDialog tela(&menu);
    // Set before show(), as Qt applies a change of modality only to a hidden window.
    tela.setWindowModality(Qt::ApplicationModal);
    tela.show();
    QApplication::processEvents();
    EXPECT_EQ(CanalFechamento::PedeFechamento(3000), CanalFechamento::Resposta::Ocupado);
    tela.close();

    // Starts as SemResposta, so the check at the end fails if the request never ran.
    CanalFechamento::Resposta resposta = CanalFechamento::Resposta::SemResposta;
    // Delayed by 0 ms so that it runs inside exec(): ending the program means leaving an event
    // loop, which has to be running.
    QTimer::singleShot(0, [&] { resposta = CanalFechamento::PedeFechamento(3000); });
    QTimer guarda;
    guarda.setSingleShot(true);
    // Stops a hanging test after 10 s, with code 99 to tell it from the normal 0.
    QObject::connect(&guarda, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guarda.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);  // the program's event loop ended
    guarda.stop();
    EXPECT_EQ(resposta, CanalFechamento::Resposta::Fechando);
    EXPECT_TRUE(d.messages.isEmpty());
}

// Starts a script in the tool's place and reads from its log which arguments, folder and
// environment it was given.
TEST(MenuBackup, TheMenuStartsTheTombraBesideTheProgram)
{
    TempHome home;
    home.installCities();
    ScratchDb scratch;
    auto scripted = std::make_unique<ScriptedDialogs>();
    TfrmMenu menu(scratch.settings(), nullptr, std::move(scripted));
    Funcionalidades funcionalidades(menu);
    menu.logica().PreparaBanco();

    const Comandos::Botao* botao = nullptr;
    for (const auto& b : Comandos::botoes())
        if (QLatin1String(b.nome) == QLatin1String("btnBackup"))
            botao = &b;
    ASSERT_TRUE(botao);
    EXPECT_STREQ(botao->comando, "mnuBackupRestauracao");  // the button runs the menu item
    menu.contexto().permissoes.insert("cad_configuracoes", true);
    menu.contexto().permissoes.insert("cad_ferramentas", true);
    menu.AplicaPermissoes();
    EXPECT_TRUE(menu.acao("mnuConfigBackup")->isEnabled());
    EXPECT_TRUE(menu.btnBackup->isEnabled());
    ASSERT_TRUE(menu.acao("mnuBackupRestauracao")->isEnabled());

    // A stand-in tombra in this program's folder writes down how it was started.
    const QString programa = QDir(QCoreApplication::applicationDirPath()).filePath("tombra");
    // The script takes this path and the guard below deletes it, so a real tool found here must
    // stop the test first.
    ASSERT_FALSE(QFileInfo::exists(programa));
    const QString log = home.file("tombra.txt");
    {
        // The block closes the file before it is started; Linux refuses to run a file that is open
        // for writing.
        QFile f(programa);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Written under another name and then renamed, so the log appears only when it is complete
        // and the wait below never reads half of it.
        f.write(("#!/bin/sh\n{ echo \"ARGS [$*]\"; echo \"PWD $(pwd)\"; env; } > '" + log + ".parcial'; mv '" + log + ".parcial' '" +
                 log + "'\n")
                    .toUtf8());
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const auto remove = qScopeGuard([&] { QFile::remove(programa); });
    QDir::setCurrent(QDir::tempPath());  // the program may run in any folder; tombra starts in the installation's
    menu.executa("mnuBackupRestauracao");
    QElapsedTimer t;
    t.start();
    // The test has no handle on the started process, so it looks for the log every 20 ms, for
    // about 5 s at most.
    while (!QFileInfo::exists(log) && t.elapsed() < 5000)
        QTest::qWait(20);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString visto = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(visto.startsWith("ARGS []\nPWD " + home.path() + "\n")) << visto.toStdString();
    // The log holds the whole environment too, so this covers both the arguments and the
    // variables.
    EXPECT_FALSE(visto.contains(scratch.settings().password));
    QDir::setCurrent(home.path());
}

TEST(TombraLinhaDeComando, GravaSenhaSealsThePasswordReadFromStandardInput)
{
    TempHome home;
    QProcess p;
    p.setWorkingDirectory(home.path());
    p.start(TOMBRA_EXECUTABLE, {"--grava-senha"});
    ASSERT_TRUE(p.waitForStarted(10000));
    // Blank, quotes and @ must come through unchanged; the newline ends the input and is not part
    // of the password.
    p.write("s3nh@ \"forte\"\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString gravada = IniFile(home.file("rede.ini")).readString("servidor", "senha");
    EXPECT_TRUE(gravada.startsWith("enc:")) << gravada.toStdString();
    // The test process opens what the tool's process sealed, so opening does not depend on the
    // process that did the sealing.
    EXPECT_EQ(Secrets::open(gravada), "s3nh@ \"forte\"");
    EXPECT_EQ(QFileInfo(home.file("rede.ini")).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
