#include "db/Upgrade.h"

#include "common/Errors.h"
#include "db/Database.h"

namespace Upgrade {

// What budgets are found by: the lines of a budget, the period and customer searches of the open
// budgets. Each step may fail on its own (an older table, a name already taken) and is tried again
// at the next start-up.
void AjustaOrcamentos(Database& db)
{
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_itens_orcamento_numero_nota ON tab_itens_orcamento (numero_nota)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_orcamento_emissao ON tab_orcamento (emissao)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_orcamento_nome_cliente ON tab_orcamento (nome_cliente)");
    // Budget numbers are taken as the highest + 1: two tills must collide on the key, never share one.
    try {
        if (!db.hasRow("SELECT 1 FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
                       "AND TABLE_NAME = 'tab_orcamento' AND COLUMN_NAME = 'numero' AND SEQ_IN_INDEX = 1 "
                       "AND NON_UNIQUE = 0"))
            db.tryExec("ALTER TABLE tab_orcamento ADD UNIQUE KEY UX_tab_orcamento_numero (numero)");
    } catch (const DbError&) {
        // Tried again at the next start-up.
    }
}

}  // namespace Upgrade
