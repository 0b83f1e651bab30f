#pragma once

#include "registers/Enderecos.h"
#include "registers/screens/TfrmCadastroBase.h"

class Database;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;

// The address registers: "Cadastro de Clientes", "Cadastro de Fornecedor", "Cadastro de
// Transportadoras".
class TfrmCadastroEndereco : public TfrmCadastroBase {
    Q_OBJECT
public:
    TfrmCadastroEndereco(Database& db, Dialogs& dialogs, const Enderecos::Definicao& def, QWidget* parent = nullptr);
    // Picking mode (a supplier for a product or a stock entry): a double click chooses and closes.
    void setModoEscolha(bool sim) { modoEscolha_ = sim; }
    QString nomeEscolhido() const { return nomeEscolhido_; }
    // F6 and "(F6)": the city lookup for the chosen state.
    void btnCidadeClick();

protected:
    QList<Linha> buscaLinhas(const QString& texto) override;
    void carregaRegistro(const QVariant& chave) override;
    void limpaCampos() override;
    void habilitaCampos(bool sim) override;
    QVariant gravaRegistro(const QVariant& chave) override;
    bool excluiRegistro(const QVariant& chave) override;
    QWidget* primeiroCampoInclusao() override;
    QWidget* primeiroCampoAlteracao() override;
    void keyPressEvent(QKeyEvent* e) override;
    bool escolheParaQuemChamou(const QVariant& chave) override;

private:
    void pessoaMudou();

    Database& db_;
    const Enderecos::Definicao& def_;
    bool modoEscolha_ = false;
    QString nomeEscolhido_;
    QRadioButton *rbFisica, *rbJuridica;
    QLabel *lblDocumento, *lblIeRg;
    QLineEdit *txtNome, *txtDocumento, *txtIeRg, *txtEndereco, *txtNumero, *txtBairro, *txtComplemento, *txtCep,
        *txtNomeCidade, *txtEmail, *txtTelefone;
    QComboBox* lcEstado;
    QPlainTextEdit* txtObs;
    QPushButton* btnCidade;
};

class TfrmCadastroClientes : public TfrmCadastroEndereco {
    Q_OBJECT
public:
    TfrmCadastroClientes(Database& db, Dialogs& dialogs, QWidget* parent = nullptr)
        : TfrmCadastroEndereco(db, dialogs, Enderecos::clientes(), parent)
    {
    }
};
