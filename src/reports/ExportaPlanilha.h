#pragma once

#include "reports/Planilha.h"

#include <QList>
#include <QString>
#include <functional>

class Clock;
class Dialogs;
class QSqlQuery;

// The way every "Exportar para Excel" writes and hands over its workbook.
namespace ExportaPlanilha {

struct Coluna {
    const char* titulo;
    const char* campo;  // the column of the query
    Planilha::Formato formato;
};
using Progresso = std::function<void(qint64 feito, qint64 total)>;

// The rows of `q` as the sheet `titulo` of the workbook `path`, one column per `colunas` (a column
// the query lacks stays blank). Returns the rows written.
int grava(QSqlQuery& q, const QString& titulo, const QList<Coluna>& colunas, const QString& path, const Progresso& progresso);

// The whole command: `escreve` fills a draft in a private folder of the system's temp under the
// wait window `espera`; the save dialog proposes `prefixo` + "dd-mm-yyyy_hh-mm-ss.xlsx"; the file
// chosen (the draft when the dialog is cancelled) goes to `abre`, which says whether a program
// opened it; when none did, the person is told where it is. Returns the file written.
QString salva(Dialogs& dialogs, const Clock& clock, const QString& prefixo, const QString& espera,
              const std::function<void(const QString& rascunho, const Progresso&)>& escreve,
              const std::function<bool(const QString&)>& abre);

}  // namespace ExportaPlanilha
