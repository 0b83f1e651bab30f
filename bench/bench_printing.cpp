// A till receipt on an 80 mm roll and a long A4 report, rendered to PDF.
#include "printing/Formatos.h"
#include "printing/Relatorio.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace Impressao;

namespace {

QString reais(qint64 c)
{
    return QString("%1.%2").arg(c / 100).arg(c % 100, 2, 10, QChar('0'));
}

Relatorio recibo(int linhas)
{
    Relatorio r(Papel::Bobina80);
    r.titulo.texto("MERCADINHO BOM PREÇO LTDA", {9, true, Qt::AlignHCenter})
        .texto("CNPJ 12.345.678/0001-90", {7, false, Qt::AlignHCenter})
        .linha()
        .texto("CUPOM NÃO FISCAL", {9, true, Qt::AlignHCenter});
    r.cabecalhoPagina.colunas({{"Descrição", 0.52}, {"Qtd", 0.14, Qt::AlignRight}, {"Vl.Un", 0.18, Qt::AlignRight},
                               {"Total", 0.16, Qt::AlignRight}},
                              {7, true});
    for (int i = 0; i < linhas; ++i)
        r.detalhe.colunas({{QString("PRODUTO %1 DESCRICAO").arg(i), 0.52}, {Formatos::quantidade("1"), 0.14, Qt::AlignRight},
                           {Formatos::dinheiro(reais(199 + i)), 0.18, Qt::AlignRight},
                           {Formatos::dinheiro(reais(199 + i)), 0.16, Qt::AlignRight}},
                          {7});
    r.sumario.linha().colunas({{"TOTAL", 0.5}, {Formatos::moeda("1234.56"), 0.5, Qt::AlignRight}}, {10, true});
    return r;
}

void BM_Receipt80mm30Lines(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("recibo.pdf");
    for (auto _ : state)
        recibo(30).salvaPdf(path);
    state.counters["KB"] = QFile(path).size() / 1024.0;
}
BENCHMARK(BM_Receipt80mm30Lines)->Unit(benchmark::kMillisecond);

void BM_A4Report1000Rows(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("relatorio.pdf");
    int paginas = 0;
    for (auto _ : state) {
        Relatorio r(Papel::A4);
        r.cabecalhoPagina.texto("Relatório de Vendas", {12, true, Qt::AlignHCenter}).linha();
        for (int i = 0; i < 1000; ++i)
            r.detalhe.colunas({{QString::number(1000 + i), 0.15}, {"15/12/2026", 0.2}, {QString("CLIENTE %1").arg(i), 0.4},
                               {Formatos::dinheiro(reais(1000 + i * 37)), 0.25, Qt::AlignRight}},
                              {9});
        r.rodapePagina.texto("Página {pagina} de {paginas}", {8, false, Qt::AlignRight});
        r.salvaPdf(path);
        paginas = r.paginas(600);
    }
    state.counters["pages"] = paginas;
}
BENCHMARK(BM_A4Report1000Rows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
