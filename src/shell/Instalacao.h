#pragma once

#include <QString>
#include <QStringList>

// The files of the installation folder that the start-up looks after.
namespace Instalacao {

// The folder of the data files shipped with the program: $BALCORA_DATA_DIR, else the project's
// data folder, else share/balcora beside the executable.
QString pastaDados();

// Puts the shipped data into the installation folder: both municipality files and the NF-e
// schema files (only those not there yet), and VersaoLocal.ini with this program's version.
void instalaArquivos(const QString& dataDir);

// The NF-e schema files kept in the schemas folder (171 names).
const QStringList& listaSchemas();

// Moves every listed schema file found in the installation folder into its "schemas" folder,
// replacing older copies there. Never fails: a file that cannot be moved stays where it is.
void ManutencaoSchemas();

// The database script left by a software update: started hidden without waiting, deleted after
// the login. It runs only when its SHA-256 is the one the update recorded in VersaoLocal.ini
// ([Atualizacao] ScriptSha256); any other script is deleted unrun. True when it was started.
QString scriptAtualizacao();
bool IniciaScriptAtualizacao();
void ApagaScriptAtualizacao();
// Leftovers of a software update, deleted at start-up: the program put aside
// ("balcora_desatualizado") and the package beside the executable, and the working folders of an
// update that was interrupted.
void ApagaSobrasAtualizacao();
void ApagaSobrasAtualizacao(const QString& pastaPrograma);

// The folders created with the database.
void CriaPastas();

}  // namespace Instalacao
