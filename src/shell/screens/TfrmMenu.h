#pragma once

#include "common/Clock.h"
#include "common/screens/QtDialogs.h"
#include "mail/MailSender.h"
#include "shell/AppContext.h"
#include "shell/MenuPrincipal.h"

#include <QMainWindow>

class QLabel;
class QPushButton;
class QFrame;

// The main window, caption "ZEL": the program's shell and shared context.
class TfrmMenu : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMenu(DbSettings settings, QWidget* parent = nullptr);
    ~TfrmMenu() override;

    // The start-up before the window is shown; false when the program must end.
    bool FormCreate();
    // The end of the program (exit backup prompt); call after the event loop.
    void FormDestroy();

    AppContext& contexto() { return ctx_; }
    MenuPrincipal& logica() { return logica_; }

    void btnSairClick();
    void btnMinimizarClick();
    // The automatic backup run by "Sair" before the program ends; configured in the backup
    // settings, which arrive with the backup screen.
    void BackupAutomatico();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void FormShow();
    void AplicaPermissoes();
    void montaTela();
    QPushButton* botao(const QString& name, const QString& caption);

    AppContext ctx_;
    QtDialogs dialogs_;
    SystemClock clock_;
    CurlMailSender mail_;
    MenuPrincipal logica_;
    bool mostrado_ = false;
    bool saindo_ = false;

public:
    // Controls, by their names.
    QPushButton* btnMinimizar = nullptr;
    QPushButton* btnVendas = nullptr;
    QPushButton* btnClientes = nullptr;
    QPushButton* btnOrcamento = nullptr;
    QPushButton* btnEstoque = nullptr;
    QPushButton* btnProdutos = nullptr;
    QPushButton* btnBackup = nullptr;
    QPushButton* btnSair = nullptr;
    QLabel* Label1 = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* DBImage1 = nullptr;
    QLabel* lblUsuario = nullptr;
    QLabel* lblCargo = nullptr;
    QLabel* lblPC = nullptr;
};
