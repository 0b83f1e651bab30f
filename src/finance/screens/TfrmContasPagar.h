#pragma once

#include "common/screens/QtDialogs.h"
#include "finance/ContasPagar.h"

#include <QDialog>

class Clock;
class Database;
class Dialogs;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class ModeloLinhas;
class QStandardItemModel;
class QTabWidget;
class QTableView;

// "Contas a Pagar": five tabs, "Gerar Parcelas", "Contas a Pagar", "Despesas Fixas", "Contas Pagas"
// and "Despesas Pagas". From the menu it opens on "Contas a Pagar" without "Gerar Parcelas"; after
// a stock entry (abreDaEntrada) on "Gerar Parcelas" with the new bill only, "Contas a Pagar",
// "Despesas Fixas" and "Contas Pagas" hidden. The lists are read when the form opens and each paid
// list when its tab is first shown.
class TfrmContasPagar : public QDialog {
    Q_OBJECT
public:
    TfrmContasPagar(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent = nullptr);
    // The way in from the stock entry: the bill of `credor` and `nota`.
    void abreDaEntrada(const QString& credor, const QString& nota);

    // Handlers, named for their buttons.
    void btnLancarParcelasClick();
    void btnGravarClick();
    void btnApagarParcelasClick();
    void btnPagarParcelaClick();
    void btnApagarContaClick();
    void btnApagarContaPagaClick();
    void btnQuitarContaClick();
    void btnApagarDespesaClick();
    void btnApagarDespesaPagaClick();

    // The bill chosen in a grid (loads its instalments).
    void escolheConta(QTableView* grade, int linha);
    void escolheParcela(int linha);
    void escolheDespesa(QTableView* grade, int linha);

    QTabWidget* abas() const { return abas_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void carregaContasGerar();
    void carregaParcelasGerar();
    void carregaContasPagar(QSqlQuery q);
    void carregaParcelasPagar();
    void carregaContasPagas();
    void carregaDespesas(QSqlQuery q);
    void carregaDespesasPagas();
    void pesquisaContas();
    void pesquisaDespesas(bool saindo);
    void despesaEditada(int linha);
    QString notaDe(QTableView* grade) const;
    int chaveDe(QTableView* grade) const;
    void abaMudou(int indice);

    Database& db_;
    QtDialogs qt_;
    Dialogs& dialogs_;
    ContasPagar contas_;
    bool daEntrada_ = false;
    QString credorEntrada_, notaEntrada_;
    bool pagasLidas_ = false, despesasPagasLidas_ = false;

    QTabWidget* abas_;
    QWidget *tabGerar, *tabContas, *tabDespesas, *tabPagas, *tabDespesasPagas;
    // Gerar Parcelas
    QStandardItemModel *mdContasGerar, *mdParcelasGerar;
    QTableView *grdContasGerar, *grdParcelasGerar;
    QLineEdit *txtCredor, *txtNota, *txtQtdParcelas;
    QPushButton *btnLancarParcelas, *btnGravar, *btnApagarParcelas;
    // Contas a Pagar
    ModeloLinhas *mdContas, *mdParcelas;
    QTableView *grdContas, *grdParcelas;
    QRadioButton *rbCredor, *rbNota;
    QLabel* lblPesquisa;
    QLineEdit* txtPesquisa;
    QPushButton *btnPagarParcela, *btnApagarConta;
    // Despesas Fixas
    ModeloLinhas* mdDespesas;
    QTableView* grdDespesas;
    QPushButton *btnQuitarConta, *btnApagarDespesa;
    // Contas Pagas
    ModeloLinhas *mdPagas, *mdParcelasPagas;
    QTableView *grdPagas, *grdParcelasPagas;
    QPushButton* btnApagarContaPaga;
    // Despesas Pagas
    ModeloLinhas* mdDespesasPagas;
    QTableView* grdDespesasPagas;
    QRadioButton *rbTipo, *rbDocumento, *rbVencimento;
    QLineEdit* txtPesquisaDespesa;
    QPushButton* btnApagarDespesaPaga;
    QPushButton* btnSair;
};
