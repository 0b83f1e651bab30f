/*
 * Builds the main window from the tables in Comandos and runs its commands by name. Menu items and
 * the side buttons that carry a command go through executa(), which finds the function in
 * registrados_ and runs it under Guarda. FormCreate() hands the login dialog to the start-up logic
 * before the window is shown, and FormShow() fills in the texts, logo and permissions after the
 * first show. The window refuses to close until saindo_ is set, by "Sair" or by the closing
 * channel.
 */
#include "shell/screens/TfrmMenu.h"

#include "common/IniFile.h"
#include "common/Paths.h"
#include "common/screens/Guarda.h"
#include "db/Upgrade.h"
#include "maintenance/CanalFechamento.h"
#include "maintenance/ConfigBackup.h"
#include "shell/Comandos.h"
#include "shell/Exportacao.h"
#include "shell/Ferramentas.h"
#include "session/Gerencia.h"
#include "shell/Lancadores.h"
#include "printing/screens/SaidaQt.h"
#include "printing/screens/TFrmImpressao.h"
#include "printing/screens/TFrmRede.h"
#include "printing/screens/TfrmConfiguracoes.h"
#include "printing/screens/TfrmTipoImpressao.h"
#include "session/Usuarios.h"
#include "session/screens/TFrmGerencia.h"
#include "shell/screens/TfrmLogin.h"
#include "shell/screens/TfrmPermissoes.h"
#include "shell/screens/TfrmUsuario.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenuBar>
#include <QSet>
#include <QShortcut>
#include <QUrl>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

using ImprimeCaixaFn = std::function<void(const QString&, const QString&)>;

// The window owns the Dialogs it is given, or makes a QtDialogs of its own. Members are
// initialised in the order the header declares them, so ctx_, dialogsProprio_, dialogs_ and clock_
// must stay declared before logica_, which receives them here.
TfrmMenu::TfrmMenu(DbSettings settings, QWidget* parent, std::unique_ptr<Dialogs> dialogs)
    : QMainWindow(parent),
      dialogsProprio_(dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>(this)),
      dialogs_(*dialogsProprio_),
      logica_(ctx_, dialogs_, clock_, std::move(settings))
{
    setObjectName("frmMenu");
    setWindowTitle("ZEL");
    // Minimise and maximise, no close button: the program ends through "Sair".
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    gerencia_ = std::make_unique<Gerencia>(logica_.conexao(), ctx_, dialogs_);
    FrmGerencia = new TFrmGerencia(*gerencia_, this);
    // Gerencia does not know the dialog class: it hands a pending action to this callback, which
    // moves it on to FrmGerencia.
    gerencia_->setSolicitante([this](Gerencia::AcaoPendente acao) { FrmGerencia->Solicita(std::move(acao)); });
    frmConfiguracoes = new TfrmConfiguracoes(logica_.conexao(), this);
    // These four calls depend on their order: montaTela() fills botoes_, montaMenu() fills acoes_
    // and menus_, registraComandos() fills registrados_, and AplicaPermissoes() reads all of them.
    montaTela();
    montaMenu();
    registraComandos();
    AplicaPermissoes();
}

// Defined here, not in the header, because the header only forward-declares Gerencia and the
// unique_ptr needs the complete type to delete it.
TfrmMenu::~TfrmMenu() = default;

void TfrmMenu::montaTela()
{
    auto* central = new QWidget(this);
    central->setObjectName("pnlCentral");
    auto* root = new QHBoxLayout(central);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The column of buttons on the left edge.
    auto* left = new QFrame(central);
    left->setObjectName("pnlBotoes");
    left->setFrameShape(QFrame::StyledPanel);
    left->setFixedWidth(240);
    left->setStyleSheet("#pnlBotoes { background: #24435c; } #pnlBotoes QPushButton { text-align: left; "
                        "padding-left: 12px; font-size: 11pt; }");
    auto* col = new QVBoxLayout(left);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(8);
    // The table decides which buttons exist, while the code after the loop decides where they go.
    // A new row in the table also needs a place in the layout below.
    for (const auto& def : Comandos::botoes()) {
        auto* b = new QPushButton(QString::fromUtf8(def.titulo), left);
        b->setObjectName(def.nome);
        b->setMinimumHeight(44);
        botoes_.insert(def.nome, b);
        const QString comando = def.comando;
        // A button without a command gets no link to executa(); it needs its own connection, as
        // btnMinimizar has below.
        if (comando.isEmpty())
            continue;
        connect(b, &QPushButton::clicked, this, [this, comando] { executa(comando); });
    }
    // value() gives null for an unknown name and the pointers are used below without a check, so
    // the table must hold these names exactly.
    btnMinimizar = botoes_.value("btnMinimizar");
    btnVendas = botoes_.value("btnVendas");
    btnClientes = botoes_.value("btnClientes");
    btnOrcamento = botoes_.value("btnOrcamento");
    btnEstoque = botoes_.value("btnEstoque");
    btnProdutos = botoes_.value("btnProdutos");
    btnBackup = botoes_.value("btnBackup");
    btnSair = botoes_.value("btnSair");
    btnMinimizar->setToolTip("Minimizar");
    // Replaces the height of 44 set in the loop; this button is meant to be lower than the others.
    btnMinimizar->setMinimumHeight(28);
    col->addWidget(btnMinimizar);
    col->addSpacing(12);
    for (QPushButton* b : {btnVendas, btnClientes, btnOrcamento, btnEstoque, btnProdutos, btnBackup})
        col->addWidget(b);
    col->addStretch();
    col->addWidget(btnSair);
    // Connected directly, so minimising does not depend on a registered command or a permission.
    connect(btnMinimizar, &QPushButton::clicked, this, &TfrmMenu::btnMinimizarClick);

    // The picture of the program and the version.
    auto* centre = new QFrame(central);
    centre->setObjectName("pnlImagem");
    centre->setStyleSheet("#pnlImagem { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                          "stop:0 #f4f7fa, stop:1 #d9e4ee); }");
    auto* cv = new QVBoxLayout(centre);
    cv->addStretch();
    auto* picture = new QLabel("Balcora", centre);
    picture->setObjectName("lblImagem");
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet("color: #24435c; font-size: 56pt; font-weight: bold;");
    auto* subtitle = new QLabel("Gestão comercial e ponto de venda", centre);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setStyleSheet("color: #4a6a84; font-size: 14pt;");
    cv->addWidget(picture);
    cv->addWidget(subtitle);

    // The issuer's logo, hidden until the issuer asks for it.
    Panel1 = new QFrame(centre);
    Panel1->setObjectName("Panel1");
    auto* pv = new QVBoxLayout(Panel1);
    DBImage1 = new QLabel(Panel1);
    DBImage1->setObjectName("DBImage1");
    DBImage1->setAlignment(Qt::AlignCenter);
    // This maximum is also the target size MostraLogotipo() scales to. The label's own scaling is
    // off because it would stretch the picture without keeping its proportions.
    DBImage1->setMaximumSize(320, 200);
    DBImage1->setScaledContents(false);
    pv->addWidget(DBImage1, 0, Qt::AlignCenter);
    Panel1->setVisible(false);
    cv->addWidget(Panel1, 0, Qt::AlignCenter);
    cv->addStretch();
    Label1 = new QLabel(centre);
    Label1->setObjectName("Label1");
    Label1->setAlignment(Qt::AlignRight);
    Label1->setStyleSheet("color: #24435c; font-size: 10pt; padding: 6px;");
    cv->addWidget(Label1);

    root->addWidget(left);
    root->addWidget(centre, 1);
    setCentralWidget(central);

    // Status bar: "Usuário:" name, "Cargo:" role, "PC:" computer.
    auto* sb = new QStatusBar(this);
    sb->setObjectName("sbMenuInicial");
    lblUsuario = new QLabel(sb);
    lblUsuario->setObjectName("lblUsuario");
    lblCargo = new QLabel(sb);
    lblCargo->setObjectName("lblCargo");
    lblPC = new QLabel(sb);
    lblPC->setObjectName("lblPC");
    sb->addWidget(new QLabel("Usuário:", sb));
    sb->addWidget(lblUsuario, 2);
    sb->addWidget(new QLabel("Cargo:", sb));
    sb->addWidget(lblCargo, 1);
    sb->addWidget(new QLabel("PC:", sb));
    sb->addWidget(lblPC, 1);
    setStatusBar(sb);
    resize(1024, 700);
}

bool TfrmMenu::FormCreate()
{
    // The start-up logic calls this back when it wants a login. exec() blocks until the dialog
    // closes, and the answer is false when the user asked to end the program.
    const auto inicio = logica_.FormCreate([this] {
        TfrmLogin login(logica_.conexao(), ctx_, dialogs_, mail_, clock_, this);
        login.exec();
        return !login.encerrar();
    });
    // When the start-up ends the program, the closing channel is not started.
    if (inicio == MenuPrincipal::Inicio::Encerrar)
        return false;
    IniciaCanal();
    return true;
}

void TfrmMenu::IniciaCanal()
{
    // A second call must not start another server.
    if (canal_)
        return;
    auto* canal = new CanalFechamento::Servidor([this] { return ocupado(); },
                                                [this] {
                                                    // Set before quit(), since quitting may ask the
                                                    // windows to close and closeEvent() refuses while
                                                    // this is false.
                                                    saindo_ = true;
                                                    QApplication::quit();
                                                },
                                                this);
    canal->inicia();
    canal_ = canal;
}

bool TfrmMenu::ocupado() const
{
    // A modal dialog runs its own event loop, so the channel can ask in the middle of one. A long
    // operation counts as busy only while it keeps an override cursor set.
    return QApplication::activeModalWidget() != nullptr || QApplication::overrideCursor() != nullptr;
}

void TfrmMenu::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // A window can get several show events, for instance when it is hidden and shown again; the
    // flag keeps FormShow() to the first. The zero timer puts it off until control is back in the
    // event loop, so its messages do not appear from inside the show event.
    if (!mostrado_) {
        mostrado_ = true;
        QTimer::singleShot(0, this, &TfrmMenu::FormShow);
    }
}

// The guarded steps are separate, so an error in one is shown and the rest of the window is still
// filled in.
void TfrmMenu::FormShow()
{
    Label1->setText(logica_.textoVersao());
    Guarda::executa(dialogs_, [this] { logica_.FormShow(); });
    // Without an open connection this step is skipped, which spares the user a further error
    // message.
    if (logica_.conexao().isOpen())
        Guarda::executa(dialogs_, [this] { frmConfiguracoes->TipoAmbiente(); });
    // The constructor's call came before the login, so the enabled states are worked out again
    // from the current context.
    AplicaPermissoes();
    lblUsuario->setText(ctx_.USUARIO);
    lblCargo->setText(ctx_.CARGO);
    lblPC->setText(ctx_.NOME_PC);
    MostraLogotipo();
}

void TfrmMenu::AtualizaEmitente()
{
    // Guarded one by one: if the issuer's data cannot be read, the logo file is still tried.
    Guarda::executa(dialogs_, [this] { logica_.CarregaEmitente(); });
    Guarda::executa(dialogs_, [this] { logica_.CarregaLogotipoArquivo(); });
    MostraLogotipo();
}

void TfrmMenu::MostraLogotipo()
{
    // Stays null when no logo is wanted or when the file or the bytes cannot be decoded; the panel
    // is then hidden, whatever picture the label still holds.
    QPixmap logo;
    if (ctx_.mostraLogotipo) {
        // A file path takes precedence over the image bytes held in the context.
        if (!ctx_.caminhoLogotipo.isEmpty())
            logo.load(ctx_.caminhoLogotipo);
        else
            logo.loadFromData(ctx_.logotipo);
    }
    // Fits the logo inside the label's 320 x 200 maximum: a 640 x 200 picture becomes 320 x 100.
    // Smaller ones are enlarged, so 80 x 50 becomes 320 x 200.
    if (!logo.isNull())
        DBImage1->setPixmap(logo.scaled(DBImage1->maximumSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    Panel1->setVisible(ctx_.mostraLogotipo && !logo.isNull());
}

bool TfrmMenu::liberado(const char* flag) const
{
    // An empty flag means that no permission is needed.
    return qstrlen(flag) == 0 || ctx_.temPermissao(flag);
}

void TfrmMenu::AplicaPermissoes()
{
    // A menu item is enabled when its command is part of the program, its flag is granted and
    // so are the flags of the menus it sits in (their keys must not reach past a closed menu).
    QHash<QString, bool> menuLiberado;
    for (const auto& m : Comandos::menus()) {
        const QString caminho = m.caminho;
        // The parent path drops the last part: "Cadastros/Clientes" gives "Cadastros", and
        // "Cadastros" gives an empty string. Parents must come before their sub-menus in the
        // table, because a parent not yet entered counts as open through the default of true.
        const QString pai = caminho.section('/', 0, -2);
        menuLiberado.insert(caminho, liberado(m.permissao) && (pai.isEmpty() || menuLiberado.value(pai, true)));
    }
    for (const auto& c : Comandos::comandos()) {
        const QString menu = c.menu;
        const bool ok = registrados_.contains(c.nome) && liberado(c.permissao) &&
                        (menu.isEmpty() || menuLiberado.value(menu, true));
        // montaMenu() makes an action for each row of this same table, so the lookup finds one;
        // calling this before montaMenu() would dereference null.
        acoes_.value(c.nome)->setEnabled(ok);
    }
    // A menu is open when its flag is granted and something inside it can be used; sub-menus
    // come after their parents in the table, so they are settled first going backwards.
    const auto& menus = Comandos::menus();
    for (auto it = menus.crbegin(); it != menus.crend(); ++it) {
        QMenu* menu = menus_.value(it->caminho);
        // A sub-menu appears among its parent's actions through its own menuAction, so its state
        // has to be final before the parent is examined. Separators do not count, and a menu with
        // no usable item is disabled even when its flag is granted.
        bool algum = false;
        for (QAction* a : menu->actions())
            algum = algum || (!a->isSeparator() && a->isEnabled());
        menu->menuAction()->setEnabled(liberado(it->permissao) && algum);
    }
    for (const auto& b : Comandos::botoes()) {
        if (qstrlen(b.comando) == 0)
            continue;
        // The flags of the menus are not looked at for a button; its own flag and a registered
        // command decide. On a click, executa() still checks the state of the menu action.
        botoes_.value(b.nome)->setEnabled(registrados_.contains(b.comando) && liberado(b.permissao));
    }
}

void TfrmMenu::BackupAutomatico()
{
    // A failure was shown; the program still ends.
    Guarda::executa(dialogs_, [this] { ::BackupAutomatico::Executa(logica_.conexao(), dialogs_, clock_); });
}

void TfrmMenu::btnSairClick()
{
    // Runs before saindo_ is set, so the window still refuses to close while the backup is
    // working.
    BackupAutomatico();
    saindo_ = true;
    QApplication::quit();
}

void TfrmMenu::btnMinimizarClick()
{
    showMinimized();
}

void TfrmMenu::closeEvent(QCloseEvent* e)
{
    // Leaving out the close button does not stop close requests from the keyboard or the system;
    // they arrive here and are ignored until the program is really ending.
    if (saindo_)
        e->accept();
    else
        e->ignore();
}

void TfrmMenu::FormDestroy()
{
    logica_.FormDestroy();
}

void TfrmMenu::montaMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName("mnuPrincipal");
    // The menus are first created without a place, so that coloca() can look up a parent by its
    // path whatever the order of the commands.
    for (const auto& m : Comandos::menus()) {
        auto* menu = new QMenu(QString(m.caminho).section('/', -1), this);
        menu->setObjectName(m.nome);
        menu->menuAction()->setObjectName(QString(m.nome) + "Acao");
        menus_.insert(m.caminho, menu);
    }
    // Menus and sub-menus take their place where the table first reaches them.
    QSet<QString> colocados;
    // Places a menu after its parents: for "Cadastros/Clientes" it first puts "Cadastros" on the
    // bar, then "Clientes" inside it. The set stops a menu from being added twice, and the empty
    // path ends the recursion. It is a std::function because a lambda cannot call itself by name.
    // A menu that no command leads to is never placed.
    std::function<void(const QString&)> coloca = [&](const QString& caminho) {
        if (caminho.isEmpty() || colocados.contains(caminho))
            return;
        const QString pai = caminho.section('/', 0, -2);
        coloca(pai);
        if (pai.isEmpty())
            bar->addMenu(menus_.value(caminho));
        else
            menus_.value(pai)->addMenu(menus_.value(caminho));
        colocados.insert(caminho);
    };
    for (const auto& c : Comandos::comandos()) {
        const QString titulo = QString::fromUtf8(c.titulo);
        QAction* a = nullptr;
        // A command without a menu becomes an item directly on the bar.
        if (qstrlen(c.menu) == 0) {
            a = bar->addAction(titulo);
        } else {
            coloca(c.menu);
            a = menus_.value(c.menu)->addAction(titulo);
        }
        a->setObjectName(c.nome);
        if (qstrlen(c.atalho) > 0) {
            // "Sair" shares Ctrl+S with "Suprimento", which comes first and keeps the key.
            if (QLatin1String(c.nome) != QLatin1String(Comandos::kAtalhoSomenteExibido))
                a->setShortcut(QKeySequence(QString::fromLatin1(c.atalho)));
        }
        // The lambda outlives this loop, so it keeps its own copy of the name, and the function is
        // looked up at click time. Commands may therefore be registered after the menu is built.
        const QString nome = c.nome;
        connect(a, &QAction::triggered, this, [this, nome] { executa(nome); });
        acoes_.insert(c.nome, a);
    }
    // F1 opens the sub-menu "Clientes".
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, [this] {
        QMenu* clientes = menus_.value("Cadastros/Clientes");
        if (clientes && clientes->menuAction()->isEnabled() && menus_.value("Cadastros")->menuAction()->isEnabled())
            clientes->popup(mapToGlobal(QPoint(40, menuBar()->height())));
    });
}

void TfrmMenu::registra(const QString& comando, std::function<void()> acao)
{
    // Registering a name again replaces its earlier function. The menu item changes state only at
    // the next AplicaPermissoes(), which FormShow() calls; code that registers later must call it
    // itself.
    registrados_.insert(comando, std::move(acao));
}

void TfrmMenu::executa(const QString& comando)
{
    const auto it = registrados_.constFind(comando);
    // A name that nobody registered is ignored without a message.
    if (it == registrados_.constEnd())
        return;
    QAction* a = acoes_.value(comando);
    // Buttons and direct callers come through here too, so the permission shown in the menu also
    // holds for them. A registered command with no menu action runs without this check.
    if (a && !a->isEnabled())
        return;
    Guarda::executa(dialogs_, it.value());
}

bool TfrmMenu::Imprime(const QString& tipo, const QString& chave)
{
    // Also left in the shared context, where it stays after the dialog closes.
    ctx_.TIPO_IMPRESSAO = tipo;
    // The three locals build on one another: the chooser uses the output and the dialog uses the
    // chooser. They are destroyed in reverse order, so the dialog goes first.
    Impressao::SaidaQt saida(this);
    Impressao::Seletor seletor(logica_.conexao(), dialogs_, saida, ctx_.NOME_PC, catalogo_);
    TFrmImpressao tela(seletor, tipo, chave, this);
    tela.exec();
    return tela.impresso();
}

void TfrmMenu::registraComandos()
{
    registra("mnuSair", [this] { btnSairClick(); });
    registra("mnuTipoImpressao", [this] {
        TfrmTipoImpressao tela(logica_.conexao(), dialogs_, ctx_.NOME_PC, GetDefaultPrinterName(), this);
        tela.exec();
    });
    registra("mnuRede", [this] {
        TFrmRede tela(this);
        tela.exec();
    });
    registra("mnuUsuario", [this] {
        // The users screen selects percentual_desconto as soon as it is built, so this upgrade
        // step has to run first.
        Upgrade::AdicionaPercentualDesconto(logica_.conexao());
        TfrmUsuario usuarios(logica_.conexao(), dialogs_, this);
        usuarios.exec();
    });
    registra("mnuPermissoes", [this] {
        // The context names the current action only while the screen is open; exec() blocks, so it
        // is cleared once the user leaves. The id 0 below asks for the list of users.
        ctx_.ACAO = "Permissões";
        TfrmPermissoes permissoes(logica_.conexao(), dialogs_, 0, this);
        permissoes.exec();
        ctx_.ACAO.clear();
    });
    // Builds a new IniFile on each use, so a change in the settings file takes effect at the next
    // click without a restart.
    const auto conf = [] { return IniFile(Paths::settingsFile()); };
    registra("mnuCalculadora", [conf] { Lancadores::inicia(Lancadores::calculadora(conf())); });
    registra("mnuBlocoNotas", [conf] { Lancadores::inicia(Lancadores::editor(conf())); });
    registra("mnuSuporte", [conf] {
        // With no support address the command does nothing. fromUserInput() also accepts an
        // address written without its scheme.
        const QString endereco = Lancadores::enderecoSuporte(conf());
        if (!endereco.isEmpty())
            QDesktopServices::openUrl(QUrl::fromUserInput(endereco));
    });
    // The lambdas keep a reference to the table row, so atualizacoes() must return a table that
    // lives as long as the window, not a temporary.
    for (const auto& item : Ferramentas::atualizacoes())
        registra(item.comando, [this, &item] { Ferramentas::AtualizaTodosProdutos(logica_.conexao(), dialogs_, item); });
    registra("mnuZerarEstoque", [this] { Ferramentas::ZeraEstoque(logica_.conexao(), dialogs_); });
    registra("mnuVerificacao", [this] { Ferramentas::VerificacaoDados(logica_.conexao(), dialogs_); });
    // The same lifetime rule holds for this table. The callback passed to Executa opens a file
    // with the desktop's default program and reports whether that worked.
    for (const auto& item : Exportacao::itens())
        registra(item.comando, [this, &item] {
            Exportacao::Executa(logica_.conexao(), dialogs_, clock_, item, [](const QString& path) {
                return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
            });
        });
}
