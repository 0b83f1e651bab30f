/*
 * Commission screen: lists sellers with their sales and commission, shows the payments made to the
 * current one, records new payments and produces receipts and reports. The current row of the
 * seller grid drives the rest: mostraVendedor reloads the payment panel from it, and paying and
 * printing ask vendedor() for its code. Entering a payment takes two steps, since one button
 * unlocks the amount field and text in that field unlocks the button that pays. Calculations and
 * records belong to comissoes_, and finished documents go to the mostra_ callback.
 */
#include "finance/screens/TfrmCadComissoes.h"

#include "common/Dialogs.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "db/Database.h"
#include "finance/screens/ModeloLinhas.h"
#include "printing/Formatos.h"
#include "session/AppContext.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Fixes the value at two decimals before formatting it. The sellers' percentage column uses it
// too, so percentages appear in the same format as amounts.
QString reais(Money m)
{
    return Formatos::dinheiro(m.toDb(2));
}

// With leitura set, the field only displays a total: it cannot be edited, and neither Tab nor a
// click gives it focus.
QLineEdit* campo(QWidget* parent, const char* nome, bool leitura = false)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(nome);
    e->setReadOnly(leitura);
    if (leitura) {
        e->setFocusPolicy(Qt::NoFocus);
        e->setAlignment(Qt::AlignRight);
    }
    return e;
}

// Widths are applied by position from column 0. The last column stretches to fill the view, so its
// entry does not fix its final width. The view does not own the model, which needs a parent of its
// own.
QTableView* grade(QWidget* parent, ModeloLinhas* m, const char* nome, const QList<int>& larguras)
{
    auto* t = new QTableView(parent);
    t->setObjectName(nome);
    t->setModel(m);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < larguras.size(); ++c)
        t->setColumnWidth(c, larguras[c]);
    return t;
}

}  // namespace

TfrmCadComissoes::TfrmCadComissoes(Database& db, AppContext& ctx, Dialogs& dialogs, const Clock& clock, Mostra mostra,
                                   QWidget* parent)
    : QDialog(parent), db_(db), ctx_(ctx), dialogs_(dialogs), mostra_(std::move(mostra)), comissoes_(db, dialogs, clock)
{
    setObjectName("TfrmCadComissoes");
    setWindowTitle("Controle de Comissões");
    resize(900, 620);
    auto* v = new QVBoxLayout(this);

    auto* busca = new QHBoxLayout;
    busca->addWidget(new QLabel("Digite o nome do vendedor para pesquisar", this));
    txtPesquisa = campo(this, "txtPesquisa");
    busca->addWidget(txtPesquisa, 1);
    btnPesquisar = Campos::botao(this, "btnPesquisar", "Pesquisar");
    busca->addWidget(btnPesquisar);
    v->addLayout(busca);

    auto* gv = new QGroupBox("Relação dos Vendedores e das Vendas", this);
    auto* lv = new QVBoxLayout(gv);
    mVendedores_ = new ModeloLinhas({"Código Vendedor", "Nome Vendedor", "Total Vendas", "% Comissão", "Total de Comissão"}, this);
    mVendedores_->setDireita({0, 2, 3, 4});
    grdVendedores = grade(gv, mVendedores_, "grdVendedores", {130, 240, 130, 90, 130});
    lv->addWidget(grdVendedores);
    v->addWidget(gv, 1);

    auto* gp = new QGroupBox("Relação das Comissões Pagas", this);
    auto* lp = new QHBoxLayout(gp);
    mPagamentos_ = new ModeloLinhas({"Nº Pagamento", "Data", "Valor Pago", "Comissão Restante"}, this);
    mPagamentos_->setDireita({0, 2, 3});
    grdPagamentos = grade(gp, mPagamentos_, "grdPagamentos", {100, 100, 120, 130});
    lp->addWidget(grdPagamentos, 1);
    auto* lado = new QGridLayout;
    txtTotalPago = campo(gp, "txtTotalPago", true);
    txtValorRestante = campo(gp, "txtValorRestante", true);
    txtValor = campo(gp, "txtValor");
    txtValor->setAlignment(Qt::AlignRight);
    btnFazerPagamento = Campos::botao(gp, "btnFazerPagamento", "&Fazer Pagamento");
    btnPagar = Campos::botao(gp, "btnPagar", "&Pagar");
    btnImprimirComprovante = Campos::botao(gp, "btnImprimirComprovante", "&Imprimir Comprovante");
    btnImprimirTodas = Campos::botao(gp, "btnImprimirTodas", "Imprimir &todas as comissões pagas");
    lado->addWidget(new QLabel("Total Pago", gp), 0, 0);
    lado->addWidget(txtTotalPago, 0, 1);
    lado->addWidget(new QLabel("Valor Restante", gp), 1, 0);
    lado->addWidget(txtValorRestante, 1, 1);
    lado->addWidget(btnFazerPagamento, 2, 0, 1, 2);
    lado->addWidget(new QLabel("Digite o Valor", gp), 3, 0);
    lado->addWidget(txtValor, 3, 1);
    lado->addWidget(btnPagar, 4, 0, 1, 2);
    lado->addWidget(btnImprimirComprovante, 5, 0, 1, 2);
    lado->addWidget(btnImprimirTodas, 6, 0, 1, 2);
    lado->setRowStretch(7, 1);
    lp->addLayout(lado);
    v->addWidget(gp, 1);

    auto* gr = new QGroupBox("Relatório", this);
    auto* lr = new QHBoxLayout(gr);
    txtDataIni = campo(gr, "txtDataIni");
    txtDataFin = campo(gr, "txtDataFin");
    for (QLineEdit* d : {txtDataIni, txtDataFin}) {
        d->setInputMask("99/99/9999");
        d->setMaximumWidth(110);
    }
    btnVisualizar = Campos::botao(gr, "btnVisualizar", "Visualizar");
    lr->addWidget(new QLabel("Data Inicial", gr));
    lr->addWidget(txtDataIni);
    lr->addWidget(new QLabel("Data Final", gr));
    lr->addWidget(txtDataFin);
    lr->addWidget(btnVisualizar);
    lr->addStretch();
    btnSair = Campos::botao(this, "btnSair", "&Sair");
    lr->addWidget(btnSair);
    v->addWidget(gr);

    // Payment starts locked. The amount and pay controls open step by step, and btnFazerPagamento
    // is enabled by mostraVendedor once there is a current seller.
    txtValor->setEnabled(false);
    btnPagar->setEnabled(false);
    btnFazerPagamento->setEnabled(false);

    connect(btnPesquisar, &QPushButton::clicked, this, [this] { carrega(txtPesquisa->text()); });
    connect(txtPesquisa, &QLineEdit::returnPressed, this, [this] { carrega(txtPesquisa->text()); });
    // The selection model exists only after setModel, which grade() has already called. Giving the
    // view another model later would replace it and silently lose this connection.
    connect(grdVendedores->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { mostraVendedor(); });
    // Clicking the row that is already current does not emit currentRowChanged, so this connection
    // lets a click reload the panel and cancel a half-typed payment.
    connect(grdVendedores, &QTableView::clicked, this, [this] { mostraVendedor(); });
    // Picking an earlier payment closes the amount entry, so no payment can be confirmed while the
    // user is looking through old ones.
    connect(grdPagamentos, &QTableView::clicked, this, [this] {
        txtValor->setEnabled(false);
        btnPagar->setEnabled(false);
    });
    connect(btnFazerPagamento, &QPushButton::clicked, this, [this] {
        // Enabling comes first because a disabled field cannot take the focus.
        txtValor->setEnabled(true);
        txtValor->clear();
        txtValor->setFocus();
    });
    // textChanged also fires for changes made by code, so clearing a typed amount disables the pay
    // button too. Blanks alone do not enable it.
    connect(txtValor, &QLineEdit::textChanged, this, [this](const QString& t) { btnPagar->setEnabled(!t.trimmed().isEmpty()); });
    connect(txtValor, &QLineEdit::returnPressed, this, &TfrmCadComissoes::pagar);
    connect(btnPagar, &QPushButton::clicked, this, &TfrmCadComissoes::pagar);
    connect(btnImprimirComprovante, &QPushButton::clicked, this, [this] {
        const QModelIndex i = grdPagamentos->currentIndex();
        // Number 0 stands for no current payment and is passed on to Comprovante as it is.
        const int numero = i.isValid() ? mPagamentos_->chave(i.row()).toInt() : 0;
        Guarda::executa(dialogs_, [&] { mostra_(comissoes_.Comprovante(vendedor(), numero)); });
        // pagar leaves this button disabled after a payment; asking for the receipt makes it
        // available again, provided a seller is current.
        btnFazerPagamento->setEnabled(vendedor() != 0);
    });
    connect(btnImprimirTodas, &QPushButton::clicked, this,
            [this] { Guarda::executa(dialogs_, [&] { mostra_(comissoes_.RelatorioPagamentos(vendedor())); }); });
    connect(btnVisualizar, &QPushButton::clicked, this, [this] {
        const QDate a = QDate::fromString(txtDataIni->text(), "dd/MM/yyyy"), b = QDate::fromString(txtDataFin->text(), "dd/MM/yyyy");
        // Incomplete or impossible dates such as 31/02 parse as invalid and are refused, as is a
        // reversed period. Equal dates pass, giving a one-day report.
        if (!a.isValid() || !b.isValid() || a > b) {
            dialogs_.info("Informe as datas para pesquisa");
            return;
        }
        Guarda::executa(dialogs_, [&] { mostra_(comissoes_.RelatorioPagamentos(vendedor(), std::make_pair(a, b))); });
    });
    connect(btnSair, &QPushButton::clicked, this, &QDialog::close);

    // The sale's confirmation takes the logged-in user's percentage from here on.
    Guarda::executa(dialogs_, [this] {
        const QVariant pct = db_.scalar("SELECT percents_comissao FROM tab_usuario WHERE id_usuario = :pCod",
                                        {{":pCod", ctx_.COD_USUARIO}});
        // A user without a percentage gets an empty string rather than zero, which keeps the two
        // cases distinguishable; otherwise the text has two decimals.
        ctx_.PERCENTS_COMISSAO = pct.isNull() ? QString() : Money::fromDb(pct).toDb(2);
    });
    // Empty text loads the initial list and selects its first row; the lines after it move the
    // selection to the last. With five sellers, rows 0 to 4, the screen opens on row 4, and the
    // row change refreshes the payments.
    carrega({});
    if (mVendedores_->rowCount() > 0)
        grdVendedores->selectRow(mVendedores_->rowCount() - 1);
    grdVendedores->setFocus();
}

TfrmCadComissoes::~TfrmCadComissoes() = default;

// Returns the key of the current row, or 0 when there is none. Callers treat 0 as no seller, so it
// must not be a real code.
int TfrmCadComissoes::vendedor() const
{
    const QModelIndex i = grdVendedores->currentIndex();
    return i.isValid() ? mVendedores_->chave(i.row()).toInt() : 0;
}

// If the query throws, define is not reached and the old rows remain. The first row is selected
// and the panel refreshed in either case.
void TfrmCadComissoes::carrega(const QString& texto)
{
    Guarda::executa(dialogs_, [&] {
        QVector<ModeloLinhas::Linha> l;
        for (const Comissoes::Vendedor& v : comissoes_.vendedores(texto))
            l.append({{QString::number(v.codigo), v.nome, reais(v.totalVendas), reais(v.percentual), reais(v.acumulada)}, v.codigo});
        mVendedores_->define(l);
    });
    if (mVendedores_->rowCount() > 0)
        grdVendedores->selectRow(0);
    // Needed even after selectRow: an empty list has no row to select, and the selection may not
    // report a change. The panel must still be cleared or reloaded then.
    mostraVendedor();
}

// Rebuilds the payment panel for the current seller and locks the amount entry again. The widgets
// are filled outside the guarded block, so with no seller, or after a failed read, the previous
// seller's figures do not stay on screen.
void TfrmCadComissoes::mostraVendedor()
{
    const int v = vendedor();
    QVector<ModeloLinhas::Linha> l;
    Comissoes::Totais t;
    Guarda::executa(dialogs_, [&] {
        // Leaves only the lambda; the code after it still runs and shows an empty grid and default
        // totals.
        if (v == 0)
            return;
        t = comissoes_.totais(v);
        for (const Comissoes::Pagamento& p : comissoes_.pagamentos(v))
            l.append({{QString::number(p.numero), p.data.toString("dd/MM/yyyy"), reais(p.valor), reais(p.restante)}, p.numero});
    });
    mPagamentos_->define(l);
    txtTotalPago->setText(reais(t.pago));
    txtValorRestante->setText(reais(t.restante));
    btnFazerPagamento->setEnabled(v != 0);
    txtValor->clear();
    txtValor->setEnabled(false);
    btnPagar->setEnabled(false);
}

void TfrmCadComissoes::pagar()
{
    const int v = vendedor();
    // Enter in the field and the button both lead here, so the state is checked again instead of
    // relying on the button being disabled.
    if (v == 0 || !txtValor->isEnabled())
        return;
    // Stays empty when Pagar returns no number and also when it throws, so one test below covers
    // both. The field is then cleared but left enabled for another attempt.
    std::optional<int> numero;
    Guarda::executa(dialogs_, [&] { numero = comissoes_.Pagar(v, txtValor->text()); });
    if (!numero) {
        txtValor->clear();
        txtValor->setFocus();
        return;
    }
    // The reload has to come before the search, since the new payment is not in the grid until
    // then.
    mostraVendedor();
    // Makes the new payment the current row, so the receipt button prints it without a further
    // click.
    for (int i = 0; i < mPagamentos_->rowCount(); ++i)
        if (mPagamentos_->chave(i).toInt() == *numero)
            grdPagamentos->selectRow(i);
    // Must follow mostraVendedor, which enables the button whenever there is a seller. It stays
    // off until a receipt is requested or the seller panel is reloaded.
    btnFazerPagamento->setEnabled(false);
}
