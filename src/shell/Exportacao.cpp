/*
 * Writes a table of the shop to a workbook for each export command. An Item carries the query, the
 * title, the columns and the file prefix, and the code is the same for all items, so a new export
 * is a new entry in itens(). Executa gives ExportaPlanilha::salva a callback; that callback runs
 * Exporta, which runs the query and writes its rows to the path it receives.
 */
#include "shell/Exportacao.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "db/Database.h"
#include "reports/ExportaPlanilha.h"
#include "reports/PlanilhaVendas.h"

#include <QSqlQuery>

namespace Exportacao {

using F = Planilha::Formato;

const QList<Item>& itens()
{
    // Each column pairs a heading with a field name of the query's row, so a field renamed in the
    // table must be renamed here too. Identifiers such as the CEP are Texto: as a number, 01001000
    // would lose its leading zero.
    static const QList<Item> i = {
        {"mnuExportarVendas",
         "Aguarde exportando vendas para o Excel...",
         "select * from tab_nfce",
         "Relatorio de Vendas",
         PlanilhaVendas::colunas(),  // the listing's and the sales report's workbook
         "RelatorioVendas"},
        {"mnuExportarProdutos",
         "Aguarde exportando cadastro de produtos para o Excel...",
         "select * from tab_produtos",
         "Cadastro de Produtos",
         {{"Codigo do Produto", "codigo_produto", F::Texto},
          {"Descricao", "descricao", F::Geral},
          {"Estoque", "estoque", F::Geral},
          {"Preco de Compra", "preco_compra", F::Dinheiro},
          {"Margem de Lucro", "margem_lucro", F::Dinheiro},
          {"Preco de Venda", "preco", F::Dinheiro}},
         "RelatorioProdutos"},
        {"mnuExportarClientes",
         "Aguarde exportando cadastro de clientes para o Excel...",
         "select * from tab_clientes",
         "Cadastro de Clientes",
         {{"Nome", "nome_cli", F::Geral},
          {"Telefone", "tel_cli", F::Texto},
          {"Email", "email", F::Geral},
          {"CNPJ/CPF", "cnpj_cpf_cli", F::Texto},
          {"IE/RG", "ie_rg_cli", F::Texto},
          {"Endereço", "Endereco_cli", F::Geral},
          {"Nº", "numero_cli", F::Texto},
          {"Bairro", "bairro_cli", F::Geral},
          {"CEP", "cep_cli", F::Texto}},
         "RelatorioClientes"},
    };
    return i;
}

int Exporta(Database& db, const Item& item, const QString& path, const std::function<void(qint64, qint64)>& progresso)
{
    QSqlQuery q = db.exec(item.sql);
    return ExportaPlanilha::grava(q, item.titulo, item.colunas, path, progresso);
}

QString Executa(Database& db, Dialogs& dialogs, const Clock& clock, const Item& item,
                const std::function<bool(const QString&)>& abre)
{
    // The callback holds db and item by reference, so it is valid only while this call runs.
    return ExportaPlanilha::salva(
        dialogs, clock, item.prefixo, item.espera,
        [&](const QString& rascunho, const ExportaPlanilha::Progresso& p) { Exporta(db, item, rascunho, p); }, abre);
}

}  // namespace Exportacao
