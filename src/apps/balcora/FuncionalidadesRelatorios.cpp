#include "Funcionalidades.h"

void Funcionalidades::registraRelatorios()
{
}
