#pragma once

#include <QString>

// The installation folder and the files in it.
// home() is $BALCORA_HOME, or ~/.local/share/balcora when it is not set.
namespace Paths {

QString home();
// A path below the installation folder ("schemas", "NFe", "tab_cidades.csv", ...).
QString inHome(const QString& relative);
// A file of the process's current folder (the ini files that follow the working folder).
QString inCurrent(const QString& name);
// Creates the installation folder (mode 0700) when it is missing.
void ensureHome();
// The installation settings file, home()/balcora.conf.
QString settingsFile();

}  // namespace Paths
