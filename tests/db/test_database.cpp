#include "common/Errors.h"
#include "db/Database.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString kRestabelecida = "restabelecida: A conexão com o banco de dados foi restabelecida; repita a operação";

// What `f` threw: "" when nothing, the text of a DbError, "restabelecida: " + text for a
// ConexaoRestabelecida.
QString erro(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ConexaoRestabelecida& e) {
        return "restabelecida: " + e.text();
    } catch (const DbError& e) {
        return e.text();
    }
    return {};
}

// A database of its own with two small related tables, one connection under test and another
// one that watches and kills.
class DatabaseTest : public ::testing::Test {
protected:
    DatabaseTest()
    {
        scratch.connect(Database::Target::ServerOnly)
            ->exec(QString("CREATE DATABASE `%1`").arg(scratch.settings().database));
        db = scratch.connect();
        outra = scratch.connect();
        db->exec("CREATE TABLE grupos (codigo INT PRIMARY KEY) ENGINE=InnoDB");
        db->exec("CREATE TABLE itens (codigo INT AUTO_INCREMENT PRIMARY KEY, "
                 "descricao VARCHAR(10) NOT NULL, qtd DECIMAL(12,3), estoque INT, validade DATE, "
                 "barras VARCHAR(14) UNIQUE, grupo INT, "
                 "CONSTRAINT fk_itens_grupo FOREIGN KEY (grupo) REFERENCES grupos (codigo)) ENGINE=InnoDB");
        db->exec("INSERT INTO grupos VALUES (1)");
        db->exec("INSERT INTO itens (descricao, barras, grupo) VALUES ('ARROZ', '789', 1)");
    }

    void insere(Database& c, const QString& descricao)
    {
        c.exec("INSERT INTO itens (descricao) VALUES (:pDesc)", {{":pDesc", descricao}});
    }

    // The committed rows with this description, as another computer sees them.
    int visiveis(const QString& descricao)
    {
        return outra->scalar("SELECT COUNT(*) FROM itens WHERE descricao = :pDesc", {{":pDesc", descricao}}).toInt();
    }

    // Kills the connection of `vitima` from the other one, as a server restart or an
    // administrator would, and waits until the server has closed it.
    void derruba(Database& vitima)
    {
        const qlonglong id = vitima.scalar("SELECT CONNECTION_ID()").toLongLong();
        outra->exec(QString("KILL CONNECTION %1").arg(id));
        for (int i = 0; i < 500; ++i) {
            if (!outra->hasRow("SELECT 1 FROM information_schema.PROCESSLIST WHERE ID = :pId", {{":pId", id}}))
                return;
            QThread::msleep(10);
        }
        FAIL() << "the killed connection did not go away";
    }

    ScratchDb scratch;
    std::unique_ptr<Database> db;
    std::unique_ptr<Database> outra;
};

// --- transactions -------------------------------------------------------------------------

TEST_F(DatabaseTest, SecondTransactionOnTheConnectionIsRefusedAndTheFirstStillRollsBack)
{
    {
        Transaction externa(*db);
        EXPECT_TRUE(db->emTransacao());
        insere(*db, "EXTERNA");
        EXPECT_TRUE(erro([&] { Transaction interna(*db); }).startsWith("Transação já aberta nesta conexão"));
        // A BEGIN sent to the server would have committed the open work.
        EXPECT_EQ(visiveis("EXTERNA"), 0);
        EXPECT_TRUE(db->emTransacao());
    }
    EXPECT_FALSE(db->emTransacao());
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM itens WHERE descricao = 'EXTERNA'").toInt(), 0);

    // Once the first one has ended, a new one begins normally.
    Transaction depois(*db);
    insere(*db, "DEPOIS");
    depois.commit();
    EXPECT_FALSE(db->emTransacao());
    EXPECT_EQ(visiveis("DEPOIS"), 1);
}

TEST_F(DatabaseTest, JoiningTransactionFollowsTheOuterOneOrStandsAlone)
{
    struct Caso {
        const char* nome;
        bool externa;         // an outer transaction is open
        bool juntaConfirma;   // the joining one calls commit()
        bool externaConfirma;
        int linhas;           // rows committed at the end
    };
    const Caso casos[] = {
        {"joined, both commit", true, true, true, 1},
        {"joined commits, outer rolls back", true, true, false, 0},
        {"joined ends without commit, outer commits", true, false, true, 1},
        {"alone and committed", false, true, false, 1},
        {"alone without commit", false, false, false, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        db->exec("DELETE FROM itens WHERE descricao = 'JUNTA'");
        {
            std::optional<Transaction> externa;
            if (c.externa)
                externa.emplace(*db);
            {
                Transaction junta(*db, Transaction::JuntaSeAberta);
                EXPECT_EQ(junta.propria(), !c.externa);
                insere(*db, "JUNTA");
                if (c.juntaConfirma)
                    junta.commit();
            }
            if (c.externa) {
                EXPECT_TRUE(db->emTransacao());
                EXPECT_EQ(visiveis("JUNTA"), 0);  // nothing committed before the outer one says so
                if (c.externaConfirma)
                    externa->commit();
            }
        }
        EXPECT_FALSE(db->emTransacao());
        EXPECT_EQ(visiveis("JUNTA"), c.linhas);
    }
}

// --- kept statements ----------------------------------------------------------------------

// A statement with parameters is prepared once per connection; what a caller holds must stay its
// own while the same statement runs again, short listings and long ones alike.
TEST_F(DatabaseTest, RepeatedStatementLeavesWhatTheCallerStillReadsUntouched)
{
    const QString serie = "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < :pAte) "
                          "SELECT n, n * :pVezes FROM s";
    for (const int linhas : {3, 600}) {
        SCOPED_TRACE(linhas);
        QSqlQuery primeira = db->exec(serie, {{":pAte", linhas}, {":pVezes", 10}});
        ASSERT_TRUE(primeira.next());
        QSqlQuery segunda = db->exec(serie, {{":pAte", 2}, {":pVezes", 100}});
        int lidas = 1, soma = primeira.value(1).toInt();
        while (primeira.next()) {
            ++lidas;
            soma += primeira.value(1).toInt();
        }
        EXPECT_EQ(lidas, linhas);
        EXPECT_EQ(soma, 10 * linhas * (linhas + 1) / 2);
        ASSERT_TRUE(segunda.next());
        ASSERT_TRUE(segunda.next());
        EXPECT_EQ(segunda.value(1).toInt(), 200);
        EXPECT_FALSE(segunda.next());
    }

    // Each insert keeps its own id and count.
    const QString inclui = "INSERT INTO itens (descricao) VALUES (:pDesc)";
    QSqlQuery a = db->exec(inclui, {{":pDesc", "A"}});
    QSqlQuery b = db->exec(inclui, {{":pDesc", "B"}});
    EXPECT_EQ(b.lastInsertId().toInt(), a.lastInsertId().toInt() + 1);
    EXPECT_EQ(a.numRowsAffected(), 1);
    EXPECT_EQ(db->scalar("SELECT descricao FROM itens WHERE codigo = :c", {{":c", a.lastInsertId()}}).toString(), "A");

    // A parameter left out the second time is NULL, not the value of the first call.
    const QString nulos = "SELECT :pA IS NULL, :pB IS NULL";
    QSqlQuery cheia = db->exec(nulos, {{":pA", 1}, {":pB", 2}});
    ASSERT_TRUE(cheia.next());
    EXPECT_FALSE(cheia.value(1).toBool());
    QSqlQuery falta = db->exec(nulos, {{":pA", 1}});
    ASSERT_TRUE(falta.next());
    EXPECT_FALSE(falta.value(0).toBool());
    EXPECT_TRUE(falta.value(1).toBool());

    // A statement that failed is prepared anew and works with good values.
    EXPECT_FALSE(erro([&] { db->exec("INSERT INTO itens (descricao, grupo) VALUES (:pD, :pG)", {{":pD", "X"}, {":pG", 9}}); })
                     .isEmpty());
    EXPECT_EQ(erro([&] { db->exec("INSERT INTO itens (descricao, grupo) VALUES (:pD, :pG)", {{":pD", "X"}, {":pG", 1}}); }),
              "");
}

// --- lost connection ----------------------------------------------------------------------

TEST_F(DatabaseTest, StatementAfterAKilledConnectionSaysReconnectedOnceThenWorks)
{
    const std::pair<const char*, std::function<void()>> entradas[] = {
        {"exec", [&] { db->exec("UPDATE itens SET estoque = 1"); }},
        {"exec with parameters", [&] { insere(*db, "KILL"); }},
        {"scalar", [&] { db->scalar("SELECT COUNT(*) FROM itens"); }},
        {"hasRow", [&] { db->hasRow("SELECT 1 FROM itens WHERE codigo = :pCod", {{":pCod", 1}}); }},
        {"tryExec", [&] { db->tryExec("UPDATE itens SET estoque = 2"); }},
        {"Transaction", [&] { Transaction t(*db); }},
    };
    for (const auto& [nome, entrada] : entradas) {
        SCOPED_TRACE(nome);
        derruba(*db);
        EXPECT_EQ(erro(entrada), kRestabelecida);
        EXPECT_EQ(erro(entrada), "");
        EXPECT_EQ(db->scalar("SELECT descricao FROM itens WHERE codigo = 1").toString(), "ARROZ");
    }
    EXPECT_EQ(visiveis("KILL"), 1);  // run once, by the repeated call, never by the reconnection
}

TEST_F(DatabaseTest, TransactionCutByALostConnectionLeavesNothingAndTheNextOneWorks)
{
    // The loss is met either by the next statement or by commit().
    const std::pair<const char*, std::function<void(Transaction&)>> passos[] = {
        {"next statement", [&](Transaction&) { insere(*db, "SEGUNDA"); }},
        {"commit", [&](Transaction& t) { t.commit(); }},
    };
    for (const auto& [nome, passo] : passos) {
        SCOPED_TRACE(nome);
        {
            Transaction t(*db);
            insere(*db, "PRIMEIRA");
            derruba(*db);
            EXPECT_EQ(erro([&] { passo(t); }), kRestabelecida);
            EXPECT_FALSE(db->emTransacao());
            // Still in the dead transaction's scope: running on would commit half of the work
            // one statement at a time on the new connection, so it is refused.
            EXPECT_EQ(erro([&] { insere(*db, "TERCEIRA"); }), kRestabelecida);
            EXPECT_EQ(erro([&] { Transaction junta(*db, Transaction::JuntaSeAberta); }), kRestabelecida);
        }
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM itens WHERE descricao IN ('PRIMEIRA', 'SEGUNDA', 'TERCEIRA')").toInt(), 0);

        Transaction nova(*db);
        insere(*db, "NOVA");
        nova.commit();
        EXPECT_EQ(visiveis("NOVA"), 1);
        db->exec("DELETE FROM itens WHERE descricao = 'NOVA'");
    }
}

TEST_F(DatabaseTest, ServerThatStaysAwayGivesTheConnectFailureAndTheNextCallTriesAgain)
{
    // A server that cannot be reached, standing in for one still restarting: the connection
    // is re-opened with the current settings.
    DbSettings longe = db->settings();
    longe.host = "127.0.0.1";
    longe.port = 1;
    longe.socket.clear();
    const DbSettings perto = db->settings();

    derruba(*db);
    db->setSettings(longe);
    EXPECT_TRUE(erro([&] { db->scalar("SELECT 1"); }).startsWith("Não foi possível conectar ao servidor"));
    EXPECT_TRUE(erro([&] { db->scalar("SELECT 1"); }).startsWith("Não foi possível conectar ao servidor"));
    db->setSettings(perto);
    EXPECT_EQ(db->scalar("SELECT 41 + 1").toInt(), 42);
}

// A MariaDB server of this test's own, reached only through a socket in a private folder, so
// that it can be stopped and started while other tests use the shared one. Without grant tables
// it starts in about a second from an empty folder, and any password is accepted.
class ServidorProprio {
public:
    ServidorProprio()
    {
        programa_ = QStandardPaths::findExecutable("mariadbd");
        if (programa_.isEmpty())
            programa_ = QStandardPaths::findExecutable("mariadbd", {"/usr/sbin", "/usr/local/sbin"});
        QDir(dir_.path()).mkdir("data");
        settings_.host = "localhost";
        settings_.socket = dir_.filePath("s.sock");
        settings_.user = "root";
        settings_.password = "x";
        settings_.database = "loja";
    }
    ~ServidorProprio() { para(); }

    bool disponivel() const { return !programa_.isEmpty() && dir_.isValid(); }
    const DbSettings& settings() const { return settings_; }

    // Starts the server and waits until it answers.
    bool inicia()
    {
        const QString d = dir_.path();
        processo_.setProgram(programa_);
        processo_.setArguments({"--no-defaults", "--user=" + QString::fromLocal8Bit(getpwuid(getuid())->pw_name), "--datadir=" + d + "/data", "--socket=" + settings_.socket,
                                "--skip-networking", "--skip-grant-tables", "--skip-name-resolve",
                                "--character-set-server=utf8mb4", "--collation-server=utf8mb4_unicode_ci",
                                "--innodb-buffer-pool-size=16M", "--innodb-log-file-size=4M",
                                "--log-error=" + d + "/erro.log", "--pid-file=" + d + "/mariadbd.pid"});
        processo_.start();
        if (!processo_.waitForStarted())
            return false;
        Database sonda(settings_, "servidor-proprio-sonda", Database::Target::ServerOnly);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000 && processo_.state() == QProcess::Running) {
            try {
                sonda.open();
                sonda.exec("CREATE DATABASE IF NOT EXISTS loja");
                return true;
            } catch (const DbError&) {
                QThread::msleep(50);
            }
        }
        return false;
    }

    // A normal shutdown, as when the server is restarted.
    void para()
    {
        if (processo_.state() == QProcess::NotRunning)
            return;
        processo_.terminate();
        if (!processo_.waitForFinished(30000)) {
            processo_.kill();
            processo_.waitForFinished();
        }
    }

private:
    QTemporaryDir dir_;
    QString programa_;
    DbSettings settings_;
    QProcess processo_;
};

TEST(DatabaseRestart, ServerRestartedInTheMiddleOfATransaction)
{
    ServidorProprio servidor;
    if (!servidor.disponivel())
        GTEST_SKIP() << "mariadbd not found";
    ASSERT_TRUE(servidor.inicia());
    Database db(servidor.settings(), "servidor-proprio");
    db.open();
    db.exec("CREATE TABLE itens (descricao VARCHAR(20)) ENGINE=InnoDB");
    {
        Transaction t(db);
        db.exec("INSERT INTO itens VALUES ('ANTES')");

        servidor.para();
        // Down: the loss is found, re-opening fails and says so; every call tries again.
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(erro([&] { db.exec("INSERT INTO itens VALUES ('DURANTE')"); })
                            .startsWith("Não foi possível conectar ao servidor de banco de dados"));

        ASSERT_TRUE(servidor.inicia());
        EXPECT_EQ(erro([&] { db.exec("INSERT INTO itens VALUES ('DEPOIS')"); }), kRestabelecida);
        EXPECT_EQ(erro([&] { t.commit(); }), kRestabelecida);
    }
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM itens").toInt(), 0);
    Transaction nova(db);
    db.exec("INSERT INTO itens VALUES ('NOVA')");
    nova.commit();
    EXPECT_EQ(db.scalar("SELECT descricao FROM itens").toString(), "NOVA");
}

// --- error texts --------------------------------------------------------------------------

TEST_F(DatabaseTest, ErrorsAPersonCanCauseAreSaidInPortugueseNamingTheField)
{
    struct Caso {
        int codigo;
        QString sql;
        QVariantMap params;
        QString texto;
    };
    const Caso casos[] = {
        {1264, "INSERT INTO itens (descricao, qtd) VALUES ('X', :pQtd)", {{":pQtd", "9999999999999"}},
         "O valor informado para \"qtd\" está fora do limite permitido"},
        {1406, "INSERT INTO itens (descricao) VALUES (:pDesc)", {{":pDesc", "FEIJÃO CARIOCA 1KG"}},
         "O texto informado para \"descricao\" é longo demais"},
        {1366, "INSERT INTO itens (descricao, estoque) VALUES ('X', 'dez')", {},
         "Valor inválido para \"estoque\""},
        {1292, "UPDATE itens SET validade = :pData", {{":pData", "31/02/2026"}}, "Valor inválido para \"validade\""},
        {1048, "INSERT INTO itens (descricao) VALUES (NULL)", {}, "O campo \"descricao\" precisa ser preenchido"},
        {1062, "INSERT INTO itens (descricao, barras) VALUES ('X', :pBarras)", {{":pBarras", "789"}},
         "Já existe um registro com este valor (789)"},
        {1452, "INSERT INTO itens (descricao, grupo) VALUES ('X', 9)", {},
         "O valor informado para \"grupo\" não corresponde a nenhum registro de grupos"},
        {1451, "DELETE FROM grupos", {},
         "Este registro não pode ser excluído nem alterado porque outros registros dependem dele (itens)"},
        {1146, "SELECT * FROM tabela_que_nao_existe", {},
         QString("Erro no banco de dados: Table '%1.tabela_que_nao_existe' doesn't exist").arg(scratch.settings().database)},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.sql.toStdString());
        try {
            db->exec(c.sql, c.params);
            ADD_FAILURE() << "no error";
        } catch (const DbError& e) {
            EXPECT_EQ(e.nativeCode(), c.codigo);
            EXPECT_EQ(e.text(), c.texto);
        }
    }
}

TEST_F(DatabaseTest, RowLockedByAnotherComputerSaysTryAgain)
{
    db->exec("SET SESSION innodb_lock_wait_timeout = 1");
    Transaction bloqueio(*outra);
    outra->exec("UPDATE itens SET estoque = 5 WHERE codigo = 1");
    try {
        db->exec("UPDATE itens SET estoque = 6 WHERE codigo = 1");
        ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.nativeCode(), 1205);
        EXPECT_EQ(e.text(), "O registro está em uso por outro computador; tente de novo");
    }
}

}  // namespace
