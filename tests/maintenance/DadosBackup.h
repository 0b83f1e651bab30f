#pragma once

#include "db/Database.h"

#include <QMap>
#include <QString>

// Test data for backups: every table of the schema filled with awkward values, and a fingerprint
// of the whole database to compare before and after.
namespace DadosBackup {

// Adds `linhas` rows to every table: texts with quotes, backslashes, line breaks, accents and
// SQL punctuation, decimals, dates, blobs of every byte (the issuer's logo a larger one), and a
// row of NULLs wherever a column allows it.
void preenche(Database& db, int linhas = 3);

// table -> "rows:checksum" of every base table (CHECKSUM TABLE).
QMap<QString, QString> impressao(Database& db);

}  // namespace DadosBackup
