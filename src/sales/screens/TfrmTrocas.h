#pragma once

#include "sales/Trocas.h"

#include <QDialog>
#include <functional>

class Database;
class Dialogs;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;
struct AppContext;

// "Trocas": goods the customer brings back, by code or search (F6), with their quantity; the
// credit they make; "&Confirmar Troca" puts them back in stock and gives the sale the credit.
class TfrmTrocas : public QDialog {
    Q_OBJECT
public:
    // `pesquisa`: the product search; the chosen product's code, empty when none.
    TfrmTrocas(Database& db, AppContext& ctx, Dialogs& dialogs, int venda, std::function<QString()> pesquisa,
               QWidget* parent = nullptr);
    QLineEdit *txtPesquisaProd, *txtQtd, *txtValCredito;
    QTableView* grdTrocas;
    QPushButton *btnApagar, *btnConfirmar, *btnSair;
    bool confirmada() const { return confirmada_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;

private:
    void adiciona(const QString& codigo);
    void apaga();
    void confirmar();
    void mostra();

    Dialogs& dialogs_;
    Trocas trocas_;
    std::function<QString()> pesquisa_;
    QStandardItemModel* modelo_;
    QList<Trocas::Linha> linhas_;
    bool confirmada_ = false;
};
