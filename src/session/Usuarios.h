#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class Database;
class Dialogs;

// The permission flags shown in the permissions screen, with their captions and groups.
namespace Permissoes {

struct Flag {
    const char* coluna;
    const char* titulo;
    const char* grupo;  // "Cadastros", "Financeiro", "Venda", "Documentos Fiscais"
};
const QList<Flag>& flags();
QStringList grupos();

// The flags of one user (column -> granted; NULL reads as false).
QHash<QString, bool> Carrega(Database& db, int idUsuario);
// "&Gravar": stores the flags; false (with "Nenhuma permissão alterada para ser gravada") when
// nothing differs from what is stored, true (with "Permissões alteradas com sucesso") otherwise.
bool Grava(Database& db, Dialogs& dialogs, int idUsuario, const QHash<QString, bool>& flags);

}  // namespace Permissoes

// The users register.
namespace Usuarios {

struct Dados {
    int id = 0;  // 0: a new user
    QString nome;
    QString login;
    QString senha;  // typed; empty on an existing user keeps the stored password
    QString cargo;
    QString email;
    QString percentualComissao;  // as typed ("2,5"); empty counts as 0
    QString percentualDesconto;  // as typed; empty: no limit
    bool inativo = false;
};

// The user's stored commission percentage, as exact text ("2.50"), "0.00" when none.
QString percentualArmazenado(Database& db, int idUsuario);

enum class Resultado { Gravado, ComissaoPendente, CamposObrigatorios, LoginDuplicado, ValorInvalido };

// "&Gravar": the commission guard (a percentage that differs from `percentualAnterior` while
// commission is still owed is refused and the old value put back into `dados`), the required
// fields, the duplicate login, then the row (password hashed), and the commission percentage.
// On success `dados.id` holds the user's id. Messages go through the dialogs.
Resultado Gravar(Database& db, Dialogs& dialogs, Dados& dados, const QString& percentualAnterior);

// A percentage typed as "2,5" or "2.5" as "2.50"; empty stays empty; nothing when not a number.
bool normalizaPercentual(const QString& typed, int casas, QString* out);

}  // namespace Usuarios

// Job roles (tab_cargos).
namespace Cargos {
QStringList Lista(Database& db);
void Grava(Database& db, int idCargo, const QString& nome);  // idCargo 0: a new role
void Exclui(Database& db, int idCargo);
}  // namespace Cargos
