#pragma once

#include <QString>

class Clock;
class Database;
class Dialogs;
struct AppContext;

// The backup offered when the program ends (the dump itself: Backup::DumpBanco).
namespace BackupSaida {

// Removes the option files (database password included) that earlier versions left in the
// system's temporary folder when the program was killed during a dump. Called at start-up.
void limpaSobras();

// The end of the program: unless the connection is closed, an update has just run or today
// already has a backup, asks whether to make one now and, on Yes, dumps the database to the
// file the user picks and records it in tab_backup. Errors are shown; the program still ends.
void FormDestroy(Database& conexao, const AppContext& ctx, Dialogs& dialogs, const Clock& clock);

}  // namespace BackupSaida
