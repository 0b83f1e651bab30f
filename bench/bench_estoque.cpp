// Stock entries and accounts payable with 100,000 products, 20,000 entries of 25 lines (500,000
// lines), 20,000 bills with three instalments each and 50,000 fixed expenses:
// - the save of a supplier's NF-e of 100 items just read (90 products found by GTIN, 10 new ones
//   with their prices, a new supplier, the bill with three instalments);
// - the search of "Lista Entradas";
// - opening "Contas a Pagar" (the fixed expenses' situations, the open bills and expenses on
//   their grids);
// - one bill's instalments with their reminders.
#include "common/Clock.h"
#include "db/Database.h"
#include "finance/ContasPagar.h"
#include "finance/screens/TfrmContasPagar.h"
#include "registers/Produtos.h"
#include "stock/EntradaEstoque.h"
#include "stock/NotasCompra.h"

#include "BenchDb.h"
#include "Medidas.h"

#include <QApplication>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

DbSettings g_settings;
QStringList g_gtins;  // products with a valid EAN-13 as their code
const FixedClock g_relogio(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));

std::unique_ptr<Database> conecta()
{
    auto db = std::make_unique<Database>(g_settings, QUuid::createUuid().toString());
    db->open();
    return db;
}

QString ean(qint64 n)
{
    const QString doze = QString("789%1").arg(n, 9, 10, QChar('0'));
    return doze + QString::number(Produtos::digitoEan13(doze));
}

// Yes to every question and a sale price for every product registered.
class Respostas : public DialogosMudos {
public:
    Respostas() : DialogosMudos(true) {}
    std::optional<QString> askText(const QString&, const QString&, const QString&) override { return QString("9,90"); }
};

// The n-th supplier's note: 90 items of products on file, 10 new ones.
NotasCompra::Nota nota(int n)
{
    NotasCompra::Nota nf;
    nf.nNF = 500000 + n;
    nf.cnpj = QString("6%1").arg(n, 13, 10, QChar('0'));
    nf.xNome = QString("DISTRIBUIDORA NOVA %1").arg(n);
    for (int i = 0; i < 100; ++i) {
        NotasCompra::Item it;
        if (i < 90) {
            it.cEAN = g_gtins[(n * 90 + i) % g_gtins.size()];
            it.xProd = "ITEM DO FORNECEDOR " + it.cEAN;
        } else {
            it.cEAN = ean(5000000 + n * 10 + i);
            it.xProd = QString("NOVO %1 %2").arg(n).arg(i);
        }
        it.cProd = QString("F%1").arg(i);
        it.qCom = "12.0000";
        it.vUnCom = "3.4567891234";
        it.vProd = "41.48";
        it.vIPI = i % 3 == 0 ? "2.07" : "";
        nf.itens << it;
    }
    const Money total = Money::fromDb(NotasCompra::vNF(nf));
    const Money terco = Money::fromUnits(total.units() / 3 / 100 * 100);
    nf.dups = {{"001", QDate(2027, 1, 14), terco},
               {"002", QDate(2027, 2, 13), terco},
               {"003", QDate(2027, 3, 15), total - terco - terco}};
    return nf;
}

void BM_SaveImportedNfeOf100Items(benchmark::State& state)
{
    auto db = conecta();
    Respostas respostas;
    std::vector<double> salvar, ler;
    static int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray xml = NotasCompra::xml(nota(++n));
        EntradaEstoque e(*db, respostas, g_relogio);
        e.Entrada();
        auto t0 = std::chrono::steady_clock::now();
        if (!e.ImportarXml(xml)) {
            state.SkipWithError("the note was not read");
            return;
        }
        ler.push_back(ms(t0));
        state.ResumeTiming();
        t0 = std::chrono::steady_clock::now();
        const auto r = e.Salvar(e.notaImportada, e.fornecedorImportado, true);
        salvar.push_back(ms(t0));
        if (!r.salvo || r.salvo->produtosCadastrados.size() != 10) {
            state.SkipWithError("the entry was not saved as expected");
            return;
        }
    }
    relata(state, salvar);
    relata(state, ler, "read_");
}
BENCHMARK(BM_SaveImportedNfeOf100Items)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();

void BM_ListaEntradasSearch(benchmark::State& state)
{
    auto db = conecta();
    DialogosMudos mudos;
    EntradaEstoque e(*db, mudos, g_relogio);
    const QStringList digitado = {"FORNECEDOR 1", "FORNECEDOR 17", "12345", "FORNECEDOR 199", "777", "FORN"};
    std::vector<double> v;
    int i = 0, linhas = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        QSqlQuery q = e.Pesquisa(digitado[i++ % digitado.size()]);
        linhas = 0;
        while (q.next())
            ++linhas;
        v.push_back(ms(t0));
    }
    relata(state, v);
    state.counters["last_rows"] = linhas;
}
BENCHMARK(BM_ListaEntradasSearch)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_OpenContasPagar(benchmark::State& state)
{
    auto db = conecta();
    DialogosMudos mudos;
    std::vector<double> v;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        {
            TfrmContasPagar tela(*db, mudos, g_relogio);
        }
        v.push_back(ms(t0));
    }
    relata(state, v);
}
BENCHMARK(BM_OpenContasPagar)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OneBillsInstalments(benchmark::State& state)
{
    auto db = conecta();
    DialogosMudos mudos;
    ContasPagar c(*db, mudos, g_relogio);
    std::vector<double> v;
    int i = 0, linhas = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        QSqlQuery q = c.ParcelasComLembretes(QString::number(1 + (i++ * 7919) % 20000));
        linhas = 0;
        while (q.next())
            ++linhas;
        v.push_back(ms(t0));
    }
    relata(state, v);
    state.counters["rows"] = linhas;
}
BENCHMARK(BM_OneBillsInstalments)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchDb bench("bench_estoque");
    g_settings = bench.settings();
    {
        auto conexao = bench.create();
        Database& db = *conexao;
        db.exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, preco_compra, margem_lucro, estoque) "
                "SELECT CONCAT('1', LPAD(seq, 12, '0')), CONCAT('PRODUTO ', seq), 5 + seq % 100, 3 + seq % 60, "
                "IF(seq % 2 = 0, 30, NULL), 100 FROM seq_1_to_99000");
        // A thousand products with their EAN-13 as code, which the notes name.
        QStringList valores;
        for (int i = 0; i < 1000; ++i) {
            g_gtins << ean(100000 + i);
            valores << QString("('%1', 'PRODUTO GTIN %2', 8, 5, 30, 10)").arg(g_gtins.last()).arg(i);
        }
        db.exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, preco_compra, margem_lucro, estoque) VALUES " +
                valores.join(", "));
        db.exec("INSERT INTO tab_fornecedor (nome_fantazia_fornec, razao_social_fornec, cnpj_fornec) "
                "SELECT CONCAT('FORNECEDOR ', seq), CONCAT('FORNECEDOR ', seq), "
                "CONCAT(LPAD(seq, 2, '0'), '.222.333/0001-', LPAD(seq % 100, 2, '0')) FROM seq_1_to_200");
        db.exec("INSERT INTO tab_entrada_masster (cod_master, data_entrada, fornecedor, nota_entrada, valor_Total_nota) "
                "SELECT seq, DATE_SUB('2026-12-14', INTERVAL seq % 700 DAY), CONCAT('FORNECEDOR ', seq % 200 + 1), seq, 250 "
                "FROM seq_1_to_20000");
        db.exec("INSERT INTO tab_entrada_detalhes (codproduto, qtd_entrada, descricao_prod_entrada, preco_compra_entrada, "
                "sub_total, cod_entrada_detalhes, codigo_fornecedor) "
                "SELECT CONCAT('1', LPAD((m.seq * 25 + s.seq) % 99000 + 1, 12, '0')), 2, 'PRODUTO', 5, 10, m.seq, "
                "CONCAT('F', s.seq) FROM seq_1_to_20000 m JOIN seq_1_to_25 s");
        db.exec("INSERT INTO tab_contas_pagar_master (nome_credor, numero_nota, data_entrada, valor_total_conta, conta_quitada) "
                "SELECT CONCAT('FORNECEDOR ', seq % 200 + 1), seq, DATE_SUB('2026-12-14', INTERVAL seq % 700 DAY), 250, "
                "IF(seq % 10 < 3, 'NÃO', 'SIM') FROM seq_1_to_20000");
        db.exec("INSERT INTO tab_contas_pagar_detalhes (numero, numero_parcela, valor_parcela, data_venci, parcela_status, "
                "data_parcela_paga) SELECT m.seq, s.seq, 83.33, DATE_ADD(DATE_SUB('2026-12-14', INTERVAL m.seq % 700 DAY), "
                "INTERVAL s.seq MONTH), IF(m.seq % 10 < 3, 'NAO', 'SIM'), IF(m.seq % 10 < 3, NULL, '2026-01-01') "
                "FROM seq_1_to_20000 m JOIN seq_1_to_3 s");
        db.exec("INSERT INTO tab_despesas_fixas (tipo_despesa, numero_documento, data_vencimento, valor_total_conta, "
                "data_pagamento) SELECT ELT(seq % 4 + 1, 'ALUGUEL', 'LUZ', 'AGUA', 'INTERNET'), seq, "
                "DATE_SUB('2027-06-30', INTERVAL seq % 900 DAY), 100 + seq % 900, IF(seq % 10 = 0, NULL, '2026-01-10') "
                "FROM seq_1_to_50000");
        db.exec("ANALYZE TABLE tab_produtos, tab_fornecedor, tab_entrada_masster, tab_entrada_detalhes, "
                "tab_contas_pagar_master, tab_contas_pagar_detalhes, tab_despesas_fixas");
        // The situations of a first opening of the day, once.
        DialogosMudos mudos;
        ContasPagar(db, mudos, g_relogio).AtualizaSituacoes();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
