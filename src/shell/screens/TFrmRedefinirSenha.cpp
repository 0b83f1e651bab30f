/*
 * Collects the mailed code and the new password twice, and hands them to
 * RecuperacaoSenha::RedefinirSenha. All checks and their messages are made there; this dialog only
 * decides whether to close. It expects EnviarCodigo to have stored a code for the same login
 * beforehand.
 */
#include "shell/screens/TFrmRedefinirSenha.h"

#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "common/screens/QtDialogs.h"
#include "shell/RecuperacaoSenha.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Keeps a reference to recuperacao, which must outlive the dialog. The login is moved into login_,
// so the body has to read login_ and not the emptied parameter.
TFrmRedefinirSenha::TFrmRedefinirSenha(RecuperacaoSenha& recuperacao, QString login, QWidget* parent)
    : QDialog(parent), recuperacao_(recuperacao), login_(std::move(login))
{
    setObjectName("FrmRedefinirSenha");
    setWindowTitle("Redefinir senha");
    setModal(true);

    auto* info = new QLabel(QString("Digite o código enviado ao seu e-mail e a nova senha do usuário %1.")
                                .arg(login_.toHtmlEscaped()),
                            this);
    info->setWordWrap(true);
    txtCodigo = Campos::texto(this, "txtCodigo", 6);
    // The mask takes digits only, six of them, matching the Secrets::randomDigits(6) that made the
    // code.
    txtCodigo->setInputMask("999999");
    txtNovaSenha = Campos::texto(this, "txtNovaSenha", 0, Campos::Maiusculas | Campos::Senha);
    txtConfirmaSenha = Campos::texto(this, "txtConfirmaSenha", 0, Campos::Maiusculas | Campos::Senha);

    auto* form = new QFormLayout;
    form->addRow("Código", txtCodigo);
    form->addRow("Nova senha", txtNovaSenha);
    form->addRow("Confirme a nova senha", txtConfirmaSenha);

    btnConfirmar = new QPushButton("&Confirmar", this);
    btnConfirmar->setObjectName("btnConfirmar");
    btnCancelar = new QPushButton("&Cancelar", this);
    btnCancelar->setObjectName("btnCancelar");
    // Without this, QDialog would let Enter press one of these buttons while the user is still
    // moving through the fields.
    for (QPushButton* b : {btnConfirmar, btnCancelar})
        b->setAutoDefault(false);
    connect(btnConfirmar, &QPushButton::clicked, this, &TFrmRedefinirSenha::btnConfirmarClick);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnConfirmar);
    buttons->addWidget(btnCancelar);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(400);
    Campos::enterAvanca(this, txtConfirmaSenha);
    // Enter in the last field does the same as the confirm button.
    connect(txtConfirmaSenha, &QLineEdit::returnPressed, this, &TFrmRedefinirSenha::btnConfirmarClick);
}

void TFrmRedefinirSenha::btnConfirmarClick()
{
    // Stays false unless RedefinirSenha returns true, so an exception on the way does not close
    // the dialog.
    bool redefinida = false;
    QtDialogs avisos(this);
    Guarda::executa(avisos, [&] {
        redefinida =
            recuperacao_.RedefinirSenha(login_, txtCodigo->text(), txtNovaSenha->text(), txtConfirmaSenha->text());
    });
    // After a refusal the dialog stays open with its fields filled for another try. Once the code
    // has expired or its attempts are used up, further tries fail too, and the user has to cancel
    // and ask for a new code.
    if (redefinida)
        accept();
}
