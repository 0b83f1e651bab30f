#pragma once

#include "fiscal/nfe/Xml.h"

#include <QString>
#include <optional>

namespace certificados {
class Certificado;
}

namespace nfe {

struct Documento;

// The NFC-e QR code and the address of the query by access key, per state and environment.
namespace QrCode {

struct Enderecos {
    QString qrCode;    // the query address the parameters follow ("...?p=")
    QString urlChave;  // "Consulta por chave de acesso"
    int versao = 2;    // QR code version used in that state and environment
};

// From data/nfce-urls.csv (uf;tpAmb;qrcode;urlChave;versao); nothing when the state is not there.
std::optional<Enderecos> enderecos(const QString& uf, int tpAmb, const QString& arquivo = QString());

// Version 2: online "chave|2|tpAmb|idCSC|hash"; offline (tpEmis 9)
// "chave|2|tpAmb|dia|vNF|digVal|idCSC|hash", digVal being the hex of the DigestValue text and
// hash the SHA-1 (hex) of the parameters followed by the CSC.
QString versao2(const Documento& doc, const QString& digestValue, const QString& idCSC, const QString& csc);
// Version 3: online "chave|3|tpAmb"; offline "chave|3|tpAmb|dia|vNF|tpIdDest|idDest|assinatura",
// the RSA-SHA1 signature (base64) of the parameters before it, made with the issuer's certificate.
QString versao3(const Documento& doc, const certificados::Certificado* certificado);

// The whole qrCode text: address + "?p=" + parameters.
QString texto(const Enderecos& e, const QString& parametros);

// Puts infNFeSupl (qrCode, urlChave) between infNFe and the Signature of a signed NFC-e.
void insere(xmlDoc* doc, const QString& qrCode, const QString& urlChave);

}  // namespace QrCode
}  // namespace nfe
