/*
 * Creates the first user from four fields. The button, or Enter in the last field, passes the raw
 * texts to PrimeiroUsuario::CriarUsuario, whose result decides whether the dialog closes. On
 * success the login name is kept for the caller, which reads loginCriado() after exec() to fill
 * its own user field.
 */
#include "shell/screens/TFrmUsuarioPrincipal.h"

#include "common/Dialogs.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "shell/Login.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmUsuarioPrincipal::TFrmUsuarioPrincipal(Database& db, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs)
{
    setObjectName("FrmUsuarioPrincipal");
    setWindowTitle("Cadastro de Usuário");
    setModal(true);

    txtNome = Campos::texto(this, "txtNome", 55, Campos::Maiusculas);
    txtLogin = Campos::texto(this, "txtLogin", 25, Campos::Maiusculas);
    // Uses the same field flags as the password fields of the login and reset dialogs, so a
    // password is typed under the same conditions in all three.
    txtSenha = Campos::texto(this, "txtSenha", 0, Campos::Maiusculas | Campos::Senha);
    txtEmail = Campos::texto(this, "txtEmail", 100);

    auto* hint = new QLabel("O e-mail é usado para redefinir a senha caso ela seja esquecida.", this);
    hint->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow("Nome", txtNome);
    form->addRow("Login", txtLogin);
    form->addRow("Senha", txtSenha);
    form->addRow("E-mail", txtEmail);

    btnCriarUsuario = new QPushButton("Criar Usuário", this);
    btnCriarUsuario->setObjectName("btnCriarUsuario");
    btnCriarUsuario->setAutoDefault(false);
    connect(btnCriarUsuario, &QPushButton::clicked, this, &TFrmUsuarioPrincipal::btnCriarUsuarioClick);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(btnCriarUsuario, 0, Qt::AlignRight);
    setMinimumWidth(420);
    Campos::enterAvanca(this, txtEmail);
    connect(txtEmail, &QLineEdit::returnPressed, this, &TFrmUsuarioPrincipal::btnCriarUsuarioClick);
}

void TFrmUsuarioPrincipal::btnCriarUsuarioClick()
{
    // Remains false if CriarUsuario refuses or throws; the dialog then stays open with the typed
    // values.
    bool criado = false;
    Guarda::executa(dialogs_, [&] {
        criado = PrimeiroUsuario::CriarUsuario(db_, dialogs_, txtNome->text(), txtLogin->text(), txtSenha->text(),
                                               txtEmail->text());
    });
    if (!criado)
        return;
    // Set only after a successful creation, because the caller takes an empty name to mean that no
    // user was created. The name is normalised: " maria " becomes "MARIA".
    loginCriado_ = txtLogin->text().trimmed().toUpper();
    accept();
}
