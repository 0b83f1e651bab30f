#pragma once

#include "fiscal/screens/TFrmConfigDocumento.h"

// "Configurações da NFC-e": as the NF-e's, with the DANFE's roll width ("Largura", 280 when
// none is stored), the CSC ("ID CSC", "TOKEN CSC", masked) and "Mensagem DANFE".
class TFrmConfigNFCe : public TFrmConfigDocumento {
public:
    TFrmConfigNFCe(Database& db, Dialogs& dialogs, QWidget* parent = nullptr)
        : TFrmConfigDocumento(db, dialogs, fiscal::Modelo::NFCe, parent)
    {
    }
};
