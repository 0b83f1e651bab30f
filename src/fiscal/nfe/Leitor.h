#pragma once

#include "fiscal/nfe/Documento.h"

#include <QByteArray>
#include <QDateTime>

namespace nfe {

// A decimal exactly as the document writes it: digitos / 10^casas. The unit price of an item
// (vUnCom) has up to ten places, more than Money keeps.
struct DecimalExato {
    __int128 digitos = 0;
    int casas = 0;
    bool operator==(const DecimalExato&) const = default;
};

// What a purchase needs of an item besides the model: the unit price as written and the amounts
// of the ICMS groups that go into what the goods cost (ICMS-ST and FCP-ST charged by the seller,
// FCP, the ICMS relieved) and the import tax.
struct ItemLido {
    DecimalExato vUnCom;
    Money vICMSST, vFCPST, vFCP, vICMSDeson, vII;
};

// A stored sale's document or a supplier's purchase invoice, read back from its XML (nfeProc
// or a bare NFe, also inside another element): issuer with address, ide, items, totals and the
// authorisation protocol.
struct NotaLida {
    Documento doc;  // ide, emitente, dest, det (prod and ICMS codes), total, transp, cobr, pag, infAdic
    QList<ItemLido> itens;  // one per doc.det, in the same order
    QString versao;         // the layout of infNFe: "2.00", "3.10", "4.00"
    QString qrCode, urlChave;  // infNFeSupl of an NFC-e
    QString nProt, cStat, xMotivo, chNFeProtocolo;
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

// Reads the layouts 2.00, 3.10 and 4.00 in the encoding the file declares (UTF-8, ISO-8859-1,
// UTF-16 with its mark). Throws BalcoraError with a Portuguese text for anything that is not an
// NF-e or NFC-e: not XML, truncated, too large, a document type declaration (entities), another
// root or namespace, missing parts, an access key that is malformed, has a wrong check digit or
// names another document.
NotaLida le(const QByteArray& xml);
NotaLida leArquivo(const QString& caminho);

// A supplier's NF-e for a stock entry: le() and what an entry relies on besides: a protocol, when
// there is one, that authorised this very key (cStat 100 or 150), quantities above zero and no
// negative amount. Throws BalcoraError saying why.
NotaLida leCompra(const QByteArray& xml);
NotaLida leCompraArquivo(const QString& caminho);

// A procEventoNFe; throws BalcoraError for anything else.
EventoLido leEvento(const QByteArray& xml);

}  // namespace Leitor
}  // namespace nfe
