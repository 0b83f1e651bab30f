/*
 * Small helpers for texts, times of day and the host name, with no state kept between calls.
 */
#include "common/Texts.h"

#include <QSysInfo>
#include <QTime>

QString RetiraCaracteres(const QString& texto, const QString& caracteres)
{
    QString out;
    out.reserve(texto.size());
    for (const QChar c : texto)
        if (!caracteres.contains(c))
            out += c;
    return out;
}

QString DifHora(const QString& Inicio, const QString& Fim)
{
    const QTime inicio = QTime::fromString(Inicio, "hh:mm:ss");
    const QTime fim = QTime::fromString(Fim, "hh:mm:ss");
    int secs;
    // Zero-padded times of equal width sort as texts in clock order. 08:30:00 to 10:00:15 takes
    // the second branch: 5415 seconds, returned as 01:30:15.
    if (Inicio > Fim)
        secs = inicio.secsTo(QTime(23, 59, 59)) + QTime(0, 0).secsTo(fim);
    else
        secs = inicio.secsTo(fim);
    secs %= 24 * 3600;
    return QTime(0, 0).addSecs(secs).toString("hh:mm:ss");
}

QString GetComputerNameFunc()
{
    return QSysInfo::machineHostName().left(255);
}
