#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <atomic>

class Clock;
class Database;

namespace certificados {
class Certificado;
}
namespace sefaz {
struct Ajustes;
}

// The NFC-e that still wait for the authority: issued offline (contingency) or sent without an
// answer. Any till works the queue; a row is claimed by a lease (this computer, until a moment)
// so two tills never work the same document, and a lease left by a till that stopped runs out.
//
//  - offline: sent as stored (same key). Authorised: the sale gets the nfeProc and becomes
//    "Cupom Fiscal". Duplicate (204) or no answer: the protocol query decides before any re-send.
//    Refused (539 or another rejection): held for the operator with the reason ("retido").
//  - sent without answer: the protocol query. Authorised and the sale has no other NFC-e: it is
//    attached to the sale. Authorised while an offline NFC-e covers the sale: kept as authorised
//    and marked to be cancelled by substitution. Not at the authority (217): a gap.
//  - an NF-e sent without an answer: the protocol query; authorised or denied, stored as the issue
//    would have stored it; not at the authority (217), a gap and the sale back to a receipt.
//  - marked for substitution: once the offline NFC-e of the sale is authorised, cancelled by
//    substitution (110112) referring to it, within 168 hours of its authorisation.
namespace FilaNFCe {

struct Resumo {
    int autorizadas = 0, retidas = 0, lacunas = 0, aguardando = 0, substituidas = 0;
};

// One pass over what is due, as computer `nomePc`. `parar`, when set, ends the pass between two
// documents (the rows left keep their lease until it runs out). Throws only for a database failure.
Resumo passo(Database& db, const Clock& clock, const QString& nomePc, const certificados::Certificado& certificado,
             const sefaz::Ajustes& ajustes, const std::atomic_bool* parar = nullptr);

// The NFC-e still waiting for the authority (offline, without answer, held).
int pendentes(Database& db);

// A document of the queue as the operator sees it.
struct Pendente {
    qint64 id = 0;
    int numero = 0, serie = 0, tpEmis = 1, venda = 0, tentativas = 0;
    QString situacao, chave, cStat, xMotivo;
    QDateTime criado, proximaTentativa;
    // A refused offline document: once the data is fixed it can be signed again (same key).
    bool podeReassinar() const { return situacao == QLatin1String("retido") && tpEmis == 9; }
};
// Offline, without answer, held and to be cancelled by substitution, oldest first.
QList<Pendente> lista(Database& db);
// What a state means to the operator.
QString descreve(const QString& situacao);

// Offline NFC-e whose sending deadline (the state's hours after the issue) ends within `horas`:
// "NFC-e 12 (série 1): restam 3 h para transmitir".
QStringList prazosVencendo(Database& db, const Clock& clock, int horas = 4);

}  // namespace FilaNFCe
