// From the main window's menu: "Listagem de Vendas" reprints a stored sale's receipt through the
// print chooser (a PDF on a computer without printers), and "Produtos Saídas e Entradas" opens
// without a word when its views exist.
#include "apps/balcora/Funcionalidades.h"
#include "shell/Login.h"
#include "shell/screens/TfrmMenu.h"
#include "support/Janelas.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// Closes the preview the printout opens once it is on the screen.
void fechaPrevia(int tentativas = 300)
{
    // Each poll waits 20 ms and the count runs from 300 down to 0, so the preview has about six
    // seconds to appear. The timer is needed because the preview is modal: the click that opens it
    // does not return until it closes, but its own event loop still runs timers.
    QTimer::singleShot(20, [tentativas] {
        if (auto* p = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget())) {
            p->reject();
            return;
        }
        // At zero the chain stops without failing; the checks on the PDF afterwards are what show
        // a printout that never came.
        if (tentativas > 0)
            fechaPrevia(tentativas - 1);
    });
}

}  // namespace

TEST(MenuRelatorios, ListingReprintsTheReceiptAndTheOutputsWindowOpensSilently)
{
    TempHome home;
    home.installCities();
    ScratchDb scratch;
    auto scripted = std::make_unique<ScriptedDialogs>();
    // Taken before the move: afterwards the unique_ptr is null, and this reference is the way to
    // the recorded messages. It must not be used once the dialogs are destroyed.
    ScriptedDialogs& d = *scripted;
    TfrmMenu menu(scratch.settings(), nullptr, std::move(scripted));
    Funcionalidades funcionalidades(menu);
    menu.logica().PreparaBanco();
    Database& db = menu.logica().conexao();
    ASSERT_TRUE(PrimeiroUsuario::CriarUsuario(db, d, "DONO", "DONO", "X", ""));
    // Stands in for a login: the user's id has to be in the context before the permissions are
    // loaded and applied to the menu.
    menu.contexto().COD_USUARIO = db.scalar("SELECT id_usuario FROM tab_usuario").toInt();
    menu.logica().CarregaPermissoes();
    menu.AplicaPermissoes();
    for (const char* c : {"mnuListagemVendas", "mnuRelVendas", "mnuRelProdutos", "mnuRelSaidasEntradas", "mnuRelComprasCliente"})
        EXPECT_TRUE(menu.acao(c)->isEnabled()) << c;

    db.exec("INSERT INTO tab_emitente (nome, cnpj_cpf, telefone) VALUES ('LOJA DO TESTE', '11222333000181', '1133334444')");
    db.exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque) VALUES ('7890000000017', 'FEIJAO PRETO', 8.50, 3)");
    db.exec("INSERT INTO tab_nfce (emissao, hora, tipopedido, valor_produtos, valor_total_nota, total_com_desconto, dinheiro, "
            "NFecancelado, NFCecancelado, Cfecancelado) VALUES (CURDATE(), '10:00', 'Cupom não fiscal', 17, 17, 17, 17, 0, 0, 0)");
    // Read straight after the sale goes in, since a later insert on this connection could replace
    // the value.
    const int numero = db.scalar("SELECT LAST_INSERT_ID()").toInt();
    db.exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) "
            "VALUES (:n, '7890000000017', 'FEIJAO PRETO', 8.50, 2, 17)",
            {{":n", numero}});

    bool listagem = false, escolha = false;
    // Registered before the menu action runs, because the flags and the clicks depend on the
    // handler being ready when the window opens.
    quandoAbrir("FrmListagemVendas", [&](QWidget* w) {
        listagem = true;
        auto* grade = w->findChild<QTableView*>("grdVendas");
        EXPECT_EQ(grade->model()->rowCount(), 1);
        // The same holds one level down: the chooser's handler comes before the reprint click, and
        // the preview's closer is armed before "btnImprimir".
        quandoAbrir("FrmImpressao", [&](QWidget* impressao) {
            escolha = true;
            fechaPrevia();
            impressao->findChild<QPushButton*>("btnImprimir")->click();
            // A chooser still open after printing is closed here, so that the reprint click can
            // return to the listing.
            if (impressao->isVisible())
                static_cast<QDialog*>(impressao)->reject();
        });
        w->findChild<QPushButton*>("btnReimprimirComprovante")->click();
        static_cast<QDialog*>(w)->reject();
    });
    menu.executa("mnuListagemVendas");
    EXPECT_TRUE(listagem);
    EXPECT_TRUE(escolha);
    EXPECT_EQ(menu.contexto().TIPO_IMPRESSAO, "REIMPRESSAO TELA DE VENDA");
    const QStringList pdfs = QDir(home.file("Impressos")).entryList({"*.pdf"});
    // Must be an ASSERT: the next step takes the first entry, which an empty list does not have.
    ASSERT_EQ(pdfs.size(), 1) << d.messageTexts().join(" | ").toStdString();
    const QString texto = TestEnv::runTool("pdftotext", {"-layout", QDir(home.file("Impressos")).filePath(pdfs.first()), "-"});
    EXPECT_TRUE(texto.contains("FEIJAO PRETO")) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QString::number(numero)));

    // The views exist (the new database has them): the window opens and nothing is said.
    d.messages.clear();
    bool saidas = false;
    quandoAbrir("frmProdutosVendidos", [&](QWidget* w) {
        saidas = true;
        static_cast<QDialog*>(w)->reject();
    });
    menu.executa("mnuRelSaidasEntradas");
    EXPECT_TRUE(saidas);
    EXPECT_TRUE(d.messages.isEmpty()) << d.messageTexts().join(" | ").toStdString();
}
