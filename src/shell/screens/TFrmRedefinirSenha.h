#pragma once

#include <QDialog>

class RecuperacaoSenha;
class QLineEdit;
class QPushButton;

// Asks the code that was mailed and the new password.
class TFrmRedefinirSenha : public QDialog {
    Q_OBJECT
public:
    TFrmRedefinirSenha(RecuperacaoSenha& recuperacao, QString login, QWidget* parent = nullptr);
    void btnConfirmarClick();

private:
    RecuperacaoSenha& recuperacao_;
    QString login_;
    QLineEdit* txtCodigo;
    QLineEdit* txtNovaSenha;
    QLineEdit* txtConfirmaSenha;
    QPushButton* btnConfirmar;
    QPushButton* btnCancelar;
};
