#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

class Database;

// The ledger of fiscal numbers (tab_envio_fiscal): every number taken for an NF-e or NFC-e has
// one row from the moment it is taken, so a number is never given twice, never given back, and
// every number that ends without an authorised document is known and can be disabled.
namespace fiscal::livro {

enum class Situacao {
    Reservado,      // taken; the document is being made
    NaoEnviado,     // signed and stored; the request has not left yet
    SemResposta,    // sent (or maybe sent) and no answer came: the protocol query decides
    Autorizado,
    Rejeitado,      // refused by the authority or given up before sending: a gap to disable
    Contingencia,   // issued offline, waiting to be sent
    Substituido,    // authorised, then cancelled because an offline one covers the same sale
    Inutilizado,    // disabled at the authority
};
QString texto(Situacao s);

struct Reserva {
    qint64 id = 0;
    int numero = 0;
    int serie = 0;
};

// The next number of model 55 or 65 for tpAmb, taken from the model's configuration row (which
// keeps the last number used) by one atomic statement, and its ledger row, in one transaction:
// two tills never get the same number. A number that already has a row (the configured number
// set back by hand) is skipped, never reused. Throws BalcoraError when the configuration row is
// missing, DbError on a database failure.
Reserva reserva(Database& db, int modelo, int tpAmb, int serie, int venda);

// A number whose document the authority refused or never received goes back to the counter when
// it is still the last one taken (no other till took one after it): the ledger row goes and the
// next document takes the number again. Otherwise it stays a gap to disable. True when given back.
bool devolve(Database& db, int modelo, int tpAmb, const Reserva& r);

// The signed document, committed before the request leaves.
void guardaAssinado(Database& db, qint64 id, const QString& chave, int tpEmis, const QByteArray& xml);
// The outcome of a send; cStat and xMotivo as the authority answered (or the reason it was given up).
void registra(Database& db, qint64 id, Situacao s, const QString& cStat = {}, const QString& xMotivo = {});

struct Faixa {
    int inicial = 0, final = 0;
};
// Numbers of the series and environment that were taken and ended without a document (refused
// or given up) and are not disabled yet, joined into runs.
QList<Faixa> lacunas(Database& db, int modelo, int serie, int tpAmb);
// Whether a number of the range is authorised, pending (offline, without answer, being sent) or
// still being made: such a range must not be disabled.
bool temDocumentoNaFaixa(Database& db, int modelo, int serie, int tpAmb, int inicial, int final);
// The range disabled at the authority: its rows become Inutilizado (rows are added for numbers of
// the range that never had one).
void marcaInutilizados(Database& db, int modelo, int serie, int tpAmb, int inicial, int final);

}  // namespace fiscal::livro
