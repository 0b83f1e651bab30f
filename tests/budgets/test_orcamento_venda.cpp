/*
 * Tests how a budget is turned into a sale. Produtos_Orcamento copies the budget's lines and
 * customer into a sale that has been started, which takes the stock and ties the sale to the
 * budget; marcaVendido later marks that budget as sold. The tests follow the stock and the
 * budget's state through confirmation, cancellation, two tills at once and products that run out.
 * Stock amounts carry over from step to step within a test, so the order of the calls matters.
 */
#include "budgets/Orcamento.h"
#include "budgets/OrcamentoVenda.h"
#include "common/Clock.h"
#include "common/Money.h"
#include "db/Upgrade.h"
#include "finance/Caixa.h"
#include "sales/Confirmacao.h"
#include "sales/Pagamento.h"
#include "sales/Venda.h"
#include "session/AppContext.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QSqlQuery>
#include <gtest/gtest.h>
#include <thread>

namespace {

using R = OrcamentoVenda::Resultado;

Money m(const char* t) { return *Money::parse(t); }

class OrcamentoVendaTest : public SharedDbTest {
protected:
    static void SetUpTestSuite()
    {
        SharedDbTest::SetUpTestSuite();
        // The temporary connection lives until the end of this statement, long enough for the
        // upgrade step.
        Upgrade::AjustaOrcamentos(*shared().connect());
    }
    void SetUp() override
    {
        db = shared().connect();
        for (const char* t : {"tab_itens_orcamento", "tab_orcamento", "tab_itens_nfce", "tab_nfce", "tab_controle_caixa",
                              "tab_comissao", "tab_parcelas_prontas", "tab_clientes", "tab_produtos", "tab_usuario"})
            db->exec(QString("DELETE FROM %1").arg(t));
        // SAL has a single unit for the low-stock test. The others have enough to be sold without
        // a question.
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque, estoque_minimo) VALUES "
                 "('100', 'ARROZ 5KG', 20.00, 50, 2), ('200', 'FEIJAO 1KG', 3.33, 40, 2), ('300', 'OLEO 900ML', 7.90, 30, 2), "
                 "('400', 'SAL 1KG', 2.50, 1, 0)");
        db->exec("INSERT INTO tab_clientes (nome_cli) VALUES ('MARIA DA SILVA')");
        cliente = db->scalar("SELECT codigo_cli FROM tab_clientes").toInt();
        db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, cargo_usuario) VALUES ('ANA', 'ANA', 'Caixa')");
        ctx.COD_USUARIO = ctx.ID_USUARIO = db->scalar("SELECT id_usuario FROM tab_usuario").toInt();
        ctx.USUARIO = "ANA";
        ctx.NOME_PC = "CAIXA1";
    }
    // A saved budget for Maria: 2 x ARROZ, 2,5 x FEIJAO, 3 x OLEO.
    int orcamentoDeTres()
    {
        Orcamento o(*db, ctx, dialogs, clock);
        const int n = o.NovoOrcamento();
        o.EscolheCliente(cliente, "MARIA DA SILVA");
        // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(o.IncluiItem("100", "2"));
        EXPECT_TRUE(o.IncluiItem("200", "2,5"));
        EXPECT_TRUE(o.IncluiItem("300", "3"));
        EXPECT_TRUE(o.Gravar("", true));
        return n;
    }
    Quantidade estoque(const char* codigo)
    {
        return Quantidade::fromDb(db->scalar("SELECT estoque FROM tab_produtos WHERE codigo_produto = :c", {{":c", codigo}}));
    }
    QVariant vendido(int orcamento) { return db->scalar("SELECT venda FROM tab_orcamento WHERE numero = :n", {{":n", orcamento}}); }

    std::unique_ptr<Database> db;
    AppContext ctx;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(15, 0))};
    int cliente = 0;
};

// Follows one budget from reading to payment, confirmation and the sold mark, then tries to read
// it a second time from another sale.
TEST_F(OrcamentoVendaTest, BudgetBecomesAConfirmedSaleTakingStockOnceAndIsSoldOnce)
{
    const int orc = orcamentoDeTres();
    Venda v(*db, ctx, dialogs, clock);
    v.IniciaCupomNFCe();
    ASSERT_EQ(OrcamentoVenda::Produtos_Orcamento(*db, v, orc), R::Lido);

    // Items, prices and customer from the budget.
    const auto itens = v.AtualizaItensNFCe();
    const auto linhas = Orcamento(*db, ctx, dialogs, clock).itens(orc);
    // Fatal, since the loop below indexes both lists with the same counter.
    ASSERT_EQ(itens.size(), linhas.size());
    for (int i = 0; i < itens.size(); ++i) {
        EXPECT_EQ(itens[i].codigo, linhas[i].codigo);
        EXPECT_EQ(itens[i].descricao, linhas[i].descricao);
        EXPECT_EQ(itens[i].valorUn, linhas[i].valorUn);
        EXPECT_EQ(itens[i].qtd, linhas[i].qtd);
        EXPECT_EQ(itens[i].valorTotal, linhas[i].valorTotal);
    }
    EXPECT_EQ(v.totais().total, m("72,03"));  // 40 + 8,33 + 23,70
    EXPECT_EQ(v.cabecalho().codigoCliente, cliente);
    EXPECT_EQ(v.cabecalho().nomeCliente, "MARIA DA SILVA");
    EXPECT_EQ(db->scalar("SELECT numero_orcamento FROM tab_nfce WHERE numero = :n", {{":n", v.numero()}}).toInt(), orc);
    // Each product's stock down once.
    EXPECT_EQ(estoque("100"), Quantidade::unidades(48));
    // 40 less the 2,5 of the budget, so fractions of a unit are taken from stock too.
    EXPECT_EQ(estoque("200"), *Quantidade::parse("37,5"));
    EXPECT_EQ(estoque("300"), Quantidade::unidades(27));
    EXPECT_TRUE(dialogs.questions.isEmpty());

    // Payment and the real confirmation; the step that marks the budget runs in its transaction.
    Caixa caixa(*db, ctx, dialogs, clock);
    // The till is opened with zero and its code put into the context before the payment, so that
    // the confirmation has an open till to work with.
    caixa.IniciaCaixaValorZero();
    ctx.codcontrole = caixa.AberturaAtual().codcontrole;
    Pagamento(*db, ctx, dialogs, v.numero()).SaiCampo(Pagamento::Campo::Dinheiro, "80");
    EXPECT_EQ(Confirmacao(*db, ctx, dialogs, caixa, v.numero()).Continuar(Confirmacao::ApenasFinalizar),
              Confirmacao::Resultado::Finalizada);
    {
        Transaction t(*db);
        // It receives the number of the sale, not of the budget: the link stored in tab_nfce leads
        // from one to the other.
        OrcamentoVenda::marcaVendido(*db, v.numero());
        t.commit();
    }
    EXPECT_EQ(vendido(orc).toInt(), 1);
    // Still 48 and 27: the stock went down when the lines were read, and neither the confirmation
    // nor the sold mark takes it again.
    EXPECT_EQ(estoque("100"), Quantidade::unidades(48));
    EXPECT_EQ(estoque("300"), Quantidade::unidades(27));

    // Sold: another till cannot read it, nor can the form list it.
    EXPECT_EQ(OrcamentoVenda::confere(*db, orc), R::NaoEncontrado);
    Venda outra(*db, ctx, dialogs, clock);
    outra.IniciaCupomNFCe();
    dialogs.messages.clear();
    EXPECT_EQ(OrcamentoVenda::Produtos_Orcamento(*db, outra, orc), R::NaoEncontrado);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Orçamento não encontrado"});
    EXPECT_EQ(outra.QtdItens(), 0);
    EXPECT_TRUE(Orcamento(*db, ctx, dialogs, clock).abertos().isEmpty());
    // A sale without a budget marks nothing.
    OrcamentoVenda::marcaVendido(*db, outra.numero());
    outra.CancelaVenda();
    EXPECT_EQ(estoque("100"), Quantidade::unidades(48));
}

TEST_F(OrcamentoVendaTest, CancelledSaleGivesAllStockBackAndLeavesTheBudgetOpen)
{
    const int orc = orcamentoDeTres();
    Venda v(*db, ctx, dialogs, clock);
    const int numero = v.IniciaCupomNFCe();
    ASSERT_EQ(OrcamentoVenda::Produtos_Orcamento(*db, v, orc), R::Lido);
    // While the sale is being entered no other sale may read the budget.
    EXPECT_EQ(OrcamentoVenda::confere(*db, orc), R::EmAndamento);
    EXPECT_EQ(OrcamentoVenda::confere(*db, orc, numero), R::Lido);

    v.CancelaVenda();  // F8
    EXPECT_EQ(estoque("100"), Quantidade::unidades(50));
    EXPECT_EQ(estoque("200"), Quantidade::unidades(40));
    EXPECT_EQ(estoque("300"), Quantidade::unidades(30));
    // Cancelling removes the sale's rows altogether, and with them the link that held the budget.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_nfce").toInt(), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_itens_nfce").toInt(), 0);
    // toInt gives 0 for a null as well as for a stored 0; both count as not sold.
    EXPECT_EQ(vendido(orc).toInt(), 0);
    EXPECT_EQ(Orcamento(*db, ctx, dialogs, clock).itens(orc).size(), 3);
    EXPECT_EQ(OrcamentoVenda::confere(*db, orc), R::Lido);

    // Free again: the next sale reads it.
    Venda outra(*db, ctx, dialogs, clock);
    outra.IniciaCupomNFCe();
    EXPECT_EQ(OrcamentoVenda::Produtos_Orcamento(*db, outra, orc), R::Lido);
    EXPECT_EQ(outra.QtdItens(), 3);
}

// Whether the two tills really collide depends on timing, so the race is run eight times, each
// with a new budget.
TEST_F(OrcamentoVendaTest, TwoTillsReadingOneBudgetAtOnceOnlyOneGetsIt)
{
    constexpr int kRodadas = 8;
    for (int r = 0; r < kRodadas; ++r) {
        SCOPED_TRACE(r);
        const int orc = orcamentoDeTres();
        // Read anew in each round because the winning sale is kept and stock keeps falling. Eight
        // rounds take 24 of the 30 OLEO, so no till is asked about low stock.
        const Quantidade arroz = estoque("100");
        R resultados[2];
        QStringList mensagens[2];
        std::thread caixas[2];
        for (int c = 0; c < 2; ++c)
            caixas[c] = std::thread([&, c] {
                // Each thread needs its own connection, dialogs and context. The results go into
                // separate slots and are read after the join.
                auto conexao = shared().connect();
                ScriptedDialogs d;
                AppContext x;
                x.NOME_PC = QString("CAIXA%1").arg(c + 1);
                Venda v(*conexao, x, d, clock);
                resultados[c] = OrcamentoVenda::IniciaVendaDoOrcamento(*conexao, v, orc);
                mensagens[c] = d.messageTexts();
                // The refused till must end with no sale open, the winner with one.
                EXPECT_EQ(v.numero() != 0, resultados[c] == R::Lido);
            });
        for (auto& t : caixas)
            t.join();
        const int lidos = (resultados[0] == R::Lido) + (resultados[1] == R::Lido);
        EXPECT_EQ(lidos, 1);
        const int perdedor = resultados[0] == R::Lido ? 1 : 0;
        EXPECT_EQ(resultados[perdedor], R::EmAndamento);
        EXPECT_EQ(mensagens[perdedor], QStringList{"Este orçamento já está em uma venda em andamento"});
        EXPECT_EQ(estoque("100"), arroz - Quantidade::unidades(2));
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_nfce WHERE numero_orcamento = :o", {{":o", orc}}).toInt(), 1);
        // The refused till's empty sale is gone.
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_nfce").toInt(), r + 1);
    }
}

TEST_F(OrcamentoVendaTest, LowStockAsksPerLineAndNoTakesTheProductOut)
{
    // SAL has one unit: its first line takes it quietly, the second finds none left and asks.
    Orcamento o(*db, ctx, dialogs, clock);
    const int orc = o.NovoOrcamento();
    ASSERT_TRUE(o.IncluiItem("400", "1"));
    ASSERT_TRUE(o.IncluiItem("100", "1"));
    ASSERT_TRUE(o.IncluiItem("400", "1"));
    ASSERT_TRUE(o.Gravar("", true));
    // SAL goes from 1 to 0 on its first line and would reach -1 on the second. With yes all three
    // lines stay. With no both SAL lines go, also the one already accepted, so stock returns to 1
    // and only ARROZ is left.
    struct Caso {
        bool sim;
        int linhas;
        Quantidade sal;
    } casos[] = {{true, 3, Quantidade::unidades(-1)}, {false, 1, Quantidade::unidades(1)}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.sim);
        dialogs.questions.clear();
        Venda v(*db, ctx, dialogs, clock);
        v.IniciaCupomNFCe();
        // One answer is queued per round, matching the single question expected.
        dialogs.yesNo.enqueue(c.sim);
        ASSERT_EQ(OrcamentoVenda::Produtos_Orcamento(*db, v, orc), R::Lido);
        EXPECT_EQ(dialogs.questions, QStringList{"Aviso!|O produto SAL 1KG está negativo no estoque, deseja continuar ?"});
        EXPECT_EQ(v.QtdItens(), c.linhas);
        EXPECT_EQ(estoque("400"), c.sal);
        EXPECT_EQ(estoque("100"), Quantidade::unidades(49));
        // 2,50 + 20,00 + 2,50 with both SAL lines, or 20,00 for ARROZ alone.
        EXPECT_EQ(v.totais().total, c.sim ? m("25,00") : m("20,00"));
        // Cancelling brings SAL back to 1 from either -1 or 1, so the second round starts from the
        // same stock and finds the budget free.
        v.CancelaVenda();
        EXPECT_EQ(estoque("400"), Quantidade::unidades(1));
        EXPECT_EQ(estoque("100"), Quantidade::unidades(50));
    }
}

}  // namespace
