/*
 * Works out where the program's files live. Nothing is cached: home() reads the environment on
 * each call, so a changed BALCORA_HOME applies from the next lookup.
 */
#include "common/Paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace Paths {

QString home()
{
    const QByteArray env = qgetenv("BALCORA_HOME");
    if (!env.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(env));
    return QDir::cleanPath(QDir::homePath() + "/.local/share/balcora");
}

QString inHome(const QString& relative)
{
    return QDir(home()).filePath(relative);
}

QString inCurrent(const QString& name)
{
    return QDir::current().filePath(name);
}

void ensureHome()
{
    const QString h = home();
    // A folder that already exists keeps the permissions it has; only one created here is narrowed
    // to its owner.
    if (!QDir(h).exists()) {
        QDir().mkpath(h);
        QFile::setPermissions(h, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

QString settingsFile()
{
    return inHome("balcora.conf");
}

}  // namespace Paths
