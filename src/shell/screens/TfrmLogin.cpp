/*
 * Runs the modal login. Once the dialog is first shown, FormShow offers to create a user if none
 * exists and then places the focus. Buttons and keys lead to the same click methods, and login_
 * decides each attempt, with its result choosing between closing and another try. After a refusal
 * the password recovery link may appear, which sends a code and then opens the reset dialog. The
 * dialog is left by a successful login or by btnSairClick, which has to set saindo_ before
 * reject() has any effect.
 */
#include "shell/screens/TfrmLogin.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "shell/RecuperacaoSenha.h"
#include "shell/screens/TFrmRedefinirSenha.h"
#include "shell/screens/TFrmUsuarioPrincipal.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// The window flags ask for a title bar without a close button. Database, context, dialogs, mail
// sender and clock are held by reference and must outlive the dialog.
TfrmLogin::TfrmLogin(Database& db, AppContext& ctx, Dialogs& dialogs, MailSender& mail, const Clock& clock,
                     QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      db_(db),
      ctx_(ctx),
      dialogs_(dialogs),
      mail_(mail),
      clock_(clock),
      login_(db, ctx, dialogs)
{
    setObjectName("frmLogin");
    setWindowTitle("Tela de Login");
    setModal(true);

    auto* title = new QLabel("Balcora", this);
    title->setObjectName("lblTitulo");
    QFont f = title->font();
    f.setPointSize(f.pointSize() + 8);
    f.setBold(true);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);

    txtUsuario = Campos::texto(this, "txtUsuario", 25, Campos::Maiusculas);
    txtSenha = Campos::texto(this, "txtSenha", 0, Campos::Maiusculas | Campos::Senha);

    auto* form = new QFormLayout;
    form->addRow("Usuário", txtUsuario);
    form->addRow("Senha", txtSenha);

    btnAcessar = new QPushButton("Acessar (F10)", this);
    btnAcessar->setObjectName("btnAcessar");
    btnCancelar = new QPushButton("Cancelar (F12)", this);
    btnCancelar->setObjectName("btnCancelar");
    btnSair = new QPushButton("Sair (F4)", this);
    btnSair->setObjectName("btnSair");
    btnEsqueciSenha = new QPushButton("Esqueci  a senha", this);
    btnEsqueciSenha->setObjectName("btnEsqueciSenha");
    btnEsqueciSenha->setFlat(true);
    btnEsqueciSenha->setCursor(Qt::PointingHandCursor);
    btnEsqueciSenha->setStyleSheet("QPushButton { color: #1a5fb4; text-decoration: underline; border: none; }");
    // Hidden until a refused login makes btnAcessarClick show it.
    btnEsqueciSenha->setVisible(false);
    for (QPushButton* b : {btnAcessar, btnCancelar, btnSair, btnEsqueciSenha}) {
        b->setAutoDefault(false);
        // The buttons can be reached with Tab, but a mouse click does not take the focus away from
        // the field being typed in.
        b->setFocusPolicy(Qt::TabFocus);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnAcessar);
    buttons->addWidget(btnCancelar);
    buttons->addWidget(btnSair);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(btnEsqueciSenha, 0, Qt::AlignRight);
    setMinimumWidth(380);

    connect(btnAcessar, &QPushButton::clicked, this, &TfrmLogin::btnAcessarClick);
    connect(btnCancelar, &QPushButton::clicked, this, &TfrmLogin::btnCancelarClick);
    connect(btnSair, &QPushButton::clicked, this, &TfrmLogin::btnSairClick);
    connect(btnEsqueciSenha, &QPushButton::clicked, this, &TfrmLogin::btnEsqueciSenhaClick);

    // The remembered name is only a convenience: if reading it fails, the dialog opens with an
    // empty user field and no message.
    try {
        txtUsuario->setText(login_.usuarioLembrado());
    } catch (const BalcoraError&) {
    }
}

void TfrmLogin::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A dialog can receive several show events; the flag lets the start-up step run once.
    if (!shown_) {
        shown_ = true;
        // A zero timer defers FormShow to the event loop, so its modal dialogs open after this
        // show event has been handled.
        QTimer::singleShot(0, this, &TfrmLogin::FormShow);
    }
}

void TfrmLogin::FormShow()
{
    Guarda::executa(dialogs_, [this] {
        if (login_.semUsuarios()) {
            dialogs_.info("De OK e sera exibido a tela para cadastrar o usuario e senha para acesso ao sistema");
            TFrmUsuarioPrincipal primeiro(db_, dialogs_, this);
            primeiro.exec();
            // If the user closed the registration without creating anyone, the remembered name is
            // left in place.
            if (!primeiro.loginCriado().isEmpty())
                txtUsuario->setText(primeiro.loginCriado());
        }
    });
    activateWindow();
    raise();
    // With a name already filled in, only the password is missing, so the focus goes straight
    // there.
    if (!txtUsuario->text().isEmpty())
        txtSenha->setFocus();
    else
        txtUsuario->setFocus();
}

// Enter submits from either field, as no button is a default one. Escape falls to the default
// branch, where QDialog calls reject(), and that does nothing while saindo_ is false.
void TfrmLogin::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F10:
        btnAcessarClick();
        return;
    case Qt::Key_F12:
        btnCancelarClick();
        return;
    case Qt::Key_F4:
        btnSairClick();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

void TfrmLogin::reject()
{
    // No close button and no Escape: the dialog ends through "Acessar" or "Sair".
    if (saindo_)
        QDialog::reject();
}

void TfrmLogin::btnAcessarClick()
{
    Login::Resultado r;
    // r has no value if Acessar threw, so the switch must not be reached when executa returns
    // false.
    if (!Guarda::executa(dialogs_, [&] { r = login_.Acessar(txtUsuario->text(), txtSenha->text()); }))
        return;
    switch (r) {
    case Login::Resultado::Aceito:
        accept();
        return;
    case Login::Resultado::Recusado:
        // The user name is kept, so only the password has to be typed again. The recovery link,
        // once visible, is not hidden again by later attempts.
        txtSenha->clear();
        txtSenha->setFocus();
        if (login_.esqueciSenhaVisivel())
            btnEsqueciSenha->setVisible(true);
        return;
    case Login::Resultado::CamposVazios:
        txtUsuario->setFocus();
        return;
    case Login::Resultado::Inativo:
        return;
    }
}

void TfrmLogin::btnCancelarClick()
{
    txtUsuario->clear();
    txtSenha->clear();
    txtUsuario->setFocus();
}

void TfrmLogin::btnSairClick()
{
    // Both flags are set before reject(), which ignores the call while saindo_ is false.
    encerrar_ = true;
    saindo_ = true;
    reject();
}

void TfrmLogin::btnEsqueciSenhaClick()
{
    bool semCodigo = false;  // no code went out: the focus stays where it was
    // A return inside the lambda leaves only the lambda, so semCodigo carries the outcome to the
    // focus step below.
    Guarda::executa(dialogs_, [&] {
        // Built on each click, so the mail account is taken from the settings file at that moment.
        // It lives until the lambda ends, which covers the modal reset dialog that refers to it.
        RecuperacaoSenha recuperacao(db_, dialogs_, mail_, clock_, RecuperacaoSenha::contaDaInstalacao());
        if (!recuperacao.EnviarCodigo(login_.loginRecuperacao())) {
            semCodigo = true;
            return;
        }
        TFrmRedefinirSenha redefinir(recuperacao, login_.loginRecuperacao(), this);
        // The result is not needed: whether the password was changed or the user cancelled, the
        // next step is typing a password here.
        redefinir.exec();
    });
    if (!semCodigo)
        txtSenha->setFocus();
}
