#pragma once

#include "fiscal/nfe/Documento.h"
#include "sales/EmissaoNFe.h"

#include <QDateTime>
#include <QString>
#include <optional>

class Clock;
class Database;

// The NFC-e of a sale, filled from the sale (header and items), its products and the issuer, as
// plain data ready for the rule check, the number, the key and the signature. Nothing is written.
namespace DocumentoVenda {

struct Entrada {
    int numeroVenda = 0;
    int tpAmb = 2;       // 1 production, 2 homologation
    int serie = 1;
    int nNF = 0;         // 0 while the number is not taken yet
    QDateTime emissao;   // with its offset from UTC
    QString cpfCnpj;     // what the customer gave at the till (digits); empty: no recipient
    QString mensagem;    // the configured message of every DANFCe (infCpl)
    QString contador;    // the accountant's CNPJ or CPF (digits), allowed to download the XML
    std::optional<nfe::RespTec> responsavelTecnico;
    QString verProc;     // the program and its version
};

// Texts the authority demands of a document issued in homologation.
inline const char* const kItemHomologacao = "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
inline const char* const kDestHomologacao = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";

// Throws BalcoraError, before anything is numbered, when the sale has no items or nothing to pay,
// when the issuer is not registered, or when a product lacks what the document needs (the text
// names the product's code and the field).
nfe::Documento nfce(Database& db, const Entrada& e);

// The NF-e of a sale: `base` as for the NFC-e (its `mensagem` the configured "Dados Adicionais"),
// the recipient, carrier, freight and header from the form, each item's NCM, CFOP and CSOSN from
// the list reviewed on computer `nomePc`. Discount and freight shared by the largest remainder,
// the surcharge in whole reais; the totals checked against the sale's before anything is signed.
struct EntradaNFe {
    Entrada base;
    FormularioNFe form;
    QString nomePc;
};
nfe::Documento nfe(Database& db, const EntradaNFe& e);

// The entry NF-e that reverses a document of sale `base.numeroVenda` the shop can no longer
// cancel: type entry, purpose "devolução", the shop as issuer and recipient, the document's key
// referenced, its items (the fiscal data and entry CFOP from the working copy of computer
// `nomePc`) with the discount, freight and surcharge shared as the document shared them, and a
// total equal to the document's.
struct EntradaEstorno {
    Entrada base;
    QString tipo;   // "NFe", "NFCe" or "CFe": the nature of operation names it
    QString chave;  // the reversed document's 44-character key
    QString nomePc;
};
nfe::Documento estorno(Database& db, const EntradaEstorno& e);

// The issue time of a document: now, at whole seconds, with the offset from UTC it carries.
QDateTime agora(const Clock& clock);

}  // namespace DocumentoVenda
