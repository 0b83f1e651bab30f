/*
 * Declares a QDialog that holds two grids, for sellers and for payments, each with its own
 * ModeloLinhas pointer, along with a Comissoes object and a callback that takes a report.
 */
#pragma once

#include "finance/Comissoes.h"

#include <QDialog>
#include <functional>
#include <memory>

class Clock;
class Database;
class Dialogs;
class ModeloLinhas;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
struct AppContext;

// "Controle de Comissões": each seller's sales and commission, its payments, paying it out and
// the payment receipts.
class TfrmCadComissoes : public QDialog {
    Q_OBJECT
public:
    using Mostra = std::function<void(const Impressao::Relatorio&)>;
    TfrmCadComissoes(Database& db, AppContext& ctx, Dialogs& dialogs, const Clock& clock, Mostra mostra,
                     QWidget* parent = nullptr);
    ~TfrmCadComissoes() override;

    QTableView *grdVendedores, *grdPagamentos;
    QLineEdit *txtPesquisa, *txtValor, *txtTotalPago, *txtValorRestante, *txtDataIni, *txtDataFin;
    QPushButton *btnPesquisar, *btnFazerPagamento, *btnPagar, *btnImprimirComprovante, *btnImprimirTodas, *btnVisualizar,
        *btnSair;

    // The current seller (0: none).
    int vendedor() const;
    void pagar();

private:
    void carrega(const QString& texto);
    void mostraVendedor();

    // Held by reference, as are the context and the dialogs below, so all three must outlive this
    // window.
    Database& db_;
    AppContext& ctx_;
    Dialogs& dialogs_;
    // Kept as a member, so anything the callable captured by reference must live as long as the
    // dialog.
    Mostra mostra_;
    Comissoes comissoes_;
    ModeloLinhas *mVendedores_, *mPagamentos_;
};
