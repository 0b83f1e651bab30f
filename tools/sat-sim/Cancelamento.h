#pragma once
// The cancellation of the last sale (dadosCancelamento): reading it, its shape and the signed CFeCanc.

#include "Assinatura.h"
#include "Estado.h"
#include "Venda.h"
#include "Xml.h"

#include <string>

namespace satsim {

struct CancelamentoLido {
    Doc doc;
    xmlNodePtr infCFe = nullptr;
    std::string cnpjSh, signAC;   // empty when absent
    std::string numeroCaixa;      // after confereForma
};

// Parses the XML and finds CFeCanc/infCFe and the software house's CNPJ and signAC.
bool leCancelamento(const std::string& dados, CancelamentoLido& c, std::string& erro);

// The shape the till sends: infCFe with chCanc equal to chave and ide (CNPJ, signAC, numeroCaixa),
// empty emit, dest and total, and an optional empty infAdic.
bool confereForma(CancelamentoLido& c, const std::string& chave, std::string& erro);

bool emiteCancelamento(const CancelamentoLido& c, const Memoria& venda, const Config& cfg, const DataHora& agora,
                       long nCFe, const Credenciais& cred, Emissao& emissao, std::string& erro);

}  // namespace satsim
