/*
 * Fills tab_cidades from a semicolon-separated file. ImportarCSV cuts each line into five fields
 * and hands them in chunks to insertChunk under a single transaction. VerificaCidades decides from
 * the row count whether to empty the table and run that import, while GaranteDistritoFederal works
 * separately and adds one fixed row.
 */
#include "db/Cities.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "db/Database.h"

#include <QFile>
#include <QSqlQuery>
#include <QStringList>

namespace {

// The fields of one line: each ends at ";" or at a character below code 32.
QStringList splitFields(const QString& line)
{
    QStringList fields;
    QString cur;
    bool stopped = false;  // a control character ended the current field
    for (const QChar c : line) {
        if (c == ';') {
            fields << cur;
            cur.clear();
            stopped = false;
        } else if (c.unicode() < 32) {
            // The rest of the field is dropped up to the next ";": a line of "a", a tab, "b;c"
            // yields "a" and "c".
            stopped = true;
        } else if (!stopped) {
            cur += c;
        }
    }
    fields << cur;
    // Exactly five fields must come out, as insertChunk binds five placeholders per row; "53;DF"
    // gains three empty ones and a sixth field is cut off.
    while (fields.size() < 5)
        fields << QString();
    return fields.mid(0, 5);
}

// At five values a row this makes 5000 placeholders, well below the 65535 that one prepared
// statement accepts.
constexpr int kLinhasPorInsert = 1000;

void insertChunk(Database& db, const QList<QStringList>& rows)
{
    // The last call of an import may bring no rows, and VALUES with nothing after it is not valid
    // SQL.
    if (rows.isEmpty())
        return;
    QString sql = "INSERT INTO tab_cidades (codigo_estado, sigla_estado, nome_uf, codigo_cidade, nome_cidade) VALUES ";
    for (int i = 0; i < rows.size(); ++i)
        sql += i ? ",(?,?,?,?,?)" : "(?,?,?,?,?)";
    QSqlQuery q(db.handle());
    if (!q.prepare(sql))
        throw DbError(describeSqlError(q));
    for (const QStringList& r : rows)
        for (const QString& f : r)
            q.addBindValue(f);
    if (!q.exec())
        throw DbError(describeSqlError(q));
}

}  // namespace

namespace Cities {

int ImportarCSV(Database& db, const QString& path)
{
    QFile f(path);
    if (!f.exists())
        throw FileError(QString("Arquivo não encontrado: %1").arg(path));
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(QString("Não foi possível abrir o arquivo %1: %2").arg(path, f.errorString()));
    const QString text = QString::fromUtf8(f.readAll());
    const QStringList lines = text.split('\n');

    // An exception from here on destroys tx without a commit, which rolls back the chunks already
    // inserted.
    Transaction tx(db);
    QList<QStringList> chunk;
    int added = 0;
    bool first = true;
    for (const QString& raw : lines) {
        QString line = raw;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        QStringList fields = splitFields(line);
        if (first) {
            // The UTF-8 byte-order mark, whether decoded or read as single-byte text.
            QString code = fields[0];
            for (const QChar c : QStringLiteral(".-/\\\u00EF\u00BB\u00BF\uFEFF"))
                code.remove(c);
            bool ok = false;
            const int n = code.toInt(&ok);
            // A heading line stops the import here, before any insert; a code of "011" passes and
            // is stored as "11".
            if (!ok)
                throw FileError(QString("'%1' não é um número válido (primeira linha de %2)").arg(fields[0], path));
            fields[0] = QString::number(n);
            first = false;
        }
        chunk << fields;
        if (chunk.size() == kLinhasPorInsert) {
            insertChunk(db, chunk);
            added += chunk.size();
            chunk.clear();
        }
    }
    insertChunk(db, chunk);
    added += chunk.size();
    tx.commit();
    return added;
}

bool VerificaCidades(Database& db, Dialogs& dialogs, const QString& path)
{
    if (db.scalar("SELECT COUNT(*) FROM tab_cidades").toInt() >= kMinimoCidades)
        return false;
    // TRUNCATE commits implicitly in MariaDB, so it has to run before ImportarCSV opens its
    // transaction, and a failed import cannot bring the old rows back.
    db.exec("TRUNCATE TABLE tab_cidades");
    if (db.scalar("SELECT COUNT(*) FROM tab_cidades").toInt() != 0)
        return false;
    dialogs.info("Não foram encontradas as cidades no banco de dados, a seguir o sistema ira fazer a "
                 "importação das cidades para o banco de dados");
    auto wait = dialogs.wait("Aguarde importando cidades para o banco de dados...");
    try {
        ImportarCSV(db, path);
    } catch (const FileError& e) {
        // Releases the wait window before the error is shown, rather than at the end of the
        // function.
        wait.reset();
        dialogs.error(e.text());
        return false;
    }
    return true;
}

bool GaranteDistritoFederal(Database& db)
{
    if (db.hasRow("SELECT * FROM tab_cidades where codigo_estado = 53"))
        return false;
    // The double-quoted values count as strings only while the server's ANSI_QUOTES mode is off;
    // with it on they would be read as column names.
    db.exec("INSERT INTO tab_cidades (codigo_estado, sigla_estado, nome_uf, codigo_cidade, nome_cidade) "
            "VALUES (53, \"DF\", \"DISTRITO FEDERAL\", \"5300108\", \"BRASILIA\")");
    return true;
}

}  // namespace Cities
