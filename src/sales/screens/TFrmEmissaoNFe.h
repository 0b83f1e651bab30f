#pragma once

#include "common/Money.h"
#include "sales/EmissaoNFe.h"
#include "sales/screens/TFrmProdutos.h"

#include <QDialog>
#include <functional>
#include <optional>

class Clock;
class Database;
class Dialogs;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// What the NF-e forms need from the program around them.
struct ApoioNFe {
    TFrmProdutos::Certificado certificado;    // the certificate to sign with (nothing: given up)
    TFrmProdutos::ImprimeDanfe imprimeDanfe;  // the A4 DANFE of the authorised document
    // Whether the logged-in user holds a right now (the register buttons of the searches);
    // without it the searches cannot register.
    std::function<bool(const QString& direito)> temDireito;
};

// "Emissão NFe": recipient, carrier and header of the NF-e of a closed sale. "Avançar" checks
// them and opens "Relação de Produtos da NF-e", where the document is issued; the form closes
// with it (accepted when the NF-e was authorised).
class TFrmEmissaoNFe : public QDialog {
    Q_OBJECT
public:
    TFrmEmissaoNFe(Database& db, Dialogs& dialogs, const Clock& clock, const QString& nomePc, int venda, ApoioNFe apoio,
                   QWidget* parent = nullptr);
    ~TFrmEmissaoNFe() override;

    // Fills the form for the sale (its customer, "Tipo de Venda", the configured "Dados
    // Adicionais"); false when it could not be read (the failure was shown).
    // `aPrazoNoPagamento`: the payment's amount on account, which locks "Á Vista".
    bool abre(Money aPrazoNoPagamento = Money());
    // Return mode: the form of return row `venda` ("Pesquisar Fornecedor", no "Tipo de Venda",
    // nature "Devolução", the return CFOPs for the supplier's state); false when it could not
    // be read.
    bool abreDevolucao();
    // What the controls hold now.
    FormularioNFe formulario() const;
    // What came of the issue, once "&Emitir NF-e" sent or refused the document.
    const std::optional<EmissaoNFe::Resultado>& resultado() const { return resultado_; }

    // "Destinatário"
    QLineEdit *txtNome, *txtCnpjCpf, *txtEndereco, *txtNumero, *txtBairro, *txtComplemento, *txtCep, *txtCidade, *txtUF;
    QComboBox* txtIE;
    QPushButton* btnPesquisarCliente;
    // "Transportadora"
    QLineEdit *txtTransportadora, *txtPlaca, *txtQtd, *txtEspecie, *txtPesoBruto, *txtPesoLiquido, *txtValorFrete;
    QComboBox* cbFrete;
    QPushButton* btnPesquisarTransportadora;
    // "Nota Fiscal"
    QLineEdit *txtNatureza, *txtHoraEmissao, *txtDataEmissao;
    QComboBox *cbTipoVenda, *cbOperacao, *cbCFOP;
    QPlainTextEdit* txtDadosAdicionais;
    QPushButton *btnAvancar, *btnCancelar;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void mostra(const FormularioNFe& f);
    void listaCfops(const QStringList& entradas);
    void pesquisaCliente();
    void pesquisaTransportadora();
    void avancar();
    bool pode(const char* direito) const;

    Database& db_;
    Dialogs& dialogs_;
    const Clock& clock_;
    ApoioNFe apoio_;
    EmissaoNFe emissao_;
    int venda_;
    int codigoCliente_ = 0;
    int codigoTransportadora_ = 0;
    bool devolucao_ = false;
    int codigoFornecedor_ = 0;
    std::optional<EmissaoNFe::Resultado> resultado_;
};
