#include "fiscal/certificates/Certificados.h"

#include "common/Errors.h"
#include "common/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <utility>
#include <mutex>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace certificados {

namespace {

// Brazilian A1 files often use RC2/3DES from the legacy provider; the default one stays for
// everything else.
void carregaProvedores()
{
    static std::once_flag uma;
    std::call_once(uma, [] {
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
    });
}

QString erroOpenSsl()
{
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (!e)
        return {};
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

QString nomeComum(X509_NAME* nome)
{
    const int i = X509_NAME_get_index_by_NID(nome, NID_commonName, -1);
    if (i < 0)
        return {};
    ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(nome, i));
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, s);
    if (n < 0)
        return {};
    const QString r = QString::fromUtf8(reinterpret_cast<const char*>(utf8), n);
    OPENSSL_free(utf8);
    return r;
}

QDateTime tempo(const ASN1_TIME* t)
{
    struct tm tm {};
    if (!ASN1_TIME_to_tm(t, &tm))
        return {};
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                     Qt::UTC);
}

// The e-CNPJ field of ICP-Brasil (otherName 2.16.76.1.3.3) in the alternative name.
QString cnpjDoNomeAlternativo(X509* cert)
{
    auto* nomes = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (!nomes)
        return {};
    QString cnpj;
    ASN1_OBJECT* oid = OBJ_txt2obj("2.16.76.1.3.3", 1);
    for (int i = 0; i < sk_GENERAL_NAME_num(nomes) && cnpj.isEmpty(); ++i) {
        GENERAL_NAME* g = sk_GENERAL_NAME_value(nomes, i);
        if (g->type != GEN_OTHERNAME || OBJ_cmp(g->d.otherName->type_id, oid) != 0)
            continue;
        ASN1_TYPE* v = g->d.otherName->value;
        if (v && (v->type == V_ASN1_OCTET_STRING || v->type == V_ASN1_PRINTABLESTRING || v->type == V_ASN1_UTF8STRING ||
                  v->type == V_ASN1_IA5STRING)) {
            const ASN1_STRING* s = v->value.asn1_string;
            cnpj = QString::fromLatin1(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
        }
    }
    ASN1_OBJECT_free(oid);
    GENERAL_NAMES_free(nomes);
    cnpj.remove(QRegularExpression("[^0-9]"));
    return cnpj.size() == 14 ? cnpj : QString();
}

QByteArray deBio(BIO* b)
{
    char* p = nullptr;
    const long n = BIO_get_mem_data(b, &p);
    QByteArray r(p, static_cast<int>(n));
    BIO_free(b);
    return r;
}

}  // namespace

Info descreve(X509* cert)
{
    Info i;
    const ASN1_INTEGER* serie = X509_get0_serialNumber(cert);
    BIGNUM* bn = ASN1_INTEGER_to_BN(serie, nullptr);
    char* hex = BN_bn2hex(bn);
    i.numeroSerie = QString::fromLatin1(hex).toUpper();
    OPENSSL_free(hex);
    BN_free(bn);
    const QString cn = nomeComum(X509_get_subject_name(cert));
    i.titular = cn;
    // ICP-Brasil subjects read "RAZAO SOCIAL:12345678000195".
    const QRegularExpressionMatch m = QRegularExpression("^(.*):(\\d{11}|\\d{14})$").match(cn);
    if (m.hasMatch())
        i.titular = m.captured(1);
    i.cnpj = cnpjDoNomeAlternativo(cert);
    if (i.cnpj.isEmpty() && m.hasMatch() && m.captured(2).size() == 14)
        i.cnpj = m.captured(2);
    i.validoDe = tempo(X509_get0_notBefore(cert));
    i.validoAte = tempo(X509_get0_notAfter(cert));
    i.emissor = nomeComum(X509_get_issuer_name(cert));
    return i;
}

Certificado::~Certificado()
{
    EVP_PKEY_free(chave_);
    X509_free(cert_);
    for (X509* x : cadeia_)
        X509_free(x);
}

Certificado::Certificado(Certificado&& o) noexcept
    : chave_(o.chave_), cert_(o.cert_), cadeia_(std::exchange(o.cadeia_, {})), info_(std::move(o.info_))
{
    o.chave_ = nullptr;
    o.cert_ = nullptr;
}

Certificado& Certificado::operator=(Certificado&& o) noexcept
{
    std::swap(chave_, o.chave_);
    std::swap(cert_, o.cert_);
    std::swap(cadeia_, o.cadeia_);
    std::swap(info_, o.info_);
    return *this;
}

Certificado Certificado::abre(const QString& caminho, const QString& senha)
{
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        throw BalcoraError("Não foi possível abrir o certificado " + caminho);
    Certificado c = deMemoria(f.readAll(), senha);
    c.info_.arquivo = QFileInfo(caminho).fileName();
    return c;
}

Certificado Certificado::deMemoria(const QByteArray& pkcs12, const QString& senha)
{
    carregaProvedores();
    ERR_clear_error();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pkcs12.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, pkcs12.size());
    if (!p12)
        throw BalcoraError("O arquivo não é um certificado A1 (PKCS#12) válido");
    Certificado c;
    STACK_OF(X509)* cadeia = nullptr;
    const QByteArray s = senha.toUtf8();
    const int ok = PKCS12_parse(p12, s.constData(), &c.chave_, &c.cert_, &cadeia);
    PKCS12_free(p12);
    // The chain without the signer's own certificate (some files repeat it there).
    while (cadeia && sk_X509_num(cadeia) > 0) {
        X509* x = sk_X509_shift(cadeia);
        if (c.cert_ && X509_cmp(x, c.cert_) == 0)
            X509_free(x);
        else
            c.cadeia_.append(x);
    }
    sk_X509_free(cadeia);
    if (!ok) {
        const QString e = erroOpenSsl();
        throw BalcoraError("Senha do certificado incorreta ou certificado ilegível" + (e.isEmpty() ? QString() : " (" + e + ")"));
    }
    if (!c.chave_ || !c.cert_)
        throw BalcoraError("O certificado não contém a chave privada");
    if (X509_check_private_key(c.cert_, c.chave_) != 1)
        throw BalcoraError("A chave privada não corresponde ao certificado");
    c.info_ = descreve(c.cert_);
    return c;
}

QByteArray Certificado::chavePem() const
{
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(b, chave_, nullptr, nullptr, 0, nullptr, nullptr);
    return deBio(b);
}

QByteArray Certificado::certificadoPem() const
{
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, cert_);
    return deBio(b);
}

QByteArray Certificado::certificadoDer() const
{
    unsigned char* buf = nullptr;
    const int n = i2d_X509(cert_, &buf);
    QByteArray r(reinterpret_cast<const char*>(buf), n);
    OPENSSL_free(buf);
    return r;
}

QByteArray Certificado::assinaSha1(const QByteArray& dados) const
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t n = 0;
    QByteArray out;
    if (EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, chave_) == 1 &&
        EVP_DigestSign(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(dados.constData()), dados.size()) == 1) {
        out.resize(static_cast<int>(n));
        if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                           reinterpret_cast<const unsigned char*>(dados.constData()), dados.size()) != 1)
            out.clear();
        else
            out.resize(static_cast<int>(n));
    }
    EVP_MD_CTX_free(ctx);
    if (out.isEmpty())
        throw BalcoraError("Falha ao assinar com o certificado: " + erroOpenSsl());
    return out;
}

void Certificado::verifica(const QString& cnpjEmitente, const QDateTime& agora) const
{
    if (agora < info_.validoDe)
        throw BalcoraError("O certificado digital só é válido a partir de " + info_.validoDe.toLocalTime().toString("dd/MM/yyyy"));
    if (agora > info_.validoAte)
        throw BalcoraError("O certificado digital está vencido desde " + info_.validoAte.toLocalTime().toString("dd/MM/yyyy"));
    QString emitente = cnpjEmitente;
    emitente.remove(QRegularExpression("[^0-9]"));
    if (info_.cnpj.left(8) != emitente.left(8) || emitente.size() != 14)
        throw BalcoraError(QString("O certificado digital é do CNPJ %1, que não pertence ao emitente %2")
                               .arg(info_.cnpj.isEmpty() ? "(não informado)" : info_.cnpj, emitente));
}

QString pasta()
{
    return Paths::inHome("certificados");
}

QList<Info> lista(const QString& dir)
{
    QList<Info> out;
    const QDir d(dir);
    for (const QString& nome : d.entryList({"*.pfx", "*.p12", "*.PFX", "*.P12"}, QDir::Files, QDir::Name)) {
        Info i;
        bool lido = false;
        QFile publico(d.filePath(nome + ".crt"));
        if (publico.open(QIODevice::ReadOnly)) {
            const QByteArray pem = publico.readAll();
            BIO* b = BIO_new_mem_buf(pem.constData(), pem.size());
            X509* x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
            BIO_free(b);
            if (x) {
                i = descreve(x);
                X509_free(x);
                lido = true;
            }
        }
        if (!lido) {
            try {
                i = Certificado::abre(d.filePath(nome), QString()).info();
                lido = true;
            } catch (const BalcoraError&) {
            }
        }
        ERR_clear_error();
        if (lido) {
            i.arquivo = nome;
            out << i;
        }
    }
    return out;
}

Info importa(const QString& origem, const QString& senha, const QString& dir)
{
    const Certificado c = Certificado::abre(origem, senha);
    QDir().mkpath(dir);
    const QString nome = QFileInfo(origem).fileName();
    const QString destino = QDir(dir).filePath(nome);
    if (QFileInfo(origem).absoluteFilePath() != QFileInfo(destino).absoluteFilePath()) {
        QFile::remove(destino);
        if (!QFile::copy(origem, destino))
            throw BalcoraError("Não foi possível copiar o certificado para " + dir);
    }
    QFile::setPermissions(destino, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile publico(destino + ".crt");
    if (!publico.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw BalcoraError("Não foi possível gravar " + publico.fileName());
    publico.write(c.certificadoPem());
    Info i = c.info();
    i.arquivo = nome;
    return i;
}

}  // namespace certificados
