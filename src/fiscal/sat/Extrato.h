#pragma once

#include "fiscal/sat/CFeLido.h"
#include "printing/Relatorio.h"

#include <QImage>

// The printed extract of a SAT CF-e and of its cancellation, on an 80 or 58 mm roll.
namespace sat {

// What the extract printer is set to. The margins are blank millimetres added at each side to
// the roll's own (a printer that prints closer to one edge); at most 10 mm each.
struct AparenciaExtrato {
    Impressao::Papel bobina = Impressao::Papel::Bobina80;
    double margemEsquerdaMm = 0, margemDireitaMm = 0;
    QImage logo;
};

// The extract of a sale: issuer, number, test notice, customer, items, totals, payments, the
// approximate taxes, the taxpayer's remarks, the device, date and key with its bar code and the QR
// code. Throws BalcoraError for a cancellation coupon.
Impressao::Relatorio Extrato(const CFeLido& venda, const AparenciaExtrato& a = {});
// The extract of a cancellation: the cancelled sale's data (number, date, total, key, bar code, QR
// code) and the cancellation coupon's. Throws BalcoraError when `cancelamento` is not the
// cancellation of `venda`.
Impressao::Relatorio ExtratoCancelamento(const CFeLido& venda, const CFeLido& cancelamento, const AparenciaExtrato& a = {});

// The QR code's text: key|AAAAMMDDHHMMSS|vCFe|CPF or CNPJ (empty when none)|assinaturaQRCODE.
QString textoQrCode(const CFeLido& cfe);

}  // namespace sat
