/*
 * Drives the server preparation, the program's start-up, sales, a backup and the connection dialog
 * against a test server, then checks the outcome through the program's own classes and through a
 * separate admin connection. Settings carry the data between the steps: the preparation or the
 * dialog writes a settings file, DbSettings reads it back, and the result opens the connections
 * that sell and back up. The order matters, since accounts and databases must be prepared before
 * MenuPrincipal fills the tables, and the tables must exist before a product is inserted or sold.
 * Random names for the accounts, and temporary folders for the settings, keep the runs apart.
 */
#include "common/Clock.h"
#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/Money.h"
#include "common/Paths.h"
#include "db/PreparacaoServidor.h"
#include "maintenance/Backup.h"
#include "sales/Venda.h"
#include "session/AppContext.h"
#include "shell/Conexao.h"
#include "shell/MenuPrincipal.h"
#include "shell/screens/TFrmConexao.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file's mode bits, 0600 for a settings file.
int modo(const QString& path)
{
    struct stat st {};
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky: a
    // regular file's 0100600 becomes 0600. A failed stat gives -1, which no real mode can equal.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A file that cannot be opened reads as empty, just like an empty file, so only a check that finds
// some text proves that the file was there.
QByteArray conteudo(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Accounts made on the private server for one test, dropped at its end with their databases.
struct Contas {
    // Process id plus six random hex digits, for example tb4321_0fa3c9, so that parallel runs and
    // successive tests do not meet in the same account.
    QString usuario = QString("tb%1_%2").arg(getpid()).arg(QUuid::createUuid().toString(QUuid::Id128).left(6));
    QStringList hosts{"localhost", "127.0.0.0/255.0.0.0"};
    ~Contas()
    {
        // Destructors are noexcept by default, so an exception leaving this one would end the
        // whole test process. A connection of its own is opened because those of the test may
        // already be gone.
        try {
            auto admin = std::make_unique<Database>(TestEnv::server(), "limpa-" + usuario, Database::Target::ServerOnly);
            admin->open();
            for (const QString& h : hosts)
                admin->tryExec(QString("DROP USER IF EXISTS '%1'@'%2'").arg(usuario, h));
        } catch (...) {
        }
    }
};

// The server's record of an account: its password hash and every grant, to see that a second run
// changed nothing.
QString fotografia(Database& admin, const Contas& c)
{
    QStringList linhas;
    for (const QString& h : c.hosts) {
        // The hosts are walked in their list order, so two snapshots can be compared as plain
        // text.
        linhas << admin.scalar("SELECT Priv FROM mysql.global_priv WHERE User = :u AND Host = :h",
                               {{":u", c.usuario}, {":h", h}})
                      .toString();
        // SHOW GRANTS gives one row for each grant, and all of them go into the snapshot, so an
        // added or lost right shows up as a difference.
        QSqlQuery q = admin.exec(QString("SHOW GRANTS FOR '%1'@'%2'").arg(c.usuario, h));
        while (q.next())
            linhas << q.value(0).toString();
    }
    return linhas.join('\n');
}

DbSettings porTcp(DbSettings s)
{
    s.socket.clear();
    s.host = "127.0.0.1";
    return s;
}

}  // namespace

TEST(PreparacaoServidor, NetworkRangeBecomesTheServersHostFormOrIsRefused)
{
    struct Caso {
        const char* rede;
        const char* host;  // nullptr: refused
    };
    const Caso casos[] = {
        {"192.168.0.0/24", "192.168.0.0/255.255.255.0"},
        {" 10.0.0.0/255.0.0.0 ", "10.0.0.0/255.0.0.0"},
        {"172.16.4.0/22", "172.16.4.0/255.255.252.0"},
        {"192.168.1.20/32", "192.168.1.20/255.255.255.255"},
        {"192.168.0.5/24", nullptr},        // host bits set
        {"0.0.0.0/0", nullptr},             // everybody
        {"10.0.0.0/7", nullptr},            // wider than /8
        {"192.168.0.0", nullptr},           // no mask
        {"192.168.0.0/255.0.255.0", nullptr},
        {"192.168.256.0/24", nullptr},
        {"fe80::/64", nullptr},
        {"192.168.0.0/24' OR '1", nullptr},
        {"%", nullptr},
    };
    for (const Caso& c : casos) {
        if (c.host) {
            EXPECT_EQ(PreparacaoServidor::hostDaRede(c.rede), c.host) << c.rede;
        } else {
            // Only BalcoraError counts as a refusal; another exception type fails the test.
            EXPECT_THROW(PreparacaoServidor::hostDaRede(c.rede), BalcoraError) << c.rede;
        }
    }
    // A quote in a name would close the quoted part of an SQL statement and turn the rest into
    // SQL, so such a name must be refused, as must an empty one.
    EXPECT_THROW(PreparacaoServidor::confereNome("balcora'@'%", "usuário"), BalcoraError);
    EXPECT_THROW(PreparacaoServidor::confereNome("", "banco"), BalcoraError);
}

// The preparation twice on the private server; the program's own user then creates, upgrades,
// sells on and backs up its database, and can do nothing else on the server.
TEST(PreparacaoServidor, SecondRunChangesNothingAndTheUserHasOnlyTheProgramsRights)
{
    TempHome home;
    home.installCities();
    Contas contas;
    // These two supply names only at this point; the database for "outro" is created further down
    // with a plain CREATE DATABASE.
    BaseDados bancos(TestEnv::server(), "srv");
    BaseDados outro(TestEnv::server(), "outro");
    QTemporaryDir confServidor;

    PreparacaoServidor::Pedido p;
    p.admin = TestEnv::server();
    p.rede = "127.0.0.0/8";
    p.usuario = contas.usuario;
    p.banco = bancos.settings().database;
    p.bancoVazio = bancos.settings().emptyDatabase;
    p.arquivoConfig = home.file("balcora.conf");
    // A temporary folder takes the place of the server's configuration folder, so the snippet can
    // be read without touching the machine's real one.
    p.pastaConfigServidor = confServidor.path();

    const auto r1 = PreparacaoServidor::prepara(p);
    EXPECT_TRUE(r1.senhaGerada);
    EXPECT_EQ(r1.senha.size(), 20);
    // This must equal the second entry in Contas::hosts, or the snapshot and the cleanup would
    // look for a different account.
    EXPECT_EQ(r1.hostRede, "127.0.0.0/255.0.0.0");
    EXPECT_FALSE(r1.feito.isEmpty());
    // The private server listens on loopback only: the snippet that opens it to the network.
    EXPECT_TRUE(conteudo(confServidor.filePath("60-balcora.cnf")).contains("bind-address = 0.0.0.0"));
    const QByteArray conf1 = conteudo(p.arquivoConfig);
    EXPECT_EQ(modo(p.arquivoConfig), 0600);
    // Absence of the clear password would also hold for a file with no password at all, so the
    // next check requires the encrypted entry as well.
    EXPECT_FALSE(conf1.contains(r1.senha.toUtf8()));
    EXPECT_TRUE(conf1.contains("password=enc:"));

    auto admin = std::make_unique<Database>(TestEnv::server(), "admin-" + contas.usuario, Database::Target::ServerOnly);
    admin->open();
    // Taken after the first run and before the second; the comparison means something only in this
    // order.
    const QString antes = fotografia(*admin, contas);
    const QByteArray snippet = conteudo(confServidor.filePath("60-balcora.cnf"));

    // The request still carries no password, and none is generated this time, so the equal one has
    // to come from what the first run left behind.
    const auto r2 = PreparacaoServidor::prepara(p);
    EXPECT_TRUE(r2.feito.isEmpty()) << r2.feito.join("; ").toStdString();
    EXPECT_FALSE(r2.senhaGerada);
    EXPECT_EQ(r2.senha, r1.senha);
    EXPECT_EQ(fotografia(*admin, contas), antes);
    EXPECT_EQ(conteudo(p.arquivoConfig), conf1);
    EXPECT_EQ(conteudo(confServidor.filePath("60-balcora.cnf")), snippet);

    // The settings file this computer got: the new user; creation, then the start-up's upgrade.
    const DbSettings proprio = DbSettings::fromFile(p.arquivoConfig);
    EXPECT_EQ(proprio.user, contas.usuario);
    EXPECT_EQ(proprio.password, r1.senha);
    {
        // The block ends the first start completely, so the second one below has to find its state
        // in the database and not in these objects.
        AppContext ctx;
        ScriptedDialogs d;
        SystemClock clock;
        MenuPrincipal menu(ctx, d, clock, proprio);
        // The preparation made the database empty: the first start fills it.
        EXPECT_EQ(menu.PreparaBanco(), MenuPrincipal::Banco::Completado);
    }
    {
        AppContext ctx;
        ScriptedDialogs d;
        SystemClock clock;
        MenuPrincipal menu(ctx, d, clock, proprio);
        // The same settings now meet a filled database, so the start-up reports an upgrade instead
        // of a first fill.
        EXPECT_EQ(menu.PreparaBanco(), MenuPrincipal::Banco::Atualizado);
    }

    // From the network range (TCP, 127.0.0.1): the connection dialog's test passes, it sells and backs up.
    const DbSettings caixa = porTcp(proprio);
    // The second call runs only when the first fails, because gtest evaluates the streamed message
    // only then.
    EXPECT_TRUE(Conexao::Testa(caixa).ok) << Conexao::Testa(caixa).mensagem.toStdString();
    Database db(caixa, "caixa-" + contas.usuario);
    db.open();
    db.exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque, estoque_minimo, un_medida) "
            "VALUES ('789', 'CAFE 500G', '18.90', '10', '0', 'UN')");
    {
        AppContext ctx;
        ctx.NOME_PC = "CAIXA1";
        ScriptedDialogs d;
        SystemClock clock;
        Venda v(db, ctx, d, clock);
        // The coupon is opened before an item goes in; LeCodigo then supplies the description,
        // price and quantity that IncluiItemNaVenda takes.
        v.IniciaCupomNFCe();
        const auto l = v.LeCodigo("789", "2");
        ASSERT_TRUE(v.IncluiItemNaVenda(l.codigo, l.descricao, l.preco, l.qtd));
        // 2 units at 18.90 make 37.80, compared as Money.
        EXPECT_EQ(v.TotalizaCupom().total, *Money::parse("37.80"));
    }
    const QString dump = home.file("copia.sql");
    // The dump uses the till's settings, so it also shows that the program's own user has the
    // rights a backup needs.
    ASSERT_NO_THROW(Backup::DumpBanco(caixa, dump));
    EXPECT_TRUE(Backup::completo(dump));

    // Nothing beyond its own databases.
    admin->exec(QString("CREATE DATABASE `%1`").arg(outro.settings().database));
    // The table stays without rows, so the count at the end can show whether the forbidden INSERT
    // got through.
    admin->exec(QString("CREATE TABLE `%1`.segredo (x INT)").arg(outro.settings().database));
    const QString o = outro.settings().database;
    const struct {
        const char* oQue;
        QString sql;
    } proibidos[] = {
        {"ler outro banco", QString("SELECT * FROM `%1`.segredo").arg(o)},
        {"alterar outro banco", QString("INSERT INTO `%1`.segredo VALUES (1)").arg(o)},
        {"apagar outro banco", QString("DROP DATABASE `%1`").arg(o)},
        {"criar outro banco", QString("CREATE DATABASE `%1_x`").arg(o)},
        {"ler as contas", "SELECT * FROM mysql.global_priv"},
        {"criar conta", QString("CREATE USER '%1x'@'%'").arg(contas.usuario)},
        {"trocar a senha do root", "ALTER USER 'root'@'localhost' IDENTIFIED BY 'x'"},
        {"dar-se direitos", QString("GRANT ALL ON *.* TO '%1'@'localhost'").arg(contas.usuario)},
        {"mudar o servidor", "SET GLOBAL max_connections = 10"},
        {"ler as senhas", "SELECT authentication_string FROM mysql.user"},
        {"gravar arquivos no servidor", "SELECT 1 INTO OUTFILE '/tmp/balcora-teste-nao-deve-existir'"},
    };
    // The statements run on the till's open connection, with the rights of the program's user.
    // tryExec reports a refusal as false, so one refusal does not stop the others from being
    // tried.
    for (const auto& c : proibidos) {
        QString erro;
        EXPECT_FALSE(db.tryExec(c.sql, &erro)) << c.oQue;
    }
    // Asked as admin, this covers two attempts at once: the count is 0 only if the INSERT was
    // refused, and it can be read only if the DROP was refused too.
    EXPECT_EQ(admin->scalar(QString("SELECT COUNT(*) FROM `%1`.segredo").arg(o)).toInt(), 0);
}

// Two tills, each with its own installation folder and settings written by the connection dialog,
// sell through TCP on the one database without losing a unit of stock.
TEST(PreparacaoServidor, TwoTillsWithTheirOwnSettingsSellOnTheOneServer)
{
    Contas contas;
    BaseDados bancos(TestEnv::server(), "caixas");
    // Declared outside the block because the settings must outlive the temporary home whose file
    // they are read from.
    DbSettings servidor;
    {
        TempHome home;
        home.installCities();
        PreparacaoServidor::Pedido p;
        p.admin = TestEnv::server();
        p.rede = "127.0.0.0/8";
        p.usuario = contas.usuario;
        p.banco = bancos.settings().database;
        p.bancoVazio = bancos.settings().emptyDatabase;
        p.arquivoConfig = home.file("balcora.conf");
        const auto r = PreparacaoServidor::prepara(p);
        servidor = DbSettings::fromFile(p.arquivoConfig);
        AppContext ctx;
        ScriptedDialogs d;
        SystemClock clock;
        MenuPrincipal menu(ctx, d, clock, servidor);
        // Creates the tables that the INSERT below needs, so it has to come first.
        menu.PreparaBanco();
        menu.conexao().exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque, estoque_minimo, "
                            "un_medida) VALUES ('789', 'CAFE 500G', '18.90', '1000', '0', 'UN')");
    }

    std::vector<DbSettings> caixas;
    for (int i = 0; i < 2; ++i) {
        // A new home on each pass means that the second till does not inherit the first one's
        // settings file.
        TempHome home;
        DbSettings s = DbSettings::fromFile(home.file("balcora.conf"));  // nothing yet: the defaults
        s.host = "127.0.0.1";
        s.port = servidor.port;
        s.user = servidor.user;
        s.password = servidor.password;
        s.database = servidor.database;
        s.emptyDatabase = servidor.emptyDatabase;
        const auto t = Conexao::Testa(s);
        ASSERT_TRUE(t.ok) << t.mensagem.toStdString();
        Conexao::Grava(s, Paths::settingsFile());
        // The database names are written separately after Grava, and the mode is checked after
        // that, so 0600 must survive these later writes too.
        IniFile(Paths::settingsFile()).writeString("database", "name", s.database);
        IniFile(Paths::settingsFile()).writeString("database", "empty_name", s.emptyDatabase);
        const DbSettings lido = DbSettings::fromInstallation();
        EXPECT_EQ(lido.host, "127.0.0.1");
        EXPECT_TRUE(lido.socket.isEmpty());
        EXPECT_EQ(lido.password, servidor.password);
        EXPECT_EQ(modo(Paths::settingsFile()), 0600);
        // The settings are copied out before this pass's home is destroyed; the threads need only
        // the copies.
        caixas.push_back(lido);
    }

    std::atomic<int> vendidos{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop changes it while the threads run; the
        // rest is shared by reference and outlives them through the joins below.
        threads.emplace_back([&, i] {
            // Each thread opens its own connection, since Qt allows a database connection to be
            // used only in the thread that created it.
            Database db(caixas[i], QString("till-%1-%2").arg(i).arg(contas.usuario));
            db.open();
            AppContext ctx;
            ctx.NOME_PC = QString("CAIXA%1").arg(i + 1);
            ScriptedDialogs d;
            SystemClock clock;
            Venda v(db, ctx, d, clock);
            v.IniciaCupomNFCe();
            // Both tills sell the same product one unit at a time, so their stock updates compete
            // for one row. Only accepted items are counted.
            for (int k = 0; k < 100; ++k) {
                const auto l = v.LeCodigo("789", "1");
                if (v.IncluiItemNaVenda(l.codigo, l.descricao, l.preco, l.qtd))
                    ++vendidos;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(vendidos.load(), 200);
    Database admin(porTcp(servidor), "confere-" + contas.usuario);
    admin.open();
    // 1000 in stock less 2 x 100 sold leaves 800; an update lost between the tills would leave
    // more.
    EXPECT_EQ(Money::fromDb(admin.scalar("SELECT estoque FROM tab_produtos WHERE codigo_produto = '789'")),
              *Money::parse("800"));
    // One name for each till, CAIXA1 and CAIXA2, shows that both really recorded coupons.
    EXPECT_EQ(admin.scalar("SELECT COUNT(DISTINCT nome_pc) FROM tab_nfce").toInt(), 2);
}

// The connection dialog names each bad answer and writes nothing; it saves only what it tested.
TEST(Conexao, EachRefusalIsNamedAndNothingIsWritten)
{
    Contas contas;
    // Only the account for the TCP range is created here, so the default list is replaced for the
    // cleanup.
    contas.hosts = {"127.0.0.0/255.0.0.0"};
    BaseDados alheio(TestEnv::server(), "alheio");
    auto admin = std::make_unique<Database>(TestEnv::server(), "admin-" + contas.usuario, Database::Target::ServerOnly);
    admin->open();
    // A user with nothing but a login, and a database of the same name made by another program.
    admin->exec(QString("CREATE USER '%1'@'127.0.0.0/255.0.0.0' IDENTIFIED BY 'certa'").arg(contas.usuario));
    admin->exec(QString("CREATE DATABASE `%1`").arg(alheio.settings().database));
    admin->exec(QString("CREATE TABLE `%1`.clientes (id INT)").arg(alheio.settings().database));

    const DbSettings root = porTcp(TestEnv::server());
    struct Caso {
        const char* nome;
        DbSettings s;
        const char* espera;
    };
    DbSettings semServidor = root;
    // Port 1 stands for a server that is not there, as no database server is expected to listen on
    // it.
    semServidor.port = 1;
    DbSettings senhaErrada = root;
    // A distinctive text, so that the check below can tell whether the message repeats the
    // password.
    senhaErrada.password = "senha-errada-42";
    DbSettings semDireitos = root;
    // The login succeeds and only the rights are missing, so the refusal must come from the
    // permission check and not from the password.
    semDireitos.user = contas.usuario;
    semDireitos.password = "certa";
    semDireitos.database = "nfce";
    DbSettings outroPrograma = root;
    // Root has every right needed here, so the refusal can rest only on the foreign table
    // clientes.
    outroPrograma.database = alheio.settings().database;
    outroPrograma.emptyDatabase = alheio.settings().emptyDatabase;
    const Caso casos[] = {
        {"servidor que não responde", semServidor, "não responde"},
        {"senha errada", senhaErrada, "recusou o usuário"},
        {"usuário sem direitos", semDireitos, "as permissões de que o programa precisa no banco nfce (faltam: SELECT"},
        {"banco de outro programa", outroPrograma, "é de outro programa (tabelas clientes)"},
    };
    for (const Caso& c : casos) {
        TempHome home;
        const auto t = Conexao::Testa(c.s);
        EXPECT_FALSE(t.ok) << c.nome;
        EXPECT_TRUE(t.mensagem.contains(c.espera)) << c.nome << ": " << t.mensagem.toStdString();
        EXPECT_FALSE(t.mensagem.contains("senha-errada-42"));

        TFrmConexao dlg(c.s, Paths::settingsFile(), "primeira abertura");
        dlg.txtServidor->setText(c.s.host);
        dlg.txtPorta->setValue(c.s.port);
        dlg.txtUsuario->setText(c.s.user);
        dlg.txtSenha->setText(c.s.password);
        dlg.btnTestar->click();
        EXPECT_FALSE(dlg.btnGravar->isEnabled()) << c.nome;
        // Qt ignores a click on a disabled button; the missing file confirms that nothing was
        // saved by this route.
        dlg.btnGravar->click();
        EXPECT_FALSE(QFileInfo::exists(Paths::settingsFile())) << c.nome;
        EXPECT_EQ(dlg.txtSenha->echoMode(), QLineEdit::Password);
    }

    // A good answer: "Gravar" follows the test; an edit after it asks for a new test.
    TempHome home;
    TFrmConexao dlg(DbSettings{}, Paths::settingsFile(), "primeira abertura");
    dlg.txtServidor->setText(root.host);
    dlg.txtPorta->setValue(root.port);
    dlg.txtUsuario->setText(root.user);
    dlg.txtSenha->setText(root.password);
    dlg.btnTestar->click();
    ASSERT_TRUE(dlg.btnGravar->isEnabled()) << dlg.lblMensagem->text().toStdString();
    dlg.txtSenha->setText("outra");
    // setText does not emit textEdited, which Qt keeps for the user's typing, so the signal is
    // sent by hand to imitate an edit.
    emit dlg.txtSenha->textEdited("outra");
    EXPECT_FALSE(dlg.btnGravar->isEnabled());
    dlg.txtSenha->setText(root.password);
    // The right password alone does not bring "Gravar" back; the test has to pass again before the
    // save.
    dlg.btnTestar->click();
    dlg.btnGravar->click();
    ASSERT_TRUE(QFileInfo::exists(Paths::settingsFile()));
    EXPECT_EQ(modo(Paths::settingsFile()), 0600);
    EXPECT_FALSE(conteudo(Paths::settingsFile()).contains(root.password.toUtf8()));
    // Reading the file back proves that the encrypted password can be recovered and not merely
    // that it is hidden.
    const DbSettings lido = DbSettings::fromInstallation();
    EXPECT_EQ(lido.host, root.host);
    EXPECT_EQ(lido.port, root.port);
    EXPECT_EQ(lido.password, root.password);

    // Root is told once about the program's own user.
    ScriptedDialogs d;
    // Both calls get the same arguments, so the second answer depends on what the first left
    // behind. The single message confirms that the second stayed silent.
    EXPECT_TRUE(Conexao::SugereUsuarioProprio(lido, Paths::settingsFile(), d));
    EXPECT_FALSE(Conexao::SugereUsuarioProprio(lido, Paths::settingsFile(), d));
    EXPECT_EQ(d.messages.size(), 1);
}
