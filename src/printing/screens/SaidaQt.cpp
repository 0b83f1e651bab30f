/*
 * Sends a finished report to paper or to the screen through Qt's printing classes. Direct
 * printing, the printer dialog and the preview each build their own high-resolution QPrinter, and
 * the same two helpers lay out the page and paint the report on it. Nothing is kept between calls
 * except the parent widget for the dialogs. Failures of direct printing leave as BalcoraError,
 * while the preview handles errors inside its own slots, with messages shown over the preview
 * window.
 */
#include "printing/screens/SaidaQt.h"

#include "common/Errors.h"
#include "common/screens/Guarda.h"
#include "common/screens/QtDialogs.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QPrintDialog>
#include <QToolBar>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

// The fallback is a text for the screen, not a printer name; SaidaQt::impressoraPadrao() returns
// the empty string in the same case.
QString GetDefaultPrinterName()
{
    const QString p = QPrinterInfo::defaultPrinterName();
    return p.isEmpty() ? QString::fromUtf8(Impressao::TipoImpressao::kSemImpressora) : p;
}

namespace Impressao {

namespace {

// The page layout is computed from the printer's resolution, so the printer must already be chosen
// when this runs.
void prepara(QPrinter& printer, const Relatorio& r)
{
    printer.setFullPage(true);
    printer.setPageLayout(r.layoutPagina(printer.resolution()));
}

void pintaNa(QPrinter& printer, const Relatorio& r)
{
    prepara(printer, r);
    r.pinta(printer, printer.resolution());
    // QPrinter reports a failed job through its state and not by an exception, so it is read once
    // painting has ended.
    if (printer.printerState() == QPrinter::Error)
        throw BalcoraError(QString("A impressora \"%1\" recusou o documento").arg(printer.printerName()));
}

}  // namespace

QStringList SaidaQt::impressoras() const
{
    return QPrinterInfo::availablePrinterNames();
}

QString SaidaQt::impressoraPadrao() const
{
    return QPrinterInfo::defaultPrinterName();
}

void SaidaQt::imprime(const Relatorio& r, const QString& impressora)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(impressora);
    if (!printer.isValid())
        throw BalcoraError(QString("Não foi possível imprimir na impressora \"%1\": ela não está disponível").arg(impressora));
    try {
        pintaNa(printer, r);
    } catch (const BalcoraError& e) {
        // Puts the name that was asked for in front of the reason, so a refusal in pintaNa reaches
        // the caller in the same form as an unavailable printer.
        throw BalcoraError(QString("Não foi possível imprimir na impressora \"%1\": %2").arg(impressora, e.text()));
    }
}

bool SaidaQt::imprimeComDialogo(const Relatorio& r, const QString& impressora)
{
    QPrinter printer(QPrinter::HighResolution);
    if (!impressora.isEmpty())
        printer.setPrinterName(impressora);
    // Laid out before the dialog opens so that it starts from the report's page. pintaNa lays it
    // out again afterwards, because the user may have switched to a printer with another
    // resolution.
    prepara(printer, r);
    QPrintDialog dialog(&printer, parent_);
    dialog.setWindowTitle("Imprimir");
    if (dialog.exec() != QDialog::Accepted)
        return false;
    pintaNa(printer, r);
    return true;
}

void SaidaQt::previa(const Relatorio& r)
{
    QPrinter printer(QPrinter::HighResolution);
    prepara(printer, r);
    QPrintPreviewDialog dialog(&printer, parent_);
    dialog.setWindowTitle("Visualização da impressão");
    // The preview asks for a repaint whenever it needs the pages again, and also to print.
    // Capturing `r` by reference holds because exec() below blocks until the dialog closes.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&dialog, &r](QPrinter* p) {
        QtDialogs avisos(&dialog);
        Guarda::executa(avisos, [&] {
            prepara(*p, r);
            r.pinta(*p, p->resolution());
        });
    });
    // Besides printing, the document can be kept as a PDF file.
    if (auto* barra = dialog.findChild<QToolBar*>()) {
        barra->addSeparator();
        QAction* pdf = barra->addAction("Salvar PDF");
        pdf->setObjectName("actSalvarPdf");
        QObject::connect(pdf, &QAction::triggered, &dialog, [&dialog, &r] {
            QString path = QFileDialog::getSaveFileName(&dialog, "Salvar PDF", QDir::homePath(), "PDF (*.pdf)");
            if (path.isEmpty())
                return;
            // "venda" becomes "venda.pdf", while "venda.PDF" is kept as typed.
            if (!path.endsWith(".pdf", Qt::CaseInsensitive))
                path += ".pdf";
            QtDialogs avisos(&dialog);
            Guarda::executa(avisos, [&] { r.salvaPdf(path); });
        });
    }
    dialog.resize(880, 800);
    dialog.exec();
}

}  // namespace Impressao
