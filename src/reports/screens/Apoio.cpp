/*
 * Supplies the report screens with their default outputs and with ready-made date fields and
 * grids. saidaPadrao bundles the preview, direct printing and opening of a workbook as callbacks.
 * The date helpers share kVazia as the mark of a blank field: data and limpa set it, and valor
 * turns it back into a null date.
 */
#include "reports/screens/Apoio.h"

#include "common/Paths.h"
#include "printing/screens/SaidaQt.h"

#include <QDateEdit>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QHeaderView>
#include <QTableView>
#include <QUrl>

SaidaRelatorios saidaPadrao(QWidget* parent)
{
    SaidaRelatorios s;
    // parent is captured as a pointer, so it must still exist whenever a report is shown or
    // printed.
    s.previa = [parent](const Impressao::Relatorio& r) { Impressao::SaidaQt(parent).previa(r); };
    s.imprimeDireto = [parent](const Impressao::Relatorio& r) {
        Impressao::SaidaQt saida(parent);
        const QString impressora = saida.impressoraPadrao();
        // With no default printer the report is saved as a PDF and previewed instead. The file
        // name carries the time to the second.
        if (impressora.isEmpty()) {
            QDir pasta(Paths::inHome("Impressos"));
            pasta.mkpath(".");
            r.salvaPdf(pasta.filePath("RelatorioProdutos" + QDateTime::currentDateTime().toString("_dd-MM-yyyy_hh-mm-ss") +
                                      ".pdf"));
            saida.previa(r);
            return;
        }
        saida.imprime(r, impressora);
    };
    s.abrePlanilha = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    return s;
}

namespace CamposRelatorio {

namespace {
// Stands for "no date", so this day cannot be entered as a real one.
const QDate kVazia(1900, 1, 1);
}

QDateEdit* data(QWidget* parent, const char* nome, const QDate& inicial)
{
    auto* e = new QDateEdit(parent);
    e->setObjectName(nome);
    e->setDisplayFormat("dd/MM/yyyy");
    e->setCalendarPopup(true);
    // Qt shows the special text when the date equals the minimum, so the minimum has to be kVazia
    // for the field to look blank.
    e->setMinimumDate(kVazia);
    e->setSpecialValueText(" ");
    e->setDate(inicial.isValid() ? inicial : kVazia);
    return e;
}

QDate valor(const QDateEdit* e)
{
    // The null date fails isValid(), the test that Continuar and Visualizar make first.
    return e->date() == kVazia ? QDate() : e->date();
}

void limpa(QDateEdit* e)
{
    e->setDate(kVazia);
}

QTableView* grade(QWidget* parent, const char* nome, ModeloConsulta* modelo, const QList<ModeloConsulta::Coluna>& colunas)
{
    auto* g = new QTableView(parent);
    g->setObjectName(nome);
    // The view does not take ownership of the model; the caller must keep it alive.
    g->setModel(modelo);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 6);
    g->horizontalHeader()->setStretchLastSection(true);
    // Sizing a column to its contents looks at the rows on the screen, never at every row.
    g->horizontalHeader()->setResizeContentsPrecision(0);
    // One delegate serves all the money columns. The view does not own delegates set per column,
    // so g is passed to its constructor.
    auto* dinheiro = new DelegadoDinheiro(g);
    for (int i = 0; i < colunas.size(); ++i)
        if (colunas[i].tipo == ModeloConsulta::Tipo::Dinheiro)
            g->setItemDelegateForColumn(i, dinheiro);
    return g;
}

}  // namespace CamposRelatorio
