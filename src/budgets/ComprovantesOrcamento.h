#pragma once

#include "printing/Relatorio.h"

class Database;
namespace Impressao {
class Catalogo;
}

// The printed budget ("ORÇAMENTO" in the print chooser): 80 mm and 58 mm rolls and A4, from
// view_geral_orcamento, with the budget's note.
namespace ComprovantesOrcamento {

// `assinatura`: the A4 page ends with the customer's signature line. Throws BalcoraError
// ("Não existe orçamento para ser impresso") when the budget has no items to print.
Impressao::Relatorio Comprovante(Database& db, int numero, Impressao::Papel papel, bool assinatura);

// Registers "ORÇAMENTO" in the three formats; the key is the budget number. The signature line
// follows "Mostrar assinatura do cliente na impressão" (impressao.ini) as it is when printing.
void Registra(Impressao::Catalogo& catalogo, Database& db);

}  // namespace ComprovantesOrcamento
