#pragma once

#include "db/DbSettings.h"

#include <QString>

class Dialogs;

// The connection of this computer to the shop's database server: the test run by the first-start
// dialog ("Testar conexão") and the settings it writes once the test succeeded.
namespace Conexao {

struct Teste {
    bool ok = false;
    QString mensagem;  // what happened, for the dialog; never holds the password
};

// Logs in to the server, checks that the user has the program's rights on its databases and that
// the database, when it exists, is this program's. Nothing is written.
Teste Testa(const DbSettings& s);

// Writes [database] of the settings file (mode 0600, the password sealed, other sections kept).
void Grava(const DbSettings& s, const QString& arquivo);

// Whether the start-up should offer the connection dialog: no settings file yet, or a server that
// does not answer or refuses the login. `motivo` gets the text that says why.
bool PrecisaConfigurar(const QString& arquivo, const DbSettings& s, QString* motivo);

// An installation that connects as the server's root is told once how to change to the program's
// own user; true when the advice was given now.
bool SugereUsuarioProprio(const DbSettings& s, const QString& arquivo, Dialogs& dialogs);

}  // namespace Conexao
