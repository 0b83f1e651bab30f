// The till: item entry and closing a sale, with 100,000 products and 1,000,000 sale items stored;
// and eight tills selling at once from one shared set of products.
#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "db/Database.h"
#include "finance/Caixa.h"
#include "sales/Confirmacao.h"
#include "sales/Pagamento.h"
#include "sales/Venda.h"
#include "sales/screens/TelasVenda.h"
#include "session/AppContext.h"
#include "session/Gerencia.h"
#include "BenchDb.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <latch>
#include <map>
#include <thread>
#include <vector>

namespace {

BenchDb* g_bench = nullptr;

// Answers every question Yes, shows nothing and keeps the messages.
class SilentDialogs : public Dialogs {
public:
    QStringList mensagens;
    void message(const QString& texto, MessageIcon, const QString&) override { mensagens << texto; }
    bool askYesNo(const QString&, const QString&) override { return true; }
    std::optional<QString> askText(const QString&, const QString&, const QString&) override { return std::nullopt; }
    QString chooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
    std::unique_ptr<WaitWindow> wait(const QString&) override { return std::make_unique<WaitWindow>(); }
};

std::unique_ptr<Database> conecta()
{
    return g_bench->connect();
}

double agoraMs(std::chrono::steady_clock::time_point desde)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - desde).count();
}

// The median and the 99th percentile of the times of one run, as counters named `prefixo`median_ms
// and `prefixo`p99_ms.
void percentis(benchmark::State& state, std::vector<double>& ms, const std::string& prefixo = {})
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters[prefixo + "median_ms"] = ms[ms.size() / 2];
    state.counters[prefixo + "p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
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

// F5 on a sale of five items: cash typed, "Continuar", "Apenas Finalizar" stored. The counters
// median_ms/p99_ms cover the payment and the confirmation; confirm_median_ms/confirm_p99_ms the
// confirmation alone (sale row locked, state and payment checked again, register, operator and
// commission booked, one transaction).
void BM_F5ToConfirmation(benchmark::State& state)
{
    auto db = conecta();
    AppContext ctx;
    ctx.NOME_PC = "BENCH";
    ctx.COD_USUARIO = db->scalar("SELECT id_usuario FROM tab_usuario WHERE login_usuario = 'BENCH'").toInt();
    ctx.USUARIO = "BENCH";
    ctx.CARGO = "Vendedor";
    ctx.PERCENTS_COMISSAO = "2.00";
    SilentDialogs d;
    SystemClock clock;
    Caixa caixa(*db, ctx, d, clock);
    ctx.codcontrole = caixa.IniciaCaixaValorZero();
    Venda v(*db, ctx, d, clock);
    std::vector<double> ms, confirma;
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
        const auto t1 = std::chrono::steady_clock::now();
        Confirmacao c(*db, ctx, d, caixa, v.numero());
        if (c.Continuar(Confirmacao::ApenasFinalizar) != Confirmacao::Resultado::Finalizada)
            state.SkipWithError("sale not confirmed");
        confirma.push_back(agoraMs(t1));
        ms.push_back(agoraMs(t0));
    }
    caixa.FechamentoCaixa();
    percentis(state, ms);
    percentis(state, confirma, "confirm_");
}
BENCHMARK(BM_F5ToConfirmation)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One read of a product by its code, three ways: as the till's code runs every statement
// (Database::exec with a parameter: prepared, executed and closed on the server, two round trips),
// as text without parameters (one round trip), and as one prepared statement executed again and
// again (one round trip). What a statement costs the till beyond the server's work.
enum class Envio { PreparadaACadaVez, Texto, PreparadaReusada };
void BM_StatementRoundTrip(benchmark::State& state, Envio envio)
{
    auto db = conecta();
    const QString sql = "SELECT descricao, preco FROM tab_produtos WHERE codigo_produto = ";
    QSqlQuery reusada(db->handle());
    reusada.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (envio == Envio::PreparadaReusada && !reusada.prepare(sql + ":pCod"))
        state.SkipWithError("prepare failed");
    int i = 0, achados = 0;
    for (auto _ : state) {
        const QString codigo = QString("789%1").arg((i++ * 7919) % 100000, 10, 10, QChar('0'));
        switch (envio) {
        case Envio::PreparadaACadaVez:
            achados += db->exec(sql + ":pCod", {{":pCod", codigo}}).next();
            break;
        case Envio::Texto:
            achados += db->exec(sql + "'" + codigo + "'").next();
            break;
        case Envio::PreparadaReusada:
            reusada.bindValue(":pCod", codigo);
            achados += reusada.exec() && reusada.next();
            break;
        }
    }
    if (achados != i)
        state.SkipWithError("products not found");
}
BENCHMARK_CAPTURE(BM_StatementRoundTrip, prepare_execute_close, Envio::PreparadaACadaVez)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StatementRoundTrip, text, Envio::Texto)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StatementRoundTrip, prepared_reused, Envio::PreparadaReusada)->Unit(benchmark::kMicrosecond);

// ---- Eight tills at once ----------------------------------------------------------------------

// The sellers of the tills (one per till, CAIXA1.. in order) and the products every till sells.
struct Vendedor {
    int id = 0;
    QString login;
};
std::vector<Vendedor> g_vendedores;
QStringList g_compartilhados;
constexpr int kTillsMax = 8;
constexpr int kProdutosCompartilhados = 20;

struct ResultadoCaixa {
    QString codcontrole;
    int iniciadas = 0, confirmadas = 0, erros = 0;
    QStringList textosErro;  // the first few
    std::vector<double> msVenda;
    std::chrono::steady_clock::time_point fim;
};

// One till: its own connection, operator and open register, then `vendas` complete sales of three
// items of the shared products, paid by credit card (every fourth one after a 5% discount) and
// closed with "Apenas Finalizar". Exceptions and refused steps are counted as errors.
void caixaVendendo(int k, int vendas, std::latch& largada, ResultadoCaixa& r)
{
    const auto erro = [&r](const QString& texto) {
        ++r.erros;
        if (r.textosErro.size() < 5)
            r.textosErro << texto;
    };
    std::unique_ptr<Database> db;
    AppContext ctx;
    ctx.NOME_PC = QString("CAIXA%1").arg(k + 1);
    ctx.COD_USUARIO = g_vendedores[k].id;
    ctx.USUARIO = g_vendedores[k].login;
    ctx.CARGO = "Vendedor";
    ctx.PERCENTS_COMISSAO = "2.00";
    SilentDialogs d;
    SystemClock clock;
    std::unique_ptr<Caixa> caixa;
    try {
        db = conecta();
        caixa = std::make_unique<Caixa>(*db, ctx, d, clock);
        ctx.codcontrole = r.codcontrole = caixa->IniciaCaixaValorZero();
    } catch (const BalcoraError& e) {
        erro(e.text());
        caixa.reset();
    }
    largada.arrive_and_wait();
    if (!caixa) {
        r.fim = std::chrono::steady_clock::now();
        return;
    }
    Venda venda(*db, ctx, d, clock);
    QRandomGenerator rng(1000 + k);
    r.msVenda.reserve(vendas);
    for (int i = 0; i < vendas; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        try {
            venda.IniciaCupomNFCe();
            ++r.iniciadas;
            for (int j = 0; j < 3; ++j) {
                const auto l = venda.LeCodigo(g_compartilhados[rng.bounded(kProdutosCompartilhados)], "1");
                if (l.tipo != Venda::Leitura::Tipo::Produto)
                    erro("code not read as a product: " + l.codigo + " " + l.erro);
                else if (!venda.IncluiItemNaVenda(l.codigo, l.descricao, l.preco, l.qtd))
                    erro("item refused: " + d.mensagens.value(d.mensagens.size() - 1));
            }
            Pagamento p(*db, ctx, d, venda.numero());
            if (i % 4 == 0 && !p.SaiCampo(Pagamento::Campo::Desconto, "5", true))
                erro("discount refused: " + d.mensagens.value(d.mensagens.size() - 1));
            const QString devido = p.situacao().restante.toDb(2).replace('.', ',');
            if (!p.SaiCampo(Pagamento::Campo::Credito, devido))
                erro("card amount refused: " + d.mensagens.value(d.mensagens.size() - 1));
            Confirmacao c(*db, ctx, d, *caixa, venda.numero());
            if (c.Continuar(Confirmacao::ApenasFinalizar) == Confirmacao::Resultado::Finalizada)
                ++r.confirmadas;
            else
                erro("confirmation refused: " + d.mensagens.value(d.mensagens.size() - 1));
        } catch (const BalcoraError& e) {
            erro(e.text());
        }
        r.msVenda.push_back(agoraMs(t0));
    }
    r.fim = std::chrono::steady_clock::now();
    try {
        caixa->FechamentoCaixa();
    } catch (const BalcoraError& e) {
        erro(e.text());
    }
}

// What the shop's books say after a run, for the sales numbered above `base` made at the tills.
struct Livros {
    int vendas = 0, confirmadas = 0, abertas = 0;
    Money liquido;                          // sales' totals less discounts, confirmed sales
    std::map<QString, Quantidade> vendido;  // quantity sold per product
};

Livros livros(Database& db, int base)
{
    Livros l;
    QSqlQuery q = db.exec("SELECT COUNT(*), COALESCE(SUM(tipopedido = 'Cupom não fiscal'), 0), "
                          "COALESCE(SUM(tipopedido = ''), 0), COALESCE(SUM(CASE WHEN tipopedido = 'Cupom não fiscal' "
                          "THEN valor_total_nota - COALESCE(total_desconto, 0) END), 0) "
                          "FROM tab_nfce WHERE numero > :pBase AND nome_pc LIKE 'CAIXA%'",
                          {{":pBase", base}});
    q.next();
    l.vendas = q.value(0).toInt();
    l.confirmadas = q.value(1).toInt();
    l.abertas = q.value(2).toInt();
    l.liquido = Money::fromDb(q.value(3));
    q = db.exec("SELECT i.codigo_produto, SUM(i.qtd) FROM tab_itens_nfce i JOIN tab_nfce n ON n.numero = i.numero_nota "
                "WHERE n.numero > :pBase AND n.nome_pc LIKE 'CAIXA%' GROUP BY i.codigo_produto",
                {{":pBase", base}});
    while (q.next())
        l.vendido[q.value(0).toString()] = Quantidade::fromDb(q.value(1));
    return l;
}

std::map<QString, Quantidade> estoques(Database& db)
{
    std::map<QString, Quantidade> e;
    QSqlQuery q = db.exec("SELECT codigo_produto, estoque FROM tab_produtos WHERE codigo_produto LIKE '7891111%'");
    while (q.next())
        e[q.value(0).toString()] = Quantidade::fromDb(q.value(1));
    return e;
}

Money comissoes(Database& db)
{
    return Money::fromDb(db.scalar("SELECT COALESCE(SUM(valor_total_vendas), 0) FROM tab_comissao WHERE nome_vendedor LIKE 'CAIXA%'"));
}

// state.range(0) tills each make BENCH_TILL_SALES (default 150) sales at once; the time is the
// wall-clock time from the moment all are ready to the last sale. Afterwards the books must agree:
// the registers hold the sales' totals less discounts, stock moved by exactly what was sold, and
// every sale was confirmed once (closed, booked once into register and commission).
void BM_ConcurrentTills(benchmark::State& state)
{
    const int tills = static_cast<int>(state.range(0));
    const int porCaixa = qEnvironmentVariableIntValue("BENCH_TILL_SALES") > 0 ? qEnvironmentVariableIntValue("BENCH_TILL_SALES")
                                                                               : 150;
    auto db = conecta();
    for (auto _ : state) {
        const int base = db->scalar("SELECT COALESCE(MAX(numero), 0) FROM tab_nfce").toInt();
        const auto estoqueAntes = estoques(*db);
        const Money comissaoAntes = comissoes(*db);

        std::vector<ResultadoCaixa> r(tills);
        std::latch largada(tills + 1);
        std::vector<std::thread> caixas;
        for (int k = 0; k < tills; ++k)
            caixas.emplace_back(caixaVendendo, k, porCaixa, std::ref(largada), std::ref(r[k]));
        largada.arrive_and_wait();
        const auto t0 = std::chrono::steady_clock::now();
        for (auto& t : caixas)
            t.join();
        auto fim = t0;
        for (const auto& c : r)
            fim = std::max(fim, c.fim);
        const double segundos = std::chrono::duration<double>(fim - t0).count();
        state.SetIterationTime(segundos);

        int confirmadas = 0, iniciadas = 0, erros = 0;
        std::vector<double> ms;
        QStringList textos;
        for (const auto& c : r) {
            confirmadas += c.confirmadas;
            iniciadas += c.iniciadas;
            erros += c.erros;
            ms.insert(ms.end(), c.msVenda.begin(), c.msVenda.end());
            textos << c.textosErro;
        }

        // The books.
        const Livros l = livros(*db, base);
        Money registros, cartao;
        for (const auto& c : r) {
            QSqlQuery q = db->exec("SELECT saldo_total, credito FROM tab_controle_caixa WHERE codcontrole = :c",
                                   {{":c", c.codcontrole}});
            if (q.next()) {
                registros += Money::fromDb(q.value(0));
                cartao += Money::fromDb(q.value(1));
            }
        }
        const auto estoqueDepois = estoques(*db);
        Quantidade movido, vendidoTotal;
        int produtosDiferentes = 0;
        for (const auto& [codigo, antes] : estoqueAntes) {
            const Quantidade m = antes - estoqueDepois.at(codigo);
            const Quantidade v = l.vendido.count(codigo) ? l.vendido.at(codigo) : Quantidade();
            movido = movido + m;
            vendidoTotal = vendidoTotal + v;
            if (m != v)
                ++produtosDiferentes;
        }
        const Money comissao = comissoes(*db) - comissaoAntes;
        const bool caixaOk = registros == l.liquido && cartao == l.liquido;
        const bool estoqueOk = produtosDiferentes == 0 && l.vendido.size() <= estoqueAntes.size();
        const bool umaVez = l.confirmadas == confirmadas && l.vendas == iniciadas && l.abertas == 0 && comissao == l.liquido;

        state.counters["sales_per_s"] = confirmadas / segundos;
        state.counters["sales"] = confirmadas;
        state.counters["errors"] = erros;
        state.counters["books_ok"] = caixaOk && estoqueOk && umaVez ? 1 : 0;
        percentis(state, ms, "sale_");
        std::fprintf(stderr,
                     "%d tills: %d sales confirmed in %.2f s (%.0f/s), %d errors; registers %s (card %s) = sales less "
                     "discounts %s: %s; stock moved %s = sold %s over %zu products, %d differ: %s; confirmed %d of %d "
                     "started, %d stored closed, %d left open, commission %s: %s\n",
                     tills, confirmadas, segundos, confirmadas / segundos, erros, qPrintable(registros.toDb(2)),
                     qPrintable(cartao.toDb(2)), qPrintable(l.liquido.toDb(2)), caixaOk ? "ok" : "WRONG",
                     qPrintable(movido.toDb()), qPrintable(vendidoTotal.toDb()), estoqueAntes.size(), produtosDiferentes,
                     estoqueOk ? "ok" : "WRONG", confirmadas, iniciadas, l.confirmadas, l.abertas,
                     qPrintable(comissao.toDb(2)), umaVez ? "ok" : "WRONG");
        for (const QString& t : textos)
            std::fprintf(stderr, "  error: %s\n", qPrintable(t));
        if (erros > 0 || !(caixaOk && estoqueOk && umaVez))
            state.SkipWithError("errors or books that do not agree (see above)");
    }
}
BENCHMARK(BM_ConcurrentTills)->Arg(1)->Arg(kTillsMax)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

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
    g_bench = &bench;
    {
        auto conexao = bench.create();
        Database& db = *conexao;
        db.exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, cargo_usuario, percents_comissao, cancelar_venda) "
                "VALUES ('BENCH', 'BENCH', 'Vendedor', 2, 1)");
        db.exec("INSERT INTO tab_comissao (cod_vendedor, nome_vendedor, valor_total_vendas, percents_comissao) "
                "SELECT id_usuario, 'BENCH', 0, 2 FROM tab_usuario WHERE login_usuario = 'BENCH'");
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
        // The tills' sellers, each with a commission and a year of commission payments, and the
        // products every till sells.
        for (int k = 1; k <= kTillsMax; ++k) {
            const QString login = QString("CAIXA%1").arg(k);
            QSqlQuery q = db.exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, cargo_usuario, percents_comissao) "
                                  "VALUES (:n, :l, 'Vendedor', 2)",
                                  {{":n", login}, {":l", login}});
            const int id = q.lastInsertId().toInt();
            g_vendedores.push_back({id, login});
            db.exec("INSERT INTO tab_comissao (cod_vendedor, nome_vendedor, valor_total_vendas, percents_comissao) "
                    "VALUES (:c, :n, 0, 2)",
                    {{":c", id}, {":n", login}});
            db.exec("INSERT INTO tab_comissoes_pagas (id_comissao_paga, valor_comissao_paga, data_comissao_paga, "
                    "comissao_restante, numero_pagamento) SELECT :c, 100, DATE_SUB('2026-12-01', INTERVAL seq MONTH), 0, "
                    "12 - seq FROM seq_0_to_11",
                    {{":c", id}});
        }
        db.exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque, estoque_minimo) "
                "SELECT CONCAT('7891111', LPAD(seq, 6, '0')), CONCAT('PRODUTO DA CASA ', seq), 2.49 + seq * 1.5, 1000000, 5 "
                "FROM seq_1_to_20");
        for (int i = 1; i <= kProdutosCompartilhados; ++i)
            g_compartilhados << QString("7891111%1").arg(i, 6, 10, QChar('0'));
        db.exec("ANALYZE TABLE tab_produtos, tab_nfce, tab_itens_nfce, tab_usuario, tab_comissao, tab_comissoes_pagas");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
