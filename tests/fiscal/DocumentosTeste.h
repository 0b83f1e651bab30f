#pragma once

#include "fiscal/nfe/Documento.h"
#include "fiscal/nfe/Regras.h"

// Small complete documents for the fiscal tests.
namespace DocumentosTeste {

// An NFC-e of Simples Nacional in São Paulo: three items of 10.00 (CSOSN 102), a sale discount
// of 10.00 shared by the items, cash 50.00 with change, the software house in infRespTec.
nfe::Documento nfce();
// An NF-e of the normal regime to a company: a taxed item (CST 00), a fuel item (CST 61 with
// comb), both with IBS and CBS (CST 000, cClassTrib 000001, the rates of 2026), a referenced key,
// carrier, vehicle, volumes, invoice and two instalments.
nfe::Documento nfe55();
// Totals, invoice, two instalments, payment by bank slip and the key of nfe55() made again after
// its items were changed.
void fechaNfe(nfe::Documento& d);
// Sets the emission form; offline (9) also gets its entry time (the issue time) and reason. The
// access key is left for the caller to make again.
void emissao(nfe::Documento& d, int tpEmis);
// The broken rules one per line, "[field rejection] message", for a test's failure text.
QString descreve(const QList<nfe::Regras::Falha>& falhas);

}  // namespace DocumentosTeste
