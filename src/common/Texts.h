#pragma once

#include <QString>

// `texto` without any character that occurs in `caracteres`.
QString RetiraCaracteres(const QString& texto, const QString& caracteres);

// Time elapsed from Inicio to Fim, both "hh:mm:ss", as "hh:mm:ss". When Inicio is greater than
// Fim (compared as texts) the interval is taken across midnight: (23:59:59 - Inicio) + Fim.
QString DifHora(const QString& Inicio, const QString& Fim);

// This computer's name (the host name); empty if the system does not say.
QString GetComputerNameFunc();
