#include "Autoridade.h"
#include "Conferencia.h"

#include "fiscal/certificates/Certificados.h"
#include "fiscal/nfe/Documento.h"
#include "fiscal/nfe/Escritor.h"
#include "fiscal/nfe/Ibscbs.h"
#include "fiscal/nfe/Validador.h"
#include "fiscal/nfe/Xml.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimeZone>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <xmlsec/crypto.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>

namespace sim {

using nfe::NAMESPACE;
namespace Xml = nfe::Xml;

namespace {

constexpr const char* VerAplic = "SIM-NFE-4.00";
constexpr const char* TextoItemHomologacao = "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
constexpr const char* TextoDestHomologacao = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";

QString dataHora(const QDateTime& t)
{
    return t.toTimeZone(QTimeZone(-3 * 3600)).toString("yyyy-MM-ddTHH:mm:ss") + "-03:00";
}

QString txt(const QString& s)
{
    return Xml::limpa(s).left(255).toHtmlEscaped();
}

QString no(const char* tag, const QString& valor)
{
    return valor.isEmpty() ? QString() : QString("<%1>%2</%1>").arg(tag, valor);
}

xmlNode* raiz(xmlDoc* d)
{
    return xmlDocGetRootElement(d);
}

QString valor(xmlNode* pai, const char* tag)
{
    return Xml::valor(pai, tag);
}

// The CNPJ of a certificate (the ICP-Brasil field of the alternative name, else the subject).
QString cnpjDo(X509* certificado)
{
    return certificado ? certificados::descreve(certificado).cnpj : QString();
}

// Modulus 11 over the first 43 characters, weights 2..9 from the right; each worth its code
// minus 48 (a digit its value, a letter of an alphanumeric CNPJ more).
int digitoChave(const QString& d43)
{
    int soma = 0, peso = 2;
    for (int i = d43.size() - 1; i >= 0; --i) {
        soma += (d43[i].unicode() - 48) * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

// 298 when the signature is not of the layout's form, 297 when it does not match what it signs,
// 0 when it holds. `alvo` is the signed element (infNFe, infEvento, infInut).
int assinatura(xmlDoc* doc, xmlNode* alvo)
{
    xmlNode* sig = alvo ? Xml::primeiro(alvo->parent, "Signature") : nullptr;
    const QString id = Xml::atributo(alvo, "Id");
    if (!sig || id.isEmpty())
        return 298;
    const auto algoritmo = [&](const char* tag) { return Xml::atributo(Xml::busca(sig, tag), "Algorithm"); };
    const QByteArray der = QByteArray::fromBase64(valor(sig, "X509Certificate").toLatin1());
    if (algoritmo("SignatureMethod") != "http://www.w3.org/2000/09/xmldsig#rsa-sha1" ||
        algoritmo("DigestMethod") != "http://www.w3.org/2000/09/xmldsig#sha1" ||
        algoritmo("CanonicalizationMethod") != "http://www.w3.org/TR/2001/REC-xml-c14n-20010315" ||
        Xml::atributo(Xml::busca(sig, "Reference"), "URI") != "#" + id || der.isEmpty())
        return 298;
    xmlAttr* atributoId = xmlHasProp(alvo, BAD_CAST "Id");
    if (!xmlGetID(doc, BAD_CAST id.toUtf8().constData()))
        xmlAddID(nullptr, doc, BAD_CAST id.toUtf8().constData(), atributoId);
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    ctx->signKey = xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(der.constData()), der.size(),
                                                xmlSecKeyDataFormatCertDer, nullptr, nullptr, nullptr);
    const bool ok = ctx->signKey && xmlSecDSigCtxVerify(ctx, sig) >= 0 && ctx->status == xmlSecDSigStatusSucceeded;
    xmlSecDSigCtxDestroy(ctx);
    return ok ? 0 : 297;
}

// RSA-SHA1 signature (base64) of `dados` by the certificate `der` (QR code version 3).
bool assinaturaRsaConfere(const QByteArray& der, const QByteArray& dados, const QByteArray& assinaturaB64)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509* x = d2i_X509(nullptr, &p, long(der.size()));
    if (!x)
        return false;
    EVP_PKEY* chave = X509_get0_pubkey(x);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    const QByteArray sig = QByteArray::fromBase64(assinaturaB64);
    const bool ok = chave && EVP_DigestVerifyInit(md, nullptr, EVP_sha1(), nullptr, chave) == 1 &&
                    EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(sig.constData()), size_t(sig.size()),
                                     reinterpret_cast<const unsigned char*>(dados.constData()), size_t(dados.size())) == 1;
    EVP_MD_CTX_free(md);
    X509_free(x);
    return ok;
}

// The state's QR code addresses (nfce-qrcode-urls.csv: the main one and the alternatives).
QStringList enderecosQr(const QString& uf, int tpAmb)
{
    QFile f(nfe::Validador::arquivoDados("nfce-qrcode-urls.csv"));
    QStringList r;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return r;
    while (!f.atEnd()) {
        const QStringList c = QString::fromUtf8(f.readLine()).trimmed().split(';');
        if (c.size() >= 10 && c[0] == uf && c[2].toInt() == tpAmb) {
            r << c[3];
            r << c[9].split(' ', Qt::SkipEmptyParts);
        }
    }
    return r;
}

// What makes a number unique for the issuer: CNPJ, model, series and number, and for the NFC-e the
// emission form too (an offline NFC-e may carry a number also used online).
QString numeroUnico(const QString& cnpj, int mod, int serie, int nNF, int tpEmis)
{
    return QString("%1|%2|%3|%4|%5").arg(cnpj).arg(mod).arg(serie).arg(nNF).arg(mod == 65 ? tpEmis : 0);
}

QString semFinal(QString u)
{
    while (u.endsWith('/') || u.endsWith('?'))
        u.chop(1);
    return u.toLower();
}

}  // namespace

QString motivo(int cStat)
{
    static const QHash<int, QString> textos{
        {100, "Autorizado o uso da NF-e"},
        {101, "Cancelamento de NF-e homologado"},
        {102, "Inutilização de número homologado"},
        {103, "Lote recebido com sucesso"},
        {104, "Lote processado"},
        {105, "Lote em processamento"},
        {106, "Lote não localizado"},
        {107, "Serviço em Operação"},
        {108, "Serviço Paralisado Momentaneamente (curto prazo)"},
        {109, "Serviço Paralisado sem Previsão"},
        {128, "Lote de Evento Processado"},
        {135, "Evento registrado e vinculado a NF-e"},
        {150, "Autorizado o uso da NF-e, autorização fora de prazo"},
        {301, "Uso Denegado: Irregularidade fiscal do emitente"},
        {302, "Uso Denegado: Irregularidade fiscal do destinatário"},
        {204, "Rejeição: Duplicidade de NF-e"},
        {213, "Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital"},
        {215, "Rejeição: Falha no schema XML"},
        {217, "Rejeição: NF-e não consta na base de dados da SEFAZ"},
        {222, "Rejeição: Protocolo de Autorização de Uso difere do cadastrado"},
        {225, "Rejeição: Falha no Schema XML do lote de NFe"},
        {226, "Rejeição: Código da UF do Emitente diverge da UF autorizadora"},
        {236, "Rejeição: Chave de Acesso com dígito verificador inválido"},
        {241, "Rejeição: Um número da faixa já foi utilizado"},
        {252, "Rejeição: Ambiente informado diverge do Ambiente de recebimento"},
        {256, "Rejeição: Uma NF-e da faixa já está inutilizada na Base de dados da SEFAZ"},
        {297, "Rejeição: Assinatura difere do calculado"},
        {298, "Rejeição: Assinatura difere do padrão do Sistema"},
        {373, "Rejeição: Descrição do primeiro item diferente de NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"},
        {394, "Rejeição: Nota Fiscal sem a informação do QR-Code"},
        {395, "Rejeição: Endereço do site da UF da Consulta via QR-Code diverge do previsto"},
        {397, "Rejeição: Parâmetro do QR-Code divergente da Nota Fiscal"},
        {398, "Rejeição: Parâmetro nVersao do QR-Code difere do previsto"},
        {452, "Rejeição: Solicitada resposta síncrona para Lote com mais de uma NF-e"},
        {464, "Rejeição: Código de Hash no QR-Code difere do calculado"},
        {489, "Rejeição: CNPJ informado inválido (DV ou zeros)"},
        {490, "Rejeição: Cancelamento de NF-e já cancelada"},
        {494, "Rejeição: Chave de Acesso inexistente"},
        {501, "Rejeição: Prazo de Cancelamento Superior ao Previsto na Legislação"},
        {502, "Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos correspondentes"},
        {539, "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso"},
        {573, "Rejeição: Duplicidade de Evento"},
        {580, "Rejeição: O evento exige uma NF-e autorizada"},
        {598, "Rejeição: NF-e emitida em ambiente de homologação com Razão Social do destinatário diferente de NF-E EMITIDA EM "
              "AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"},
        {614, "Rejeição: Chave de Acesso inválida (Código UF inválido)"},
        {703, "Rejeição: Data-Hora de Emissão posterior ao horário de recebimento"},
        {704, "Rejeição: NFC-e com Data-Hora de emissão atrasada"},
        {712, "Rejeição: NFC-e com contingência off-line para a UF"},
        {999, "Rejeição: Erro não catalogado"},
    };
    return textos.value(cStat);
}

bool Autoridade::Nota::cancelada() const
{
    return std::any_of(eventos.cbegin(), eventos.cend(), [](const Evento& e) { return e.tpEvento == "110111" || e.tpEvento == "110112"; });
}

Autoridade::Autoridade(Configuracao c) : c_(std::move(c))
{
    carrega();
}

QString Autoridade::protocolo(const QDateTime& agora)
{
    // cUF, two-digit year, then a sequence: 15 digits like the authority's.
    return QString("1%1%2%3").arg(c_.cUF, 2, 10, QChar('0')).arg(agora.date().year() % 100, 2, 10, QChar('0'))
        .arg(++sequencia_, 10, 10, QChar('0'));
}

QString Autoridade::recibo(const QDateTime& agora)
{
    return QString("%1%2%3").arg(c_.cUF, 2, 10, QChar('0')).arg(agora.date().year() % 100, 2, 10, QChar('0'))
        .arg(++sequencia_, 11, 10, QChar('0'));
}

QString Autoridade::protNFe(const QString& chave, const QString& dh, const QString& nProt, const QString& digVal, int cStat,
                            const QString& xMotivo) const
{
    return QString("<protNFe versao=\"4.00\"><infProt><tpAmb>%1</tpAmb><verAplic>%2</verAplic><chNFe>%3</chNFe>"
                   "<dhRecbto>%4</dhRecbto>%5%6<cStat>%7</cStat><xMotivo>%8</xMotivo></infProt></protNFe>")
        .arg(c_.tpAmb).arg(VerAplic, chave, dh, no("nProt", nProt), no("digVal", digVal)).arg(cStat).arg(txt(xMotivo));
}

QString Autoridade::atende(const QString& servico, xmlDoc* pedido, X509* certificado, const QDateTime& agora)
{
    std::lock_guard g(trava_);
    if (servico == "NFeStatusServico4")
        return status(pedido, agora);
    if (servico == "NFeAutorizacao4")
        return autorizacao(pedido, certificado, agora);
    if (servico == "NFeRetAutorizacao4")
        return retAutorizacao(pedido, agora);
    if (servico == "NFeConsultaProtocolo4")
        return consulta(pedido, agora);
    if (servico == "NFeInutilizacao4")
        return inutilizacao(pedido, certificado, agora);
    return evento(pedido, certificado, agora);
}

QString Autoridade::recusa(const QString& servico, xmlDoc* pedido, int cStat, const QString& xMotivoDado, const QDateTime& agora)
{
    const QString xMotivo = xMotivoDado.isEmpty() ? motivo(cStat).isEmpty() ? motivo(999) : motivo(cStat) : xMotivoDado;
    const QString dh = dataHora(agora);
    xmlNode* r = raiz(pedido);
    const QString cab = QString("<tpAmb>%1</tpAmb><verAplic>%2</verAplic><cStat>%3</cStat><xMotivo>%4</xMotivo><cUF>%5</cUF>")
                            .arg(c_.tpAmb).arg(VerAplic).arg(cStat).arg(txt(xMotivo)).arg(c_.cUF);
    const bool paralisado = cStat == 108 || cStat == 109;
    if (servico == "NFeAutorizacao4" && !paralisado) {
        const QString chave = Xml::atributo(Xml::busca(r, "infNFe"), "Id").mid(3);
        return QString("<retEnviNFe xmlns=\"%1\" versao=\"4.00\"><tpAmb>%2</tpAmb><verAplic>%3</verAplic><cStat>104</cStat>"
                       "<xMotivo>%4</xMotivo><cUF>%5</cUF><dhRecbto>%6</dhRecbto>%7</retEnviNFe>")
            .arg(NAMESPACE).arg(c_.tpAmb).arg(VerAplic, motivo(104)).arg(c_.cUF).arg(dh,
                 protNFe(chave, dh, {}, valor(r, "DigestValue"), cStat, xMotivo));
    }
    if (servico == "NFeAutorizacao4")
        return QString("<retEnviNFe xmlns=\"%1\" versao=\"4.00\">%2<dhRecbto>%3</dhRecbto></retEnviNFe>").arg(NAMESPACE, cab, dh);
    if (servico == "NFeRetAutorizacao4")
        return QString("<retConsReciNFe xmlns=\"%1\" versao=\"4.00\"><tpAmb>%2</tpAmb><verAplic>%3</verAplic><nRec>%4</nRec>"
                       "<cStat>%5</cStat><xMotivo>%6</xMotivo><cUF>%7</cUF><dhRecbto>%8</dhRecbto></retConsReciNFe>")
            .arg(NAMESPACE).arg(c_.tpAmb).arg(VerAplic, valor(r, "nRec").left(15)).arg(cStat).arg(txt(xMotivo)).arg(c_.cUF).arg(dh);
    if (servico == "NFeConsultaProtocolo4")
        return QString("<retConsSitNFe xmlns=\"%1\" versao=\"4.00\">%2<dhRecbto>%3</dhRecbto><chNFe>%4</chNFe></retConsSitNFe>")
            .arg(NAMESPACE, cab, dh, valor(r, "chNFe"));
    if (servico == "NFeInutilizacao4")
        return QString("<retInutNFe xmlns=\"%1\" versao=\"4.00\"><infInut>%2<dhRecbto>%3</dhRecbto></infInut></retInutNFe>")
            .arg(NAMESPACE, cab, dh);
    if (servico == "NFeRecepcaoEvento4") {
        xmlNode* inf = Xml::busca(r, "infEvento");
        const QString idLote = valor(r, "idLote");
        if (paralisado)
            return QString("<retEnvEvento xmlns=\"%1\" versao=\"1.00\"><idLote>%2</idLote><tpAmb>%3</tpAmb><verAplic>%4</verAplic>"
                           "<cOrgao>%5</cOrgao><cStat>%6</cStat><xMotivo>%7</xMotivo></retEnvEvento>")
                .arg(NAMESPACE, idLote).arg(c_.tpAmb).arg(VerAplic).arg(c_.cUF).arg(cStat).arg(txt(xMotivo));
        return QString("<retEnvEvento xmlns=\"%1\" versao=\"1.00\"><idLote>%2</idLote><tpAmb>%3</tpAmb><verAplic>%4</verAplic>"
                       "<cOrgao>%5</cOrgao><cStat>128</cStat><xMotivo>%6</xMotivo><retEvento versao=\"1.00\"><infEvento>"
                       "<tpAmb>%3</tpAmb><verAplic>%4</verAplic><cOrgao>%5</cOrgao><cStat>%7</cStat><xMotivo>%8</xMotivo>%9"
                       "<dhRegEvento>%10</dhRegEvento></infEvento></retEvento></retEnvEvento>")
            .arg(NAMESPACE, idLote).arg(c_.tpAmb).arg(VerAplic).arg(c_.cUF).arg(motivo(128)).arg(cStat).arg(txt(xMotivo))
            .arg(no("chNFe", valor(inf, "chNFe")), dh);
    }
    return QString("<retConsStatServ xmlns=\"%1\" versao=\"4.00\">%2<dhRecbto>%3</dhRecbto>%4</retConsStatServ>")
        .arg(NAMESPACE, cab, dh, paralisado ? "<xObs>Simulador: servico paralisado</xObs>" : "");
}

QString Autoridade::status(xmlDoc* pedido, const QDateTime& agora)
{
    const QStringList erros = nfe::Validador::erros(pedido, "consStatServ_v4.00.xsd");
    int cStat = 107;
    QString xMotivo = motivo(107);
    if (!erros.isEmpty()) {
        cStat = 215;
        xMotivo = motivo(215) + " [" + erros.first() + "]";
    } else if (valor(raiz(pedido), "tpAmb").toInt() != c_.tpAmb) {
        cStat = 252;
        xMotivo = motivo(252);
    } else if (valor(raiz(pedido), "cUF").toInt() != c_.cUF) {
        cStat = 226;
        xMotivo = motivo(226);
    }
    return QString("<retConsStatServ xmlns=\"%1\" versao=\"4.00\"><tpAmb>%2</tpAmb><verAplic>%3</verAplic><cStat>%4</cStat>"
                   "<xMotivo>%5</xMotivo><cUF>%6</cUF><dhRecbto>%7</dhRecbto>%8</retConsStatServ>")
        .arg(NAMESPACE).arg(c_.tpAmb).arg(VerAplic).arg(cStat).arg(txt(xMotivo)).arg(c_.cUF)
        .arg(dataHora(agora), cStat == 107 ? "<tMed>1</tMed>" : "");
}

QString Autoridade::qrCode(xmlDoc* pedido, const QString& chave, int tpEmis, int tpAmb)
{
    xmlNode* r = raiz(pedido);
    const QString qr = valor(r, "qrCode");
    if (qr.isEmpty())
        return "394";
    const int p = qr.indexOf("?p=");
    if (p < 0)
        return "394";
    const QString endereco = semFinal(qr.left(p));
    const QStringList previstos = enderecosQr(c_.uf, tpAmb);
    if (std::none_of(previstos.cbegin(), previstos.cend(), [&](const QString& e) { return semFinal(e) == endereco; }))
        return "395";
    const QStringList v = qr.mid(p + 3).split('|');
    if (v.size() < 3 || v[0] != chave || v[2].toInt() != tpAmb)
        return "397";
    xmlNode* total = Xml::busca(r, "ICMSTot");
    const QString dia = valor(Xml::busca(r, "ide"), "dhEmi").mid(8, 2);
    const QString vNF = valor(total, "vNF");
    const bool offline = tpEmis == 9;
    if (v[1] == "2") {
        if (v.size() != (offline ? 8 : 5))
            return "397";
        if (offline) {
            const QString digVal = QString::fromLatin1(valor(r, "DigestValue").toLatin1().toHex()).toUpper();
            if (v[3] != dia || v[4] != vNF || v[5].toUpper() != digVal)
                return "397";
        }
        const QString idCsc = v[v.size() - 2];
        const QString base = v.mid(0, v.size() - 1).join('|');
        const QString hash = QString::fromLatin1(QCryptographicHash::hash((base + c_.csc).toUtf8(), QCryptographicHash::Sha1).toHex());
        if (c_.csc.isEmpty() || idCsc.toInt() != c_.idCsc.toInt() || hash.compare(v.last(), Qt::CaseInsensitive) != 0)
            return "464";
        return {};
    }
    if (v[1] == "3") {
        if (v.size() != (offline ? 8 : 3))
            return "397";
        if (!offline)
            return {};
        xmlNode* dest = Xml::busca(r, "dest");
        const QString idDest = dest ? valor(dest, "CNPJ") + valor(dest, "CPF") + valor(dest, "idEstrangeiro") : QString();
        if (v[3] != dia || v[4] != vNF || v[6] != idDest)
            return "397";
        const QByteArray der = QByteArray::fromBase64(valor(Xml::busca(r, "Signature"), "X509Certificate").toLatin1());
        if (!assinaturaRsaConfere(der, v.mid(0, 7).join('|').toUtf8(), v[7].toLatin1()))
            return "464 Rejeição: Assinatura do QR-Code difere do calculado";
        return {};
    }
    return "398";
}

std::pair<int, QString> Autoridade::julga(xmlDoc* pedido, X509* certificado, const QDateTime& agora, const QString& nRec)
{
    xmlNode* r = raiz(pedido);
    xmlNode* inf = Xml::busca(r, "infNFe");
    xmlNode* ide = Xml::primeiro(inf, "ide");
    xmlNode* emitente = Xml::primeiro(inf, "emit");
    const QString chave = Xml::atributo(inf, "Id").mid(3);
    const auto recusa = [](int c, const QString& m = {}) { return std::make_pair(c, m.isEmpty() ? motivo(c) : m); };

    const QString cnpj = valor(emitente, "CNPJ");
    if (cnpjDo(certificado).left(8) != cnpj.left(8) || cnpj.isEmpty())
        return recusa(213);
    if (const int a = assinatura(pedido, inf))
        return recusa(a);
    const int tpAmb = valor(ide, "tpAmb").toInt();
    if (tpAmb != c_.tpAmb)
        return recusa(252);
    const int cUF = valor(ide, "cUF").toInt();
    if (cUF != c_.cUF)
        return recusa(226);
    if (chave.size() != 44 || digitoChave(chave.left(43)) != chave.right(1).toInt())
        return recusa(236);
    const QDateTime dhEmi = QDateTime::fromString(valor(ide, "dhEmi"), Qt::ISODate);
    const int mod = valor(ide, "mod").toInt(), serie = valor(ide, "serie").toInt(), nNF = valor(ide, "nNF").toInt(),
              tpEmis = valor(ide, "tpEmis").toInt();
    const QString campos = QString("%1%2%3%4%5%6%7%8%9")
                               .arg(cUF, 2, 10, QChar('0'))
                               .arg(dhEmi.toString("yyMM"), cnpj)
                               .arg(mod, 2, 10, QChar('0'))
                               .arg(serie, 3, 10, QChar('0'))
                               .arg(nNF, 9, 10, QChar('0'))
                               .arg(tpEmis)
                               .arg(valor(ide, "cNF"), valor(ide, "cDV"));
    if (campos != chave)
        return recusa(502);
    if (tpAmb == 2) {
        xmlNode* dest = Xml::primeiro(inf, "dest");
        if (mod == 65 && valor(Xml::busca(inf, "det"), "xProd") != TextoItemHomologacao)
            return recusa(373);
        if (mod == 55 && dest && valor(dest, "xNome") != TextoDestHomologacao)
            return recusa(598);
    }
    if (dhEmi > agora.addSecs(5 * 60))
        return recusa(703);
    if (mod == 65 && tpEmis == 1 && dhEmi < agora.addSecs(-5 * 60))
        return recusa(704);
    if (mod == 65 && tpEmis == 9 && !c_.offline)
        return recusa(712);
    if (mod == 65 && c_.nfceSemCnpjDesde.isValid() && dhEmi.date() >= c_.nfceSemCnpjDesde &&
        !valor(Xml::primeiro(inf, "dest"), "CNPJ").isEmpty())
        return recusa(999, "Rejeição: NFC-e para destinatário identificado por CNPJ não admitida na UF");
    if (mod == 65) {
        const QString qr = qrCode(pedido, chave, tpEmis, tpAmb);
        if (!qr.isEmpty())
            return recusa(qr.left(3).toInt(), qr.mid(4));
    }
    if (const auto [c, m] = ibscbs(inf, dhEmi.date()); c != 0)
        return recusa(c, m);
    if (const auto [c, m] = confere(inf); c != 0)
        return recusa(c, m);
    const QString digVal = valor(Xml::busca(r, "Signature"), "DigestValue");
    if (auto it = notas_.constFind(chave); it != notas_.constEnd())
        return recusa(204, QString("%1 [nRec:%2]").arg(motivo(204), it->nRec));
    const QString numero = numeroUnico(cnpj, mod, serie, nNF, tpEmis);
    if (auto it = numeros_.constFind(numero); it != numeros_.constEnd())
        return recusa(539, QString("%1 [chNFe: %2][nRec:%3]").arg(motivo(539), *it, notas_.value(*it).nRec));
    for (const Inutilizada& i : inutilizadas_)
        if (i.cnpj == cnpj && i.mod == mod && i.serie == serie && nNF >= i.ini && nNF <= i.fin)
            return recusa(206, "Rejeição: NF-e já está inutilizada na Base de dados da SEFAZ");

    // Denial: the number is used and the document kept, with its protocol.
    xmlNode* destinatario = Xml::primeiro(inf, "dest");
    const QString docDest = valor(destinatario, "CNPJ").isEmpty() ? valor(destinatario, "CPF") : valor(destinatario, "CNPJ");
    const int denegada = c_.irregulares.contains(cnpj) ? 301
                         : !docDest.isEmpty() && c_.irregulares.contains(docDest) ? 302
                                                                                : 0;
    const bool foraDePrazo = tpEmis == 9 && dhEmi.secsTo(agora) > qint64(c_.prazoOfflineHoras) * 3600;
    Nota n;
    n.chave = chave;
    n.cnpj = cnpj;
    n.mod = mod;
    n.serie = serie;
    n.nNF = nNF;
    n.tpEmis = tpEmis;
    n.dhEmi = dhEmi;
    n.nProt = protocolo(agora);
    n.dhRecbto = dataHora(agora);
    n.digVal = digVal;
    n.nRec = nRec;
    const int cStat = denegada ? denegada : foraDePrazo ? 150 : 100;
    n.cStat = cStat;
    n.protNFe = protNFe(chave, n.dhRecbto, n.nProt, digVal, cStat, motivo(cStat));
    notas_.insert(chave, n);
    numeros_.insert(numero, chave);
    guarda();
    return {cStat, motivo(cStat)};
}

QString Autoridade::autorizacao(xmlDoc* pedido, X509* certificado, const QDateTime& agora)
{
    const QString dh = dataHora(agora);
    const auto lote = [&](int cStat, const QString& xMotivo, const QString& resto) {
        return QString("<retEnviNFe xmlns=\"%1\" versao=\"4.00\"><tpAmb>%2</tpAmb><verAplic>%3</verAplic><cStat>%4</cStat>"
                       "<xMotivo>%5</xMotivo><cUF>%6</cUF><dhRecbto>%7</dhRecbto>%8</retEnviNFe>")
            .arg(NAMESPACE).arg(c_.tpAmb).arg(VerAplic).arg(cStat).arg(txt(xMotivo)).arg(c_.cUF).arg(dh, resto);
    };
    const QStringList erros = nfe::Validador::erros(pedido, "enviNFe_v4.00.xsd");
    if (!erros.isEmpty())
        return lote(225, motivo(225) + " [" + erros.first() + "]", {});
    xmlNode* r = raiz(pedido);
    int quantas = 0;
    for (xmlNode* n = xmlFirstElementChild(r); n; n = xmlNextElementSibling(n))
        quantas += xmlStrcmp(n->name, BAD_CAST "NFe") == 0;
    const bool sincrono = valor(r, "indSinc") == "1";
    if (sincrono && quantas > 1)
        return lote(452, motivo(452), {});
    const QString nRec = recibo(agora);
    const QString chave = Xml::atributo(Xml::busca(r, "infNFe"), "Id").mid(3);
    const auto [cStat, xMotivo] = julga(pedido, certificado, agora, nRec);
    const QString prot = cStat == 100 || cStat == 150 || cStat == 301 || cStat == 302 ? notas_.value(chave).protNFe
                                                      : protNFe(chave, dh, {}, valor(r, "DigestValue"), cStat, xMotivo);
    if (!sincrono) {
        lotes_.insert(nRec, prot);
        guarda();
        return lote(103, motivo(103), QString("<infRec><nRec>%1</nRec><tMed>1</tMed></infRec>").arg(nRec));
    }
    return lote(104, motivo(104), prot);
}

QString Autoridade::retAutorizacao(xmlDoc* pedido, const QDateTime& agora)
{
    const QString nRec = valor(raiz(pedido), "nRec");
    int cStat = 104;
    QString prot;
    if (!nfe::Validador::erros(pedido, "consReciNFe_v4.00.xsd").isEmpty())
        cStat = 215;
    else if (valor(raiz(pedido), "tpAmb").toInt() != c_.tpAmb)
        cStat = 252;
    else if (!lotes_.contains(nRec))
        cStat = 106;
    else
        prot = lotes_.value(nRec);
    return QString("<retConsReciNFe xmlns=\"%1\" versao=\"4.00\"><tpAmb>%2</tpAmb><verAplic>%3</verAplic><nRec>%4</nRec>"
                   "<cStat>%5</cStat><xMotivo>%6</xMotivo><cUF>%7</cUF><dhRecbto>%8</dhRecbto>%9</retConsReciNFe>")
        .arg(NAMESPACE).arg(c_.tpAmb).arg(VerAplic, nRec.left(15).toHtmlEscaped()).arg(cStat).arg(txt(motivo(cStat)))
        .arg(c_.cUF).arg(dataHora(agora), prot);
}

QString Autoridade::consulta(xmlDoc* pedido, const QDateTime& agora)
{
    const QString chave = valor(raiz(pedido), "chNFe");
    int cStat = 217;
    QString resto;
    if (!nfe::Validador::erros(pedido, "consSitNFe_v4.00.xsd").isEmpty()) {
        cStat = 215;
    } else if (valor(raiz(pedido), "tpAmb").toInt() != c_.tpAmb) {
        cStat = 252;
    } else if (auto it = notas_.constFind(chave); it != notas_.constEnd()) {
        cStat = it->cancelada() ? 101 : it->cStat;
        resto = it->protNFe;
        for (const Evento& e : it->eventos)
            resto += e.proc;
    }
    return QString("<retConsSitNFe xmlns=\"%1\" versao=\"4.00\"><tpAmb>%2</tpAmb><verAplic>%3</verAplic><cStat>%4</cStat>"
                   "<xMotivo>%5</xMotivo><cUF>%6</cUF><dhRecbto>%7</dhRecbto><chNFe>%8</chNFe>%9</retConsSitNFe>")
        .arg(NAMESPACE).arg(c_.tpAmb).arg(VerAplic).arg(cStat).arg(txt(motivo(cStat))).arg(c_.cUF)
        .arg(dataHora(agora), cStat == 215 ? QString(44, '0') : chave, resto);
}

QString Autoridade::inutilizacao(xmlDoc* pedido, X509* certificado, const QDateTime& agora)
{
    xmlNode* inf = Xml::busca(raiz(pedido), "infInut");
    const QString dh = dataHora(agora);
    Inutilizada i;
    i.cnpj = valor(inf, "CNPJ");
    i.mod = valor(inf, "mod").toInt();
    i.serie = valor(inf, "serie").toInt();
    i.ano = valor(inf, "ano").toInt();
    i.ini = valor(inf, "nNFIni").toInt();
    i.fin = valor(inf, "nNFFin").toInt();
    int cStat = 102;
    QString xMotivo;
    const QStringList erros = nfe::Validador::erros(pedido, nfe::Validador::Inutilizacao);
    if (!erros.isEmpty()) {
        cStat = 215;
        xMotivo = motivo(215) + " [" + erros.first() + "]";
    } else if (cnpjDo(certificado).left(8) != i.cnpj.left(8)) {
        cStat = 213;
    } else if (const int a = assinatura(pedido, inf)) {
        cStat = a;
    } else if (valor(inf, "tpAmb").toInt() != c_.tpAmb) {
        cStat = 252;
    } else if (valor(inf, "cUF").toInt() != c_.cUF) {
        cStat = 226;
    } else if (std::any_of(inutilizadas_.cbegin(), inutilizadas_.cend(), [&](const Inutilizada& o) {
                   return o.cnpj == i.cnpj && o.mod == i.mod && o.serie == i.serie && o.fin >= i.ini && o.ini <= i.fin;
               })) {
        cStat = 256;
    } else if (std::any_of(notas_.cbegin(), notas_.cend(), [&](const Nota& n) {
                   return n.cnpj == i.cnpj && n.mod == i.mod && n.serie == i.serie && n.nNF >= i.ini && n.nNF <= i.fin;
               })) {
        cStat = 241;
    }
    if (xMotivo.isEmpty())
        xMotivo = motivo(cStat);
    QString campos;
    if (cStat == 102) {
        i.nProt = protocolo(agora);
        i.dhRecbto = dh;
        inutilizadas_ << i;
        guarda();
        campos = QString("<ano>%1</ano><CNPJ>%2</CNPJ><mod>%3</mod><serie>%4</serie><nNFIni>%5</nNFIni><nNFFin>%6</nNFFin>"
                         "<dhRecbto>%7</dhRecbto><nProt>%8</nProt>")
                     .arg(i.ano, 2, 10, QChar('0')).arg(i.cnpj).arg(i.mod).arg(i.serie).arg(i.ini).arg(i.fin).arg(dh, i.nProt);
    } else {
        campos = "<dhRecbto>" + dh + "</dhRecbto>";
    }
    return QString("<retInutNFe xmlns=\"%1\" versao=\"4.00\"><infInut><tpAmb>%2</tpAmb><verAplic>%3</verAplic><cStat>%4</cStat>"
                   "<xMotivo>%5</xMotivo><cUF>%6</cUF>%7</infInut></retInutNFe>")
        .arg(NAMESPACE).arg(c_.tpAmb).arg(VerAplic).arg(cStat).arg(txt(xMotivo)).arg(c_.cUF).arg(campos);
}

std::pair<int, QString> Autoridade::ibscbs(xmlNode* inf, const QDate& emissao) const
{
    const int crt = valor(Xml::primeiro(inf, "emit"), "CRT").toInt();
    const QDate desde = c_.regra1115.value(crt);
    const bool exigido = desde.isValid() && emissao >= desde;
    const nfe::Ibscbs::Aliquotas* a = nfe::Ibscbs::Tabela::padrao().aliquotas(emissao);
    const auto percentual = [](const QString& t) { return Money::parse(t).value_or(Money::fromUnits(-1)); };
    int nItem = 0;
    for (xmlNode* d = inf->children; d; d = d->next) {
        if (d->type != XML_ELEMENT_NODE || xmlStrcmp(d->name, BAD_CAST "det") != 0)
            continue;
        ++nItem;
        xmlNode* g = Xml::busca(Xml::primeiro(d, "imposto"), "IBSCBS");
        if (!g) {
            if (exigido)
                return {1115, QString("Rejeição: IBS/CBS não informado [nItem: %1]").arg(nItem)};
            continue;
        }
        xmlNode* v = Xml::primeiro(g, "gIBSCBS");
        if (!v || !a)
            continue;
        // Each rate of the year with its code from the table; a rate not published is not checked.
        const struct {
            const char* tag;
            const std::optional<Money>& devida;
            int rejeicao;
            const char* nome;
        } taxas[] = {{"pIBSUF", a->pIBSUF, a->rejIBSUF, "do IBS da UF"},
                     {"pIBSMun", a->pIBSMun, a->rejIBSMun, "do IBS do Município"},
                     {"pCBS", a->pCBS, a->rejCBS, "da CBS"}};
        for (const auto& t : taxas)
            if (t.devida && t.rejeicao != 0 && percentual(valor(v, t.tag)) != *t.devida)
                return {t.rejeicao, QString("Rejeição: Alíquota %1 deve ser %2% em %3 [nItem: %4]")
                                        .arg(t.nome, nfe::Escritor::decimal(*t.devida, 2).replace('.', ','))
                                        .arg(emissao.year())
                                        .arg(nItem)};
    }
    return {0, {}};
}

std::pair<int, QString> Autoridade::julgaEvento(xmlDoc* pedido, X509* certificado, const QDateTime& agora, Evento& novo)
{
    xmlNode* inf = Xml::busca(raiz(pedido), "infEvento");
    const auto recusa = [](int c) { return std::make_pair(c, motivo(c)); };
    const QString chave = valor(inf, "chNFe"), tipo = valor(inf, "tpEvento");
    const int nSeq = valor(inf, "nSeqEvento").toInt();
    if (cnpjDo(certificado).left(8) != valor(inf, "CNPJ").left(8))
        return recusa(213);
    if (const int a = assinatura(pedido, inf))
        return recusa(a);
    if (valor(inf, "tpAmb").toInt() != c_.tpAmb)
        return recusa(252);
    if (chave.size() != 44 || digitoChave(chave.left(43)) != chave.right(1).toInt())
        return recusa(236);
    auto it = notas_.find(chave);
    if (it == notas_.end())
        return recusa(494);
    for (const Evento& e : it->eventos)
        if (e.tpEvento == tipo && e.nSeq == nSeq)
            return recusa(573);
    if (tipo == "110111") {
        if (it->cancelada())
            return recusa(490);
        if (valor(Xml::busca(inf, "detEvento"), "nProt") != it->nProt)
            return recusa(222);
        const QDateTime aut = QDateTime::fromString(it->dhRecbto, Qt::ISODate);
        const qint64 janela = it->mod == 65 ? qint64(c_.cancelamentoNfceMin) * 60 : qint64(c_.cancelamentoNfeHoras) * 3600;
        if (aut.secsTo(agora) > janela)
            return recusa(501);
    } else if (tipo == "110112") {
        // Cancellation by substitution: an NFC-e authorised normally whose sale is covered by
        // another NFC-e issued offline (the referenced one), within 168 hours of its authorisation.
        xmlNode* det = Xml::busca(inf, "detEvento");
        const QString ref = valor(det, "chNFeRef");
        if (it->mod != 65)
            return {491, "Rejeição: Cancelamento por substituição permitido apenas para NFC-e"};
        if (it->cancelada())
            return recusa(490);
        if (valor(det, "nProt") != it->nProt)
            return recusa(222);
        if (valor(det, "cOrgaoAutor").toInt() != c_.cUF)
            return {226, "Rejeição: Código do Órgão Autor diverge da UF autorizadora"};
        const QDateTime aut = QDateTime::fromString(it->dhRecbto, Qt::ISODate);
        if (aut.secsTo(agora) > 168 * 3600)
            return recusa(501);
        if (ref.size() != 44 || digitoChave(ref.left(43)) != ref.right(1).toInt())
            return {236, "Rejeição: Chave de Acesso da NFC-e substituta com dígito verificador inválido"};
        if (ref == chave)
            return {494, "Rejeição: Chave de Acesso da NFC-e substituta igual à chave cancelada"};
        auto subst = notas_.constFind(ref);
        if (subst == notas_.constEnd())
            return {494, "Rejeição: Chave de Acesso da NFC-e substituta inexistente"};
        if (subst->mod != 65 || subst->cnpj != it->cnpj)
            return {494, "Rejeição: NFC-e substituta de outro modelo ou de outro emitente"};
        if (subst->cancelada())
            return {580, "Rejeição: NFC-e substituta cancelada"};
        if (subst->tpEmis != 9)
            return {580, "Rejeição: NFC-e substituta não foi emitida em contingência off-line"};
    } else if (tipo == "110110") {
        if (it->mod != 55)
            return {580, "Rejeição: Carta de Correção não permitida para NFC-e"};
        if (it->cancelada())
            return recusa(580);
        int ultima = 0;
        for (const Evento& e : it->eventos)
            if (e.tpEvento == "110110")
                ultima = std::max(ultima, e.nSeq);
        if (nSeq != ultima + 1)
            return {594, "Rejeição: O número de sequência do evento informado é maior que o permitido"};
    } else {
        return {491, "Rejeição: O tpEvento informado inválido"};
    }
    novo.tpEvento = tipo;
    novo.nSeq = nSeq;
    novo.nProt = protocolo(agora);
    novo.dhRegEvento = dataHora(agora);
    return recusa(135);
}

QString Autoridade::evento(xmlDoc* pedido, X509* certificado, const QDateTime& agora)
{
    xmlNode* r = raiz(pedido);
    xmlNode* inf = Xml::busca(r, "infEvento");
    const QString tipo = valor(inf, "tpEvento");
    const char* schema = nfe::Validador::envioEvento(tipo);
    const QString idLote = valor(r, "idLote").left(15).toHtmlEscaped();
    const auto lote = [&](int cStat, const QString& xMotivo, const QString& ret) {
        return QString("<retEnvEvento xmlns=\"%1\" versao=\"1.00\"><idLote>%2</idLote><tpAmb>%3</tpAmb><verAplic>%4</verAplic>"
                       "<cOrgao>%5</cOrgao><cStat>%6</cStat><xMotivo>%7</xMotivo>%8</retEnvEvento>")
            .arg(NAMESPACE, idLote.isEmpty() ? "0" : idLote).arg(c_.tpAmb).arg(VerAplic).arg(c_.cUF).arg(cStat)
            .arg(txt(xMotivo), ret);
    };
    const QStringList erros = nfe::Validador::erros(pedido, schema);
    if (!erros.isEmpty())
        return lote(215, motivo(215) + " [" + erros.first() + "]", {});
    Evento novo;
    const auto [cStat, xMotivo] = julgaEvento(pedido, certificado, agora, novo);
    const QString chave = valor(inf, "chNFe");
    const QString ret = QString("<retEvento versao=\"1.00\"><infEvento><tpAmb>%1</tpAmb><verAplic>%2</verAplic><cOrgao>%3</cOrgao>"
                                "<cStat>%4</cStat><xMotivo>%5</xMotivo><chNFe>%6</chNFe><tpEvento>%7</tpEvento>%8"
                                "<nSeqEvento>%9</nSeqEvento><dhRegEvento>%10</dhRegEvento>%11</infEvento></retEvento>")
                            .arg(c_.tpAmb).arg(VerAplic).arg(c_.cUF).arg(cStat).arg(txt(xMotivo), chave.toHtmlEscaped(),
                                                                                   tipo.toHtmlEscaped())
                            .arg(tipo == "110111"   ? "<xEvento>Cancelamento registrado</xEvento>"
                                 : tipo == "110112" ? "<xEvento>Cancelamento por substituicao registrado</xEvento>"
                                 : tipo == "110110" ? "<xEvento>Carta de Correcao registrada</xEvento>"
                                                    : "")
                            .arg(valor(inf, "nSeqEvento").toInt())
                            .arg(novo.dhRegEvento.isEmpty() ? dataHora(agora) : novo.dhRegEvento, no("nProt", novo.nProt));
    if (cStat == 135) {
        xmlNode* ev = Xml::busca(r, "evento");
        novo.proc = QString("<procEventoNFe xmlns=\"%1\" versao=\"1.00\">").arg(NAMESPACE) + QString::fromUtf8(Xml::texto(ev)) +
                    ret + "</procEventoNFe>";
        notas_[chave].eventos << novo;
        guarda();
    }
    return lote(128, motivo(128), ret);
}

void Autoridade::irregular(const QString& documento)
{
    std::lock_guard g(trava_);
    if (documento.isEmpty())
        c_.irregulares.clear();
    else
        c_.irregulares << documento;
}

QByteArray Autoridade::lista() const
{
    std::lock_guard g(trava_);
    QJsonArray notas, inut;
    for (const Nota& n : notas_) {
        QJsonArray eventos;
        for (const Evento& e : n.eventos)
            eventos << QJsonObject{{"tpEvento", e.tpEvento}, {"nSeqEvento", e.nSeq}, {"nProt", e.nProt}};
        notas << QJsonObject{{"chNFe", n.chave}, {"nProt", n.nProt}, {"dhRecbto", n.dhRecbto}, {"cancelada", n.cancelada()},
                             {"eventos", eventos}};
    }
    for (const Inutilizada& i : inutilizadas_)
        inut << QJsonObject{{"CNPJ", i.cnpj}, {"mod", i.mod}, {"serie", i.serie}, {"nNFIni", i.ini}, {"nNFFin", i.fin},
                            {"nProt", i.nProt}};
    return QJsonDocument(QJsonObject{{"notas", notas}, {"inutilizacoes", inut}, {"lotes", int(lotes_.size())}}).toJson();
}

// The state kept as one JSON file, rewritten whole at every change.
void Autoridade::guarda() const
{
    if (c_.pastaEstado.isEmpty())
        return;
    QJsonArray notas, inut;
    QJsonObject lotes;
    for (const Nota& n : notas_) {
        QJsonArray eventos;
        for (const Evento& e : n.eventos)
            eventos << QJsonObject{{"tpEvento", e.tpEvento}, {"nSeq", e.nSeq}, {"nProt", e.nProt}, {"dh", e.dhRegEvento},
                                   {"proc", e.proc}};
        notas << QJsonObject{{"chave", n.chave}, {"cnpj", n.cnpj}, {"nProt", n.nProt}, {"dhRecbto", n.dhRecbto},
                             {"digVal", n.digVal}, {"nRec", n.nRec}, {"protNFe", n.protNFe}, {"mod", n.mod},
                             {"serie", n.serie}, {"nNF", n.nNF}, {"tpEmis", n.tpEmis}, {"cStat", n.cStat},
                             {"dhEmi", n.dhEmi.toString(Qt::ISODate)}, {"eventos", eventos}};
    }
    for (const Inutilizada& i : inutilizadas_)
        inut << QJsonObject{{"cnpj", i.cnpj}, {"mod", i.mod}, {"serie", i.serie}, {"ano", i.ano}, {"ini", i.ini},
                            {"fin", i.fin}, {"nProt", i.nProt}, {"dh", i.dhRecbto}};
    for (auto it = lotes_.cbegin(); it != lotes_.cend(); ++it)
        lotes.insert(it.key(), it.value());
    QSaveFile f(QDir(c_.pastaEstado).filePath("estado.json"));
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(QJsonDocument(QJsonObject{{"sequencia", QString::number(sequencia_)}, {"notas", notas}, {"inutilizacoes", inut},
                                      {"lotes", lotes}})
                .toJson(QJsonDocument::Compact));
    f.commit();
}

void Autoridade::carrega()
{
    if (c_.pastaEstado.isEmpty())
        return;
    QDir().mkpath(c_.pastaEstado);
    QFile f(QDir(c_.pastaEstado).filePath("estado.json"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    sequencia_ = o["sequencia"].toString().toLongLong();
    for (const QJsonValue v : o["notas"].toArray()) {
        const QJsonObject j = v.toObject();
        Nota n;
        n.chave = j["chave"].toString();
        n.cnpj = j["cnpj"].toString();
        n.nProt = j["nProt"].toString();
        n.dhRecbto = j["dhRecbto"].toString();
        n.digVal = j["digVal"].toString();
        n.nRec = j["nRec"].toString();
        n.protNFe = j["protNFe"].toString();
        n.mod = j["mod"].toInt();
        n.serie = j["serie"].toInt();
        n.nNF = j["nNF"].toInt();
        n.tpEmis = j["tpEmis"].toInt();
        n.cStat = j["cStat"].toInt(100);
        n.dhEmi = QDateTime::fromString(j["dhEmi"].toString(), Qt::ISODate);
        for (const QJsonValue e : j["eventos"].toArray()) {
            const QJsonObject k = e.toObject();
            n.eventos << Evento{k["tpEvento"].toString(), k["nProt"].toString(), k["dh"].toString(), k["proc"].toString(),
                                k["nSeq"].toInt()};
        }
        numeros_.insert(numeroUnico(n.cnpj, n.mod, n.serie, n.nNF, n.tpEmis), n.chave);
        notas_.insert(n.chave, n);
    }
    for (const QJsonValue v : o["inutilizacoes"].toArray()) {
        const QJsonObject j = v.toObject();
        inutilizadas_ << Inutilizada{j["cnpj"].toString(), j["nProt"].toString(), j["dh"].toString(), j["mod"].toInt(),
                                     j["serie"].toInt(), j["ano"].toInt(), j["ini"].toInt(), j["fin"].toInt()};
    }
    const QJsonObject lotes = o["lotes"].toObject();
    for (auto it = lotes.begin(); it != lotes.end(); ++it)
        lotes_.insert(it.key(), it.value().toString());
}

}  // namespace sim
