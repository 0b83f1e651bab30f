#pragma once

#include "common/screens/TfrmCadastroNomes.h"
#include "session/Gerencia.h"

#include <QDialog>
#include <functional>

class Caixa;
class Database;
class Dialogs;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;
struct AppContext;

// Prints a cash receipt: the TIPO_IMPRESSAO and the opening's key.
using ImprimeCaixa = std::function<void(const QString& tipo, const QString& codcontrole)>;

// "Abertura de Caixa": the opening exists (zero balance) as soon as the screen does; when it cannot
// be created the constructor throws and there is no screen.
class TfrmAberturaCaixa : public QDialog {
    Q_OBJECT
public:
    // `depois`: what follows "Salvar/Sair" when the screen was not opened by the menu (the sale
    // screen, or the instalment payment when acaoabertura is "PARCELA CAIXA").
    TfrmAberturaCaixa(Caixa& caixa, Database& db, AppContext& ctx, Dialogs& dialogs, ImprimeCaixa imprime,
                      std::function<void()> depois, QWidget* parent = nullptr);
    void btnEditarSaldoClick();
    void btnSalvarSairClick();

private:
    Caixa& caixa_;
    Database& db_;
    AppContext& ctx_;
    Dialogs& dialogs_;
    ImprimeCaixa imprime_;
    std::function<void()> depois_;
    QLineEdit* txtSaldoInicial;
    QPushButton* btnEditarSaldo;
    QPushButton* btnSalvarSair;
};

// "Tela de Retirada de Dinheiro" and "Suprimento de Caixa": one amount, "Salvar" and "&Sair". The
// withdrawal reads the amount available when built (a failure is thrown to whoever opens it).
class TfrmValorCaixa : public QDialog {
    Q_OBJECT
public:
    enum class Tipo { Retirada, Suprimento };
    TfrmValorCaixa(Tipo tipo, Caixa& caixa, QWidget* parent = nullptr);
    void btnSalvarClick();

private:
    Tipo tipo_;
    Caixa& caixa_;
    QLineEdit* txtValor;
    QLabel* lblDisponivel = nullptr;
};

// "Retirada de Dinheiro" of the menu and of the till: the register must be open; the operator
// needs the "sangria" right, or the manager authorises the withdrawal screen.
void RetiradaDeDinheiro(Caixa& caixa, AppContext& ctx, Dialogs& dialogs, Gerencia& gerencia, QWidget* parent);
// "Suprimento" of the menu and of the till: the register must be open; no right is needed.
void SuprimentoDeCaixa(Caixa& caixa, AppContext& ctx, Dialogs& dialogs, QWidget* parent);

// "Totais do Dia": the open openings of a user. The first reading is thrown to whoever opens it;
// choosing another user shows a failure.
class TFrmTotais : public QDialog {
    Q_OBJECT
public:
    TFrmTotais(Database& db, const QString& usuario, QWidget* parent = nullptr);
    void carrega(const QString& usuario);
    QStandardItemModel* grade() const { return model_; }
    QString saldoTotal() const;
    QString barraDeStatus() const;

private:
    Database& db_;
    QStandardItemModel* model_;
    QComboBox* cbUsuario;
    QLineEdit* txtSaldoTotal;
    QLabel* lblStatus;
};

// "Reimpressão Fechamento Caixa" / "Reimpressão abertura de caixa".
class TfrmReimpressaoCaixa : public QDialog {
    Q_OBJECT
public:
    enum class Tipo { Fechamento, Abertura };
    TfrmReimpressaoCaixa(Tipo tipo, Database& db, Dialogs& dialogs, const QString& usuario, ImprimeCaixa imprime,
                         QWidget* parent = nullptr);
    void btnFiltrarClick();
    void btnMostrarTodosClick();
    void imprimeLinha(int row);
    QStandardItemModel* grade() const { return model_; }
    QComboBox* operador() const { return cbOperador; }
    QLineEdit* data() const { return txtData; }

private:
    void carrega(const QString& sql, const QVariantMap& params);

    Tipo tipo_;
    Database& db_;
    Dialogs& dialogs_;
    ImprimeCaixa imprime_;
    QStandardItemModel* model_;
    QTableView* grdCaixa;
    QComboBox* cbOperador;
    QLineEdit* txtData;
};

// "Cadastro de Caixa": the computers that act as cash registers.
class TfrmCadCaixa : public TfrmCadastroNomes {
    Q_OBJECT
public:
    TfrmCadCaixa(Database& db, Dialogs& dialogs, QWidget* parent = nullptr);
};
