#pragma once

#include "common/Clock.h"
#include "common/screens/QtDialogs.h"
#include "mail/MailSender.h"
#include "printing/Seletor.h"
#include "session/AppContext.h"
#include "shell/MenuPrincipal.h"

#include <QHash>
#include <QMainWindow>
#include <functional>
#include <memory>

class Gerencia;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class TFrmGerencia;

// The main window, caption "ZEL": the program's shell and shared context.
class TfrmMenu : public QMainWindow {
    Q_OBJECT
public:
    // `dialogs`: how the window talks to the person (tests pass a scripted one); Qt's by default.
    explicit TfrmMenu(DbSettings settings, QWidget* parent = nullptr, std::unique_ptr<Dialogs> dialogs = nullptr);
    ~TfrmMenu() override;

    // The start-up before the window is shown; false when the program must end.
    bool FormCreate();
    // The end of the program (exit backup prompt); call after the event loop.
    void FormDestroy();

    AppContext& contexto() { return ctx_; }
    MenuPrincipal& logica() { return logica_; }

    // What a menu command does; a command nobody registered stays disabled.
    void registra(const QString& comando, std::function<void()> acao);
    QAction* acao(const QString& comando) const { return acoes_.value(comando); }
    QMenu* menu(const QString& caminho) const { return menus_.value(caminho); }
    // Runs a command as its menu item would (errors are shown).
    void executa(const QString& comando);
    // The manager authorisation shared by every screen, and its dialog.
    Gerencia& gerencia() { return *gerencia_; }
    TFrmGerencia* FrmGerencia = nullptr;
    void AplicaPermissoes();
    // The issuer changed: its data and the logo panel are read again.
    void AtualizaEmitente();
    void MostraLogotipo();
    // The print chooser for the printout `tipo` of the document `chave` (a sale number, a register
    // opening); true when it went out.
    bool Imprime(const QString& tipo, const QString& chave);
    // The printouts the features registered.
    Impressao::Catalogo& catalogo() { return catalogo_; }

    Database& conexao() { return logica_.conexao(); }
    Dialogs& dialogs() { return dialogs_; }
    const Clock& relogio() const { return clock_; }
    class TfrmConfiguracoes* frmConfiguracoes = nullptr;

    void btnSairClick();
    void btnMinimizarClick();
    // The automatic backup run by "Sair" before the program ends (Configurações > Backup).
    void BackupAutomatico();
    // Whether the backup tool may close the program now: not while a modal screen (a sale, a
    // payment, a message) or a long operation is open.
    bool ocupado() const;
    // The channel through which the backup tool asks the program to end (started by FormCreate
    // once the single-instance lock is held); "ok" ends it through the normal exit, without
    // "Sair"'s automatic backup.
    void IniciaCanal();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void FormShow();
    void montaTela();
    void montaMenu();
    void registraComandos();
    bool liberado(const char* flag) const;

    AppContext ctx_;
    std::unique_ptr<Dialogs> dialogsProprio_;
    Dialogs& dialogs_;
    SystemClock clock_;
    CurlMailSender mail_;
    MenuPrincipal logica_;
    bool mostrado_ = false;
    bool saindo_ = false;
    QHash<QString, QAction*> acoes_;
    QHash<QString, std::function<void()>> registrados_;
    QHash<QString, QMenu*> menus_;
    QHash<QString, QPushButton*> botoes_;
    std::unique_ptr<Gerencia> gerencia_;
    Impressao::Catalogo catalogo_;
    QObject* canal_ = nullptr;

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
