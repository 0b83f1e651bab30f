#pragma once

#include "session/Usuarios.h"

#include <QDialog>

class Database;
class Dialogs;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSqlQueryModel;
class QTableView;

// "Cadastro de Usuarios".
class TfrmUsuario : public QDialog {
    Q_OBJECT
public:
    TfrmUsuario(Database& db, Dialogs& dialogs, QWidget* parent = nullptr);

    void btnNovoClick();
    void btnAlterarClick();
    void btnGravarClick();
    void btnCancelarClick();
    void btnPermissoesClick();
    void btnCargoClick();

    QTableView* grade() const { return grdUsuarios; }
    // The row shown in the fields, by user id (0: none).
    int usuarioAtual() const { return atual_; }

private:
    void FormShow();
    // Reads the users again (a failure is shown; false then) and shows the row of `selecionar`.
    bool recarrega(int selecionar = 0);
    void mostraLinha(int row);
    void editando(bool sim);
    Usuarios::Dados dadosDigitados() const;

    Database& db_;
    Dialogs& dialogs_;
    QSqlQueryModel* model_;
    int atual_ = 0;
    bool novo_ = false;
    QString percentualArmazenado_;

    QTableView* grdUsuarios;
    QLineEdit* txtCodigo;
    QLineEdit* txtNome;
    QLineEdit* txtLogin;
    QLineEdit* txtSenha;
    QLineEdit* txtCargo;
    QPushButton* btnCargo;
    QLineEdit* txtComissao;
    QLineEdit* txtDesconto;
    QLineEdit* txtEmail;
    QCheckBox* chkInativo;
    QPushButton* btnNovo;
    QPushButton* btnAlterar;
    QPushButton* btnGravar;
    QPushButton* btnCancelar;
    QPushButton* btnPermissoes;
    QPushButton* btnSair;
};
