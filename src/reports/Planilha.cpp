/*
 * Builds a one-sheet workbook through libxlsxwriter, a record at a time. The constructor opens the
 * workbook, creates the cell formats and writes the headings; linha then adds a row per call, and
 * fecha sets the column widths and saves. Everything hangs on Impl, whose larguras collects the
 * longest text met in each column, because the widths are known when the last row is in. Rows must
 * arrive from top to bottom, as the library runs in constant-memory mode.
 */
#include "reports/Planilha.h"

#include "common/Errors.h"

#include <QDate>
#include <QVariant>
#include <algorithm>
#include <xlsxwriter.h>

struct Planilha::Impl {
    QString path;
    lxw_workbook* wb = nullptr;
    lxw_worksheet* ws = nullptr;
    lxw_format* heading = nullptr;
    lxw_format* text = nullptr;
    lxw_format* money = nullptr;
    lxw_format* date = nullptr;
    QList<Coluna> colunas;
    // Longest text per column in characters, indexed like colunas and started from the heading's
    // length.
    QList<int> larguras;
    // Zero-based, so 1 is the sheet's second row; row 0 holds the headings.
    lxw_row_t row = 1;
    QByteArray tituloUtf8;
};

Planilha::Planilha(const QString& path, const QString& titulo, QList<Coluna> colunas) : d(std::make_unique<Impl>())
{
    d->path = path;
    d->colunas = std::move(colunas);
    const QByteArray p = path.toUtf8();
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;  // rows go to disk as they come: large tables stay small in memory
    d->wb = workbook_new_opt(p.constData(), &options);
    // A throw here skips the destructor, and there is no workbook to close yet.
    if (!d->wb)
        throw FileError(QString("Não foi possível criar a planilha %1").arg(path));
    // props.title is a plain pointer into this buffer, so the bytes must outlive the call that
    // reads it.
    d->tituloUtf8 = titulo.toUtf8();
    lxw_doc_properties props = {};
    props.title = d->tituloUtf8.data();
    workbook_set_properties(d->wb, &props);
    d->ws = workbook_add_worksheet(d->wb, nullptr);
    d->heading = workbook_add_format(d->wb);
    format_set_bold(d->heading);
    d->text = workbook_add_format(d->wb);
    format_set_num_format(d->text, "@");
    d->money = workbook_add_format(d->wb);
    format_set_num_format(d->money, "0.00");
    d->date = workbook_add_format(d->wb);
    format_set_num_format(d->date, "dd/mm/yyyy");
    for (int c = 0; c < d->colunas.size(); ++c) {
        const QByteArray h = d->colunas[c].titulo.toUtf8();
        worksheet_write_string(d->ws, 0, static_cast<lxw_col_t>(c), h.constData(), d->heading);
        d->larguras << d->colunas[c].titulo.size();
    }
}

Planilha::~Planilha()
{
    if (d->wb)
        workbook_close(d->wb);  // an unfinished sheet is still closed; fecha() reports errors
}

void Planilha::linha(const QVariantList& valores)
{
    // A short record leaves its last cells blank, and values beyond the last column are ignored.
    for (int c = 0; c < d->colunas.size() && c < valores.size(); ++c) {
        const QVariant& v = valores[c];
        // NULL writes no cell and leaves the width alone, but the row still counts.
        if (v.isNull())
            continue;
        const auto col = static_cast<lxw_col_t>(c);
        int len = 0;
        switch (d->colunas[c].formato) {
        case Formato::Texto: {
            const QString s = v.toString();
            worksheet_write_string(d->ws, d->row, col, s.toUtf8().constData(), d->text);
            len = s.size();
            break;
        }
        case Formato::Data: {
            const QDate dt = v.toDate();
            if (!dt.isValid())
                break;
            lxw_datetime x = {dt.year(), dt.month(), dt.day(), 0, 0, 0};
            worksheet_write_datetime(d->ws, d->row, col, &x, d->date);
            // The length of dd/mm/yyyy, whatever the text form of the value was.
            len = 10;
            break;
        }
        case Formato::Dinheiro:
        case Formato::Geral: {
            bool ok = false;
            const QString s = v.toString();
            const double n = s.toDouble(&ok);  // a displayed figure; the stored value stays in the database
            if (ok) {
                worksheet_write_number(d->ws, d->row, col, n,
                                       d->colunas[c].formato == Formato::Dinheiro ? d->money : nullptr);
                // One character more than the source text: "12.50" counts as 6, and fecha turns
                // that into a width of 8.
                len = s.size() + 1;
            } else {
                worksheet_write_string(d->ws, d->row, col, s.toUtf8().constData(), nullptr);
                len = s.size();
            }
            break;
        }
        }
        d->larguras[c] = std::max(d->larguras[c], len);
    }
    ++d->row;
}

void Planilha::fecha()
{
    // Two characters of margin, with a ceiling of 60: a longest text of 5 gives 7, one of 80 gives
    // 60.
    for (int c = 0; c < d->colunas.size(); ++c)
        worksheet_set_column(d->ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                             std::min(d->larguras[c] + 2, 60), nullptr);
    const lxw_error err = workbook_close(d->wb);
    // workbook_close frees the workbook even when it fails, so the pointer is cleared before the
    // throw; otherwise the destructor would close it a second time. The sheet and formats go with
    // it, so no linha may follow.
    d->wb = nullptr;
    if (err != LXW_NO_ERROR)
        throw FileError(QString("Não foi possível gravar a planilha %1: %2").arg(d->path, lxw_strerror(err)));
}
