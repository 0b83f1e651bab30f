#pragma once

#include "printing/Relatorio.h"

class Database;
namespace Impressao {
class Catalogo;
}

// The sale receipt without fiscal value: 80 mm, 58 mm and A4, from view_geral.
namespace ComprovantesVenda {

// Throws BalcoraError when the sale has no items.
Impressao::Relatorio Comprovante(Database& db, int numero, Impressao::Papel papel);

// Registers "VENDA" in the three formats; `numero` names the sale to print when the chooser prints.
void Registra(Impressao::Catalogo& catalogo, Database& db);

}  // namespace ComprovantesVenda
