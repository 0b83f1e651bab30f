#pragma once

#include "fiscal/nfe/QrCode.h"
#include "fiscal/nfe/Regras.h"
#include "fiscal/nfe/Xml.h"

#include <QString>
#include <optional>

namespace certificados {
class Certificado;
}

namespace nfe {

class Assinador;
struct Documento;

// A document made ready to send, in one place: the validation rules (every broken one listed
// before the key is made), the key, the XML, the schema check before signing (so a wrong field is
// named before anything else happens), the signature, the NFC-e QR code and a last check of the
// signed text. Nothing that fails here can be sent.
struct Preparo {
    struct Nfce {
        QrCode::Enderecos enderecos;
        QString idCSC, csc;                                   // version 2
        const certificados::Certificado* certificado = nullptr;  // version 3 offline
    };

    // Throws Regras::DocumentoRecusado for broken rules (the document is left untouched) and
    // BalcoraError ("Documento inválido: ..." for the schema).
    static Xml::Doc prepara(Documento& doc, const Assinador& assinador, const std::optional<Nfce>& nfce = std::nullopt,
                            const Regras::Parametros& regras = {});
};

}  // namespace nfe
