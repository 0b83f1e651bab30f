#include "fiscal/CertificadosTeste.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

namespace CertificadosTeste {

namespace {

void openssl(const QString& pasta, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(pasta);
    p.start("openssl", args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(("openssl " + args.join(' ') + ": " + QString::fromUtf8(p.readAllStandardError())).toStdString());
}

void escreve(const QString& caminho, const QByteArray& texto)
{
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + caminho.toStdString());
    f.write(texto);
}

Arquivos gera()
{
    static QTemporaryDir dir;
    Arquivos a;
    a.pasta = dir.path();
    const QString d = a.pasta;
    openssl(d, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "3650",
                "-subj", "/C=BR/O=ICP-Brasil/CN=AC TESTE BALCORA"});
    escreve(d + "/ecnpj.cnf",
            "basicConstraints=CA:FALSE\n"
            "keyUsage=digitalSignature,nonRepudiation,keyEncipherment\n"
            "subjectAltName=otherName:2.16.76.1.3.4;PRINTABLESTRING:0101198012345678901,"
            "otherName:2.16.76.1.3.3;PRINTABLESTRING:12345678000195\n");
    openssl(d, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "ecnpj.key", "-out", "ecnpj.csr", "-subj",
                "/C=BR/O=ICP-Brasil/OU=AR TESTE/CN=MERCEARIA BOA VISTA LTDA:12345678000195"});
    openssl(d, {"x509", "-req", "-in", "ecnpj.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "ecnpj.pem", "-days", "365", "-extfile", "ecnpj.cnf"});
    openssl(d, {"pkcs12", "-export", "-inkey", "ecnpj.key", "-in", "ecnpj.pem", "-certfile", "ca.pem", "-out", "ecnpj.pfx",
                "-passout", "pass:1234"});
    openssl(d, {"pkcs12", "-export", "-legacy", "-inkey", "ecnpj.key", "-in", "ecnpj.pem", "-out", "legado.pfx",
                "-passout", "pass:1234"});
    openssl(d, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "outra.key", "-out", "outra.csr", "-subj",
                "/C=BR/O=ICP-Brasil/CN=OUTRA EMPRESA SA:98765432000198"});
    openssl(d, {"x509", "-req", "-in", "outra.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "outra.pem", "-days", "30"});
    openssl(d, {"pkcs12", "-export", "-inkey", "outra.key", "-in", "outra.pem", "-out", "outra.p12", "-passout", "pass:abcd"});
    escreve(d + "/ac.cnf", "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
    openssl(d, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "ac.key", "-out", "ac.csr", "-subj",
                "/C=BR/O=ICP-Brasil/CN=AC INTERMEDIARIA TESTE"});
    openssl(d, {"x509", "-req", "-in", "ac.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out", "ac.pem",
                "-days", "3650", "-extfile", "ac.cnf"});
    openssl(d, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "ecnpj2.key", "-out", "ecnpj2.csr", "-subj",
                "/C=BR/O=ICP-Brasil/OU=AR TESTE/CN=MERCEARIA BOA VISTA LTDA:12345678000195"});
    openssl(d, {"x509", "-req", "-in", "ecnpj2.csr", "-CA", "ac.pem", "-CAkey", "ac.key", "-CAcreateserial", "-out",
                "ecnpj2.pem", "-days", "365", "-extfile", "ecnpj.cnf"});
    openssl(d, {"pkcs12", "-export", "-inkey", "ecnpj2.key", "-in", "ecnpj2.pem", "-certfile", "ac.pem", "-out",
                "intermediaria.pfx", "-passout", "pass:1234"});
    a.pfxIntermediaria = d + "/intermediaria.pfx";
    a.ca = d + "/ca.pem";
    a.cert = d + "/ecnpj.pem";
    a.pfx = d + "/ecnpj.pfx";
    a.pfxLegado = d + "/legado.pfx";
    a.pfxSujeito = d + "/outra.p12";
    return a;
}

}  // namespace

const Arquivos& arquivos()
{
    static const Arquivos a = gera();
    return a;
}

}  // namespace CertificadosTeste
