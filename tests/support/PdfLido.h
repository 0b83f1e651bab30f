#pragma once

#include "printing/Relatorio.h"
#include "support/TestEnv.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

// A rendered PDF read back: its text (white space collapsed), the pages, the words' boxes and what
// zbarimg reads.
struct PdfLido {
    QString caminho;

    QString texto(int pagina = 0) const
    {
        QStringList a{"-layout"};
        if (pagina > 0)
            a << "-f" << QString::number(pagina) << "-l" << QString::number(pagina);
        return TestEnv::runTool("pdftotext", a << caminho << "-").simplified();
    }
    int paginas() const
    {
        const QString info = TestEnv::runTool("pdfinfo", {caminho});
        return QRegularExpression("Pages:\\s+(\\d+)").match(info).captured(1).toInt();
    }
    // Every code zbarimg finds on page `pagina` drawn at `dpi` ("QR-Code:...", "CODE-128:..."), sorted.
    QStringList codigos(int pagina = 1, int dpi = 200) const
    {
        const QString png = caminho + QString("-%1").arg(pagina);
        TestEnv::runTool("pdftoppm", {"-png", "-r", QString::number(dpi), "-singlefile", "-f", QString::number(pagina), "-l",
                                      QString::number(pagina), caminho, png});
        QStringList c = TestEnv::runTool("zbarimg", {"-q", png + ".png"}).split('\n', Qt::SkipEmptyParts);
        c.sort();
        return c;
    }
    // Words whose box leaves the printable width (margins in millimetres).
    QStringList foraDaArea(double esquerdaMm, double direitaMm) const
    {
        const QString bbox = TestEnv::runTool("pdftotext", {"-bbox", caminho, "-"});
        const double largura = QRegularExpression("<page width=\"([0-9.]+)\"").match(bbox).captured(1).toDouble();
        const auto pontos = [](double mm) { return mm / 25.4 * 72 - 1.0; };  // a point for the glyphs' bearings
        QStringList fora;
        QRegularExpression palavra("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>");
        for (auto it = palavra.globalMatch(bbox); it.hasNext();) {
            const auto w = it.next();
            if (w.captured(1).toDouble() < pontos(esquerdaMm) || w.captured(2).toDouble() > largura - pontos(direitaMm))
                fora << w.captured(3);
        }
        return fora;
    }
};

// The PDFs of a test, in a folder of their own removed at the end unless the environment variable
// `guardar` is set (to look at them).
class PastaPdf {
public:
    explicit PastaPdf(const char* guardar)
    {
        if (qEnvironmentVariableIsSet(guardar)) {
            dir_.setAutoRemove(false);
            qInfo("PDFs in %s", qPrintable(dir_.path()));
        }
    }
    PdfLido salva(const Impressao::Relatorio& r, const QString& nome) const
    {
        const QString c = dir_.filePath(nome + ".pdf");
        r.salvaPdf(c);
        return PdfLido{c};
    }

private:
    QTemporaryDir dir_;
};
