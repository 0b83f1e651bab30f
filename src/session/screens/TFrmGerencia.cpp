#include "session/screens/TFrmGerencia.h"

#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "common/screens/QtDialogs.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmGerencia::TFrmGerencia(Gerencia& gerencia, QWidget* parent) : QDialog(parent), gerencia_(gerencia)
{
    setObjectName("FrmGerencia");
    setWindowTitle("Gerenciamento");
    txtUsuario = Campos::texto(this, "txtUsuario", 25, Campos::Maiusculas);
    txtSenha = Campos::texto(this, "txtSenha", 0, Campos::Maiusculas | Campos::Senha);
    auto* form = new QFormLayout;
    form->addRow("Usuario", txtUsuario);
    form->addRow("Senha", txtSenha);
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnSair = new QPushButton("&Sair", this);
    btnSair->setObjectName("btnSair");
    btnOK->setAutoDefault(false);
    btnSair->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnSair);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(320);
    Campos::enterAvanca(this, txtSenha);
    connect(txtSenha, &QLineEdit::returnPressed, this, &TFrmGerencia::btnOKClick);
    connect(btnOK, &QPushButton::clicked, this, &TFrmGerencia::btnOKClick);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmGerencia::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    txtUsuario->clear();
    txtSenha->clear();
    txtUsuario->setFocus();
}

void TFrmGerencia::Solicita(Gerencia::AcaoPendente acao)
{
    gerencia_.Solicita(std::move(acao));
    // Asked from a modal screen (the till): a window beside it would take no keys, so the dialog
    // opens over that screen, modal, and goes back to its owner afterwards.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != this && !isVisible()) {
        QWidget* dono = parentWidget();
        const Qt::WindowFlags flags = windowFlags();
        setParent(modal, flags);
        exec();
        setParent(dono, flags);
        return;
    }
    show();
    raise();
    activateWindow();
}

void TFrmGerencia::btnOKClick()
{
    Gerencia::Resultado r;
    QtDialogs avisos(this);
    if (!Guarda::executa(avisos, [&] { r = gerencia_.OK(txtUsuario->text(), txtSenha->text()); }))
        return;
    if (r == Gerencia::Resultado::CamposVazios || r == Gerencia::Resultado::Incorretos) {
        txtSenha->clear();
        txtUsuario->setFocus();
        return;
    }
    accept();
}
