#include "common/Errors.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "db/Upgrade.h"

namespace Upgrade {

void AjustaSat(Database& db)
{
    db.tryExec(Schema::createTableSql("tab_sat_sessao", db.settings().database, true));
    try {
        // A 64 KB blob cuts the CF-e of a sale of some eighty items.
        if (db.hasRow("SELECT 1 FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                      "TABLE_NAME = 'tab_nfce' AND COLUMN_NAME = 'cfe' AND DATA_TYPE = 'blob'"))
            db.tryExec("ALTER TABLE tab_nfce MODIFY COLUMN cfe mediumblob DEFAULT NULL");
    } catch (const DbError&) {
        // Tried again at the next start-up.
    }
}

}  // namespace Upgrade
