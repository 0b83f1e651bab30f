#pragma once

#include "db/DbSettings.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantMap>

class QSqlError;
class Transaction;

// One connection to the MariaDB server. Money columns come back as exact text (high precision);
// values always travel as bound parameters (":pName").
//
// Errors: a statement that fails throws DbError with a Portuguese text a person can act on (the
// server's error number stays in nativeCode()). When the connection turns out to be lost (server
// restarted, connection killed), it is opened again and ConexaoRestabelecida is thrown: the
// failed statement is never run again on its own, and a transaction open at the time was rolled
// back by the server, so the caller's whole operation can simply be repeated.
class Database {
public:
    enum class Target { Schema, ServerOnly };  // ServerOnly: no database selected

    Database(DbSettings settings, QString connectionName, Target target = Target::Schema);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (or re-opens) the connection; throws DbError with a text that names the server and
    // what failed. Re-opening ends a transaction that was open on the old connection.
    void open();
    void close();
    bool isOpen() const;

    QSqlDatabase handle() const;
    const DbSettings& settings() const { return settings_; }
    void setSettings(const DbSettings& s) { settings_ = s; }

    // Runs one statement; throws DbError on failure. With parameters the statement is prepared
    // and each ":name" is bound from params. A statement with parameters is prepared once per
    // connection and kept: the returned query is the caller's own copy of what it produced (its
    // rows, rows affected and inserted id), so nested or repeated calls never disturb it.
    QSqlQuery exec(const QString& sql, const QVariantMap& params = {});
    // Runs one statement whose failure is expected at times (schema steps); returns whether it
    // succeeded and, on failure, the server's text. A lost connection still throws.
    bool tryExec(const QString& sql, QString* error = nullptr);
    // First column of the first row, or a null QVariant when there is no row.
    QVariant scalar(const QString& sql, const QVariantMap& params = {});
    bool hasRow(const QString& sql, const QVariantMap& params = {});

    // Whether a Transaction is open on this connection.
    bool emTransacao() const { return aberta_ != nullptr; }

private:
    friend class Transaction;

    // Called before every statement: re-opens a connection whose re-opening failed earlier and
    // refuses to run anything in the scope of a transaction that died with its connection.
    void antesDeExecutar();
    // Throws the error for a failed statement; on a lost connection re-opens it first.
    // `contexto` prefixes the server's text instead of the usual translation.
    [[noreturn]] void falhou(const QSqlError& e, const QString& contexto = {});
    // The open transaction, if any, is gone with the connection.
    void descartaTransacao();
    // Drops the prepared statements kept for this connection (before it is closed or re-opened).
    void esquecePreparadas();

    DbSettings settings_;
    QString name_;
    Target target_;
    Transaction* aberta_ = nullptr;   // owner of the transaction open on this connection
    Transaction* perdida_ = nullptr;  // owner, still in scope, of a transaction the connection lost
    bool reabrir_ = false;            // the connection was lost and could not be re-opened yet
    QHash<QString, QSqlQuery> preparadas_;  // prepared statements of this connection, by text
};

// Begins a transaction; rolls it back when destroyed without commit().
//
// A connection holds one transaction at a time: MariaDB's BEGIN would silently commit the open
// one, so beginning a second one throws DbError. Code that may run inside its caller's
// transaction uses JuntaSeAberta: if a transaction is already open it joins it (commit() does
// nothing and destruction does not roll back; the outer Transaction decides), otherwise it
// begins and owns one as usual.
class Transaction {
public:
    enum Modo { Nova, JuntaSeAberta };

    explicit Transaction(Database& db, Modo modo = Nova);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Throws ConexaoRestabelecida when the connection was lost since the transaction began (the
    // server has rolled the work back).
    void commit();
    // False when this object joined a transaction its caller opened.
    bool propria() const { return propria_; }

private:
    Database& db_;
    bool propria_ = true;
};

// The server's own text for a failed query (untranslated).
QString describeSqlError(const QSqlQuery& q);
