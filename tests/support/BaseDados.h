#pragma once

#include "db/Database.h"
#include "db/DbSettings.h"

#include <QString>
#include <memory>

// A database of its own on the private server, for one test, one test suite or one benchmark
// program: a name no other run uses, the whole schema as a new installation creates it,
// connections on it, and the drop at the end. The tests' fixture and the benchmarks both build on
// it; nothing here depends on GoogleTest.
class BaseDados {
public:
    // `servidor`: where the server is and how to log in (its database names are replaced);
    // `prefixo` begins the new database's name.
    BaseDados(const DbSettings& servidor, const QString& prefixo);
    // Drops the database (and its empty twin) when it exists.
    ~BaseDados();
    BaseDados(const BaseDados&) = delete;
    BaseDados& operator=(const BaseDados&) = delete;

    const DbSettings& settings() const { return settings_; }

    // The databases, every table and view, the municipalities and the "DIVERSOS" product, as a
    // new installation creates them. Throws DbError.
    void create();
    // A new connection on the database (or on the server only) under a name of its own, so that
    // any thread may hold its own. Throws DbError.
    std::unique_ptr<Database> connect(Database::Target target = Database::Target::Schema) const;
    // DROP DATABASE IF EXISTS of both databases; safe to call more than once.
    void drop();

    // The [database] section of a settings file (balcora.conf).
    static DbSettings servidor(const QString& arquivo);
    // The project's data folder (municipalities, schemas).
    static QString dataDir();

private:
    DbSettings settings_;
};
