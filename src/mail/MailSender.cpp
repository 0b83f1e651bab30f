#include "mail/MailSender.h"

#include "common/IniFile.h"
#include "common/Secrets.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>
#include <curl/curl.h>

namespace {

QByteArray encodeHeaderWord(const QString& text)
{
    bool ascii = true;
    for (const QChar c : text)
        if (c.unicode() > 126 || c.unicode() < 32)
            ascii = false;
    if (ascii)
        return text.toLatin1();
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

QByteArray quotedPrintable(const QByteArray& in)
{
    QByteArray out;
    int lineLen = 0;
    auto put = [&](const QByteArray& piece) {
        if (lineLen + piece.size() > 75) {
            out += "=\r\n";
            lineLen = 0;
        }
        out += piece;
        lineLen += piece.size();
    };
    for (int i = 0; i < in.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == '\n') {
            out += "\r\n";
            lineLen = 0;
        } else if (c == '\r') {
            continue;
        } else if ((c >= 33 && c <= 126 && c != '=') || c == ' ') {
            put(QByteArray(1, static_cast<char>(c)));
        } else {
            put(QByteArray("=") + QByteArray::number(c, 16).toUpper().rightJustified(2, '0'));
        }
    }
    return out;
}

QByteArray addressHeader(const QString& name, const QString& address)
{
    if (name.isEmpty())
        return "<" + address.toLatin1() + ">";
    QString clean = name;
    clean.remove('"').remove('\r').remove('\n');
    return encodeHeaderWord(clean) + " <" + address.toLatin1() + ">";
}

struct Upload {
    QByteArray data;
    qsizetype pos = 0;
};

size_t readCallback(char* ptr, size_t size, size_t nmemb, void* userp)
{
    auto* up = static_cast<Upload*>(userp);
    const size_t room = size * nmemb;
    const size_t left = static_cast<size_t>(up->data.size() - up->pos);
    const size_t n = std::min(room, left);
    memcpy(ptr, up->data.constData() + up->pos, n);
    up->pos += static_cast<qsizetype>(n);
    return n;
}

bool isConnectStage(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_USE_SSL_FAILED:
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return true;
    default:
        return false;
    }
}

}  // namespace

SmtpAccount SmtpAccount::fromSettings(const IniFile& ini, const QString& section)
{
    SmtpAccount a;
    a.host = ini.readString(section, "host");
    a.port = ini.readInteger(section, "port", 465);
    a.security = ini.readString(section, "security").compare("starttls", Qt::CaseInsensitive) == 0
                     ? Security::StartTls
                     : Security::ImplicitTls;
    a.user = ini.readString(section, "user");
    a.password = Secrets::open(ini.readString(section, "password"));
    a.fromAddress = ini.readString(section, "from");
    a.caFile = ini.readString(section, "cafile");
    a.timeoutSecs = ini.readInteger(section, "timeout", 30);
    return a;
}

bool isPlainAddress(const QString& address)
{
    static const QRegularExpression re(R"(^[^@\s<>"(),;:\\\[\]]+@[^@\s<>"(),;:\\\[\]]+\.[^@\s<>"(),;:\\\[\]]+$)");
    return re.match(address).hasMatch();
}

QByteArray buildMimeMessage(const MailMessage& m, const QDateTime& date)
{
    const QLocale c = QLocale::c();
    QByteArray h;
    const int off = date.offsetFromUtc() / 60;
    h += "Date: " + c.toString(date, "ddd, dd MMM yyyy hh:mm:ss ").toLatin1() +
         QString::asprintf("%c%02d%02d", off < 0 ? '-' : '+', std::abs(off) / 60, std::abs(off) % 60).toLatin1() +
         "\r\n";
    h += "From: " + addressHeader(m.fromName, m.fromAddress) + "\r\n";
    if (!m.replyTo.isEmpty())
        h += "Reply-To: <" + m.replyTo.toLatin1() + ">\r\n";
    h += "To: <" + m.to.toLatin1() + ">\r\n";
    h += "Subject: " + encodeHeaderWord(m.subject) + "\r\n";
    const QString domain = m.fromAddress.section('@', 1);
    h += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" +
         domain.toLatin1() + ">\r\n";
    h += "MIME-Version: 1.0\r\n";
    h += "Content-Type: text/html; charset=iso-8859-1\r\n";
    h += "Content-Transfer-Encoding: quoted-printable\r\n";
    h += "\r\n";
    h += quotedPrintable(m.htmlBody.toLatin1());
    h += "\r\n";
    return h;
}

void CurlMailSender::send(const SmtpAccount& account, const MailMessage& message)
{
    if (!isPlainAddress(message.to))
        throw MailError(MailError::Stage::Send, QString("Endereço de e-mail inválido: %1").arg(message.to));
    if (!isPlainAddress(message.fromAddress))
        throw MailError(MailError::Stage::Connect,
                        QString("Endereço do remetente inválido: %1").arg(message.fromAddress));

    static const bool globalInit = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)globalInit;
    CURL* curl = curl_easy_init();
    if (!curl)
        throw MailError(MailError::Stage::Connect, "Falha ao iniciar o cliente de e-mail");

    const bool implicit = account.security == SmtpAccount::Security::ImplicitTls;
    const QByteArray url = QString("%1://%2:%3").arg(implicit ? "smtps" : "smtp", account.host).arg(account.port).toUtf8();
    const QByteArray from = "<" + message.fromAddress.toUtf8() + ">";
    const QByteArray to = "<" + message.to.toUtf8() + ">";
    const QByteArray user = account.user.toUtf8();
    const QByteArray pass = account.password.toUtf8();
    const QByteArray ca = account.caFile.toUtf8();
    Upload up{buildMimeMessage(message, QDateTime::currentDateTime())};
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_slist* rcpt = curl_slist_append(nullptr, to.constData());
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, pass.constData());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readCallback);
    curl_easy_setopt(curl, CURLOPT_READDATA, &up);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::min(account.timeoutSecs, 15)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(account.timeoutSecs));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        const QString text = errbuf[0] ? QString::fromUtf8(errbuf) : QString::fromUtf8(curl_easy_strerror(rc));
        throw MailError(isConnectStage(rc) ? MailError::Stage::Connect : MailError::Stage::Send, text);
    }
}
