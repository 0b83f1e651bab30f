/*
 * Turns the stock entry lines of a date range into a printable A4 report. Each public function
 * runs its own query on viewlistaentrada and hands the result to monta, which lays out the
 * headings, one row per record, the total and the page footer.
 */
#include "stock/RelatoriosEntrada.h"

#include "common/Money.h"
#include "db/Database.h"
#include "printing/Formatos.h"

#include <QSqlQuery>

using namespace Impressao;

namespace RelatoriosEntrada {

namespace {

const Estilo kTitulo{12, true, Qt::AlignHCenter};
const Estilo kCabecalho{8, true};
const Estilo kLinha{8};

// q must be executed but not yet advanced: the first next() both detects an empty result and loads
// the first row. The loop is a do-while for that reason; a plain while (q.next()) would skip that
// row.
std::optional<Relatorio> monta(QSqlQuery& q, const QString& titulo, const QString& fornecedor)
{
    if (!q.next())
        return std::nullopt;
    Relatorio r(Papel::A4);
    // The widths are shares of the line and add up to 1; the detail rows repeat them so that
    // values stay under their headings.
    const QList<Coluna> titulos = {{"Descrição", 0.4}, {"Qtd", 0.12, Qt::AlignRight}, {"Preço de compra", 0.16, Qt::AlignRight},
                                   {"Sub Total", 0.16, Qt::AlignRight}, {"Data Entrada", 0.16, Qt::AlignRight}};
    // The title above the column headings on the first page; the headings alone on the others.
    r.cabecalhoPrimeiraPagina.texto(titulo, kTitulo).espaco(2);
    if (!fornecedor.isEmpty())
        r.cabecalhoPrimeiraPagina.texto("Fornecedor: " + fornecedor, Estilo{10, true}).espaco(2);
    r.cabecalhoPrimeiraPagina.colunas(titulos, kCabecalho).linha();
    r.cabecalhoPagina.colunas(titulos, kCabecalho).linha();
    Money total;
    do {
        total += Money::fromDb(q.value("sub_total"));
        r.detalhe.colunas({{q.value("descricao_prod_entrada").toString(), 0.4},
                           {Formatos::dinheiro(q.value("qtd_entrada")), 0.12, Qt::AlignRight},
                           {Formatos::dinheiro(q.value("preco_compra_entrada")), 0.16, Qt::AlignRight},
                           {Formatos::dinheiro(q.value("sub_total")), 0.16, Qt::AlignRight},
                           {q.value("data_entrada").toDate().toString("dd/MM/yyyy"), 0.16, Qt::AlignRight}},
                          kLinha);
    } while (q.next());
    // 0.52 spans the first two columns (0.4 + 0.12), which puts the total under "Sub Total".
    r.sumario.linha().colunas({{"Total ", 0.52}, {"R$", 0.16, Qt::AlignRight},
                               {Formatos::dinheiro(total.toDb()), 0.16, Qt::AlignRight}},
                              Estilo{9, true});
    r.rodapePagina.linha().colunas({{QDate::currentDate().toString("dd/MM/yyyy"), 0.5},
                                    {"Página {pagina} de {paginas}", 0.5, Qt::AlignRight}},
                                   Estilo{7});
    return r;
}

}  // namespace

// BETWEEN includes both end dates; a start after the end matches no row and gives nullopt.
std::optional<Relatorio> Geral(Database& db, const QDate& inicio, const QDate& fim)
{
    QSqlQuery q = db.exec("SELECT * FROM viewlistaentrada WHERE data_entrada BETWEEN :pDataIni AND :pDataFin "
                          "ORDER BY data_entrada, cod_master, cod_detalhes",
                          {{":pDataIni", inicio}, {":pDataFin", fim}});
    return monta(q, "RELATÓRIO GERADO POR PERIODO DE DATAS", QString());
}

// The supplier is compared by equality, not as a pattern, and the same text is printed under the
// title.
std::optional<Relatorio> DoFornecedor(Database& db, const QString& fornecedor, const QDate& inicio, const QDate& fim)
{
    QSqlQuery q = db.exec("SELECT * FROM viewlistaentrada where fornecedor = :pFornec and data_entrada BETWEEN :pDataIni "
                          "AND :pDataFin ORDER BY data_entrada, cod_master, cod_detalhes",
                          {{":pFornec", fornecedor}, {":pDataIni", inicio}, {":pDataFin", fim}});
    return monta(q, "RELATÓRIO DESTE PRODUTO COMPRADO DESTE FORNECEDOR", fornecedor);
}

}  // namespace RelatoriosEntrada
