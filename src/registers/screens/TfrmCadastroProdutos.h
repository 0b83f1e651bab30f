#pragma once

#include "printing/Relatorio.h"
#include "registers/screens/TfrmCadastroBase.h"

class Clock;
class Database;
class QCheckBox;
class QComboBox;
class QPlainTextEdit;

// "Cadastro de Produtos".
class TfrmCadastroProdutos : public TfrmCadastroBase {
    Q_OBJECT
public:
    TfrmCadastroProdutos(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent = nullptr);

    void btnGerarCodigoClick();
    void btnGerarTodosClick();
    void btnListarAlfabeticaClick();
    // The margin rule while editing: price = cost + cost / 100 × margin.
    void margemAlterada();
    // F2 and the button of the supplier field: the supplier register in picking mode.
    void btnFornecedorClick();

protected:
    QList<Linha> buscaLinhas(const QString& texto) override;
    void carregaRegistro(const QVariant& chave) override;
    void limpaCampos() override;
    void preencheInclusao() override;
    void habilitaCampos(bool sim) override;
    QVariant gravaRegistro(const QVariant& chave) override;
    bool excluiRegistro(const QVariant& chave) override;
    QWidget* primeiroCampoInclusao() override;
    QWidget* primeiroCampoAlteracao() override;

private:
    QList<Linha> linhasDe(class QSqlQuery& q);
    void keyPressEvent(QKeyEvent* e) override;
    // Prints to this computer's default printer, or previews without one; a failure is thrown.
    void imprimeDireto(const Impressao::Relatorio& r);

    Database& db_;
    const Clock& clock_;
    QLineEdit *txtCodigoBarras, *txtDescricao, *txtPrecoVenda, *txtPrecoCompra, *txtMargenLucro, *txtEstoque,
        *txtEstoqueMinimo, *txtNcm, *txtCstIbsCbs, *txtCClassTrib, *TxtCest, *txtCfop, *txtGtin, *txtAnp, *txtFornecedor, *txtAliqIcms, *txtAliqPis,
        *txtAliqCofins, *txtAliqIpi;
    QComboBox *txtUn, *cb_cst_icms, *cb_cst_pis, *cb_cst_cofins, *cb_cst_ipi;
    QPlainTextEdit* txtObs;
    QCheckBox* chkPesavel;
    QPushButton* btnGerarCodigo;
    QPushButton* btnGerarTodos;
    QPushButton* btnFornecedor;
};
