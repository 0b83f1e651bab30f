// Budgets with 100,000 products, 20,000 budgets of 10 lines (200,000 lines) and 100,000 sales:
// - an item added to a budget (code read, line stored, total stored);
// - the list of open budgets of "Consulta Orçamento";
// - a budget of 50 items read into a new sale (header, items, stock, totals);
// - a new budget number while four tills take numbers at once.
#include "budgets/Orcamento.h"
#include "budgets/OrcamentoVenda.h"
#include "common/Clock.h"
#include "db/Database.h"
#include "db/Upgrade.h"
#include "sales/Venda.h"
#include "session/AppContext.h"

#include "BenchDb.h"
#include "Medidas.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <benchmark/benchmark.h>
#include <mutex>
#include <thread>

namespace {

BenchDb* g_bench = nullptr;
const FixedClock g_relogio(QDateTime(QDate(2026, 12, 15), QTime(10, 0)));

QString codigo(int n) { return QString("1%1").arg(n, 12, 10, QChar('0')); }

void BM_ItemAddedToBudget(benchmark::State& state)
{
    auto db = g_bench->connect();
    AppContext ctx;
    DialogosMudos mudos;
    Orcamento o(*db, ctx, mudos, g_relogio);
    std::vector<double> v;
    int i = 0;
    for (auto _ : state) {
        if (i % 50 == 0) {
            state.PauseTiming();
            o.fecha();
            o.NovoOrcamento();
            state.ResumeTiming();
        }
        const QString c = codigo(1 + (i * 7919) % 100000);
        ++i;
        const auto t0 = std::chrono::steady_clock::now();
        if (!o.IncluiItem(c, "2")) {
            state.SkipWithError("the item was not added");
            return;
        }
        v.push_back(ms(t0));
    }
    relata(state, v);
}
BENCHMARK(BM_ItemAddedToBudget)->Unit(benchmark::kMillisecond)->Iterations(2000)->UseRealTime();

void BM_OpenBudgetList(benchmark::State& state)
{
    auto db = g_bench->connect();
    AppContext ctx;
    DialogosMudos mudos;
    Orcamento o(*db, ctx, mudos, g_relogio);
    std::vector<double> v;
    qsizetype linhas = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        linhas = o.abertos().size();
        v.push_back(ms(t0));
    }
    relata(state, v);
    state.counters["rows"] = static_cast<double>(linhas);
}
BENCHMARK(BM_OpenBudgetList)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

void BM_FiftyItemBudgetIntoSale(benchmark::State& state)
{
    auto db = g_bench->connect();
    AppContext ctx;
    ctx.NOME_PC = "BENCH";
    DialogosMudos mudos(true);
    // The budget: 50 products.
    Orcamento o(*db, ctx, mudos, g_relogio);
    const int orc = o.NovoOrcamento();
    for (int i = 0; i < 50; ++i)
        o.IncluiItem(codigo(50000 + i * 17), "3");
    o.Gravar("", true);
    std::vector<double> v;
    for (auto _ : state) {
        Venda venda(*db, ctx, mudos, g_relogio);
        const auto t0 = std::chrono::steady_clock::now();
        venda.IniciaCupomNFCe();
        if (OrcamentoVenda::Produtos_Orcamento(*db, venda, orc) != OrcamentoVenda::Resultado::Lido || venda.QtdItens() != 50) {
            state.SkipWithError("the budget was not read");
            return;
        }
        v.push_back(ms(t0));
        state.PauseTiming();
        venda.CancelaVenda();  // stock back, the budget free for the next round
        state.ResumeTiming();
    }
    relata(state, v);
}
BENCHMARK(BM_FiftyItemBudgetIntoSale)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

void BM_NewNumberFourTills(benchmark::State& state)
{
    constexpr int kTills = 4, kPorTill = 50;
    std::vector<double> v;
    std::mutex trava;
    for (auto _ : state) {
        std::vector<std::thread> tills;
        for (int t = 0; t < kTills; ++t)
            tills.emplace_back([&] {
                // A connection belongs to the thread that opened it.
                auto conexao = g_bench->connect();
                AppContext ctx;
                DialogosMudos mudos;
                Orcamento o(*conexao, ctx, mudos, g_relogio);
                std::vector<double> meus;
                for (int i = 0; i < kPorTill; ++i) {
                    const auto t0 = std::chrono::steady_clock::now();
                    o.NovoOrcamento();
                    meus.push_back(ms(t0));
                    o.fecha();
                }
                std::lock_guard<std::mutex> l(trava);
                v.insert(v.end(), meus.begin(), meus.end());
            });
        for (auto& t : tills)
            t.join();
    }
    relata(state, v);
    state.counters["numbers"] = static_cast<double>(v.size());
}
BENCHMARK(BM_NewNumberFourTills)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchDb bench("bench_budgets");
    g_bench = &bench;
    {
        auto conexao = bench.create();
        Database& db = *conexao;
        Upgrade::AjustaOrcamentos(db);
        db.exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque, estoque_minimo) "
                "SELECT CONCAT('1', LPAD(seq, 12, '0')), CONCAT('PRODUTO ', seq), 5 + seq % 100, 1000000, 1 "
                "FROM seq_1_to_100000");
        db.exec("INSERT INTO tab_clientes (nome_cli) SELECT CONCAT('CLIENTE ', seq) FROM seq_1_to_2000");
        // 20,000 budgets of 10 lines; one in ten sold.
        db.exec("INSERT INTO tab_orcamento (numero, emissao, hora, codigo_cliente, nome_cliente, tipopedido, venda, "
                "valor_total_nota) SELECT seq, DATE_SUB('2026-12-15', INTERVAL seq % 700 DAY), '10:00:00', NULL, "
                "CONCAT('CLIENTE ', seq % 2000 + 1), 'Orçamento', seq % 10 = 0, 100 FROM seq_1_to_20000");
        db.exec("INSERT INTO tab_itens_orcamento (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) "
                "SELECT o.seq, CONCAT('1', LPAD((o.seq * 10 + l.seq) % 100000 + 1, 12, '0')), 'PRODUTO', 5, 2, 10 "
                "FROM seq_1_to_20000 o JOIN seq_1_to_10 l");
        db.exec("INSERT INTO tab_nfce (emissao, hora, tipopedido, valor_produtos, valor_total_nota, dinheiro) "
                "SELECT DATE_SUB('2026-12-15', INTERVAL seq % 700 DAY), '10:00', 'Cupom não fiscal', 30, 30, 30 "
                "FROM seq_1_to_100000");
        db.exec("ANALYZE TABLE tab_produtos, tab_orcamento, tab_itens_orcamento, tab_nfce");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
