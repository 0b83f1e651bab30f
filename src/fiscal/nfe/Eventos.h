#pragma once

#include "fiscal/nfe/Xml.h"

#include <QDateTime>
#include <QString>

namespace nfe {

class Assinador;

// Requests about an issued document — cancellation (110111), cancellation of an NFC-e replaced by
// another one of the same sale (110112), correction letter (110110) and the
// disabling of numbers never used (inutNFe) — built, signed and validated; and the stored forms
// that join a sent document to the authority's answer.
namespace Eventos {

struct Evento {
    int cOrgao = 35;
    int tpAmb = 2;
    QString CNPJ;
    QString chNFe;
    QDateTime dhEvento;
    int nSeqEvento = 1;
};

// The fixed condition-of-use text of the correction letter (as its schema enumerates it).
extern const char* const CondicaoDeUsoCCe;

// "evento" signed and valid, with its infEvento Id "ID" + type + key + sequence.
Xml::Doc cancelamento(const Evento& e, const QString& nProt, const QString& xJust, const Assinador& assinador);
// 110112: the NFC-e `e.chNFe` (authorised, protocol nProt) is cancelled because the NFC-e
// `chNFeRef` (issued offline for the same sale) covers the operation. Both keys of model 65 and of
// the same issuer; cOrgaoAutor is e.cOrgao.
Xml::Doc cancelamentoSubstituicao(const Evento& e, const QString& nProt, const QString& xJust, const QString& chNFeRef,
                                  const QString& verAplic, const Assinador& assinador);
Xml::Doc cartaCorrecao(const Evento& e, const QString& xCorrecao, const Assinador& assinador);
// The batch sent to the events service: envEvento with idLote and the signed evento(s).
Xml::Doc lote(const QString& idLote, xmlDoc* evento, const char* schemaEnvio);

struct Inutilizacao {
    int tpAmb = 2;
    int cUF = 35;
    int ano = 0;  // two digits
    QString CNPJ;
    int mod = 65;
    int serie = 1;
    int nNFIni = 0, nNFFin = 0;
    QString xJust;
};
Xml::Doc inutilizacao(const Inutilizacao& i, const Assinador& assinador);

// The stored forms: nfeProc (NFe + protNFe), procEventoNFe (evento + retEvento),
// ProcInutNFe (inutNFe + retInutNFe). `resposta` is the authority's answer holding the element.
Xml::Doc nfeProc(xmlDoc* nfe, xmlDoc* resposta);
Xml::Doc procEvento(xmlDoc* evento, xmlDoc* resposta);
Xml::Doc procInutilizacao(xmlDoc* inut, xmlDoc* resposta);

}  // namespace Eventos
}  // namespace nfe
