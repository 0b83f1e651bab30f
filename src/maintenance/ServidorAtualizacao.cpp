/*
 * Downloads named files from the configured update folder, into memory or into an open descriptor.
 * Settings are read and checked first; the constructor refuses unusable ones, so a live session
 * has a checked address ending in a slash. Both `baixa` overloads go through `executa`, which sets
 * up one curl handle afresh, runs the transfer and turns failures into BalcoraError. During the
 * transfer curl calls back into `recebe` and `andamento`, which share a Recebimento on the stack
 * of `executa`; what `recebe` records there decides which error is reported.
 */
#include "maintenance/ServidorAtualizacao.h"

#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/Paths.h"
#include "common/Secrets.h"

#include <QUrl>

#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <unistd.h>

namespace {

struct Recebimento {
    QByteArray* memoria = nullptr;
    int fd = -1;
    qint64 limite = 0;
    qint64 recebidos = 0;
    bool excedeu = false;
    int erroEscrita = 0;
    const ServidorAtualizacao::Andamento* andamento = nullptr;
};

// Returning fewer bytes than were offered makes curl abort the transfer, so 0 serves as the stop
// signal and the reason is left in the Recebimento for `executa`.
size_t recebe(char* dados, size_t tamanho, size_t n, void* contexto)
{
    auto* r = static_cast<Recebimento*>(contexto);
    const size_t bytes = tamanho * n;
    // The check comes before the bytes are stored, so the target stays within the limit, which is
    // itself allowed: with limit 1000 and 900 received, 100 more pass and 101 do not.
    if (r->recebidos + qint64(bytes) > r->limite) {
        r->excedeu = true;
        return 0;
    }
    if (r->memoria) {
        r->memoria->append(dados, qsizetype(bytes));
    } else {
        for (size_t feito = 0; feito < bytes;) {
            // write may take only part of the buffer, so the loop goes on from `feito`; an
            // interrupted call is simply repeated.
            const ssize_t w = ::write(r->fd, dados + feito, bytes - feito);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                r->erroEscrita = errno;
                return 0;
            }
            feito += size_t(w);
        }
    }
    r->recebidos += qint64(bytes);
    return bytes;
}

int andamento(void* contexto, curl_off_t total, curl_off_t feito, curl_off_t, curl_off_t)
{
    auto* r = static_cast<Recebimento*>(contexto);
    // The callback may be an empty std::function, which would throw if called. The 0 returned
    // below lets the transfer go on.
    if (r->andamento && *r->andamento)
        (*r->andamento)(qint64(feito), qint64(total));
    return 0;
}

QString limite(qint64 bytes)
{
    // Whole units, rounded down: 2147483648 gives "2 GiB", 1536 gives "1 KB".
    return bytes >= (qint64(1) << 30) ? QString("%1 GiB").arg(bytes >> 30) : QString("%1 KB").arg(bytes / 1024);
}

}  // namespace

ConfigAtualizacao ConfigAtualizacao::le(const IniFile& conf)
{
    ConfigAtualizacao c;
    c.url = conf.readString("atualizacao", "url").trimmed();
    c.usuario = conf.readString("atualizacao", "usuario").trimmed();
    c.senha = Secrets::open(conf.readString("atualizacao", "senha"));
    c.cafile = conf.readString("atualizacao", "cafile").trimmed();
    return c;
}

ConfigAtualizacao ConfigAtualizacao::daInstalacao()
{
    return le(IniFile(Paths::settingsFile(), IniFile::Privacy::OwnerOnly));
}

QString ConfigAtualizacao::problema() const
{
    if (url.isEmpty())
        return "servidor não configurado";
    const QUrl u(url, QUrl::StrictMode);
    const QString esquema = u.scheme().toLower();
    if (!u.isValid() || u.host().isEmpty() || !QStringList{"https", "ftps", "ftp", "http"}.contains(esquema))
        return "endereço do servidor inválido (use https://, ftps://, ftp:// ou http://)";
    if (!u.userInfo().isEmpty())
        return "o endereço do servidor não pode trazer usuário ou senha; use usuario e senha de [atualizacao]";
    const bool tls = esquema == "https" || esquema == "ftps";
    if ((!usuario.isEmpty() || !senha.isEmpty()) && !tls)
        return "usuário e senha só são enviados por conexão segura (https:// ou ftps://)";
    return {};
}

ServidorAtualizacao::ServidorAtualizacao(const ConfigAtualizacao& config) : config_(config)
{
    // Checked before the handle exists: a constructor that throws gets no destructor call, so
    // nothing may be held yet.
    const QString problema = config_.problema();
    if (!problema.isEmpty())
        throw BalcoraError(problema);
    if (!config_.url.endsWith('/'))
        config_.url += '/';
    curl_ = curl_easy_init();
    if (!curl_)
        throw BalcoraError("não foi possível iniciar a conexão");
}

ServidorAtualizacao::~ServidorAtualizacao()
{
    if (curl_)
        curl_easy_cleanup(static_cast<CURL*>(curl_));
}

QByteArray ServidorAtualizacao::baixa(const QString& nome, qint64 limite)
{
    QByteArray dados;
    executa(nome, &dados, -1, limite, {});
    return dados;
}

// The descriptor stays the caller's: it is neither closed nor rewound here, and bytes written
// before a failure remain in it.
void ServidorAtualizacao::baixa(const QString& nome, int fd, qint64 limite, const Andamento& andamento)
{
    executa(nome, nullptr, fd, limite, andamento);
}

// The parameters are named `limiteBytes` and `progresso` because `limite` and `andamento` would
// hide the helper functions used below.
void ServidorAtualizacao::executa(const QString& nome, QByteArray* memoria, int fd, qint64 limiteBytes,
                                  const Andamento& progresso)
{
    auto* c = static_cast<CURL*>(curl_);
    Recebimento r;
    r.memoria = memoria;
    r.fd = fd;
    r.limite = limiteBytes;
    r.andamento = &progresso;
    char erro[CURL_ERROR_SIZE] = {0};
    // Percent-encoding keeps the name from being read as URL syntax: a space becomes %20 and a
    // slash %2F.
    const QByteArray url = (config_.url + QString::fromUtf8(QUrl::toPercentEncoding(nome))).toUtf8();
    const QByteArray usuario = config_.usuario.toUtf8();
    const QByteArray senha = config_.senha.toUtf8();
    const QByteArray cafile = config_.cafile.toLocal8Bit();
    const bool ftps = url.startsWith("ftps:");

    // Clears the options of the previous file but keeps open connections, so the next file can
    // reuse one. Every option must therefore be set again on each call.
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,ftp,ftps");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);     // binary (TYPE I)
    curl_easy_setopt(c, CURLOPT_FTPPORT, nullptr);     // passive
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPIDLE, 60L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPINTVL, 60L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, config_.segundosConexao);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, config_.segundosSemProgresso);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, config_.segundosSemProgresso);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // Works only when the size is announced beforehand; the count in `recebe` covers the other
    // transfers.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limiteBytes));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (ftps)
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!cafile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, cafile.constData());
    if (!usuario.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, usuario.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, senha.constData());
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, recebe);
    // curl keeps only the addresses of `r` and `erro`, so both must live until curl_easy_perform
    // returns.
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, progresso ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, andamento);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &r);

    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) {
        // Redirects are not followed (nor trusted): the body of one is not the file.
        long codigo = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &codigo);
        // Only for HTTP, since FTP reply codes have other meanings. FAILONERROR has already turned
        // codes from 400 up into a failed rc.
        if (!url.startsWith("ftp") && codigo >= 300 && codigo < 400)
            throw BalcoraError(QString("o servidor respondeu com um redirecionamento (código %1) (%2)").arg(codigo).arg(nome));
        return;
    }
    // Tested before curl's own text, which for a stop made by `recebe` would only speak of a write
    // error.
    if (r.excedeu || rc == CURLE_FILESIZE_EXCEEDED)
        throw BalcoraError(QString("%1 passa de %2").arg(nome, limite(limiteBytes)));
    if (r.erroEscrita)
        throw BalcoraError(QString("não foi possível gravar %1: %2").arg(nome, QString::fromLocal8Bit(std::strerror(r.erroEscrita))));
    QString texto = QString::fromUtf8(erro).trimmed();
    if (texto.isEmpty())
        texto = QString::fromUtf8(curl_easy_strerror(rc));
    throw BalcoraError(QString("%1 (%2)").arg(texto, nome));
}
