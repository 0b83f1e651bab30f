#pragma once

#include "db/Database.h"
#include "db/Schema.h"

#include <QLockFile>
#include <functional>
#include <memory>

class Clock;
class Dialogs;
struct AppContext;

// The start-up and the end of the main program, apart from its window: the single instance, the
// database (found, created, completed or upgraded), the installation files, the login, the
// issuer, the cash-register name and the exit backup.
class MenuPrincipal {
public:
    enum class Inicio {
        Encerrar,    // end the program now (second instance, no server, exit from the login)
        SemConexao,  // the window is shown without a logged-in user
        Pronto,
    };
    enum class Banco { Criado, Completado, Atualizado };

    MenuPrincipal(AppContext& ctx, Dialogs& dialogs, const Clock& clock, DbSettings settings);
    ~MenuPrincipal();

    // The message shown by a second instance.
    static QString mensagemSegundaInstancia();

    // Runs while the main window is built. `mostraLogin` shows the login dialog modally and
    // returns false when the user chose to end the program there.
    Inicio FormCreate(const std::function<bool()>& mostraLogin);
    // Runs when the main window is first shown.
    void FormShow();
    // Runs when the main window goes away: the exit backup prompt.
    void FormDestroy();

    // Without a window (balcora --init-database): opens the server, creates or completes the
    // database, or applies the start-up upgrade. Throws BalcoraError.
    Banco PreparaBanco();

    // Single instance: the lock file of the installation folder.
    bool AdquireInstancia();

    Database& conexao() { return conexao_; }
    Database& servidor() { return servidor_; }
    // "Versão: " followed by the installed version.
    QString textoVersao() const;

    // Steps of the start-up.
    void CarregaEmitente();
    void CarregaPermissoes();
    void CarregaLogotipoArquivo();
    void RegistraCaixa();
    // Components configured from the database when the window is shown; filled in as the fiscal
    // documents, the shop's mail and the scale arrive.
    void ConfiguraComponentesFiscais();
    void ConfiguraEmail();
    void ConfiguraBalanca();
    // The scale's set-up from "balanca.ini", given by the features.
    std::function<void()> AjustaBalanca;

private:
    void AbreConexao();
    void CaminhoAtualizacao();

    AppContext& ctx_;
    Dialogs& dialogs_;
    const Clock& clock_;
    Database servidor_;  // server level, no database: used to create the databases
    Database conexao_;   // the shared connection
    std::unique_ptr<QLockFile> lock_;
};
