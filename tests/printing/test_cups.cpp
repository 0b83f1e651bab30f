/*
 * Prints a receipt end to end and reads back what reached the printer queue. The test starts a
 * scheduler, stores a printer row for one computer name, and lets the selector build the report
 * and hand it to the Qt output. The finished job is then picked up from the queue's output file
 * and examined with PDF tools. main has to set CUPS_SERVER first, because Qt looks for printers
 * through it.
 */
#include "printing/Relatorio.h"
#include "printing/Seletor.h"
#include "printing/screens/SaidaQt.h"
#include "support/CupsServer.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QPrinterInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

using namespace Impressao;

namespace {

// Polls every 50 ms, reopening the file each time, until the content ends with the PDF end marker.
// At the deadline it returns whatever is there, possibly partial or empty, so the caller must
// check the content.
QByteArray waitForFile(const QString& path, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray data = f.readAll();
            if (data.endsWith("%%EOF\n") || data.endsWith("%%EOF"))
                return data;
        }
        QThread::msleep(50);
    }
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The receipt goes through Qt's CUPS support and a real scheduler to a printer queue.
TEST(Cups, ReceiptPrintedStraightToThisComputersPrinter)
{
    CupsServer cups;
    ASSERT_TRUE(cups.started()) << cups.error().toStdString();
    ASSERT_TRUE(cups.addPrinter("Termica")) << cups.error().toStdString();
    EXPECT_TRUE(QPrinterInfo::availablePrinterNames().contains("Termica"));

    TempHome home;
    ScratchDb scratch;
    scratch.create();
    auto db = scratch.connect();
    // nome_pc must equal the name given to the selector, and impressora_padrao the queue added
    // above.
    db->exec("INSERT INTO tab_tipo_impressao (nome_pc, impressao_80, impressora_padrao) VALUES ('CAIXA1', '80mm', "
             "'Termica')");
    TipoImpressao::setEscolherImpressora(false);
    Catalogo catalogo;
    catalogo.registra("VENDA", Formato::Cupom80, [](const QString&) {
        Relatorio r(Papel::Bobina80);
        r.detalhe.texto("CUPOM NÃO FISCAL", {9, true, Qt::AlignHCenter}).colunas({{"TOTAL", 0.5}, {"R$ 12,34", 0.5,
                                                                                                   Qt::AlignRight}});
        return r;
    });
    ScriptedDialogs dialogs;
    SaidaQt saida;
    Seletor seletor(*db, dialogs, saida, "CAIXA1", catalogo);
    ASSERT_TRUE(seletor.Imprimir("VENDA", Formato::Cupom80, "1")) << dialogs.messageTexts().join("/").toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // Imprimir can return before the scheduler has finished writing the job, hence the wait.
    const QByteArray job = waitForFile(cups.outputFile("Termica"), 15000);
    ASSERT_TRUE(job.startsWith("%PDF")) << job.left(40).toStdString();
    QFile pdf(home.file("job.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write(job);
    pdf.close();
    const QString out = TestEnv::runTool("pdftotext", {"-layout", home.file("job.pdf"), "-"});
    EXPECT_TRUE(out.contains("CUPOM NÃO FISCAL")) << out.toStdString();
    EXPECT_TRUE(out.contains("R$ 12,34"));
    // 80 / 25.4 * 72 = 226.77 points, 227 when rounded; the height is left unchecked.
    EXPECT_TRUE(TestEnv::runTool("pdfinfo", {home.file("job.pdf")}).contains("Page size:       227 x"));  // 80 mm

    // A printer that went away is named in the error and nothing is sent.
    db->exec("UPDATE tab_tipo_impressao SET impressora_padrao = 'Laser'");
    // The selector built earlier is reused, so this passes only if the row is read again when
    // printing.
    EXPECT_FALSE(seletor.Imprimir("VENDA", Formato::Cupom80, "1"));
    EXPECT_TRUE(dialogs.messageTexts().last().contains("\"Laser\""));
}

int main(int argc, char** argv)
{
    // Before Qt or CUPS start: every CUPS call of this program talks to the private scheduler.
    qputenv("CUPS_SERVER", CupsServer::socketPath().toLocal8Bit());
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    ::testing::InitGoogleTest(&argc, argv);
    TestEnv::init();
    return RUN_ALL_TESTS();
}
