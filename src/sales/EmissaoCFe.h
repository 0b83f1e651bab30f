#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class Clock;
class Database;
class Dialogs;

// The CF-e of a closed sale, issued through this computer's SAT, and the two things that can be
// done to this computer's last one: cancel it (within 30 minutes) and print it again.
//
// Files, under the installation folder: the XML sent, "CFe/GERADAS/CFe-<sale>.xml"; the signed
// CF-e, "CFe/<yyyy>/<mm>/CFe<key>.xml"; its cancellation, "CFeC<key>.xml" in the folder of the
// cancellation's month. The signed documents are also stored with the sale (`XML`,
// `cancelamento_xml`), so other tills and the accountant's archive have them.
class EmissaoCFe {
public:
    struct Resultado {
        enum class Tipo {
            Emitido,      // accepted: print the extract from `xml` (the signed CF-e)
            Recusado,     // refused by the device; the message was shown
            NaoEmitido,   // not sent (configuration, product data, the library); the message was shown
            SemResposta,  // sent, the device's answer unknown; the message was shown
        };
        Tipo tipo = Tipo::NaoEmitido;
        int numero = 0;
        QByteArray xml;
    };

    EmissaoCFe(Database& db, Dialogs& dialogs, const Clock& clock, QString nomePc);

    // The message to show before the SAT configuration opens, when something an issue needs is
    // missing; empty when complete.
    static QString configuracaoIncompleta(Database& db);
    // The refusal of a new CF-e where issuing has ended (the issuer's state); empty when allowed.
    static QString recusaEncerramento(Database& db, const Clock& clock);

    // GerarCFe for sale `venda`, closed as "Cupom não fiscal"; `cpfCnpj` is what the customer
    // gave (may be empty). Messages go through the dialogs. Throws only for a database failure.
    Resultado GerarCFe(int venda, const QString& cpfCnpj);

    using ImprimeExtrato = std::function<void(const QByteArray& cfe)>;
    using ImprimeCancelamento = std::function<void(const QByteArray& cfe, const QByteArray& cancelamento)>;
    // "Cancelar Ultimo CF-e": this computer's last CF-e. True when it was cancelled.
    bool CancelarUltimoCFe(const ImprimeCancelamento& imprime);
    // "Imprimir Ultimo CF-e": this computer's last CF-e. True when it was printed.
    bool ImprimirUltimoCFe(const ImprimeExtrato& imprime);

    // The installation folder's "CFe".
    static QString pasta();

private:
    Database& db_;
    Dialogs& dialogs_;
    const Clock& clock_;
    QString nomePc_;
};
