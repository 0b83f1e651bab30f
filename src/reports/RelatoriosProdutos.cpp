/*
 * Selects products for the stock reports, lays out the printouts and computes the value of the
 * stock. Seleciona turns an option into a query and confirms that it has rows; Geral, Esgotado and
 * Critico print such a query through the shared lista. The valuation takes another path:
 * CalculaPatrimonio stores its totals in tab_patrimonio, and RelatorioPatrimonio prints what is
 * stored there, so the calculation has to run first.
 */
#include "reports/RelatoriosProdutos.h"

#include "common/Dialogs.h"
#include "db/Database.h"
#include "printing/Formatos.h"
#include "reports/Impressos.h"

using namespace Impressao;

namespace {

// lista reads these by position, after the key at 0: codigo_produto is 1 and nome_fornec is 7. A
// column inserted in the middle shifts the ones after it.
constexpr const char* kCampos = "codigo_produto, descricao, preco_compra, preco, estoque, ncm, nome_fornec";

Relatorio lista(Database& db, const Consulta& c, const QString& titulo, bool fornecedor)
{
    Relatorio r = Impressos::a4();
    r.titulo.texto(titulo, Impressos::kTitulo).espaco(2);
    // Each set of widths adds up to 1. The supplier's 0.18 is taken from the others, mostly from
    // the description, which falls from 0.41 to 0.29.
    QList<double> f = fornecedor ? QList<double>{0.13, 0.29, 0.11, 0.11, 0.08, 0.1, 0.18}
                                 : QList<double>{0.15, 0.41, 0.12, 0.12, 0.1, 0.1};
    QList<Coluna> cab = {{"Código", f[0]},
                         {"Descrição", f[1]},
                         {"Preço Compra", f[2], Qt::AlignRight},
                         {"Preço Venda", f[3], Qt::AlignRight},
                         {"Estoque", f[4], Qt::AlignRight},
                         {"NCM", f[5], Qt::AlignHCenter}};
    if (fornecedor)
        cab.append({"Fornecedor", f[6]});
    r.cabecalhoPagina.colunas(cab, Impressos::kCabecalho).linha();
    Impressos::tituloAcimaDoCabecalho(r);
    QSqlQuery q = c.linhas(db);  // the key, then kCampos
    while (q.next()) {
        QList<Coluna> l = {{q.value(1).toString(), f[0]},
                           {q.value(2).toString(), f[1]},
                           {Impressos::dinheiro(q.value(3)), f[2], Qt::AlignRight},
                           {Impressos::dinheiro(q.value(4)), f[3], Qt::AlignRight},
                           {Impressos::quantidade(q.value(5)), f[4], Qt::AlignRight},
                           {q.value(6).toString(), f[5], Qt::AlignHCenter}};
        if (fornecedor)
            l.append({q.value(7).toString(), f[6]});
        r.detalhe.colunas(l, Impressos::kLinha);
    }
    return r;
}

}  // namespace

RelatoriosProdutos::RelatoriosProdutos(Database& db, Dialogs& dialogs) : db_(db), dialogs_(dialogs)
{
}

Consulta RelatoriosProdutos::consulta(Opcao opcao, bool alfabetica)
{
    Consulta c;
    c.chave = "codigo";
    c.campos = kCampos;
    c.origem = "tab_produtos";
    switch (opcao) {
    // Negative stock counts as sold out too.
    case Opcao::Esgotado: c.filtro = "estoque <= 0"; break;
    // Stock equal to the minimum is included. A product with stock 0 and minimum 5 appears both
    // here and under Esgotado.
    case Opcao::Critico: c.filtro = "estoque_minimo >= estoque"; break;
    // All four must be above zero, so a product with no cost price adds nothing to the items, the
    // cost or the sale value.
    case Opcao::Patrimonio: c.filtro = "estoque > 0 and preco > 0 and preco_compra > 0 and margem_lucro > 0"; break;
    case Opcao::Todos:
    case Opcao::Nenhuma: break;
    }
    // The key breaks ties, so products with the same description keep a fixed order.
    c.ordem = alfabetica ? "descricao ASC, codigo" : "codigo";
    return c;
}

std::optional<Consulta> RelatoriosProdutos::Seleciona(Opcao opcao, bool alfabetica, int* linhas)
{
    if (opcao == Opcao::Nenhuma)
        return std::nullopt;
    Consulta c = consulta(opcao, alfabetica);
    const int n = c.agrega(db_, "COUNT(*)").value(0).toInt();
    // Set even when the count is 0, but left untouched for Nenhuma, which returns earlier.
    if (linhas)
        *linhas = n;
    if (n == 0) {
        switch (opcao) {
        case Opcao::Esgotado: dialogs_.info("Não existe produtos com estoque esgotado"); break;
        case Opcao::Critico: dialogs_.info("Não existe produtos com estoque crítico"); break;
        default: dialogs_.info("Não existe produtos cadastrados"); break;
        }
        return std::nullopt;
    }
    return c;
}

std::optional<RelatoriosProdutos::Patrimonio> RelatoriosProdutos::CalculaPatrimonio()
{
    // Each product's amounts rounded to four places, then summed exactly: the same as adding
    // them one by one in four-place fixed point.
    const Consulta c = consulta(Opcao::Patrimonio, false);
    // Rounding happens per product, inside the SUM; rounding the finished sum instead could give a
    // different last digit.
    QSqlQuery q = c.agrega(db_, "COUNT(*), COALESCE(SUM(estoque), 0), COALESCE(SUM(ROUND(estoque * preco_compra, 4)), 0), "
                                "COALESCE(SUM(ROUND(estoque * preco, 4)), 0)");
    if (q.value(0).toInt() == 0) {
        dialogs_.info("Não existe produtos cadastrados");
        return std::nullopt;
    }
    Patrimonio p;
    p.itens = Money::fromDb(q.value(1));
    p.investido = Money::fromDb(q.value(2));
    p.venda = Money::fromDb(q.value(3));
    // (venda − investido) / (investido / 100), each step in four places.
    const int64_t centesimo = divideArredondado(p.investido.units(), 100);
    // An investment so small that its hundredth rounds to zero would divide by zero, so the margin
    // is then left unset. The product is formed in 128 bits because a difference above about 92
    // billion, times 10000, no longer fits in 64.
    if (centesimo != 0)
        p.margem = Money::fromUnits(divideArredondado(static_cast<__int128>((p.venda - p.investido).units()) * 10000, centesimo));

    // The old row goes before the new one arrives, because RelatorioPatrimonio takes whichever row
    // LIMIT 1 gives. The table gets two decimal places, while the returned value keeps four:
    // 45.8333 is stored as 45.83.
    Transaction tx(db_);
    db_.exec("DELETE FROM tab_patrimonio");
    db_.exec("INSERT INTO tab_patrimonio (itens_estoque, valor_investido, total_val_para_venda, magem_lucro) "
             "VALUES (:pItens, :pInvestido, :pVenda, :pMargem)",
             {{":pItens", p.itens.toDb(2)}, {":pInvestido", p.investido.toDb(2)}, {":pVenda", p.venda.toDb(2)},
              {":pMargem", p.margem.toDb(2)}});
    tx.commit();
    return p;
}

QString RelatoriosProdutos::textoSimples(Money v)
{
    QString t = Formatos::numero(v.toDb(4), 4, false);
    // "12,5000" becomes "12,5", and "10,0000" loses its zeros and then the comma. The test for a
    // comma ends the loop there, so "10" keeps its own zero.
    while (t.contains(',') && (t.endsWith('0') || t.endsWith(',')))
        t.chop(1);
    return t;
}

// The query must come from consulta, since lista depends on its column order. This listing omits
// the supplier; the next two show it.
Relatorio RelatoriosProdutos::Geral(Database& db, const Consulta& c)
{
    return lista(db, c, "RELATÓRIO GERAL DE TODOS OS PRODUTOS CADASTRADOS", false);
}

Relatorio RelatoriosProdutos::Esgotado(Database& db, const Consulta& c)
{
    return lista(db, c, "RELATÓRIO DOS  PRODUTOS COM ESTOQUE ESGOTADO", true);
}

Relatorio RelatoriosProdutos::Critico(Database& db, const Consulta& c)
{
    return lista(db, c, "RELATÓRIO DOS  PRODUTOS COM ESTOQUE CRITICO", true);
}

Relatorio RelatoriosProdutos::RelatorioPatrimonio(Database& db)
{
    Relatorio r = Impressos::a4();
    r.titulo.texto("Patrimonio de Produtos em Estoque", Impressos::kTitulo).espaco(4);
    QSqlQuery q = db.exec("SELECT itens_estoque, valor_investido, total_val_para_venda, magem_lucro FROM tab_patrimonio LIMIT 1");
    // With no stored valuation the page holds just its title.
    if (!q.next())
        return r;
    const Estilo e{10, true};
    r.detalhe.colunas({{"Itens no Estoque:", 0.35}, {Formatos::numero(q.value(0).toString(), 2, true), 0.3, Qt::AlignRight}}, e)
        .colunas({{"Valor Investido:", 0.35}, {Impressos::dinheiro(q.value(1)), 0.3, Qt::AlignRight}}, e)
        .colunas({{"Total Valor para Venda:", 0.35}, {Impressos::dinheiro(q.value(2)), 0.3, Qt::AlignRight}}, e)
        .colunas({{"Margem de Lucro:", 0.35}, {Impressos::dinheiro(q.value(3)) + " %", 0.3, Qt::AlignRight}}, e);
    return r;
}
