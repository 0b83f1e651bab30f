/*
 * Runs a register screen over the callbacks in fonte_, which list, save and delete names, so one
 * window serves different lists of keys and names. recarrega fills the grid from the list, and
 * editando switches the controls between browsing and editing. chaveEdicao_ carries the key from
 * btnAlterarClick, or an empty one from btnNovoClick, to btnGravarClick. The callbacks run inside
 * Guarda::executa, and the save leaves edit mode only when that reports success.
 */
#include "common/screens/TfrmCadastroNomes.h"

#include "common/Dialogs.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

TfrmCadastroNomes::TfrmCadastroNomes(Dialogs& dialogs, Fonte fonte, Textos textos, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), fonte_(std::move(fonte))
{
    setObjectName(textos.objeto);
    setWindowTitle(textos.titulo);
    model_ = new QStandardItemModel(this);
    model_->setHorizontalHeaderLabels({textos.coluna});
    grdNomes = new QTableView(this);
    grdNomes->setObjectName("grdNomes");
    grdNomes->setModel(model_);
    grdNomes->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdNomes->setSelectionMode(QAbstractItemView::SingleSelection);
    grdNomes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdNomes->horizontalHeader()->setStretchLastSection(true);
    grdNomes->verticalHeader()->hide();
    txtNome = Campos::texto(this, "txtNome", textos.tamanho, Campos::Maiusculas);
    auto* form = new QFormLayout;
    form->addRow(textos.rotulo, txtNome);

    btnNovo = new QPushButton(textos.novo, this);
    btnAlterar = new QPushButton("&Alterar", this);
    btnGravar = new QPushButton("&Gravar", this);
    btnCancelar = new QPushButton("&Cancelar", this);
    btnExcluir = new QPushButton("&Excluir", this);
    btnSair = new QPushButton("&Sair", this);
    auto* buttons = new QHBoxLayout;
    const QList<std::pair<QPushButton*, const char*>> named = {{btnNovo, "btnNovo"},         {btnAlterar, "btnAlterar"},
                                                               {btnGravar, "btnGravar"},     {btnCancelar, "btnCancelar"},
                                                               {btnExcluir, "btnExcluir"},   {btnSair, "btnSair"}};
    for (const auto& [b, name] : named) {
        b->setObjectName(name);
        // Buttons in a QDialog are auto-default, so Enter in txtNome would also press one of them;
        // switched off, Enter reaches only the returnPressed connection below.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grdNomes);
    layout->addLayout(form);
    layout->addLayout(buttons);
    resize(560, 400);

    connect(btnNovo, &QPushButton::clicked, this, &TfrmCadastroNomes::btnNovoClick);
    connect(btnAlterar, &QPushButton::clicked, this, &TfrmCadastroNomes::btnAlterarClick);
    connect(btnGravar, &QPushButton::clicked, this, &TfrmCadastroNomes::btnGravarClick);
    connect(btnExcluir, &QPushButton::clicked, this, &TfrmCadastroNomes::btnExcluirClick);
    connect(btnCancelar, &QPushButton::clicked, this, &TfrmCadastroNomes::btnCancelarClick);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    connect(txtNome, &QLineEdit::returnPressed, this, &TfrmCadastroNomes::btnGravarClick);
    // The name comes from the grid, not from txtNome, so a half-typed edit never becomes the
    // choice; leaving by Exit keeps escolhido_ empty.
    connect(grdNomes, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        escolhido_ = model_->item(i.row())->text();
        accept();
    });
    connect(grdNomes, &QTableView::clicked, this, [this](const QModelIndex& i) {
        // The grid stays enabled during an edit, and without this test a click on it would
        // overwrite the text being typed.
        if (!editando_)
            txtNome->setText(model_->item(i.row())->text());
    });
    Guarda::executa(dialogs_, [this] { recarrega(); });
    editando(false);
}

void TfrmCadastroNomes::recarrega()
{
    // Removes only the rows, because clear() on the model would drop the column heading as well.
    model_->removeRows(0, model_->rowCount());
    for (const auto& [chave, nome] : fonte_.lista()) {
        auto* item = new QStandardItem(nome);
        // The key travels with its row without being displayed, and chaveAtual reads it back from
        // the same role.
        item->setData(chave, Qt::UserRole);
        model_->appendRow(item);
    }
}

QString TfrmCadastroNomes::chaveAtual() const
{
    const QModelIndex i = grdNomes->currentIndex();
    // With no current row the key is empty, which Change and Delete take as nothing to do.
    return i.isValid() ? model_->item(i.row())->data(Qt::UserRole).toString() : QString();
}

void TfrmCadastroNomes::editando(bool sim)
{
    editando_ = sim;
    txtNome->setEnabled(sim);
    btnGravar->setEnabled(sim);
    btnCancelar->setEnabled(sim);
    btnNovo->setEnabled(!sim);
    btnAlterar->setEnabled(!sim);
    btnExcluir->setEnabled(!sim);
}

void TfrmCadastroNomes::btnNovoClick()
{
    chaveEdicao_.clear();
    txtNome->clear();
    editando(true);
    txtNome->setFocus();
}

void TfrmCadastroNomes::btnAlterarClick()
{
    const QString chave = chaveAtual();
    if (chave.isEmpty())
        return;
    // Fixed at this moment because the current row can still change while editing; the save must
    // go to the row on which Change was pressed.
    chaveEdicao_ = chave;
    txtNome->setText(model_->item(grdNomes->currentIndex().row())->text());
    editando(true);
    txtNome->setFocus();
}

void TfrmCadastroNomes::btnGravarClick()
{
    if (!editando_)
        return;
    if (txtNome->text().trimmed().isEmpty()) {
        dialogs_.info("Informe o nome");
        return;
    }
    // Refused, the name stays in the field to be corrected.
    if (!Guarda::executa(dialogs_, [this] {
            // Surrounding blanks go and letters become capitals, so " ana " is stored as "ANA";
            // the test above has already ruled out a text of blanks only.
            fonte_.grava(chaveEdicao_, txtNome->text().trimmed().toUpper());
            recarrega();
        }))
        return;
    editando(false);
}

void TfrmCadastroNomes::btnExcluirClick()
{
    const QString chave = chaveAtual();
    if (chave.isEmpty())
        return;
    Guarda::executa(dialogs_, [&] {
        // The key is a copy taken before the reload, so it stays valid when recarrega removes the
        // grid items.
        fonte_.exclui(chave);
        recarrega();
    });
    txtNome->clear();
}

void TfrmCadastroNomes::btnCancelarClick()
{
    // chaveEdicao_ may keep its old key here, since New and Change both set it before the next
    // edit begins.
    editando(false);
    txtNome->clear();
}
