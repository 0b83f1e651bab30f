/*
 * Drives the budget form, the budget reader and the till with simulated keys and clicks, then
 * checks widgets, dialog messages and database rows. A shared fixture empties the tables, seeds
 * one user, one client and two products, and supplies scripted dialogs and a fixed clock. Budgets
 * travel from the form or the reader into a sale, through callbacks that the tests supply or
 * through the till's own wiring. Stock is the main witness: it stays put while a budget is edited,
 * drops when a sale reads the budget and returns if that sale is cancelled. Handlers for modal
 * windows are registered with quandoAbrir before the key that opens the window.
 */
#include "budgets/ComprovantesOrcamento.h"
#include "budgets/OrcamentoVenda.h"
#include "budgets/screens/TfrmOrcamentos.h"
#include "common/Clock.h"
#include "common/Money.h"
#include "db/Upgrade.h"
#include "finance/Caixa.h"
#include "sales/Confirmacao.h"
#include "sales/Pagamento.h"
#include "sales/Venda.h"
#include "sales/screens/TelasVenda.h"
#include "session/AppContext.h"
#include "session/Gerencia.h"
#include "support/Janelas.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The tests share one database but start from the same rows, because SetUp empties and reseeds the
// tables before each of them. Both products start at 10 units, the figure the stock checks count
// from.
class TelaOrcamentosTest : public SharedDbTest {
protected:
    static void SetUpTestSuite()
    {
        // This static method hides the one in the base class and GoogleTest calls only the derived
        // one, so the base setup has to be called by hand. It comes first because shared() is used
        // on the next line.
        SharedDbTest::SetUpTestSuite();
        // Runs once for the suite, before the first SetUp deletes from the budget tables.
        Upgrade::AjustaOrcamentos(*shared().connect());
    }
    void SetUp() override
    {
        home = std::make_unique<TempHome>();
        db = shared().connect();
        // Item tables come before the budgets and sales they belong to, so no item row is left
        // pointing to a deleted parent. Keep that order when adding a table.
        for (const char* t : {"tab_itens_orcamento", "tab_orcamento", "tab_itens_nfce", "tab_nfce", "tab_controle_caixa",
                              "tab_comissao", "tab_parcelas_prontas", "tab_clientes", "tab_produtos", "tab_usuario", "tab_emitente"})
            db->exec(QString("DELETE FROM %1").arg(t));
        // The 0 in cad_altera_preco_qtd denies the right to change price or quantity, which is
        // what sends F4 to the manager in the first test.
        db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, cargo_usuario, cad_altera_preco_qtd) "
                 "VALUES ('ANA', 'ANA', 'Caixa', 0)");
        // The table was just emptied and holds one row, so the query needs no WHERE. The id is
        // read back because deleting rows need not restart the numbering.
        ctx.COD_USUARIO = ctx.ID_USUARIO = db->scalar("SELECT id_usuario FROM tab_usuario").toInt();
        ctx.USUARIO = "ANA";
        ctx.NOME_PC = "CAIXA1";
        db->exec("INSERT INTO tab_emitente (nome, cnpj_cpf, telefone) VALUES ('MERCEARIA BOA VISTA', '12345678000195', '3133334444')");
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque, estoque_minimo) VALUES "
                 "('7891000100103', 'ARROZ 5KG', 20, 10, 2), ('7891000055120', 'CAFE 500G', 15.50, 10, 2)");
        db->exec("INSERT INTO tab_clientes (nome_cli) VALUES ('MARIA DA SILVA')");
        cliente = db->scalar("SELECT codigo_cli FROM tab_clientes").toInt();
        gerencia = std::make_unique<Gerencia>(*db, ctx, dialogs);
    }
    // Reads the stock from the table each time, so a check sees what was stored and not what a
    // window holds.
    Quantidade estoque(const char* codigo)
    {
        return Quantidade::fromDb(db->scalar("SELECT estoque FROM tab_produtos WHERE codigo_produto = :c", {{":c", codigo}}));
    }

    std::unique_ptr<TempHome> home;
    std::unique_ptr<Database> db;
    AppContext ctx;
    ScriptedDialogs dialogs;
    // A fixed date lets the form's date be compared with a literal, 15/12/2026.
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(16, 0))};
    // Declared after db, ctx and dialogs, from which it is built. Members are destroyed in reverse
    // order, so it goes before them.
    std::unique_ptr<Gerencia> gerencia;
    int cliente = 0;
};

// Space, F6, codes, F4 through the manager, F5, print; then F7 hands the budget to the till, which
// reads it into a sale that is paid and confirmed; the form closes when the till returns.
TEST_F(TelaOrcamentosTest, KeyboardOnlyBudgetThenSale)
{
    QStringList autorizacoes;
    // Stands in for the manager's authorisation window: it records the name and flag of the
    // pending action and runs it at once, so F4 continues within the same key press.
    gerencia->setSolicitante([&](Gerencia::AcaoPendente a) {
        autorizacoes << a.nome + "|" + a.flag;
        a.executar({});  // the manager authorises at once
    });
    QString pdf;
    int vendaConfirmada = 0;
    ApoioOrcamentos apoio;
    // Prints to a PDF in the temporary home in place of a printer. The path is kept in pdf, so an
    // empty pdf later means that the callback did not run.
    apoio.imprime = [&](int numero) {
        pdf = home->file("orcamento.pdf");
        ComprovantesOrcamento::Comprovante(*db, numero, Impressao::Papel::Bobina80, false).salvaPdf(pdf);
        return true;
    };
    // A failed ASSERT in here leaves only the lambda, not the test. vendaConfirmada then stays 0,
    // and the check after F7 reports it.
    apoio.geraVenda = [&](int numero) {
        // What the till does with TRANSVENDA "TRANSFORMA".
        Venda v(*db, ctx, dialogs, clock);
        // The sale must be started before the budget's products are read into it.
        v.IniciaCupomNFCe();
        ASSERT_EQ(OrcamentoVenda::Produtos_Orcamento(*db, v, numero), OrcamentoVenda::Resultado::Lido);
        Caixa caixa(*db, ctx, dialogs, clock);
        caixa.IniciaCaixaValorZero();
        // The payment and the confirmation below work with this ctx, so the open till's code is
        // stored in it first. The 100 in cash covers the total of 84,70.
        ctx.codcontrole = caixa.AberturaAtual().codcontrole;
        Pagamento(*db, ctx, dialogs, v.numero()).SaiCampo(Pagamento::Campo::Dinheiro, "100");
        ASSERT_EQ(Confirmacao(*db, ctx, dialogs, caixa, v.numero()).Continuar(Confirmacao::ApenasFinalizar),
                  Confirmacao::Resultado::Finalizada);
        // Takes the number of the sale, not that of the budget.
        OrcamentoVenda::marcaVendido(*db, v.numero());
        vendaConfirmada = v.numero();
    };
    TfrmOrcamentos tela(*db, ctx, dialogs, clock, *gerencia, apoio);
    tela.show();
    // QApplication::focusWidget(), used below to send F6, returns a widget only when a window of
    // the application is active.
    QApplication::setActiveWindow(&tela);

    // Opening: nothing to type into, the hint blinking, the tick as impressao.ini says.
    EXPECT_FALSE(tela.txtCodigo->isEnabled());
    EXPECT_FALSE(tela.btnGravar->isEnabled());
    EXPECT_FALSE(tela.btnGerarVenda->isEnabled());
    EXPECT_TRUE(tela.txtPressioneEspaco->isVisible());
    EXPECT_TRUE(tela.Timer1->isActive());
    EXPECT_FALSE(tela.chkAssinatura->isChecked());
    EXPECT_EQ(tela.pgcOrcamento->currentIndex(), 0);

    // Sent to the form itself, since the code field is still disabled. The budget table is empty,
    // so the new budget gets number 1.
    QTest::keyClick(&tela, Qt::Key_Space);
    ASSERT_EQ(tela.txtNumero->text(), "1");
    EXPECT_EQ(tela.txtData->text(), "15/12/2026");
    EXPECT_FALSE(tela.Timer1->isActive());
    EXPECT_FALSE(tela.txtPressioneEspaco->isVisible());
    EXPECT_EQ(tela.txtQtd->text(), "1");
    EXPECT_EQ(tela.focusWidget(), tela.txtCodCliente);

    // Registered before F6 because the search window opens and closes while that key press is
    // still being handled; the client's name is checked right after it.
    quandoAbrir("frmPesquisa", [](QWidget* d) {
        QTest::keyClicks(d->focusWidget(), "MARIA");
        QTest::keyClick(d->focusWidget(), Qt::Key_Return);
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    EXPECT_EQ(tela.txtNomeCliente->text(), "MARIA DA SILVA");
    EXPECT_EQ(tela.focusWidget(), tela.txtCodigo);

    QTest::keyClick(tela.txtCodigo, Qt::Key_F10);
    EXPECT_EQ(tela.focusWidget(), tela.txtQtd);
    // The typed 2 must replace the 1 already in the field. Were it appended, the rice would count
    // 12 or 21 units and the total below would not be 55,50.
    QTest::keyClicks(tela.txtQtd, "2");
    QTest::keyClick(tela.txtQtd, Qt::Key_Return);
    EXPECT_EQ(tela.focusWidget(), tela.txtCodigo);
    QTest::keyClicks(tela.txtCodigo, "7891000100103");
    QTest::keyClick(tela.txtCodigo, Qt::Key_Return);
    // The quantity returns to 1 after an item goes in, so the coffee found next enters as a single
    // unit.
    EXPECT_EQ(tela.txtQtd->text(), "1");
    // Space in the empty code field: the product search; Enter takes the match.
    quandoAbrir("frmPesquisaProd", [](QWidget* d) {
        QTest::keyClicks(d->focusWidget(), "CAFE");
        QTest::keyClick(d->focusWidget(), Qt::Key_Return);
    });
    QTest::keyClick(tela.txtCodigo, Qt::Key_Space);
    // A code that no product has: the message appears and no line is added, as the count of two
    // rows shows. The field is then emptied so that the text does not stay in front of later
    // input.
    QTest::keyClicks(tela.txtCodigo, "555");
    QTest::keyClick(tela.txtCodigo, Qt::Key_Return);
    EXPECT_EQ(dialogs.messageTexts().last(), "Codigo invalido !!!");
    tela.txtCodigo->clear();
    ASSERT_EQ(tela.grdItens->rowCount(), 2);
    // 2 x 20,00 of rice plus 1 x 15,50 of coffee.
    EXPECT_EQ(tela.lblTotal->text(), "55,50");
    // A budget takes no stock.
    EXPECT_EQ(estoque("7891000100103"), Quantidade::unidades(10));

    // F4 on the coffee: the user lacks the right, the manager authorises, the dialog applies.
    QTest::keyClick(tela.txtCodigo, Qt::Key_F2);
    // F2 moves from the code field to the grid and lands on the last line, row 1, which is the
    // coffee that F4 will change.
    EXPECT_EQ(tela.focusWidget(), tela.grdItens);
    EXPECT_EQ(tela.grdItens->currentRow(), 1);
    // Emptied so that index 0 below is the refusal raised by F4 and not an earlier message.
    dialogs.messages.clear();
    quandoAbrir("TfrmAlteraQtdPrecoOrcamento", [](QWidget* d) {
        auto* qtd = d->findChild<QLineEdit*>("txtQtd");
        qtd->selectAll();
        QTest::keyClicks(qtd, "3");
        QTest::keyClick(qtd, Qt::Key_Return);
        // Enter in a field may only move on. Were the dialog closed here, the new price would
        // never be typed, so the failure is reported at this point.
        if (!d->isVisible())
            ADD_FAILURE() << "Enter in the quantity applied the dialog";
        auto* valor = d->findChild<QLineEdit*>("txtValor");
        valor->selectAll();
        QTest::keyClicks(valor, "14,90");
        QTest::keyClick(valor, Qt::Key_Return);
        QTest::keyClick(d->findChild<QPushButton*>("btnAplicar"), Qt::Key_Space);
    });
    // One key press runs the whole chain: the refusal message, the request to the manager, the
    // approved action, and the dialog filled in by the handler above.
    QTest::keyClick(tela.grdItens, Qt::Key_F4);
    EXPECT_EQ(autorizacoes, QStringList{"Altera QTD e Preço|cad_altera_preco_qtd"});
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Você não tem permissão para alterar QTD ou Preço"));
    EXPECT_EQ(tela.lblTotal->text(), "84,70");  // 40,00 + 3 x 14,90
    EXPECT_TRUE(tela.btnGerarVenda->isEnabled());

    tela.memObs->setFocus();
    QTest::keyClicks(tela.memObs, "Entrega em casa");
    EXPECT_EQ(tela.memObs->toPlainText(), "Entrega em casa");  // Space is text here
    // F5 works from inside the notes field as well. The row is read back from the table, because
    // the message alone would not prove that the text was stored.
    QTest::keyClick(tela.memObs, Qt::Key_F5);
    EXPECT_EQ(dialogs.messageTexts().last(), "Orçamento salvo");
    EXPECT_EQ(db->scalar("SELECT obs FROM tab_orcamento WHERE numero = 1").toString(), "Entrega em casa");

    // "&Imprimir Orçamento" from the keyboard.
    tela.btnImprimir->setFocus();
    QTest::keyClick(tela.btnImprimir, Qt::Key_Space);
    ASSERT_FALSE(pdf.isEmpty());
    // The PDF is turned back into text, so the checks cover what is on the paper: client, changed
    // total and notes. The final "-" sends the text to standard output, which runTool returns.
    const QString impresso = TestEnv::runTool("pdftotext", {"-layout", pdf, "-"});
    EXPECT_TRUE(impresso.contains("Cliente MARIA DA SILVA"));
    EXPECT_TRUE(impresso.contains("84,70"));
    EXPECT_TRUE(impresso.contains("Entrega em casa"));

    // "Mostrar assinatura do cliente na impressão" is kept in impressao.ini.
    tela.chkAssinatura->setChecked(true);
    EXPECT_TRUE(Orcamento::assinaturaNaImpressao());

    // geraVenda runs inside this key press, so the sale is already confirmed when the checks below
    // start.
    QTest::keyClick(tela.txtCodigo, Qt::Key_F7);
    EXPECT_GT(vendaConfirmada, 0);
    EXPECT_FALSE(tela.isVisible());
    EXPECT_EQ(tela.result(), QDialog::Accepted);
    EXPECT_EQ(db->scalar("SELECT venda FROM tab_orcamento WHERE numero = 1").toInt(), 1);
    // The database gives the amount with a decimal point, while the form shows the same total as
    // 84,70.
    EXPECT_EQ(db->scalar("SELECT valor_total_nota FROM tab_nfce WHERE numero = :n", {{":n", vendaConfirmada}}).toString(), "84.70");
    EXPECT_EQ(db->scalar("SELECT tipopedido FROM tab_nfce WHERE numero = :n", {{":n", vendaConfirmada}}).toString(),
              "Cupom não fiscal");
    // Stock moves only with the sale: 10 - 2 of rice leaves 8, and 10 - 3 of coffee leaves 7.
    EXPECT_EQ(estoque("7891000100103"), Quantidade::unidades(8));
    EXPECT_EQ(estoque("7891000055120"), Quantidade::unidades(7));
}

TEST_F(TelaOrcamentosTest, ConsultationFindsEditsAndDeletes)
{
    // Budgets 1 and 2 are open and 3 is already sold (venda = 1). The consultation must list the
    // first two only.
    db->exec("INSERT INTO tab_orcamento (numero, emissao, tipopedido, venda, nome_cliente, valor_total_nota) VALUES "
             "(1, '2026-12-10', 'Orçamento', 0, 'JOAO', 20), (2, '2026-12-11', 'Orçamento', 0, 'MARIA DA SILVA', 15.50), "
             "(3, '2026-12-11', 'Orçamento', 1, 'MARIA DA SILVA', 30)");
    db->exec("INSERT INTO tab_itens_orcamento (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) VALUES "
             "(1, '7891000100103', 'ARROZ 5KG', 20, 1, 20), (2, '7891000055120', 'CAFE 500G', 15.50, 1, 15.50)");
    // The empty support object suffices because this test neither prints nor generates a sale.
    TfrmOrcamentos tela(*db, ctx, dialogs, clock, *gerencia, {});
    tela.show();
    // Switching to the second page loads the list. It starts on the last budget, and the lower
    // grid shows the items of the current row.
    tela.pgcOrcamento->setCurrentIndex(1);
    ASSERT_EQ(tela.grdOrcamentos->rowCount(), 2);
    EXPECT_EQ(tela.grdOrcamentos->item(1, 0)->text(), "2");
    EXPECT_EQ(tela.grdOrcamentos->currentRow(), 1);  // the last one
    EXPECT_EQ(tela.grdItensConsulta->item(0, 1)->text(), "CAFE 500G");

    // The list narrows as the name is typed, without Enter. The item grid has to follow to JOAO's
    // rice, since the coffee shown before belongs to a row that is gone.
    QTest::keyClicks(tela.txtPesquisaCliente, "JOAO");
    ASSERT_EQ(tela.grdOrcamentos->rowCount(), 1);
    EXPECT_EQ(tela.grdItensConsulta->item(0, 1)->text(), "ARROZ 5KG");
    tela.txtPesquisaCliente->clear();
    EXPECT_EQ(tela.grdOrcamentos->rowCount(), 2);

    dialogs.messages.clear();
    // Budget 3 exists but is sold, so a search by number reports it as not found.
    QTest::keyClicks(tela.txtNumeroPesquisa, "3");
    QTest::keyClick(tela.txtNumeroPesquisa, Qt::Key_Return);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Orçamento não encontrado"});

    // Double click: budget 2 opens on the first page for editing.
    tela.grdOrcamentos->selectRow(1);
    // Calls the edit action directly instead of simulating the mouse. It works on the selected
    // row, hence the selectRow just before it.
    tela.editaSelecionado();
    EXPECT_EQ(tela.pgcOrcamento->currentIndex(), 0);
    EXPECT_EQ(tela.txtNumero->text(), "2");
    EXPECT_EQ(tela.txtNomeCliente->text(), "MARIA DA SILVA");
    EXPECT_TRUE(tela.txtCodigo->isEnabled());
    EXPECT_TRUE(tela.btnGravar->isEnabled());
    EXPECT_EQ(tela.grdItens->rowCount(), 1);
    EXPECT_EQ(tela.lblTotal->text(), "15,50");

    // F3 on budget 1 from the consultation.
    tela.pgcOrcamento->setCurrentIndex(1);
    tela.grdOrcamentos->selectRow(0);
    // The answer must be queued before F3, because the confirmation is asked while the key press
    // is being handled.
    dialogs.yesNo.enqueue(true);
    QTest::keyClick(tela.grdOrcamentos, Qt::Key_F3);
    EXPECT_EQ(dialogs.messageTexts().last(), "Orçamento excluido com sucesso");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_orcamento WHERE numero = 1").toInt(), 0);
    // The list refreshes itself after the deletion and keeps only budget 2.
    EXPECT_EQ(tela.grdOrcamentos->rowCount(), 1);
}

TEST_F(TelaOrcamentosTest, ReaderRefusesThenReads)
{
    // Budget 7 can be read, 8 is sold, 9 will be tied to a sale, and 10 has neither type nor sold
    // mark.
    db->exec("INSERT INTO tab_orcamento (numero, emissao, tipopedido, venda) VALUES "
             "(7, '2026-12-10', 'Orçamento', 0), (8, '2026-12-10', 'Orçamento', 1), (9, '2026-12-10', 'Orçamento', 0), "
             "(10, '2026-12-10', NULL, NULL)");
    // A sale with an empty tipopedido that carries budget 9: it counts as still in progress, which
    // gives 9 its own message instead of "not found".
    db->exec("INSERT INTO tab_nfce (emissao, tipopedido, numero_orcamento) VALUES ('2026-12-15', '', 9)");
    QList<int> lidos;
    // Captured by reference, so the test can change the callback's answer while the window stays
    // open.
    bool aceita = false;
    TfrmLerOrcamento tela(*db, dialogs, [&](int n) {
        lidos << n;
        return aceita;
    });
    tela.show();
    struct Caso {
        QString texto, mensagem;
    } casos[] = {{"", "Digite o numero do orçamento"},
                 {"abc", "Orçamento não encontrado"},
                 {"-7", "Orçamento não encontrado"},
                 {"8", "Orçamento não encontrado"},
                 {"99", "Orçamento não encontrado"},
                 {"10", "Orçamento não encontrado"},  // never saved
                 {"9", "Este orçamento já está em uma venda em andamento"}};
    // Each refusal must give exactly one message, empty the field and keep the window open. The
    // "-7" row matters because budget 7 is readable: dropping the sign would open it.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto.toStdString());
        dialogs.messages.clear();
        tela.txtNumOrcamento->setText(c.texto);
        tela.btnLerOrcamento->click();
        EXPECT_EQ(dialogs.messageTexts(), QStringList{c.mensagem});
        EXPECT_TRUE(tela.txtNumOrcamento->text().isEmpty());
        EXPECT_TRUE(tela.isVisible());
    }
    // The reader rejects all these inputs itself, before the callback is asked.
    EXPECT_TRUE(lidos.isEmpty());
    // The till could not read it (its own refusal): the reader stays.
    tela.txtNumOrcamento->setText("7");
    tela.btnLerOrcamento->click();
    EXPECT_TRUE(tela.isVisible());
    // From here on the callback accepts. Only a 7 is typed, so the second 7 in lidos also shows
    // that the text of the refused attempt did not remain to make 77.
    aceita = true;
    QTest::keyClicks(tela.txtNumOrcamento, "7");
    QTest::keyClick(tela.txtNumOrcamento, Qt::Key_Return);
    QTest::keyClick(tela.btnLerOrcamento, Qt::Key_Space);
    EXPECT_EQ(lidos, (QList<int>{7, 7}));
    EXPECT_FALSE(tela.isVisible());
    EXPECT_EQ(tela.numeroLido(), 7);
}

// The till's reader: a number not found keeps it open; a good one reads the budget into a sale.
TEST_F(TelaOrcamentosTest, TillReaderOpensTheSale)
{
    Orcamento o(*db, ctx, dialogs, clock);
    // The budget has to be saved before it can be read: one without a type, like number 10 in the
    // test above, is reported as not found.
    const int orc = o.NovoOrcamento();
    ASSERT_TRUE(o.IncluiItem("7891000100103", "3"));
    ASSERT_TRUE(o.Gravar("", true));
    Venda v(*db, ctx, dialogs, clock);
    dialogs.messages.clear();
    // Both attempts happen in one opening of the window. The refused 999 is wiped by the reader,
    // so the good number can be typed without clearing the field.
    quandoAbrir("TfrmLerOrcamento", [orc](QWidget* d) {
        auto* numero = d->findChild<QLineEdit*>("txtNumOrcamento");
        auto* ler = d->findChild<QPushButton*>("btnLerOrcamento");
        QTest::keyClicks(numero, "999");
        ler->click();
        QTest::keyClicks(numero, QString::number(orc));
        ler->click();
    });
    EXPECT_EQ(LerOrcamentoNaVenda(*db, dialogs, v, nullptr), orc);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Orçamento não encontrado"});
    ASSERT_NE(v.numero(), 0);
    // Counts lines, not units: the three units of rice are one item, while the stock drops from 10
    // to 7.
    EXPECT_EQ(v.QtdItens(), 1);
    EXPECT_EQ(estoque("7891000100103"), Quantidade::unidades(7));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_nfce").toInt(), 1);

    // Left without a number: no sale.
    Venda outra(*db, ctx, dialogs, clock);
    quandoAbrir("TfrmLerOrcamento", [](QWidget* d) { d->findChild<QPushButton*>("btnSair")->click(); });
    EXPECT_EQ(LerOrcamentoNaVenda(*db, dialogs, outra, nullptr), 0);
    // Leaving the reader must not start a sale, so the number stays 0.
    EXPECT_EQ(outra.numero(), 0);
}

// The till itself: F7 reads a budget into a new sale and F8 gives it all back; opened by the
// budget form's "Gerar Venda" (TRANSFORMA) the budget becomes the sale, and confirming it sells the
// budget, which no till can read again.
TEST_F(TelaOrcamentosTest, TillReadsCancelsAndSellsABudget)
{
    // Grants the rights to cancel a sale and delete items, so F8 needs no manager; this test sets
    // up no authorisation callback.
    db->exec("UPDATE tab_usuario SET cancelar_venda = 1, deleta_item = 1");
    Orcamento o(*db, ctx, dialogs, clock);
    const int orc = o.NovoOrcamento();
    ASSERT_TRUE(o.IncluiItem("7891000100103", "2"));
    ASSERT_TRUE(o.IncluiItem("7891000055120", "1"));
    ASSERT_TRUE(o.Gravar("", true));
    Caixa caixa(*db, ctx, dialogs, clock);
    // The till is opened and its code stored in ctx before the window is built on them.
    ctx.codcontrole = caixa.IniciaCaixaValorZero();
    TfrmEmissaoNFCe tela(*db, ctx, dialogs, caixa, clock, *gerencia, [](int) {}, {});
    // The first callback serves F7: it asks for a number and returns the budget read, or 0. The
    // second receives the number and is meant for "Gerar Venda"; it reports true only when the
    // budget was really read.
    tela.setOrcamentos([this, t = &tela](Venda& v) { return LerOrcamentoNaVenda(*db, dialogs, v, t); },
                       [this](Venda& v, int n) {
                           return OrcamentoVenda::IniciaVendaDoOrcamento(*db, v, n) == OrcamentoVenda::Resultado::Lido;
                       });
    tela.show();
    QApplication::setActiveWindow(&tela);
    ASSERT_TRUE(tela.btnLerOrcamento->isEnabled());

    // Reads a budget through F7. If the reader refuses the number its window stays open, so the
    // handler leaves by btnSair; otherwise the key press would not return. The last step of the
    // test relies on this.
    const auto le = [&](int numero) {
        quandoAbrir("TfrmLerOrcamento", [numero](QWidget* d) {
            auto* campo = d->findChild<QLineEdit*>("txtNumOrcamento");
            QTest::keyClicks(campo, QString::number(numero));
            QTest::keyClick(campo, Qt::Key_Return);  // on to "Ler Orçamento"
            QTest::keyClick(d->findChild<QPushButton*>("btnLerOrcamento"), Qt::Key_Space);
            if (d->isVisible())
                d->findChild<QPushButton*>("btnSair")->click();
        });
        QTest::keyClick(&tela, Qt::Key_F7);
    };
    le(orc);
    ASSERT_FALSE(tela.txtNumero->text().isEmpty());
    EXPECT_EQ(tela.lblQtdItens->text(), "2");
    EXPECT_EQ(tela.txtTotal_NFCe->text(), "55,50");
    // With a sale open, no second budget may be read into it.
    EXPECT_FALSE(tela.btnLerOrcamento->isEnabled());
    EXPECT_EQ(estoque("7891000100103"), Quantidade::unidades(8));

    dialogs.yesNo << true;  // "Deseja realmente cancelar a venda ?"
    // Cancelling undoes all that the reading did: stock back to 10 and 10, the sale's row deleted,
    // and the budget unsold and free to be read again.
    QTest::keyClick(tela.cod_produto, Qt::Key_F8);
    EXPECT_EQ(estoque("7891000100103"), Quantidade::unidades(10));
    EXPECT_EQ(estoque("7891000055120"), Quantidade::unidades(10));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_nfce").toInt(), 0);
    EXPECT_EQ(db->scalar("SELECT COALESCE(venda, 0) FROM tab_orcamento WHERE numero = :n", {{":n", orc}}).toInt(), 0);
    EXPECT_TRUE(tela.btnLerOrcamento->isEnabled());

    // TransformaOrcamento takes no arguments, so the mode and the budget number are put into ctx
    // before the call.
    ctx.TRANSVENDA = "TRANSFORMA";
    ctx.NUMERO_ORCAMENTO = orc;
    tela.TransformaOrcamento();
    const int venda = tela.txtNumero->text().toInt();
    ASSERT_GT(venda, 0);
    EXPECT_EQ(estoque("7891000100103"), Quantidade::unidades(8));
    quandoAbrir("TfrmFormasPagamentos", [](QWidget* pagamento) {
        QLineEdit* dinheiro = pagamento->findChild<QLineEdit*>("txtDinheiro");
        dinheiro->selectAll();
        QTest::keyClicks(dinheiro, "60");
        // Registered inside the payment handler and before F12, because the confirmation opens on
        // top of the payment window. The 60 in cash covers the 55,50.
        quandoAbrir("TFrmConfirmacaoVenda", [](QWidget* c) { QTest::keyClick(c, Qt::Key_F10); });
        QTest::keyClick(dinheiro, Qt::Key_F12);
    });
    QTest::keyClick(tela.cod_produto, Qt::Key_F5);
    EXPECT_EQ(db->scalar("SELECT tipopedido FROM tab_nfce WHERE numero = :n", {{":n", venda}}).toString(), "Cupom não fiscal");
    // Confirming the sale is what marks the budget as sold; after the cancelled attempt it was
    // still 0.
    EXPECT_EQ(db->scalar("SELECT venda FROM tab_orcamento WHERE numero = :n", {{":n", orc}}).toInt(), 1);
    EXPECT_EQ(estoque("7891000100103"), Quantidade::unidades(8));  // taken once
    // Ends the "TRANSFORMA" mode, so the F7 below acts as in an ordinary till.
    ctx.TRANSVENDA.clear();

    dialogs.messages.clear();
    le(orc);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Orçamento não encontrado"});
    EXPECT_TRUE(tela.txtNumero->text().isEmpty());
}

}  // namespace
