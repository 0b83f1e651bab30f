#pragma once

#include "registers/screens/TfrmCadastroBase.h"

class Database;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;

// "Cadastro de Clientes".
class TfrmCadastroClientes : public TfrmCadastroBase {
    Q_OBJECT
public:
    TfrmCadastroClientes(Database& db, Dialogs& dialogs, QWidget* parent = nullptr);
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

private:
    void pessoaMudou();

    Database& db_;
    QRadioButton *rbFisica, *rbJuridica;
    QLabel *lblDocumento, *lblIeRg;
    QLineEdit *txtNome, *txtDocumento, *txtIeRg, *txtEndereco, *txtNumero, *txtBairro, *txtComplemento, *txtCep,
        *txtNomeCidade, *txtEmail, *txtTelefone;
    QComboBox* lcEstado;
    QPlainTextEdit* txtObs;
    QPushButton* btnCidade;
};
