#pragma once

#include "stock/Balanca.h"
#include "stock/Etiquetas.h"

#include <QDialog>

class Database;
class Dialogs;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
namespace Impressao {
class Saida;
}

// What both label screens share: the product search and grid, the queue grid.
class TelaEtiquetasBase : public QDialog {
    Q_OBJECT
public:
    TelaEtiquetasBase(Database& db, Dialogs& dialogs, const QString& nomePc, QWidget* parent);
    Etiquetas& etiquetas() { return etiquetas_; }

protected:
    // Opening: this computer's queue emptied, every product listed.
    void abre();
    void pesquisa(const QString& texto);
    void mostraProdutos(const QList<Etiquetas::Produto>& produtos);
    void recarregaFila();
    int produtoSelecionado() const;
    int linhaFilaSelecionada() const;
    // After a print: "As etiquetas foram impressas corretamente ?"; Yes empties the queue.
    void confirmaImpressao();
    // The chosen product's labels queued (its questions asked); true when queued.
    bool adicionaSelecionado();
    // The chosen queue line's product taken out of the queue; true when taken out. `vazia` says
    // whether the queue is empty afterwards.
    bool apagaSelecionado(bool& vazia);
    virtual void depoisDeEsvaziar() {}

    Database& db_;
    Dialogs& dialogs_;
    Etiquetas etiquetas_;
    QTableWidget* produtos_ = nullptr;
    QTableWidget* fila_ = nullptr;
    QLineEdit* busca_ = nullptr;
    QList<Etiquetas::Produto> listaProdutos_;
    QList<Etiquetas::LinhaFila> listaFila_;
};

// "Ferramentas" > "Etiquetas" > "Folha A4" ("Etiquetas").
class TfrmEtiquetas : public TelaEtiquetasBase {
    Q_OBJECT
public:
    TfrmEtiquetas(Database& db, Dialogs& dialogs, const QString& nomePc, Impressao::Saida& saida,
                  QWidget* parent = nullptr);

    QLineEdit* txtBuscarProd;
    QTableWidget *DBGrid1, *DBGrid2;
    QPushButton *BitBtn1, *btnPosicao, *btnApagarSelecionaddo, *btnImpressao, *btnSair;
    QRadioButton *rbPreco80, *rbCodBarras, *rbEtiquetasA4;
    QButtonGroup* RadioGroup1;

    void Imprimir();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void depoisDeEsvaziar() override;

private:
    void GerarEtiquetas();
    void InformarPosicao();
    void Apagar();
    Impressao::Saida& saida_;
};

// "Ferramentas" > "Etiquetas" > "Impressora Térmica" ("Configurar etiquetas").
class TfrmConfigurarEtiquetas : public TelaEtiquetasBase {
    Q_OBJECT
public:
    // `portas`: the port list (the empty entry first).
    TfrmConfigurarEtiquetas(Database& db, Dialogs& dialogs, const QString& nomePc, const QStringList& portas,
                            QWidget* parent = nullptr);

    QComboBox* cbPorta;
    QRadioButton *rbSimples, *rbTresColunas;
    QButtonGroup* RadioGroup1;
    QPushButton *btnGravar, *btnAdicionarItem, *btnApagarSelecionado, *btnImprimir;
    QLineEdit* txtPesquisa;
    QTableWidget *gridProdutos, *gridEtiquetas;

    void Gravar();
    void Imprimir();

protected:
    void depoisDeEsvaziar() override;

private:
    void Adicionar();
    void Apagar();
    void leConfiguracao();
};

// "Configurações" > "Balança" ("Configurar balança").
class TfrmConfiguraBalanca : public QDialog {
    Q_OBJECT
public:
    TfrmConfiguraBalanca(Dialogs& dialogs, QWidget* parent = nullptr);
    QComboBox *cmbBalanca, *cmbPortaSerial;
    QPushButton* btnSalvar;
    void Salvar();

protected:
    void showEvent(QShowEvent* e) override;

private:
    Dialogs& dialogs_;
};
