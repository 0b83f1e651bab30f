// The sales listing, the one sale deletion and the sales report: which sales are listed and
// their exact total, the refusals, what a deletion gives back and takes away, the payment split.
#include "common/Clock.h"
#include "reports/ListagemVendas.h"
#include "reports/RelatorioVendas.h"
#include "sales/ExclusaoVenda.h"
#include "session/AppContext.h"
#include "support/ScriptedDialogs.h"

#include "Dados.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace DadosRelatorios;

namespace {

// Every sale date and search range counts from this fixed day, so results do not depend on when
// the tests run.
const QDate kHoje(2026, 12, 15);

// Each test gets a new fixture object with its own connection, dialogs and context, but the
// database is shared. Cleaning happens in SetUp and not afterwards, so a test's rows stay until
// the next cleaning.
class Listagem : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        Upgrade::AjustaRelatorios(*db);
        limpa(*db);
    }
    // The sale numbers of a listing, in its order.
    QList<int> numeros(const ListagemVendas::Lista& l)
    {
        // The keys come from running the listing's own query, so the comparisons check the order
        // of the rows as well as which ones are there.
        QList<int> r;
        for (const QVariant& k : l.consulta.chaves(*db))
            r << k.toInt();
        return r;
    }
    // Decimals are compared as text, which also checks the stored scale: "5.000" is not "5".
    QString texto(const QString& sql, const QVariantMap& p = {}) { return db->scalar(sql, p).toString(); }

    std::unique_ptr<Database> db;
    // Answers are queued before the call that asks; messages and questions pile up across calls
    // until a test clears them.
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(kHoje, QTime(10, 0))};
    AppContext ctx;
};

}  // namespace

// Three documents share number 15, one per number column, and one sale is old enough to fall
// outside the opening listing but inside the 60 day searches.
TEST_F(Listagem, PeriodNumberAllAndCancelledListTheRightSalesWithAnExactTotal)
{
    const int recibo = venda(*db, {kHoje.addDays(-2), "Cupom não fiscal", "10.10"});
    const int nfe = venda(*db, {kHoje.addDays(-1), "NFe", "20.20", 15});
    const int nfce = venda(*db, {kHoje, "Cupom Fiscal", "30.30", 0, 15});
    const int cfe = venda(*db, {kHoje, "Cupom Fiscal", "0.10", 0, 0, 15});
    // Oldest by date but inserted fifth. The listings below expect it last, so their order follows
    // the sale number and not the date.
    const int antiga = venda(*db, {kHoje.addDays(-40), "Cupom não fiscal", "5.00"});
    // A cancelled NF-e with the same number is never found by number, nor listed by period.
    const int cancelada = venda(*db, {kHoje, "NFe cancelada", "99.00", 15, 0, 0, true});

    ListagemVendas l(*db, dialogs);
    // The opening listing reaches back at least two days but not forty, so antiga is missing here.
    const auto abertura = l.Abertura(kHoje);
    EXPECT_EQ(numeros(abertura), (QList<int>{recibo, nfe, nfce, cfe}));
    EXPECT_EQ(abertura.total_geral, Money::fromDb("60.70"));  // exact: 10.10 + 20.20 + 30.30 + 0.10

    // Blanks around the number are ignored, and one search looks at the NF-e, NFC-e and CF-e
    // numbers together.
    const auto porNumero = l.PorNumero(" 15 ");
    ASSERT_TRUE(porNumero);
    EXPECT_EQ(numeros(*porNumero), (QList<int>{nfe, nfce, cfe}));

    const auto notas = l.PorPeriodo(kHoje.addDays(-60), kHoje, ListagemVendas::Opcao::NotasFiscais);
    // The search returns an optional that is empty on refusal; ASSERT stops the test before an
    // empty one is dereferenced.
    ASSERT_TRUE(notas);
    EXPECT_EQ(numeros(*notas), QList<int>{nfe});
    // Takes in both NFC-e and CF-e sales, but not the "Cupom não fiscal" receipts.
    const auto cupons = l.PorPeriodo(kHoje.addDays(-60), kHoje, ListagemVendas::Opcao::CupomFiscal);
    ASSERT_TRUE(cupons);
    EXPECT_EQ(numeros(*cupons), (QList<int>{nfce, cfe}));
    const auto todas = l.PorPeriodo(kHoje.addDays(-60), kHoje, ListagemVendas::Opcao::TodasVendas);
    ASSERT_TRUE(todas);
    EXPECT_EQ(numeros(*todas), (QList<int>{recibo, nfe, nfce, cfe, antiga}));
    // 60.70 from the opening listing plus 5.00 from antiga; the cancelled 99.00 is not added.
    EXPECT_EQ(todas->total_geral, Money::fromDb("65.70"));
    EXPECT_EQ(numeros(l.Todas()), (QList<int>{recibo, nfe, nfce, cfe, antiga}));
    const auto canceladas = l.Canceladas();
    ASSERT_TRUE(canceladas);
    EXPECT_EQ(numeros(*canceladas), QList<int>{cancelada});
    // Successful searches show no message at all.
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messageTexts().join("\n").toStdString();
}

// The only sale is 100 days old, unnumbered and not cancelled, so every search below comes back
// empty, either for bad input or for lack of a match.
TEST_F(Listagem, RefusalsAndEmptyResultsSayWhy)
{
    venda(*db, {kHoje.addDays(-100), "Cupom não fiscal", "10.00"});
    ListagemVendas l(*db, dialogs);
    const QDate de = kHoje.addDays(-10);
    using O = ListagemVendas::Opcao;
    // Each search is wrapped in a function so that it runs inside the loop, after the messages of
    // the previous case are cleared.
    struct Caso {
        std::function<bool()> pesquisa;
        const char* mensagem;
    } casos[] = {
        {[&] { return l.PorPeriodo(QDate(), kHoje, O::TodasVendas).has_value(); }, "Escolha um período para ser pesquisado"},
        {[&] { return l.PorPeriodo(de, QDate(), O::TodasVendas).has_value(); }, "Escolha um período para ser pesquisado"},
        {[&] { return l.PorPeriodo(kHoje, de, O::TodasVendas).has_value(); }, "A data inicial não pode ser maior que a data final"},
        {[&] { return l.PorPeriodo(de, kHoje, O::Nenhuma).has_value(); }, "Escolha uma opção ao lado"},
        {[&] { return l.PorPeriodo(de, kHoje, O::NotasFiscais).has_value(); }, "Não existe notas fiscais emitidas neste período"},
        {[&] { return l.PorPeriodo(de, kHoje, O::CupomFiscal).has_value(); }, "Não existe cupons fiscais emitidos neste período"},
        {[&] { return l.PorPeriodo(de, kHoje, O::TodasVendas).has_value(); }, "Não existe vendas neste período"},
        {[&] { return l.PorNumero("").has_value(); }, "Digite o número da NFe ou do Cupom Fiscal"},
        {[&] { return l.PorNumero("12a").has_value(); }, "Digite o número da NFe ou do Cupom Fiscal"},
        {[&] { return l.PorNumero("1.5").has_value(); }, "Digite o número da NFe ou do Cupom Fiscal"},
        {[&] { return l.PorNumero("%").has_value(); }, "Digite o número da NFe ou do Cupom Fiscal"},
        {[&] { return l.PorNumero("77").has_value(); }, "Nota ou Cupom não encontrado"},
        {[&] { return l.Canceladas().has_value(); }, "Nenhuma nota ou cupom fiscal cancelado encontrado"},
    };
    for (const auto& c : casos) {
        dialogs.messages.clear();
        EXPECT_FALSE(c.pesquisa()) << c.mensagem;
        // Comparing the whole list proves that exactly one message was shown, not merely that the
        // expected one was among them.
        EXPECT_EQ(dialogs.messageTexts(), QStringList{QString::fromUtf8(c.mensagem)});
    }
}

// Selection and documents go by the sale number of the row, since the NF-e number can repeat.
TEST_F(Listagem, SelectionRulesFollowTheSaleKindAndDocumentsComeFromTheSelectedRow)
{
    // Two NF-e with number 7 (another series or environment): each row gives its own XML.
    const int a = venda(*db, {kHoje, "NFe", "1.00", 7, 0, 0, false, {}, 0, {}, "<nfe>A</nfe>"});
    const int b = venda(*db, {kHoje, "NFe", "1.00", 7, 0, 0, false, {}, 0, {}, "<nfe>B</nfe>"});
    const int nfce = venda(*db, {kHoje, "Cupom Fiscal", "1.00", 0, 9, 0, false, {}, 0, {}, "<nfce/>"});
    const int recibo = venda(*db, {kHoje, "Cupom não fiscal", "1.00"});
    ListagemVendas l(*db, dialogs);
    EXPECT_EQ(l.DocumentoDaVenda(a).xml, "<nfe>A</nfe>");
    EXPECT_EQ(l.DocumentoDaVenda(b).xml, "<nfe>B</nfe>");
    EXPECT_TRUE(l.DocumentoDaVenda(nfce).nfce);
    EXPECT_FALSE(l.DocumentoDaVenda(b).nfce);

    // The reprint caption changes with the kind of sale, and only the NF-e offers the XML and PDF
    // buttons.
    struct Caso {
        int numero;
        const char* caption;
        bool xmlPdf;
    } casos[] = {{a, "Reimprimir Nota Fiscal", true}, {nfce, "Reimprimir Cupom Fiscal", false}, {recibo, "&Imprimir DANFE", false}};
    for (const auto& c : casos) {
        const auto s = ListagemVendas::Seleciona(l.LeVenda(c.numero));
        EXPECT_EQ(s.captionReimprimir, c.caption);
        EXPECT_EQ(s.mostraXmlPdf, c.xmlPdf);
        // Deletion is offered even for fiscal sales; the refusal comes later, from
        // ExclusaoVenda::Apagar.
        EXPECT_TRUE(s.mostraEmail && s.mostraReimprimir && s.apagar);
    }
    EXPECT_TRUE(l.LeVenda(nfce).temDocumentoFiscal());
    EXPECT_FALSE(l.LeVenda(recibo).temDocumentoFiscal());
}

// The sale belongs to seller A but is deleted by user B, so a commission taken from the wrong
// person would show in the final figures.
TEST_F(Listagem, DeletionGivesBackWhatTheSaleTookAndReducesItsOwnSellersCommission)
{
    const int vendedor = usuario(*db, "T_A", "VENDEDOR A", false);
    const int outro = usuario(*db, "T_B", "VENDEDOR B", true);
    // Both rows start consistent: 3.5 % of 1000.00 is 35.00 and 5 % of 500.00 is 25.00.
    db->exec("INSERT INTO tab_comissao (cod_vendedor, nome_vendedor, valor_total_vendas, percents_comissao, "
             "valor_comissao_acumulada) VALUES (:a, 'VENDEDOR A', 1000.00, 3.50, 35.00), (:b, 'VENDEDOR B', 500.00, 5, 25.00)",
             {{":a", vendedor}, {":b", outro}});
    produto(*db, "7891000000001", "ARROZ", "10.000");
    // This code sits inside the label 2123456012345 sold below, right after its first digit.
    produto(*db, "123456", "QUEIJO", "5.000");
    // Sold: 2.5 of rice, and cheese through a scale label whose inner code is the product's.
    Venda v{kHoje, "Cupom não fiscal", "65.43"};
    v.codUsuario = vendedor;
    v.usuario = "VENDEDOR A";
    const int n = venda(*db, v);
    // venda writes one amount to all total columns, so the gross value and discount are set apart
    // here: 70.43 − 5.00 = 65.43. The prazo and fiado values lead to the "venda a prazo" wording
    // of the question.
    db->exec("UPDATE tab_nfce SET valor_total_nota = 70.43, total_desconto = 5.00, prazo = 'prazo', fiado = 'prazo' "
             "WHERE numero = :n",
             {{":n", n}});
    item(*db, n, "7891000000001", "ARROZ", "2.500", "10.00");
    item(*db, n, "2123456012345", "QUEIJO", "0.450", "100.00");
    // The instalments add up to the sale, 30.00 + 35.43 = 65.43, and neither is received; a
    // received one would make Apagar refuse.
    db->exec("INSERT INTO tab_parcelas_prontas (numero, numero_parcela, valor_parcela, parcela_status) VALUES "
             "(:n, 1, 30.00, 'NAO'), (:n2, 2, 35.43, 'NAO')",
             {{":n", n}, {":n2", n}});

    ctx.COD_USUARIO = outro;  // deleted by B
    // The answer has to be queued before Apagar runs, because the question is asked inside it.
    dialogs.yesNo.enqueue(true);
    EXPECT_EQ(ExclusaoVenda(*db, ctx, dialogs, clock).Apagar(n), ExclusaoVenda::Resultado::Apagada);
    EXPECT_EQ(dialogs.questions,
              QStringList{"Aviso!|Esta venda consta um lançamento no contas a receber pois é uma venda a prazo, se apagar "
                          "esta venda ira apagar do contas a receber, deseja realmente apagar esta venda e voltar o estoque "
                          "dos produtos ?"});
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Venda apagada com sucesso"});
    // Exactly what it took; the label took nothing and gives nothing.
    EXPECT_EQ(texto("SELECT estoque FROM tab_produtos WHERE codigo_produto = '7891000000001'"), "12.500");
    // Matching the label to its inner code would wrongly add 0.450 and give 5.450.
    EXPECT_EQ(texto("SELECT estoque FROM tab_produtos WHERE codigo_produto = '123456'"), "5.000");
    // A's commission: (1000.00 − (70.43 − 5.00)) × 3.5 % = 934.57 → 32.71; B untouched.
    EXPECT_EQ(texto("SELECT CONCAT(valor_total_vendas, '/', valor_comissao_acumulada) FROM tab_comissao WHERE cod_vendedor = :v",
                    {{":v", vendedor}}),
              "934.57/32.71");
    EXPECT_EQ(texto("SELECT CONCAT(valor_total_vendas, '/', valor_comissao_acumulada) FROM tab_comissao WHERE cod_vendedor = :v",
                    {{":v", outro}}),
              "500.00/25.00");
    // Instalments and items must go with the sale, or they would remain under a number that no
    // longer exists.
    for (const char* sql : {"SELECT COUNT(*) FROM tab_parcelas_prontas WHERE numero = :n",
                            "SELECT COUNT(*) FROM tab_itens_nfce WHERE numero_nota = :n", "SELECT COUNT(*) FROM tab_nfce WHERE numero = :n"})
        EXPECT_EQ(db->scalar(sql, {{":n", n}}).toInt(), 0) << sql;
}

// Each refusal must leave the sale and the stock as they were, which the counts at the end confirm
// for all cases together.
TEST_F(Listagem, DeletionIsRefusedForFiscalDocumentsSalesBeingEnteredAndReceivedInstalments)
{
    produto(*db, "1", "ARROZ", "10.000");
    // Gives every sale one unit of the same product, so a deletion that slipped through would
    // raise the stock above 10.000.
    const auto comItem = [&](Venda v) {
        const int n = venda(*db, v);
        item(*db, n, "1", "ARROZ", "1.000", "1.00");
        return n;
    };
    const int nfce = comItem({kHoje, "Cupom Fiscal", "1.00", 0, 31});
    const int nfe = comItem({kHoje, "NFe", "1.00", 32});
    const int cfe = comItem({kHoje, "Cupom Fiscal", "1.00", 0, 0, 33});
    const int chave = comItem({kHoje, "Cupom não fiscal", "1.00"});
    // This sale has no document number and is typed as a plain receipt; the value in
    // arquivo_trasmitido alone makes it count as a fiscal document.
    db->exec("UPDATE tab_nfce SET arquivo_trasmitido = '35261211222333000181650010000000341000000345' WHERE numero = :n",
             {{":n", chave}});
    const int lancando = comItem({kHoje, "", "1.00"});
    const int recebida = comItem({kHoje, "Cupom não fiscal", "1.00"});
    // One received instalment out of two is enough to block the whole sale.
    db->exec("INSERT INTO tab_parcelas_prontas (numero, numero_parcela, valor_parcela, parcela_status, recebido) VALUES "
             "(:n, 1, 0.50, 'SIM', 0.50), (:n2, 2, 0.50, 'NAO', 0)",
             {{":n", recebida}, {":n2", recebida}});
    // This one could be deleted; it stays only because the user answers no.
    const int recusadaNao = comItem({kHoje, "Cupom não fiscal", "1.00"});

    struct Caso {
        int numero;
        const char* mensagem;
    } casos[] = {{nfce, ExclusaoVenda::kDocumentoFiscal},    {nfe, ExclusaoVenda::kDocumentoFiscal},
                 {cfe, ExclusaoVenda::kDocumentoFiscal},     {chave, ExclusaoVenda::kDocumentoFiscal},
                 {lancando, ExclusaoVenda::kEmLancamento},   {recebida, ExclusaoVenda::kParcelasRecebidas},
                 {999999, ExclusaoVenda::kNaoEncontrada}};
    for (const auto& c : casos) {
        dialogs.messages.clear();
        EXPECT_EQ(ExclusaoVenda(*db, ctx, dialogs, clock).Apagar(c.numero), ExclusaoVenda::Resultado::Recusada) << c.mensagem;
        EXPECT_EQ(dialogs.messageTexts(), QStringList{QString::fromUtf8(c.mensagem)});
    }
    // Refusals are decided before the confirmation, so the user is never asked about a sale that
    // cannot be deleted.
    EXPECT_TRUE(dialogs.questions.isEmpty());
    dialogs.messages.clear();
    dialogs.yesNo.enqueue(false);
    // Answering no has its own result, NaoConfirmada, distinct from Recusada.
    EXPECT_EQ(ExclusaoVenda(*db, ctx, dialogs, clock).Apagar(recusadaNao), ExclusaoVenda::Resultado::NaoConfirmada);
    EXPECT_EQ(dialogs.questions, QStringList{"Aviso!|Deseja apagar a venda e voltar o estoque dos produtos ?"});
    // The seven are the six refused sales plus the unconfirmed one; 999999 never had a row.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_nfce").toInt(), 7);
    EXPECT_EQ(texto("SELECT estoque FROM tab_produtos"), "10.000");
    // The question's wording depends on the kind of credit: this pair of values speaks of "uma
    // venda fiado" instead of "uma venda a prazo".
    EXPECT_EQ(ExclusaoVenda::Pergunta("prazo", "fiado").contains("uma venda fiado, se apagar"), true);
}

// Two valid sales of 50.00 and 30.00 feed both the report and the payment split, so the two must
// agree on 80.00.
TEST_F(Listagem, SalesReportBySellerAndThePaymentSplitLessChange)
{
    const int a = usuario(*db, "T_A", "ANA", true);
    const int b = usuario(*db, "T_B", "BETO", true);
    Venda va{kHoje.addDays(-3), "Cupom não fiscal", "50.00"};
    va.usuario = "ANA";
    va.codUsuario = a;
    const int n1 = venda(*db, va);
    Venda vb{kHoje.addDays(-2), "NFe", "30.00", 40};
    vb.usuario = "BETO";
    vb.codUsuario = b;
    const int n2 = venda(*db, vb);
    // Falls inside the period and carries ANA's name, so only its cancellation keeps it out of her
    // total and row count.
    Venda vc{kHoje, "Cupom Fiscal", "20.00", 0, 0, 0, true};
    vc.usuario = "ANA";
    venda(*db, vc);  // cancelled: left out everywhere
    // 50.00 paid with 60.00 in cash (10.00 change); the NF-e by card, Pix and on account.
    db->exec("UPDATE tab_nfce SET dinheiro = 60.00, troco = 10.00 WHERE numero = :n", {{":n", n1}});
    // The cash that venda filled in is reset to 0, otherwise it would be counted twice. The other
    // forms add up to the sale: 5 + 6 + 7 + 8 + 4 = 30.00.
    db->exec("UPDATE tab_nfce SET dinheiro = 0, cartao_debito = 5.00, cartao_credito = 6.00, cheque = 7.00, Pix = 8.00, "
             "outros = 4.00 WHERE numero = :n",
             {{":n", n2}});

    RelatorioVendas r(*db, dialogs);
    EXPECT_TRUE(r.Usuarios().contains("ANA"));
    // With no seller given, the sales of ANA and BETO both count.
    const auto todos = r.Continuar(kHoje.addDays(-10), kHoje, QString());
    ASSERT_TRUE(todos);
    EXPECT_EQ(todos->linhas, 2);
    // The total is shown in Brazilian format, with a decimal comma.
    EXPECT_EQ(RelatorioVendas::textoTotal(todos->total_geral), "Valor total das vendas R$ 80,00");
    const auto ana = r.Continuar(kHoje.addDays(-10), kHoje, "ANA");
    ASSERT_TRUE(ana);
    EXPECT_EQ(ana->linhas, 1);
    EXPECT_EQ(ana->total_geral, Money::fromDb("50.00"));

    const auto f = r.FormasPagamento(kHoje.addDays(-10), kHoje);
    // Cash is net of change: 60.00 received − 10.00 returned = 50.00. Using the received amount
    // would push the split above the 80.00 sold.
    EXPECT_EQ(f.dinheiro, Money::fromDb("50.00"));
    EXPECT_EQ(f.cartao_debito, Money::fromDb("5.00"));
    EXPECT_EQ(f.cartao_credito, Money::fromDb("6.00"));
    EXPECT_EQ(f.cheque, Money::fromDb("7.00"));
    EXPECT_EQ(f.Pix, Money::fromDb("8.00"));
    // The amount on account is read from the outros column. All six forms together give 50 + 5 + 6
    // + 7 + 8 + 4 = 80.00.
    EXPECT_EQ(f.prazo, Money::fromDb("4.00"));

    // Missing dates, a reversed range and an empty result each give their own message. BETO's sale
    // is two days old, so a range starting yesterday misses it.
    for (const auto& [ini, fin, usuario, mensagem] :
         std::vector<std::tuple<QDate, QDate, QString, QString>>{
             {QDate(), kHoje, "", "Informe as datas para pesquisa"},
             {kHoje, kHoje.addDays(-1), "", "A data inicial não pode ser maior que a data final"},
             {kHoje.addDays(-1), kHoje, "BETO", "Nenhuma venda encontrada"}}) {
        dialogs.messages.clear();
        EXPECT_FALSE(r.Continuar(ini, fin, usuario));
        EXPECT_EQ(dialogs.messageTexts(), QStringList{mensagem});
    }
}
