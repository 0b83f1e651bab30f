#pragma once

#include "fiscal/screens/TFrmConfigDocumento.h"

// "Configurações da NFE": numbers and series, environment, printing, "Dados Adicionais" (the
// additional information of every NF-e) and the accountant's CNPJ or CPF.
class TFrmConfigNFe : public TFrmConfigDocumento {
public:
    TFrmConfigNFe(Database& db, Dialogs& dialogs, QWidget* parent = nullptr)
        : TFrmConfigDocumento(db, dialogs, fiscal::Modelo::NFe, parent)
    {
    }
};
