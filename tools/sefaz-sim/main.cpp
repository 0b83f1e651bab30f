// sefaz-sim: answers like the authority's NF-e web services, on 127.0.0.1, over TLS that demands
// a client certificate of the given CA.
//
//   sefaz-sim --porta P --cert C --chave K --ca-clientes CA [--uf SP] [--tpamb 2]
//
// --porta 0 takes a free port. Prints "porta N" once listening and "pedido <Servico>" for every
// request that reached it.
//   NFeStatusServico4      107, with tMed
//   NFeAutorizacao4        lot 104 with protNFe 100 (chNFe, digVal, nProt) for a valid NFe;
//                          225 naming the element for a schema error; 297 for a signature that
//                          does not match the document; 204 for a key already authorised
//   NFeConsultaProtocolo4  100 with the protNFe of an authorised key, else 217
// For trying a client's handling of a bad day, an address whose path starts with /lento/ answers
// after 3 s and one under /falha/ with HTTP 503.
#include "fiscal/nfe/Documento.h"
#include "fiscal/nfe/Regras.h"
#include "fiscal/nfe/Validador.h"
#include "fiscal/nfe/Xml.h"
#include "fiscal/sefaz/Sefaz.h"

#include <QDateTime>
#include <QHash>
#include <QTimeZone>
#include <cstdio>
#include <httplib.h>
#include <libxml/tree.h>
#include <xmlsec/crypto.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <mutex>
#include <thread>

using namespace nfe;

namespace {

constexpr const char* VerAplic = "SP_NFE_SIM_1.0";

struct Autorizada {
    QString nProt, dhRecbto, digVal;
};

struct Estado {
    int cUF = 35, tpAmb = 2;
    std::mutex trava;
    QHash<QString, Autorizada> notas;  // by access key
    qint64 ultimoProt = 0;
};

QString agora()
{
    return QDateTime::currentDateTime().toTimeZone(QTimeZone(-3 * 3600)).toString("yyyy-MM-ddTHH:mm:ss") + "-03:00";
}

QString txt(const QString& s)
{
    return Xml::limpa(s).left(255).toHtmlEscaped();
}

QString cabecalho(const Estado& e, const QString& cStat, const QString& xMotivo)
{
    return QString("<tpAmb>%1</tpAmb><verAplic>%2</verAplic><cStat>%3</cStat><xMotivo>%4</xMotivo><cUF>%5</cUF>")
        .arg(e.tpAmb).arg(VerAplic, cStat, txt(xMotivo)).arg(e.cUF);
}

QString protNFe(const Estado& e, const QString& chave, const QString& dh, const QString& nProt, const QString& digVal,
                const QString& cStat, const QString& xMotivo)
{
    return QString("<protNFe versao=\"4.00\"><infProt><tpAmb>%1</tpAmb><verAplic>%2</verAplic><chNFe>%3</chNFe>"
                   "<dhRecbto>%4</dhRecbto>%5%6<cStat>%7</cStat><xMotivo>%8</xMotivo></infProt></protNFe>")
        .arg(e.tpAmb).arg(VerAplic, chave, dh, nProt.isEmpty() ? QString() : "<nProt>" + nProt + "</nProt>",
                          digVal.isEmpty() ? QString() : "<digVal>" + digVal + "</digVal>", cStat, txt(xMotivo));
}

// The NFe's XML signature checked with the certificate it carries in KeyInfo.
bool assinaturaConfere(xmlDoc* pedido)
{
    xmlNode* raiz = xmlDocGetRootElement(pedido);
    xmlNode* inf = Xml::busca(raiz, "infNFe");
    xmlNode* sig = Xml::busca(raiz, "Signature");
    const QByteArray der = QByteArray::fromBase64(Xml::valor(sig, "X509Certificate").toLatin1());
    xmlAttr* id = inf ? xmlHasProp(inf, BAD_CAST "Id") : nullptr;
    if (!sig || !id || der.isEmpty())
        return false;
    xmlChar* valorId = xmlNodeListGetString(pedido, id->children, 1);
    xmlAddID(nullptr, pedido, valorId, id);
    xmlFree(valorId);
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    ctx->signKey = xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(der.constData()), der.size(),
                                                xmlSecKeyDataFormatCertDer, nullptr, nullptr, nullptr);
    const bool ok = ctx->signKey && xmlSecDSigCtxVerify(ctx, sig) >= 0 && ctx->status == xmlSecDSigStatusSucceeded;
    xmlSecDSigCtxDestroy(ctx);
    return ok;
}

QString status(Estado& e, xmlDoc* pedido)
{
    const QStringList erros = Validador::erros(pedido, "consStatServ_v4.00.xsd");
    const QString corpo = erros.isEmpty() ? cabecalho(e, "107", "Serviço em Operação") + "<dhRecbto>" + agora() + "</dhRecbto><tMed>1</tMed>"
                                          : cabecalho(e, "215", "Rejeição: Falha no schema XML [" + erros.first() + "]") +
                                                "<dhRecbto>" + agora() + "</dhRecbto>";
    return QString("<retConsStatServ xmlns=\"%1\" versao=\"4.00\">%2</retConsStatServ>").arg(NAMESPACE, corpo);
}

QString autorizacao(Estado& e, xmlDoc* pedido)
{
    const QString dh = agora();
    const auto lote = [&](const QString& cStat, const QString& xMotivo, const QString& prot) {
        return QString("<retEnviNFe xmlns=\"%1\" versao=\"4.00\">%2<dhRecbto>%3</dhRecbto>%4</retEnviNFe>")
            .arg(NAMESPACE, cabecalho(e, cStat, xMotivo), dh, prot);
    };
    const QStringList erros = Validador::erros(pedido, "enviNFe_v4.00.xsd");
    if (!erros.isEmpty())
        return lote("225", "Rejeição: Falha no Schema XML da NFe [" + erros.first() + "]", {});
    xmlNode* raiz = xmlDocGetRootElement(pedido);
    if (Xml::valor(raiz, "indSinc") != "1")
        return lote("452", "Rejeição: Solicitada resposta síncrona para Lote com mais de uma NF-e", {});
    const QString chave = Xml::atributo(Xml::busca(raiz, "infNFe"), "Id").mid(3);
    const QString digVal = Xml::valor(raiz, "DigestValue");
    if (!assinaturaConfere(pedido))
        return lote("104", "Lote processado", protNFe(e, chave, dh, {}, digVal, "297", "Rejeição: Assinatura difere do calculado"));
    std::lock_guard g(e.trava);
    if (auto it = e.notas.constFind(chave); it != e.notas.constEnd()) {
        const QString motivo = QString("Rejeição: Duplicidade de NF-e [nProt:%1][dhAut:%2]").arg(it->nProt, it->dhRecbto);
        return lote("104", "Lote processado", protNFe(e, chave, dh, {}, digVal, "204", motivo));
    }
    const QString nProt = QString("1%1%2%3").arg(e.cUF).arg(dh.mid(2, 2)).arg(++e.ultimoProt, 10, 10, QChar('0'));
    e.notas.insert(chave, {nProt, dh, digVal});
    return lote("104", "Lote processado", protNFe(e, chave, dh, nProt, digVal, "100", "Autorizado o uso da NF-e"));
}

QString consulta(Estado& e, xmlDoc* pedido)
{
    const QString chave = Xml::valor(xmlDocGetRootElement(pedido), "chNFe");
    const QString dh = agora();
    QString corpo;
    if (!Validador::erros(pedido, "consSitNFe_v4.00.xsd").isEmpty()) {
        corpo = cabecalho(e, "215", "Rejeição: Falha no schema XML") + "<dhRecbto>" + dh + "</dhRecbto><chNFe>" +
                QString(44, '0') + "</chNFe>";
    } else {
        std::lock_guard g(e.trava);
        auto it = e.notas.constFind(chave);
        if (it == e.notas.constEnd())
            corpo = cabecalho(e, "217", "Rejeição: NF-e não consta na base de dados da SEFAZ") + "<dhRecbto>" + dh +
                    "</dhRecbto><chNFe>" + chave + "</chNFe>";
        else
            corpo = cabecalho(e, "100", "Autorizado o uso da NF-e") + "<dhRecbto>" + dh + "</dhRecbto><chNFe>" + chave +
                    "</chNFe>" + protNFe(e, chave, it->dhRecbto, it->nProt, it->digVal, "100", "Autorizado o uso da NF-e");
    }
    return QString("<retConsSitNFe xmlns=\"%1\" versao=\"4.00\">%2</retConsSitNFe>").arg(NAMESPACE, corpo);
}

void atende(Estado& e, const httplib::Request& req, httplib::Response& res)
{
    if (req.path.starts_with("/lento/"))
        std::this_thread::sleep_for(std::chrono::seconds(3));
    if (req.path.starts_with("/falha/")) {
        res.status = 503;
        res.set_content("servico indisponivel", "text/plain");
        return;
    }
    Xml::Doc soap;
    try {
        soap = Xml::le(QByteArray::fromStdString(req.body));
    } catch (const std::exception& x) {
        res.status = 400;
        res.set_content(x.what(), "text/plain");
        return;
    }
    xmlNode* msg = Xml::busca(xmlDocGetRootElement(soap.get()), "nfeDadosMsg");
    const QString ns = msg && msg->ns ? QString::fromUtf8(reinterpret_cast<const char*>(msg->ns->href)) : QString();
    const QString servico = ns.startsWith(sefaz::NamespaceWsdl) ? ns.mid(int(strlen(sefaz::NamespaceWsdl))) : QString();
    std::printf("pedido %s\n", qPrintable(servico.isEmpty() ? "?" : servico));
    std::fflush(stdout);

    const sefaz::Servico* s = nullptr;
    for (const sefaz::Servico* c : {&sefaz::StatusServico, &sefaz::Autorizacao, &sefaz::ConsultaProtocolo})
        if (servico == c->nome)
            s = c;
    xmlNode* payload = msg ? xmlFirstElementChild(msg) : nullptr;
    if (!s || !payload || QByteArray::fromStdString(req.get_header_value("Content-Type")) != sefaz::contentType(*s)) {
        res.status = 400;
        res.set_content("servico, acao ou mensagem ausente", "text/plain");
        return;
    }
    // The message read again on its own, so that nothing of the envelope is in scope of the
    // signed element.
    Xml::Doc pedido = Xml::le(Xml::texto(payload));

    const QString ret = s == &sefaz::StatusServico ? status(e, pedido.get())
                        : s == &sefaz::Autorizacao ? autorizacao(e, pedido.get())
                                                   : consulta(e, pedido.get());
    QByteArray corpo = QString("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                               "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                               "<nfeResultMsg xmlns=\"%1%2\">%3</nfeResultMsg></soap:Body></soap:Envelope>")
                           .arg(sefaz::NamespaceWsdl, servico, ret)
                           .toUtf8();
    res.set_content(corpo.toStdString(), "application/soap+xml; charset=utf-8");
}

}  // namespace

int main(int argc, char** argv)
{
    QHash<QString, QString> op;
    for (int i = 1; i + 1 < argc; i += 2)
        op.insert(QString::fromLocal8Bit(argv[i]), QString::fromLocal8Bit(argv[i + 1]));
    for (const char* obrigatoria : {"--porta", "--cert", "--chave", "--ca-clientes"})
        if (!op.contains(obrigatoria)) {
            std::fprintf(stderr, "uso: sefaz-sim --porta P --cert C --chave K --ca-clientes CA [--uf SP] [--tpamb 2]\n");
            return 2;
        }
    if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0) {
        std::fprintf(stderr, "sefaz-sim: xmlsec indisponível\n");
        return 1;
    }
    Estado e;
    e.cUF = Regras::codigoUf(op.value("--uf", "SP").toUpper());
    e.tpAmb = op.value("--tpamb", "2").toInt();
    if (e.cUF == 0 || (e.tpAmb != 1 && e.tpAmb != 2)) {
        std::fprintf(stderr, "sefaz-sim: UF ou ambiente desconhecido\n");
        return 2;
    }
    httplib::SSLServer servidor(qPrintable(op["--cert"]), qPrintable(op["--chave"]), qPrintable(op["--ca-clientes"]));
    if (!servidor.is_valid()) {
        std::fprintf(stderr, "sefaz-sim: certificado, chave ou CA dos clientes ilegível\n");
        return 1;
    }
    servidor.Post(R"(/.*)", [&e](const httplib::Request& req, httplib::Response& res) { atende(e, req, res); });
    int porta = op["--porta"].toInt();
    if (porta == 0)
        porta = servidor.bind_to_any_port("127.0.0.1");
    else if (!servidor.bind_to_port("127.0.0.1", porta))
        porta = -1;
    if (porta <= 0) {
        std::fprintf(stderr, "sefaz-sim: porta indisponível\n");
        return 1;
    }
    std::printf("porta %d\n", porta);
    std::fflush(stdout);
    return servidor.listen_after_bind() ? 0 : 1;
}
