#include "common/Clock.h"
#include "common/IniFile.h"
#include "common/Secrets.h"
#include "mail/MailSender.h"
#include "shell/AppContext.h"
#include "shell/screens/TfrmLogin.h"
#include "shell/screens/TfrmMenu.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class NoMail : public MailSender {
public:
    void send(const SmtpAccount&, const MailMessage&) override {}
};

}  // namespace

TEST(Screens, LoginDialogKeysAndTheForgottenPasswordButton)
{
    TempHome home;
    ScratchDb scratch;
    scratch.create();
    auto db = scratch.connect();
    db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, senha_usuario) VALUES ('ANA', 'ANA', :s)",
             {{":s", Secrets::hashPassword("CERTA")}});
    IniFile(home.file("AcessoSistema.ini")).writeString("Login", "Usuario", "ANA");

    AppContext ctx;
    ScriptedDialogs dialogs;
    NoMail mail;
    SystemClock clock;
    TfrmLogin login(*db, ctx, dialogs, mail, clock);
    EXPECT_EQ(login.windowTitle(), "Tela de Login");
    auto* usuario = login.findChild<QLineEdit*>("txtUsuario");
    auto* senha = login.findChild<QLineEdit*>("txtSenha");
    auto* esqueci = login.findChild<QPushButton*>("btnEsqueciSenha");
    ASSERT_TRUE(usuario && senha && esqueci);
    EXPECT_EQ(usuario->text(), "ANA");  // remembered
    EXPECT_EQ(senha->echoMode(), QLineEdit::Password);
    EXPECT_EQ(esqueci->text(), "Esqueci  a senha");
    for (const auto& [name, caption] : {std::pair{"btnAcessar", "Acessar (F10)"}, {"btnCancelar", "Cancelar (F12)"},
                                        {"btnSair", "Sair (F4)"}}) {
        auto* b = login.findChild<QPushButton*>(name);
        ASSERT_TRUE(b) << name;
        EXPECT_EQ(b->text(), caption);
    }
    login.show();
    QApplication::processEvents();

    // Typing turns to upper case; Enter presses "Acessar"; three failures show the button.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(esqueci->isVisible()) << i;
        senha->setFocus();
        QTest::keyClicks(senha, "errada");
        EXPECT_EQ(senha->text(), "ERRADA");
        QTest::keyClick(&login, Qt::Key_Return);
        EXPECT_EQ(senha->text(), "");
    }
    EXPECT_TRUE(esqueci->isVisible());
    EXPECT_EQ(ctx.contador_login, 3);

    // F12 clears both fields; Escape does not close the dialog; F10 with the right password does.
    QTest::keyClick(&login, Qt::Key_F12);
    EXPECT_EQ(usuario->text(), "");
    QTest::keyClick(&login, Qt::Key_Escape);
    EXPECT_TRUE(login.isVisible());
    QTest::keyClicks(usuario, "ana");
    QTest::keyClicks(senha, "certa");
    QTest::keyClick(&login, Qt::Key_F10);
    EXPECT_EQ(login.result(), QDialog::Accepted);
    EXPECT_FALSE(login.encerrar());
    EXPECT_EQ(ctx.USUARIO, "ANA");
}

TEST(Screens, LoginExitKeyEndsTheProgram)
{
    TempHome home;
    ScratchDb scratch;
    scratch.create();
    auto db = scratch.connect();
    db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, senha_usuario) VALUES ('ANA', 'ANA', 'x')");
    AppContext ctx;
    ScriptedDialogs dialogs;
    NoMail mail;
    SystemClock clock;
    TfrmLogin login(*db, ctx, dialogs, mail, clock);
    login.show();
    QTest::keyClick(&login, Qt::Key_F4);
    EXPECT_TRUE(login.encerrar());
    EXPECT_FALSE(login.isVisible());
}

TEST(Screens, MainWindowShowsCaptionButtonsStatusBarAndVersion)
{
    TempHome home;
    home.installCities();
    ScratchDb scratch;
    IniFile(home.file("VersaoLocal.ini")).writeString("VersaoLocal", "Numero", "1.4.2");
    TfrmMenu menu(scratch.settings());
    menu.logica().PreparaBanco();
    menu.logica().conexao().exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, cargo_usuario, cad_clientes) "
                                 "VALUES ('ANA', 'ANA', 'GERENTE', 1)");
    AppContext& ctx = menu.contexto();
    ctx.USUARIO = "ANA";
    ctx.CARGO = "GERENTE";
    ctx.COD_USUARIO = menu.logica().conexao().scalar("SELECT id_usuario FROM tab_usuario").toInt();

    EXPECT_EQ(menu.windowTitle(), "ZEL");
    EXPECT_FALSE(menu.windowFlags() & Qt::WindowCloseButtonHint);
    const QList<std::pair<const char*, const char*>> buttons = {
        {"btnMinimizar", "Minimizar"}, {"btnVendas", "&Vendas"}, {"btnClientes", "Cadastro &Clientes"},
        {"btnOrcamento", "&Orcamento"}, {"btnEstoque", "&Estoque"}, {"btnProdutos", "Cadastro &Produtos"},
        {"btnBackup", "&Backup e Restauração"}, {"btnSair", "&Sair"}};
    int lastY = -1;
    menu.show();
    QApplication::processEvents();
    QApplication::processEvents();
    auto* painel = menu.findChild<QWidget*>("pnlBotoes");
    ASSERT_TRUE(painel);
    for (const auto& [name, caption] : buttons) {
        auto* b = painel->findChild<QPushButton*>(name);
        ASSERT_TRUE(b) << name;
        EXPECT_EQ(b->text(), caption);
        EXPECT_GT(b->y(), lastY) << name << " is out of order";
        lastY = b->y();
    }
    // Screens of later work are not there yet: their buttons stay disabled whatever the rights.
    EXPECT_FALSE(menu.btnClientes->isEnabled());
    EXPECT_TRUE(menu.btnSair->isEnabled());
    EXPECT_TRUE(ctx.temPermissao("cad_clientes"));
    EXPECT_FALSE(ctx.temPermissao("cad_produtos"));

    EXPECT_EQ(menu.Label1->text(), "Versão: 1.4.2");
    EXPECT_EQ(menu.statusBar()->objectName(), "sbMenuInicial");
    EXPECT_EQ(menu.lblUsuario->text(), "ANA");
    EXPECT_EQ(menu.lblCargo->text(), "GERENTE");
    EXPECT_EQ(menu.lblPC->text(), ctx.NOME_PC);
    EXPECT_FALSE(menu.Panel1->isVisible());
    EXPECT_EQ(menu.logica().conexao().scalar("SELECT COUNT(*) FROM tab_nome_caixa").toInt(), 1);

    // Closing the window any other way than "Sair" is ignored.
    menu.close();
    EXPECT_TRUE(menu.isVisible());
}
