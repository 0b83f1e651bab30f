/*
 * Tests how a print request becomes a format, a printer and a way out, and how the settings behind
 * that choice are stored. Most tests drive a selector with a fake output that records calls,
 * scripted dialogs that collect messages, and a database row for computer CAIXA1. The selector is
 * expected to consult the row and the choose-printer setting at print time, so tests change them
 * between calls on the same object. Two tests go through real windows: the format chooser, driven
 * by key presses, and the preview, closed from a timer.
 */
#include "common/Errors.h"
#include "common/IniFiles.h"
#include "printing/Seletor.h"
#include "printing/screens/SaidaQt.h"
#include "printing/screens/TFrmImpressao.h"
#include "printing/screens/TfrmConfiguracoes.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Impressao;

namespace {

// Stands in for the printing system: tests set the installed printers and the default one, then
// compare the recorded calls in order. Nothing is printed.
class FakeSaida : public Saida {
public:
    QStringList instaladas;
    QString padrao;
    QStringList chamadas;  // "imprime:<printer>:<paper>", "dialogo:<printer>", "previa"
    bool falha = false;

    QStringList impressoras() const override { return instaladas; }
    QString impressoraPadrao() const override { return padrao; }
    void imprime(const Relatorio& r, const QString& impressora) override
    {
        // Throws before recording, so a failed print leaves no entry in chamadas.
        if (falha)
            throw BalcoraError(QString("Não foi possível imprimir na impressora \"%1\": CUPS parado").arg(impressora));
        // The paper is recorded as its enum number; the tests expect 1 for the 80 mm roll and 2
        // for the 58 mm one.
        chamadas << QString("imprime:%1:%2").arg(impressora).arg(static_cast<int>(r.papel()));
    }
    bool imprimeComDialogo(const Relatorio&, const QString& impressora) override
    {
        // Acts as a user who accepts the dialog; cancelling is not simulated.
        chamadas << "dialogo:" + impressora;
        return true;
    }
    void previa(const Relatorio&) override { chamadas << "previa"; }
};

// Gives each test an empty tab_tipo_impressao, a small catalogue and two installed printers. The
// catalogue is uneven on purpose for the refusal tests: the cash closing has both rolls but no A4,
// and the sale has A4 only.
class SeletorTest : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        // Rows from an earlier test would otherwise change the format and printer chosen here.
        db->exec("DELETE FROM tab_tipo_impressao");
        catalogo.registra("FECHAMENTO CAIXA", Formato::Cupom80, [](const QString&) {
            Relatorio r(Papel::Bobina80);
            r.detalhe.texto("FECHAMENTO DE CAIXA");
            return r;
        });
        catalogo.registra("FECHAMENTO CAIXA", Formato::Cupom58, [](const QString&) { return Relatorio(Papel::Bobina58); });
        catalogo.registra("VENDA", Formato::A4, [](const QString&) { return Relatorio(Papel::A4); });
        saida.instaladas = {"Termica", "Laser"};
        // Differs from the printer most rows name, so a recorded call shows whether the printer
        // came from the row or from the system default.
        saida.padrao = "Laser";
    }
    // Adds a CAIXA1 row with only the column of the given format filled; an empty format leaves
    // all three blank. It inserts and does not replace, so a test that already has a row must
    // delete it first.
    void linha(const char* formato, const char* impressora)
    {
        db->exec("INSERT INTO tab_tipo_impressao (nome_pc, impressao_58, impressao_80, impressao_A4, impressora_padrao) "
                 "VALUES ('CAIXA1', :a, :b, :c, :i)",
                 {{":a", QString(formato) == "58mm" ? "58mm" : ""},
                  {":b", QString(formato) == "80mm" ? "80mm" : ""},
                  {":c", QString(formato) == "A4" ? "A4" : ""},
                  {":i", impressora}});
    }

    TempHome home;
    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
    FakeSaida saida;
    Catalogo catalogo;
};

}  // namespace

TEST_F(SeletorTest, PreselectionFollowsThisComputersRow)
{
    struct Case {
        const char* formato;  // nullptr: no row
        Formato esperado;
    };
    // Both a missing row and a row without a format fall back to 80 mm.
    const Case cases[] = {{nullptr, Formato::Cupom80}, {"", Formato::Cupom80}, {"80mm", Formato::Cupom80},
                          {"A4", Formato::A4}, {"58mm", Formato::Cupom58}};
    for (const Case& c : cases) {
        db->exec("DELETE FROM tab_tipo_impressao");
        if (c.formato)
            linha(c.formato, "Termica");
        Seletor s(*db, dialogs, saida, "CAIXA1", catalogo);
        EXPECT_EQ(s.preselecao(), c.esperado) << (c.formato ? c.formato : "(no row)");
    }
    // Another computer's row does not count.
    db->exec("UPDATE tab_tipo_impressao SET nome_pc = 'CAIXA2'");
    // The row left by the loop says 58mm. If it still counted, the result would be Cupom58; 80 mm
    // shows that it was ignored.
    EXPECT_EQ(Seletor(*db, dialogs, saida, "CAIXA1", catalogo).preselecao(), Formato::Cupom80);
}

TEST_F(SeletorTest, PrintsStraightToThisComputersPrinterOrThroughTheDialog)
{
    linha("80mm", "Termica");
    Seletor s(*db, dialogs, saida, "CAIXA1", catalogo);
    TipoImpressao::setEscolherImpressora(false);
    EXPECT_TRUE(s.Imprimir("FECHAMENTO CAIXA", Formato::Cupom80, "1"));
    // The row says 80mm, yet a 58 mm request is honoured: the row supplies the printer, and the
    // caller decides the format.
    EXPECT_TRUE(s.Imprimir("FECHAMENTO CAIXA", Formato::Cupom58, "1"));
    // The selector already exists, so the new setting has to take effect on its next print.
    TipoImpressao::setEscolherImpressora(true);
    EXPECT_EQ(IniFiles::impressao().readString("escolherimpressora", "escolherimpressora"), "Sim");
    EXPECT_TRUE(s.Imprimir("FECHAMENTO CAIXA", Formato::Cupom80, "1"));
    EXPECT_EQ(saida.chamadas, (QStringList{"imprime:Termica:1", "imprime:Termica:2", "dialogo:Termica"}));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // Without a row the system's default printer is used.
    db->exec("DELETE FROM tab_tipo_impressao");
    TipoImpressao::setEscolherImpressora(false);
    saida.chamadas.clear();
    EXPECT_TRUE(s.Imprimir("FECHAMENTO CAIXA", Formato::Cupom80, "1"));
    EXPECT_EQ(saida.chamadas, QStringList{"imprime:Laser:1"});
}

TEST_F(SeletorTest, A4WithoutAnA4ReportIsRefusedAndPrintsNothing)
{
    Seletor s(*db, dialogs, saida, "CAIXA1", catalogo);
    EXPECT_FALSE(s.Imprimir("FECHAMENTO CAIXA", Formato::A4, "1"));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Impressão em A4 não disponível, escolha entre 80mm ou 58mm"});
    EXPECT_TRUE(saida.chamadas.isEmpty());
    // The sale has an A4 report, so the refusal depends on the document and not on the format
    // alone.
    EXPECT_TRUE(s.Imprimir("VENDA", Formato::A4, "1"));
}

TEST_F(SeletorTest, PrinterGoneOrFailingIsReportedByName)
{
    linha("80mm", "Termica Velha");
    Seletor s(*db, dialogs, saida, "CAIXA1", catalogo);
    TipoImpressao::setEscolherImpressora(false);
    // The printer is not among the installed ones. falha is still off, so a call to imprime would
    // have been recorded; the empty list shows that the request stopped before it.
    EXPECT_FALSE(s.Imprimir("FECHAMENTO CAIXA", Formato::Cupom80, "1"));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(dialogs.messages[0].text.contains("\"Termica Velha\""));
    EXPECT_TRUE(saida.chamadas.isEmpty());

    db->exec("UPDATE tab_tipo_impressao SET impressora_padrao = 'Termica'");
    saida.falha = true;
    // Now the printer exists but the output throws. The selector must turn the exception into a
    // message and return false.
    EXPECT_FALSE(s.Imprimir("FECHAMENTO CAIXA", Formato::Cupom80, "1"));
    EXPECT_TRUE(dialogs.messages.last().text.contains("\"Termica\": CUPS parado"));
}

TEST_F(SeletorTest, WithoutPrintersTheDocumentIsSavedAsPdfAndPreviewed)
{
    // Both must be emptied, or the fake would still report a default printer.
    saida.instaladas.clear();
    saida.padrao.clear();
    Seletor s(*db, dialogs, saida, "CAIXA1", catalogo);
    EXPECT_TRUE(s.Imprimir("FECHAMENTO CAIXA", Formato::Cupom80, "1"));
    EXPECT_EQ(saida.chamadas, QStringList{"previa"});
    ASSERT_TRUE(QFileInfo::exists(s.ultimoPdf()));
    // The space in the document name becomes an underscore, and more text follows it in the file
    // name.
    EXPECT_TRUE(s.ultimoPdf().startsWith(home.file("Impressos/FECHAMENTO_CAIXA_")));
    EXPECT_TRUE(dialogs.messageTexts().last().endsWith(s.ultimoPdf()));
    EXPECT_TRUE(TestEnv::runTool("pdftotext", {s.ultimoPdf(), "-"}).contains("FECHAMENTO DE CAIXA"));
}

TEST_F(SeletorTest, PrintTypeScreenRowAndFormats)
{
    // A computer without printers stores the text that says so.
    EXPECT_EQ(GetDefaultPrinterName(), QString::fromUtf8(TipoImpressao::kSemImpressora));

    // With no row yet, opening the screen creates one that holds the detected printer and null
    // formats, and returns an empty format.
    EXPECT_EQ(TipoImpressao::FormShow(*db, "CAIXA1", GetDefaultPrinterName()), "");
    QSqlQuery q = db->exec("SELECT impressao_58, impressao_80, impressao_A4, impressora_padrao FROM tab_tipo_impressao "
                           "WHERE nome_pc = 'CAIXA1'");
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(q.value(0).isNull() && q.value(1).isNull() && q.value(2).isNull());  // no format yet
    EXPECT_EQ(q.value(3).toString(), "Nenhuma impressora Padrão foi detectada");

    // The second save must replace the first: 80mm is the format loaded afterwards, and the 58 mm
    // column reads as empty.
    TipoImpressao::Gravar(*db, dialogs, "CAIXA1", "58mm", "Termica");
    TipoImpressao::Gravar(*db, dialogs, "CAIXA1", "80mm", "Termica");
    EXPECT_EQ(dialogs.messageTexts(),
              (QStringList{"Alterado com sucesso para impressão em: 58mm", "Configuração Salva com sucesso",
                           "Alterado com sucesso para impressão em: 80mm", "Configuração Salva com sucesso"}));
    const auto l = TipoImpressao::Carrega(*db, "CAIXA1");
    EXPECT_EQ(l.formato, "80mm");
    EXPECT_EQ(l.impressora, "Termica");
    EXPECT_EQ(db->scalar("SELECT impressao_58 FROM tab_tipo_impressao").toString(), "");
    // Opening the screen again keeps the saved format but overwrites the printer with the detected
    // one, still in a single row.
    EXPECT_EQ(TipoImpressao::FormShow(*db, "CAIXA1", "Outra"), "80mm");
    EXPECT_EQ(TipoImpressao::Carrega(*db, "CAIXA1").impressora, "Outra");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_tipo_impressao").toInt(), 1);
}

TEST_F(SeletorTest, EnvironmentIsStoredOnce)
{
    // SetUp does not clear this table, so the test does it itself.
    db->exec("DELETE FROM tab_configuracoes");
    EXPECT_EQ(TfrmConfiguracoes::ambiente(*db), "");
    TfrmConfiguracoes::gravaAmbiente(*db, "Homologacao");
    TfrmConfiguracoes::gravaAmbiente(*db, "Producao");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_configuracoes").toInt(), 1);
    EXPECT_EQ(TfrmConfiguracoes::ambiente(*db), "Producao");
}

TEST_F(SeletorTest, ChooserKeysAndTheA4Refusal)
{
    linha("58mm", "Termica");
    TipoImpressao::setEscolherImpressora(false);
    Seletor s(*db, dialogs, saida, "CAIXA1", catalogo);
    TFrmImpressao tela(s, "FECHAMENTO CAIXA", "1");
    EXPECT_EQ(tela.windowTitle(), "Impressão");
    // Preselected from the row; the keys below then move the choice to 80 mm, A4 and back to 58
    // mm.
    EXPECT_EQ(tela.formato(), Formato::Cupom58);
    tela.show();
    QTest::keyClick(&tela, Qt::Key_F1);
    EXPECT_EQ(tela.formato(), Formato::Cupom80);
    QTest::keyClick(&tela, Qt::Key_F3);
    EXPECT_EQ(tela.formato(), Formato::A4);
    QTest::keyClick(&tela, Qt::Key_Return);
    EXPECT_TRUE(tela.isVisible());  // refused: the cashier picks a roll instead
    EXPECT_TRUE(saida.chamadas.isEmpty());
    QTest::keyClick(&tela, Qt::Key_F5);
    QTest::keyClick(&tela, Qt::Key_Return);
    EXPECT_FALSE(tela.isVisible());
    EXPECT_TRUE(tela.impresso());
    // The refused A4 attempt left no entry, so this is the only print.
    EXPECT_EQ(saida.chamadas, QStringList{"imprime:Termica:2"});
}

TEST(Previa, PreviewWindowRendersTheDocument)
{
    Relatorio r(Papel::Bobina80);
    r.detalhe.texto("CUPOM NÃO FISCAL", {9, true, Qt::AlignHCenter}).colunas({{"TOTAL", 0.5}, {"R$ 12,34", 0.5, Qt::AlignRight}});
    SaidaQt saida;
    bool shown = false;
    // The preview blocks in its own event loop until it is closed, so the check is scheduled
    // beforehand and runs inside that loop.
    QTimer::singleShot(300, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        // The action is looked up by object name, so renaming it breaks this check.
        shown = w->isVisible() && w->windowTitle() == "Visualização da impressão" &&
                w->findChild<QAction*>("actSalvarPdf") != nullptr;
        const QString dir = QString::fromLocal8Bit(qgetenv("BALCORA_SAMPLES"));
        if (!dir.isEmpty())
            w->grab().save(dir + "/previa.png");
        // Closing the window lets previa return, so it happens whether or not the checks above
        // held.
        w->close();
    });
    saida.previa(r);
    EXPECT_TRUE(shown);
}
