// "Listagem de Vendas" and the report windows on the offscreen platform: the captions by sale
// kind, a deletion through the manager, reprints of the selected row, and windows that open
// without a word.
#include "common/Clock.h"
#include "common/Secrets.h"
#include "reports/screens/TFrmListagemVendas.h"
#include "reports/screens/TelasRelatorios.h"
#include "sales/ExclusaoVenda.h"
#include "session/AppContext.h"
#include "session/Gerencia.h"
#include "support/Janelas.h"
#include "support/ScriptedDialogs.h"

#include "Dados.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace DadosRelatorios;

namespace {

const QDate kHoje(2026, 12, 15);

// The tests build their windows on a cleaned database with scripted dialogs and a fixed clock, and
// ctx carries the current user and the kind of printout between the window and the checks.
class TelaListagem : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        Upgrade::AjustaRelatorios(*db);
        limpa(*db);
    }
    // Finds a sale's row by its key, so the tests do not depend on the list's order. It gives -1
    // for a sale not listed, which makes an invalid index.
    int linhaDe(TFrmListagemVendas& t, int numero)
    {
        for (int i = 0; i < t.modelo()->rowCount(); ++i)
            if (t.modelo()->chave(i).toInt() == numero)
                return i;
        return -1;
    }

    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(kHoje, QTime(10, 0))};
    AppContext ctx;
};

}  // namespace

TEST_F(TelaListagem, CaptionsFollowTheSelectedSaleAndADeletionGoesThroughTheManagerOnce)
{
    // The flag is the right to delete sales: the cashier lacks it and the manager has it, with a
    // hashed password since the manager signs in below.
    const int caixa = usuario(*db, "T_CAIXA", "CAIXA", false);
    usuario(*db, "T_GERENTE", "GERENTE", true, Secrets::hashPassword("SEGREDO"));
    produto(*db, "1", "ARROZ", "10.000");
    // After the total come the NF-e number and then the NFC-e number, and the last field is the
    // stored XML. This sale has 41 in the first place, the next has 42 in the second, and the
    // receipt has neither.
    const int nfe = venda(*db, {kHoje.addDays(-2), "NFe", "30.00", 41, 0, 0, false, {}, 0, {}, "<nfe>41</nfe>"});
    const int nfce = venda(*db, {kHoje.addDays(-1), "Cupom Fiscal", "20.00", 0, 42, 0, false, {}, 0, {}, "<nfce>42</nfce>"});
    const int recibo = venda(*db, {kHoje, "Cupom não fiscal", "10.00"});
    item(*db, recibo, "1", "ARROZ", "3.000", "3.3333");
    ctx.COD_USUARIO = caixa;

    Gerencia gerencia(*db, ctx, dialogs);
    int autorizacoes = 0;
    // Stands in for the manager's sign-in window. The action is handed over first, because OK runs
    // the pending one when the user and password are accepted.
    gerencia.setSolicitante([&](Gerencia::AcaoPendente a) {
        gerencia.Solicita(std::move(a));
        ++autorizacoes;
        EXPECT_EQ(gerencia.OK("T_GERENTE", "SEGREDO"), Gerencia::Resultado::Executada);
    });
    QList<QPair<QByteArray, bool>> reimpressos;
    QStringList impressos;
    // These callbacks replace printing, mail and deletion, and they keep references to the lists
    // and counters around them. Those are declared before the window, so they outlive it. All
    // callbacks must be set before the window is built, as apoio is moved into it.
    ApoioListagem apoio;
    apoio.reimprime = [&](const QByteArray& xml, bool nfce) { reimpressos.append({xml, nfce}); };
    apoio.imprime = [&](const QString& tipo, const QString& chave) {
        impressos << tipo + "|" + chave;
        return true;
    };
    QStringList emails;
    apoio.enviaEmail = [&](const QByteArray& xml, int numeroNFe, int numeroVenda) {
        emails << QString("%1|%2|%3").arg(QString::fromUtf8(xml)).arg(numeroNFe).arg(numeroVenda);
    };
    QTemporaryDir pasta;
    // Writes no file and just returns a path; the window's message is expected to name the folder,
    // not the PDF.
    apoio.salvaPdf = [&](const QByteArray&, bool) { return pasta.filePath("NFe/chave-nfe.pdf"); };
    int previas = 0;
    apoio.saida.previa = [&](const Impressao::Relatorio&) { ++previas; };
    int apagadas = 0;
    // Calls the real deletion, so the database checks below mean something, and counts the calls
    // to show that the manager's approval does not run it twice.
    apoio.apagaVenda = [&](int numero) {
        ++apagadas;
        return ExclusaoVenda(*db, ctx, dialogs, clock).Apagar(numero) == ExclusaoVenda::Resultado::Apagada;
    };
    TFrmListagemVendas tela(*db, dialogs, clock, gerencia, ctx, std::move(apoio));
    tela.show();
    QApplication::processEvents();

    // Opening: the last 30 days, the last row selected, the total.
    ASSERT_EQ(tela.modelo()->rowCount(), 3);
    EXPECT_EQ(tela.numeroSelecionado(), recibo);
    // 30,00 + 20,00 + 10,00.
    EXPECT_EQ(tela.lblTotal->text(), "R$ 60,00");
    // The model holds the plain value "30.00"; putting it into money format is left to the
    // column's delegate.
    EXPECT_EQ(tela.grdVendas->model()->index(0, 3).data().toString(), "30.00");
    EXPECT_EQ(tela.grdVendas->itemDelegateForColumn(3)->metaObject()->className(), QString("DelegadoDinheiro"));

    struct Caso {
        int numero;
        const char* caption;
        bool xmlPdf;
    } casos[] = {{nfe, "Reimprimir Nota Fiscal", true}, {nfce, "Reimprimir Cupom Fiscal", false}, {recibo, "&Imprimir DANFE", false}};
    for (const auto& c : casos) {
        tela.grdVendas->setCurrentIndex(tela.modelo()->index(linhaDe(tela, c.numero), 0));
        EXPECT_EQ(tela.btnReimprimir->text(), c.caption);
        EXPECT_EQ(tela.btnBaixarXml->isVisible(), c.xmlPdf);
        EXPECT_EQ(tela.btnSalvarPdf->isVisible(), c.xmlPdf);
        EXPECT_TRUE(tela.btnEmail->isVisible());
        EXPECT_TRUE(tela.btnApagar->isEnabled());
        tela.btnReimprimir->click();
    }
    // Three clicks but two reprints: the receipt sale has no XML to reprint. The flag tells an
    // NFC-e from an NF-e.
    EXPECT_EQ(reimpressos, (QList<QPair<QByteArray, bool>>{{"<nfe>41</nfe>", false}, {"<nfce>42</nfce>", true}}));

    // E-mail, XML and PDF of the NF-e row; an NFC-e has no NF-e to mail.
    tela.grdVendas->setCurrentIndex(tela.modelo()->index(linhaDe(tela, nfe), 0));
    tela.btnEmail->click();
    EXPECT_EQ(emails, QStringList{QString("<nfe>41</nfe>|41|%1").arg(nfe)});
    dialogs.saveFiles.enqueue(pasta.filePath("nota.xml"));
    tela.btnBaixarXml->click();
    QFile xml(pasta.filePath("nota.xml"));
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    EXPECT_EQ(xml.readAll(), "<nfe>41</nfe>");
    dialogs.messages.clear();
    tela.btnSalvarPdf->click();
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"PDF da DANFE salvo com sucesso em " + pasta.filePath("NFe")});
    tela.grdVendas->setCurrentIndex(tela.modelo()->index(linhaDe(tela, nfce), 0));
    dialogs.messages.clear();
    tela.btnEmail->click();
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Esta venda não tem emissão de Nota Fiscal Eletrônica"});
    // Still the one mail from the NF-e row: the refusal came before the callback.
    EXPECT_EQ(emails.size(), 1);
    tela.btnImprimirRelatorio->click();
    EXPECT_EQ(previas, 1);
    tela.grdVendas->setCurrentIndex(tela.modelo()->index(linhaDe(tela, recibo), 0));

    // The receipt sale: its items and payments, its receipt reprinted through the chooser.
    EXPECT_EQ(tela.grdItens->model()->rowCount(), 1);
    EXPECT_EQ(tela.grdItens->model()->index(0, 3).data().toString(), "3");
    EXPECT_EQ(tela.txtDinheiro->text(), "10,00");
    tela.btnReimprimirComprovante->click();
    EXPECT_EQ(impressos, QStringList{QString("REIMPRESSAO TELA DE VENDA|%1").arg(recibo)});
    EXPECT_EQ(ctx.TIPO_IMPRESSAO, "REIMPRESSAO TELA DE VENDA");

    // An NFC-e sale cannot be deleted.
    dialogs.messages.clear();
    tela.grdVendas->setCurrentIndex(tela.modelo()->index(linhaDe(tela, nfce), 0));
    tela.btnApagar->click();
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Esta venda não pode ser apagada pois consta emissão de documento fiscal"});
    // The refusal also disables the button, and the deletion is not reached.
    EXPECT_FALSE(tela.btnApagar->isEnabled());
    EXPECT_EQ(apagadas, 0);

    // The receipt sale, by a cashier without the right: the refusal, the manager, deleted once.
    dialogs.messages.clear();
    // Choosing another row enables the button again. Without this the click below would do
    // nothing, since Qt ignores click() on a disabled button.
    tela.grdVendas->setCurrentIndex(tela.modelo()->index(linhaDe(tela, recibo), 0));
    // Answers the confirmation question, and must be queued before the click.
    dialogs.yesNo.enqueue(true);
    tela.btnApagar->click();
    EXPECT_EQ(dialogs.messageTexts(),
              (QStringList{"Você não tem permissão para apagar uma venda, pressione OK e entre com um usuario e senha com permissão",
                           "Venda apagada com sucesso"}));
    EXPECT_EQ(autorizacoes, 1);
    EXPECT_EQ(apagadas, 1);
    // Once run, the action is dropped, so a later sign-in cannot repeat it.
    EXPECT_FALSE(gerencia.temPendente());
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_nfce WHERE numero = :n", {{":n", recibo}}).toInt(), 0);
    // The sale's 3 units go back into stock: 10 + 3 = 13.
    EXPECT_EQ(db->scalar("SELECT estoque FROM tab_produtos").toString(), "13.000");
    EXPECT_EQ(tela.modelo()->rowCount(), 2);
    // 60,00 less the deleted 10,00; the list reloads by itself after the deletion.
    EXPECT_EQ(tela.lblTotal->text(), "R$ 50,00");
    EXPECT_FALSE(tela.btnApagar->isEnabled());

    // A period search that finds nothing empties the list.
    dialogs.messages.clear();
    // No option is chosen yet, so the search is refused, and the rows shown before are cleared as
    // well.
    tela.btnPesquisarPeriodo->click();
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Escolha uma opção ao lado"});
    EXPECT_EQ(tela.modelo()->rowCount(), 0);
    EXPECT_EQ(tela.lblTotal->text(), "R$ 0,00");
    EXPECT_FALSE(tela.btnApagar->isEnabled());
    tela.rbOpcao[1]->setChecked(true);  // "Cupom fiscal"
    tela.btnPesquisarPeriodo->click();
    EXPECT_EQ(tela.modelo()->rowCount(), 1);
    EXPECT_EQ(tela.numeroSelecionado(), nfce);

    // The number search clears the box either way.
    dialogs.messages.clear();
    tela.txtNumero->setText("4x");
    tela.btnPesquisarNumero->click();
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Digite o número da NFe ou do Cupom Fiscal"});
    EXPECT_TRUE(tela.txtNumero->text().isEmpty());
    // 42 is the NFC-e number, not the sale's own key, yet the row found is identified by that key.
    tela.txtNumero->setText("42");
    tela.btnPesquisarNumero->click();
    EXPECT_EQ(tela.modelo()->rowCount(), 1);
    EXPECT_EQ(tela.numeroSelecionado(), nfce);
    EXPECT_TRUE(tela.txtNumero->text().isEmpty());
}

TEST_F(TelaListagem, ReportWindowsOpenWithoutAWordAndSendTheirReportsOut)
{
    produto(*db, "1", "ARROZ", "0.000");
    const int v = venda(*db, {kHoje, "Cupom não fiscal", "8.00"});
    item(*db, v, "1", "ARROZ", "1.000", "8.00");
    // The views exist already: running their creation again says nothing.
    Upgrade::CriaViewsSaidasEntradas(*db);
    Upgrade::CriaViewsSaidasEntradas(*db);
    // The four windows below share these lists, so the expected size grows by one with each
    // report: 1, 2, 3, 4.
    QList<Impressao::Relatorio> previas, diretos;
    SaidaRelatorios saida;
    saida.previa = [&](const Impressao::Relatorio& r) { previas.append(r); };
    saida.imprimeDireto = [&](const Impressao::Relatorio& r) { diretos.append(r); };

    TfrmProdutosVendidos pv(*db, dialogs, clock, saida);
    pv.show();
    QApplication::processEvents();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(pv.saidas.mdProdutos->rowCount(), 1);
    // Choosing the row puts the product's name in the label, ready for the search by product.
    pv.saidas.grdProdutos->setCurrentIndex(pv.saidas.mdProdutos->index(0, 0));
    EXPECT_EQ(pv.saidas.lblProduto->text(), "ARROZ");
    pv.saidas.btnVisualizar->click();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messageTexts().join("|").toStdString();
    EXPECT_EQ(pv.saidas.txtTotal->text(), "8,00");
    EXPECT_EQ(pv.saidas.mdResultado->rowCount(), 1);
    EXPECT_EQ(previas.size(), 1);

    // "Relatório de Vendas": the view with its total, then the payment split of the period.
    TfrmRelVendas rv(*db, dialogs, clock, saida);
    bool visualizacao = false, formas = false;
    // Each handler is registered before the click that opens its window. The inner window is
    // closed first, then the outer one, so that both clicks can return.
    quandoAbrir("FrmVisualizacaoRelatorioVendas", [&](QWidget* w) {
        visualizacao = true;
        EXPECT_EQ(w->findChild<QLabel*>("lblTotal")->text(), "Valor total das vendas R$ 8,00");
        quandoAbrir("FrmRelatorioFormasDePagamentos", [&](QWidget* f) {
            formas = true;
            EXPECT_EQ(f->findChild<QLineEdit*>("txtDinheiro")->text(), "8,00");
            // This is the second preview; showing the sales on screen sends nothing out.
            f->findChild<QPushButton*>("btnImprimir")->click();
            static_cast<QDialog*>(f)->reject();
        });
        w->findChild<QPushButton*>("btnFormas")->click();
        static_cast<QDialog*>(w)->reject();
    });
    rv.btnContinuar->click();
    EXPECT_TRUE(visualizacao && formas);
    EXPECT_EQ(previas.size(), 2);

    // "Compras por Cliente": the search offers the customers, "Mostrar" prints the chosen one's.
    db->exec("INSERT INTO tab_clientes (nome_cli) VALUES ('ANA PAULA'), ('ANTONIO')");
    // Gives the sale to ANTONIO, the second of the two customers found, so choosing row 1 leads to
    // a purchase that can be printed.
    db->exec("UPDATE tab_nfce SET nome_cliente = 'ANTONIO' WHERE numero = :n", {{":n", v}});
    TfrmComprasCli cc(*db, dialogs, clock, saida);
    EXPECT_EQ(cc.mdClientes->rowCount(), 0);
    // Changing the text is enough to run the search; no button is pressed. The list is empty until
    // then.
    cc.txtPesquisa->setText("AN");
    EXPECT_EQ(cc.mdClientes->rowCount(), 2);
    cc.grdClientes->setCurrentIndex(cc.mdClientes->index(1, 0));
    EXPECT_EQ(cc.txtCliente->text(), "ANTONIO");
    cc.btnMostrar->click();
    EXPECT_EQ(previas.size(), 3);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messageTexts().join("|").toStdString();

    TfrmRelProdutos rp(*db, dialogs, saida);
    EXPECT_TRUE(rp.rbOpcao[0]->isChecked());
    rp.rbOpcao[1]->setChecked(true);
    rp.btnVisualizar->click();
    EXPECT_EQ(previas.size(), 4);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

namespace {

// Opened from the till, a double click hands the sale back to be issued again and closes the list;
// opened from the menu a double click does nothing of the kind.
TEST_F(TelaListagem, DoubleClickFromTheTillHandsTheSaleBack)
{
    const int recibo = venda(*db, {kHoje, "Cupom não fiscal", "10.00"});
    Gerencia gerencia(*db, ctx, dialogs);
    // The double click does not alter the sale, so both rounds can use the same one.
    for (const bool daVenda : {false, true}) {
        SCOPED_TRACE(daVenda);
        int devolvida = 0;
        ApoioListagem apoio;
        // The presence of this callback is the one difference between the rounds, and it is how
        // the window knows it was opened from the till.
        if (daVenda)
            apoio.reemite = [&](int n) { devolvida = n; };
        TFrmListagemVendas tela(*db, dialogs, clock, gerencia, ctx, std::move(apoio));
        tela.show();
        QApplication::processEvents();
        const QModelIndex i = tela.modelo()->index(linhaDe(tela, recibo), 1);
        // Stops here if the sale is not listed, as the signal would otherwise carry an invalid
        // index.
        ASSERT_TRUE(i.isValid());
        // The signal is sent directly, so no mouse position has to be worked out on the offscreen
        // window.
        emit tela.grdVendas->doubleClicked(i);
        EXPECT_EQ(devolvida, daVenda ? recibo : 0);
        EXPECT_EQ(tela.isVisible(), !daVenda);
    }
}

}  // namespace
