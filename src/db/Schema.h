#pragma once

#include <QString>
#include <QStringList>

class Database;
class Dialogs;

namespace Schema {

// The database as the start-up sees it: absent, created but not finished (a creation that stopped
// half-way), or complete.
enum class State { Absent, Incomplete, Complete };

// Every table and view in the order they are created; "cidades" marks the municipality load.
const QStringList& creationOrder();
QStringList tableNames();
QStringList viewNames();

// CREATE TABLE db.name (...) with the table's columns and keys.
QString createTableSql(const QString& table, const QString& db, bool ifNotExists = false);
// CREATE VIEW db.name AS SELECT ...; an empty db leaves the names without a prefix.
QString createViewSql(const QString& view, const QString& db, bool ifNotExists = false);

// Asks the server (a connection without a database) what state `db` is in.
State state(Database& server, const QString& db);

// The product sold at a price typed at the till: the till offers "DIVERSOS" for goods that are not
// registered and opens its price dialog when this product is entered. Created only when no
// product is described "DIVERSOS" (one that exists is left as it is), under the code "1" or,
// when a product has that code, the next small number free. Returns the code it was given,
// empty when it already existed. Throws DbError.
QString CriaProdutoDiversos(Database& conexao);

// Creates the databases, every table and view, and loads the municipalities from `citiesFile`;
// on a database left incomplete it creates only what is missing; then the "DIVERSOS" product.
// Marks the database complete at the end, so that a creation that stops half-way is finished at
// the next start.
// `server` is a connection without a database; `conexao` is (re)opened on the database.
// Throws DbError on the first statement that fails. A municipality file that cannot be read
// is reported through `dialogs` and leaves tab_cidades empty.
void CriaBancoDeDados(Database& server, Database& conexao, Dialogs& dialogs, const QString& citiesFile);

}  // namespace Schema
