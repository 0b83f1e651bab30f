/*
 * Plays whole selling sessions on the till window by simulated keys and clicks, then checks the
 * widgets, the recorded messages and questions, and the rows left in the database. The window, the
 * cash register and the checks share one database connection, one session context and one scripted
 * dialog object, so a test can queue an answer, press a key and read the outcome straight away. A
 * key that opens a modal dialog does not return until that dialog closes. The step that will work
 * the dialog is therefore registered before the key is sent, and steps for nested dialogs are
 * registered inside it.
 */
#include "common/Clock.h"
#include "common/Money.h"
#include "finance/Caixa.h"
#include "finance/ComprovantesParcelas.h"
#include "printing/Seletor.h"
#include "sales/ComprovantesVenda.h"
#include "sales/screens/TelasVenda.h"
#include "session/AppContext.h"
#include "session/Gerencia.h"
#include "support/Janelas.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDialog>
#include <QRegularExpression>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <gtest/gtest.h>

namespace {

// Dereferences the parse result unchecked, so the text must be a valid amount. The literals in
// these tests use a dot, as in m("3.81"), while the till's fields show and take a comma, as in
// "3,81".
Money m(const char* t) { return *Money::parse(t); }

// Runs `passo` on the modal dialog `nome` once it is shown (or fails after a few seconds).
void noModal(const QString& nome, std::function<void(QWidget*)> passo) { quandoAbrir(nome, std::move(passo)); }

// Gives each test a till that is ready to sell: one user with the rights the tests start from, two
// products with ten in stock, and a register opened with nothing in it. Tests that need a right
// withdrawn or other rows change the tables themselves after SetUp.
class TelaVendaTest : public SharedDbTest {
protected:
    // Rebuilds the starting rows in an order that matters: the user must exist before its
    // generated id is copied into the context, and the context must be filled before the register
    // is opened with it.
    void SetUp() override
    {
        db = shared().connect();
        // Clears what earlier tests may have stored. Several checks depend on this, because they
        // query tab_nfce, tab_itens_nfce or tab_controle_caixa without a WHERE and expect the
        // single row of the running test. Customers and instalments are not cleared here; the
        // tests that use them delete those rows first.
        for (const char* t : {"tab_trocas", "tab_itens_nfce", "tab_nfce", "tab_controle_caixa", "tab_produtos", "tab_usuario"})
            db->exec(QString("DELETE FROM %1").arg(t));
        db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, deleta_item, cad_altera_preco_qtd, cancelar_venda) "
                 "VALUES ('ANA', 'ANA', 1, 1, 1)");
        // The query has no WHERE because ANA is the one user left after the delete. Both id fields
        // of the context get the same value.
        ctx.COD_USUARIO = ctx.ID_USUARIO = db->scalar("SELECT id_usuario FROM tab_usuario").toInt();
        ctx.USUARIO = "ANA";
        ctx.NOME_PC = "CAIXA1";
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque, estoque_minimo) VALUES "
                 "('7891000100103', 'ARROZ 5KG', 20, 10, 2), ('7891000055120', 'CAFE 500G', 15.50, 10, 2)");
        db->exec("DELETE FROM tab_emitente");
        db->exec("INSERT INTO tab_emitente (nome, cnpj_cpf, telefone) VALUES ('MERCEARIA BOA VISTA', '12345678000195', '(31) 3333-4444')");
        caixa = std::make_unique<Caixa>(*db, ctx, dialogs, clock);
        // The key of the opened register is kept in the context. The cash register test later
        // expects this same key to be passed along when the closing receipt is printed.
        ctx.codcontrole = caixa->IniciaCaixaValorZero();
        gerencia = std::make_unique<Gerencia>(*db, ctx, dialogs);
    }
    // Reads the stock from the table rather than from the screen, so a check made in the middle of
    // a sale shows what has already been stored.
    Money estoque(const char* codigo)
    {
        return Money::fromDb(db->scalar("SELECT estoque FROM tab_produtos WHERE codigo_produto = :c", {{":c", codigo}}));
    }

    // Declared first so that it is destroyed last: members are destroyed in reverse order, and the
    // register and manager objects below were built on this connection, the context and the
    // dialogs.
    std::unique_ptr<Database> db;
    AppContext ctx;
    ScriptedDialogs dialogs;
    // A fixed date keeps the due dates in the tests meaningful: an instalment due on 2026-12-14 is
    // one day overdue, and those due from January 2027 are still to come.
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(14, 0))};
    std::unique_ptr<Caixa> caixa;
    std::unique_ptr<Gerencia> gerencia;
};

// Follows one sale from the idle screen to the printed receipt, then cancels a second one. The
// numbers build on each other: the rice goes from 10 to 9 with the first sale, to 8 with the scan
// of the second and back to 9 when that is cancelled.
TEST_F(TelaVendaTest, KeyboardOnlySaleEndToEnd)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("venda.pdf");
    int impressa = 0;
    // The first callback gets the number of the closed sale. Here it notes the number and writes
    // the receipt to a PDF, so that the text can be checked further down. The empty last argument
    // is the callback that gets a receipt kind and a key, which this test does not need.
    TfrmEmissaoNFCe tela(*db, ctx, dialogs, *caixa, clock, *gerencia, [&](int numero) {
        impressa = numero;
        ComprovantesVenda::Comprovante(*db, numero, Impressao::Papel::Bobina80).salvaPdf(pdf);
    }, {});
    tela.show();
    QApplication::setActiveWindow(&tela);
    EXPECT_TRUE(tela.txtPressioneEspaco->isVisible());

    QTest::keyClick(&tela, Qt::Key_Space);
    const int numero = tela.txtNumero->text().toInt();
    ASSERT_GT(numero, 0);
    EXPECT_TRUE(tela.cod_produto->isEnabled());

    QTest::keyClicks(tela.cod_produto, "7891000100103");
    QTest::keyClick(tela.cod_produto, Qt::Key_Return);
    // F10 leads to the quantity field, and the quantity typed there applies to the next scan. One
    // rice at 20.00 and two coffees at 15.50 make 51.00, and the coffee stock falls from 10 to 8
    // as soon as the code is entered, long before payment.
    QTest::keyClick(tela.cod_produto, Qt::Key_F10);
    tela.txtqtdprodvenda->selectAll();
    QTest::keyClicks(tela.txtqtdprodvenda, "2");
    QTest::keyClick(tela.txtqtdprodvenda, Qt::Key_Return);
    QTest::keyClicks(tela.cod_produto, "7891000055120");
    QTest::keyClick(tela.cod_produto, Qt::Key_Return);
    EXPECT_EQ(tela.lblQtdItens->text(), "2");
    EXPECT_EQ(tela.txtTotal_NFCe->text(), "51,00");
    EXPECT_EQ(estoque("7891000055120"), m("8"));

    // Unknown and too long codes add nothing.
    QTest::keyClicks(tela.cod_produto, "555");
    QTest::keyClick(tela.cod_produto, Qt::Key_Return);
    // Fourteen digits, one more than the thirteen the till accepts, so this code is refused for
    // its length and not as an unknown product.
    QTest::keyClicks(tela.cod_produto, "12345678901234");
    QTest::keyClick(tela.cod_produto, Qt::Key_Return);
    EXPECT_EQ(dialogs.messageTexts().mid(0, 2),
              (QStringList{"Este produto não está cadastrado ele pode ser vendido como DIVERSOS",
                           "O código pode ter no máximo 13 caracteres"}));
    EXPECT_EQ(tela.lblQtdItens->text(), "2");

    // Delete the last item (the coffee): its stock comes back.
    QTest::keyClick(tela.cod_produto, Qt::Key_Delete);
    EXPECT_EQ(tela.lblQtdItens->text(), "1");
    EXPECT_EQ(estoque("7891000055120"), m("10"));

    // F5: 50 in cash for 20.00, F12; then "Imprimir Comprovante de Venda" with F10.
    ScriptedDialogs* d = &dialogs;
    // This step runs while the F5 key press further down is still being handled. It registers the
    // step for the confirmation before sending F12, because F12 opens that second dialog and does
    // not return until it is closed.
    noModal("TfrmFormasPagamentos", [d](QWidget* pagamento) {
        QLineEdit* dinheiro = pagamento->findChild<QLineEdit*>("txtDinheiro");
        dinheiro->selectAll();
        QTest::keyClicks(dinheiro, "50");
        noModal("TFrmConfirmacaoVenda", [d](QWidget* confirmacao) {
            QTest::keyClick(confirmacao, Qt::Key_F10);
            if (confirmacao->isVisible()) {
                ADD_FAILURE() << "confirmation still open: " << d->messageTexts().join(" | ").toStdString();
                // Closes the dialog by force after recording the failure. Otherwise the nested
                // modal loops would go on waiting and the test would hang instead of reporting
                // what went wrong.
                static_cast<QDialog*>(confirmacao)->reject();
            }
        });
        QTest::keyClick(dinheiro, Qt::Key_F12);
    });
    QTest::keyClick(tela.cod_produto, Qt::Key_F5);

    EXPECT_EQ(impressa, numero);
    EXPECT_EQ(tela.ultimoTroco->text(), "30,00");
    EXPECT_TRUE(tela.txtNumero->text().isEmpty());
    // After the coffee was deleted one rice at 20.00 is left, so 50.00 in cash gives 30.00 of
    // change. The register is credited with the 20.00 kept and not with the 50.00 handed over,
    // both in its balance and in its cash column.
    EXPECT_EQ(db->scalar("SELECT tipopedido FROM tab_nfce WHERE numero = :n", {{":n", numero}}).toString(), "Cupom não fiscal");
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT troco FROM tab_nfce WHERE numero = :n", {{":n", numero}})), m("30"));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_itens_nfce WHERE numero_nota = :n", {{":n", numero}}).toInt(), 1);
    EXPECT_EQ(estoque("7891000100103"), m("9"));
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT saldo_total FROM tab_controle_caixa")), m("20"));
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT dinheiro FROM tab_controle_caixa")), m("20"));
    ASSERT_TRUE(QFile::exists(pdf));
    const QString texto = TestEnv::runTool("pdftotext", {"-layout", pdf, "-"});
    // The text tool keeps the page layout and may put several spaces between the words, hence the
    // pattern with \s+ in place of a plain text search.
    EXPECT_TRUE(texto.contains(QRegularExpression("Venda\\s+Nº " + QString::number(numero)))) << texto.toStdString();
    EXPECT_TRUE(texto.contains("ARROZ 5KG"));
    EXPECT_TRUE(texto.contains("Obrigado, Volte Sempre !"));

    // F8 on the next sale gives the stock back.
    QTest::keyClick(&tela, Qt::Key_Space);
    QTest::keyClicks(tela.cod_produto, "7891000100103");
    QTest::keyClick(tela.cod_produto, Qt::Key_Return);
    EXPECT_EQ(estoque("7891000100103"), m("8"));
    // The answer must be in the queue before F8 is pressed, since the question is asked and
    // answered within that key press.
    dialogs.yesNo.enqueue(true);
    QTest::keyClick(tela.cod_produto, Qt::Key_F8);
    EXPECT_EQ(estoque("7891000100103"), m("9"));
    EXPECT_TRUE(tela.txtNumero->text().isEmpty());
    EXPECT_TRUE(tela.btnNovaVenda->isEnabled());
}

// A sale is stored while it is being entered, so it survives the loss of the screen. The next
// screen offers it: Yes loads it with its item, while No deletes it and returns its stock.
TEST_F(TelaVendaTest, UnfinishedSaleIsOfferedAgain)
{
    {
        TfrmEmissaoNFCe tela(*db, ctx, dialogs, *caixa, clock, *gerencia, {}, {});
        tela.show();
        QTest::keyClick(&tela, Qt::Key_Space);
        QTest::keyClicks(tela.cod_produto, "7891000100103");
        QTest::keyClick(tela.cod_produto, Qt::Key_Return);
        // The program stops here: the screen goes away without closing the sale.
    }
    EXPECT_EQ(estoque("7891000100103"), m("9"));

    TfrmEmissaoNFCe continua(*db, ctx, dialogs, *caixa, clock, *gerencia, {}, {});
    dialogs.yesNo.enqueue(true);
    continua.RetomaVendaInacabada();
    EXPECT_EQ(continua.lblQtdItens->text(), "1");
    EXPECT_FALSE(continua.txtNumero->text().isEmpty());

    // The screen before this one took the sale up without closing it, so a third screen finds the
    // same sale still unfinished. Answering No brings the stock from 9 back to 10 and leaves
    // tab_nfce empty.
    TfrmEmissaoNFCe cancela(*db, ctx, dialogs, *caixa, clock, *gerencia, {}, {});
    dialogs.yesNo.enqueue(false);
    cancela.RetomaVendaInacabada();
    EXPECT_TRUE(cancela.txtNumero->text().isEmpty());
    EXPECT_EQ(estoque("7891000100103"), m("10"));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_nfce").toInt(), 0);
}

// Covers the two ways a missing right is handled. DIVERSOS has no price of its own, so its price
// dialog opens within the scan and needs no right; changing another item or cancelling the sale is
// refused and passed to the manager as a pending action.
TEST_F(TelaVendaTest, DiversosIsPricedAtOnceAndOtherItemsNeedTheRight)
{
    db->exec("UPDATE tab_usuario SET cad_altera_preco_qtd = 0");
    db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque) VALUES ('DIVERSOS', 'DIVERSOS', 0, 0)");
    QStringList pedidos;
    // Only records who was asked for what, as name and flag joined by a bar, and does not run the
    // action. F4 on the rice therefore ends in a refusal and its price stays as it was.
    gerencia->setSolicitante([&](Gerencia::AcaoPendente a) { pedidos << a.nome + "|" + a.flag; });
    TfrmEmissaoNFCe tela(*db, ctx, dialogs, *caixa, clock, *gerencia, {}, {});
    tela.show();
    QTest::keyClick(&tela, Qt::Key_Space);
    dialogs.yesNo.enqueue(true);  // DIVERSOS has no stock: go on
    noModal("TfrmAlteraPrecoeQtd", [](QWidget* d) {
        // Enter moves from field to field; only the last one applies.
        QTest::keyClick(d->findChild<QLineEdit*>("txtMudaQTD"), Qt::Key_Return);
        if (!d->isVisible())
            ADD_FAILURE() << "Enter in the quantity applied the dialog";
        auto* valor = d->findChild<QLineEdit*>("txtMudaValorUN");
        valor->selectAll();
        QTest::keyClicks(valor, "7,50");
        // Return in this field is what applies the dialog. One unit at the typed 7,50 gives the
        // total of 7,50 checked below.
        QTest::keyClick(d->findChild<QLineEdit*>("txtNomeProd"), Qt::Key_Return);
    });
    QTest::keyClicks(tela.cod_produto, "DIVERSOS");
    QTest::keyClick(tela.cod_produto, Qt::Key_Return);
    EXPECT_EQ(tela.txtTotal_NFCe->text(), "7,50");
    EXPECT_TRUE(pedidos.isEmpty());

    QTest::keyClicks(tela.cod_produto, "7891000100103");
    QTest::keyClick(tela.cod_produto, Qt::Key_Return);
    dialogs.messages.clear();
    QTest::keyClick(tela.cod_produto, Qt::Key_F4);
    EXPECT_EQ(pedidos, QStringList{"Altera QTD e Preço|cad_altera_preco_qtd"});
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Você não tem permissão para alterar QTD ou Preço"));
    // 7.50 for DIVERSOS plus 20.00 for the rice: the refused change left the total alone.
    EXPECT_EQ(tela.txtTotal_NFCe->text(), "27,50");

    // F8 without the right: the question, the refusal, the manager; the sale is cancelled only
    // when the manager authorises it.
    db->exec("UPDATE tab_usuario SET cancelar_venda = 0");
    // Holds the action handed over by the refusal, so the test can look at the sale before
    // authorising it. Setting a new requester replaces the first one; the names still go into the
    // same list, which is why the last entry is checked below.
    std::function<void(const Gerencia::Autorizador&)> pendente;
    gerencia->setSolicitante([&](Gerencia::AcaoPendente a) {
                              pedidos << a.nome + "|" + a.flag;
                              pendente = a.executar;
                          });
    TfrmEmissaoNFCe outra(*db, ctx, dialogs, *caixa, clock, *gerencia, {}, {});
    outra.show();
    QTest::keyClick(&outra, Qt::Key_Space);
    QTest::keyClicks(outra.cod_produto, "7891000100103");
    QTest::keyClick(outra.cod_produto, Qt::Key_Return);
    // The first till still holds one rice in its own open sale, so the stock is compared with its
    // value at this point and not with a fixed number: 10 less one for each till is 8, and the
    // authorised cancellation makes it 9.
    const Money antes = estoque("7891000100103");
    dialogs.messages.clear();
    dialogs.questions.clear();
    dialogs.yesNo.enqueue(true);
    QTest::keyClick(outra.cod_produto, Qt::Key_F8);
    EXPECT_EQ(dialogs.questions, QStringList{"Aviso!|Deseja realmente cancelar a venda ?"});
    EXPECT_EQ(pedidos.last(), "Cancelar Venda|cancelar_venda");
    EXPECT_TRUE(dialogs.messageTexts().value(0).startsWith("Você não tem permissão para cancelar uma venda"));
    EXPECT_EQ(estoque("7891000100103"), antes);
    EXPECT_FALSE(outra.txtNumero->text().isEmpty());
    ASSERT_TRUE(pendente);
    // Plays the manager's consent by running the stored action with a default authoriser. Until
    // this call the sale, its number and its stock are untouched.
    pendente({});
    EXPECT_EQ(estoque("7891000100103"), antes + m("1"));
    EXPECT_TRUE(outra.txtNumero->text().isEmpty());
    EXPECT_EQ(dialogs.messageTexts().last(), "Venda cancelada");
}

// Runs several side dialogs on one open sale: product search, customer pick, surcharge and price
// check. The sale holds a single coffee at 15.50 throughout, so a changed item count or total can
// be traced to the dialog just used.
TEST_F(TelaVendaTest, CustomerSurchargeSearchAndPriceCheck)
{
    db->exec("DELETE FROM tab_parcelas_prontas");
    db->exec("DELETE FROM tab_clientes");
    db->exec("INSERT INTO tab_clientes (nome_cli) VALUES ('JOAO EM DIA'), ('MARIA DEVEDORA')");
    const int maria = db->scalar("SELECT codigo_cli FROM tab_clientes WHERE nome_cli = 'MARIA DEVEDORA'").toInt();
    // Overdue yesterday and not on account: Maria owes.
    db->exec("INSERT INTO tab_parcelas_prontas (id_cliente, parcela_venci, parcela_status, fiado, valor_parcela) "
             "VALUES (:c, '2026-12-14', 'NAO', 0, 50)",
             {{":c", maria}});
    TfrmEmissaoNFCe tela(*db, ctx, dialogs, *caixa, clock, *gerencia, {}, {});
    tela.show();
    QApplication::setActiveWindow(&tela);
    QTest::keyClick(&tela, Qt::Key_Space);
    const int numero = tela.txtNumero->text().toInt();

    // Space in the empty code field searches products; Enter picks the first match.
    noModal("frmPesquisaProd", [](QWidget* d) {
        auto* caixa = d->findChild<QLineEdit*>("txtPesquisaProd");
        QTest::keyClicks(caixa, "CAFE");
        QTest::keyClick(caixa, Qt::Key_Return);
    });
    // With a sale open and the code field empty, Space opens the search. On the idle window the
    // same key starts a new sale, as it did a few lines above.
    QTest::keyClick(tela.cod_produto, Qt::Key_Space);
    ASSERT_EQ(tela.lblQtdItens->text(), "1");
    EXPECT_EQ(tela.txtTotal_NFCe->text(), "15,50");

    // F6: the overdue customer is refused on No and taken on Yes; one in good standing asks nothing.
    const auto escolheCliente = [&](const char* nome, std::optional<bool> resposta) {
        if (resposta)
            dialogs.yesNo.enqueue(*resposta);
        noModal("frmPesquisa", [nome](QWidget* d) {
            QTest::keyClicks(d->focusWidget(), nome);
            QTest::keyClick(d->focusWidget(), Qt::Key_Return);
        });
        dialogs.questions.clear();
        QTest::keyClick(tela.cod_produto, Qt::Key_F6);
    };
    const auto cliente = [&] {
        return db->scalar("SELECT codigo_cliente FROM tab_nfce WHERE numero = :n", {{":n", numero}});
    };
    // The three picks depend on their order. The refusal comes first, while the sale has no
    // customer yet, so the column must still be null; the last pick then shows that another
    // customer can take Maria's place.
    escolheCliente("MARIA", false);
    EXPECT_EQ(dialogs.questions, QStringList{"Aviso!|Este cliente esta devedor, deseja continuar ?"});
    EXPECT_TRUE(cliente().isNull());
    EXPECT_TRUE(tela.txtCliente->text().isEmpty());
    escolheCliente("MARIA", true);
    EXPECT_EQ(cliente().toInt(), maria);
    EXPECT_EQ(tela.txtCliente->text(), "MARIA DEVEDORA");
    escolheCliente("JOAO", std::nullopt);
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(tela.txtCliente->text(), "JOAO EM DIA");

    // F1: a surcharge; a non-number is refused with the field named and the dialog stays open.
    dialogs.messages.clear();
    noModal("TfrmAcrescimoVenda", [](QWidget* d) {
        auto* campo = d->findChild<QLineEdit*>("txtAcrescimo");
        campo->selectAll();
        QTest::keyClicks(campo, "abc");
        QTest::keyClick(campo, Qt::Key_Return);
        if (!d->isVisible())
            ADD_FAILURE() << "surcharge dialog closed on a non-number";
        // Tries again in the same dialog, which also lets it close. The subtotal stays at 15.50
        // and the total becomes 15.50 + 2.50 = 18.00, on the screen and in the stored sale.
        campo->selectAll();
        QTest::keyClicks(campo, "2,50");
        QTest::keyClick(campo, Qt::Key_Return);
    });
    QTest::keyClick(tela.cod_produto, Qt::Key_F1);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Valor inválido em \"Acréscimo\": \"abc\""});
    EXPECT_EQ(tela.txtSub_Total->text(), "15,50");
    EXPECT_EQ(tela.txtTotal_NFCe->text(), "18,00");
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT valor_total_nota FROM tab_nfce WHERE numero = :n", {{":n", numero}})),
              m("18"));

    // The price check shows the product as its text is typed and stores nothing.
    QString produto, preco;
    noModal("TfrmChecarPreco", [&](QWidget* d) {
        auto* caixa = d->findChild<QLineEdit*>("txtPesquisa");
        QTest::keyClicks(caixa, "arr");
        produto = d->findChild<QLabel*>("lblProduto")->text();
        preco = d->findChild<QLabel*>("lblPreco")->text();
        d->findChild<QPushButton*>("btnSair")->click();
    });
    tela.btnConsultaPreco->click();
    EXPECT_EQ(produto, "ARROZ 5KG");
    EXPECT_EQ(preco, "20,00");
    EXPECT_EQ(tela.lblQtdItens->text(), "1");
    // The focus must be back in the code field, so that the next scan goes there and not into
    // another widget.
    EXPECT_EQ(tela.focusWidget(), tela.cod_produto);
}

// Takes the register through a day: money put in, money taken out with the manager's consent,
// attempts to leave, and the closing. The balance starts at zero, so supply and withdrawal can be
// checked as plain sums.
TEST_F(TelaVendaTest, CashRegisterButtonsOfTheTill)
{
    db->exec("UPDATE tab_usuario SET sangria = 0");
    QStringList pedidos;
    std::function<void(const Gerencia::Autorizador&)> autorizada;
    QStringList impressos;
    gerencia->setSolicitante([&](Gerencia::AcaoPendente a) {
            pedidos << a.nome + "|" + a.flag;
            autorizada = a.executar;
        });
    TfrmEmissaoNFCe tela(*db, ctx, dialogs, *caixa, clock, *gerencia, {}, [&](const QString& tipo, const QString& cod) { impressos << tipo + "|" + cod; });
    tela.show();
    QApplication::setActiveWindow(&tela);
    // Copied while the register is open, so the check of the closing receipt does not depend on
    // what closing does to the context.
    const QString chave = ctx.codcontrole;
    // The column name is put into the text of the query because SQL cannot bind a column name as a
    // parameter. It reads the one register row that SetUp created.
    const auto valorCaixa = [&](const char* coluna) {
        return Money::fromDb(db->scalar(QString("SELECT %1 FROM tab_controle_caixa").arg(coluna)));
    };

    // Supply needs no right.
    noModal("frmSuprimentoCaixa", [](QWidget* d) {
        auto* campo = d->findChild<QLineEdit*>("txtSuprimento");
        campo->selectAll();
        QTest::keyClicks(campo, "25");
        QTest::keyClick(campo, Qt::Key_Return);
    });
    tela.btnSuprimento->click();
    EXPECT_EQ(valorCaixa("suprimento_caixa"), m("25"));

    // F3 without the right: the message, then the manager authorises the withdrawal screen.
    dialogs.messages.clear();
    QTest::keyClick(&tela, Qt::Key_F3);
    ASSERT_EQ(pedidos, QStringList{"Sangria|sangria"});
    EXPECT_TRUE(dialogs.messageTexts().value(0).startsWith("Você não tem permissão para fazer sangria"));
    // Registered after F3 and not before it, because the refusal opens no withdrawal screen. The
    // screen appears when the stored action runs: 25.00 supplied less 10.00 withdrawn leaves a
    // balance of 15.00.
    noModal("frmRD", [](QWidget* d) {
        auto* campo = d->findChild<QLineEdit*>("txtRD");
        campo->selectAll();
        QTest::keyClicks(campo, "10");
        QTest::keyClick(campo, Qt::Key_Return);
    });
    autorizada({});
    EXPECT_EQ(valorCaixa("sangria"), m("10"));
    EXPECT_EQ(valorCaixa("saldo_total"), m("15"));
    EXPECT_TRUE(ctx.ACAO.isEmpty());

    // Alt+F4 and the window manager's close leave the till open.
    QTest::keyClick(&tela, Qt::Key_F4, Qt::AltModifier);
    // QWidget::close returns false when the widget ignores the close event, which is how the till
    // turns down the window manager's request.
    EXPECT_FALSE(tela.close());
    EXPECT_TRUE(tela.isVisible());

    // "Minimizar" minimises the till (and the program behind it).
    tela.btnMinimizar->click();
    EXPECT_TRUE(tela.isMinimized());
    tela.showNormal();

    // F9 with a sale open is refused; the banner goes while a sale is open and comes back after.
    QTest::keyClick(&tela, Qt::Key_Space);
    EXPECT_FALSE(tela.txtPressioneEspaco->isVisible());
    QTest::keyClicks(tela.cod_produto, "7891000100103");
    QTest::keyClick(tela.cod_produto, Qt::Key_Return);
    dialogs.messages.clear();
    QTest::keyClick(tela.cod_produto, Qt::Key_F9);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Existe uma venda em andamento, finalize ou cancele para poder fechar o caixa"});
    EXPECT_EQ(db->scalar("SELECT condicao_caixa FROM tab_controle_caixa").toString(), "ABERTO");
    // The sale has to be cancelled first, as F9 is refused while one is open. Once it is gone the
    // banner shows again and the register can be closed.
    dialogs.yesNo.enqueue(true);
    QTest::keyClick(tela.cod_produto, Qt::Key_F8);
    EXPECT_TRUE(tela.txtPressioneEspaco->isVisible());

    // F9: No keeps the register open; Yes closes it, offers the closing receipt and leaves the till.
    dialogs.yesNo.enqueue(false);
    QTest::keyClick(&tela, Qt::Key_F9);
    EXPECT_TRUE(tela.isVisible());
    EXPECT_EQ(db->scalar("SELECT condicao_caixa FROM tab_controle_caixa").toString(), "ABERTO");
    // Two answers, used in order: the first agrees to close the register, the second to print the
    // closing receipt. The No branch above took just one, since it ends at the first question.
    dialogs.yesNo.enqueue(true);
    dialogs.yesNo.enqueue(true);
    QTest::keyClick(&tela, Qt::Key_F9);
    EXPECT_EQ(db->scalar("SELECT condicao_caixa FROM tab_controle_caixa").toString(), "FECHADO");
    EXPECT_EQ(impressos, QStringList{"FECHAMENTO CAIXA|" + chave});
    EXPECT_FALSE(tela.isVisible());
    // The dialog ends as accepted when the register is closed, although a plain close was refused
    // earlier in this test.
    EXPECT_EQ(tela.result(), QDialog::Accepted);
}

}  // namespace

// A percentage discount: the field keeps the percentage, leaving it again does not re-apply it to
// the amount it became, the card takes what is shown, and the till shows what is owed after the
// discount beside the total.
TEST_F(TelaVendaTest, PercentageDiscountIsAppliedOnceAndTheTillShowsWhatIsOwed)
{
    TempHome home;  // the discount mode is remembered in this computer's settings
    db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque) VALUES ('3813', 'CESTA', 38.13, 10)");
    TfrmEmissaoNFCe tela(*db, ctx, dialogs, *caixa, clock, *gerencia, {}, {});
    tela.show();
    QApplication::setActiveWindow(&tela);
    QTest::keyClick(&tela, Qt::Key_Space);
    QTest::keyClicks(tela.cod_produto, "3813");
    QTest::keyClick(tela.cod_produto, Qt::Key_Return);
    EXPECT_EQ(tela.txtTotalPagar->text(), "38,13");

    // Collects the texts while the payment dialog is open, in a fixed order: three after the first
    // visit to the discount, two after the second, then the amount left once the card is filled in
    // and the number of messages shown. One comparison after F5 covers them all.
    QStringList vistos;
    noModal("TfrmFormasPagamentos", [&](QWidget* pagamento) {
        // Qt moves the keyboard focus only within the active window, and the discount is worked
        // out when its field loses the focus, so the dialog is made active before the function
        // keys are used.
        QApplication::setActiveWindow(pagamento);
        auto* desconto = pagamento->findChild<QLineEdit*>("txtDesconto");
        auto* credito = pagamento->findChild<QLineEdit*>("txtCartaoCredito");
        auto* restante = pagamento->findChild<QLineEdit*>("txtValorRestante");
        QTest::keyClick(pagamento, Qt::Key_F4);  // "%"
        QTest::keyClick(pagamento, Qt::Key_F1);
        desconto->selectAll();
        QTest::keyClicks(desconto, "10");
        QTest::keyClick(pagamento, Qt::Key_F7);  // leaves the discount for the credit card
        vistos << desconto->text() << restante->text() << pagamento->findChild<QLabel*>("lblDescontoValor")->text();
        QTest::keyClick(pagamento, Qt::Key_F1);  // in and out again: nothing is re-applied
        QTest::keyClick(pagamento, Qt::Key_F7);
        vistos << desconto->text() << restante->text();
        credito->selectAll();
        QTest::keyClicks(credito, restante->text());
        QTest::keyClick(pagamento, Qt::Key_F3);
        vistos << restante->text() << QString::number(static_cast<int>(dialogs.messages.size()));
        QTest::keyClick(pagamento, Qt::Key_F10);  // back to the till
    });
    QTest::keyClick(tela.cod_produto, Qt::Key_F5);
    EXPECT_EQ(vistos, (QStringList{"10", "34,32", "= R$ 3,81", "10", "34,32", "0,00", "0"}));
    EXPECT_EQ(tela.txtTotal_NFCe->text(), "38,13");
    // The total keeps the price of the goods while the amount to pay drops by the discount. F10
    // returned without closing the sale, yet the discount and the card amount are already stored
    // with it.
    EXPECT_EQ(tela.txtTotalPagar->text(), "34,32");
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT total_desconto FROM tab_nfce")), m("3.81"));
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT cartao_credito FROM tab_nfce")), m("34.32"));
}

// A quantity beyond what the item can hold, typed in "Alterar Preço e QTD": a Portuguese message
// naming the field, the dialog stays, nothing changes and the program goes on.
TEST_F(TelaVendaTest, HugeQuantityInThePriceDialogIsRefusedInPortuguese)
{
    TfrmEmissaoNFCe tela(*db, ctx, dialogs, *caixa, clock, *gerencia, {}, {});
    tela.show();
    QTest::keyClick(&tela, Qt::Key_Space);
    QTest::keyClicks(tela.cod_produto, "7891000100103");
    QTest::keyClick(tela.cod_produto, Qt::Key_Return);
    // Noted inside the step, because the dialog is rejected right afterwards so that the F4 key
    // press can return.
    bool ficou = false;
    noModal("TfrmAlteraPrecoeQtd", [&](QWidget* d) {
        auto* qtd = d->findChild<QLineEdit*>("txtMudaQTD");
        qtd->selectAll();
        QTest::keyClicks(qtd, "123456789012");
        QTest::mouseClick(d->findChild<QPushButton*>("btnAplicar"), Qt::LeftButton);
        ficou = d->isVisible();
        static_cast<QDialog*>(d)->reject();
    });
    dialogs.messages.clear();
    QTest::keyClick(tela.cod_produto, Qt::Key_F4);
    EXPECT_TRUE(ficou);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Valor fora do limite em \"Quantidade Desejada\""))
        << dialogs.messages[0].text.toStdString();
    // The stored quantity is still the single unit of the scan, written with three decimals, and
    // the total is still one rice at 20.00.
    EXPECT_EQ(db->scalar("SELECT qtd FROM tab_itens_nfce").toString(), "1.000");
    EXPECT_EQ(tela.txtTotal_NFCe->text(), "20,00");
}

// The search dialogs of the till offer their register (F4) to a user with its right only.
TEST_F(TelaVendaTest, RegisterButtonsOfTheSearchesFollowTheRights)
{
    TfrmEmissaoNFCe tela(*db, ctx, dialogs, *caixa, clock, *gerencia, {}, {});
    tela.show();
    QTest::keyClick(&tela, Qt::Key_Space);
    // Both passes use the same till window and the same sale, so the second one shows that a right
    // changed in the table counts the next time a search is opened.
    for (const int direito : {1, 0}) {
        db->exec("UPDATE tab_usuario SET cad_produtos = :d, cad_clientes = :d2", {{":d", direito}, {":d2", direito}});
        QStringList botoes;
        // Works for both search dialogs. It looks for buttons by the "(F4)" in their text and adds
        // a plus when enabled or a minus when disabled, so with the right at 0 the product search
        // yields "Cadastrar Produto (F4)-". Rejecting the dialog leaves the sale unchanged.
        const auto olha = [&](QWidget* d) {
            for (auto* b : d->findChildren<QPushButton*>())
                if (b->text().contains("(F4)"))
                    botoes << b->text() + (b->isEnabled() ? "+" : "-");
            static_cast<QDialog*>(d)->reject();
        };
        noModal("frmPesquisaProd", olha);
        QTest::keyClick(tela.cod_produto, Qt::Key_Space);
        noModal("frmPesquisa", olha);
        QTest::keyClick(tela.cod_produto, Qt::Key_F6);
        const QString s = direito ? "+" : "-";
        EXPECT_EQ(botoes, (QStringList{"Cadastrar Produto (F4)" + s, "Cadastrar Cliente (F4)" + s}));
    }
}

// The connection to the server is lost in the middle of a sale (a restart, a killed connection):
// the till says so once, in Portuguese, keeps its sale, and the repeated scan goes in.
TEST_F(TelaVendaTest, LostConnectionMidSaleIsReportedOnceAndTheSaleGoesOn)
{
    TfrmEmissaoNFCe tela(*db, ctx, dialogs, *caixa, clock, *gerencia, {}, {});
    tela.show();
    QTest::keyClick(&tela, Qt::Key_Space);
    const int numero = tela.txtNumero->text().toInt();
    QTest::keyClicks(tela.cod_produto, "7891000100103");
    QTest::keyClick(tela.cod_produto, Qt::Key_Return);
    ASSERT_EQ(tela.lblQtdItens->text(), "1");

    // The id has to be asked on the till's own connection, as it names the session that runs the
    // query. The kill is then sent over a second connection, opened for that one statement.
    const QString id = db->scalar("SELECT CONNECTION_ID()").toString();
    shared().connect()->exec("KILL CONNECTION " + id);
    dialogs.messages.clear();
    QTest::keyClicks(tela.cod_produto, "7891000055120");
    QTest::keyClick(tela.cod_produto, Qt::Key_Return);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"A conexão com o banco de dados foi restabelecida; repita a operação"});
    EXPECT_EQ(tela.txtNumero->text().toInt(), numero);

    // The code is still in its field: Enter repeats the scan.
    EXPECT_EQ(tela.cod_produto->text(), "7891000055120");
    QTest::keyClick(tela.cod_produto, Qt::Key_Return);
    EXPECT_EQ(tela.lblQtdItens->text(), "2");
    EXPECT_EQ(tela.txtTotal_NFCe->text(), "35,50");
    // Two rows and a coffee stock of 9 show that the interrupted scan left nothing behind. Had it
    // been stored as well, there would be three rows and a stock of 8.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_itens_nfce WHERE numero_nota = :n", {{":n", numero}}).toInt(), 2);
    EXPECT_EQ(estoque("7891000055120"), m("9"));
}

// A credit sale by keyboard: 30.00 down and the rest in three instalments with their booklet and
// receipt; later F11 receives the first instalment with change.
TEST_F(TelaVendaTest, CreditSaleAndInstalmentReceiptByKeyboard)
{
    for (const char* t : {"tab_parcelas", "tab_parcelas_prontas", "tab_clientes"})
        db->exec(QString("DELETE FROM %1").arg(t));
    db->exec("INSERT INTO tab_clientes (nome_cli, cnpj_cpf_cli) VALUES ('MARIA PRAZO', '12345678909')");
    QTemporaryDir dir;
    Impressao::Catalogo catalogo;
    ComprovantesParcelas::Registra(catalogo, *db);
    QStringList impressos;
    QHash<QString, QString> textos;
    // Stands for the printer: finds the generator for the kind of receipt, writes a PDF and keeps
    // its text. The kind is added to the list before the file is named, so the files are numbered
    // from 1 and do not overwrite each other. Runs of white space are reduced to one space, which
    // lets the checks match a whole row of labels and amounts. A failed assertion here leaves the
    // lambda, not the test.
    const auto imprime = [&](const QString& tipo, const QString& chave) {
        impressos << tipo;
        const auto* gerador = catalogo.gerador(tipo, tipo == "CARNE" ? Impressao::Formato::A4 : Impressao::Formato::Cupom80);
        ASSERT_TRUE(gerador) << tipo.toStdString();
        const QString pdf = dir.filePath(QString("%1.pdf").arg(impressos.size()));
        (*gerador)(chave).salvaPdf(pdf, 150);
        textos[tipo] = TestEnv::runTool("pdftotext", {"-layout", pdf, "-"}).simplified();
    };
    TfrmEmissaoNFCe tela(*db, ctx, dialogs, *caixa, clock, *gerencia, [](int) {}, imprime);
    tela.setImprimeDireto(imprime);
    tela.show();
    QApplication::setActiveWindow(&tela);
    ASSERT_TRUE(tela.btnReceberParcela->isEnabled());

    QTest::keyClick(&tela, Qt::Key_Space);
    const int numero = tela.txtNumero->text().toInt();
    QTest::keyClick(tela.cod_produto, Qt::Key_F10);
    tela.txtqtdprodvenda->selectAll();
    QTest::keyClicks(tela.txtqtdprodvenda, "4");
    QTest::keyClick(tela.txtqtdprodvenda, Qt::Key_Return);
    QTest::keyClicks(tela.cod_produto, "7891000100103");
    QTest::keyClick(tela.cod_produto, Qt::Key_Return);
    ASSERT_EQ(tela.txtTotal_NFCe->text(), "80,00");

    // Carnê and instalment receipt: Yes, Yes.
    dialogs.yesNo << true << true;
    // The order of the steps inside follows the dialogs: Alt+P needs a customer and asks for one
    // at once, whereas the instalment and confirmation dialogs come up during F12. Both of those
    // are therefore registered before F12 is pressed.
    noModal("TfrmFormasPagamentos", [this](QWidget* pagamento) {
        QApplication::setActiveWindow(pagamento);
        QLineEdit* dinheiro = pagamento->findChild<QLineEdit*>("txtDinheiro");
        dinheiro->selectAll();
        QTest::keyClicks(dinheiro, "30");
        // No customer yet: the customer pick comes first.
        noModal("frmPesquisa", [](QWidget* d) {
            QTest::keyClicks(d->focusWidget(), "MARIA");
            QTest::keyClick(d->focusWidget(), Qt::Key_Return);
        });
        QTest::keyClick(dinheiro, Qt::Key_P, Qt::AltModifier);
        QTest::qWait(250);  // a mnemonic presses its button after the button's short animation
        // Four rices at 20.00 make 80.00; with 30.00 in cash typed first, the 50.00 still missing
        // goes on account.
        EXPECT_EQ(pagamento->findChild<QLineEdit*>("txtAPrazo")->text(), "50,00");
        noModal("TfrmParcelas", [this](QWidget* p) {
            QApplication::setActiveWindow(p);
            auto* qtd = p->findChild<QLineEdit*>("txtQtdParcelas");
            QTest::keyClicks(qtd, "3");
            QTest::keyClick(qtd, Qt::Key_Return);
            auto* grade = p->findChild<QTableView*>("DBGrid1");
            EXPECT_EQ(grade->model()->rowCount(), 3);
            // Each character to what has the focus (the first one opens the cell's editor), Enter,
            // then down to the next instalment.
            for (const QString data : {"15/01/2027", "15/02/2027", "15/03/2027"}) {
                for (const QChar c : data)
                    QTest::keyClicks(QApplication::focusWidget(), QString(c));
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                // Lets the pending events of the cell editor run, so that it has closed and the
                // Down key goes to the grid and not to the editor.
                QCoreApplication::processEvents();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            }
            QTest::keyClick(p, Qt::Key_V, Qt::AltModifier);
            QTest::qWait(250);
            if (p->isVisible()) {
                ADD_FAILURE() << "instalments not stored: " << dialogs.messageTexts().join(" | ").toStdString();
                // Ends the dialog as accepted after noting the failure, so the modal calls beneath
                // it can return and the test can finish.
                static_cast<QDialog*>(p)->done(QDialog::Accepted);
            }
        });
        noModal("TFrmConfirmacaoVenda", [](QWidget* confirmacao) { QTest::keyClick(confirmacao, Qt::Key_F10); });
        QTest::keyClick(dinheiro, Qt::Key_F12);
    });
    QTest::keyClick(tela.cod_produto, Qt::Key_F5);

    EXPECT_EQ(db->scalar("SELECT tipopedido FROM tab_nfce WHERE numero = :n", {{":n", numero}}).toString(), "Cupom não fiscal");
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT saldo_total FROM tab_controle_caixa")), m("30"));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_parcelas_prontas WHERE numero = :n", {{":n", numero}}).toInt(), 3);
    EXPECT_EQ(impressos, (QStringList{"CARNE", "PRAZO"}));
    EXPECT_TRUE(textos["CARNE"].contains("Parcela 3/3")) << textos["CARNE"].toStdString();
    EXPECT_TRUE(textos["PRAZO"].contains("15/02/2027"));
    EXPECT_TRUE(textos["PRAZO"].contains("Total da Venda 80,00 Entrada 30,00 Total a Prazo 50,00")) << textos["PRAZO"].toStdString();

    // F11: the sale by the customer's name, its first instalment (16.67) paid with 20.00 in cash.
    noModal("TfrmParcelas", [](QWidget* p) {
        QApplication::setActiveWindow(p);
        auto* busca = p->findChild<QLineEdit*>("txtPesquisa");
        QTest::keyClicks(busca, "MAR");
        auto* vendas = p->findChild<QTableView*>("DBGridLista");
        vendas->setFocus();
        QTest::keyClick(vendas, Qt::Key_Down);
        auto* parcelas = p->findChild<QTableView*>("DBGrid2");
        parcelas->setFocus();  // the first instalment is the current one
        QTest::keyClick(parcelas, Qt::Key_Return);
        auto* dinheiro = p->findChild<QLineEdit*>("txtDinheiro");
        EXPECT_TRUE(dinheiro->hasFocus());
        EXPECT_EQ(p->findChild<QLineEdit*>("txtValorPagar")->text(), "16,67");
        dinheiro->selectAll();
        QTest::keyClicks(dinheiro, "20");
        // Tab leaves the cash field before the change is read. The same 3,33 is expected again
        // after Alt+A and later on the receipt.
        QTest::keyClick(dinheiro, Qt::Key_Tab);
        EXPECT_EQ(p->findChild<QLineEdit*>("txtTroco")->text(), "3,33");
        QTest::keyClick(p, Qt::Key_A, Qt::AltModifier);
        QTest::qWait(250);
        EXPECT_EQ(p->findChild<QLineEdit*>("txtTroco")->text(), "3,33");
        QTest::keyClick(p, Qt::Key_S, Qt::AltModifier);
        QTest::qWait(250);
    });
    QTest::keyClick(tela.cod_produto, Qt::Key_F11);
    EXPECT_EQ(impressos.last(), "COMPROVANTE PAGAMENTO PARCELAS");
    EXPECT_TRUE(textos["COMPROVANTE PAGAMENTO PARCELAS"].contains("Troco 3,33"))
        << textos["COMPROVANTE PAGAMENTO PARCELAS"].toStdString();
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT saldo_total FROM tab_controle_caixa")), m("46.67"));
    EXPECT_EQ(db->scalar("SELECT parcela_status FROM tab_parcelas_prontas WHERE numero = :n AND numero_parcela = 1",
                         {{":n", numero}})
                  .toString(),
              "SIM");
}

// "&Troca" during a sale: the goods typed back become the sale's credit, shown on the till and held
// as the payment's discount ("Crédito Troca"); a credit above the sale's total stops F5.
TEST_F(TelaVendaTest, ExchangeCreditAtTheTill)
{
    TfrmEmissaoNFCe tela(*db, ctx, dialogs, *caixa, clock, *gerencia, [](int) {}, {});
    tela.show();
    QApplication::setActiveWindow(&tela);
    EXPECT_FALSE(tela.btnTroca->isEnabled());
    QTest::keyClick(&tela, Qt::Key_Space);
    QTest::keyClicks(tela.cod_produto, "7891000055120");
    QTest::keyClick(tela.cod_produto, Qt::Key_Return);
    ASSERT_TRUE(tela.btnTroca->isEnabled());
    noModal("TfrmTrocas", [](QWidget* d) {
        auto* codigo = d->findChild<QLineEdit*>("txtPesquisaProd");
        auto* qtd = d->findChild<QLineEdit*>("txtQtd");
        // The quantity is set before the code is entered, because Return in the code field takes
        // the goods in with the quantity shown at that moment.
        qtd->setText("2");
        QTest::keyClicks(codigo, "7891000100103");
        QTest::keyClick(codigo, Qt::Key_Return);
        EXPECT_EQ(d->findChild<QLineEdit*>("txtValCredito")->text(), "R$ 40,00");
        d->findChild<QPushButton*>("btnConfirmar")->click();
    });
    tela.btnTroca->click();
    EXPECT_TRUE(tela.Label9->isVisible());
    EXPECT_EQ(tela.Label9->text(), "Credito para Troca: R$ 40,00");
    // The returned goods enter the stock when the exchange is confirmed, without waiting for the
    // sale to be paid: 10 + 2 = 12.
    EXPECT_EQ(estoque("7891000100103"), m("12"));
    dialogs.messages.clear();
    QTest::keyClick(tela.cod_produto, Qt::Key_F5);  // 15,50 of goods against a 40,00 credit
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"O valor total da venda não pode ser menor que o valor do crédito da troca"});
    QTest::keyClicks(tela.cod_produto, "7891000100103");
    QTest::keyClick(tela.cod_produto, Qt::Key_Return);
    QTest::keyClicks(tela.cod_produto, "7891000100103");
    QTest::keyClick(tela.cod_produto, Qt::Key_Return);
    noModal("TfrmFormasPagamentos", [](QWidget* p) {
        auto* desconto = p->findChild<QLineEdit*>("txtDesconto");
        EXPECT_EQ(desconto->text(), "40,00");
        EXPECT_TRUE(desconto->isReadOnly());
        EXPECT_EQ(p->findChild<QLineEdit*>("txtValorRestante")->text(), "15,50");  // 55,50 less the credit
        // Leaves the payment without closing the sale, which keeps it open for the cancellation
        // below.
        static_cast<QDialog*>(p)->reject();
    });
    QTest::keyClick(tela.cod_produto, Qt::Key_F5);
    // F8: the goods taken back leave stock again and the credit is gone.
    dialogs.yesNo << true;
    QTest::keyClick(tela.cod_produto, Qt::Key_F8);
    // Stock of the rice step by step: 12 after the exchange, 10 after the two scans, then
    // cancelling returns the two sold and takes out the two that had been handed in, which ends at
    // 10. The exchange rows are deleted too.
    EXPECT_EQ(estoque("7891000100103"), m("10"));
    EXPECT_FALSE(tela.Label9->isVisible());
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_trocas").toInt(), 0);
}

// A stored receipt sale chosen in the sales list comes back to the till to issue its document:
// its items and payment stay as stored, nothing is booked or taken again, and F8 only goes idle.
TEST_F(TelaVendaTest, StoredSaleComesBackToIssueItsDocument)
{
    int impressa = 0;
    TfrmEmissaoNFCe tela(*db, ctx, dialogs, *caixa, clock, *gerencia, [&](int n) { impressa = n; }, {});
    tela.show();
    QApplication::setActiveWindow(&tela);
    // Makes a complete cash sale of one rice with the exact amount, and returns its number. The
    // number is read before payment, because the field is emptied once the sale is closed.
    const auto vende = [&] {
        QTest::keyClick(&tela, Qt::Key_Space);
        const int n = tela.txtNumero->text().toInt();
        QTest::keyClicks(tela.cod_produto, "7891000100103");
        QTest::keyClick(tela.cod_produto, Qt::Key_Return);
        noModal("TfrmFormasPagamentos", [](QWidget* p) {
            QLineEdit* dinheiro = p->findChild<QLineEdit*>("txtDinheiro");
            dinheiro->selectAll();
            QTest::keyClicks(dinheiro, "20");
            noModal("TFrmConfirmacaoVenda", [](QWidget* c) { QTest::keyClick(c, Qt::Key_F10); });
            QTest::keyClick(dinheiro, Qt::Key_F12);
        });
        QTest::keyClick(tela.cod_produto, Qt::Key_F5);
        return n;
    };
    const int numero = vende();
    ASSERT_EQ(impressa, numero);
    int escolhida = numero;
    // Replaces the sales list with a function that returns the chosen number, so the button can be
    // tested without the list's own screen.
    tela.setListagem([&] { return escolhida; });
    ASSERT_TRUE(tela.btnListagemVenda->isEnabled());
    tela.btnListagemVenda->click();
    ASSERT_EQ(tela.txtNumero->text().toInt(), numero);
    EXPECT_FALSE(tela.cod_produto->isEnabled());
    EXPECT_FALSE(tela.btnExcluirItem->isEnabled());
    // Sent to the window itself because the code field is disabled for a stored sale. The item
    // count stays at 1, so the key deletes nothing.
    QTest::keyClick(&tela, Qt::Key_Delete);
    EXPECT_EQ(tela.lblQtdItens->text(), "1");

    // Set back to zero so that the check after F5 can tell the new printing from the one of the
    // first sale.
    impressa = 0;
    // No amount is typed this time: the payment is shown as stored, with the cash field read-only
    // and the credit button disabled, and F12 goes straight on to the confirmation.
    noModal("TfrmFormasPagamentos", [](QWidget* p) {
        EXPECT_TRUE(p->findChild<QLineEdit*>("txtDinheiro")->isReadOnly());
        EXPECT_FALSE(p->findChild<QPushButton*>("btnPrazo")->isEnabled());
        noModal("TFrmConfirmacaoVenda", [](QWidget* c) { QTest::keyClick(c, Qt::Key_F10); });
        QTest::keyClick(p, Qt::Key_F12);
    });
    QTest::keyClick(&tela, Qt::Key_F5);
    EXPECT_EQ(impressa, numero);
    EXPECT_TRUE(tela.txtNumero->text().isEmpty());
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT saldo_total FROM tab_controle_caixa")), m("20"));  // booked once
    EXPECT_EQ(estoque("7891000100103"), m("9"));
    EXPECT_EQ(db->scalar("SELECT tipopedido FROM tab_nfce WHERE numero = :n", {{":n", numero}}).toString(), "Cupom não fiscal");

    // F8 on the sale brought back: nothing is deleted.
    ASSERT_TRUE(tela.Reemite(numero));
    dialogs.yesNo << true;
    QTest::keyClick(&tela, Qt::Key_F8);
    EXPECT_TRUE(tela.txtNumero->text().isEmpty());
    // The question is answered with Yes and the till goes idle, yet the item row is still there,
    // unlike F8 on a sale being entered, which gives the stock back.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_itens_nfce WHERE numero_nota = :n", {{":n", numero}}).toInt(), 1);
    // An NF-e sale, or one still being entered, does not come back.
    db->exec("UPDATE tab_nfce SET tipopedido = 'NFe', numeroNFe = 7 WHERE numero = :n", {{":n", numero}});
    // The refusal is reported by the return value, and the till stays idle with no number loaded.
    EXPECT_FALSE(tela.Reemite(numero));
    EXPECT_TRUE(tela.txtNumero->text().isEmpty());
}
