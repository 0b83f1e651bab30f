#pragma once

#include "fiscal/nfe/Xml.h"

#include "common/Money.h"

#include <QDateTime>
#include <QString>

namespace nfe {

struct Documento;

// Writes a document as the layout's XML: elements in the schema's order, decimals with a dot and
// the schema's places, no namespace prefix, no white space between elements. The key must be
// made first (ChaveAcesso::gera).
namespace Escritor {

Xml::Doc documento(const Documento& doc);

// Decimal text with exactly `casas` places (0 to 4), rounded half away from zero.
QString decimal(const Money& v, int casas);
// "2026-12-15T10:30:00-03:00"
QString dataHora(const QDateTime& dt);

}  // namespace Escritor
}  // namespace nfe
