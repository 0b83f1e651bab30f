#include "registers/RelatoriosCadastros.h"

#include "common/Money.h"
#include "db/Database.h"
#include "printing/Formatos.h"

#include <QDate>
#include <QSqlQuery>

using namespace Impressao;

namespace RelatoriosCadastros {

namespace {

const Estilo kTitulo{12, true, Qt::AlignHCenter};
const Estilo kCabecalho{8, true};
const Estilo kLinha{8};

void rodape(Relatorio& r)
{
    r.rodapePagina.linha().colunas({{QDate::currentDate().toString("dd/MM/yyyy"), 0.5},
                                    {"Página {pagina} de {paginas}", 0.5, Qt::AlignRight}},
                                   Estilo{7});
}

// The issuer's block at the top of every page.
void cabecalhoEmitente(Relatorio& r, QSqlQuery& q)
{
    r.cabecalhoPagina.texto(q.value("nome").toString(), Estilo{11, true})
        .texto(QString("Endereço: %1  Nº: %2  Bairro: %3")
                   .arg(q.value("Endereco").toString(), q.value("numero_emit").toString(), q.value("bairro").toString()),
               kLinha)
        .texto(QString("Cnpj: %1  Telefone: %2").arg(q.value("cnpj_cpf").toString(), q.value("telefone").toString()),
               kLinha)
        .linha();
}

}  // namespace

Relatorio Produtos(Database& db)
{
    Relatorio r(Papel::A4);
    r.titulo.texto("RELATÓRIO DE TODOS OS PRODUTOS CADASTRADOS NO SISTEMA", kTitulo).espaco(2);
    r.cabecalhoPagina.colunas({{"Descrição", 0.5}, {"Código Produto", 0.2}, {"Ncm", 0.12}, {"Preço de Custo", 0.18,
                                                                                             Qt::AlignRight}},
                              kCabecalho)
        .linha();
    QSqlQuery q = db.exec("select * from tab_produtos order by descricao");
    while (q.next())
        r.detalhe.colunas({{q.value("descricao").toString(), 0.5}, {q.value("codigo_produto").toString(), 0.2},
                           {q.value("ncm").toString(), 0.12},
                           {Formatos::dinheiro(q.value("preco_compra")), 0.18, Qt::AlignRight}},
                          kLinha);
    rodape(r);
    return r;
}

std::optional<Relatorio> Clientes(Database& db)
{
    QSqlQuery q = db.exec("select * from view_rel_clientes order by nome_cli asc");
    if (!q.next())
        return std::nullopt;
    Relatorio r(Papel::A4);
    cabecalhoEmitente(r, q);
    r.titulo.texto("RELATÓRIO GERAL DE TODOS OS CLIENTES CADASTRADOS", kTitulo).espaco(2);
    do {
        r.detalhe
            .colunas({{"Nome: " + q.value("nome_cli").toString(), 0.6}, {"Cpf: " + q.value("cnpj_cpf_cli").toString(), 0.4}},
                     kLinha)
            .colunas({{"End: " + q.value("Endereco_cli").toString(), 0.5}, {"Nº: " + q.value("numero_cli").toString(), 0.15},
                      {"Bairro: " + q.value("bairro_cli").toString(), 0.35}},
                     kLinha)
            .colunas({{"Cidade: " + q.value("nome_cidade_cli").toString(), 0.45}, {"UF: " + q.value("nome_uf_cli").toString(), 0.15},
                      {"Tel: " + q.value("tel_cli").toString(), 0.4}},
                     kLinha)
            .linha(true);
    } while (q.next());
    rodape(r);
    return r;
}

std::optional<Relatorio> Fornecedores(Database& db)
{
    QSqlQuery q = db.exec("select * from view_rel_fornec order by nome_fantazia_fornec asc");
    if (!q.next())
        return std::nullopt;
    Relatorio r(Papel::A4);
    cabecalhoEmitente(r, q);
    r.titulo.texto("RELATÓRIO GERAL DE TODOS OS FORNECEDORES CADASTRADOS", kTitulo).espaco(2);
    do {
        r.detalhe
            .colunas({{"Nome: " + q.value("nome_fantazia_fornec").toString(), 0.6},
                      {"Cpf: " + q.value("cnpj_fornec").toString(), 0.4}},
                     kLinha)
            .colunas({{"End: " + q.value("Endereco_fornec").toString(), 0.5},
                      {"Nº: " + q.value("numero_fornec").toString(), 0.15},
                      {"Bairro: " + q.value("bairro_fornec").toString(), 0.35}},
                     kLinha)
            .colunas({{"Cidade: " + q.value("nome_cidade_fornec").toString(), 0.4},
                      {"UF: " + q.value("nome_uf_fornec").toString(), 0.1},
                      {"Tel: " + q.value("tel_fornec").toString(), 0.2},
                      {"Email: " + q.value("email_fornec").toString(), 0.3}},
                     kLinha)
            .linha(true);
    } while (q.next());
    rodape(r);
    return r;
}

std::optional<Relatorio> EntradasDoProduto(Database& db, const QString& codigoProduto)
{
    QSqlQuery q = db.exec("SELECT * FROM viewlistaentrada WHERE codproduto = :pCodProduto", {{":pCodProduto", codigoProduto}});
    if (!q.next())
        return std::nullopt;
    Relatorio r(Papel::A4);
    r.titulo.texto("RELATÓRIO DE ENTRADAS DESTE PRODUTO", kTitulo).espaco(2);
    r.cabecalhoPagina.colunas({{"Descrição", 0.4}, {"Qtd", 0.12, Qt::AlignRight}, {"Preço de compra", 0.16, Qt::AlignRight},
                               {"Sub Total", 0.16, Qt::AlignRight}, {"Data Entrada", 0.16, Qt::AlignRight}},
                              kCabecalho)
        .linha();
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
    r.sumario.linha().colunas({{"Total ", 0.52}, {"R$", 0.16, Qt::AlignRight}, {Formatos::dinheiro(total.toDb()), 0.16,
                                                                                 Qt::AlignRight}},
                              Estilo{9, true});
    rodape(r);
    return r;
}

}  // namespace RelatoriosCadastros
