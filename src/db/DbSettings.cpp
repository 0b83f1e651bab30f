/*
 * Loads the connection settings from the [database] section over the struct's own defaults, and
 * turns them into a short server label that leaves the password out.
 */
#include "db/DbSettings.h"

#include "common/IniFile.h"
#include "common/Paths.h"
#include "common/Secrets.h"

DbSettings DbSettings::fromFile(const QString& confPath)
{
    DbSettings s;
    const IniFile ini(confPath);
    // An empty value counts as missing: a blank "host" still gives localhost. The password skips
    // this helper because it has no default.
    const auto get = [&](const char* key, const QString& def) {
        const QString v = ini.readString("database", key);
        return v.isEmpty() ? def : v;
    };
    s.host = get("host", s.host);
    s.port = ini.readInteger("database", "port", s.port);
    s.socket = get("socket", s.socket);
    s.user = get("user", s.user);
    s.password = Secrets::open(ini.readString("database", "password"));
    s.database = get("name", s.database);
    s.emptyDatabase = get("empty_name", s.emptyDatabase);
    return s;
}

DbSettings DbSettings::fromInstallation()
{
    return fromFile(Paths::settingsFile());
}

QString DbSettings::describe() const
{
    if (!socket.isEmpty())
        return QString("%1@%2 (socket %3)").arg(user, host, socket);
    return QString("%1@%2:%3").arg(user, host).arg(port);
}
