// Creation of the whole database and the start-up up to the login, on the private server.
#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Paths.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "session/AppContext.h"
#include "shell/MenuPrincipal.h"
#include "BenchDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

namespace {

DbSettings g_server;

class SilentDialogs : public ConsoleDialogs {
public:
    void message(const QString& text, MessageIcon, const QString&) override { last = text; }
    QString last;
};

// CREATE DATABASE, 43 tables, 19 views and the 5,571 municipalities.
void BM_CreateSchemaWithMunicipalities(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto base = std::make_unique<BaseDados>(g_server, "bench_spine");
        auto server = base->connect(Database::Target::ServerOnly);
        auto conexao = std::make_unique<Database>(base->settings(), QUuid::createUuid().toString());
        SilentDialogs dialogs;
        state.ResumeTiming();

        Schema::CriaBancoDeDados(*server, *conexao, dialogs, BaseDados::dataDir() + "/tab_cidades.csv");

        state.PauseTiming();
        if (conexao->scalar("SELECT COUNT(*) FROM tab_cidades").toInt() != 5571)
            state.SkipWithError("municipalities missing");
        conexao.reset();
        server.reset();
        base.reset();  // dropped
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateSchemaWithMunicipalities)->Unit(benchmark::kMillisecond)->Iterations(3);

// Single-instance lock, server connection, detection, shared connection, upgrade steps, update
// leftovers, schema-file maintenance, up to the login (the dialog itself is not shown), on a
// database a new installation created.
void BM_StartupUpToLogin(benchmark::State& state)
{
    QTemporaryDir home;
    for (const char* name : {"cidades.txt", "tab_cidades.csv"})
        QFile::copy(BaseDados::dataDir() + "/tab_cidades.csv", QDir(home.path()).filePath(name));
    qputenv("BALCORA_HOME", home.path().toLocal8Bit());
    QDir::setCurrent(home.path());
    BaseDados base(g_server, "bench_spine");
    base.create();
    for (auto _ : state) {
        AppContext ctx;
        SilentDialogs dialogs;
        SystemClock clock;
        MenuPrincipal menu(ctx, dialogs, clock, base.settings());
        bool reachedLogin = false;
        const auto r = menu.FormCreate([&] { return reachedLogin = true; });
        if (r != MenuPrincipal::Inicio::Pronto || !reachedLogin)
            state.SkipWithError(("start-up failed: " + dialogs.last).toUtf8().constData());
    }
}
BENCHMARK(BM_StartupUpToLogin)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_server = BenchDb::servidor();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
