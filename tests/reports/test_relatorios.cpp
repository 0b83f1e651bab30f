// The printed reports read back from their PDF, the sales workbook unzipped, and the product,
// outputs/inputs and purchases-per-customer reports with their edge cases.
#include "common/Clock.h"
#include "reports/ComprasCliente.h"
#include "reports/ListagemVendas.h"
#include "reports/PlanilhaVendas.h"
#include "reports/RelatorioVendas.h"
#include "reports/RelatoriosProdutos.h"
#include "reports/SaidasEntradas.h"
#include "support/ScriptedDialogs.h"

#include "Dados.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace DadosRelatorios;

namespace {

// The reports' "today" is fixed, so dates such as 14/12/2026 can be written into the expected
// text.
const QDate kHoje(2026, 12, 15);

// Gives the tests a cleaned database, scripted dialogs, a clock that stands still and a temporary
// folder for their files. The helpers turn a report into searchable text and a query into a list
// of keys or descriptions.
class Relatorios : public SharedDbTest {
protected:
    void SetUp() override
    {
        // The cleaning comes last in the set-up. Row counts, totals and "nothing found" messages
        // below are absolute figures, so a sale or product left by an earlier test would change
        // them.
        db = shared().connect();
        Upgrade::AjustaRelatorios(*db);
        limpa(*db);
    }
    // The text of the report's PDF, lines with their spacing squeezed.
    QString pdf(const Impressao::Relatorio& r)
    {
        // The counter rises before it is used, giving r1.pdf, r2.pdf and so on, so a test that
        // prints several reports does not write over its own files.
        const QString caminho = pasta.filePath(QString("r%1.pdf").arg(++n_));
        r.salvaPdf(caminho, 150);
        // The layout option keeps a table row on one line but pads the columns with runs of
        // spaces. Squeezing these to one space lets a row be searched as "14/12/2026 0,00 0,00".
        // Line breaks are not in the pattern and stay, so a match cannot join two rows.
        return TestEnv::runTool("pdftotext", {"-layout", caminho, "-"}).replace(QRegularExpression("[ \\t]+"), " ");
    }
    QStringList chaves(const Consulta& c)
    {
        QStringList r;
        for (const QVariant& k : c.chaves(*db))
            r << k.toString();
        return r;
    }
    // Keeps the order in which the query returns its rows, which is what the sorting checks
    // compare.
    QStringList descricoes(const Consulta& c)
    {
        QStringList r;
        QSqlQuery q = c.linhas(*db);
        while (q.next())
            r << q.value("descricao").toString();
        return r;
    }

    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
    // The seconds matter too: the suggested workbook name is built from this moment and ends in
    // 15-12-2026_10-30-05.
    FixedClock clock{QDateTime(kHoje, QTime(10, 30, 5))};
    QTemporaryDir pasta;
    int n_ = 0;
};

}  // namespace

TEST_F(Relatorios, PeriodReportAndPaymentSummaryPrintTheirLinesAndTotals)
{
    const int a = venda(*db, {kHoje.addDays(-1), "Cupom não fiscal", "1234.56"});
    venda(*db, {kHoje, "NFe", "0.44", 12});
    // Moves this sale's payment from cash to Pix and adds a discount and a surcharge, so its
    // printed row has figures in columns the other sale leaves at 0,00. The sale's total is not
    // touched: 1.234,56 is still expected in the last column.
    db->exec("UPDATE tab_nfce SET Pix = 1234.56, dinheiro = 0, total_desconto = 1.50, acrescimo = 0.25 WHERE numero = :n", {{":n", a}});
    ListagemVendas l(*db, dialogs);
    const auto lista = l.Abertura(kHoje);
    const QString t = pdf(ListagemVendas::RelatorioPeriodo(*db, lista.consulta, lista.total_geral, kHoje));
    EXPECT_TRUE(t.contains("Relatório de Vendas por período")) << t.toStdString();
    EXPECT_TRUE(t.contains("Data Venda Dinheiro Debito Credito Cheque Prazo PIX Desconto Acréscimo Total da Venda"));
    EXPECT_TRUE(t.contains("14/12/2026 0,00 0,00 0,00 0,00 0,00 1.234,56 1,50 0,25 1.234,56")) << t.toStdString();
    EXPECT_TRUE(t.contains("15/12/2026 0,44 0,00 0,00 0,00 0,00 0,00 0,00 0,00 0,44"));
    // 1234.56 + 0.44 = 1235.00, which also shows the thousands separator and the two decimals.
    EXPECT_TRUE(t.contains("Total Geral das Vendas Pesquisadas R$ 1.235,00"));
    EXPECT_TRUE(t.contains("Relatório Gerado em 15/12/2026"));

    // Two of the payment forms are set; one left alone, PRAZO, must still print, as R$ 0,00.
    RelatorioVendas::Formas f;
    f.dinheiro = Money::fromDb("1000.5");
    f.Pix = Money::fromDb("2.25");
    const QString s = pdf(RelatorioVendas::RelatorioFormas(f, kHoje.addDays(-30), kHoje));
    EXPECT_TRUE(s.contains("Valores das Vendas")) << s.toStdString();
    // November has 30 days, so 30 days before 15/12 is 15/11.
    EXPECT_TRUE(s.contains("No Periodo de 15/11/2026 a 15/12/2026"));
    EXPECT_TRUE(s.contains("DINHEIRO R$ 1.000,50"));
    EXPECT_TRUE(s.contains("PIX R$ 2,25"));
    EXPECT_TRUE(s.contains("PRAZO R$ 0,00"));
}

TEST_F(Relatorios, TheSalesWorkbookHasTheHeadingsFormatsAndOneRowPerSale)
{
    const int a = venda(*db, {kHoje, "Cupom não fiscal", "12.34"});
    venda(*db, {kHoje, "Cupom não fiscal", "5.00"});
    db->exec("UPDATE tab_nfce SET cartao_credito = 7.5 WHERE numero = :n", {{":n", a}});
    ListagemVendas l(*db, dialogs);
    const auto lista = l.Abertura(kHoje);
    // The queued answer to the save dialog has no extension; the export must add ".xlsx" and
    // return the full name.
    dialogs.saveFiles.enqueue(pasta.filePath("vendas"));
    QString aberto;
    // Takes the place of opening the workbook: it records the path it is given and reports
    // success, so no spreadsheet program is started.
    const QString arquivo = PlanilhaVendas::Executa(*db, dialogs, clock, lista.consulta, lista.linhas, [&](const QString& p) {
        aberto = p;
        return true;
    });
    EXPECT_EQ(arquivo, pasta.filePath("vendas.xlsx"));
    EXPECT_EQ(aberto, arquivo);
    EXPECT_TRUE(dialogs.lastSuggestedPath.endsWith("RelatorioVendas15-12-2026_10-30-05.xlsx")) << dialogs.lastSuggestedPath.toStdString();
    EXPECT_EQ(dialogs.waits, QStringList{"Aguarde exportando vendas para o Excel..."});

    // An .xlsx file is a zip archive, and unzip with -p writes one member to standard output. A
    // heading may be stored in the sheet itself or in the shared strings, so the two are joined
    // before the headings are looked for.
    const QString folha = TestEnv::runTool("unzip", {"-p", arquivo, "xl/worksheets/sheet1.xml"});
    const QString textos = folha + TestEnv::runTool("unzip", {"-p", arquivo, "xl/sharedStrings.xml"});
    const QString estilos = TestEnv::runTool("unzip", {"-p", arquivo, "xl/styles.xml"});
    for (const char* h : {"Data da Venda", "Dinheiro", "Cartao de Debito", "Cartao de Credito", "Cheque", "Pix", "Prazo",
                          "Desconto", "Acréscimo", "Total da Compra", "Total da Venda"})
        EXPECT_TRUE(textos.contains(QString::fromUtf8(h))) << h;
    EXPECT_TRUE(estilos.contains("formatCode=\"0.00\""));
    EXPECT_TRUE(estilos.contains("formatCode=\"dd/mm/yyyy\""));
    EXPECT_EQ(folha.count("<row "), 3);  // the headings and two sales
    // The amounts must be numeric cells with a decimal point, not text such as "12,34", or the
    // spreadsheet could not add them up.
    EXPECT_TRUE(folha.contains("<v>12.34</v>"));
    EXPECT_TRUE(folha.contains("<v>7.5</v>"));

    // Nothing listed: nothing written, nothing asked.
    dialogs.waits.clear();
    // The row count passed is 0, so the export returns an empty path before showing its wait
    // notice, although the query itself would still find sales.
    EXPECT_TRUE(PlanilhaVendas::Executa(*db, dialogs, clock, lista.consulta, 0, {}).isEmpty());
    EXPECT_TRUE(dialogs.waits.isEmpty());
}

TEST_F(Relatorios, ProductQueriesFollowTheBoxAndTheirMessages)
{
    // Inserted in neither code nor name order, so that sorting shows: with the box off CAFE comes
    // before ACUCAR, and with it on the names are alphabetical.
    produto(*db, "3", "CAFE", "0.000", "1.000");
    produto(*db, "1", "ACUCAR", "-2.000", "0");
    produto(*db, "2", "BANANA", "5.000", "5.000");  // minimum equal to stock: critical
    produto(*db, "4", "ZIMBRO", "9.000", "1.000");
    RelatoriosProdutos r(*db, dialogs);
    using O = RelatoriosProdutos::Opcao;
    // Sold out means a stock of zero or less: CAFE has 0 and ACUCAR has -2.
    EXPECT_EQ(descricoes(*r.Seleciona(O::Esgotado, false)), (QStringList{"CAFE", "ACUCAR"}));
    EXPECT_EQ(descricoes(*r.Seleciona(O::Esgotado, true)), (QStringList{"ACUCAR", "CAFE"}));
    // Critical means stock not above the minimum: -2 against 0, 5 against 5 and 0 against 1 are
    // in, while ZIMBRO with 9 against 1 is out. Sold-out products can therefore be critical as
    // well.
    EXPECT_EQ(descricoes(*r.Seleciona(O::Critico, true)), (QStringList{"ACUCAR", "BANANA", "CAFE"}));
    EXPECT_EQ(descricoes(*r.Seleciona(O::Todos, true)), (QStringList{"ACUCAR", "BANANA", "CAFE", "ZIMBRO"}));

    const QString t = pdf(RelatoriosProdutos::Esgotado(*db, *r.Seleciona(O::Esgotado, false)));
    EXPECT_TRUE(t.contains("RELATÓRIO DOS PRODUTOS COM ESTOQUE ESGOTADO")) << t.toStdString();
    EXPECT_TRUE(t.contains("Código Descrição Preço Compra Preço Venda Estoque NCM Fornecedor"));
    // The stock -2.000 prints as "-2", without its empty decimals. The prices, the NCM and the
    // supplier were not given above: they are what the produto helper fills in.
    EXPECT_TRUE(t.contains("1 ACUCAR 1,00 2,00 -2 21069090 ATACADO")) << t.toStdString();
    EXPECT_TRUE(pdf(RelatoriosProdutos::Geral(*db, *r.Seleciona(O::Todos, false))).contains("RELATÓRIO GERAL DE TODOS OS PRODUTOS CADASTRADOS"));
    EXPECT_TRUE(pdf(RelatoriosProdutos::Critico(*db, *r.Seleciona(O::Critico, false))).contains("2 BANANA 1,00 2,00 5 21069090 ATACADO"));

    db->exec("DELETE FROM tab_produtos");
    struct Caso {
        O opcao;
        const char* mensagem;
    } casos[] = {{O::Todos, "Não existe produtos cadastrados"},
                 {O::Esgotado, "Não existe produtos com estoque esgotado"},
                 {O::Critico, "Não existe produtos com estoque crítico"}};
    // The recorded messages pile up, so they are cleared before each choice; the comparison then
    // proves that this choice gave exactly one message.
    for (const auto& c : casos) {
        dialogs.messages.clear();
        EXPECT_FALSE(r.Seleciona(c.opcao, false));
        EXPECT_EQ(dialogs.messageTexts(), QStringList{QString::fromUtf8(c.mensagem)});
    }
    dialogs.messages.clear();
    // With no products the valuation returns nothing and must not leave a row of zeros in
    // tab_patrimonio either.
    EXPECT_FALSE(r.CalculaPatrimonio());
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Não existe produtos cadastrados"});
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_patrimonio").toInt(), 0);
}

TEST_F(Relatorios, ValuationIsTheMarginOfTheTotalsStoredInOneRowBeyondAMillion)
{
    // The figures after the name are stock, minimum, cost, price and margin. Invested: 2 × 10,00 +
    // 1 × 4,00 = 24,00. For sale: 2 × 15,00 + 1 × 5,00 = 35,00.
    produto(*db, "1", "A", "2.000", "0", "10.00", "15.00", "50");
    produto(*db, "2", "B", "1.000", "0", "4.00", "5.00", "25");
    // Left out: no stock, no price, no cost, no margin.
    produto(*db, "3", "C", "0.000", "0", "4.00", "5.00", "25");
    produto(*db, "4", "D", "3.000", "0", "4.00", "0.00", "25");
    produto(*db, "5", "E", "3.000", "0", "0.00", "5.00", "25");
    produto(*db, "6", "F", "3.000", "0", "4.00", "5.00", "0");
    RelatoriosProdutos r(*db, dialogs);
    // The second pass must give the same figures and replace the stored row, not add to it: the
    // count after the loop is still 1.
    for (int vez = 0; vez < 2; ++vez) {
        const auto p = r.CalculaPatrimonio();
        ASSERT_TRUE(p);
        // Units are counted, not products: 2 of A and 1 of B.
        EXPECT_EQ(RelatoriosProdutos::textoSimples(p->itens), "3");
        EXPECT_EQ(p->investido, Money::fromDb("24.00"));
        EXPECT_EQ(p->venda, Money::fromDb("35.00"));
        // The margin comes from the totals, (35 − 24) / 24 = 45,8333 %, and not from the products'
        // own margins of 50 and 25. The printed report shortens it to 45,83 %.
        EXPECT_EQ(RelatoriosProdutos::textoSimples(p->margem), "45,8333");
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_patrimonio").toInt(), 1);
    const QString t = pdf(RelatoriosProdutos::RelatorioPatrimonio(*db));
    EXPECT_TRUE(t.contains("Patrimonio de Produtos em Estoque")) << t.toStdString();
    EXPECT_TRUE(t.contains("Valor Investido: 24,00"));
    EXPECT_TRUE(t.contains("Total Valor para Venda: 35,00"));
    EXPECT_TRUE(t.contains("Margem de Lucro: 45,83 %"));

    // 100,000 units at R$ 15,00: R$ 1.500.000,00 invested, over what decimal(8,2) held.
    db->exec("UPDATE tab_produtos SET estoque = 100000 WHERE codigo_produto = '1'");
    const auto grande = r.CalculaPatrimonio();
    ASSERT_TRUE(grande);
    // With B's single unit added: 100000 + 1 units, 100000 × 10,00 + 4,00 invested and 100000 ×
    // 15,00 + 5,00 for sale. Both amounts pass 999999.99, the largest value decimal(8,2) can hold,
    // so they are read back from the table to show they were stored whole.
    EXPECT_EQ(db->scalar("SELECT CONCAT(itens_estoque, '/', valor_investido, '/', total_val_para_venda) FROM tab_patrimonio")
                  .toString(),
              "100001.00/1000004.00/1500005.00");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_patrimonio").toInt(), 1);
}

TEST_F(Relatorios, OutputsAndInputsWithExactTotalsAndTheirMessages)
{
    produto(*db, "789", "LEITE", "10.000");
    produto(*db, "790", "PAO", "10.000");
    // The sale's total agrees with its two items: 1.5 × 3,00 = 4,50 of LEITE and 1 × 4,50 of PAO
    // make 9,00.
    const int v1 = venda(*db, {kHoje.addDays(-1), "Cupom não fiscal", "9.00"});
    item(*db, v1, "789", "LEITE", "1.500", "3.00");
    item(*db, v1, "790", "PAO", "1.000", "4.50");
    const int v2 = venda(*db, {kHoje, "Cupom não fiscal", "3.10"});
    item(*db, v2, "789", "LEITE", "1.000", "3.10");
    // The entry's date is held in this master row; the two detail rows carry none and belong to it
    // through cod_entrada_detalhes = 1.
    db->exec("INSERT INTO tab_entrada_masster (cod_master, data_entrada, fornecedor, nota_entrada) VALUES (1, :d, 'ATACADO', '55')",
             {{":d", kHoje}});
    db->exec("INSERT INTO tab_entrada_detalhes (codproduto, qtd_entrada, descricao_prod_entrada, preco_compra_entrada, sub_total, "
             "cod_entrada_detalhes) VALUES ('789', 12, 'LEITE', 2.10, 25.20, 1), ('790', 0.5, 'PAO', 1.00, 0.50, 1)");
    Upgrade::CriaViewsSaidasEntradas(*db);

    SaidasEntradas s(*db, dialogs);
    using P = SaidasEntradas::Pagina;
    // Yesterday's and today's LEITE are added up and PAO is left out: 1.5 + 1 = 2.5 units, and
    // 4,50 + 3,10 = 7,60.
    const auto leite = s.Visualizar(P::Saidas, kHoje.addDays(-5), kHoje, "LEITE", false);
    ASSERT_TRUE(leite);
    EXPECT_EQ(leite->linhas, 2);
    EXPECT_EQ(leite->qtd, Quantidade::fromDb("2.500"));
    EXPECT_EQ(leite->total, Money::fromDb("7.60"));
    const QString t = pdf(SaidasEntradas::Relatorio(*db, P::Saidas, *leite));
    EXPECT_TRUE(t.contains("Venda Nº Data Código Produto Descrição Qtd VL Un VL Total NCM")) << t.toStdString();
    EXPECT_TRUE(t.contains(QString("%1 14/12/2026 789 LEITE 1,5 3,00 4,50 21069090").arg(v1))) << t.toStdString();
    EXPECT_TRUE(t.contains("QTD VENDIDA: 2,5"));
    EXPECT_TRUE(t.contains("TOTAL VENDIDO: 7,60"));

    // Both ends of the period count, so a single day is a valid range. It takes in today's item
    // and leaves yesterday's two out. With the last argument true no product name is needed.
    const auto todas = s.Visualizar(P::Saidas, kHoje, kHoje, QString(), true);
    ASSERT_TRUE(todas);
    EXPECT_EQ(todas->linhas, 1);
    const auto entradas = s.Visualizar(P::Entradas, kHoje, kHoje, QString(), true);
    ASSERT_TRUE(entradas);
    // 12 + 0.5 units, and 25,20 + 0,50 = 25,70.
    EXPECT_EQ(entradas->qtd, Quantidade::fromDb("12.5"));
    EXPECT_EQ(entradas->total, Money::fromDb("25.70"));
    const QString e = pdf(SaidasEntradas::Relatorio(*db, P::Entradas, *entradas));
    EXPECT_TRUE(e.contains("Data Código Produto Descrição Qtd VL Compra VL Total NCM")) << e.toStdString();
    EXPECT_TRUE(e.contains("QTD COMPRADA: 12,5"));
    EXPECT_TRUE(e.contains("TOTAL COMPRADO: 25,70"));

    // Prefix search on code or description, with LIKE's own characters taken literally.
    EXPECT_EQ(chaves(SaidasEntradas::Produtos("LE", false)).size(), 1);
    // "79" is the start of 790 but not of 789, hence one product.
    EXPECT_EQ(chaves(SaidasEntradas::Produtos("79", false)).size(), 1);
    // A wildcard taken as such would list both products here.
    EXPECT_EQ(chaves(SaidasEntradas::Produtos("%", false)).size(), 0);
    EXPECT_EQ(chaves(SaidasEntradas::Produtos("_", false)).size(), 0);

    // The period always ends today, so the rows vary its start. A null message marks the search
    // that must succeed in silence. PAO was sold yesterday and so is not found from today on, and
    // a start of tomorrow falls after the end.
    struct Caso {
        P pagina;
        QDate de;
        QString produto;
        bool todos;
        const char* mensagem;
    } casos[] = {
        {P::Saidas, QDate(), "LEITE", false, "Escolha um período para ser pesquisado"},
        {P::Saidas, kHoje, "", false, "Informe o nome ou código do produto para ser pesquisado"},
        {P::Saidas, kHoje, "PAO", false, "Não foram encontrados saídas do produto PAO"},
        {P::Saidas, kHoje.addDays(-30), "", true, nullptr},
        {P::Entradas, kHoje.addDays(1), "", true, "A data inicial não pode ser maior que a data final"},
        {P::Entradas, kHoje, "CAFE", false, "Não foram encontrados entradas do produto CAFE"},
    };
    for (const auto& c : casos) {
        dialogs.messages.clear();
        const auto r = s.Visualizar(c.pagina, c.de, kHoje, c.produto, c.todos);
        EXPECT_EQ(r.has_value(), c.mensagem == nullptr);
        EXPECT_EQ(dialogs.messageTexts(), c.mensagem ? QStringList{QString::fromUtf8(c.mensagem)} : QStringList{});
    }
    // The sales themselves remain; without items there are no outputs to list. As all products
    // were asked for, the message speaks of the period and names no product.
    db->exec("DELETE FROM tab_itens_nfce");
    dialogs.messages.clear();
    EXPECT_FALSE(s.Visualizar(P::Saidas, kHoje, kHoje, QString(), true));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Não foram encontrados saídas no período selecionado"});
}

TEST_F(Relatorios, PurchasesPerCustomerMatchTheStoredNameExactlyAndLeaveBudgetsOut)
{
    db->exec("INSERT INTO tab_clientes (nome_cli) VALUES ('MARIA SILVA'), ('MARIA SOUZA'), ('JOSE')");
    // One record is changed and stored again: each call to venda adds a sale with the fields as
    // they stand at that moment, so the order of the assignments below matters.
    Venda v{kHoje, "Cupom não fiscal", "10.00"};
    v.cliente = "MARIA SILVA";
    const int a = venda(*db, v);
    item(*db, a, "1", "SABAO", "2.000", "5.00");
    v.tipopedido = "Orçamento";
    item(*db, venda(*db, v), "1", "SABAO", "1.000", "5.00");
    v.tipopedido = "NFe";
    // Far outside the 30-day period but still a purchase of hers, so it separates Mostrar from
    // Todas.
    v.emissao = kHoje.addDays(-400);
    item(*db, venda(*db, v), "2", "DETERGENTE", "1.000", "3.25");
    v.cliente = "Maria  Silva";  // spelled otherwise: not hers
    v.tipopedido = "Cupom não fiscal";
    item(*db, venda(*db, v), "3", "ESPONJA", "1.000", "1.00");

    EXPECT_EQ(chaves(ComprasCliente::Clientes("MARIA")).size(), 2);
    // The underscore is an ordinary character here; as a wildcard it would have matched both MARIA
    // names.
    EXPECT_EQ(chaves(ComprasCliente::Clientes("M_RIA")).size(), 0);
    ComprasCliente c(*db, dialogs);
    // The third argument is the search text and the fourth the chosen customer. The text must not
    // be empty, but the purchases are matched on the chosen name: MARIA with MARIA SOUZA finds
    // nothing below.
    const auto periodo = c.Mostrar(kHoje.addDays(-30), kHoje, "MARIA", "MARIA SILVA");
    ASSERT_TRUE(periodo);
    EXPECT_EQ(periodo->linhas, 1);
    const auto todas = c.Todas("MARIA", "MARIA SILVA");
    ASSERT_TRUE(todas);
    EXPECT_EQ(todas->linhas, 2);
    // 2 × 5,00 of SABAO and 1 × 3,25 of DETERGENTE; the budget's 5,00 is not in the sum.
    EXPECT_EQ(todas->total, Money::fromDb("13.25"));
    const QString t = pdf(ComprasCliente::Relatorio(*db, *todas));
    EXPECT_TRUE(t.contains("RELATÓRIO GERAL OU PARCIAL DOS PRODUTOS COMPRADOS POR ESTE CLIENTE ATE A DATA DE HOJE"))
        << t.toStdString();
    EXPECT_TRUE(t.contains("Cliente: MARIA SILVA"));
    EXPECT_TRUE(t.contains("15/12/2026 SABAO 5,00 2 10,00"));
    EXPECT_TRUE(t.contains("Total R$ 13,25"));

    // Mostrar and Todas take different arguments, so each case wraps its call in a function that
    // says whether a result came back. The calls run inside the loop, after the messages are
    // cleared.
    struct Caso {
        std::function<bool()> f;
        const char* mensagem;
    } casos[] = {
        {[&] { return c.Mostrar(QDate(), kHoje, "MARIA", "MARIA SILVA").has_value(); }, "Digite um intervalo de datas e clique em Mostrar"},
        {[&] { return c.Mostrar(kHoje, kHoje, "", "MARIA SILVA").has_value(); }, "Não foi informado o nome do cliente para pesquisa"},
        {[&] { return c.Todas("", "MARIA SILVA").has_value(); }, "Não foi informado o nome do cliente para pesquisa"},
        {[&] { return c.Todas("JOSE", "JOSE").has_value(); }, "Não foram encontrados registros"},
        {[&] { return c.Todas("MARIA", "MARIA SOUZA").has_value(); }, "Não foram encontrados registros"},
    };
    for (const auto& k : casos) {
        dialogs.messages.clear();
        EXPECT_FALSE(k.f());
        EXPECT_EQ(dialogs.messageTexts(), QStringList{QString::fromUtf8(k.mensagem)});
    }
}
