/*
 * Loads, stores and checks the backup settings, and makes the automatic backup of the day.
 * BackupAutomatico::Executa reads the settings, asks tab_backup whether today already has a row,
 * probes the folder, dumps the database and then records the date. Only after that are old backups
 * thinned out, so a failed dump costs no earlier backup.
 */
#include "maintenance/ConfigBackup.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "db/Database.h"
#include "maintenance/Backup.h"

#include <QDir>
#include <QSqlQuery>

ConfigBackup ConfigBackup::le(Database& db)
{
    // With no row in the table, the defaults of a new ConfigBackup are returned.
    ConfigBackup c;
    QSqlQuery q = db.exec("select * from tab_config_backup");
    if (q.next()) {
        c.local_backup = q.value("local_backup").toString();
        c.backup_automatico = q.value("backup_automatico").toInt() != 0;
        const QVariant m = q.value("backups_mantidos");
        // NULL means that no number was stored and becomes 30; a stored 0 stays 0, which keeps
        // everything.
        c.backups_mantidos = m.isNull() ? 30 : m.toInt();
    }
    return c;
}

void ConfigBackup::grava(Database& db) const
{
    const QVariantMap p{{":pLocal", local_backup}, {":pAutomatico", backup_automatico ? 1 : 0},
                        {":pMantidos", backups_mantidos}};
    // The existence test and the write share one transaction. The update has no WHERE clause: the
    // table is treated as holding a single row.
    Transaction t(db);
    if (db.hasRow("select 1 from tab_config_backup"))
        db.exec("update tab_config_backup set local_backup = :pLocal, backup_automatico = :pAutomatico, "
                "backups_mantidos = :pMantidos",
                p);
    else
        db.exec("insert into tab_config_backup (local_backup, backup_automatico, backups_mantidos) "
                "values (:pLocal, :pAutomatico, :pMantidos)",
                p);
    t.commit();
}

// Returns the message for the first problem found, or an empty text when all is well. `mantidos`
// is filled before the folder is probed, so it may be set even when a message comes back.
QString ConfigBackup::valida(const QString& local, bool automatico, const QString& manterTexto, int* mantidos)
{
    if (local.trimmed().isEmpty())
        return "Escolha um local para backup automatico";
    if (!automatico)
        return "Voce deve selecionar Fazer Backup Automático";
    const QString t = manterTexto.trimmed();
    // Three digits at most keep the value within 0 to 999: "1000" is refused, "007" gives 7.
    bool ok = !t.isEmpty() && t.size() <= 3;
    for (const QChar c : t)
        ok = ok && c >= '0' && c <= '9';
    if (!ok)
        return "\"Manter os últimos\" deve ser um número inteiro de 0 a 999 (0 mantém todos os backups).";
    if (mantidos)
        *mantidos = t.toInt();
    return Backup::problemaPasta(local.trimmed());
}

namespace BackupAutomatico {

Resultado Executa(Database& db, Dialogs& dialogs, const Clock& clock)
{
    // Read once, so the file name and both uses of the date agree even when the dump runs past
    // midnight.
    const QDateTime agora = clock.now();
    const ConfigBackup cfg = ConfigBackup::le(db);
    if (!cfg.backup_automatico || cfg.local_backup.trimmed().isEmpty())
        return Resultado::Desligado;
    if (db.hasRow("select * from tab_backup where data = :pData", {{":pData", agora.date()}}))
        return Resultado::JaFeito;

    const QString pasta = cfg.local_backup.trimmed();
    const QString problema = Backup::problemaPasta(pasta);
    if (!problema.isEmpty()) {
        dialogs.error("O backup automático não foi feito: " + problema);
        return Resultado::Falhou;
    }
    const QString arquivo = QDir(pasta).filePath(Backup::nomeArquivo(agora));
    try {
        // Lives inside the try block, so it is destroyed before either closing message is shown.
        auto espera = dialogs.wait("Aguarde, realizando backup...");
        // The dump's size is not known beforehand: the data's size stands in for it.
        const qint64 estimado =
            db.scalar("SELECT COALESCE(SUM(DATA_LENGTH), 0) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()")
                .toLongLong();
        Backup::DumpBanco(db.settings(), arquivo, [&](qint64 b) {
            // Dump text and stored data differ in size, so progress stops at 99 percent of the
            // estimate: for 200 bytes, at 198. An estimate of 0 reports nothing.
            if (estimado > 0)
                espera->progresso(std::min(b, estimado * 99 / 100), estimado);
        });
        // Written only after the dump has succeeded: a failed one leaves no row, and the next call
        // on the same day tries again.
        db.exec("INSERT INTO tab_backup (data) VALUES (:pData)", {{":pData", agora.date()}});
    } catch (const BalcoraError& e) {
        dialogs.error(e.text());
        return Resultado::Falhou;
    }
    dialogs.info("Backup realizado com sucesso");
    Backup::Retencao(pasta, cfg.backups_mantidos);
    return Resultado::Feito;
}

}  // namespace BackupAutomatico
