/*
 * Runs the budget feature through the real main menu on a scratch database: a first user is
 * created, permissions are loaded and applied, and the menu action is checked and executed. The
 * form is driven from callbacks registered before the action runs. They press keys, read the
 * database while the form is open and close it again.
 */
#include "apps/balcora/Funcionalidades.h"
#include "db/Database.h"
#include "printing/Seletor.h"
#include "session/AppContext.h"
#include "shell/Login.h"
#include "shell/screens/TfrmMenu.h"
#include "support/Janelas.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// "Venda" > "Orçamento" (Alt+F2) opens the budget form, and the print chooser knows "ORÇAMENTO".
TEST(FuncionalidadesOrcamentos, MenuOpensTheFormAndTheChooserHasTheBudget)
{
    TempHome home;
    home.installCities();
    ScratchDb scratch;
    TfrmMenu menu(scratch.settings());
    Funcionalidades funcionalidades(menu);
    menu.logica().PreparaBanco();
    ScriptedDialogs d;
    ASSERT_TRUE(PrimeiroUsuario::CriarUsuario(menu.logica().conexao(), d, "DONO", "DONO", "X", ""));
    menu.contexto().COD_USUARIO = menu.logica().conexao().scalar("SELECT id_usuario FROM tab_usuario").toInt();
    menu.logica().CarregaPermissoes();
    menu.AplicaPermissoes();

    // Stops here if the action is missing, since the next lines dereference it.
    ASSERT_TRUE(menu.acao("mnuOrcamento"));
    EXPECT_TRUE(menu.acao("mnuOrcamento")->isEnabled());
    EXPECT_EQ(menu.acao("mnuOrcamento")->shortcut(), QKeySequence("Alt+F2"));
    for (const auto f : {Impressao::Formato::Cupom80, Impressao::Formato::A4, Impressao::Formato::Cupom58})
        EXPECT_NE(menu.catalogo().gerador("ORÇAMENTO", f), nullptr);

    Database& db = menu.logica().conexao();
    QString titulo;
    int criados = 0;
    // The callback has to be in place before executa, and it closes the form itself so that
    // executa can return. Space starts a new budget, which is why one row is counted while the
    // form is open.
    quandoAbrir("TfrmOrcamentos", [&](QWidget* w) {
        titulo = w->windowTitle();
        QTest::keyClick(w, Qt::Key_Space);
        criados = db.scalar("SELECT COUNT(*) FROM tab_orcamento").toInt();
        static_cast<QDialog*>(w)->reject();
    });
    menu.executa("mnuOrcamento");
    EXPECT_EQ(titulo, "Orçamentos");
    EXPECT_EQ(criados, 1);
    // Left with an empty budget never saved: it was not kept.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM tab_orcamento").toInt(), 0);

    // "&Enviar por Email" saves the budget and opens the budget e-mail form.
    db.exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque) VALUES ('7891000100103', 'ARROZ 5KG', 20, 10)");
    bool email = false;
    quandoAbrir("TfrmOrcamentos", [&](QWidget* w) {
        QTest::keyClick(w, Qt::Key_Space);
        auto* codigo = w->findChild<QLineEdit*>("txtCodigo");
        QTest::keyClicks(codigo, "7891000100103");
        QTest::keyClick(codigo, Qt::Key_Return);
        // Registered inside the outer callback and before the click, because the e-mail form opens
        // during the click and must be closed before the budget form is.
        quandoAbrir("FrmEnviarEmail", [&](QWidget* e) {
            email = true;
            static_cast<QDialog*>(e)->reject();
        });
        w->findChild<QPushButton*>("btnEnviarEmail")->click();
        static_cast<QDialog*>(w)->reject();
    });
    menu.executa("mnuOrcamento");
    EXPECT_TRUE(email);
    // Return in the code field added the line, and it is still stored after the form was rejected.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM tab_itens_orcamento").toInt(), 1);
}

}  // namespace
