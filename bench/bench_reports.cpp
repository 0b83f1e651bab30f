// The sales listing and the reports with 100,000 products and 100,000 sales of 10 items each
// (1,000,000 items) over a year, a tenth of them with an NF-e, three tenths with an NFC-e (these
// four tenths with their 6 KB XML in the row):
// - "Listagem de Vendas" opened (the last 30 days, about 8,000 sales, with their total and the
//   last one selected), "&Mostrar todas as vendas", moving the selection, the number search;
// - the sales report of a month and the payment split of a year; the month's report to PDF;
// - "Saídas" of one product over a year and of every product over a month (about 85,000 lines)
//   to the grid with their totals; the stock valuation;
// - "&Apagar Venda" of a 20-item sale; the month's workbook.
#include "common/Clock.h"
#include "db/Database.h"
#include "db/Upgrade.h"
#include "reports/ListagemVendas.h"
#include "reports/PlanilhaVendas.h"
#include "reports/RelatorioVendas.h"
#include "reports/RelatoriosProdutos.h"
#include "reports/SaidasEntradas.h"
#include "reports/screens/TFrmListagemVendas.h"
#include "sales/ExclusaoVenda.h"
#include "session/AppContext.h"
#include "session/Gerencia.h"

#include "BenchDb.h"
#include "Medidas.h"

#include <QApplication>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

// Times the sales listing screen, the reports, the exports and the deletion of a sale against a
// year of generated sales. main() fills the database and sets g_settings, then the library runs
// the benchmarks, each a fixed number of times and on connections of its own. Inside each
// iteration a steady clock is started just before the step of interest, and the elapsed time goes
// into a vector that is handed to relata() at the end. Work done outside that span, such as
// building a screen, therefore stays out of the vector even where the library's own time includes
// it.
DbSettings g_settings;
// The sample sales in main() count back from this same date, written there as a literal, so the
// two must change together. Sale 100000 falls on this day and sale 1 falls 364 days earlier, on
// 2025-12-15, so a period starting at kHoje.addYears(-1) covers them all.
const QDate kHoje(2026, 12, 14);
// Must stay below kHoje: globals of one source file are initialised in the order they are
// declared, and this one reads it.
const FixedClock g_relogio(QDateTime(kHoje, QTime(9, 0)));

std::unique_ptr<Database> conecta()
{
    auto db = std::make_unique<Database>(g_settings, QUuid::createUuid().toString());
    db->open();
    return db;
}

// The listing as the menu opens it, for a user with every right.
struct Tela {
    // The order of the members matters. The later ones are built with references to the earlier
    // ones, and since destruction runs backwards, the screen goes first and the connection last.
    std::unique_ptr<Database> db = conecta();
    DialogosMudos mudos{true};
    AppContext ctx;
    Gerencia gerencia{*db, ctx, mudos};
    std::unique_ptr<TFrmListagemVendas> tela;
    Tela()
    {
        // User 1 is the ADMIN row that main() stores with the right to delete sales.
        ctx.COD_USUARIO = 1;
        ApoioListagem apoio;
        // The lambda keeps a pointer to this Tela, which must therefore stay where it was built
        // for as long as the screen lives. Any result other than Apagada reaches the screen as
        // false.
        apoio.apagaVenda = [this](int numero) {
            return ExclusaoVenda(*db, ctx, mudos, g_relogio).Apagar(numero) == ExclusaoVenda::Resultado::Apagada;
        };
        tela = std::make_unique<TFrmListagemVendas>(*db, mudos, g_relogio, gerencia, ctx, std::move(apoio));
    }
};

void BM_OpenListing(benchmark::State& state)
{
    std::vector<double> v;
    int linhas = 0;
    for (auto _ : state) {
        // A new screen and connection for each iteration, so that FormShow() runs on a screen that
        // has not been shown before. Building them comes before t0, so the vector holds FormShow()
        // alone, while the library's time also includes the set-up.
        Tela t;
        const auto t0 = std::chrono::steady_clock::now();
        t.tela->FormShow();
        v.push_back(ms(t0));
        linhas = t.tela->modelo()->rowCount();
    }
    relata(state, v);
    state.counters["rows"] = linhas;
}
BENCHMARK(BM_OpenListing)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_ShowAllSales(benchmark::State& state)
{
    // One screen serves all iterations, so the passes after the first reload a listing that is
    // already full.
    Tela t;
    std::vector<double> v;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        t.tela->btnMostrarTodasClick();
        v.push_back(ms(t0));
    }
    relata(state, v);
    state.counters["rows"] = t.tela->modelo()->rowCount();
}
BENCHMARK(BM_ShowAllSales)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

void BM_MoveSelection(benchmark::State& state)
{
    Tela t;
    // The full listing is loaded before timing starts, and its row count sets the range of the
    // random rows. It must not be empty, since bounded() needs a limit above zero.
    t.tela->btnMostrarTodasClick();
    const int n = t.tela->modelo()->rowCount();
    std::vector<double> v;
    for (auto _ : state) {
        const int linha = QRandomGenerator::global()->bounded(n);
        const auto t0 = std::chrono::steady_clock::now();
        // The loop below reads up to 30 rows, from 15 above the selection to 14 under it, cut off
        // at both ends of the listing. Row 5 reads rows 0 to 19.
        t.tela->seleciona(linha);
        // What the grid paints around it.
        for (int i = std::max(0, linha - 15); i < std::min(n, linha + 15); ++i)
            benchmark::DoNotOptimize(t.tela->modelo()->data(t.tela->modelo()->index(i, 6)));
        v.push_back(ms(t0));
    }
    relata(state, v);
}
BENCHMARK(BM_MoveSelection)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

void BM_NumberSearch(benchmark::State& state)
{
    Tela t;
    std::vector<double> v;
    for (auto _ : state) {
        // Sale numbers ending in 1 run from 1 to 99991, and main() gives those sales an NFC-e
        // number equal to their own. A draw of 1234 searches for 12341. The text is set before t0,
        // so only the search is measured.
        t.tela->txtNumero->setText(QString::number(QRandomGenerator::global()->bounded(0, 10000) * 10 + 1));  // an NFC-e
        const auto t0 = std::chrono::steady_clock::now();
        t.tela->btnPesquisarNumeroClick();
        v.push_back(ms(t0));
    }
    relata(state, v);
    state.counters["rows"] = t.tela->modelo()->rowCount();
}
BENCHMARK(BM_NumberSearch)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

void BM_SalesReportOfAMonth(benchmark::State& state)
{
    auto db = conecta();
    DialogosMudos mudos;
    RelatorioVendas r(*db, mudos);
    // One column is enough here: reading its first cell after define() puts the fetching of a row
    // into the measured time.
    ModeloConsulta modelo(*db, {{"Total da Venda", "total_com_desconto", ModeloConsulta::Tipo::Dinheiro}});
    std::vector<double> v;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The result is used without a test for an empty period, so this relies on the sample
        // data. November 14 to December 14 is 31 dates of 274 sales, or 8,494 with both ends
        // counted.
        const auto l = r.Continuar(kHoje.addMonths(-1), kHoje, QString());
        modelo.define(l->consulta);
        benchmark::DoNotOptimize(modelo.data(modelo.index(0, 0)));
        v.push_back(ms(t0));
    }
    relata(state, v);
    state.counters["rows"] = modelo.rowCount();
}
BENCHMARK(BM_SalesReportOfAMonth)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

void BM_PaymentSplitOfAYear(benchmark::State& state)
{
    auto db = conecta();
    DialogosMudos mudos;
    RelatorioVendas r(*db, mudos);
    std::vector<double> v;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // Each generated sale splits its 100 over several means: 60 cash less 10 change, 10 debit,
        // 10 credit, 10 other and 20 Pix.
        benchmark::DoNotOptimize(r.FormasPagamento(kHoje.addYears(-1), kHoje));
        v.push_back(ms(t0));
    }
    relata(state, v);
}
BENCHMARK(BM_PaymentSplitOfAYear)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

void BM_MonthReportToPdf(benchmark::State& state)
{
    auto db = conecta();
    DialogosMudos mudos;
    ListagemVendas l(*db, mudos);
    QTemporaryDir pasta;
    std::vector<double> v;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The query is inside the measured time along with the layout and the writing of the file.
        // Each iteration writes to the same path, and the temporary folder is removed with its
        // contents when the function ends.
        const auto lista = l.PorPeriodo(kHoje.addMonths(-1), kHoje, ListagemVendas::Opcao::TodasVendas);
        ListagemVendas::RelatorioPeriodo(*db, lista->consulta, lista->total_geral, kHoje).salvaPdf(pasta.filePath("m.pdf"));
        v.push_back(ms(t0));
    }
    relata(state, v);
}
BENCHMARK(BM_MonthReportToPdf)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_OutputsOfOneProductOverAYear(benchmark::State& state)
{
    auto db = conecta();
    DialogosMudos mudos;
    SaidasEntradas s(*db, mudos);
    ModeloConsulta modelo(*db, {{"Qtd", "qtd", ModeloConsulta::Tipo::Quantidade}});
    std::vector<double> v;
    int linhas = 0;
    for (auto _ : state) {
        // The upper bound is exclusive, so the names run from PRODUTO 1 to PRODUTO 99999, all of
        // them stored by main().
        const QString produto = QString("PRODUTO %1").arg(QRandomGenerator::global()->bounded(1, 100000));
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = s.Visualizar(SaidasEntradas::Pagina::Saidas, kHoje.addYears(-1), kHoje, produto, false);
        // Without a result the model is left alone and the row count keeps its previous value, but
        // the time of the search is still recorded.
        if (r) {
            modelo.define(r->consulta);
            benchmark::DoNotOptimize(modelo.data(modelo.index(0, 0)));
            linhas = r->linhas;
        }
        v.push_back(ms(t0));
    }
    relata(state, v);
    state.counters["rows"] = linhas;
}
BENCHMARK(BM_OutputsOfOneProductOverAYear)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

void BM_OutputsOfAllProductsOverAMonth(benchmark::State& state)
{
    auto db = conecta();
    DialogosMudos mudos;
    SaidasEntradas s(*db, mudos);
    ModeloConsulta modelo(*db, {{"Qtd", "qtd", ModeloConsulta::Tipo::Quantidade}});
    std::vector<double> v;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // No product name and true as the last argument, where the benchmark above passes a name
        // and false. The month gives 31 x 274 x 10 = 84,940 item lines.
        const auto r = s.Visualizar(SaidasEntradas::Pagina::Saidas, kHoje.addMonths(-1), kHoje, QString(), true);
        modelo.define(r->consulta);
        benchmark::DoNotOptimize(modelo.data(modelo.index(0, 0)));
        v.push_back(ms(t0));
    }
    relata(state, v);
    state.counters["rows"] = modelo.rowCount();
}
BENCHMARK(BM_OutputsOfAllProductsOverAMonth)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Valuation(benchmark::State& state)
{
    auto db = conecta();
    DialogosMudos mudos;
    RelatoriosProdutos r(*db, mudos);
    std::vector<double> v;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // Only the calculation is measured; no model is filled from it, unlike in the reports
        // above.
        benchmark::DoNotOptimize(r.CalculaPatrimonio());
        v.push_back(ms(t0));
    }
    relata(state, v);
}
BENCHMARK(BM_Valuation)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_DeleteSaleOf20Items(benchmark::State& state)
{
    auto db = conecta();
    DialogosMudos sim(true);
    AppContext ctx;
    std::vector<double> v;
    for (auto _ : state) {
        // A successful deletion uses up its sale, so each iteration stores a new one while the
        // library's clock is stopped.
        state.PauseTiming();
        db->exec("INSERT INTO tab_nfce (emissao, hora, tipopedido, valor_produtos, valor_total_nota, total_com_desconto, "
                 "total_desconto, dinheiro, cod_usuario, NFecancelado, NFCecancelado, Cfecancelado) "
                 "VALUES (:d, '10:00', 'Cupom não fiscal', 200, 200, 200, 0, 200, 1, 0, 0, 0)",
                 {{":d", kHoje}});
        // LAST_INSERT_ID() belongs to the connection, so it has to be read through the same db and
        // before the items are inserted.
        const int numero = db->scalar("SELECT LAST_INSERT_ID()").toInt();
        // Steps of 4999 give 20 different products, from 4999 to 99980, all within the 100,000
        // stored. Their 20 lines of 10 add up to the 200 in the sale row.
        db->exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) "
                 "SELECT :n, CONCAT('1', LPAD(seq * 4999, 12, '0')), CONCAT('PRODUTO ', seq * 4999), 10, 1, 10 FROM seq_1_to_20",
                 {{":n", numero}});
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        // A refused deletion ends the benchmark at once with an error, and relata() is not called
        // for the times gathered so far.
        if (ExclusaoVenda(*db, ctx, sim, g_relogio).Apagar(numero) != ExclusaoVenda::Resultado::Apagada) {
            state.SkipWithError("the sale was not deleted");
            return;
        }
        v.push_back(ms(t0));
    }
    relata(state, v);
}
BENCHMARK(BM_DeleteSaleOf20Items)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

void BM_ExportAMonth(benchmark::State& state)
{
    auto db = conecta();
    DialogosMudos mudos;
    ListagemVendas l(*db, mudos);
    QTemporaryDir pasta;
    std::vector<double> v;
    int linhas = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The period is queried again in each iteration, so the time covers the search as well as
        // the writing of the workbook.
        const auto lista = l.PorPeriodo(kHoje.addMonths(-1), kHoje, ListagemVendas::Opcao::TodasVendas);
        linhas = PlanilhaVendas::Exporta(*db, lista->consulta, pasta.filePath("m.xlsx"), {});
        v.push_back(ms(t0));
    }
    relata(state, v);
    state.counters["rows"] = linhas;
}
BENCHMARK(BM_ExportAMonth)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin while QApplication is constructed, so the variable must be
    // set before that. A value already in the environment is kept, which allows a run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Code that builds a default QLocale from here on formats in the Brazilian way, with a decimal
    // comma, so this comes before any screen or report exists.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    BenchDb bench("bench_reports");
    g_settings = bench.settings();
    {
        // This connection lives only in the inner block and is gone before the benchmarks start,
        // while bench itself lasts until main() returns.
        auto conexao = bench.create();
        Database& db = *conexao;
        Upgrade::AjustaRelatorios(db);
        // The id is fixed because Tela signs in as user 1. If that row already exists, only its
        // right to delete sales is set.
        db.exec("INSERT INTO tab_usuario (id_usuario, nome_usuario, login_usuario, apagar_venda) VALUES (1, 'ADMIN', 'ADMIN', 1) "
                "ON DUPLICATE KEY UPDATE apagar_venda = 1");
        db.exec("INSERT INTO tab_emitente (nome, cnpj_cpf, telefone) VALUES ('LOJA', '11222333000181', '1133334444')");
        // The remainders spread the values over the products. Product 250 costs 5 + 50 = 55, was
        // bought at 3 + 10 = 13, has a stock of 0 and, as a multiple of ten, a NULL margin.
        db.exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, preco_compra, margem_lucro, estoque, estoque_minimo, "
                "ncm, nome_fornec) SELECT CONCAT('1', LPAD(seq, 12, '0')), CONCAT('PRODUTO ', seq), 5 + seq % 100, "
                "3 + seq % 60, IF(seq % 10 = 0, NULL, 30), seq % 50, 5, '21069090', 'ATACADO' FROM seq_1_to_100000");
        // A year of sales, about 274 a day: receipts, NFC-e (a tenth of them cancelled) and NF-e.
        db.exec("INSERT INTO tab_nfce (numero, emissao, hora, tipopedido, valor_produtos, valor_total_nota, total_desconto, "
                "acrescimo, total_com_desconto, dinheiro, troco, cartao_debito, cartao_credito, cheque, outros, Pix, numeroNFCe, "
                "numeroNFe, NFecancelado, NFCecancelado, Cfecancelado, cod_usuario, nome_usuario, nome_cliente) "
                "SELECT seq, DATE_SUB('2026-12-14', INTERVAL FLOOR((100000 - seq) / 274) DAY), '10:00', "
                "ELT(seq % 10 + 1, 'NFe', 'Cupom Fiscal', 'Cupom Fiscal', 'Cupom Fiscal', 'Cupom não fiscal', "
                "'Cupom não fiscal', 'Cupom não fiscal', 'Cupom não fiscal', 'Cupom não fiscal', 'Cupom não fiscal'), "
                "100, 100, 0, 0, 100, 60, 10, 10, 10, 0, 10, 20, IF(seq % 10 IN (1, 2, 3), seq, NULL), "
                "IF(seq % 10 = 0, seq, NULL), 0, IF(seq % 100 = 1, 1, 0), 0, 1, 'ADMIN', 'CONSUMIDOR' FROM seq_1_to_100000");
        // The expression n.seq * 10 + s.seq takes each value from 11 to 1,000,010 once, so the
        // remainder gives each product exactly ten lines over the year. Sale 1 starts with product
        // 12, and the tenth item of sale 9999 wraps round to product 1.
        db.exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) "
                "SELECT n.seq, CONCAT('1', LPAD((n.seq * 10 + s.seq) % 100000 + 1, 12, '0')), "
                "CONCAT('PRODUTO ', (n.seq * 10 + s.seq) % 100000 + 1), 10, 1, 10 FROM seq_1_to_100000 n JOIN seq_1_to_10 s");
        // The fiscal documents keep their authorised XML (some 6 KB each) in the sale row.
        db.exec("UPDATE tab_nfce SET `XML` = REPEAT('<nfeProc>0123456789</nfeProc>', 220) WHERE numeroNFe IS NOT NULL "
                "OR numeroNFCe IS NOT NULL");
        Upgrade::CriaViewsSaidasEntradas(db);
        // Comes after the last bulk change, so the optimizer's statistics describe the finished
        // tables.
        db.exec("ANALYZE TABLE tab_produtos, tab_nfce, tab_itens_nfce");
    }
    // Takes the library's own flags out of argc and argv, so it must precede the run for filters
    // and output options to have effect.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
