/*
 * Checks against a real database how the municipality table is filled from a semicolon-separated
 * file. Cities::VerificaCidades returns true when it loaded the file, Cities::ImportarCSV gives
 * the number of rows, and Cities::GaranteDistritoFederal returns true when it had to add the
 * district's row. The tests share one database, so the fixture empties tab_cidades first, and
 * fileWith() cuts input of a chosen length into a temporary folder.
 */
#include "common/Errors.h"
#include "db/Cities.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

class CitiesTest : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        db->exec("TRUNCATE TABLE tab_cidades");
    }

    // The first n lines of the shipped municipality file, with an optional prefix on line one.
    QString fileWith(int n, const QByteArray& firstLinePrefix = {}, const QByteArray& lineEnd = "\n")
    {
        QFile src(TestEnv::dataDir() + "/tab_cidades.csv");
        EXPECT_TRUE(src.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = src.readAll().split('\n');
        QByteArray out = firstLinePrefix;
        // Nothing checks the index, so n must not exceed the lines in the source; the largest
        // request here is 5562, and the whole file loads 5571 rows.
        for (int i = 0; i < n; ++i)
            out += lines[i] + lineEnd;
        // The name is the same at each call, so a new file replaces the last one. The local QFile
        // closes on return, which writes the bytes out before a caller opens the path.
        const QString path = home.file("cidades.csv");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(out);
        return path;
    }

    int rows() { return db->scalar("SELECT COUNT(*) FROM tab_cidades").toInt(); }

    TempHome home;
    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
};

const char* kMensagem = "Não foram encontradas as cidades no banco de dados, a seguir o sistema ira fazer a "
                        "importação das cidades para o banco de dados";

}  // namespace

TEST_F(CitiesTest, FewerThan5562RowsAreLoadedAgainAtEveryCheck)
{
    struct Case {
        int lines;
        bool reloadedTheSecondTime;
    };
    // 5561 rows are one short of the limit: the second check loads again and the count stays 5561,
    // so a reload does not pile up rows. With 5562 the second check returns false and the message
    // was shown once.
    for (const Case c : {Case{5561, true}, Case{5562, false}}) {
        db->exec("TRUNCATE TABLE tab_cidades");
        ScriptedDialogs d;
        const QString path = fileWith(c.lines);
        EXPECT_TRUE(Cities::VerificaCidades(*db, d, path)) << c.lines;
        EXPECT_EQ(rows(), c.lines);
        EXPECT_EQ(Cities::VerificaCidades(*db, d, path), c.reloadedTheSecondTime) << c.lines;
        EXPECT_EQ(rows(), c.lines);
        EXPECT_EQ(d.messageTexts().count(kMensagem), c.reloadedTheSecondTime ? 2 : 1);
        EXPECT_EQ(d.waits.value(0), "Aguarde importando cidades para o banco de dados...");
    }
}

TEST_F(CitiesTest, ByteOrderMarkAndCarriageReturnsDoNotSpoilTheFirstLine)
{
    const QString path = fileWith(3, "\xEF\xBB\xBF", "\r\n");
    // A byte order mark left in would stick to the first field, the state code 11, and a carriage
    // return to the last, the city name.
    EXPECT_EQ(Cities::ImportarCSV(*db, path), 3);
    QSqlQuery q = db->exec("SELECT codigo_estado, sigla_estado, nome_uf, codigo_cidade, nome_cidade FROM tab_cidades "
                           "ORDER BY codigo_cidade");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 11);
    EXPECT_EQ(q.value(1).toString(), "RO");
    EXPECT_EQ(q.value(2).toString(), "RONDÔNIA");
    EXPECT_EQ(q.value(3).toString(), "1100015");
    EXPECT_EQ(q.value(4).toString(), "ALTA FLORESTA D'OESTE");  // no stray carriage return
}

TEST_F(CitiesTest, MissingFileShowsTheFileErrorAndLeavesTheTableEmpty)
{
    const QString path = home.file("nao-existe.csv");
    EXPECT_FALSE(Cities::VerificaCidades(*db, dialogs, path));
    EXPECT_EQ(rows(), 0);
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[1].icon, MessageIcon::Error);
    EXPECT_EQ(dialogs.messages[1].text, "Arquivo não encontrado: " + path);
}

TEST_F(CitiesTest, BadLineLeavesNothingHalfLoaded)
{
    QFile f(home.file("ruim.csv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The bad state code comes third so that two good rows precede it; a count of 0 then shows
    // that those were not kept either.
    f.write("11;RO;RONDÔNIA;1100015;A\n12;AC;ACRE;1200013;B\nxx;AC;ACRE;1200054;C\n");
    f.close();
    EXPECT_THROW(Cities::ImportarCSV(*db, home.file("ruim.csv")), DbError);
    EXPECT_EQ(rows(), 0);
}

TEST_F(CitiesTest, BrasiliaIsAddedOnceAndOnlyWhenTheDistrictIsMissing)
{
    Cities::ImportarCSV(*db, fileWith(10));  // no state 53 among the first lines
    EXPECT_TRUE(Cities::GaranteDistritoFederal(*db));
    EXPECT_FALSE(Cities::GaranteDistritoFederal(*db));
    QSqlQuery q = db->exec("SELECT codigo_cidade, nome_cidade, sigla_estado, nome_uf FROM tab_cidades "
                           "WHERE codigo_estado = 53");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "5300108");
    EXPECT_EQ(q.value(1).toString(), "BRASILIA");
    EXPECT_EQ(q.value(2).toString(), "DF");
    EXPECT_EQ(q.value(3).toString(), "DISTRITO FEDERAL");
    EXPECT_FALSE(q.next());

    db->exec("TRUNCATE TABLE tab_cidades");
    Cities::ImportarCSV(*db, TestEnv::dataDir() + "/tab_cidades.csv");  // has the district
    EXPECT_FALSE(Cities::GaranteDistritoFederal(*db));
    EXPECT_EQ(rows(), 5571);
}
