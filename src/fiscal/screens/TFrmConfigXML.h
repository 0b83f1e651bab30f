#pragma once

#include <QDialog>

class Dialogs;
class QLineEdit;
class QPushButton;

// "Configurar envio de XML": the accountant's e-mail address of ConfigXML.ini, to which the
// XML files are sent.
class TFrmConfigXML : public QDialog {
    Q_OBJECT
public:
    explicit TFrmConfigXML(Dialogs& dialogs, QWidget* parent = nullptr);

    void btnGravarClick();

private:
    Dialogs& dialogs_;
    QLineEdit* txtEmail;
    QPushButton* btnGravar;
};
