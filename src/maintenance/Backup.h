#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

struct DbSettings;

// Backups of the database as SQL scripts written by mariadb-dump, shared by the program and the
// backup tool.
namespace Backup {

// "zel_backup_dd-mm-yyyy_hh-mm-ss.sql"
QString nomeArquivo(const QDateTime& when);

// How far a dump has come: the bytes written so far.
using Andamento = std::function<void(qint64 bytes)>;

// Dumps every table, view, routine and trigger of `settings.database` into `outputPath`, without
// CREATE DATABASE or USE, so that the script restores into whatever database it is run against.
// Waits for the tool and keeps the file only when the tool succeeded and the script ends with its
// "-- Dump completed" line; the file gets mode 0600 (it holds customers, password hashes and
// sealed secrets) and replaces an older file of that name only then. Throws BalcoraError
// ("O backup falhou: ...") and leaves nothing behind otherwise. The login reaches the tool
// through a pipe (ClienteMariaDB::CanalOpcoes).
void DumpBanco(const DbSettings& settings, const QString& outputPath, const Andamento& andamento = {});

// Whether the file ends with the dump tool's closing line.
bool completo(const QString& path);

// Why backups cannot be written into `pasta` ("A pasta ... não existe", "Não é possível gravar
// na pasta ..."), empty when they can. The check writes and removes a file there.
QString problemaPasta(const QString& pasta);

// The date and time in a backup file's name, invalid for any name that is not exactly
// "zel_backup_dd-mm-yyyy_hh-mm-ss.sql" with a real date.
QDateTime dataDoNome(const QString& fileName);

// Keeps the newest `manter` backups of `pasta` (by the date in their names) and deletes the older
// ones; files with any other name, links and folders are never touched. 0 keeps every backup.
// Returns the names deleted.
QStringList Retencao(const QString& pasta, int manter);

// Starts the backup tool `tombra` of `pastaPrograma` (the running program's folder) without
// arguments and without waiting for it, in the installation folder. False when it is missing or
// did not start.
bool IniciaTombra(const QString& pastaPrograma);

}  // namespace Backup
