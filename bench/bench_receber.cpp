// Instalments and credit sales with 5,000 customers, 100,000 sales (60 % carrying a 6 KB XML) of
// which 12,500 are credit sales with 50,000 instalments (11,250 of the sales settled):
// - opening "Contas a Receber" at the till (F11: both lists);
// - a sale's instalments with the reminder refresh;
// - "Receber P&arcela" stored (register booked, receipt row, account check);
// - the reminder refresh with nothing to change;
// - the "Contas Quitadas" list;
// - "Contas a receber" of four months, and of everything, queried and written as PDF;
// - a commission payment with 10,000 payments stored;
// - "&Confirmar Troca" of five lines.
#include "common/Clock.h"
#include "db/Database.h"
#include "db/Upgrade.h"
#include "finance/Caixa.h"
#include "finance/Comissoes.h"
#include "finance/Parcelas.h"
#include "finance/RelatoriosReceber.h"
#include "finance/screens/TfrmParcelas.h"
#include "sales/Trocas.h"
#include "session/AppContext.h"

#include "BenchDb.h"
#include "Medidas.h"

#include <QApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

DbSettings g_settings;
const FixedClock g_relogio(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));

std::unique_ptr<Database> conecta()
{
    auto db = std::make_unique<Database>(g_settings, QUuid::createUuid().toString());
    db->open();
    return db;
}

struct Operador {
    std::unique_ptr<Database> db = conecta();
    AppContext ctx;
    DialogosMudos mudos;
    std::unique_ptr<Caixa> caixa;
    std::unique_ptr<Parcelas> parcelas;
    Operador()
    {
        ctx.COD_USUARIO = db->scalar("SELECT MIN(id_usuario) FROM tab_usuario").toInt();
        ctx.NOME_PC = "CAIXA1";
        caixa = std::make_unique<Caixa>(*db, ctx, mudos, g_relogio);
        if (!caixa->AberturaAtual().aberta())
            caixa->IniciaCaixaValorZero();
        parcelas = std::make_unique<Parcelas>(*db, ctx, mudos, g_relogio, *caixa);
    }
};

void BM_F11Window(benchmark::State& state)
{
    Operador o;
    std::vector<double> v;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        TfrmParcelas tela(*o.db, o.ctx, o.mudos, g_relogio, *o.caixa, TfrmParcelas::Modo::Receber, 0, false, {}, {});
        v.push_back(ms(t0));
    }
    relata(state, v);
}
BENCHMARK(BM_F11Window)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_SaleInstalments(benchmark::State& state)
{
    Operador o;
    Parcelas::LembreteDaContaReceber(*o.db, g_relogio.today());
    std::vector<double> v;
    int venda = 8;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Parcelas::LembreteDaContaReceber(*o.db, g_relogio.today());
        const auto ps = o.parcelas->parcelas(venda);
        v.push_back(ms(t0));
        if (ps.size() != 4)
            state.SkipWithError("a credit sale without its four instalments");
        venda += 8 * 97;
    }
    relata(state, v);
}
BENCHMARK(BM_SaleInstalments)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

void BM_ReceiveInstalment(benchmark::State& state)
{
    Operador o;
    // Open instalments of the unsettled sales, one per receipt.
    QList<std::pair<int, Money>> abertas;
    QSqlQuery q = o.db->exec("SELECT id_parcela, valor_parcela FROM tab_parcelas_prontas WHERE parcela_status = 'NAO' "
                             "AND fiado = 0 ORDER BY id_parcela LIMIT 400");
    while (q.next())
        abertas.append({q.value(0).toInt(), Money::fromDb(q.value(1))});
    std::vector<double> v;
    int i = 0;
    for (auto _ : state) {
        const auto& [id, valor] = abertas[i++ % abertas.size()];
        Parcelas::Valores pago{valor + Money::fromReais(10), {}, {}, {}, {}};
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = o.parcelas->ReceberParcela(id, pago);
        v.push_back(ms(t0));
        if (r != Parcelas::Resultado::Recebido)
            state.SkipWithError("the instalment was not received");
    }
    relata(state, v);
}
BENCHMARK(BM_ReceiveInstalment)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

void BM_ReminderRefreshNothingToChange(benchmark::State& state)
{
    Operador o;
    Parcelas::LembreteDaContaReceber(*o.db, g_relogio.today());
    std::vector<double> v;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Parcelas::LembreteDaContaReceber(*o.db, g_relogio.today());
        v.push_back(ms(t0));
    }
    relata(state, v);
}
BENCHMARK(BM_ReminderRefreshNothingToChange)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

void BM_SettledList(benchmark::State& state)
{
    Operador o;
    std::vector<double> v;
    size_t linhas = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        linhas = o.parcelas->vendasQuitadas().size();
        v.push_back(ms(t0));
    }
    state.counters["rows"] = double(linhas);
    relata(state, v);
}
BENCHMARK(BM_SettledList)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void relatorio(benchmark::State& state, RelatoriosReceber::Tipo tipo, QDate ini, QDate fim)
{
    Operador o;
    QTemporaryDir dir;
    std::vector<double> v;
    size_t linhas = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = RelatoriosReceber::consulta(*o.db, tipo, ini, fim, std::nullopt);
        RelatoriosReceber::relatorio(*o.db, tipo, r, ini, fim).salvaPdf(dir.filePath("r.pdf"));
        v.push_back(ms(t0));
        linhas = r.linhas.size();
    }
    state.counters["rows"] = double(linhas);
    relata(state, v);
}

// Received in four months (the bigger of the period reports here).
void BM_ReportFourMonthsToPdf(benchmark::State& state)
{
    relatorio(state, RelatoriosReceber::Tipo::Quitadas, QDate(2026, 8, 15), QDate(2026, 12, 14));
}
BENCHMARK(BM_ReportFourMonthsToPdf)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ReportOpenToPdf(benchmark::State& state)
{
    relatorio(state, RelatoriosReceber::Tipo::AReceber, QDate(2026, 12, 15), QDate(2027, 4, 14));
}
BENCHMARK(BM_ReportOpenToPdf)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ReportEverythingToPdf(benchmark::State& state)
{
    relatorio(state, RelatoriosReceber::Tipo::Quitadas, QDate(2000, 1, 1), QDate(2100, 1, 1));
}
BENCHMARK(BM_ReportEverythingToPdf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CommissionPayment(benchmark::State& state)
{
    auto db = conecta();
    DialogosMudos mudos;
    Comissoes c(*db, mudos, g_relogio);
    const int primeiro = db->scalar("SELECT MIN(id_usuario) FROM tab_usuario").toInt();
    std::vector<double> v;
    int i = 0;
    for (auto _ : state) {
        const int vendedor = primeiro + i++ % 20;
        const auto t0 = std::chrono::steady_clock::now();
        const auto n = c.Pagar(vendedor, "1,00");
        v.push_back(ms(t0));
        if (!n)
            state.SkipWithError("the payment was refused");
    }
    relata(state, v);
}
BENCHMARK(BM_CommissionPayment)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

// "&Confirmar Troca" of five lines (stock back, lines confirmed).
void BM_ConfirmExchange(benchmark::State& state)
{
    Operador o;
    std::vector<double> v;
    int venda = 1;
    for (auto _ : state) {
        state.PauseTiming();
        Trocas t(*o.db, o.ctx, o.mudos, venda += 8);
        t.abre();
        for (int i = 1; i <= 5; ++i)
            t.adiciona(QString("TROCA%1").arg(i), "1");
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (!t.confirma())
            state.SkipWithError("nothing to confirm");
        v.push_back(ms(t0));
    }
    relata(state, v);
}
BENCHMARK(BM_ConfirmExchange)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchDb bench("bench_receber");
    g_settings = bench.settings();
    {
        auto conexao = bench.create();
        Database& db = *conexao;
        db.exec("INSERT INTO tab_usuario (nome_usuario, login_usuario) SELECT CONCAT('VENDEDOR ', seq), CONCAT('V', seq) "
                "FROM seq_1_to_20");
        // Twenty sellers with 10,000 commission payments between them.
        db.exec("INSERT INTO tab_comissao (cod_vendedor, nome_vendedor, valor_total_vendas, percents_comissao, "
                "valor_comissao_acumulada) SELECT id_usuario, nome_usuario, 1000000, 5, 50000 FROM tab_usuario");
        db.exec("INSERT INTO tab_comissoes_pagas (id_comissao_paga, valor_comissao_paga, data_comissao_paga, comissao_restante, "
                "numero_pagamento) SELECT u.id_usuario, 1, '2026-06-01', 0, (s.seq - 1) * 20 + u.id_usuario - m.primeiro + 1 "
                "FROM tab_usuario u JOIN seq_1_to_500 s JOIN (SELECT MIN(id_usuario) primeiro FROM tab_usuario) m");
        db.exec("INSERT INTO tab_emitente (nome, cnpj_cpf, telefone) VALUES ('LOJA', '12345678000195', '1133334444')");
        db.exec("INSERT INTO tab_clientes (codigo_cli, nome_cli, cnpj_cpf_cli) "
                "SELECT seq, CONCAT('CLIENTE ', LPAD(seq, 5, '0')), LPAD(seq, 11, '0') FROM seq_1_to_5000");
        // Every eighth sale is on account: every fifth of those is a fiado debt; nine in ten settled.
        db.exec("INSERT INTO tab_nfce (numero, emissao, hora, tipopedido, nome_pc, codigo_cliente, nome_cliente, "
                "valor_total_nota, total_com_desconto, dinheiro, outros, prazo, fiado, conta_quitada, XML) "
                "SELECT seq, DATE_SUB('2026-12-15', INTERVAL seq % 365 DAY), '10:00', 'Cupom não fiscal', 'CAIXA1', "
                "seq % 5000 + 1, CONCAT('CLIENTE ', LPAD(seq % 5000 + 1, 5, '0')), 100, 100, IF(seq % 8 = 0, 0, 100), "
                "IF(seq % 8 = 0, 100, 0), IF(seq % 8 = 0, 'prazo', NULL), "
                "IF(seq % 8 = 0, IF(seq % 40 = 0, 'fiado', 'prazo'), NULL), "
                "IF(seq % 8 = 0, IF(seq % 80 = 8, 'NÃO', 'SIM'), NULL), IF(seq % 5 < 3, REPEAT('x', 6000), NULL) "
                "FROM seq_1_to_100000");
        db.exec("INSERT INTO tab_parcelas_prontas (numero, numero_parcela, valor_parcela, parcela_venci, parcela_status, "
                "data_parcela_paga, id_cliente, fiado, recebido, lembrete_conta_receber) "
                "SELECT n.numero, s.seq, 25, DATE_ADD(DATE_SUB('2026-12-15', INTERVAL n.numero % 240 DAY), INTERVAL s.seq MONTH), "
                "IF(n.conta_quitada = 'SIM', 'SIM', 'NAO'), IF(n.conta_quitada = 'SIM', DATE_SUB('2026-12-14', INTERVAL (n.numero + s.seq) % 365 DAY), NULL), n.codigo_cliente, "
                "IF(n.fiado = 'fiado', 1, 0), 0, NULL FROM tab_nfce n JOIN seq_1_to_4 s WHERE n.prazo = 'prazo'");
        db.exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque) "
                "SELECT CONCAT('TROCA', seq), CONCAT('PRODUTO ', seq), 10, 100 FROM seq_1_to_5");
        Parcelas::LembreteDaContaReceber(db, g_relogio.today());
        db.exec("ANALYZE TABLE tab_nfce, tab_parcelas_prontas");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
