#pragma once

#include "db/DbSettings.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantMap>

// One connection to the MariaDB server. Money columns come back as exact text (high precision);
// values always travel as bound parameters (":pName").
class Database {
public:
    enum class Target { Schema, ServerOnly };  // ServerOnly: no database selected

    Database(DbSettings settings, QString connectionName, Target target = Target::Schema);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (or re-opens) the connection; throws DbError with a text that names the server and
    // what failed.
    void open();
    void close();
    bool isOpen() const;

    QSqlDatabase handle() const;
    const DbSettings& settings() const { return settings_; }
    void setSettings(const DbSettings& s) { settings_ = s; }

    // Runs one statement; throws DbError on failure. With parameters the statement is prepared
    // and each ":name" is bound from params.
    QSqlQuery exec(const QString& sql, const QVariantMap& params = {});
    // Runs one statement whose failure is expected at times (schema steps); returns whether it
    // succeeded and, on failure, the server's text.
    bool tryExec(const QString& sql, QString* error = nullptr);
    // First column of the first row, or a null QVariant when there is no row.
    QVariant scalar(const QString& sql, const QVariantMap& params = {});
    bool hasRow(const QString& sql, const QVariantMap& params = {});

private:
    DbSettings settings_;
    QString name_;
    Target target_;
};

// Begins a transaction; rolls it back when destroyed without commit().
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    void commit();

private:
    Database& db_;
    bool open_ = false;
};

// The text of a failed query, with the server's error number when there is one.
QString describeSqlError(const QSqlQuery& q);
