#pragma once

#include "fiscal/config/Ajustes.h"

#include <QDialog>
#include <QHash>

class Database;
class Dialogs;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// The configuration of one document kind: "Configurações da NFE" and "Configurações da NFC-e".
// Opened on the stored row (an empty table shows an empty new row) with the accountant's
// document of contador.ini. "Salvar" checks and stores the row and contador.ini together and
// shows the row again as stored; "Cancelar" shows the stored row again; "Sair" closes.
class TFrmConfigDocumento : public QDialog {
    Q_OBJECT
public:
    TFrmConfigDocumento(Database& db, Dialogs& dialogs, fiscal::Modelo modelo, QWidget* parent = nullptr);

    void btnSalvarClick();
    void btnCancelarClick();
    // What the fields hold now, as it would be stored.
    fiscal::ajustes::Documento campos() const;

private:
    void carrega();
    void mostra(const fiscal::ajustes::Documento& d);

    Database& db_;
    Dialogs& dialogs_;
    fiscal::Modelo modelo_;
    QLineEdit *txtNumeroHomologacao, *txtSerieHomologacao, *txtNumeroProducao, *txtSerieProducao;
    QLineEdit *txtLargura = nullptr, *txtIdCsc = nullptr, *txtTokenCsc = nullptr;
    QLineEdit* txtCnpjContador;
    QRadioButton *rbHomologacao, *rbProducao, *rbSelecionarImpressora, *rbImprimirDireto;
    QPlainTextEdit* memoMensagem;
    QPushButton *btnSalvar, *btnCancelar, *btnSair;
    QHash<QString, QWidget*> porCampo_;  // the checked fields by caption
};
