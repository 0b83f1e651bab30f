#pragma once

#include "finance/RelatoriosReceber.h"

#include <QDialog>
#include <functional>

class Clock;
class Database;
class Dialogs;
class ModeloLinhas;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

// The customer box shared by the two reports: a name or CPF/CNPJ, "&Pesquisar", and the grid
// whose chosen row restricts the report (no row chosen: every customer).
class EscolhaCliente : public QWidget {
    Q_OBJECT
public:
    EscolhaCliente(Database& db, Dialogs& dialogs, QWidget* parent);
    std::optional<int> cliente() const;
    QLineEdit* txtCliente;
    QPushButton *btnPesquisar, *btnTodos;
    QTableView* grdClientes;

    void pesquisar();

private:
    Database& db_;
    Dialogs& dialogs_;
    ModeloLinhas* modelo_;
};

// "Contas a Receber Recebidas e Vencidas": the instalment reports.
class TfrmReceberRecebidasVencidas : public QDialog {
    Q_OBJECT
public:
    using Mostra = std::function<void(const Impressao::Relatorio&)>;
    TfrmReceberRecebidasVencidas(Database& db, Dialogs& dialogs, const Clock& clock, Mostra mostra, QWidget* parent = nullptr);
    QRadioButton *rdAReceber, *rdQuitadas, *rdVencidas;
    QLineEdit *txtDataIni, *txtDataFin;
    QLabel* lblDica;
    EscolhaCliente* cliente;
    QPushButton *btnVisualizar, *btnSair;
    void visualizar();

private:
    Database& db_;
    Dialogs& dialogs_;
    Mostra mostra_;
};

// "Relatório de Fiados": fiado debts settled in a period, or still open.
class TFrmRelFiado : public QDialog {
    Q_OBJECT
public:
    using Mostra = std::function<void(const Impressao::Relatorio&)>;
    TFrmRelFiado(Database& db, Dialogs& dialogs, const Clock& clock, Mostra mostra, QWidget* parent = nullptr);
    QRadioButton *rdQuitados, *rdAReceber;
    QLineEdit *txtDataIni, *txtDataFin;
    QLabel* lblDica;
    EscolhaCliente* cliente;
    QPushButton *btnVisualizar, *btnSair;
    void visualizar();

private:
    Database& db_;
    Dialogs& dialogs_;
    Mostra mostra_;
};
