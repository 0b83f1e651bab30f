#pragma once

#include <QString>

// A certificate chain made with the openssl command once per test program: an ICP-Brasil-like
// CA, an e-CNPJ certificate for 12.345.678/0001-95 (with the CNPJ field in the alternative
// name) as a current and as a legacy-encrypted .pfx, and one whose CNPJ is only in the subject.
namespace CertificadosTeste {

struct Arquivos {
    QString pasta;
    QString ca;          // PEM
    QString cert;        // PEM of the e-CNPJ certificate
    QString pfx;         // current encryption, password "1234"
    QString pfxLegado;   // RC2/3DES, password "1234"
    QString pfxSujeito;  // CNPJ 98.765.432/0001-98 only in the subject, password "abcd"
    // The e-CNPJ issued by an intermediate authority under the CA, the intermediate in the file
    // (as the authorities' A1 files come), password "1234".
    QString pfxIntermediaria;
};

const Arquivos& arquivos();

constexpr const char* CNPJ = "12345678000195";
constexpr const char* SENHA = "1234";

}  // namespace CertificadosTeste
