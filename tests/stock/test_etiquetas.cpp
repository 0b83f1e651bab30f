// The label queue of each computer, its list and print order, the input boxes' refusals, and the
// two label screens driven offscreen.
#include "common/IniFiles.h"
#include "printing/Seletor.h"
#include "stock/Etiquetas.h"
#include "stock/EtiquetasTermicas.h"
#include "stock/screens/TelasEtiquetas.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each test starts from the same three products and empty label tables. The database is shared, so
// rows left by one test would otherwise show up in the next one's lists and counts.
class EtiquetasTest : public SharedDbTest {
protected:
    void SetUp() override
    {
        // The labels in tab_etiquetas go before the product copies in tab_produtos_etiquetas,
        // which they point at through produto_etiqueta.
        db = shared().connect();
        for (const char* t : {"tab_etiquetas", "tab_produtos_etiquetas", "tab_produtos"})
            db->exec(QString("DELETE FROM %1").arg(t));
        // Tests pass codigo (1, 2, 100000) to queue or remove a product, but read codigo_produto
        // back in print order. 3813 stands for a short code beside the 13-digit ones.
        db->exec("INSERT INTO tab_produtos (codigo, codigo_produto, descricao, preco) VALUES "
                 "(1, '7891000100103', 'ARROZ TIPO 1 5KG', 20.90), (2, '3813', 'CAFE 500G', 15.50), "
                 "(100000, '7891000055120', 'FEIJAO CARIOCA 1KG', 8.75)");
    }
    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
};

// Queues the answers in the order the input boxes will ask for them. It must run before the call
// that opens the box, because the answer is taken while that call runs.
void respostas(ScriptedDialogs& d, const QStringList& l)
{
    for (const QString& t : l)
        d.texts.enqueue(t);
}

// Codes of the labels in print order ("" for a blank place).
QStringList ordem(Etiquetas& e)
{
    QStringList r;
    for (const auto& x : e.EtiquetasParaImpressao())
        r << (x.branca ? QString() : x.codigoProduto);
    return r;
}
// One "description=quantity" text per row of the list, in list order. A blank place has no
// description, so it reads "=1".
QStringList lista(Etiquetas& e)
{
    QStringList r;
    for (const auto& l : e.ListaFila())
        r << QString("%1=%2").arg(l.descricao).arg(l.qtd);
    return r;
}

}  // namespace

TEST_F(EtiquetasTest, QueueCases)
{
    // Steps: "P<codigo>:<answer>" queues a product, "B:<answer>" blank places, "D<code>" removes.
    struct Caso {
        const char* nome;
        QStringList passos;
        QStringList lista;
        QStringList ordem;
    };
    const QString A = "7891000100103", B = "3813";
    // Repeats of a product merge into one row (3 + 2 of product 1 gives "=5"), while four blank
    // places stay four rows of 1. Refused or cancelled answers must leave both lists empty.
    const QList<Caso> casos = {
        {"A 3 + B 2", {"P1:3", "P2:2"}, {"ARROZ TIPO 1 5KG=3", "CAFE 500G=2"}, {A, A, A, B, B}},
        {"A 3 + A 2", {"P1:3", "P1:2"}, {"ARROZ TIPO 1 5KG=5"}, {A, A, A, A, A}},
        {"4 blanks then A 2", {"B:4", "P1:2"}, {"=1", "=1", "=1", "=1", "ARROZ TIPO 1 5KG=2"}, {"", "", "", "", A, A}},
        {"removal of A", {"P1:3", "P2:1", "D1"}, {"CAFE 500G=1"}, {B}},
        {"cancel queues nothing", {"P1:<cancel>"}, {}, {}},
        {"not a whole number", {"P1:2,5", "P1:abc", "B:x"}, {}, {}},
        {"out of range", {"P1:0", "P1:-3", "P1:10000", "B:0", "B:65"}, {}, {}},
        {"limits accepted", {"P2:9999", "B:64"}, {}, {}},
        {"key 100000 prints", {"P100000:2"}, {"FEIJAO CARIOCA 1KG=2"}, {"7891000055120", "7891000055120"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ScriptedDialogs d;
        // A dialog object of its own keeps an answer left over from one case from reaching the
        // next.
        Etiquetas e(*db, d, "CAIXA1");
        // All cases use the queue of CAIXA1 in the same database, so the labels of the previous
        // case have to go first.
        e.EsvaziaFila();
        for (const QString& p : c.passos) {
            // Takes what follows the first colon: "P1:2,5" gives "2,5". "D1" has no colon and
            // gives an empty text, so no answer is queued for a removal.
            const QString resposta = p.section(':', 1);
            if (resposta == "<cancel>")
                d.texts.enqueue(std::nullopt);
            else if (!resposta.isEmpty())
                d.texts.enqueue(resposta);
            if (p.startsWith('P'))
                e.GerarEtiquetas(p.mid(1).section(':', 0, 0).toInt());
            else if (p.startsWith('B'))
                e.InformarPosicao();
            else if (p.startsWith('D'))
                e.ApagaProduto(p.mid(1).toInt());
        }
        // The two upper limits together make 9999 + 64 = 10063 labels, so only the total is
        // compared. The empty lists in this case's row are not expectations, hence the continue.
        if (QString(c.nome) == "limits accepted") {
            EXPECT_EQ(e.EtiquetasParaImpressao().size(), 9999 + 64);
            continue;
        }
        EXPECT_EQ(lista(e), c.lista);
        EXPECT_EQ(ordem(e), c.ordem);
    }
}

// "abc" is no number and "0" is a whole number out of range, and each has its own message.
TEST_F(EtiquetasTest, MessagesOfTheInputBoxes)
{
    Etiquetas e(*db, dialogs, "CAIXA1");
    e.EsvaziaFila();
    respostas(dialogs, {"abc", "0", "3"});
    EXPECT_FALSE(e.GerarEtiquetas(1));
    EXPECT_FALSE(e.GerarEtiquetas(1));
    EXPECT_TRUE(e.GerarEtiquetas(1));
    respostas(dialogs, {"2"});
    EXPECT_TRUE(e.InformarPosicao());
    // Three calls leave three quantity prompts, so a refused answer ends the call with false
    // instead of asking again.
    EXPECT_EQ(dialogs.prompts, (QStringList{"Digite a quantidade|Digite a quantidade", "Digite a quantidade|Digite a quantidade",
                                            "Digite a quantidade|Digite a quantidade", "Etiquetas|Informe a posicao da etiqueta"}));
    // Four answers give three messages: an accepted quantity is silent, while an accepted position
    // is confirmed.
    EXPECT_EQ(dialogs.messageTexts(), (QStringList{"Informe um número inteiro", "Informe um número inteiro de 1 a 9999",
                                                   "Posição 2 informada com sucesso"}));
}

TEST_F(EtiquetasTest, TwoComputersKeepTheirQueuesApart)
{
    // Separate dialogs make sure that each computer's queue takes only the answers meant for it.
    ScriptedDialogs d1, d2;
    Etiquetas um(*db, d1, "CAIXA1"), dois(*db, d2, "CAIXA2");
    um.EsvaziaFila();
    dois.EsvaziaFila();
    respostas(d1, {"3", "2"});
    um.GerarEtiquetas(1);
    um.InformarPosicao();
    respostas(d2, {"2"});
    dois.GerarEtiquetas(2);
    EXPECT_EQ(lista(dois), QStringList{"CAFE 500G=2"});
    // Blank places keep their turn in the queue: entered after the three labels, they also come
    // out after them.
    EXPECT_EQ(ordem(um), (QStringList{"7891000100103", "7891000100103", "7891000100103", "", ""}));
    // Reopening on the second computer leaves the first one's labels and their copies.
    dois.EsvaziaFila();
    EXPECT_TRUE(dois.filaVazia());
    EXPECT_EQ(ordem(um).size(), 5);
    // The copy of product 2 was used by CAIXA2 alone and goes with its labels, while the copy of
    // product 1 stays for CAIXA1.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_produtos_etiquetas WHERE codigo = 2").toInt(), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_produtos_etiquetas WHERE codigo = 1").toInt(), 1);
    // Removing a product on one computer leaves the other's labels of it.
    respostas(d2, {"1"});
    dois.GerarEtiquetas(1);
    um.ApagaProduto(1);
    EXPECT_EQ(ordem(dois), QStringList{"7891000100103"});
    // Only the labels of the product are removed; the two blank places queued by CAIXA1 remain.
    EXPECT_EQ(ordem(um), (QStringList{"", ""}));
    // Blank places are rows of tab_etiquetas too, one for each place, so the two that remain count
    // as 2.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_etiquetas WHERE nome_pc = 'CAIXA1'").toInt(), 2);
}

TEST_F(EtiquetasTest, A4ScreenQueuesPrintsAndKeepsTheQueueOnNo)
{
    // Stands in for the printers: each preview appends its number of cells, so the list shows both
    // how often a report was previewed and how many labels it had.
    struct Previa : Impressao::Saida {
        QStringList impressoras() const override { return {}; }
        QString impressoraPadrao() const override { return {}; }
        void imprime(const Impressao::Relatorio&, const QString&) override {}
        bool imprimeComDialogo(const Impressao::Relatorio&, const QString&) override { return false; }
        void previa(const Impressao::Relatorio& r) override { celulas << r.folha()->celulas.size(); }
        QList<int> celulas;
    } saida;
    // Rows from another computer are not this one's to empty.
    db->exec("INSERT INTO tab_produtos_etiquetas (codigo, codigo_produto, descricao, preco) VALUES (2, '3813', 'CAFE 500G', 15.5)");
    db->exec("INSERT INTO tab_etiquetas (produto_etiqueta, nome_pc) VALUES (2, 'CAIXA2')");
    TfrmEtiquetas tela(*db, dialogs, "CAIXA1", saida);
    EXPECT_EQ(tela.windowTitle(), "Etiquetas");
    EXPECT_FALSE(tela.BitBtn1->isEnabled());
    EXPECT_FALSE(tela.btnImpressao->isEnabled());
    EXPECT_FALSE(tela.btnApagarSelecionaddo->isEnabled());
    // QButtonGroup gives -1 when no button is checked, so the screen opens with no report chosen.
    EXPECT_EQ(tela.RadioGroup1->checkedId(), -1);
    EXPECT_EQ(tela.DBGrid1->rowCount(), 3);
    // Opening the screen empties the queue of its own computer, and the row of CAIXA2 has to
    // survive that.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_etiquetas WHERE nome_pc = 'CAIXA2'").toInt(), 1);

    QTest::keyClicks(tela.txtBuscarProd, "ARR");
    // An assertion that stops the test, because the next lines read row 0, and item() returns null
    // for a cell that isn't there.
    ASSERT_EQ(tela.DBGrid1->rowCount(), 1);
    EXPECT_EQ(tela.DBGrid1->item(0, 2)->text(), "20,90");
    // setCurrentCell only moves the selection. cellClicked comes from the mouse, so the test emits
    // it to run what the screen does on a click.
    tela.DBGrid1->setCurrentCell(0, 0);
    emit tela.DBGrid1->cellClicked(0, 0);
    ASSERT_TRUE(tela.BitBtn1->isEnabled());
    respostas(dialogs, {"3"});
    tela.BitBtn1->click();
    // Queuing disables the button again, so a product must be clicked anew before the next
    // quantity.
    EXPECT_FALSE(tela.BitBtn1->isEnabled());
    EXPECT_TRUE(tela.btnImpressao->isEnabled());
    ASSERT_EQ(tela.DBGrid2->rowCount(), 1);
    EXPECT_EQ(tela.DBGrid2->item(0, 2)->text(), "3");

    // No report chosen.
    tela.btnImpressao->click();
    EXPECT_EQ(dialogs.messageTexts().last(), "Para imprimir selecione uma das opções abaixo");
    EXPECT_TRUE(saida.celulas.isEmpty());

    // Printed, answered No: the queue stays.
    tela.rbCodBarras->setChecked(true);
    // The question is asked inside click(), so its answer has to be queued beforehand.
    dialogs.yesNo.enqueue(false);
    tela.btnImpressao->click();
    // One preview with three cells: a quantity of 3 becomes three labels on the sheet.
    EXPECT_EQ(saida.celulas, QList<int>{3});
    EXPECT_EQ(dialogs.questions.last(), "Aviso!|As etiquetas foram impressas corretamente ?");
    EXPECT_EQ(tela.DBGrid2->rowCount(), 1);
    // Yes: emptied.
    dialogs.yesNo.enqueue(true);
    tela.btnImpressao->click();
    EXPECT_EQ(tela.DBGrid2->rowCount(), 0);
    EXPECT_FALSE(tela.btnImpressao->isEnabled());
    // Emptying after Yes is limited to this computer as well.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_etiquetas WHERE nome_pc = 'CAIXA2'").toInt(), 1);

    // Removing the last product disables "Imprimir".
    tela.DBGrid1->setCurrentCell(0, 0);
    emit tela.DBGrid1->cellClicked(0, 0);
    respostas(dialogs, {"2"});
    tela.BitBtn1->click();
    // The removal button works on the queue's grid, so the row is selected and clicked there and
    // not in the product grid.
    tela.DBGrid2->setCurrentCell(0, 0);
    emit tela.DBGrid2->cellClicked(0, 0);
    tela.btnApagarSelecionaddo->click();
    EXPECT_EQ(tela.DBGrid2->rowCount(), 0);
    EXPECT_FALSE(tela.btnImpressao->isEnabled());
    EXPECT_FALSE(tela.btnApagarSelecionaddo->isEnabled());

    // Reopening the form empties this computer's queue.
    emit tela.DBGrid1->cellClicked(0, 0);
    respostas(dialogs, {"4"});
    tela.BitBtn1->click();
    // A quantity of 4 is stored as four rows, not as one row with a number.
    ASSERT_EQ(db->scalar("SELECT COUNT(*) FROM tab_etiquetas WHERE nome_pc = 'CAIXA1'").toInt(), 4);
    // The first screen is still alive here; it is the construction of the second that empties the
    // queue.
    TfrmEtiquetas outra(*db, dialogs, "CAIXA1", saida);
    EXPECT_EQ(outra.DBGrid2->rowCount(), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_etiquetas WHERE nome_pc = 'CAIXA1'").toInt(), 0);
}

TEST_F(EtiquetasTest, ThermalScreenStoresPortAndTypeAndReopensWithThem)
{
    // Gives the test a home of its own, so it starts with no etiquetas.ini and leaves none behind
    // for others.
    TempHome home;
    {
        // The inner block destroys this screen before the second opens, so what that one shows can
        // only come from the stored file.
        TfrmConfigurarEtiquetas tela(*db, dialogs, "CAIXA1", {"", "/dev/ttyS0", "USB:/dev/usb/lp0", "RAW:Etiquetas"});
        EXPECT_EQ(tela.windowTitle(), "Configurar etiquetas");
        EXPECT_EQ(tela.cbPorta->currentText(), "");  // no etiquetas.ini: an empty port
        EXPECT_EQ(tela.RadioGroup1->checkedId(), -1);
        EXPECT_FALSE(tela.btnAdicionarItem->isEnabled());
        EXPECT_FALSE(tela.btnApagarSelecionado->isEnabled());
        // Index 2 counts from the empty entry at 0, which makes it "USB:/dev/usb/lp0".
        tela.cbPorta->setCurrentIndex(2);
        tela.rbTresColunas->setChecked(true);
        tela.btnGravar->click();
        EXPECT_EQ(dialogs.messageTexts().last(), "Configuração salva com sucesso");
    }
    EXPECT_EQ(IniFiles::etiquetas().readString("etiquetas", "porta"), "USB:/dev/usb/lp0");
    EXPECT_EQ(IniFiles::etiquetas().readString("etiquetas", "tipoetiqueta"), "1");
    // The port list offered here holds just the empty entry, yet the stored port must still be
    // shown.
    TfrmConfigurarEtiquetas outra(*db, dialogs, "CAIXA1", {""});
    EXPECT_EQ(outra.cbPorta->currentText(), "USB:/dev/usb/lp0");
    EXPECT_TRUE(outra.rbTresColunas->isChecked());
}

TEST_F(EtiquetasTest, OddEtiquetasIniValues)
{
    TempHome home;
    struct Caso {
        const char* conteudo;
        QString porta;
        int tipo;
        EtiquetasTermicas::Linguagem linguagem;
    };
    using L = EtiquetasTermicas::Linguagem;
    // A type that is missing, not a number or outside the choices (7) reads as -1. The language is
    // matched without regard to case ("zpl"), and a missing or unknown one falls back to PPLA.
    const QList<Caso> casos = {
        {"", "", -1, L::PPLA},
        {"[etiquetas]\nporta=/tmp/x.txt\ntipoetiqueta=0\n", "/tmp/x.txt", 0, L::PPLA},
        {"[etiquetas]\ntipoetiqueta=abc\nlinguagem=zpl\n", "", -1, L::ZPL},
        {"[etiquetas]\ntipoetiqueta=7\nlinguagem=EPL\n", "", -1, L::PPLA},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.conteudo);
        QFile f(home.file("etiquetas.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.conteudo);
        // Closing flushes the text to disk; LeConfiguracao opens the file by itself and would
        // otherwise miss it.
        f.close();
        const auto cfg = EtiquetasTermicas::LeConfiguracao();
        EXPECT_EQ(cfg.porta, c.porta);
        EXPECT_EQ(cfg.tipoetiqueta, c.tipo);
        EXPECT_EQ(cfg.linguagem, c.linguagem);
        // The screen keeps its choice when the stored type is odd.
        TfrmConfigurarEtiquetas tela(*db, dialogs, "CAIXA1", {""});
        // The same -1 serves both sides: an unusable stored type and a button group with nothing
        // checked.
        EXPECT_EQ(tela.RadioGroup1->checkedId(), c.tipo);
    }
}
