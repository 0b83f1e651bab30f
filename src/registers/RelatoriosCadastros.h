#pragma once

#include "printing/Relatorio.h"

#include <QString>
#include <optional>

class Database;

// The A4 listings of the registers.
namespace RelatoriosCadastros {

// "RELATÓRIO DE TODOS OS PRODUTOS CADASTRADOS NO SISTEMA": description, code, NCM, cost.
Impressao::Relatorio Produtos(Database& db);
// "RELATÓRIO GERAL DE TODOS OS CLIENTES CADASTRADOS" with the issuer in the page header;
// nothing when there is no customer (view_rel_clientes pairs customers with the issuer row).
std::optional<Impressao::Relatorio> Clientes(Database& db);
// "RELATÓRIO GERAL DE TODOS OS FORNECEDORES CADASTRADOS".
std::optional<Impressao::Relatorio> Fornecedores(Database& db);
// "RELATÓRIO DE ENTRADAS DESTE PRODUTO", with the total of the lines; nothing without entries.
std::optional<Impressao::Relatorio> EntradasDoProduto(Database& db, const QString& codigoProduto);

}  // namespace RelatoriosCadastros
