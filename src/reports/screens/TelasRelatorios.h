/*
 * Declares the report dialogs, which gather filters, hold the result on screen and send finished
 * reports out through SaidaRelatorios. Their widgets are public pointers that the constructors
 * fill and Qt's parent ownership releases. Private references lead to the shared database and
 * message services, which must outlive the dialogs, while callbacks and search results are kept as
 * copies. The logic classes are members by value, so their headers are included in full; the
 * widget classes appear only as pointers and need no more than a forward declaration.
 */
#pragma once

#include "reports/ComprasCliente.h"
#include "reports/ListagemVendas.h"
#include "reports/RelatorioVendas.h"
#include "reports/RelatoriosProdutos.h"
#include "reports/SaidasEntradas.h"
#include "reports/screens/Apoio.h"

#include <QDialog>

class Clock;
class Database;
class Dialogs;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;

// "Vendas por formas de pagamento": the period's totals by payment method and "Imprimir".
class TFrmRelatorioFormasDePagamentos : public QDialog {
    Q_OBJECT
public:
    // Takes the finished totals and no database, so opening it runs no query. The dates serve only
    // the printed report.
    TFrmRelatorioFormasDePagamentos(const RelatorioVendas::Formas& f, const QDate& ini, const QDate& fin,
                                    SaidaRelatorios saida, QWidget* parent = nullptr);
    QLineEdit *txtDinheiro, *txtDebito, *txtCredito, *txtCheque, *txtPix, *txtPrazo;
    QPushButton* btnImprimir;
};

// "Visualização Relatório de Vendas": the sales found, their total, print, workbook and the
// payment split of the period.
class TFrmVisualizacaoRelatorioVendas : public QDialog {
    Q_OBJECT
public:
    // lista must be the result of a search over ini to fin, since the grid uses lista and the
    // payment split uses the dates.
    TFrmVisualizacaoRelatorioVendas(Database& db, Dialogs& dialogs, const Clock& clock, const ListagemVendas::Lista& lista,
                                    const QDate& ini, const QDate& fin, SaidaRelatorios saida, QWidget* parent = nullptr);
    void btnImprimirClick();
    void btnExportarClick();
    void btnFormasClick();

    ModeloConsulta* modelo;
    QTableView* grdVendas;
    QLabel* lblTotal;
    QPushButton *btnImprimir, *btnExportar, *btnFormas, *btnSair;

private:
    Database& db_;
    Dialogs& dialogs_;
    const Clock& clock_;
    // A copy, so the dialog does not depend on the caller's search result staying alive.
    ListagemVendas::Lista lista_;
    // Kept for the payment split, which is calculated only on request.
    QDate ini_, fin_;
    SaidaRelatorios saida_;
};

// "Relatório de Vendas": the period and, optionally, the seller.
class TfrmRelVendas : public QDialog {
    Q_OBJECT
public:
    TfrmRelVendas(Database& db, Dialogs& dialogs, const Clock& clock, SaidaRelatorios saida, QWidget* parent = nullptr);
    void btnContinuarClick();

    QDateEdit *txtDataIni, *txtDataFin;
    QGroupBox* grpVendedor;  // "Filtrar por vendedor" (checkable)
    QComboBox* cbUsuario;
    QPushButton *btnContinuar, *btnSair;

private:
    Database& db_;
    Dialogs& dialogs_;
    const Clock& clock_;
    SaidaRelatorios saida_;
    // Lists the users for the combo and runs the search.
    RelatorioVendas relatorio_;
};

// "Listagem de Produtos" of the products report: the products of its query, "&Imprimir" straight
// to the default printer.
class TFrmListaProdutosRelatorio : public QDialog {
    Q_OBJECT
public:
    // consulta is copied where it is needed after construction, so the caller may pass a
    // temporary.
    TFrmListaProdutosRelatorio(Database& db, Dialogs& dialogs, const Consulta& consulta, SaidaRelatorios saida,
                               QWidget* parent = nullptr);
    ModeloConsulta* modelo;
    QTableView* grdLista;
    QPushButton *btnImprimir, *btnSair;
};

// "Relatorios de Produtos".
class TfrmRelProdutos : public QDialog {
    Q_OBJECT
public:
    TfrmRelProdutos(Database& db, Dialogs& dialogs, SaidaRelatorios saida, QWidget* parent = nullptr);
    void btnVisualizarClick();

    // The index of a button is cast to RelatoriosProdutos::Opcao, so index and enum value must
    // stay in step.
    QRadioButton* rbOpcao[4];
    QCheckBox* chkAlfabetica;
    QPushButton *btnVisualizar, *btnSair;
    // Filled only by the assets option; the other reports leave them alone.
    QLineEdit *txtItens, *txtInvestido, *txtVenda, *txtMargem;

private:
    Database& db_;
    Dialogs& dialogs_;
    SaidaRelatorios saida_;
    RelatoriosProdutos relatorios_;
};

// "Relatório de saídas e entradas de produtos": the pages "Saídas" and "Entradas".
class TfrmProdutosVendidos : public QDialog {
    Q_OBJECT
public:
    TfrmProdutosVendidos(Database& db, Dialogs& dialogs, const Clock& clock, SaidaRelatorios saida, QWidget* parent = nullptr);

    // The widgets and models of one tab. It shares its name with SaidasEntradas::Pagina, which
    // only tells the pages apart, so that one is always written with its qualifier. The pointers
    // have no initial value until monta sets them.
    struct Pagina {
        QDateEdit *txtDataIni, *txtDataFin;
        QLineEdit* txtPesquisa;
        ModeloConsulta *mdProdutos, *mdResultado;
        QTableView *grdProdutos, *grdResultado;
        QLabel* lblProduto;
        QPushButton *btnVisualizar, *btnTodos, *btnSair;
        QCheckBox* chkAlfabetica;
        QLineEdit *txtQtd, *txtTotal;
    };
    // Both pages exist side by side, each with its own dates, search, chosen product and result.
    Pagina saidas, entradas;
    QTabWidget* pgc;

    void pesquisa(SaidasEntradas::Pagina p, const QString& texto);
    void escolheProduto(SaidasEntradas::Pagina p, int linha);
    void visualizar(SaidasEntradas::Pagina p, bool todos);

private:
    // Maps the page kind to its widgets. Any value other than Saidas gives entradas, so a third
    // page would need a change here.
    Pagina& pagina(SaidasEntradas::Pagina p) { return p == SaidasEntradas::Pagina::Saidas ? saidas : entradas; }
    // Called once per page from the constructor, before anything else uses pg.
    void monta(Pagina& pg, SaidasEntradas::Pagina tipo, QWidget* aba);

    Database& db_;
    Dialogs& dialogs_;
    SaidaRelatorios saida_;
    SaidasEntradas logica_;
};

// "Relatorios de Compras por cliente".
class TfrmComprasCli : public QDialog {
    Q_OBJECT
public:
    TfrmComprasCli(Database& db, Dialogs& dialogs, const Clock& clock, SaidaRelatorios saida, QWidget* parent = nullptr);
    void pesquisa(const QString& texto);
    void btnMostrarClick();
    void btnImprimirTodasClick();

    QDateEdit *txtDataIni, *txtDataFin;
    // txtCliente is read-only and follows the current row of grdClientes. The report handlers read
    // the customer from it, not from the grid.
    QLineEdit *txtPesquisa, *txtCliente;
    ModeloConsulta* mdClientes;
    QTableView* grdClientes;
    QPushButton *btnMostrar, *btnImprimirTodas, *btnSair;

private:
    Database& db_;
    Dialogs& dialogs_;
    SaidaRelatorios saida_;
    ComprasCliente logica_;
};
