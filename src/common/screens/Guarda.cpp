/*
 * Words the message for an unexpected failure, adding the detail on a second line when there is
 * one.
 */
#include "common/screens/Guarda.h"

namespace Guarda {

QString textoInesperado(const char* detalhe)
{
    QString t = "Ocorreu um erro inesperado; a operação não foi concluída.";
    if (detalhe && *detalhe)
        t += QString("\n(%1)").arg(QString::fromUtf8(detalhe));
    return t;
}

}  // namespace Guarda
