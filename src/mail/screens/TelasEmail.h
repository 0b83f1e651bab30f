#pragma once

#include <QByteArray>
#include <QString>

class Clock;
class Database;
class Dialogs;
class QWidget;

// The mail screens and operations as the program's menu and forms call them. Each screen is
// modal and a second request while one is open does nothing; a failure is shown, never thrown.
namespace TelasEmail {

// "Configurações" > "Email".
void abreConfigEmail(Database& db, Dialogs& dialogs, QWidget* parent);
// "Gerenciamento" > "XML" > "Enviar para o contador".
void abreEnviarXML(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent);
// "Gerenciamento" > "XML" > "Enviar XML automaticamente para o contador" (only when chosen).
void enviarXMLAutomatico(Database& db, Dialogs& dialogs, const Clock& clock);
// The budget's "Enviar por email": the "Orçamento" form with the address pre-filled.
void abreEmailOrcamento(Database& db, Dialogs& dialogs, int numeroOrcamento, const QString& email, QWidget* parent);
// "Enviar NFe por Email" of a stored NF-e (sales list, returns). True when sent.
bool enviarEmailNFe(Database& db, Dialogs& dialogs, const QString& nomePc, int numeroNFe, QWidget* parent);
// The e-mail after an issue, of the document in hand; the address question offers `sugerido`.
bool enviarEmail(Database& db, Dialogs& dialogs, const QString& nomePc, const QByteArray& xml, const QString& numero,
                 const QString& sugerido, QWidget* parent);
// Right after an NF-e is authorised: the question, then the e-mail to the recipient's address.
bool ofereceEmailNFe(Database& db, Dialogs& dialogs, const QString& nomePc, const QByteArray& xml, QWidget* parent);

}  // namespace TelasEmail
