#pragma once

#include "common/screens/QtDialogs.h"
#include "stock/EntradaEstoque.h"

#include <QDialog>
#include <functional>

class Clock;
class Database;
class Dialogs;
class QCheckBox;
class ModeloLinhas;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;
struct AppContext;

namespace Impressao {
class Relatorio;
}

// "Entrada de Produtos no Estoque": the tab "Cadastro de Entrada" (an entry typed line by line or
// read from the supplier's NF-e XML, saved at once with "&Salvar") and the tab "Lista Entradas"
// (the saved entries, their deletion and the two reports).
class TfrmEntradaEstoque : public QDialog {
    Q_OBJECT
public:
    TfrmEntradaEstoque(Database& db, Dialogs& dialogs, const Clock& clock, AppContext& ctx, QWidget* parent = nullptr);

    // Where the reports go (the preview unless told otherwise).
    void setPrevia(std::function<void(const Impressao::Relatorio&)> previa) { previa_ = std::move(previa); }

    // Handlers, named for their controls.
    void btnEntradaClick();
    void btnImportarXmlClick();
    void btnLancarItemClick();
    void btnExcluirItemClick();
    void btnSalvarClick();
    void btnCancelarClick();
    void btnFornecedorClick();
    void txtDescProdChange();
    void grdProdutosClick(int linha);
    void grdItensClick(int linha);
    void btnPesquisarClick();
    void btnMostrarTodasClick();
    void grdEntradasClick(int linha);
    void btnApagarEntradaClick();
    void btnImprimirClick();

    EntradaEstoque& entrada() { return entrada_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void estadoOcioso();
    void mostraLinhas();
    void mostraEntradas(QSqlQuery q);
    void foca(EntradaEstoque::Campo c);

    Database& db_;
    Dialogs& dialogs_;
    const Clock& clock_;
    QtDialogs qt_;
    AppContext& ctx_;
    EntradaEstoque entrada_;
    std::function<void(const Impressao::Relatorio&)> previa_;
    QString produtoEscolhido_;

    QTabWidget* pgEntrada;
    // Cadastro de Entrada
    QPushButton *btnEntrada, *btnImportarXml, *btnLancarItem, *btnExcluirItem, *btnSalvar, *btnCancelar,
        *btnFornecedor;
    QLineEdit *txtCodigoEntrada, *txtDataEntrada, *txtNotaEntrada, *txtFornecedor, *txtValorTotal, *txtDescProd,
        *txtQtdEntrada, *txtPrecoCompraEntrada;
    QLabel *lblDescricao, *lblPrecoCompra, *lblEstoque, *lblMargem;
    QStandardItemModel *mdProdutos, *mdItens;
    QTableView *grdProdutos, *grdItens;
    QCheckBox* chkAjustarPreco;
    // Lista Entradas
    QLineEdit *txtPesquisaEntrada, *txtFornecedorEscolhido, *txtTotal, *txtDataInicial, *txtDataFinal;
    QPushButton *btnPesquisar, *btnMostrarTodas, *btnApagarEntrada, *btnImprimir;
    ModeloLinhas* mdEntradas;
    QStandardItemModel* mdLinhasEntrada;
    QTableView *grdEntradas, *grdLinhasEntrada;
    QRadioButton *rbGeral, *rbFornecedor;
};
