#pragma once

#include "common/Money.h"
#include "printing/Relatorio.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

class Database;

// The reports of what customers owe: instalments to receive, received and overdue, and fiado
// debts received and still open.
namespace RelatoriosReceber {

enum class Tipo {
    AReceber,        // "Contas a receber": due in the period, open, not yet overdue
    Quitadas,        // "Contas quitadas": received in the period
    Vencidas,        // "Contas vencidas": due in the period and overdue
    FiadosPagos,     // "Quitados": fiado debts settled in the period
    FiadosAReceber,  // "Á Receber": fiado debts still open (no period)
};

struct Linha {
    int venda = 0;
    QString cliente;
    int parcela = 0;
    QDate data;  // due date, or the date received
    Money valor;
    Money totalVenda, recebido;  // fiado reports
};
struct Resultado {
    QList<Linha> linhas;
    Money total, totalRecebido;
};

// The period typed as two texts "dd/mm/aaaa": nothing when either is missing or not a date, or
// when the first is after the second.
std::optional<std::pair<QDate, QDate>> periodo(const QString& inicio, const QString& fim);

// The rows of the report; `cliente` restricts them to one customer (codigo_cli). Reports on
// instalments never show fiado debts, and the other way round.
Resultado consulta(Database& db, Tipo tipo, const QDate& inicio, const QDate& fim, std::optional<int> cliente);

// The A4 report with its page header, page numbers and totals.
Impressao::Relatorio relatorio(Database& db, Tipo tipo, const Resultado& r, const QDate& inicio, const QDate& fim);

struct Cliente {
    int codigo = 0;
    QString nome, documento;
};
// "&Pesquisar": customers whose CPF/CNPJ is the text or whose name begins with it.
QList<Cliente> clientes(Database& db, const QString& texto);

}  // namespace RelatoriosReceber
