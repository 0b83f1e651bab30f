/*
 * Runs the budget window, with one page that edits a budget and one that lists the open budgets,
 * plus two small dialogs: one changes a line's quantity, price and description, the other asks for
 * a budget number to read into a sale. The window holds a single Orcamento, and its numero()
 * decides the state: 0 is idle, anything else is the budget being edited. Screen actions go to
 * that object, usually inside Guarda::executa, and the fields and grids are then filled again from
 * what it returns. Printing, email, customer registration and the sale itself come from the
 * functions in apoio_, and a function that was not supplied leaves its button disabled. A sale is
 * generated in a fixed order: save, close the budget here, hand its number over, close the window.
 */
#include "budgets/screens/TfrmOrcamentos.h"

#include "budgets/OrcamentoVenda.h"
#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "db/Database.h"
#include "printing/Formatos.h"
#include "registers/screens/Dialogos.h"
#include "sales/Venda.h"
#include "session/Gerencia.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Goes through the two-decimal form of the value, so the grids, the total label and the item
// fields show money alike. mostraTotalItem parses this text back from txtValorUn, so a change of
// format here must stay readable by Money::parse.
QString dinheiro(Money v) { return Formatos::dinheiro(v.toDb(2)); }

}  // namespace

// Builds both pages, connects the signals, and only then sets the starting state through
// encerra(), which needs the widgets and Timer1 to exist already.
TfrmOrcamentos::TfrmOrcamentos(Database& db, AppContext& ctx, Dialogs& dialogs, const Clock& clock, Gerencia& gerencia,
                               ApoioOrcamentos apoio, QWidget* parent)
    : QDialog(parent),
      db_(db),
      dialogs_(dialogs),
      clock_(clock),
      gerencia_(gerencia),
      apoio_(std::move(apoio)),
      orcamento_(db, ctx, dialogs, clock)
{
    setObjectName("TfrmOrcamentos");
    setWindowTitle("Orçamentos");
    auto* raiz = new QVBoxLayout(this);
    pgcOrcamento = new QTabWidget(this);
    pgcOrcamento->setObjectName("pgcOrcamento");
    raiz->addWidget(pgcOrcamento);

    // "Orçamento"
    auto* pagina = new QWidget(pgcOrcamento);
    pagina->setObjectName("tabOrcamento");
    {
        auto* v = new QVBoxLayout(pagina);
        auto* g = new QGridLayout;
        txtNumero = Campos::mostrador(pagina, "txtNumero");
        txtNumero->setFocusPolicy(Qt::NoFocus);
        txtData = Campos::mostrador(pagina, "txtData");
        txtData->setFocusPolicy(Qt::NoFocus);
        // Unlike the number and the date, the two customer fields are not taken out of the focus
        // order: novo() puts the focus here, and eventFilter turns Space in either of them into
        // the product search.
        txtCodCliente = Campos::mostrador(pagina, "txtCodCliente");
        txtNomeCliente = Campos::mostrador(pagina, "txtNomeCliente");
        btnPesquisaCliente = Campos::botao(pagina, "btnPesquisaCliente", "Pesquisar (F6)");
        // The width fits nine wide digits in the current font, with 24 pixels to spare for the
        // frame and margins.
        txtNumero->setMaximumWidth(txtNumero->fontMetrics().horizontalAdvance("888888888") + 24);
        txtCodCliente->setMaximumWidth(txtCodCliente->fontMetrics().horizontalAdvance("888888888") + 24);
        txtData->setMaximumWidth(txtData->fontMetrics().horizontalAdvance("88/88/8888") + 24);
        g->addWidget(new QLabel("Nº Orçamento", pagina), 0, 0);
        g->addWidget(new QLabel("Código Cliente", pagina), 0, 1);
        g->addWidget(new QLabel("Nome", pagina), 0, 3);
        g->addWidget(new QLabel("Data do Orçamento", pagina), 0, 4);
        g->addWidget(txtNumero, 1, 0);
        g->addWidget(txtCodCliente, 1, 1);
        g->addWidget(btnPesquisaCliente, 1, 2);
        g->addWidget(txtNomeCliente, 1, 3);
        g->addWidget(txtData, 1, 4);
        g->setColumnStretch(3, 1);
        v->addLayout(g);

        auto* item = new QGridLayout;
        txtCodigo = Campos::texto(pagina, "txtCodigo", 13);
        txtCodigo->setPlaceholderText("Entre com o código ou tecle Espaço para pesquisar");
        btnPesquisaProduto = Campos::botao(pagina, "btnPesquisaProduto", "...");
        // Clicking the button leaves the focus where it was; pesquisaProduto puts it on txtCodigo
        // when it ends.
        btnPesquisaProduto->setFocusPolicy(Qt::NoFocus);
        txtDescricao = Campos::mostrador(pagina, "txtDescricao");
        txtValorUn = Campos::mostrador(pagina, "txtValorUn");
        txtQtd = Campos::texto(pagina, "txtQtd", 15);
        txtTotalItem = Campos::mostrador(pagina, "txtTotalItem");
        for (QLineEdit* e : {txtDescricao, txtValorUn, txtTotalItem})
            e->setFocusPolicy(Qt::NoFocus);
        for (QLineEdit* e : {txtValorUn, txtQtd, txtTotalItem})
            e->setAlignment(Qt::AlignRight);
        auto* codigo = new QHBoxLayout;
        codigo->addWidget(txtCodigo);
        codigo->addWidget(btnPesquisaProduto);
        item->addWidget(new QLabel("Entre com o código ou tecle Espaço para pesquisar", pagina), 0, 0);
        item->addWidget(new QLabel("Descrição", pagina), 0, 1);
        item->addWidget(new QLabel("Valor UN", pagina), 0, 2);
        item->addWidget(new QLabel("QTD (F10)", pagina), 0, 3);
        item->addWidget(new QLabel("Total", pagina), 0, 4);
        item->addLayout(codigo, 1, 0);
        item->addWidget(txtDescricao, 1, 1);
        item->addWidget(txtValorUn, 1, 2);
        item->addWidget(txtQtd, 1, 3);
        item->addWidget(txtTotalItem, 1, 4);
        item->setColumnStretch(1, 1);
        v->addLayout(item);

        grdItens = Campos::grade(pagina, "grdItens", {"Código Produto", "Descrição", "Valor UN", "QTD", "Valor Total"}, 1);
        v->addWidget(grdItens, 1);

        auto* meio = new QHBoxLayout;
        auto* obs = new QVBoxLayout;
        obs->addWidget(new QLabel("Obs", pagina));
        memObs = new QPlainTextEdit(pagina);
        memObs->setObjectName("memObs");
        memObs->setMaximumHeight(70);
        // Without this, Tab would insert a tab character in the notes instead of moving on to the
        // next field.
        memObs->setTabChangesFocus(true);
        obs->addWidget(memObs);
        meio->addLayout(obs, 1);
        auto* total = new QVBoxLayout;
        total->addWidget(new QLabel("Valor Total R$", pagina));
        lblTotal = new QLabel(pagina);
        lblTotal->setObjectName("lblTotal");
        lblTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lblTotal->setStyleSheet("QLabel { font-size: 18pt; font-weight: bold; }");
        total->addWidget(lblTotal);
        meio->addLayout(total);
        v->addLayout(meio);

        auto* linha = new QHBoxLayout;
        txtPressioneEspaco = new QLabel("APERTE A TECLA ESPAÇO PARA INICIAR ORÇAMENTO", pagina);
        txtPressioneEspaco->setObjectName("txtPressioneEspaco");
        txtPressioneEspaco->setStyleSheet("QLabel { background: yellow; color: black; font-weight: bold; padding: 4px; }");
        chkAssinatura = new QCheckBox("Mostrar assinatura do cliente na impressão", pagina);
        chkAssinatura->setObjectName("chkAssinatura");
        // A focused check box would take Space to toggle itself, while on this page Space starts a
        // budget or opens the product search.
        chkAssinatura->setFocusPolicy(Qt::NoFocus);
        linha->addWidget(txtPressioneEspaco);
        linha->addStretch();
        linha->addWidget(chkAssinatura);
        v->addLayout(linha);

        auto* botoes = new QGridLayout;
        btnNovo = Campos::botao(pagina, "btnNovo", "&Novo Orçamento");
        btnGravar = Campos::botao(pagina, "btnGravar", "&Gravar (F5)");
        btnCancelar = Campos::botao(pagina, "btnCancelar", "&Cancelar (F8)");
        btnExcluirItem = Campos::botao(pagina, "btnExcluirItem", "Excluir Item (Del)");
        btnImprimir = Campos::botao(pagina, "btnImprimir", "&Imprimir Orçamento");
        btnEnviarEmail = Campos::botao(pagina, "btnEnviarEmail", "&Enviar por Email");
        btnCadastrarCliente = Campos::botao(pagina, "btnCadastrarCliente", "Ca&dastrar Cliente");
        btnGerarVenda = Campos::botao(pagina, "btnGerarVenda", "Gerar &Venda (F7)");
        btnSair = Campos::botao(pagina, "btnSair", "&Sair");
        const QList<QPushButton*> ordem = {btnNovo, btnGravar, btnCancelar, btnExcluirItem, btnImprimir,
                                           btnEnviarEmail, btnCadastrarCliente, btnGerarVenda, btnSair};
        // Fills rows of five in list order: index 4 ends the first row, and index 7,
        // btnGerarVenda, lands on row 1, column 2.
        for (int i = 0; i < ordem.size(); ++i)
            botoes->addWidget(ordem[i], i / 5, i % 5);
        v->addLayout(botoes);
    }
    pgcOrcamento->addTab(pagina, "Orçamento");

    // "Consulta Orçamento"
    auto* consulta = new QWidget(pgcOrcamento);
    consulta->setObjectName("tabConsulta");
    {
        auto* v = new QVBoxLayout(consulta);
        auto* filtros = new QHBoxLayout;
        dtDe = new QDateEdit(consulta);
        dtDe->setObjectName("dtDe");
        dtAte = new QDateEdit(consulta);
        dtAte->setObjectName("dtAte");
        for (QDateEdit* d : {dtDe, dtAte}) {
            d->setCalendarPopup(true);
            d->setDisplayFormat("dd/MM/yyyy");
            d->setDate(clock_.today());
        }
        // Both dates were set to today in the loop; the start now moves back to the first of the
        // month, so on the 17th the period runs from the 1st to the 17th.
        dtDe->setDate(QDate(clock_.today().year(), clock_.today().month(), 1));
        btnPesquisarPeriodo = Campos::botao(consulta, "btnPesquisarPeriodo", "Pesquisar");
        txtNumeroPesquisa = Campos::texto(consulta, "txtNumeroPesquisa", 11);
        btnPesquisarNumero = Campos::botao(consulta, "btnPesquisarNumero", "Pesquisar");
        filtros->addWidget(new QLabel("Período   De", consulta));
        filtros->addWidget(dtDe);
        filtros->addWidget(new QLabel("Até", consulta));
        filtros->addWidget(dtAte);
        filtros->addWidget(btnPesquisarPeriodo);
        filtros->addSpacing(24);
        filtros->addWidget(new QLabel("Nº do Orçamento", consulta));
        filtros->addWidget(txtNumeroPesquisa);
        filtros->addWidget(btnPesquisarNumero);
        filtros->addStretch();
        v->addLayout(filtros);
        auto* cliente = new QHBoxLayout;
        txtPesquisaCliente = Campos::texto(consulta, "txtPesquisaCliente", 100);
        cliente->addWidget(new QLabel("Pesquisar orçamento por cliente", consulta));
        cliente->addWidget(txtPesquisaCliente, 1);
        v->addLayout(cliente);
        grdOrcamentos = Campos::grade(consulta, "grdOrcamentos", {"Nº Orçamento", "Data", "Total do Orçamento"}, 2);
        v->addWidget(grdOrcamentos, 2);
        auto* nav = new QHBoxLayout;
        btnPrimeiro = Campos::botao(consulta, "btnPrimeiro", "|<");
        btnAnterior = Campos::botao(consulta, "btnAnterior", "<");
        btnProximo = Campos::botao(consulta, "btnProximo", ">");
        btnUltimo = Campos::botao(consulta, "btnUltimo", ">|");
        for (QPushButton* b : {btnPrimeiro, btnAnterior, btnProximo, btnUltimo}) {
            b->setMaximumWidth(40);
            nav->addWidget(b);
        }
        nav->addStretch();
        v->addLayout(nav);
        grdItensConsulta = Campos::grade(consulta, "grdItensConsulta", {"Código", "Descrição", "QTD", "Valor Un", "Valor Total"}, 1);
        v->addWidget(grdItensConsulta, 1);
        auto* botoes = new QHBoxLayout;
        btnImprimirConsulta = Campos::botao(consulta, "btnImprimirConsulta", "Imprimir");
        btnEnviarEmailConsulta = Campos::botao(consulta, "btnEnviarEmailConsulta", "Enviar por email");
        btnExcluir = Campos::botao(consulta, "btnExcluir", "E&xcluir (F3)");
        botoes->addWidget(btnImprimirConsulta);
        botoes->addWidget(btnEnviarEmailConsulta);
        botoes->addStretch();
        botoes->addWidget(btnExcluir);
        v->addLayout(botoes);
    }
    pgcOrcamento->addTab(consulta, "Consulta Orçamento");
    resize(980, 660);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(800);
    // The prompt changes state every 800 ms, so a full blink takes 1.6 s. While the other tab
    // hides the page, isVisible() is false and each tick just marks the label to be shown.
    connect(Timer1, &QTimer::timeout, this, [this] { txtPressioneEspaco->setVisible(!txtPressioneEspaco->isVisible()); });

    connect(btnNovo, &QPushButton::clicked, this, &TfrmOrcamentos::novo);
    connect(btnPesquisaCliente, &QPushButton::clicked, this, &TfrmOrcamentos::pesquisaCliente);
    connect(btnPesquisaProduto, &QPushButton::clicked, this, &TfrmOrcamentos::pesquisaProduto);
    connect(btnGravar, &QPushButton::clicked, this, &TfrmOrcamentos::gravar);
    connect(btnCancelar, &QPushButton::clicked, this, &TfrmOrcamentos::cancelar);
    connect(btnExcluirItem, &QPushButton::clicked, this, &TfrmOrcamentos::excluiItem);
    connect(btnImprimir, &QPushButton::clicked, this, &TfrmOrcamentos::imprimir);
    connect(btnEnviarEmail, &QPushButton::clicked, this, &TfrmOrcamentos::enviarEmail);
    connect(btnCadastrarCliente, &QPushButton::clicked, this, [this] {
        if (apoio_.cadastraCliente)
            Guarda::executa(dialogs_, apoio_.cadastraCliente);
    });
    connect(btnGerarVenda, &QPushButton::clicked, this, &TfrmOrcamentos::gerarVenda);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    connect(txtCodigo, &QLineEdit::returnPressed, this, &TfrmOrcamentos::entraCodigo);
    // Enter in the quantity only returns to the code. The item goes in with Enter on the code, so
    // the sequence is F10, quantity, Enter, code, Enter.
    connect(txtQtd, &QLineEdit::returnPressed, this, [this] { txtCodigo->setFocus(); });
    // textChanged also fires for setText, so putting the quantity back to "1" in the code
    // refreshes the item total as typing does.
    connect(txtQtd, &QLineEdit::textChanged, this, &TfrmOrcamentos::mostraTotalItem);
    connect(grdItens, &QTableWidget::cellDoubleClicked, this, [this] { alteraItem(); });
    // The choice is kept through a static function of Orcamento, so it belongs to no particular
    // budget and can be changed with none open.
    connect(chkAssinatura, &QCheckBox::toggled, this, [this](bool sim) {
        Guarda::executa(dialogs_, [&] { Orcamento::setAssinaturaNaImpressao(sim); });
    });

    connect(btnPesquisarPeriodo, &QPushButton::clicked, this, &TfrmOrcamentos::pesquisaPeriodo);
    connect(btnPesquisarNumero, &QPushButton::clicked, this, &TfrmOrcamentos::pesquisaNumero);
    connect(txtNumeroPesquisa, &QLineEdit::returnPressed, this, &TfrmOrcamentos::pesquisaNumero);
    // The search runs again at each change of the text, with no button; if it fails, the list on
    // screen stays as it was.
    connect(txtPesquisaCliente, &QLineEdit::textChanged, this, [this](const QString& t) {
        QList<Orcamento::Resumo> r;
        if (Guarda::executa(dialogs_, [&] { r = orcamento_.porCliente(t); }))
            mostraOrcamentos(r);
    });
    // The items grid follows the selection, so the navigation buttons below only have to select a
    // row.
    connect(grdOrcamentos, &QTableWidget::itemSelectionChanged, this, &TfrmOrcamentos::mostraItensConsulta);
    connect(grdOrcamentos, &QTableWidget::cellDoubleClicked, this, [this] { editaSelecionado(); });
    // The row is clamped to the list: with 4 rows, ">" on row 3 asks for 4 and gets 3, and "<"
    // with no current row asks for -2 and gets 0. The row count is tested first because an empty
    // list would give std::clamp an upper bound of -1, below the lower one.
    const auto vaiPara = [this](int linha) {
        if (grdOrcamentos->rowCount() > 0)
            grdOrcamentos->selectRow(std::clamp(linha, 0, grdOrcamentos->rowCount() - 1));
    };
    connect(btnPrimeiro, &QPushButton::clicked, this, [vaiPara] { vaiPara(0); });
    connect(btnAnterior, &QPushButton::clicked, this, [this, vaiPara] { vaiPara(grdOrcamentos->currentRow() - 1); });
    connect(btnProximo, &QPushButton::clicked, this, [this, vaiPara] { vaiPara(grdOrcamentos->currentRow() + 1); });
    connect(btnUltimo, &QPushButton::clicked, this, [this, vaiPara] { vaiPara(grdOrcamentos->rowCount() - 1); });
    connect(btnImprimirConsulta, &QPushButton::clicked, this, &TfrmOrcamentos::imprimirConsulta);
    connect(btnEnviarEmailConsulta, &QPushButton::clicked, this, &TfrmOrcamentos::enviarEmailConsulta);
    connect(btnExcluir, &QPushButton::clicked, this, &TfrmOrcamentos::excluir);
    // Opening the consultation page reloads the open budgets and selects the last one.
    // mostraOrcamentos has already selected row 0, so the second selection replaces that and loads
    // the items again.
    connect(pgcOrcamento, &QTabWidget::currentChanged, this, [this](int i) {
        if (i != 1)
            return;
        QList<Orcamento::Resumo> r;
        if (Guarda::executa(dialogs_, [&] { r = orcamento_.abertos(); })) {
            mostraOrcamentos(r);
            if (!r.isEmpty())
                grdOrcamentos->selectRow(static_cast<int>(r.size()) - 1);
        }
    });

    // These widgets are watched because they would otherwise use Space, Delete or Down themselves,
    // before keyPressEvent of the form could see the key. The notes and the quantity are also
    // watched to know where the focus was last.
    for (QWidget* w : {static_cast<QWidget*>(txtCodigo), static_cast<QWidget*>(txtCodCliente),
                       static_cast<QWidget*>(txtNomeCliente), static_cast<QWidget*>(grdItens), static_cast<QWidget*>(memObs),
                       static_cast<QWidget*>(txtQtd)})
        w->installEventFilter(this);

    // The supplied functions do not change while the window lives, so these buttons are set once.
    // btnImprimir and btnGerarVenda also depend on the budget and are handled in habilita() and in
    // the actions.
    btnEnviarEmail->setEnabled(static_cast<bool>(apoio_.enviaEmail));
    btnEnviarEmailConsulta->setEnabled(static_cast<bool>(apoio_.enviaEmail));
    btnImprimirConsulta->setEnabled(static_cast<bool>(apoio_.imprime));
    btnCadastrarCliente->setEnabled(static_cast<bool>(apoio_.cadastraCliente));
    {
        // Loading the stored choice must not fire toggled, which would write the same choice
        // straight back.
        const QSignalBlocker b(chkAssinatura);
        chkAssinatura->setChecked(Orcamento::assinaturaNaImpressao());
    }
    // Stays disabled until a list with rows is shown or a budget is opened for editing. F3 tests
    // this same button.
    btnExcluir->setEnabled(false);
    encerra();
}

TfrmOrcamentos::~TfrmOrcamentos() = default;

// Accepting, rejecting and closing the window pass through here, so a budget still being edited is
// given to Abandona() on each of these ways out. gerarVenda() has already called fecha() by then.
// The window closes even if Abandona() fails.
void TfrmOrcamentos::done(int r)
{
    Timer1->stop();
    Guarda::executa(dialogs_, [&] { orcamento_.Abandona(); });
    QDialog::done(r);
}

// Switches the edit page between open and idle. Opening does not enable btnGerarVenda: a new
// budget gets it from gravar() or from an applied change of a line, and a stored one from
// editaSelecionado(). Going idle takes it away again.
void TfrmOrcamentos::habilita(bool aberto)
{
    for (QWidget* w : {static_cast<QWidget*>(txtCodigo), static_cast<QWidget*>(txtQtd), static_cast<QWidget*>(txtCodCliente),
                       static_cast<QWidget*>(txtNomeCliente), static_cast<QWidget*>(txtDescricao),
                       static_cast<QWidget*>(txtValorUn), static_cast<QWidget*>(txtTotalItem),
                       static_cast<QWidget*>(memObs), static_cast<QWidget*>(btnPesquisaCliente),
                       static_cast<QWidget*>(btnPesquisaProduto), static_cast<QWidget*>(btnGravar),
                       static_cast<QWidget*>(btnCancelar), static_cast<QWidget*>(btnExcluirItem)})
        w->setEnabled(aberto);
    // Printing needs both an open budget and a print function, so this button stays out of the
    // loop above.
    btnImprimir->setEnabled(aberto && apoio_.imprime);
    if (aberto) {
        Timer1->stop();
        txtPressioneEspaco->hide();
    } else {
        btnGerarVenda->setEnabled(false);
        txtPressioneEspaco->show();
        Timer1->start();
    }
}

// Returns the edit page to idle. fecha() has to come first, because mostraItens() asks for the
// number of the open budget and empties the grid and the total only when there is none.
void TfrmOrcamentos::encerra()
{
    orcamento_.fecha();
    for (QLineEdit* e : {txtNumero, txtCodCliente, txtNomeCliente, txtData, txtCodigo, txtDescricao, txtValorUn, txtTotalItem})
        e->clear();
    txtQtd->clear();
    memObs->clear();
    // If the notes were the last field used, a flag left set would make keyPressEvent ignore the
    // Space that starts the next budget.
    memoPorUltimo_ = false;
    habilita(false);
    mostraItens();
    pgcOrcamento->setCurrentIndex(0);
    // Space on the focused button presses it, and a Space that reaches the form goes through
    // keyPressEvent; either way novo() runs.
    btnNovo->setFocus();
}

// Fills the header fields from the stored budget. If the reading fails or finds nothing, the
// fields keep what they showed. The notes are not filled here; editaSelecionado() loads them.
void TfrmOrcamentos::mostraCabecalho()
{
    std::optional<Orcamento::Cabecalho> c;
    if (!Guarda::executa(dialogs_, [&] { c = orcamento_.cabecalho(); }) || !c)
        return;
    txtNumero->setText(QString::number(c->numero));
    txtData->setText(c->emissao.toString("dd/MM/yyyy"));
    // A budget with no customer code shows an empty field instead of 0, and may still carry a
    // name.
    txtCodCliente->setText(c->codigoCliente > 0 ? QString::number(c->codigoCliente) : QString());
    txtNomeCliente->setText(c->nomeCliente);
}

// Reads the lines again and rebuilds the grid. Grid row i is linhas_[i], and alteraItem() and
// excluiItem() rely on that to find the item behind the current row, so the grid must not be
// sorted or filled separately. A failed reading leaves the list empty and the total at its
// starting value.
void TfrmOrcamentos::mostraItens()
{
    linhas_.clear();
    if (orcamento_.numero() != 0)
        Guarda::executa(dialogs_, [&] { linhas_ = orcamento_.itens(); });
    grdItens->setRowCount(static_cast<int>(linhas_.size()));
    Money total;
    for (int i = 0; i < linhas_.size(); ++i) {
        grdItens->setItem(i, 0, Campos::celula(linhas_[i].codigo));
        grdItens->setItem(i, 1, Campos::celula(linhas_[i].descricao));
        grdItens->setItem(i, 2, Campos::celula(dinheiro(linhas_[i].valorUn), true));
        grdItens->setItem(i, 3, Campos::celula(linhas_[i].qtd.texto(), true));
        grdItens->setItem(i, 4, Campos::celula(dinheiro(linhas_[i].valorTotal), true));
        // The total adds up the line totals as stored, without multiplying price by quantity
        // again, so it agrees with the column above it.
        total += linhas_[i].valorTotal;
    }
    lblTotal->setText(dinheiro(total));
}

// A preview only; nothing is stored. A price of 3.50 with quantity 2 shows 7.00, and a missing
// price, an unreadable quantity or a negative one shows nothing.
void TfrmOrcamentos::mostraTotalItem()
{
    const auto un = Money::parse(txtValorUn->text());
    const auto q = Quantidade::parse(txtQtd->text());
    if (!un || !q || q->isNegative()) {
        txtTotalItem->clear();
        return;
    }
    // This runs at each keystroke, so a quantity too large for Money only blanks the preview. The
    // exception must not leave the slot, since Qt does not carry exceptions through signal
    // delivery.
    try {
        txtTotalItem->setText(dinheiro(un->vezes(*q)));
    } catch (const ValorForaDoLimite&) {
        txtTotalItem->clear();
    }
}

// Starts a budget, and does nothing if one is open, since the window edits a single budget at a
// time. NovoOrcamento() must succeed before the page is enabled, because the header and items
// shown next are read from the budget it opened.
void TfrmOrcamentos::novo()
{
    if (orcamento_.numero() != 0)
        return;
    if (!Guarda::executa(dialogs_, [&] { orcamento_.NovoOrcamento(); }))
        return;
    pgcOrcamento->setCurrentIndex(0);
    habilita(true);
    mostraCabecalho();
    txtQtd->setText("1");
    memObs->clear();
    mostraItens();
    txtCodCliente->setFocus();
}

// Opens the customer search for the open budget. The search can also register a customer when that
// function was supplied.
void TfrmOrcamentos::pesquisaCliente()
{
    if (orcamento_.numero() == 0)
        return;
    TfrmPesquisa p(db_, Pesquisa::Modo::Clientes, static_cast<bool>(apoio_.cadastraCliente), apoio_.cadastraCliente, this);
    p.setDialogs(dialogs_);
    p.exec();
    if (p.pesquisou()) {
        const int codigo = p.valor("codigo_cli").toInt();
        const QString nome = p.valor("nome_cli").toString();
        Guarda::executa(dialogs_, [&] { orcamento_.EscolheCliente(codigo, nome); });
        // Read back from the budget instead of copied from the search, so a choice that failed to
        // be stored does not appear on the screen.
        mostraCabecalho();
    }
    // Chosen or not, the next step is an item, so the quantity returns to 1 and the focus goes to
    // the code.
    txtQtd->setText("1");
    txtCodigo->setFocus();
}

// Starts the search with whatever is already typed in the code field. A chosen product goes
// through entraCodigo(), so it is added just as a typed code would be; leaving the search without
// a choice adds nothing.
void TfrmOrcamentos::pesquisaProduto()
{
    if (orcamento_.numero() == 0)
        return;
    TfrmPesquisaProd p(db_, false, {}, this);
    p.setDialogs(dialogs_);
    p.orcamento = true;
    p.textoInicial = txtCodigo->text().trimmed();
    p.exec();
    if (!p.pesquisouProd()) {
        txtCodigo->setFocus();
        return;
    }
    txtCodigo->setText(p.codigo_produto());
    entraCodigo();
}

// Adds the typed product to the open budget with the quantity in txtQtd. An empty code opens the
// search instead, and that comes back here once it has a code.
void TfrmOrcamentos::entraCodigo()
{
    if (orcamento_.numero() == 0)
        return;
    const QString codigo = txtCodigo->text().trimmed();
    if (codigo.isEmpty()) {
        pesquisaProduto();
        return;
    }
    bool ok = false;
    Guarda::executa(dialogs_, [&] {
        if (const auto p = orcamento_.produto(codigo)) {
            txtDescricao->setText(p->descricao);
            txtValorUn->setText(dinheiro(p->preco));
            // Called directly because only txtQtd is connected to the preview; setting the price
            // does not trigger it.
            mostraTotalItem();
            ok = orcamento_.IncluiItem(codigo, txtQtd->text());
        }
    });
    // Runs after a failure too, so the grid shows what the budget really holds and linhas_ stays
    // in step with it.
    mostraItens();
    if (ok) {
        txtCodigo->clear();
        txtDescricao->clear();
        txtValorUn->clear();
        txtTotalItem->clear();
        txtQtd->setText("1");
        if (!linhas_.isEmpty())
            grdItens->selectRow(static_cast<int>(linhas_.size()) - 1);
    } else {
        // An unknown or refused code stays selected, so the next typed or scanned code replaces it
        // instead of being appended. The quantity is kept for the new attempt.
        txtCodigo->selectAll();
    }
    txtCodigo->setFocus();
}

// Opens the change dialog for the current line, but only from inside the function given to
// Gerencia::exige, which is asked for the "cad_altera_preco_qtd" permission.
void TfrmOrcamentos::alteraItem()
{
    const int linha = grdItens->currentRow();
    if (orcamento_.numero() == 0 || linha < 0 || linha >= linhas_.size())
        return;
    // A copy, because mostraItens() replaces linhas_ and a reference into it would dangle. The
    // function below also captures by value, so it does not depend on these locals.
    const Orcamento::Item item = linhas_[linha];
    const QString obs = memObs->toPlainText();
    Guarda::executa(dialogs_, [&] {
        gerencia_.exige("cad_altera_preco_qtd", "alterar QTD ou Preço", "Altera QTD e Preço", [this, item, obs] {
            TfrmAlteraQtdPrecoOrcamento tela(orcamento_, item, obs, this);
            // An applied change allows the sale just as gravar() does; the dialog passes the notes
            // along with the change.
            if (tela.exec() == QDialog::Accepted)
                btnGerarVenda->setEnabled(static_cast<bool>(apoio_.geraVenda));
            mostraItens();
        });
    });
    mostraItens();
    if (linha < grdItens->rowCount())
        grdItens->selectRow(linha);
}

// Removes the current line. With no valid row it passes id 0 and leaves the answer to
// ExcluiItem().
void TfrmOrcamentos::excluiItem()
{
    if (orcamento_.numero() == 0)
        return;
    const int linha = grdItens->currentRow();
    const int id = linha >= 0 && linha < linhas_.size() ? linhas_[linha].id : 0;
    Guarda::executa(dialogs_, [&] { orcamento_.ExcluiItem(id); });
    mostraItens();
    // Keeps the selection near the removed line: deleting row 2 of 3 leaves 2 rows, and min(2, 1)
    // selects the new last row, while deleting row 0 selects the line that took its place. A row
    // of -1 becomes 0.
    if (grdItens->rowCount() > 0)
        grdItens->selectRow(std::min(std::max(linha, 0), grdItens->rowCount() - 1));
}

// Saves the budget and keeps it open for editing; only a successful save enables the sale. F5
// calls this without going through the button, so the button's state is tested here.
void TfrmOrcamentos::gravar()
{
    if (orcamento_.numero() == 0 || !btnGravar->isEnabled())
        return;
    if (!Guarda::executa(dialogs_, [&] { orcamento_.Gravar(memObs->toPlainText()); }))
        return;
    btnNovo->setEnabled(true);
    btnGerarVenda->setEnabled(static_cast<bool>(apoio_.geraVenda));
    mostraItens();
    txtCodigo->setFocus();
}

// The page is cleared only when Cancelar() reports that it cancelled; otherwise the budget stays
// on the screen as it was. The button is tested because F8 comes straight here.
void TfrmOrcamentos::cancelar()
{
    if (orcamento_.numero() == 0 || !btnCancelar->isEnabled())
        return;
    bool cancelou = false;
    Guarda::executa(dialogs_, [&] { cancelou = orcamento_.Cancelar(); });
    if (cancelou)
        encerra();
}

// Saves first, so the print includes the notes as they stand on the screen, and a failed save
// prints nothing.
void TfrmOrcamentos::imprimir()
{
    const int n = orcamento_.numero();
    if (n == 0) {
        dialogs_.message("Selecione um orçamento para ser impresso");
        return;
    }
    if (!apoio_.imprime)
        return;
    if (!Guarda::executa(dialogs_, [&] { orcamento_.Gravar(memObs->toPlainText(), true); }))
        return;
    // Caught here instead of by Guarda::executa, so that any standard exception from printing
    // gives this one message.
    try {
        apoio_.imprime(n);
    } catch (const std::exception&) {
        dialogs_.message("Não existe orçamento para ser impresso");
    }
}

// The save and the sending share one guarded step, so a failed save also stops the email. The
// address is looked up by budget number, after the save.
void TfrmOrcamentos::enviarEmail()
{
    const int n = orcamento_.numero();
    if (n == 0) {
        dialogs_.message("Selecione um orçamento para enviar por email");
        return;
    }
    if (!apoio_.enviaEmail)
        return;
    Guarda::executa(dialogs_, [&] {
        orcamento_.Gravar(memObs->toPlainText(), true);
        apoio_.enviaEmail(n, orcamento_.emailCliente(n));
    });
}

// Hands the budget to the till. It is saved first because the sale copies the stored lines, not
// what is on the screen; if the save fails, the budget stays open here and no sale starts.
void TfrmOrcamentos::gerarVenda()
{
    // Kept in a local because fecha() runs before the number is handed over.
    const int n = orcamento_.numero();
    if (n == 0 || !btnGerarVenda->isEnabled() || !apoio_.geraVenda)
        return;
    if (!Guarda::executa(dialogs_, [&] { orcamento_.Gravar(memObs->toPlainText(), true); }))
        return;
    // Whatever the till made of it, the budget is no longer edited here.
    orcamento_.fecha();
    Guarda::executa(dialogs_, [&] { apoio_.geraVenda(n); });
    accept();
}

// Shows a list of budgets on the consultation page and selects the first. Row i of the grid is
// consulta_[i], which selecionado() relies on.
void TfrmOrcamentos::mostraOrcamentos(const QList<Orcamento::Resumo>& linhas)
{
    consulta_ = linhas;
    // Filling the grid and selecting a row would otherwise call mostraItensConsulta() along the
    // way. With the signals held back, the items are read once, by the call at the end, which also
    // empties their grid when the list is empty.
    const QSignalBlocker b(grdOrcamentos);
    grdOrcamentos->setRowCount(static_cast<int>(linhas.size()));
    for (int i = 0; i < linhas.size(); ++i) {
        grdOrcamentos->setItem(i, 0, Campos::celula(QString::number(linhas[i].numero), true));
        grdOrcamentos->setItem(i, 1, Campos::celula(linhas[i].emissao.toString("dd/MM/yyyy")));
        grdOrcamentos->setItem(i, 2, Campos::celula(dinheiro(linhas[i].total), true));
    }
    if (!linhas.isEmpty())
        grdOrcamentos->selectRow(0);
    btnExcluir->setEnabled(!linhas.isEmpty());
    mostraItensConsulta();
}

// The number of the budget in the current row, or 0 when there is none. The row is checked against
// consulta_ as well, so a row that no longer has an entry also gives 0.
int TfrmOrcamentos::selecionado() const
{
    const int linha = grdOrcamentos->currentRow();
    return linha >= 0 && linha < consulta_.size() ? consulta_[linha].numero : 0;
}

// Asks for the items by number, so browsing the list does not disturb the budget open on the other
// page. With nothing selected no query runs and the grid is emptied.
void TfrmOrcamentos::mostraItensConsulta()
{
    QList<Orcamento::Item> itens;
    if (const int n = selecionado())
        Guarda::executa(dialogs_, [&] { itens = orcamento_.itens(n); });
    grdItensConsulta->setRowCount(static_cast<int>(itens.size()));
    for (int i = 0; i < itens.size(); ++i) {
        grdItensConsulta->setItem(i, 0, Campos::celula(itens[i].codigo));
        grdItensConsulta->setItem(i, 1, Campos::celula(itens[i].descricao));
        grdItensConsulta->setItem(i, 2, Campos::celula(itens[i].qtd.texto(), true));
        grdItensConsulta->setItem(i, 3, Campos::celula(dinheiro(itens[i].valorUn), true));
        grdItensConsulta->setItem(i, 4, Campos::celula(dinheiro(itens[i].valorTotal), true));
    }
}

void TfrmOrcamentos::pesquisaPeriodo()
{
    std::optional<QList<Orcamento::Resumo>> r;
    // An absent result and an empty list differ: the first leaves the current list alone, the
    // second is shown and empties the grid.
    if (Guarda::executa(dialogs_, [&] { r = orcamento_.porPeriodo(dtDe->date(), dtAte->date()); }) && r)
        mostraOrcamentos(*r);
}

void TfrmOrcamentos::pesquisaNumero()
{
    std::optional<QList<Orcamento::Resumo>> r;
    // When there is no result to show, the old list stays and the focus returns to the number for
    // another try.
    if (Guarda::executa(dialogs_, [&] { r = orcamento_.porNumero(txtNumeroPesquisa->text()); }) && r)
        mostraOrcamentos(*r);
    else
        txtNumeroPesquisa->setFocus();
}

// Deletes the budget selected in the list, if Excluir() goes through with it, and then refreshes
// both pages.
void TfrmOrcamentos::excluir()
{
    const int n = selecionado();
    bool excluiu = false;
    Guarda::executa(dialogs_, [&] { excluiu = orcamento_.Excluir(n); });
    if (!excluiu)
        return;
    // The edit page still shows this number but no budget is open any more, so the deleted budget
    // is the one left on that page and its fields must be cleared.
    if (orcamento_.numero() == 0 && !txtNumero->text().isEmpty() && txtNumero->text().toInt() == n)
        encerra();
    // encerra() may have moved to the first page. The list is loaded explicitly below because
    // setCurrentIndex emits no signal when this page is already the current one. This reload
    // leaves the first row selected, not the last.
    pgcOrcamento->setCurrentIndex(1);
    QList<Orcamento::Resumo> r;
    if (Guarda::executa(dialogs_, [&] { r = orcamento_.abertos(); }))
        mostraOrcamentos(r);
    txtPressioneEspaco->show();
}

// Opens the selected budget for editing. While another is open the double click does nothing, so
// unsaved work is not replaced.
void TfrmOrcamentos::editaSelecionado()
{
    const int n = selecionado();
    if (n == 0 || orcamento_.numero() != 0)
        return;
    bool ok = false;
    Guarda::executa(dialogs_, [&] { ok = orcamento_.Edita(n); });
    if (!ok)
        return;
    pgcOrcamento->setCurrentIndex(0);
    habilita(true);
    mostraCabecalho();
    std::optional<Orcamento::Cabecalho> c;
    // The header is read once more for the notes, which mostraCabecalho() does not fill in. If
    // this reading fails, the notes are left empty.
    Guarda::executa(dialogs_, [&] { c = orcamento_.cabecalho(); });
    memObs->setPlainText(c ? c->obs : QString());
    txtQtd->setText("1");
    mostraItens();
    // A budget opened from the list can be sold at once, whereas a new one has to be saved first.
    btnGerarVenda->setEnabled(static_cast<bool>(apoio_.geraVenda));
    btnExcluir->setEnabled(true);
    txtCodigo->setFocus();
}

// Prints the selected budget as stored. Unlike imprimir(), it saves nothing first, so changes
// still open on the other page are not included.
void TfrmOrcamentos::imprimirConsulta()
{
    const int n = selecionado();
    if (n == 0) {
        dialogs_.message("Orçamento não encontrado");
        return;
    }
    if (apoio_.imprime)
        Guarda::executa(dialogs_, [&] { apoio_.imprime(n); });
}

// Sends the selected budget as stored, without saving the one being edited.
void TfrmOrcamentos::enviarEmailConsulta()
{
    const int n = selecionado();
    if (n == 0) {
        dialogs_.message("Selecione um orçamento para enviar por email");
        return;
    }
    if (apoio_.enviaEmail)
        Guarda::executa(dialogs_, [&] { apoio_.enviaEmail(n, orcamento_.emailCliente(n)); });
}

// Sees the keys of the watched fields before the fields do. Returning true consumes the key;
// whatever is not handled goes on to the field and, if unused there, to keyPressEvent.
bool TfrmOrcamentos::eventFilter(QObject* o, QEvent* e)
{
    // Remembers whether the notes were the last watched field to get the focus. Moving to an
    // unwatched widget, such as a button, leaves the flag unchanged.
    if (e->type() == QEvent::FocusIn)
        memoPorUltimo_ = o == memObs;
    if (e->type() == QEvent::MouseButtonPress && o == memObs)
        memoPorUltimo_ = true;
    // Keys typed in the notes pass untouched, so Space, Delete and Down keep their editing meaning
    // there.
    if (e->type() == QEvent::KeyPress && o != memObs) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool aberto = orcamento_.numero() != 0;
        // Space therefore never enters a product code while a budget is open. The quantity is left
        // out of the list, so Space there is not turned into a search.
        if (k->key() == Qt::Key_Space && aberto &&
            (o == txtCodigo || o == txtCodCliente || o == txtNomeCliente || o == grdItens)) {
            pesquisaProduto();
            return true;
        }
        // Only in the grid; in the text fields Delete still removes a character.
        if (k->key() == Qt::Key_Delete && aberto && o == grdItens) {
            excluiItem();
            return true;
        }
        // Moves from a field to the items. The first row is selected only when there is no current
        // one, so an earlier position is kept.
        if (k->key() == Qt::Key_Down && aberto && o != grdItens) {
            grdItens->setFocus();
            if (grdItens->currentRow() < 0 && grdItens->rowCount() > 0)
                grdItens->selectRow(0);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// Receives the keys that the focused widget did not use. F5, F7 and F8 do not test aberto:
// gravar(), gerarVenda() and cancelar() check for an open budget and an enabled button themselves,
// so they also answer from the consultation page.
void TfrmOrcamentos::keyPressEvent(QKeyEvent* e)
{
    const bool consulta = pgcOrcamento->currentIndex() == 1;
    // The keys of the budget being edited act on its page only.
    const bool aberto = orcamento_.numero() != 0 && !consulta;
    switch (e->key()) {
    case Qt::Key_Space:
        // Starts a budget from the idle edit page. If the notes were the last field used, Space is
        // taken as text meant for them and starts nothing.
        if (!consulta && orcamento_.numero() == 0 && !memoPorUltimo_) {
            novo();
            return;
        }
        break;
    case Qt::Key_F2:
        if (aberto && grdItens->rowCount() > 0) {
            grdItens->setFocus();
            grdItens->selectRow(grdItens->rowCount() - 1);
            return;
        }
        break;
    case Qt::Key_F3:
        // Tests the button and not the page, so F3 works from both. It acts on the row selected in
        // the consultation list, which after editaSelecionado() is the budget being edited.
        if (btnExcluir->isEnabled()) {
            excluir();
            return;
        }
        break;
    case Qt::Key_F4:
        if (aberto) {
            alteraItem();
            return;
        }
        break;
    case Qt::Key_F5:
        gravar();
        return;
    case Qt::Key_F6:
        if (aberto) {
            pesquisaCliente();
            return;
        }
        break;
    case Qt::Key_F7:
        gerarVenda();
        return;
    case Qt::Key_F8:
        cancelar();
        return;
    case Qt::Key_F10:
        if (aberto) {
            txtQtd->setFocus();
            txtQtd->selectAll();
            return;
        }
        break;
    case Qt::Key_Delete:
        if (aberto) {
            excluiItem();
            return;
        }
        break;
    case Qt::Key_Down:
        if (aberto) {
            grdItens->setFocus();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return;  // never closes the form
    default:
        break;
    }
    // The remaining keys keep the usual dialog behaviour; Escape rejects the window and so passes
    // through done().
    QDialog::keyPressEvent(e);
}

// Starts the fields from a copy of the line and keeps only its id for applying the change. The
// notes are not edited here, but they are carried along because AlteraQtdPreco() takes them too.
TfrmAlteraQtdPrecoOrcamento::TfrmAlteraQtdPrecoOrcamento(Orcamento& orcamento, const Orcamento::Item& item, QString obs,
                                                         QWidget* parent)
    : QDialog(parent), orcamento_(orcamento), item_(item.id), obs_(std::move(obs))
{
    setObjectName("TfrmAlteraQtdPrecoOrcamento");
    setWindowTitle("Altera Quantidade e Preço");
    auto* g = new QGridLayout(this);
    txtDescricao = Campos::texto(this, "txtDescricao", 100);
    txtDescricao->setText(item.descricao);
    txtQtd = Campos::texto(this, "txtQtd", 15);
    txtQtd->setText(item.qtd.texto());
    txtValor = Campos::texto(this, "txtValor", 17);
    txtValor->setText(Formatos::edicao(item.valorUn.toDb(2)));
    txtQtd->setAlignment(Qt::AlignRight);
    txtValor->setAlignment(Qt::AlignRight);
    btnAplicar = new QPushButton("Aplicar", this);
    btnAplicar->setObjectName("btnAplicar");
    // An auto-default button would be pressed by Enter in any field, applying the change while the
    // user is still moving from field to field.
    btnAplicar->setAutoDefault(false);
    g->addWidget(new QLabel("Descrição do Produto", this), 0, 0, 1, 2);
    g->addWidget(txtDescricao, 1, 0, 1, 2);
    g->addWidget(new QLabel("Quantidade Desejada", this), 2, 0);
    g->addWidget(new QLabel("Valor Desejado", this), 2, 1);
    g->addWidget(txtQtd, 3, 0);
    g->addWidget(txtValor, 3, 1);
    g->addWidget(btnAplicar, 4, 1);
    setMinimumWidth(480);
    Campos::enterAvanca(this, txtValor);
    // Enter in the last field only moves the focus to the button; it does not apply the change.
    connect(txtValor, &QLineEdit::returnPressed, this, [this] { btnAplicar->setFocus(); });
    connect(btnAplicar, &QPushButton::clicked, this, &TfrmAlteraQtdPrecoOrcamento::aplicar);
    txtQtd->setFocus();
    txtQtd->selectAll();
}

// Passes the texts as typed and leaves the checking to AlteraQtdPreco(). When that returns false
// the dialog stays open with the entries intact, ready to be corrected.
void TfrmAlteraQtdPrecoOrcamento::aplicar()
{
    if (orcamento_.AlteraQtdPreco(item_, txtQtd->text(), txtValor->text(), txtDescricao->text(), obs_))
        accept();
}

// Receives the reading itself as a function that takes the budget number and returns true once it
// is on the sale, so this dialog does not deal with the sale directly.
TfrmLerOrcamento::TfrmLerOrcamento(Database& db, Dialogs& dialogs, std::function<bool(int)> ler, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs), ler_(std::move(ler))
{
    setObjectName("TfrmLerOrcamento");
    setWindowTitle("Ler Orçamento");
    auto* g = new QGridLayout(this);
    txtNumOrcamento = Campos::texto(this, "txtNumOrcamento", 11);
    btnLerOrcamento = new QPushButton("Ler Orçamento", this);
    btnLerOrcamento->setObjectName("btnLerOrcamento");
    btnLerOrcamento->setAutoDefault(false);
    btnSair = new QPushButton("&Sair", this);
    btnSair->setObjectName("btnSair");
    btnSair->setAutoDefault(false);
    g->addWidget(new QLabel("Nº do Orçamento ", this), 0, 0);
    g->addWidget(txtNumOrcamento, 0, 1);
    g->addWidget(btnLerOrcamento, 1, 0);
    g->addWidget(btnSair, 1, 1);
    Campos::enterAvanca(this, txtNumOrcamento);
    connect(txtNumOrcamento, &QLineEdit::returnPressed, this, [this] { btnLerOrcamento->setFocus(); });
    connect(btnLerOrcamento, &QPushButton::clicked, this, &TfrmLerOrcamento::lerOrcamento);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    txtNumOrcamento->setFocus();
}

// Used after a refusal: the dialog stays open with an empty field, ready for another number.
void TfrmLerOrcamento::tentaDeNovo()
{
    txtNumOrcamento->clear();
    txtNumOrcamento->setFocus();
}

// Checks the number with confere() before calling ler_, so an unknown or busy budget is refused
// without a sale being opened. Closing with success requires both steps to pass.
void TfrmLerOrcamento::lerOrcamento()
{
    if (txtNumOrcamento->text().trimmed().isEmpty()) {
        dialogs_.message("Digite o numero do orçamento");
        txtNumOrcamento->setFocus();
        return;
    }
    const auto n = OrcamentoVenda::numeroDigitado(txtNumOrcamento->text());
    // Starts as not found so that a text giving no number skips the check and gets the same
    // message: typing "0" leaves n empty, since a budget number must be above 0.
    OrcamentoVenda::Resultado r = OrcamentoVenda::Resultado::NaoEncontrado;
    if (n && !Guarda::executa(dialogs_, [&] { r = OrcamentoVenda::confere(db_, *n); })) {
        tentaDeNovo();
        return;
    }
    if (r == OrcamentoVenda::Resultado::NaoEncontrado) {
        dialogs_.message("Orçamento não encontrado");
        tentaDeNovo();
        return;
    }
    if (r == OrcamentoVenda::Resultado::EmAndamento) {
        dialogs_.message("Este orçamento já está em uma venda em andamento");
        tentaDeNovo();
        return;
    }
    bool leu = false;
    // n surely holds a value here, because an empty one left with the not found message above. The
    // reading can still be refused after a good check, since another till may take the budget in
    // between and it is checked again under the lock.
    if (ler_)
        Guarda::executa(dialogs_, [&] { leu = ler_(*n); });
    if (!leu) {
        tentaDeNovo();
        return;
    }
    // Written only after a successful reading, just before closing, so numeroLido() reports a
    // budget that is really on the sale.
    lido_ = *n;
    accept();
}

// Asks for a budget number and reads that budget into a new sale, returning the number the dialog
// recorded. The till must have no sale open, as IniciaVendaDoOrcamento() opens its own.
int LerOrcamentoNaVenda(Database& db, Dialogs& dialogs, Venda& venda, QWidget* parent)
{
    // Anything but Lido counts as not read and keeps the dialog open for another number; the sale
    // opened for the attempt has been cancelled by then. Capturing by reference works because
    // exec() returns before this function does.
    TfrmLerOrcamento tela(
        db, dialogs,
        [&](int numero) { return OrcamentoVenda::IniciaVendaDoOrcamento(db, venda, numero) == OrcamentoVenda::Resultado::Lido; },
        parent);
    tela.exec();
    return tela.numeroLido();
}
