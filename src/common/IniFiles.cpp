/*
 * Binds each ini file name to its folder and hands back a new IniFile by value. Building one does
 * not touch the disk, and the files are all opened with normal privacy.
 */
#include "common/IniFiles.h"

#include "common/Paths.h"

#include <QCoreApplication>
#include <QDir>

namespace IniFiles {

IniFile rede() { return IniFile(Paths::inHome("rede.ini")); }
IniFile configXML() { return IniFile(Paths::inHome("ConfigXML.ini")); }
IniFile opcaoDesconto() { return IniFile(Paths::inHome("opcaodesconto.ini")); }

IniFile acessoSistema() { return IniFile(Paths::inCurrent("AcessoSistema.ini")); }
IniFile versaoLocal() { return IniFile(Paths::inCurrent("VersaoLocal.ini")); }
IniFile contador() { return IniFile(Paths::inCurrent("contador.ini")); }
IniFile impressao() { return IniFile(Paths::inCurrent("impressao.ini")); }
IniFile balanca() { return IniFile(Paths::inCurrent("balanca.ini")); }
IniFile etiquetas() { return IniFile(Paths::inCurrent("etiquetas.ini")); }

// The executable's folder is known only once the QCoreApplication object exists, so call this
// after it.
IniFile versaoFTP() { return IniFile(QDir(QCoreApplication::applicationDirPath()).filePath("VersaoFTP.ini")); }

}  // namespace IniFiles
