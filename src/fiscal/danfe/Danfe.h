#pragma once

#include "fiscal/nfe/Leitor.h"
#include "printing/Relatorio.h"

#include <QImage>

// The printed forms of the fiscal documents, drawn from what was read of their stored XML: the
// DANFE NFC-e on an 80 or 58 mm roll, the A4 DANFE of an NF-e and the A4 printed event
// (cancellation, correction letter).
namespace danfe {

// What the DANFE printer is set to: roll width and the issuer's logo.
struct Aparencia {
    Impressao::Papel bobina = Impressao::Papel::Bobina80;  // DANFE NFC-e only
    QImage logo;
    bool logoLateral = true;  // the logo beside the issuer's name instead of above it
};

// Throws BalcoraError for a document of model 55 ("não é uma NFC-e").
Impressao::Relatorio Danfce(const nfe::NotaLida& nota, const Aparencia& aparencia = {});
// Throws BalcoraError for a document of model 65 and for one without its authorisation of use
// ("NF-e sem autorização de uso").
Impressao::Relatorio DanfeA4(const nfe::NotaLida& nota, const Aparencia& aparencia = {});
// The issuer's name and address come from the document when it is given, else only its CNPJ.
Impressao::Relatorio Evento(const nfe::EventoLido& evento, const nfe::Documento* documento = nullptr,
                            const Aparencia& aparencia = {});

// The access key in groups of four digits, separated by a space.
QString chaveEmGrupos(const QString& chave);

}  // namespace danfe
