#include "shell/Conexao.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/Secrets.h"
#include "db/Database.h"
#include "db/PreparacaoServidor.h"
#include "db/Schema.h"

#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>
#include <QUuid>

namespace Conexao {

namespace {

QString servidor(const DbSettings& s)
{
    return s.socket.isEmpty() ? QString("%1 (porta %2)").arg(s.host).arg(s.port) : s.host;
}

// What a failed login means, in the words of the dialog.
QString falhaLogin(const DbSettings& s, const DbError& e)
{
    switch (e.nativeCode()) {
    case 1045:
        return QString("O servidor %1 recusou o usuário %2 ou a senha.").arg(servidor(s), s.user);
    case 1130:
        return QString("O servidor %1 não aceita o usuário %2 a partir deste computador: este endereço está fora da "
                       "rede da loja que o servidor permite.")
            .arg(servidor(s), s.user);
    case 2002:
    case 2003:
    case 2005:
    case 2006:
    case 2013:
        return QString("O servidor %1 não responde: confira o endereço e a porta, e se o MariaDB está em execução nele.")
            .arg(servidor(s));
    default:
        return e.text();
    }
}

bool falhaDeConexao(int codigo)
{
    return codigo == 1045 || codigo == 1130 || codigo == 2002 || codigo == 2003 || codigo == 2005 || codigo == 2006 ||
           codigo == 2013;
}

}  // namespace

Teste Testa(const DbSettings& s)
{
    Teste t;
    Database srv(s, "teste-conexao-" + QUuid::createUuid().toString(QUuid::Id128), Database::Target::ServerOnly);
    try {
        srv.open();
    } catch (const DbError& e) {
        t.mensagem = falhaLogin(s, e);
        return t;
    }
    try {
        // The rights of the account the server took this login for, on the server and per database.
        const QString conta = srv.scalar("SELECT CONCAT('''', SUBSTRING_INDEX(CURRENT_USER(), '@', 1), '''@''', "
                                         "SUBSTRING_INDEX(CURRENT_USER(), '@', -1), '''')")
                                  .toString();
        QSet<QString> globais;
        QSqlQuery g = srv.exec("SELECT PRIVILEGE_TYPE FROM information_schema.USER_PRIVILEGES WHERE GRANTEE = :pConta",
                               {{":pConta", conta}});
        while (g.next())
            globais.insert(g.value(0).toString());
        QHash<QString, QSet<QString>> porBanco;
        QSqlQuery b = srv.exec("SELECT TABLE_SCHEMA, PRIVILEGE_TYPE FROM information_schema.SCHEMA_PRIVILEGES "
                               "WHERE GRANTEE = :pConta",
                               {{":pConta", conta}});
        while (b.next()) {
            QString banco = b.value(0).toString();
            banco.replace("\\_", "_");
            porBanco[banco].insert(b.value(1).toString());
        }
        for (const QString& banco : {s.database, s.emptyDatabase}) {
            QStringList faltam;
            for (const QString& p : PreparacaoServidor::privilegios())
                if (!globais.contains(p) && !porBanco.value(banco).contains(p) && !porBanco.value("%").contains(p))
                    faltam << p;
            if (!faltam.isEmpty()) {
                t.mensagem = QString("O usuário %1 não tem no servidor %2 as permissões de que o programa precisa no "
                                     "banco %3 (faltam: %4).")
                                 .arg(s.user, servidor(s), banco, faltam.join(", "));
                return t;
            }
        }

        // A database of the same name that another program made is never used.
        const QVariantMap nome{{":pNome", s.database}};
        QSqlQuery sc = srv.exec("SELECT SCHEMA_COMMENT FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = :pNome", nome);
        if (!sc.next()) {
            t.ok = true;
            t.mensagem = QString("Conexão bem-sucedida com o servidor %1. O banco %2 ainda não existe nele: será criado "
                                 "na primeira abertura do programa.")
                             .arg(servidor(s), s.database);
            return t;
        }
        QStringList tabelas;
        QSqlQuery tq = srv.exec("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = :pNome "
                                "ORDER BY TABLE_NAME",
                                nome);
        while (tq.next())
            tabelas << tq.value(0).toString();
        const QStringList nossas = Schema::tableNames();
        bool algumaNossa = false;
        for (const QString& n : tabelas)
            algumaNossa = algumaNossa || nossas.contains(n, Qt::CaseInsensitive);
        if (!tabelas.isEmpty() && !algumaNossa) {
            t.mensagem = QString("O banco %1 do servidor %2 é de outro programa (tabelas %3): o Balcora não o usa. "
                                 "Use o servidor da loja preparado para o Balcora.")
                             .arg(s.database, servidor(s), QStringList(tabelas.mid(0, 3)).join(", ") +
                                                                (tabelas.size() > 3 ? ", ..." : ""));
            return t;
        }
    } catch (const BalcoraError& e) {
        t.mensagem = e.text();
        return t;
    }
    t.ok = true;
    t.mensagem = QString("Conexão bem-sucedida com o servidor %1, banco %2.").arg(servidor(s), s.database);
    return t;
}

void Grava(const DbSettings& s, const QString& arquivo)
{
    IniFile conf(arquivo, IniFile::Privacy::OwnerOnly);
    conf.writeString("database", "host", s.host);
    conf.writeString("database", "port", QString::number(s.port));
    conf.writeString("database", "socket", s.socket);
    conf.writeString("database", "user", s.user);
    conf.writeString("database", "password", Secrets::seal(s.password));
}

bool PrecisaConfigurar(const QString& arquivo, const DbSettings& s, QString* motivo)
{
    if (!QFileInfo::exists(arquivo)) {
        *motivo = "Este computador ainda não sabe onde está o banco de dados da loja: informe o servidor, o usuário e a "
                  "senha, e teste a conexão.";
        return true;
    }
    Database srv(s, "sonda-" + QUuid::createUuid().toString(QUuid::Id128), Database::Target::ServerOnly);
    try {
        srv.open();
    } catch (const DbError& e) {
        if (!falhaDeConexao(e.nativeCode()))
            return false;
        *motivo = falhaLogin(s, e);
        return true;
    }
    return false;
}

bool SugereUsuarioProprio(const DbSettings& s, const QString& arquivo, Dialogs& dialogs)
{
    if (s.user.compare("root", Qt::CaseInsensitive) != 0)
        return false;
    IniFile conf(arquivo, IniFile::Privacy::OwnerOnly);
    if (!conf.readString("avisos", "usuario_root").isEmpty())
        return false;
    dialogs.message("Este computador se conecta ao banco de dados como root, o administrador do servidor: a senha "
                    "dele fica nas configurações de cada caixa.\n"
                    "No servidor da loja, rode \"sudo balcora --prepare-server\" com a rede da loja (por exemplo "
                    "192.168.0.0/24): ele cria o usuário balcora, só com as permissões do programa. Depois, em cada "
                    "caixa, \"balcora --conexao\" pede o usuário e a senha novos.",
                    MessageIcon::Information, QString());
    conf.writeString("avisos", "usuario_root", "1");
    return true;
}

}  // namespace Conexao
