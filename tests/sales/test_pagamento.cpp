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

// A percentage discount is of the sale total and rounded to the cent: what is shown is owed, and
// the card takes exactly that.
TEST_F(PagamentoTest, PercentageDiscountIsWhatTheCardCovers)
{
    const struct {
        const char *total, *pct, *desconto, *restante;
    } casos[] = {
        {"38,13", "10", "3.81", "34.32"},   // 3,813
        {"15,25", "2", "0.31", "14.94"},    // 0,305: the tie goes up
        {"0,05", "10", "0.01", "0.04"},     // 0,005
        {"999,99", "33,33", "333.30", "666.69"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.total);
        const int n = venda(c.total);
        Pagamento p(*db, ctx, dialogs, n);
        ASSERT_TRUE(p.SaiCampo(C::Desconto, c.pct, true));
        EXPECT_EQ(Money::fromDb(coluna(n, "total_desconto")).toDb(2), c.desconto);
        EXPECT_EQ(p.situacao().restante.toDb(2), c.restante);
        ASSERT_TRUE(p.SaiCampo(C::Credito, QString(c.restante).replace('.', ',')));
        EXPECT_TRUE(p.situacao().restante.isZero());
        EXPECT_TRUE(p.Continuar());
    }
    // More than 100 % is refused and changes nothing.
    const int n = venda("10");
    Pagamento p(*db, ctx, dialogs, n);
    dialogs.messages.clear();
    EXPECT_FALSE(p.SaiCampo(C::Desconto, "150", true));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"O desconto não pode ser maior que 100%"});
    EXPECT_TRUE(Money::fromDb(coluna(n, "total_desconto")).isZero());
}

// Hostile amounts in every payment field: refused with a message naming the field; what was
// stored and what the screen counts stay as they were.
TEST_F(PagamentoTest, HostileAmountsChangeNothing)
{
    const int n = venda("20");
    Pagamento p(*db, ctx, dialogs, n);
    ASSERT_TRUE(p.SaiCampo(C::Dinheiro, "5"));
    const QString antes = db->scalar("SELECT CONCAT_WS('|', total_desconto, dinheiro, cartao_debito, cartao_credito, "
                                     "cheque, Pix, troco) FROM tab_nfce WHERE numero = :n",
                                     {{":n", n}})
                              .toString();
    const QString nul = QString("1") + QChar(0);
    for (const C c : {C::Desconto, C::Dinheiro, C::Debito, C::Credito, C::Cheque, C::Pix}) {
        for (const QString& h : {QString("99999999999999"), QString("1e9"), QString("NaN"), QString("%"), QString("_"),
                                 QString("'"), nul, QString::fromUtf8("\xef\xbc\x91"), QString("-5")}) {
            SCOPED_TRACE(Pagamento::nomeCampo(c).toStdString() + " " + h.toStdString());
            dialogs.messages.clear();
            EXPECT_FALSE(p.SaiCampo(c, h));
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_TRUE(dialogs.messages[0].text.contains(Pagamento::nomeCampo(c)));
            EXPECT_EQ(p.situacao().restante, m("15"));
        }
    }
    EXPECT_EQ(db->scalar("SELECT CONCAT_WS('|', total_desconto, dinheiro, cartao_debito, cartao_credito, cheque, Pix, "
                         "troco) FROM tab_nfce WHERE numero = :n",
                         {{":n", n}})
                  .toString(),
              antes);
    EXPECT_FALSE(p.Continuar());
}
