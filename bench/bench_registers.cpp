// The register searches with 100,000 products and 20,000 customers.
#include "common/Clock.h"
#include "common/Dialogs.h"
#include "db/Database.h"
#include "registers/Clientes.h"
#include "registers/Produtos.h"

#include "BenchDb.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

// Times product and customer searches on a database that main() fills first, with descriptions and
// names built from short word lists. main() stores the connection settings in g_settings before
// the library runs a benchmark, and each benchmark then opens its own connection from them,
// outside the timed loop. The searches return queries that conta() reads to the last row, so the
// figures include fetching the rows as well as running the statement.
DbSettings g_settings;
// main() draws from this list and the next with rng.bounded(18) and rng.bounded(10), so those
// bounds must follow the lengths of the lists.
const char* kPalavras[] = {"ARROZ", "FEIJAO", "CAFE", "ACUCAR", "LEITE", "OLEO", "SABAO", "DETERGENTE", "BISCOITO",
                           "MACARRAO", "MOLHO", "SAL", "FARINHA", "SUCO", "REFRIGERANTE", "AGUA", "CERVEJA", "VINHO"};
const char* kMarcas[] = {"TIO JOAO", "CAMIL", "PILAO", "UNIAO", "ITALAC", "SOYA", "YPE", "LIMPOL", "PIRAQUE", "RENATA"};

std::unique_ptr<Database> conecta()
{
    auto db = std::make_unique<Database>(g_settings, QUuid::createUuid().toString());
    db->open();
    return db;
}

int conta(QSqlQuery q)
{
    int n = 0;
    while (q.next())
        ++n;
    return n;
}

// A cashier typing "CAFE PI": the search as the text grows.
void BM_ProductRegisterSearchAnyPart(benchmark::State& state)
{
    auto db = conecta();
    const QStringList digitado = {"C", "CA", "CAF", "CAFE", "CAFE ", "CAFE P", "CAFE PI"};
    int i = 0, linhas = 0;
    for (auto _ : state)
        linhas = conta(Produtos::PesquisaRegistro(*db, digitado[i++ % digitado.size()]));
    // The count belongs to whichever text the last iteration used, so it can change with the
    // number of iterations.
    state.counters["last_rows"] = linhas;
}
BENCHMARK(BM_ProductRegisterSearchAnyPart)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ProductPickDialogPrefix(benchmark::State& state)
{
    auto db = conecta();
    // Each text follows the pattern of the stored descriptions: word, brand and the first digit of
    // the number, as in CAFE PILAO 1234.
    const QStringList digitado = {"CAFE PILAO 1", "ARROZ CAMIL 2", "LEITE ITALAC 3", "SAL UNIAO 4"};
    int i = 0;
    for (auto _ : state)
        conta(Produtos::PesquisaDialogo(*db, digitado[i++ % digitado.size()]));
}
BENCHMARK(BM_ProductPickDialogPrefix)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// 7919 shares no factor with 100,000, so the codes jump about the table and none repeats within
// 100,000 lookups. With i at 13, 102,947 leaves 2947 and the code is 7890000002947.
void BM_ProductLookupByCode(benchmark::State& state)
{
    auto db = conecta();
    int i = 0;
    for (auto _ : state)
        conta(Produtos::PorCodigo(*db, QString("789%1").arg((i++ * 7919) % 100000, 10, 10, QChar('0'))));
}
BENCHMARK(BM_ProductLookupByCode)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CustomerSearchAnyPart(benchmark::State& state)
{
    auto db = conecta();
    // One surname in eight is SILVA, so about 2,500 of the 20,000 names still contain the longest
    // text.
    const QStringList digitado = {"S", "SI", "SIL", "SILV", "SILVA"};
    int i = 0;
    for (auto _ : state)
        conta(Clientes::Pesquisa(*db, digitado[i++ % digitado.size()]));
}
BENCHMARK(BM_CustomerSearchAnyPart)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchDb bench("bench_reg");
    g_settings = bench.settings();
    {
        auto conexao = bench.create();
        Database& db = *conexao;
        QRandomGenerator rng(42);
        Transaction tx(db);
        // Rows go in 2,000 to a statement, and only the first row of a statement has no comma
        // before it. Row 42 gets the code 7890000000042.
        for (int start = 0; start < 100000; start += 2000) {
            QString sql = "INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque) VALUES ";
            for (int i = start; i < start + 2000; ++i)
                sql += QString("%1('789%2', '%3 %4 %5', %6.99, %7)")
                           .arg(i == start ? "" : ",")
                           .arg(i, 10, 10, QChar('0'))
                           .arg(kPalavras[rng.bounded(18)], kMarcas[rng.bounded(10)])
                           .arg(i)
                           .arg(rng.bounded(200))
                           .arg(rng.bounded(500));
            db.exec(sql);
        }
        const char* nomes[] = {"MARIA", "JOSE", "ANA", "JOAO", "ANTONIO", "FRANCISCA", "CARLOS", "PAULO", "LUCAS", "LUIZA"};
        const char* sobrenomes[] = {"SILVA", "SANTOS", "OLIVEIRA", "SOUZA", "RODRIGUES", "FERREIRA", "ALVES", "PEREIRA"};
        for (int start = 0; start < 20000; start += 2000) {
            QString sql = "INSERT INTO tab_clientes (nome_cli, cnpj_cpf_cli, tel_cli) VALUES ";
            for (int i = start; i < start + 2000; ++i)
                sql += QString("%1('%2 %3 %4', '%5', '(31) 9%6')")
                           .arg(i == start ? "" : ",")
                           .arg(nomes[rng.bounded(10)], sobrenomes[rng.bounded(8)])
                           .arg(i)
                           .arg(i, 11, 10, QChar('0'))
                           .arg(i, 8, 10, QChar('0'));
            db.exec(sql);
        }
        tx.commit();
        // Refreshes the index statistics after the bulk load, so the optimizer plans the searches
        // for the tables' real sizes.
        db.exec("ANALYZE TABLE tab_produtos, tab_clientes");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
