// The NFC-e from the till against the local authority, on a database of 300,000 stored NFC-e and
// 1,000,000 sale items: F3 to authorised and stored (no printing), a number taken with four tills
// taking numbers at once, and the queue sending 500 offline NFC-e while a till enters items.
#include "BenchDb.h"
#include "Medidas.h"
#include "fiscal/CertificadosTeste.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "db/Database.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/envio/Livro.h"
#include "fiscal/sefaz/Sefaz.h"
#include "sales/EmissaoNFCe.h"
#include "sales/FilaNFCe.h"
#include "sales/Venda.h"
#include "session/AppContext.h"
#include "support/SefazSimulador.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

namespace {

constexpr const char* Csc = "A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6Q7R8";

std::unique_ptr<BenchDb> g_bench;
std::unique_ptr<Database> g_db;
std::unique_ptr<SefazSimulador> g_sim;

const certificados::Certificado& certificado()
{
    static const auto c = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
    return c;
}

sefaz::Ajustes ajustes(bool alcancavel = true)
{
    sefaz::Ajustes a;
    a.homologacao = alcancavel ? g_sim->base() : QStringLiteral("https://127.0.0.1:1");
    a.cafile = g_sim->caServidor();
    a.tempoConexao = 2;
    a.tempoResposta = 5;
    return a;
}

// A closed sale of three items paid in cash, as the confirmation leaves it.
int venda(Database& db)
{
    const int n = db.exec("INSERT INTO tab_nfce (emissao, hora, tipopedido, nome_pc, acrescimo, total_desconto, "
                          "valor_produtos, valor_total_nota, dinheiro, troco) VALUES (CURDATE(), '10:30', "
                          "'Cupom não fiscal', 'CAIXA1', 0, 0, 62.50, 62.50, 70, 7.50)")
                     .lastInsertId()
                     .toInt();
    db.exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) VALUES "
            "(:a, '7891000100103', 'ARROZ 5KG', 25, 2, 50), (:b, '200', 'PAO FRANCES', 12.50, 1, 12.50)",
            {{":a", n}, {":b", n}});
    return n;
}

void BM_F3ToAuthorised(benchmark::State& state)
{
    DialogosMudos d(true);
    SystemClock relogio;
    EmissaoNFCe e(*g_db, d, relogio);
    const sefaz::Ajustes a = ajustes();
    std::vector<double> v;
    for (auto _ : state) {
        state.PauseTiming();
        const int n = venda(*g_db);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = e.GerarNFCe(n, {}, certificado(), a);
        v.push_back(ms(t0));
        if (r.tipo != EmissaoNFCe::Resultado::Tipo::Autorizada)
            state.SkipWithError("not authorised");
    }
    relata(state, v);
}
BENCHMARK(BM_F3ToAuthorised)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

// Four tills taking numbers at once; the time of each reservation.
void BM_NumberWithFourTills(benchmark::State& state)
{
    std::vector<double> v;
    for (auto _ : state) {
        std::vector<std::vector<double>> porCaixa(4);
        std::latch largada(4);
        std::vector<std::thread> caixas;
        for (int k = 0; k < 4; ++k)
            caixas.emplace_back([&, k] {
                auto db = g_bench->connect();
                largada.arrive_and_wait();
                for (int i = 0; i < 250; ++i) {
                    const auto t0 = std::chrono::steady_clock::now();
                    fiscal::livro::reserva(*db, 65, 2, 2, 0);
                    porCaixa[k].push_back(ms(t0));
                }
            });
        for (auto& t : caixas)
            t.join();
        for (const auto& p : porCaixa)
            v.insert(v.end(), p.begin(), p.end());
    }
    relata(state, v);
}
BENCHMARK(BM_NumberWithFourTills)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// 500 NFC-e issued offline, then sent by the queue while a till enters items.
void BM_QueueSends500WhileTheTillSells(benchmark::State& state)
{
    DialogosMudos d(true);
    SystemClock relogio;
    for (auto _ : state) {
        state.PauseTiming();
        {
            EmissaoNFCe e(*g_db, d, relogio);
            const sefaz::Ajustes fora = ajustes(false);
            for (int i = 0; i < 500; ++i)
                if (e.GerarNFCe(venda(*g_db), {}, certificado(), fora).tipo != EmissaoNFCe::Resultado::Tipo::Contingencia)
                    state.SkipWithError("offline issue failed");
        }
        state.ResumeTiming();
        std::atomic_bool fim{false};
        std::vector<double> itens;
        std::thread caixa([&] {
            auto db = g_bench->connect();
            AppContext ctx;
            ctx.NOME_PC = "CAIXA9";
            DialogosMudos dd(true);
            Venda venda(*db, ctx, dd, relogio);
            int i = 0;
            while (!fim) {
                if (i++ % 50 == 0)
                    venda.IniciaCupomNFCe();
                const auto t0 = std::chrono::steady_clock::now();
                const auto l = venda.LeCodigo("7891000100103", "1");
                venda.IncluiItemNaVenda(l.codigo, l.descricao, l.preco, l.qtd);
                itens.push_back(ms(t0));
            }
        });
        const auto t0 = std::chrono::steady_clock::now();
        const sefaz::Ajustes a = ajustes();
        while (FilaNFCe::pendentes(*g_db) > 0 && ms(t0) < 300000)
            FilaNFCe::passo(*g_db, relogio, "CAIXA1", certificado(), a);
        state.counters["queue_s"] = ms(t0) / 1000.0;
        fim = true;
        caixa.join();
        state.counters["left"] = FilaNFCe::pendentes(*g_db);
        relata(state, itens, "item_");
    }
}
BENCHMARK(BM_QueueSends500WhileTheTillSells)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_bench = std::make_unique<BenchDb>("bench_emissao");
    g_db = g_bench->create();
    Database& db = *g_db;
    db.exec("INSERT INTO tab_emitente (nome, pessoa, cnpj_cpf, ie_rg, Endereco, numero_emit, bairro, cep, codigo_cidade, "
            "nome_cidade, codigo_uf, nome_uf, telefone, regime_tributacao) VALUES ('MERCEARIA BOA VISTA LTDA', 'J', "
            "'12.345.678/0001-95', '111222333444', 'RUA DAS FLORES', '100', 'CENTRO', '01001-000', 3550308, "
            "'SAO PAULO', 35, 'SP', '1133334444', 'Simples Nacional')");
    db.exec("INSERT INTO tab_config_nfce (ambiente, numero_homologacao, serie_homologacao, id_csc, token_csc) "
            "VALUES ('HOMOLOGAÇÃO', 0, 1, 1, :t)",
            {{":t", Csc}});
    db.exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, gtin, ncm, cfop, un_medida, cst_icms, estoque) VALUES "
            "('7891000100103', 'ARROZ 5KG', 25, '7891000100103', '10063021', '5102', 'UN', '102', 1000000), "
            "('200', 'PAO FRANCES', 12.50, NULL, '19059090', '5102', 'UN', '102', 1000000)");
    // 300,000 stored NFC-e with 1,000,000 items between them.
    db.exec("INSERT INTO tab_nfce (numero, emissao, hora, tipopedido, valor_produtos, valor_total_nota, dinheiro, numeroNFCe, "
            "arquivo_trasmitido, XML) SELECT seq, DATE_SUB(CURDATE(), INTERVAL seq % 365 DAY), '10:00', 'Cupom Fiscal', "
            "100, 100, 100, seq + 1000000, LPAD(seq, 44, '3'), REPEAT('x', 200) FROM seq_1_to_300000");
    db.exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) "
            "SELECT 1 + (seq % 300000), '7891000100103', 'ARROZ 5KG', 25, 1, 25 FROM seq_1_to_1000000");
    db.exec("ANALYZE TABLE tab_nfce, tab_itens_nfce, tab_envio_fiscal");

    QTemporaryDir pasta;
    SefazSimulador::Opcoes o;
    o.programa = BALCORA_SEFAZ_SIM;
    o.pasta = pasta.path();
    o.caClientes = CertificadosTeste::arquivos().ca;
    o.csc = QString("1:%1").arg(Csc);
    g_sim = std::make_unique<SefazSimulador>(o);
    if (!g_sim->ativo()) {
        std::fprintf(stderr, "sefaz-sim did not start: %s\n", g_sim->erros().constData());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_sim.reset();
    g_db.reset();
    g_bench.reset();
    return 0;
}
