#pragma once

#include "fiscal/nfe/Xml.h"

#include <QString>
#include <QStringList>

namespace nfe {

// Validation against the official schemas. Each schema file is compiled once per process and
// shared; validating is safe from several threads.
namespace Validador {

// The folder of the NF-e schemas: $BALCORA_DATA_DIR/nfe-schemas, the installed share/balcora,
// or the source tree's data.
QString pastaSchemas();
// A data file beside the schema folder (nfce-uf.csv, sefaz-webservices.csv, ...), the path
// resolved as written: a data folder made of links keeps its own files.
QString arquivoDados(const QString& nome);

// Schema files by what they validate (relative to pastaSchemas()).
constexpr const char* NFe = "nfe_v4.00.xsd";
constexpr const char* NFeProc = "procNFe_v4.00.xsd";
constexpr const char* Inutilizacao = "inutNFe_v4.00.xsd";
constexpr const char* ProcInutilizacao = "procInutNFe_v4.00.xsd";
constexpr const char* EventoCancelamento = "eventos/cancelamento_110111/eventoCancNFe_v1.00.xsd";
constexpr const char* EnvioCancelamento = "eventos/cancelamento_110111/envEventoCancNFe_v1.00.xsd";
constexpr const char* ProcCancelamento = "eventos/cancelamento_110111/procEventoCancNFe_v1.00.xsd";
constexpr const char* EventoCCe = "eventos/cce_110110/CCe_v1.00.xsd";
constexpr const char* EnvioCCe = "eventos/cce_110110/envCCe_v1.00.xsd";
constexpr const char* ProcCCe = "eventos/cce_110110/procCCeNFe_v1.00.xsd";
constexpr const char* EventoCancSubst = "eventos/cancsubst_110112/eventoCancSubst_v1.00.xsd";
constexpr const char* EnvioCancSubst = "eventos/cancsubst_110112/envEventoCancSubst_v1.00.xsd";
constexpr const char* ProcCancSubst = "eventos/cancsubst_110112/procEventoCancSubst_v1.00.xsd";
// The schema of the batch (envEvento) of an event type; the generic one for types not listed.
const char* envioEvento(const QString& tpEvento);

// The problems found, each naming the element and the schema's message; empty when valid.
// `antesDaAssinatura`: the document is checked before it is signed, so the missing Signature
// the schema requires is not a problem.
QStringList erros(xmlDoc* doc, const char* schema, bool antesDaAssinatura = false);
// Throws BalcoraError "Documento inválido: ..." listing the problems.
void valida(xmlDoc* doc, const char* schema, bool antesDaAssinatura = false);

}  // namespace Validador
}  // namespace nfe
