#pragma once

#include "fiscal/nfe/Regras.h"
#include "sales/EmissaoNFe.h"

#include <QByteArray>
#include <QString>
#include <functional>

class Database;
class Dialogs;

namespace fiscal {
struct Configuracao;
}
namespace nfe {
struct Documento;
}

// The road of an NF-e (model 55) once it is made and checked: the number taken with its ledger
// row, key and signature, the signed document stored before the request leaves, the request, the
// query when the answer is lost, and the outcome stored. What each kind of document (a sale, a
// return, an entry note) keeps of it goes in its own steps, each called inside the transaction
// that stores the outcome in the ledger.
namespace TransmissaoNFe {

struct Passos {
    int venda = 0;  // the ledger's sale row (0: none)
    // The signed document is about to leave (`chave` is its key).
    std::function<void(const QString& chave)> assinado;
    // Authorised: `proc` is the nfeProc.
    std::function<void(int numero, const QString& chave, const QByteArray& proc)> autorizado;
    // Denied, refused or never sent: the row goes back to what it was without a document.
    std::function<void()> semDocumento;
    // A number the authority never recorded goes back to the counter when still the last one.
    bool devolveNumero = false;
};

// Messages go through the dialogs ("A NFe Nº n foi emitida com sucesso", "Erro: ...", "Você não
// esta conectado a internet"). Throws only for a database failure.
EmissaoNFe::Resultado envia(Database& db, Dialogs& dialogs, const fiscal::Configuracao& cfg, nfe::Documento doc,
                            const nfe::Regras::Parametros& regras, const certificados::Certificado& certificado,
                            const sefaz::Ajustes& ajustes, const Passos& passos);

}  // namespace TransmissaoNFe
