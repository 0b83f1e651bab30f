/*
 * Keeps the users' register: a grid of users beside a form that shows the current one. The screen
 * is either browsing or editing, and editando() switches between the two; whether txtNome is
 * enabled serves as the test for it. recarrega() reads the table and mostraLinha() copies a row
 * into the form and into atual_. "Novo" and "Alterar" open the form, btnGravarClick() passes its
 * contents to Usuarios::Gravar, and after saving or cancelling the table is read again.
 */
#include "shell/screens/TfrmUsuario.h"

#include "common/Dialogs.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "db/Database.h"
#include "shell/screens/TfrmCadCargos.h"
#include "shell/screens/TfrmPermissoes.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Column positions in the select of recarrega(); a change to that list must be made here in the
// same order.
enum Col { CId, CNome, CLogin, CCargo, CComissao, CDesconto, CEmail, CInativo };

QPushButton* botao(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // In a QDialog, buttons are auto-default and Enter in a field would press one of them. That
    // must not happen here, where Enter is set up through Campos::enterAvanca.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

TfrmUsuario::TfrmUsuario(Database& db, Dialogs& dialogs, QWidget* parent) : QDialog(parent), db_(db), dialogs_(dialogs)
{
    setObjectName("frmUsuario");
    setWindowTitle("Cadastro de Usuarios");

    model_ = new QSqlQueryModel(this);
    grdUsuarios = new QTableView(this);
    grdUsuarios->setObjectName("grdUsuarios");
    grdUsuarios->setModel(model_);
    grdUsuarios->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdUsuarios->setSelectionMode(QAbstractItemView::SingleSelection);
    grdUsuarios->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdUsuarios->verticalHeader()->hide();
    grdUsuarios->horizontalHeader()->setStretchLastSection(true);
    connect(grdUsuarios->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& cur) {
                // While the form is being edited, a change of row must not overwrite what was
                // typed. txtNome is created further down, but the model has no rows until
                // FormShow(), so the handler does not run before that.
                if (cur.isValid() && !txtNome->isEnabled())
                    mostraLinha(cur.row());
            });

    // Navigator.
    auto* nav = new QHBoxLayout;
    QPushButton* btnPrimeiro = botao(this, "btnPrimeiro", "|<");
    QPushButton* btnAnterior = botao(this, "btnAnterior", "<");
    QPushButton* btnProximo = botao(this, "btnProximo", ">");
    QPushButton* btnUltimo = botao(this, "btnUltimo", ">|");
    QPushButton* btnAtualizar = botao(this, "btnAtualizar", "Atualizar");
    for (QPushButton* b : {btnPrimeiro, btnAnterior, btnProximo, btnUltimo, btnAtualizar}) {
        b->setMaximumWidth(b == btnAtualizar ? 90 : 40);
        nav->addWidget(b);
    }
    nav->addStretch();
    // With absoluto, only the sign of delta counts: -1 goes to the first row and 1 to the last.
    // Otherwise delta is a step kept within the list: with three rows, ">" on row 2 asks for 3 and
    // stays at 2. Selecting the row makes the grid's handler fill the form.
    const auto vai = [this](int delta, bool absoluto) {
        if (model_->rowCount() == 0 || txtNome->isEnabled())
            return;
        int row = grdUsuarios->currentIndex().isValid() ? grdUsuarios->currentIndex().row() : 0;
        row = absoluto ? (delta < 0 ? 0 : model_->rowCount() - 1) : qBound(0, row + delta, model_->rowCount() - 1);
        grdUsuarios->selectRow(row);
    };
    connect(btnPrimeiro, &QPushButton::clicked, this, [vai] { vai(-1, true); });
    connect(btnAnterior, &QPushButton::clicked, this, [vai] { vai(-1, false); });
    connect(btnProximo, &QPushButton::clicked, this, [vai] { vai(1, false); });
    connect(btnUltimo, &QPushButton::clicked, this, [vai] { vai(1, true); });
    connect(btnAtualizar, &QPushButton::clicked, this, [this] {
        // Reading again would replace the typed values, so it is skipped while editing. Passing
        // atual_ keeps the same user selected.
        if (!txtNome->isEnabled())
            recarrega(atual_);
    });

    txtCodigo = Campos::texto(this, "txtCodigo");
    txtCodigo->setReadOnly(true);
    txtNome = Campos::texto(this, "txtNome", 55, Campos::Maiusculas);
    txtLogin = Campos::texto(this, "txtLogin", 25, Campos::Maiusculas);
    txtSenha = Campos::texto(this, "txtSenha", 0, Campos::Maiusculas | Campos::Senha);
    txtSenha->setPlaceholderText("em branco: mantém a senha atual");
    txtCargo = Campos::texto(this, "txtCargo");
    txtCargo->setReadOnly(true);
    btnCargo = botao(this, "btnCargo", "...");
    btnCargo->setMaximumWidth(32);
    txtComissao = Campos::texto(this, "txtComissao", 9);
    txtDesconto = Campos::texto(this, "txtDesconto", 6);
    txtEmail = Campos::texto(this, "txtEmail", 100);
    chkInativo = new QCheckBox("Usuário Inativo", this);
    chkInativo->setObjectName("chkInativo");

    auto* cargo = new QHBoxLayout;
    cargo->addWidget(txtCargo);
    cargo->addWidget(btnCargo);
    auto* form = new QFormLayout;
    form->addRow("Código", txtCodigo);
    form->addRow("Nome", txtNome);
    form->addRow("Login", txtLogin);
    form->addRow("Senha", txtSenha);
    form->addRow("E-mail", txtEmail);
    form->addRow("Cargo", cargo);
    form->addRow("% Comissão", txtComissao);
    form->addRow("% Máximo de desconto", txtDesconto);
    form->addRow(QString(), chkInativo);

    btnNovo = botao(this, "btnNovo", "&Novo");
    btnAlterar = botao(this, "btnAlterar", "&Alterar");
    btnGravar = botao(this, "btnGravar", "&Gravar");
    btnCancelar = botao(this, "btnCancelar", "&Cancelar");
    btnPermissoes = botao(this, "btnPermissoes", "&Permissões");
    btnSair = botao(this, "btnSair", "&Sair");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnNovo, btnAlterar, btnGravar, btnCancelar, btnPermissoes, btnSair})
        buttons->addWidget(b);

    auto* left = new QVBoxLayout;
    left->addWidget(grdUsuarios);
    left->addLayout(nav);
    auto* top = new QHBoxLayout;
    top->addLayout(left, 3);
    top->addLayout(form, 2);
    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addLayout(buttons);
    resize(900, 460);

    connect(btnNovo, &QPushButton::clicked, this, &TfrmUsuario::btnNovoClick);
    connect(btnAlterar, &QPushButton::clicked, this, &TfrmUsuario::btnAlterarClick);
    connect(btnGravar, &QPushButton::clicked, this, &TfrmUsuario::btnGravarClick);
    connect(btnCancelar, &QPushButton::clicked, this, &TfrmUsuario::btnCancelarClick);
    connect(btnPermissoes, &QPushButton::clicked, this, &TfrmUsuario::btnPermissoesClick);
    connect(btnCargo, &QPushButton::clicked, this, &TfrmUsuario::btnCargoClick);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    Campos::enterAvanca(this);
    // Called last because it uses the controls, the layout's grid and the buttons made above, and
    // may start a new user at once.
    FormShow();
}

void TfrmUsuario::FormShow()
{
    const bool lidos = recarrega();
    // Follows recarrega(), because "Alterar" and "Permissões" are enabled according to the atual_
    // it sets.
    editando(false);
    // No user at all: the screen starts a new one (not when the users could not be read).
    if (lidos && model_->rowCount() == 0) {
        btnNovoClick();
        btnPermissoes->setEnabled(false);
    }
}

// Reads the users again and selects the one with the given id. Returns false when the read failed,
// which lets FormShow() tell an error from an empty table.
bool TfrmUsuario::recarrega(int selecionar)
{
    const bool lidos = Guarda::executa(dialogs_, [this] {
        model_->setQuery(db_.exec("select id_usuario, nome_usuario, login_usuario, cargo_usuario, percents_comissao, "
                                  "percentual_desconto, email_usuario, usuario_inativo from tab_usuario "
                                  "order by id_usuario"));
    });
    if (!lidos)
        return false;
    const QStringList headers = {"Código", "Nome", "Login", "Cargo", "% Comissão"};
    for (int i = 0; i < headers.size(); ++i)
        model_->setHeaderData(i, Qt::Horizontal, headers[i]);
    // Hidden after the query because the model has no columns before it. The form still reads
    // these three from the model.
    for (int c : {CDesconto, CEmail, CInativo})
        grdUsuarios->hideColumn(c);
    // An id that is not in the list leaves the first row selected.
    int row = 0;
    for (int r = 0; r < model_->rowCount(); ++r)
        if (model_->index(r, CId).data().toInt() == selecionar)
            row = r;
    if (model_->rowCount() > 0) {
        grdUsuarios->selectRow(row);
        // Called directly because the grid's handler does nothing while the fields are enabled, as
        // they are during the first load, nor when the current row has not changed.
        mostraLinha(row);
    }
    return true;
}

void TfrmUsuario::mostraLinha(int row)
{
    const auto v = [&](int c) { return model_->index(row, c).data(); };
    atual_ = v(CId).toInt();
    txtCodigo->setText(v(CId).toString());
    txtNome->setText(v(CNome).toString());
    txtLogin->setText(v(CLogin).toString());
    // The stored password is not even selected; an empty field stands for keeping it.
    txtSenha->clear();
    txtCargo->setText(v(CCargo).toString());
    // A stored 2.5 is shown as "2,5" and a null as an empty field. The copy kept below for
    // Usuarios::Gravar is not altered this way, and there a null becomes "0".
    txtComissao->setText(v(CComissao).isNull() ? QString() : v(CComissao).toString().replace('.', ','));
    txtDesconto->setText(v(CDesconto).isNull() ? QString() : v(CDesconto).toString());
    txtEmail->setText(v(CEmail).toString());
    chkInativo->setChecked(v(CInativo).toInt() != 0);
    // The percentage as stored, for the commission guard.
    percentualArmazenado_ = v(CComissao).isNull() ? QString("0") : v(CComissao).toString();
}

// Switches the whole screen between browsing and editing. The grid is locked while editing, so the
// current user cannot change under the form. Set atual_ before calling this with false, since 0
// keeps "Alterar" and "Permissões" disabled.
void TfrmUsuario::editando(bool sim)
{
    for (QWidget* w : std::initializer_list<QWidget*>{txtNome, txtLogin, txtSenha, txtEmail, txtCargo, btnCargo, txtComissao,
                                                      txtDesconto, chkInativo})
        w->setEnabled(sim);
    btnGravar->setEnabled(sim);
    btnCancelar->setEnabled(sim);
    btnNovo->setEnabled(!sim);
    btnAlterar->setEnabled(!sim && atual_ != 0);
    btnPermissoes->setEnabled(!sim && atual_ != 0);
    grdUsuarios->setEnabled(!sim);
}

Usuarios::Dados TfrmUsuario::dadosDigitados() const
{
    Usuarios::Dados d;
    // An id of 0 marks a new user. atual_ may still hold the user shown before "Novo", so it must
    // not be used in that case.
    d.id = novo_ ? 0 : atual_;
    d.nome = txtNome->text();
    d.login = txtLogin->text();
    d.senha = txtSenha->text();
    d.cargo = txtCargo->text();
    d.email = txtEmail->text();
    // Both percentages go on as typed; judging them is left to Usuarios::Gravar, which can answer
    // ValorInvalido.
    d.percentualComissao = txtComissao->text();
    d.percentualDesconto = txtDesconto->text();
    d.inativo = chkInativo->isChecked();
    return d;
}

void TfrmUsuario::btnNovoClick()
{
    // atual_ is left alone, so "Cancelar" can go back to the user shown before.
    novo_ = true;
    for (QLineEdit* e : {txtCodigo, txtNome, txtLogin, txtSenha, txtCargo, txtComissao, txtDesconto, txtEmail})
        e->clear();
    chkInativo->setChecked(false);
    // A new user has no stored commission, so it starts from the same "0" as a null one.
    percentualArmazenado_ = "0";
    editando(true);
    btnAlterar->setEnabled(false);
    txtNome->setFocus();
}

void TfrmUsuario::btnAlterarClick()
{
    // With no current user there is nothing to change, and saving would go out with id 0, as for a
    // new one.
    if (atual_ == 0)
        return;
    novo_ = false;
    editando(true);
    txtNome->setFocus();
}

void TfrmUsuario::btnCancelarClick()
{
    novo_ = false;
    editando(false);
    // Puts the stored values back over whatever was typed, and returns to the earlier user after
    // an abandoned "Novo".
    recarrega(atual_);
}

void TfrmUsuario::btnGravarClick()
{
    // Not const, because d.id is used after the save as the id of the saved user. For a new one it
    // is 0 at this point and relies on Usuarios::Gravar to fill it in.
    Usuarios::Dados d = dadosDigitados();
    Usuarios::Resultado r;
    // After an error the form stays open with the typed values, so the user can try again.
    if (!Guarda::executa(dialogs_, [&] { r = Usuarios::Gravar(db_, dialogs_, d, percentualArmazenado_); }))
        return;
    switch (r) {
    case Usuarios::Resultado::Gravado:
        break;
    // These two outcomes drop the edit and show the stored data again.
    case Usuarios::Resultado::ComissaoPendente:
    case Usuarios::Resultado::LoginDuplicado:
        btnCancelarClick();
        return;
    // Here the form stays in editing, so the user can complete or correct the fields.
    case Usuarios::Resultado::CamposObrigatorios:
    case Usuarios::Resultado::ValorInvalido:
        return;
    }
    novo_ = false;
    // Set before editando(false), which enables the buttons from it, so a first user just saved
    // can be altered at once.
    atual_ = d.id;
    editando(false);
    recarrega(d.id);
    if (dialogs_.askYesNo("Deseja configurar as permissões deste usuário ?")) {
        // Opens for the saved user alone, without the grid of users.
        TfrmPermissoes permissoes(db_, dialogs_, d.id, this);
        permissoes.exec();
    }
}

void TfrmUsuario::btnPermissoesClick()
{
    if (atual_ == 0)
        return;
    TfrmPermissoes permissoes(db_, dialogs_, atual_, this);
    permissoes.exec();
}

void TfrmUsuario::btnCargoClick()
{
    TfrmCadCargos cargos(db_, dialogs_, this);
    // Closing the roles screen without a choice keeps the current role. A chosen one only goes
    // into the field and is stored with the rest by "Gravar".
    if (cargos.exec() == QDialog::Accepted && !cargos.cargoEscolhido().isEmpty())
        txtCargo->setText(cargos.cargoEscolhido());
}
