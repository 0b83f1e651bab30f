/*
 * Resets a forgotten password in two calls that share state only through the user's row in
 * tab_usuario. EnviarCodigo compares the typed address with the stored one, saves the hash,
 * deadline and attempt counter of a new six-digit code, and mails the code itself. RedefinirSenha
 * later reads those three columns, tests deadline and counter before the code, and on a match
 * replaces the password and blanks the columns. A null codigo_recuperacao means that no code is
 * pending. Refusals are shown through Dialogs and returned as false.
 */
#include "shell/RecuperacaoSenha.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/IniFile.h"
#include "common/Paths.h"
#include "common/Secrets.h"
#include "db/Database.h"

#include <QSqlQuery>

namespace {

// One text serves a missing, expired, used-up or wrong code, so the message does not tell which
// case occurred.
const char* kCodigoInvalido = "Código inválido ou expirado. Peça um novo código em \"Esqueci  a senha\".";

}  // namespace

RecuperacaoSenha::RecuperacaoSenha(Database& db, Dialogs& dialogs, MailSender& sender, const Clock& clock,
                                   SmtpAccount conta)
    : db_(db), dialogs_(dialogs), sender_(sender), clock_(clock), conta_(std::move(conta))
{
}

SmtpAccount RecuperacaoSenha::contaDaInstalacao()
{
    return SmtpAccount::fromSettings(IniFile(Paths::settingsFile()), "recovery_mail");
}

bool RecuperacaoSenha::EnviarCodigo(const QString& login)
{
    const auto typed = dialogs_.askText("Envio de senha", "Informe seu email cadastrado para receber o código "
                                                          "de redefinição da senha");
    if (!typed)
        return false;
    const QString email = typed->trimmed();

    QSqlQuery q = db_.exec("select * from tab_usuario\nwhere login_usuario = :pLogin", {{":pLogin", login}});
    const bool achou = q.next();
    const QString cadastrado = achou ? q.value("email_usuario").toString().trimmed() : QString();
    if (!achou || cadastrado.isEmpty() || email.isEmpty() || cadastrado.compare(email, Qt::CaseInsensitive) != 0) {
        dialogs_.info("O e-mail informado não confere com o e-mail cadastrado para este usuário");
        return false;
    }
    // Tested before the UPDATE, so a missing mail account leaves an earlier pending code as it
    // was.
    if (!conta_.isConfigured()) {
        dialogs_.warning(QString("A conta de e-mail para recuperação de senha não está configurada "
                                 "(seção [recovery_mail] de %1)")
                             .arg(Paths::settingsFile()));
        return false;
    }
    const QString loginUsuario = q.value("login_usuario").toString();

    auto wait = dialogs_.wait("Aguarde enviando email...");
    const QString codigo = Secrets::randomDigits(6);
    // Saved before the mail goes out, so the code can be used as soon as it arrives. It overwrites
    // an earlier code and restarts the counter at 0. The deadline is 30 * 60 = 1800 seconds ahead:
    // a code asked for at 14:00 is valid until 14:30.
    db_.exec("UPDATE tab_usuario SET codigo_recuperacao = :pHash, validade_codigo = :pValidade, "
             "tentativas_codigo = 0 WHERE login_usuario = :pLogin",
             {{":pHash", Secrets::hashSecret(codigo)},
              {":pValidade", clock_.now().addSecs(kValidadeMinutos * 60)},
              {":pLogin", login}});

    QString nomeEmitente;
    // Without an issuer row the sender name stays empty and the mail is still sent.
    QSqlQuery e = db_.exec("select nome from tab_emitente limit 1");
    if (e.next())
        nomeEmitente = e.value(0).toString();

    MailMessage m;
    m.fromName = nomeEmitente;
    m.fromAddress = conta_.fromAddress;
    m.replyTo = conta_.fromAddress;
    m.to = email;
    m.subject = "Código para redefinir a senha de acesso ao Sistema Quorvin";
    m.htmlBody = QString("<html><body>"
                         "<p>Foi pedida a redefinição da senha de acesso ao sistema.</p>"
                         "<table>"
                         "<tr><td>Usuario:</td><td>%1</td></tr>"
                         "<tr><td>Código:</td><td><b>%2</b></td></tr>"
                         "</table>"
                         "<p>O código vale por %3 minutos. Se não foi você quem pediu, ignore esta mensagem.</p>"
                         "<br></body></html>")
                     .arg(loginUsuario.toHtmlEscaped(), codigo)
                     .arg(kValidadeMinutos);
    try {
        sender_.send(conta_, m);
    } catch (const MailError& err) {
        // The code never reached the user, so it is removed from the row. The wait object is
        // released before the message is shown.
        limpaCodigo(login);
        wait.reset();
        if (err.stage() == MailError::Stage::Connect)
            dialogs_.warning("Erro na conexão ou autenticação: " + err.text());
        else
            dialogs_.info("Erro ao enviar o código de redefinição da senha: " + err.text());
        return false;
    }
    wait.reset();
    dialogs_.info("Código enviado com sucesso ao seu email, caso não esteja em sua Caixa de Entrada, "
                  "verifique no Spam");
    return true;
}

bool RecuperacaoSenha::RedefinirSenha(const QString& login, const QString& codigo, const QString& novaSenha,
                                      const QString& confirmacao)
{
    if (novaSenha.isEmpty()) {
        dialogs_.info("Informe a nova senha");
        return false;
    }
    // Upper and lower case count as equal here: "abc1" confirms "ABC1".
    if (novaSenha.toUpper() != confirmacao.toUpper()) {
        dialogs_.info("A confirmação não confere com a nova senha");
        return false;
    }
    QSqlQuery q = db_.exec("SELECT codigo_recuperacao, validade_codigo, tentativas_codigo FROM tab_usuario "
                           "WHERE login_usuario = :pLogin",
                           {{":pLogin", login}});
    // No row and a null hash both mean that there is nothing to check the code against.
    if (!q.next() || q.value(0).isNull()) {
        dialogs_.info(kCodigoInvalido);
        return false;
    }
    const QString hash = q.value(0).toString();
    const QDateTime validade = q.value(1).toDateTime();
    const int tentativas = q.value(2).toInt();
    // The deadline itself still counts as valid, since only an earlier one is refused. With
    // kTentativas at 5, five wrong codes bring the counter from 0 to 5, and the sixth call is
    // refused here even with the right code. Clearing the row sends later calls to the null test
    // above until a new code is requested.
    if (!validade.isValid() || validade < clock_.now() || tentativas >= kTentativas) {
        limpaCodigo(login);
        dialogs_.info(kCodigoInvalido);
        return false;
    }
    if (!Secrets::verifySecret(hash, codigo.trimmed())) {
        // Added up in SQL from the stored value, so the count survives closing the dialog or
        // restarting the program.
        db_.exec("UPDATE tab_usuario SET tentativas_codigo = tentativas_codigo + 1 WHERE login_usuario = :pLogin",
                 {{":pLogin", login}});
        dialogs_.info(kCodigoInvalido);
        return false;
    }
    // One statement sets the password and removes the code, so a code that worked cannot be used a
    // second time.
    db_.exec("UPDATE tab_usuario SET senha_usuario = :pSenha, codigo_recuperacao = NULL, validade_codigo = NULL, "
             "tentativas_codigo = NULL WHERE login_usuario = :pLogin",
             {{":pSenha", Secrets::hashPassword(novaSenha)}, {":pLogin", login}});
    dialogs_.info("Senha alterada com sucesso");
    return true;
}

void RecuperacaoSenha::limpaCodigo(const QString& login)
{
    db_.exec("UPDATE tab_usuario SET codigo_recuperacao = NULL, validade_codigo = NULL, tentativas_codigo = NULL "
             "WHERE login_usuario = :pLogin",
             {{":pLogin", login}});
}
