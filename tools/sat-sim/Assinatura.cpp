#include "Assinatura.h"

#include "Xml.h"

#include <openssl/asn1.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <ctime>
#include <vector>

namespace satsim {

namespace {

const char* const kXmlDsig = "http://www.w3.org/2000/09/xmldsig#";

std::string sha256(const std::string& dados)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!EVP_Digest(dados.data(), dados.size(), md, &n, EVP_sha256(), nullptr))
        return {};
    return std::string(reinterpret_cast<const char*>(md), n);
}

std::string dataAsn1(const ASN1_TIME* t)
{
    std::tm tm{};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return {};
    char b[40];
    std::snprintf(b, sizeof b, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return b;
}

X509* leCertificado(const std::string& caminho)
{
    std::FILE* f = std::fopen(caminho.c_str(), "rb");
    if (!f)
        return nullptr;
    X509* c = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    return c;
}

}  // namespace

Credenciais::~Credenciais()
{
    EVP_PKEY_free(chave_);
    X509_free(cert_);
}

std::unique_ptr<Credenciais> Credenciais::daPasta(const Pasta& pasta, std::string& erro)
{
    std::unique_ptr<Credenciais> c(new Credenciais);
    const std::string caminhoChave = pasta.arquivo("chave.pem");
    std::FILE* f = std::fopen(caminhoChave.c_str(), "rb");
    if (!f) {
        erro = "arquivo chave.pem não encontrado (" + caminhoChave + ")";
        return nullptr;
    }
    c->chave_ = PEM_read_PrivateKey(f, nullptr, nullptr, const_cast<char*>(""));
    std::fclose(f);
    if (!c->chave_) {
        erro = "chave.pem não contém uma chave privada legível";
        return nullptr;
    }
    if (EVP_PKEY_get_base_id(c->chave_) != EVP_PKEY_RSA) {
        erro = "chave.pem deve ser uma chave RSA";
        return nullptr;
    }
    const std::string caminhoCert = pasta.arquivo("certificado.pem");
    c->cert_ = leCertificado(caminhoCert);
    if (!c->cert_) {
        erro = "arquivo certificado.pem não encontrado ou ilegível (" + caminhoCert + ")";
        return nullptr;
    }
    if (X509_check_private_key(c->cert_, c->chave_) != 1) {
        erro = "chave.pem não corresponde a certificado.pem";
        return nullptr;
    }
    return c;
}

bool Credenciais::assina(const std::string& dados, std::string& assinatura) const
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx)
        return false;
    bool ok = false;
    size_t n = 0;
    if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, chave_) == 1
        && EVP_DigestSign(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(dados.data()), dados.size()) == 1) {
        std::vector<unsigned char> sig(n);
        if (EVP_DigestSign(ctx, sig.data(), &n, reinterpret_cast<const unsigned char*>(dados.data()), dados.size())
            == 1) {
            assinatura.assign(reinterpret_cast<const char*>(sig.data()), n);
            ok = true;
        }
    }
    EVP_MD_CTX_free(ctx);
    return ok;
}

std::string Credenciais::certificadoBase64() const
{
    unsigned char* der = nullptr;
    const int n = i2d_X509(cert_, &der);
    if (n <= 0)
        return {};
    std::string r = base64(std::string(reinterpret_cast<const char*>(der), static_cast<size_t>(n)));
    OPENSSL_free(der);
    return r;
}

std::string base64(const std::string& bytes)
{
    std::string r(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(r.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    r.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return r;
}

bool assinaDocumento(const std::string& abertura, const std::string& fechamento, const std::string& id,
                     const Credenciais& cred, std::string& documento, std::string& erro)
{
    // 1. The digest of the signed element in its canonical form. The signature sits outside it, so
    //    the enveloped-signature transform leaves it as it is.
    const std::string semAssinatura = abertura + fechamento;
    Doc doc = leXml(semAssinatura.data(), semAssinatura.size(), erro);
    if (!doc)
        return false;
    xmlNodePtr assinado = xmlFirstElementChild(xmlDocGetRootElement(doc.get()));
    std::string forma;
    if (!assinado || !canonico(doc.get(), assinado, forma)) {
        erro = "falha ao canonicalizar o documento";
        return false;
    }
    const std::string resumo = base64(sha256(forma));

    const std::string signedInfo =
        "<SignedInfo>"
        "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
        "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
        "<Reference URI=\"#" + escapaAtributo(id) + "\">"
        "<Transforms>"
        "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
        "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
        "</Transforms>"
        "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
        "<DigestValue>" + resumo + "</DigestValue>"
        "</Reference>"
        "</SignedInfo>";
    const std::string inicio = std::string("<Signature xmlns=\"") + kXmlDsig + "\">" + signedInfo + "<SignatureValue>";
    const std::string fim = "</SignatureValue><KeyInfo><X509Data><X509Certificate>" + cred.certificadoBase64()
                            + "</X509Certificate></X509Data></KeyInfo></Signature>";

    // 2. SignedInfo in its canonical form, read in place so it carries the namespace it inherits.
    const std::string comModelo = abertura + inicio + fim + fechamento;
    Doc doc2 = leXml(comModelo.data(), comModelo.size(), erro);
    if (!doc2)
        return false;
    xmlNodePtr assinatura = xmlLastElementChild(xmlDocGetRootElement(doc2.get()));
    xmlNodePtr si = assinatura ? xmlFirstElementChild(assinatura) : nullptr;
    std::string formaSi, valor;
    if (!si || !canonico(doc2.get(), si, formaSi)) {
        erro = "falha ao canonicalizar SignedInfo";
        return false;
    }
    if (!cred.assina(formaSi, valor)) {
        erro = "falha ao assinar com chave.pem";
        return false;
    }
    documento = abertura + inicio + base64(valor) + fim + fechamento;
    return true;
}

void validadeCertificado(const Pasta& pasta, std::string& inicio, std::string& fim)
{
    inicio.clear();
    fim.clear();
    X509* c = leCertificado(pasta.arquivo("certificado.pem"));
    if (!c)
        return;
    inicio = dataAsn1(X509_get0_notBefore(c));
    fim = dataAsn1(X509_get0_notAfter(c));
    X509_free(c);
}

}  // namespace satsim
