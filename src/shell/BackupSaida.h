#pragma once

#include <QDateTime>
#include <QString>

class Clock;
class Database;
class Dialogs;
struct AppContext;
struct DbSettings;

// The backup offered when the program ends.
namespace BackupSaida {

// "zel_backup_dd-mm-yyyy_hh-mm-ss.sql"
QString nomeArquivo(const QDateTime& when);

// Dumps the whole database of `settings` into `outputPath` with mariadb-dump. The credentials
// reach the tool through a pipe, never a file, the command line or the environment; no shell is
// involved. A dump that fails leaves no file behind and throws BalcoraError with the tool's message.
void DumpBanco(const DbSettings& settings, const QString& outputPath);

// Removes the option files (database password included) that earlier versions left in the
// system's temporary folder when the program was killed during a dump. Called at start-up.
void limpaSobras();

// The end of the program: unless the connection is closed, an update has just run or today
// already has a backup, asks whether to make one now and, on Yes, dumps the database to the
// file the user picks and records it in tab_backup. Errors are shown; the program still ends.
void FormDestroy(Database& conexao, const AppContext& ctx, Dialogs& dialogs, const Clock& clock);

}  // namespace BackupSaida
