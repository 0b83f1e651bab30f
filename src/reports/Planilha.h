#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <memory>

// A spreadsheet (.xlsx) of one sheet: headings in row 1, one row per record from row 2 on,
// columns sized to their contents.
class Planilha {
public:
    enum class Formato {
        Geral,
        Texto,     // stored as text (product codes keep their leading zeros)
        Dinheiro,  // two decimal places ("0,00" in a Brazilian spreadsheet)
        Data,      // dd/mm/yyyy
    };
    struct Coluna {
        QString titulo;
        Formato formato = Formato::Geral;
    };

    // Throws FileError when the file cannot be created.
    Planilha(const QString& path, const QString& titulo, QList<Coluna> colunas);
    ~Planilha();

    // One record; numbers may come as exact decimal text ("12.50"), dates as QDate, NULL as blank.
    void linha(const QVariantList& valores);
    // Writes the file; throws FileError on failure.
    void fecha();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
