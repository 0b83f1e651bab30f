#pragma once

#include <QString>

// Typed text inside a LIKE pattern. MariaDB's LIKE takes the backslash as its escape character
// (no ESCAPE clause needed), so a typed "%", "_" or "\" is escaped and matches only itself.
// The pattern is always bound as a parameter, never written into the statement.
namespace Like {

// "50%" -> "50\%", "A_B" -> "A\_B", "C:\X" -> "C:\\X".
QString escapa(const QString& texto);
// Any part: "%" + escapa(texto) + "%".
QString contem(const QString& texto);
// The beginning: escapa(texto) + "%".
QString comeca(const QString& texto);

}  // namespace Like
