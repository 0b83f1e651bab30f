#pragma once

#include "registers/Emitente.h"

#include <QDialog>
#include <functional>

class Database;
class Dialogs;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "Dados do Emitente": the shop itself.
class TfrmCadastroEmitente : public QDialog {
    Q_OBJECT
public:
    // `atualizaTela`: the main window reloads the issuer and its logo after a save or a removal.
    TfrmCadastroEmitente(Database& db, Dialogs& dialogs, std::function<void()> atualizaTela, QWidget* parent = nullptr);

    // "Alterar &Logotipo" with the picture already chosen: copied into the installation's logo
    // folder. False (with a message) when the file is not a picture.
    bool escolheLogotipo(const QString& arquivo);
    void btnGravarClick();
    void btnRemoverLogotipoClick();
    void btnCidadeClick();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void pessoaMudou();
    void mostraLogotipo(const QString& caminho);

    Database& db_;
    Dialogs& dialogs_;
    std::function<void()> atualizaTela_;
    Emitente::Dados dados_;
    QString novoLogotipo_;
    QRadioButton *rbFisica, *rbJuridica;
    QLabel *lblDocumento, *lblIeRg, *imgLogotipo;
    QLineEdit *txtNome, *txtDocumento, *txtIeRg, *txtEndereco, *txtNumero, *txtBairro, *txtComplemento, *txtCep,
        *txtNomeCidade, *txtTelefone;
    QComboBox *lcEstado, *cbRegime;
    QCheckBox* chkMostrarLogotipo;
    QPushButton *btnGravar, *btnCancelar, *btnCidade;
};
