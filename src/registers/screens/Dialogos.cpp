#include "registers/screens/Dialogos.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "db/Database.h"
#include "printing/Formatos.h"
#include "registers/Documentos.h"
#include "registers/Produtos.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

// ---------------------------------------------------------------- shared shape

DialogoDeEscolha::DialogoDeEscolha(QWidget* parent, const QString& objeto, const QString& titulo,
                                   const QStringList& colunas, const char* nomeCaixa)
    : QDialog(parent), qtDialogs_(this), dialogs_(&qtDialogs_)
{
    setObjectName(objeto);
    setWindowTitle(titulo);
    caixa_ = Campos::texto(this, nomeCaixa, 0, Campos::Maiusculas);
    model_ = new QStandardItemModel(this);
    model_->setHorizontalHeaderLabels(colunas);
    grade_ = new QTableView(this);
    grade_->setObjectName("grdPesquisa");
    grade_->setModel(model_);
    grade_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade_->setSelectionMode(QAbstractItemView::SingleSelection);
    grade_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade_->verticalHeader()->hide();
    grade_->horizontalHeader()->setStretchLastSection(true);
    grade_->installEventFilter(this);
    caixa_->installEventFilter(this);
    rodape_ = new QWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caixa_);
    layout->addWidget(grade_, 1);
    layout->addWidget(rodape_);
    resize(900, 520);
    connect(caixa_, &QLineEdit::textChanged, this, [this](const QString& t) {
        procura(t);
        if (model_->rowCount() > 0)
            grade_->selectRow(0);
    });
    connect(grade_, &QTableView::doubleClicked, this, [this] { escolhe(); });
    connect(grade_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) { linhaMudou(i.row()); });
}

bool DialogoDeEscolha::procura(const QString& texto)
{
    return Guarda::executa(*dialogs_, [&] { busca(texto); });
}

int DialogoDeEscolha::linhaAtual() const
{
    const QModelIndex i = grade_->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void DialogoDeEscolha::escolhe()
{
    if (linhaAtual() < 0)
        return;
    escolheu_ = true;
    accept();
}

bool DialogoDeEscolha::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if ((k == Qt::Key_Return || k == Qt::Key_Enter) && (o == grade_ || o == caixa_)) {
            escolhe();
            return true;
        }
        if (k == Qt::Key_Down && o == caixa_) {
            grade_->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void DialogoDeEscolha::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F9) {
        QPalette p = caixa_->palette();
        p.setColor(QPalette::Base, QToolTip::palette().color(QPalette::ToolTipBase));
        caixa_->setPalette(p);
        caixa_->setFocus();
        return;
    }
    QDialog::keyPressEvent(e);
}

// ---------------------------------------------------------------- products

TfrmPesquisaProd::TfrmPesquisaProd(Database& db, bool podeCadastrar, std::function<void()> abreCadastro, QWidget* parent)
    : DialogoDeEscolha(parent, "frmPesquisaProd", "Pesquisar Produto", {"Código", "Descrição", "Preço"},
                       "txtPesquisaProd"),
      db_(db),
      abreCadastro_(std::move(abreCadastro))
{
    auto* painel = new QGroupBox("Informações do Produto", rodape_);
    painel->setObjectName("pnlInformacoes");
    auto* info = new QHBoxLayout(painel);
    lblDescricao = new QLabel(painel);
    lblDescricao->setObjectName("lblDescricao");
    lblPreco = new QLabel(painel);
    lblPreco->setObjectName("lblPreco");
    lblTotal = new QLabel(painel);
    lblTotal->setObjectName("lblTotal");
    info->addWidget(lblDescricao, 1);
    info->addWidget(lblPreco);
    info->addWidget(lblTotal);
    btnCadastrar = new QPushButton("Cadastrar Produto (F4)", rodape_);
    btnCadastrar->setObjectName("btnCadastrar");
    btnCadastrar->setEnabled(podeCadastrar);
    btnCadastrar->setAutoDefault(false);
    auto* sair = new QPushButton("&Sair", rodape_);
    sair->setObjectName("btnSair");
    sair->setAutoDefault(false);
    auto* baixo = new QHBoxLayout(rodape_);
    baixo->setContentsMargins(0, 0, 0, 0);
    baixo->addWidget(painel, 1);
    baixo->addWidget(btnCadastrar);
    baixo->addWidget(sair);
    grade_->horizontalHeader()->setStretchLastSection(false);
    grade_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // The whole code shows: a cashier compares it with the label in hand.
    grade_->horizontalHeader()->resizeSection(0, grade_->fontMetrics().horizontalAdvance(QString(14, '8')) + 16);
    connect(sair, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnCadastrar, &QPushButton::clicked, this, [this] {
        if (abreCadastro_)
            Guarda::executa(dialogs(), abreCadastro_);
        procura(caixa_->text());
    });
}

void TfrmPesquisaProd::showEvent(QShowEvent* e)
{
    DialogoDeEscolha::showEvent(e);
    // A different text is searched by the box's textChanged; the same one is searched here, so a
    // failing search is reported once.
    const bool mesmoTexto = caixa_->text() == textoInicial;
    caixa_->setText(textoInicial);
    if (mesmoTexto)
        procura(textoInicial);
    if (model_->rowCount() > 0)
        grade_->selectRow(0);
    caixa_->setFocus();
}

void TfrmPesquisaProd::setVisible(bool visible)
{
    DialogoDeEscolha::setVisible(visible);
    // The text handed over is kept (the dialog's first focus would select it): what is typed
    // next goes after it.
    if (visible) {
        caixa_->deselect();
        caixa_->end(false);
    }
}

void TfrmPesquisaProd::busca(const QString& texto)
{
    model_->removeRows(0, model_->rowCount());
    precos_.clear();
    QSqlQuery q = Produtos::PesquisaDialogo(db_, texto);
    while (q.next()) {
        auto* preco = new QStandardItem(Formatos::dinheiro(q.value(2)));
        preco->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        model_->appendRow({new QStandardItem(q.value(0).toString()), new QStandardItem(q.value(1).toString()), preco});
        precos_ << (q.value(2).isNull() ? QString("0") : q.value(2).toString());
    }
}

void TfrmPesquisaProd::linhaMudou(int row)
{
    if (row < 0 || row >= precos_.size())
        return;
    const Money preco = Money::fromDb(precos_[row]);
    lblDescricao->setText(model_->item(row, 1)->text());
    lblPreco->setText("R$ " + Formatos::dinheiro(preco.toDb()));
    QString total;
    try {
        total = Formatos::dinheiro(preco.vezes(quantidade).toDb(2));
    } catch (const ValorForaDoLimite&) {
        total = "—";
    }
    lblTotal->setText("Total R$ " + total);
}

void TfrmPesquisaProd::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F4) {
        if (btnCadastrar->isEnabled())
            btnCadastrar->click();
        return;
    }
    DialogoDeEscolha::keyPressEvent(e);
}

QString TfrmPesquisaProd::codigo_produto() const
{
    const int r = linhaAtual();
    return r < 0 ? QString() : model_->item(r, 0)->text();
}

QString TfrmPesquisaProd::descricao() const
{
    const int r = linhaAtual();
    return r < 0 ? QString() : model_->item(r, 1)->text();
}

QString TfrmPesquisaProd::preco() const
{
    const int r = linhaAtual();
    return r < 0 ? QString() : precos_[r];
}

// ---------------------------------------------------------------- customers, suppliers, carriers

TfrmPesquisa::TfrmPesquisa(Database& db, Pesquisa::Modo modo, bool podeCadastrar, std::function<void()> abreCadastro,
                           QWidget* parent)
    : DialogoDeEscolha(parent, "frmPesquisa", "Pesquisa de Clientes",
                       modo == Pesquisa::Modo::Clientes
                           ? QStringList{"Código", "Nome/Razão Social", "CNPJ/CPF", "IE/RG", "Endereço", "Nº", "Bairro",
                                         "Complemento", "CEP", "Cidade", "Estado", "Pessoa"}
                           : QStringList{"Código", "Nome/Razão Social", "CNPJ/CPF", "IE/RG", "Endereço", "Nº", "Bairro",
                                         "Complemento", "CEP", "Cidade", "Estado"},
                       "txtPesquisa"),
      db_(db),
      modo_(modo),
      abreCadastro_(std::move(abreCadastro))
{
    btnCadastrar = new QPushButton("Cadastrar Cliente (F4)", rodape_);
    btnCadastrar->setObjectName("btnCadastrar");
    btnCadastrar->setEnabled(podeCadastrar);
    auto* confirmar = new QPushButton("C&onfirmar", rodape_);
    confirmar->setObjectName("btnConfirmar");
    auto* sair = new QPushButton("&Sair", rodape_);
    sair->setObjectName("btnSair");
    auto* baixo = new QHBoxLayout(rodape_);
    baixo->setContentsMargins(0, 0, 0, 0);
    baixo->addWidget(btnCadastrar);
    baixo->addStretch();
    baixo->addWidget(confirmar);
    baixo->addWidget(sair);
    // The name is what the person looks for: it gets the room, the code only what it needs.
    grade_->horizontalHeader()->resizeSection(0, grade_->fontMetrics().horizontalAdvance("88888888") + 16);
    grade_->horizontalHeader()->resizeSection(1, grade_->fontMetrics().horizontalAdvance(QString(34, 'M')) / 2 + 40);
    for (QPushButton* b : {btnCadastrar, confirmar, sair})
        b->setAutoDefault(false);
    grade_->setColumnWidth(2, 120);
    grade_->setColumnWidth(3, 110);
    grade_->setColumnWidth(7, 100);
    connect(confirmar, &QPushButton::clicked, this, [this] { escolhe(); });
    connect(sair, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnCadastrar, &QPushButton::clicked, this, [this] {
        if (abreCadastro_)
            Guarda::executa(dialogs(), abreCadastro_);
        procura(caixa_->text());
    });
}

void TfrmPesquisa::showEvent(QShowEvent* e)
{
    DialogoDeEscolha::showEvent(e);
    procura(caixa_->text());
    if (model_->rowCount() > 0)
        grade_->selectRow(0);
    caixa_->setFocus();
}

void TfrmPesquisa::busca(const QString& texto)
{
    model_->removeRows(0, model_->rowCount());
    linhas_.clear();
    QSqlQuery q = Pesquisa::Executa(db_, modo_, texto);
    const int colunas = model_->columnCount();
    while (q.next()) {
        QList<QStandardItem*> itens;
        for (int c = 0; c < colunas; ++c)
            itens << new QStandardItem(q.value(c).toString());
        model_->appendRow(itens);
        linhas_ << q.record();
    }
}

QVariant TfrmPesquisa::valor(const QString& coluna) const
{
    const int r = linhaAtual();
    return r < 0 ? QVariant() : linhas_[r].value(coluna);
}

void TfrmPesquisa::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_F4:
        if (btnCadastrar->isEnabled())
            btnCadastrar->click();
        return;
    case Qt::Key_F6:
        procura(caixa_->text());
        caixa_->setFocus();
        return;
    default:
        DialogoDeEscolha::keyPressEvent(e);
    }
}

// ---------------------------------------------------------------- cities

TfrmBuscaCidade::TfrmBuscaCidade(Database& db, QString sigla, QWidget* parent)
    : DialogoDeEscolha(parent, "frmBuscaCidade", "Busca Cidades", {"Cidade", "Código", "UF"}, "txtNomeCidade"),
      db_(db),
      sigla_(std::move(sigla))
{
    auto* sair = new QPushButton("&Sair", rodape_);
    sair->setObjectName("btnSair");
    sair->setAutoDefault(false);
    auto* baixo = new QHBoxLayout(rodape_);
    baixo->setContentsMargins(0, 0, 0, 0);
    baixo->addStretch();
    baixo->addWidget(sair);
    resize(560, 480);
    connect(sair, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmBuscaCidade::showEvent(QShowEvent* e)
{
    DialogoDeEscolha::showEvent(e);
    procura(QString());
    caixa_->setFocus();
}

void TfrmBuscaCidade::busca(const QString& texto)
{
    model_->removeRows(0, model_->rowCount());
    QSqlQuery q = Clientes::BuscaCidade(db_, texto, sigla_);
    while (q.next())
        model_->appendRow({new QStandardItem(q.value("nome_cidade").toString()),
                           new QStandardItem(q.value("codigo_cidade").toString()),
                           new QStandardItem(q.value("sigla_estado").toString())});
}

QString TfrmBuscaCidade::cidadeEscolhida() const
{
    const int r = linhaAtual();
    return escolheu() && r >= 0 ? model_->item(r, 0)->text() : QString();
}

// ---------------------------------------------------------------- buyer's document

TfrmIncluirCNPJCPF::TfrmIncluirCNPJCPF(Dialogs& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs)
{
    setObjectName("frmIncluirCNPJCPF");
    setWindowTitle("Incluir o CPF/ CNPJ  na nota");
    txtCNPJCPF = Campos::texto(this, "txtCNPJCPF", 18);
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("CPF ou CNPJ do comprador (só números):", this));
    layout->addWidget(txtCNPJCPF);
    layout->addWidget(btnOK, 0, Qt::AlignRight);
    setMinimumWidth(340);
    connect(btnOK, &QPushButton::clicked, this, &TfrmIncluirCNPJCPF::btnOKClick);
    connect(txtCNPJCPF, &QLineEdit::textEdited, this, [this] { btnOK->setEnabled(true); });
    txtCNPJCPF->setFocus();
}

void TfrmIncluirCNPJCPF::btnOKClick()
{
    const QString t = txtCNPJCPF->text();
    if (Documentos::isCPF(t) || t.isEmpty() || Documentos::isCNPJ(t)) {
        aceito_ = t;
        accept();
        return;
    }
    dialogs_.info("CPF ou CNPJ inválido. Digite novamente ou deixe em branco e clique em OK para continuar sem CPF!!!");
    txtCNPJCPF->clear();
    txtCNPJCPF->setFocus();
}
