// What the labels look like on paper and on the wire: every A4 report to PDF, each cell's
// barcode read back with zbarimg at 600 dpi in cell order; the thermal jobs equal to their golden
// streams, and the same bytes through a private CUPS raw queue and through a pseudo-terminal.
#include "stock/Etiquetas.h"
#include "stock/EtiquetasTermicas.h"
#include "support/CupsServer.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// CUPS is asked only after this is set.
const bool cupsLocal = (qputenv("CUPS_SERVER", CupsServer::socketPath().toUtf8()), true);

using E = Etiquetas::Etiqueta;

// Builds a label that is not blank. The price is given with a decimal point, as the database has
// it, and not in the printed form with a comma.
E produto(const char* codigo, const char* descricao, const char* preco)
{
    return E{false, codigo, descricao, Money::fromDb(QString(preco))};
}
const E kBranca{true, {}, {}, {}};

QList<E> amostra()
{
    // Picked to differ in the code: valid 13 digits, 4 digits, 13 digits with a wrong end, and 6
    // digits with leading zeros. For 789100005512 the weighted sum is 22 + 3 × 16 = 70, so the
    // check digit would be 0 and not 1.
    return {produto("7891000100103", "ARROZ TIPO 1 5KG", "20.90"),
            produto("3813", "CAFE 500G", "15.50"),
            produto("7891000055121", "FEIJAO COM DIGITO ERRADO", "8.75"),  // 13 digits, bad check digit
            produto("000123", "ACUCAR CRISTAL 1KG DESCRICAO LONGA QUE PASSA DE UMA LINHA NA ETIQUETA", "1234.50"),
            produto("7896004000015", "SABAO EM PO 1KG", "11.00")};
}

// Returns the trimmed standard output, waiting up to a minute. A program that cannot start gives
// an empty text, just like one that prints nothing.
QString run(const QString& programa, const QStringList& args)
{
    QProcess p;
    p.start(programa, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// What zbarimg reads in a rectangle (millimetres) of page 1 drawn at 600 dpi.
QString le(const QString& pdf, const QRectF& mm, const QTemporaryDir& dir)
{
    // Pixels per millimetre, about 23.62: a label 80 mm wide is cut out 1890 pixels wide.
    const double k = 600 / 25.4;
    const QString base = dir.filePath("corte");
    // Without this, a failed rendering would leave the previous cell's picture to be read again.
    QFile::remove(base + ".png");
    // Only the rectangle is drawn, so a code found can't come from a neighbouring cell. With
    // -singlefile the output is named base.png, without a page number.
    run("pdftoppm", {"-r", "600", "-gray", "-png", "-singlefile", "-f", "1", "-l", "1", "-x",
                     QString::number(qRound(mm.x() * k)), "-y", QString::number(qRound(mm.y() * k)), "-W",
                     QString::number(qRound(mm.width() * k)), "-H", QString::number(qRound(mm.height() * k)), pdf, base});
    // Kept apart from the empty text, which means that a picture was made and no barcode was found
    // in it.
    if (!QFile::exists(base + ".png"))
        return "<no image>";
    return run("zbarimg", {"--quiet", "--raw", base + ".png"});
}

// A golden file that can't be opened gives an empty array, which makes the comparison with a real
// job fail.
QByteArray golden(const QString& nome)
{
    QFile f(QString(BALCORA_SOURCE_DIR) + "/tests/stock/golden/" + nome);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(EtiquetasA4, BarcodeSheetScansInCellOrderWithBlanksFirst)
{
    QTemporaryDir dir;
    // Four blanks fill cells 0 to 3, so the first product lands in the last column of the first
    // row and the others go on to the second.
    QList<E> etq{kBranca, kBranca, kBranca, kBranca};
    etq += amostra();
    etq.append(amostra().first());
    const auto r = RelatoriosEtiquetas::CodBarras(etq);
    EXPECT_EQ(r.etiquetasPorPagina(), 65);
    const QString pdf = dir.filePath("codbarras.pdf");
    r.salvaPdf(pdf);
    QStringList lidos;
    for (int i = 0; i < etq.size(); ++i) {
        using namespace RelatoriosEtiquetas;
        // Cells run left to right, then down, five to a row: i = 7 is column 7 % 5 = 2 of row 7 /
        // 5 = 1, both counted from 0.
        const QRectF cel(kFolhaMargemEsquerdaMm + (i % 5) * kFolhaPassoMm, kFolhaMargemSuperiorMm + (i / 5) * kFolhaAlturaMm,
                         kFolhaLarguraMm, kFolhaAlturaMm);
        lidos << le(pdf, cel, dir);
    }
    // The code with the wrong check digit comes back unchanged, and the short ones keep their
    // length and leading zeros.
    EXPECT_EQ(lidos, (QStringList{"", "", "", "", "7891000100103", "3813", "7891000055121", "000123", "7896004000015",
                                  "7891000100103"}));
}

TEST(EtiquetasA4, PriceLabelBarcodeOnlyForThirteenCharacters)
{
    QTemporaryDir dir;
    const auto etq = amostra();
    const auto r = RelatoriosEtiquetas::Gondola(etq);
    const QString pdf = dir.filePath("gondola.pdf");
    r.salvaPdf(pdf);
    QStringList lidos;
    // The labels stand in one column, 33.6 mm apart: i = 2 starts at 1.27 + 67.2 = 68.47 mm. All
    // five end above 170 mm, on page 1, the only page that le() draws.
    for (int i = 0; i < etq.size(); ++i)
        lidos << le(pdf, QRectF(1.27, 1.27 + i * 33.6, 80, 33.6), dir);
    // Length alone decides: the 13-digit code with a wrong check digit still gets its bars, while
    // 3813 and 000123 get none.
    EXPECT_EQ(lidos, (QStringList{"7891000100103", "", "7891000055121", "", "7896004000015"}));
    // The short codes are printed as text, and the prices with two places.
    const QString texto = run("pdftotext", {"-layout", pdf, "-"});
    EXPECT_TRUE(texto.contains("3813")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("000123"));
    EXPECT_TRUE(texto.contains("1.234,50"));
    EXPECT_TRUE(texto.contains("R$"));
}

TEST(EtiquetasA4, AdhesiveSheetTextsAndPages)
{
    QTemporaryDir dir;
    QList<E> etq;
    // Seventy labels cycle through the five products and go five past a full page. Label 65 is
    // product 65 % 5 = 0, so page 2 starts with the rice checked below.
    for (int i = 0; i < 70; ++i)
        etq.append(amostra().at(i % 5));
    const auto r = RelatoriosEtiquetas::EtiquetasA4(etq);
    EXPECT_EQ(r.paginas(600), 2);  // 65 to a page
    const QString pdf = dir.filePath("a4.pdf");
    r.salvaPdf(pdf);
    // Reads the count from the PDF itself, taking the rest of the line after "Pages:", to confirm
    // what paginas() reckoned.
    EXPECT_EQ(run("pdfinfo", {pdf}).section("Pages:", 1).section('\n', 0, 0).trimmed(), "2");
    const QString texto = run("pdftotext", {"-f", "2", "-l", "2", pdf, "-"});
    EXPECT_TRUE(texto.contains("7891000100103"));
    EXPECT_TRUE(texto.contains("20,90"));
    // Fonts: the metric twins of Times New Roman and Courier New.
    const QString fontes = run("pdffonts", {pdf});
    EXPECT_TRUE(fontes.contains("LiberationSerif")) << fontes.toStdString();
    EXPECT_TRUE(fontes.contains("LiberationMono-Bold")) << fontes.toStdString();
}

TEST(EtiquetasTermicas, JobsEqualTheirGoldenStreams)
{
    using namespace EtiquetasTermicas;
    struct Caso {
        Tipo tipo;
        Linguagem linguagem;
        const char* arquivo;
    };
    const QList<Caso> casos = {{Tipo::Simples, Linguagem::PPLA, "simples.ppla"},
                               {Tipo::TresColunas, Linguagem::PPLA, "3colunas.ppla"},
                               {Tipo::Simples, Linguagem::ZPL, "simples.zpl"},
                               {Tipo::TresColunas, Linguagem::ZPL, "3colunas.zpl"}};
    QList<E> etq = amostra();
    etq.prepend(kBranca);  // skipped on a roll
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.arquivo);
        const QByteArray job = Comandos(etq, c.tipo, c.linguagem);
        // With this variable set, the golden files are rewritten from the current jobs before the
        // comparison, which then holds by itself. Use it after an intended change and look at the
        // differences in the files.
        if (qEnvironmentVariableIsSet("BALCORA_GRAVA_GOLDEN")) {
            QFile f(QString(BALCORA_SOURCE_DIR) + "/tests/stock/golden/" + c.arquivo);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(job);
        }
        EXPECT_EQ(job, golden(c.arquivo));
    }
    // Five products: five label formats one across, two rows of three across.
    EXPECT_EQ(Comandos(etq, Tipo::Simples, Linguagem::ZPL).count("^XA"), 5);
    // Five products three across make a row of 3 and a row of 2, and the blank put in front adds
    // nothing to either count.
    EXPECT_EQ(Comandos(etq, Tipo::TresColunas, Linguagem::ZPL).count("^XA"), 2);
    EXPECT_EQ(Comandos(etq, Tipo::TresColunas, Linguagem::PPLA).count("\x02L\r"), 2);
}

TEST(EtiquetasTermicas, RawJobThroughCupsArrivesByteIdentical)
{
    // The value is true by construction; what counts is that its initializer has pointed
    // CUPS_SERVER at the private socket.
    ASSERT_TRUE(cupsLocal);
    CupsServer cups;
    ASSERT_TRUE(cups.started()) << cups.error().toStdString();
    ASSERT_TRUE(cups.addPrinter("Etiquetas")) << cups.error().toStdString();
    // A queue is offered as a port under its name with "RAW:" in front, the same text that Envia
    // takes below.
    EXPECT_TRUE(EtiquetasTermicas::Portas().contains("RAW:Etiquetas"));
    for (auto l : {EtiquetasTermicas::Linguagem::PPLA, EtiquetasTermicas::Linguagem::ZPL}) {
        const QByteArray job = EtiquetasTermicas::Comandos(amostra(), EtiquetasTermicas::Tipo::TresColunas, l);
        // Removes the output of the previous language, which could otherwise be taken for the new
        // job.
        QFile::remove(cups.outputFile("Etiquetas"));
        EtiquetasTermicas::Envia("RAW:Etiquetas", job);
        QByteArray chegou;
        QElapsedTimer t;
        t.start();
        // The job reaches the file some time after Envia returns, so the file is read anew, whole,
        // until it is long enough or 15 seconds pass.
        while (t.elapsed() < 15000 && chegou.size() < job.size()) {
            QFile f(cups.outputFile("Etiquetas"));
            if (f.open(QIODevice::ReadOnly))
                chegou = f.readAll();
            QThread::msleep(50);
        }
        EXPECT_EQ(chegou, job);
    }
    EXPECT_THROW(EtiquetasTermicas::Envia("RAW:NaoExiste", "x"), BalcoraError);
}

TEST(EtiquetasTermicas, JobOnASerialLineAndInAFile)
{
    // A pseudo-terminal plays the serial line: Envia opens the slave by its path and the test
    // reads the bytes at the master.
    int master = -1, slave = -1;
    char nome[256] = {};
    ASSERT_EQ(openpty(&master, &slave, nome, nullptr, nullptr), 0);
    termios t{};
    tcgetattr(slave, &t);
    // Raw mode keeps the terminal from changing bytes on the way, such as turning a line feed into
    // carriage return and line feed.
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    const QByteArray job = EtiquetasTermicas::Comandos(amostra(), EtiquetasTermicas::Tipo::Simples,
                                                       EtiquetasTermicas::Linguagem::PPLA);
    QByteArray chegou;
    // Reading runs beside the sending because the terminal's buffer is limited, and a long job
    // could block Envia if nobody emptied it.
    std::thread leitor([&] {
        QElapsedTimer tt;
        tt.start();
        while (tt.elapsed() < 10000 && chegou.size() < job.size()) {
            pollfd p{master, POLLIN, 0};
            // The 50 ms wait lets the loop return to its deadline when nothing arrives; a plain
            // read would block for good.
            if (poll(&p, 1, 50) > 0) {
                char buf[4096];
                const ssize_t n = read(master, buf, sizeof buf);
                if (n > 0)
                    chegou.append(buf, static_cast<int>(n));
            }
        }
    });
    EtiquetasTermicas::Envia(QString::fromLatin1(nome), job);
    // The thread writes to chegou without a lock, so the test may look at it only after the join.
    leitor.join();
    EXPECT_EQ(chegou, job);
    // The slave stays open until here, because on Linux reads at the master fail once the last
    // slave is closed.
    close(slave);
    close(master);

    QTemporaryDir dir;
    const QString arq = dir.filePath("ETQ.TXT");
    // A plain path as port receives the job as a file, byte for byte.
    EtiquetasTermicas::Envia(arq, job);
    QFile f(arq);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), job);
    // An empty port is refused with an exception, as is a path whose folder does not exist.
    EXPECT_THROW(EtiquetasTermicas::Envia("", job), BalcoraError);
    EXPECT_THROW(EtiquetasTermicas::Envia(dir.filePath("nao/existe/etq.txt"), job), BalcoraError);
}
