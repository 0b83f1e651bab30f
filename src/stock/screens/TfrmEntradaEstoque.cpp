/*
 * Runs the stock entry dialog: one tab builds an entry by hand or from an XML file, the other
 * lists stored entries, shows their lines, deletes them and previews reports. The entry itself
 * lives in entrada_; the handlers pass it the typed text, then redraw the grid from its lines, so
 * the widgets hold no second copy of the data. Which buttons and fields are enabled is the state
 * of the screen, and most button handlers return at once when their button is off. An entry goes
 * from btnEntradaClick through launched or imported lines to btnSalvarClick or btnCancelarClick,
 * and both ends return to estadoOcioso. Work that may fail runs inside Guarda::executa, so a
 * handler can tell a failure from a result and leave the screen as it was.
 */
#include "stock/screens/TfrmEntradaEstoque.h"

#include "common/Dialogs.h"
#include "common/Paths.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "db/Cities.h"
#include "db/Database.h"
#include "finance/screens/ModeloLinhas.h"
#include "finance/screens/TfrmContasPagar.h"
#include "printing/Formatos.h"
#include "printing/screens/SaidaQt.h"
#include "registers/Enderecos.h"
#include "registers/screens/TfrmCadastroClientes.h"
#include "session/AppContext.h"
#include "stock/RelatoriosEntrada.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// First of four consecutive item roles used by the product list: kChave holds the product code, +1
// the purchase price, +2 the stock and +3 the margin. txtDescProdChange writes them and
// grdProdutosClick reads them, so both must change together.
constexpr int kChave = Qt::UserRole + 1;

// Push buttons in a QDialog are auto-default, so Enter in a line edit could click one of them.
// Turning that off keeps Enter from launching, saving or cancelling by accident.
QPushButton* botao(QWidget* parent, const char* nome, const QString& texto)
{
    auto* b = new QPushButton(texto, parent);
    b->setObjectName(nome);
    b->setAutoDefault(false);
    return b;
}

// Starts with no rows and one column per title. Callers empty it with removeRows, which keeps
// these titles; clear() would drop them as well.
QStandardItemModel* modelo(QObject* parent, const QStringList& titulos)
{
    auto* m = new QStandardItemModel(0, static_cast<int>(titulos.size()), parent);
    m->setHorizontalHeaderLabels(titulos);
    return m;
}

// The view only displays the model and does not own it; the model belongs to the parent it was
// created with. Whole-row, single selection lets the handlers work with nothing but a row number.
QTableView* grade(QWidget* parent, QAbstractItemModel* m, const char* nome)
{
    auto* t = new QTableView(parent);
    t->setObjectName(nome);
    t->setModel(m);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 8);
    // Callers that want another column to take the spare width must switch this off again,
    // otherwise the last column stretches too.
    t->horizontalHeader()->setStretchLastSection(true);
    // Each column as wide as its title (never measured over the rows: lists can be long).
    for (int c = 0; c < m->columnCount(); ++c) {
        const QString titulo = m->headerData(c, Qt::Horizontal).toString();
        // The title's width plus 28 pixels, but at least 90: a title 50 pixels wide gives 78 and
        // so gets 90, one of 100 pixels gets 128.
        t->setColumnWidth(c, qMax(90, t->fontMetrics().horizontalAdvance(titulo) + 28));
    }
    return t;
}

// The caller must hand the returned item to a model, which then owns it.
QStandardItem* numero(const QString& t)
{
    auto* it = new QStandardItem(t);
    it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return it;
}

// Code can still fill the box with setText. Without a focus policy neither Tab nor a click stops
// on it.
QLineEdit* somenteLeitura(QWidget* parent, const char* nome)
{
    QLineEdit* e = Campos::texto(parent, nome);
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    return e;
}

// "dd/mm/yyyy" typed in a masked box; nothing when blank or not a date.
QDate dataDigitada(const QLineEdit* e)
{
    // MM is the month, since mm would mean minutes to Qt. An impossible date such as 31/02/2024
    // also gives an invalid QDate, which btnImprimirClick tests with isValid().
    return QDate::fromString(e->text().trimmed(), "dd/MM/yyyy");
}

}  // namespace

// Builds both tabs, then connects the signals, then sets the idle state. That order matters,
// because estadoOcioso touches widgets that must already exist and the tab handler must not run
// while the tabs are being added.
TfrmEntradaEstoque::TfrmEntradaEstoque(Database& db, Dialogs& dialogs, const Clock& clock, AppContext& ctx,
                                       QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs), clock_(clock), qt_(this), ctx_(ctx), entrada_(db, dialogs, clock)
{
    setObjectName("frmEntradaEstoque");
    setWindowTitle("Entrada de Produtos no Estoque");
    // Kept as a callable so that btnImprimirClick only hands over a finished report and knows
    // nothing about how it is displayed.
    previa_ = [this](const Impressao::Relatorio& r) { Impressao::SaidaQt(this).previa(r); };
    pgEntrada = new QTabWidget(this);
    pgEntrada->setObjectName("pgEntrada");

    // ---------------------------------------------------------------- Cadastro de Entrada
    auto* tabCadastro = new QWidget;
    tabCadastro->setObjectName("tabCadastroEntrada");
    btnEntrada = botao(tabCadastro, "btnEntrada", "&Entrada");
    btnImportarXml = botao(tabCadastro, "btnImportarXml", "Importar XML");
    txtCodigoEntrada = somenteLeitura(tabCadastro, "txtCodigoEntrada");
    txtDataEntrada = somenteLeitura(tabCadastro, "txtDataEntrada");
    txtNotaEntrada = Campos::texto(tabCadastro, "txtNotaEntrada", 255);
    txtFornecedor = Campos::texto(tabCadastro, "txtFornecedor", 100, Campos::Maiusculas);
    btnFornecedor = botao(tabCadastro, "btnFornecedor", "(F2 Pesquisar Fornecedor)");
    // Tab skips the button, so the keyboard goes on from the supplier box to the next field; F2
    // does the same job through keyPressEvent.
    btnFornecedor->setFocusPolicy(Qt::ClickFocus);
    txtValorTotal = somenteLeitura(tabCadastro, "txtValorTotal");
    txtValorTotal->setAlignment(Qt::AlignRight);
    txtDescProd = Campos::texto(tabCadastro, "txtDescProd", 55, Campos::Maiusculas);
    // Only the description is a visible column. Code, price, stock and margin travel in the item's
    // data roles, starting at kChave.
    mdProdutos = modelo(this, {"Descrição"});
    grdProdutos = grade(tabCadastro, mdProdutos, "grdProdutos");
    grdProdutos->horizontalHeader()->hide();
    lblDescricao = new QLabel(tabCadastro);
    lblDescricao->setObjectName("lblDescricao");
    lblPrecoCompra = new QLabel(tabCadastro);
    lblPrecoCompra->setObjectName("lblPrecoCompra");
    lblEstoque = new QLabel(tabCadastro);
    lblEstoque->setObjectName("lblEstoque");
    lblMargem = new QLabel(tabCadastro);
    lblMargem->setObjectName("lblMargem");
    txtQtdEntrada = Campos::texto(tabCadastro, "txtQtdEntrada", 16);
    txtQtdEntrada->setAlignment(Qt::AlignRight);
    txtPrecoCompraEntrada = Campos::texto(tabCadastro, "txtPrecoCompraEntrada", 16);
    txtPrecoCompraEntrada->setAlignment(Qt::AlignRight);
    btnLancarItem = botao(tabCadastro, "btnLancarItem", "&Lançar Item");
    btnExcluirItem = botao(tabCadastro, "btnExcluirItem", "&Excluir Item");
    mdItens = modelo(this, {"Quantidade", "Descrição", "Preço de Compra", "Sub Total"});
    grdItens = grade(tabCadastro, mdItens, "grdItens");
    // The description takes all the spare width, so the last column's own stretching is switched
    // off on the next line.
    grdItens->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grdItens->horizontalHeader()->setStretchLastSection(false);
    chkAjustarPreco = new QCheckBox("Ajustar Preço de venda Automatico", tabCadastro);
    chkAjustarPreco->setObjectName("chkAjustarPreco");
    btnSalvar = botao(tabCadastro, "btnSalvar", "&Salvar");
    btnCancelar = botao(tabCadastro, "btnCancelar", "&Cancelar");
    {
        // The labels and the tab page are created without a parent here; the layouts and later
        // addTab give them one, so Qt deletes them with the dialog.
        auto* l = new QVBoxLayout(tabCadastro);
        auto* topo = new QHBoxLayout;
        topo->addWidget(btnEntrada);
        topo->addWidget(btnImportarXml);
        topo->addStretch();
        l->addLayout(topo);
        auto* cab = new QGridLayout;
        cab->addWidget(new QLabel("Código da Entrada"), 0, 0);
        cab->addWidget(new QLabel("Data da Entrada"), 0, 1);
        cab->addWidget(new QLabel("Nº Nota de Entrada"), 0, 2);
        cab->addWidget(new QLabel("Valor Total da Nota R$ "), 0, 3);
        cab->addWidget(txtCodigoEntrada, 1, 0);
        cab->addWidget(txtDataEntrada, 1, 1);
        cab->addWidget(txtNotaEntrada, 1, 2);
        cab->addWidget(txtValorTotal, 1, 3);
        cab->addWidget(new QLabel("Nome Fornecedor"), 2, 0, 1, 4);
        auto* forn = new QHBoxLayout;
        forn->addWidget(txtFornecedor, 1);
        forn->addWidget(btnFornecedor);
        cab->addLayout(forn, 3, 0, 1, 4);
        l->addLayout(cab);
        auto* meio = new QHBoxLayout;
        auto* busca = new QVBoxLayout;
        busca->addWidget(new QLabel("Digite a Descrição ou o Código do Produto"));
        busca->addWidget(txtDescProd);
        busca->addWidget(grdProdutos, 1);
        meio->addLayout(busca, 3);
        auto* painel = new QGroupBox("Produto", tabCadastro);
        auto* pf = new QFormLayout(painel);
        pf->addRow("Descrição", lblDescricao);
        pf->addRow("Preço de Compra", lblPrecoCompra);
        pf->addRow("Qtd Estoque", lblEstoque);
        auto* margem = new QHBoxLayout;
        margem->addWidget(lblMargem);
        margem->addWidget(new QLabel("%"));
        margem->addStretch();
        pf->addRow("Margem Lucro", margem);
        pf->addRow("Digite a Quantidade", txtQtdEntrada);
        pf->addRow("Preço de Custo", txtPrecoCompraEntrada);
        auto* itemBotoes = new QHBoxLayout;
        itemBotoes->addWidget(btnLancarItem);
        itemBotoes->addWidget(btnExcluirItem);
        pf->addRow(itemBotoes);
        meio->addWidget(painel, 2);
        l->addLayout(meio, 2);
        l->addWidget(grdItens, 3);
        auto* rodape = new QHBoxLayout;
        rodape->addWidget(chkAjustarPreco);
        rodape->addStretch();
        rodape->addWidget(btnSalvar);
        rodape->addWidget(btnCancelar);
        l->addLayout(rodape);
    }

    // ---------------------------------------------------------------- Lista Entradas
    auto* tabLista = new QWidget;
    tabLista->setObjectName("tabListaEntradas");
    txtPesquisaEntrada = Campos::texto(tabLista, "txtPesquisaEntrada", 100, Campos::Maiusculas);
    btnPesquisar = botao(tabLista, "btnPesquisar", "Pesquisar");
    btnMostrarTodas = botao(tabLista, "btnMostrarTodas", "Mostrar todas as entradas");
    // Besides the visible texts, each row of this model carries a key, which mostraEntradas fills
    // and the click and delete handlers read back.
    mdEntradas = new ModeloLinhas({"Data Entrada", "Fornecedor", "Nº Nota"}, this);
    grdEntradas = grade(tabLista, mdEntradas, "grdEntradas");
    grdEntradas->setColumnWidth(1, 220);
    mdLinhasEntrada = modelo(this, {"Descrição", "Preço de Compra", "QTD", "Sub Total"});
    grdLinhasEntrada = grade(tabLista, mdLinhasEntrada, "grdLinhasEntrada");
    grdLinhasEntrada->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grdLinhasEntrada->horizontalHeader()->setStretchLastSection(false);
    txtFornecedorEscolhido = somenteLeitura(tabLista, "txtFornecedorEscolhido");
    txtTotal = somenteLeitura(tabLista, "txtTotal");
    txtTotal->setAlignment(Qt::AlignRight);
    btnApagarEntrada = botao(tabLista, "btnApagarEntrada", "Apagar Entrada");
    // Stays off until the user clicks a row in grdEntradas.
    btnApagarEntrada->setEnabled(false);
    rbGeral = new QRadioButton("Relatório geral de todas as entradas", tabLista);
    rbGeral->setObjectName("rbGeral");
    rbFornecedor = new QRadioButton("Relatório de entradas do fornecedor escolhido", tabLista);
    rbFornecedor->setObjectName("rbFornecedor");
    txtDataInicial = Campos::texto(tabLista, "txtDataInicial");
    // Each 9 demands a digit and the underscore marks an empty place, which text() leaves out. An
    // untouched box therefore reads as bare slashes, which dataDigitada turns into an invalid
    // date.
    txtDataInicial->setInputMask("99/99/9999;_");
    txtDataFinal = Campos::texto(tabLista, "txtDataFinal");
    txtDataFinal->setInputMask("99/99/9999;_");
    btnImprimir = botao(tabLista, "btnImprimir", "Imprimir");
    {
        auto* l = new QVBoxLayout(tabLista);
        l->addWidget(new QLabel("Nome do Fornecedor ou Numero da nota de Entrada"));
        auto* busca = new QHBoxLayout;
        busca->addWidget(txtPesquisaEntrada, 1);
        busca->addWidget(btnPesquisar);
        busca->addWidget(btnMostrarTodas);
        l->addLayout(busca);
        auto* grades = new QHBoxLayout;
        grades->addWidget(grdEntradas, 1);
        grades->addWidget(grdLinhasEntrada, 1);
        l->addLayout(grades, 1);
        auto* info = new QHBoxLayout;
        info->addWidget(new QLabel("Fornecedor escolhido"));
        info->addWidget(txtFornecedorEscolhido, 2);
        info->addWidget(new QLabel("Total"));
        info->addWidget(txtTotal, 1);
        info->addWidget(btnApagarEntrada);
        l->addLayout(info);
        auto* rel = new QGroupBox("Relatórios", tabLista);
        auto* rl = new QGridLayout(rel);
        rl->addWidget(rbGeral, 0, 0, 1, 2);
        rl->addWidget(rbFornecedor, 1, 0, 1, 2);
        rl->addWidget(new QLabel("Data Inicial"), 0, 2);
        rl->addWidget(txtDataInicial, 0, 3);
        rl->addWidget(new QLabel("Data Final"), 1, 2);
        rl->addWidget(txtDataFinal, 1, 3);
        rl->addWidget(btnImprimir, 0, 4, 2, 1);
        l->addWidget(rel);
    }

    pgEntrada->addTab(tabCadastro, "Cadastro de Entrada");
    pgEntrada->addTab(tabLista, "Lista Entradas");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pgEntrada);
    resize(1000, 700);

    connect(btnEntrada, &QPushButton::clicked, this, &TfrmEntradaEstoque::btnEntradaClick);
    connect(btnImportarXml, &QPushButton::clicked, this, &TfrmEntradaEstoque::btnImportarXmlClick);
    connect(btnLancarItem, &QPushButton::clicked, this, &TfrmEntradaEstoque::btnLancarItemClick);
    connect(btnExcluirItem, &QPushButton::clicked, this, &TfrmEntradaEstoque::btnExcluirItemClick);
    connect(btnSalvar, &QPushButton::clicked, this, &TfrmEntradaEstoque::btnSalvarClick);
    connect(btnCancelar, &QPushButton::clicked, this, &TfrmEntradaEstoque::btnCancelarClick);
    connect(btnFornecedor, &QPushButton::clicked, this, &TfrmEntradaEstoque::btnFornecedorClick);
    connect(txtDescProd, &QLineEdit::textChanged, this, &TfrmEntradaEstoque::txtDescProdChange);
    connect(grdProdutos, &QTableView::clicked, this, [this](const QModelIndex& i) { grdProdutosClick(i.row()); });
    connect(grdItens, &QTableView::clicked, this, [this](const QModelIndex& i) { grdItensClick(i.row()); });
    connect(btnPesquisar, &QPushButton::clicked, this, &TfrmEntradaEstoque::btnPesquisarClick);
    connect(btnMostrarTodas, &QPushButton::clicked, this, &TfrmEntradaEstoque::btnMostrarTodasClick);
    // Follows the current row however it changes, by keyboard or by code. mostraEntradas relies on
    // this: setting the current index there is what loads the lines of the last entry. The
    // connection belongs to the selection model made by setModel, so giving the view another model
    // would silently cut it.
    connect(grdEntradas->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) { grdEntradasClick(i.row()); });
    // A click on the row that is already current raises no currentRowChanged, so its lines are
    // reloaded here. This is also the one place that enables btnApagarEntrada: an entry shown
    // automatically after a search does not enable deletion by itself.
    connect(grdEntradas, &QTableView::clicked, this, [this](const QModelIndex& i) {
        grdEntradasClick(i.row());
        btnApagarEntrada->setEnabled(i.isValid());
    });
    connect(btnApagarEntrada, &QPushButton::clicked, this, &TfrmEntradaEstoque::btnApagarEntradaClick);
    connect(btnImprimir, &QPushButton::clicked, this, &TfrmEntradaEstoque::btnImprimirClick);
    // Index 1 is the list tab, by the order of the addTab calls above. Inserting a tab before it
    // means changing this number.
    connect(pgEntrada, &QTabWidget::currentChanged, this, [this](int i) {
        if (i != 1) {
            // Leaving the list closes it.
            mdEntradas->limpa();
            mdLinhasEntrada->removeRows(0, mdLinhasEntrada->rowCount());
            btnApagarEntrada->setEnabled(false);
        }
    });
    Campos::enterAvanca(this);
    estadoOcioso();
    pgEntrada->setCurrentIndex(0);
}

// Leaves btnEntrada as the way on and switches off everything that edits an entry. It changes no
// text, so after saving the finished entry stays readable, and btnCancelarClick has to empty the
// boxes itself.
void TfrmEntradaEstoque::estadoOcioso()
{
    for (QWidget* w : std::initializer_list<QWidget*>{btnImportarXml, btnLancarItem, btnExcluirItem, btnSalvar, btnCancelar,
                                                      txtNotaEntrada, txtFornecedor, btnFornecedor, txtDescProd,
                                                      grdProdutos, txtQtdEntrada, txtPrecoCompraEntrada})
        w->setEnabled(false);
    btnEntrada->setEnabled(true);
}

// Turns the field named by LancarItem or Salvar into keyboard focus, so the user lands on the
// value that was refused. Nenhum moves nothing.
void TfrmEntradaEstoque::foca(EntradaEstoque::Campo c)
{
    switch (c) {
    case EntradaEstoque::Campo::Produto: txtDescProd->setFocus(); break;
    case EntradaEstoque::Campo::Quantidade: txtQtdEntrada->setFocus(); break;
    case EntradaEstoque::Campo::Custo: txtPrecoCompraEntrada->setFocus(); break;
    case EntradaEstoque::Campo::Nota: txtNotaEntrada->setFocus(); break;
    case EntradaEstoque::Campo::Fornecedor: txtFornecedor->setFocus(); break;
    case EntradaEstoque::Campo::Nenhum: break;
    }
}

// Rebuilds the grid from entrada_ after every change instead of patching it. Rows are appended in
// the order of linhas(), so a grid row number is also the index that ExcluirItem expects; sorting
// the grid would break that.
void TfrmEntradaEstoque::mostraLinhas()
{
    mdItens->removeRows(0, mdItens->rowCount());
    for (const EntradaEstoque::Linha& l : entrada_.linhas()) {
        auto* descricao = new QStandardItem(l.descricao);
        // The product code has no column of its own; it appears as a tooltip, and a line without a
        // code gets none.
        if (!l.codproduto.isEmpty())
            descricao->setToolTip("Código " + l.codproduto);
        mdItens->appendRow({numero(Formatos::quantidade(l.quantidade.toDb())), descricao,
                            numero(Formatos::dinheiro(l.preco.toDb(2))), numero(Formatos::dinheiro(l.subTotal.toDb(2)))});
    }
    // With no lines left the total is blank rather than a formatted zero.
    txtValorTotal->setText(entrada_.linhas().isEmpty() ? QString() : Formatos::dinheiro(entrada_.total_entrada.toDb(2)));
}

// Opens a new entry and resets the screen for it. Quantity and cost are not enabled here: they
// wait until a product is clicked in grdProdutos.
void TfrmEntradaEstoque::btnEntradaClick()
{
    if (!btnEntrada->isEnabled())
        return;
    // Must come before the screen is filled, because data_entrada is read from entrada_ further
    // down.
    entrada_.Entrada();
    chkAjustarPreco->setChecked(false);
    for (QWidget* w : std::initializer_list<QWidget*>{btnCancelar, txtNotaEntrada, txtFornecedor, btnFornecedor,
                                                      txtDescProd, grdProdutos, btnImportarXml, btnLancarItem})
        w->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{btnSalvar, btnExcluirItem, btnEntrada})
        w->setEnabled(false);
    txtCodigoEntrada->clear();
    txtNotaEntrada->clear();
    txtFornecedor->clear();
    txtDescProd->clear();
    mdItens->removeRows(0, mdItens->rowCount());
    txtValorTotal->clear();
    txtDataEntrada->setText(entrada_.data_entrada.toString("dd/MM/yyyy"));
    txtNotaEntrada->setFocus();
}

// Runs at each change of the search text, including the clear() calls made by other handlers. It
// refills the product list and drops the earlier choice.
void TfrmEntradaEstoque::txtDescProdChange()
{
    Guarda::executa(qt_, [&] {
        mdProdutos->removeRows(0, mdProdutos->rowCount());
        if (!txtDescProd->isEnabled())
            return;
        // codigo_produto, descricao, preco_compra, estoque, margem_lucro
        QSqlQuery q = entrada_.PesquisaProduto(txtDescProd->text());
        // The items are collected first and the row count is set once, so the view hears of one
        // insertion instead of one per product. setItem then passes each item to the model.
        QList<QStandardItem*> itens;
        while (q.next()) {
            auto* it = new QStandardItem(q.value(1).toString());
            // The numbers follow the column order of the query: 0 is the code, 1 the visible
            // description, 2 the price, 3 the stock and 4 the margin. Reordering the query's
            // columns would mix them up without any error.
            it->setData(q.value(0), kChave);
            it->setData(q.value(2), kChave + 1);
            it->setData(q.value(3), kChave + 2);
            it->setData(q.value(4), kChave + 3);
            itens << it;
        }
        mdProdutos->setRowCount(static_cast<int>(itens.size()));
        for (int r = 0; r < itens.size(); ++r)
            mdProdutos->setItem(r, 0, itens[r]);
    });
    // Outside the guard on purpose of effect: the old rows are gone even if the search failed or
    // returned early, so a product chosen from them must not be launched.
    produtoEscolhido_.clear();
}

// Remembers the clicked product for btnLancarItemClick and shows its details from the item's
// roles, without another query. It also opens quantity and cost for typing.
void TfrmEntradaEstoque::grdProdutosClick(int linha)
{
    if (linha < 0 || linha >= mdProdutos->rowCount())
        return;
    QStandardItem* it = mdProdutos->item(linha, 0);
    produtoEscolhido_ = it->data(kChave).toString();
    lblDescricao->setText(it->text());
    lblPrecoCompra->setText(Formatos::dinheiro(it->data(kChave + 1)));
    lblEstoque->setText(Formatos::quantidade(Quantidade::fromDb(it->data(kChave + 2)).toDb()));
    lblMargem->setText(Formatos::dinheiro(it->data(kChave + 3)));
    txtQtdEntrada->setEnabled(true);
    txtPrecoCompraEntrada->setEnabled(true);
    txtQtdEntrada->setFocus();
}

void TfrmEntradaEstoque::btnLancarItemClick()
{
    if (!btnLancarItem->isEnabled())
        return;
    Guarda::executa(dialogs_, [&] {
        // The product is the one chosen in the grid, or the one whose exact code was typed.
        QString codigo = produtoEscolhido_;
        // Typing a full code replaces the click, but only if the first row found has exactly that
        // code: "123" is taken when row 0 holds "123", while with "1234" in row 0 the code stays
        // empty.
        if (codigo.isEmpty() && !txtDescProd->text().trimmed().isEmpty() && mdProdutos->rowCount() > 0 &&
            mdProdutos->item(0, 0)->data(kChave).toString() == txtDescProd->text().trimmed())
            codigo = txtDescProd->text().trimmed();
        // A blank search box cancels the choice, even when a row was clicked in the list while the
        // box was empty.
        if (txtDescProd->text().trimmed().isEmpty())
            codigo.clear();
        // Takes the raw texts and answers with the field to correct. On any answer but Nenhum the
        // typed values stay in place and the handler stops there.
        const auto campo = entrada_.LancarItem(codigo, txtQtdEntrada->text(), txtPrecoCompraEntrada->text());
        if (campo != EntradaEstoque::Campo::Nenhum) {
            foca(campo);
            return;
        }
        mostraLinhas();
        btnCancelar->setEnabled(true);
        btnSalvar->setEnabled(true);
        // Manual lines and an imported file do not mix in one entry. btnExcluirItemClick switches
        // the import on again once the last line is gone.
        btnImportarXml->setEnabled(false);
        txtQtdEntrada->clear();
        txtPrecoCompraEntrada->clear();
        // If the box held text, this fires txtDescProdChange, which searches again with the empty
        // text and refills the list for the next item.
        txtDescProd->clear();
        produtoEscolhido_.clear();
        for (QLabel* l : {lblDescricao, lblPrecoCompra, lblEstoque, lblMargem})
            l->clear();
        txtDescProd->setFocus();
    });
}

void TfrmEntradaEstoque::grdItensClick(int linha)
{
    // Lines can be removed only from an open entry that was typed by hand; the lines of an
    // imported file stay together. The range test covers a click that matches no line.
    btnExcluirItem->setEnabled(entrada_.aberta() && !entrada_.importada() && linha >= 0 &&
                               linha < entrada_.linhas().size());
}

void TfrmEntradaEstoque::btnExcluirItemClick()
{
    // Gives -1 when the grid has no current row, which the next test rejects.
    const int linha = grdItens->currentIndex().row();
    if (!btnExcluirItem->isEnabled() || linha < 0)
        return;
    entrada_.ExcluirItem(linha);
    // Every row is rebuilt here, so the delete button goes off below and needs a new click on a
    // line.
    mostraLinhas();
    btnExcluirItem->setEnabled(false);
    // Saving needs at least one line and importing needs none. With two lines, removing one leaves
    // save on and import off; removing the second swaps them.
    btnSalvar->setEnabled(!entrada_.linhas().isEmpty());
    btnImportarXml->setEnabled(entrada_.linhas().isEmpty());
    txtQtdEntrada->clear();
    txtPrecoCompraEntrada->clear();
}

void TfrmEntradaEstoque::btnImportarXmlClick()
{
    if (!btnImportarXml->isEnabled())
        return;
    // Checked before any file is read, so the running manual entry is left untouched; the user has
    // to cancel it first.
    if (entrada_.verifica) {
        dialogs_.info("Você já iniciou uma entrada manual, para ler um XML cancele esta entrada");
        btnCancelar->setEnabled(true);
        return;
    }
    // Stays false both when ImportarXml declines and when it fails inside the guard, so in either
    // case the screen keeps its state.
    bool lido = false;
    Guarda::executa(dialogs_, [&] { lido = entrada_.ImportarXml(); });
    if (!lido)
        return;
    txtNotaEntrada->setText(entrada_.notaImportada);
    txtFornecedor->setText(entrada_.fornecedorImportado);
    mostraLinhas();
    btnCancelar->setEnabled(true);
    btnSalvar->setEnabled(true);
    // The imported lines are fixed from here on, so everything that adds products is switched off.
    // Note number and supplier stay editable and are read again from their boxes on saving.
    for (QWidget* w : std::initializer_list<QWidget*>{btnImportarXml, txtDescProd, grdProdutos, btnLancarItem,
                                                      txtQtdEntrada, txtPrecoCompraEntrada})
        w->setEnabled(false);
}

// There are three outcomes: a failure inside the guard, a refusal that names a field to correct,
// and success. Only success changes the screen.
void TfrmEntradaEstoque::btnSalvarClick()
{
    if (!btnSalvar->isEnabled())
        return;
    EntradaEstoque::Resultado r;
    if (!Guarda::executa(dialogs_, [&] {
            r = entrada_.Salvar(txtNotaEntrada->text(), txtFornecedor->text(), chkAjustarPreco->isChecked());
        }))
        return;  // the entry is still on the screen, to be saved again
    // An empty salvo means nothing was stored; r.foco says which field to correct.
    if (!r.salvo) {
        foca(r.foco);
        return;
    }
    txtCodigoEntrada->setText(QString::number(r.salvo->cod_master));
    txtQtdEntrada->clear();
    txtPrecoCompraEntrada->clear();
    // Done before the bills dialog opens, so the entry can't be saved a second time whatever
    // happens there.
    estadoOcioso();
    // The entry is already stored at this point. The separate guard keeps a failure in the bills
    // dialog from being taken for a failed save.
    if (r.salvo->contaLancada) {
        // The bill is split into dated instalments (or those of the NF-e checked) on "Gerar Parcelas".
        Guarda::executa(dialogs_, [&] {
            TfrmContasPagar contas(db_, dialogs_, clock_, this);
            contas.abreDaEntrada(r.salvo->fornecedor, r.salvo->nota);
            contas.exec();
        });
    }
}

// Drops the open entry and empties the boxes. The price adjustment tick is left alone, since
// btnEntradaClick resets it for the next entry.
void TfrmEntradaEstoque::btnCancelarClick()
{
    if (!btnCancelar->isEnabled())
        return;
    entrada_.Cancelar();
    mdItens->removeRows(0, mdItens->rowCount());
    for (QLineEdit* e : {txtCodigoEntrada, txtDataEntrada, txtNotaEntrada, txtFornecedor, txtValorTotal, txtDescProd,
                         txtQtdEntrada, txtPrecoCompraEntrada})
        e->clear();
    estadoOcioso();
}

void TfrmEntradaEstoque::btnFornecedorClick()
{
    // Tests the supplier box rather than the button, because the F2 key reaches this method too;
    // outside an open entry it does nothing.
    if (!txtFornecedor->isEnabled())
        return;
    // The city check comes first, and if it fails the supplier screen is not opened.
    if (!Guarda::executa(dialogs_, [this] { Cities::VerificaCidades(db_, dialogs_, Paths::inHome("tab_cidades.csv")); }))
        return;
    // Shared through the application context, so it is set before the supplier screen is created
    // and runs.
    ctx_.BUSCA_CIDADE = "Fornecedor";
    TfrmCadastroEndereco fornecedores(db_, dialogs_, Enderecos::fornecedores(), this);
    fornecedores.setModoEscolha(true);  // acao_produto_entrada
    fornecedores.pesquisa(QString());
    fornecedores.abrePesquisa();
    // Closing the screen without accepting, or accepting without a name, keeps whatever supplier
    // was already typed.
    if (fornecedores.exec() == QDialog::Accepted && !fornecedores.nomeEscolhido().isEmpty())
        txtFornecedor->setText(fornecedores.nomeEscolhido());
}

void TfrmEntradaEstoque::keyPressEvent(QKeyEvent* e)
{
    // The key arrives here when the focused widget has not used it. Other keys go on to QDialog,
    // which among other things closes the dialog on Escape.
    if (e->key() == Qt::Key_F2 && txtFornecedor->isEnabled()) {
        btnFornecedorClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

// ---------------------------------------------------------------- Lista Entradas

void TfrmEntradaEstoque::mostraEntradas(QSqlQuery q)
{
    // The lines shown belong to the previous result, so they go before the new list arrives, even
    // if that list is empty.
    mdLinhasEntrada->removeRows(0, mdLinhasEntrada->rowCount());
    // Each row keeps its key and its total.
    const QSqlRecord r = q.record();
    // Column positions are looked up once by name, so the loop neither repeats the search per row
    // nor depends on the column order of the query.
    const int data = r.indexOf("data_entrada"), fornecedor = r.indexOf("fornecedor"), nota = r.indexOf("nota_entrada"),
              cod = r.indexOf("cod_master"), total = r.indexOf("valor_Total_nota");
    QVector<ModeloLinhas::Linha> linhas;
    // The key of each row is a two-item list: position 0 is cod_master, position 1 the total.
    // grdEntradasClick uses both, btnApagarEntradaClick only the first.
    while (q.next())
        linhas << ModeloLinhas::Linha{{q.value(data).toDate().toString("dd/MM/yyyy"), q.value(fornecedor).toString(),
                                       q.value(nota).toString()},
                                      QVariantList{q.value(cod), q.value(total)}};
    // Noted before the move below, after which the contents of linhas can no longer be relied on.
    const bool vazia = linhas.isEmpty();
    mdEntradas->define(std::move(linhas));
    if (vazia) {
        txtTotal->clear();
        txtFornecedorEscolhido->clear();
        dialogs_.info("Nenhuma entrada foi encontrada");
        return;
    }
    // The last one, with its total.
    grdEntradas->setCurrentIndex(mdEntradas->index(mdEntradas->rowCount() - 1, 0));
}

void TfrmEntradaEstoque::btnPesquisarClick()
{
    // Blank text is refused here; listing everything is left to btnMostrarTodasClick.
    if (txtPesquisaEntrada->text().trimmed().isEmpty()) {
        dialogs_.info("Informe o nome do Fornecedor ou numero da nota de Entrada");
        txtPesquisaEntrada->setFocus();
        return;
    }
    Guarda::executa(dialogs_, [&] { mostraEntradas(entrada_.Pesquisa(txtPesquisaEntrada->text().trimmed())); });
}

void TfrmEntradaEstoque::btnMostrarTodasClick()
{
    Guarda::executa(dialogs_, [&] { mostraEntradas(entrada_.Todas()); });
}

// Reached from two signals. The range test also absorbs the -1 of an invalid index, which arrives
// when the list is emptied and no row is current.
void TfrmEntradaEstoque::grdEntradasClick(int linha)
{
    if (linha < 0 || linha >= mdEntradas->rowCount())
        return;
    Guarda::executa(qt_, [&] {
        // Total and supplier come from the row itself; only the lines need a query, made with the
        // cod_master at position 0 of the key.
        const QVariantList chave = mdEntradas->chave(linha).toList();
        txtTotal->setText(Formatos::moeda(Money::fromDb(chave.value(1)).toDb(2)));
        txtFornecedorEscolhido->setText(mdEntradas->texto(linha, 1));
        mdLinhasEntrada->removeRows(0, mdLinhasEntrada->rowCount());
        QSqlQuery q = entrada_.Linhas(chave.value(0).toInt());
        while (q.next())
            mdLinhasEntrada->appendRow({new QStandardItem(q.value("descricao_prod_entrada").toString()),
                                        numero(Formatos::dinheiro(q.value("preco_compra_entrada"))),
                                        numero(Formatos::quantidade(Quantidade::fromDb(q.value("qtd_entrada")).toDb())),
                                        numero(Formatos::dinheiro(q.value("sub_total")))});
    });
}

void TfrmEntradaEstoque::btnApagarEntradaClick()
{
    const int linha = grdEntradas->currentIndex().row();
    if (!btnApagarEntrada->isEnabled() || linha < 0)
        return;
    // Remains false if ApagarEntrada declines or fails, and then the row stays in the list.
    bool apagada = false;
    Guarda::executa(dialogs_, [&] { apagada = entrada_.ApagarEntrada(mdEntradas->chave(linha).toList().value(0).toInt()); });
    if (!apagada)
        return;
    // Takes out just this row instead of repeating the search. Removing the current row can make
    // the view move to a neighbour and load its lines, so the clearing comes afterwards.
    mdEntradas->remove(linha);
    mdLinhasEntrada->removeRows(0, mdLinhasEntrada->rowCount());
    txtTotal->clear();
    txtFornecedorEscolhido->clear();
    // A new click on a row is needed before another entry can be deleted.
    btnApagarEntrada->setEnabled(false);
}

void TfrmEntradaEstoque::btnImprimirClick()
{
    // Neither option is ticked when the dialog opens, so the choice has to be checked.
    if (!rbGeral->isChecked() && !rbFornecedor->isChecked()) {
        dialogs_.info("Escolha uma opção de relatório");
        return;
    }
    const QDate inicio = dataDigitada(txtDataInicial), fim = dataDigitada(txtDataFinal);
    // Both dates are required; if either is missing or impossible, the focus goes to the first
    // box.
    if (!inicio.isValid() || !fim.isValid()) {
        dialogs_.info("Escolha as datas de inicio e fim");
        txtDataInicial->setFocus();
        return;
    }
    Guarda::executa(dialogs_, [&] {
        // The supplier report takes its name from the entry currently shown in the list, not from
        // the search box.
        const auto r = rbGeral->isChecked()
                           ? RelatoriosEntrada::Geral(db_, inicio, fim)
                           : RelatoriosEntrada::DoFornecedor(db_, txtFornecedorEscolhido->text(), inicio, fim);
        // A report may come back empty, and then no preview opens.
        if (r)
            previa_(*r);
    });
}
