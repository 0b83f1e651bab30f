/*
 * Escapes typed text for LIKE first, then adds the bare percent signs that act as wildcards.
 */
#include "common/Like.h"

namespace Like {

QString escapa(const QString& texto)
{
    QString out;
    out.reserve(texto.size() + 4);
    for (const QChar c : texto) {
        if (c == u'\\' || c == u'%' || c == u'_')
            out += u'\\';
        out += c;
    }
    return out;
}

QString contem(const QString& texto)
{
    // Empty text gives "%%", which matches any non-null value.
    return '%' + escapa(texto) + '%';
}

QString comeca(const QString& texto)
{
    return escapa(texto) + '%';
}

}  // namespace Like
