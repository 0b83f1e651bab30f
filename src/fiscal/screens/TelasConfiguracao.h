#pragma once

#include "fiscal/config/EscolhaCertificado.h"

#include <optional>

class Clock;
class Database;
class Dialogs;
class QWidget;

// The fiscal configuration screens as the menu "Configurações" opens them: each modal, and a
// second request while one is open does nothing.
namespace TelasConfiguracao {

void abreCertificado(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent);
void abreConfigNFe(Database& db, Dialogs& dialogs, QWidget* parent);
void abreConfigNFCe(Database& db, Dialogs& dialogs, QWidget* parent);
void abreConfigSAT(Database& db, Dialogs& dialogs, QWidget* parent);
void abreConfigXML(Dialogs& dialogs, QWidget* parent);

// The picker "Selecione o Certificado Digital" and the masked password question, over `parent`.
fiscal::PerguntasCertificado perguntasCertificado(Dialogs& dialogs, QWidget* parent);

// The certificate for an operation that talks to the authority (status query, issue, events),
// with the screens above: the stored one when tab_certificado has a row, otherwise the one the
// operator picks from the certificates folder (or imports) and opens with its password, stored
// only then. Nothing (the operation does not go on) when cancelled or refused; the refusal was
// shown. See fiscal::escolheCertificado.
std::optional<certificados::Certificado> escolheCertificado(Database& db, Dialogs& dialogs, const Clock& clock,
                                                            QWidget* parent);

}  // namespace TelasConfiguracao
