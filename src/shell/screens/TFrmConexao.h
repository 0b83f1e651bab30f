#pragma once

#include "db/DbSettings.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// "Conexão com o banco de dados": where this computer finds the shop's database server. The
// settings are written (balcora.conf, mode 0600, the password sealed) only after "Testar conexão"
// succeeded with exactly the values on the screen.
class TFrmConexao : public QDialog {
    Q_OBJECT
public:
    // `atual`: the values shown at first; `motivo`: why the dialog is shown.
    TFrmConexao(const DbSettings& atual, const QString& arquivo, const QString& motivo, QWidget* parent = nullptr);

    DbSettings valores() const;
    void btnTestarClick();
    void btnGravarClick();

    QLineEdit* txtServidor = nullptr;
    QSpinBox* txtPorta = nullptr;
    QLineEdit* txtUsuario = nullptr;
    QLineEdit* txtSenha = nullptr;
    QPushButton* btnTestar = nullptr;
    QPushButton* btnGravar = nullptr;
    QPushButton* btnCancelar = nullptr;
    QLabel* lblMensagem = nullptr;

private:
    void alterado();

    DbSettings base_;
    QString arquivo_;
};
