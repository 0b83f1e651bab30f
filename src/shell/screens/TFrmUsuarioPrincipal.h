#pragma once

#include <QDialog>

class Database;
class Dialogs;
class QLineEdit;
class QPushButton;

// "Cadastro de Usuário": the first user of a new installation.
class TFrmUsuarioPrincipal : public QDialog {
    Q_OBJECT
public:
    TFrmUsuarioPrincipal(Database& db, Dialogs& dialogs, QWidget* parent = nullptr);
    void btnCriarUsuarioClick();
    // The login name of the user just created (empty when none was).
    QString loginCriado() const { return loginCriado_; }

private:
    Database& db_;
    Dialogs& dialogs_;
    QString loginCriado_;
    QLineEdit* txtNome;
    QLineEdit* txtLogin;
    QLineEdit* txtSenha;
    QLineEdit* txtEmail;
    QPushButton* btnCriarUsuario;
};
