/*
 * Two report dialogs for amounts receivable and the customer picker that both embed. A dialog
 * checks the chosen option and the dates, queries RelatoriosReceber with the customer selected in
 * the picker, and passes the built report to the callback it got at construction. An empty result
 * ends in a message and leaves the dialog open for another try. Database work goes through
 * Guarda::executa, while input errors are reported directly through Dialogs.
 */
#include "finance/screens/TelasReceber.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "db/Database.h"
#include "finance/Parcelas.h"
#include "finance/screens/ModeloLinhas.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QLineEdit* campoData(QWidget* parent, const char* nome)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(nome);
    // With this mask an untouched field does not read as empty: text() still returns the two
    // slashes. An isEmpty() test would therefore never detect a missing date, so the text has to
    // be parsed.
    e->setInputMask("99/99/9999");
    e->setMaximumWidth(110);
    return e;
}

// Hands the two date fields back through the reference parameters, so each dialog keeps them in
// its own members. Both fields are children of the returned box, so disabling the box disables the
// dates with it; the fiado screen relies on that.
QGroupBox* periodo(QWidget* parent, QLineEdit*& ini, QLineEdit*& fin)
{
    auto* g = new QGroupBox("Período", parent);
    auto* l = new QHBoxLayout(g);
    ini = campoData(g, "txtDataIni");
    fin = campoData(g, "txtDataFin");
    l->addWidget(new QLabel("Data Inicial", g));
    l->addWidget(ini);
    l->addWidget(new QLabel("Data Final", g));
    l->addWidget(fin);
    l->addStretch();
    return g;
}

void nenhum(Dialogs& d)
{
    d.info("Nenhum registro encontrado");
}

}  // namespace

// Enter in the text field and the search button run the same search. The grid starts empty, so
// until a search succeeds there is no selected row and cliente() gives no restriction.
EscolhaCliente::EscolhaCliente(Database& db, Dialogs& dialogs, QWidget* parent) : QWidget(parent), db_(db), dialogs_(dialogs)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto* h = new QHBoxLayout;
    h->addWidget(new QLabel("Cliente (nome ou CPF/CNPJ)", this));
    txtCliente = new QLineEdit(this);
    txtCliente->setObjectName("txtCliente");
    h->addWidget(txtCliente, 1);
    btnPesquisar = Campos::botao(this, "btnPesquisar", "&Pesquisar");
    btnTodos = Campos::botao(this, "btnTodos", "&Todos os clientes");
    h->addWidget(btnPesquisar);
    h->addWidget(btnTodos);
    v->addLayout(h);
    modelo_ = new ModeloLinhas({"Código", "Cliente", "CPF/CNPJ"}, this);
    grdClientes = new QTableView(this);
    grdClientes->setObjectName("grdClientes");
    grdClientes->setModel(modelo_);
    grdClientes->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdClientes->setSelectionMode(QAbstractItemView::SingleSelection);
    grdClientes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdClientes->verticalHeader()->hide();
    grdClientes->horizontalHeader()->setStretchLastSection(true);
    grdClientes->setColumnWidth(1, 280);
    v->addWidget(grdClientes);
    connect(btnPesquisar, &QPushButton::clicked, this, &EscolhaCliente::pesquisar);
    connect(txtCliente, &QLineEdit::returnPressed, this, &EscolhaCliente::pesquisar);
    // Removing the rows is what lifts the restriction: with nothing left to select, cliente()
    // returns nullopt. Clearing only the text would leave the earlier choice in force.
    connect(btnTodos, &QPushButton::clicked, this, [this] {
        txtCliente->clear();
        modelo_->limpa();
    });
}

// Refuses blank text, then replaces the grid with the matches. A search without matches also
// empties the grid, which drops the customer chosen before.
void EscolhaCliente::pesquisar()
{
    if (txtCliente->text().trimmed().isEmpty()) {
        dialogs_.info("Informe um cliente para pesqusar");
        return;
    }
    Guarda::executa(dialogs_, [this] {
        // The rows are gathered locally and given to the model only at the end, so a query that
        // throws leaves the previous grid and its selection as they were.
        QVector<ModeloLinhas::Linha> l;
        for (const RelatoriosReceber::Cliente& c : RelatoriosReceber::clientes(db_, txtCliente->text()))
            l.append({{QString::number(c.codigo), c.nome, c.documento}, c.codigo});
        modelo_->define(l);
        // The first match is selected at once: if three customers are found, the report is already
        // limited to the first one until another row is clicked.
        if (l.isEmpty())
            nenhum(dialogs_);
        else
            grdClientes->selectRow(0);
    });
}

// Reads the selection at the moment of the call and returns the customer code that pesquisar
// stored as the row's key, not the displayed text. An empty optional means no row is selected.
std::optional<int> EscolhaCliente::cliente() const
{
    const QModelIndexList s = grdClientes->selectionModel() ? grdClientes->selectionModel()->selectedRows() : QModelIndexList{};
    if (s.isEmpty())
        return std::nullopt;
    return modelo_->chave(s.first().row()).toInt();
}

// ---------------------------------------------------------------------------------------------
TfrmReceberRecebidasVencidas::TfrmReceberRecebidasVencidas(Database& db, Dialogs& dialogs, const Clock& clock, Mostra mostra,
                                                           QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs), mostra_(std::move(mostra))
{
    setObjectName("TfrmReceberRecebidasVencidas");
    setWindowTitle("Contas a Receber Recebidas e Vencidas");
    // Closing destroys the dialog, so it must be allocated with new and its creator must not use
    // the pointer after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 520);
    auto* v = new QVBoxLayout(this);
    auto* tipo = new QGroupBox("Tipo de conta", this);
    auto* t = new QHBoxLayout(tipo);
    rdAReceber = new QRadioButton("Contas a receber", tipo);
    rdQuitadas = new QRadioButton("Contas quitadas", tipo);
    rdVencidas = new QRadioButton("Contas vencidas", tipo);
    for (QRadioButton* r : {rdAReceber, rdQuitadas, rdVencidas})
        t->addWidget(r);
    v->addWidget(tipo);
    lblDica = new QLabel(this);
    lblDica->setStyleSheet("color: #0000a0;");
    v->addWidget(lblDica);
    v->addWidget(periodo(this, txtDataIni, txtDataFin));
    cliente = new EscolhaCliente(db_, dialogs_, this);
    v->addWidget(cliente, 1);
    auto* b = new QHBoxLayout;
    b->addStretch();
    btnVisualizar = Campos::botao(this, "btnVisualizar", "Visualizar");
    btnSair = Campos::botao(this, "btnSair", "&Sair");
    b->addWidget(btnVisualizar);
    b->addWidget(btnSair);
    v->addLayout(b);
    // Captures only this, so the connections below can hold their own copies of it after the
    // constructor returns. The label stays blank until an option is chosen, because no radio
    // button starts checked.
    const auto dica = [this] {
        lblDica->setText(rdQuitadas->isChecked()
                             ? "Informe um periodo de datas de recebimento, a escolha do cliente é opcional"
                             : "Informe um periodo de datas de vencimento, a escolha do cliente é opcional");
    };
    // Switching options emits toggled twice, once for the button going off and once for the one
    // going on. Reacting only to the latter updates the hint once, when the new state is settled.
    for (QRadioButton* r : {rdAReceber, rdQuitadas, rdVencidas})
        connect(r, &QRadioButton::toggled, this, [dica](bool on) {
            if (on)
                dica();
        });
    connect(btnVisualizar, &QPushButton::clicked, this, &TfrmReceberRecebidasVencidas::visualizar);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::close);
    // The clock is used here only and not kept as a member, so the reference is not needed by the
    // later handlers.
    Guarda::executa(dialogs_, [this, &clock] { Parcelas::LembreteDaContaReceber(db_, clock.today()); });
}

// Dates are checked before the option, so with both missing the user is told about the dates
// first. The customer is optional and is never a reason to stop.
void TfrmReceberRecebidasVencidas::visualizar()
{
    const auto p = RelatoriosReceber::periodo(txtDataIni->text(), txtDataFin->text());
    if (!p) {
        dialogs_.info("Informe um período de datas");
        return;
    }
    // Has no initial value: each branch below must either assign it or return before the query
    // uses it. A new report type needs its own branch here.
    RelatoriosReceber::Tipo tipo;
    if (rdAReceber->isChecked())
        tipo = RelatoriosReceber::Tipo::AReceber;
    else if (rdQuitadas->isChecked())
        tipo = RelatoriosReceber::Tipo::Quitadas;
    else if (rdVencidas->isChecked())
        tipo = RelatoriosReceber::Tipo::Vencidas;
    else {
        dialogs_.info("Escolha uma opção de relatório");
        return;
    }
    Guarda::executa(dialogs_, [&] {
        // The customer is read at this point, so the report follows the row selected when the
        // button is pressed.
        const auto r = RelatoriosReceber::consulta(db_, tipo, p->first, p->second, cliente->cliente());
        if (r.linhas.isEmpty()) {
            nenhum(dialogs_);
            return;
        }
        mostra_(RelatoriosReceber::relatorio(db_, tipo, r, p->first, p->second));
    });
}

// ---------------------------------------------------------------------------------------------
TFrmRelFiado::TFrmRelFiado(Database& db, Dialogs& dialogs, const Clock& clock, Mostra mostra, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs), mostra_(std::move(mostra))
{
    setObjectName("TFrmRelFiado");
    setWindowTitle("Relatório de Fiados");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 520);
    auto* v = new QVBoxLayout(this);
    auto* opcao = new QGroupBox("Opção:", this);
    auto* o = new QHBoxLayout(opcao);
    rdQuitados = new QRadioButton("Quitados", opcao);
    rdAReceber = new QRadioButton("Á Receber", opcao);
    o->addWidget(rdQuitados);
    o->addWidget(rdAReceber);
    v->addWidget(opcao);
    lblDica = new QLabel(this);
    lblDica->setStyleSheet("color: #0000a0;");
    v->addWidget(lblDica);
    // The box is kept in a local because the option handlers capture the pointer to switch both
    // dates on or off. It is a child of the dialog and lives as long as the handlers do.
    auto* datas = periodo(this, txtDataIni, txtDataFin);
    v->addWidget(datas);
    cliente = new EscolhaCliente(db_, dialogs_, this);
    v->addWidget(cliente, 1);
    auto* b = new QHBoxLayout;
    b->addStretch();
    btnVisualizar = Campos::botao(this, "btnVisualizar", "&Visualizar");
    btnSair = Campos::botao(this, "btnSair", "&Sair");
    b->addWidget(btnVisualizar);
    b->addWidget(btnSair);
    v->addLayout(b);
    connect(rdQuitados, &QRadioButton::toggled, this, [this, datas](bool on) {
        if (!on)
            return;
        datas->setEnabled(true);
        lblDica->setText("Informe um periodo de datas de recebimento, a escolha do cliente é opcional");
    });
    connect(rdAReceber, &QRadioButton::toggled, this, [this, datas](bool on) {
        if (!on)
            return;
        // Disabling keeps whatever dates were typed, so they are there again when the user returns
        // to the settled option. visualizar does not read them while this option is chosen.
        datas->setEnabled(false);
        lblDica->setText("Nesta opção não é possível informar datas, pois o FIADO não tem data de vencimento");
    });
    connect(btnVisualizar, &QPushButton::clicked, this, &TFrmRelFiado::visualizar);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::close);
    Guarda::executa(dialogs_, [this, &clock] { Parcelas::LembreteDaContaReceber(db_, clock.today()); });
}

// Only the settled option requires a period. For open debts the dates are not parsed at all, so
// leftover or incomplete text in the disabled fields cannot block the report.
void TFrmRelFiado::visualizar()
{
    RelatoriosReceber::Tipo tipo;
    // Both stay null dates for open debts and are passed on that way to the query and to the
    // report.
    QDate ini, fim;
    if (rdQuitados->isChecked()) {
        const auto p = RelatoriosReceber::periodo(txtDataIni->text(), txtDataFin->text());
        if (!p) {
            dialogs_.info("Informe um período de datas");
            return;
        }
        tipo = RelatoriosReceber::Tipo::FiadosPagos;
        ini = p->first;
        fim = p->second;
    } else if (rdAReceber->isChecked()) {
        tipo = RelatoriosReceber::Tipo::FiadosAReceber;
    } else {
        dialogs_.info("Escolha uma opção de relatório");
        return;
    }
    // The lambda captures by reference because tipo, ini and fim are settled by now and are used
    // only during this call.
    Guarda::executa(dialogs_, [&] {
        const auto r = RelatoriosReceber::consulta(db_, tipo, ini, fim, cliente->cliente());
        if (r.linhas.isEmpty()) {
            nenhum(dialogs_);
            return;
        }
        mostra_(RelatoriosReceber::relatorio(db_, tipo, r, ini, fim));
    });
}
