#pragma once

#include "common/Money.h"
#include "common/screens/QtDialogs.h"
#include "registers/Clientes.h"

#include <QDialog>
#include <QSqlRecord>
#include <functional>

class Database;
class Dialogs;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

// Shared key handling of the pick dialogs: F9 paints and focuses the search box, Down goes to
// the grid, Enter chooses, Esc leaves without a choice. A search that fails is shown as a message
// and leaves the grid empty.
class DialogoDeEscolha : public QDialog {
    Q_OBJECT
public:
    DialogoDeEscolha(QWidget* parent, const QString& objeto, const QString& titulo, const QStringList& colunas,
                     const char* nomeCaixa);
    // Where failures are shown: Qt's message boxes unless the caller hands its own.
    void setDialogs(Dialogs& dialogs) { dialogs_ = &dialogs; }
    bool escolheu() const { return escolheu_; }
    QLineEdit* caixa() const { return caixa_; }
    QTableView* grade() const { return grade_; }
    QStandardItemModel* modelo() const { return model_; }
    int linhaAtual() const;

protected:
    // Fills the grid for the text typed.
    virtual void busca(const QString& texto) = 0;
    // busca() from an event handler: a failure is shown, never thrown; false when it failed.
    bool procura(const QString& texto);
    Dialogs& dialogs() const { return *dialogs_; }
    virtual void linhaMudou(int) {}
    void escolhe();
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    QLineEdit* caixa_;
    QTableView* grade_;
    QStandardItemModel* model_;
    QWidget* rodape_;  // where each dialog puts its buttons

private:
    bool escolheu_ = false;
    QtDialogs qtDialogs_;
    Dialogs* dialogs_;
};

// "Pesquisar Produto": the sale screen, budgets and the return NF-e pick a product.
class TfrmPesquisaProd : public DialogoDeEscolha {
    Q_OBJECT
public:
    // `podeCadastrar`: the user has cad_produtos; `abreCadastro` opens the product register.
    TfrmPesquisaProd(Database& db, bool podeCadastrar, std::function<void()> abreCadastro, QWidget* parent = nullptr);
    // What the caller hands over before showing it.
    QString textoInicial;
    Quantidade quantidade = Quantidade::unidades(1);
    bool devolucao = false;
    bool orcamento = false;
    // After it closes.
    bool pesquisouProd() const { return escolheu(); }
    QString codigo_produto() const;
    QString descricao() const;
    QString preco() const;  // exact decimal text
    void setVisible(bool visible) override;

protected:
    void busca(const QString& texto) override;
    void linhaMudou(int row) override;
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    Database& db_;
    std::function<void()> abreCadastro_;
    QPushButton* btnCadastrar;
    QLabel* lblDescricao;
    QLabel* lblPreco;
    QLabel* lblTotal;
    QStringList precos_;
};

// "Pesquisa de Clientes" (and of suppliers and carriers): the shared pick dialog.
class TfrmPesquisa : public DialogoDeEscolha {
    Q_OBJECT
public:
    TfrmPesquisa(Database& db, Pesquisa::Modo modo, bool podeCadastrar, std::function<void()> abreCadastro,
                 QWidget* parent = nullptr);
    bool pesquisou() const { return escolheu(); }
    // The chosen row, by column name.
    QVariant valor(const QString& coluna) const;
    QPushButton* botaoCadastro() const { return btnCadastrar; }

protected:
    void busca(const QString& texto) override;
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    Database& db_;
    Pesquisa::Modo modo_;
    std::function<void()> abreCadastro_;
    QPushButton* btnCadastrar;
    QList<QSqlRecord> linhas_;
};

// "Busca Cidades": a city of the state given in `sigla`.
class TfrmBuscaCidade : public DialogoDeEscolha {
    Q_OBJECT
public:
    TfrmBuscaCidade(Database& db, QString sigla, QWidget* parent = nullptr);
    QString cidadeEscolhida() const;

protected:
    void busca(const QString& texto) override;
    void showEvent(QShowEvent* e) override;

private:
    Database& db_;
    QString sigla_;
};

// "Incluir o CPF/ CNPJ  na nota": the buyer's document for a consumer receipt.
class TfrmIncluirCNPJCPF : public QDialog {
    Q_OBJECT
public:
    TfrmIncluirCNPJCPF(Dialogs& dialogs, QWidget* parent = nullptr);
    void btnOKClick();
    // The accepted text, as typed (empty: no document).
    QString numcnpjcpf() const { return aceito_; }
    QLineEdit* caixa() const { return txtCNPJCPF; }

private:
    Dialogs& dialogs_;
    QString aceito_;
    QLineEdit* txtCNPJCPF;
    QPushButton* btnOK;
};
