#pragma once

#include "common/screens/TfrmCadastroNomes.h"

class Database;
class Dialogs;

// "Cadastro de Cargos ": job roles. A double click on a role chooses it and closes.
class TfrmCadCargos : public TfrmCadastroNomes {
    Q_OBJECT
public:
    TfrmCadCargos(Database& db, Dialogs& dialogs, QWidget* parent = nullptr);
    QString cargoEscolhido() const { return escolhido(); }
};
