/*
 * Exercises the closing of a sale through Confirmacao::Continuar and checks what lands in the
 * sale, register and commission tables. The fixture empties the tables, creates one seller and
 * opens a register with zero; a test then builds a paid sale, makes a Confirmacao for its number
 * and calls Continuar with the chosen option. Venda, Pagamento and Confirmacao are separate
 * objects, so the database rows and the sale number carry the state from one step to the next.
 */
#include "common/Clock.h"
#include "common/Errors.h"
#include "common/Money.h"
#include "finance/Caixa.h"
#include "sales/Confirmacao.h"
#include "sales/Pagamento.h"
#include "sales/Venda.h"
#include "session/AppContext.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

// Dereferences the parse result unchecked, so pass only literals that Money::parse accepts.
Money m(const char* t) { return *Money::parse(t); }

class ConfirmacaoTest : public SharedDbTest {
protected:
    // The order matters: the user row must exist before its id goes into ctx, and the register
    // must be open before its codcontrole can be read.
    void SetUp() override
    {
        db = shared().connect();
        for (const char* t : {"tab_itens_nfce", "tab_parcelas_prontas", "tab_nfce", "tab_controle_caixa", "tab_comissao",
                              "tab_comissoes_pagas", "tab_usuario"})
            db->exec(QString("DELETE FROM %1").arg(t));
        db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, cargo_usuario, percents_comissao) "
                 "VALUES ('ANA', 'ANA', 'Vendedor', 2)");
        // Needs no WHERE, because the table was emptied above and holds just the row inserted
        // here.
        ctx.COD_USUARIO = db->scalar("SELECT id_usuario FROM tab_usuario").toInt();
        ctx.USUARIO = "ANA";
        ctx.CARGO = "Vendedor";
        ctx.PERCENTS_COMISSAO = "2.00";
        ctx.NOME_PC = "CAIXA1";
        caixaPtr = std::make_unique<Caixa>(*db, ctx, dialogs, clock);
        caixaPtr->IniciaCaixaValorZero();
        // registro() filters by this codcontrole, so the tests read the opening made here and no
        // other.
        ctx.codcontrole = caixaPtr->AberturaAtual().codcontrole;
    }
    // A sale of `total` paid with `dinheiro` in cash.
    int vendaPaga(const char* total, const char* dinheiro)
    {
        // Leaves the sale paid but not confirmed, with tipopedido still empty. The cash may exceed
        // the total, giving change, or fall short of it.
        Venda v(*db, ctx, dialogs, clock);
        v.IniciaCupomNFCe();
        v.IncluiItemNaVenda("X", "ITEM", m(total), Quantidade::unidades(1));
        Pagamento p(*db, ctx, dialogs, v.numero());
        p.SaiCampo(Pagamento::Campo::Dinheiro, dinheiro);
        return v.numero();
    }
    Money registro(const char* coluna)
    {
        // The column name is spliced into the SQL because a bound value cannot stand for an
        // identifier.
        return Money::fromDb(db->scalar(QString("SELECT %1 FROM tab_controle_caixa WHERE codcontrole = :c").arg(coluna),
                                        {{":c", ctx.codcontrole}}));
    }
    QVariant venda(int n, const char* coluna)
    {
        return db->scalar(QString("SELECT %1 FROM tab_nfce WHERE numero = :n").arg(coluna), {{":n", n}});
    }

    // Members are destroyed in reverse order, so caixaPtr goes before the clock, dialogs, context
    // and database it was built from.
    std::unique_ptr<Database> db;
    AppContext ctx;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(11, 0))};
    std::unique_ptr<Caixa> caixaPtr;
};

TEST_F(ConfirmacaoTest, ReceiptBooksRegisterOperatorAndCommissionOnce)
{
    // The seller starts with 100 sold at 2%. The sale of 50 brings the total to 150 and the
    // accumulated commission to 3, which is 2% of 150.
    db->exec("INSERT INTO tab_comissao (cod_vendedor, nome_vendedor, valor_total_vendas, percents_comissao) "
             "VALUES (:c, 'ANA', 100, 2)", {{":c", ctx.COD_USUARIO}});
    // Payments 1 and 2 start with 1 and 3 owed. The sale adds 2% of 50, which is 1, so payment 2
    // ends at 4.
    db->exec("INSERT INTO tab_comissoes_pagas (id_comissao_paga, comissao_restante, numero_pagamento) "
             "VALUES (:c, 1, 1), (:c, 3, 2)", {{":c", ctx.COD_USUARIO}});
    const int n = vendaPaga("50", "100");
    Confirmacao c(*db, ctx, dialogs, *caixaPtr, n);
    EXPECT_EQ(c.Continuar(Confirmacao::Comprovante), Confirmacao::Resultado::ImprimirRecibo);
    EXPECT_EQ(c.ACAO_BOTAO, "Comprovante de Venda");
    // Yes to "Deseja fazer emissão fiscal?" and a second choice: nothing is counted again.
    EXPECT_EQ(c.Continuar(Confirmacao::ApenasFinalizar), Confirmacao::Resultado::Finalizada);

    EXPECT_EQ(registro("dinheiro"), m("50"));  // 100 paid, 50 change
    // If the second Continuar booked the sale again, the register would read 100 here and the
    // seller's total below 200.
    EXPECT_EQ(registro("saldo_total"), m("50"));
    EXPECT_EQ(venda(n, "tipopedido").toString(), "Cupom não fiscal");
    EXPECT_EQ(Money::fromDb(venda(n, "total_com_desconto")), m("50"));
    EXPECT_EQ(venda(n, "nome_usuario").toString(), "ANA");
    EXPECT_EQ(venda(n, "tipo_usuario").toString(), "Vendedor");
    EXPECT_EQ(venda(n, "NFCecancelado").toInt(), 0);
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT valor_total_vendas FROM tab_comissao")), m("150"));
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT valor_comissao_acumulada FROM tab_comissao")), m("3"));
    // Only the last payment row carries the new commission owed.
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT comissao_restante FROM tab_comissoes_pagas WHERE numero_pagamento = 2")), m("4"));
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT comissao_restante FROM tab_comissoes_pagas WHERE numero_pagamento = 1")), m("1"));
}

TEST_F(ConfirmacaoTest, OnAccountSaleAndSellerWithoutCommissionRow)
{
    const int n = vendaPaga("80", "30");
    // The 50 that the 30 in cash does not cover is put on account directly in the row.
    db->exec("UPDATE tab_nfce SET outros = 50, prazo = 'prazo' WHERE numero = :n", {{":n", n}});
    Confirmacao c(*db, ctx, dialogs, *caixaPtr, n);
    // Nothing on account is closed before its instalments are stored.
    EXPECT_EQ(c.Continuar(Confirmacao::ApenasFinalizar), Confirmacao::Resultado::Recusado);
    EXPECT_EQ(venda(n, "tipopedido").toString(), "");
    // One instalment of 50 matches the amount on account, and the same Confirmacao object now
    // accepts the sale it refused.
    db->exec("INSERT INTO tab_parcelas_prontas (numero, numero_parcela, valor_parcela, parcela_status) VALUES (:n, 1, 50, 'NAO')",
             {{":n", n}});
    EXPECT_EQ(c.Continuar(Confirmacao::ApenasFinalizar), Confirmacao::Resultado::Finalizada);
    EXPECT_EQ(dialogs.messageTexts().last(), "Venda Finalizada");
    // Only the down payment enters the register.
    EXPECT_EQ(registro("saldo_total"), *Money::parse("30"));
    EXPECT_EQ(registro("dinheiro"), *Money::parse("30"));
    EXPECT_EQ(venda(n, "tipopedido").toString(), "Cupom não fiscal");
    // A seller without a commission row does not stop the closing, and no row is created for them.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_comissao").toInt(), 0);
}

TEST_F(ConfirmacaoTest, FailureLeavesTheSaleAsItWas)
{
    const int n = vendaPaga("50", "50");
    caixaPtr->FechamentoCaixa();  // another window closed the register meanwhile
    Confirmacao c(*db, ctx, dialogs, *caixaPtr, n);
    EXPECT_THROW(c.Continuar(Confirmacao::Comprovante), BalcoraError);
    // A successful receipt fills these three columns, as the first test shows, so finding them
    // unset proves that the exception left nothing half written.
    EXPECT_EQ(venda(n, "tipopedido").toString(), "");
    EXPECT_TRUE(venda(n, "nome_usuario").isNull());
    EXPECT_TRUE(venda(n, "total_com_desconto").isNull());
}

TEST_F(ConfirmacaoTest, SaleWithFiscalDocumentRefusesReceiptAndPlainClose)
{
    const int n = vendaPaga("50", "50");
    db->exec("UPDATE tab_nfce SET numeroNFCe = 12 WHERE numero = :n", {{":n", n}});
    Confirmacao c(*db, ctx, dialogs, *caixaPtr, n);
    EXPECT_EQ(c.Continuar(Confirmacao::Comprovante), Confirmacao::Resultado::Recusado);
    EXPECT_TRUE(dialogs.messageTexts().last().startsWith("Opção bloqueada"));
    EXPECT_EQ(c.Continuar(Confirmacao::ApenasFinalizar), Confirmacao::Resultado::Recusado);
    EXPECT_TRUE(dialogs.messageTexts().last().startsWith("Esta venda tem uma emissão de documento fiscal"));
    // Neither refusal reached the register: its balance is still the zero it was opened with.
    EXPECT_EQ(registro("saldo_total"), Money());
    EXPECT_EQ(venda(n, "tipopedido").toString(), "");
}

// A sale whose offline NFC-e waits for the authority is not issued again: the accented state is
// compared as the text it is.
TEST_F(ConfirmacaoTest, OfflineNfceIsNotIssuedAgain)
{
    const int n = vendaPaga("50", "50");
    db->exec("UPDATE tab_nfce SET tipopedido = 'Contingência' WHERE numero = :n", {{":n", n}});
    Confirmacao c(*db, ctx, dialogs, *caixaPtr, n);
    EXPECT_EQ(c.Continuar(Confirmacao::EmitirNFCe), Confirmacao::Resultado::Recusado);
    EXPECT_EQ(dialogs.messageTexts().last(), "Já foi emitido um cupom fiscal para esta venda, não é possivel emitir novamente");
    EXPECT_EQ(venda(n, "tipopedido").toString(), "Contingência");
}

}  // namespace
