#pragma once

#include "mail/AjustesEmail.h"

#include <QDialog>

class Database;
class Dialogs;
class MailSender;
class QLineEdit;
class QPushButton;

// "Orçamento": the address a budget is mailed to.
class TFrmEnviarEmail : public QDialog {
    Q_OBJECT
public:
    TFrmEnviarEmail(Database& db, Dialogs& dialogs, MailSender& sender, AjustesEmail ajustes, int numeroOrcamento,
                    const QString& email, QWidget* parent = nullptr);

    void btnEnviarClick();

private:
    Database& db_;
    Dialogs& dialogs_;
    MailSender& sender_;
    AjustesEmail ajustes_;
    int numero_;
    QLineEdit* txtEmail;
    QPushButton* btnEnviar;
};
