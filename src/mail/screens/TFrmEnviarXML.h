#pragma once

#include "mail/AjustesEmail.h"
#include "mail/ArquivoMes.h"

#include <QDialog>

class Clock;
class Database;
class Dialogs;
class MailSender;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "Enviar arquivos XML": one kind of one month's XML to the accountant, and the buttons that
// open this year's folder of each kind.
class TFrmEnviarXML : public QDialog {
    Q_OBJECT
public:
    TFrmEnviarXML(Database& db, Dialogs& dialogs, MailSender& sender, const Clock& clock, AjustesEmail ajustes,
                  QWidget* parent = nullptr);

    void btnEnviarClick();
    // The folder home()/<kind>/<current year>, through the desktop's handler of file addresses.
    void abrePasta(ArquivoMes::Tipo tipo);
    ArquivoMes::Tipo tipoEscolhido() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    Database& db_;
    Dialogs& dialogs_;
    MailSender& sender_;
    const Clock& clock_;
    AjustesEmail ajustes_;
    QLineEdit* txtEmail;
    QLineEdit* txtMes;
    QLineEdit* txtAno;
    QRadioButton* rbNFe;
    QRadioButton* rbNFCe;
    QRadioButton* rbCFe;
    QPushButton* btnEnviar;
    QPushButton* btnSair;
    QPushButton* btnPastaNFe;
    QPushButton* btnPastaNFCe;
    QPushButton* btnPastaCFe;
};
