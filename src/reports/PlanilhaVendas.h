#pragma once

#include "reports/Consulta.h"
#include "reports/ExportaPlanilha.h"

#include <QList>
#include <QString>
#include <functional>

class Clock;
class Database;
class Dialogs;

// The sales workbook ("Relatorio de Vendas") of the listing and of the sales report: one row per
// sale of a query, with the headings and formats of "Exportar para Excel" > "Vendas".
namespace PlanilhaVendas {

using Coluna = ExportaPlanilha::Coluna;
const QList<Coluna>& colunas();

// Writes the rows of `consulta` to `path` (its `campos` must hold every column above).
// Returns the rows written.
int Exporta(Database& db, const Consulta& consulta, const QString& path, const std::function<void(qint64, qint64)>& progresso);

// The whole command: nothing when there are no rows; else the wait window, the workbook, the save
// dialog proposing "RelatorioVendas" + "dd-mm-yyyy_hh-mm-ss.xlsx"; the file chosen (or the draft
// when the dialog is cancelled) is handed to `abre`, which says whether a program opened it.
// Returns the file written, empty when there was nothing to write.
QString Executa(Database& db, Dialogs& dialogs, const Clock& clock, const Consulta& consulta, int linhas,
                const std::function<bool(const QString&)>& abre);

}  // namespace PlanilhaVendas
