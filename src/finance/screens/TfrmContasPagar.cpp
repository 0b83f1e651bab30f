/*
 * Runs a five-tab dialog for bills payable and fixed expenses: splitting a bill into instalments,
 * paying them, settling expenses and deleting either. Picking a bill goes through escolheConta,
 * which loads its instalments and enables buttons; the button handlers then get the row's key or
 * note number and pass it to contas_. Queries fill ModeloLinhas lists through preenche, except on
 * the first tab, which uses QStandardItemModel. The constructor loads the open lists, the paid
 * ones are read when their tab opens or an expense is settled, and abreDaEntrada turns a built
 * dialog to the splitting tab.
 */
#include "finance/screens/TfrmContasPagar.h"

#include "common/Dialogs.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "db/Database.h"
#include "finance/screens/ModeloLinhas.h"
#include "printing/Formatos.h"

#include <QBrush>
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
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Role for the bill's cod_conta_pagar in "Gerar Parcelas"; kChave + 1 holds its numero_nota. Both
// lie above Qt::UserRole, so they never clash with the roles Qt uses to draw a cell.
constexpr int kChave = Qt::UserRole + 1;

// Decides how texto() formats a value; Dinheiro and Inteiro also make linhas() align the column to
// the right.
enum class Tipo { Texto, Data, Dinheiro, Inteiro };
// Ties a query field to a grid column. The position in the list is the column number, so each list
// must keep the same order and length as its list of titles.
struct Coluna {
    const char* campo;
    Tipo tipo;
};

// Pads day and month to two digits and the year to four, so day 5 of month 3 in 2024 gives
// "05/03/2024". An invalid date gives an empty string.
QString data(const QDate& d)
{
    if (!d.isValid())
        return {};
    return QString("%1/%2/%3").arg(d.day(), 2, 10, QChar('0')).arg(d.month(), 2, 10, QChar('0')).arg(d.year(), 4, 10, QChar('0'));
}

// A null date becomes an empty cell. Numbers and plain text share QVariant::toString, which also
// gives an empty string for null, while money goes to Formatos even when null.
QString texto(const QVariant& v, Tipo t)
{
    switch (t) {
    case Tipo::Data: return v.isNull() ? QString() : data(v.toDate());
    case Tipo::Dinheiro: return Formatos::dinheiro(v);
    case Tipo::Inteiro:
    case Tipo::Texto: break;
    }
    return v.toString();
}

// The rows of `q` into `m`, each with the value of the column `chave` as its key.
void preenche(ModeloLinhas* m, QSqlQuery& q, const QList<Coluna>& colunas, const char* chave)
{
    // Columns found by name once, not on every row.
    const QSqlRecord registro = q.record();
    // A field the query does not have gets index -1, and QSqlQuery::value then returns an invalid
    // QVariant, so the cell comes out blank instead of stopping the load.
    QList<int> indices;
    for (const Coluna& c : colunas)
        indices << registro.indexOf(c.campo);
    const int indiceChave = registro.indexOf(chave);
    QVector<ModeloLinhas::Linha> linhas;
    // QSqlQuery::size() is -1 when the driver cannot tell the number of rows, and a negative value
    // must not reach reserve().
    linhas.reserve(q.size() > 0 ? q.size() : 0);
    // The loop starts with next(), so the query must arrive executed but not yet advanced; a row
    // already fetched by the caller would be missing from the grid.
    while (q.next()) {
        ModeloLinhas::Linha l;
        l.textos.reserve(colunas.size());
        for (int c = 0; c < colunas.size(); ++c)
            l.textos << texto(q.value(indices[c]), colunas[c].tipo);
        // The key keeps its database value, without formatting, because callers turn it back into
        // a number with toInt().
        l.chave = q.value(indiceChave);
        linhas << std::move(l);
    }
    m->define(std::move(linhas));
}

// Finds the right-aligned columns from their types: for kParcelas these are 1 (Inteiro) and 2
// (Dinheiro). The model belongs to `parent`.
ModeloLinhas* linhas(QObject* parent, const QStringList& titulos, const QList<Coluna>& colunas)
{
    auto* m = new ModeloLinhas(titulos, parent);
    QList<int> direita;
    for (int c = 0; c < colunas.size(); ++c)
        if (colunas[c].tipo == Tipo::Dinheiro || colunas[c].tipo == Tipo::Inteiro)
            direita << c;
    m->setDireita(direita);
    return m;
}

// With `editavel` the user selects single cells and most actions open an editor; without it whole
// rows are selected and nothing can be typed. The view does not own its model, so the model needs
// a parent of its own.
QTableView* grade(QWidget* parent, QAbstractItemModel* m, const char* nome, bool editavel = false)
{
    auto* t = new QTableView(parent);
    t->setObjectName(nome);
    t->setModel(m);
    t->setSelectionBehavior(editavel ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(editavel ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 8);
    t->horizontalHeader()->setStretchLastSection(true);
    // Each column as wide as its title (never measured over the rows: lists can be long).
    for (int c = 0; c < m->columnCount(); ++c) {
        const QString titulo = m->headerData(c, Qt::Horizontal).toString();
        // The title's width plus 28 pixels, but at least 90: a title of 50 pixels gets 90 and one
        // of 120 gets 148.
        t->setColumnWidth(c, qMax(90, t->fontMetrics().horizontalAdvance(titulo) + 28));
    }
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    return t;
}

// Starts with no rows and one column per title. Its items are editable by default, so the grid's
// edit triggers decide whether the user can type in them.
QStandardItemModel* modelo(QObject* parent, const QStringList& titulos)
{
    auto* m = new QStandardItemModel(0, static_cast<int>(titulos.size()), parent);
    m->setHorizontalHeaderLabels(titulos);
    return m;
}

// A date typed in a cell: "dd/mm/yyyy".
class DelegadoData : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The mask only fixes where the digits go: 99/99/9999 fits it too, so whether the text is a
    // real date has to be decided by whoever stores it.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* e = new QLineEdit(parent);
        e->setInputMask("99/99/9999;_");
        return e;
    }
};

// Letters typed in a cell come out in upper case.
class DelegadoMaiusculas : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The view asks for a new editor at each edit, so the upper-case rule has to be set here every
    // time.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* e = new QLineEdit(parent);
        Campos::maiusculas(e);
        return e;
    }
};

// Columns 1 (note number) and 4 (paid off) are read or written by number in notaDe, escolheConta
// and btnPagarParcelaClick; moving them means changing those methods too.
const QList<Coluna> kContas = {{"nome_credor", Tipo::Texto}, {"numero_nota", Tipo::Texto}, {"data_entrada", Tipo::Data},
                               {"valor_total_conta", Tipo::Dinheiro}, {"conta_quitada", Tipo::Texto}};
const QStringList kTitulosContas = {"Credor", "Nº Nota ou Código da Entrada", "Data Entrada", "Valor Total da Nota",
                                    "Conta Quitada"};
// The reminder must stay last, at column 6: the paid bills take only the first six columns with
// mid(0, 6), and the reminder's colours are set on column 6.
const QList<Coluna> kParcelas = {{"data_venci", Tipo::Data},       {"numero_parcela", Tipo::Inteiro},
                                 {"valor_parcela", Tipo::Dinheiro}, {"parcela_status", Tipo::Texto},
                                 {"data_parcela_paga", Tipo::Data}, {"numero", Tipo::Texto},
                                 {"lembrete_conta", Tipo::Texto}};
const QStringList kTitulosParcelas = {"Vencimento", "Nº Parcela", "Valor Parcela", "Paga ?", "Parcela Paga Em",
                                      "Nº Nota ou Código da Entrada", "Lembrete"};
// The first four columns are the ones the user types in, and despesaEditada reads them by number.
// Column 5 is the one coloured by corSituacao.
const QList<Coluna> kDespesas = {{"tipo_despesa", Tipo::Texto},       {"numero_documento", Tipo::Texto},
                                 {"data_vencimento", Tipo::Data},     {"valor_total_conta", Tipo::Dinheiro},
                                 {"data_pagamento", Tipo::Data},      {"situacao", Tipo::Texto}};
const QStringList kTitulosDespesas = {"Tipo de Despesa", "Numero Documento", "Vencimento", "Total Conta",
                                      "Data de Pagamento", "Situação"};

// "Situação" in red when overdue, in blue otherwise.
QColor corSituacao(const QString& t)
{
    // An empty cell, such as the one in the blank row for a new expense, gives an invalid QColor
    // instead of blue.
    if (t.isEmpty())
        return {};
    return t == QLatin1String("CONTA VENCIDA") ? QColor(Qt::red) : QColor(Qt::blue);
}

// "Lembrete" in red on a cleared background when overdue.
QColor corLembrete(const QString& t)
{
    return t == QLatin1String("CONTA ATRASADA") ? QColor(Qt::red) : QColor();
}
QColor fundoLembrete(const QString& t)
{
    return t == QLatin1String("CONTA ATRASADA") ? QColor(Qt::white) : QColor();
}

}  // namespace

// Builds the tabs, connects the signals and only then loads data, so that selecting the last bill
// in carregaContasPagar already reaches escolheConta and brings its instalments. The references to
// the database and the dialogs are kept, so both must outlive the window.
TfrmContasPagar::TfrmContasPagar(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent)
    : QDialog(parent), db_(db), qt_(this), dialogs_(dialogs), contas_(db, dialogs, clock)
{
    setObjectName("frmContasPagar");
    setWindowTitle("Contas a Pagar");
    abas_ = new QTabWidget(this);
    abas_->setObjectName("pgContasPagar");

    // ---- Gerar Parcelas
    tabGerar = new QWidget;
    tabGerar->setObjectName("tabGerarParcelas");
    mdContasGerar = modelo(this, {"Credor", "Data da Entrada", "Valor Total da Conta"});
    grdContasGerar = grade(tabGerar, mdContasGerar, "grdContasGerar");
    grdContasGerar->setColumnWidth(0, 260);
    txtCredor = Campos::texto(tabGerar, "txtCredor");
    txtCredor->setReadOnly(true);
    txtNota = Campos::texto(tabGerar, "txtNumeroNota");
    txtNota->setReadOnly(true);
    txtQtdParcelas = Campos::texto(tabGerar, "txtQtdParcelas", 2);
    txtQtdParcelas->setMaximumWidth(60);
    btnLancarParcelas = Campos::botao(tabGerar, "btnLancarParcelas", "Lançar Parcelas");
    mdParcelasGerar = modelo(this, {"Data do Vencimento", "Parcela Nº", "Valor das Parcelas"});
    grdParcelasGerar = grade(tabGerar, mdParcelasGerar, "grdParcelasGerar", true);
    // A view does not take ownership of its delegate, so the grid is passed as its parent to have
    // it deleted along with the grid. The same holds for the expense grid's delegates.
    grdParcelasGerar->setItemDelegateForColumn(0, new DelegadoData(grdParcelasGerar));
    btnGravar = Campos::botao(tabGerar, "btnGravar", "Gravar");
    // Stays off until there are instalments to save; escolheConta and btnLancarParcelasClick turn
    // it on.
    btnGravar->setEnabled(false);
    btnApagarParcelas = Campos::botao(tabGerar, "btnApagarParcelas", "Apagar parcelas");
    {
        auto* l = new QVBoxLayout(tabGerar);
        l->addWidget(grdContasGerar, 2);
        auto* f = new QHBoxLayout;
        f->addWidget(new QLabel("Credor:"));
        f->addWidget(txtCredor, 2);
        f->addWidget(new QLabel("Numero da Nota ou Código da Entrada"));
        f->addWidget(txtNota, 1);
        l->addLayout(f);
        auto* p = new QHBoxLayout;
        p->addWidget(new QLabel("Digite a Quantidade de Parcelas"));
        p->addWidget(txtQtdParcelas);
        p->addWidget(btnLancarParcelas);
        p->addStretch();
        l->addLayout(p);
        l->addWidget(grdParcelasGerar, 3);
        auto* b = new QHBoxLayout;
        b->addStretch();
        b->addWidget(btnGravar);
        b->addWidget(btnApagarParcelas);
        l->addLayout(b);
    }

    // ---- Contas a Pagar
    tabContas = new QWidget;
    tabContas->setObjectName("tabContasPagar");
    mdContas = linhas(this, kTitulosContas, kContas);
    grdContas = grade(tabContas, mdContas, "grdContasPagar");
    grdContas->setColumnWidth(0, 260);
    rbCredor = new QRadioButton("Credor", tabContas);
    rbCredor->setObjectName("rbCredor");
    rbNota = new QRadioButton("Numero Nota ou Código Entrada", tabContas);
    rbNota->setObjectName("rbNota");
    lblPesquisa = new QLabel("Credor:", tabContas);
    txtPesquisa = Campos::texto(tabContas, "txtPesquisa", 255, Campos::Maiusculas);
    // Locked until a radio button is chosen, because that choice tells pesquisaContas which field
    // to search.
    txtPesquisa->setEnabled(false);
    mdParcelas = linhas(this, kTitulosParcelas, kParcelas);
    mdParcelas->setCor(6, corLembrete);
    mdParcelas->setFundo(6, fundoLembrete);
    grdParcelas = grade(tabContas, mdParcelas, "grdParcelasPagar");
    grdParcelas->setEnabled(false);
    btnPagarParcela = Campos::botao(tabContas, "btnPagarParcela", "Pagar Parcela");
    btnPagarParcela->setEnabled(false);
    btnApagarConta = Campos::botao(tabContas, "btnApagarConta", "Apagar conta");
    btnApagarConta->setEnabled(false);
    {
        auto* l = new QVBoxLayout(tabContas);
        auto* g = new QGroupBox("Pesquisa Por:", tabContas);
        auto* gl = new QHBoxLayout(g);
        gl->addWidget(rbCredor);
        gl->addWidget(rbNota);
        gl->addWidget(lblPesquisa);
        gl->addWidget(txtPesquisa, 1);
        l->addWidget(g);
        l->addWidget(grdContas, 3);
        l->addWidget(grdParcelas, 2);
        auto* b = new QHBoxLayout;
        b->addStretch();
        b->addWidget(btnPagarParcela);
        b->addWidget(btnApagarConta);
        l->addLayout(b);
    }

    // ---- Despesas Fixas
    tabDespesas = new QWidget;
    tabDespesas->setObjectName("tabDespesasFixas");
    mdDespesas = linhas(this, kTitulosDespesas, kDespesas);
    // Only type, document, due date and amount can be typed; the payment date and the status are
    // just shown.
    mdDespesas->setEditaveis({0, 1, 2, 3});
    mdDespesas->setCor(5, corSituacao);
    grdDespesas = grade(tabDespesas, mdDespesas, "grdDespesasFixas", true);
    // Replaces the wider triggers set by grade(), under which merely moving to a cell would open
    // its editor. Here a single click has to select an expense so that its buttons can be used.
    grdDespesas->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed);
    grdDespesas->setItemDelegateForColumn(0, new DelegadoMaiusculas(grdDespesas));
    grdDespesas->setItemDelegateForColumn(1, new DelegadoMaiusculas(grdDespesas));
    grdDespesas->setItemDelegateForColumn(2, new DelegadoData(grdDespesas));
    grdDespesas->installEventFilter(this);
    btnQuitarConta = Campos::botao(tabDespesas, "btnQuitarConta", "Quitar Conta");
    btnQuitarConta->setEnabled(false);
    btnApagarDespesa = Campos::botao(tabDespesas, "btnApagarDespesa", "Apagar Conta");
    btnApagarDespesa->setEnabled(false);
    {
        auto* l = new QVBoxLayout(tabDespesas);
        l->addWidget(grdDespesas);
        auto* b = new QHBoxLayout;
        b->addStretch();
        b->addWidget(btnQuitarConta);
        b->addWidget(btnApagarDespesa);
        l->addLayout(b);
    }

    // ---- Contas Pagas
    tabPagas = new QWidget;
    tabPagas->setObjectName("tabContasPagas");
    mdPagas = linhas(this, kTitulosContas, kContas);
    grdPagas = grade(tabPagas, mdPagas, "grdContasPagas");
    grdPagas->setColumnWidth(0, 260);
    // Both lists are cut to six columns, leaving out the reminder; escolheConta has to fill this
    // model with the same cut.
    mdParcelasPagas = linhas(this, kTitulosParcelas.mid(0, 6), kParcelas.mid(0, 6));
    grdParcelasPagas = grade(tabPagas, mdParcelasPagas, "grdParcelasPagas");
    btnApagarContaPaga = Campos::botao(tabPagas, "btnApagarContaPaga", "Apagar conta");
    btnApagarContaPaga->setEnabled(false);
    {
        auto* l = new QVBoxLayout(tabPagas);
        l->addWidget(grdPagas, 3);
        l->addWidget(grdParcelasPagas, 2);
        auto* b = new QHBoxLayout;
        b->addStretch();
        b->addWidget(btnApagarContaPaga);
        l->addLayout(b);
    }

    // ---- Despesas Pagas
    tabDespesasPagas = new QWidget;
    tabDespesasPagas->setObjectName("tabDespesasPagas");
    mdDespesasPagas = linhas(this, kTitulosDespesas, kDespesas);
    mdDespesasPagas->setCor(5, corSituacao);
    grdDespesasPagas = grade(tabDespesasPagas, mdDespesasPagas, "grdDespesasPagas");
    rbTipo = new QRadioButton("&Tipo de Despesa", tabDespesasPagas);
    rbTipo->setObjectName("rbTipoDespesa");
    rbDocumento = new QRadioButton("&Numero Documento", tabDespesasPagas);
    rbDocumento->setObjectName("rbNumeroDocumento");
    rbVencimento = new QRadioButton("&Vencimento", tabDespesasPagas);
    rbVencimento->setObjectName("rbVencimento");
    txtPesquisaDespesa = Campos::texto(tabDespesasPagas, "txtPesquisaDespesa", 255, Campos::Maiusculas);
    txtPesquisaDespesa->setEnabled(false);
    btnApagarDespesaPaga = Campos::botao(tabDespesasPagas, "btnApagarDespesaPaga", "Apagar Conta");
    btnApagarDespesaPaga->setEnabled(false);
    {
        auto* l = new QVBoxLayout(tabDespesasPagas);
        auto* g = new QGroupBox("Pesquisa por", tabDespesasPagas);
        auto* gl = new QHBoxLayout(g);
        gl->addWidget(rbTipo);
        gl->addWidget(rbDocumento);
        gl->addWidget(rbVencimento);
        gl->addWidget(txtPesquisaDespesa, 1);
        l->addWidget(g);
        l->addWidget(grdDespesasPagas);
        auto* b = new QHBoxLayout;
        b->addStretch();
        b->addWidget(btnApagarDespesaPaga);
        l->addLayout(b);
    }

    // The order of these calls gives the tab numbers 0 to 4 that setTabVisible uses here and in
    // abreDaEntrada.
    abas_->addTab(tabGerar, "Gerar Parcelas");
    abas_->addTab(tabContas, "Contas a Pagar");
    abas_->addTab(tabDespesas, "Despesas Fixas");
    abas_->addTab(tabPagas, "Contas Pagas");
    abas_->addTab(tabDespesasPagas, "Despesas Pagas");
    btnSair = Campos::botao(this, "btnSair", "&Sair");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(abas_);
    auto* rodape = new QHBoxLayout;
    rodape->addStretch();
    rodape->addWidget(btnSair);
    layout->addLayout(rodape);
    resize(960, 640);

    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnLancarParcelas, &QPushButton::clicked, this, &TfrmContasPagar::btnLancarParcelasClick);
    connect(btnGravar, &QPushButton::clicked, this, &TfrmContasPagar::btnGravarClick);
    connect(btnApagarParcelas, &QPushButton::clicked, this, &TfrmContasPagar::btnApagarParcelasClick);
    connect(btnPagarParcela, &QPushButton::clicked, this, &TfrmContasPagar::btnPagarParcelaClick);
    connect(btnApagarConta, &QPushButton::clicked, this, &TfrmContasPagar::btnApagarContaClick);
    connect(btnApagarContaPaga, &QPushButton::clicked, this, &TfrmContasPagar::btnApagarContaPagaClick);
    connect(btnQuitarConta, &QPushButton::clicked, this, &TfrmContasPagar::btnQuitarContaClick);
    connect(btnApagarDespesa, &QPushButton::clicked, this, &TfrmContasPagar::btnApagarDespesaClick);
    connect(btnApagarDespesaPaga, &QPushButton::clicked, this, &TfrmContasPagar::btnApagarDespesaPagaClick);
    // Two signals are needed: currentRowChanged covers the keyboard and selections made in code,
    // while clicked covers a click on the row that is already current, which changes no row. A
    // click on another row sends both, so escolheConta must bear being called twice in a row.
    for (QTableView* g : {grdContasGerar, grdContas, grdPagas}) {
        connect(g->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this, g](const QModelIndex& i) { escolheConta(g, i.row()); });
        connect(g, &QTableView::clicked, this, [this, g](const QModelIndex& i) { escolheConta(g, i.row()); });
    }
    connect(grdParcelas, &QTableView::clicked, this, [this](const QModelIndex& i) { escolheParcela(i.row()); });
    for (QTableView* g : {grdDespesas, grdDespesasPagas})
        connect(g, &QTableView::clicked, this, [this, g](const QModelIndex& i) { escolheDespesa(g, i.row()); });
    // The column is ignored because an expense is saved as a whole row.
    connect(mdDespesas, &ModeloLinhas::editada, this, [this](int linha, int) { despesaEditada(linha); });
    for (QRadioButton* rb : {rbCredor, rbNota})
        connect(rb, &QRadioButton::toggled, this, [this](bool marcado) {
            // Changing the choice also sends toggled(false) from the button being switched off;
            // only the one switched on matters.
            if (!marcado)
                return;
            lblPesquisa->setText(rbCredor->isChecked() ? "Credor:" : "Numero Nota ou Entrada");
            txtPesquisa->setEnabled(true);
            txtPesquisa->setFocus();
        });
    connect(txtPesquisa, &QLineEdit::textChanged, this, [this] { pesquisaContas(); });
    for (QRadioButton* rb : {rbTipo, rbDocumento, rbVencimento})
        connect(rb, &QRadioButton::toggled, this, [this](bool marcado) {
            if (marcado) {
                txtPesquisaDespesa->setEnabled(true);
                txtPesquisaDespesa->setFocus();
            }
        });
    // Typing searches at once with false; leaving the box or pressing Enter searches with true,
    // which the due date waits for.
    connect(txtPesquisaDespesa, &QLineEdit::textChanged, this, [this] { pesquisaDespesas(false); });
    connect(txtPesquisaDespesa, &QLineEdit::editingFinished, this, [this] { pesquisaDespesas(true); });
    // Connected after the tabs are added, since adding the first one already emits currentChanged
    // and would call abaMudou during construction.
    connect(abas_, &QTabWidget::currentChanged, this, &TfrmContasPagar::abaMudou);

    // From the menu: "Gerar Parcelas" hidden, the open bills and the fixed expenses.
    abas_->setTabVisible(0, false);
    // Must come before the two lists are read, so that what it changes in the database already
    // shows in them.
    contas_.AtualizaSituacoes();
    carregaContasPagar(contas_.ContasAbertas());
    carregaDespesas(contas_.DespesasAbertas());
    abas_->setCurrentWidget(tabContas);
}

// Turns a dialog built for the menu into one for a single goods entry. Tabs 1 to 3 are hidden and
// "Gerar Parcelas" is shown, with only the bills found for this creditor and note.
void TfrmContasPagar::abreDaEntrada(const QString& credor, const QString& nota)
{
    // These three fields are set before the tabs change: a change of tab runs abaMudou, and
    // carregaContasGerar would otherwise list every bill.
    daEntrada_ = true;
    credorEntrada_ = credor;
    notaEntrada_ = nota;
    abas_->setTabVisible(0, true);
    abas_->setTabVisible(1, false);
    abas_->setTabVisible(2, false);
    abas_->setTabVisible(3, false);
    abas_->setCurrentWidget(tabGerar);
    carregaContasGerar();
    txtQtdParcelas->setFocus();
}

// "Gerar Parcelas" is read again on each visit. The two paid lists are read once and then kept
// while their flag is true; btnPagarParcelaClick clears the one for paid bills. An index of -1
// gives a null widget, which matches no tab.
void TfrmContasPagar::abaMudou(int indice)
{
    QWidget* w = abas_->widget(indice);
    Guarda::executa(qt_, [&] {
        if (w == tabGerar) {
            carregaContasGerar();
        } else if (w == tabPagas && !pagasLidas_) {
            carregaContasPagas();
        } else if (w == tabDespesasPagas && !despesasPagasLidas_) {
            carregaDespesasPagas();
        }
    });
}

// Returns the note number of the current row, or an empty string when there is none (an invalid
// index has row -1). The cast below is unchecked, so `g` must be the grid of "Gerar Parcelas" or
// one whose model is a ModeloLinhas with the note in column 1.
QString TfrmContasPagar::notaDe(QTableView* g) const
{
    const int linha = g->currentIndex().row();
    if (linha < 0 || linha >= g->model()->rowCount())
        return {};
    // The note number: kept on the row of "Gerar Parcelas", in the second column of the lists.
    if (g == grdContasGerar)
        return mdContasGerar->item(linha, 0)->data(kChave + 1).toString();
    return static_cast<ModeloLinhas*>(g->model())->texto(linha, 1);
}

// Returns the database key of the current row, or 0 when no row is current. The blank row for a
// new expense gives 0 as well, so the expense handlers treat 0 as nothing to do.
int TfrmContasPagar::chaveDe(QTableView* g) const
{
    const int linha = g->currentIndex().row();
    if (linha < 0 || linha >= g->model()->rowCount())
        return 0;
    if (g == grdContasGerar)
        return mdContasGerar->item(linha, 0)->data(kChave).toInt();
    return static_cast<ModeloLinhas*>(g->model())->chave(linha).toInt();
}

// ---------------------------------------------------------------- Gerar Parcelas

void TfrmContasPagar::carregaContasGerar()
{
    // Opened from an entry, the tab shows only that entry's bills; otherwise it shows them all.
    QSqlQuery q = daEntrada_ ? contas_.ContasDaEntrada(credorEntrada_, notaEntrada_) : contas_.TodasContas();
    mdContasGerar->removeRows(0, mdContasGerar->rowCount());
    while (q.next()) {
        QList<QStandardItem*> linha{new QStandardItem(q.value("nome_credor").toString()),
                                    new QStandardItem(texto(q.value("data_entrada"), Tipo::Data)),
                                    new QStandardItem(Formatos::dinheiro(q.value("valor_total_conta")))};
        // Both values are stored on the item of the first column only, so readers must ask
        // item(linha, 0) whichever cell is current.
        linha[0]->setData(q.value("cod_conta_pagar"), kChave);
        linha[0]->setData(q.value("numero_nota"), kChave + 1);
        linha[2]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        mdContasGerar->appendRow(linha);
    }
    if (mdContasGerar->rowCount() > 0)
        grdContasGerar->setCurrentIndex(mdContasGerar->index(mdContasGerar->rowCount() - 1, 0));
    // Called directly so that an empty list is handled too: with no rows the argument is -1, which
    // clears the creditor, the note and the instalments and turns off "Gravar". With three rows it
    // is 2, the last one.
    escolheConta(grdContasGerar, mdContasGerar->rowCount() - 1);
}

// Lists the instalments stored for the note now in txtNota, so that box must be filled first.
// Dates and amounts are laid out as text to be edited, since btnGravarClick sends the cells back
// as text.
void TfrmContasPagar::carregaParcelasGerar()
{
    QSqlQuery q = contas_.Parcelas(txtNota->text());
    mdParcelasGerar->removeRows(0, mdParcelasGerar->rowCount());
    while (q.next()) {
        QList<QStandardItem*> linha{new QStandardItem(texto(q.value("data_venci"), Tipo::Data)),
                                    new QStandardItem(q.value("numero_parcela").toString()),
                                    new QStandardItem(Formatos::edicao(Money::fromDb(q.value("valor_parcela")).toDb(2)))};
        // The number is locked because btnGravarClick uses it to tell which instalment an edited
        // date and amount belong to.
        linha[1]->setEditable(false);
        linha[1]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        linha[2]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        mdParcelasGerar->appendRow(linha);
    }
}

// Creates the instalments of the current bill and shows them for editing. An empty quantity is
// stopped here, before contas_ is called.
void TfrmContasPagar::btnLancarParcelasClick()
{
    if (txtQtdParcelas->text().trimmed().isEmpty()) {
        txtQtdParcelas->setText("0");
        dialogs_.info("Digite a quantidade de parcelas que deseja");
        txtQtdParcelas->setFocus();
        return;
    }
    Guarda::executa(dialogs_, [&] {
        if (!contas_.LancarParcelas(chaveDe(grdContasGerar), txtQtdParcelas->text())) {
            txtQtdParcelas->setFocus();
            // Leaves only the lambda: the grid and "Gravar" stay as they were and the user can
            // correct the quantity.
            return;
        }
        carregaParcelasGerar();
        btnGravar->setEnabled(true);
    });
}

// Gathers the number, due date and amount of each row as typed and saves them together. The dialog
// closes with accept() only when Gravar returns true; otherwise it stays open with the typed
// values still in the grid.
void TfrmContasPagar::btnGravarClick()
{
    grdParcelasGerar->setCurrentIndex(QModelIndex());  // an open editor gives its text to the grid
    QList<ContasPagar::Edicao> edicoes;
    for (int r = 0; r < mdParcelasGerar->rowCount(); ++r)
        edicoes << ContasPagar::Edicao{mdParcelasGerar->item(r, 1)->text().toInt(), mdParcelasGerar->item(r, 0)->text(),
                                       mdParcelasGerar->item(r, 2)->text()};
    // Starts false, so a call that ends before returning a result counts as not saved.
    bool pronto = false;
    Guarda::executa(dialogs_, [&] { pronto = contas_.Gravar(txtNota->text(), edicoes); });
    if (!pronto) {
        grdParcelasGerar->setFocus();
        return;
    }
    txtQtdParcelas->clear();
    accept();
}

// Deletes the instalments of the note and reads them again, so the grid shows what is really
// stored rather than assuming it is empty.
void TfrmContasPagar::btnApagarParcelasClick()
{
    Guarda::executa(dialogs_, [&] {
        contas_.ApagarParcelas(txtNota->text());
        carregaParcelasGerar();
    });
    txtQtdParcelas->clear();
    txtQtdParcelas->setFocus();
}

// ---------------------------------------------------------------- Contas a Pagar and Contas Pagas

void TfrmContasPagar::carregaContasPagar(QSqlQuery q)
{
    preenche(mdContas, q, kContas, "cod_conta_pagar");
    // Clearing and disabling come before the last row is selected, because that selection runs
    // escolheConta, which loads the instalments and enables the buttons again. With no bills
    // found, everything stays empty and off.
    mdParcelas->limpa();
    grdParcelas->setEnabled(false);
    btnApagarConta->setEnabled(false);
    btnPagarParcela->setEnabled(false);
    if (mdContas->rowCount() > 0)
        grdContas->setCurrentIndex(mdContas->index(mdContas->rowCount() - 1, 0));
}

void TfrmContasPagar::carregaContasPagas()
{
    QSqlQuery q = contas_.ContasPagas();
    preenche(mdPagas, q, kContas, "cod_conta_pagar");
    mdParcelasPagas->limpa();
    // Set only once the list has been filled, so if the steps above are cut short the next visit
    // to the tab tries again.
    pagasLidas_ = true;
    if (mdPagas->rowCount() > 0)
        grdPagas->setCurrentIndex(mdPagas->index(mdPagas->rowCount() - 1, 0));
}

// The key of each row is the instalment's number, which together with the note tells PagarParcela
// what to pay.
void TfrmContasPagar::carregaParcelasPagar()
{
    QSqlQuery q = contas_.ParcelasComLembretes(notaDe(grdContas));
    preenche(mdParcelas, q, kParcelas, "numero_parcela");
}

// Reacts to a bill chosen in any of the three bill grids. A row out of range, such as -1, empties
// the fields in "Gerar Parcelas" but changes nothing in the other two.
void TfrmContasPagar::escolheConta(QTableView* g, int linha)
{
    Guarda::executa(qt_, [&] {
        const bool ha = linha >= 0 && linha < g->model()->rowCount();
        if (g == grdContasGerar) {
            txtCredor->setText(ha ? mdContasGerar->item(linha, 0)->text() : QString());
            // Has to be set before carregaParcelasGerar, which searches by the text of this box.
            txtNota->setText(ha ? mdContasGerar->item(linha, 0)->data(kChave + 1).toString() : QString());
            carregaParcelasGerar();
            btnGravar->setEnabled(mdParcelasGerar->rowCount() > 0);
        } else if (g == grdContas) {
            if (!ha)
                return;
            carregaParcelasPagar();
            grdParcelas->setEnabled(true);
            btnApagarConta->setEnabled(true);
            // The instalments were just replaced, so none is chosen yet; escolheParcela turns the
            // button on after a click.
            btnPagarParcela->setEnabled(false);
        } else if (g == grdPagas) {
            if (!ha)
                return;
            QSqlQuery q = contas_.Parcelas(mdPagas->texto(linha, 1));
            preenche(mdParcelasPagas, q, kParcelas.mid(0, 6), "numero_parcela");
            btnApagarContaPaga->setEnabled(true);
        }
    });
}

// The only place that turns on "Pagar Parcela"; loading, paying and deleting turn it off again, so
// each payment needs a new click on an instalment.
void TfrmContasPagar::escolheParcela(int linha)
{
    btnPagarParcela->setEnabled(linha >= 0 && linha < mdParcelas->rowCount());
}

// Runs at every change of the text. An empty box lists all the bills, otherwise the chosen radio
// button picks the search by creditor or by note.
void TfrmContasPagar::pesquisaContas()
{
    Guarda::executa(qt_, [&] {
        const QString t = txtPesquisa->text();
        if (t.isEmpty())
            carregaContasPagar(contas_.TodasContas());
        else if (rbCredor->isChecked())
            carregaContasPagar(contas_.PorCredor(t));
        else
            carregaContasPagar(contas_.PorNota(t));
    });
}

// Pays the chosen instalment, then refreshes the instalments and the bill's "Conta Quitada" cell
// without reading the whole list again, so the current search and selection are kept.
void TfrmContasPagar::btnPagarParcelaClick()
{
    const int linha = grdParcelas->currentIndex().row();
    if (!btnPagarParcela->isEnabled() || linha < 0)
        return;
    // The note and the number are taken before paying, since carregaParcelasPagar replaces the
    // rows they come from.
    const QString nota = notaDe(grdContas);
    const int parcela = mdParcelas->chave(linha).toInt();
    Guarda::executa(dialogs_, [&] {
        contas_.PagarParcela(nota, parcela);
        carregaParcelasPagar();
        // The bill's own row shows whether it is paid off now.
        const int l = grdContas->currentIndex().row();
        const QVariant quitada = db_.scalar("SELECT conta_quitada FROM tab_contas_pagar_master WHERE cod_conta_pagar = :p",
                                            {{":p", chaveDe(grdContas)}});
        if (l >= 0)
            mdContas->setTexto(l, 4, quitada.toString());
        // This payment may have paid off the bill, so "Contas Pagas" has to be read again when it
        // is next opened.
        pagasLidas_ = false;
    });
    btnPagarParcela->setEnabled(false);
}

void TfrmContasPagar::btnApagarContaClick()
{
    Guarda::executa(dialogs_, [&] {
        // The row leaves the grid only when ApagarConta returns true. Removing just this row,
        // instead of reading the list again, keeps the result of a search on screen.
        if (contas_.ApagarConta(chaveDe(grdContas)))
            mdContas->remove(grdContas->currentIndex().row());
        mdParcelas->limpa();
    });
    // Done last, because removing a row can make another one current and so run escolheConta,
    // which turns the delete button on.
    btnApagarConta->setEnabled(false);
    btnPagarParcela->setEnabled(false);
}

// Follows the same steps as btnApagarContaClick, on the grid of paid bills.
void TfrmContasPagar::btnApagarContaPagaClick()
{
    Guarda::executa(dialogs_, [&] {
        if (contas_.ApagarConta(chaveDe(grdPagas)))
            mdPagas->remove(grdPagas->currentIndex().row());
        mdParcelasPagas->limpa();
    });
    btnApagarContaPaga->setEnabled(false);
}

// ---------------------------------------------------------------- fixed expenses

void TfrmContasPagar::carregaDespesas(QSqlQuery q)
{
    preenche(mdDespesas, q, kDespesas, "cod_despesa");
    // A blank row at the end: typing in it adds an expense.
    mdDespesas->acrescenta({});
    // The rows were replaced, so no expense is chosen until the next click.
    btnQuitarConta->setEnabled(false);
    btnApagarDespesa->setEnabled(false);
}

// Also called by btnQuitarContaClick, which may come before the tab is ever opened; the flag then
// spares abaMudou a second read. No blank row is added, as nothing is typed in this list.
void TfrmContasPagar::carregaDespesasPagas()
{
    QSqlQuery q = contas_.DespesasPagas();
    preenche(mdDespesasPagas, q, kDespesas, "cod_despesa");
    despesasPagasLidas_ = true;
}

// Saves the whole row after one of its cells is edited, then shows it again from the database. For
// a new expense answered with code 57, row 57 is read, its key is stored and another blank row is
// added. If an edit of expense 12 is refused, row 12 is read back and the typed text disappears.
void TfrmContasPagar::despesaEditada(int linha)
{
    ContasPagar::Despesa d;
    d.cod_despesa = mdDespesas->chave(linha).toInt();
    d.tipo = mdDespesas->texto(linha, 0);
    d.documento = mdDespesas->texto(linha, 1);
    d.vencimento = mdDespesas->texto(linha, 2);
    d.valor = mdDespesas->texto(linha, 3);
    // Stays 0 when the expense is not saved, which is how the lines below recognise a refusal.
    int cod = 0;
    Guarda::executa(dialogs_, [&] { cod = contas_.GravarDespesa(d); });
    // The row as stored (refused: as it was).
    const int mostrar = cod != 0 ? cod : d.cod_despesa;
    QSqlQuery q = db_.exec("SELECT * FROM tab_despesas_fixas WHERE cod_despesa = :p", {{":p", mostrar}});
    // A new expense that was refused has no code at all, so no row is fetched and its cells go
    // back to blank.
    const bool achou = mostrar != 0 && q.next();
    // Every column is rewritten, not just the edited one, so the formatted values and the status
    // match what is stored.
    for (int c = 0; c < kDespesas.size(); ++c)
        mdDespesas->setTexto(linha, c, achou ? texto(q.value(kDespesas[c].campo), kDespesas[c].tipo) : QString());
    // Only a row that had no key before gets one, along with a new blank row below; an existing
    // expense keeps its key and adds nothing.
    if (cod != 0 && d.cod_despesa == 0) {
        mdDespesas->setChave(linha, cod);
        mdDespesas->acrescenta({});
    }
}

void TfrmContasPagar::escolheDespesa(QTableView* g, int linha)
{
    auto* m = static_cast<ModeloLinhas*>(g->model());
    // The blank row has no key, which reads as 0, so it cannot be settled or deleted.
    const bool ha = m->chave(linha).toInt() > 0;
    if (g == grdDespesas) {
        btnQuitarConta->setEnabled(ha);
        btnApagarDespesa->setEnabled(ha);
    } else {
        btnApagarDespesaPaga->setEnabled(ha);
    }
}

// A settled expense moves from one list to the other, so both are read again. If QuitarDespesa
// returns false, neither list changes.
void TfrmContasPagar::btnQuitarContaClick()
{
    const int cod = chaveDe(grdDespesas);
    if (cod == 0)
        return;
    Guarda::executa(dialogs_, [&] {
        if (!contas_.QuitarDespesa(cod))
            return;
        carregaDespesasPagas();
        carregaDespesas(contas_.DespesasAbertas());
    });
}

// Does nothing on the blank row, whose key is 0. The row leaves the grid only when ApagarDespesa
// returns true, and the buttons then wait for a new click.
void TfrmContasPagar::btnApagarDespesaClick()
{
    const int cod = chaveDe(grdDespesas);
    if (cod == 0)
        return;
    Guarda::executa(dialogs_, [&] {
        if (contas_.ApagarDespesa(cod))
            mdDespesas->remove(grdDespesas->currentIndex().row());
    });
    btnQuitarConta->setEnabled(false);
    btnApagarDespesa->setEnabled(false);
}

// Works like btnApagarDespesaClick, on the list of paid expenses.
void TfrmContasPagar::btnApagarDespesaPagaClick()
{
    const int cod = chaveDe(grdDespesasPagas);
    if (cod == 0)
        return;
    Guarda::executa(dialogs_, [&] {
        if (contas_.ApagarDespesa(cod))
            mdDespesasPagas->remove(grdDespesasPagas->currentIndex().row());
    });
    btnApagarDespesaPaga->setEnabled(false);
}

// `saindo` is true only when the user leaves the box or presses Enter. Type and document are
// searched at each letter, but a due date waits for that moment and for text that
// ContasPagar::data accepts, as a half-typed date cannot be searched.
void TfrmContasPagar::pesquisaDespesas(bool saindo)
{
    const QString t = txtPesquisaDespesa->text();
    Guarda::executa(qt_, [&] {
        if (rbTipo->isChecked())
            carregaDespesas(contas_.DespesasPor(ContasPagar::Busca::Tipo, t));
        else if (rbDocumento->isChecked())
            carregaDespesas(contas_.DespesasPor(ContasPagar::Busca::Documento, t));
        else if (rbVencimento->isChecked() && saindo && ContasPagar::data(t))
            carregaDespesas(contas_.DespesasPor(ContasPagar::Busca::Vencimento, t));
    });
}

bool TfrmContasPagar::eventFilter(QObject* o, QEvent* e)
{
    // In the fixed-expense grid Enter goes to the next column.
    if (o == grdDespesas && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            const QModelIndex i = grdDespesas->currentIndex();
            if (i.isValid()) {
                // Columns 0 to 3 are the editable ones. From column 1 Enter goes to 2 on the same
                // row; from column 3 it goes to column 0 of the next row. On the last row qMin
                // keeps it there, so it returns to the start of the blank row.
                const int proxima = i.column() + 1 < 4 ? i.column() + 1 : 0;
                const int linha = i.column() + 1 < 4 ? i.row() : qMin(i.row() + 1, mdDespesas->rowCount() - 1);
                grdDespesas->setCurrentIndex(mdDespesas->index(linha, proxima));
                // Tells Qt the key is dealt with; otherwise the grid would also handle Enter
                // itself.
                return true;
            }
        }
    }
    // Other keys, other objects and Enter with no current cell keep their usual behaviour.
    return QDialog::eventFilter(o, e);
}
