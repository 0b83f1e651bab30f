#pragma once

#include "common/Money.h"
#include "printing/Relatorio.h"
#include "reports/Consulta.h"

#include <QDate>
#include <QString>
#include <optional>

class Database;
class Dialogs;

// "Relatório de saídas e entradas de produtos": what was sold (view_geral_saidas_entradas) and
// bought (view_relatorio_entradas) in a period, of one product (by the description stored on the
// line) or of all, with the quantity and amount totals summed exactly.
class SaidasEntradas {
public:
    enum class Pagina { Saidas, Entradas };

    SaidasEntradas(Database& db, Dialogs& dialogs);

    // The product grids: every product, those whose code or description begins with `texto`, or
    // all by description.
    static Consulta Produtos(const QString& texto, bool alfabetica);

    struct Resultado {
        Consulta consulta;
        int linhas = 0;
        Quantidade qtd;
        Money total;
    };
    // "Visualizar" (`produto` the description of the product clicked) and "Visualizar de Todos os
    // Produtos" (`todos`). Nothing, after its message, when refused or when nothing was found.
    std::optional<Resultado> Visualizar(Pagina pagina, const QDate& de, const QDate& ate, const QString& produto, bool todos);

    // The outputs and inputs reports of a result.
    static Impressao::Relatorio Relatorio(Database& db, Pagina pagina, const Resultado& r);

private:
    Database& db_;
    Dialogs& dialogs_;
};
