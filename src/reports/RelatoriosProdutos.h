#pragma once

#include "common/Money.h"
#include "printing/Relatorio.h"
#include "reports/Consulta.h"

#include <QString>
#include <optional>

class Database;
class Dialogs;

// "Relatorios de Produtos": every product, the ones out of stock, the ones at or below their
// minimum, and the stock valuation kept in tab_patrimonio.
class RelatoriosProdutos {
public:
    enum class Opcao { Nenhuma = -1, Todos = 0, Esgotado = 1, Critico = 2, Patrimonio = 3 };

    RelatoriosProdutos(Database& db, Dialogs& dialogs);

    // The option's product query (table order, or by description with `alfabetica`).
    static Consulta consulta(Opcao opcao, bool alfabetica);
    // The option's rows, or nothing after its message ("Não existe produtos ...").
    std::optional<Consulta> Seleciona(Opcao opcao, bool alfabetica, int* linhas = nullptr);

    // The valuation: items, invested, at sale price, each a four-place sum of the products'
    // stock (times cost, times price) with positive stock, price, cost and margin; the margin of
    // the totals. Written as the single row of tab_patrimonio in one transaction. Nothing (after
    // "Não existe produtos cadastrados") when no product qualifies.
    struct Patrimonio {
        Money itens, investido, venda, margem;
    };
    std::optional<Patrimonio> CalculaPatrimonio();
    // The plain decimal text of a four-place value ("3", "45,8333").
    static QString textoSimples(Money v);

    // The printouts.
    static Impressao::Relatorio Geral(Database& db, const Consulta& c);
    static Impressao::Relatorio Esgotado(Database& db, const Consulta& c);
    static Impressao::Relatorio Critico(Database& db, const Consulta& c);
    // From the row of tab_patrimonio.
    static Impressao::Relatorio RelatorioPatrimonio(Database& db);

private:
    Database& db_;
    Dialogs& dialogs_;
};
