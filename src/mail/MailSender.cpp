#include "mail/MailSender.h"

#include "common/IniFile.h"
#include "common/Secrets.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>
#include <curl/curl.h>
#include <memory>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <vector>

namespace {

// Raw bytes of an attachment taken per base64 line, and lines per read from the file.
constexpr qint64 kBytesPorLinha = 57;  // 76 characters once encoded
constexpr qint64 kLinhasPorLeitura = 256;
constexpr int kSegundosConexao = 10;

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

// HTML in ISO-8859-1; a character beyond it becomes a numeric character reference.
QByteArray htmlLatin1(const QString& html)
{
    QByteArray out;
    out.reserve(html.size());
    const QList<uint> codigos = html.toUcs4();
    for (const uint c : codigos) {
        if (c < 256)
            out += static_cast<char>(c);
        else
            out += "&#" + QByteArray::number(c) + ";";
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

// The attachment's name as written in its headers: anything outside the safe characters
// becomes "_" (no quote, backslash or line break can reach the header).
QByteArray nomeSeguro(const QString& nome)
{
    QByteArray out;
    for (const QChar c : nome) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
                        u == '-' || u == '_' || u == ' ' || u == '(' || u == ')';
        out += ok ? static_cast<char>(u) : '_';
    }
    return out.isEmpty() ? QByteArray("anexo") : out;
}

QByteArray tipoSeguro(const QByteArray& tipo)
{
    static const QRegularExpression re("^[A-Za-z0-9!#$&^_.+-]+/[A-Za-z0-9!#$&^_.+-]+$");
    return re.match(QString::fromLatin1(tipo)).hasMatch() ? tipo : QByteArray("application/octet-stream");
}

// Base64 of n bytes in lines of 76 characters, each ended by CRLF.
qint64 tamanhoBase64(qint64 n)
{
    const qint64 linhas = n / kBytesPorLinha;
    const qint64 resto = n % kBytesPorLinha;
    return linhas * 78 + (resto ? 4 * ((resto + 2) / 3) + 2 : 0);
}

// The message as a sequence of pieces: texts built at once and attachments encoded while read.
// Its size is known before the first byte goes out.
class Mensagem {
public:
    Mensagem(const MailMessage& m, const QDateTime& date)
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

        QByteArray texto;
        QByteArray tipoTexto;
        if (!m.htmlBody.isEmpty()) {
            texto = quotedPrintable(htmlLatin1(m.htmlBody));
            tipoTexto = "text/html; charset=iso-8859-1";
        } else if (!m.textBody.isEmpty()) {
            texto = quotedPrintable(m.textBody.toUtf8());
            tipoTexto = "text/plain; charset=utf-8";
        }

        if (m.attachments.isEmpty()) {
            h += "Content-Type: " + (tipoTexto.isEmpty() ? QByteArray("text/plain; charset=utf-8") : tipoTexto) + "\r\n";
            h += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
            h += texto + "\r\n";
            adiciona(h);
            return;
        }

        const QByteArray fronteira = "=_Balcora_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
        h += "Content-Type: multipart/mixed; boundary=\"" + fronteira + "\"\r\n\r\n";
        if (!texto.isEmpty()) {
            h += "--" + fronteira + "\r\n";
            h += "Content-Type: " + tipoTexto + "\r\n";
            h += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
            h += texto + "\r\n";
        }
        for (const MailAttachment& a : m.attachments) {
            const QFileInfo fi(a.path);
            if (!fi.isFile())
                throw MailError(MailError::Stage::Send, "O anexo " + a.name + " não foi encontrado");
            const QByteArray nome = nomeSeguro(a.name);
            h += "--" + fronteira + "\r\n";
            h += "Content-Type: " + tipoSeguro(a.contentType) + "; name=\"" + nome + "\"\r\n";
            h += "Content-Transfer-Encoding: base64\r\n";
            h += "Content-Disposition: attachment; filename=\"" + nome + "\"\r\n\r\n";
            adiciona(h);
            h.clear();
            Parte p;
            p.arquivo = a.path;
            p.nome = a.name;
            p.tamanhoArquivo = fi.size();
            p.tamanho = tamanhoBase64(p.tamanhoArquivo);
            total_ += p.tamanho;
            partes_.push_back(std::move(p));
        }
        h += "--" + fronteira + "--\r\n";
        adiciona(h);
    }

    qint64 tamanho() const { return total_; }
    const QString& erro() const { return erro_; }

    // Up to `n` bytes of what follows; 0 at the end; -1 when an attachment could not be read
    // as it was measured (erro() says why).
    qint64 le(char* destino, qint64 n)
    {
        qint64 dado = 0;
        while (dado < n && atual_ < partes_.size()) {
            Parte& p = partes_[atual_];
            if (p.arquivo.isEmpty()) {
                const qint64 k = std::min<qint64>(n - dado, p.texto.size() - pos_);
                memcpy(destino + dado, p.texto.constData() + pos_, static_cast<size_t>(k));
                dado += k;
                pos_ += k;
            } else {
                if (pos_ == pendente_.size()) {
                    if (!enche(p))
                        return -1;
                }
                const qint64 k = std::min<qint64>(n - dado, pendente_.size() - pos_);
                memcpy(destino + dado, pendente_.constData() + pos_, static_cast<size_t>(k));
                dado += k;
                pos_ += k;
            }
            if (terminou(p)) {
                arquivo_.reset();
                pendente_.clear();
                lidos_ = 0;
                pos_ = 0;
                ++atual_;
            }
        }
        return dado;
    }

private:
    struct Parte {
        QByteArray texto;
        QString arquivo;
        QString nome;
        qint64 tamanhoArquivo = 0;
        qint64 tamanho = 0;
    };

    void adiciona(const QByteArray& texto)
    {
        if (texto.isEmpty())
            return;
        Parte p;
        p.texto = texto;
        p.tamanho = texto.size();
        total_ += p.tamanho;
        partes_.push_back(std::move(p));
    }

    bool terminou(const Parte& p) const
    {
        if (p.arquivo.isEmpty())
            return pos_ == p.texto.size();
        return lidos_ == p.tamanhoArquivo && pos_ == pendente_.size();
    }

    // The next lines of the attachment, encoded.
    bool enche(Parte& p)
    {
        if (!arquivo_) {
            arquivo_ = std::make_unique<QFile>(p.arquivo);
            if (!arquivo_->open(QIODevice::ReadOnly)) {
                erro_ = "Não foi possível ler o anexo " + p.nome + ": " + arquivo_->errorString();
                return false;
            }
        }
        const qint64 quer = std::min(kBytesPorLinha * kLinhasPorLeitura, p.tamanhoArquivo - lidos_);
        const QByteArray bruto = arquivo_->read(quer);
        if (bruto.size() != quer) {
            erro_ = "O anexo " + p.nome + " mudou enquanto era enviado";
            return false;
        }
        lidos_ += quer;
        pendente_.clear();
        pos_ = 0;
        for (qint64 i = 0; i < bruto.size(); i += kBytesPorLinha) {
            pendente_ += bruto.mid(i, kBytesPorLinha).toBase64();
            pendente_ += "\r\n";
        }
        return true;
    }

    std::vector<Parte> partes_;
    qint64 total_ = 0;
    size_t atual_ = 0;
    qint64 pos_ = 0;
    std::unique_ptr<QFile> arquivo_;
    QByteArray pendente_;
    qint64 lidos_ = 0;
    QString erro_;
};

struct Envio {
    Mensagem* mensagem;
    const MailProgress* progresso;
    std::vector<X509*> confiaveis;
    qint64 lidos = 0;  // bytes of the message handed to curl: the upload has begun
    bool cancelado = false;
    ~Envio()
    {
        for (X509* x : confiaveis)
            X509_free(x);
    }
};

size_t readCallback(char* ptr, size_t size, size_t nmemb, void* userp)
{
    auto* e = static_cast<Envio*>(userp);
    const qint64 n = e->mensagem->le(ptr, static_cast<qint64>(size * nmemb));
    if (n < 0)
        return CURL_READFUNC_ABORT;
    e->lidos += n;
    return static_cast<size_t>(n);
}

int progressCallback(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
{
    auto* e = static_cast<Envio*>(userp);
    if (e->progresso && *e->progresso && !(*e->progresso)(ulnow, e->mensagem->tamanho())) {
        e->cancelado = true;
        return 1;
    }
    return 0;
}

// The extra trusted certificates join the system's store of each new TLS connection.
CURLcode contextoTls(CURL*, void* sslctx, void* parm)
{
    auto* e = static_cast<Envio*>(parm);
    X509_STORE* loja = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
    for (X509* x : e->confiaveis)
        X509_STORE_add_cert(loja, x);  // one already there is not an error
    ERR_clear_error();
    return CURLE_OK;
}

std::vector<X509*> leCertificados(const QString& arquivo)
{
    std::vector<X509*> lidos;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return lidos;
    const QByteArray pem = f.readAll();
    BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
        lidos.push_back(x);
    BIO_free(bio);
    ERR_clear_error();
    return lidos;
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
    case CURLE_WEIRD_SERVER_REPLY:
        return true;
    default:
        return false;
    }
}

struct LiberaCurl {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct LiberaLista {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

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
    a.timeoutSecs = ini.readInteger(section, "timeout", 60);
    return a;
}

bool isPlainAddress(const QString& address)
{
    static const QRegularExpression re(R"(^[^@\s<>"(),;:\\\[\]]+@[^@\s<>"(),;:\\\[\]]+\.[^@\s<>"(),;:\\\[\]]+$)");
    return address.size() <= 254 && re.match(address).hasMatch();
}

QByteArray buildMimeMessage(const MailMessage& m, const QDateTime& date)
{
    Mensagem msg(m, date);
    QByteArray out(msg.tamanho(), '\0');
    const qint64 n = msg.le(out.data(), out.size());
    if (n != out.size())
        throw MailError(MailError::Stage::Send, msg.erro().isEmpty() ? QStringLiteral("Mensagem incompleta") : msg.erro());
    return out;
}

void CurlMailSender::send(const SmtpAccount& account, const MailMessage& message)
{
    send(account, message, MailProgress{});
}

void CurlMailSender::send(const SmtpAccount& account, const MailMessage& message, const MailProgress& progress)
{
    if (!isPlainAddress(message.to))
        throw MailError(MailError::Stage::Send, QString("Endereço de e-mail inválido: %1").arg(message.to));
    if (!isPlainAddress(message.fromAddress))
        throw MailError(MailError::Stage::Connect,
                        QString("Endereço do remetente inválido: %1").arg(message.fromAddress));
    if (!message.replyTo.isEmpty() && !isPlainAddress(message.replyTo))
        throw MailError(MailError::Stage::Send, QString("Endereço de resposta inválido: %1").arg(message.replyTo));

    static const bool globalInit = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)globalInit;
    std::unique_ptr<CURL, LiberaCurl> curl(curl_easy_init());
    if (!curl)
        throw MailError(MailError::Stage::Connect, "Falha ao iniciar o cliente de e-mail");

    Mensagem mensagem(message, QDateTime::currentDateTime());
    Envio envio{&mensagem, &progress, {}};
    if (!account.caFile.isEmpty()) {
        envio.confiaveis = leCertificados(account.caFile);
        if (envio.confiaveis.empty())
            throw MailError(MailError::Stage::Connect,
                            QString("O arquivo de certificados confiáveis %1 não pôde ser lido").arg(account.caFile));
    }

    const bool implicit = account.security == SmtpAccount::Security::ImplicitTls;
    const QByteArray url =
        QString("%1://%2:%3").arg(implicit ? "smtps" : "smtp", account.host).arg(account.port).toUtf8();
    const QByteArray from = "<" + message.fromAddress.toUtf8() + ">";
    const QByteArray to = "<" + message.to.toUtf8() + ">";
    const QByteArray user = account.user.toUtf8();
    const QByteArray pass = account.password.toUtf8();
    char errbuf[CURL_ERROR_SIZE] = {0};
    std::unique_ptr<curl_slist, LiberaLista> rcpt(curl_slist_append(nullptr, to.constData()));
    const long semProgresso = std::max(1, account.timeoutSecs);

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, implicit ? "smtps" : "smtp");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, contextoTls);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &envio);
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, pass.constData());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readCallback);
    curl_easy_setopt(c, CURLOPT_READDATA, &envio);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    // The size goes with MAIL FROM (SIZE=n): a server that will not take it says so at once.
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(mensagem.tamanho()));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &envio);
    // No total limit: a big attachment on a slow link takes what it takes. What ends a send is
    // a connection that does not open, or one where nothing moves for `timeoutSecs`.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::min<long>(kSegundosConexao, semProgresso)));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, semProgresso);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, semProgresso);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);

    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK)
        return;
    if (rc == CURLE_ABORTED_BY_CALLBACK && envio.cancelado)
        throw MailError(MailError::Stage::Cancelled, "Envio cancelado");
    if (rc == CURLE_ABORTED_BY_CALLBACK && !mensagem.erro().isEmpty())
        throw MailError(MailError::Stage::Send, mensagem.erro());
    const QString text = errbuf[0] ? QString::fromUtf8(errbuf) : QString::fromUtf8(curl_easy_strerror(rc));
    // Once the upload has begun, whatever goes wrong (a stall, the server refusing the message at
    // its end) is a failed send, not a connection that never opened.
    const bool conexao = isConnectStage(rc) && envio.lidos == 0;
    throw MailError(conexao ? MailError::Stage::Connect : MailError::Stage::Send, text);
}
