/*
 * Edits how this computer prints: its paper format, and whether the user picks the printer for
 * each job. The constructor loads everything, and in doing so creates or refreshes the computer's
 * row through FormShow. The two settings are saved differently: the format waits for the Gravar
 * button, while the check box is stored the moment it changes. Database work and the storing of
 * the check box run inside Guarda::executa with the caller's Dialogs.
 */
#include "printing/screens/TfrmTipoImpressao.h"

#include "common/Dialogs.h"
#include "common/screens/Guarda.h"
#include "printing/Seletor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Impressao;

TfrmTipoImpressao::TfrmTipoImpressao(Database& db, Dialogs& dialogs, QString nomePc, QString impressoraPadrao,
                                     QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs), nomePc_(std::move(nomePc)), impressoraPadrao_(std::move(impressoraPadrao))
{
    setObjectName("frmTipoImpressao");
    setWindowTitle("Tipo de Impressão");
    auto* grupo = new QGroupBox("Escolha uma das opções", this);
    auto* h = new QHBoxLayout(grupo);
    rb58 = new QRadioButton("58 mm", grupo);
    rb58->setObjectName("rb58mm");
    rb80 = new QRadioButton("80 mm", grupo);
    rb80->setObjectName("rb80mm");
    rbA4 = new QRadioButton("A4", grupo);
    rbA4->setObjectName("rbA4");
    // The group makes the three buttons exclude each other, and none is ticked until a format is
    // loaded or clicked.
    auto* botoes = new QButtonGroup(this);
    for (QRadioButton* r : {rb58, rb80, rbA4}) {
        botoes->addButton(r);
        h->addWidget(r);
    }
    txtImpressora = new QLineEdit(this);
    txtImpressora->setObjectName("txtImpressoraPadrao");
    txtImpressora->setReadOnly(true);
    chkEscolherImpressora = new QCheckBox("Escolher em qual impressora quero imprimir", this);
    chkEscolherImpressora->setObjectName("chkEscolherImpressora");
    auto* form = new QFormLayout;
    form->addRow("Impressora Padrão", txtImpressora);
    btnGravar = new QPushButton("&Gravar", this);
    btnGravar->setObjectName("btnGravar");
    btnSair = new QPushButton("&Sair", this);
    btnSair->setObjectName("btnSair");
    auto* acoes = new QHBoxLayout;
    acoes->addStretch();
    acoes->addWidget(btnGravar);
    acoes->addWidget(btnSair);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grupo);
    layout->addLayout(form);
    layout->addWidget(chkEscolherImpressora);
    layout->addLayout(acoes);
    setMinimumWidth(440);

    // Set before the signal is connected; the other way round, merely opening the window could
    // write the setting back.
    chkEscolherImpressora->setChecked(TipoImpressao::escolherImpressora());
    // Stored on each toggle, so leaving with Sair does not undo it.
    connect(chkEscolherImpressora, &QCheckBox::toggled, this,
            [this](bool sim) { Guarda::executa(dialogs_, [sim] { TipoImpressao::setEscolherImpressora(sim); }); });
    connect(btnGravar, &QPushButton::clicked, this, &TfrmTipoImpressao::btnGravarClick);
    // Sair closes the dialog as accepted, so that result does not mean a format was saved.
    connect(btnSair, &QPushButton::clicked, this, &QDialog::accept);

    // Show: this computer's row, created the first time with no format.
    Guarda::executa(dialogs_, [this] {
        // The texts must match the stored ones exactly. A new row has an empty format, which
        // compares false three times and leaves all the buttons clear.
        const QString formato = TipoImpressao::FormShow(db_, nomePc_, impressoraPadrao_);
        rb58->setChecked(formato == "58mm");
        rb80->setChecked(formato == "80mm");
        rbA4->setChecked(formato == "A4");
    });
    // Kept outside the guarded block, so the printer name does not depend on how the database work
    // ended.
    txtImpressora->setText(impressoraPadrao_);
}

// Gives the same texts that the constructor compares with, or an empty string when no button is
// ticked. That empty string is passed on to Gravar, which has to deal with it.
QString TfrmTipoImpressao::formatoEscolhido() const
{
    if (rb58->isChecked())
        return "58mm";
    if (rb80->isChecked())
        return "80mm";
    if (rbA4->isChecked())
        return "A4";
    return {};
}

// The dialog stays open after saving, and the format is read from the buttons at the time of the
// click.
void TfrmTipoImpressao::btnGravarClick()
{
    Guarda::executa(dialogs_,
                    [this] { TipoImpressao::Gravar(db_, dialogs_, nomePc_, formatoEscolhido(), impressoraPadrao_); });
}
