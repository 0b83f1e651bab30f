#include "mail/ContaEmail.h"

#include "common/Secrets.h"
#include "db/Database.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace {

constexpr int kSenhaMaxima = 128;
constexpr int kColunaSenha = 255;  // tab_email.senha
constexpr int kColunaEmail = 50;   // tab_email.email

bool hostValido(const QString& host)
{
    static const QRegularExpression re(
        "^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$");
    return host.size() <= 253 && re.match(host).hasMatch();
}

}  // namespace

ContaEmail ContaEmail::le(Database& db, bool abreSenha)
{
    ContaEmail c;
    QSqlQuery q = db.exec("select smtp, porta, email, senha from tab_email limit 1");
    if (!q.next())
        return c;
    c.existe = true;
    c.smtp = q.value(0).toString().trimmed();
    c.porta = q.value(1).toInt();
    c.email = q.value(2).toString().trimmed();
    const QString guardada = q.value(3).toString();
    c.senhaGravada = !guardada.isEmpty();
    if (abreSenha)
        c.senha = Secrets::open(guardada);
    return c;
}

std::optional<ContaEmail::Recusa> ContaEmail::grava(Database& db, const Digitado& d)
{
    const QString smtp = d.smtp.trimmed();
    const QString email = d.email.trimmed();
    if (smtp.isEmpty())
        return Recusa{campoEmail::Smtp, "Informe o servidor SMTP"};
    if (!hostValido(smtp))
        return Recusa{campoEmail::Smtp, "Servidor SMTP inválido: informe só o nome do servidor, sem espaços, "
                                        "sem \"smtp://\" e sem a porta (exemplo: smtp.gmail.com)"};
    bool ok = false;
    const int porta = d.porta.trimmed().toInt(&ok);
    if (!ok || porta < 1 || porta > 65535)
        return Recusa{campoEmail::Porta, "Porta inválida: informe um número de 1 a 65535"};
    if (email.isEmpty() || !isPlainAddress(email))
        return Recusa{campoEmail::Email, "Email inválido: informe um só endereço, como loja@exemplo.com.br"};
    if (email.size() > kColunaEmail)
        return Recusa{campoEmail::Email, QString("O email pode ter no máximo %1 caracteres").arg(kColunaEmail)};
    QString selada;
    if (!d.senha.isEmpty()) {
        if (d.senha.size() > kSenhaMaxima)
            return Recusa{campoEmail::Senha, QString("A senha pode ter no máximo %1 caracteres").arg(kSenhaMaxima)};
        selada = Secrets::seal(d.senha);
        if (selada.size() > kColunaSenha)
            return Recusa{campoEmail::Senha, "A senha é longa demais para ser guardada; use uma senha mais curta"};
    }

    Transaction t(db);
    // Locks the row (or, with none, the table's end): two computers saving at once never make
    // two rows.
    QSqlQuery q = db.exec("select senha from tab_email limit 1 for update");
    const bool existe = q.next();
    if (selada.isEmpty()) {
        const QString guardada = existe ? q.value(0).toString() : QString();
        if (guardada.isEmpty())
            return Recusa{campoEmail::Senha, "Informe a senha do email"};
        // Left untouched, the stored password stays; one kept in clear is sealed now.
        selada = guardada.startsWith("enc:") ? guardada : Secrets::seal(guardada);
    }
    const QVariantMap p{{":pSmtp", smtp}, {":pPorta", porta}, {":pEmail", email}, {":pSenha", selada}};
    if (existe)
        db.exec("update tab_email set smtp = :pSmtp, porta = :pPorta, email = :pEmail, senha = :pSenha", p);
    else
        db.exec("insert into tab_email (smtp, porta, email, senha) values (:pSmtp, :pPorta, :pEmail, :pSenha)", p);
    t.commit();
    return std::nullopt;
}

SmtpAccount ContaEmail::conta(const AjustesEmail& ajustes) const
{
    SmtpAccount a;
    a.host = smtp;
    a.user = email;
    a.password = senha;
    a.fromAddress = email;
    a.caFile = ajustes.cafile;
    a.port = porta;
    if (smtp.compare(ajustes.hostStartTls, Qt::CaseInsensitive) == 0)
        a.port = 587;
    a.security = ajustes.portasSsl.contains(a.port) ? SmtpAccount::Security::ImplicitTls : SmtpAccount::Security::StartTls;
    return a;
}

QString nomeEmitente(Database& db)
{
    return db.scalar("select nome from tab_emitente order by codigo limit 1").toString().trimmed();
}
