#pragma once

class Clock;
class Database;
class Dialogs;
class QWidget;

// The forms of "Gerenciamento" > "NFe" and "NFC-e" that act on issued documents, as the menu
// opens them: each modal, and a second request while one is open does nothing. The certificate
// is the one every operation uses (the stored one, or the one picked now); printing goes to this
// computer's printers.
namespace TelasEventos {

void abreCancelarNFe(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent);
void abreCancelarNFCe(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent);
void abreCorrigirNFe(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent);
void abreInutilizarNFe(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent);
void abreInutilizaNFCe(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent);
void abreImprimirNFe(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent);
void abreImprimirNFCe(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent);

}  // namespace TelasEventos
