/*
 * Checks how sellers' commissions are calculated, paid out and printed, using a real database and
 * a fixed date. The accumulated commission of a seller sets the ceiling, each accepted payment
 * becomes a numbered row, and totals, receipts and reports are drawn from those rows. One test
 * lets two connections pay at the same instant to show that the ceiling holds, and the last one
 * goes through the same payment with the screen's own buttons.
 */
#include "common/Clock.h"
#include "common/Money.h"
#include "finance/Comissoes.h"
#include "finance/screens/TfrmCadComissoes.h"
#include "session/AppContext.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <barrier>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The text must be a valid amount, since the parse result is dereferenced unchecked.
Money m(const char* t) { return *Money::parse(t); }

class ComissoesTest : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        for (const char* t : {"tab_comissoes_pagas", "tab_comissao", "tab_usuario", "tab_emitente"})
            db->exec(QString("DELETE FROM %1").arg(t));
        db->exec("INSERT INTO tab_emitente (nome, cnpj_cpf, telefone) VALUES ('LOJA DO ZE', '12345678000195', '1133334444')");
        // These amounts are the ceilings for everything paid below: 100.00 for ANA and 80.00 for
        // BIA.
        ana = vendedor("ANA", "100.00");
        bia = vendedor("BIA", "80.00");
    }
    // Creates the user and the matching commission row and returns the user's id. The accumulated
    // amount is stored as given, not worked out from the sales and the percentage.
    int vendedor(const char* nome, const char* acumulada)
    {
        const int id = db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, percents_comissao) VALUES (:n, :n, 5)",
                                {{":n", nome}})
                           .lastInsertId()
                           .toInt();
        db->exec("INSERT INTO tab_comissao (cod_vendedor, nome_vendedor, valor_total_vendas, percents_comissao, "
                 "valor_comissao_acumulada) VALUES (:c, :n, 2000, 5, :a)",
                 {{":c", id}, {":n", nome}, {":a", acumulada}});
        return id;
    }
    // Renders the report and extracts its text. Runs of spaces and line breaks are collapsed, so
    // phrases can be searched for regardless of the page layout.
    QString pdfTexto(const Impressao::Relatorio& r)
    {
        const QString pdf = dir.filePath("c.pdf");
        r.salvaPdf(pdf, 150);
        return TestEnv::runTool("pdftotext", {"-layout", pdf, "-"}).simplified();
    }

    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(10, 0))};
    QTemporaryDir dir;
    int ana = 0, bia = 0;
};

TEST(Comissoes, AccumulatedCommissionIsRoundedToTheCent)
{
    // Worked through: 1234.57 at 3.5% is 43.20995, so 43.21; 10.05 at 5% is 0.5025, so 0.50; 0.10
    // gives exactly 0.005 and rounds up to 0.01; 0.09 gives 0.0045 and falls to 0.00.
    const struct {
        const char *vendas, *pct, *comissao;
    } casos[] = {{"1234.57", "3.5", "43.21"}, {"10.05", "5", "0.50"}, {"0.10", "5", "0.01"}, {"0.09", "5", "0.00"}};
    for (const auto& c : casos)
        EXPECT_EQ(Comissoes::acumulada(m(c.vendas), m(c.pct)), m(c.comissao)) << c.vendas << " x " << c.pct;
}

TEST_F(ComissoesTest, PaymentsUpToWhatIsOwedNumberedAcrossSellers)
{
    Comissoes c(*db, dialogs, clock);
    ASSERT_TRUE(c.Pagar(ana, "30,00"));
    ASSERT_TRUE(c.Pagar(ana, "20"));
    auto t = c.totais(ana);
    EXPECT_EQ(t.pago, m("50"));
    EXPECT_EQ(t.restante, m("50"));
    // After 30 + 20 only 50 is left, so 60 is too much; the others are not positive amounts. Each
    // refusal must show exactly one message.
    for (const char* recusado : {"60,00", "abc", "0", "-5", ""}) {
        dialogs.messages.clear();
        EXPECT_FALSE(c.Pagar(ana, recusado)) << recusado;
        EXPECT_EQ(dialogs.messages.size(), 1) << recusado;
    }
    EXPECT_EQ(dialogs.messages.size(), 1);
    // Paying exactly what remains is allowed and brings the balance to zero.
    const auto a = c.Pagar(ana, "50,00");
    const auto b = c.Pagar(bia, "1.000,00");  // more than owed: refused
    const auto b2 = c.Pagar(bia, "10");
    ASSERT_TRUE(a && b2);
    EXPECT_FALSE(b);
    // Numbers run across sellers, and the refused payment in between did not use one up.
    EXPECT_EQ(*b2, *a + 1);
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT comissao_restante FROM tab_comissoes_pagas WHERE numero_pagamento = :n",
                                       {{":n", *a}})),
              Money());
    dialogs.messages.clear();
    // With nothing owed, the message differs from the one for a bad amount.
    EXPECT_FALSE(c.Pagar(ana, "1"));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Não existe comissões a ser pagas para este Vendedor"});
    EXPECT_EQ(c.pagamentos(ana).size(), 3);

    const QString comprovante = pdfTexto(c.Comprovante(ana, *a));
    for (const char* t : {"Comprovante de pagamento de comissão", "ANA", "15/12/2026", "50,00", "LOJA DO ZE"})
        EXPECT_TRUE(comprovante.contains(QString::fromUtf8(t))) << t;
    const QString todas = pdfTexto(c.RelatorioPagamentos(ana));
    EXPECT_TRUE(todas.contains("RELATÓRIO DE TODAS COMISSÕES PAGAS PARA ESTE VENDEDOR"));
    EXPECT_TRUE(todas.contains("Total: R$ 100,00")) << todas.toStdString();
    // The payments are all dated December, so a January period is empty and raises an error
    // instead of giving a blank report.
    EXPECT_THROW(c.RelatorioPagamentos(ana, std::make_pair(QDate(2026, 1, 1), QDate(2026, 1, 31))), BalcoraError);
}

TEST_F(ComissoesTest, TwoComputersPayingAtOnceNeverOverpay)
{
    const DbSettings settings = shared().settings();
    // Both threads open their connections first and meet here, so that the two payments start as
    // close together as possible.
    std::barrier<> largada(2);
    std::optional<int> pagos[2];
    auto paga = [&](int i) {
        Database conexao(settings, QString("pagador-%1").arg(i));
        conexao.open();
        ScriptedDialogs d;
        Comissoes c(conexao, d, clock);
        largada.arrive_and_wait();
        // Each payment fits within the 100 owed, but together they make 120, so one of them has to
        // see the other's row and be refused. Each thread writes only its own slot.
        pagos[i] = c.Pagar(ana, "60,00");
    };
    std::thread a(paga, 0), b(paga, 1);
    a.join();
    b.join();
    EXPECT_EQ(bool(pagos[0]) + bool(pagos[1]), 1);
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT SUM(valor_comissao_paga) FROM tab_comissoes_pagas")), m("60"));
}

TEST_F(ComissoesTest, ScreenPaysTheChosenSeller)
{
    AppContext ctx;
    // The logged-in user is BIA while the payment goes to ANA, which shows that the screen pays
    // the selected seller and not the operator.
    ctx.COD_USUARIO = bia;
    QStringList previas;
    TfrmCadComissoes tela(*db, ctx, dialogs, clock, [&](const Impressao::Relatorio& r) { previas << pdfTexto(r); });
    EXPECT_EQ(ctx.PERCENTS_COMISSAO, "5.00");
    tela.txtPesquisa->setText("AN");
    tela.btnPesquisar->click();
    ASSERT_EQ(tela.grdVendedores->model()->rowCount(), 1);
    EXPECT_EQ(tela.vendedor(), ana);
    EXPECT_EQ(tela.txtValorRestante->text(), "100,00");
    // Paying stays disabled until a payment has been started and an amount typed.
    EXPECT_FALSE(tela.btnPagar->isEnabled());
    tela.btnFazerPagamento->click();
    tela.txtValor->setText("40,00");
    ASSERT_TRUE(tela.btnPagar->isEnabled());
    tela.btnPagar->click();
    EXPECT_EQ(tela.txtTotalPago->text(), "40,00");
    EXPECT_EQ(tela.txtValorRestante->text(), "60,00");
    EXPECT_EQ(tela.grdPagamentos->model()->rowCount(), 1);
    tela.btnImprimirComprovante->click();
    ASSERT_EQ(previas.size(), 1);
    EXPECT_TRUE(previas[0].contains("40,00"));
    dialogs.messages.clear();
    // No period was filled in, so the screen asks for the dates.
    tela.btnVisualizar->click();
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Informe as datas para pesquisa"});
}

}  // namespace
