// Backups on the private server with a large shop: 100,000 products, 100,000 sales and 1,000,000
// sale items (about 140 MB of SQL). The backup (dump, check, record), the checked restore (safety
// dump, streaming with row counting, verification) and the row counting of a script alone.
#include "BenchDb.h"
#include "Medidas.h"

#include "maintenance/Backup.h"
#include "maintenance/Restauracao.h"
#include "maintenance/ScriptSql.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

struct Loja {
    BenchDb base{"bench_backup"};
    std::unique_ptr<Database> db;
    QTemporaryDir pasta;
    QString backup;  // one dump of the shop, for the restore and the counting
    double mb = 0;

    Loja()
    {
        db = base.create();
        db->exec("INSERT INTO tab_produtos (descricao, preco, estoque, cst_icms, cst_pis, cst_cofins, aliq_icms, ncm, gtin, "
                 "cfop, un_medida, codigo_produto, margem_lucro, preco_compra, obs) "
                 "SELECT CONCAT('PRODUTO ', seq, ' D''AGUA \"500ML\"'), 10.99 + seq % 90, seq % 500, '102', '49', '49', 18.00, "
                 "'22021000', LPAD(seq, 13, '789'), '5102', 'UN', LPAD(seq, 13, '0'), 30.00, 7.50, "
                 "IF(seq % 10 = 0, 'linha 1\\nlinha 2', NULL) FROM seq_1_to_100000");
        db->exec("INSERT INTO tab_nfce (emissao, hora, valor_produtos, total_desconto, total_com_desconto, dinheiro, "
                 "tipopedido, nome_cliente, nome_pc, numeroNFCe, arquivo_trasmitido) "
                 "SELECT DATE_ADD('2026-01-01', INTERVAL seq % 365 DAY), '10:00:00', 123.40, 0.00, 123.40, 123.40, "
                 "'Cupom Fiscal', CONCAT('CLIENTE ', seq, ' D''ÁVILA'), 'CAIXA1', seq, LPAD(seq, 44, '3526') "
                 "FROM seq_1_to_100000");
        const qint64 primeira = db->scalar("SELECT MIN(numero) FROM tab_nfce").toLongLong();
        db->exec(QString("INSERT INTO tab_itens_nfce (codigo_produto, qtd, valor_un, valor_total, descricao_produto, cst_icms, "
                         "cst_pis, cst_cofins, cst_ipi, desconto, numero_nota) "
                         "SELECT LPAD(seq % 100000 + 1, 13, '0'), 1.000, 12.34, 12.34, CONCAT('PRODUTO ', seq % 100000 + 1, "
                         "' D''AGUA'), '102', '49', '49', '99', 0.00, %1 + seq % 100000 FROM seq_0_to_999999")
                     .arg(primeira));
        backup = QDir(pasta.path()).filePath("loja.sql");
        Backup::DumpBanco(db->settings(), backup);
        mb = QFileInfo(backup).size() / 1e6;
    }
};

Loja* g_loja = nullptr;

Loja& loja()
{
    if (!g_loja)
        g_loja = new Loja;
    return *g_loja;
}

void BM_Backup(benchmark::State& state)
{
    Loja& l = loja();
    std::vector<double> tempos;
    const QString destino = QDir(l.pasta.path()).filePath("zel_backup.sql");
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Backup::DumpBanco(l.db->settings(), destino);
        if (!Backup::completo(destino))
            state.SkipWithError("incomplete dump");
        l.db->exec("INSERT INTO tab_backup (data) VALUES (CURDATE())");
        tempos.push_back(ms(t0));
    }
    state.counters["script_MB"] = QFileInfo(destino).size() / 1e6;
    relata(state, tempos);
    QFile::remove(destino);
}
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Restauracao(benchmark::State& state)
{
    Loja& l = loja();
    std::vector<double> tempos;
    const QString seguranca = QDir(l.pasta.path()).filePath("Restauracao");
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Restauracao r(*l.db, seguranca);
        r.Analisa(l.backup);
        if (r.Executa(l.backup, QDateTime::currentDateTime()) != Restauracao::Resultado::Restaurado)
            state.SkipWithError(r.mensagem().toUtf8().constData());
        tempos.push_back(ms(t0));
        state.PauseTiming();
        QDir(seguranca).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["script_MB"] = l.mb;
    relata(state, tempos);
}
BENCHMARK(BM_Restauracao)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ContagemScript(benchmark::State& state)
{
    Loja& l = loja();
    QFile f(l.backup);
    f.open(QIODevice::ReadOnly);
    const QByteArray script = f.readAll();
    qint64 linhas = 0;
    for (auto _ : state) {
        ContadorScript c;
        for (qsizetype i = 0; i < script.size(); i += 1 << 20)
            c.alimenta(script.constData() + i, std::min<qsizetype>(1 << 20, script.size() - i));
        c.termina();
        linhas = 0;
        for (const auto& [t, n] : c.linhas())
            linhas += n;
        benchmark::DoNotOptimize(linhas);
    }
    state.SetBytesProcessed(state.iterations() * script.size());
    state.counters["linhas"] = double(linhas);
    state.counters["script_MB"] = script.size() / 1e6;
}
BENCHMARK(BM_ContagemScript)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_loja;
    return 0;
}
