#pragma once

#include "db/Database.h"
#include "db/DbSettings.h"
#include "support/BaseDados.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace TestEnv {

// Reads the private server's settings from $BALCORA_HOME/balcora.conf (written by scripts/db)
// before any test moves BALCORA_HOME elsewhere.
void init();
DbSettings server();
// The project's data folder.
QString dataDir();
// Runs a tool to the end and returns what it printed on standard output.
QString runTool(const QString& program, const QStringList& args);

}  // namespace TestEnv

// A database of its own for one test (or one suite) on the private server, dropped at the end;
// create() makes the whole schema with the municipalities, as a new installation does.
class ScratchDb : public BaseDados {
public:
    ScratchDb();
};

// A fresh installation folder: BALCORA_HOME and the working folder point at it while it lives.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
    // Copies the shipped municipality file in as cidades.txt and tab_cidades.csv.
    void installCities() const;

private:
    QTemporaryDir dir_;
    QByteArray oldHome_;
    QString oldCwd_;
};

// A fixture whose test suite shares one database holding the whole schema, created once.
class SharedDbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        shared_ = new ScratchDb;
        shared_->create();
    }
    static void TearDownTestSuite()
    {
        delete shared_;
        shared_ = nullptr;
    }
    static ScratchDb& shared() { return *shared_; }

private:
    static inline ScratchDb* shared_ = nullptr;
};
