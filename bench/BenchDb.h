#pragma once

// What the benchmark programs share: an installation folder of their own and a database of their
// own on the private server (the tests' BaseDados: the whole schema as a new installation creates
// it), dropped at the end.
#include "common/Paths.h"
#include "support/BaseDados.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class BenchDb {
public:
    // `prefixo` begins the database's name. The server comes from $BALCORA_BENCH_CONF (set by
    // scripts/bench), else from the installation settings of $BALCORA_HOME, read before this
    // object moves BALCORA_HOME to its own folder.
    explicit BenchDb(const char* prefixo) : base_(servidor(), prefixo)
    {
        qputenv("BALCORA_HOME", home_.path().toLocal8Bit());
        QDir::setCurrent(home_.path());
        for (const char* n : {"cidades.txt", "tab_cidades.csv"})
            QFile::copy(BaseDados::dataDir() + "/tab_cidades.csv", QDir(home_.path()).filePath(n));
    }

    const DbSettings& settings() const { return base_.settings(); }
    // Creates the database with the whole schema and returns a connection on it.
    std::unique_ptr<Database> create()
    {
        base_.create();
        return base_.connect();
    }
    std::unique_ptr<Database> connect() const { return base_.connect(); }

    static DbSettings servidor()
    {
        const QString conf = qEnvironmentVariable("BALCORA_BENCH_CONF");
        return BaseDados::servidor(conf.isEmpty() ? Paths::settingsFile() : conf);
    }

private:
    QTemporaryDir home_;
    BaseDados base_;
};
