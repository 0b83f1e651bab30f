// Creation of the whole database and the start-up up to the login, on the private server.
#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Paths.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "session/AppContext.h"
#include "shell/MenuPrincipal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

DbSettings g_server;
int g_counter = 0;

class SilentDialogs : public ConsoleDialogs {
public:
    void message(const QString& text, MessageIcon, const QString&) override { last = text; }
    QString last;
};

DbSettings freshSettings()
{
    DbSettings s = g_server;
    s.database = QString("bench_%1_%2").arg(getpid()).arg(g_counter++);
    s.emptyDatabase = s.database + "_vazio";
    return s;
}

void drop(const DbSettings& s)
{
    Database server(s, QUuid::createUuid().toString(), Database::Target::ServerOnly);
    server.open();
    server.tryExec(QString("DROP DATABASE IF EXISTS `%1`").arg(s.database));
    server.tryExec(QString("DROP DATABASE IF EXISTS `%1`").arg(s.emptyDatabase));
}

void installCities(const QString& home)
{
    for (const char* name : {"cidades.txt", "tab_cidades.csv"})
        QFile::copy(QStringLiteral(BALCORA_SOURCE_DIR "/data/tab_cidades.csv"), QDir(home).filePath(name));
}

// CREATE DATABASE, 43 tables, 19 views and the 5,571 municipalities.
void BM_CreateSchemaWithMunicipalities(benchmark::State& state)
{
    QTemporaryDir home;
    installCities(home.path());
    for (auto _ : state) {
        state.PauseTiming();
        const DbSettings s = freshSettings();
        auto server = std::make_unique<Database>(s, QUuid::createUuid().toString(), Database::Target::ServerOnly);
        auto conexao = std::make_unique<Database>(s, QUuid::createUuid().toString());
        SilentDialogs dialogs;
        server->open();
        state.ResumeTiming();

        Schema::CriaBancoDeDados(*server, *conexao, dialogs, QDir(home.path()).filePath("cidades.txt"));

        state.PauseTiming();
        if (conexao->scalar("SELECT COUNT(*) FROM tab_cidades").toInt() != 5571)
            state.SkipWithError("municipalities missing");
        conexao.reset();
        server.reset();
        drop(s);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateSchemaWithMunicipalities)->Unit(benchmark::kMillisecond)->Iterations(3);

// Single-instance lock, server connection, detection, shared connection, upgrade steps, update
// leftovers, schema-file maintenance, up to the login (the dialog itself is not shown).
void BM_StartupUpToLogin(benchmark::State& state)
{
    QTemporaryDir home;
    installCities(home.path());
    qputenv("BALCORA_HOME", home.path().toLocal8Bit());
    QDir::setCurrent(home.path());
    const DbSettings s = freshSettings();
    {
        AppContext ctx;
        SilentDialogs dialogs;
        SystemClock clock;
        MenuPrincipal menu(ctx, dialogs, clock, s);
        menu.PreparaBanco();
    }
    for (auto _ : state) {
        AppContext ctx;
        SilentDialogs dialogs;
        SystemClock clock;
        MenuPrincipal menu(ctx, dialogs, clock, s);
        bool reachedLogin = false;
        const auto r = menu.FormCreate([&] { return reachedLogin = true; });
        if (r != MenuPrincipal::Inicio::Pronto || !reachedLogin)
            state.SkipWithError(("start-up failed: " + dialogs.last).toUtf8().constData());
    }
    drop(s);
}
BENCHMARK(BM_StartupUpToLogin)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_server = DbSettings::fromFile(Paths::settingsFile());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
