#pragma once

#include "fiscal/nfe/Xml.h"

#include <QByteArray>
#include <memory>

namespace certificados {
class Certificado;
}

namespace nfe {

// XML signature of the fiscal documents: enveloped, canonical XML 1.0 (2001), RSA-SHA1 with a
// SHA-1 digest, a reference to the signed element's Id, and the signer's certificate alone in
// KeyInfo; no line breaks in the base64 values.
class Assinador {
public:
    explicit Assinador(const certificados::Certificado& certificado);
    ~Assinador();
    Assinador(const Assinador&) = delete;
    Assinador& operator=(const Assinador&) = delete;

    // Signs the first element `tag` (infNFe, infEvento, infInut) of `doc`; the Signature becomes
    // the last child of that element's parent. Throws BalcoraError on failure.
    void assina(xmlDoc* doc, const char* tag) const;

    // The DigestValue of the document's signature, decoded (the NFC-e offline QR code uses it).
    static QByteArray digestValue(xmlDoc* doc);

private:
    struct Chave;
    std::unique_ptr<Chave> chave_;
};

}  // namespace nfe
