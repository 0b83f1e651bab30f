/*
 * Fills the base tables of the current schema with repeatable, hard-to-escape rows, and reduces a
 * database to one fingerprint per table. preenche reads each table's columns from
 * information_schema, asks valor for one value per column and row, and inserts them as bound
 * parameters, so their quotes and line breaks never enter the SQL text. A value depends on the
 * column's description and the row number alone, with no clock or random source. impressao walks
 * the same list of tables, so its maps taken before and after a backup can be compared key by key.
 */
#include "DadosBackup.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QStringList>
#include <gtest/gtest.h>

namespace DadosBackup {

namespace {

// Doubling an inner backtick keeps it part of the name: a`b becomes `a``b`. The parameter is a
// copy because replace() edits in place.
QString citado(QString n)
{
    return "`" + n.replace("`", "``") + "`";
}

QByteArray blob(int linha, int tamanho)
{
    QByteArray b;
    b.reserve(tamanho);
    // 7 and 256 share no factor, so any 256 bytes in a row hold every byte value once; a 60-byte
    // blob holds 60 different ones. Adding linha shifts the sequence, which keeps the rows
    // different.
    for (int i = 0; i < tamanho; ++i)
        b += char((i * 7 + linha) & 0xFF);
    // The length is given because the literal holds a NUL: without it, the array would end after
    // the quote and the backslash.
    b += QByteArray("'\\\0\"\n;", 6);
    return b;
}

// Tests the type name from top to bottom and returns at the first match; whatever matches none is
// treated as text.
QVariant valor(const QString& tabela, const QString& coluna, const QString& tipo, const QString& tipoColuna,
               qint64 tamanho, int escala, int linha, bool nulo)
{
    if (nulo)
        return QVariant();
    // A tinyint(1) alternates 0, 1, 0 by row; the other integers count up from 100.
    if (tipo.contains("int"))
        return tipoColuna.startsWith("tinyint(1)") ? QVariant(linha % 2) : QVariant(100 + linha);
    // Built as text so that no binary rounding touches it: row 0 with scale 2 gives "1.55", with
    // scale 0 just "1".
    if (tipo == "decimal") {
        const QString inteiro = QString::number(linha + 1);
        return escala > 0 ? QVariant(inteiro + "." + QString("5").repeated(escala)) : QVariant(inteiro);
    }
    if (tipo == "double" || tipo == "float")
        return 1.25 + linha;
    // Row 0 is 2026-12-01. The day follows the row number, so these dates stay valid for up to 31
    // rows.
    if (tipo == "date")
        return QString("2026-12-%1").arg(linha + 1, 2, 10, QChar('0'));
    if (tipo == "datetime" || tipo == "timestamp")
        return QString("2026-12-%1 10:20:%2").arg(linha + 1, 2, 10, QChar('0')).arg(linha, 2, 10, QChar('0'));
    if (tipo == "time")
        return QString("10:20:%1").arg(linha, 2, 10, QChar('0'));
    if (tipo == "year")
        return 2026;
    if (tipo.contains("blob") || tipo.contains("binary")) {
        const bool logo = tabela == "tab_emitente" && coluna == "logotipo";
        // blob() adds its 6 awkward bytes at the end, so these are 40006 and 66 bytes long. A
        // shorter column, such as binary(16), keeps the first 16 and loses that tail.
        QByteArray b = blob(linha, logo ? 40000 : 60);
        if (tamanho > 0 && b.size() > tamanho)
            b.truncate(tamanho);
        return b;
    }
    // The first label is taken from the column's own definition: enum('A','B') gives A.
    if (tipo == "enum") {
        static const QRegularExpression primeiro("'([^']*)'");
        return primeiro.match(tipoColuna).captured(1);
    }
    // Texts: the row's number first, so that a short column still keeps rows apart.
    QString t = QString::number(linha) + " D'Ávila \\ \"aspas\" ação;\nlinha (1),(2); -- fim /* x */ ´`";
    // A one-character column gets "0", "1", "2". The cast to int is reached only when tamanho is
    // below the text's length, so the huge limit of a longtext never goes through it.
    if (tamanho > 0 && t.size() > tamanho)
        t.truncate(int(tamanho));
    return t;
}

}  // namespace

void preenche(Database& db, int linhas)
{
    // Keys that point nowhere are data like any other to a backup.
    db.exec("SET FOREIGN_KEY_CHECKS = 0");
    // Runs on every way out, an exception from exec included, so the connection is not left with
    // its key checks off.
    const auto religa = qScopeGuard([&] { db.tryExec("SET FOREIGN_KEY_CHECKS = 1"); });
    QSqlQuery tabelas = db.exec("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                                "AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME");
    QStringList nomes;
    while (tabelas.next())
        nomes << tabelas.value(0).toString();
    for (const QString& tabela : nomes) {
        QSqlQuery cols = db.exec("SELECT COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, CHARACTER_MAXIMUM_LENGTH, NUMERIC_SCALE, "
                                 "IS_NULLABLE, EXTRA FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                                 "AND TABLE_NAME = :pTabela ORDER BY ORDINAL_POSITION",
                                 {{":pTabela", tabela}});
        struct Coluna {
            QString nome, tipo, tipoColuna;
            qint64 tamanho;
            int escala;
            bool anulavel;
        };
        std::vector<Coluna> colunas;
        while (cols.next()) {
            // The server numbers these itself. A table with no other column ends up with an empty
            // list and is skipped below.
            if (cols.value(6).toString().contains("auto_increment"))
                continue;
            colunas.push_back({cols.value(0).toString(), cols.value(1).toString(), cols.value(2).toString(),
                               cols.value(3).toLongLong(), cols.value(4).toInt(), cols.value(5).toString() == "YES"});
        }
        if (colunas.empty())
            continue;
        QStringList lista, params;
        for (size_t i = 0; i < colunas.size(); ++i) {
            lista << citado(colunas[i].nome);
            // Placeholders are named by position, so a column name with odd characters never has
            // to serve as one.
            params << QString(":p%1").arg(i);
        }
        const QString sql = QString("INSERT INTO %1 (%2) VALUES (%3)").arg(citado(tabela), lista.join(", "), params.join(", "));
        for (int linha = 0; linha < linhas; ++linha) {
            QVariantMap p;
            for (size_t i = 0; i < colunas.size(); ++i) {
                const Coluna& c = colunas[i];
                // With 3 rows, row 2 is the one of NULLs. With a single row the values win, or
                // nullable columns would never be filled.
                const bool nulo = linha == linhas - 1 && c.anulavel && linhas > 1;
                p.insert(QString(":p%1").arg(i), valor(tabela, c.nome, c.tipo, c.tipoColuna, c.tamanho, c.escala, linha, nulo));
            }
            try {
                db.exec(sql, p);
            } catch (const std::exception& e) {
                // Not fatal: a row the server refuses is reported with its table, and the
                // remaining rows and tables are still filled.
                ADD_FAILURE() << tabela.toStdString() << ": " << e.what();
            }
        }
    }
}

QMap<QString, QString> impressao(Database& db)
{
    QSqlQuery tabelas = db.exec("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                                "AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME");
    QMap<QString, QString> out;
    QStringList nomes;
    while (tabelas.next())
        nomes << tabelas.value(0).toString();
    for (const QString& t : nomes) {
        const qint64 linhas = db.scalar("SELECT COUNT(*) FROM " + citado(t)).toLongLong();
        // EXTENDED makes the server read every row instead of using a stored checksum. The answer
        // has the table name in column 0 and the checksum in column 1, hence value(1) below.
        QSqlQuery c = db.exec("CHECKSUM TABLE " + citado(t) + " EXTENDED");
        c.next();
        out.insert(t, QString("%1:%2").arg(linhas).arg(c.value(1).toString()));
    }
    return out;
}

}  // namespace DadosBackup
