#pragma once

#include "common/Errors.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

class Clock;

namespace nfe {

struct Documento;
namespace Ibscbs {
class Tabela;
}

// The authority's validation rules that a document model can break, checked before a number is
// taken and again before the key is made and anything is signed: identification digits, codes
// that must agree with each other, item values, totals, payments, the emission form. Every broken
// rule is reported, with the item and the field, in words a cashier can act on. No database, no
// screen: the model alone.
namespace Regras {

struct Falha {
    int nItem = 0;      // the item (from 1) or 0 for the document
    QString campo;      // the layout's field: "CFOP", "dest/CPF", "ICMSTot/vDesc"
    int rejeicao = 0;   // the authority's rejection code, 0 for a guard of our own
    QString mensagem;   // "Item 17 (COCA-COLA 2L): CFOP 6102 não é permitido em NFC-e"
};

struct Parametros {
    // The time the document is checked against; the system clock when null.
    const Clock* relogio = nullptr;
    // How far dhEmi and dhCont may be ahead of the clock (rejeição 703).
    int toleranciaSegundos = 300;
    // From this date on, an NFC-e to a company (recipient by CNPJ) is refused; never when unset.
    // Set from the state's rules in force, not from the code.
    std::optional<QDate> nfceSemDestinatarioCnpjDesde;
    // When and at which rates IBS and CBS are due; the data folder's table when null.
    const Ibscbs::Tabela* ibscbs = nullptr;
};

// Every broken rule of the document, in the order of the layout; empty when it may be issued.
// The key and cNF need not be made yet (an empty cNF or nNF 0 is not checked).
QList<Falha> verifica(const Documento& doc, const Parametros& p = {});

// A document or event refused by the rules: the text lists every message, one per line.
class DocumentoRecusado : public BalcoraError {
public:
    DocumentoRecusado(const QString& titulo, QList<Falha> falhas);
    const QList<Falha>& falhas() const { return falhas_; }

private:
    QList<Falha> falhas_;
};

// Throws DocumentoRecusado ("O documento não pode ser emitido:" and the messages) when a rule is broken.
void exige(const Documento& doc, const Parametros& p = {});

// Events about an issued document.
enum class Evento { Cancelamento, CartaCorrecao };
// The key's check digit (rejeição 236), the correction letter for NF-e only (model 55), the
// justification of a cancellation (15 to 255 characters) and the correction text (15 to 1000).
QList<Falha> verificaEvento(Evento tipo, const QString& chNFe, const QString& texto);
// Throws DocumentoRecusado ("O evento não pode ser enviado:" and the messages).
void exigeEvento(Evento tipo, const QString& chNFe, const QString& texto);

// Check digits of a CPF (11 digits) and of a CNPJ (14 characters: 12 digits or capital letters,
// each worth its ASCII code minus 48, and two check digits). One character repeated is refused.
bool cpfValido(const QString& cpf);
bool cnpjValido(const QString& cnpj);
// The IBGE code of a state ("SP" → 35), 0 when unknown.
int codigoUf(const QString& uf);

}  // namespace Regras
}  // namespace nfe
