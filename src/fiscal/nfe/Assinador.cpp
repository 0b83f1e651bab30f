#include "fiscal/nfe/Assinador.h"

#include "common/Errors.h"
#include "fiscal/certificates/Certificados.h"

#include <mutex>

#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

namespace nfe {

namespace {

void iniciaXmlsec()
{
    static std::once_flag uma;
    static bool ok = false;
    std::call_once(uma, [] {
        xmlInitParser();
        xmlSecSetDefaultLineFeed(BAD_CAST "");  // templates without line breaks between elements
        xmlSecBase64SetDefaultLineSize(1 << 20);  // no line breaks in base64 values
        ok = xmlSecInit() >= 0 && xmlSecCheckVersion() == 1 && xmlSecCryptoAppInit(nullptr) >= 0 && xmlSecCryptoInit() >= 0;
    });
    if (!ok)
        throw BalcoraError("Não foi possível iniciar a biblioteca de assinatura XML");
}

// Base64 values carry no white space in the fiscal layouts.
void tiraEspacos(xmlNode* raiz, const char* tag)
{
    for (xmlNode* n = raiz; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (xmlStrcmp(n->name, BAD_CAST tag) == 0) {
            QString v = Xml::valor(n);
            v.remove(QChar('\n')).remove(QChar('\r')).remove(QChar(' ')).remove(QChar('\t'));
            xmlNodeSetContent(n, BAD_CAST v.toLatin1().constData());
        }
        tiraEspacos(n->children, tag);
    }
}

}  // namespace

struct Assinador::Chave {
    xmlSecKeyPtr key = nullptr;
    ~Chave()
    {
        if (key)
            xmlSecKeyDestroy(key);
    }
};

Assinador::Assinador(const certificados::Certificado& certificado) : chave_(std::make_unique<Chave>())
{
    iniciaXmlsec();
    const QByteArray pem = certificado.chavePem();
    chave_->key = xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(pem.constData()), pem.size(),
                                               xmlSecKeyDataFormatPem, nullptr, nullptr, nullptr);
    if (!chave_->key)
        throw BalcoraError("Não foi possível carregar a chave privada do certificado para assinar");
    const QByteArray cert = certificado.certificadoPem();
    if (xmlSecCryptoAppKeyCertLoadMemory(chave_->key, reinterpret_cast<const xmlSecByte*>(cert.constData()), cert.size(),
                                         xmlSecKeyDataFormatPem) < 0)
        throw BalcoraError("Não foi possível carregar o certificado para assinar");
}

Assinador::~Assinador() = default;

void Assinador::assina(xmlDoc* doc, const char* tag) const
{
    xmlNode* alvo = Xml::busca(xmlDocGetRootElement(doc), tag);
    if (!alvo)
        throw BalcoraError(QString("Assinatura: elemento %1 não encontrado").arg(tag));
    const QByteArray id = Xml::atributo(alvo, "Id").toLatin1();
    if (id.isEmpty())
        throw BalcoraError(QString("Assinatura: %1 sem Id").arg(tag));
    if (Xml::primeiro(alvo->parent, "Signature"))
        throw BalcoraError("O documento já está assinado");
    xmlAttrPtr attr = xmlHasProp(alvo, BAD_CAST "Id");
    if (!xmlGetID(doc, BAD_CAST id.constData()))
        xmlAddID(nullptr, doc, BAD_CAST id.constData(), attr);

    xmlNode* sig = xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId, xmlSecTransformRsaSha1Id, nullptr);
    if (!sig)
        throw BalcoraError("Assinatura: falha ao criar o modelo");
    xmlAddChild(alvo->parent, sig);
    const QByteArray uri = "#" + id;
    xmlNode* ref = xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha1Id, nullptr, BAD_CAST uri.constData(), nullptr);
    xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId);
    xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId);
    xmlNode* keyInfo = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
    xmlNode* x509 = xmlSecTmplKeyInfoAddX509Data(keyInfo);
    xmlSecTmplX509DataAddCertificate(x509);

    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    ctx->signKey = chave_->key;
    const int r = xmlSecDSigCtxSign(ctx, sig);
    ctx->signKey = nullptr;  // the key stays with this signer
    xmlSecDSigCtxDestroy(ctx);
    if (r < 0) {
        xmlUnlinkNode(sig);
        xmlFreeNode(sig);
        throw BalcoraError("Não foi possível assinar o documento");
    }
    for (const char* t : {"SignatureValue", "X509Certificate", "DigestValue"})
        tiraEspacos(sig, t);
}

QByteArray Assinador::digestValue(xmlDoc* doc)
{
    xmlNode* sig = Xml::busca(xmlDocGetRootElement(doc), "Signature");
    return QByteArray::fromBase64(Xml::valor(sig, "DigestValue").toLatin1());
}

}  // namespace nfe
