#include "support/TestEnv.h"

#include "common/Paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {
DbSettings g_server;
bool g_init = false;
}  // namespace

namespace TestEnv {

void init()
{
    g_server = BaseDados::servidor(Paths::settingsFile());
    g_init = true;
}

DbSettings server()
{
    if (!g_init)
        init();
    return g_server;
}

QString dataDir()
{
    return BaseDados::dataDir();
}

QString runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace TestEnv

ScratchDb::ScratchDb() : BaseDados(TestEnv::server(), "t")
{
}

TempHome::TempHome()
{
    oldHome_ = qgetenv("BALCORA_HOME");
    oldCwd_ = QDir::currentPath();
    qputenv("BALCORA_HOME", dir_.path().toLocal8Bit());
    QDir::setCurrent(dir_.path());
}

TempHome::~TempHome()
{
    QDir::setCurrent(oldCwd_);
    qputenv("BALCORA_HOME", oldHome_);
}

void TempHome::installCities() const
{
    QFile::copy(TestEnv::dataDir() + "/tab_cidades.csv", file("cidades.txt"));
    QFile::copy(TestEnv::dataDir() + "/tab_cidades.csv", file("tab_cidades.csv"));
}
