#include "fiscal/nfe/Textos.h"

#include "fiscal/nfe/Xml.h"

namespace nfe::Textos {

QString noDocumento(const QString& texto)
{
    return Xml::limpa(texto);
}

bool mudaNoDocumento(const QString& texto)
{
    return Xml::limpa(texto) != texto.simplified();
}

}  // namespace nfe::Textos
