#pragma once

#include "printing/Relatorio.h"

#include <QString>

class Database;
namespace Impressao {
class Catalogo;
}

// The opening and closing receipts of the cash register, 80 and 58 mm.
namespace ComprovantesCaixa {

// From view_fechamento_caixa; throws BalcoraError when the opening is not there (its computer
// is no longer a cash register).
Impressao::Relatorio Abertura(Database& db, const QString& codcontrole, Impressao::Papel papel);
Impressao::Relatorio Fechamento(Database& db, const QString& codcontrole, Impressao::Papel papel);

// Registers "ABERTURA CAIXA", "ABERTURA CAIXA MENU", "FECHAMENTO CAIXA", "FECHAMENTO CAIXA MENU"
// and "REIMPRESSÃO FECHAMENTO CAIXA" for 80 and 58 mm (no A4). `codcontrole` names the opening
// to print when the chooser prints.
void Registra(Impressao::Catalogo& catalogo, Database& db);

}  // namespace ComprovantesCaixa
