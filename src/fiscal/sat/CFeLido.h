#pragma once

#include "common/Money.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The signed CF-e the SAT device returns, read back from its XML for the printed extract: the
// coupon of a sale (CFe) or of its cancellation (CFeCanc).
namespace sat {

struct EnderecoCFe {
    QString xLgr, nro, xCpl, xBairro, xMun, CEP;
};

struct ItemCFe {
    int nItem = 0;
    QString cProd, xProd, uCom;
    Money qCom;    // four places, as written
    Money vUnCom;  // two or three places
    Money vProd;   // qCom x vUnCom
    Money vDesc, vOutro;  // on the item; zero when absent
    std::optional<Money> vItem12741;  // the approximate taxes of the item
};

struct PagamentoCFe {
    QString cMP;  // 01 Dinheiro, 02 Cheque, 03 Cartão de Crédito ... 99 Outros
    Money vMP;
};

// A fiscal notice the device adds (xCampo: xTexto).
struct ObsFisco {
    QString xCampo, xTexto;
};

struct CFeLido {
    bool cancelamento = false;  // a CFeCanc: the coupon that cancels the sale `chCanc`

    // Identification (ide); for a cancellation, the cancellation coupon's own.
    QString chave;      // 44 digits, without the "CFe" of the Id
    QString nCFe;       // six digits, as written ("000001")
    QString nserieSAT;  // the device's serial number
    QDateTime emissao;  // dEmi + hEmi
    int tpAmb = 0;      // 1 production, 2 test
    QString assinaturaQRCODE;

    // Issuer.
    QString cnpjEmitente, ieEmitente, xNome, xFant;
    EnderecoCFe enderEmit;

    // Customer, when identified at the till.
    QString cpfDestinatario, cnpjDestinatario, xNomeDestinatario;

    // Sale: items, totals, payments.
    QList<ItemCFe> itens;
    Money vProd, vDesc, vOutro;        // ICMSTot
    Money vDescSubtot, vAcresSubtot;   // DescAcrEntr
    Money vCFe;
    QString vCFeTexto;                 // vCFe exactly as written ("17.00"), for the QR code
    std::optional<Money> vCFeLei12741;
    QList<PagamentoCFe> pagamentos;
    Money vTroco;
    QString infCpl;
    QList<ObsFisco> obsFisco;

    // Cancellation: the sale's key and the date and time the sale was made.
    QString chCanc;
    QDateTime emissaoVenda;

    // The customer's CPF or CNPJ (digits), empty when not identified.
    QString documentoDestinatario() const { return !cnpjDestinatario.isEmpty() ? cnpjDestinatario : cpfDestinatario; }
};

// Reads a signed CF-e (root CFe) or cancellation CF-e (root CFeCanc). The signature is not
// checked. Throws BalcoraError with a Portuguese text for anything else: not XML, another root,
// an Id that is not "CFe" and the 44 digits of a model 59 key, a date, time or value that cannot
// be read.
CFeLido leCFe(const QByteArray& xml);

}  // namespace sat
