/*
 * Runs the instalments of a sale in one dialog: in Gerar mode it splits a sale into instalments
 * and saves them, otherwise it lists the sales still open, takes payments and shows the settled
 * ones. Parcelas does the reading and writing; the form fills ModeloLinhas rows whose key is the
 * sale or instalment, and later reads the choice back from that key. Choosing a sale fills
 * mostradas_, choosing an instalment copies one entry to escolhida_ and its amount to valorPagar_,
 * and receber works from that copy. Refreshing the open list drops both choices.
 */
#include "finance/screens/TfrmParcelas.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "db/Database.h"
#include "finance/Caixa.h"
#include "finance/screens/ModeloLinhas.h"
#include "finance/screens/TelasCaixa.h"
#include "printing/Formatos.h"
#include "session/AppContext.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QColor kVermelho(200, 0, 0);

QString reais(Money m)
{
    return Formatos::dinheiro(m.toDb(2));
}

// An unset date becomes an empty cell. In the generated grid that is what gravar later recognises
// as a due date still missing.
QString dataTexto(const QDate& d)
{
    return d.isValid() ? d.toString("dd/MM/yyyy") : QString();
}

// A typed due date: "dd/mm/aaaa" or its eight digits.
QDate leData(const QString& texto)
{
    const QString t = texto.trimmed();
    // The formats go from four-digit years to the two-digit one, and the first that fits the whole
    // text wins. "5/3/2027" fails the first and fits the second; "15032027" fits the third.
    for (const char* f : {"dd/MM/yyyy", "d/M/yyyy", "ddMMyyyy", "dd/MM/yy"}) {
        QDate d = QDate::fromString(t, f);
        if (d.isValid()) {
            // Qt reads a two-digit year as 19yy, so "15/03/27" arrives as 15/03/1927 and the added
            // century makes it 15/03/2027.
            if (QLatin1String(f) == QLatin1String("dd/MM/yy"))
                d = d.addYears(100);
            return d;
        }
    }
    return {};
}

// Builds a read-only grid that selects whole rows. The model may be null when `larguras` is empty:
// the two instalment grids start that way and get model and widths from mostraParcelas. With
// widths given, the model must be set first, because a column that does not exist yet cannot be
// sized.
QTableView* grade(QWidget* parent, ModeloLinhas* m, const char* nome, const QList<int>& larguras)
{
    auto* t = new QTableView(parent);
    t->setObjectName(nome);
    t->setModel(m);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 8);
    t->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < larguras.size(); ++c)
        t->setColumnWidth(c, larguras[c]);
    return t;
}

QLineEdit* valor(QWidget* parent, const char* nome, bool leitura = false)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(nome);
    e->setAlignment(Qt::AlignRight);
    e->setReadOnly(leitura);
    // Without a focus policy the calculated fields are passed over when Enter or Tab moves along
    // the typed ones.
    if (leitura)
        e->setFocusPolicy(Qt::NoFocus);
    QFont f = e->font();
    f.setPointSize(12);
    e->setFont(f);
    return e;
}

}  // namespace

// All three pages are built in every mode and the unwanted tabs removed afterwards, so each widget
// pointer is valid whatever the mode. removeTab does not delete the page, which is why
// limpaValores can still be called at the end in Gerar mode.
TfrmParcelas::TfrmParcelas(Database& db, AppContext& ctx, Dialogs& dialogs, const Clock& clock, Caixa& caixa, Modo modo,
                           int venda, bool fiado, Imprime imprime, Imprime imprimeDireto, QWidget* parent)
    : QDialog(parent), db_(db), ctx_(ctx), dialogs_(dialogs), caixa_(caixa), modo_(modo), venda_(venda), fiado_(fiado),
      imprime_(std::move(imprime)), imprimeDireto_(std::move(imprimeDireto)),
      parcelas_(std::make_unique<Parcelas>(db, ctx, dialogs, clock, caixa))
{
    setObjectName("TfrmParcelas");
    setWindowTitle("Contas a Receber");
    resize(980, 640);
    auto* raiz = new QVBoxLayout(this);
    paginas = new QTabWidget(this);
    paginas->setObjectName("paginas");
    raiz->addWidget(paginas);
    montaGerar();
    montaReceber();
    montaQuitadas();
    auto* rodape = new QHBoxLayout;
    rodape->addStretch();
    btnSair = Campos::botao(this, "btnSair", "&Sair");
    rodape->addWidget(btnSair);
    raiz->addLayout(rodape);
    connect(btnSair, &QPushButton::clicked, this, &TfrmParcelas::sair);

    if (modo_ == Modo::Gerar) {
        // Only the generation is left; the sale cannot be left without its instalments.
        paginas->removeTab(2);
        // The higher index goes first. Removing 1 before 2 would move the last page down to 1, and
        // removeTab(2) would then find nothing.
        paginas->removeTab(1);
        btnSair->setEnabled(false);
        Guarda::executa(dialogs_, [this] {
            const auto v = parcelas_->venda(venda_);
            QVector<ModeloLinhas::Linha> l;
            if (v)
                l.append({{v->nomeCliente, reais(v->outros), QString::number(v->numero), fiado_ ? "fiado" : "prazo"}, v->numero});
            mVendas_->define(l);
        });
        // A fiado sale has no split to choose: the count is fixed at 1, the generate button is
        // hidden, the dates grid is off and Gravar is ready at once, since gravar calls GravaFiado
        // without any dates.
        if (fiado_) {
            txtQtdParcelas->setText("1");
            txtQtdParcelas->setEnabled(false);
            btnGerarParcelas->hide();
            btnGravar->setEnabled(true);
            DBGrid1->setEnabled(false);
            btnGravar->setFocus();
        } else {
            txtQtdParcelas->setFocus();
        }
    } else {
        paginas->removeTab(0);
        if (modo_ == Modo::Consultar)
            DBGrid2->setEnabled(false);  // looked at, never received from the menu
        // Needs tipoLista_ and the search fields already in place, because listaAbertas reads its
        // filter from them.
        Guarda::executa(dialogs_, [this] {
            listaAbertas();
            listaQuitadas();
        });
        txtPesquisa->setFocus();
    }
    limpaValores(false);
}

TfrmParcelas::~TfrmParcelas() = default;

void TfrmParcelas::montaGerar()
{
    auto* p = new QWidget(this);
    auto* v = new QVBoxLayout(p);
    mVendas_ = new ModeloLinhas({"Nome Cliente", "Total da Venda", "Nº Venda", "Tipo Venda "}, this);
    mVendas_->setDireita({1, 2});
    dbgVendas = grade(p, mVendas_, "dbgVendas", {320, 130, 90, 90});
    dbgVendas->setMaximumHeight(90);
    v->addWidget(dbgVendas);
    auto* h = new QHBoxLayout;
    h->addWidget(new QLabel("Digite a Quantidade de Parcelas", p));
    txtQtdParcelas = new QLineEdit(p);
    txtQtdParcelas->setObjectName("txtQtdParcelas");
    txtQtdParcelas->setMaximumWidth(80);
    h->addWidget(txtQtdParcelas);
    btnGerarParcelas = Campos::botao(p, "btnGerarParcelas", "&Gerar Parcelas");
    btnCancelar = Campos::botao(p, "btnCancelar", "&Cancelar");
    btnVoltar = Campos::botao(p, "btnVoltar", "V&oltar");
    for (QPushButton* b : {btnGerarParcelas, btnCancelar, btnVoltar})
        h->addWidget(b);
    h->addStretch();
    v->addLayout(h);
    mGeradas_ = new ModeloLinhas({"Parcela Nº", "Valor Parcela", "Data de Vencimento"}, this);
    mGeradas_->setDireita({0, 1});
    // Column 2, the due date, is the one the user fills in; the number and the amount come from
    // Parcelas.
    mGeradas_->setEditaveis({2});
    DBGrid1 = grade(p, mGeradas_, "DBGrid1", {90, 130, 160});
    // Replaces the row selection and the read-only setting that grade gave. AllEditTriggers
    // includes a change of current cell, so moving to a due date opens it for typing, and moving
    // away commits it.
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBGrid1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    v->addWidget(DBGrid1, 1);
    auto* g = new QHBoxLayout;
    auto* dica = new QLabel("Digite a data de vencimento de cada parcela (dd/mm/aaaa) e clique em Gravar", p);
    g->addWidget(dica);
    g->addStretch();
    btnGravar = Campos::botao(p, "btnGravar", "Gra&var (Alt + V)");
    // Stays off until gerar has produced instalments, or until the constructor finds a fiado sale.
    btnGravar->setEnabled(false);
    g->addWidget(btnGravar);
    v->addLayout(g);
    paginas->addTab(p, "Gerar Parcelas");
    connect(txtQtdParcelas, &QLineEdit::returnPressed, this, &TfrmParcelas::gerar);
    connect(btnGerarParcelas, &QPushButton::clicked, this, &TfrmParcelas::gerar);
    connect(btnCancelar, &QPushButton::clicked, this, &TfrmParcelas::cancelar);
    connect(btnGravar, &QPushButton::clicked, this, &TfrmParcelas::gravar);
    connect(btnVoltar, &QPushButton::clicked, this, [this] {
        Guarda::executa(dialogs_, [this] { parcelas_->Cancelar(); });
        // Marks this way out, so that going back can be told from an ordinary rejection.
        voltar_ = true;
        // The base class is named on purpose: this form's own reject() presses btnVoltar while
        // nothing is saved, and would lead straight back here.
        QDialog::reject();
    });
}

void TfrmParcelas::montaReceber()
{
    auto* p = new QWidget(this);
    auto* v = new QVBoxLayout(p);
    auto* topo = new QHBoxLayout;
    auto* caixaBusca = new QGroupBox("Pesquisa por:", p);
    auto* b = new QGridLayout(caixaBusca);
    rdNome = new QRadioButton("&Nome do Cliente (Alt+N)", caixaBusca);
    rdNome->setObjectName("rdNome");
    rdNumero = new QRadioButton("N&umero da Venda (Alt+U)", caixaBusca);
    rdNumero->setObjectName("rdNumero");
    // Checked before the toggled signal is connected below, so the handler does not run while the
    // page is still being built.
    rdNome->setChecked(true);
    lblPesquisa = new QLabel("Nome do Cliente:", caixaBusca);
    txtPesquisa = new QLineEdit(caixaBusca);
    txtPesquisa->setObjectName("txtPesquisa");
    b->addWidget(rdNome, 0, 0);
    b->addWidget(rdNumero, 0, 1);
    b->addWidget(lblPesquisa, 1, 0);
    b->addWidget(txtPesquisa, 1, 1);
    topo->addWidget(caixaBusca, 1);
    auto* mostrar = new QVBoxLayout;
    btnMostrarPrazo = Campos::botao(p, "btnMostrarPrazo", "Mostrar Vendas a &Prazo (Alt+P)");
    btnMostrarFiado = Campos::botao(p, "btnMostrarFiado", "Mostrar Vendas &Fiado (Alt+F)");
    mostrar->addWidget(btnMostrarPrazo);
    mostrar->addWidget(btnMostrarFiado);
    topo->addLayout(mostrar);
    v->addLayout(topo);

    auto* meio = new QHBoxLayout;
    mLista_ = new ModeloLinhas({"Cliente", "Nº Venda", "Total da Venda", "Conta Quitada"}, this);
    mLista_->setDireita({1, 2});
    // Every sale of this list still has something to receive: drawn in red.
    for (int c = 0; c < 4; ++c)
        mLista_->setCor(c, [](const QString&) { return kVermelho; });
    DBGridLista = grade(p, mLista_, "DBGridLista", {200, 70, 100, 90});
    meio->addWidget(DBGridLista, 1);
    // Has no model yet; mostraParcelas makes a new one for each sale, with headings that depend on
    // its kind.
    DBGrid2 = grade(p, nullptr, "DBGrid2", {});
    meio->addWidget(DBGrid2, 1);
    v->addLayout(meio, 1);

    auto* valores = new QGridLayout;
    txtValorPagar = valor(p, "txtValorPagar", true);
    txtDinheiro = valor(p, "txtDinheiro");
    txtDebito = valor(p, "txtDebito");
    txtCredito = valor(p, "txtCredito");
    txtCheque = valor(p, "txtCheque");
    txtPix = valor(p, "txtPix");
    txtTroco = valor(p, "txtTroco", true);
    txtValorRestante = valor(p, "txtValorRestante", true);
    const QList<std::pair<QString, QLineEdit*>> campos = {
        {"Valor Pagar", txtValorPagar}, {"Dinheiro", txtDinheiro}, {"Debito", txtDebito},   {"Credito", txtCredito},
        {"Cheque", txtCheque},          {"PIX", txtPix},           {"Troco", txtTroco},     {"Valor Restante", txtValorRestante}};
    for (int i = 0; i < campos.size(); ++i) {
        valores->addWidget(new QLabel(campos[i].first, p), 0, i);
        valores->addWidget(campos[i].second, 1, i);
    }
    v->addLayout(valores);
    for (QLineEdit* e : camposValor()) {
        // The filter lets the form see each typed field lose focus, which is when the remaining
        // amount and the change are recalculated.
        e->installEventFilter(this);
        // Enter acts like Tab. Leaving the field sends it a FocusOut, so eventFilter recalculates
        // before the next field is typed in.
        connect(e, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    }
    auto* botoes = new QHBoxLayout;
    btnReceberParcela = Campos::botao(p, "btnReceberParcela", "Receber P&arcela");
    btnReceberFiado = Campos::botao(p, "btnReceberFiado", "R&eceber Fiado");
    btnImprimirCarne = Campos::botao(p, "btnImprimirCarne", "Imprimir Carnê");
    btnReimprimir = Campos::botao(p, "btnReimprimir", "&Reimprimir");
    btnReimprimirPrazo = Campos::botao(p, "btnReimprimirPrazo", "Reimprimir Comprovante Venda a Pra&zo");
    for (QPushButton* x : {btnReceberParcela, btnReceberFiado, btnImprimirCarne, btnReimprimir, btnReimprimirPrazo}) {
        x->setEnabled(false);
        botoes->addWidget(x);
    }
    botoes->addStretch();
    v->addLayout(botoes);
    paginas->addTab(p, "Contas a Receber");

    // Watching rdNome is enough, as the two buttons exclude each other and either choice toggles
    // it. Clearing a search that has text also reloads the list through textChanged; an empty one
    // emits nothing, so the list stays as it is.
    connect(rdNome, &QRadioButton::toggled, this, [this](bool on) {
        lblPesquisa->setText(on ? "Nome do Cliente:" : "Numero da Venda:");
        txtPesquisa->clear();
        txtPesquisa->setFocus();
    });
    connect(txtPesquisa, &QLineEdit::textChanged, this, [this] { Guarda::executa(dialogs_, [this] { listaAbertas(); }); });
    connect(btnMostrarPrazo, &QPushButton::clicked, this, [this] {
        // The kind is kept in tipoLista_, so later searches go on filtering within it until the
        // other button is pressed.
        tipoLista_ = Parcelas::Tipo::Prazo;
        Guarda::executa(dialogs_, [this] { listaAbertas(); });
    });
    connect(btnMostrarFiado, &QPushButton::clicked, this, [this] {
        tipoLista_ = Parcelas::Tipo::Fiado;
        Guarda::executa(dialogs_, [this] { listaAbertas(); });
    });
    // Moving through the sales (click or arrows) shows each one's instalments; an instalment is
    // chosen by a click or by Enter on it.
    connect(DBGridLista->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) { selecionaVenda(i.row()); });
    // These are signals of the view itself, so they survive the new model given to DBGrid2 for
    // each sale. A connection to its selection model would be lost, since setModel replaces that
    // object.
    connect(DBGrid2, &QTableView::clicked, this, [this](const QModelIndex& i) { selecionaParcela(i.row()); });
    connect(DBGrid2, &QTableView::activated, this, [this](const QModelIndex& i) { selecionaParcela(i.row()); });
    connect(btnReceberParcela, &QPushButton::clicked, this, [this] { receber(false); });
    connect(btnReceberFiado, &QPushButton::clicked, this, [this] { receber(true); });
    connect(btnImprimirCarne, &QPushButton::clicked, this, [this] {
        // Zero means that no sale is chosen; listaAbertas sets it back to that.
        if (vendaEscolhida_ != 0)
            Guarda::executa(dialogs_, [this] { imprimeDireto_("CARNE", QString::number(vendaEscolhida_)); });
    });
    connect(btnReimprimir, &QPushButton::clicked, this, [this] {
        // A receipt is printed by the id of the instalment, while the carnê and the "PRAZO"
        // voucher go by the sale number.
        if (escolhida_)
            imprime_(escolhida_->fiado ? "REIMPRESSÃO PAGAMENTO FIADO" : "COMPROVANTE PAGAMENTO PARCELAS",
                     QString::number(escolhida_->id));
    });
    connect(btnReimprimirPrazo, &QPushButton::clicked, this, [this] {
        if (vendaEscolhida_ != 0)
            imprime_("PRAZO", QString::number(vendaEscolhida_));
    });
}

void TfrmParcelas::montaQuitadas()
{
    auto* p = new QWidget(this);
    auto* h = new QHBoxLayout(p);
    mQuitadas_ = new ModeloLinhas({"Cliente", "Nº Venda", "Total da Venda", "Conta Quitada"}, this);
    mQuitadas_->setDireita({1, 2});
    dbgQuitadas = grade(p, mQuitadas_, "dbgQuitadas", {200, 70, 100, 90});
    dbgParcelasQuitadas = grade(p, nullptr, "dbgParcelasQuitadas", {});
    h->addWidget(dbgQuitadas, 1);
    h->addWidget(dbgParcelasQuitadas, 1);
    paginas->addTab(p, "Contas Quitadas");
    // Connected after grade has set the model, because setModel creates the selection model. Later
    // refreshes go through define on the same model object, so the connection holds.
    connect(dbgQuitadas->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& i) {
        if (!i.isValid())
            return;
        const int venda = mQuitadas_->chave(i.row()).toInt();
        Guarda::executa(dialogs_, [&] { mostraParcelas(dbgParcelasQuitadas, mParcelasQuitadas_, venda); });
    });
}

// The fields the user types in. eventFilter, limpaValores and the set-up of the page share this
// list, so a new form of payment must be added here as well as in valores.
QList<QLineEdit*> TfrmParcelas::camposValor() const
{
    return {txtDinheiro, txtDebito, txtCredito, txtCheque, txtPix};
}

// ---------------------------------------------------------------- generation

void TfrmParcelas::mostraGeradas()
{
    QVector<ModeloLinhas::Linha> l;
    // The row key is the instalment number within the sale, which gravar uses to pair each typed
    // date with its instalment.
    for (const Parcelas::Parcela& p : parcelas_->geradas(venda_))
        l.append({{QString::number(p.numero), reais(p.valor), dataTexto(p.vencimento)}, p.numero});
    mGeradas_->define(l);
}

void TfrmParcelas::gerar()
{
    // Enter in the quantity field calls this method directly, whatever the state of the button.
    // Without the test, Enter after a successful generation would generate again. isHidden is used
    // because it reports an explicit hide, not merely a window that is not shown yet.
    if (!btnGerarParcelas->isEnabled() || btnGerarParcelas->isHidden())
        return;
    if (txtQtdParcelas->text().trimmed().isEmpty()) {
        txtQtdParcelas->setText("0");
        dialogs_.info("Digite a quantidade de parcelas que deseja");
        txtQtdParcelas->setFocus();
        return;
    }
    // Starts false, so a guarded call that ends before the assignment is treated like a refusal:
    // the quantity stays selected for correction and Gravar is not enabled.
    bool gerou = false;
    Guarda::executa(dialogs_, [&] {
        gerou = parcelas_->GeraParcelas(venda_, txtQtdParcelas->text());
        mostraGeradas();
    });
    if (!gerou) {
        txtQtdParcelas->setFocus();
        txtQtdParcelas->selectAll();
        return;
    }
    txtQtdParcelas->clear();
    btnGerarParcelas->setEnabled(false);
    btnGravar->setEnabled(true);
    DBGrid1->setFocus();
    // Puts the cursor on the first due date, ready for typing.
    DBGrid1->setCurrentIndex(mGeradas_->index(0, 2));
}

void TfrmParcelas::gravar()
{
    if (!btnGravar->isEnabled())
        return;
    bool gravou = false;
    if (fiado_) {
        Guarda::executa(dialogs_, [&] { gravou = parcelas_->GravaFiado(venda_); });
    } else {
        // A cell still being typed in counts: moving off it commits its editor.
        DBGrid1->setCurrentIndex(mGeradas_->index(0, 0));
        // Holds the dates by instalment number and leaves blank rows out. With three instalments
        // and the second blank, GravaCarne receives keys 1 and 3.
        QMap<int, QDate> datas;
        for (int i = 0; i < mGeradas_->rowCount(); ++i) {
            const QString texto = mGeradas_->texto(i, 2).trimmed();
            if (texto.isEmpty())
                continue;  // refused below with the message for missing dates
            const QDate d = leData(texto);
            if (!d.isValid()) {
                // An unreadable date stops the saving before anything is sent to Parcelas, and the
                // cursor returns to the cell at fault.
                dialogs_.info(QString("A data de vencimento da parcela %1 não é uma data válida: digite dd/mm/aaaa")
                                  .arg(mGeradas_->texto(i, 0)));
                DBGrid1->setFocus();
                DBGrid1->setCurrentIndex(mGeradas_->index(i, 2));
                return;
            }
            datas.insert(mGeradas_->chave(i).toInt(), d);
        }
        Guarda::executa(dialogs_, [&] { gravou = parcelas_->GravaCarne(venda_, datas); });
        if (!gravou) {
            DBGrid1->setFocus();
            return;
        }
    }
    if (!gravou)
        return;
    // Set before the printing questions, so from here on sair and reject no longer treat the sale
    // as unfinished.
    gravado_ = true;
    if (!fiado_ && dialogs_.askYesNo("Deseja imprimir carnê ?", "Aviso!"))
        Guarda::executa(dialogs_, [this] { imprimeDireto_("CARNE", QString::number(venda_)); });
    if (dialogs_.askYesNo("Deseja imprimir comprovante de parcelamento ?", "Aviso!"))
        imprime_("PRAZO", QString::number(venda_));
    accept();
}

void TfrmParcelas::cancelar()
{
    Guarda::executa(dialogs_, [this] {
        parcelas_->Cancelar();
        mostraGeradas();
    });
    // For fiado the buttons stay as they are: nothing has to be generated again and Gravar remains
    // the way forward.
    if (!fiado_) {
        btnGerarParcelas->setEnabled(true);
        btnGravar->setEnabled(false);
        txtQtdParcelas->setFocus();
    }
}

void TfrmParcelas::sair()
{
    if (modo_ == Modo::Gerar && !gravado_) {
        // False unless the check succeeds, so if the query cannot be completed the form stays
        // open.
        bool tem = false;
        Guarda::executa(dialogs_, [&] { tem = parcelas_->temParcelas(venda_); });
        if (!tem) {
            dialogs_.info("Ainda não foi finalizado a venda, para finalizar clique no botão Gravar");
            btnGravar->setEnabled(true);
            return;
        }
    }
    Guarda::executa(dialogs_, [this] { parcelas_->Cancelar(); });
    accept();
}

// Esc and the window's close button both end up here, as QDialog turns a close into a reject.
void TfrmParcelas::reject()
{
    // Esc while generating is "V&oltar": the payment takes the amount on account back.
    if (modo_ == Modo::Gerar && !gravado_) {
        btnVoltar->click();
        return;
    }
    Guarda::executa(dialogs_, [this] { parcelas_->Cancelar(); });
    QDialog::reject();
}

// ---------------------------------------------------------------- receiving

void TfrmParcelas::listaAbertas()
{
    const auto busca = rdNumero->isChecked() ? Parcelas::Busca::Numero : Parcelas::Busca::Nome;
    QVector<ModeloLinhas::Linha> l;
    for (const Parcelas::VendaPrazo& v : parcelas_->vendasAbertas(tipoLista_, busca, txtPesquisa->text()))
        l.append({{v.nomeCliente, QString::number(v.numero), reais(v.total), v.quitada}, v.numero});
    mLista_->define(l);
    // The rows have just been replaced, so the chosen sale and instalment no longer stand.
    // Emptying mostradas_ also makes selecionaParcela refuse any row until a sale is chosen again.
    vendaEscolhida_ = 0;
    escolhida_.reset();
    mostradas_.clear();
    DBGrid2->setModel(nullptr);
    for (QPushButton* x : {btnReceberParcela, btnReceberFiado, btnImprimirCarne, btnReimprimir, btnReimprimirPrazo})
        x->setEnabled(false);
    limpaValores(false);
}

void TfrmParcelas::listaQuitadas()
{
    QVector<ModeloLinhas::Linha> l;
    for (const Parcelas::VendaPrazo& v : parcelas_->vendasQuitadas())
        l.append({{v.nomeCliente, QString::number(v.numero), reais(v.total), v.quitada}, v.numero});
    mQuitadas_->define(l);
}

// Shows the instalments of one sale in `g`. `modelo` is a reference to the member that owns the
// grid's current model, so the new model takes its place there and the old one can be released on
// the next call.
void TfrmParcelas::mostraParcelas(QTableView* g, ModeloLinhas*& modelo, int venda)
{
    const QList<Parcelas::Parcela> ps = parcelas_->parcelas(venda);
    // The kind is read from the first instalment and decides headings and columns for the whole
    // grid; a sale without instalments gets the ordinary headings.
    const bool fiado = !ps.isEmpty() && ps.first().fiado;
    auto* novo = new ModeloLinhas({"Parcela Nº", fiado ? "Valor Fiado" : "Valor Parcela", "Data Vencimento", "Recebida ?",
                                   fiado ? "Conta Recebida em" : "Parcela Recebida em", "Lembrete"},
                                  this);
    novo->setDireita({0, 1});
    novo->setCor(5, [](const QString& t) { return t == QLatin1String("CONTA A RECEBER ATRASADA") ? kVermelho : QColor(); });
    QVector<ModeloLinhas::Linha> l;
    for (const Parcelas::Parcela& p : ps)
        l.append({{QString::number(p.numero), reais(p.valor), dataTexto(p.vencimento), p.status, dataTexto(p.paga), p.lembrete}, p.id});
    novo->define(l);
    // The view moves to the new model before the old one is released, so it never points at a
    // deleted object. Widths and hidden columns come after, since they need the new columns to
    // exist.
    g->setModel(novo);
    if (modelo)
        modelo->deleteLater();
    modelo = novo;
    const QList<int> larguras = {70, 90, 105, 70, 130, 180};
    for (int c = 0; c < larguras.size(); ++c)
        g->setColumnWidth(c, larguras[c]);
    // A fiado debt has no number, due date or reminder to show.
    for (int c : {0, 2, 5})
        g->setColumnHidden(c, fiado);
    // mostradas_ follows the receiving grid alone and keeps its row order, because
    // selecionaParcela uses the row number as an index into it. Browsing the settled sales must
    // not disturb it.
    if (g == DBGrid2)
        mostradas_ = ps;
}

void TfrmParcelas::selecionaVenda(int linha)
{
    if (linha < 0 || linha >= mLista_->rowCount())
        return;
    vendaEscolhida_ = mLista_->chave(linha).toInt();
    escolhida_.reset();
    Guarda::executa(dialogs_, [this] {
        // Runs before the instalments are read, so whatever it changes for today's date is already
        // in the rows shown.
        Parcelas::LembreteDaContaReceber(db_, QDate::currentDate());
        mostraParcelas(DBGrid2, mParcelas_, vendaEscolhida_);
    });
    const bool fiado = !mostradas_.isEmpty() && mostradas_.first().fiado;
    const bool receber = modo_ == Modo::Receber;
    btnReceberParcela->setEnabled(receber && !fiado);
    btnReceberFiado->setEnabled(receber && fiado);
    btnImprimirCarne->setEnabled(!mostradas_.isEmpty() && !fiado);
    btnReimprimirPrazo->setEnabled(!mostradas_.isEmpty());
    // Reprinting a receipt needs a chosen instalment, and changing the sale has just cleared that
    // choice.
    btnReimprimir->setEnabled(false);
    limpaValores(false);
}

// Takes the clicked instalment as the one to receive. It does nothing outside Receber mode, which
// leaves escolhida_ empty there and so keeps recalcula and receber from acting.
void TfrmParcelas::selecionaParcela(int linha)
{
    if (modo_ != Modo::Receber || linha < 0 || linha >= mostradas_.size())
        return;
    escolhida_ = mostradas_[linha];
    limpaValores(true);
    // The "SIM" status is looked at for ordinary instalments only. A fiado debt goes on to the
    // receiving part, where a reprint is offered once something has been received on it.
    const bool recebida = !escolhida_->fiado && escolhida_->status == QLatin1String("SIM");
    if (recebida) {
        btnReceberParcela->setEnabled(false);
        btnReimprimir->setEnabled(true);
        valorPagar_ = Money();
        return;
    }
    valorPagar_ = escolhida_->valor;
    // The dots are dropped from the editing text, so 1.234,50 would appear as 1234,50.
    txtValorPagar->setText(Formatos::edicao(valorPagar_.toDb(2)).remove('.'));
    txtValorRestante->setText(reais(valorPagar_));
    btnReimprimir->setEnabled(escolhida_->fiado && !escolhida_->recebido.isZero());
    btnReceberParcela->setEnabled(!escolhida_->fiado);
    btnReceberFiado->setEnabled(escolhida_->fiado);
    txtDinheiro->setFocus();
    txtDinheiro->selectAll();
}

// Resets every amount to zero and switches the typed fields on or off. It clears the change as
// well, which is why receber has to put that text back at its end.
void TfrmParcelas::limpaValores(bool habilita)
{
    for (QLineEdit* e : camposValor()) {
        e->setText("0,00");
        e->setEnabled(habilita);
    }
    txtValorPagar->setText("0,00");
    txtTroco->setText("0,00");
    txtValorRestante->setText("0,00");
}

// Reads the five typed amounts. It stops at the first one valorDigitado does not accept, selects
// that field and returns false with `v` untouched, so callers must not use `v` then.
bool TfrmParcelas::valores(Parcelas::Valores& v)
{
    const QList<std::pair<QLineEdit*, QString>> campos = {
        {txtDinheiro, "Dinheiro"}, {txtDebito, "Debito"}, {txtCredito, "Credito"}, {txtCheque, "Cheque"}, {txtPix, "PIX"}};
    QList<Money> lidos;
    for (const auto& [campo, nome] : campos) {
        const auto m = parcelas_->valorDigitado(campo->text(), nome);
        if (!m) {
            campo->setFocus();
            campo->selectAll();
            return false;
        }
        lidos << *m;
    }
    // The order of `campos` above must match the order of the members of Valores, as the amounts
    // are assigned by position.
    v = {lidos[0], lidos[1], lidos[2], lidos[3], lidos[4]};
    return true;
}

void TfrmParcelas::recalcula(QLineEdit* campo)
{
    if (!escolhida_)
        return;
    if (campo->text().trimmed().isEmpty())
        campo->setText("0,00");
    Parcelas::Valores v;
    if (!valores(v))
        return;
    // Cash is missing from this map on purpose of the rule below: the excess test applies to the
    // other four forms, while cash goes straight on to calcula, which yields the change.
    const QHash<QLineEdit*, Parcelas::Forma> formas = {{txtDebito, Parcelas::Forma::Debito},
                                                        {txtCredito, Parcelas::Forma::Credito},
                                                        {txtCheque, Parcelas::Forma::Cheque},
                                                        {txtPix, Parcelas::Forma::Pix}};
    if (formas.contains(campo)) {
        const QString msg = Parcelas::excede(formas.value(campo), valorPagar_, v);
        if (!msg.isEmpty()) {
            dialogs_.info(msg);
            campo->setText("0,00");
            // The field is still in the middle of losing focus, so taking it back at once would be
            // undone by the move in progress. The zero timer waits until that has finished.
            QTimer::singleShot(0, campo, qOverload<>(&QWidget::setFocus));
            // Runs once more with this field at zero, so that the remaining amount and the change
            // match what is now on screen.
            recalcula(campo);
            return;
        }
    }
    const Parcelas::Situacao s = Parcelas::calcula(valorPagar_, v);
    txtValorRestante->setText(reais(s.restante));
    txtTroco->setText(reais(s.troco));
}

bool TfrmParcelas::eventFilter(QObject* o, QEvent* e)
{
    auto* campo = qobject_cast<QLineEdit*>(o);
    // The isEnabled test matters when limpaValores disables the field that has the focus: Qt then
    // moves the focus away, and that FocusOut must not start a calculation. The event still goes
    // on to the base class, so the field handles it as usual.
    if (campo && e->type() == QEvent::FocusOut && camposValor().contains(campo) && campo->isEnabled())
        recalcula(campo);
    return QDialog::eventFilter(o, e);
}

void TfrmParcelas::receber(bool fiado)
{
    if (!escolhida_ || modo_ != Modo::Receber) {
        dialogs_.info("Não foi selecionado uma conta ao lado para poder receber");
        return;
    }
    Parcelas::Valores v;
    if (!valores(v))
        return;
    // A copy, because refreshing the lists below empties escolhida_.
    const Parcelas::Parcela p = *escolhida_;
    Parcelas::Resultado r = Parcelas::Resultado::Recusado;
    // Kept as a lambda because it may run twice: once now, and again after the cash has been
    // opened at zero.
    const auto recebe = [&] {
        r = fiado ? parcelas_->ReceberFiado(p.id, p.valor, v) : parcelas_->ReceberParcela(p.id, v);
    };
    Guarda::executa(dialogs_, recebe);
    if (r == Parcelas::Resultado::CaixaFechado) {
        ctx_.zeraValoresCaixa();
        if (dialogs_.askYesNo("Deseja iniciar o caixa com algum saldo ?", "Aviso!")) {
            // The opening comes first; the money is taken at the next press.
            ctx_.acaoabertura = "PARCELA CAIXA";
            TfrmAberturaCaixa abertura(caixa_, db_, ctx_, dialogs_, imprime_, {}, this);
            abertura.exec();
            ctx_.acaoabertura.clear();
            return;
        }
        // If the opening fails, the payment is not tried again and `r` stays CaixaFechado, which
        // the last test below turns into a plain return.
        if (Guarda::executa(dialogs_, [this] { caixa_.IniciaCaixaValorZero(); }))
            Guarda::executa(dialogs_, recebe);
    }
    if (r == Parcelas::Resultado::Recusado) {
        txtDinheiro->setFocus();
        return;
    }
    if (r != Parcelas::Resultado::Recebido)
        return;
    // Taken now because the refresh below calls limpaValores. With a change of 20,00 the field
    // goes to 0,00 during the refresh and the last line shows 20,00 again, so the cashier can
    // still read it.
    const QString troco = reais(ctx_.TROCO);
    imprime_(fiado ? "REIMPRESSÃO PAGAMENTO FIADO" : "COMPROVANTE PAGAMENTO PARCELAS", QString::number(p.id));
    // listaAbertas sets vendaEscolhida_ to zero, so the number is kept here to find the sale
    // again.
    const int venda = vendaEscolhida_;
    Guarda::executa(dialogs_, [this, venda] {
        listaQuitadas();
        listaAbertas();
        // The sale stays chosen while it still has something to receive.
        for (int i = 0; i < mLista_->rowCount(); ++i)
            if (mLista_->chave(i).toInt() == venda) {
                // Selecting the row fires currentRowChanged, and selecionaVenda then reloads the
                // instalments and buttons. A sale now fully paid is not in the list, so nothing is
                // selected.
                DBGridLista->selectRow(i);
                break;
            }
    });
    txtTroco->setText(troco);
}
