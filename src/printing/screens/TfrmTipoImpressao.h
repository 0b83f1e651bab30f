#pragma once

#include <QDialog>

class Database;
class Dialogs;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "Tipo de Impressão": this computer's receipt format and default printer.
class TfrmTipoImpressao : public QDialog {
    Q_OBJECT
public:
    // `impressoraPadrao`: the system's default printer name (GetDefaultPrinterName()).
    TfrmTipoImpressao(Database& db, Dialogs& dialogs, QString nomePc, QString impressoraPadrao,
                      QWidget* parent = nullptr);
    void btnGravarClick();
    QString formatoEscolhido() const;

private:
    Database& db_;
    Dialogs& dialogs_;
    QString nomePc_;
    QString impressoraPadrao_;
    QRadioButton* rb58;
    QRadioButton* rb80;
    QRadioButton* rbA4;
    QLineEdit* txtImpressora;
    QCheckBox* chkEscolherImpressora;
    QPushButton* btnGravar;
    QPushButton* btnSair;
};
