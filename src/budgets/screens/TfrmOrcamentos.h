#pragma once

#include "budgets/Orcamento.h"

#include <QDialog>
#include <functional>

class Clock;
class Database;
class Dialogs;
class Gerencia;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;
class Venda;
struct AppContext;

// What the budget form needs from the program around it. A missing one leaves its button disabled.
struct ApoioOrcamentos {
    // The print chooser with "ORÇAMENTO" for the budget; true when it went out.
    std::function<bool(int numero)> imprime;
    // The budget e-mail form, the address pre-filled (empty when the customer has none).
    std::function<void(int numero, const QString& email)> enviaEmail;
    // "Ca&dastrar Cliente": the customer register.
    std::function<void()> cadastraCliente;
    // "Gerar &Venda (F7)": the till opened on the budget; returns when the till closes, and then
    // the budget form closes too.
    std::function<void(int numeroOrcamento)> geraVenda;
};

// "Orçamentos": page "Orçamento" makes and edits a budget; page "Consulta Orçamento" finds open
// budgets by period, number or customer, prints, mails and deletes them.
class TfrmOrcamentos : public QDialog {
    Q_OBJECT
public:
    TfrmOrcamentos(Database& db, AppContext& ctx, Dialogs& dialogs, const Clock& clock, Gerencia& gerencia,
                   ApoioOrcamentos apoio, QWidget* parent = nullptr);
    ~TfrmOrcamentos() override;

    Orcamento& orcamento() { return orcamento_; }

    QTabWidget* pgcOrcamento;
    // "Orçamento"
    QLineEdit *txtNumero, *txtCodCliente, *txtNomeCliente, *txtData, *txtCodigo, *txtDescricao, *txtValorUn, *txtQtd,
        *txtTotalItem;
    QPushButton *btnPesquisaCliente, *btnPesquisaProduto, *btnNovo, *btnGravar, *btnCancelar, *btnImprimir, *btnEnviarEmail,
        *btnCadastrarCliente, *btnGerarVenda, *btnExcluirItem, *btnSair;
    QTableWidget* grdItens;
    QLabel *lblTotal, *txtPressioneEspaco;
    QPlainTextEdit* memObs;
    QCheckBox* chkAssinatura;
    QTimer* Timer1;
    // "Consulta Orçamento"
    QDateEdit *dtDe, *dtAte;
    QLineEdit *txtNumeroPesquisa, *txtPesquisaCliente;
    QPushButton *btnPesquisarPeriodo, *btnPesquisarNumero, *btnPrimeiro, *btnAnterior, *btnProximo, *btnUltimo,
        *btnImprimirConsulta, *btnExcluir, *btnEnviarEmailConsulta;
    QTableWidget *grdOrcamentos, *grdItensConsulta;

    // The operations as the keys and buttons run them.
    void novo();
    void pesquisaCliente();
    void pesquisaProduto();
    void entraCodigo();
    void alteraItem();
    void excluiItem();
    void gravar();
    void cancelar();
    void imprimir();
    void enviarEmail();
    void gerarVenda();
    void pesquisaPeriodo();
    void pesquisaNumero();
    void excluir();
    void editaSelecionado();
    void imprimirConsulta();
    void enviarEmailConsulta();

    void done(int r) override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // The budget's fields and buttons usable (a budget is open) or not (the hint blinks).
    void habilita(bool aberto);
    void encerra();
    void mostraCabecalho();
    void mostraItens();
    void mostraOrcamentos(const QList<Orcamento::Resumo>& linhas);
    void mostraItensConsulta();
    int selecionado() const;
    void mostraTotalItem();

    Database& db_;
    Dialogs& dialogs_;
    const Clock& clock_;
    Gerencia& gerencia_;
    ApoioOrcamentos apoio_;
    Orcamento orcamento_;
    QList<Orcamento::Item> linhas_;
    QList<Orcamento::Resumo> consulta_;
    bool memoPorUltimo_ = false;  // the note was clicked last: Space is text
};

// "Altera Quantidade e Preço" of a budget's line.
class TfrmAlteraQtdPrecoOrcamento : public QDialog {
    Q_OBJECT
public:
    TfrmAlteraQtdPrecoOrcamento(Orcamento& orcamento, const Orcamento::Item& item, QString obs, QWidget* parent = nullptr);
    QLineEdit *txtDescricao, *txtQtd, *txtValor;
    QPushButton* btnAplicar;
    void aplicar();

private:
    Orcamento& orcamento_;
    int item_;
    QString obs_;
};

// "Ler Orçamento": the till asks for a budget number. `ler` reads the budget into a new sale
// (OrcamentoVenda::Produtos_Orcamento) and tells whether it did; the form closes when it did,
// and otherwise the number is cleared and focused for another try.
class TfrmLerOrcamento : public QDialog {
    Q_OBJECT
public:
    TfrmLerOrcamento(Database& db, Dialogs& dialogs, std::function<bool(int numeroOrcamento)> ler, QWidget* parent = nullptr);
    QLineEdit* txtNumOrcamento;
    QPushButton *btnLerOrcamento, *btnSair;
    void lerOrcamento();
    // The budget read (0 when none).
    int numeroLido() const { return lido_; }

private:
    void tentaDeNovo();
    Database& db_;
    Dialogs& dialogs_;
    std::function<bool(int)> ler_;
    int lido_ = 0;
};

// The till's "(F7) Ler Orçamento ": shows "Ler Orçamento" and reads the number given into a new
// sale of `venda` (OrcamentoVenda::IniciaVendaDoOrcamento), which must have no sale open. Returns
// the budget read, 0 when the reader was left without one (then no sale is open).
int LerOrcamentoNaVenda(Database& db, Dialogs& dialogs, Venda& venda, QWidget* parent);
