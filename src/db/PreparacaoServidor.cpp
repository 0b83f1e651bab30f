/*
 * Prepares a MariaDB server and this computer's settings for a group of tills. The request is
 * checked first; an administrator connection then creates the databases, one account for localhost
 * and one for the network range, and their rights. Both accounts get the same password, which is
 * also returned to the caller and stored sealed in the settings file. That file is written last,
 * after the server has accepted the account. The steps compare what exists with what is wanted and
 * act on the difference, collecting changes in feito and work left to a person in avisos.
 */
#include "db/PreparacaoServidor.h"

#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/Secrets.h"
#include "db/Database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QUuid>

namespace PreparacaoServidor {

namespace {

// In a database name of GRANT, "_" and "%" are wildcards: the grant names this one database only.
QString nomeDeGrant(const QString& banco)
{
    // For example, banco_vazio becomes banco\_vazio. The rights lookup in prepara needs this same
    // escaped form, because the server lists a grant under the pattern it was given. "%" needs no
    // escape here, as confereNome refuses it.
    QString n = banco;
    n.replace('_', "\\_");
    return n;
}

// The quoted form serves two uses: as the account in CREATE USER, ALTER USER and GRANT, and as the
// text compared with GRANTEE, which the server also shows with its quotes.
QString conta(const QString& usuario, const QString& host)
{
    // Both were checked: the user name by confereNome, the host built by hostDaRede.
    return QString("'%1'@'%2'").arg(usuario, host);
}

// True when networking is off or the server is bound to a loopback address. If the second query
// fails, bind stays empty and the first answer still counts; an empty bind alone is not taken as
// local.
bool soLocal(Database& admin, QString* bind)
{
    bool semRede = false;
    try {
        semRede = admin.scalar("SELECT @@skip_networking").toInt() != 0;
        *bind = admin.scalar("SELECT @@bind_address").toString().trimmed();
    } catch (const DbError&) {
        // A server without the variable listens wherever its configuration says.
    }
    static const QStringList loopback{"127.0.0.1", "localhost", "::1"};
    return semRede || loopback.contains(*bind);
}

// prepara compares this text byte for byte with the file on disk, so a change here, even in a
// comment line, makes an existing file count as different and be rewritten.
const char* kConfigRede =
    "# Written by balcora --prepare-server: the shop's tills connect to this server over the network.\n"
    "# Only the accounts allowed from the shop's network range can log in from there.\n"
    "[mariadbd]\n"
    "skip-networking = 0\n"
    "bind-address = 0.0.0.0\n";

// "a.b.c.d" as a number; false when it is not four numbers from 0 to 255.
bool ipv4(const QString& texto, quint32* valor)
{
    // At most three digits per part, so toInt below cannot overflow; 256 to 999 pass the pattern
    // and are refused by the range test.
    static const QRegularExpression forma("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$");
    const QRegularExpressionMatch m = forma.match(texto);
    if (!m.hasMatch())
        return false;
    quint32 v = 0;
    for (int i = 1; i <= 4; ++i) {
        const int b = m.captured(i).toInt();
        if (b > 255)
            return false;
        v = (v << 8) | quint32(b);
    }
    *valor = v;
    return true;
}

QString textoIpv4(quint32 v)
{
    return QString("%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 0xFF).arg((v >> 8) & 0xFF).arg(v & 0xFF);
}

}  // namespace

// prepara looks these names up in the PRIVILEGE_TYPE values the server reports, so they must be
// spelled as the server spells them; a different spelling would look missing on each run and be
// granted again.
const QStringList& privilegios()
{
    static const QStringList lista = {
        "SELECT", "INSERT", "UPDATE", "DELETE",                           // the work of every screen
        "CREATE", "DROP", "ALTER", "INDEX", "REFERENCES",                 // creation, upgrade, restore
        "CREATE VIEW", "SHOW VIEW",                                       // the views; their backup
        "CREATE TEMPORARY TABLES", "LOCK TABLES",                         // reports; the restore's locks
        "TRIGGER", "EXECUTE", "CREATE ROUTINE", "ALTER ROUTINE",          // a backup that carries them
    };
    return lista;
}

QString hostDaRede(const QString& rede)
{
    const QString texto = rede.trimmed();
    const QString erro = QString("A rede \"%1\" não é válida: informe o endereço da rede da loja e a máscara, "
                                 "por exemplo 192.168.0.0/24 ou 192.168.0.0/255.255.255.0.")
                             .arg(texto);
    const QStringList partes = texto.split('/');
    if (partes.size() != 2)
        throw BalcoraError(erro);
    quint32 a = 0;
    if (!ipv4(partes[0], &a))
        throw BalcoraError(erro);
    // A plain number is the prefix itself; other text must be a dotted mask.
    int prefixo = -1;
    bool ok = false;
    const int n = partes[1].toInt(&ok);
    if (ok && !partes[1].contains('.')) {
        prefixo = n;
    } else {
        quint32 mascara = 0;
        if (!ipv4(partes[1], &mascara))
            throw BalcoraError(erro);
        const int uns = qPopulationCount(mascara);
        // A mask is a run of ones from the left.
        if (uns != 0 && mascara != (0xFFFFFFFFu << (32 - uns)))
            throw BalcoraError(erro);
        prefixo = uns;
    }
    if (prefixo < 8 || prefixo > 32)
        throw BalcoraError(QString("A rede \"%1\" é larga demais ou inválida: a máscara vai de /8 a /32.").arg(texto));
    const quint32 m = prefixo == 32 ? 0xFFFFFFFFu : (0xFFFFFFFFu << (32 - prefixo));
    if ((a & ~m) != 0)
        throw BalcoraError(QString("A rede \"%1\" não é válida: o endereço da rede é %2/%3.")
                               .arg(texto, textoIpv4(a & m))
                               .arg(prefixo));
    return QString("%1/%2").arg(textoIpv4(a), textoIpv4(m));
}

// These names are placed directly in statement text, between quotes or backticks, where a bound
// parameter cannot stand. A name such as loja-1 is refused for its hyphen. oQue is the word the
// message uses for the thing being named.
void confereNome(const QString& nome, const QString& oQue)
{
    static const QRegularExpression valido("^[A-Za-z0-9_]{1,32}$");
    if (!valido.match(nome).hasMatch())
        throw BalcoraError(QString("O nome do %1 \"%2\" não é válido: use de 1 a 32 letras, números ou _.").arg(oQue, nome));
}

Resultado prepara(const Pedido& p)
{
    // All checks on the request, the network range included, come before the connection is opened,
    // so a bad request leaves the server untouched.
    confereNome(p.usuario, "usuário");
    confereNome(p.banco, "banco");
    confereNome(p.bancoVazio, "banco");
    // The steps below may change this account's password, which must not happen to the
    // administrator's.
    if (p.usuario.compare("root", Qt::CaseInsensitive) == 0)
        throw BalcoraError("O usuário do programa não pode ser o root do servidor.");
    Resultado r;
    r.hostRede = hostDaRede(p.rede);
    const QStringList hosts{QStringLiteral("localhost"), r.hostRede};

    // Connects without choosing a database, since the two may not exist yet. The random suffix
    // gives each run its own connection name.
    Database admin(p.admin, "prepara-servidor-" + QUuid::createUuid().toString(QUuid::Id128),
                   Database::Target::ServerOnly);
    admin.open();

    for (const QString& banco : {p.banco, p.bancoVazio}) {
        // Checked first so that feito names only a database this run creates; IF NOT EXISTS alone
        // would not tell.
        if (!admin.hasRow("SELECT 1 FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = :pNome", {{":pNome", banco}})) {
            admin.exec(QString("CREATE DATABASE IF NOT EXISTS `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci").arg(banco));
            r.feito << QString("banco de dados %1 criado").arg(banco);
        }
    }

    // The password: the one typed, else the one this computer already uses for the account, else
    // a new one (only for an account that does not exist yet: the tills would lose theirs).
    const QVariantMap existe{{":pUsuario", p.usuario}};
    // The host is left out on purpose: an account of this name under another host is enough to
    // stop a new password from being generated.
    const bool contaExiste =
        admin.hasRow("SELECT 1 FROM mysql.global_priv WHERE User = :pUsuario LIMIT 1", existe);
    QString senha = p.senha;
    if (senha.isEmpty() && !p.arquivoConfig.isEmpty() && QFileInfo::exists(p.arquivoConfig)) {
        const DbSettings atual = DbSettings::fromFile(p.arquivoConfig);
        // A password stored for another user, such as root, says nothing about this account.
        if (atual.user == p.usuario)
            senha = atual.password;
    }
    if (senha.isEmpty()) {
        if (contaExiste)
            throw BalcoraError(QString("O usuário %1 já existe no servidor e a senha dele não está nas configurações "
                                       "deste computador: digite a senha (a atual, ou uma nova para todos os caixas).")
                                   .arg(p.usuario));
        senha = Secrets::randomToken(20);
        r.senhaGerada = true;
    }
    r.senha = senha;
    // Only the password's hash reaches the server (mysql_native_password: "*" and the hex of
    // SHA1(SHA1(password))), so the password itself is in no statement the server could log.
    const QByteArray sha1 = QCryptographicHash::hash(senha.toUtf8(), QCryptographicHash::Sha1);
    // The result is "*" and 40 hex digits. Upper case matters because the text is compared below
    // with the one the server keeps.
    const QString hash =
        "*" + QString::fromLatin1(QCryptographicHash::hash(sha1, QCryptographicHash::Sha1).toHex().toUpper());

    // To the server, the same user under two hosts is two accounts, each with its own password and
    // rights. Each is created, given the new password or left alone independently, so a run can
    // add just the missing one.
    for (const QString& host : hosts) {
        const QVariantMap chave{{":pUsuario", p.usuario}, {":pHost", host}};
        QSqlQuery q = admin.exec("SELECT JSON_VALUE(Priv, '$.authentication_string') FROM mysql.global_priv "
                                 "WHERE User = :pUsuario AND Host = :pHost",
                                 chave);
        if (!q.next()) {
            admin.exec(QString("CREATE USER %1 IDENTIFIED BY PASSWORD '%2'").arg(conta(p.usuario, host), hash));
            r.feito << QString("usuário %1 criado").arg(conta(p.usuario, host));
        } else if (q.value(0).toString() != hash) {
            admin.exec(QString("ALTER USER %1 IDENTIFIED BY PASSWORD '%2'").arg(conta(p.usuario, host), hash));
            r.feito << QString("senha do usuário %1 trocada").arg(conta(p.usuario, host));
        }
        for (const QString& banco : {p.banco, p.bancoVazio}) {
            // Rights already held on this database are subtracted from the wanted list, so GRANT
            // names only the missing ones. With all of them present there is no statement and no
            // line in feito. Additional rights are not revoked.
            QSet<QString> tem;
            QSqlQuery g = admin.exec("SELECT PRIVILEGE_TYPE FROM information_schema.SCHEMA_PRIVILEGES "
                                     "WHERE GRANTEE = :pConta AND TABLE_SCHEMA = :pBanco",
                                     {{":pConta", conta(p.usuario, host)}, {":pBanco", nomeDeGrant(banco)}});
            while (g.next())
                tem.insert(g.value(0).toString());
            QStringList faltam;
            for (const QString& d : privilegios())
                if (!tem.contains(d))
                    faltam << d;
            if (faltam.isEmpty())
                continue;
            admin.exec(QString("GRANT %1 ON `%2`.* TO %3").arg(faltam.join(", "), nomeDeGrant(banco), conta(p.usuario, host)));
            r.feito << QString("permissões de %1 no banco %2: %3").arg(conta(p.usuario, host), banco, faltam.join(", "));
        }
    }

    // The server must listen beyond this computer for the tills to reach it.
    QString bind;
    if (soLocal(admin, &bind)) {
        bool escrito = false;
        if (!p.pastaConfigServidor.isEmpty() && QFileInfo(p.pastaConfigServidor).isDir()) {
            const QString arquivo = QDir(p.pastaConfigServidor).filePath("60-balcora.cnf");
            QFile f(arquivo);
            // An equal file means an earlier run wrote it but the running server has not taken it
            // up, so only the restart notice is due.
            const bool igual = f.open(QIODevice::ReadOnly) && f.readAll() == kConfigRede;
            f.close();
            if (igual) {
                escrito = true;
            } else if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(kConfigRede) > 0) {
                f.close();
                escrito = true;
                r.feito << QString("%1 gravado: o servidor atende a rede").arg(arquivo);
            }
        }
        // The test asks the running server, so this notice comes back on each run until a restart
        // takes effect. Without a usable folder, or when the file cannot be written, the person is
        // told what to set by hand.
        r.avisos << (escrito ? QString("Reinicie o MariaDB para que ele atenda a rede da loja: systemctl restart mariadb")
                             : QString("O MariaDB só atende este computador (bind-address=%1): ponha bind-address = 0.0.0.0 "
                                       "na seção [mariadbd] da configuração dele e reinicie-o.")
                                   .arg(bind.isEmpty() ? QStringLiteral("skip-networking") : bind));
    }

    // This computer's settings: the new account, the password sealed.
    if (!p.arquivoConfig.isEmpty()) {
        // Without a file the defaults apply; their empty password differs from senha, which is
        // never empty here, so the password is written.
        const DbSettings atual = QFileInfo::exists(p.arquivoConfig) ? DbSettings::fromFile(p.arquivoConfig) : DbSettings{};
        IniFile conf(p.arquivoConfig, IniFile::Privacy::OwnerOnly);
        bool mudou = false;
        // Writes a key only when its text differs, so an unchanged file is neither rewritten nor
        // reported.
        const auto grava = [&](const char* chave, const QString& valor) {
            if (conf.readString("database", chave) == valor)
                return;
            conf.writeString("database", chave, valor);
            mudou = true;
        };
        grava("host", p.admin.host);
        grava("port", QString::number(p.admin.port));
        grava("socket", p.admin.socket);
        grava("user", p.usuario);
        // The comparison uses the opened password rather than the stored text. A correct password
        // lacking the "enc:" prefix is still written again, this time sealed.
        if (atual.password != senha || !conf.readString("database", "password").startsWith("enc:")) {
            conf.writeString("database", "password", Secrets::seal(senha));
            mudou = true;
        }
        grava("name", p.banco);
        grava("empty_name", p.bancoVazio);
        if (mudou)
            r.feito << QString("%1 gravado com o usuário %2").arg(p.arquivoConfig, p.usuario);
    }
    return r;
}

}  // namespace PreparacaoServidor
