#include "mail/screens/TFrmEnviarEmail.h"

#include "common/Dialogs.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "mail/EmailOrcamento.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmEnviarEmail::TFrmEnviarEmail(Database& db, Dialogs& dialogs, MailSender& sender, AjustesEmail ajustes,
                                 int numeroOrcamento, const QString& email, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs), sender_(sender), ajustes_(std::move(ajustes)), numero_(numeroOrcamento)
{
    setObjectName("FrmEnviarEmail");
    setWindowTitle(QString::fromUtf8("Orçamento"));
    txtEmail = Campos::texto(this, "txtEmail");
    txtEmail->setText(email.trimmed());
    btnEnviar = new QPushButton("Enviar", this);
    btnEnviar->setObjectName("btnEnviar");
    btnEnviar->setAutoDefault(false);
    auto* form = new QFormLayout;
    form->addRow("EMAIL", txtEmail);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btnEnviar);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(botoes);
    resize(420, sizeHint().height());
    connect(btnEnviar, &QPushButton::clicked, this, &TFrmEnviarEmail::btnEnviarClick);
    connect(txtEmail, &QLineEdit::returnPressed, this, &TFrmEnviarEmail::btnEnviarClick);
}

void TFrmEnviarEmail::btnEnviarClick()
{
    bool enviado = false;
    Guarda::executa(dialogs_, [&] { enviado = EmailOrcamento(db_, dialogs_, sender_, ajustes_).Enviar(numero_, txtEmail->text()); });
    if (enviado)
        accept();
}
