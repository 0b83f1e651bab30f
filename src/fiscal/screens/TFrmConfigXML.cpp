/*
 * Shows and stores one e-mail address kept in an INI file, without using the database: the
 * constructor reads it into the field, and both the button and Enter lead to btnGravarClick.
 */
#include "fiscal/screens/TFrmConfigXML.h"

#include "common/Dialogs.h"
#include "common/IniFiles.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "fiscal/config/Ajustes.h"
#include "fiscal/screens/Apoio.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmConfigXML::TFrmConfigXML(Dialogs& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs)
{
    setObjectName("FrmConfigXML");
    setWindowTitle("Configurar envio de XML");
    txtEmail = Campos::texto(this, "txtEmailContador", 254);
    btnGravar = new QPushButton("Gravar", this);
    btnGravar->setObjectName("btnGravar");
    // Enter in the field already saves through returnPressed. Were the button auto-default,
    // QDialog would press it on the same key and the address would be saved twice.
    btnGravar->setAutoDefault(false);
    auto* form = new QFormLayout;
    form->addRow(fiscal::ajustes::campo::EmailContador, txtEmail);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btnGravar);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(botoes);
    resize(460, sizeHint().height());
    connect(btnGravar, &QPushButton::clicked, this, &TFrmConfigXML::btnGravarClick);
    connect(txtEmail, &QLineEdit::returnPressed, this, &TFrmConfigXML::btnGravarClick);

    Guarda::executa(dialogs_, [this] { txtEmail->setText(fiscal::ajustes::emailContador(IniFiles::configXML())); });
}

void TFrmConfigXML::btnGravarClick()
{
    const auto grava = [this] {
        // The file is opened again for each save, within the function that gravaComAviso runs.
        IniFile ini = IniFiles::configXML();
        return fiscal::ajustes::gravaEmailContador(ini, txtEmail->text());
    };
    // The result is not needed: the field keeps the typed text either way, and nothing is loaded
    // again.
    gravaComAviso(dialogs_, grava, "Configuração gravada com sucesso!",
                  {{QString::fromUtf8(fiscal::ajustes::campo::EmailContador), txtEmail}});
}
