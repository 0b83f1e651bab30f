#pragma once

#include <QDialog>

class Database;
class Dialogs;
class QLineEdit;
class QPushButton;
class QSqlQueryModel;
class QTableView;

// "Cadastro de Cargos ": job roles. A double click on a role chooses it and closes.
class TfrmCadCargos : public QDialog {
    Q_OBJECT
public:
    TfrmCadCargos(Database& db, Dialogs& dialogs, QWidget* parent = nullptr);
    QString cargoEscolhido() const { return escolhido_; }

    void btnNovoClick();
    void btnAlterarClick();
    void btnGravarClick();
    void btnExcluirClick();
    void btnCancelarClick();

private:
    void recarrega();
    void editando(bool sim);
    int idAtual() const;

    Database& db_;
    Dialogs& dialogs_;
    QString escolhido_;
    int editId_ = -1;  // -1 browsing, 0 new, >0 changing
    QSqlQueryModel* model_;
    QTableView* grdCargos;
    QLineEdit* txtCargo;
    QPushButton* btnNovo;
    QPushButton* btnGravar;
    QPushButton* btnAlterar;
    QPushButton* btnExcluir;
    QPushButton* btnCancelar;
    QPushButton* btnSair;
};
