#include "registers/screens/TfrmCadastroBase.h"

#include "common/Dialogs.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

TfrmCadastroBase::TfrmCadastroBase(Dialogs& dialogs, const QString& objeto, const QString& titulo,
                                   const QStringList& colunas, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs)
{
    setObjectName(objeto);
    setWindowTitle(titulo);
    abas_ = new QTabWidget(this);
    abas_->setObjectName("pcCadastro");

    auto* pesquisa = new QWidget(abas_);
    pesquisa->setObjectName("tsPesquisa");
    layoutPesquisa_ = new QVBoxLayout(pesquisa);
    auto* linhaBusca = new QHBoxLayout;
    txtValorPesquisa = Campos::texto(pesquisa, "txtValorPesquisa", 0, Campos::Maiusculas);
    txtValorPesquisa->setPlaceholderText("Digite para pesquisar (F9)");
    linhaBusca->addWidget(new QLabel("Pesquisar:", pesquisa));
    linhaBusca->addWidget(txtValorPesquisa, 1);
    layoutPesquisa_->addLayout(linhaBusca);
    model_ = new QStandardItemModel(this);
    model_->setHorizontalHeaderLabels(colunas);
    grdPesquisa = new QTableView(pesquisa);
    grdPesquisa->setObjectName("grdPesquisa");
    grdPesquisa->setModel(model_);
    grdPesquisa->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdPesquisa->setSelectionMode(QAbstractItemView::SingleSelection);
    grdPesquisa->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdPesquisa->verticalHeader()->hide();
    grdPesquisa->horizontalHeader()->setStretchLastSection(true);
    grdPesquisa->installEventFilter(this);
    layoutPesquisa_->addWidget(grdPesquisa, 1);
    abas_->addTab(pesquisa, "PESQUISA");

    paginaCadastro_ = new QWidget(abas_);
    paginaCadastro_->setObjectName("tsCadastro");
    abas_->addTab(paginaCadastro_, "CADASTRO");

    btnNovo = new QPushButton("&NOVO", this);
    btnAlterar = new QPushButton("&ALTERAR", this);
    btnGravar = new QPushButton("&GRAVAR", this);
    btnCancelar = new QPushButton("&CANCELAR", this);
    btnExcluir = new QPushButton("&EXCLUIR", this);
    btnSair = new QPushButton("&Sair", this);
    auto* botoes = new QHBoxLayout;
    const QList<std::pair<QPushButton*, const char*>> nomes = {{btnNovo, "btnNovo"},         {btnAlterar, "btnAlterar"},
                                                               {btnGravar, "btnGravar"},     {btnCancelar, "btnCancelar"},
                                                               {btnExcluir, "btnExcluir"},   {btnSair, "btnSair"}};
    for (const auto& [b, n] : nomes) {
        b->setObjectName(n);
        b->setAutoDefault(false);
        b->setMinimumHeight(34);
        botoes->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(abas_, 1);
    layout->addLayout(botoes);

    connect(txtValorPesquisa, &QLineEdit::textChanged, this, &TfrmCadastroBase::pesquisa);
    connect(grdPesquisa, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        bool escolhida = false;
        if (i.row() >= 0 && i.row() < chaves_.size() &&
            !Guarda::executa(dialogs_, [&] { escolhida = escolheParaQuemChamou(chaves_[i.row()]); }))
            return;
        if (escolhida)
            return;
        escolheLinha(i.row(), true);
    });
    connect(btnNovo, &QPushButton::clicked, this, &TfrmCadastroBase::btnNovoClick);
    connect(btnAlterar, &QPushButton::clicked, this, &TfrmCadastroBase::btnAlterarClick);
    connect(btnGravar, &QPushButton::clicked, this, &TfrmCadastroBase::btnGravarClick);
    connect(btnCancelar, &QPushButton::clicked, this, &TfrmCadastroBase::btnCancelarClick);
    connect(btnExcluir, &QPushButton::clicked, this, &TfrmCadastroBase::btnExcluirClick);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    resize(1000, 640);
}

void TfrmCadastroBase::abrePesquisa()
{
    abas_->setCurrentIndex(0);
    txtValorPesquisa->setFocus();
}

void TfrmCadastroBase::abreCadastro()
{
    abas_->setCurrentIndex(1);
}

void TfrmCadastroBase::pesquisa(const QString& texto)
{
    Guarda::executa(dialogs_, [&] { mostraLinhas(buscaLinhas(texto)); });
}

void TfrmCadastroBase::mostraLinhas(const QList<Linha>& linhas)
{
    model_->removeRows(0, model_->rowCount());
    chaves_.clear();
    for (const Linha& l : linhas) {
        QList<QStandardItem*> itens;
        for (const QString& t : l.textos) {
            auto* item = new QStandardItem(t);
            if (numericas_.contains(static_cast<int>(itens.size())))
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            itens << item;
        }
        model_->appendRow(itens);
        chaves_ << l.chave;
    }
}

void TfrmCadastroBase::ajustaGrade(int colunaLarga, const QList<int>& numericas)
{
    numericas_ = numericas;
    QHeaderView* h = grdPesquisa->horizontalHeader();
    h->setStretchLastSection(false);
    h->setSectionResizeMode(QHeaderView::ResizeToContents);
    h->setSectionResizeMode(colunaLarga, QHeaderView::Stretch);
}

void TfrmCadastroBase::escolheLinha(int row, bool alterar)
{
    if (row < 0 || row >= chaves_.size() || estado_ != Estado::Navegando)
        return;
    chave_ = chaves_[row];
    if (!Guarda::executa(dialogs_, [this] { carregaRegistro(chave_); }))
        return;
    abreCadastro();
    setEstado(Estado::Navegando);
    if (alterar)
        btnAlterarClick();
}

void TfrmCadastroBase::setEstado(Estado e)
{
    estado_ = e;
    const bool editando = e != Estado::Navegando;
    habilitaCampos(editando);
    btnNovo->setEnabled(!editando);
    btnAlterar->setEnabled(!editando && chave_.isValid());
    btnGravar->setEnabled(editando);
    btnCancelar->setEnabled(editando);
    btnExcluir->setEnabled(e == Estado::Alterando);
}

void TfrmCadastroBase::btnNovoClick()
{
    chave_ = QVariant();
    limpaCampos();
    preencheInclusao();
    abreCadastro();
    setEstado(Estado::Incluindo);
    if (QWidget* w = primeiroCampoInclusao())
        w->setFocus();
}

void TfrmCadastroBase::btnAlterarClick()
{
    if (!chave_.isValid()) {
        dialogs_.info("Nenhum registro selecionado para alteração!");
        setEstado(Estado::Navegando);
        return;
    }
    abreCadastro();
    setEstado(Estado::Alterando);
    if (QWidget* w = primeiroCampoAlteracao())
        w->setFocus();
}

void TfrmCadastroBase::btnGravarClick()
{
    if (estado_ == Estado::Navegando)
        return;
    QVariant chave;
    if (!Guarda::executa(dialogs_, [&] { chave = gravaRegistro(estado_ == Estado::Incluindo ? QVariant() : chave_); }))
        return;
    if (!chave.isValid())
        return;
    chave_ = chave;
    // Stored: a failure to read it back is shown and the screen still leaves the edit.
    Guarda::executa(dialogs_, [this] { carregaRegistro(chave_); });
    setEstado(Estado::Navegando);
    pesquisa(txtValorPesquisa->text());
}

void TfrmCadastroBase::btnCancelarClick()
{
    if (chave_.isValid())
        Guarda::executa(dialogs_, [this] { carregaRegistro(chave_); });
    else
        limpaCampos();
    setEstado(Estado::Navegando);
}

void TfrmCadastroBase::btnExcluirClick()
{
    if (!chave_.isValid()) {
        dialogs_.info("Nenhum registro selecionado para exclusão!");
        setEstado(Estado::Navegando);
        return;
    }
    bool excluido = false;
    if (!Guarda::executa(dialogs_, [&] { excluido = excluiRegistro(chave_); }))
        return;
    if (!excluido)
        return;
    chave_ = QVariant();
    limpaCampos();
    setEstado(Estado::Navegando);
    pesquisa(txtValorPesquisa->text());
}

bool TfrmCadastroBase::eventFilter(QObject* o, QEvent* e)
{
    if (o == grdPesquisa && e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            escolheLinha(grdPesquisa->currentIndex().row(), false);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TfrmCadastroBase::keyPressEvent(QKeyEvent* e)
{
    const bool naPesquisa = abas_->currentIndex() == 0;
    switch (e->key()) {
    case Qt::Key_F9: {
        abrePesquisa();
        QPalette p = txtValorPesquisa->palette();
        p.setColor(QPalette::Base, QToolTip::palette().color(QPalette::ToolTipBase));
        txtValorPesquisa->setPalette(p);
        return;
    }
    case Qt::Key_Down:
        if (naPesquisa && txtValorPesquisa->hasFocus()) {
            grdPesquisa->setFocus();
            if (model_->rowCount() > 0 && !grdPesquisa->currentIndex().isValid())
                grdPesquisa->selectRow(0);
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!naPesquisa) {
            if (estado_ == Estado::Navegando && chave_.isValid()) {
                btnAlterarClick();
                return;
            }
            focusNextChild();
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(e);
}
