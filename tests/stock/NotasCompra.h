#pragma once

#include "fiscal/nfe/Documento.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Suppliers' NF-e for the stock-entry tests, written two ways: by hand, the way other systems
// write them (any layout, prefixes, wrappers, ST and IPI groups), and with our own fiscal/nfe,
// signed, inside an nfeProc.
namespace NotasCompra {

struct Item {
    QString cProd, cEAN = "SEM GTIN", xProd, ncm = "19059090", cest, uCom = "UN";
    QString qCom = "1.0000", vUnCom = "1.00";
    QString vProd;  // computed from qCom × vUnCom when empty
    QString vIPI, vICMSST, vFCPST, vFrete, vSeg, vOutro, vDesc;  // absent when empty
};

struct Nota {
    QString versao = "4.00";
    QString cnpj = "11222333000181", cpf;  // the issuer: CNPJ, or CPF when set
    QString xNome = "DISTRIBUIDORA CURITIBA DE ALIMENTOS LTDA";
    int nNF = 1001;
    QList<Item> itens;
    QList<nfe::Duplicata> dups;
    bool protocolo = true;
    QString cStat = "100", xMotivo = "Autorizado o uso da NF-e";
    QString prefixo;    // "nfe": every element written as nfe:tag
    QString envelope;   // an element of another system around nfeProc
    bool cdata = false; // descriptions and the notes as CDATA
    QString infCpl = "Pedido 77";
    QString chave;      // overrides the key computed from the data
};

// The 44-digit key of the note's data.
QString chave(const Nota& n);
// The note as text, UTF-8 without a byte-order mark.
QByteArray xml(const Nota& n);
// The note's total (vNF) as written.
QString vNF(const Nota& n);

// An NF-e built and signed with fiscal/nfe (issuer CertificadosTeste::CNPJ) with these items and
// instalments, inside nfeProc with an authorising protocol.
QByteArray assinada(const QList<nfe::Item>& itens, const QList<nfe::Duplicata>& dups, int nNF = 4521);

}  // namespace NotasCompra
