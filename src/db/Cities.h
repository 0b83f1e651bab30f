#pragma once

#include <QString>

class Database;
class Dialogs;

// The municipality table tab_cidades.
namespace Cities {

// A table with fewer rows than this is loaded again by the city check.
constexpr int kMinimoCidades = 5562;

// Reads the ";"-separated file line by line (codigo_estado;sigla_estado;nome_uf;codigo_cidade;
// nome_cidade; a field also ends at any character below code 32) and appends one row per line,
// all in one transaction. On the first line the characters . - / \ and a UTF-8 byte-order mark
// are removed from the state code before it is converted to a number. Returns the rows added.
// Throws FileError when the file cannot be read, DbError when a row is refused (nothing is kept).
int ImportarCSV(Database& db, const QString& path);

// The check run before screens that pick a municipality: when the table holds fewer than
// kMinimoCidades rows it is emptied and loaded again from `path`, with the message and the wait
// window. Returns true when it loaded the table. A file error is shown and leaves the table empty.
bool VerificaCidades(Database& db, Dialogs& dialogs, const QString& path);

// Adds Brasília when no municipality of state code 53 exists. Returns true when it added it.
bool GaranteDistritoFederal(Database& db);

}  // namespace Cities
