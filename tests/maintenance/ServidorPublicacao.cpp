/*
 * Runs a Python server as a child process and talks to it through its arguments, one line of
 * output and a log file. The constructor writes the script, makes a certificate for HTTPS, starts
 * Python and reads the port it prints. A failure at any step leaves porta_ at 0 and the reason in
 * erro_, so iniciado() has to be checked before url() is used. Script, key and log live in
 * certificados_, apart from the published folder, so they cannot be downloaded.
 */
#include "ServidorPublicacao.h"

#include <QFile>

namespace {

// Port 0 lets the system pick a free one. The port is printed only once the socket listens and is
// wrapped in TLS, so whoever reads it can connect at once. anota runs before the answer, so
// requests that end in 404 are logged too. Each request has its own thread, and the 60-second
// sleep of ".parar" does not hold up the others.
const char* const kHttps = R"PY(
import functools, http.server, os, ssl, sys, time
pasta, log, cert, key = sys.argv[1:5]

def anota(caminho):
    with open(log, 'a') as f:
        f.write(caminho + '\n')

class Publica(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_GET(self):
        anota(self.path)
        caminho = self.translate_path(self.path)
        cortar = os.path.isfile(caminho + '.cortar')
        parar = os.path.isfile(caminho + '.parar')
        if cortar or parar:
            with open(caminho, 'rb') as f:
                dados = f.read()
            self.send_response(200)
            self.send_header('Content-Length', str(len(dados)))
            self.end_headers()
            self.wfile.write(dados[:len(dados) // 2])
            self.wfile.flush()
            if parar:
                time.sleep(60)
            self.close_connection = True
            return
        super().do_GET()

servidor = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Publica, directory=pasta))
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
servidor.socket = ctx.wrap_socket(servidor.socket, server_side=True)
print(servidor.server_address[1], flush=True)
servidor.serve_forever()
)PY";

// ftp_RETR gets the path on disk; cutting the folder off gives the same "/name" form as the HTTPS
// log. Only downloads are recorded, not other commands such as SIZE.
const char* const kFtp = R"PY(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
pasta, log = sys.argv[1:3]
logging.disable(logging.CRITICAL)

class Publica(FTPHandler):
    def ftp_RETR(self, arquivo):
        with open(log, 'a') as f:
            f.write('/' + arquivo[len(pasta):].lstrip('/') + '\n')
        return super().ftp_RETR(arquivo)

autorizacao = DummyAuthorizer()
autorizacao.add_anonymous(pasta)
Publica.authorizer = autorizacao
servidor = FTPServer(('127.0.0.1', 0), Publica)
print(servidor.address[1], flush=True)
servidor.serve_forever()
)PY";

}  // namespace

ServidorPublicacao::ServidorPublicacao(Tipo tipo) : tipo_(tipo)
{
    const QString script = certificados_.filePath("servidor.py");
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly) || f.write(tipo == Tipo::Ftp ? kFtp : kHttps) < 0) {
        erro_ = "servidor.py: " + f.errorString();
        return;
    }
    // Flushes the script to disk before Python opens it.
    f.close();
    // The order must match the sys.argv slice at the top of the scripts: folder and log, then
    // certificate and key for HTTPS.
    QStringList args{script, pasta_.path(), certificados_.filePath("log")};
    if (tipo == Tipo::Https) {
        QProcess ssl;
        // The address is in subjectAltName because clients check an IP against that field, and
        // -nodes leaves the key without a passphrase, which the server could not type.
        ssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                              "-keyout", certificados_.filePath("key.pem"), "-out", caFile()});
        if (!ssl.waitForFinished(30000) || ssl.exitCode() != 0) {
            erro_ = "openssl: " + QString::fromUtf8(ssl.readAllStandardError());
            return;
        }
        args << caFile() << certificados_.filePath("key.pem");
    }
    proc_.start("/usr/bin/python3", args);
    if (!proc_.waitForStarted(10000)) {
        erro_ = proc_.errorString();
        return;
    }
    // Waits for a whole line, not just some bytes. If Python dies or stays silent for 10 seconds
    // the wait fails, the line read is empty and the port becomes 0.
    while (!proc_.canReadLine() && proc_.waitForReadyRead(10000)) {
    }
    porta_ = proc_.readLine().trimmed().toInt();
    if (porta_ <= 0)
        erro_ = QString::fromUtf8(proc_.readAllStandardError());
}

// serve_forever never returns, so the process has to be killed; waiting for its end keeps it from
// using the temporary folders while they are removed.
ServidorPublicacao::~ServidorPublicacao()
{
    if (proc_.state() != QProcess::NotRunning) {
        proc_.kill();
        proc_.waitForFinished(3000);
    }
}

QString ServidorPublicacao::url() const
{
    const char* esquema = tipo_ == Tipo::Https ? "https" : "ftp";
    return QString("%1://127.0.0.1:%2/").arg(esquema).arg(porta_);
}

// The log is created by the first request, so a missing file means that nothing was asked for.
QStringList ServidorPublicacao::pedidos() const
{
    QFile f(certificados_.filePath("log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}
