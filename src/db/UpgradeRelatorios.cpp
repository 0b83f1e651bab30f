#include "db/Upgrade.h"

#include "db/Database.h"

namespace Upgrade {

// The schema additions of the sales listing and the reports.
void AjustaRelatorios(Database& db)
{
    (void)db;
}

}  // namespace Upgrade
