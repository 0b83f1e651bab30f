#pragma once

#include "printing/Relatorio.h"

class Database;
namespace Impressao {
class Catalogo;
}

// The printouts of credit sales: the instalment-sale receipt, the receipts of an instalment or a
// fiado part payment (80 mm, A4, 58 mm) and the booklet (A4, three slips a page).
namespace ComprovantesParcelas {

// "PRAZO": issuer, customer, sale, every instalment, the down payment, the total on account and
// the customer's signature line. `venda` is the sale number.
Impressao::Relatorio Prazo(Database& db, int venda, Impressao::Papel papel);
// "COMPROVANTE PAGAMENTO PARCELAS": one received instalment (`id` = id_parcela).
Impressao::Relatorio PagamentoParcela(Database& db, int id, Impressao::Papel papel);
// "REIMPRESSÃO PAGAMENTO FIADO": the last part payment of a fiado debt, what was received so far
// and what is still owed.
Impressao::Relatorio PagamentoFiado(Database& db, int id, Impressao::Papel papel);
// The booklet of sale `venda`: one slip per instalment, each with a part the customer keeps and a
// part the shop keeps.
Impressao::Relatorio Carne(Database& db, int venda);

// Registers "PRAZO", "COMPROVANTE PAGAMENTO PARCELAS" and "REIMPRESSÃO PAGAMENTO FIADO" in the
// three formats, and "CARNE" (A4).
void Registra(Impressao::Catalogo& catalogo, Database& db);

}  // namespace ComprovantesParcelas
