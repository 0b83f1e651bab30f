#pragma once

#include "fiscal/certificates/Certificados.h"

#include <QDateTime>
#include <QList>
#include <functional>
#include <optional>

class Clock;
class Database;
class Dialogs;

namespace fiscal {

// How the choice asks the person in front of the screen. Each answers nothing when cancelled.
struct PerguntasCertificado {
    // One certificate of the list (the picker "Selecione o Certificado Digital").
    std::function<std::optional<certificados::Info>(const QList<certificados::Info>&)> escolhe;
    // Its password ("Informe a senha do certificado", caption "Senha certificado"), masked.
    std::function<std::optional<QString>()> senha;
};

// The certificate of every operation that talks to the authority (status query, issue, events):
//  1. tab_certificado has a row: its certificate is opened with the stored password and checked;
//  2. otherwise the certificates of the folder are offered, the chosen one's password asked, the
//     certificate opened and checked, and only then its serial number and sealed password stored.
// Checked means: within its validity at `clock`'s time and of the issuer's CNPJ root
// (tab_emitente). A refusal (wrong password, expired, another company, file missing) is shown
// through `dialogs` and nothing is stored; a cancel stores nothing either. Nothing returned means
// the caller's operation does not go on.
std::optional<certificados::Certificado> escolheCertificado(Database& db, Dialogs& dialogs, const Clock& clock,
                                                            const PerguntasCertificado& perguntas);

// Steps 2 and 3 alone, over `lista` (the certificate screen's change of certificate, which offers
// the folder's list only while no certificate is set).
std::optional<certificados::Certificado> escolheNaLista(Database& db, Dialogs& dialogs, const Clock& clock,
                                                        const PerguntasCertificado& perguntas,
                                                        const QList<certificados::Info>& lista);

// The certificate of the folder whose serial number is `numeroSerie`, opened with `senha` and
// checked as above. Throws BalcoraError with the message to show.
certificados::Certificado abreVerificado(Database& db, const QString& numeroSerie, const QString& senha,
                                         const QDateTime& agora);

// The file of the certificates folder whose serial number is `numeroSerie`; empty when none.
QString arquivoDoCertificado(const QString& numeroSerie);

}  // namespace fiscal
