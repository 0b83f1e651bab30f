#pragma once

#include <QDialog>
#include <QHash>

class Database;
class Dialogs;
class QCheckBox;
class QPushButton;
class QSqlQueryModel;
class QTableView;

// "Configuração de Permissões": every user in a grid (from the menu), or one user (from the users
// screen); the check boxes edit the selected user.
class TfrmPermissoes : public QDialog {
    Q_OBJECT
public:
    // idUsuario 0: every user.
    TfrmPermissoes(Database& db, Dialogs& dialogs, int idUsuario = 0, QWidget* parent = nullptr);
    void btnGravarClick();
    int usuarioAtual() const { return atual_; }
    QCheckBox* caixa(const QString& flag) const { return caixas_.value(flag); }

private:
    void carrega(int idUsuario);

    Database& db_;
    Dialogs& dialogs_;
    int atual_ = 0;
    QHash<QString, QCheckBox*> caixas_;
    QTableView* grdUsuarios = nullptr;
    QSqlQueryModel* model_ = nullptr;
    QPushButton* btnGravar;
    QPushButton* btnSair;
};
