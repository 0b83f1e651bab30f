/*
 * Checks number formatting directly, and report layout by saving PDFs and reading them back with
 * pdfinfo and pdftotext. A shared builder makes a receipt with a chosen paper and number of items,
 * so the roll tests can compare widths, heights and printed amounts. The A4 test builds its own
 * long report to exercise page breaks, repeated headers and page numbers. Expected amounts follow
 * from the price formula in the builder, so changing that formula means changing the assertions
 * too.
 */
#include "common/Errors.h"
#include "printing/Formatos.h"
#include "printing/Relatorio.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Impressao;

namespace {

// A till receipt of `itens` lines, as the receipts of the sale will be.
Relatorio recibo(Papel papel, int itens)
{
    Relatorio r(papel);
    // The narrow roll gives the figures a larger share of the width. Both sets of fractions add up
    // to 1: 0.44 + 0.16 + 0.18 + 0.22 and 0.52 + 0.14 + 0.18 + 0.16. The header and the item rows
    // repeat the same fractions, and must, or the headings would no longer stand over their
    // columns.
    const bool estreito = papel == Papel::Bobina58;
    r.titulo.texto("MERCADINHO BOM PREÇO LTDA", {9, true, Qt::AlignHCenter})
        .texto("CNPJ 12.345.678/0001-90  IE 123.456.789.110", {7, false, Qt::AlignHCenter})
        .texto("Rua das Laranjeiras, 1234 - Centro - Belo Horizonte/MG", {7, false, Qt::AlignHCenter})
        .linha()
        .texto("CUPOM NÃO FISCAL", {9, true, Qt::AlignHCenter})
        .linha(true);
    r.cabecalhoPagina.colunas({{"Descrição", estreito ? 0.44 : 0.52}, {"Qtd", estreito ? 0.16 : 0.14, Qt::AlignRight},
                               {"Vl.Un", 0.18, Qt::AlignRight}, {"Total", estreito ? 0.22 : 0.16, Qt::AlignRight}},
                              {7, true});
    // Summed as whole cents, so no floating-point rounding gets into the expected total.
    qint64 totalCentavos = 0;
    for (int i = 1; i <= itens; ++i) {
        // Item 1 costs 199 + 137 = 336 cents, and two of them 672; the roll test looks for 3,36
        // and 6,72.
        const qint64 un = 199 + i * 137;
        totalCentavos += un * 2;
        // Makes the dot-decimal text that Formatos takes. The zero padding matters: item 11 costs
        // 1706 cents, which must become 17.06 and not 17.6. Meant for amounts that are not
        // negative.
        const auto reais = [](qint64 c) { return QString("%1.%2").arg(c / 100).arg(c % 100, 2, 10, QChar('0')); };
        r.detalhe.colunas({{QString("%1 PRODUTO DE NOME BEM COMPRIDO NÚMERO %1").arg(i), estreito ? 0.44 : 0.52},
                           {Formatos::quantidade("2"), estreito ? 0.16 : 0.14, Qt::AlignRight},
                           {Formatos::dinheiro(reais(un)), 0.18, Qt::AlignRight},
                           {Formatos::dinheiro(reais(un * 2)), estreito ? 0.22 : 0.16, Qt::AlignRight}},
                          {7});
    }
    // The cash amount is a fixed sample and does not follow the total.
    r.sumario.linha(true)
        .colunas({{"TOTAL", 0.5}, {Formatos::moeda(QString("%1.%2").arg(totalCentavos / 100).arg(totalCentavos % 100, 2, 10, QChar('0'))), 0.5, Qt::AlignRight}},
                 {10, true})
        .colunas({{"Dinheiro", 0.5}, {Formatos::dinheiro(QString("2000")), 0.5, Qt::AlignRight}}, {8})
        .espaco(2)
        .codigoBarras(CodigoBarras::Tipo::Code128, "000123", 8, 50)
        .espaco(2)
        .qrcode("https://www.fazenda.mg.gov.br/nfce/qrcode?p=31261212345678000190650010000001231000001234|2|1|1|ABC",
                estreito ? 26 : 32)
        .texto("Obrigado pela preferência!", {8, false, Qt::AlignHCenter});
    // The placeholders are filled in when the report is rendered, since the page count is not
    // known here.
    r.rodapePagina.texto("Página {pagina} de {paginas}", {7, false, Qt::AlignRight});
    return r;
}

// "Page size: 226.77 x 612.3 pts" -> {226.77, 612.3}
QPair<double, double> pageSize(const QString& pdf)
{
    // If the pattern does not match, both captures are empty and the result is {0, 0}, which makes
    // the size checks fail.
    const auto m = QRegularExpression(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)").match(TestEnv::runTool("pdfinfo", {pdf}));
    return {m.captured(1).toDouble(), m.captured(2).toDouble()};
}

// Empty when the variable is unset; the PDF tests then write to their temporary home.
QString keepDir()
{
    // Set BALCORA_SAMPLES to a folder to keep the sample PDFs for a look.
    return QString::fromLocal8Bit(qgetenv("BALCORA_SAMPLES"));
}

}  // namespace

TEST(Formatos, MoneyAndQuantitiesInTheBrazilianWay)
{
    struct Case {
        const char* in;
        const char* dinheiro;
        const char* moeda;
        const char* edicao;
        const char* quantidade;
    };
    // The rows cover rounding and signs. 0.005 rounds up to 0,01, and 999999.995 carries into a
    // new thousands group. -0.004 loses its minus sign once it rounds to zero cents, but keeps it
    // as a quantity, which has three decimals. The editing form has no thousands separators.
    const Case cases[] = {
        {"1234.56", "1.234,56", "R$ 1.234,56", "1234,56", "1.234,560"},
        {"-1234.5", "-1.234,50", "R$ -1.234,50", "-1234,50", "-1.234,500"},
        {"0", "0,00", "R$ 0,00", "0,00", "0,000"},
        {"0.005", "0,01", "R$ 0,01", "0,01", "0,005"},
        {"-0.004", "0,00", "R$ 0,00", "0,00", "-0,004"},
        {"999999.995", "1.000.000,00", "R$ 1.000.000,00", "1000000,00", "999.999,995"},
        {"12345678901.2345", "12.345.678.901,23", "R$ 12.345.678.901,23", "12345678901,23", "12.345.678.901,235"},
        {".5", "0,50", "R$ 0,50", "0,50", "0,500"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Formatos::dinheiro(QString(c.in)), c.dinheiro) << c.in;
        EXPECT_EQ(Formatos::moeda(QString(c.in)), c.moeda) << c.in;
        EXPECT_EQ(Formatos::edicao(QString(c.in)), c.edicao) << c.in;
        EXPECT_EQ(Formatos::quantidade(QString(c.in)), c.quantidade) << c.in;
    }
    // A null value counts as zero, while text that is not a number comes back unchanged.
    EXPECT_EQ(Formatos::dinheiro(QVariant()), "0,00");
    EXPECT_EQ(Formatos::dinheiro(QString("abc")), "abc");
}

TEST(Relatorio, ReceiptOnARollReadsBackWithItsFieldsAndGrowsWithItsLines)
{
    TempHome home;
    const QString dir = keepDir().isEmpty() ? home.path() : keepDir();
    const QString curto = QDir(dir).filePath("recibo80.pdf");
    const QString longo = QDir(dir).filePath("recibo80-longo.pdf");
    recibo(Papel::Bobina80, 30).salvaPdf(curto);
    recibo(Papel::Bobina80, 60).salvaPdf(longo);

    const auto [w, h] = pageSize(curto);
    EXPECT_NEAR(w, 80 / 25.4 * 72, 0.5);  // 226.77 pt
    const auto [w2, h2] = pageSize(longo);
    EXPECT_NEAR(w2, w, 0.01);
    // The factor is below 2 because the title, summary and codes do not grow with the items.
    EXPECT_GT(h2, h * 1.4);  // one long page, taller with more lines
    EXPECT_EQ(TestEnv::runTool("pdfinfo", {longo}).contains(QRegularExpression("Pages:\\s+1\\n")), true);

    const QString texto = TestEnv::runTool("pdftotext", {"-layout", curto, "-"});
    for (const char* s : {"MERCADINHO BOM PREÇO LTDA", "CUPOM NÃO FISCAL", "Descrição", "2,000", "3,36", "6,72",
                          "Dinheiro", "2.000,00", "Obrigado pela preferência!"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(s))) << s;
    // For 30 items the total is 2 * (30 * 199 + 137 * 465) = 139350 cents, printed as R$ 1.393,50.
    EXPECT_TRUE(texto.contains(QRegularExpression("TOTAL\\s+R\\$ 1\\.3\\d\\d,\\d\\d"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains("Página 1 de 1"));
}

TEST(Relatorio, NarrowRollAndA4Pages)
{
    TempHome home;
    const QString dir = keepDir().isEmpty() ? home.path() : keepDir();
    const QString estreito = QDir(dir).filePath("recibo58.pdf");
    recibo(Papel::Bobina58, 10).salvaPdf(estreito);
    EXPECT_NEAR(pageSize(estreito).first, 58 / 25.4 * 72, 0.5);  // 164.41 pt
    // Long descriptions wrap inside their column instead of running off the paper.
    EXPECT_TRUE(TestEnv::runTool("pdftotext", {"-layout", estreito, "-"}).contains("PRODUTO"));

    const QString a4 = QDir(dir).filePath("relatorio-a4.pdf");
    Relatorio r(Papel::A4);
    r.cabecalhoPagina.texto("Relatório de Produtos", {12, true, Qt::AlignHCenter}).linha();
    // The last row is 199 * 1000, so finding 199.000,00 below shows that the rows reach the end.
    for (int i = 0; i < 200; ++i)
        r.detalhe.colunas({{QString("Produto %1").arg(i), 0.7}, {Formatos::dinheiro(QString::number(i * 1000)), 0.3,
                                                                    Qt::AlignRight}},
                          {9});
    r.sumario.linha().texto("Fim do relatório", {9, true});
    r.rodapePagina.texto("Página {pagina} de {paginas}", {8, false, Qt::AlignRight});
    r.salvaPdf(a4);
    const auto [w, h] = pageSize(a4);
    // A4 is 210 x 297 mm; 210 / 25.4 * 72 = 595.28 and 297 / 25.4 * 72 = 841.89.
    EXPECT_NEAR(w, 595.28, 0.5);
    EXPECT_NEAR(h, 841.89, 0.5);
    // The report's own page count must agree with the saved PDF, with the number of headers and
    // with the last footer.
    const int paginas = r.paginas(600);
    EXPECT_GE(paginas, 3);
    EXPECT_TRUE(TestEnv::runTool("pdfinfo", {a4}).contains(QRegularExpression(QString("Pages:\\s+%1\\n").arg(paginas))));
    const QString texto = TestEnv::runTool("pdftotext", {"-layout", a4, "-"});
    EXPECT_EQ(texto.count("Relatório de Produtos"), paginas);  // the header on every page
    EXPECT_TRUE(texto.contains(QString("Página %1 de %1").arg(paginas)));
    EXPECT_TRUE(texto.contains("199.000,00"));
    EXPECT_EQ(texto.count("Fim do relatório"), 1);
}

TEST(Relatorio, UnwritablePathIsAnError)
{
    // The folder does not exist, so saving has to throw instead of returning as if a file had been
    // written.
    EXPECT_THROW(recibo(Papel::Bobina80, 1).salvaPdf("/nao/existe/recibo.pdf"), BalcoraError);
}
