#include "shell/screens/TfrmCadCargos.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/screens/Campos.h"
#include "db/Database.h"
#include "shell/Usuarios.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

TfrmCadCargos::TfrmCadCargos(Database& db, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs)
{
    setObjectName("frmCadCargos");
    setWindowTitle("Cadastro de Cargos ");
    model_ = new QSqlQueryModel(this);
    grdCargos = new QTableView(this);
    grdCargos->setObjectName("grdCargos");
    grdCargos->setModel(model_);
    grdCargos->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdCargos->setSelectionMode(QAbstractItemView::SingleSelection);
    grdCargos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdCargos->horizontalHeader()->setStretchLastSection(true);
    grdCargos->verticalHeader()->hide();
    txtCargo = Campos::texto(this, "txtCargo", 25, Campos::Maiusculas);
    auto* form = new QFormLayout;
    form->addRow("Cargo", txtCargo);

    btnNovo = new QPushButton("&Novo Cargo", this);
    btnGravar = new QPushButton("&Gravar", this);
    btnAlterar = new QPushButton("&Alterar", this);
    btnExcluir = new QPushButton("&Excluir", this);
    btnCancelar = new QPushButton("&Cancelar", this);
    btnSair = new QPushButton("&Sair", this);
    auto* buttons = new QHBoxLayout;
    const QList<std::pair<QPushButton*, const char*>> named = {{btnNovo, "btnNovo"},       {btnGravar, "btnGravar"},
                                                               {btnAlterar, "btnAlterar"}, {btnExcluir, "btnExcluir"},
                                                               {btnCancelar, "btnCancelar"}, {btnSair, "btnSair"}};
    for (const auto& [b, name] : named) {
        b->setObjectName(name);
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grdCargos);
    layout->addLayout(form);
    layout->addLayout(buttons);
    resize(520, 380);

    connect(btnNovo, &QPushButton::clicked, this, &TfrmCadCargos::btnNovoClick);
    connect(btnAlterar, &QPushButton::clicked, this, &TfrmCadCargos::btnAlterarClick);
    connect(btnGravar, &QPushButton::clicked, this, &TfrmCadCargos::btnGravarClick);
    connect(btnExcluir, &QPushButton::clicked, this, &TfrmCadCargos::btnExcluirClick);
    connect(btnCancelar, &QPushButton::clicked, this, &TfrmCadCargos::btnCancelarClick);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    connect(txtCargo, &QLineEdit::returnPressed, this, &TfrmCadCargos::btnGravarClick);
    connect(grdCargos, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        escolhido_ = model_->index(i.row(), 1).data().toString();
        accept();
    });
    connect(grdCargos, &QTableView::clicked, this, [this](const QModelIndex& i) {
        if (editId_ < 0)
            txtCargo->setText(model_->index(i.row(), 1).data().toString());
    });
    recarrega();
    editando(false);
}

void TfrmCadCargos::recarrega()
{
    model_->setQuery(db_.exec("select id_cargo, nome_cargo from tab_cargos order by nome_cargo"));
    model_->setHeaderData(1, Qt::Horizontal, "Cargo");
    grdCargos->hideColumn(0);
}

int TfrmCadCargos::idAtual() const
{
    const QModelIndex i = grdCargos->currentIndex();
    return i.isValid() ? model_->index(i.row(), 0).data().toInt() : 0;
}

void TfrmCadCargos::editando(bool sim)
{
    txtCargo->setEnabled(sim);
    btnGravar->setEnabled(sim);
    btnCancelar->setEnabled(sim);
    btnNovo->setEnabled(!sim);
    btnAlterar->setEnabled(!sim);
    btnExcluir->setEnabled(!sim);
    if (!sim)
        editId_ = -1;
}

void TfrmCadCargos::btnNovoClick()
{
    editId_ = 0;
    txtCargo->clear();
    editando(true);
    editId_ = 0;
    txtCargo->setFocus();
}

void TfrmCadCargos::btnAlterarClick()
{
    const int id = idAtual();
    if (id == 0)
        return;
    txtCargo->setText(model_->index(grdCargos->currentIndex().row(), 1).data().toString());
    editando(true);
    editId_ = id;
    txtCargo->setFocus();
}

void TfrmCadCargos::btnGravarClick()
{
    if (editId_ < 0)
        return;
    if (txtCargo->text().trimmed().isEmpty()) {
        dialogs_.info("Informe o nome do cargo");
        return;
    }
    try {
        Cargos::Grava(db_, editId_, txtCargo->text());
    } catch (const BalcoraError& e) {
        dialogs_.error(e.text());
        return;
    }
    editando(false);
    recarrega();
}

void TfrmCadCargos::btnExcluirClick()
{
    const int id = idAtual();
    if (id == 0)
        return;
    try {
        Cargos::Exclui(db_, id);
    } catch (const BalcoraError& e) {
        dialogs_.error(e.text());
    }
    txtCargo->clear();
    recarrega();
}

void TfrmCadCargos::btnCancelarClick()
{
    editando(false);
    txtCargo->clear();
}
