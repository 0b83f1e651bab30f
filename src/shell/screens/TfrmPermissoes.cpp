/*
 * Edits users' permission flags through check boxes built from the tables in Permissoes. With id 0
 * a grid lists the users and a change of row loads that user; with another id only that user is
 * loaded and no grid is made. carrega() fills the boxes and sets atual_, and btnGravarClick()
 * stores them for atual_, where 0 means that nobody is loaded.
 */
#include "shell/screens/TfrmPermissoes.h"

#include "common/Dialogs.h"
#include "common/screens/Guarda.h"
#include "db/Database.h"
#include "session/Usuarios.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

TfrmPermissoes::TfrmPermissoes(Database& db, Dialogs& dialogs, int idUsuario, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs)
{
    setObjectName("frmPermissoes");
    setWindowTitle("Configuração de Permissões");
    auto* root = new QHBoxLayout(this);

    if (idUsuario == 0) {
        grdUsuarios = new QTableView(this);
        grdUsuarios->setObjectName("grdUsuarios");
        model_ = new QSqlQueryModel(this);
        // If the users cannot be read, the error is shown and the grid stays empty, so nobody is
        // selected.
        Guarda::executa(dialogs_, [this] {
            model_->setQuery(db_.exec("select id_usuario, nome_usuario from tab_usuario order by nome_usuario"));
        });
        model_->setHeaderData(1, Qt::Horizontal, "Usuário");
        grdUsuarios->setModel(model_);
        // The id is hidden from the user but stays in the model, where the row handler reads it.
        grdUsuarios->hideColumn(0);
        grdUsuarios->setSelectionBehavior(QAbstractItemView::SelectRows);
        grdUsuarios->setSelectionMode(QAbstractItemView::SingleSelection);
        grdUsuarios->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grdUsuarios->horizontalHeader()->setStretchLastSection(true);
        grdUsuarios->verticalHeader()->hide();
        grdUsuarios->setMinimumWidth(220);
        root->addWidget(grdUsuarios);
        // Must come after setModel(), which gives the view a new selection model.
        connect(grdUsuarios->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex& cur) {
                    if (cur.isValid())
                        carrega(model_->index(cur.row(), 0).data().toInt());
                });
    }

    auto* right = new QVBoxLayout;
    auto* groups = new QGridLayout;
    int gi = 0;
    for (const QString& g : Permissoes::grupos()) {
        auto* box = new QGroupBox(g, this);
        auto* v = new QVBoxLayout(box);
        for (const auto& f : Permissoes::flags()) {
            if (g != QLatin1String(f.grupo))
                continue;
            auto* c = new QCheckBox(QString::fromUtf8(f.titulo), box);
            c->setObjectName(QString("chk_%1").arg(f.coluna));
            // Keyed by the flag's column, the same key that carrega() and btnGravarClick() use to
            // exchange values with Permissoes.
            caixas_.insert(f.coluna, c);
            v->addWidget(c);
        }
        v->addStretch();
        // Two groups to a row: the fourth, with gi = 3, goes to row 1, column 1.
        groups->addWidget(box, gi / 2, gi % 2);
        ++gi;
    }
    right->addLayout(groups);
    btnGravar = new QPushButton("&Gravar", this);
    btnGravar->setObjectName("btnGravar");
    btnSair = new QPushButton("&Sair", this);
    btnSair->setObjectName("btnSair");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnGravar);
    buttons->addWidget(btnSair);
    right->addLayout(buttons);
    root->addLayout(right, 1);
    connect(btnGravar, &QPushButton::clicked, this, &TfrmPermissoes::btnGravarClick);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);

    // Left to the end because loading ticks the boxes, which must exist by now. In the grid case,
    // selecting the first row triggers the load through the handler above.
    if (idUsuario != 0)
        carrega(idUsuario);
    else if (model_->rowCount() > 0)
        grdUsuarios->selectRow(0);
}

void TfrmPermissoes::carrega(int idUsuario)
{
    // Unread, no user is selected: "Gravar" must not store the boxes of the previous one.
    atual_ = 0;
    QHash<QString, bool> flags;
    if (!Guarda::executa(dialogs_, [&] { flags = Permissoes::Carrega(db_, idUsuario); }))
        return;
    atual_ = idUsuario;
    // A flag missing from the loaded set leaves its box unticked.
    for (auto it = caixas_.begin(); it != caixas_.end(); ++it)
        it.value()->setChecked(flags.value(it.key(), false));
}

void TfrmPermissoes::btnGravarClick()
{
    if (atual_ == 0)
        return;
    QHash<QString, bool> flags;
    for (auto it = caixas_.begin(); it != caixas_.end(); ++it)
        flags.insert(it.key(), it.value()->isChecked());
    // Stays false when the save fails or is turned down, and the dialog then remains open with the
    // boxes as the user left them.
    bool gravado = false;
    Guarda::executa(dialogs_, [&] { gravado = Permissoes::Grava(db_, dialogs_, atual_, flags); });
    if (gravado)
        accept();
}
