#pragma once

#include "reports/ExportaPlanilha.h"

#include <QList>
#include <QString>
#include <functional>

class Clock;
class Database;
class Dialogs;

// "Ferramentas > Exportar para Excel": sales, products and customers written to a spreadsheet
// file (.xlsx) that is then opened with the desktop's spreadsheet program.
namespace Exportacao {

using Coluna = ExportaPlanilha::Coluna;

struct Item {
    const char* comando;
    const char* espera;  // text of the wait window
    const char* sql;
    const char* titulo;
    QList<Coluna> colunas;
    const char* prefixo;  // file name: prefix + "dd-mm-yyyy_hh-mm-ss" + ".xlsx"
};

const QList<Item>& itens();

// Writes the item's rows to `path`; `progresso` gets (rows written, rows in all). Returns the rows.
int Exporta(Database& db, const Item& item, const QString& path, const std::function<void(qint64, qint64)>& progresso);

// The whole command: the wait window with its progress bar, the workbook, the save dialog
// proposing the file name; the chosen file, or a temporary one when the dialog is cancelled, is
// then handed to `abre`, which says whether a program opened it; when none did, the person is told
// where the workbook is. Returns the file written.
QString Executa(Database& db, Dialogs& dialogs, const Clock& clock, const Item& item,
                const std::function<bool(const QString&)>& abre);

}  // namespace Exportacao
