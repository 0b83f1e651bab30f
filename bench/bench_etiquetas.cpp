// Labels and the scale:
// - the queue list of one computer with 10,000 labels queued (100 products of 100 labels);
// - an A4 sheet of 650 adhesive barcode labels (ten pages) written to PDF;
// - the thermal job of 1,000 labels ("3 Colunas ", PPLA and ZPL);
// - a weight read answered by the simulated scale on a pseudo-terminal at 9600 baud.
#include "common/IniFiles.h"
#include "db/Database.h"
#include "session/AppContext.h"
#include "stock/Balanca.h"
#include "stock/Etiquetas.h"
#include "stock/EtiquetasTermicas.h"

#include "BenchDb.h"
#include "Medidas.h"
#include "SimuladorBalanca.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

DbSettings g_settings;

QList<Etiquetas::Etiqueta> etiquetas(int n)
{
    QList<Etiquetas::Etiqueta> r;
    for (int i = 0; i < n; ++i)
        r.append({false, i % 2 ? "7891000100103" : QString("ABC%1").arg(i), QString("PRODUTO DE TESTE NUMERO %1").arg(i),
                  Money::fromReais(1 + i % 90)});
    return r;
}

void BM_QueueListOf10000Labels(benchmark::State& state)
{
    Database db(g_settings, "bench_lista");
    db.open();
    DialogosMudos mudos;
    Etiquetas e(db, mudos, "CAIXA1");
    std::vector<double> v;
    int linhas = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        linhas = e.ListaFila().size();
        v.push_back(ms(t0));
    }
    relata(state, v);
    state.counters["lines"] = linhas;
}
BENCHMARK(BM_QueueListOf10000Labels)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_A4SheetOf650LabelsToPdf(benchmark::State& state)
{
    QTemporaryDir dir;
    const auto lista = etiquetas(650);
    std::vector<double> v;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        RelatoriosEtiquetas::CodBarras(lista).salvaPdf(dir.filePath("folha.pdf"));
        v.push_back(ms(t0));
    }
    relata(state, v);
}
BENCHMARK(BM_A4SheetOf650LabelsToPdf)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ThermalJobOf1000Labels(benchmark::State& state)
{
    const auto lista = etiquetas(1000);
    const auto linguagem = state.range(0) ? EtiquetasTermicas::Linguagem::ZPL : EtiquetasTermicas::Linguagem::PPLA;
    std::vector<double> v;
    qsizetype bytes = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        bytes = EtiquetasTermicas::Comandos(lista, EtiquetasTermicas::Tipo::TresColunas, linguagem).size();
        v.push_back(ms(t0));
    }
    relata(state, v);
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ThermalJobOf1000Labels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_WeightReadAt9600Baud(benchmark::State& state)
{
    SimuladorBalanca sim(9600);
    sim.setPeso(1235);
    IniFiles::balanca().writeString("balanca", "modelo", "Toledo");
    IniFiles::balanca().writeString("balanca", "porta", QString::fromStdString(sim.path()));
    AppContext ctx;
    BalancaSerial balanca;
    ControleBalanca controle(ctx, balanca);
    controle.AjustaBalanca();
    std::vector<double> v;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ctx.develerpeso = true;
        balanca.LePeso(Balancas::kTempoLeituraMs);
        v.push_back(ms(t0));
        if (ctx.pesobalanca.toDb() != "1.235")
            state.SkipWithError("wrong weight");
    }
    relata(state, v);
}
BENCHMARK(BM_WeightReadAt9600Baud)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    BenchDb bench("bench_etiquetas");
    g_settings = bench.settings();
    {
        auto conexao = bench.create();
        Database& db = *conexao;
        db.exec("INSERT INTO tab_produtos (codigo, codigo_produto, descricao, preco) "
                "SELECT 1000 + seq, CONCAT('1', LPAD(seq, 12, '0')), CONCAT('PRODUTO ', seq), 5 + seq % 100 FROM seq_1_to_20000");
        db.exec("INSERT INTO tab_produtos_etiquetas (codigo, codigo_produto, descricao, preco) "
                "SELECT codigo, codigo_produto, descricao, preco FROM tab_produtos WHERE codigo BETWEEN 1001 AND 1200");
        // This computer's 10,000 labels among another computer's 10,000.
        db.exec("INSERT INTO tab_etiquetas (produto_etiqueta, nome_pc) SELECT 1001 + seq % 100, 'CAIXA1' FROM seq_1_to_10000");
        db.exec("INSERT INTO tab_etiquetas (produto_etiqueta, nome_pc) SELECT 1101 + seq % 100, 'CAIXA2' FROM seq_1_to_10000");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
