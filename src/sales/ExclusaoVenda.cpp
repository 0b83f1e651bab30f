#include "sales/ExclusaoVenda.h"
