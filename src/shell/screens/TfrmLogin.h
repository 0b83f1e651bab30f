/*
 * Declares the login dialog, which keeps its database, context, dialogs, mail sender and clock by
 * reference, so the caller's objects must outlive it. The main window runs it modally during
 * start-up and reads encerrar() afterwards to decide whether the program goes on.
 */
#pragma once

#include "shell/Login.h"

#include <QDialog>

class Clock;
class Database;
class Dialogs;
class MailSender;
class QLineEdit;
class QPushButton;
struct AppContext;

// "Tela de Login".
class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    TfrmLogin(Database& db, AppContext& ctx, Dialogs& dialogs, MailSender& mail, const Clock& clock,
              QWidget* parent = nullptr);

    // True when the user left through "Sair (F4)": the program ends.
    bool encerrar() const { return encerrar_; }

    void btnAcessarClick();
    void btnCancelarClick();
    void btnSairClick();
    void btnEsqueciSenhaClick();

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;

private:
    void FormShow();

    Database& db_;
    AppContext& ctx_;
    Dialogs& dialogs_;
    MailSender& mail_;
    const Clock& clock_;
    Login login_;
    // Starts false, so the caller goes on with the program unless the dialog sets it.
    bool encerrar_ = false;
    bool shown_ = false;
    bool saindo_ = false;

    QLineEdit* txtUsuario;
    QLineEdit* txtSenha;
    QPushButton* btnAcessar;
    QPushButton* btnCancelar;
    QPushButton* btnSair;
    QPushButton* btnEsqueciSenha;
};
