/*
 * Drives the shell's real windows (login, main menu, users, manager authorisation, cash register
 * and till) with simulated keys and clicks, then checks widgets, session context and database
 * rows. The tests work on a TempHome, and those that need data on a ScratchDb; ScriptedDialogs
 * takes the place of message boxes, with yes/no answers queued before the step that asks and the
 * messages recorded for checking. Modal windows block the call that opens them, so a handler for
 * the next window has to be scheduled before the command or click. Main-window tests build
 * TfrmMenu, then Funcionalidades on top of it, and call PreparaBanco() before using the
 * connection.
 */
#include "common/Clock.h"
#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/Secrets.h"
#include "mail/MailSender.h"
#include "session/AppContext.h"
#include "shell/Comandos.h"
#include "shell/Login.h"
#include "session/Usuarios.h"
#include "shell/screens/TfrmLogin.h"
#include "apps/balcora/Funcionalidades.h"
#include "shell/screens/TfrmMenu.h"
#include "shell/screens/TfrmUsuario.h"
#include "session/screens/TFrmGerencia.h"
#include "session/Gerencia.h"
#include "support/Janelas.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QSqlQuery>
#include <QTableView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Fills the mail argument of TfrmLogin. send() drops the message, so nothing leaves the machine
// whatever the dialog does with its sender.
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
    // The hash is of the upper-case word because the password field turns typing to upper case:
    // "certa" typed below reaches the check as "CERTA".
    db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, senha_usuario) VALUES ('ANA', 'ANA', :s)",
             {{":s", Secrets::hashPassword("CERTA")}});
    // Has to be written before the dialog is built, since the remembered user is expected in the
    // field straight after construction.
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
    // A fatal check, because the three pointers are dereferenced from here on.
    ASSERT_TRUE(usuario && senha && esqueci);
    EXPECT_EQ(usuario->text(), "ANA");  // remembered
    EXPECT_EQ(senha->echoMode(), QLineEdit::Password);
    EXPECT_EQ(esqueci->text(), "Esqueci  a senha");
    // The first element names std::pair so that the list's element type can be deduced; the bare
    // braces after it convert to that type.
    for (const auto& [name, caption] : {std::pair{"btnAcessar", "Acessar (F10)"}, {"btnCancelar", "Cancelar (F12)"},
                                        {"btnSair", "Sair (F4)"}}) {
        auto* b = login.findChild<QPushButton*>(name);
        ASSERT_TRUE(b) << name;
        EXPECT_EQ(b->text(), caption);
    }
    login.show();
    // isVisible() on a child is true only once its window is shown, so the checks on the hidden
    // button mean something only from here on.
    QApplication::processEvents();

    // Typing turns to upper case; Enter presses "Acessar"; three failures show the button.
    for (int i = 0; i < 3; ++i) {
        // Checked before each attempt: at i = 2 two failures have already been counted and the
        // button must still be hidden. Only the third failure, at the end of that pass, reveals
        // it.
        EXPECT_FALSE(esqueci->isVisible()) << i;
        senha->setFocus();
        QTest::keyClicks(senha, "errada");
        EXPECT_EQ(senha->text(), "ERRADA");
        QTest::keyClick(&login, Qt::Key_Return);
        // A refused login empties the password field. The next pass relies on it, as keyClicks()
        // adds to what is there and would otherwise give "ERRADAERRADA".
        EXPECT_EQ(senha->text(), "");
    }
    EXPECT_TRUE(esqueci->isVisible());
    EXPECT_EQ(ctx.contador_login, 3);

    // F12 clears both fields; Escape does not close the dialog; F10 with the right password does.
    QTest::keyClick(&login, Qt::Key_F12);
    // The empty field also matters further down, where "ana" is typed without selecting the old
    // text first.
    EXPECT_EQ(usuario->text(), "");
    QTest::keyClick(&login, Qt::Key_Escape);
    EXPECT_TRUE(login.isVisible());
    QTest::keyClicks(usuario, "ana");
    QTest::keyClicks(senha, "certa");
    QTest::keyClick(&login, Qt::Key_F10);
    // Accepted together with encerrar() false is how the caller knows that someone logged in; the
    // exit key leaves encerrar() true instead.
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
    // The stored password need not be a real hash, because F4 is pressed before a login is tried.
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
    // Written before the window exists, so that it can be picked up for the version label checked
    // below as "Versão: 1.4.2".
    IniFile(home.file("VersaoLocal.ini")).writeString("VersaoLocal", "Numero", "1.4.2");
    TfrmMenu menu(scratch.settings());
    Funcionalidades funcionalidades(menu);
    // scratch.create() is not called in this test: PreparaBanco() is what leaves a usable
    // connection and the tables the next statement inserts into.
    menu.logica().PreparaBanco();
    // Only cad_clientes is granted, so one button that needs a right can be seen enabled and
    // another, for products, disabled.
    menu.logica().conexao().exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, cargo_usuario, cad_clientes) "
                                 "VALUES ('ANA', 'ANA', 'GERENTE', 1)");
    AppContext& ctx = menu.contexto();
    // Stands in for a login. It is set before show() because the labels and the rights checked
    // below belong to this user.
    ctx.USUARIO = "ANA";
    ctx.CARGO = "GERENTE";
    ctx.COD_USUARIO = menu.logica().conexao().scalar("SELECT id_usuario FROM tab_usuario").toInt();

    EXPECT_EQ(menu.windowTitle(), "ZEL");
    EXPECT_FALSE(menu.windowFlags() & Qt::WindowCloseButtonHint);
    const QList<std::pair<const char*, const char*>> buttons = {
        {"btnMinimizar", "Minimizar"}, {"btnVendas", "&Vendas"}, {"btnClientes", "Cadastro &Clientes"},
        {"btnOrcamento", "&Orcamento"}, {"btnEstoque", "&Estoque"}, {"btnProdutos", "Cadastro &Produtos"},
        {"btnBackup", "&Backup e Restauração"}, {"btnSair", "&Sair"}};
    // Starts below zero so that a first button placed at y = 0 still counts as lower than the one
    // before it.
    int lastY = -1;
    menu.show();
    // The test neither loads nor applies the rights itself, so the button states and labels
    // checked below have to come from showing the window and from the events run here. Button
    // positions also need the layout to have run.
    QApplication::processEvents();
    QApplication::processEvents();
    auto* painel = menu.findChild<QWidget*>("pnlBotoes");
    ASSERT_TRUE(painel);
    for (const auto& [name, caption] : buttons) {
        // Searching from the panel rather than the window also proves that the button sits inside
        // pnlBotoes, which makes the y values comparable.
        auto* b = painel->findChild<QPushButton*>(name);
        ASSERT_TRUE(b) << name;
        EXPECT_EQ(b->text(), caption);
        // Strictly greater, so two buttons side by side or on top of each other fail as well as
        // two that are swapped.
        EXPECT_GT(b->y(), lastY) << name << " is out of order";
        lastY = b->y();
    }
    // A button follows its right once its screen is there; the till needs no right.
    EXPECT_TRUE(menu.btnClientes->isEnabled());
    EXPECT_FALSE(menu.btnProdutos->isEnabled());  // no cad_produtos
    EXPECT_TRUE(menu.btnVendas->isEnabled());
    EXPECT_TRUE(menu.btnSair->isEnabled());
    EXPECT_TRUE(ctx.temPermissao("cad_clientes"));
    EXPECT_FALSE(ctx.temPermissao("cad_produtos"));

    EXPECT_EQ(menu.Label1->text(), "Versão: 1.4.2");
    EXPECT_EQ(menu.statusBar()->objectName(), "sbMenuInicial");
    EXPECT_EQ(menu.lblUsuario->text(), "ANA");
    EXPECT_EQ(menu.lblCargo->text(), "GERENTE");
    EXPECT_EQ(menu.lblPC->text(), ctx.NOME_PC);
    EXPECT_FALSE(menu.Panel1->isVisible());
    // The test inserts no till name, so the single row must come from preparing the database or
    // starting the window.
    EXPECT_EQ(menu.logica().conexao().scalar("SELECT COUNT(*) FROM tab_nome_caixa").toInt(), 1);

    // Closing the window any other way than "Sair" is ignored.
    menu.close();
    // Together with the missing close-button hint, this keeps the user from leaving except through
    // "Sair".
    EXPECT_TRUE(menu.isVisible());
}

namespace {

// Every menu item, sub-menu and left button whose enabling depends on the user, by objectName.
QSet<QString> enabledObjects(TfrmMenu& menu)
{
    QSet<QString> out;
    for (const auto& c : Comandos::comandos())
        if (menu.acao(c.nome)->isEnabled())
            out << c.nome;
    // Menus with an empty permissao have no right of their own and are left out; the permission
    // test checks a few of them separately. The "Acao" suffix gives a menu's action its own entry,
    // as in "mnuClientesAcao".
    for (const auto& m : Comandos::menus())
        if (qstrlen(m.permissao) > 0 && menu.menu(m.caminho)->menuAction()->isEnabled())
            out << QString(m.nome) + "Acao";
    for (const auto& b : Comandos::botoes())
        if (menu.findChild<QWidget*>("pnlBotoes")->findChild<QPushButton*>(b.nome)->isEnabled())
            out << b.nome;
    return out;
}

// The items of a menu and of the sub-menus inside it.
QSet<QString> itemsUnder(const QString& path)
{
    QSet<QString> out;
    for (const auto& c : Comandos::comandos())
        if (QString(c.menu) == path || QString(c.menu).startsWith(path + "/"))
            out << c.nome;
    return out;
}

}  // namespace

// Measures what is enabled with full rights and with none, takes the difference as the set that
// depends on rights, then switches on one right (or one pair) at a time and compares the result
// with a table.
TEST(Screens, EachPermissionEnablesExactlyItsMenuItemsAndButtons)
{
    TempHome home;
    home.installCities();
    ScratchDb scratch;
    TfrmMenu menu(scratch.settings());
    Funcionalidades funcionalidades(menu);
    menu.logica().PreparaBanco();
    Database& db = menu.logica().conexao();
    ScriptedDialogs d;
    ASSERT_TRUE(PrimeiroUsuario::CriarUsuario(db, d, "DONO", "DONO", "X", ""));
    const int id = db.scalar("SELECT id_usuario FROM tab_usuario").toInt();
    // Tells CarregaPermissoes() whose row to read; without it the flags written below would not
    // reach the window.
    menu.contexto().COD_USUARIO = id;
    // Every command present, as if every screen were built: only the rights decide.
    for (const auto& c : Comandos::comandos())
        menu.registra(c.nome, [] {});
    // Writes every column of Permissoes::flags() on each call, 1 for those listed and 0 for the
    // others, so nothing is left over from the call before. {"cad_caixa"} gives "cad_caixa = 1"
    // and zeros elsewhere. The update has no WHERE because the table holds one user. The order
    // matters: row first, then the context, then the widgets.
    const auto applyFlags = [&](const QStringList& flags) {
        QStringList sets;
        for (const auto& f : Permissoes::flags())
            sets << QString("%1 = %2").arg(f.coluna).arg(flags.contains(f.coluna) ? 1 : 0);
        db.exec(QString("UPDATE tab_usuario SET %1").arg(sets.join(", ")));
        menu.logica().CarregaPermissoes();
        menu.AplicaPermissoes();
        return enabledObjects(menu);
    };

    const QSet<QString> everything = applyFlags(PrimeiroUsuario::permissoes());
    const QSet<QString> nothing = applyFlags({});
    // Items enabled without any right, such as mnuPontoVenda and mnuSair, drop out here, so the
    // rows below need not repeat them.
    const QSet<QString> gated = everything - nothing;
    EXPECT_TRUE(nothing.contains("mnuPontoVenda"));
    EXPECT_TRUE(nothing.contains("mnuSair"));
    EXPECT_TRUE(nothing.contains("btnVendas"));

    // Flags switched on together, and the full set of rights-dependent objects they must enable;
    // an empty set means that the right changes nothing in the menu.
    struct Row {
        QStringList flags;
        QSet<QString> enabled;
    };
    // Stock entry needs two rights, hence two product rows: cad_produtos alone opens the product
    // items except mnuEntradaEstoque, and adding cad_entrada_estoque brings that one in. A new
    // item that depends on a right needs a place in this table, or the coverage check after the
    // loop fails.
    const QList<Row> rows = {
        {{"cad_caixa"}, {"mnuCaixa"}},
        {{"cad_comissao"}, {"mnuComissoes"}},
        {{"cad_clientes"}, QSet<QString>{"mnuClientesAcao", "btnClientes"} + itemsUnder("Cadastros/Clientes")},
        {{"cad_semitente"}, {"mnuEmitente"}},
        {{"cad_transportadora"}, {"mnuTransportadoras"}},
        {{"cad_fornecedor"}, {"mnuFornecedor"}},
        {{"cad_usuario"}, {"mnuUsuario"}},
        {{"cad_produtos"},
         QSet<QString>{"mnuProdutosAcao", "btnEstoque", "btnProdutos"} +
             (itemsUnder("Cadastros/Produtos") - QSet<QString>{"mnuEntradaEstoque"})},
        {{"cad_produtos", "cad_entrada_estoque"},
         QSet<QString>{"mnuProdutosAcao", "btnEstoque", "btnProdutos"} + itemsUnder("Cadastros/Produtos")},
        {{"cad_configuracoes"}, QSet<QString>{"mnuConfiguracoesAcao"} + itemsUnder("Configurações")},
        {{"cad_ferramentas"}, QSet<QString>{"mnuFerramentasAcao", "btnBackup"} + itemsUnder("Ferramentas")},
        {{"relatorios"}, QSet<QString>{"mnuRelatoriosAcao"} + itemsUnder("Relatórios")},
        {{"cad_contas_pagar"}, {"mnuContasPagar"}},
        {{"cad_contas_receber"}, {"mnuContasReceber"}},
        {{"cancela_cfe"}, {"mnuCancelarCFe"}},
        // Rights asked for at the point of use (a user without one hands the action to the
        // manager): they enable nothing in the menu.
        {{"cad_imprimir_NFCe"}, {}},
        {{"cad_imprimir_NFe"}, {}},
        {{"cad_inutilizar_NFCe"}, {}},
        {{"cad_inutilizar_NFe"}, {}},
        {{"cad_corrigir_NFe"}, {}},
        {{"cad_cancela_NFCe"}, {}},
        {{"cad_cancela_NFe"}, {}},
        {{"sangria"}, {}},
        {{"apagar_venda"}, {}},
        {{"cancelar_venda"}, {}},
        {{"cad_altera_preco_qtd"}, {}},
        {{"deleta_item"}, {}},
    };
    QSet<QString> covered;
    for (const Row& r : rows) {
        // The intersection removes the items that are enabled for everyone, leaving those this
        // row's flags are responsible for.
        const QSet<QString> got = applyFlags(r.flags) & gated;
        EXPECT_EQ(got, r.enabled) << r.flags.join(",").toStdString();
        covered += r.enabled;
    }
    // Guards the table itself: an item that depends on a right but appears in no row makes the
    // union smaller than gated.
    EXPECT_EQ(covered, gated);

    // A menu with nothing usable inside is closed; one usable item opens it.
    applyFlags({});
    EXPECT_FALSE(menu.menu("Cadastros")->menuAction()->isEnabled());
    EXPECT_TRUE(menu.menu("Venda")->menuAction()->isEnabled());
    applyFlags({"cad_caixa"});
    EXPECT_TRUE(menu.menu("Cadastros")->menuAction()->isEnabled());
    // cad_caixa opens the parent menu through mnuCaixa, yet a product sub-menu must stay closed
    // because none of its own items became usable.
    EXPECT_FALSE(menu.menu("Cadastros/Produtos/Todos os produtos")->menuAction()->isEnabled());
}

TEST(Screens, CommandsWithoutTheirScreensStayDisabledAndCtrlSIsNotExit)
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
    // Unlike the permission test, nothing is registered with empty actions here, so an enabled
    // item shows that the window or Funcionalidades supplied a real command for it.
    for (const char* here : {"mnuUsuario", "mnuPermissoes", "mnuInformarNCM", "mnuZerarEstoque", "mnuExportarVendas",
                             "mnuVerificacao", "mnuCalculadora", "mnuBlocoNotas", "mnuSuporte", "mnuSair",
                             "mnuAberturaCaixa", "mnuSuprimento", "mnuRetirada", "mnuFechamento", "mnuCaixa",
                             "mnuCertificado", "mnuConfigNFe", "mnuConfigNFCe", "mnuConfigSAT", "mnuConfigXML",
                             "mnuConfigEmail", "mnuEnviarXML", "mnuEnviarXMLAutomatico", "mnuDevolucaoNFe", "mnuNFeEntrada",
                             "mnuEntradaEstoque", "mnuContasPagar", "mnuConfigBackup", "mnuBackupRestauracao",
                             "mnuContasReceber", "mnuRelReceber", "mnuRelFiados", "mnuOrcamento", "mnuListagemVendas",
                             "mnuRelVendas", "mnuBalanca", "mnuEtiquetaA4", "mnuEtiquetaTermica"})
        EXPECT_TRUE(menu.acao(here)->isEnabled()) << here;
    // The return and entry-note forms open from "Gerenciamento" > "NFe".
    for (const auto& [comando, tela] : {std::pair{"mnuDevolucaoNFe", "TFrmEmissaoNFeDevolucao"}, std::pair{"mnuNFeEntrada", "TFrmNotaEntrada"},
                                        std::pair{"mnuContasReceber", "TfrmParcelas"}, std::pair{"mnuComissoes", "TfrmCadComissoes"}}) {
        bool aberta = false;
        // Set up before executa(), since a modal form keeps that call from returning. The handler
        // records that the form came up and rejects it, which lets the command finish.
        quandoAbrir(tela, [&aberta](QWidget* w) {
            aberta = true;
            static_cast<QDialog*>(w)->reject();
        });
        menu.executa(comando);
        EXPECT_TRUE(aberta) << tela;
    }
    // The receivables reports: one window each, however often the menu is chosen.
    for (const auto& [comando, tela] : {std::pair{"mnuRelReceber", "TfrmReceberRecebidasVencidas"},
                                        std::pair{"mnuRelFiados", "TFrmRelFiado"}}) {
        menu.executa(comando);
        // The second call must reuse the window opened by the first; a second visible one would
        // make the count below 2.
        menu.executa(comando);
        int abertas = 0;
        // Hidden windows are skipped, so one that is merely kept for reuse does not count.
        // topLevelWidgets() returns a list of its own, so closing a window inside the loop does
        // not upset the iteration.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(tela) && w->isVisible()) {
                ++abertas;
                w->close();
            }
        EXPECT_EQ(abertas, 1) << tela;
    }
    EXPECT_EQ(menu.acao("mnuSuprimento")->shortcut(), QKeySequence("Ctrl+S"));
    // Ctrl+S belongs to mnuSuprimento. Giving it to the exit command as well would make the
    // shortcut ambiguous in Qt, and neither would be triggered.
    EXPECT_TRUE(menu.acao("mnuSair")->shortcut().isEmpty());
    EXPECT_EQ(menu.acao("mnuVerificacao")->shortcut(), QKeySequence("Shift+Ctrl+F5"));
    EXPECT_EQ(menu.acao("mnuUsuario")->shortcut(), QKeySequence("F6"));

    // Menus in the order of the menu bar.
    QStringList top;
    for (QAction* a : menu.menuBar()->actions())
        top << a->text();
    // Comparing whole lists fixes the order and the number of entries, so adding or moving a menu
    // means changing this list too.
    EXPECT_EQ(top, (QStringList{"Cadastros", "Venda", "Gerenciamento", "Financeiro", "Relatórios", "Configurações",
                                "Backup", "Ferramentas", "Sair"}));
    QStringList ferramentas;
    for (QAction* a : menu.menu("Ferramentas")->actions())
        ferramentas << a->text();
    EXPECT_EQ(ferramentas, (QStringList{"Consulta Preço", "Calculadora", "Bloco de Notas", "Etiquetas",
                                        "Atualização do sistema", "Produtos", "Exportar para Excel",
                                        "Enviar mensagem para o suporte técnico", "Verificação"}));
}

TEST(Screens, UsersScreenCreatesAUserAndOffersItsPermissions)
{
    TempHome home;
    ScratchDb scratch;
    scratch.create();
    auto db = scratch.connect();
    ScriptedDialogs d;
    ASSERT_TRUE(PrimeiroUsuario::CriarUsuario(*db, d, "DONO", "DONO", "X", ""));
    TfrmUsuario tela(*db, d);
    EXPECT_EQ(tela.windowTitle(), "Cadastro de Usuarios");
    const auto edit = [&](const char* name) { return tela.findChild<QLineEdit*>(name); };
    const auto button = [&](const char* name) { return tela.findChild<QPushButton*>(name); };
    // Until "Novo" is pressed the form is for browsing only: fields and save button are off.
    EXPECT_FALSE(edit("txtNome")->isEnabled());
    EXPECT_FALSE(button("btnGravar")->isEnabled());
    EXPECT_TRUE(button("btnPermissoes")->isEnabled());

    QTest::mouseClick(button("btnNovo"), Qt::LeftButton);
    EXPECT_TRUE(edit("txtNome")->isEnabled());
    // While a record is being edited, starting another or altering one is blocked.
    EXPECT_FALSE(button("btnNovo")->isEnabled());
    EXPECT_FALSE(button("btnAlterar")->isEnabled());
    QTest::keyClicks(edit("txtNome"), "joana");
    QTest::keyClicks(edit("txtLogin"), "joana");
    QTest::keyClicks(edit("txtSenha"), "senha1");
    QTest::keyClicks(edit("txtComissao"), "3,5");
    EXPECT_EQ(edit("txtNome")->text(), "JOANA");
    // Queued before the click because saving asks its question inside the click. The answer "no"
    // keeps the permissions screen from opening.
    d.yesNo.enqueue(false);
    QTest::mouseClick(button("btnGravar"), Qt::LeftButton);
    EXPECT_EQ(d.questions.last(), "Aviso!|Deseja configurar as permissões deste usuário ?");
    EXPECT_FALSE(edit("txtNome")->isEnabled());
    // Two rows: DONO, created at the start, and the user just saved. The grid has to be refreshed
    // by the save itself.
    EXPECT_EQ(tela.grade()->model()->rowCount(), 2);
    QSqlQuery q = db->exec("SELECT percents_comissao, senha_usuario FROM tab_usuario WHERE login_usuario = 'JOANA'");
    ASSERT_TRUE(q.next());
    // The commission is typed with a decimal comma and stored with two decimals: "3,5" becomes
    // 3.50.
    EXPECT_EQ(q.value(0).toString(), "3.50");
    // The password was typed as "senha1" but is stored as the hash of its upper-case form, the
    // same form the login dialog compares.
    EXPECT_TRUE(Secrets::verifyPassword(q.value(1).toString(), "SENHA1"));

    // A second user with the same login is refused and the edit is dropped.
    QTest::mouseClick(button("btnNovo"), Qt::LeftButton);
    QTest::keyClicks(edit("txtNome"), "outra");
    QTest::keyClicks(edit("txtLogin"), "joana");
    QTest::keyClicks(edit("txtSenha"), "x");
    QTest::mouseClick(button("btnGravar"), Qt::LeftButton);
    EXPECT_EQ(d.messageTexts().last(), "Este Login já esta cadastrado no sistema");
    EXPECT_FALSE(edit("txtNome")->isEnabled());
    // Still DONO and JOANA: the refused save must not have written a row.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_usuario").toInt(), 2);
}

TEST(Screens, ManagerDialogRunsThePendingActionOnceAndCloses)
{
    TempHome home;
    ScratchDb scratch;
    scratch.create();
    auto db = scratch.connect();
    db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, senha_usuario, sangria) VALUES ('G', 'G', :s, 1)",
             {{":s", Secrets::hashPassword("g")}});
    ScriptedDialogs d;
    AppContext ctx;
    Gerencia gerencia(*db, ctx, d);
    TFrmGerencia dialogo(gerencia);
    EXPECT_EQ(dialogo.windowTitle(), "Gerenciamento");
    int runs = 0;
    // The request carries a title, the right the manager must hold and the action to run.
    // Solicita() returns while the dialog is still open, so the test can go on typing into it.
    dialogo.Solicita({"Sangria", "sangria", [&](const Gerencia::Autorizador&) { ++runs; }});
    EXPECT_TRUE(dialogo.isVisible());
    auto* usuario = dialogo.findChild<QLineEdit*>("txtUsuario");
    auto* senha = dialogo.findChild<QLineEdit*>("txtSenha");
    QTest::keyClicks(usuario, "g");
    QTest::keyClicks(senha, "errada");
    QTest::keyClick(senha, Qt::Key_Return);
    EXPECT_TRUE(dialogo.isVisible());
    EXPECT_EQ(runs, 0);
    // Only the password is typed again: the user name has stayed, and the refused password must
    // have been cleared, or the field would now hold "erradag".
    QTest::keyClicks(senha, "g");
    QTest::keyClick(senha, Qt::Key_Return);
    EXPECT_FALSE(dialogo.isVisible());
    EXPECT_EQ(runs, 1);
    // Nothing may stay pending after the action has run, otherwise a later authorisation could run
    // it a second time.
    EXPECT_FALSE(gerencia.temPendente());
    // Shown again, its fields start empty.
    dialogo.Solicita({"Sangria", "sangria", [&](const Gerencia::Autorizador&) { ++runs; }});
    // The same dialog object is shown again, so the pointers found earlier are still valid and
    // would reveal a name or password left from the last manager.
    EXPECT_EQ(usuario->text(), "");
    EXPECT_EQ(senha->text(), "");
}

namespace {

// Runs `acao` on the next modal window that opens.
void naProximaJanela(std::function<void(QWidget*)> acao)
{
    // The timer fires inside the event loop of the modal window, while the caller is still blocked
    // in the step that opened it. The action is captured by value because this function has
    // returned by then. With no modal window open after 50 ms nothing runs, and the checks in the
    // test have to notice it.
    QTimer::singleShot(50, [acao] {
        QWidget* w = QApplication::activeModalWidget();
        if (w)
            acao(w);
    });
}

}  // namespace

TEST(Screens, CashRegisterFromTheMenuWithdrawalThroughTheManager)
{
    TempHome home;
    home.installCities();
    ScratchDb scratch;
    auto scripted = std::make_unique<ScriptedDialogs>();
    // Taken before the pointer is moved into the window. Moving a unique_ptr leaves the object
    // where it is, so the reference stays good while the window owns the dialogs.
    ScriptedDialogs& d = *scripted;
    TfrmMenu menu(scratch.settings(), nullptr, std::move(scripted));
    Funcionalidades funcionalidades(menu);
    menu.logica().PreparaBanco();
    Database& db = menu.logica().conexao();
    // ANA works the register without the rights for withdrawals and cancellations; GERENTE holds
    // both and authorises them for her.
    db.exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, senha_usuario, sangria, cad_cancela_NFCe) VALUES "
            "('ANA', 'ANA', :a, 0, 0), ('GERENTE', 'GERENTE', :g, 1, 1)",
            {{":a", Secrets::hashPassword("a")}, {":g", Secrets::hashPassword("g")}});
    AppContext& ctx = menu.contexto();
    ctx.COD_USUARIO = db.scalar("SELECT id_usuario FROM tab_usuario WHERE login_usuario = 'ANA'").toInt();
    ctx.USUARIO = "ANA";
    ctx.NOME_PC = "CAIXA1";
    // Matches ctx.NOME_PC, so the session runs on a till that is known to the database.
    db.exec("INSERT INTO tab_nome_caixa (nome_caixa) VALUES ('CAIXA1')");
    for (const auto& c : Comandos::comandos()) {
        if (QString(c.menu).startsWith("Financeiro")) {
            ASSERT_TRUE(menu.acao(c.nome)) << c.nome;
        }
    }

    // "Abertura" with an opening balance of 150,00, no receipt.
    d.yesNo.enqueue(true);   // with a balance
    // Answers are used in the order queued, so the two lines must follow the order of the
    // questions checked below.
    d.yesNo.enqueue(false);  // no receipt
    naProximaJanela([](QWidget* w) {
        ASSERT_EQ(w->objectName(), "frmAberturaCaixa");
        QTest::mouseClick(w->findChild<QPushButton*>("btnEditarSaldo"), Qt::LeftButton);
        auto* saldo = w->findChild<QLineEdit*>("txtSaldoInicial");
        // Selecting the text makes the typing replace the value already shown instead of adding to
        // it.
        saldo->selectAll();
        QTest::keyClicks(saldo, "150,00");
        QTest::mouseClick(w->findChild<QPushButton*>("btnSalvarSair"), Qt::LeftButton);
    });
    menu.executa("mnuAberturaCaixa");
    EXPECT_EQ(d.questions, (QStringList{"Aviso!|Deseja iniciar o caixa com algum saldo ?",
                                        "Aviso!|Deseja imprimir abertura do caixa ?"}));
    EXPECT_EQ(db.scalar("SELECT saldo_inicial FROM tab_controle_caixa").toString(), "150.00");
    // The pending action name must be empty again once the opening is finished.
    EXPECT_EQ(ctx.ACAO, "");

    // A withdrawal by a user without the right: the manager dialog, then the withdrawal screen.
    menu.executa("mnuRetirada");
    EXPECT_EQ(d.messageTexts().last(),
              "Você não tem permissão para fazer sangria, pressione OK e entre com um usuario e senha com permissão");
    // executa() has returned with the manager dialog still open, so this first request does not
    // block and the fields can be filled in directly.
    ASSERT_TRUE(menu.FrmGerencia->isVisible());
    QTest::keyClicks(menu.FrmGerencia->findChild<QLineEdit*>("txtUsuario"), "gerente");
    QTest::keyClicks(menu.FrmGerencia->findChild<QLineEdit*>("txtSenha"), "g");
    QString disponivel;
    // Scheduled before the OK click, because a successful authorisation opens the withdrawal
    // screen within that click. The label is copied out while the screen still exists and is
    // checked afterwards.
    naProximaJanela([&disponivel](QWidget* w) {
        ASSERT_EQ(w->objectName(), "frmRD");
        disponivel = w->findChild<QLabel*>("lblDisponivel")->text();
        auto* valor = w->findChild<QLineEdit*>("txtRD");
        valor->selectAll();
        QTest::keyClicks(valor, "30");
        QTest::mouseClick(w->findChild<QPushButton*>("btnSalvar"), Qt::LeftButton);
    });
    QTest::mouseClick(menu.FrmGerencia->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    EXPECT_EQ(disponivel, "Valor disponível para retirada: R$ 150,00");
    EXPECT_EQ(db.scalar("SELECT sangria FROM tab_controle_caixa").toString(), "30.00");
    // 150.00 opening balance less the 30.00 withdrawn.
    EXPECT_EQ(db.scalar("SELECT saldo_total FROM tab_controle_caixa").toString(), "120.00");
    EXPECT_FALSE(menu.FrmGerencia->isVisible());

    // "Cancelar NFC-e" by a user without the right: the manager opens the form.
    menu.executa("mnuCancelarNFCe");
    EXPECT_EQ(d.messageTexts().last(),
              "Você não tem permissão para cancelar NFC-e, pressione OK e entre com um usuario e senha com permissão");
    ASSERT_TRUE(menu.FrmGerencia->isVisible());
    QTest::keyClicks(menu.FrmGerencia->findChild<QLineEdit*>("txtUsuario"), "gerente");
    QTest::keyClicks(menu.FrmGerencia->findChild<QLineEdit*>("txtSenha"), "g");
    bool cancelarAberto = false;
    naProximaJanela([&cancelarAberto](QWidget* w) {
        cancelarAberto = w->objectName() == "FrmCancelarNFCe";
        // Opening the form is what is being tested; rejecting it ends the modal loop so that the
        // OK click can return.
        static_cast<QDialog*>(w)->reject();
    });
    QTest::mouseClick(menu.FrmGerencia->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    EXPECT_TRUE(cancelarAberto);

    // "Ponto de Venda" with the register open: the till comes up maximised and modal (the main
    // window behind it takes no keys). F3 there without the right: the manager dialog opens over
    // the till, modal (a window beside a modal till would take no keys), authorises, and the
    // withdrawal is made; "(F12) Sair" leaves the till.
    // Without an issuer the till does not open: the issuer screen comes instead.
    const int antes = d.messages.size();
    bool emitenteAberto = false;
    quandoAbrir("frmCadastroEmitente", [&](QWidget* w) {
        emitenteAberto = QApplication::activeModalWidget() == w;
        static_cast<QDialog*>(w)->reject();
    });
    menu.executa("mnuPontoVenda");
    EXPECT_TRUE(emitenteAberto);
    // mid(antes) keeps only the messages added since the count was taken, so the earlier
    // permission messages do not count.
    EXPECT_EQ(d.messageTexts().mid(antes),
              QStringList{"Não foi configurado os dados de emitente, de OK e será exibido a tela de configuração"});
    // The refused attempt must not leave a sale behind.
    EXPECT_FALSE(db.hasRow("SELECT 1 FROM tab_nfce"));
    db.exec("INSERT INTO tab_emitente (nome, cnpj_cpf) VALUES ('MERCEARIA BOA VISTA', '12345678000195')");

    bool tillModal = false, maximizada = false, gerenteSobreATela = false;
    // Three modal levels run inside one executa(): the till, the manager dialog and the withdrawal
    // screen. The state is read in here because the till is gone when executa() returns.
    quandoAbrir("TfrmEmissaoNFCe", [&](QWidget* till) {
        tillModal = QApplication::activeModalWidget() == till;
        maximizada = till->isMaximized();
        // Set before F3 is sent, as that key press blocks while the manager dialog is open. It
        // also means the variables captured by reference are still alive when the timer fires.
        QTimer::singleShot(50, [&] {
            gerenteSobreATela = QApplication::activeModalWidget() == menu.FrmGerencia && menu.FrmGerencia->isVisible();
            QTest::keyClicks(menu.FrmGerencia->findChild<QLineEdit*>("txtUsuario"), "gerente");
            QTest::keyClicks(menu.FrmGerencia->findChild<QLineEdit*>("txtSenha"), "g");
            naProximaJanela([](QWidget* w) {
                ASSERT_EQ(w->objectName(), "frmRD");
                auto* valor = w->findChild<QLineEdit*>("txtRD");
                valor->selectAll();
                QTest::keyClicks(valor, "20");
                QTest::mouseClick(w->findChild<QPushButton*>("btnSalvar"), Qt::LeftButton);
            });
            QTest::mouseClick(menu.FrmGerencia->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
        });
        QTest::keyClick(till, Qt::Key_F3);
        // Reached after the withdrawal is done and the F3 key press has returned; it closes the
        // till and releases executa().
        QTest::keyClick(till, Qt::Key_F12);
    });
    menu.executa("mnuPontoVenda");
    EXPECT_TRUE(tillModal);
    EXPECT_TRUE(maximizada);
    EXPECT_TRUE(gerenteSobreATela);
    // Withdrawals add up in the same register row: 30.00 from the menu and 20.00 from the till.
    EXPECT_EQ(db.scalar("SELECT sangria FROM tab_controle_caixa").toString(), "50.00");
    // Qt destroys children with their parent, so a manager dialog left under the till could be
    // lost with it. It must belong to the main window once the till has closed.
    EXPECT_EQ(menu.FrmGerencia->parentWidget(), &menu);

    // Closing, without the receipt; a second closing says it is closed.
    d.yesNo.enqueue(true);
    // The first answer confirms the closing, the second declines the receipt.
    d.yesNo.enqueue(false);
    menu.executa("mnuFechamento");
    EXPECT_EQ(db.scalar("SELECT condicao_caixa FROM tab_controle_caixa").toString(), "FECHADO");
    menu.executa("mnuFechamento");
    EXPECT_EQ(d.messageTexts().last(), "O Caixa já está fechado");
    menu.executa("mnuRetirada");
    // ANA still lacks the right for withdrawals, yet the message is about the register: a closed
    // register is reported ahead of the missing right.
    EXPECT_EQ(d.messageTexts().last(), "O Caixa esta fechado, não é possivel fazer retirada de dinheiro");
}

TEST(Screens, AFailingMenuCommandIsShownAndTheWindowGoesOn)
{
    TempHome home;
    auto scripted = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs& d = *scripted;
    // Default settings are enough: PreparaBanco() is not called, and the commands below throw
    // before doing any work.
    TfrmMenu menu(DbSettings{}, nullptr, std::move(scripted));
    struct Caso {
        std::function<void()> comando;
        QString mensagem;
    };
    // One case for each kind of failure: a DbError shows its own text, another std::exception
    // shows a general sentence with what() in brackets below it, and a thrown value of any other
    // type shows the general sentence alone.
    const QList<Caso> casos = {
        {[] { throw DbError("O registro está em uso por outro computador; tente de novo", 1205); },
         "O registro está em uso por outro computador; tente de novo"},
        {[] { throw std::runtime_error("vector::_M_range_check"); },
         "Ocorreu um erro inesperado; a operação não foi concluída.\n(vector::_M_range_check)"},
        {[] { throw 42; }, "Ocorreu um erro inesperado; a operação não foi concluída."},
    };
    for (const Caso& k : casos) {
        // Registering the same name again replaces the previous command, so each pass runs its own
        // failure. mnuSair suits this because it needs no right, and no user is logged in here.
        menu.registra("mnuSair", k.comando);
        menu.AplicaPermissoes();
        ASSERT_TRUE(menu.acao("mnuSair")->isEnabled());
        // Cleared so that the count of one below refers to this command alone.
        d.messages.clear();
        // Goes through the action as a menu click would. The exception has to be caught on the
        // way, since one that escaped would fail the test; the next pass then shows that the
        // window still works.
        menu.acao("mnuSair")->trigger();
        ASSERT_EQ(d.messages.size(), 1) << k.mensagem.toStdString();
        EXPECT_EQ(d.messages[0].text, k.mensagem);
        EXPECT_EQ(d.messages[0].icon, MessageIcon::Error);
    }
}
