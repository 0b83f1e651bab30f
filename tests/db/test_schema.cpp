/*
 * Runs the start-up preparation of the database against scratch databases in different conditions:
 * absent, complete, older and half created. Each test puts the database in one condition, calls
 * prepara() as a program start would, and compares the returned Banco value and the resulting
 * tables, views and rows. Many tests call it again, because a step that is not repeatable would
 * damage a database at the next start. The catalogue helpers read information_schema, so they see
 * what the server really holds and not what the definitions say. A few tests call the Upgrade and
 * Schema steps directly.
 */
#include "common/Clock.h"
#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/Secrets.h"
#include "db/Schema.h"
#include "db/Upgrade.h"
#include "db/SchemaDefinitions.h"
#include "session/AppContext.h"
#include "shell/MenuPrincipal.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// Every column, key and view of a database, as text, for before/after comparisons.
QStringList snapshot(Database& db)
{
    // Each query has an ORDER BY because the result is compared as a list: without it two reads of
    // an unchanged database could differ in order alone. Rows of data and foreign key rules are
    // not part of the text.
    QStringList out;
    const QVariantMap p{{":pDb", db.settings().database}};
    // IFNULL gives a missing default a mark of its own, so a column with no default differs from
    // one whose default is the text NULL, which is how MariaDB reports an explicit DEFAULT NULL.
    QSqlQuery c = db.exec("SELECT TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, COLUMN_TYPE, IS_NULLABLE, "
                          "IFNULL(COLUMN_DEFAULT,'<null>'), IFNULL(CHARACTER_SET_NAME,''), EXTRA "
                          "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = :pDb "
                          "ORDER BY TABLE_NAME, ORDINAL_POSITION",
                          p);
    while (c.next()) {
        QStringList row;
        for (int i = 0; i < 8; ++i)
            row << c.value(i).toString();
        out << row.join('|');
    }
    // There is one line for each column of a key, in key order, so a composite key whose columns
    // were swapped also shows up as a change.
    QSqlQuery k = db.exec("SELECT TABLE_NAME, INDEX_NAME, NON_UNIQUE, COLUMN_NAME FROM information_schema.STATISTICS "
                          "WHERE TABLE_SCHEMA = :pDb ORDER BY TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX",
                          p);
    while (k.next())
        out << "key|" + k.value(0).toString() + "|" + k.value(1).toString() + "|" + k.value(2).toString() + "|" +
                   k.value(3).toString();
    // The stored definition is compared as well, so a view with the same columns but another join
    // or filter still counts as changed.
    QSqlQuery v = db.exec("SELECT TABLE_NAME, VIEW_DEFINITION FROM information_schema.VIEWS WHERE TABLE_SCHEMA = :pDb "
                          "ORDER BY TABLE_NAME",
                          p);
    while (v.next())
        out << "view|" + v.value(0).toString() + "|" + v.value(1).toString();
    return out;
}

QStringList columnsOf(Database& db, const QString& table)
{
    // Names come in table order, which lets callers test the last column. A table or view that
    // does not exist gives an empty list, on which last() must not be called.
    QStringList out;
    QSqlQuery q = db.exec("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = :pDb AND "
                          "TABLE_NAME = :pT ORDER BY ORDINAL_POSITION",
                          {{":pDb", db.settings().database}, {":pT", table}});
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QString columnDefault(Database& db, const QString& table, const QString& column)
{
    // Unlike snapshot(), this reads a missing default and an explicit DEFAULT NULL both as 'NULL'.
    return db
        .scalar("SELECT IFNULL(COLUMN_DEFAULT,'NULL') FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = :pDb "
                "AND TABLE_NAME = :pT AND COLUMN_NAME = :pC",
                {{":pDb", db.settings().database}, {":pT", table}, {":pC", column}})
        .toString();
}

class SchemaTest : public ::testing::Test {
protected:
    // The creation loads the municipalities from a file in the home folder, so it has to be there
    // before the first prepara().
    SchemaTest() { home.installCities(); }

    // One program start: a new context and menu for each call, so nothing held in those objects
    // carries over to the next start.
    MenuPrincipal::Banco prepara()
    {
        AppContext ctx;
        MenuPrincipal menu(ctx, dialogs, clock, scratch.settings());
        return menu.PreparaBanco();
    }

    // These outlive each prepara() call within a test, so the files in the home folder, the
    // database and the recorded messages carry over from one start to the next. That is what makes
    // repeated starts meaningful.
    TempHome home;
    ScratchDb scratch;
    ScriptedDialogs dialogs;
    SystemClock clock;
};

}  // namespace

TEST_F(SchemaTest, CreationFromNothingBuildsEveryTableViewKeyAndTheMunicipalities)
{
    // This connection selects no database, since the one under test does not exist yet; it can be
    // asked about the state both before and after the creation.
    auto server = scratch.connect(Database::Target::ServerOnly);
    EXPECT_EQ(Schema::state(*server, scratch.settings().database), Schema::State::Absent);
    EXPECT_EQ(prepara(), MenuPrincipal::Banco::Criado);
    EXPECT_EQ(Schema::state(*server, scratch.settings().database), Schema::State::Complete);
    EXPECT_TRUE(server->hasRow("SELECT 1 FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = :p",
                               {{":p", scratch.settings().emptyDatabase}}));

    auto db = scratch.connect();
    const QVariantMap p{{":pDb", scratch.settings().database}};
    // information_schema.TABLES lists views too; the type condition keeps them out of the count.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = :pDb AND "
                         "TABLE_TYPE = 'BASE TABLE'",
                         p)
                  .toInt(),
              45);
    // The creation makes every view but the two that the reports create before they open.
    QStringList views;
    QSqlQuery v = db->exec("SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA = :pDb", p);
    while (v.next())
        views << v.value(0).toString();
    EXPECT_EQ(views.size(), 19);
    EXPECT_FALSE(views.contains("view_geral_saidas_entradas"));
    EXPECT_FALSE(views.contains("view_relatorio_entradas"));
    // Definitions of views not yet created are skipped; the count of 19 above keeps that skip from
    // hiding others that are missing. Column order matters in the comparison.
    for (const auto& def : SchemaDefinitions::views()) {
        if (!views.contains(def.name))
            continue;
        QStringList expected;
        // A definition holds its columns in groups, each a string of names separated by spaces, so
        // the groups are joined into one flat list.
        for (const auto& g : def.columns)
            expected << QString::fromLatin1(g.columns).split(' ');
        EXPECT_EQ(columnsOf(*db, def.name), expected) << def.name;
    }
    EXPECT_EQ(columnsOf(*db, "view_geral").last(), "logotipo");

    struct Col {
        const char* table;
        const char* column;
        const char* type;
        const char* nullable;
        const char* def;
        const char* charset;
    };
    // Values are written as information_schema shows them: a text default keeps its quotes ('S'),
    // a number has none (0.00), and NULL stands for both no default and DEFAULT NULL. The nullable
    // column tells those two apart: emissao is NO, so it must be given a value. An empty charset
    // means the column is not text.
    const Col cols[] = {
        {"tab_usuario", "deleta_item", "tinyint(1)", "YES", "NULL", ""},
        {"tab_usuario", "senha_usuario", "varchar(255)", "YES", "NULL", "utf8mb4"},
        {"tab_usuario", "nivel_acesso", "char(1)", "YES", "NULL", "utf8mb3"},
        {"tab_nfce", "acrescimo", "decimal(10,2)", "YES", "0.00", ""},
        {"tab_nfce", "emissao", "date", "NO", "NULL", ""},
        {"tab_nfce", "tipo", "char(1)", "YES", "'S'", "utf8mb3"},
        {"tab_nota_entrada", "tipo", "char(1)", "NO", "'S'", "utf8mb3"},
        {"tab_config_sat", "largura_cupom", "int(11)", "YES", "280", ""},
        {"tab_contas_pagar_master", "nome_credor", "varchar(80)", "YES", "'0'", "utf8mb4"},
        {"tab_produtos", "un_medida", "varchar(3)", "YES", "'UN'", "utf8mb4"},
        {"tab_produtos", "codigo_produto", "varchar(13)", "NO", "NULL", "utf8mb4"},
        {"tab_emitente", "logotipo", "longblob", "YES", "NULL", ""},
        {"tab_emitente", "caminhologotipo", "varchar(1000)", "YES", "NULL", "utf8mb4"},
        {"tab_produtos", "estoque", "decimal(12,3)", "YES", "NULL", ""},
        {"tab_produtos", "estoque_minimo", "decimal(12,3)", "YES", "NULL", ""},
    };
    for (const Col& c : cols) {
        QSqlQuery q = db->exec("SELECT COLUMN_TYPE, IS_NULLABLE, IFNULL(COLUMN_DEFAULT,'NULL'), "
                               "IFNULL(CHARACTER_SET_NAME,'') FROM information_schema.COLUMNS "
                               "WHERE TABLE_SCHEMA = :pDb AND TABLE_NAME = :pT AND COLUMN_NAME = :pC",
                               {{":pDb", scratch.settings().database}, {":pT", c.table}, {":pC", c.column}});
        // Stops here if the column is missing, because the reads below need a current row.
        ASSERT_TRUE(q.next()) << c.table << "." << c.column;
        EXPECT_EQ(q.value(0).toString(), c.type) << c.table << "." << c.column;
        EXPECT_EQ(q.value(1).toString(), c.nullable) << c.table << "." << c.column;
        EXPECT_EQ(q.value(2).toString(), c.def) << c.table << "." << c.column;
        EXPECT_EQ(q.value(3).toString(), c.charset) << c.table << "." << c.column;
    }

    QStringList fks;
    // The rules are part of the filter, so a key created with CASCADE, for example, would drop out
    // of the list and fail the comparison just as a missing key would.
    QSqlQuery f = db->exec("SELECT CONSTRAINT_NAME FROM information_schema.REFERENTIAL_CONSTRAINTS "
                           "WHERE CONSTRAINT_SCHEMA = :pDb AND DELETE_RULE = 'RESTRICT' AND UPDATE_RULE = 'RESTRICT' "
                           "ORDER BY CONSTRAINT_NAME",
                           p);
    while (f.next())
        fks << f.value(0).toString();
    EXPECT_EQ(fks, (QStringList{"FK_tab_comissao_tab_usuario_id_usurio", "FK_tab_controle_caixa_tab_usuario_id_usuario",
                                "FK_tab_itens_nfce_tab_nfce_numero", "FK_tab_nfce_tab_usuario_id_usuario",
                                "FK_tb_nfce_tab_clientes_codigo"}));

    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_cidades").toInt(), 5571);
    // The accent matters: the row that Cities::GaranteDistritoFederal adds is spelled BRASILIA, so
    // this one did not come from there.
    EXPECT_EQ(db->scalar("SELECT nome_cidade FROM tab_cidades WHERE codigo_cidade = '5300108'").toString(), "BRASÍLIA");
    for (const char* folder : {"schemas", "Imagens", "NFe", "NFCe"})
        EXPECT_TRUE(QDir(home.file(folder)).exists()) << folder;
    // A sale item cannot point at a sale that does not exist.
    EXPECT_THROW(db->exec("INSERT INTO tab_itens_nfce (numero_nota) VALUES (999)"), DbError);
}

TEST_F(SchemaTest, SecondStartTakesTheUpgradePathAndChangesNothing)
{
    ASSERT_EQ(prepara(), MenuPrincipal::Banco::Criado);
    auto db = scratch.connect();
    const QStringList before = snapshot(*db);
    // Guards the comparison below: two empty snapshots would be equal and prove nothing.
    ASSERT_GT(before.size(), 600);
    // Two more starts, because a step may succeed on the first pass and only change something on
    // the second.
    EXPECT_EQ(prepara(), MenuPrincipal::Banco::Atualizado);
    EXPECT_EQ(prepara(), MenuPrincipal::Banco::Atualizado);
    EXPECT_EQ(snapshot(*db), before);
}

TEST_F(SchemaTest, OlderDatabaseIsUpgradedOnce)
{
    // Builds the present schema first; the statements below then take away what the older one
    // lacked. Anything not undone here stays as a new database has it.
    scratch.create();
    auto db = scratch.connect();
    // As an earlier version left it: no logo path, no item-deletion flag, no surcharge, the old
    // view_geral, passwords in clear text.
    db->exec("ALTER TABLE tab_emitente DROP COLUMN caminhologotipo");
    // The password column goes back to 25 characters as well, against the 255 of a new database.
    db->exec("ALTER TABLE tab_usuario DROP COLUMN deleta_item, DROP COLUMN email_usuario, "
             "DROP COLUMN codigo_recuperacao, DROP COLUMN validade_codigo, DROP COLUMN tentativas_codigo, "
             "MODIFY senha_usuario varchar(25)");
    // The view goes before the column it selects, and the old form is created after the column is
    // gone, so that the database never holds a view_geral that refers to a missing column.
    db->exec("DROP VIEW view_geral");
    db->exec("ALTER TABLE tab_nfce DROP COLUMN acrescimo");
    db->exec("CREATE VIEW view_geral AS SELECT i.numero_nota_id, i.codigo_produto, p.numero, e.nome "
             "FROM tab_itens_nfce i JOIN tab_nfce p JOIN tab_emitente e WHERE i.numero_nota = p.numero");
    db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, senha_usuario) VALUES ('ANA', 'ANA', 'abc')");
    // No ledger of fiscal numbers, XML in 64 KB blobs, documents not indexed by number.
    db->exec("DROP TABLE tab_envio_fiscal");
    db->exec("ALTER TABLE tab_nfce DROP INDEX IX_tab_nfce_numeroNFCe, MODIFY COLUMN `XML` blob DEFAULT NULL, "
             "MODIFY COLUMN cancelamento_xml blob DEFAULT NULL");
    // A row written while the column is still a blob, to show further down that the change to
    // mediumblob keeps its content.
    db->exec("INSERT INTO tab_nfce (emissao, XML) VALUES ('2026-01-02', '<nfeProc/>')");

    // The missing tab_envio_fiscal does not make this a Completado: the start counts as an upgrade
    // and the table is created on that path.
    EXPECT_EQ(prepara(), MenuPrincipal::Banco::Atualizado);
    EXPECT_TRUE(db->hasRow("SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'tab_envio_fiscal'"));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                         "TABLE_NAME = 'tab_nfce' AND COLUMN_NAME IN ('XML', 'cancelamento_xml') AND DATA_TYPE = 'mediumblob'")
                  .toInt(),
              2);
    EXPECT_TRUE(db->hasRow("SELECT 1 FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND "
                           "TABLE_NAME = 'tab_nfce' AND INDEX_NAME = 'IX_tab_nfce_numeroNFCe'"));
    EXPECT_EQ(db->scalar("SELECT XML FROM tab_nfce WHERE emissao = '2026-01-02'").toByteArray(), "<nfeProc/>");

    EXPECT_TRUE(columnsOf(*db, "tab_emitente").contains("caminhologotipo"));
    // The upgrade gives the flag a default of 1, while a newly created database has NULL there, so
    // the two kinds of database differ in this column.
    EXPECT_EQ(columnDefault(*db, "tab_usuario", "deleta_item"), "1");
    EXPECT_EQ(columnDefault(*db, "tab_nfce", "acrescimo"), "0.00");
    const QStringList viewCols = columnsOf(*db, "view_geral");
    EXPECT_TRUE(viewCols.contains("acrescimo"));
    EXPECT_TRUE(viewCols.contains("Pix"));
    EXPECT_EQ(viewCols.last(), "logotipo");
    // The key in VersaoLocal.ini records that the group of statements with the surcharge has
    // succeeded; later starts read it and skip the group.
    EXPECT_EQ(IniFile(home.file("VersaoLocal.ini")).readString("Verificação", "Verificado"), "SIM");
    EXPECT_TRUE(columnsOf(*db, "tab_usuario").contains("email_usuario"));
    const QString senha = db->scalar("SELECT senha_usuario FROM tab_usuario WHERE login_usuario = 'ANA'").toString();
    // The password went in as clear text 'abc' and is checked as 'ABC', so a user of the older
    // database is recognised with the capital form.
    EXPECT_TRUE(Secrets::verifyPassword(senha, "ABC"));

    // Once is enough: a second start-up changes nothing more.
    const QStringList after = snapshot(*db);
    prepara();
    EXPECT_EQ(snapshot(*db), after);
}

TEST_F(SchemaTest, WithoutVersaoLocalStepThreeRunsAgainUntilItSucceeds)
{
    ASSERT_EQ(prepara(), MenuPrincipal::Banco::Criado);
    auto db = scratch.connect();
    const QStringList viewBefore = columnsOf(*db, "view_geral");

    // A database of this version already has the surcharge: the group fails at its first statement.
    EXPECT_EQ(prepara(), MenuPrincipal::Banco::Atualizado);
    // An absent key reads as an empty string: the failed group has not been recorded, so it will
    // be tried at the next start.
    EXPECT_EQ(IniFile(home.file("VersaoLocal.ini")).readString("Verificação", "Verificado"), "");
    // The group stops at its failure and does not reach the view, which therefore keeps all its
    // columns.
    EXPECT_EQ(columnsOf(*db, "view_geral"), viewBefore);

    // Once the column is missing the group succeeds and the key is written...
    db->exec("ALTER TABLE tab_nfce DROP COLUMN acrescimo");
    prepara();
    EXPECT_EQ(IniFile(home.file("VersaoLocal.ini")).readString("Verificação", "Verificado"), "SIM");
    EXPECT_TRUE(columnsOf(*db, "tab_nfce").contains("acrescimo"));

    // ...and from then on the group does not run.
    db->exec("ALTER TABLE tab_nfce DROP COLUMN acrescimo");
    prepara();
    EXPECT_FALSE(columnsOf(*db, "tab_nfce").contains("acrescimo"));
}

// A database from before the IBS/CBS codes gets both product columns at the next start, once.
TEST_F(SchemaTest, ProductsGetTheIbsCbsCodesAtStartUp)
{
    ASSERT_EQ(prepara(), MenuPrincipal::Banco::Criado);
    auto db = scratch.connect();
    const QStringList fresh = columnsOf(*db, "tab_produtos");
    // The order is part of the check: both columns are the last ones in a new database. An upgrade
    // that appends them in the same order gives an equal list, which the comparisons below rely
    // on.
    EXPECT_EQ(fresh.mid(fresh.size() - 2), (QStringList{"cst_ibscbs", "cclasstrib"}));
    db->exec("ALTER TABLE tab_produtos DROP COLUMN cst_ibscbs, DROP COLUMN cclasstrib");
    prepara();
    EXPECT_EQ(columnsOf(*db, "tab_produtos"), fresh);
    prepara();
    EXPECT_EQ(columnsOf(*db, "tab_produtos"), fresh);
}

TEST_F(SchemaTest, CreationThatStoppedHalfWayIsCompletedWithoutLosingRows)
{
    auto server = scratch.connect(Database::Target::ServerOnly);
    // Stands in for a creation that was cut off: the database exists with two of its 45 tables,
    // one holding a row and the other, tab_cidades, still empty.
    server->exec(QString("CREATE DATABASE `%1`").arg(scratch.settings().database));
    {
        // The inner scope closes this connection before the start-up runs.
        auto db = scratch.connect();
        db->exec(Schema::createTableSql("tab_backup", scratch.settings().database));
        db->exec(Schema::createTableSql("tab_cidades", scratch.settings().database));
        db->exec("INSERT INTO tab_backup (data) VALUES ('2026-12-01')");
    }
    EXPECT_EQ(Schema::state(*server, scratch.settings().database), Schema::State::Incomplete);

    EXPECT_EQ(prepara(), MenuPrincipal::Banco::Completado);

    auto db = scratch.connect();
    EXPECT_EQ(Schema::state(*server, scratch.settings().database), Schema::State::Complete);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = :pDb AND "
                         "TABLE_TYPE = 'BASE TABLE'",
                         {{":pDb", scratch.settings().database}})
                  .toInt(),
              45);
    // The row survives, so the completion keeps the tables it finds. The municipalities are loaded
    // even though their table was already there.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_backup").toInt(), 1);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_cidades").toInt(), 5571);
}

TEST_F(SchemaTest, StepsRunBeforeLaterScreensAreRepeatable)
{
    scratch.create();
    auto db = scratch.connect();
    // Makes the first pass add the column and the second find it in place; the three steps have to
    // get through both without an error.
    db->exec("ALTER TABLE tab_usuario DROP COLUMN percentual_desconto");
    for (int i = 0; i < 2; ++i) {
        Upgrade::AdicionaPercentualDesconto(*db);
        Upgrade::RecriaViewRecebidasReceber(*db);
        Upgrade::CriaViewsSaidasEntradas(*db);
    }
    EXPECT_TRUE(columnsOf(*db, "tab_usuario").contains("percentual_desconto"));
    EXPECT_EQ(columnsOf(*db, "view_rel_recebidas_receber").last(), "total_com_desconto");
    EXPECT_EQ(columnsOf(*db, "view_geral_saidas_entradas").last(), "ncm");
    EXPECT_EQ(columnsOf(*db, "view_relatorio_entradas").last(), "ncm");
    // The view of sale items joins the product by its code.
    db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, ncm) VALUES ('789', 'CAFE', '09012100')");
    // The sale comes before its item because the foreign key on numero_nota refuses an item whose
    // sale does not exist.
    db->exec("INSERT INTO tab_nfce (numero, emissao) VALUES (1, '2026-12-15')");
    db->exec("INSERT INTO tab_itens_nfce (codigo_produto, qtd, numero_nota) VALUES ('789', 1.5, 1)");
    db->exec("INSERT INTO tab_emitente (nome) VALUES ('LOJA')");
    EXPECT_EQ(db->scalar("SELECT ncm FROM view_geral_saidas_entradas").toString(), "09012100");
    // The quantity 1.5 comes back as text with three places, so the view has not cut it to two.
    EXPECT_EQ(db->scalar("SELECT qtd FROM view_geral").toString(), "1.500");
}

TEST_F(SchemaTest, CreationWithoutTheMunicipalityFileReportsItAndFinishes)
{
    QFile::remove(home.file("cidades.txt"));
    EXPECT_EQ(prepara(), MenuPrincipal::Banco::Criado);
    // There is one message and it is the error itself, whereas Cities::VerificaCidades shows
    // another message before it.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(dialogs.messages[0].text, "Arquivo não encontrado: " + home.file("cidades.txt"));
    auto db = scratch.connect();
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_cidades").toInt(), 0);
    auto server = scratch.connect(Database::Target::ServerOnly);
    // The state is judged without regard to the rows: an empty tab_cidades still counts as
    // Complete, so the missing file does not leave the database looking half created.
    EXPECT_EQ(Schema::state(*server, scratch.settings().database), Schema::State::Complete);
}

TEST_F(SchemaTest, StockKeepsThreePlacesAndTheDiversosProductExistsOnce)
{
    // Both types in one string, ordered by column name: estoque first, then estoque_minimo.
    const auto tipos = [](Database& db) {
        return db
            .scalar("SELECT GROUP_CONCAT(COLUMN_TYPE ORDER BY COLUMN_NAME) FROM information_schema.COLUMNS "
                    "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'tab_produtos' "
                    "AND COLUMN_NAME IN ('estoque', 'estoque_minimo')")
            .toString();
    };
    // Joins the codes of all products with this description, so a duplicate would show as two
    // codes with a comma instead of one.
    const auto diversos = [](Database& db) {
        return db.scalar("SELECT GROUP_CONCAT(codigo_produto) FROM tab_produtos WHERE descricao = 'DIVERSOS'").toString();
    };

    // A new database: three places, and DIVERSOS under code 1, sold at a typed price.
    scratch.create();
    auto db = scratch.connect();
    EXPECT_EQ(tipos(*db), "decimal(12,3),decimal(12,3)");
    // There is no WHERE on purpose: the failed d.next() at the end shows that DIVERSOS is the only
    // product in a new database.
    QSqlQuery d = db->exec("SELECT codigo_produto, preco, un_medida, produto_pesavel, ncm, cfop, cst_icms, gtin "
                           "FROM tab_produtos");
    ASSERT_TRUE(d.next());
    EXPECT_EQ(d.value(0).toString(), "1");
    EXPECT_EQ(d.value(1).toString(), "0.00");
    EXPECT_EQ(d.value(2).toString(), "UN");
    EXPECT_EQ(d.value(3).toInt(), 0);
    EXPECT_EQ(d.value(4).toString(), "00000000");
    EXPECT_EQ(d.value(5).toString(), "5102");
    EXPECT_EQ(d.value(6).toString(), "102");
    EXPECT_TRUE(d.value(7).isNull());
    EXPECT_FALSE(d.next());
    // Values that need the third place: in a decimal(10,2) column they would be rounded to 49.27
    // and 0.13.
    db->exec("UPDATE tab_produtos SET estoque = 49.265, estoque_minimo = 0.125");
    EXPECT_EQ(db->scalar("SELECT CONCAT(estoque, '/', estoque_minimo) FROM tab_produtos").toString(), "49.265/0.125");

    // An older database: two places, no DIVERSOS, a product already under code 1.
    db->exec("DELETE FROM tab_produtos");
    db->exec("ALTER TABLE tab_produtos MODIFY estoque decimal(10,2) DEFAULT NULL, "
             "MODIFY estoque_minimo decimal(10,2) DEFAULT NULL");
    db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, estoque, estoque_minimo) "
             "VALUES ('1', 'ARROZ', 50.50, 2.25)");
    // Code 1 is taken by ARROZ here, so DIVERSOS has to go under another code, 2, and the existing
    // product must keep its own. Widening the columns turns 50.50 into 50.500 without changing the
    // amount.
    Upgrade::AjustaProdutos(*db);
    EXPECT_EQ(tipos(*db), "decimal(12,3),decimal(12,3)");
    EXPECT_EQ(db->scalar("SELECT CONCAT(estoque, '/', estoque_minimo) FROM tab_produtos WHERE codigo_produto = '1'")
                  .toString(),
              "50.500/2.250");
    EXPECT_EQ(diversos(*db), "2");
    // 50.500 - 1.235 = 49.265, which the old two places could not hold.
    db->exec("UPDATE tab_produtos SET estoque = estoque - 1.235 WHERE codigo_produto = '1'");
    EXPECT_EQ(db->scalar("SELECT estoque FROM tab_produtos WHERE codigo_produto = '1'").toString(), "49.265");

    // Once: a second start-up changes neither the columns nor the products.
    const QStringList antes = snapshot(*db);
    Upgrade::AjustaProdutos(*db);
    EXPECT_EQ(snapshot(*db), antes);
    EXPECT_EQ(diversos(*db), "2");
    // ARROZ and one DIVERSOS; snapshot() does not cover rows, so they are counted apart.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_produtos").toInt(), 2);

    // A DIVERSOS the shop changed is left as it is.
    db->exec("UPDATE tab_produtos SET codigo_produto = '999', preco = 5 WHERE descricao = 'DIVERSOS'");
    EXPECT_EQ(Schema::CriaProdutoDiversos(*db), "");
    EXPECT_EQ(diversos(*db), "999");
    EXPECT_EQ(db->scalar("SELECT preco FROM tab_produtos WHERE descricao = 'DIVERSOS'").toString(), "5.00");
}
