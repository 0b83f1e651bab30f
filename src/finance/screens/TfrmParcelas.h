#pragma once

#include "finance/Parcelas.h"
#include "finance/screens/TelasCaixa.h"

#include <QDialog>
#include <functional>
#include <memory>

class Caixa;
class Clock;
class Database;
class Dialogs;
class ModeloLinhas;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
struct AppContext;

// "Contas a Receber": the instalments of a credit sale generated and stored (opened by the
// payment), received at the till (F11) or looked at from the menu.
class TfrmParcelas : public QDialog {
    Q_OBJECT
public:
    enum class Modo {
        Gerar,      // from the payment: only "Gerar Parcelas", for sale `venda`
        Receber,    // from the till: the receiving pages
        Consultar,  // from the menu: the receiving pages, the instalments only looked at
    };
    // `imprime`: the print chooser for a printout and its key; `imprimeDireto`: the booklet
    // ("CARNE") straight to the printer (a PDF when there is none).
    using Imprime = std::function<void(const QString& tipo, const QString& chave)>;
    TfrmParcelas(Database& db, AppContext& ctx, Dialogs& dialogs, const Clock& clock, Caixa& caixa, Modo modo,
                 int venda, bool fiado, Imprime imprime, Imprime imprimeDireto, QWidget* parent = nullptr);
    ~TfrmParcelas() override;

    // "V&oltar" was pressed: the payment undoes the amount on account.
    bool voltar() const { return voltar_; }
    // The instalments were stored.
    bool gravado() const { return gravado_; }

    QTabWidget* paginas;
    // "Gerar Parcelas"
    QTableView *dbgVendas, *DBGrid1;
    QLineEdit* txtQtdParcelas;
    QPushButton *btnGerarParcelas, *btnCancelar, *btnVoltar, *btnGravar;
    // "Contas a Receber"
    QTableView *DBGridLista, *DBGrid2;
    QLineEdit* txtPesquisa;
    QLabel* lblPesquisa;
    QRadioButton *rdNome, *rdNumero;
    QPushButton *btnMostrarPrazo, *btnMostrarFiado;
    QLineEdit *txtValorPagar, *txtDinheiro, *txtDebito, *txtCredito, *txtCheque, *txtPix, *txtTroco, *txtValorRestante;
    QPushButton *btnReceberParcela, *btnReceberFiado, *btnImprimirCarne, *btnReimprimir, *btnReimprimirPrazo;
    // "Contas Quitadas"
    QTableView *dbgQuitadas, *dbgParcelasQuitadas;
    QPushButton* btnSair;

    // The receiving page's actions, as their buttons do.
    void selecionaVenda(int linha);
    void selecionaParcela(int linha);
    void receber(bool fiado);

protected:
    void reject() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void montaGerar();
    void montaReceber();
    void montaQuitadas();
    void gerar();
    void gravar();
    void cancelar();
    void sair();
    void mostraGeradas();
    void listaAbertas();
    void listaQuitadas();
    void mostraParcelas(QTableView* grade, ModeloLinhas*& modelo, int venda);
    void limpaValores(bool habilita);
    // Reads the five amounts; false (message shown) when one is not acceptable.
    bool valores(Parcelas::Valores& v);
    // Recomputes "Valor Restante" and "Troco" after leaving a field.
    void recalcula(QLineEdit* campo);
    QList<QLineEdit*> camposValor() const;

    Database& db_;
    AppContext& ctx_;
    Dialogs& dialogs_;
    Caixa& caixa_;
    Modo modo_;
    int venda_;
    bool fiado_;
    Imprime imprime_, imprimeDireto_;
    std::unique_ptr<Parcelas> parcelas_;
    ModeloLinhas *mVendas_ = nullptr, *mGeradas_ = nullptr, *mLista_ = nullptr, *mParcelas_ = nullptr,
                 *mQuitadas_ = nullptr, *mParcelasQuitadas_ = nullptr;
    Parcelas::Tipo tipoLista_ = Parcelas::Tipo::Todas;
    QList<Parcelas::Parcela> mostradas_;  // the instalments of the sale chosen on the receiving page
    int vendaEscolhida_ = 0;
    std::optional<Parcelas::Parcela> escolhida_;  // selecionaConta
    Money valorPagar_;
    bool voltar_ = false;
    bool gravado_ = false;
};
