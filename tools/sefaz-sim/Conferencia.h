#pragma once

#include <QString>
#include <utility>

typedef struct _xmlNode xmlNode;

namespace sim {

// The authority's rules over the content of an NF-e or NFC-e received for authorisation, read
// from the received infNFe itself (never from the till's model): the issuer's and recipient's
// documents and codes, the emission form, every item's values and codes, the totals and the
// payments. The till checks the same rules on its own before it takes a number; checked here
// again, each side finds what the other lets through. The schema has already been checked.
// The first rule broken in the order of the layout, as {cStat, xMotivo}; {0, ""} when it passes.
std::pair<int, QString> confere(xmlNode* infNFe);

}  // namespace sim
