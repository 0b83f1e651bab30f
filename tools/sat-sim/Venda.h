#pragma once
// The sale the till sends (dadosVenda): the device's checks of its content and the signed CF-e it
// builds from it.

#include "Assinatura.h"
#include "Estado.h"
#include "Xml.h"

#include <string>
#include <vector>

namespace satsim {

// A refusal of content: the reply's error suffix ("04" of 06004, "10" of 06010), the rejection code
// (CCCC) and the message.
struct Recusa {
    std::string erro;
    std::string rejeicao;
    std::string mensagem;
};

struct Item {
    xmlNodePtr det = nullptr, prod = nullptr, imposto = nullptr, infAdProd = nullptr;
    long long vProd = 0, vDesc = 0, vOutro = 0, vItem = 0, vICMS = 0, vPIS = 0, vCOFINS = 0;
};

struct VendaConferida {
    Doc doc;
    std::string versaoDados;
    xmlNodePtr ide = nullptr, emit = nullptr, dest = nullptr, total = nullptr, pgto = nullptr, infAdic = nullptr;
    std::vector<Item> itens;
    std::string cnpjSh, signAC, numeroCaixa, ie, indRatISSQN, destDoc;
    long long vProd = 0, vDesc = 0, vOutro = 0, vICMS = 0, vPIS = 0, vCOFINS = 0, vDescSubtot = 0,
              vAcresSubtot = 0, vCFe = 0, vPago = 0;
};

// The content checks, in the device's order: the XML and its layout version, the link to the
// software house (04), the issuer, fields only the device fills, the structure and values, the payment.
bool confereVenda(const std::string& dados, const Config& cfg, VendaConferida& venda, Recusa& recusa);

// What an emission produces.
struct Emissao {
    std::string chave;        // 44 digits
    std::string documento;    // the signed XML
    std::string carimbo;      // AAAAMMDDHHMMSS
    std::string vCFe, dest, assinaturaQrCode;
};

bool emiteVenda(const VendaConferida& venda, const Config& cfg, const DataHora& agora, long nCFe,
                const Credenciais& cred, Emissao& emissao, std::string& erro);

// A new coupon's number, date, key and QR code signature (over key + dEmi + hEmi + vCFe + CPF/CNPJ).
struct NovoCupom {
    std::string nCFe, dEmi, hEmi, chave, assinaturaQr;
};
bool novoCupom(const Config& cfg, const DataHora& agora, long nCFe, const std::string& vCFe, const std::string& dest,
               const Credenciais& cred, NovoCupom& cupom, std::string& erro);

// The ide group the device writes for a coupon.
std::string ide(const Config& cfg, const NovoCupom& cupom, const std::string& cnpjSh, const std::string& signAC,
                const std::string& numeroCaixa);

// The issuer as the device writes it from sim.conf: CNPJ, xNome, xFant, enderEmit.
std::string emitente(const Config& cfg);

// The element as XML text, without the whitespace and comments between its children.
std::string serializa(xmlNodePtr n);

}  // namespace satsim
