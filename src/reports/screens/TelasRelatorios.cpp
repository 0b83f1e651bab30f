/*
 * Builds the Qt dialogs that collect a period, seller, customer or product choice and turn it into
 * a grid, totals or a printed report. A screen reads its fields, asks a logic object for a result
 * that may be empty, and on a value fills its widgets and hands a report to a callback in
 * SaidaRelatorios. The sales path is a chain of modal dialogs: TfrmRelVendas opens
 * TFrmVisualizacaoRelatorioVendas, which opens TFrmRelatorioFormasDePagamentos, each passing its
 * callbacks on. Handlers that query run through Guarda::executa with the shared Dialogs object.
 * The screens keep references to Database and Dialogs, so both must outlive them.
 */
#include "reports/screens/TelasRelatorios.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/screens/Guarda.h"
#include "db/Database.h"
#include "printing/Formatos.h"
#include "reports/Impressos.h"
#include "reports/PlanilhaVendas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

using T = ModeloConsulta::Tipo;

// The parent given here owns the button, so callers never delete it. The object name gives the
// widget a stable key for QObject::findChild, apart from the visible text.
QPushButton* botao(QWidget* pai, const char* nome, const QString& texto)
{
    auto* b = new QPushButton(texto, pai);
    b->setObjectName(nome);
    return b;
}

// Makes the boxes for computed amounts. They start without text, so a total stays blank until a
// handler calls setText.
QLineEdit* leitura(QWidget* pai, const char* nome)
{
    auto* e = new QLineEdit(pai);
    e->setObjectName(nome);
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignRight);
    return e;
}

// "###,###,##0.00"
QString valor(Money m)
{
    return Formatos::numero(m.toDb(4), 2, true);
}

// Runs f inside Guarda::executa on each click. The button is also the context object, so Qt drops
// the connection when the button is destroyed. f is copied into the handler, but dialogs is held
// by reference and must outlive the button; callers pass the application-wide object they
// received, not a local.
template <typename F>
void liga(QPushButton* b, Dialogs& dialogs, F f)
{
    QObject::connect(b, &QPushButton::clicked, b, [&dialogs, f] { Guarda::executa(dialogs, f); });
}

// Each entry gives a caption, a field name of the query and the type used to show it. The field
// names are lookup keys and do not always resemble the caption: "Prazo" shows the field outros.
// The same list goes to the model and to the grid, so column positions agree between the two.
const QList<ModeloConsulta::Coluna> kVendas = {
    {"Data da Venda", "emissao", T::Data},          {"Dinheiro", "dinheiro", T::Dinheiro},
    {"Cartão de Débito", "cartao_debito", T::Dinheiro}, {"Cartão de Crédito", "cartao_credito", T::Dinheiro},
    {"Cheque", "cheque", T::Dinheiro},              {"Pix", "Pix", T::Dinheiro},
    {"Prazo", "outros", T::Dinheiro},               {"Total da Compra", "valor_produtos", T::Dinheiro},
    {"VL Desconto", "total_desconto", T::Dinheiro}, {"VL Acréscimo", "acrescimo", T::Dinheiro},
    {"Total da Venda", "total_com_desconto", T::Dinheiro}};

// Used by both pages of TfrmProdutosVendidos. The chosen product is later read from these rows
// through the field descricao, so the product query has to keep delivering it.
const QList<ModeloConsulta::Coluna> kProdutos = {
    {"CÓDIGO", "codigo_produto", T::Texto},       {"DESCRIÇÃO", "descricao", T::Texto},
    {"ESTOQUE", "estoque", T::Quantidade},        {"MARGEM DE LUCRO", "margem_lucro", T::Dinheiro},
    {"PREÇO DE COMPRA", "preco_compra", T::Dinheiro}, {"PREÇO DE VENDA", "preco", T::Dinheiro},
    {"FORNECEDOR", "nome_fornec", T::Texto}};

}  // namespace

// ---- "Vendas por formas de pagamento"

TFrmRelatorioFormasDePagamentos::TFrmRelatorioFormasDePagamentos(const RelatorioVendas::Formas& f, const QDate& ini,
                                                                 const QDate& fin, SaidaRelatorios saida, QWidget* parent)
    : QDialog(parent)
{
    // The amounts are formatted once here and never reloaded, so the dialog shows the totals as
    // they were when it was opened.
    setObjectName("FrmRelatorioFormasDePagamentos");
    setWindowTitle("Vendas por formas de pagamento");
    auto* form = new QFormLayout;
    // Ties each member pointer to its object name, label and amount, so one loop can build all the
    // rows. The order here is the order on screen, and a new payment method needs a member in the
    // class and a row in this table.
    const struct {
        QLineEdit** campo;
        const char* nome;
        const char* rotulo;
        Money v;
    } campos[] = {{&txtDinheiro, "txtDinheiro", "Dinheiro R$", f.dinheiro},
                  {&txtDebito, "txtDebito", "Cartão de Débito R$", f.cartao_debito},
                  {&txtCredito, "txtCredito", "Cartão de Crédito R$", f.cartao_credito},
                  {&txtCheque, "txtCheque", "Cheque R$", f.cheque},
                  {&txtPix, "txtPix", "Pix R$", f.Pix},
                  {&txtPrazo, "txtPrazo", "Á Prazo R$", f.prazo}};
    // campo holds the address of a member, so assigning through it sets the dialog's own pointer.
    // The first row, for example, creates the field and stores it in txtDinheiro.
    for (const auto& c : campos) {
        *c.campo = leitura(this, c.nome);
        (*c.campo)->setText(valor(c.v));
        // The label is a plain char array, and decoding it as UTF-8 keeps accents such as the one
        // in "Cartão de Débito R$" intact.
        form->addRow(QString::fromUtf8(c.rotulo), *c.campo);
    }
    btnImprimir = botao(this, "btnImprimir", "Imprimir");
    auto* l = new QVBoxLayout(this);
    l->addLayout(form);
    l->addWidget(btnImprimir);
    // f, the dates and the callbacks are captured by copy, because the constructor's parameters
    // are gone by the time the button is clicked. Without a previa callback the click does
    // nothing.
    connect(btnImprimir, &QPushButton::clicked, this, [this, f, ini, fin, saida] {
        if (saida.previa)
            saida.previa(RelatorioVendas::RelatorioFormas(f, ini, fin));
    });
}

// ---- "Visualização Relatório de Vendas"

TFrmVisualizacaoRelatorioVendas::TFrmVisualizacaoRelatorioVendas(Database& db, Dialogs& dialogs, const Clock& clock,
                                                                 const ListagemVendas::Lista& lista, const QDate& ini,
                                                                 const QDate& fin, SaidaRelatorios saida, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs), clock_(clock), lista_(lista), ini_(ini), fin_(fin), saida_(std::move(saida))
{
    // The search was already done by the caller. This constructor only displays lista_, and the
    // three report buttons work from the same stored copy.
    setObjectName("FrmVisualizacaoRelatorioVendas");
    setWindowTitle("Visualização Relatório de Vendas");
    // The model is a child of the dialog and dies with it. It gets its columns first and its query
    // later, through define.
    modelo = new ModeloConsulta(db_, kVendas, this);
    grdVendas = CamposRelatorio::grade(this, "grdVendas", modelo, kVendas);
    modelo->define(lista_.consulta);
    // The total comes with the search result and is not summed from the rows in the grid.
    lblTotal = new QLabel(RelatorioVendas::textoTotal(lista_.total_geral), this);
    lblTotal->setObjectName("lblTotal");
    QFont f = lblTotal->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 3);
    lblTotal->setFont(f);
    btnImprimir = botao(this, "btnImprimir", "&Imprimir");
    btnExportar = botao(this, "btnExportar", "Exportar para Excel");
    btnFormas = botao(this, "btnFormas", "Formas de pagamentos");
    btnSair = botao(this, "btnSair", "&Sair");
    auto* botoes = new QHBoxLayout;
    // The stretch factor of 1 gives the label all the spare width, which pushes the buttons to the
    // right edge.
    botoes->addWidget(lblTotal, 1);
    for (QPushButton* b : {btnImprimir, btnExportar, btnFormas, btnSair})
        botoes->addWidget(b);
    auto* l = new QVBoxLayout(this);
    l->addWidget(grdVendas, 1);
    l->addLayout(botoes);
    resize(1100, 600);
    liga(btnImprimir, dialogs_, [this] { btnImprimirClick(); });
    liga(btnExportar, dialogs_, [this] { btnExportarClick(); });
    liga(btnFormas, dialogs_, [this] { btnFormasClick(); });
    // Closing needs no guard, since accept only ends the dialog. The other three buttons go
    // through liga because their work touches the database.
    connect(btnSair, &QPushButton::clicked, this, &QDialog::accept);
}

// Builds the report from the stored query and total, so it matches the search that opened the
// dialog. The date passed along is today's date from the clock, not a limit of the period.
void TFrmVisualizacaoRelatorioVendas::btnImprimirClick()
{
    if (saida_.previa)
        saida_.previa(ListagemVendas::RelatorioPeriodo(db_, lista_.consulta, lista_.total_geral, clock_.today()));
}

// Exports the same stored query, together with the row count field of lista_, and passes on the
// callback for opening the workbook.
void TFrmVisualizacaoRelatorioVendas::btnExportarClick()
{
    PlanilhaVendas::Executa(db_, dialogs_, clock_, lista_.consulta, lista_.linhas, saida_.abrePlanilha);
}

void TFrmVisualizacaoRelatorioVendas::btnFormasClick()
{
    // The split is calculated at each click, from the two dates alone. The RelatorioVendas object
    // is a temporary, since just its result f is needed afterwards.
    const RelatorioVendas::Formas f = RelatorioVendas(db_, dialogs_).FormasPagamento(ini_, fin_);
    TFrmRelatorioFormasDePagamentos tela(f, ini_, fin_, saida_, this);
    // exec blocks until the dialog closes, so a local object lives long enough. The same holds for
    // the other dialogs opened with exec here.
    tela.exec();
}

// ---- "Relatório de Vendas"

TfrmRelVendas::TfrmRelVendas(Database& db, Dialogs& dialogs, const Clock& clock, SaidaRelatorios saida, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs), clock_(clock), saida_(std::move(saida)), relatorio_(db, dialogs)
{
    // relatorio_ is ready before this body runs, which the loading of the user list below depends
    // on.
    setObjectName("frmRelVendas");
    setWindowTitle("Relatório de Vendas");
    const QDate hoje = clock_.today();
    // The default period runs from the first day of the current month to today. Opened on 17
    // March, it offers 1 March to 17 March.
    txtDataIni = CamposRelatorio::data(this, "txtDataIni", QDate(hoje.year(), hoje.month(), 1));
    txtDataFin = CamposRelatorio::data(this, "txtDataFin", hoje);
    grpVendedor = new QGroupBox("Filtrar por vendedor", this);
    grpVendedor->setObjectName("grpVendedor");
    grpVendedor->setCheckable(true);
    // Starts without a seller filter. Qt disables the children of an unchecked checkable group
    // box, so the combo can be used only after the box is ticked.
    grpVendedor->setChecked(false);
    cbUsuario = new QComboBox(grpVendedor);
    cbUsuario->setObjectName("cbUsuario");
    // The names are read once, when the dialog is built, so a user added while it is open does not
    // show up. The call is guarded like a click handler, because it runs outside any of them.
    Guarda::executa(dialogs_, [this] { cbUsuario->addItems(relatorio_.Usuarios()); });
    auto* lv = new QFormLayout(grpVendedor);
    lv->addRow("Usuário", cbUsuario);
    btnContinuar = botao(this, "btnContinuar", "Continuar");
    btnSair = botao(this, "btnSair", "&Sair");
    auto* form = new QFormLayout;
    form->addRow("Data Inicial", txtDataIni);
    form->addRow("Data Final", txtDataFin);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btnContinuar);
    botoes->addWidget(btnSair);
    auto* l = new QVBoxLayout(this);
    l->addLayout(form);
    l->addWidget(grpVendedor);
    l->addLayout(botoes);
    liga(btnContinuar, dialogs_, [this] { btnContinuarClick(); });
    connect(btnSair, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmRelVendas::btnContinuarClick()
{
    const QDate ini = CamposRelatorio::valor(txtDataIni), fin = CamposRelatorio::valor(txtDataFin);
    // An unticked group sends a null string, whatever name the combo still shows.
    const QString usuario = grpVendedor->isChecked() ? cbUsuario->currentText() : QString();
    // An empty result means there is nothing to show. The dialog then stays open with its fields
    // untouched, so the user can change the period and try again.
    const auto l = relatorio_.Continuar(ini, fin, usuario);
    if (!l)
        return;
    // The list, the dates and the callbacks are passed on to the result dialog, which keeps its
    // own copies. Control comes back here when it closes, and another search can follow.
    TFrmVisualizacaoRelatorioVendas tela(db_, dialogs_, clock_, *l, ini, fin, saida_, this);
    tela.exec();
}

// ---- "Listagem de Produtos"

TFrmListaProdutosRelatorio::TFrmListaProdutosRelatorio(Database& db, Dialogs& dialogs, const Consulta& consulta,
                                                       SaidaRelatorios saida, QWidget* parent)
    : QDialog(parent)
{
    // Shows the query it is given without changing it, so filter and order are decided by the
    // caller, TfrmRelProdutos::btnVisualizarClick.
    setObjectName("FrmListaProdutos");
    setWindowTitle("Listagem de Produtos");
    // A local list is enough, since it is needed just for building the model and the grid.
    const QList<ModeloConsulta::Coluna> colunas = {
        {"Código", "codigo_produto", T::Texto},     {"Descrição", "descricao", T::Texto},
        {"Preço de Compra", "preco_compra", T::Dinheiro}, {"Preço", "preco", T::Dinheiro},
        {"Estoque", "estoque", T::Quantidade},      {"NCM", "ncm", T::Texto},
        {"Fornecedor", "nome_fornec", T::Texto}};
    modelo = new ModeloConsulta(db, colunas, this);
    grdLista = CamposRelatorio::grade(this, "grdLista", modelo, colunas);
    modelo->define(consulta);
    btnImprimir = botao(this, "btnImprimir", "&Imprimir");
    btnSair = botao(this, "btnSair", "&Sair");
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btnImprimir);
    botoes->addWidget(btnSair);
    auto* l = new QVBoxLayout(this);
    l->addWidget(grdLista, 1);
    l->addLayout(botoes);
    // The handler runs long after this constructor has returned, so it keeps a pointer to the
    // database and its own copies of the query and callbacks. The database must outlive the
    // dialog.
    Database* d = &db;
    // The report is built from the same query as the grid, but it goes to imprimeDireto and not to
    // the preview. With no such callback the click does nothing.
    liga(btnImprimir, dialogs, [d, consulta, saida] {
        if (saida.imprimeDireto)
            saida.imprimeDireto(RelatoriosProdutos::Geral(*d, consulta));
    });
    connect(btnSair, &QPushButton::clicked, this, &QDialog::accept);
    // The window state is set before the caller's exec shows the dialog, so it opens maximized at
    // once.
    setWindowState(Qt::WindowMaximized);
}

// ---- "Relatorios de Produtos"

TfrmRelProdutos::TfrmRelProdutos(Database& db, Dialogs& dialogs, SaidaRelatorios saida, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs), saida_(std::move(saida)), relatorios_(db, dialogs)
{
    setObjectName("frmRelProdutos");
    setWindowTitle("Relatorios de Produtos");
    auto* grupo = new QGroupBox("Relatórios de Produtos", this);
    auto* lg = new QVBoxLayout(grupo);
    // The position of each text becomes the value cast to RelatoriosProdutos::Opcao in
    // btnVisualizarClick. Reordering the texts without the enum would run a different report from
    // the one named on the button.
    const char* textos[] = {"Mostrar todos Cadastrados", "Mostrar todos com estoque esgotado",
                            "Mostrar todos com estoque critico", "Mostrar patrimonio"};
    // The limit must match the size of rbOpcao and the number of texts. The buttons share the
    // parent grupo, which is what makes Qt treat them as mutually exclusive.
    for (int k = 0; k < 4; ++k) {
        rbOpcao[k] = new QRadioButton(textos[k], grupo);
        rbOpcao[k]->setObjectName(QString("rbOpcao%1").arg(k));
        lg->addWidget(rbOpcao[k]);
    }
    chkAlfabetica = new QCheckBox("Listar em ordem alfabética", grupo);
    chkAlfabetica->setObjectName("chkAlfabetica");
    lg->addWidget(chkAlfabetica);
    btnVisualizar = botao(this, "btnVisualizar", "Visualizar para Imprimir Relatório Escolhido");
    btnSair = botao(this, "btnSair", "Sair");
    auto* form = new QFormLayout;
    txtItens = leitura(this, "txtItens");
    txtInvestido = leitura(this, "txtInvestido");
    txtVenda = leitura(this, "txtVenda");
    txtMargem = leitura(this, "txtMargem");
    form->addRow("Itens no Estoque:", txtItens);
    form->addRow("Valor Investido:", txtInvestido);
    form->addRow("Total Valor p/ Venda:", txtVenda);
    form->addRow("Margem de Lucro", txtMargem);
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(btnVisualizar);
    botoes->addWidget(btnSair);
    auto* l = new QVBoxLayout(this);
    l->addWidget(grupo);
    l->addLayout(form);
    l->addLayout(botoes);
    // Preselects the first option, so a click on btnVisualizar has a choice to work with from the
    // start.
    rbOpcao[0]->setChecked(true);
    liga(btnVisualizar, dialogs_, [this] { btnVisualizarClick(); });
    connect(btnSair, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmRelProdutos::btnVisualizarClick()
{
    // Nenhuma stands for no button checked and ends the handler below before any query is made.
    RelatoriosProdutos::Opcao opcao = RelatoriosProdutos::Opcao::Nenhuma;
    // At most one button is checked, so the loop can run to the end. With the third button
    // checked, k is 2 and opcao becomes the enum value 2.
    for (int k = 0; k < 4; ++k)
        if (rbOpcao[k]->isChecked())
            opcao = static_cast<RelatoriosProdutos::Opcao>(k);
    if (opcao == RelatoriosProdutos::Opcao::Nenhuma)
        return;
    // The assets option needs no product selection, so it is handled before Seleciona and returns
    // on its own. The alphabetical box has no effect here.
    if (opcao == RelatoriosProdutos::Opcao::Patrimonio) {
        const auto p = relatorios_.CalculaPatrimonio();
        if (!p)
            return;
        // The four fields are filled even if there is no preview callback. No other option clears
        // them, so they keep these figures until the next calculation.
        txtItens->setText(RelatoriosProdutos::textoSimples(p->itens));
        txtInvestido->setText(valor(p->investido));
        txtVenda->setText(valor(p->venda));
        txtMargem->setText(RelatoriosProdutos::textoSimples(p->margem) + "%");
        if (saida_.previa)
            saida_.previa(RelatoriosProdutos::RelatorioPatrimonio(db_));
        return;
    }
    // The other options share this step, which turns the choice and the order flag into a query.
    // An empty result ends the handler without opening anything.
    const auto c = relatorios_.Seleciona(opcao, chkAlfabetica->isChecked());
    if (!c)
        return;
    // The query c takes a different way out for each option: the full list opens its own dialog,
    // from which it can be printed, while the other two go straight to the preview.
    switch (opcao) {
    case RelatoriosProdutos::Opcao::Todos: {
        TFrmListaProdutosRelatorio lista(db_, dialogs_, *c, saida_, this);
        lista.exec();
        break;
    }
    case RelatoriosProdutos::Opcao::Esgotado:
        if (saida_.previa)
            saida_.previa(RelatoriosProdutos::Esgotado(db_, *c));
        break;
    case RelatoriosProdutos::Opcao::Critico:
        if (saida_.previa)
            saida_.previa(RelatoriosProdutos::Critico(db_, *c));
        break;
    // Nenhuma and Patrimonio have already returned above, so neither reaches the switch.
    default: break;
    }
}

// ---- "Relatório de saídas e entradas de produtos"

TfrmProdutosVendidos::TfrmProdutosVendidos(Database& db, Dialogs& dialogs, const Clock& clock, SaidaRelatorios saida,
                                           QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs), saida_(std::move(saida)), logica_(db, dialogs)
{
    // The clock is needed just for the default dates below, so it is not kept as a member.
    setObjectName("frmProdutosVendidos");
    setWindowTitle("Relatório de saídas e entradas de produtos");
    pgc = new QTabWidget(this);
    pgc->setObjectName("pgcSaidasEntradas");
    // Created without a parent, because addTab places them in the tab widget, which then owns
    // them.
    auto* abaSaidas = new QWidget;
    auto* abaEntradas = new QWidget;
    pgc->addTab(abaSaidas, "Saídas");
    pgc->addTab(abaEntradas, "Entradas");
    const QDate hoje = clock.today();
    // monta creates the widgets of a page, so it has to run before the dates are set and before
    // the first search. Until then the pointers in saidas and entradas are uninitialised.
    monta(saidas, SaidasEntradas::Pagina::Saidas, abaSaidas);
    monta(entradas, SaidasEntradas::Pagina::Entradas, abaEntradas);
    for (Pagina* pg : {&saidas, &entradas}) {
        pg->txtDataIni->setDate(QDate(hoje.year(), hoje.month(), 1));
        pg->txtDataFin->setDate(hoje);
    }
    auto* l = new QVBoxLayout(this);
    l->addWidget(pgc);
    resize(1100, 700);
    // On show: every product on both pages, no result, the page "Saídas".
    Guarda::executa(dialogs_, [this] {
        // Both searches share one guarded call, so an exception in the first one skips the second.
        pesquisa(SaidasEntradas::Pagina::Saidas, QString());
        pesquisa(SaidasEntradas::Pagina::Entradas, QString());
    });
    pgc->setCurrentIndex(0);
}

// Builds one page and connects its signals. The handlers capture tipo by value and find the page
// again through pagina(tipo), so none of them holds on to the pg parameter.
void TfrmProdutosVendidos::monta(Pagina& pg, SaidasEntradas::Pagina tipo, QWidget* aba)
{
    const bool s = tipo == SaidasEntradas::Pagina::Saidas;
    const QString sufixo = s ? "Saidas" : "Entradas";
    // Gives each widget a name unique to its page: "txtDataIni" becomes "txtDataIniSaidas" or
    // "txtDataIniEntradas". It returns a temporary byte array, so the pointer from constData is
    // valid only within the statement that calls it and must not be stored.
    const auto nome = [&](const char* base) { return (QString(base) + sufixo).toLatin1(); };
    // An empty date is only a placeholder here. The constructor sets the real period on both pages
    // right after monta.
    pg.txtDataIni = CamposRelatorio::data(aba, nome("txtDataIni").constData(), QDate());
    pg.txtDataFin = CamposRelatorio::data(aba, nome("txtDataFin").constData(), QDate());
    pg.txtPesquisa = new QLineEdit(aba);
    pg.txtPesquisa->setObjectName(nome("txtPesquisa"));
    pg.txtPesquisa->setPlaceholderText("Nome ou código do produto");
    // The models belong to the dialog, while the widgets belong to the page.
    pg.mdProdutos = new ModeloConsulta(db_, kProdutos, this);
    pg.grdProdutos = CamposRelatorio::grade(aba, nome("grdProdutos").constData(), pg.mdProdutos, kProdutos);
    pg.lblProduto = new QLabel(aba);
    pg.lblProduto->setObjectName(nome("lblProduto"));
    QFont f = pg.lblProduto->font();
    f.setBold(true);
    pg.lblProduto->setFont(f);
    // The two pages read different queries with different field names. The quantity, for instance,
    // is qtd for sales and qtd_entrada for entries, and only the sales page has a number column.
    const QList<ModeloConsulta::Coluna> resultado =
        s ? QList<ModeloConsulta::Coluna>{{"Venda Nº", "numero", T::Texto},
                                          {"Data da Venda", "emissao", T::Data},
                                          {"Código do Produto", "codigo_produto", T::Texto},
                                          {"Descrição", "descricao_produto", T::Texto},
                                          {"Qtd", "qtd", T::Quantidade},
                                          {"Valor Un", "valor_un", T::Dinheiro},
                                          {"Valor Total", "valor_total", T::Dinheiro}}
          : QList<ModeloConsulta::Coluna>{{"Data da Entrada", "data_entrada", T::Data},
                                          {"Código do Produto", "codproduto", T::Texto},
                                          {"Descrição", "descricao_prod_entrada", T::Texto},
                                          {"Qtd", "qtd_entrada", T::Quantidade},
                                          {"Preço de Compra", "preco_compra_entrada", T::Dinheiro},
                                          {"Valor Total", "sub_total", T::Dinheiro}};
    pg.mdResultado = new ModeloConsulta(db_, resultado, this);
    pg.grdResultado = CamposRelatorio::grade(aba, nome("grdResultado").constData(), pg.mdResultado, resultado);
    pg.btnVisualizar = botao(aba, nome("btnVisualizar").constData(), "Visualizar");
    pg.btnTodos = botao(aba, nome("btnTodos").constData(), "Visualizar de Todos os Produtos");
    pg.chkAlfabetica = new QCheckBox("Listar em ordem alfabética", aba);
    pg.chkAlfabetica->setObjectName(nome("chkAlfabetica"));
    pg.btnSair = botao(aba, nome("btnSair").constData(), "Sair");
    pg.txtQtd = leitura(aba, nome("txtQtd").constData());
    pg.txtTotal = leitura(aba, nome("txtTotal").constData());

    auto* topo = new QHBoxLayout;
    topo->addWidget(new QLabel("De", aba));
    topo->addWidget(pg.txtDataIni);
    topo->addWidget(new QLabel("Até", aba));
    topo->addWidget(pg.txtDataFin);
    topo->addWidget(new QLabel("Nome ou código do produto", aba));
    topo->addWidget(pg.txtPesquisa, 1);
    topo->addWidget(pg.chkAlfabetica);
    auto* totais = new QHBoxLayout;
    totais->addWidget(pg.btnVisualizar);
    totais->addWidget(pg.btnTodos);
    totais->addStretch();
    totais->addWidget(new QLabel(s ? "Qtd vendida" : "Qtd comprada", aba));
    totais->addWidget(pg.txtQtd);
    totais->addWidget(new QLabel(s ? "Total em vendas deste produto" : "Total em compras deste produto", aba));
    totais->addWidget(pg.txtTotal);
    totais->addWidget(pg.btnSair);
    auto* l = new QVBoxLayout(aba);
    l->addLayout(topo);
    l->addWidget(pg.grdProdutos, 1);
    l->addWidget(pg.lblProduto);
    l->addWidget(pg.grdResultado, 1);
    l->addLayout(totais);

    // textChanged fires on every edit, so the product query is replaced with each keystroke.
    connect(pg.txtPesquisa, &QLineEdit::textChanged, this,
            [this, tipo](const QString& t) { Guarda::executa(dialogs_, [&] { pesquisa(tipo, t); }); });
    // Reloads the products with an empty search text in the chosen order, then calls limpa on the
    // result model.
    connect(pg.chkAlfabetica, &QCheckBox::toggled, this, [this, tipo] {
        Guarda::executa(dialogs_, [&] {
            Pagina& p = pagina(tipo);
            p.mdProdutos->define(SaidasEntradas::Produtos(QString(), p.chkAlfabetica->isChecked()));
            p.mdResultado->limpa();
        });
    });
    // Clicking the row that is already current does not emit currentRowChanged, so the click is
    // handled as well. Moving with the keyboard is covered by the next connection. When both fire,
    // the second call just sets the same text again.
    connect(pg.grdProdutos, &QTableView::clicked, this, [this, tipo](const QModelIndex& i) { escolheProduto(tipo, i.row()); });
    // The selection model belongs to the model set on the view. Giving the view another model
    // would replace it and leave this connection behind, so later searches change the query inside
    // mdProdutos instead.
    connect(pg.grdProdutos->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, tipo](const QModelIndex& i) { escolheProduto(tipo, i.row()); });
    // The two buttons differ only in the flag: false reports on the product named in lblProduto,
    // true on every product.
    liga(pg.btnVisualizar, dialogs_, [this, tipo] { visualizar(tipo, false); });
    liga(pg.btnTodos, dialogs_, [this, tipo] { visualizar(tipo, true); });
    connect(pg.btnSair, &QPushButton::clicked, this, &QDialog::accept);
}

// Touches the product list only. The dates, the result grid and the totals are left as they are.
void TfrmProdutosVendidos::pesquisa(SaidasEntradas::Pagina p, const QString& texto)
{
    pagina(p).mdProdutos->define(SaidasEntradas::Produtos(texto, false));
}

// The label is more than decoration: its text is what visualizar sends as the chosen product. A
// row of -1, which an invalid index gives, leaves the previous choice in place.
void TfrmProdutosVendidos::escolheProduto(SaidasEntradas::Pagina p, int linha)
{
    Pagina& pg = pagina(p);
    if (linha >= 0)
        pg.lblProduto->setText(pg.mdProdutos->valor(linha, "descricao").toString());
}

// Sends the dates, the product description from the label and the flag to the logic object, then
// shows what comes back in the grid, the totals and the preview.
void TfrmProdutosVendidos::visualizar(SaidasEntradas::Pagina p, bool todos)
{
    Pagina& pg = pagina(p);
    const auto r = logica_.Visualizar(p, CamposRelatorio::valor(pg.txtDataIni), CamposRelatorio::valor(pg.txtDataFin),
                                      pg.lblProduto->text(), todos);
    if (!r) {
        // Moves the focus only when a missing product is the remaining cause: a single product was
        // asked for, none is chosen and both dates are valid. In other cases the focus stays put.
        if (!todos && pg.lblProduto->text().isEmpty() && CamposRelatorio::valor(pg.txtDataIni).isValid() &&
            CamposRelatorio::valor(pg.txtDataFin).isValid())
            pg.txtPesquisa->setFocus();
        return;
    }
    // Grid, totals and report all come from the same result r, so the figures on screen belong to
    // the rows shown.
    pg.mdResultado->define(r->consulta);
    pg.txtQtd->setText(Impressos::quantidade(r->qtd));
    pg.txtTotal->setText(Impressos::dinheiro(r->total));
    if (saida_.previa)
        saida_.previa(SaidasEntradas::Relatorio(db_, p, *r));
}

// ---- "Relatorios de Compras por cliente"

TfrmComprasCli::TfrmComprasCli(Database& db, Dialogs& dialogs, const Clock& clock, SaidaRelatorios saida, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs), saida_(std::move(saida)), logica_(db, dialogs)
{
    // No search runs here, so the customer grid gets its first query when the user types in
    // txtPesquisa.
    setObjectName("frmComprasCli");
    setWindowTitle("Relatorios de Compras por cliente");
    const QDate hoje = clock.today();
    txtDataIni = CamposRelatorio::data(this, "txtDataIni", QDate(hoje.year(), hoje.month(), 1));
    txtDataFin = CamposRelatorio::data(this, "txtDataFin", hoje);
    txtPesquisa = new QLineEdit(this);
    txtPesquisa->setObjectName("txtPesquisa");
    const QList<ModeloConsulta::Coluna> colunas = {{"Cliente", "nome_cli", T::Texto}};
    mdClientes = new ModeloConsulta(db_, colunas, this);
    grdClientes = CamposRelatorio::grade(this, "grdClientes", mdClientes, colunas);
    txtCliente = new QLineEdit(this);
    txtCliente->setObjectName("txtCliente");
    txtCliente->setReadOnly(true);
    btnMostrar = botao(this, "btnMostrar", "Mostrar");
    btnImprimirTodas = botao(this, "btnImprimirTodas", "Imprimir Todas deste Cliente");
    btnSair = botao(this, "btnSair", "&Sair");
    auto* form = new QFormLayout;
    form->addRow("Data Inicial", txtDataIni);
    form->addRow("Data Final", txtDataFin);
    form->addRow("Informe o nome do cliente", txtPesquisa);
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(btnMostrar);
    botoes->addWidget(btnImprimirTodas);
    botoes->addStretch();
    botoes->addWidget(btnSair);
    auto* l = new QVBoxLayout(this);
    l->addLayout(form);
    l->addWidget(grdClientes, 1);
    l->addWidget(txtCliente);
    l->addLayout(botoes);
    resize(600, 500);
    connect(txtPesquisa, &QLineEdit::textChanged, this,
            [this](const QString& t) { Guarda::executa(dialogs_, [&] { pesquisa(t); }); });
    // Copies the name of the current row to txtCliente, whether the row changed by mouse, by
    // keyboard or from pesquisa. The connection needs the selection model that exists once the
    // grid has its model.
    connect(grdClientes->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) { txtCliente->setText(mdClientes->valor(i.row(), "nome_cli").toString()); });
    liga(btnMostrar, dialogs_, [this] { btnMostrarClick(); });
    liga(btnImprimirTodas, dialogs_, [this] { btnImprimirTodasClick(); });
    connect(btnSair, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmComprasCli::pesquisa(const QString& texto)
{
    mdClientes->define(ComprasCliente::Clientes(texto));
    // Must come before the row is selected. Selecting fills txtCliente through currentRowChanged,
    // and clearing afterwards would wipe the name again. With no match the field simply stays
    // empty.
    txtCliente->clear();
    // Makes the first match current, so typing a name is enough to choose a customer without
    // touching the grid.
    if (mdClientes->rowCount() > 0)
        grdClientes->setCurrentIndex(mdClientes->index(0, 0));
}

void TfrmComprasCli::btnMostrarClick()
{
    // Both the typed text and the chosen name are sent, so the logic object can tell an empty
    // search from a search without a chosen customer.
    const auto r = logica_.Mostrar(CamposRelatorio::valor(txtDataIni), CamposRelatorio::valor(txtDataFin), txtPesquisa->text(),
                                   txtCliente->text());
    if (!r) {
        // If either date is invalid, the focus goes to the first date field. For other causes it
        // stays where it was.
        if (!CamposRelatorio::valor(txtDataIni).isValid() || !CamposRelatorio::valor(txtDataFin).isValid())
            txtDataIni->setFocus();
        return;
    }
    if (saida_.previa)
        saida_.previa(ComprasCliente::Relatorio(db_, *r));
}

// Takes no dates, unlike btnMostrarClick, so the period on screen plays no part in this report.
void TfrmComprasCli::btnImprimirTodasClick()
{
    // The result is tested before the callback, and the report is built only if both are there.
    if (const auto r = logica_.Todas(txtPesquisa->text(), txtCliente->text()); r && saida_.previa)
        saida_.previa(ComprasCliente::Relatorio(db_, *r));
}
