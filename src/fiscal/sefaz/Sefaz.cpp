#include "fiscal/sefaz/Sefaz.h"

#include "common/Errors.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/nfe/Documento.h"
#include "fiscal/nfe/Eventos.h"
#include "fiscal/nfe/Validador.h"
#include "fiscal/nfe/Xml.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <algorithm>
#include <curl/curl.h>
#include <mutex>
#include <openssl/ssl.h>

namespace sefaz {

using nfe::Xml::Doc;
using nfe::NAMESPACE;

namespace {

void iniciaCurl()
{
    static std::once_flag uma;
    std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct LiberaCurl {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct LiberaLista {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Recebido {
    QByteArray corpo;
    bool excedeu = false;
};

size_t recebe(char* dados, size_t, size_t n, void* p)
{
    auto* r = static_cast<Recebido*>(p);
    if (r->corpo.size() + qsizetype(n) > nfe::Xml::TamanhoMaximo) {
        r->excedeu = true;
        return 0;  // stops the transfer
    }
    r->corpo.append(dados, qsizetype(n));
    return n;
}

// Hands the opened A1 certificate and its key to the TLS context; nothing touches the disk.
CURLcode contextoTls(CURL*, void* sslctx, void* parm)
{
    auto* c = static_cast<const certificados::Certificado*>(parm);
    auto* ctx = static_cast<SSL_CTX*>(sslctx);
    if (SSL_CTX_use_certificate(ctx, c->x509()) != 1 || SSL_CTX_use_PrivateKey(ctx, c->chave()) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1)
        return CURLE_SSL_CERTPROBLEM;
    return CURLE_OK;
}

// The element `no` alone in a document of its own, namespaces declared on it.
Doc copia(xmlNode* no)
{
    Doc d(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* c = xmlDocCopyNode(no, d.get(), 1);
    xmlDocSetRootElement(d.get(), c);
    xmlReconciliateNs(d.get(), c);
    return d;
}

QDateTime dataHora(const QString& s)
{
    return QDateTime::fromString(s, Qt::ISODate);
}

void leProtocolo(xmlNode* protNFe, Protocolo& p)
{
    xmlNode* inf = nfe::Xml::primeiro(protNFe, "infProt");
    p.chNFe = nfe::Xml::valor(inf, "chNFe");
    p.cStat = nfe::Xml::valor(inf, "cStat");
    p.xMotivo = nfe::Xml::valor(inf, "xMotivo");
    p.nProt = nfe::Xml::valor(inf, "nProt");
    p.digVal = nfe::Xml::valor(inf, "digVal");
    p.dhRecbto = dataHora(nfe::Xml::valor(inf, "dhRecbto"));
    p.xml = nfe::Xml::texto(copia(protNFe).get(), false);
}

// Reads the ret* element out of the SOAP answer; false when there is none.
bool leResposta(const QByteArray& corpo, Resposta& r)
{
    Doc soap;
    try {
        soap = nfe::Xml::le(corpo);
    } catch (const BalcoraError&) {
        return false;
    }
    xmlNode* msg = nfe::Xml::busca(xmlDocGetRootElement(soap.get()), "nfeResultMsg");
    xmlNode* ret = msg ? xmlFirstElementChild(msg) : nullptr;
    if (!ret || !ret->ns || xmlStrcmp(ret->ns->href, BAD_CAST NAMESPACE) != 0)
        return false;
    Doc d = copia(ret);
    xmlNode* raiz = xmlDocGetRootElement(d.get());
    r.xml = nfe::Xml::texto(d.get(), false);
    r.cStat = nfe::Xml::valor(nfe::Xml::primeiro(raiz, "cStat"));
    r.xMotivo = nfe::Xml::valor(nfe::Xml::primeiro(raiz, "xMotivo"));
    r.dhRecbto = dataHora(nfe::Xml::valor(nfe::Xml::primeiro(raiz, "dhRecbto")));
    bool ok = false;
    const int tMed = nfe::Xml::valor(nfe::Xml::busca(raiz, "tMed")).toInt(&ok);
    r.tMed = ok ? tMed : -1;
    if (xmlNode* prot = nfe::Xml::busca(raiz, "protNFe"))
        leProtocolo(prot, r.protocolo);
    return !r.cStat.isEmpty();
}

}  // namespace

QByteArray contentType(const Servico& s)
{
    return QByteArray("application/soap+xml; charset=utf-8; action=\"") + NamespaceWsdl + s.nome + "/" + s.operacao + "\"";
}

QByteArray envelope(const Servico& s, const QByteArray& payload)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                      "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
                      "<soap12:Body><nfeDadosMsg xmlns=\"") +
           NamespaceWsdl + s.nome + "\">" + payload + "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
}

QString endereco(int modelo, const QString& uf, int tpAmb, const Servico& s, bool contingencia, const QString& arquivo)
{
    QFile f(arquivo.isEmpty() ? QDir(nfe::Validador::pastaSchemas()).filePath("../sefaz-webservices.csv") : arquivo);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString m = QString::number(modelo), amb = QString::number(tpAmb), nome = QString::fromLatin1(s.nome);
    QString procura = uf.toUpper();
    QList<QStringList> linhas;
    while (!f.atEnd()) {
        const QStringList c = QString::fromUtf8(f.readLine()).trimmed().split(';');
        if (c.size() >= 8 && c[0] == m && c[3] == amb && c[6] == nome)
            linhas << c;
    }
    if (contingencia) {
        const auto it = std::find_if(linhas.cbegin(), linhas.cend(), [&](const QStringList& c) { return c[1] == procura; });
        if (it == linhas.cend() || (*it)[5].isEmpty())
            return {};
        procura = (*it)[5];
    }
    for (const QStringList& c : linhas)
        if (c[1] == procura)
            return c[7];
    return {};
}

Cliente::Cliente(const certificados::Certificado* certificado, QString cafile)
    : certificado_(certificado), cafile_(std::move(cafile))
{
}

Resposta Cliente::envia(const QString& url, const Servico& s, const QByteArray& payload, const char* schema) const
{
    Resposta r;
    const QString host = QUrl(url).host();
    Doc pedido;
    try {
        pedido = nfe::Xml::le(payload);
        const QStringList erros = nfe::Validador::erros(pedido.get(), schema);
        if (!erros.isEmpty()) {
            r.erro = "Pedido inválido, não enviado: " + erros.join("\n");
            return r;
        }
    } catch (const BalcoraError& e) {
        r.erro = "Pedido inválido, não enviado: " + QString::fromUtf8(e.what());
        return r;
    }
    const QByteArray corpo = envelope(s, nfe::Xml::texto(xmlDocGetRootElement(pedido.get())));

    iniciaCurl();
    std::unique_ptr<CURL, LiberaCurl> curl(curl_easy_init());
    std::unique_ptr<curl_slist, LiberaLista> cabecalhos(curl_slist_append(nullptr, ("Content-Type: " + contentType(s)).constData()));
    curl_slist_append(cabecalhos.get(), "Expect:");
    char erroCurl[CURL_ERROR_SIZE] = {};
    Recebido recebido;
    const QByteArray urlUtf8 = url.toUtf8(), ca = cafile_.toLocal8Bit();
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, urlUtf8.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, corpo.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(corpo.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, recebe);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &recebido);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erroCurl);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(conexao_));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(conexao_ + resposta_));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!cafile_.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    if (certificado_) {
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, contextoTls);
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, certificado_);
    }
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.http);
    curl_off_t conectado = 0;
    curl_easy_getinfo(c, CURLINFO_APPCONNECT_TIME_T, &conectado);
    const QString detalhe = erroCurl[0] ? QString::fromUtf8(erroCurl) : QString::fromUtf8(curl_easy_strerror(rc));
    // The answer to a request that went wrong: what became of it and why.
    const auto falhou = [&](Falha falha, const QString& erro) {
        r.falha = falha;
        r.erro = erro;
        return r;
    };

    switch (rc) {
    case CURLE_OK:
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return falhou(Falha::NaoEnviado, QString("Endereço inválido: %1").arg(url));
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return falhou(Falha::NaoEnviado, QString("Não foi possível encontrar o servidor %1 (%2)").arg(host, detalhe));
    case CURLE_COULDNT_CONNECT:
        return falhou(Falha::NaoEnviado, QString("O servidor %1 não aceitou a conexão (%2)").arg(host, detalhe));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_ENGINE_INITFAILED:
        return falhou(Falha::NaoEnviado, QString("Conexão segura com %1 não estabelecida (%2)").arg(host, detalhe));
    case CURLE_OPERATION_TIMEDOUT:
        if (conectado == 0)
            return falhou(Falha::NaoEnviado, QString("O servidor %1 não atendeu a tempo (%2)").arg(host, detalhe));
        return falhou(Falha::SemResposta, QString("O servidor %1 não respondeu a tempo (%2)").arg(host, detalhe));
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        // On send: the request did not leave whole, and the service acts only on a complete
        // request. With TLS 1.3 this is how a refused client certificate usually shows: the server
        // judges it after the client has finished its side of the handshake and closes the
        // connection while the request is being written. On receive: the same refusal when its
        // alert arrives on the first read; the request was written but never reached the service.
        if (rc == CURLE_SEND_ERROR || (r.http == 0 && recebido.corpo.isEmpty() && detalhe.contains("alert")))
            return falhou(Falha::NaoEnviado,
                          QString("Conexão com %1 encerrada pelo servidor antes de receber o pedido (%2)").arg(host, detalhe));
        [[fallthrough]];
    default:
        if (recebido.excedeu)
            return falhou(Falha::SemResposta, QString("A resposta de %1 passou do tamanho máximo").arg(host));
        return falhou(Falha::SemResposta, QString("A comunicação com %1 foi interrompida (%2)").arg(host, detalhe));
    }

    if (r.http >= 500) {
        leResposta(recebido.corpo, r);
        return falhou(Falha::SemResposta, QString("O servidor %1 respondeu com erro (HTTP %2)").arg(host).arg(r.http));
    }
    if (r.http >= 400)
        return falhou(Falha::NaoEnviado, QString("O servidor %1 recusou o pedido (HTTP %2)").arg(host).arg(r.http));
    if (!leResposta(recebido.corpo, r))
        return falhou(Falha::SemResposta, QString("A resposta de %1 não pôde ser lida").arg(host));
    r.falha = Falha::Respondido;
    return r;
}

Resposta Cliente::status(const QString& url, int cUF, int tpAmb) const
{
    const QByteArray x = QString("<consStatServ xmlns=\"%1\" versao=\"4.00\"><tpAmb>%2</tpAmb><cUF>%3</cUF>"
                                 "<xServ>STATUS</xServ></consStatServ>")
                             .arg(NAMESPACE).arg(tpAmb).arg(cUF, 2, 10, QChar('0'))
                             .toUtf8();
    return envia(url, StatusServico, x, "consStatServ_v4.00.xsd");
}

Resposta Cliente::autoriza(const QString& url, const QByteArray& nfeAssinada, qint64 idLote) const
{
    QByteArray nfe;
    try {
        Doc d = nfe::Xml::le(nfeAssinada);
        nfe = nfe::Xml::texto(xmlDocGetRootElement(d.get()));
    } catch (const BalcoraError& e) {
        Resposta r;
        r.erro = "Documento ilegível, não enviado: " + QString::fromUtf8(e.what());
        return r;
    }
    const QByteArray x = QString("<enviNFe xmlns=\"%1\" versao=\"4.00\"><idLote>%2</idLote><indSinc>1</indSinc>")
                             .arg(NAMESPACE).arg(idLote)
                             .toUtf8() +
                         nfe + "</enviNFe>";
    return envia(url, Autorizacao, x, "enviNFe_v4.00.xsd");
}

Resposta Cliente::consulta(const QString& url, const QString& chave, int tpAmb) const
{
    const QByteArray x = QString("<consSitNFe xmlns=\"%1\" versao=\"4.00\"><tpAmb>%2</tpAmb><xServ>CONSULTAR</xServ>"
                                 "<chNFe>%3</chNFe></consSitNFe>")
                             .arg(NAMESPACE).arg(tpAmb).arg(chave.toHtmlEscaped())
                             .toUtf8();
    return envia(url, ConsultaProtocolo, x, "consSitNFe_v4.00.xsd");
}

QByteArray juntaProtocolo(const QByteArray& nfeAssinada, const QByteArray& protNFe)
{
    Doc nota = nfe::Xml::le(nfeAssinada);
    Doc prot = nfe::Xml::le(protNFe);
    xmlNode* inf = nfe::Xml::busca(xmlDocGetRootElement(nota.get()), "infNFe");
    const QString chave = nfe::Xml::atributo(inf, "Id").mid(3);
    const QString chProt = nfe::Xml::valor(xmlDocGetRootElement(prot.get()), "chNFe");
    if (chave.isEmpty() || chave != chProt)
        throw BalcoraError(QString("O protocolo (chave %1) não é deste documento (chave %2)").arg(chProt, chave));
    return nfe::Xml::texto(nfe::Eventos::nfeProc(nota.get(), prot.get()).get());
}

}  // namespace sefaz
