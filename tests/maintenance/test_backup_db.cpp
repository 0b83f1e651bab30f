/*
 * Runs the backup cycle against a real database: a dump is written, analysed, restored and
 * compared with what was there before. The first fixture fills one database for its suite, and its
 * tests compare fingerprints of the data to tell whether a restore brought it back, left it alone
 * or undid itself. A restore takes two calls on one Restauracao object: Analisa reads the script
 * and throws Falha to refuse it, then Executa runs it and returns a result with a message. The
 * second fixture runs BackupAutomatico with a fixed clock and scripted dialogs, and reads the
 * outcome from the folder, the tab_backup table and the recorded dialogs.
 */
#include "DadosBackup.h"

#include "common/Clock.h"
#include "maintenance/Backup.h"
#include "maintenance/ConfigBackup.h"
#include "maintenance/Restauracao.h"
#include "session/AppContext.h"
#include "shell/MenuPrincipal.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives an empty array, so a missing dump shows up in the caller's
// later checks.
QByteArray le(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT here returns only from this helper: the test is marked as failed, but the caller
// carries on.
void grava(const QString& path, const QByteArray& conteudo)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(conteudo);
}

const QFileDevice::Permissions kSoDono = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// One database filled once for the suite; each test restores it or works on a copy.
class BackupBanco : public SharedDbTest {
protected:
    // This hides the base class's static function of the same name, so that one has to be called
    // by hand. The fill is not repeated between tests, and some tests leave rows changed, so a
    // test must take its own fingerprint instead of expecting the original data.
    static void SetUpTestSuite()
    {
        SharedDbTest::SetUpTestSuite();
        auto db = shared().connect();
        DadosBackup::preenche(*db);
    }

    BackupBanco() : db(shared().connect()) {}

    // A dump of the database as it is now.
    QString dump(const QString& nome = "backup.sql")
    {
        const QString path = home.file(nome);
        Backup::DumpBanco(db->settings(), path);
        return path;
    }

    TempHome home;
    std::unique_ptr<Database> db;
    // Fixed, so that the name of the safety dump, which carries the date and time, can be checked
    // exactly.
    const QDateTime agora{QDate(2026, 12, 15), QTime(10, 0, 0)};
};

}  // namespace

TEST_F(BackupBanco, RoundTripBringsEveryTableBackExactly)
{
    // Every index, as the server describes it (a restore adds the plain ones after the rows).
    const auto indices = [this] {
        QStringList r;
        QSqlQuery q = db->exec("SELECT TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX, COLUMN_NAME, COALESCE(SUB_PART, 0), NON_UNIQUE "
                               "FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE()");
        while (q.next())
            r << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                             q.value(4).toString(), q.value(5).toString()}
                     .join('|');
        // The query has no ORDER BY, so the rows are sorted here to make two calls comparable.
        r.sort();
        return r;
    };
    const QStringList indicesAntes = indices();
    // Two empty lists would also be equal; this lower bound, like the one on the fingerprint
    // below, keeps the final comparisons from passing on nothing.
    EXPECT_GT(indicesAntes.size(), 50);
    const auto antes = DadosBackup::impressao(*db);
    EXPECT_GE(antes.size(), 40);
    const QString path = dump();
    // Qt also reports permissions for the current user, in the 0x0700 bits. The mask drops those
    // and keeps owner, group and others, so equality means that only the owner can read and write.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7077, kSoDono);
    const QByteArray script = le(path);
    // Without these statements the script goes into whatever database the connection has selected,
    // which a later test relies on to restore under another name.
    EXPECT_FALSE(script.contains("CREATE DATABASE"));
    EXPECT_FALSE(script.contains("\nUSE "));
    EXPECT_TRUE(Backup::completo(path));

    // The data change, then the backup comes back.
    db->exec("DELETE FROM tab_clientes");
    db->exec("UPDATE tab_produtos SET descricao = 'MUDOU', preco = 1");
    db->exec("INSERT INTO tab_cargos (nome_cargo) VALUES ('NOVO')");
    db->exec("DELETE FROM tab_cidades WHERE codigo_estado = 35");
    // Proves that the fingerprint notices the changes; otherwise the equality after the restore
    // would say nothing.
    ASSERT_FALSE(DadosBackup::impressao(*db) == antes);

    Restauracao r(*db, home.file("Restauracao"));
    const ContadorScript contagem = r.Analisa(path);
    // The fingerprint of a table starts with its row count, up to the first colon: "5571:..."
    // gives 5571.
    EXPECT_EQ(contagem.linhas().at("tab_cidades"), antes.value("tab_cidades").section(':', 0, 0).toLongLong());
    EXPECT_EQ(r.Executa(path, agora), Restauracao::Resultado::Restaurado) << r.mensagem().toStdString();
    EXPECT_EQ(r.mensagem(), "Backup restaurado com sucesso!!");
    EXPECT_TRUE(DadosBackup::impressao(*db) == antes);
    EXPECT_EQ(indices(), indicesAntes);
    // The safety dump of what was there, private, in the installation folder.
    EXPECT_EQ(r.copiaSeguranca(), home.file("Restauracao/zel_antes_restauracao_15-12-2026_10-00-00.sql"));
    EXPECT_TRUE(Backup::completo(r.copiaSeguranca()));
    EXPECT_EQ(QFileInfo(r.copiaSeguranca()).permissions() & 0x7077, kSoDono);
}

TEST_F(BackupBanco, ScriptsThatAreRefusedBeforeAnythingChanges)
{
    const QString path = dump();
    const QByteArray bom = le(path);
    // Where the first table's section begins. The "another database" case puts its statements
    // here, between the dump's header and its tables.
    const qsizetype corpo = bom.indexOf("\n--\n-- Table structure");
    ASSERT_GT(corpo, 0);
    QDir().mkpath(home.file("pasta.sql"));
    // The "not a dump" case ends with the completion line on purpose: that line alone must not get
    // a script accepted.
    struct {
        const char* nome;
        QByteArray conteudo;  // written to the file; null: no file written
        QString arquivo;
        QString motivo;       // part of the reason
    } casos[] = {
        {"truncated", bom.left(bom.size() / 2), "cortado.sql", "está incompleto"},
        {"empty", "", "vazio.sql", "está vazio"},
        {"blanks", "\n  \n", "branco.sql", "está vazio"},
        {"not a dump", "SELECT 1;\n-- Dump completed\n", "outro.sql", "não é um backup do banco de dados"},
        {"another database", bom.left(corpo) + "\nCREATE DATABASE IF NOT EXISTS `loja2`;\nUSE `loja2`;\n" + bom.mid(corpo),
         "loja2.sql", "outro banco de dados (`loja2`)"},
        {"missing", QByteArray(), "nao-existe.sql", "não foi possível ler o arquivo"},
        {"a folder", QByteArray(), "pasta.sql", "não foi possível ler o arquivo"},
    };
    const auto antes = DadosBackup::impressao(*db);
    for (const auto& caso : casos) {
        const QString arquivo = home.file(caso.arquivo);
        // The test is for null, not for empty: the "empty" case holds "", which is empty but not
        // null, so its zero-byte file does get written. With isEmpty it would become a missing
        // file and fail for another reason.
        if (!caso.conteudo.isNull())
            grava(arquivo, caso.conteudo);
        Restauracao r(*db, home.file("Restauracao"));
        try {
            r.Analisa(arquivo);
            ADD_FAILURE() << caso.nome << ": accepted";
        } catch (const Restauracao::Falha& f) {
            EXPECT_TRUE(f.motivo.contains(caso.motivo)) << caso.nome << ": " << f.motivo.toStdString();
        }
    }
    EXPECT_TRUE(DadosBackup::impressao(*db) == antes);
    // Executa is never reached, and neither the constructor nor Analisa may create the folder.
    EXPECT_FALSE(QFileInfo::exists(home.file("Restauracao")));  // not even a safety dump
}

TEST_F(BackupBanco, AFailureHalfWayPutsThePreviousDataBack)
{
    const QByteArray bom = le(dump());
    const qsizetype meio = bom.indexOf("\n--\n-- Table structure for table `tab_produtos`");
    ASSERT_GT(meio, 0);
    // The current data differ from the backup's.
    db->exec("DELETE FROM tab_clientes");
    db->exec("UPDATE tab_emitente SET nome = 'ATUAL'");
    // Each block below must leave the data in this state, so the next one can compare with it
    // again. Were it equal to the backup's, a finished restore would look just like an undone one.
    const auto atuais = DadosBackup::impressao(*db);

    // A statement the server refuses, after some tables were replaced and one was added.
    {
        const QString path = home.file("meio.sql");
        // The INSERT gives one value to a table with more columns, which the server reports as
        // error 1136. The CREATE before it succeeds, so undoing must also remove a table that was
        // not in the previous data.
        grava(path, bom.left(meio) + "\nCREATE TABLE `tab_do_script` (a int);\nINSERT INTO `tab_cargos` VALUES (1);\n" + bom.mid(meio));
        Restauracao r(*db, home.file("Restauracao"));
        r.Analisa(path);
        EXPECT_EQ(r.Executa(path, agora), Restauracao::Resultado::Desfeito);
        EXPECT_TRUE(r.mensagem().startsWith("Não foi possível restaurar o backup: o banco de dados recusou o arquivo: ERROR 1136"))
            << r.mensagem().toStdString();
        EXPECT_TRUE(r.mensagem().endsWith(" Os dados anteriores foram restaurados.")) << r.mensagem().toStdString();
        EXPECT_TRUE(DadosBackup::impressao(*db) == atuais);
        EXPECT_FALSE(db->hasRow("SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                                "AND TABLE_NAME = 'tab_do_script'"));
    }
    // A script whose rows cannot be counted is not run at all.
    {
        const QString path = home.file("incontavel.sql");
        // INSERT ... SELECT lists no rows that could be counted. LIMIT 0 would make it harmless if
        // run, so the refusal has to come from Analisa.
        grava(path, bom.left(meio) + "\nINSERT IGNORE INTO `tab_cargos` SELECT * FROM `tab_cargos` LIMIT 0;\n" + bom.mid(meio));
        Restauracao r(*db, home.file("Restauracao"));
        EXPECT_THROW(r.Analisa(path), Restauracao::Falha);
    }
    // The server skips a duplicate row the script carries; only the count tells.
    {
        const QString path = home.file("duplicado.sql");
        // The copy goes just before the UNLOCK TABLES that follows the products' rows, while the
        // table is still locked for writing.
        const qsizetype fimProdutos = bom.indexOf("UNLOCK TABLES;", bom.indexOf("INSERT INTO `tab_produtos`"));
        ASSERT_GT(fimProdutos, 0);
        // The products' rows once more.
        const qsizetype inicio = bom.indexOf("INSERT INTO `tab_produtos` VALUES");
        // The end is found by the line that follows the statement, since a lone semicolon could
        // also occur inside a product's text. The +2 below takes in the ";" and the line break.
        const qsizetype fim = bom.indexOf(";\n/*!40000 ALTER TABLE `tab_produtos` ENABLE KEYS", inicio);
        ASSERT_TRUE(inicio > 0 && fim > inicio);
        const QByteArray insert = bom.mid(inicio, fim - inicio + 2);
        // mid(6) drops the word INSERT, so the copy reads "INSERT IGNORE INTO ...". The server
        // then skips the repeated keys without an error: with 10 products the script would carry
        // 20 rows and the table end with 10, and that difference makes Executa undo the restore.
        grava(path, bom.left(fimProdutos) + "INSERT IGNORE" + insert.mid(6) + bom.mid(fimProdutos));
        Restauracao r(*db, home.file("Restauracao"));
        try {
            r.Analisa(path);
        } catch (const Restauracao::Falha& f) {
            FAIL() << f.motivo.toStdString();
        }
        EXPECT_EQ(r.Executa(path, agora), Restauracao::Resultado::Desfeito);
        EXPECT_TRUE(r.mensagem().contains("a tabela `tab_produtos` ficou com")) << r.mensagem().toStdString();
        EXPECT_TRUE(DadosBackup::impressao(*db) == atuais);
    }
}

namespace {

class BackupAutomaticoTest : public SharedDbTest {
protected:
    BackupAutomaticoTest()
    {
        // Made in the body, when all members are ready, even those declared below it. Being
        // declared after ctx, dialogs and clock, the menu is destroyed before them.
        menu = std::make_unique<MenuPrincipal>(ctx, dialogs, clock, shared().settings());
        menu->conexao().open();
        // The database is shared by the suite, so a backup recorded by an earlier test would count
        // as today's.
        db().exec("DELETE FROM tab_backup");
        db().exec("DELETE FROM tab_config_backup");
        ctx.COD_USUARIO = 1;
        QDir().mkpath(pasta);
    }
    // The menu's own connection, so the automatic backup and the exit prompt see the same
    // tab_backup rows.
    Database& db() { return menu->conexao(); }
    void configura(const QString& local, bool automatico, int mantidos = 30)
    {
        ConfigBackup c;
        c.local_backup = local;
        c.backup_automatico = automatico;
        c.backups_mantidos = mantidos;
        c.grava(db());
    }
    int backups() { return db().scalar("SELECT COUNT(*) FROM tab_backup").toInt(); }
    // Hidden files are included so that a leftover temporary file would be noticed too; sorting by
    // name makes the list comparable.
    QStringList arquivos() { return QDir(pasta).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    TempHome home;
    AppContext ctx;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(18, 30, 5))};
    std::unique_ptr<MenuPrincipal> menu;
    const QString pasta = home.file("backups");
};

const char* kPergunta = "Aviso!|Nenhum backup feito na data de hoje, deseja fazer esse backup agora ?";

}  // namespace

TEST_F(BackupAutomaticoTest, OffMakesNoDumpAndTheExitPromptIsShown)
{
    // Three ways of being off are tried: no configuration at all, switched off with a folder set,
    // and switched on without a folder.
    EXPECT_EQ(BackupAutomatico::Executa(db(), dialogs, clock), BackupAutomatico::Resultado::Desligado);
    configura(pasta, false);
    EXPECT_EQ(BackupAutomatico::Executa(db(), dialogs, clock), BackupAutomatico::Resultado::Desligado);
    configura("", true);
    EXPECT_EQ(BackupAutomatico::Executa(db(), dialogs, clock), BackupAutomatico::Resultado::Desligado);
    EXPECT_TRUE(arquivos().isEmpty());
    EXPECT_EQ(backups(), 0);
    menu->FormDestroy();
    EXPECT_EQ(dialogs.questions, QStringList{kPergunta});
}

TEST_F(BackupAutomaticoTest, OnTheFirstCloseOfTheDayDumpsRecordsAndKeepsTheNewest)
{
    // Older automatic backups and a file of someone else's.
    for (const char* n : {"zel_backup_10-12-2026_18-00-00.sql", "zel_backup_14-12-2026_18-00-00.sql", "zel_backup_01-12-2026_18-00-00.sql",
                          "minhas notas.sql"})
        grava(QDir(pasta).filePath(n), "x");
    // The limit of 2 includes the new dump: of the backups of the 1st, 10th, 14th and 15th, the
    // last two stay. The notes file does not follow the backup naming, so it is neither counted
    // nor removed.
    configura(pasta, true, 2);

    EXPECT_EQ(BackupAutomatico::Executa(db(), dialogs, clock), BackupAutomatico::Resultado::Feito);
    const QString feito = QDir(pasta).filePath("zel_backup_15-12-2026_18-30-05.sql");
    EXPECT_EQ(arquivos(), (QStringList{"minhas notas.sql", "zel_backup_14-12-2026_18-00-00.sql", "zel_backup_15-12-2026_18-30-05.sql"}));
    EXPECT_EQ(QFileInfo(feito).permissions() & 0x7077, kSoDono);
    EXPECT_EQ(dialogs.waits, QStringList{"Aguarde, realizando backup..."});
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Backup realizado com sucesso"});
    EXPECT_EQ(db().scalar("SELECT data FROM tab_backup").toDate(), QDate(2026, 12, 15));
    EXPECT_EQ(backups(), 1);

    // It restores into another, empty database.
    ScratchDb outra;
    {
        // The database does not exist yet, so it is created over a connection to the server alone;
        // only then can one that selects it be opened.
        auto servidor = outra.connect(Database::Target::ServerOnly);
        servidor->exec(QString("CREATE DATABASE `%1`").arg(outra.settings().database));
    }
    auto copia = outra.connect();
    Restauracao r(*copia, home.file("Restauracao"));
    r.Analisa(feito);
    EXPECT_EQ(r.Executa(feito, clock.now()), Restauracao::Resultado::Restaurado) << r.mensagem().toStdString();
    EXPECT_EQ(copia->scalar("SELECT COUNT(*) FROM tab_cidades").toInt(), 5571);

    // The exit prompt is not shown; a second close the same day does nothing.
    menu->FormDestroy();
    EXPECT_TRUE(dialogs.questions.isEmpty());
    // Moves 18:30:05 to 19:30:05, still the same date, which is what makes the second run answer
    // JaFeito.
    clock.advanceSecs(3600);
    EXPECT_EQ(BackupAutomatico::Executa(db(), dialogs, clock), BackupAutomatico::Resultado::JaFeito);
    EXPECT_EQ(backups(), 1);
    EXPECT_EQ(arquivos().size(), 3);
}

TEST_F(BackupAutomaticoTest, AFailureIsShownAndRecordsNothing)
{
    // /proc/self exists but accepts no new files, even from root, so that case does not depend on
    // which user runs the tests.
    struct {
        const char* nome;
        QString local;
        QString senha;    // empty: the right one
        QString inicio;   // how the message begins
    } casos[] = {
        {"missing folder", home.file("sumiu"), "", "O backup automático não foi feito: A pasta " + home.file("sumiu") + " não existe."},
        {"read-only folder", "/proc/self", "", "O backup automático não foi feito: Não é possível gravar na pasta /proc/self"},
        {"wrong password", pasta, "errada", "O backup falhou: "},
    };
    const DbSettings certas = db().settings();
    for (const auto& caso : casos) {
        // The dialogs object serves every case, and exactly one message is expected from each.
        dialogs.messages.clear();
        configura(caso.local, true);
        DbSettings s = certas;
        if (!caso.senha.isEmpty())
            s.password = caso.senha;
        db().setSettings(s);  // the open connection stays; the dump logs in with these
        EXPECT_EQ(BackupAutomatico::Executa(db(), dialogs, clock), BackupAutomatico::Resultado::Falhou) << caso.nome;
        // The right settings go back before the checks, so a failed ASSERT cannot leave the wrong
        // password in place.
        db().setSettings(certas);
        ASSERT_EQ(dialogs.messages.size(), 1) << caso.nome;
        EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Error);
        EXPECT_TRUE(dialogs.messages[0].text.startsWith(caso.inicio)) << caso.nome << ": " << dialogs.messages[0].text.toStdString();
        // The message may carry text from the failed dump, and the password must not be shown
        // along with it.
        EXPECT_FALSE(dialogs.messages[0].text.contains(certas.password));
        EXPECT_EQ(backups(), 0) << caso.nome;
        // In the wrong password case the dump was aimed at this very folder, so no partial file
        // may remain there.
        EXPECT_TRUE(arquivos().isEmpty()) << caso.nome << ": " << arquivos().join(", ").toStdString();
    }
    // The exit prompt still offers the backup.
    menu->FormDestroy();
    EXPECT_EQ(dialogs.questions, QStringList{kPergunta});
}
