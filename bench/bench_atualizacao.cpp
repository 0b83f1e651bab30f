// The software update with a 50 MB package (bin/balcora and 50 MB of incompressible data in
// share/balcora): verifying the package (signature and entries), and a whole update from a
// local HTTPS server (VersaoFTP.ini, download, verification, unpacking, swap, version recorded).
#include "Medidas.h"

#include "Empacotador.h"
#include "maintenance/Atualizacao.h"
#include "maintenance/PublicacaoTeste.h"
#include "maintenance/ServidorPublicacao.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace PublicacaoTeste;

namespace {

constexpr qint64 kBytesDados = 50 * 1000 * 1000;

class Rede : public EstadoRede {
public:
    bool conectado() override { return true; }
};

struct Publicacao {
    ServidorPublicacao servidor;
    double mb = 0;

    Publicacao()
    {
        QTemporaryDir fonte;
        escreve(fonte.filePath("bin/balcora"), programa("2.0.0"), true);
        QByteArray dados(kBytesDados, '\0');
        QRandomGenerator gerador(42);
        gerador.fillRange(reinterpret_cast<quint32*>(dados.data()), dados.size() / 4);
        escreve(fonte.filePath("share/balcora/dados.bin"), dados);
        Empacotador::empacota(fonte.path(), "2.0.0", chaves().secreta, servidor.pasta());
        mb = QFileInfo(pacote()).size() / 1e6;
    }
    QString pacote() const { return QDir(servidor.pasta()).filePath("AtualizacaoServidor.zip"); }
    QByteArray assinatura() const
    {
        QFile f(QDir(servidor.pasta()).filePath("AtualizacaoServidor.zip.sig"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

Publicacao* g_publicacao = nullptr;

Publicacao& publicacao()
{
    if (!g_publicacao)
        g_publicacao = new Publicacao;
    return *g_publicacao;
}

void BM_VerificaPacote(benchmark::State& state)
{
    Publicacao& p = publicacao();
    const QByteArray assinatura = p.assinatura();
    std::vector<double> tempos;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        PacoteAtualizacao pacote(p.pacote());
        pacote.verificaAssinatura(assinatura, chaves().publica);
        pacote.examina();
        benchmark::DoNotOptimize(pacote.entradas().size());
        tempos.push_back(ms(t0));
    }
    state.counters["pacote_MB"] = p.mb;
    relata(state, tempos);
}
BENCHMARK(BM_VerificaPacote)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_AtualizacaoCompleta(benchmark::State& state)
{
    Publicacao& p = publicacao();
    ConfigAtualizacao config;
    config.url = p.servidor.url();
    config.cafile = p.servidor.caFile();
    std::vector<double> tempos;
    for (auto _ : state) {
        state.PauseTiming();
        auto inst = std::make_unique<Instalado>("1.0.0");
        Rede rede;
        Atualizacao a(config, inst->ambiente(), rede);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (a.Executa() != Atualizacao::Resultado::Concluida)
            state.SkipWithError(a.mensagem().toUtf8().constData());
        tempos.push_back(ms(t0));
        state.PauseTiming();
        inst.reset();
        state.ResumeTiming();
    }
    state.counters["pacote_MB"] = p.mb;
    relata(state, tempos);
}
BENCHMARK(BM_AtualizacaoCompleta)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_publicacao;
    return 0;
}
