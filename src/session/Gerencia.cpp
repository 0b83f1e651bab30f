/*
 * Decides whether an action may run now or must wait for another user's authorisation. exige
 * checks the logged-in user's flag and either runs the action or wraps it as a pending one for the
 * manager dialog; OK then checks the typed credentials against the stored password and runs what
 * is pending. Solicita holds a single action, so a new request replaces the previous one.
 */
#include "session/Gerencia.h"

#include "common/Dialogs.h"
#include "common/Secrets.h"
#include "db/Database.h"
#include "session/AppContext.h"
#include "session/Usuarios.h"

#include <QSqlQuery>

Gerencia::Gerencia(Database& db, const AppContext& ctx, Dialogs& dialogs) : db_(db), ctx_(ctx), dialogs_(dialogs) {}

bool Gerencia::temDireito(const QString& flag)
{
    // With no user logged in the database is not queried, and a flag missing from
    // Permissoes::flags() counts as not granted.
    return ctx_.COD_USUARIO > 0 && Permissoes::Carrega(db_, ctx_.COD_USUARIO).value(flag, false);
}

bool Gerencia::exige(const QString& flag, const QString& texto, const QString& nome, std::function<void()> acao)
{
    if (temDireito(flag)) {
        acao();
        return true;
    }
    dialogs_.info(mensagemSemPermissao(texto));
    AcaoPendente pendente{nome, flag, [acao = std::move(acao)](const Autorizador&) { acao(); }};
    if (solicitante_)
        solicitante_(std::move(pendente));
    else
        Solicita(std::move(pendente));
    return false;
}

QString Gerencia::mensagemSemPermissao(const QString& acao)
{
    return QString("Você não tem permissão para %1, pressione OK e entre com um usuario e senha com permissão").arg(acao);
}

Gerencia::Resultado Gerencia::OK(const QString& usuario, const QString& senha)
{
    if (usuario.isEmpty() && senha.isEmpty()) {
        dialogs_.info("Usuário e/ou senha não informados");
        return Resultado::CamposVazios;
    }
    QSqlQuery q = db_.exec("select * from tab_usuario\nwhere login_usuario = :pUsuario", {{":pUsuario", usuario}});
    if (!q.next() || senha.isEmpty() || !Secrets::verifyPassword(q.value("senha_usuario").toString(), senha)) {
        dialogs_.info("Usuário e/ou senha incorretos ou não informado");
        return Resultado::Incorretos;
    }
    // Taken out before it runs: the action cannot run twice, and a new request it makes itself is
    // not wiped afterwards. A refusal for lack of permission drops it too.
    AcaoPendente acao = std::move(pendente_);
    pendente_ = {};
    if (!acao.executar)
        return Resultado::SemAcao;
    if (q.value(acao.flag).toInt() == 0 || q.value("usuario_inativo").toInt() != 0) {
        dialogs_.info("Usuário sem permissão");
        return Resultado::SemPermissao;
    }
    acao.executar({q.value("id_usuario").toInt(), q.value("nome_usuario").toString(), q.value("login_usuario").toString()});
    return Resultado::Executada;
}
