#pragma once

#include <QByteArray>
#include <QString>

class Clock;
class Database;
class Dialogs;

namespace certificados {
class Certificado;
}
namespace sefaz {
struct Ajustes;
}

// The NFC-e of a closed sale, issued from the till: the document made and checked from the sale
// before a number is taken, the number taken with its ledger row, the signed document stored
// before the request leaves, the authority's answer stored with the sale, the ledger and the
// saved file together. When the authority cannot be reached, the cashier may issue it offline
// (contingency); the customer leaves with that DANFCe and the document is sent later.
//
// Numbers are never given back: a number that ends without a document stays in the ledger as a
// gap to disable. A request that may have reached the authority is never followed by another
// document under the same number.
class EmissaoNFCe {
public:
    struct Resultado {
        enum class Tipo {
            Autorizada,    // authorised (100/150): print the DANFCe from `xml` (nfeProc)
            Contingencia,  // issued offline: print the DANFCe from `xml` (signed, waiting)
            Rejeitada,     // refused by the authority; the message was shown
            NaoEmitida,    // not issued: refused before a number, or the cashier declined the offline issue
        };
        Tipo tipo = Tipo::NaoEmitida;
        int numero = 0;
        QByteArray xml;
        bool imprime() const { return tipo == Tipo::Autorizada || tipo == Tipo::Contingencia; }
    };

    EmissaoNFCe(Database& db, Dialogs& dialogs, const Clock& clock);

    // The state of `tab_config_nfce` an issue needs (environment and CSC): empty when complete,
    // else the message to show before the configuration opens.
    static QString configuracaoIncompleta(Database& db);

    // GerarNFCe for sale `venda`, closed and paid; `cpfCnpj` is what the customer gave (may be
    // empty); `certificado` is the issuer's, already chosen and checked. Messages are shown
    // through the dialogs ("A NFC-e Nº n foi emitida com sucesso", "Erro: ...", the contingency
    // question). Throws only for a database failure.
    Resultado GerarNFCe(int venda, const QString& cpfCnpj, const certificados::Certificado& certificado,
                        const sefaz::Ajustes& ajustes);

    // An offline NFC-e the authority refused, held by the queue ("retido"), made again from its
    // sale once the data is fixed and signed under the same number, cNF and key; back in the
    // queue. False, with the message shown, when it cannot be (another state, the key would
    // change, the sale still breaks a rule).
    bool reassina(qint64 idLivro, const certificados::Certificado& certificado);

private:
    Database& db_;
    Dialogs& dialogs_;
    const Clock& clock_;
};
