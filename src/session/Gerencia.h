#pragma once

#include <QString>
#include <functional>

class Database;
class Dialogs;
struct AppContext;

// The manager authorisation: a screen whose user lacks a flag hands over the pending action
// (what to run and which flag it needs); another user with that flag authorises it once.
class Gerencia {
public:
    struct Autorizador {
        int id = 0;
        QString nome;
        QString login;
    };
    struct AcaoPendente {
        QString nome;   // "Sangria", "Apagar Venda", ...
        QString flag;   // the column of tab_usuario the authorising user must have
        std::function<void(const Autorizador&)> executar;
    };
    enum class Resultado {
        CamposVazios,  // both fields empty: the dialog stays
        Incorretos,    // no such login and password: the dialog stays
        SemPermissao,  // "Usuário sem permissão": the pending action is dropped
        Executada,     // the action ran once
        SemAcao,       // nothing was pending
    };

    Gerencia(Database& db, const AppContext& ctx, Dialogs& dialogs);

    // Who shows the manager dialog for a pending action (the main window's dialog).
    void setSolicitante(std::function<void(AcaoPendente)> solicitante) { solicitante_ = std::move(solicitante); }

    // The one rule for a right: `acao` runs at once when the logged-in user has `flag`
    // (read from the database now, so a right changed meanwhile counts). Otherwise the refusal
    // "Você não tem permissão para <texto>, ..." is shown and the action is handed to the
    // manager dialog as `nome`; it runs later only if a user with `flag` authorises it.
    // Returns true when the action ran now.
    bool exige(const QString& flag, const QString& texto, const QString& nome, std::function<void()> acao);
    // Whether the logged-in user has `flag` now.
    bool temDireito(const QString& flag);

    void Solicita(AcaoPendente acao) { pendente_ = std::move(acao); }
    bool temPendente() const { return static_cast<bool>(pendente_.executar); }
    const AcaoPendente& pendente() const { return pendente_; }

    // "OK" of the dialog. Clears the pending action unless the credentials were missing or wrong.
    Resultado OK(const QString& usuario, const QString& senha);

    // The message a screen shows before opening the dialog, for a right it lacks
    // ("fazer sangria" -> "Você não tem permissão para fazer sangria, pressione OK e entre ...").
    static QString mensagemSemPermissao(const QString& acao);

private:
    Database& db_;
    const AppContext& ctx_;
    Dialogs& dialogs_;
    AcaoPendente pendente_;
    std::function<void(AcaoPendente)> solicitante_;
};
