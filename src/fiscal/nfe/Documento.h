#pragma once

#include "common/Money.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// An NF-e (model 55) or NFC-e (model 65), layout 4.00, as plain data. Names follow the layout's
// tags. Amounts and quantities are exact (Money, four places); the writer prints them in the
// formats of the schema. An empty QString is an absent optional tag.
namespace nfe {

constexpr const char* NAMESPACE = "http://www.portalfiscal.inf.br/nfe";
constexpr const char* VERSAO = "4.00";

struct Endereco {
    QString xLgr, nro, xCpl, xBairro, cMun, xMun, UF, CEP;
    QString cPais = "1058", xPais = "BRASIL";
    QString fone;
};

// A document reference of `NFref`: the access key of an NF-e or NFC-e.
struct Referencia {
    QString refNFe;
};

struct Ide {
    int cUF = 35;
    QString cNF;  // eight digits; chosen when the key is made
    QString natOp = "VENDA";
    int mod = 65;
    int serie = 1;
    int nNF = 0;
    QDateTime dhEmi;
    std::optional<QDateTime> dhSaiEnt;
    int tpNF = 1;
    int idDest = 1;
    QString cMunFG;
    int tpImp = 4;
    int tpEmis = 1;
    int cDV = 0;  // set with the key
    int tpAmb = 2;
    int finNFe = 1;
    int indFinal = 1;
    int indPres = 1;
    std::optional<int> indIntermed = 0;
    int procEmi = 0;
    QString verProc;
    // Contingency: both or neither.
    std::optional<QDateTime> dhCont;
    QString xJust;
    QList<Referencia> NFref;
};

struct Emitente {
    QString CNPJ, CPF;  // one of them
    QString xNome, xFant;
    Endereco enderEmit;
    QString IE, IEST, IM, CNAE;
    int CRT = 1;  // 1 Simples Nacional, 2 excess of gross revenue, 3 normal regime, 4 MEI
};

struct Destinatario {
    QString CNPJ, CPF, idEstrangeiro;  // one of them, or none (NFC-e)
    QString xNome;
    std::optional<Endereco> enderDest;
    int indIEDest = 9;
    QString IE, ISUF, IM, email;
};

struct Combustivel {
    QString cProdANP, descANP;
    std::optional<Money> pGLP, pGNn, pGNi;
    QString UFCons;
};

// ICMS of an item: by CST (normal regime) or by CSOSN (Simples Nacional). The group written
// follows the code.
struct Icms {
    int orig = 0;
    QString CST;    // "00", "40", "41", "50", "60", "61"
    QString CSOSN;  // "101", "102", "103", "300", "400", "500", "900"
    int modBC = 3;
    Money vBC, pICMS, vICMS;
    Money pCredSN, vCredICMSSN;
    // Monophase fuel, retained earlier (CST 61).
    Money qBCMonoRet, adRemICMSRet, vICMSMonoRet;
};

// IPI of an item, NF-e only (an NFC-e with the group is refused, rejeição 742). The group written
// follows the CST: IPITrib for 00, 49, 50 and 99, with the amount by rate (vBC × pIPI) or by unit
// (qUnid × vUnid); IPINT for 01 to 05 and 51 to 55, the code alone.
struct Ipi {
    QString CNPJProd, cSelo, qSelo;  // the producer when not the issuer, the control stamp and its count
    QString cEnq = "999";            // legal framework code; 999 while none applies
    QString CST;
    bool porUnidade = false;  // IPITrib by qUnid × vUnid instead of vBC × pIPI
    Money vBC, pIPI, qUnid, vUnid, vIPI;

    // The codes of IPITrib, whose amount is written and summed.
    bool tributado() const { return CST == "00" || CST == "49" || CST == "50" || CST == "99"; }
    // The codes of IPINT.
    bool naoTributado() const
    {
        static const QStringList codigos = {"01", "02", "03", "04", "05", "51", "52", "53", "54", "55"};
        return codigos.contains(CST);
    }
    bool operator==(const Ipi&) const = default;
};

// PIS or COFINS of an item; the group follows the CST (01/02 rate, 03 quantity, 04-09 not
// taxed, 49-99 other operations).
struct PisCofins {
    QString CST = "99";
    Money vBC, aliquota, valor;
    Money qBCProd, vAliqProd;
};

// IBS and CBS of an item (group IBSCBS, type TTribNFe): the product's codes and, for the codes
// that carry them, the base, the rates in percent and the amounts (group gIBSCBS).
struct IbsCbs {
    IbsCbs() = default;
    IbsCbs(QString cst, QString classe) : CST(std::move(cst)), cClassTrib(std::move(classe)) {}
    QString CST;         // three digits
    QString cClassTrib;  // six digits
    bool comValores = true;
    Money vBC, pIBSUF, vIBSUF, pIBSMun, vIBSMun, vIBS, pCBS, vCBS;
};

struct Item {
    QString cProd, cEAN = "SEM GTIN", xProd, NCM, CEST, EXTIPI, CFOP, uCom;
    Money qCom, vUnCom, vProd;
    QString cEANTrib = "SEM GTIN", uTrib;
    Money qTrib, vUnTrib;
    Money vFrete, vSeg, vDesc, vOutro;  // written when not zero
    int indTot = 1;
    std::optional<Combustivel> comb;
    std::optional<Money> vTotTrib;
    Icms ICMS;
    std::optional<Ipi> IPI;
    PisCofins PIS, COFINS;
    std::optional<IbsCbs> IBSCBS;
    QString infAdProd;
    // The item's share of the document's total (written with the IBSCBS group).
    std::optional<Money> vItem;
};

// IBSCBSTot: the sums of the items' IBS and CBS.
struct IbsCbsTot {
    Money vBCIBSCBS, vIBSUF, vIBSMun, vIBS, vCBS;
};

struct Totais {
    Money vBC, vICMS, vICMSDeson, vFCP, vBCST, vST, vFCPST, vFCPSTRet;
    std::optional<Money> qBCMonoRet, vICMSMonoRet;
    Money vProd, vFrete, vSeg, vDesc, vII, vIPI, vIPIDevol, vPIS, vCOFINS, vOutro, vNF;
    std::optional<Money> vTotTrib;
    std::optional<IbsCbsTot> IBSCBSTot;
    std::optional<Money> vNFTot;
};

struct Transportadora {
    QString CNPJ, CPF, xNome, IE, xEnder, xMun, UF;
};

struct Veiculo {
    QString placa, UF, RNTC;
};

struct Volume {
    std::optional<int> qVol;
    QString esp, marca, nVol;
    std::optional<Money> pesoL, pesoB;
};

struct Transporte {
    int modFrete = 9;
    std::optional<Transportadora> transporta;
    std::optional<Veiculo> veicTransp;
    QList<Volume> vol;
};

struct Fatura {
    QString nFat;
    Money vOrig, vDesc, vLiq;
};

struct Duplicata {
    QString nDup;
    QDate dVenc;
    Money vDup;
};

struct Cobranca {
    std::optional<Fatura> fat;
    QList<Duplicata> dup;
};

struct Cartao {
    int tpIntegra = 2;
    QString CNPJ, tBand, cAut;
};

struct DetPag {
    std::optional<int> indPag;
    QString tPag;  // "01" cash, "02" cheque, "03" credit, "04" debit, "17" Pix, "99" other
    QString xPag;
    Money vPag;
    std::optional<Cartao> card;
};

struct InfAdic {
    QString infAdFisco, infCpl;
};

struct RespTec {
    QString CNPJ, xContato, email, fone;
};

struct Documento {
    Ide ide;
    Emitente emitente;  // the emit group
    std::optional<Destinatario> dest;
    QStringList autXML;  // CNPJ (14 digits) or CPF (11 digits)
    QList<Item> det;
    Totais total;
    Transporte transp;
    std::optional<Cobranca> cobr;
    QList<DetPag> pag;
    std::optional<Money> vTroco;
    InfAdic infAdic;
    std::optional<RespTec> infRespTec;

    // Set by ChaveAcesso::gera.
    QString chave;
    QString Id() const { return "NFe" + chave; }
};

}  // namespace nfe
