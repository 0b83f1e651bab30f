#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <memory>

namespace certificados {
class Certificado;
}

// The authority's web services (SOAP 1.2 over TLS with the issuer's A1 certificate).
namespace sefaz {

// What became of a request.
enum class Falha {
    Respondido,   // the authority answered with a readable result (cStat)
    NaoEnviado,   // nothing reached the authority: name look-up, refused connection, TLS refused
    SemResposta,  // sent (or maybe sent) but no usable answer: time-out, dropped, HTTP 5xx, unreadable,
                  // an answer of another layout or about another document
};

// The authority's protocol of one request: protNFe/infProt of a document, retEvento/infEvento
// of an event (dhRecbto = dhRegEvento), retInutNFe/infInut of a disabling (chNFe empty).
struct Protocolo {
    QString chNFe, cStat, xMotivo, nProt, digVal;
    QDateTime dhRecbto;
    QByteArray xml;  // the protNFe (or retEvento) element, ready to join what was sent
    bool autorizado() const { return cStat == "100" || cStat == "150"; }
    // Use denied (110, 301 to 303): the number is used and the document kept.
    bool denegado() const { return cStat == "110" || cStat == "301" || cStat == "302" || cStat == "303"; }
};

struct Resposta {
    Falha falha = Falha::NaoEnviado;
    QString erro;         // readable cause when not Respondido
    long http = 0;        // HTTP status, 0 when no answer arrived
    QString cStat, xMotivo;  // of the answer's root (for a lot, the lot's status)
    QDateTime dhRecbto;
    int tMed = -1;        // seconds; -1 when absent
    QString nRec;         // the receipt of a lot taken for later processing (103)
    Protocolo protocolo;  // authorisation, receipt and protocol query, event, disabling
    QByteArray xml;       // the answer (ret* element) as received, without the SOAP envelope
    bool respondido() const { return falha == Falha::Respondido; }
    // What a caller shows: "cStat - xMotivo" of the document's (or event's) result when there
    // is one, else of the answer, else the transport's reason.
    QString mensagem() const;
};

// The services spoken, with their SOAP operation and the root element of their answer.
struct Servico {
    const char* nome;      // NFeStatusServico4
    const char* operacao;  // nfeStatusServicoNF
    const char* resposta;  // retConsStatServ
};
inline constexpr Servico StatusServico{"NFeStatusServico4", "nfeStatusServicoNF", "retConsStatServ"};
inline constexpr Servico Autorizacao{"NFeAutorizacao4", "nfeAutorizacaoLote", "retEnviNFe"};
inline constexpr Servico RetAutorizacao{"NFeRetAutorizacao4", "nfeRetAutorizacaoLote", "retConsReciNFe"};
inline constexpr Servico ConsultaProtocolo{"NFeConsultaProtocolo4", "nfeConsultaNF", "retConsSitNFe"};
inline constexpr Servico Inutilizacao{"NFeInutilizacao4", "nfeInutilizacaoNF", "retInutNFe"};
inline constexpr Servico RecepcaoEvento{"NFeRecepcaoEvento4", "nfeRecepcaoEvento", "retEnvEvento"};
inline constexpr const Servico* Servicos[] = {&StatusServico,     &Autorizacao,  &RetAutorizacao,
                                              &ConsultaProtocolo, &Inutilizacao, &RecepcaoEvento};

constexpr const char* NamespaceWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/";

// The SOAP 1.2 envelope carrying `payload` (an element, no XML declaration) in nfeDadosMsg.
QByteArray envelope(const Servico& s, const QByteArray& payload);
// application/soap+xml; charset=utf-8; action="<namespace><servico>/<operacao>"
QByteArray contentType(const Servico& s);

// The installation's settings for the web services, section [sefaz] of balcora.conf:
//   homologacao    base address (scheme, host and port) put in place of the homologation hosts,
//                  their paths kept; for a local simulator
//   cafile         PEM of further CAs trusted for the servers (besides the system's store and
//                  the ICP-Brasil bundle shipped with the data)
//   tempo_conexao  seconds to connect (5)
//   tempo_resposta seconds to wait for the answer once connected (15)
struct Ajustes {
    QString homologacao;
    QString cafile;
    int tempoConexao = 5;
    int tempoResposta = 15;
};
// Read from `arquivo` (default: the installation's balcora.conf) at every call.
Ajustes ajustes(const QString& arquivo = QString());

// `url` with its scheme, host and port taken from `base` (empty base: unchanged).
QString trocaBase(const QString& url, const QString& base);

// The address of a service for a state (its two letters) and environment, from
// data/sefaz-webservices.csv (modelo;uf;cuf;tpamb;autorizador;svc;servico;url;conferencia), the
// installation's `homologacao` base applied to the homologation ones.
// `contingencia`: the state's SVC (model 55 only). Empty when the table has no such row.
QString endereco(int modelo, const QString& uf, int tpAmb, const Servico& s, bool contingencia = false,
                 const QString& arquivo = QString());
// The same with the [sefaz] settings given (read once by the caller for all its requests).
QString endereco(int modelo, const QString& uf, int tpAmb, const Servico& s, const Ajustes& ajustes,
                 bool contingencia = false, const QString& arquivo = QString());

// A state's rules for the NFC-e (data/nfce-uf.csv): whether the offline contingency is admitted,
// the hours within which an offline document must reach the authority, the QR code versions.
struct RegraNfce {
    bool offline = true;
    int prazoHoras = 24;
    int qrOnline = 2, qrOffline = 2;
    // From this date an NFC-e to a company (recipient by CNPJ) is refused in the state.
    std::optional<QDate> semCnpjDesde;
};
// Nothing when the state is not in the table.
std::optional<RegraNfce> regraNfce(const QString& uf, const QString& arquivo = QString());

// The PEM bundle of the ICP-Brasil CAs that sign the authorities' servers (in the data folder).
QString bundleIcpBrasil();

// One connection to the authority: the TLS session and the connection are kept between the
// requests of one client. A client is used by one thread at a time (calls are serialised).
class Cliente {
public:
    // `certificado` must outlive the client (null: no client certificate, which the authority
    // refuses; for diagnostics); `cafile`: PEM of further CAs trusted for the servers, beside
    // the system's store and the ICP-Brasil bundle.
    Cliente(const certificados::Certificado* certificado, QString cafile);
    // With the installation's settings (cafile and times).
    Cliente(const certificados::Certificado* certificado, const Ajustes& ajustes);
    ~Cliente();
    Cliente(const Cliente&) = delete;
    Cliente& operator=(const Cliente&) = delete;

    void setTempos(int conexaoSegundos, int respostaSegundos)
    {
        conexao_ = conexaoSegundos;
        resposta_ = respostaSegundos;
    }
    // The wait after a 103 before the first query of the receipt, the interval between queries
    // and how many queries at most (5000 ms, 5000 ms, 10).
    void setEsperaRecibo(int primeiraMs, int intervaloMs, int consultas)
    {
        esperaMs_ = primeiraMs;
        intervaloMs_ = intervaloMs;
        consultas_ = consultas;
    }

    // consStatServ; the answer's cStat is 107 when the service is running.
    Resposta status(const QString& url, int cUF, int tpAmb) const;
    // enviNFe with one signed NFe. The answer's cStat is the lot's (104 processed, 103 taken
    // with a receipt in nRec); the document's result is in `protocolo`.
    Resposta autoriza(const QString& url, const QByteArray& nfeAssinada, qint64 idLote, bool sincrono = true) const;
    // autoriza, and when the lot is taken for later (103) the receipt queried at `urlRetorno`
    // after the wait and at every interval until the lot is processed or fails.
    Resposta autorizaAguardando(const QString& url, const QString& urlRetorno, const QByteArray& nfeAssinada, qint64 idLote,
                                bool sincrono = true) const;
    // consReciNFe of a receipt; `chave` is the document's, whose protocol is awaited.
    Resposta consultaRecibo(const QString& url, const QString& nRec, int tpAmb, const QString& chave) const;
    // consSitNFe of an access key; `protocolo` is filled when the document has one.
    Resposta consulta(const QString& url, const QString& chave, int tpAmb) const;
    // inutNFe signed on infInut (nfe::Eventos::inutilizacao); `protocolo` has the result (102).
    Resposta inutiliza(const QString& url, const QByteArray& inutAssinada) const;
    // envEvento with one signed evento (nfe::Eventos::cancelamento, cartaCorrecao); the event's
    // result (135) is in `protocolo`.
    Resposta evento(const QString& url, const QByteArray& eventoAssinado, qint64 idLote) const;

    // Any request: validated against `schema` (Validador) before it leaves, the answer read
    // with the hardened parser; an answer whose root is not the service's counts as none.
    Resposta envia(const QString& url, const Servico& s, const QByteArray& payload, const char* schema) const;

private:
    struct Conexao;
    const certificados::Certificado* certificado_;
    QString cafile_;
    int conexao_ = 5, resposta_ = 15;
    int esperaMs_ = 5000, intervaloMs_ = 5000, consultas_ = 10;
    std::unique_ptr<Conexao> rede_;
};

// nfeProc: the signed NFe and its protNFe, checked against the procNFe schema. Throws
// BalcoraError when the protocol is not for this document (chNFe or digVal differ).
QByteArray juntaProtocolo(const QByteArray& nfeAssinada, const QByteArray& protNFe);

// An event the authority registered: 135, 136 or 155.
bool eventoAceito(const QString& cStat);
// The procEventoNFe of the event `tpEvento`/`nSeq` registered for the key, from the answer of
// the protocol query (the authority returns each registered event); nothing when absent.
std::optional<QByteArray> eventoRegistrado(const QByteArray& resposta, const QString& tpEvento, int nSeq);

}  // namespace sefaz
