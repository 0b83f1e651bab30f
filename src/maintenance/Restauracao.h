#pragma once

#include "common/Errors.h"
#include "maintenance/ScriptSql.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <string>

class Database;

// The restore of a backup script into the database of a connection, checked and undoable:
//  1. Analisa: the script is read through once before anything changes; it must be readable, not
//     empty, a dump (the tool's heading) and complete (its closing line), name no other database
//     (USE, CREATE DATABASE) and fill only tables it creates.
//  2. Executa: a safety dump of the current database into `pastaSeguranca`; the script streams
//     into the mariadb client while its rows are counted per table; then each table's COUNT(*)
//     must equal the count. Any failure puts the safety dump back (and drops the tables and views
//     the script added), verified the same way.
class Restauracao {
public:
    // Why a script was refused or a restore failed; the text reads after "Não foi possível
    // restaurar o backup: ".
    struct Falha : BalcoraError {
        explicit Falha(const QString& m) : BalcoraError(m), motivo(m) {}
        QString motivo;
    };
    // How far a step has come; `total` 0 when unknown.
    using Andamento = std::function<void(const QString& etapa, qint64 feito, qint64 total)>;

    // Restaurado: the backup is in place and verified. NadaAlterado: stopped before touching the
    // database. Desfeito: the restore failed and the previous data are back. NaoDesfeito: the
    // restore failed and so did putting the previous data back (the safety dump is kept).
    enum class Resultado { Restaurado, NadaAlterado, Desfeito, NaoDesfeito };

    Restauracao(Database& conexao, QString pastaSeguranca);

    void setAndamento(Andamento a) { andamento_ = std::move(a); }

    // Step 1. Throws Falha.
    ContadorScript Analisa(const QString& script);

    // Other sessions on the database (other tills, other programs), from the server's process
    // list, as "usuário@máquina"; this connection is left out.
    QStringList OutrasConexoes();

    // Steps 2 onwards. The message for the person is mensagem().
    Resultado Executa(const QString& script, const QDateTime& agora);

    const QString& mensagem() const { return mensagem_; }
    const QString& copiaSeguranca() const { return copia_; }

    // "zel_antes_restauracao_dd-mm-yyyy_hh-mm-ss.sql"
    static QString nomeCopiaSeguranca(const QDateTime& agora);

    // Streams `script` into the database through the mariadb client, counting its rows, and
    // checks every counted table. Throws Falha. Used for both the backup and the safety dump.
    void Aplica(const QString& script, const QString& etapa);

private:
    std::map<QString, QString> objetos();  // name -> TABLE_TYPE of the database's tables and views
    void aviso(const QString& etapa, qint64 feito, qint64 total);

    Database& db_;
    QString pastaSeguranca_;
    Andamento andamento_;
    QString mensagem_;
    QString copia_;
};
