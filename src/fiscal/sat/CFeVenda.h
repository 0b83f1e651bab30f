#pragma once

#include "common/Money.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The XML the till sends to the SAT: the sale (dadosVenda) and the cancellation of the last sale.
// Only what the commercial application fills; the device adds the number, date, key, totals and
// change, and signs.
namespace sat {

struct ItemVenda {
    QString cProd, xProd, NCM, CEST, CFOP, uCom;
    Quantidade qCom;
    Money vUnCom;
    QString cstIcms;  // the product's cst_icms as registered ("060", "101", ...)
    Money aliqIcms;   // percent
};

struct DadosVenda {
    QString versao = "0.07";
    QString cnpjSoftwareHouse, signAC;
    QString numeroCaixa = "001";
    QString cnpjEmitente, ieEmitente;
    bool simplesNacional = true;
    QString documentoDestinatario;  // CPF or CNPJ digits, or empty
    QString nomeDestinatario;       // empty: no name
    QList<ItemVenda> itens;
    Money desconto, acrescimo;      // on the subtotal
    QList<QPair<QString, Money>> pagamentos;  // cMP, vMP
    QString infCpl;
};

// An item the device would refuse or that cannot be described: which and why.
struct ItemInvalido {
    int nItem = 0;
    QString codigo, descricao, motivo;
};

// The CST (Regime Normal) or CSOSN (Simples Nacional) a product's cst_icms stands for: from its
// first three characters, as a number.
QString codigoIcms(const QString& cstIcms, bool simplesNacional);

// The problem of the first item the device could not accept, if any.
std::optional<ItemInvalido> confereItens(const DadosVenda& d);

// The tax estimate of an item: aliquota / 100 × unit price × quantity, to the cent, ties to even.
Money tributoAproximado(const ItemVenda& item);

// The sale XML, indented three spaces. Throws BalcoraError when confereItens finds a problem.
QByteArray xmlVenda(const DadosVenda& d);

// The cancellation of the sale whose Id is `chaveCFe` ("CFe" followed by 44 digits).
QByteArray xmlCancelamento(const QString& chaveCFe, const QString& cnpjSoftwareHouse, const QString& signAC,
                           const QString& numeroCaixa = "001");

}  // namespace sat
