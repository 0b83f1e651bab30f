#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>
#include <QVariant>

class Dialogs;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QVBoxLayout;
class QWidget;

// The register screens' common shape: a "PESQUISA" tab (search box searched on every keystroke
// and a grid) and a "CADASTRO" tab (the record's fields, read-only while browsing), and the
// buttons NOVO, ALTERAR, GRAVAR, CANCELAR, EXCLUIR and Sair with their enabling rules and keys.
// Each register fills in its fields, search, load, save and delete.
class TfrmCadastroBase : public QDialog {
    Q_OBJECT
public:
    enum class Estado { Navegando, Incluindo, Alterando };

    TfrmCadastroBase(Dialogs& dialogs, const QString& objeto, const QString& titulo, const QStringList& colunas,
                     QWidget* parent = nullptr);

    void abrePesquisa();  // the PESQUISA tab, focused on the search box
    void abreCadastro();  // the CADASTRO tab
    void pesquisa(const QString& texto);
    Estado estado() const { return estado_; }
    QVariant chaveAtual() const { return chave_; }
    QLineEdit* caixaPesquisa() const { return txtValorPesquisa; }
    QTableView* grade() const { return grdPesquisa; }
    QStandardItemModel* modelo() const { return model_; }

    void btnNovoClick();
    void btnAlterarClick();
    void btnGravarClick();
    void btnCancelarClick();
    void btnExcluirClick();

protected:
    // One row of the grid: its key and the texts of its columns.
    struct Linha {
        QVariant chave;
        QStringList textos;
    };
    virtual QList<Linha> buscaLinhas(const QString& texto) = 0;
    virtual void carregaRegistro(const QVariant& chave) = 0;
    virtual void limpaCampos() = 0;
    // What a new record starts with, after the fields are cleared.
    virtual void preencheInclusao() {}
    virtual void habilitaCampos(bool sim) = 0;
    // Stores the fields; the key of the stored record, or a null QVariant when refused.
    virtual QVariant gravaRegistro(const QVariant& chave) = 0;
    // Deletes the record; true when it was deleted.
    virtual bool excluiRegistro(const QVariant& chave) = 0;
    virtual QWidget* primeiroCampoInclusao() = 0;
    virtual QWidget* primeiroCampoAlteracao() = 0;
    // A double click that picks the row for a caller instead of editing it; true when it did.
    virtual bool escolheParaQuemChamou(const QVariant& chave) { (void)chave; return false; }

    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void mostraLinhas(const QList<Linha>& linhas);
    // The grid's widest column (stretched) and the columns of numbers (right-aligned).
    void ajustaGrade(int colunaLarga, const QList<int>& numericas);
    void setEstado(Estado e);
    // The CADASTRO tab's page, where the register lays out its fields.
    QWidget* paginaCadastro() const { return paginaCadastro_; }
    QVBoxLayout* layoutPesquisa() const { return layoutPesquisa_; }
    Dialogs& dialogs_;

private:
    void escolheLinha(int row, bool alterar);

    Estado estado_ = Estado::Navegando;
    QVariant chave_;
    QTabWidget* abas_;
    QWidget* paginaCadastro_;
    QVBoxLayout* layoutPesquisa_;
    QLineEdit* txtValorPesquisa;
    QTableView* grdPesquisa;
    QStandardItemModel* model_;
    QList<QVariant> chaves_;
    friend class TfrmCadastroEndereco;
    QList<int> numericas_;

protected:
    QPushButton* btnNovo;
    QPushButton* btnAlterar;
    QPushButton* btnGravar;
    QPushButton* btnCancelar;
    QPushButton* btnExcluir;
    QPushButton* btnSair;
};
