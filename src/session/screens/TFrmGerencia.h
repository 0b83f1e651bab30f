#pragma once

#include "session/Gerencia.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

// "Gerenciamento": another user authorises the pending action. Created once and reused; shown
// without blocking the main window, or modal over a modal screen that asked (the till).
class TFrmGerencia : public QDialog {
    Q_OBJECT
public:
    TFrmGerencia(Gerencia& gerencia, QWidget* parent = nullptr);
    // Records the pending action and shows the dialog with empty fields.
    void Solicita(Gerencia::AcaoPendente acao);
    void btnOKClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    Gerencia& gerencia_;
    QLineEdit* txtUsuario;
    QLineEdit* txtSenha;
    QPushButton* btnOK;
    QPushButton* btnSair;
};
