#pragma once

#include "printing/Relatorio.h"
#include "reports/screens/ModeloConsulta.h"

#include <QDate>
#include <QString>
#include <functional>

class QDateEdit;
class QTableView;
class QWidget;

// Where the report screens send what they print and export. Screens get the real one
// (saidaPadrao); tests pass their own.
struct SaidaRelatorios {
    std::function<void(const Impressao::Relatorio&)> previa;        // the preview
    std::function<void(const Impressao::Relatorio&)> imprimeDireto; // the default printer, no preview
    std::function<bool(const QString&)> abrePlanilha;               // a workbook written: opened?
};
// The preview; the default printer (without one: a PDF under "Impressos", shown in the preview);
// the desktop's program for workbooks.
SaidaRelatorios saidaPadrao(QWidget* parent);

namespace CamposRelatorio {

// A date box named `nome`; shown blank (no date) at its minimum.
QDateEdit* data(QWidget* parent, const char* nome, const QDate& inicial);
// The date of the box, or an invalid date when it is blank.
QDate valor(const QDateEdit* e);
void limpa(QDateEdit* e);

// A read-only grid of whole rows on `modelo`, money columns drawn by DelegadoDinheiro.
QTableView* grade(QWidget* parent, const char* nome, ModeloConsulta* modelo, const QList<ModeloConsulta::Coluna>& colunas);

}  // namespace CamposRelatorio
