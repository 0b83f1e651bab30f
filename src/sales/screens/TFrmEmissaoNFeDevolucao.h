#pragma once

#include "sales/Devolucao.h"
#include "sales/screens/TFrmEmissaoNFe.h"

#include <QDialog>
#include <functional>

class Gerencia;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

// What the return form needs from the program around it.
struct ApoioDevolucao {
    ApoioNFe nfe;  // certificate, the DANFE after the issue (with the e-mail offer), rights
    std::function<void(const QByteArray& xml)> reimprime;       // "Imprimir DANFE"
    std::function<void(const QByteArray& xml)> enviaEmail;      // "Enviar NFe por Email"
    std::function<QString(const QByteArray& xml)> salvaPdf;     // "Salvar PDF": the file written
    std::function<void()> cadastraFornecedor;                   // "Ca&dastrar Fornecedor"
    std::function<QString()> escolheXmlCompra;                  // "Ler XML da Compra": the file chosen
};

// "Emissão NFE de Devolução": page "Emissão NFe Devolução" records the goods going back to a
// supplier and opens "Emissão NFe" in return mode; page "Consulta Notas Devoluções" lists the
// authorised returns and reprints, mails and saves them.
class TFrmEmissaoNFeDevolucao : public QDialog {
    Q_OBJECT
public:
    TFrmEmissaoNFeDevolucao(Database& db, Dialogs& dialogs, const Clock& clock, Gerencia& gerencia, const QString& nomePc,
                            ApoioDevolucao apoio, QWidget* parent = nullptr);
    ~TFrmEmissaoNFeDevolucao() override;

    int numero() const { return numero_; }
    Devolucao& devolucao() { return devolucao_; }

    QTabWidget* pgcDevolucao;
    // "Emissão NFe Devolução"
    QLineEdit *txtNumero, *txtData, *txtFornecedor, *txtChave, *txtCodigo, *txtDescricao, *txtValorUn, *txtQtd, *txtTotalItem;
    QPushButton *btnPesquisarFornecedor, *btnLerXml, *btnNovo, *btnGravar, *btnCancelar, *btnCadastrarFornecedor, *btnSair;
    QTableWidget* grdItens;
    QLabel *lblTotal, *txtPressioneEspaco;
    // "Consulta Notas Devoluções"
    QDateEdit *dtDe, *dtAte;
    QLineEdit* txtNumeroNFe;
    QPushButton *btnPesquisarPeriodo, *btnPesquisarNumero, *btnImprimirDanfe, *btnEnviarEmail, *btnBaixarXml, *btnSalvarPdf,
        *btnExcluir;
    QTableWidget *grdDevolucoes, *grdItensConsulta;

    // The operations as the keys and buttons run them.
    void novo();
    void pesquisaFornecedor();
    void pesquisaProduto();
    void entraCodigo();
    void alteraItem();
    void apagaItem();
    void gravar();
    void cancelar();
    void lerXmlCompra();
    void pesquisaPeriodo();
    void pesquisaNumero();
    void excluir();

    void done(int r) override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // The return's fields and buttons usable (a return is open) or not (the hint shows).
    void habilita(bool devolucaoAberta);
    // The form back to "no return open".
    void encerra();
    void mostraItens();
    void mostraDevolucoes(const QList<Devolucao::Resumo>& linhas);
    void mostraItensConsulta();
    void fecha();
    int numeroNFeEscolhida() const;
    QByteArray xmlEscolhido();

    Database& db_;
    Dialogs& dialogs_;
    const Clock& clock_;
    Gerencia& gerencia_;
    QString nomePc_;
    ApoioDevolucao apoio_;
    Devolucao devolucao_;
    int numero_ = 0;
    QList<Devolucao::Resumo> consulta_;
};

// "Altera Quantidade e Preço" of a return's item: description, quantity and unit price.
class TfrmAlteraPrecoQtdDevolucao : public QDialog {
    Q_OBJECT
public:
    TfrmAlteraPrecoQtdDevolucao(Devolucao& devolucao, int numero, const Devolucao::Item& item, QWidget* parent = nullptr);
    QLineEdit *txtDescricao, *txtQtd, *txtPreco;
    QPushButton* btnAplicar;

private:
    void aplicar();
    Devolucao& devolucao_;
    int numero_;
    qint64 item_;
};
