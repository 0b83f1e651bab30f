#include "common/Clock.h"
#include "common/Money.h"
#include "sales/Pagamento.h"
#include "sales/Venda.h"
#include "session/AppContext.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

Money m(const char* t) { return *Money::parse(t); }
using C = Pagamento::Campo;

class PagamentoTest : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        db->exec("DELETE FROM tab_itens_nfce");
        db->exec("DELETE FROM tab_nfce");
        db->exec("DELETE FROM tab_usuario");
        db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario) VALUES ('ANA', 'ANA')");
        ctx.COD_USUARIO = db->scalar("SELECT id_usuario FROM tab_usuario").toInt();
        ctx.NOME_PC = "CAIXA1";
    }
    // A sale of one item at `total`.
    int venda(const char* total)
    {
        Venda v(*db, ctx, dialogs, clock);
        v.IniciaCupomNFCe();
        v.IncluiItemNaVenda("X", "ITEM", m(total), Quantidade::unidades(1));
        return v.numero();
    }
    void limite(const char* pct)
    {
        db->exec("UPDATE tab_usuario SET percentual_desconto = :p", {{":p", pct ? QVariant(pct) : QVariant()}});
    }
    QVariant coluna(int n, const char* c)
    {
        return db->scalar(QString("SELECT %1 FROM tab_nfce WHERE numero = :n").arg(c), {{":n", n}});
    }

    std::unique_ptr<Database> db;
    AppContext ctx;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(10, 0))};
};

TEST_F(PagamentoTest, CashGivesChangeAndCardsNeverExceedWhatIsOwed)
{
    const int n = venda("50");
    Pagamento p(*db, ctx, dialogs, n);
    EXPECT_TRUE(p.SaiCampo(C::Dinheiro, "100,00"));
    EXPECT_EQ(p.situacao().restante, Money());
    EXPECT_EQ(p.situacao().troco, m("50"));
    EXPECT_EQ(Money::fromDb(coluna(n, "troco")), m("50"));
    EXPECT_TRUE(p.Continuar());

    // Each card-like form: above what it must cover is refused and set back to 0.
    const std::pair<C, QString> formas[] = {{C::Debito, "CARTÃO DE DÉBITO"}, {C::Credito, "CARTÃO DE CRÉDITO"},
                                            {C::Cheque, "CHEQUE"}, {C::Pix, "PIX"}};
    for (const auto& [campo, nome] : formas) {
        const int v = venda("50");
        Pagamento q(*db, ctx, dialogs, v);
        dialogs.messages.clear();
        EXPECT_FALSE(q.SaiCampo(campo, "60"));
        EXPECT_EQ(dialogs.messageTexts(),
                  QStringList{"O valor do pagamento em " + nome + " não pode ser maior que o valor restante"});
        EXPECT_EQ(q.valor(campo), Money());
        EXPECT_EQ(q.situacao().restante, m("50"));
        // A mix: 20 cash, then exactly the 30 left on this form.
        EXPECT_TRUE(q.SaiCampo(C::Dinheiro, "20"));
        EXPECT_TRUE(q.SaiCampo(campo, "30"));
        EXPECT_EQ(q.situacao().restante, Money());
        EXPECT_EQ(q.situacao().troco, Money());
    }

    // Something still owed keeps the dialog open.
    Pagamento r(*db, ctx, dialogs, venda("80"));
    r.SaiCampo(C::Dinheiro, "30");
    dialogs.messages.clear();
    EXPECT_FALSE(r.Continuar());
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Pagamento não concluido, ainda há valor a ser pago"});
    EXPECT_EQ(r.situacao().restante, m("50"));
}

TEST_F(PagamentoTest, DiscountLimits)
{
    struct Caso {
        const char* limite;  // percentual_desconto of the user; nullptr = empty
        const char* digitado;
        bool percentual;
        const char* desconto;  // what stays in the field
        QString mensagem;
    } casos[] = {
        {nullptr, "10", true, "20", ""},
        {"5", "10", true, "0", "O valor maximo de desconto para esta venda é de R$ 10,00"},
        {"5", "10,00", false, "10", ""},
        {"5", "10,01", false, "0", "O valor maximo de desconto para esta venda é de R$ 10,00"},
        {"0", "150", false, "150", ""},
        {"0", "200,01", false, "0", "O desconto não pode ser maior que o total da venda"},
        {nullptr, "abc", false, "0", "Valor inválido em \"Desconto\": \"abc\""},
        {nullptr, "-5", false, "0", "Valor inválido em \"Desconto\": \"-5\""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.limite ? c.limite : "-") + " " + c.digitado);
        limite(c.limite);
        const int n = venda("200");
        Pagamento p(*db, ctx, dialogs, n);
        dialogs.messages.clear();
        EXPECT_EQ(p.SaiCampo(C::Desconto, c.digitado, c.percentual), c.mensagem.isEmpty());
        EXPECT_EQ(p.valor(C::Desconto), m(c.desconto));
        EXPECT_EQ(Money::fromDb(coluna(n, "total_desconto")), m(c.desconto));
        EXPECT_EQ(p.situacao().restante, m("200") - m(c.desconto));
        if (c.mensagem.isEmpty())
            EXPECT_TRUE(dialogs.messages.isEmpty());
        else
            EXPECT_EQ(dialogs.messageTexts(), QStringList{c.mensagem});
    }
}

TEST_F(PagamentoTest, SurchargeAndFieldRefusals)
{
    Venda v(*db, ctx, dialogs, clock);
    v.IniciaCupomNFCe();
    v.IncluiItemNaVenda("X", "ITEM", m("20"), Quantidade::unidades(1));
    ASSERT_TRUE(v.DefineAcrescimo("5,00"));
    Pagamento p(*db, ctx, dialogs, v.numero());
    EXPECT_EQ(p.total(), m("25"));
    EXPECT_FALSE(p.SaiCampo(C::Dinheiro, "vinte"));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Valor inválido em \"Dinheiro\": \"vinte\""});
    EXPECT_EQ(p.valor(C::Dinheiro), Money());
    EXPECT_EQ(p.situacao().restante, m("25"));
}

}  // namespace
