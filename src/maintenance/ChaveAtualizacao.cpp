#include "maintenance/Atualizacao.h"

// The public half of the key that signs the update packages (tools/assina-atualizacao). The
// secret half is kept by whoever publishes the updates, never with the program.
QByteArray chavePublicaAtualizacao()
{
    return QByteArray::fromBase64("3uctGIOhephRFBe7+AgsOlDKJ5JpQPRCNbu/MfUQnL0=");
}
