#pragma once

#include "common/Money.h"
#include "printing/Relatorio.h"
#include "reports/Consulta.h"

#include <QDate>
#include <QString>
#include <optional>

class Database;
class Dialogs;

// "Relatorios de Compras por cliente": the items of the sales stored under a customer's name
// (exactly as registered), of a period or of all time, never budgets.
class ComprasCliente {
public:
    ComprasCliente(Database& db, Dialogs& dialogs);

    // The customer grid: the customers whose name begins with `texto`.
    static Consulta Clientes(const QString& texto);

    struct Resultado {
        Consulta consulta;
        QString cliente;
        int linhas = 0;
        Money total;
    };
    // "Mostrar": `busca` is the search box, `cliente` the chosen customer's nome_cli.
    std::optional<Resultado> Mostrar(const QDate& ini, const QDate& fin, const QString& busca, const QString& cliente);
    // "Imprimir Todas deste Cliente".
    std::optional<Resultado> Todas(const QString& busca, const QString& cliente);

    static Impressao::Relatorio Relatorio(Database& db, const Resultado& r);

private:
    std::optional<Resultado> conta(Resultado r);

    Database& db_;
    Dialogs& dialogs_;
};
