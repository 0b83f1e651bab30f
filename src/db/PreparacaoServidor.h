#pragma once

#include "db/DbSettings.h"

#include <QString>
#include <QStringList>

// The shop's database server made ready for the tills (balcora --prepare-server): the databases,
// the program's own account with only the rights the program needs on them, reachable from this
// computer and from the shop's network range, and this computer's settings file. The server's
// administrator account is only used, never changed. Running it again changes nothing.
namespace PreparacaoServidor {

struct Pedido {
    DbSettings admin;         // the administrator's login (no database is used)
    QString rede;             // the shop's network: "192.168.0.0/24" or "192.168.0.0/255.255.255.0"
    QString usuario = QStringLiteral("balcora");
    QString senha;            // empty: the one in the settings file, else a new one
    QString banco = QStringLiteral("nfce");
    QString bancoVazio = QStringLiteral("banco_vazio");
    QString arquivoConfig;    // this computer's balcora.conf, written with the new account
    QString pastaConfigServidor;  // the server's configuration snippets (/etc/mysql/mariadb.conf.d); empty: none
};

struct Resultado {
    QString senha;        // what the tills must be given
    bool senhaGerada = false;
    QString hostRede;     // the account's host as the server knows it ("192.168.0.0/255.255.255.0")
    QStringList feito;    // what this run changed, one line each; empty when nothing
    QStringList avisos;   // what the person still has to do
};

// The rights the program needs on each of its databases: its tables, views and indexes, the
// schema upgrades, the backup (mariadb-dump) and the restore.
const QStringList& privilegios();

// "192.168.0.0/24" or "192.168.0.0/255.255.255.0" as the server's host form "a.b.c.d/m.m.m.m";
// throws BalcoraError naming what is wrong (not IPv4, host bits set, a range wider than /8).
QString hostDaRede(const QString& rede);

// A user or database name the program accepts: letters, digits and "_" (throws BalcoraError).
void confereNome(const QString& nome, const QString& oQue);

// Throws BalcoraError (DbError from the server) on the first step that fails.
Resultado prepara(const Pedido& pedido);

}  // namespace PreparacaoServidor
