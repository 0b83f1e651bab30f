#pragma once

#include <QString>

// Where the database server is and how to log in, from the installation settings
// (balcora.conf, section [database]). The password is never shown or logged.
struct DbSettings {
    QString host = QStringLiteral("localhost");
    int port = 3306;
    QString socket;  // a local socket, used when set
    QString user = QStringLiteral("root");
    QString password;
    QString database = QStringLiteral("nfce");
    QString emptyDatabase = QStringLiteral("banco_vazio");

    // Reads [database] host, port, socket, user, password, name, empty_name; missing keys keep
    // the defaults above.
    static DbSettings fromFile(const QString& confPath);
    // The installation's settings file (Paths::settingsFile()).
    static DbSettings fromInstallation();

    // "root@localhost:3306" or "root@localhost (socket /run/...)": names the server, never the password.
    QString describe() const;
};
