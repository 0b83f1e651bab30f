#include "support/SefazSimulador.h"

#include "fiscal/sefaz/Sefaz.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <curl/curl.h>
#include <stdexcept>

namespace {

void openssl(const QString& pasta, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(pasta);
    p.start("openssl", args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(("openssl " + args.join(' ') + ": " + QString::fromUtf8(p.readAllStandardError())).toStdString());
}

size_t junta(char* dados, size_t, size_t n, void* destino)
{
    static_cast<QByteArray*>(destino)->append(dados, qsizetype(n));
    return n;
}

}  // namespace

void SefazSimulador::certificadoServidor(const QString& pasta, const QString& nome, const QString& ca, const QByteArray& san)
{
    const QString d = pasta;
    if (!QFile::exists(d + "/" + ca + "-ca.pem"))
        openssl(d, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + "-ca.key", "-out", ca + "-ca.pem", "-days",
                    "30", "-subj", "/C=BR/O=Teste/CN=AC SSL " + ca});
    if (QFile::exists(d + "/" + nome + ".pem"))
        return;
    QFile ext(d + "/" + nome + ".cnf");
    if (!ext.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + ext.fileName().toStdString());
    ext.write("basicConstraints=CA:FALSE\nsubjectAltName=" + san + "\nextendedKeyUsage=serverAuth\n");
    ext.close();
    openssl(d, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", nome + ".key", "-out", nome + ".csr", "-subj",
                "/C=BR/O=Teste/CN=localhost"});
    openssl(d, {"x509", "-req", "-in", nome + ".csr", "-CA", ca + "-ca.pem", "-CAkey", ca + "-ca.key", "-CAcreateserial",
                "-out", nome + ".pem", "-days", "30", "-extfile", nome + ".cnf"});
}

SefazSimulador::SefazSimulador(Opcoes o) : o_(std::move(o))
{
    certificadoServidor(o_.pasta, o_.nome, o_.ca, o_.san);
    inicia(0, 0);
}

SefazSimulador::~SefazSimulador()
{
    para();
}

bool SefazSimulador::inicia(int porta, int controle)
{
    QStringList args{"--porta", QString::number(porta), "--controle", QString::number(controle), "--cert",
                     o_.pasta + "/" + o_.nome + ".pem", "--chave", o_.pasta + "/" + o_.nome + ".key", "--ca-clientes",
                     o_.caClientes, "--uf", o_.uf};
    if (!o_.csc.isEmpty())
        args << "--csc" << o_.csc;
    if (!o_.estado.isEmpty())
        args << "--estado" << o_.estado;
    saida_.clear();
    processo_.start(o_.programa, args);
    // "controle N" then "porta N", each on its line.
    while (!saida_.contains("porta ") && processo_.waitForReadyRead(10000))
        saida_ += processo_.readAllStandardOutput();
    while (saida_.contains("porta ") && !saida_.mid(saida_.indexOf("porta ")).contains('\n') && processo_.waitForReadyRead(2000))
        saida_ += processo_.readAllStandardOutput();
    const auto numero = [&](const char* rotulo) {
        const QRegularExpressionMatch m = QRegularExpression(QString("(?:^|\\n)%1 (\\d+)\\n").arg(rotulo)).match(QString::fromUtf8(saida_));
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    porta_ = numero("porta");
    controle_ = numero("controle");
    return ativo();
}

QByteArray SefazSimulador::erros()
{
    return processo_.readAllStandardError();
}

QString SefazSimulador::caServidor() const
{
    return o_.pasta + "/" + o_.ca + "-ca.pem";
}

QString SefazSimulador::base() const
{
    return QString("https://127.0.0.1:%1").arg(porta_);
}

QString SefazSimulador::url(const sefaz::Servico& s) const
{
    return QString("%1/ws/%2.asmx").arg(base(), QString::fromLatin1(s.nome));
}

void SefazSimulador::para()
{
    if (processo_.state() != QProcess::NotRunning) {
        processo_.terminate();
        if (!processo_.waitForFinished(5000)) {
            processo_.kill();
            processo_.waitForFinished(2000);
        }
    }
}

bool SefazSimulador::reinicia()
{
    const int p = porta_, c = controle_;
    para();
    return inicia(p, c);
}

bool SefazSimulador::controla(const char* metodo, const QString& caminho, QByteArray* resposta)
{
    CURL* c = curl_easy_init();
    const QByteArray url = QString("http://127.0.0.1:%1%2").arg(controle_).arg(caminho).toUtf8();
    QByteArray corpo;
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, metodo);
    if (QByteArray(metodo) == "POST")
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, junta);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &corpo);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
    long http = 0;
    const bool ok = curl_easy_perform(c) == CURLE_OK && curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &http) == CURLE_OK && http == 200;
    curl_easy_cleanup(c);
    if (resposta)
        *resposta = corpo;
    return ok;
}

bool SefazSimulador::ajusta(const QString& servico, const QString& parametros)
{
    return controla("POST", "/servico/" + servico + "?" + parametros);
}

bool SefazSimulador::normal()
{
    return controla("POST", "/normal");
}

bool SefazSimulador::offline(bool permitida)
{
    return controla("POST", QString("/offline?permitida=%1").arg(permitida ? 1 : 0));
}

bool SefazSimulador::irregular(const QString& documento)
{
    return controla("POST", "/irregular?documento=" + QString::fromLatin1(QUrl::toPercentEncoding(documento)));
}

QByteArray SefazSimulador::estado()
{
    QByteArray r;
    if (!controla("GET", "/estado", &r))
        throw std::runtime_error("sefaz-sim: control port did not answer");
    return r;
}

QByteArray SefazSimulador::pedidos()
{
    QByteArray r;
    if (!controla("GET", "/pedidos", &r))
        throw std::runtime_error("sefaz-sim: control port did not answer");
    return r;
}
