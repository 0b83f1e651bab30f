// The spreadsheet export of a large product register, and the main window shown with the
// permission rules of the logged-in user.
#include "common/Paths.h"
#include "db/Database.h"
#include "shell/Exportacao.h"
#include "shell/Login.h"
#include "shell/MenuPrincipal.h"
#include "shell/screens/TfrmMenu.h"
#include "common/Dialogs.h"

#include "BenchDb.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

// main builds the register and the first user, then leaves only the connection settings and the
// user's id in globals. Each benchmark opens a connection of its own from them. The BenchDb is a
// local of main, so it lasts until the runs are over.
DbSettings g_settings;  // a database of its own, created by main()
int g_userId = 0;

// Drops messages, so creating the first user prints nothing; the other dialogs keep the behaviour
// of ConsoleDialogs.
class SilentDialogs : public ConsoleDialogs {
public:
    void message(const QString&, MessageIcon, const QString&) override {}
};

void BM_ExportProducts(benchmark::State& state)
{
    // The random name keeps this connection apart from others in the process.
    Database db(g_settings, QUuid::createUuid().toString());
    db.open();
    QTemporaryDir dir;
    const QString path = dir.filePath("produtos.xlsx");
    int rows = 0;
    // The index picks the register by its place in the list, so reordering itens() changes what is
    // measured.
    for (auto _ : state)
        rows = Exportacao::Exporta(db, Exportacao::itens()[1], path, {});
    state.counters["rows"] = rows;
    state.counters["MB"] = QFile(path).size() / 1e6;
}

void BM_MainWindowWithPermissions(benchmark::State& state)
{
    for (auto _ : state) {
        TfrmMenu menu(g_settings);
        // The connection and the user must be set before show, since the rules are applied for
        // that user when the window starts.
        menu.logica().conexao().open();
        menu.contexto().COD_USUARIO = g_userId;
        menu.show();
        QApplication::processEvents();  // the first show runs the start of the window and its rules
        QApplication::processEvents();
        if (!menu.acao("mnuUsuario")->isEnabled())
            state.SkipWithError("permissions not applied");
        menu.hide();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    BenchDb bench("bench_shell");
    g_settings = bench.settings();
    // An unset, non-numeric, zero or negative variable gives 100000.
    const int produtos = qEnvironmentVariableIntValue("BENCH_PRODUCTS") > 0 ? qEnvironmentVariableIntValue("BENCH_PRODUCTS")
                                                                             : 100000;
    {
        SilentDialogs d;
        auto conexao = bench.create();
        Database& db = *conexao;
        PrimeiroUsuario::CriarUsuario(db, d, "DONO", "DONO", "X", "");
        g_userId = db.scalar("SELECT id_usuario FROM tab_usuario").toInt();
        // The register: products with codes, descriptions, stock and prices.
        Transaction tx(db);
        // One INSERT carries up to 1000 rows to save round trips; with 2500 products the batches
        // are 1000, 1000 and 500.
        for (int start = 0; start < produtos; start += 1000) {
            QString sql = "INSERT INTO tab_produtos (codigo_produto, descricao, estoque, preco_compra, margem_lucro, "
                          "preco) VALUES ";
            // The comma precedes every row but the first of a batch. Row 1234 gets stock 234, cost
            // 65.25 and price 36.99.
            for (int i = start; i < std::min(start + 1000, produtos); ++i)
                sql += QString("%1('%2', 'PRODUTO DE TESTE NUMERO %3', %4, %5.25, 40, %6.99)")
                           .arg(i == start ? "" : ",")
                           .arg(i, 13, 10, QChar('0'))
                           .arg(i)
                           .arg(i % 500)
                           .arg(i % 90 + 1)
                           .arg(i % 120 + 2);
            db.exec(sql);
        }
        // Without the commit, the benchmarks' own connections would not see the products.
        tx.commit();
    }
    benchmark::RegisterBenchmark("BM_ExportProducts", BM_ExportProducts)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("BM_MainWindowWithPermissions", BM_MainWindowWithPermissions)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
