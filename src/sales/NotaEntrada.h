#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class Clock;
class Database;
class Dialogs;

namespace certificados {
class Certificado;
}
namespace sefaz {
struct Ajustes;
}

// "Emissão NFe de Entrada": the entry NF-e (type entry, purpose "devolução", the shop to itself)
// that brings back the goods of an NF-e, NFC-e or CF-e the shop can no longer cancel. One row of
// tab_nota_entrada per attempt ("Entrada" when authorised, "Não emitida" otherwise). No stock
// moves. No widgets: every message goes through the dialogs.
class NotaEntrada {
public:
    enum class Tipo { NFe, NFCe, CFe };
    static QString texto(Tipo t);

    // The document found by "Pesquisar".
    struct Documento {
        Tipo tipo = Tipo::NFe;
        int venda = 0;    // its row in tab_nfce
        int numero = 0;   // its fiscal number
        QString chave;    // 44 characters, without the "CFe" prefix older rows carry
    };
    struct Resultado {
        bool autorizada = false;
        int numero = 0;
        QByteArray xml;
    };

    NotaEntrada(Database& db, Dialogs& dialogs, const Clock& clock, QString nomePc);
    ~NotaEntrada();

    // "Pesquisar": the document of that type and number, with the messages; refused when it is
    // cancelled or an authorised entry note already reverses it.
    std::optional<Documento> pesquisa(std::optional<Tipo> tipo, const QString& numero);
    // The entry CFOPs a reversal may use (returns of sales within the state).
    static bool cfopEntrada(const QString& cfop);
    // "Emitir Nota Fiscal de Entrada": the note numbered, built, signed, validated and sent; the
    // row of tab_nota_entrada kept either way; a number the authority never recorded given back.
    // Throws only for a database failure.
    Resultado emite(const Documento& doc, const QString& cfop, const certificados::Certificado& certificado,
                    const sefaz::Ajustes& ajustes);
    // This computer's working copy of the products, emptied when the form closes.
    void limpa();

    // "Opções" > "Pesquisar NFe": the stored note's XML ("Nota Fiscal encontrada"); empty when
    // not found, with the message.
    QByteArray procura(const QString& numeroNFe);

private:
    Database& db_;
    Dialogs& dialogs_;
    const Clock& clock_;
    QString nomePc_;
};
