#include "shell/screens/TfrmMenu.h"

#include "common/Errors.h"
#include "shell/screens/TfrmLogin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

TfrmMenu::TfrmMenu(DbSettings settings, QWidget* parent)
    : QMainWindow(parent), dialogs_(this), logica_(ctx_, dialogs_, clock_, std::move(settings))
{
    setObjectName("frmMenu");
    setWindowTitle("ZEL");
    // Minimise and maximise, no close button: the program ends through "Sair".
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    montaTela();
}

TfrmMenu::~TfrmMenu() = default;

QPushButton* TfrmMenu::botao(const QString& name, const QString& caption)
{
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    b->setMinimumHeight(44);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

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
    btnMinimizar = botao("btnMinimizar", "Minimizar");
    btnMinimizar->setToolTip("Minimizar");
    btnMinimizar->setMinimumHeight(28);
    btnVendas = botao("btnVendas", "&Vendas");
    btnClientes = botao("btnClientes", "Cadastro &Clientes");
    btnOrcamento = botao("btnOrcamento", "&Orcamento");
    btnEstoque = botao("btnEstoque", "&Estoque");
    btnProdutos = botao("btnProdutos", "Cadastro &Produtos");
    btnBackup = botao("btnBackup", "&Backup e Restauração");
    btnSair = botao("btnSair", "&Sair");
    col->addWidget(btnMinimizar);
    col->addSpacing(12);
    for (QPushButton* b : {btnVendas, btnClientes, btnOrcamento, btnEstoque, btnProdutos, btnBackup})
        col->addWidget(b);
    col->addStretch();
    col->addWidget(btnSair);
    connect(btnSair, &QPushButton::clicked, this, &TfrmMenu::btnSairClick);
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
    const auto inicio = logica_.FormCreate([this] {
        TfrmLogin login(logica_.conexao(), ctx_, dialogs_, mail_, clock_, this);
        login.exec();
        return !login.encerrar();
    });
    return inicio != MenuPrincipal::Inicio::Encerrar;
}

void TfrmMenu::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (!mostrado_) {
        mostrado_ = true;
        QTimer::singleShot(0, this, &TfrmMenu::FormShow);
    }
}

void TfrmMenu::FormShow()
{
    Label1->setText(logica_.textoVersao());
    logica_.FormShow();
    AplicaPermissoes();
    lblUsuario->setText(ctx_.USUARIO);
    lblCargo->setText(ctx_.CARGO);
    lblPC->setText(ctx_.NOME_PC);
    QPixmap logo;
    if (ctx_.mostraLogotipo) {
        if (!ctx_.caminhoLogotipo.isEmpty())
            logo.load(ctx_.caminhoLogotipo);
        else
            logo.loadFromData(ctx_.logotipo);
    }
    if (!logo.isNull())
        DBImage1->setPixmap(logo.scaled(DBImage1->maximumSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    Panel1->setVisible(ctx_.mostraLogotipo && !logo.isNull());
}

void TfrmMenu::AplicaPermissoes()
{
    // Each button follows its flag once its screen is part of the program; until then it stays
    // disabled.
    struct Regra {
        QPushButton* botao;
        const char* flag;  // empty: no flag
        bool telaDisponivel;
    };
    const Regra regras[] = {
        {btnVendas, "", false},
        {btnClientes, "cad_clientes", false},
        {btnOrcamento, "", false},
        {btnEstoque, "cad_produtos", false},
        {btnProdutos, "cad_produtos", false},
        {btnBackup, "cad_ferramentas", false},
    };
    for (const Regra& r : regras)
        r.botao->setEnabled(r.telaDisponivel && (qstrlen(r.flag) == 0 || ctx_.temPermissao(r.flag)));
}

void TfrmMenu::BackupAutomatico() {}

void TfrmMenu::btnSairClick()
{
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
    if (saindo_)
        e->accept();
    else
        e->ignore();
}

void TfrmMenu::FormDestroy()
{
    logica_.FormDestroy();
}
