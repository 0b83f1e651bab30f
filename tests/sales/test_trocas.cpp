/*
 * Exercises product exchanges made inside a sale, against a real database connection and with
 * scripted dialogs. Each test opens a sale of one 100.00 item, adds returned goods to it by sale
 * number and checks the credit they give. Lines stay pending until they are confirmed;
 * confirmation puts the goods in stock and fixes the credit, which payment then takes as a
 * discount. Finalising the sale uses the credit up, and cancelling it undoes the exchange.
 */
#include "common/Clock.h"
#include "common/Money.h"
#include "finance/Caixa.h"
#include "printing/Formatos.h"
#include "sales/Confirmacao.h"
#include "sales/Pagamento.h"
#include "sales/Trocas.h"
#include "sales/Venda.h"
#include "session/AppContext.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

// The parsed result is dereferenced unchecked, so pass only valid literals. These use a dot for
// decimals, while the quantities and amounts typed in the tests use a comma.
Money m(const char* t) { return *Money::parse(t); }

class TrocasTest : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        // Tests count rows and read single values without a WHERE clause, so rows left by an
        // earlier test would change their results.
        for (const char* t : {"tab_trocas", "tab_itens_nfce", "tab_nfce", "tab_produtos", "tab_controle_caixa", "tab_usuario"})
            db->exec(QString("DELETE FROM %1").arg(t));
        db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, percentual_desconto) VALUES ('ANA', 'ANA', 5)");
        // With the table just emptied, the single row inserted above is the one this unfiltered
        // query finds.
        ctx.COD_USUARIO = db->scalar("SELECT id_usuario FROM tab_usuario").toInt();
        ctx.NOME_PC = "CAIXA1";
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque) VALUES "
                 "('111', 'CAMISA', 10, 5), ('222', 'MEIA', 5.50, 5), ('333', 'FIO', 3.33, 5), ('444', 'CALCA', 100, 5)");
    }
    Money estoque(const char* c)
    {
        return Money::fromDb(db->scalar("SELECT estoque FROM tab_produtos WHERE codigo_produto = :c", {{":c", c}}));
    }
    // The Venda object ends with this call; only the number goes back, and the tests reach the
    // sale through the database. The context is a parameter so that a second till can open its own
    // sale.
    int venda(AppContext& c)
    {
        Venda v(*db, c, dialogs, clock);
        v.IniciaCupomNFCe();
        v.IncluiItemNaVenda("444", "CALCA", m("100"), Quantidade::unidades(1));
        return v.numero();
    }

    std::unique_ptr<Database> db;
    AppContext ctx;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(10, 0))};
};

TEST_F(TrocasTest, CreditOfTheLinesAndTheirRefusals)
{
    const int n = venda(ctx);
    Trocas t(*db, ctx, dialogs, n);
    t.abre();
    ASSERT_TRUE(t.adiciona("111", "1"));
    ASSERT_TRUE(t.adiciona("222", "1"));
    EXPECT_EQ(Formatos::moeda(t.credito().toDb(2)), "R$ 15,50");
    // Removes the 10.00 line, the first one added, which leaves 5.50 of the 15.50.
    t.apaga(t.pendentes().first().id);
    EXPECT_EQ(t.credito(), m("5.50"));
    ASSERT_TRUE(t.adiciona("333", "1,5"));  // 4,995 to the cent
    EXPECT_EQ(t.pendentes().last().valor, m("5.00"));
    // Each bad quantity must be refused with exactly one message, hence the clearing on every
    // pass. The comma is the decimal mark, so "1,234" has three decimals.
    for (const char* qtd : {"abc", "0", "-1", "1,234", ""}) {
        dialogs.messages.clear();
        EXPECT_FALSE(t.adiciona("111", qtd)) << qtd;
        EXPECT_EQ(dialogs.messages.size(), 1) << qtd;
    }
    dialogs.messages.clear();
    EXPECT_FALSE(t.adiciona("999", "1"));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Este Produto não está Cadastrado"});
    // Nothing is in stock before the confirmation, and leaving without it discards the lines.
    EXPECT_EQ(estoque("222"), m("5"));
    t.descarta();
    EXPECT_EQ(t.credito(), Money());
}

TEST_F(TrocasTest, CreditIsNeitherLostNorUsedTwice)
{
    const int n = venda(ctx);
    {
        Trocas t(*db, ctx, dialogs, n);
        t.abre();
        ASSERT_TRUE(t.adiciona("111", "2"));
        ASSERT_TRUE(t.confirma());
        // Stock began at 5 and confirming returns 2 units.
        EXPECT_EQ(estoque("111"), m("7"));
        // A second exchange in the same sale adds to the credit.
        t.abre();
        ASSERT_TRUE(t.adiciona("222", "1"));
        ASSERT_TRUE(t.confirma());
    }
    // The till's objects are gone (a crash): the sale continued still has its credit.
    EXPECT_EQ(Trocas::creditoConfirmado(*db, n), m("25.50"));
    // Another computer opening its exchange leaves this one alone.
    AppContext outro = ctx;
    // Only the computer name differs; the user is the same.
    outro.NOME_PC = "CAIXA2";
    const int n2 = venda(outro);
    Trocas t2(*db, outro, dialogs, n2);
    t2.abre();
    ASSERT_TRUE(t2.adiciona("333", "1"));
    // Reopening on CAIXA1 must neither discard the pending line of CAIXA2 nor touch the credit
    // already confirmed.
    Trocas(*db, ctx, dialogs, n).abre();
    EXPECT_EQ(t2.pendentes().size(), 1);
    EXPECT_EQ(Trocas::creditoConfirmado(*db, n), m("25.50"));

    // The 5 % discount limit does not cut the credit.
    Pagamento p(*db, ctx, dialogs, n);
    EXPECT_EQ(p.creditoTroca(), m("25.50"));
    EXPECT_EQ(p.valor(Pagamento::Campo::Desconto), m("25.50"));
    // Typing zero is accepted, yet the discount stays at the credit of 25.50, well above the 5.00
    // that 5 % of the sale would allow.
    EXPECT_TRUE(p.SaiCampo(Pagamento::Campo::Desconto, "0"));
    EXPECT_EQ(p.valor(Pagamento::Campo::Desconto), m("25.50"));
    // 100.00 less 25.50 leaves 74.50 to pay.
    ASSERT_TRUE(p.SaiCampo(Pagamento::Campo::Dinheiro, "74,50"));
    EXPECT_TRUE(p.situacao().restante.isZero());

    Caixa caixa(*db, ctx, dialogs, clock);
    ctx.codcontrole = caixa.IniciaCaixaValorZero();
    Confirmacao c(*db, ctx, dialogs, caixa, n);
    ASSERT_EQ(c.Continuar(Confirmacao::ApenasFinalizar), Confirmacao::Resultado::Finalizada);
    EXPECT_EQ(Trocas::creditoConfirmado(*db, n), Money());
    // The till records the cash received, not the 100.00 price of the sale.
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT saldo_total FROM tab_controle_caixa")), m("74.50"));
    EXPECT_EQ(estoque("111"), m("7"));  // the goods stay back in stock
}

TEST_F(TrocasTest, CancellingTheSaleTakesTheGoodsOutAgain)
{
    const int n = venda(ctx);
    Trocas t(*db, ctx, dialogs, n);
    t.abre();
    ASSERT_TRUE(t.adiciona("111", "2"));
    ASSERT_TRUE(t.confirma());
    EXPECT_EQ(estoque("111"), m("7"));
    // Cancelling reverses the confirmed exchange: 111 goes from 7 back to 5, and its rows are
    // deleted along with the credit.
    Venda(*db, ctx, dialogs, clock).CancelaVenda(n);
    EXPECT_EQ(estoque("111"), m("5"));
    EXPECT_EQ(estoque("444"), m("5"));
    EXPECT_EQ(Trocas::creditoConfirmado(*db, n), Money());
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_trocas").toInt(), 0);
}

}  // namespace
