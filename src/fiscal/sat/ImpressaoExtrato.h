#pragma once

#include "fiscal/sat/Extrato.h"

#include <QByteArray>
#include <QString>

class Database;

namespace Impressao {
class Saida;
}

namespace sat {

// The extract printer's settings, read from tab_config_sat: the roll (a width up to 220 is the
// 58 mm roll, anything else 80 mm), the margins and the issuer's logo
// (`tab_emitente`.`caminhologotipo`). Margins: without a right margin, 2 mm at the right only;
// with a right margin but no left one, 2 mm at the left only; with both, both as typed ("2,5" or
// "2.5"). `mostraSetup`, when given, tells whether the printer dialog is shown
// ("Selecionar impressora após emitir") instead of printing straight to the default printer.
AparenciaExtrato configuraExtrato(Database& db, bool* mostraSetup = nullptr);

// Prints the extracts of stored CF-e: after a sale or a cancellation, a reprint, a PDF. The
// settings are read again before every print so that a change applies at once.
class ImpressoraExtrato {
public:
    ImpressoraExtrato(Database& db, Impressao::Saida& saida);

    // The extract of a signed sale CF-e. Throws BalcoraError: the reader's message for XML that is
    // not a sale CF-e, and a printing failure with the printer's name. Returns false when the
    // operator cancelled the printer dialog.
    bool ImprimirExtrato(const QByteArray& xmlCFe);
    // The extract of a cancellation, from the sale's CF-e and the cancellation CF-e; refused when
    // the cancellation is of another coupon.
    bool ImprimirExtratoCancelamento(const QByteArray& xmlCFe, const QByteArray& xmlCancelamento);
    // The sale's extract as PDF in `pasta` (created when missing), named "CFe" + key + ".pdf";
    // returns the path.
    QString ImprimirPDF(const QByteArray& xmlCFe, const QString& pasta);

private:
    Database& db_;
    Impressao::Saida& saida_;
};

}  // namespace sat
