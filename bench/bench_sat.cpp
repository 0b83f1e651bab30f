// The CF-e of a closed 50-item sale through the SAT double (loaded with dlopen, signing with a
// 2048-bit key), from GerarCFe to the coupon recorded with the sale: the status query, the XML,
// the session, the device's work, the files and the row. No printing. On a database of 20,000
// products and 100,000 stored sales.
#include "BenchDb.h"
#include "Medidas.h"

#include "common/Clock.h"
#include "common/IniFile.h"
#include "common/Paths.h"
#include "common/Secrets.h"
#include "db/Database.h"
#include "fiscal/sat/Dispositivo.h"
#include "sales/EmissaoCFe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// main fills one database and one device folder before any timing starts, and the benchmark
// reaches the database through these globals because a registered function receives only a
// benchmark::State. Each iteration stores a new closed sale with the clock paused, issues its
// coupon and keeps the elapsed time for relata. The application object, the database, the device's
// files and the configuration rows must all exist before the runs begin.
std::unique_ptr<BenchDb> g_bench;
std::unique_ptr<Database> g_db;
// Goes in plain form into sim.conf and sealed into tab_config_sat, so one constant keeps the
// device and the program in agreement.
constexpr const char* kAtivacao = "Segredo-123";

// Stores the header first, because the item rows need its generated number. The amounts are tied
// together: 50 x 25.50 = 1275, paid with 1300 in cash, leaves 25 of change. The products must
// already exist; main creates codes 1001 to 1050 from seq 1 to 50.
int venda(Database& db)
{
    const int n = db.exec("INSERT INTO tab_nfce (emissao, hora, tipopedido, nome_pc, acrescimo, total_desconto, "
                          "valor_produtos, valor_total_nota, dinheiro, troco) VALUES (CURDATE(), '10:30', "
                          "'Cupom não fiscal', 'CAIXA1', 0, 0, 1275, 1275, 1300, 25)")
                     .lastInsertId()
                     .toInt();
    // 50 items of 25.50: products 1001 to 1050.
    db.exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) "
            "SELECT :n, codigo_produto, descricao, 25.50, 1, 25.50 FROM tab_produtos WHERE codigo BETWEEN 1001 AND 1050",
            {{":n", n}});
    return n;
}

void BM_GerarCFe50Itens(benchmark::State& state)
{
    DialogosMudos d;
    SystemClock relogio;
    EmissaoCFe e(*g_db, d, relogio, "CAIXA1");
    std::vector<double> v;
    for (auto _ : state) {
        state.PauseTiming();
        const int n = venda(*g_db);
        state.ResumeTiming();
        // Taken after the insert, so the samples in v leave out the cost of storing the sale.
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = e.GerarCFe(n, "12345678909");
        v.push_back(ms(t0));
        if (r.tipo != EmissaoCFe::Resultado::Tipo::Emitido)
            state.SkipWithError("CF-e not issued");
    }
    relata(state, v);
}
// Real time is used because waiting for the database server is not CPU time of this process.
BENCHMARK(BM_GerarCFe50Itens)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir estado;
    g_bench = std::make_unique<BenchDb>("bench_sat");
    g_db = g_bench->create();
    Database& db = *g_db;
    {
        QProcess p;
        p.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", estado.filePath("chave.pem"), "-out",
                            estado.filePath("certificado.pem"), "-days", "30", "-subj", "/CN=SAT 900004019"});
        // Blocks until openssl ends, so the key and certificate are written before the runs.
        p.waitForFinished(60000);
        QFile f(estado.filePath("sim.conf"));
        f.open(QIODevice::WriteOnly);
        f.write(QString("serie=900004019\nativacao=%1\nsignAC=SGR\ncnpj_sh=11222333000181\ncnpj_emit=12345678000195\n"
                        "ie=111222333444\ncuf=23\ntpamb=2\nxnome=MERCEARIA\nxfant=MERCEARIA\nxlgr=RUA A\nnro=1\n"
                        "xbairro=CENTRO\nxmun=FORTALEZA\ncep=60000000\nversao_layout=0.08\n")
                    .arg(kAtivacao)
                    .toUtf8());
        // Set before the runs because the library is loaded into this process and shares its
        // environment.
        qputenv("BALCORA_SAT_SIM_DIR", QFile::encodeName(estado.path()));
    }
    IniFile(Paths::settingsFile()).writeString("responsavel_tecnico", "cnpj", "11222333000181");
    db.exec("INSERT INTO tab_emitente (nome, pessoa, cnpj_cpf, ie_rg, nome_uf, regime_tributacao) VALUES "
            "('MERCEARIA', 'J', '12345678000195', '111222333444', 'CE', 'Simples Nacional')");
    db.exec("INSERT INTO tab_config_sat (fabricante, dll, ativacao, assinatura, versao, largura_cupom, mensagem_cupom) "
            "VALUES ('ELGIN', :dll, :a, 'SGR', '0.07', 280, 'OBRIGADO')",
            {{":dll", QString(BALCORA_SAT_SIM)}, {":a", Secrets::seal(kAtivacao)}});
    // seq 1 gives codigo 1001 and the 13-digit code 1000000000001.
    db.exec("INSERT INTO tab_produtos (codigo, codigo_produto, descricao, preco, ncm, cfop, un_medida, cst_icms, aliq_icms) "
            "SELECT 1000 + seq, CONCAT('1', LPAD(seq, 12, '0')), CONCAT('PRODUTO ', seq), 25.50, '10063021', '5102', 'UN', "
            "'102', 7 FROM seq_1_to_20000");
    // The remainder spreads the sales from today back to 364 days ago.
    db.exec("INSERT INTO tab_nfce (emissao, hora, tipopedido, nome_pc, valor_total_nota) "
            "SELECT CURDATE() - INTERVAL seq % 365 DAY, '10:00', 'Cupom não fiscal', 'CAIXA2', 10 FROM seq_1_to_100000");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Released here, the connection before its BenchDb, because globals would otherwise outlive
    // app.
    g_db.reset();
    g_bench.reset();
    return 0;
}
