#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <functional>

class Dialogs;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

// A register of plain names (job roles, cash registers): a grid, one field and the buttons
// New, Change, Save, Cancel, Delete and Exit with their enabling rules. A double click chooses
// a name and closes.
class TfrmCadastroNomes : public QDialog {
    Q_OBJECT
public:
    struct Fonte {
        std::function<QList<QPair<QString, QString>>()> lista;  // (key, name), in order
        std::function<void(const QString& chave, const QString& nome)> grava;  // empty key: a new name
        std::function<void(const QString& chave)> exclui;
    };
    struct Textos {
        QString objeto;      // objectName of the screen
        QString titulo;      // caption
        QString coluna;      // grid heading
        QString rotulo;      // the field's label
        QString novo;        // the New button's caption
        int tamanho = 55;    // characters of a name
    };

    TfrmCadastroNomes(Dialogs& dialogs, Fonte fonte, Textos textos, QWidget* parent = nullptr);
    QString escolhido() const { return escolhido_; }

    void btnNovoClick();
    void btnAlterarClick();
    void btnGravarClick();
    void btnExcluirClick();
    void btnCancelarClick();

private:
    void recarrega();
    void editando(bool sim);
    QString chaveAtual() const;

    Dialogs& dialogs_;
    Fonte fonte_;
    QString escolhido_;
    bool editando_ = false;
    QString chaveEdicao_;  // empty while adding
    QStandardItemModel* model_;
    QTableView* grdNomes;
    QLineEdit* txtNome;
    QPushButton* btnNovo;
    QPushButton* btnGravar;
    QPushButton* btnAlterar;
    QPushButton* btnExcluir;
    QPushButton* btnCancelar;
    QPushButton* btnSair;
};
