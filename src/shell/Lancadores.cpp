/*
 * Chooses an external program and starts it detached. The choice and the start are separate:
 * programa() returns a setting or a path found on PATH, and inicia() resolves it and launches it.
 */
#include "shell/Lancadores.h"

#include "common/IniFile.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace Lancadores {

QString programa(const IniFile& conf, const QString& chave, const QStringList& candidatos)
{
    const QString configurado = conf.readString("programas", chave);
    // The setting is returned unchecked, so a wrong one makes inicia() fail instead of falling
    // back to the candidates.
    if (!configurado.isEmpty())
        return configurado;
    // The order of the list is the order of preference.
    for (const QString& c : candidatos) {
        const QString p = QStandardPaths::findExecutable(c);
        if (!p.isEmpty())
            return p;
    }
    return {};
}

QString calculadora(const IniFile& conf)
{
    return programa(conf, "calculadora",
                    {"gnome-calculator", "galculator", "kcalc", "mate-calc", "qalculate-gtk", "xcalc"});
}

QString editor(const IniFile& conf)
{
    return programa(conf, "editor",
                    {"gnome-text-editor", "gedit", "mousepad", "kate", "pluma", "xed", "featherpad", "leafpad"});
}

QString enderecoSuporte(const IniFile& conf)
{
    return conf.readString("programas", "suporte");
}

bool inicia(const QString& programa)
{
    if (programa.isEmpty())
        return false;
    // The whole text is one program name; options written after it would be taken as part of the
    // name.
    const QString exe = QFileInfo(programa).isAbsolute() ? programa : QStandardPaths::findExecutable(programa);
    if (exe.isEmpty())
        return false;
    return QProcess::startDetached(exe, {});
}

}  // namespace Lancadores
