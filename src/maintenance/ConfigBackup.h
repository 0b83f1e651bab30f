#pragma once

#include <QString>

class Clock;
class Database;
class Dialogs;

// The automatic backup's settings (tab_config_backup, at most one row) and the backup itself.
struct ConfigBackup {
    QString local_backup;           // the folder
    bool backup_automatico = false;
    int backups_mantidos = 30;      // automatic backups kept; 0 keeps them all

    // The row, or the defaults when there is none.
    static ConfigBackup le(Database& db);
    // Edits the row, or appends it when there is none.
    void grava(Database& db) const;

    // What "Gravar" of the settings screen checks, in order: the folder chosen, the box ticked,
    // "Manter os últimos" a whole number from 0 to 999, the folder there and writable. The message
    // to show, empty when the settings may be saved; `mantidos` receives the number.
    static QString valida(const QString& local, bool automatico, const QString& manterTexto, int* mantidos);
};

namespace BackupAutomatico {

enum class Resultado {
    Desligado,  // off, or no folder
    JaFeito,    // today already has a backup
    Feito,
    Falhou,     // the reason was shown; nothing recorded
};

// Run by "Sair" before the program ends: when on and today has no backup yet, dumps the database
// into the folder (the wait window "Aguarde, realizando backup..." meanwhile), checks it, records
// it in tab_backup, shows "Backup realizado com sucesso" and keeps the newest backups of the
// folder. A failure is shown and records nothing, so the exit prompt still offers a backup.
Resultado Executa(Database& db, Dialogs& dialogs, const Clock& clock);

}  // namespace BackupAutomatico
