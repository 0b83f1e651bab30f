#pragma once

#include "fiscal/config/Configuracao.h"

#include <QString>

namespace certificados {
class Certificado;
}
namespace sefaz {
struct Ajustes;
}

namespace fiscal {

// The authority's answer to "Consultar Status" for the model of `cfg`, in the state of the issuer
// and the environment in force, as the message shown to the operator: "cStat - xMotivo" with the
// environment, the state and the average answer time; when no answer came, why. Never throws for
// a failed query: the text says it. `ajustes`: the installation's [sefaz] settings.
QString consultaStatus(const Configuracao& cfg, const certificados::Certificado& certificado, const sefaz::Ajustes& ajustes);

}  // namespace fiscal
