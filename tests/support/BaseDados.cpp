#include "support/BaseDados.h"

#include "common/Dialogs.h"
#include "db/Schema.h"

#include <QUuid>
#include <atomic>
#include <unistd.h>

namespace {
std::atomic<int> g_contador{0};
}  // namespace

BaseDados::BaseDados(const DbSettings& servidor, const QString& prefixo) : settings_(servidor)
{
    // pid and counter keep runs of one machine apart; the random tail keeps apart runs of
    // machines (or containers) that share one server.
    settings_.database = QString("%1_%2_%3_%4")
                             .arg(prefixo)
                             .arg(getpid())
                             .arg(g_contador++)
                             .arg(QUuid::createUuid().toString(QUuid::Id128).left(6));
    settings_.emptyDatabase = settings_.database + "_vazio";
}

BaseDados::~BaseDados()
{
    try {
        drop();
    } catch (...) {
        // The server is gone: nothing left to drop on it.
    }
}

void BaseDados::create()
{
    auto servidor = connect(Database::Target::ServerOnly);
    // Schema creation opens this connection itself once the database exists.
    Database conexao(settings_, "base-create-" + QUuid::createUuid().toString(QUuid::Id128));
    ConsoleDialogs dialogs;
    Schema::CriaBancoDeDados(*servidor, conexao, dialogs, dataDir() + "/tab_cidades.csv");
}

std::unique_ptr<Database> BaseDados::connect(Database::Target target) const
{
    auto db = std::make_unique<Database>(settings_, QUuid::createUuid().toString(QUuid::Id128), target);
    db->open();
    return db;
}

void BaseDados::drop()
{
    auto servidor = connect(Database::Target::ServerOnly);
    servidor->tryExec(QString("DROP DATABASE IF EXISTS `%1`").arg(settings_.database));
    servidor->tryExec(QString("DROP DATABASE IF EXISTS `%1`").arg(settings_.emptyDatabase));
}

DbSettings BaseDados::servidor(const QString& arquivo)
{
    return DbSettings::fromFile(arquivo);
}

QString BaseDados::dataDir()
{
    return QStringLiteral(BALCORA_SOURCE_DIR "/data");
}
