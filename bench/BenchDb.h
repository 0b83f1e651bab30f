#pragma once

// What the benchmark programs share: an installation folder of their own and a database of their
// own on the private server, dropped at the end.
#include "db/Database.h"
#include "db/DbSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>

class BenchDb {
public:
    // `prefixo` names the database; the server comes from $BALCORA_BENCH_CONF.
    explicit BenchDb(const char* prefixo)
    {
        qputenv("BALCORA_HOME", home_.path().toLocal8Bit());
        QDir::setCurrent(home_.path());
        for (const char* n : {"cidades.txt", "tab_cidades.csv"})
            QFile::copy(QStringLiteral(BALCORA_SOURCE_DIR "/data/tab_cidades.csv"), QDir(home_.path()).filePath(n));
        settings_ = DbSettings::fromFile(QString::fromLocal8Bit(qgetenv("BALCORA_BENCH_CONF")));
        settings_.database = QString("%1_%2").arg(prefixo).arg(getpid());
        settings_.emptyDatabase = settings_.database + "_vazio";
    }
    ~BenchDb()
    {
        Database server(settings_, "bench-drop", Database::Target::ServerOnly);
        server.open();
        server.tryExec(QString("DROP DATABASE IF EXISTS `%1`").arg(settings_.database));
        server.tryExec(QString("DROP DATABASE IF EXISTS `%1`").arg(settings_.emptyDatabase));
    }
    const DbSettings& settings() const { return settings_; }

private:
    QTemporaryDir home_;
    DbSettings settings_;
};
