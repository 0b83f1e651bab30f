#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QString>
#include <mutex>

typedef struct x509_st X509;
typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

// The authority's side of the NF-e web services: checks a request the way the authority does
// and answers in the official layouts, keeping what it authorised, the events and the disabled
// numbers (in a folder, so that they survive a restart).
namespace sim {

// How a service behaves for the next requests (set on the control port).
struct Comportamento {
    int atrasoMs = 0;       // wait before answering
    QString queda;          // "antes": connection closed before processing; "depois": processed, answer lost
    int pausa = 0;          // 108 or 109: the service answers paralysed
    int rejeita = 0;        // the next N requests refused with `cStat`
    int cStat = 999;
    QString xMotivo;
    int http = 0;           // 500 or 503 instead of an answer
    qint64 relogioSeg = 0;  // the authority's clock ahead (or behind) by this much
    qint64 excesso = 0;     // bytes of filler added to the answer (an oversized answer)
};

struct Configuracao {
    QString uf = "SP";
    int cUF = 35;
    int tpAmb = 2;
    QString idCsc, csc;      // the issuer's CSC known to the authority (QR code version 2)
    QString pastaEstado;     // empty: nothing kept
    bool offline = true;     // offline contingency (tpEmis 9) admitted for the state's NFC-e
    int prazoOfflineHoras = 24;
    QDate nfceSemCnpjDesde;  // from this date an NFC-e to a company (dest/CNPJ) is refused
    int cancelamentoNfceMin = 30, cancelamentoNfeHoras = 24;
    // Rule 1115 (IBS/CBS not informed): from which issue date it applies to each CRT; a CRT
    // absent is never checked. Filled from data/ibscbs-obrigatoriedade.csv at start-up.
    QMap<int, QDate> regra1115;
    // CNPJ/CPF in fiscal irregularity: a document whose issuer is one is denied (301), whose
    // recipient is one is denied (302). Set on the control port.
    QStringList irregulares;
};

class Autoridade {
public:
    explicit Autoridade(Configuracao c);

    // The ret* element (text) for one request of `servico` whose payload is `pedido`, sent over
    // a connection whose client certificate is `certificado`. `agora` is the authority's clock.
    QString atende(const QString& servico, xmlDoc* pedido, X509* certificado, const QDateTime& agora);
    // The refusal (or pause) of a service in its own layout: the answer's cStat, or for
    // documents and events the result's.
    QString recusa(const QString& servico, xmlDoc* pedido, int cStat, const QString& xMotivo, const QDateTime& agora);

    Configuracao& configuracao() { return c_; }
    // Marks a CNPJ/CPF as in fiscal irregularity (its documents denied) or clears the marks.
    void irregular(const QString& documento);
    // What it holds, for the control port.
    QByteArray lista() const;

private:
    struct Evento {
        QString tpEvento, nProt, dhRegEvento, proc;  // proc: procEventoNFe
        int nSeq = 1;
    };
    struct Nota {
        QString chave, cnpj, nProt, dhRecbto, digVal, nRec, protNFe;
        int mod = 65, serie = 0, nNF = 0, tpEmis = 1;
        int cStat = 100;  // 100/150 authorised, 301/302 denied
        QDateTime dhEmi;
        QList<Evento> eventos;
        bool cancelada() const;
    };
    struct Inutilizada {
        QString cnpj, nProt, dhRecbto;
        int mod = 65, serie = 0, ano = 0, ini = 0, fin = 0;
    };

    QString status(xmlDoc* pedido, const QDateTime& agora);
    QString autorizacao(xmlDoc* pedido, X509* certificado, const QDateTime& agora);
    // The IBS/CBS rules of a document: the group present when rule 1115 applies, the rates of
    // the issue date (1026, 1027, 1036, 1037). {0, ""} when it passes.
    std::pair<int, QString> ibscbs(xmlNode* infNFe, const QDate& emissao) const;
    QString retAutorizacao(xmlDoc* pedido, const QDateTime& agora);
    QString consulta(xmlDoc* pedido, const QDateTime& agora);
    QString inutilizacao(xmlDoc* pedido, X509* certificado, const QDateTime& agora);
    QString evento(xmlDoc* pedido, X509* certificado, const QDateTime& agora);

    // The result of one NFe of a lot: cStat, xMotivo (and, when authorised, the note kept).
    std::pair<int, QString> julga(xmlDoc* pedido, X509* certificado, const QDateTime& agora, const QString& nRec);
    std::pair<int, QString> julgaEvento(xmlDoc* pedido, X509* certificado, const QDateTime& agora, Evento& novo);
    QString qrCode(xmlDoc* pedido, const QString& chave, int tpEmis, int tpAmb);

    QString protocolo(const QDateTime& agora);
    QString recibo(const QDateTime& agora);
    QString protNFe(const QString& chave, const QString& dh, const QString& nProt, const QString& digVal, int cStat,
                    const QString& xMotivo) const;
    void carrega();
    void guarda() const;

    Configuracao c_;
    mutable std::mutex trava_;
    QMap<QString, Nota> notas_;             // by access key
    QHash<QString, QString> numeros_;       // numeroUnico() -> access key
    QHash<QString, QString> lotes_;         // nRec -> the protNFe of a lot taken for later
    QList<Inutilizada> inutilizadas_;
    qint64 sequencia_ = 0;
};

// The official text of a cStat (empty when not known here).
QString motivo(int cStat);

}  // namespace sim
