// Events on a database of 1,000,000 sales: the document found by the number typed (sale number or
// NFC-e number, and NF-e number), and the NFC-e cancellation from the typed number to the stored
// event against the simulator on loopback (the certificate opened, the event signed, sent over a
// new TLS connection, the answer joined, the row and the file written). Each reports its median
// and 99th percentile.
#include "BenchDb.h"
#include "Medidas.h"
#include "fiscal/CertificadosTeste.h"
#include "fiscal/DocumentosTeste.h"
#include "support/SefazSimulador.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/eventos/EventosFiscais.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/Preparo.h"
#include "fiscal/nfe/QrCode.h"
#include "fiscal/nfe/Xml.h"
#include "fiscal/sefaz/Sefaz.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr const char* Csc = "CSC0123456789ABCDEFGHIJKLMNOPQRSTUVW";
constexpr int Vendas = 1000000;

std::unique_ptr<BenchDb> g_bench;
std::unique_ptr<Database> g_db;
std::unique_ptr<SefazSimulador> g_sim;

template <class F>
void mede(std::vector<double>& ms, F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
}

void BM_VendaPorNumeroOuNFCe(benchmark::State& state)
{
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> n(1, Vendas);
    std::vector<double> ms;
    for (auto _ : state)
        mede(ms, [&] { benchmark::DoNotOptimize(fiscal::eventos::porNumeroOuNFCe(*g_db, n(gen))); });
    relata(state, ms);
}
BENCHMARK(BM_VendaPorNumeroOuNFCe)->Unit(benchmark::kMillisecond)->Iterations(2000)->UseRealTime();

void BM_NFePorNumero(benchmark::State& state)
{
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> n(1, Vendas / 10);
    std::vector<double> ms;
    for (auto _ : state)
        mede(ms, [&] { benchmark::DoNotOptimize(fiscal::eventos::porNumeroNFe(*g_db, n(gen))); });
    relata(state, ms);
}
BENCHMARK(BM_NFePorNumero)->Unit(benchmark::kMillisecond)->Iterations(2000)->UseRealTime();

// An NFC-e authorised by the simulator now, kept as a new sale; returns its NFC-e number.
int vendaAutorizada(const certificados::Certificado& cert, int nNF)
{
    nfe::Documento d = DocumentosTeste::nfce();
    d.ide.nNF = nNF;
    const QDateTime t = QDateTime::currentDateTime().toTimeZone(QTimeZone(-3 * 3600));
    d.ide.dhEmi = t.addMSecs(-t.time().msec());
    d.ide.cNF.clear();
    d.det[0].xProd = "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
    const nfe::Assinador assinador(cert);
    nfe::Xml::Doc x = nfe::Preparo::prepara(d, assinador, nfe::Preparo::Nfce{*nfe::QrCode::enderecos("SP", 2), "1", Csc, &cert});
    const QByteArray assinado = nfe::Xml::texto(x.get());
    const sefaz::Cliente cliente(&cert, g_sim->caServidor());
    const sefaz::Resposta r = cliente.autoriza(g_sim->url(sefaz::Autorizacao), assinado, 1);
    if (r.protocolo.cStat != "100")
        throw std::runtime_error(r.mensagem().toStdString());
    g_db->exec("INSERT INTO tab_nfce (emissao, hora, numeroNFCe, arquivo_trasmitido, XML, valor_total_nota, tipopedido) "
               "VALUES (CURDATE(), CURTIME(), :n, :c, :x, 20, 'NFCe')",
               {{":n", nNF}, {":c", d.chave}, {":x", sefaz::juntaProtocolo(assinado, r.protocolo.xml)}});
    return nNF;
}

void BM_CancelamentoNFCe(benchmark::State& state)
{
    const auto cert = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
    DialogosMudos dialogs;
    SystemClock relogio;
    sefaz::Ajustes ajustes;
    ajustes.homologacao = g_sim->base();
    ajustes.cafile = g_sim->caServidor();
    fiscal::eventos::EventosFiscais eventos(*g_db, dialogs, relogio, ajustes, nullptr);
    fiscal::eventos::Perguntas p;
    p.certificado = [] {
        return std::optional(certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA));
    };
    static int numero = 2000000;
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        const int n = vendaAutorizada(cert, ++numero);
        state.ResumeTiming();
        bool feito = false;
        mede(ms, [&] { feito = eventos.CancelarNFCe("Cliente desistiu da compra no caixa", QString::number(n), p).feito; });
        if (!feito)
            state.SkipWithError("cancellation refused");
    }
    relata(state, ms);
}
BENCHMARK(BM_CancelamentoNFCe)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_bench = std::make_unique<BenchDb>("bench_eventos");
    g_db = g_bench->create();
    Database& db = *g_db;
    db.exec("INSERT INTO tab_emitente (nome, cnpj_cpf, nome_uf, codigo_uf) VALUES ('BENCH', '12.345.678/0001-95', 'SP', 35)");
    db.exec("INSERT INTO tab_config_nfce (ambiente, numero_homologacao, serie_homologacao) VALUES ('HOMOLOGAÇÃO', 0, 1)");
    // A million sales: every one with an NFC-e whose number differs from the sale's (a number
    // typed finds up to two sales), every tenth with an NF-e; a short stand-in for the stored
    // document (the row is found by index; the document's size does not change the search).
    db.exec("INSERT INTO tab_nfce (numero, emissao, hora, tipopedido, valor_total_nota, numeroNFCe, numeroNFe, "
            "arquivo_trasmitido, XML) "
            "SELECT seq, DATE_SUB('2026-12-14', INTERVAL seq % 365 DAY), '10:00:00', 'NFCe', 100, "
            "(seq * 7919) % 1000003, IF(seq % 10 = 0, seq / 10, NULL), LPAD(seq, 44, '3'), REPEAT('x', 200) "
            "FROM seq_1_to_1000000");
    db.exec("ANALYZE TABLE tab_nfce");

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
