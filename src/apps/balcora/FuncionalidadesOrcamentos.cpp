/*
 * Adds the budget layouts to the print catalogue and opens the budget form with callbacks that
 * print, mail, register a customer or start a sale, the last two through the menu's own commands.
 */
#include "Funcionalidades.h"

#include "budgets/ComprovantesOrcamento.h"
#include "budgets/screens/TfrmOrcamentos.h"
#include "mail/screens/TelasEmail.h"
#include "session/AppContext.h"
#include "shell/screens/TfrmMenu.h"

void Funcionalidades::registraOrcamentos()
{
    TfrmMenu* m = &menu_;
    ComprovantesOrcamento::Registra(menu_.catalogo(), menu_.conexao());
    // "Venda" > "Orçamento" (Alt+F2) and the main window's "&Orcamento".
    menu_.registra("mnuOrcamento", [m] {
        ApoioOrcamentos apoio;
        apoio.imprime = [m](int numero) { return m->Imprime("ORÇAMENTO", QString::number(numero)); };
        apoio.enviaEmail = [m](int numero, const QString& email) {
            TelasEmail::abreEmailOrcamento(m->conexao(), m->dialogs(), numero, email, m);
        };
        apoio.cadastraCliente = [m] { m->executa("mnuCadastrarCliente"); };
        // The till opens on the budget (TRANSVENDA "TRANSFORMA"); the budget form closes after it.
        apoio.geraVenda = [m](int numero) {
            // The till receives the budget through these shared fields, so they are set before its
            // command and cleared after it; left set, the next ordinary sale would still find
            // them.
            AppContext& ctx = m->contexto();
            ctx.NUMERO_ORCAMENTO = numero;
            ctx.TRANSVENDA = "TRANSFORMA";
            m->executa("mnuPontoVenda");
            ctx.TRANSVENDA.clear();
            ctx.NUMERO_ORCAMENTO = 0;
        };
        TfrmOrcamentos tela(m->conexao(), m->contexto(), m->dialogs(), m->relogio(), m->gerencia(), std::move(apoio), m);
        tela.exec();
    });
}
