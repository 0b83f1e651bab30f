// The till: item entry and closing a sale, with 100,000 products and 1,000,000 sale items stored.
#include "common/Clock.h"
#include "common/Dialogs.h"
#include "db/Database.h"
#include "finance/Caixa.h"
#include "sales/Confirmacao.h"
#include "sales/Pagamento.h"
#include "sales/Venda.h"
#include "sales/screens/TelasVenda.h"
#include "session/AppContext.h"
#include "session/Gerencia.h"
#include "shell/MenuPrincipal.h"
#include "BenchDb.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QUuid>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

DbSettings g_settings;

// Answers every question Yes and shows nothing.
class SilentDialogs : public Dialogs {
public:
    void message(const QString&, MessageIcon, const QString&) override {}
    bool askYesNo(const QString&, const QString&) override { return true; }
    std::optional<QString> askText(const QString&, const QString&, const QString&) override { return std::nullopt; }
    QString chooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
    std::unique_ptr<WaitWindow> wait(const QString&) override { return std::make_unique<WaitWindow>(); }
};

std::unique_ptr<Database> conecta()
{
    auto db = std::make_unique<Database>(g_settings, QUuid::createUuid().toString());
    db->open();
    return db;
}

void percentis(benchmark::State& state, std::vector<double>& ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// A code typed at the till: read, item stored, stock taken, totals recomputed.
void BM_ItemEntry(benchmark::State& state)
{
    auto db = conecta();
    AppContext ctx;
    ctx.NOME_PC = "BENCH";
    SilentDialogs d;
    SystemClock clock;
    Venda v(*db, ctx, d, clock);
    v.IniciaCupomNFCe();
    std::vector<double> ms;
    int i = 0;
    for (auto _ : state) {
        if (++i % 50 == 0) {  // a sale of fifty items, then the next one
            state.PauseTiming();
            v.IniciaCupomNFCe();
            state.ResumeTiming();
        }
        const auto t0 = std::chrono::steady_clock::now();
        const auto l = v.LeCodigo(QString("789%1").arg((i * 7919) % 100000, 10, 10, QChar('0')), "1");
        v.IncluiItemNaVenda(l.codigo, l.descricao, l.preco, l.qtd);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    percentis(state, ms);
}
BENCHMARK(BM_ItemEntry)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// F5 on a sale of five items: cash typed, "Continuar", "Apenas Finalizar" stored.
void BM_F5ToConfirmation(benchmark::State& state)
{
    auto db = conecta();
    AppContext ctx;
    ctx.NOME_PC = "BENCH";
    ctx.COD_USUARIO = db->scalar("SELECT MIN(id_usuario) FROM tab_usuario").toInt();
    ctx.USUARIO = "BENCH";
    SilentDialogs d;
    SystemClock clock;
    Caixa caixa(*db, ctx, d, clock);
    ctx.codcontrole = caixa.IniciaCaixaValorZero();
    Venda v(*db, ctx, d, clock);
    std::vector<double> ms;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        v.IniciaCupomNFCe();
        for (int k = 0; k < 5; ++k) {
            const auto l = v.LeCodigo(QString("789%1").arg((i++ * 104729) % 100000, 10, 10, QChar('0')), "1");
            v.IncluiItemNaVenda(l.codigo, l.descricao, l.preco, l.qtd);
        }
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        Pagamento p(*db, ctx, d, v.numero());
        p.SaiCampo(Pagamento::Campo::Dinheiro, "2000");
        if (!p.Continuar())
            state.SkipWithError("payment not complete");
        Confirmacao c(*db, ctx, d, caixa, v.numero());
        c.Continuar(Confirmacao::ApenasFinalizar);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    percentis(state, ms);
}
BENCHMARK(BM_F5ToConfirmation)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Resident and peak memory of this process, in MB (from /proc/self/status).
double memoriaMb(const char* campo)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& linha : f.readAll().split('\n'))
        if (linha.startsWith(campo))
            return linha.mid(qstrlen(campo)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

void tecla(QWidget* w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
    QApplication::sendEvent(w, &press);
}

// The till screen itself: each iteration types a code into the real widgets and presses Enter
// (item stored, grid and totals redrawn); the counters give the memory of the process with the
// screen open after the sale.
void BM_SaleScreenItemEntry(benchmark::State& state)
{
    auto db = conecta();
    AppContext ctx;
    ctx.NOME_PC = "BENCH-TELA";
    ctx.COD_USUARIO = db->scalar("SELECT MIN(id_usuario) FROM tab_usuario").toInt();
    ctx.USUARIO = "BENCH";
    SilentDialogs d;
    SystemClock clock;
    Caixa caixa(*db, ctx, d, clock);
    ctx.codcontrole = caixa.IniciaCaixaValorZero();
    Gerencia gerencia(*db, ctx, d);
    TfrmEmissaoNFCe tela(*db, ctx, d, caixa, clock, gerencia, {}, {});
    tela.resize(1920, 1080);
    tela.show();
    QApplication::processEvents();
    tecla(&tela, Qt::Key_Space);
    std::vector<double> ms;
    int i = 0;
    for (auto _ : state) {
        if (++i % 50 == 0) {  // a sale of fifty items is cancelled, then the next one begins
            state.PauseTiming();
            tecla(&tela, Qt::Key_F8);  // the silent dialogs answer Yes
            tecla(&tela, Qt::Key_Space);
            state.ResumeTiming();
        }
        const auto t0 = std::chrono::steady_clock::now();
        tela.cod_produto->setText(QString("789%1").arg((i * 7919) % 100000, 10, 10, QChar('0')));
        tecla(tela.cod_produto, Qt::Key_Return);
        QApplication::processEvents();  // the grid and the totals drawn
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    if (tela.lblQtdItens->text().toInt() == 0)
        state.SkipWithError("no item reached the screen");
    percentis(state, ms);
    state.counters["rss_mb"] = memoriaMb("VmRSS:");
    state.counters["peak_rss_mb"] = memoriaMb("VmHWM:");
}
BENCHMARK(BM_SaleScreenItemEntry)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    BenchDb bench("bench_sales");
    g_settings = bench.settings();
    {
        AppContext ctx;
        ConsoleDialogs d;
        SystemClock clock;
        MenuPrincipal menu(ctx, d, clock, g_settings);
        menu.PreparaBanco();
        Database& db = menu.conexao();
        db.exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, cancelar_venda) VALUES ('BENCH', 'BENCH', 1)");
        db.exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque, estoque_minimo) "
                "SELECT CONCAT('789', LPAD(seq, 10, '0')), CONCAT('PRODUTO ', seq), 1 + seq % 200, 1000000, 5 "
                "FROM seq_0_to_99999");
        // 100,000 closed sales of ten items each.
        db.exec("INSERT INTO tab_nfce (emissao, hora, tipopedido, valor_produtos, valor_total_nota, dinheiro) "
                "SELECT DATE_SUB('2026-12-14', INTERVAL seq % 365 DAY), '10:00', 'Cupom não fiscal', 100, 100, 100 "
                "FROM seq_1_to_100000");
        db.exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) "
                "SELECT n.numero, CONCAT('789', LPAD((n.numero * 10 + s.seq) % 100000, 10, '0')), 'PRODUTO', 10, 1, 10 "
                "FROM tab_nfce n JOIN seq_1_to_10 s");
        db.exec("ANALYZE TABLE tab_produtos, tab_nfce, tab_itens_nfce");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
