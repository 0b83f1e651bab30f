#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

// A1 certificates kept as .pfx/.p12 files in the installation folder's "certificados".
namespace certificados {

struct Info {
    QString arquivo;      // file name inside the folder
    QString numeroSerie;  // hexadecimal, upper case
    QString titular;      // the subject's common name without the ":CNPJ" suffix
    QString cnpj;         // ICP-Brasil e-CNPJ field of the alternative name, else from the subject
    QDateTime validoDe, validoAte;
    QString emissor;      // the issuer's common name
};

// An opened certificate: private key and the signer's certificate.
class Certificado {
public:
    ~Certificado();
    Certificado(Certificado&&) noexcept;
    Certificado& operator=(Certificado&&) noexcept;

    // Opens a PKCS#12 file (legacy or current encryption). Throws BalcoraError with a readable
    // text: missing file, wrong password, no key in it.
    static Certificado abre(const QString& caminho, const QString& senha);
    static Certificado deMemoria(const QByteArray& pkcs12, const QString& senha);

    const Info& info() const { return info_; }
    EVP_PKEY* chave() const { return chave_; }
    X509* x509() const { return cert_; }
    // The certificates of the authorities between the signer's and the root, as the file holds
    // them: sent with the signer's in a mutual TLS handshake.
    const QList<X509*>& cadeia() const { return cadeia_; }
    QByteArray chavePem() const;
    QByteArray certificadoPem() const;
    QByteArray certificadoDer() const;
    // RSA with SHA-1 over `dados` (the signature of the NFC-e QR code, version 3).
    QByteArray assinaSha1(const QByteArray& dados) const;

    // Refuses a certificate out of its validity or whose CNPJ root (first eight digits) is not
    // the issuer's. Throws BalcoraError with the message to show.
    void verifica(const QString& cnpjEmitente, const QDateTime& agora) const;

private:
    Certificado() = default;
    EVP_PKEY* chave_ = nullptr;
    X509* cert_ = nullptr;
    QList<X509*> cadeia_;
    Info info_;
};

// What a certificate shows in the picker.
Info descreve(X509* cert);

// The certificates folder of the installation.
QString pasta();

// Every certificate of the folder that can be described: a file readable without a password,
// or one imported with its public part kept beside it ("<file>.crt").
QList<Info> lista(const QString& pasta);

// Copies a PKCS#12 file into the folder (after opening it with its password) and keeps its
// public certificate beside it for the list. Returns what the list will show.
Info importa(const QString& origem, const QString& senha, const QString& pasta);

}  // namespace certificados
