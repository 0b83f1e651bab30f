#pragma once

#include <QString>

class Database;
class Dialogs;
struct AppContext;

// The login against tab_usuario and what it leaves in the context.
class Login {
public:
    enum class Resultado { Aceito, Recusado, CamposVazios, Inativo };

    Login(Database& db, AppContext& ctx, Dialogs& dialogs);

    // The login name remembered in AcessoSistema.ini ([Login] Usuario) of the current folder.
    QString usuarioLembrado() const;
    // True when tab_usuario has no row (the first user must be created).
    bool semUsuarios();

    // "Acessar (F10)": checks the login name and password (the password against its hash, case
    // ignored), counts failures, refuses inactive users, remembers the login name, fills the
    // context and keeps the user's commission row. Messages go through the dialogs.
    Resultado Acessar(const QString& usuario, const QString& senha);

    // After the third failure "Esqueci  a senha" is offered for the login name typed then.
    bool esqueciSenhaVisivel() const { return esqueciVisivel_; }
    const QString& loginRecuperacao() const { return loginRecuperacao_; }

private:
    void RegistraComissao();

    Database& db_;
    AppContext& ctx_;
    Dialogs& dialogs_;
    bool esqueciVisivel_ = false;
    QString loginRecuperacao_;
};

// The first-user dialog's "Criar Usuário": creates the first user with every right of the shop
// owner. Returns true when the user was created.
namespace PrimeiroUsuario {
bool CriarUsuario(Database& db, Dialogs& dialogs, const QString& nome, const QString& login,
                  const QString& senha, const QString& email);
// The flags the first user gets.
const QStringList& permissoes();
}  // namespace PrimeiroUsuario
