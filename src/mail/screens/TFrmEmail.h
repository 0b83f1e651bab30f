#pragma once

#include "mail/AjustesEmail.h"

#include <QDialog>

class Database;
class Dialogs;
class QLabel;
class QLineEdit;
class QPushButton;

// "Configurar Email": the shop's mail account (tab_email). Typing the address fills the host and
// the port of a known provider; the password is masked, never shown back, and kept as stored
// when left empty. Every send reads the account afresh, so what is saved here applies to the
// next e-mail of any computer of the shop.
class TFrmEmail : public QDialog {
    Q_OBJECT
public:
    TFrmEmail(Database& db, Dialogs& dialogs, AjustesEmail ajustes, QWidget* parent = nullptr);

    void txtEmailEditado(const QString& texto);
    void btnSalvarClick();
    void lblObsClick();

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void carrega();

    Database& db_;
    Dialogs& dialogs_;
    AjustesEmail ajustes_;
    QLineEdit* txtSmtp;
    QLineEdit* txtPorta;
    QLineEdit* txtEmail;
    QLineEdit* txtSenha;
    QPushButton* btnSalvar;
    QPushButton* btnSair;
    QLabel* lblObs;
};
