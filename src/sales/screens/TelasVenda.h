#pragma once

#include "common/Money.h"
#include "finance/screens/TelasCaixa.h"
#include "finance/screens/TfrmParcelas.h"
#include "sales/Venda.h"
#include "session/Gerencia.h"

#include <QDialog>
#include <functional>
#include <memory>

class Caixa;
class Clock;
class Database;
class Dialogs;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QTableView;
class QTimer;
struct AppContext;
class Pagamento;

// "Alterar Preço e QTD": quantity, unit value and description of the current item.
class TfrmAlteraPrecoeQtd : public QDialog {
    Q_OBJECT
public:
    TfrmAlteraPrecoeQtd(Venda& venda, const Venda::Item& item, QWidget* parent = nullptr);
    QLineEdit *txtMudaQTD, *txtMudaValorUN, *txtNomeProd;

private:
    void aplicar();
    Venda& venda_;
    int itemId_;
};

// "Checar Preco": the price of a product by the beginning of its description or by its code.
class TfrmChecarPreco : public QDialog {
    Q_OBJECT
public:
    TfrmChecarPreco(Database& db, QWidget* parent = nullptr);
    QLineEdit* txtPesquisa;
    QLabel *lblProduto, *lblPreco;

private:
    void procura(const QString& texto);
    Database& db_;
};

// "Acréscimo na Venda".
class TfrmAcrescimoVenda : public QDialog {
    Q_OBJECT
public:
    TfrmAcrescimoVenda(Venda& venda, QWidget* parent = nullptr);
    QLineEdit* txtAcrescimo;
};

// What the till needs to issue fiscal documents: the clock of the documents, the DANFCe printer
// the A4 DANFE printer and the SAT extract printer (each given the authorised document's XML).
// Without it "Emitir NFC-e (F3)", "Emitir CF-e (F4)" and "Emitir NF-e (F5)" stay disabled.
struct EmissaoFiscal {
    const Clock* relogio = nullptr;
    std::function<void(const QByteArray& xml)> imprimeDanfce;
    std::function<void(const QByteArray& xml)> imprimeDanfe;
    // The SAT extract of a signed CF-e.
    std::function<void(const QByteArray& xml)> imprimeExtrato;
    explicit operator bool() const { return relogio != nullptr; }
};

// "Confirmação da Venda": what closes the paid sale.
class TFrmConfirmacaoVenda : public QDialog {
    Q_OBJECT
public:
    using ImprimeFn = std::function<void(int numero)>;
    TFrmConfirmacaoVenda(Database& db, AppContext& ctx, Dialogs& dialogs, Caixa& caixa, int numero,
                         ImprimeFn imprime, QWidget* parent = nullptr);
    bool finalizada() const { return finalizada_; }
    void setEmissaoFiscal(EmissaoFiscal e);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void continuar();
    // The NFC-e of the booked sale: the customer's CPF/CNPJ, the configuration, the certificate,
    // the issue and the DANFCe. True when the sale ended (with a document or without one).
    bool emiteNFCe();
    // The NF-e of the booked sale: the configuration, the certificate, then "Emissão NFe". True
    // when the sale ended (the form was shown, whatever came of it).
    bool emiteNFe();
    // GerarCFe for the closed sale; false when the cashier may choose again.
    bool emiteCFe();
    EmissaoFiscal emissao_;
    Database& db_;
    AppContext& ctx_;
    Dialogs& dialogs_;
    Caixa& caixa_;
    int numero_;
    ImprimeFn imprime_;
    QList<QRadioButton*> opcoes_;
    bool finalizada_ = false;
};

// Payment of the open sale.
class TfrmFormasPagamentos : public QDialog {
    Q_OBJECT
public:
    TfrmFormasPagamentos(Database& db, AppContext& ctx, Dialogs& dialogs, Caixa& caixa, int numero,
                         TFrmConfirmacaoVenda::ImprimeFn imprime, QWidget* parent = nullptr);
    ~TfrmFormasPagamentos() override;
    bool finalizada() const { return finalizada_; }
    Money ultimoTroco() const { return ultimoTroco_; }
    void setEmissaoFiscal(EmissaoFiscal e) { emissao_ = std::move(e); }
    // The customer's account: "Lançar a prazo" and "Venda Fiado" are enabled with it.
    struct Conta {
        const Clock* relogio = nullptr;
        // The till's customer pick (the debtor question included); true when the sale has a
        // customer afterwards.
        std::function<bool()> escolheCliente;
        TfrmParcelas::Imprime imprime, imprimeDireto;
        explicit operator bool() const { return relogio != nullptr; }
    };
    void setConta(Conta c);
    QPushButton *btnPrazo, *btnFiado;
    // A stored sale issued again: its payment stays as stored.
    void bloqueia();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void mostra();
    // Leaving field `i`: applies what was typed; false when it was refused.
    bool saiCampo(int i);
    void continuar();
    void lancaPrazo(bool fiado);
    // Before the confirmation of a sale with an amount on account: its instalments generated and
    // stored. False when the cashier went back.
    bool parcelas();
    void voltar();
    Database& db_;
    AppContext& ctx_;
    Dialogs& dialogs_;
    Caixa& caixa_;
    int numero_;
    TFrmConfirmacaoVenda::ImprimeFn imprime_;
    EmissaoFiscal emissao_;
    std::unique_ptr<Pagamento> pagamento_;
    QList<QLineEdit*> campos_;  // in the order of Pagamento::Campo
    QLineEdit *txtValorRestante, *txtTroco, *txtTotal;
    QRadioButton *rdReais, *rdPercentual;
    QLabel *lblDescontoValor, *lblDesconto = nullptr;
    QStringList mostrados_;    // what mostra() last put in each field: leaving it unchanged applies nothing
    QString percentualDesconto_;  // the percentage typed in "%" mode, shown again instead of its amount
    bool finalizada_ = false;
    Money ultimoTroco_;
    Conta conta_;
    bool vendaFiado_ = false;
};

// "Ponto de Venda": the till.
class TfrmEmissaoNFCe : public QDialog {
    Q_OBJECT
public:
    // `gerencia`: the rights of the logged-in user and the manager's authorisation.
    TfrmEmissaoNFCe(Database& db, AppContext& ctx, Dialogs& dialogs, Caixa& caixa, const Clock& clock,
                    Gerencia& gerencia, TFrmConfirmacaoVenda::ImprimeFn imprime,
                    ImprimeCaixa imprimeCaixa, QWidget* parent = nullptr);
    ~TfrmEmissaoNFCe() override;
    // Turns on the NFC-e at the confirmation, printing its DANFCe with `imprimeDanfce`.
    void setImprimeDanfce(std::function<void(const QByteArray& xml)> imprimeDanfce);
    // Turns on the NF-e at the confirmation, printing its A4 DANFE with `imprimeDanfe`.
    void setImprimeDanfe(std::function<void(const QByteArray& xml)> imprimeDanfe);
    // Turns on the CF-e at the confirmation, printing its extract with `imprimeExtrato`.
    void setImprimeExtrato(std::function<void(const QByteArray& xml)> imprimeExtrato);
    // Turns on sales on account and "(F11) Receber Parcelado ou Fiado"; `imprimeDireto` prints
    // the booklet straight to the printer.
    void setImprimeDireto(TfrmParcelas::Imprime imprimeDireto);
    // The scale: `lePeso` reads a weight into the context's pesobalanca or statusbalanca (it
    // applies "balanca.ini" first and throws BalcoraError when the port fails). Without it a
    // "KG" product takes the typed quantity.
    void setBalanca(std::function<void()> lePeso);
    // "NFC-e pendentes: n" while NFC-e wait for the authority (shown when idle).
    void mostraPendentes();

    Venda& venda() { return venda_; }
    QLineEdit *cod_produto, *txtqtdprodvenda, *txtNumero, *txtDataEmissao, *txtCod_Cliente, *txtCliente;
    QLabel *txtSub_Total, *txtTotal_NFCe, *txtTotalPagar, *ultimoTroco, *lblQtdItens, *lblNomeEmpresa, *txtPressioneEspaco,
        *lblPendentes, *Label9;
    QTableView* Grid_Emissao_NFCe;
    QPushButton *btnNovaVenda, *btnFinalizaVenda, *btnLerOrcamento, *BtnCancelarVenda, *btnSair, *btnExcluirItem,
        *btnConsultaPreco, *btnReceberParcela, *btnTroca, *btnListagemVenda, *btnRD, *btnSuprimento, *btnFecharCaixa,
        *btnMinimizar;

    // Offers this computer's unfinished sale: continue it, or cancel it (stock back).
    void RetomaVendaInacabada();
    // Budgets: `leOrcamento` is the reader of "(F7) Ler Orçamento " (it opens a sale on the till's
    // Venda and returns the budget read into it, 0 when none); `transforma` reads budget n into a
    // new sale. Without them "Ler Orçamento" stays disabled.
    void setOrcamentos(std::function<int(Venda&)> leOrcamento, std::function<bool(Venda&, int)> transforma);
    // Opened by the budget form's "Gerar Venda": budget NUMERO_ORCAMENTO becomes the sale.
    void TransformaOrcamento();
    // "&Listagem de Vendas": `abre` shows the stored sales and returns the one chosen (double
    // click) to be issued again, 0 when none.
    void setListagem(std::function<int()> abre);
    // A stored sale without a fiscal document ("Cupom não fiscal", or "Cupom Fiscal" without a
    // document number) back on the till to issue its document: its items and payment stay as
    // stored. False (nothing loaded) for any other sale.
    bool Reemite(int numero);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void NovaVenda();
    void RetiradaDinheiro();
    void Suprimento();
    void FecharCaixa();
    void ConsultaPreco();
    void depoisDoDialogo();
    void EntradaCodigo();
    void PesquisaProduto();
    // F6: true when the sale has a customer afterwards.
    bool Cliente();
    void ReceberParcela();
    void LerOrcamento();
    // "&Troca": goods brought back become a credit for the open sale.
    void Troca();
    void ListagemVenda();
    // After a budget was read (or not) into the till's sale.
    void mostraOrcamento(bool lido);
    void AlteraPrecoQtd();
    void ExcluiItem();
    void Finalizar();
    void abrePagamento();
    void tecla(QKeyEvent* e);
    void CancelarVenda();
    void Sair();
    void atualiza();
    void redesenha();
    void ocioso();
    void relogio();

    Database& db_;
    AppContext& ctx_;
    Dialogs& dialogs_;
    Caixa& caixa_;
    const Clock& clock_;
    Venda venda_;
    Gerencia& gerencia_;
    TFrmConfirmacaoVenda::ImprimeFn imprime_;
    ImprimeCaixa imprimeCaixa_;
    EmissaoFiscal emissao_;
    TfrmParcelas::Imprime imprimeDireto_;
    std::function<int(Venda&)> leOrcamento_;
    std::function<bool(Venda&, int)> transformaOrcamento_;
    std::function<int()> listagem_;
    std::function<void()> lePeso_;
    bool reemissao_ = false;  // a stored sale is on the till to issue its document
    std::unique_ptr<QObject> bloqueiaAltF4_;
    QStandardItemModel* itens_;
    QList<Venda::Item> linhas_;
    QTimer *Timer1, *Timer2;
    QLabel *lblUsuario, *lblData, *lblHora;
};
