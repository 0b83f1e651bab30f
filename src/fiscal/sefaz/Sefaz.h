#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace certificados {
class Certificado;
}

// The authority's web services (SOAP 1.2 over TLS with the issuer's A1 certificate).
namespace sefaz {

// What became of a request.
enum class Falha {
    Respondido,   // the authority answered with a readable result (cStat)
    NaoEnviado,   // nothing reached the authority: name look-up, refused connection, TLS refused
    SemResposta,  // sent (or maybe sent) but no usable answer: time-out, dropped, HTTP 5xx, unreadable
};

// The protocol of one document (protNFe/infProt).
struct Protocolo {
    QString chNFe, cStat, xMotivo, nProt, digVal;
    QDateTime dhRecbto;
    QByteArray xml;  // the protNFe element, ready to join the document
    bool autorizado() const { return cStat == "100" || cStat == "150"; }
};

struct Resposta {
    Falha falha = Falha::NaoEnviado;
    QString erro;         // readable cause when not Respondido
    long http = 0;        // HTTP status, 0 when no answer arrived
    QString cStat, xMotivo;  // of the answer's root (for a lot, the lot's status)
    QDateTime dhRecbto;
    int tMed = -1;        // seconds; -1 when absent
    Protocolo protocolo;  // authorisation and protocol query
    QByteArray xml;       // the answer (ret* element) as received, without the SOAP envelope
    bool respondido() const { return falha == Falha::Respondido; }
};

// The services spoken, with their SOAP operation.
struct Servico {
    const char* nome;      // NFeStatusServico4
    const char* operacao;  // nfeStatusServicoNF
};
inline constexpr Servico StatusServico{"NFeStatusServico4", "nfeStatusServicoNF"};
inline constexpr Servico Autorizacao{"NFeAutorizacao4", "nfeAutorizacaoLote"};
inline constexpr Servico ConsultaProtocolo{"NFeConsultaProtocolo4", "nfeConsultaNF"};

constexpr const char* NamespaceWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/";

// The SOAP 1.2 envelope carrying `payload` (an element, no XML declaration) in nfeDadosMsg.
QByteArray envelope(const Servico& s, const QByteArray& payload);
// application/soap+xml; charset=utf-8; action="<namespace><servico>/<operacao>"
QByteArray contentType(const Servico& s);

// The address of a service for a state (its two letters) and environment, from
// data/sefaz-webservices.csv (modelo;uf;cuf;tpamb;autorizador;svc;servico;url;conferencia).
// `contingencia`: the state's SVC (model 55 only). Empty when the table has no such row.
QString endereco(int modelo, const QString& uf, int tpAmb, const Servico& s, bool contingencia = false,
                 const QString& arquivo = QString());

class Cliente {
public:
    // `certificado` must outlive the client (null: no client certificate, which the authority
    // refuses; for diagnostics); `cafile` is the PEM of the CAs trusted for the servers (empty:
    // the system's store).
    Cliente(const certificados::Certificado* certificado, QString cafile);

    void setTempos(int conexaoSegundos, int respostaSegundos)
    {
        conexao_ = conexaoSegundos;
        resposta_ = respostaSegundos;
    }

    // consStatServ; the answer's cStat is 107 when the service is running.
    Resposta status(const QString& url, int cUF, int tpAmb) const;
    // enviNFe with one signed NFe (indSinc 1). The answer's cStat is the lot's (104 processed);
    // the document's result is in `protocolo`.
    Resposta autoriza(const QString& url, const QByteArray& nfeAssinada, qint64 idLote) const;
    // consSitNFe of an access key; `protocolo` is filled when the document has one.
    Resposta consulta(const QString& url, const QString& chave, int tpAmb) const;

    // Any request: validated against `schema` (Validador) before it leaves, the answer read
    // with the hardened parser.
    Resposta envia(const QString& url, const Servico& s, const QByteArray& payload, const char* schema) const;

private:
    const certificados::Certificado* certificado_;
    QString cafile_;
    int conexao_ = 5, resposta_ = 15;
};

// nfeProc: the signed NFe and its protNFe, checked against the procNFe schema. Throws
// BalcoraError when the protocol is not for this document.
QByteArray juntaProtocolo(const QByteArray& nfeAssinada, const QByteArray& protNFe);

}  // namespace sefaz
