// The web-service client against the simulator on loopback, over mutual TLS with the connection
// and TLS session kept between requests: the status query; the authorisation of a 20-item NFC-e
// made, checked, signed and sent (the client's checks and the simulator's); four clients
// authorising at once. Each reports its median and 99th percentile per request.
#include "fiscal/CertificadosTeste.h"
#include "fiscal/DocumentosTeste.h"
#include "support/SefazSimulador.h"

#include "common/Money.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/Calculos.h"
#include "fiscal/nfe/Preparo.h"
#include "fiscal/nfe/QrCode.h"
#include "fiscal/sefaz/Sefaz.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace nfe;

constexpr const char* Csc = "CSC0123456789ABCDEFGHIJKLMNOPQRSTUVW";

std::unique_ptr<certificados::Certificado> g_cert;
std::unique_ptr<SefazSimulador> g_sim;
std::atomic<int> g_numero{1};

// A 20-item NFC-e of the homologation environment issued now, with a number of its own: the
// tests' NFC-e with its items repeated.
Documento nfce()
{
    Documento d = DocumentosTeste::nfce();
    d.ide.nNF = g_numero++;
    const QDateTime t = QDateTime::currentDateTime().toTimeZone(QTimeZone(-3 * 3600));
    d.ide.dhEmi = t.addMSecs(-t.time().msec());
    d.ide.cNF.clear();
    const QList<Item> tres = d.det;
    d.det.clear();
    for (int i = 0; i < 20; ++i) {
        Item it = tres[i % tres.size()];
        it.vDesc = Money();
        it.cProd = QString::number(7891000000000LL + i);
        d.det << it;
    }
    d.det[0].xProd = "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
    d.total = Calculos::totaliza(d);
    d.pag = {{std::nullopt, "01", "", d.total.vNF, std::nullopt}};
    d.vTroco.reset();
    return d;
}

// Median and 99th percentile of the requests timed, as counters (milliseconds).
struct Tempos {
    std::vector<double> ms;
    template <class F>
    auto mede(F&& f)
    {
        const auto t0 = std::chrono::steady_clock::now();
        auto r = f();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        return r;
    }
    void relata(benchmark::State& state)
    {
        if (ms.empty())
            return;
        std::sort(ms.begin(), ms.end());
        // Each thread reports its own; the figure shown is their average.
        state.counters["p50_ms"] = benchmark::Counter(ms[ms.size() / 2], benchmark::Counter::kAvgThreads);
        state.counters["p99_ms"] = benchmark::Counter(ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], benchmark::Counter::kAvgThreads);
    }
};

void BM_Status(benchmark::State& state)
{
    const sefaz::Cliente cliente(g_cert.get(), g_sim->caServidor());
    const QString url = g_sim->url(sefaz::StatusServico);
    Tempos t;
    for (auto _ : state) {
        const sefaz::Resposta r = t.mede([&] { return cliente.status(url, 35, 2); });
        if (r.cStat != "107") {
            state.SkipWithError(qPrintable("status: " + r.mensagem()));
            break;
        }
    }
    t.relata(state);
}
BENCHMARK(BM_Status)->Unit(benchmark::kMillisecond)->Iterations(1000)->UseRealTime();

// Made, checked, signed, QR code, sent, checked by the simulator, authorised.
void autoriza(benchmark::State& state)
{
    const sefaz::Cliente cliente(g_cert.get(), g_sim->caServidor());
    const Assinador assinador(*g_cert);
    const Preparo::Nfce qr{*QrCode::enderecos("SP", 2), "1", Csc, nullptr};
    const QString url = g_sim->url(sefaz::Autorizacao);
    Tempos t;
    for (auto _ : state) {
        const sefaz::Resposta r = t.mede([&] {
            Documento d = nfce();
            const Xml::Doc x = Preparo::prepara(d, assinador, qr);
            return cliente.autoriza(url, Xml::texto(x.get()), d.ide.nNF);
        });
        if (r.protocolo.cStat != "100") {
            state.SkipWithError(qPrintable("authorisation: " + r.mensagem()));
            break;
        }
    }
    t.relata(state);
}

void BM_AutorizacaoNfce20Itens(benchmark::State& state)
{
    autoriza(state);
}
BENCHMARK(BM_AutorizacaoNfce20Itens)->Unit(benchmark::kMillisecond)->Iterations(1000)->UseRealTime();

// Four tills at once, each with its own client: every request authorised.
void BM_QuatroClientes(benchmark::State& state)
{
    autoriza(state);
}
BENCHMARK(BM_QuatroClientes)->Unit(benchmark::kMillisecond)->Threads(4)->Iterations(250)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir pasta;
    SefazSimulador::Opcoes o;
    o.programa = BALCORA_SEFAZ_SIM;
    o.pasta = pasta.path();
    o.caClientes = CertificadosTeste::arquivos().ca;
    g_cert = std::make_unique<certificados::Certificado>(
        certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA));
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
    g_cert.reset();
    return 0;
}
