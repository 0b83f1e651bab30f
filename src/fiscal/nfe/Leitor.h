#pragma once

#include "fiscal/nfe/Documento.h"

#include <QByteArray>
#include <QDateTime>

namespace nfe {

// A stored sale's document or a supplier's purchase invoice, read back from its XML (nfeProc
// or a bare NFe): issuer with address, ide, items, totals and the authorisation protocol.
struct NotaLida {
    Documento doc;  // ide, emitente, dest, det (prod and ICMS codes), total, transp, cobr, pag, infAdic
    QString qrCode, urlChave;  // infNFeSupl of an NFC-e
    QString nProt, cStat, xMotivo;
    QDateTime dhRecbto;
    bool autorizada() const { return cStat == "100" || cStat == "150"; }
};

// A stored event (procEventoNFe): the request and the authority's registration of it.
struct EventoLido {
    int cOrgao = 0, tpAmb = 0, nSeqEvento = 0;
    QString CNPJ, CPF, chNFe, tpEvento, descEvento;
    QDateTime dhEvento;
    QString nProtNFe, xJust;     // cancellation
    QString xCorrecao, xCondUso;  // correction letter
    QString cStat, xMotivo, nProt;
    QDateTime dhRegEvento;
};

namespace Leitor {

// Throws BalcoraError with a readable text for anything that is not an NF-e or NFC-e: not XML,
// truncated, too large, a document type declaration (entities), another root, missing parts.
NotaLida le(const QByteArray& xml);
NotaLida leArquivo(const QString& caminho);
// A procEventoNFe; throws BalcoraError for anything else.
EventoLido leEvento(const QByteArray& xml);

}  // namespace Leitor
}  // namespace nfe
