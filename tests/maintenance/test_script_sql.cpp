/*
 * Checks the text side of backups without connecting to a database: counting the rows a dump
 * script inserts, naming and thinning out backup files, validating the backup settings, and moving
 * plain keys behind the rows. Both script readers, ContadorScript and AdiaIndices, work as
 * streams: pieces go in one after another and termina() ends the input. Their tests cut the same
 * script at several sizes, because the result must not depend on where a piece ends.
 */
#include "maintenance/Backup.h"
#include "maintenance/ConfigBackup.h"
#include "maintenance/ScriptSql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

const char* kCabecalho = "/*M!999999\\- enable the sandbox mode */ \n-- MariaDB dump 10.19  Distrib 10.11.6-MariaDB\n--\n";
const char* kFim = "\n-- Dump completed on 2026-12-15 10:00:00\n";

struct Caso {
    const char* nome;
    std::string corpo;                        // between the heading and the closing line
    // Holds the tables that exist when the script ends: one created without rows is expected with
    // 0, one dropped for good is absent.
    std::map<std::string, qint64> linhas;
    // Expected in alphabetical order, not in the order the script names them.
    QStringList bancos;
    // Also alphabetical; an entry is a table name or, as for DELETE, the statement's first word.
    QStringList incontaveis;
};

// Runs a script through a fresh counter in pieces of pedaco bytes, which must be above 0 or the
// loop would not advance. A script of 16 bytes cut by 7 arrives as 7, 7 and 2; an empty one goes
// straight to termina().
ContadorScript conta(const std::string& script, size_t pedaco)
{
    ContadorScript c;
    for (size_t i = 0; i < script.size(); i += pedaco)
        c.alimenta(script.data() + i, qsizetype(std::min(pedaco, script.size() - i)));
    c.termina();
    return c;
}

}  // namespace

// The rows a script inserts, per table, whatever the rows hold and however the script is cut
// into pieces.
TEST(ContadorScript, CountsRowsPerTableThroughQuotesEscapesAndComments)
{
    // In the quotes case the text it''s (1),(2); -- no is a single value, and the four backslashes
    // after "barra" are two in the script, an escaped backslash whose following quote does close
    // the value: 4 rows in all. In the drop case the 2 rows of the first t go with it and the 1 of
    // the second stays, while u leaves no entry. quarto.t is counted under t and adds quarto to
    // the databases.
    const std::vector<Caso> casos = {
        {"plain dump",
         "DROP TABLE IF EXISTS `a`;\nCREATE TABLE `a` (\n  `x` int(11) DEFAULT NULL\n) ENGINE=InnoDB;\n"
         "/*!40000 ALTER TABLE `a` DISABLE KEYS */;\nINSERT INTO `a` VALUES (1),(2),(3);\n"
         "INSERT INTO `a` VALUES (4);\n/*!40000 ALTER TABLE `a` ENABLE KEYS */;\n"
         "CREATE TABLE `vazia` (`y` int);\n",
         {{"a", 4}, {"vazia", 0}}, {}, {}},
        {"quotes, escapes, brackets and separators inside values",
         "CREATE TABLE `t` (`s` text, `b` blob);\n"
         "INSERT INTO `t` VALUES ('it''s (1),(2); -- no',NULL),('barra \\\\',0x28293B27),"
         "('aspas \\' dentro ); /* nada */','linha\\nnova\nreal'),(\"duplas \\\" ( \",'#');\n",
         {{"t", 4}}, {}, {}},
        {"accents and a name with a backquote",
         "CREATE TABLE `tab``x` (`n` varchar(10));\nINSERT INTO `tab``x` VALUES ('José'),('Ação');\n",
         {{"tab`x", 2}}, {}, {}},
        {"column list, IGNORE, REPLACE and lower case",
         "CREATE TABLE t (a int, b int);\ninsert ignore into t (a, b) values (1, 2), (3, 4);\n"
         "REPLACE INTO `t` VALUES (5,6);\n",
         {{"t", 3}}, {}, {}},
        {"a table dropped and made again starts from zero; one dropped for good is gone",
         "CREATE TABLE `t` (a int);\nINSERT INTO `t` VALUES (1),(2);\nDROP TABLE IF EXISTS `t`;\n"
         "CREATE TABLE `t` (a int);\nINSERT INTO `t` VALUES (9);\nCREATE TABLE `u` (a int);\nDROP TABLE `u`;\n",
         {{"t", 1}}, {}, {}},
        {"views and executable comments put no rows",
         "CREATE TABLE `t` (a int);\n/*!50001 DROP VIEW IF EXISTS `v`*/;\n"
         "/*!50001 CREATE VIEW `v` AS SELECT\n 1 AS `a` */;\n"
         "/*!50001 CREATE ALGORITHM=UNDEFINED */\n/*!50013 DEFINER=`root`@`localhost` SQL SECURITY DEFINER */\n"
         "/*!50001 VIEW `v` AS select `t`.`a` AS `a` from `t` */;\n",
         {{"t", 0}}, {}, {}},
        {"a trigger's body between DELIMITER lines inserts nothing now",
         "CREATE TABLE `t` (a int);\nCREATE TABLE `log` (a int);\nDELIMITER ;;\n"
         "/*!50003 CREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW BEGIN\n"
         "  INSERT INTO `log` VALUES (NEW.a),(2);\nEND */;;\nDELIMITER ;\nINSERT INTO `t` VALUES (7);\n",
         {{"t", 1}, {"log", 0}}, {}, {}},
        {"databases named by USE, CREATE DATABASE, DROP DATABASE and a qualified name",
         "CREATE DATABASE /*!32312 IF NOT EXISTS*/ `outro` /*!40100 DEFAULT CHARACTER SET utf8mb4 */;\n"
         "USE `outro`;\nDROP DATABASE IF EXISTS terceiro;\nCREATE TABLE `quarto`.`t` (a int);\n"
         "INSERT INTO `quarto`.`t` VALUES (1),(2);\n",
         {{"t", 2}}, {"outro", "quarto", "terceiro"}, {}},
        {"rows that cannot be counted",
         "CREATE TABLE `t` (a int);\nINSERT INTO `t` SELECT 1;\nINSERT INTO `fora` VALUES (1);\n"
         "DELETE FROM `t`;\n",
         {{"t", 0}}, {}, {"DELETE", "fora", "t"}},
    };
    for (const Caso& caso : casos) {
        const std::string script = kCabecalho + caso.corpo + kFim;
        // Pieces of 1 byte split every quote pair, escape, comment mark and accented letter; 7
        // puts the cuts at shifting places; the full size is the uncut reference.
        for (const size_t pedaco : {size_t(1), size_t(7), script.size()}) {
            const ContadorScript c = conta(script, pedaco);
            EXPECT_EQ(c.linhas(), caso.linhas) << caso.nome << " / pieces of " << pedaco;
            EXPECT_EQ(c.bancos(), caso.bancos) << caso.nome;
            EXPECT_EQ(c.incontaveis(), caso.incontaveis) << caso.nome;
            EXPECT_TRUE(c.cabecalho()) << caso.nome;
            EXPECT_TRUE(c.completo()) << caso.nome;
            EXPECT_EQ(c.bytes(), qint64(script.size()));
        }
    }
}

// The three flags are judged apart: a script can lack the heading and still be complete, and one
// of blanks only is empty with neither of the others set.
TEST(ContadorScript, HeadingClosingLineAndEmptiness)
{
    // The first statement takes 26 bytes with its newline, so substr(0, 30) in the "cut short"
    // case stops after INSE of the second one.
    const std::string corpo = "CREATE TABLE `t` (a int);\nINSERT INTO `t` VALUES (1);\n";
    struct {
        const char* nome;
        std::string script;
        bool cabecalho, completo, vazio;
    } casos[] = {
        {"whole", kCabecalho + corpo + kFim, true, true, false},
        {"old tool without the sandbox line", "-- MySQL dump 10.13\n" + corpo + "-- Dump completed\n\n", true, true, false},
        {"cut short", kCabecalho + corpo.substr(0, 30), true, false, false},
        {"closing line inside a value is not the end",
         kCabecalho + corpo + "INSERT INTO `t` VALUES ('\n-- Dump completed');\n", true, false, false},
        {"not a dump", "SELECT 1;\n" + corpo + kFim, false, true, false},
        {"blanks only", " \n\t\n", false, false, true},
        {"nothing", "", false, false, true},
    };
    for (const auto& caso : casos) {
        // Five bytes are fewer than the closing text "-- Dump completed", so that text never
        // arrives in one piece. The quoted copy of it stands at the start of a line too, and only
        // the open quote tells it from the real end.
        const ContadorScript c = conta(caso.script, 5);
        EXPECT_EQ(c.cabecalho(), caso.cabecalho) << caso.nome;
        EXPECT_EQ(c.completo(), caso.completo) << caso.nome;
        EXPECT_EQ(c.vazio(), caso.vazio) << caso.nome;
    }
}

// dataDoNome() undoes nomeArquivo() and takes that exact form only: extra text, a missing time,
// other capitals or an impossible date give an invalid QDateTime.
TEST(Backup, FileNamesAndTheirDates)
{
    EXPECT_EQ(Backup::nomeArquivo(QDateTime(QDate(2026, 12, 13), QTime(21, 45, 30))), "zel_backup_13-12-2026_21-45-30.sql");
    EXPECT_EQ(Backup::dataDoNome("zel_backup_13-12-2026_21-45-30.sql"), QDateTime(QDate(2026, 12, 13), QTime(21, 45, 30)));
    for (const char* alheio : {"zel_backup_31-02-2026_10-00-00.sql", "zel_backup_13-12-2026_21-45-30.sql.bak",
                               "zel_backup_13-12-2026_21-45-30 (1).sql", "zel_backup_13-12-2026.sql",
                               "ZEL_BACKUP_13-12-2026_21-45-30.sql", "zel_backup_13-12-2026_25-00-00.sql"})
        EXPECT_FALSE(Backup::dataDoNome(alheio).isValid()) << alheio;
}

TEST(Backup, RetentionKeepsTheNewestByTheDateInTheNameAndTouchesNothingElse)
{
    QTemporaryDir dir;
    const auto cria = [&](const QString& nome) {
        QFile f(dir.filePath(nome));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    };
    // Names out of alphabetical order: the date decides, not the name.
    const QStringList backups{"zel_backup_01-01-2027_08-00-00.sql", "zel_backup_31-12-2026_23-59-59.sql",
                              "zel_backup_15-12-2026_10-00-00.sql", "zel_backup_15-12-2026_09-00-00.sql",
                              "zel_backup_02-11-2025_10-00-00.sql"};
    // Near misses that must survive: an impossible date, a foreign name, a longer ending and
    // another prefix. The two dated 2020 are older than every real backup, so they would be
    // deleted first if they were taken for backups.
    const QStringList alheios{"zel_backup_31-02-2026_10-00-00.sql", "notas.sql", "zel_backup_01-01-2020_00-00-00.sql.gz",
                              "zel_antes_restauracao_01-01-2020_00-00-00.sql"};
    for (const QString& n : backups + alheios)
        cria(n);
    // The folder and the link below carry valid names with the oldest dates, so only their not
    // being regular files can spare them.
    QDir(dir.path()).mkdir("zel_backup_01-01-2019_00-00-00.sql");  // a folder by that name
    QFile::link(dir.filePath("notas.sql"), dir.filePath("zel_backup_01-01-2018_00-00-00.sql"));

    EXPECT_TRUE(Backup::Retencao(dir.path(), 0).isEmpty());  // 0 keeps them all
    // Newest first, the order is 01-01-2027, 31-12-2026, 15-12 at 10:00, 15-12 at 09:00 and
    // 02-11-2025; the first two stay and the other three are returned in that same order.
    const QStringList apagados = Backup::Retencao(dir.path(), 2);
    EXPECT_EQ(apagados, (QStringList{"zel_backup_15-12-2026_10-00-00.sql", "zel_backup_15-12-2026_09-00-00.sql",
                                     "zel_backup_02-11-2025_10-00-00.sql"}));
    QStringList restam = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    restam.sort();
    QStringList esperados = alheios + QStringList{"zel_backup_01-01-2027_08-00-00.sql", "zel_backup_31-12-2026_23-59-59.sql",
                                                  "zel_backup_01-01-2019_00-00-00.sql", "zel_backup_01-01-2018_00-00-00.sql"};
    esperados.sort();
    EXPECT_EQ(restam, esperados);
}

// valida() gives the message to show, or an empty text when the settings are accepted, and hands
// the parsed count back through its last argument.
TEST(ConfigBackup, WhatGravarRefuses)
{
    QTemporaryDir dir;
    const QString pasta = dir.path();
    struct {
        const char* nome;
        QString local;
        bool automatico;
        QString manter;
        QString mensagem;  // empty: accepted
        int mantidos;
    } casos[] = {
        {"empty folder", "", true, "30", "Escolha um local para backup automatico", 0},
        {"blank folder", "   ", true, "30", "Escolha um local para backup automatico", 0},
        {"box not ticked", pasta, false, "30", "Voce deve selecionar Fazer Backup Automático", 0},
        {"not a number", pasta, true, "dez", "\"Manter os últimos\" deve ser um número inteiro de 0 a 999 (0 mantém todos os backups).", 0},
        {"negative", pasta, true, "-1", "\"Manter os últimos\" deve ser um número inteiro de 0 a 999 (0 mantém todos os backups).", 0},
        {"too big", pasta, true, "1000", "\"Manter os últimos\" deve ser um número inteiro de 0 a 999 (0 mantém todos os backups).", 0},
        {"decimal", pasta, true, "2,5", "\"Manter os últimos\" deve ser um número inteiro de 0 a 999 (0 mantém todos os backups).", 0},
        {"empty number", pasta, true, "", "\"Manter os últimos\" deve ser um número inteiro de 0 a 999 (0 mantém todos os backups).", 0},
        {"missing folder", pasta + "/nao-existe", true, "30", "A pasta " + pasta + "/nao-existe não existe.", 0},
        {"accepted", pasta, true, " 7 ", "", 7},
        {"zero keeps all", pasta, true, "0", "", 0},
        {"the most", pasta, true, "999", "", 999},
    };
    for (const auto& caso : casos) {
        // Starts outside the allowed 0 to 999, so an accepted 0 that was never written would be
        // noticed.
        int mantidos = -1;
        EXPECT_EQ(ConfigBackup::valida(caso.local, caso.automatico, caso.manter, &mantidos), caso.mensagem) << caso.nome;
        if (caso.mensagem.isEmpty()) {
            EXPECT_EQ(mantidos, caso.mantidos) << caso.nome;
        }
    }
    // A folder nothing can be written into, whoever runs the test (root included).
    EXPECT_TRUE(ConfigBackup::valida("/proc/self", true, "30", nullptr).startsWith("Não é possível gravar na pasta /proc/self"))
        << ConfigBackup::valida("/proc/self", true, "30", nullptr).toStdString();
}

namespace {

// The dump's plain keys go after the rows, in one ALTER TABLE per table; the primary and unique
// keys, the key a foreign key stands on and anything unusual stay; a view loses its creator; any
// split of the input gives the same output.
TEST(AdiaIndices, PlainKeysAreAddedAfterTheRows)
{
    // In itens, IX_venda must stay because the foreign key needs an index that begins with venda;
    // IX_desc holds that column only in second place and can move. The inserted text has a
    // semicolon that ends no statement. In vazia the key is the last line of the table, and
    // so_chaves has nothing but a key.
    const QByteArray dump =
        "-- MariaDB dump 10.19\n"
        "DROP TABLE IF EXISTS `itens`;\n"
        "CREATE TABLE `itens` (\n"
        "  `id` int(11) NOT NULL AUTO_INCREMENT,\n"
        "  `venda` int(11) DEFAULT NULL,\n"
        "  `descricao` varchar(100) DEFAULT NULL,\n"
        "  PRIMARY KEY (`id`),\n"
        "  UNIQUE KEY `u` (`id`),\n"
        "  KEY `IX_venda` (`venda`),\n"
        "  KEY `IX_desc` (`descricao`(12),`venda`),\n"
        "  CONSTRAINT `FK` FOREIGN KEY (`venda`) REFERENCES `vendas` (`numero`)\n"
        ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;\n"
        "LOCK TABLES `itens` WRITE;\n"
        "INSERT INTO `itens` VALUES (1,1,'a;b\\n');\n"
        "UNLOCK TABLES;\n"
        "CREATE TABLE `vazia` (\n"
        "  `a` int(11) DEFAULT NULL,\n"
        "  KEY `IX_a` (`a`)\n"
        ") ENGINE=InnoDB;\n"
        "CREATE TABLE `so_chaves` (\n"
        "  KEY `IX_b` (`b`)\n"
        ") ENGINE=InnoDB;\n"
        "/*!50001 CREATE ALGORITHM=UNDEFINED */\n"
        "/*!50013 DEFINER=`root`@`localhost` SQL SECURITY DEFINER */\n"
        "/*!50001 VIEW `v` AS select 1 AS `a` */;\n"
        "-- Dump completed on 2026-12-18\n";
    // Taking IX_a out also takes the comma from the line before it, which would otherwise leave
    // invalid SQL. The ALTER TABLE of itens comes after UNLOCK TABLES, while that of vazia,
    // without rows, follows its CREATE TABLE at once.
    const QByteArray esperado =
        "-- MariaDB dump 10.19\n"
        "DROP TABLE IF EXISTS `itens`;\n"
        "CREATE TABLE `itens` (\n"
        "  `id` int(11) NOT NULL AUTO_INCREMENT,\n"
        "  `venda` int(11) DEFAULT NULL,\n"
        "  `descricao` varchar(100) DEFAULT NULL,\n"
        "  PRIMARY KEY (`id`),\n"
        "  UNIQUE KEY `u` (`id`),\n"
        "  KEY `IX_venda` (`venda`),\n"
        "  CONSTRAINT `FK` FOREIGN KEY (`venda`) REFERENCES `vendas` (`numero`)\n"
        ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;\n"
        "LOCK TABLES `itens` WRITE;\n"
        "INSERT INTO `itens` VALUES (1,1,'a;b\\n');\n"
        "UNLOCK TABLES;\n"
        "ALTER TABLE `itens` ADD KEY `IX_desc` (`descricao`(12),`venda`);\n"
        "CREATE TABLE `vazia` (\n"
        "  `a` int(11) DEFAULT NULL\n"
        ") ENGINE=InnoDB;\n"
        "ALTER TABLE `vazia` ADD KEY `IX_a` (`a`);\n"
        "CREATE TABLE `so_chaves` (\n"
        "  KEY `IX_b` (`b`)\n"
        ") ENGINE=InnoDB;\n"
        "/*!50001 CREATE ALGORITHM=UNDEFINED */\n"
        "/*!50013 SQL SECURITY DEFINER */\n"
        "/*!50001 VIEW `v` AS select 1 AS `a` */;\n"
        "-- Dump completed on 2026-12-18\n";
    for (const int pedaco : {1, 7, 64, 100000}) {
        SCOPED_TRACE(pedaco);
        AdiaIndices a;
        QByteArray saida;
        for (qsizetype i = 0; i < dump.size(); i += pedaco)
            saida += a.filtra(dump.mid(i, pedaco));
        // What the filter still holds back comes out here; leaving it off could lose the end of
        // the script.
        saida += a.termina();
        EXPECT_EQ(saida.toStdString(), esperado.toStdString());
    }
}

}  // namespace
