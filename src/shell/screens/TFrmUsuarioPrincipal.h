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

private:
    Database& db_;
    Dialogs& dialogs_;
    QLineEdit* txtNome;
    QLineEdit* txtLogin;
    QLineEdit* txtSenha;
    QLineEdit* txtEmail;
    QPushButton* btnCriarUsuario;
};
