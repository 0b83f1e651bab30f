#pragma once

#include <QString>
#include <optional>

class Database;
class Venda;

// A budget turned into a sale: "Gerar &Venda (F7)" of the budget form and "(F7) Ler Orçamento "
// of the till both end in Produtos_Orcamento on the sale the till has just opened.
//
// One budget, one sale: the sale records the budget in tab_nfce.numero_orcamento. While that sale
// is being entered (tipopedido still empty) no other till can read the budget; a cancelled sale
// (Venda::CancelaVenda deletes its row) leaves the budget free again; the confirmation marks the
// budget sold (venda = 1) from that column, inside its own transaction (marcaVendido), so a sale
// continued after a crash still marks it.
//
// The till and its confirmation live below this library: the program hands these functions to
// them (apps/balcora), or the confirmation runs kMarcaVendido itself.
namespace OrcamentoVenda {

enum class Resultado {
    Lido,          // the items, prices and customer are on the sale
    NaoEncontrado, // "Orçamento não encontrado": no such open budget (never saved, or already sold)
    EmAndamento,   // "Este orçamento já está em uma venda em andamento" (another sale holds it)
};

// The budget number as typed in "Nº do Orçamento": nothing when it is not a whole number above 0.
std::optional<int> numeroDigitado(const QString& texto);

// Whether budget `numeroOrcamento` can be read into sale `numeroVenda` (0: a sale not yet
// opened), without locking anything and without a message: the reader's check before the till
// opens a sale. Produtos_Orcamento checks again under the lock.
Resultado confere(Database& db, int numeroOrcamento, int numeroVenda = 0);

// Copies budget `numeroOrcamento` into the open sale `venda` (venda.numero() must be the empty
// sale the till has just started with IniciaCupomNFCe):
// 1. In one transaction: the budget row is locked (FOR UPDATE); a budget that is missing, was
//    never saved or is sold is refused ("Orçamento não encontrado"), and so is one that another sale still being entered
//    holds ("Este orçamento já está em uma venda em andamento"); otherwise the sale records
//    numero_orcamento and takes the budget's customer (when it is registered).
// 2. Every line (quantity above zero) is copied with its description, unit price, quantity and
//    total, in the budget's order, and each takes its quantity off stock once, under the till's
//    stock rule (Venda::ControlaEstoque): when a product's stock is low the question is asked, and
//    a No removes that product's lines from the sale and gives back what they took. Lines that ask
//    nothing are stored together in one transaction.
// 3. The sale's totals are recomputed (Venda::TotalizaCupom).
// Messages go through venda.dialogs().
//
// The caller, on Lido: reloads the items (Venda::AtualizaItensNFCe), the totals (Venda::totais)
// and the customer (Venda::cabecalho) on the screen and keeps "(F8) Cancelar Venda" enabled; F8
// is Venda::CancelaVenda, which gives back all the stock and deletes the sale, leaving the budget
// open. On a refusal nothing was written: the caller cancels the empty sale it opened
// (Venda::CancelaVenda) and returns to idle. Database errors are thrown (DbError); what was
// already copied stays on the sale, which F8 cancels as a whole.
Resultado Produtos_Orcamento(Database& db, Venda& venda, int numeroOrcamento);

// The whole reading on a till with no sale open: a new sale (Venda::IniciaCupomNFCe), then
// Produtos_Orcamento; on a refusal (or a failure, then thrown) the sale is cancelled again
// (venda.numero() back to 0, anything copied given back).
// This is what "Gerar &Venda (F7)" (TRANSVENDA "TRANSFORMA") and "(F7) Ler Orçamento " run.
Resultado IniciaVendaDoOrcamento(Database& db, Venda& venda, int numeroOrcamento);

// The statement of marcaVendido, bound with :pVenda = the sale's number.
extern const char* const kMarcaVendido;

// The confirmation's step that marks the budget of sale `numeroVenda` sold (venda = 1), read from
// tab_nfce.numero_orcamento. Call it inside the confirmation's open transaction (it joins it; on
// its own it runs in one of its own). A sale without a budget changes nothing.
void marcaVendido(Database& db, int numeroVenda);

}  // namespace OrcamentoVenda
