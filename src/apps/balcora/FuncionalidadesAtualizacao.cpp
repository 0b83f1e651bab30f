#include "Funcionalidades.h"

void Funcionalidades::registraAtualizacao()
{
}
