/*
 * Searches the products sold or bought in a period and prints them with totals. Visualizar checks
 * the input, builds the query for the chosen page and measures it, returning the query together
 * with its count, quantity and amount. Relatorio runs that query again for the detail lines and
 * takes the footer from the stored totals. Both methods branch on the same Pagina, and the column
 * order set in the first is the one read in the second.
 */
#include "reports/SaidasEntradas.h"

#include "common/Dialogs.h"
#include "common/Like.h"
#include "db/Database.h"
#include "reports/Impressos.h"

using namespace Impressao;

SaidasEntradas::SaidasEntradas(Database& db, Dialogs& dialogs) : db_(db), dialogs_(dialogs)
{
}

Consulta SaidasEntradas::Produtos(const QString& texto, bool alfabetica)
{
    Consulta c;
    c.chave = "codigo";
    c.campos = "codigo_produto, descricao, estoque, margem_lucro, preco_compra, preco, nome_fornec";
    c.origem = "tab_produtos";
    // Without text there is no filter and the grid shows every product.
    if (!texto.isEmpty()) {
        // The tests are joined by "or", so a condition appended with "and" would bind to the
        // second one alone unless these are put in parentheses.
        c.filtro = "codigo_produto like :pCod or descricao like :pProduto";
        c.params = {{":pCod", Like::comeca(texto)}, {":pProduto", Like::comeca(texto)}};
    }
    // The key settles the order between equal descriptions.
    c.ordem = alfabetica ? "descricao ASC, codigo" : "codigo";
    return c;
}

std::optional<SaidasEntradas::Resultado> SaidasEntradas::Visualizar(Pagina pagina, const QDate& de, const QDate& ate,
                                                                    const QString& produto, bool todos)
{
    // The checks run in this order and stop at the first failure, so a refused search shows one
    // message and runs no query.
    if (!de.isValid() || !ate.isValid()) {
        dialogs_.info("Escolha um período para ser pesquisado");
        return std::nullopt;
    }
    if (de > ate) {
        dialogs_.info("A data inicial não pode ser maior que a data final");
        return std::nullopt;
    }
    if (!todos && produto.isEmpty()) {
        dialogs_.info("Informe o nome ou código do produto para ser pesquisado");
        return std::nullopt;
    }
    const bool saidas = pagina == Pagina::Saidas;
    Resultado r;
    Consulta& c = r.consulta;
    if (saidas) {
        c.chave = "numero_nota_id";
        // Relatorio reads these by position after the key: numero is 1, emissao 2, and so on up to
        // ncm at 8.
        c.campos = "numero, emissao, codigo_produto, descricao_produto, qtd, valor_un, valor_total, ncm";
        c.origem = "view_geral_saidas_entradas";
        // Both dates are included, so equal dates search a single day.
        c.filtro = "emissao between :pDataini and :pDatafin";
        // The whole description has to match; a line saved with another wording for the same
        // product is not found.
        if (!todos)
            c.filtro += " and descricao_produto = :pProduto";
    } else {
        c.chave = "cod_detalhes";
        // There is no document number here, so the positions differ from the sales page:
        // data_entrada is 1 and ncm is 7.
        c.campos = "data_entrada, codproduto, descricao_prod_entrada, qtd_entrada, preco_compra_entrada, sub_total, ncm";
        c.origem = "view_relatorio_entradas";
        c.filtro = "data_entrada between :pDataini and :pDatafin";
        if (!todos)
            c.filtro += " and descricao_prod_entrada = :pProduto";
    }
    c.params = {{":pDataini", de}, {":pDatafin", ate}};
    // Bound under the same condition that put :pProduto in the filter, so placeholders and values
    // stay in step.
    if (!todos)
        c.params.insert(":pProduto", produto);
    // The totals use the filter that later selects the printed lines. COALESCE turns the NULL that
    // SUM gives for no rows into 0.
    QSqlQuery q = c.agrega(db_, saidas ? "COUNT(*), COALESCE(SUM(qtd), 0), COALESCE(SUM(valor_total), 0)"
                                       : "COUNT(*), COALESCE(SUM(qtd_entrada), 0), COALESCE(SUM(sub_total), 0)");
    r.linhas = q.value(0).toInt();
    r.qtd = Quantidade::fromDb(q.value(1));
    r.total = Money::fromDb(q.value(2));
    if (r.linhas == 0) {
        if (saidas)
            dialogs_.info(todos ? QString("Não foram encontrados saídas no período selecionado")
                                : "Não foram encontrados saídas do produto " + produto);
        else
            dialogs_.info(todos ? QString("Não foram encontrados entradas") : "Não foram encontrados entradas do produto " + produto);
        return std::nullopt;
    }
    return r;
}

// pagina must be the one given to Visualizar for this result; the other page would read the
// columns at the wrong positions.
Relatorio SaidasEntradas::Relatorio(Database& db, Pagina pagina, const Resultado& res)
{
    Impressao::Relatorio r = Impressos::a4();
    const bool saidas = pagina == Pagina::Saidas;
    QList<double> f;
    QList<Coluna> cab;
    if (saidas) {
        // The widths add up to 1 on both pages. Headings and detail cells share f, which keeps
        // them aligned.
        f = {0.08, 0.09, 0.13, 0.34, 0.08, 0.1, 0.1, 0.08};
        cab = {{"Venda Nº", f[0]},       {"Data", f[1]},
               {"Código Produto", f[2]}, {"Descrição", f[3]},
               {"Qtd", f[4], Qt::AlignRight}, {"VL Un", f[5], Qt::AlignRight},
               {"VL Total", f[6], Qt::AlignRight}, {"NCM", f[7], Qt::AlignRight}};
    } else {
        f = {0.09, 0.14, 0.37, 0.08, 0.1, 0.12, 0.1};
        cab = {{"Data", f[0]},
               {"Código Produto", f[1]},
               {"Descrição", f[2]},
               {"Qtd", f[3], Qt::AlignRight},
               {"VL Compra", f[4], Qt::AlignRight},
               {"VL Total", f[5], Qt::AlignRight},
               {"NCM", f[6], Qt::AlignRight}};
    }
    // The row of underscores draws the rule under the headings.
    r.cabecalhoPagina.colunas(cab, Impressos::kCabecalho)
        .texto(QString(180, '_'), Estilo{5})
        .espaco(1);
    QSqlQuery q = res.consulta.linhas(db);  // the key, then the columns
    while (q.next()) {
        // Cells must follow the order of cab, and each takes the width with its own index in f.
        QList<Coluna> l;
        if (saidas)
            l = {{q.value(1).toString(), f[0]},
                 {Impressos::data(q.value(2)), f[1]},
                 {q.value(3).toString(), f[2]},
                 {q.value(4).toString(), f[3]},
                 {Impressos::quantidade(q.value(5)), f[4], Qt::AlignRight},
                 {Impressos::dinheiro(q.value(6)), f[5], Qt::AlignRight},
                 {Impressos::dinheiro(q.value(7)), f[6], Qt::AlignRight},
                 {q.value(8).toString(), f[7], Qt::AlignRight}};
        else
            l = {{Impressos::data(q.value(1)), f[0]},
                 {q.value(2).toString(), f[1]},
                 {q.value(3).toString(), f[2]},
                 {Impressos::quantidade(q.value(4)), f[3], Qt::AlignRight},
                 {Impressos::dinheiro(q.value(5)), f[4], Qt::AlignRight},
                 {Impressos::dinheiro(q.value(6)), f[5], Qt::AlignRight},
                 {q.value(7).toString(), f[6], Qt::AlignRight}};
        r.detalhe.colunas(l, Impressos::kLinha);
    }
    // The totals come from the result and are not added up while the lines are read.
    r.sumario.linha()
        .colunas({{saidas ? "QTD VENDIDA:" : "QTD COMPRADA:", 0.25}, {Impressos::quantidade(res.qtd), 0.2, Qt::AlignRight}},
                 Impressos::kTotal)
        .colunas({{saidas ? "TOTAL VENDIDO:" : "TOTAL COMPRADO:", 0.25}, {Impressos::dinheiro(res.total), 0.2, Qt::AlignRight}},
                 Impressos::kTotal);
    return r;
}
