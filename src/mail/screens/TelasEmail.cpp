#include "mail/screens/TelasEmail.h"

#include "common/screens/Guarda.h"
#include "mail/EmailNFe.h"
#include "mail/EnvioXML.h"
#include "mail/MailSender.h"
#include "mail/screens/TFrmEmail.h"
#include "mail/screens/TFrmEnviarEmail.h"
#include "mail/screens/TFrmEnviarXML.h"

#include <QPointer>

namespace TelasEmail {

namespace {

CurlMailSender& remetente()
{
    static CurlMailSender s;
    return s;
}

// Opens the screen `Tela` modal unless one opened here is still there; it is destroyed on close.
template <typename Tela, typename... Args>
void abreUmaVez(Dialogs& dialogs, Args&&... args)
{
    static QPointer<Tela> aberta;
    if (aberta)
        return;
    Tela* tela = nullptr;
    if (!Guarda::executa(dialogs, [&] { tela = new Tela(std::forward<Args>(args)...); }))
        return;
    tela->setAttribute(Qt::WA_DeleteOnClose);
    aberta = tela;
    tela->exec();
}

}  // namespace

void abreConfigEmail(Database& db, Dialogs& dialogs, QWidget* parent)
{
    abreUmaVez<TFrmEmail>(dialogs, db, dialogs, AjustesEmail::daInstalacao(), parent);
}

void abreEnviarXML(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent)
{
    abreUmaVez<TFrmEnviarXML>(dialogs, db, dialogs, remetente(), clock, AjustesEmail::daInstalacao(), parent);
}

void enviarXMLAutomatico(Database& db, Dialogs& dialogs, const Clock& clock)
{
    Guarda::executa(dialogs, [&] { EnvioXML(db, dialogs, remetente(), clock, AjustesEmail::daInstalacao()).EnviarAutomatico(); });
}

void abreEmailOrcamento(Database& db, Dialogs& dialogs, int numeroOrcamento, const QString& email, QWidget* parent)
{
    abreUmaVez<TFrmEnviarEmail>(dialogs, db, dialogs, remetente(), AjustesEmail::daInstalacao(), numeroOrcamento, email,
                                parent);
}

bool enviarEmailNFe(Database& db, Dialogs& dialogs, const QString& nomePc, int numeroNFe, QWidget* parent)
{
    bool enviado = false;
    Guarda::executa(dialogs, [&] {
        EmailNFe e(db, dialogs, remetente(), AjustesEmail::daInstalacao(), nomePc,
                   [&db, &dialogs, parent] { abreConfigEmail(db, dialogs, parent); });
        enviado = e.EnviarEmailNFe(numeroNFe);
    });
    return enviado;
}

bool enviarEmail(Database& db, Dialogs& dialogs, const QString& nomePc, const QByteArray& xml, const QString& numero,
                 const QString& sugerido, QWidget* parent)
{
    bool enviado = false;
    Guarda::executa(dialogs, [&] {
        EmailNFe e(db, dialogs, remetente(), AjustesEmail::daInstalacao(), nomePc,
                   [&db, &dialogs, parent] { abreConfigEmail(db, dialogs, parent); });
        enviado = e.EnviarEmail(xml, numero, sugerido);
    });
    return enviado;
}

bool ofereceEmailNFe(Database& db, Dialogs& dialogs, const QString& nomePc, const QByteArray& xml, QWidget* parent)
{
    bool enviado = false;
    Guarda::executa(dialogs, [&] {
        EmailNFe e(db, dialogs, remetente(), AjustesEmail::daInstalacao(), nomePc,
                   [&db, &dialogs, parent] { abreConfigEmail(db, dialogs, parent); });
        enviado = e.ofereceAposEmissao(xml);
    });
    return enviado;
}

}  // namespace TelasEmail
