#pragma once

#include "fiscal/nfe/Documento.h"

#include <optional>

class IniFile;

// Values the program fills the same way in every document.
namespace nfe::Padroes {

// The software house of infRespTec, from the installation settings (balcora.conf, section
// [responsavel_tecnico]: cnpj, contato, email, fone); nothing when no CNPJ is set.
std::optional<RespTec> responsavelTecnico(const IniFile& conf);
std::optional<RespTec> responsavelTecnico();

// PIS and COFINS of an item when the shop sets no rates: "other operations" with zero values,
// CST 49 for the Simples Nacional (CRT 1, 2, 4) and 99 for the normal regime.
PisCofins pisCofins(int crt);

}  // namespace nfe::Padroes
