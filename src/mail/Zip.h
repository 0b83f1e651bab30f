#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Zip archives (libzip) for the XML sent to the accountant.
namespace Zip {

// An entry: its name in the archive and its contents, from a file (read when the archive is
// written) or from memory.
struct Entrada {
    QString nome;
    QString arquivo;
    QByteArray dados;
};

// Writes a new archive at `caminho` (replacing one there): the entries deflated, or stored as
// they are (archives inside an archive). Without entries, an empty archive is written. Throws
// FileError.
void cria(const QString& caminho, const QList<Entrada>& entradas, bool comprimir = true);

struct Item {
    QString nome;
    qint64 comprimido = 0;  // bytes the entry takes compressed
};
// The entries of an archive, in order. Throws FileError.
QList<Item> itens(const QString& caminho);

// A new archive at `destino` with the entries `indices` of the archive `origem`, copied as they
// are compressed (nothing compressed again). Throws FileError.
void copia(const QString& destino, const QString& origem, const QList<int>& indices);

// The contents of an entry, or nothing when there is no such entry. Throws FileError when the
// archive cannot be read.
QByteArray le(const QString& caminho, const QString& nome, bool* existe = nullptr);

}  // namespace Zip
