#include "shell/screens/TFrmUsuarioPrincipal.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/screens/Campos.h"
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

    txtNome = new QLineEdit(this);
    txtNome->setObjectName("txtNome");
    txtNome->setMaxLength(55);
    txtLogin = new QLineEdit(this);
    txtLogin->setObjectName("txtLogin");
    txtLogin->setMaxLength(25);
    txtSenha = new QLineEdit(this);
    txtSenha->setObjectName("txtSenha");
    txtSenha->setEchoMode(QLineEdit::Password);
    txtEmail = new QLineEdit(this);
    txtEmail->setObjectName("txtEmail");
    txtEmail->setMaxLength(100);
    for (QLineEdit* e : {txtNome, txtLogin, txtSenha})
        Campos::maiusculas(e);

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
    try {
        if (PrimeiroUsuario::CriarUsuario(db_, dialogs_, txtNome->text(), txtLogin->text(), txtSenha->text(),
                                          txtEmail->text())) {
            loginCriado_ = txtLogin->text().trimmed().toUpper();
            accept();
        }
    } catch (const BalcoraError& e) {
        dialogs_.error(e.text());
    }
}
