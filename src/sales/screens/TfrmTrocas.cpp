/*
 * Lets the cashier list goods returned against a sale and turn them into a credit. The pending
 * rows live in `trocas_`: adiciona and apaga change them there, then call mostra, which reads them
 * back into `linhas_`, the grid and the credit field. A successful confirmar closes through
 * accept, while "&Sair" and Escape go through reject, which discards what is pending. Each call on
 * `trocas_` runs inside Guarda::executa.
 */
#include "sales/screens/TfrmTrocas.h"

#include "common/Dialogs.h"
#include "common/screens/Guarda.h"
#include "printing/Formatos.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

TfrmTrocas::TfrmTrocas(Database& db, AppContext& ctx, Dialogs& dialogs, int venda, std::function<QString()> pesquisa,
                       QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), trocas_(db, ctx, dialogs, venda), pesquisa_(std::move(pesquisa))
{
    setObjectName("TfrmTrocas");
    setWindowTitle("Trocas");
    resize(640, 440);
    auto* v = new QVBoxLayout(this);
    auto* f = new QFormLayout;
    txtPesquisaProd = new QLineEdit(this);
    txtPesquisaProd->setObjectName("txtPesquisaProd");
    txtPesquisaProd->setPlaceholderText("Código do produto, ou F6 para pesquisar");
    txtQtd = new QLineEdit("1", this);
    txtQtd->setObjectName("txtQtd");
    txtQtd->setMaximumWidth(100);
    f->addRow("QTD", txtQtd);
    f->addRow("Código do Produto (F6)", txtPesquisaProd);
    v->addLayout(f);
    modelo_ = new QStandardItemModel(0, 4, this);
    modelo_->setHorizontalHeaderLabels({"Código", "Produto", "QTD", "Valor"});
    grdTrocas = new QTableView(this);
    grdTrocas->setObjectName("grdTrocas");
    grdTrocas->setModel(modelo_);
    grdTrocas->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdTrocas->setSelectionMode(QAbstractItemView::SingleSelection);
    grdTrocas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdTrocas->verticalHeader()->hide();
    grdTrocas->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Room for a 13-digit code in the grid's own font, plus 16 pixels of margin.
    grdTrocas->setColumnWidth(0, grdTrocas->fontMetrics().horizontalAdvance("7891000100103") + 16);
    v->addWidget(grdTrocas, 1);
    auto* credito = new QHBoxLayout;
    credito->addStretch();
    credito->addWidget(new QLabel("Valor do Credito", this));
    txtValCredito = new QLineEdit(this);
    txtValCredito->setObjectName("txtValCredito");
    txtValCredito->setReadOnly(true);
    txtValCredito->setFocusPolicy(Qt::NoFocus);
    txtValCredito->setAlignment(Qt::AlignRight);
    QFont fc = txtValCredito->font();
    fc.setPointSize(14);
    fc.setBold(true);
    txtValCredito->setFont(fc);
    credito->addWidget(txtValCredito);
    v->addLayout(credito);
    auto* b = new QHBoxLayout;
    btnApagar = new QPushButton("&Apagar Produto", this);
    btnConfirmar = new QPushButton("&Confirmar Troca", this);
    btnSair = new QPushButton("&Sair", this);
    for (QPushButton* x : {btnApagar, btnConfirmar, btnSair}) {
        // In a QDialog an auto-default button is pressed by Enter. Here Enter in the two fields
        // must only add the product or move the focus, so none of the three may be one.
        x->setAutoDefault(false);
        b->addWidget(x);
    }
    btnApagar->setObjectName("btnApagar");
    btnConfirmar->setObjectName("btnConfirmar");
    btnSair->setObjectName("btnSair");
    v->addLayout(b);

    connect(txtPesquisaProd, &QLineEdit::returnPressed, this, [this] { adiciona(txtPesquisaProd->text()); });
    connect(txtQtd, &QLineEdit::returnPressed, this, [this] { txtPesquisaProd->setFocus(); });
    // Only a click or F2 enables "Apagar", and mostra disables it again, so a deletion follows a
    // row picked since the last refresh.
    connect(grdTrocas, &QTableView::clicked, this, [this] { btnApagar->setEnabled(!linhas_.isEmpty()); });
    connect(btnApagar, &QPushButton::clicked, this, &TfrmTrocas::apaga);
    connect(btnConfirmar, &QPushButton::clicked, this, &TfrmTrocas::confirmar);
    connect(btnSair, &QPushButton::clicked, this, &TfrmTrocas::reject);

    // A dialog left unconfirmed on this computer leaves nothing behind.
    Guarda::executa(dialogs_, [this] { trocas_.abre(); });
    // Must come after abre, so that the first list and credit shown are those left once it has
    // run.
    mostra();
    txtPesquisaProd->setFocus();
}

// Rebuilds the grid from the stored rows instead of patching it. Row n of the grid is element n of
// `linhas_`; apaga relies on this to find the id, so sorting or filtering the grid alone would
// delete the wrong row.
void TfrmTrocas::mostra()
{
    Guarda::executa(dialogs_, [this] {
        linhas_ = trocas_.pendentes();
        modelo_->removeRows(0, modelo_->rowCount());
        for (const Trocas::Linha& l : linhas_) {
            QList<QStandardItem*> r = {new QStandardItem(l.codigo), new QStandardItem(l.nome),
                                       new QStandardItem(Formatos::quantidade(l.qtd.toDb())),
                                       new QStandardItem(Formatos::dinheiro(l.valor.toDb(2)))};
            r[2]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            r[3]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The model takes ownership of the four items, and removeRows deletes them at the next
            // refresh.
            modelo_->appendRow(r);
        }
        txtValCredito->setText(Formatos::moeda(trocas_.credito().toDb(2)));
    });
    btnConfirmar->setEnabled(!linhas_.isEmpty());
    btnApagar->setEnabled(false);
}

void TfrmTrocas::adiciona(const QString& codigo)
{
    if (codigo.trimmed().isEmpty())
        return;
    // Stays false unless `trocas_` accepts the product. The code field is cleared either way, but
    // the quantity returns to 1 only on success: after a refused code with quantity 3, the 3 is
    // still there for the next try.
    bool ok = false;
    Guarda::executa(dialogs_, [&] { ok = trocas_.adiciona(codigo, txtQtd->text()); });
    mostra();
    txtPesquisaProd->clear();
    if (ok)
        txtQtd->setText("1");
    txtPesquisaProd->setFocus();
}

void TfrmTrocas::apaga()
{
    const QModelIndex i = grdTrocas->currentIndex();
    // With no current cell the index is invalid, and the row is checked against `linhas_` before
    // it is used as an index.
    if (!i.isValid() || i.row() >= linhas_.size())
        return;
    Guarda::executa(dialogs_, [&] { trocas_.apaga(linhas_[i.row()].id); });
    mostra();
    txtPesquisaProd->setFocus();
}

void TfrmTrocas::confirmar()
{
    // The button is enabled only while `linhas_` has rows, so a direct call with an empty list
    // ends here too.
    if (!btnConfirmar->isEnabled())
        return;
    Guarda::executa(dialogs_, [&] { confirmada_ = trocas_.confirma(); });
    // accept does not pass through reject, so descarta is not run on a confirmed exchange. When
    // confirma returns false the dialog stays open with its rows.
    if (confirmada_)
        accept();
}

void TfrmTrocas::reject()
{
    // Leaving without confirming: the goods listed here were not taken back.
    Guarda::executa(dialogs_, [this] { trocas_.descarta(); });
    QDialog::reject();
}

void TfrmTrocas::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_F6:
        // A search left without a choice returns an empty code, which adiciona ignores.
        if (pesquisa_)
            adiciona(pesquisa_());
        return;
    case Qt::Key_F2:
        if (!linhas_.isEmpty()) {
            // Selecting from code does not emit clicked, so the delete button has to be enabled by
            // hand below. The selected row is the last of the list, ready for Delete.
            grdTrocas->selectRow(linhas_.size() - 1);
            grdTrocas->setFocus();
            btnApagar->setEnabled(true);
        }
        return;
    case Qt::Key_Delete:
        if (btnApagar->isEnabled())
            apaga();
        return;
    default: QDialog::keyPressEvent(e);
    }
}
