#include "support/TestEnv.h"

#include "common/Paths.h"
#include "common/Dialogs.h"
#include "db/Schema.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
DbSettings g_server;
bool g_init = false;
std::atomic<int> g_counter{0};
}  // namespace

namespace TestEnv {

void init()
{
    g_server = DbSettings::fromFile(Paths::settingsFile());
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
    return QStringLiteral(BALCORA_SOURCE_DIR "/data");
}

QString runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace TestEnv

ScratchDb::ScratchDb() : settings_(TestEnv::server())
{
    const QString name = QString("t_%1_%2_%3")
                             .arg(getpid())
                             .arg(g_counter++)
                             .arg(QUuid::createUuid().toString(QUuid::Id128).left(6));
    settings_.database = name;
    settings_.emptyDatabase = name + "_vazio";
}

ScratchDb::~ScratchDb()
{
    auto server = connect(Database::Target::ServerOnly);
    server->tryExec(QString("DROP DATABASE IF EXISTS `%1`").arg(settings_.database));
    server->tryExec(QString("DROP DATABASE IF EXISTS `%1`").arg(settings_.emptyDatabase));
}

void ScratchDb::create()
{
    auto server = connect(Database::Target::ServerOnly);
    auto conexao = std::make_unique<Database>(settings_, "scratch-create-" + settings_.database);
    ConsoleDialogs dialogs;
    Schema::CriaBancoDeDados(*server, *conexao, dialogs, TestEnv::dataDir() + "/tab_cidades.csv");
}

std::unique_ptr<Database> ScratchDb::connect(Database::Target target) const
{
    auto db = std::make_unique<Database>(settings_, QUuid::createUuid().toString(), target);
    db->open();
    return db;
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
