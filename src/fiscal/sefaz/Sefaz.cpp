#include "fiscal/sefaz/Sefaz.h"

#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/Paths.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/nfe/Documento.h"
#include "fiscal/nfe/Eventos.h"
#include "fiscal/nfe/Leitor.h"
#include "fiscal/nfe/Validador.h"
#include "fiscal/nfe/Xml.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <curl/curl.h>
#include <mutex>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <thread>
#include <vector>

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

// The certificates of a PEM file (none when it cannot be read).
std::vector<X509*> lePem(const QString& caminho)
{
    std::vector<X509*> lista;
    QFile f(caminho);
    if (caminho.isEmpty() || !f.open(QIODevice::ReadOnly))
        return lista;
    const QByteArray pem = f.readAll();
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
        lista.push_back(x);
    ERR_clear_error();  // the end of the file reads as an error
    BIO_free(bio);
    return lista;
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

// A protocol-like element: protNFe/infProt, retEvento/infEvento or retInutNFe/infInut.
void leProtocolo(xmlNode* elemento, const char* inf, const char* data, Protocolo& p)
{
    xmlNode* i = nfe::Xml::primeiro(elemento, inf);
    p.chNFe = nfe::Xml::valor(i, "chNFe");
    p.cStat = nfe::Xml::valor(i, "cStat");
    p.xMotivo = nfe::Xml::valor(i, "xMotivo");
    p.nProt = nfe::Xml::valor(i, "nProt");
    p.digVal = nfe::Xml::valor(i, "digVal");
    p.dhRecbto = dataHora(nfe::Xml::valor(i, data));
    p.xml = nfe::Xml::texto(copia(elemento).get(), false);
}

// Reads the ret* element out of the SOAP answer; false when there is none, or it is not the
// service's answer.
bool leResposta(const QByteArray& corpo, const Servico& s, Resposta& r)
{
    Doc soap;
    try {
        soap = nfe::Xml::le(corpo);
    } catch (const BalcoraError&) {
        return false;
    }
    xmlNode* msg = nfe::Xml::busca(xmlDocGetRootElement(soap.get()), "nfeResultMsg");
    xmlNode* ret = msg ? xmlFirstElementChild(msg) : nullptr;
    if (!ret || !ret->ns || xmlStrcmp(ret->ns->href, BAD_CAST NAMESPACE) != 0 || xmlStrcmp(ret->name, BAD_CAST s.resposta) != 0)
        return false;
    Doc d = copia(ret);
    xmlNode* raiz = xmlDocGetRootElement(d.get());
    r.xml = nfe::Xml::texto(d.get(), false);
    // retInutNFe keeps its fields in infInut.
    xmlNode* campos = nfe::Xml::primeiro(raiz, "infInut") ? nfe::Xml::primeiro(raiz, "infInut") : raiz;
    r.cStat = nfe::Xml::valor(nfe::Xml::primeiro(campos, "cStat"));
    r.xMotivo = nfe::Xml::valor(nfe::Xml::primeiro(campos, "xMotivo"));
    r.dhRecbto = dataHora(nfe::Xml::valor(nfe::Xml::primeiro(campos, "dhRecbto")));
    r.nRec = nfe::Xml::valor(nfe::Xml::busca(raiz, "nRec"));
    bool ok = false;
    const int tMed = nfe::Xml::valor(nfe::Xml::busca(raiz, "tMed")).toInt(&ok);
    r.tMed = ok ? tMed : -1;
    if (xmlNode* prot = nfe::Xml::busca(raiz, "protNFe"))
        leProtocolo(prot, "infProt", "dhRecbto", r.protocolo);
    else if (xmlNode* ev = nfe::Xml::busca(raiz, "retEvento"))
        leProtocolo(ev, "infEvento", "dhRegEvento", r.protocolo);
    else if (xmlStrcmp(raiz->name, BAD_CAST Inutilizacao.resposta) == 0)
        leProtocolo(raiz, "infInut", "dhRecbto", r.protocolo);
    return !r.cStat.isEmpty();
}

// An answer about another document than the one asked about counts as none.
Resposta exigeChave(Resposta r, const QString& chave)
{
    if (r.respondido() && !r.protocolo.chNFe.isEmpty() && r.protocolo.chNFe != chave) {
        r.falha = Falha::SemResposta;
        r.erro = QString("A resposta trata de outro documento (chave %1, esperada %2)").arg(r.protocolo.chNFe, chave);
    }
    return r;
}

Resposta ilegivel(const QString& o, const QString& motivo)
{
    Resposta r;
    r.erro = o + " ilegível, não enviado: " + motivo;
    return r;
}

}  // namespace

QString Resposta::mensagem() const
{
    if (falha != Falha::Respondido)
        return erro;
    if (!protocolo.cStat.isEmpty())
        return protocolo.cStat + " - " + protocolo.xMotivo;
    return cStat + " - " + xMotivo;
}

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

Ajustes ajustes(const QString& arquivo)
{
    const IniFile ini(arquivo.isEmpty() ? Paths::settingsFile() : arquivo);
    Ajustes a;
    a.homologacao = ini.readString("sefaz", "homologacao");
    a.cafile = ini.readString("sefaz", "cafile");
    a.tempoConexao = std::clamp(ini.readInteger("sefaz", "tempo_conexao", a.tempoConexao), 1, 600);
    a.tempoResposta = std::clamp(ini.readInteger("sefaz", "tempo_resposta", a.tempoResposta), 1, 600);
    return a;
}

QString trocaBase(const QString& url, const QString& base)
{
    const QUrl b(base);
    if (base.isEmpty() || !b.isValid() || b.host().isEmpty())
        return url;
    QUrl u(url);
    u.setScheme(b.scheme());
    u.setHost(b.host());
    u.setPort(b.port());
    return u.toString();
}

QString bundleIcpBrasil()
{
    return nfe::Validador::arquivoDados("icp-brasil/sefaz-tls-icp-brasil.pem");
}

std::optional<RegraNfce> regraNfce(const QString& uf, const QString& arquivo)
{
    QFile f(arquivo.isEmpty() ? nfe::Validador::arquivoDados("nfce-uf.csv") : arquivo);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QString procura = uf.trimmed().toUpper();
    while (!f.atEnd()) {
        const QStringList c = QString::fromUtf8(f.readLine()).trimmed().split(';');
        if (c.size() < 6 || c[0] != procura)
            continue;
        RegraNfce r;
        r.offline = c[2] == QLatin1String("1");
        r.prazoHoras = c[3].toInt() > 0 ? c[3].toInt() : r.prazoHoras;
        r.qrOnline = c[4].toInt() > 0 ? c[4].toInt() : r.qrOnline;
        r.qrOffline = c[5].toInt() > 0 ? c[5].toInt() : r.qrOffline;
        // uf;cuf;offline;prazo_horas;qrcode_online;qrcode_offline;cnpj_proibido_desde;obs
        if (c.size() >= 8) {
            const QDate desde = QDate::fromString(c[6].trimmed(), Qt::ISODate);
            if (desde.isValid())
                r.semCnpjDesde = desde;
        }
        return r;
    }
    return std::nullopt;
}

namespace {

// The table's address, as it stands.
QString daTabela(int modelo, const QString& uf, int tpAmb, const Servico& s, bool contingencia, const QString& arquivo)
{
    QFile f(arquivo.isEmpty() ? nfe::Validador::arquivoDados("sefaz-webservices.csv") : arquivo);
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

}  // namespace

QString endereco(int modelo, const QString& uf, int tpAmb, const Servico& s, bool contingencia, const QString& arquivo)
{
    return endereco(modelo, uf, tpAmb, s, ajustes(), contingencia, arquivo);
}

QString endereco(int modelo, const QString& uf, int tpAmb, const Servico& s, const Ajustes& a, bool contingencia,
                 const QString& arquivo)
{
    const QString url = daTabela(modelo, uf, tpAmb, s, contingencia, arquivo);
    return tpAmb == 2 ? trocaBase(url, a.homologacao) : url;
}

namespace {

// What a new TLS connection of a client is given.
struct Tls {
    std::vector<X509*> cas;  // trusted for the servers besides the system's store
    const certificados::Certificado* certificado = nullptr;
    ~Tls()
    {
        for (X509* x : cas)
            X509_free(x);
    }
};

// The TLS context of a new connection: the CAs trusted for the servers added to the system's
// store, and the opened A1 certificate with its key handed over in memory (nothing touches the
// disk).
CURLcode contextoTls(CURL*, void* sslctx, void* parm)
{
    auto* c = static_cast<const Tls*>(parm);
    auto* ctx = static_cast<SSL_CTX*>(sslctx);
    X509_STORE* loja = SSL_CTX_get_cert_store(ctx);
    for (X509* x : c->cas)
        X509_STORE_add_cert(loja, x);  // a certificate already there is not an error
    ERR_clear_error();
    if (c->certificado && (SSL_CTX_use_certificate(ctx, c->certificado->x509()) != 1 ||
                           SSL_CTX_use_PrivateKey(ctx, c->certificado->chave()) != 1 || SSL_CTX_check_private_key(ctx) != 1))
        return CURLE_SSL_CERTPROBLEM;
    // The intermediate authorities go with it: a server that knows only the root still builds
    // the path to the shop's certificate.
    if (c->certificado)
        for (X509* x : c->certificado->cadeia())
            if (SSL_CTX_add1_chain_cert(ctx, x) != 1)
                return CURLE_SSL_CERTPROBLEM;
    return CURLE_OK;
}

}  // namespace

// The kept connection: the curl handle (its connection and TLS session cache).
struct Cliente::Conexao {
    std::mutex trava;
    std::unique_ptr<CURL, LiberaCurl> curl;
    Tls tls;
    QString erro;  // why nothing can be sent (the installation's CA file unreadable)
};

Cliente::Cliente(const certificados::Certificado* certificado, QString cafile)
    : certificado_(certificado), cafile_(std::move(cafile)), rede_(std::make_unique<Conexao>())
{
    iniciaCurl();
    rede_->curl.reset(curl_easy_init());
    rede_->tls.certificado = certificado_;
    for (const QString& pem : {bundleIcpBrasil(), cafile_}) {
        const std::vector<X509*> lidos = lePem(pem);
        if (lidos.empty() && pem == cafile_ && !cafile_.isEmpty())
            rede_->erro = QString("O arquivo de certificados confiáveis %1 não pôde ser lido; nada foi enviado").arg(cafile_);
        rede_->tls.cas.insert(rede_->tls.cas.end(), lidos.begin(), lidos.end());
    }
    CURL* c = rede_->curl.get();
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, contextoTls);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &rede_->tls);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, recebe);
}

Cliente::Cliente(const certificados::Certificado* certificado, const Ajustes& a) : Cliente(certificado, a.cafile)
{
    setTempos(a.tempoConexao, a.tempoResposta);
}

Cliente::~Cliente() = default;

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
    if (!rede_->erro.isEmpty()) {
        r.erro = rede_->erro;
        return r;
    }

    std::lock_guard uma(rede_->trava);
    std::unique_ptr<curl_slist, LiberaLista> cabecalhos(curl_slist_append(nullptr, ("Content-Type: " + contentType(s)).constData()));
    curl_slist_append(cabecalhos.get(), "Expect:");
    char erroCurl[CURL_ERROR_SIZE] = {};
    Recebido recebido;
    const QByteArray urlUtf8 = url.toUtf8();
    CURL* c = rede_->curl.get();
    curl_easy_setopt(c, CURLOPT_URL, urlUtf8.constData());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, corpo.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(corpo.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos.get());
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &recebido);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erroCurl);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(conexao_));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(conexao_ + resposta_));
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.http);
    curl_off_t conectado = 0;
    curl_easy_getinfo(c, CURLINFO_APPCONNECT_TIME_T, &conectado);
    long novasConexoes = 0;  // 0: the request went over a kept connection
    curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &novasConexoes);
    // Nothing of this request may point into this call's buffers afterwards.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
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
    case CURLE_PEER_FAILED_VERIFICATION:
        return falhou(Falha::NaoEnviado,
                      QString("O certificado do servidor %1 não foi reconhecido; nada foi enviado (%2)").arg(host, detalhe));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_ENGINE_INITFAILED:
        return falhou(Falha::NaoEnviado, QString("Conexão segura com %1 não estabelecida (%2)").arg(host, detalhe));
    case CURLE_OPERATION_TIMEDOUT:
        if (conectado == 0 && novasConexoes > 0)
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
        leResposta(recebido.corpo, s, r);
        return falhou(Falha::SemResposta, QString("O servidor %1 respondeu com erro (HTTP %2)").arg(host).arg(r.http));
    }
    if (r.http >= 400)
        return falhou(Falha::NaoEnviado, QString("O servidor %1 recusou o pedido (HTTP %2)").arg(host).arg(r.http));
    if (!leResposta(recebido.corpo, s, r))
        return falhou(Falha::SemResposta, QString("A resposta de %1 não pôde ser lida como %2").arg(host, s.resposta));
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

Resposta Cliente::autoriza(const QString& url, const QByteArray& nfeAssinada, qint64 idLote, bool sincrono) const
{
    QByteArray nfe;
    QString chave;
    try {
        Doc d = nfe::Xml::le(nfeAssinada);
        xmlNode* raiz = xmlDocGetRootElement(d.get());
        if (xmlNode* n = nfe::Xml::busca(raiz, "NFe"))
            raiz = n;
        chave = nfe::Xml::atributo(nfe::Xml::busca(raiz, "infNFe"), "Id").mid(3);
        nfe = nfe::Xml::texto(raiz);
    } catch (const BalcoraError& e) {
        return ilegivel("Documento", QString::fromUtf8(e.what()));
    }
    const QByteArray x = QString("<enviNFe xmlns=\"%1\" versao=\"4.00\"><idLote>%2</idLote><indSinc>%3</indSinc>")
                             .arg(NAMESPACE).arg(idLote).arg(sincrono ? 1 : 0)
                             .toUtf8() +
                         nfe + "</enviNFe>";
    return exigeChave(envia(url, Autorizacao, x, "enviNFe_v4.00.xsd"), chave);
}

Resposta Cliente::consultaRecibo(const QString& url, const QString& nRec, int tpAmb, const QString& chave) const
{
    const QByteArray x = QString("<consReciNFe xmlns=\"%1\" versao=\"4.00\"><tpAmb>%2</tpAmb><nRec>%3</nRec></consReciNFe>")
                             .arg(NAMESPACE).arg(tpAmb).arg(nRec.toHtmlEscaped())
                             .toUtf8();
    return exigeChave(envia(url, RetAutorizacao, x, "consReciNFe_v4.00.xsd"), chave);
}

Resposta Cliente::autorizaAguardando(const QString& url, const QString& urlRetorno, const QByteArray& nfeAssinada, qint64 idLote,
                                     bool sincrono) const
{
    Resposta r = autoriza(url, nfeAssinada, idLote, sincrono);
    if (!r.respondido() || r.cStat != "103")
        return r;
    const QString nRec = r.nRec;
    // autoriza read the document and the answer already: neither throws here.
    const QString chave = nfe::Xml::atributo(nfe::Xml::busca(xmlDocGetRootElement(nfe::Xml::le(nfeAssinada).get()), "infNFe"), "Id").mid(3);
    const int tpAmb = nfe::Xml::valor(xmlDocGetRootElement(nfe::Xml::le(r.xml).get()), "tpAmb").toInt();
    std::this_thread::sleep_for(std::chrono::milliseconds(esperaMs_));
    for (int i = 0; i < consultas_; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(intervaloMs_));
        r = consultaRecibo(urlRetorno, nRec, tpAmb, chave);
        // 105: the lot is still being processed; a transport failure is tried again.
        if (r.respondido() && r.cStat != "105")
            return r;
    }
    if (r.respondido()) {
        r.falha = Falha::SemResposta;
        r.erro = QString("O lote (recibo %1) não foi processado após %2 consultas: %3 - %4")
                     .arg(nRec).arg(consultas_).arg(r.cStat, r.xMotivo);
    }
    return r;
}

Resposta Cliente::consulta(const QString& url, const QString& chave, int tpAmb) const
{
    const QByteArray x = QString("<consSitNFe xmlns=\"%1\" versao=\"4.00\"><tpAmb>%2</tpAmb><xServ>CONSULTAR</xServ>"
                                 "<chNFe>%3</chNFe></consSitNFe>")
                             .arg(NAMESPACE).arg(tpAmb).arg(chave.toHtmlEscaped())
                             .toUtf8();
    Resposta r = envia(url, ConsultaProtocolo, x, "consSitNFe_v4.00.xsd");
    if (r.respondido() && r.protocolo.cStat.isEmpty()) {
        // Without a protocol, the answer's own chNFe says which document it is about.
        r.protocolo.chNFe = nfe::Xml::valor(nfe::Xml::primeiro(xmlDocGetRootElement(nfe::Xml::le(r.xml).get()), "chNFe"));
        r = exigeChave(std::move(r), chave);
        r.protocolo = {};
        return r;
    }
    return exigeChave(std::move(r), chave);
}

Resposta Cliente::inutiliza(const QString& url, const QByteArray& inutAssinada) const
{
    QByteArray x;
    QString id;
    try {
        Doc d = nfe::Xml::le(inutAssinada);
        id = nfe::Xml::atributo(nfe::Xml::busca(xmlDocGetRootElement(d.get()), "infInut"), "Id");
        x = nfe::Xml::texto(xmlDocGetRootElement(d.get()));
    } catch (const BalcoraError& e) {
        return ilegivel("Pedido de inutilização", QString::fromUtf8(e.what()));
    }
    Resposta r = envia(url, Inutilizacao, x, nfe::Validador::Inutilizacao);
    if (!r.respondido())
        return r;
    // The answer repeats the range it is about when it was accepted: it must be the one asked.
    Doc resposta = nfe::Xml::le(r.xml);
    xmlNode* inf = nfe::Xml::busca(xmlDocGetRootElement(resposta.get()), "infInut");
    const QString nIni = nfe::Xml::valor(inf, "nNFIni");
    if (!nIni.isEmpty()) {
        const QString faixa = QString("%1%2").arg(nIni.toInt(), 9, 10, QChar('0')).arg(nfe::Xml::valor(inf, "nNFFin").toInt(), 9, 10, QChar('0'));
        const QString serie = QString("%1").arg(nfe::Xml::valor(inf, "serie").toInt(), 3, 10, QChar('0'));
        if (!id.endsWith(serie + faixa) || !id.contains(nfe::Xml::valor(inf, "CNPJ"))) {
            r.falha = Falha::SemResposta;
            r.erro = "A resposta trata de outra faixa de numeração";
        }
    }
    return r;
}

Resposta Cliente::evento(const QString& url, const QByteArray& eventoAssinado, qint64 idLote) const
{
    Doc ev;
    try {
        ev = nfe::Xml::le(eventoAssinado);
    } catch (const BalcoraError& e) {
        return ilegivel("Evento", QString::fromUtf8(e.what()));
    }
    xmlNode* raiz = xmlDocGetRootElement(ev.get());
    const QString tipo = nfe::Xml::valor(raiz, "tpEvento");
    const char* schema = nfe::Validador::envioEvento(tipo);
    Doc lote;
    try {
        lote = nfe::Eventos::lote(QString::number(idLote), ev.get(), schema);
    } catch (const BalcoraError& e) {
        Resposta r;
        r.erro = "Pedido inválido, não enviado: " + QString::fromUtf8(e.what());
        return r;
    }
    // The lot's 128 carries the event's own result in `protocolo`; a lot refused as a whole has none.
    return exigeChave(envia(url, RecepcaoEvento, nfe::Xml::texto(xmlDocGetRootElement(lote.get())), schema),
                      nfe::Xml::valor(raiz, "chNFe"));
}

QByteArray juntaProtocolo(const QByteArray& nfeAssinada, const QByteArray& protNFe)
{
    Doc nota = nfe::Xml::le(nfeAssinada);
    Doc prot = nfe::Xml::le(protNFe);
    xmlNode* raizNota = xmlDocGetRootElement(nota.get());
    const QString chave = nfe::Xml::atributo(nfe::Xml::busca(raizNota, "infNFe"), "Id").mid(3);
    const QString digest = nfe::Xml::valor(nfe::Xml::busca(raizNota, "Signature"), "DigestValue");
    const QString chProt = nfe::Xml::valor(xmlDocGetRootElement(prot.get()), "chNFe");
    const QString digVal = nfe::Xml::valor(xmlDocGetRootElement(prot.get()), "digVal");
    if (chave.isEmpty() || chave != chProt)
        throw BalcoraError(QString("O protocolo (chave %1) não é deste documento (chave %2)").arg(chProt, chave));
    if (digVal != digest)
        throw BalcoraError(QString("O protocolo da chave %1 é de outro conteúdo do documento (digVal %2, enviado %3)")
                               .arg(chave, digVal, digest));
    return nfe::Xml::texto(nfe::Eventos::nfeProc(nota.get(), prot.get()).get());
}

namespace {

// The procEventoNFe elements below `n`, each as a document of its own.
void procEventos(xmlNode* n, QList<QByteArray>& out)
{
    for (xmlNode* c = n; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (xmlStrcmp(c->name, BAD_CAST "procEventoNFe") == 0) {
            Doc copia(xmlNewDoc(BAD_CAST "1.0"));
            xmlNode* r = xmlDocCopyNode(c, copia.get(), 1);
            xmlDocSetRootElement(copia.get(), r);
            xmlReconciliateNs(copia.get(), r);
            out << nfe::Xml::texto(copia.get());
        } else {
            procEventos(c->children, out);
        }
    }
}

}  // namespace

bool eventoAceito(const QString& cStat)
{
    return cStat == QLatin1String("135") || cStat == QLatin1String("136") || cStat == QLatin1String("155");
}

std::optional<QByteArray> eventoRegistrado(const QByteArray& resposta, const QString& tpEvento, int nSeq)
{
    if (resposta.isEmpty())
        return std::nullopt;
    Doc d = nfe::Xml::le(resposta);
    QList<QByteArray> procs;
    procEventos(xmlDocGetRootElement(d.get()), procs);
    for (const QByteArray& xml : procs) {
        const nfe::EventoLido e = nfe::Leitor::leEvento(xml);
        if (e.tpEvento == tpEvento && e.nSeqEvento == nSeq && eventoAceito(e.cStat))
            return xml;
    }
    return std::nullopt;
}

}  // namespace sefaz
