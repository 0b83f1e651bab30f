#pragma once
// The device's key and certificate, and what it signs with them: the CF-e (an enveloped XML signature,
// RSA-SHA256 over the canonical form) and the QR code's signature.

#include "Estado.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace satsim {

class Credenciais {
public:
    ~Credenciais();
    Credenciais(const Credenciais&) = delete;
    Credenciais& operator=(const Credenciais&) = delete;

    // chave.pem and certificado.pem of the folder; nothing and a reason when they are missing or do not
    // belong together.
    static std::unique_ptr<Credenciais> daPasta(const Pasta& pasta, std::string& erro);

    // RSA-SHA256 (PKCS #1 v1.5) of the bytes.
    bool assina(const std::string& dados, std::string& assinatura) const;
    std::string certificadoBase64() const;

private:
    Credenciais() = default;
    EVP_PKEY* chave_ = nullptr;
    X509* cert_ = nullptr;
};

std::string base64(const std::string& bytes);

// The document abertura + <Signature/> + fechamento, where abertura holds the root's start tag and the
// signed element (the root's first child, whose Id attribute is id) and fechamento the root's end tag.
bool assinaDocumento(const std::string& abertura, const std::string& fechamento, const std::string& id,
                     const Credenciais& cred, std::string& documento, std::string& erro);

// The start and end of the validity of certificado.pem as AAAAMMDD (empty when it cannot be read).
void validadeCertificado(const Pasta& pasta, std::string& inicio, std::string& fim);

}  // namespace satsim
