// Booking one sale into the open cash register with many closed openings in the table.
#include "common/Clock.h"
#include "common/Dialogs.h"
#include "db/Database.h"
#include "finance/Caixa.h"
#include "session/AppContext.h"
#include "BenchDb.h"

#include <QCoreApplication>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

DbSettings g_settings;
int g_operador = 0;
QString g_chave;

class SilentDialogs : public ConsoleDialogs {
public:
    void message(const QString&, MessageIcon, const QString&) override {}
};

void BM_BookSaleIntoOpenRegister(benchmark::State& state)
{
    Database db(g_settings, QUuid::createUuid().toString());
    db.open();
    AppContext ctx;
    SilentDialogs d;
    SystemClock clock;
    Caixa caixa(db, ctx, d, clock);
    Caixa::Lancamento l;
    l.dinheiro = Money::fromReais(100);
    l.troco = Money::fromReais(20);
    l.valorTotal = Money::fromReais(80);
    for (auto _ : state)
        caixa.Lanca(g_chave, g_operador, l);
}
BENCHMARK(BM_BookSaleIntoOpenRegister)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchDb bench("bench_caixa");
    g_settings = bench.settings();
    const int fechadas = qEnvironmentVariableIntValue("BENCH_OPENINGS") > 0 ? qEnvironmentVariableIntValue("BENCH_OPENINGS")
                                                                             : 100000;
    {
        AppContext ctx;
        SilentDialogs d;
        SystemClock clock;
        auto conexao = bench.create();
        Database& db = *conexao;
        db.exec("INSERT INTO tab_usuario (nome_usuario, login_usuario) VALUES ('A', 'A'), ('B', 'B'), ('C', 'C')");
        g_operador = db.scalar("SELECT MAX(id_usuario) FROM tab_usuario").toInt();
        // Closed openings of three operators over the years, then one open.
        Transaction tx(db);
        const QDateTime inicio(QDate(2015, 1, 1), QTime(8, 0));
        for (int start = 0; start < fechadas; start += 2000) {
            QString sql = "INSERT INTO tab_controle_caixa (id_operador, nome_conputador, saldo_inicial, dinheiro, "
                          "saldo_total, data_abertura, hora_abertura, data_fechamento, hora_fechamento, codcontrole, "
                          "condicao_caixa) VALUES ";
            for (int i = start; i < std::min(start + 2000, fechadas); ++i) {
                const QDateTime t = inicio.addSecs(qint64(i) * 3000);
                sql += QString("%1(%2, 'CAIXA1', 0, 500, 500, '%3', '%4', '%3', '18:00:00', '%5', 'FECHADO')")
                           .arg(i == start ? "" : ",")
                           .arg(g_operador - i % 3)
                           .arg(t.date().toString("yyyy-MM-dd"), t.time().toString("hh:mm:ss"),
                                t.toString("yyMMddHHmmss"));
            }
            db.exec(sql);
        }
        tx.commit();
        ctx.COD_USUARIO = g_operador;
        ctx.NOME_PC = "CAIXA1";
        Caixa caixa(db, ctx, d, clock);
        g_chave = caixa.IniciaCaixaValorZero();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
