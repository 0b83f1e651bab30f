#pragma once

#include <QString>
#include <QStringList>

class IniFile;

// The small launchers of "Ferramentas": the calculator, the text editor and the support chat
// address. Each comes from the installation settings ([programas] calculadora, editor,
// suporte); without a setting the first calculator or editor found on PATH is used. A program
// that cannot be found or started fails silently.
namespace Lancadores {

QString programa(const IniFile& conf, const QString& chave, const QStringList& candidatos);
QString calculadora(const IniFile& conf);
QString editor(const IniFile& conf);
QString enderecoSuporte(const IniFile& conf);

// Starts `programa` without waiting; false when it is missing or did not start.
bool inicia(const QString& programa);

}  // namespace Lancadores
