/*
 * Asks for the paper format of one printout and hands the job to the Seletor. The constructor
 * ticks the format that the Seletor proposes for this computer; the radio buttons or F1, F3 and F5
 * change it, and the button or Enter prints. The radio buttons themselves hold the choice, which
 * is read back at the moment of printing. After the dialog closes, impresso() tells the caller
 * whether the document went out.
 */
#include "printing/screens/TFrmImpressao.h"

#include "common/Errors.h"
#include "common/screens/Guarda.h"
#include "common/screens/QtDialogs.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using Impressao::Formato;

TFrmImpressao::TFrmImpressao(Impressao::Seletor& seletor, QString tipo, QString chave, QWidget* parent)
    : QDialog(parent), seletor_(seletor), tipo_(std::move(tipo)), chave_(std::move(chave))
{
    setObjectName("FrmImpressao");
    setWindowTitle("Impressão");
    auto* grupo = new QGroupBox("Escolha o tipo de impressão", this);
    grupo->setObjectName("rgTipoImpressao");
    auto* v = new QVBoxLayout(grupo);
    const char* titulos[3] = {"Cupom 80mm (F1)", "A4 (F3)", "Cupom 58mm (F5)"};
    const char* nomes[3] = {"rb80mm", "rbA4", "rb58mm"};
    // The position in these arrays is the numeric value of Formato (0 is 80 mm, 1 is A4, 2 is 58
    // mm). formato() and setFormato() convert by plain cast, so both orders must change together.
    for (int i = 0; i < 3; ++i) {
        opcoes_[i] = new QRadioButton(titulos[i], grupo);
        opcoes_[i]->setObjectName(nomes[i]);
        v->addWidget(opcoes_[i]);
    }
    btnImprimir = new QPushButton("Imprimir", this);
    btnImprimir->setObjectName("btnImprimir");
    btnImprimir->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grupo);
    layout->addWidget(btnImprimir);
    setMinimumWidth(300);
    connect(btnImprimir, &QPushButton::clicked, this, &TFrmImpressao::btnImprimirClick);

    // A failed read of the stored format must not stop a sale from being printed, so the dialog
    // still opens with 80 mm ticked.
    Formato inicial = Formato::Cupom80;
    try {
        inicial = seletor_.preselecao();
    } catch (const BalcoraError&) {
    }
    setFormato(inicial);
    btnImprimir->setFocus();
}

Formato TFrmImpressao::formato() const
{
    for (int i = 0; i < 3; ++i)
        if (opcoes_[i]->isChecked())
            return static_cast<Formato>(i);
    return Formato::Cupom80;
}

void TFrmImpressao::setFormato(Formato f)
{
    // Ticking one button clears the others, since radio buttons under the same parent exclude each
    // other.
    opcoes_[static_cast<int>(f)]->setChecked(true);
}

void TFrmImpressao::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_F1: setFormato(Formato::Cupom80); return;
    case Qt::Key_F3: setFormato(Formato::A4); return;
    case Qt::Key_F5: setFormato(Formato::Cupom58); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: btnImprimirClick(); return;
    // Other keys keep the dialog's usual behaviour, such as Escape to cancel.
    default: QDialog::keyPressEvent(e);
    }
}

void TFrmImpressao::btnImprimirClick()
{
    const Formato f = formato();
    bool ok = false;
    QtDialogs avisos(this);
    // An error leaves the dialog open, so the cashier can try again or choose another format.
    if (!Guarda::executa(avisos, [&] { ok = seletor_.Imprimir(tipo_, f, chave_); }))
        return;
    // A4 refused for this printout: the cashier picks a roll format instead.
    if (!ok && f == Formato::A4)
        return;
    // A roll format that did not go out still closes the dialog as accepted, so the caller must
    // ask impresso() and not rely on the result of exec().
    impresso_ = ok;
    accept();
}
