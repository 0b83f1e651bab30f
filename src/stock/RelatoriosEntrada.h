#pragma once

#include "printing/Relatorio.h"

#include <QDate>
#include <QString>
#include <optional>

class Database;

// The "Relatórios" of "Lista Entradas", on A4: the lines of the entries of a period, of every
// supplier or of one. Nothing when the period has none.
namespace RelatoriosEntrada {

// "RELATÓRIO GERADO POR PERIODO DE DATAS".
std::optional<Impressao::Relatorio> Geral(Database& db, const QDate& inicio, const QDate& fim);
// "RELATÓRIO DESTE PRODUTO COMPRADO DESTE FORNECEDOR", with "Fornecedor:".
std::optional<Impressao::Relatorio> DoFornecedor(Database& db, const QString& fornecedor, const QDate& inicio,
                                                 const QDate& fim);

}  // namespace RelatoriosEntrada
