#include "mail/AjustesEmail.h"

#include "common/IniFile.h"
#include "common/Paths.h"

#include <QRegularExpression>

namespace {

constexpr qint64 kMega = 1024 * 1024;

// The providers' submission hosts. Port 465 is implicit TLS; 587 is STARTTLS.
const AjustesEmail::Provedor kProvedores[] = {
    {"hotmail", "smtp-mail.outlook.com", 587},
    {"gmail", "smtp.gmail.com", 465},
    {"yahoo", "smtp.mail.yahoo.com", 465},
    {"outlook", "smtp-mail.outlook.com", 587},
    {"uol", "smtps.uol.com.br", 465},
    {"ig", "smtp.ig.com.br", 465},
    {"terra", "smtp.terra.com.br", 465},
    {"globo", "smtp.globo.com", 465},
    {"bol", "smtps.bol.com.br", 587},
};

bool hostValido(const QString& host)
{
    static const QRegularExpression re("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$");
    return host.size() <= 253 && re.match(host).hasMatch();
}

}  // namespace

AjustesEmail AjustesEmail::padrao()
{
    AjustesEmail a;
    for (const Provedor& p : kProvedores)
        a.provedores << p;
    a.hostStartTls = "smtp-mail.outlook.com";
    a.ajudaGmail = "https://support.google.com/mail/answer/185833?hl=pt-BR";
    return a;
}

AjustesEmail AjustesEmail::le(const IniFile& ini)
{
    AjustesEmail a = padrao();
    for (Provedor& p : a.provedores) {
        const QString v = ini.readString("email_provedores", p.palavra).trimmed();
        const int dois = v.lastIndexOf(':');
        const QString host = dois < 0 ? v : v.left(dois);
        bool ok = true;
        const int porta = dois < 0 ? p.porta : v.mid(dois + 1).toInt(&ok);
        if (!v.isEmpty() && hostValido(host) && ok && porta >= 1 && porta <= 65535) {
            p.host = host;
            p.porta = porta;
        }
    }
    const QString starttls = ini.readString("email", "starttls").trimmed();
    if (hostValido(starttls))
        a.hostStartTls = starttls;
    const QString ajuda = ini.readString("email", "ajuda_gmail").trimmed();
    if (ajuda.startsWith("https://") && !ajuda.contains(QRegularExpression("\\s")))
        a.ajudaGmail = ajuda;
    QString limite = ini.readString("email", "limite_anexo").trimmed();
    limite.replace(',', '.');
    bool ok = false;
    const double mb = limite.toDouble(&ok);
    if (ok && mb >= 0.01 && mb <= 1024)
        a.limiteAnexo = static_cast<qint64>(mb * kMega);
    a.cafile = ini.readString("email", "cafile").trimmed();
    QList<int> portas;
    for (const QString& p : ini.readString("email", "portas_ssl").split(',', Qt::SkipEmptyParts)) {
        const int porta = p.trimmed().toInt(&ok);
        if (ok && porta >= 1 && porta <= 65535)
            portas << porta;
    }
    if (!portas.isEmpty())
        a.portasSsl = portas;
    return a;
}

AjustesEmail AjustesEmail::daInstalacao()
{
    return le(IniFile(Paths::settingsFile(), IniFile::Privacy::OwnerOnly));
}

const AjustesEmail::Provedor* AjustesEmail::provedorDoEndereco(const QString& email) const
{
    const QString e = email.toLower();
    const Provedor* achado = nullptr;
    for (const Provedor& p : provedores)
        if (e.contains(p.palavra))
            achado = &p;
    return achado;
}

QString AjustesEmail::hostGmail() const
{
    for (const Provedor& p : provedores)
        if (p.palavra == "gmail")
            return p.host;
    return {};
}
