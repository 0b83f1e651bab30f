#include "fiscal/CertificadosTeste.h"
#include "fiscal/DocumentosTeste.h"

#include "common/Errors.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/Escritor.h"
#include "fiscal/nfe/Validador.h"
#include "fiscal/sefaz/Sefaz.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <memory>

using namespace nfe;

namespace {

void openssl(const QString& pasta, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(pasta);
    p.start("openssl", args);
    p.waitForFinished(60000);
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
}

// A server certificate for the names `san`, signed by the CA `ca` (made when it is not there yet).
void servidorTls(const QString& pasta, const QString& nome, const QString& ca,
                 const QByteArray& san = "DNS:localhost,IP:127.0.0.1")
{
    const QString d = pasta;
    if (!QFile::exists(d + "/" + ca + "-ca.pem"))
        openssl(d, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + "-ca.key", "-out", ca + "-ca.pem", "-days",
                    "30", "-subj", "/C=BR/O=Teste/CN=AC SSL " + ca});
    QFile ext(d + "/" + nome + ".cnf");
    ASSERT_TRUE(ext.open(QIODevice::WriteOnly));
    ext.write("basicConstraints=CA:FALSE\nsubjectAltName=" + san + "\nextendedKeyUsage=serverAuth\n");
    ext.close();
    openssl(d, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", nome + ".key", "-out", nome + ".csr", "-subj",
                "/C=BR/O=Teste/CN=localhost"});
    openssl(d, {"x509", "-req", "-in", nome + ".csr", "-CA", ca + "-ca.pem", "-CAkey", ca + "-ca.key", "-CAcreateserial",
                "-out", nome + ".pem", "-days", "30", "-extfile", nome + ".cnf"});
}

// A running sefaz-sim; stopped by the destructor.
struct Simulador {
    QProcess processo;
    int porta = 0;
    QByteArray saida;

    Simulador(const QString& pasta, const QString& nome)
    {
        processo.start(BALCORA_SEFAZ_SIM, {"--porta", "0", "--cert", pasta + "/" + nome + ".pem", "--chave", pasta + "/" + nome + ".key",
                                           "--ca-clientes", CertificadosTeste::arquivos().ca, "--uf", "SP"});
        while (!saida.contains('\n') && processo.waitForReadyRead(10000))
            saida += processo.readAllStandardOutput();
        if (saida.startsWith("porta "))
            porta = saida.mid(6, saida.indexOf('\n') - 6).toInt();
    }
    ~Simulador() { para(); }
    void para()
    {
        if (processo.state() != QProcess::NotRunning) {
            processo.terminate();
            processo.waitForFinished(5000);
        }
    }
    QString url(const char* servico) const { return QString("https://127.0.0.1:%1/ws/%2.asmx").arg(porta).arg(servico); }
    // What it printed: one "pedido <Servico>" line per request that reached it.
    QByteArray pedidos()
    {
        processo.waitForReadyRead(200);
        saida += processo.readAllStandardOutput();
        return saida.mid(saida.indexOf('\n') + 1);
    }
};

class Sefaz : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        pasta = new QTemporaryDir;
        servidorTls(pasta->path(), "sefaz", "sefaz");
        servidorTls(pasta->path(), "estranho", "estranho");
        servidorTls(pasta->path(), "outronome", "sefaz", "DNS:nfe.fazenda.sp.gov.br");
        sim = new Simulador(pasta->path(), "sefaz");
        cert = new certificados::Certificado(
            certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA));
    }
    static void TearDownTestSuite()
    {
        delete sim;
        delete cert;
        delete pasta;
    }
    static QString caServidor() { return pasta->path() + "/sefaz-ca.pem"; }
    static void validaResposta(const sefaz::Resposta& r, const char* schema)
    {
        Xml::Doc d = Xml::le(r.xml);
        EXPECT_EQ(Validador::erros(d.get(), schema), QStringList()) << r.xml.constData();
    }

    static inline QTemporaryDir* pasta = nullptr;
    static inline Simulador* sim = nullptr;
    static inline certificados::Certificado* cert = nullptr;
};

QByteArray assinada(const Documento& d, QByteArray* digest = nullptr)
{
    Xml::Doc x = Escritor::documento(d);
    const auto c = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
    Assinador(c).assina(x.get(), "infNFe");
    if (digest)
        *digest = Assinador::digestValue(x.get()).toBase64();
    return Xml::texto(x.get());
}

TEST(SefazEnderecos, ServiceAddressPerStateAndEnvironment)
{
    const struct {
        int modelo;
        const char* uf;
        int tpAmb;
        sefaz::Servico servico;
        bool contingencia;
        const char* url;
    } casos[] = {
        {65, "SP", 2, sefaz::StatusServico, false, "https://homologacao.nfce.fazenda.sp.gov.br/ws/NFeStatusServico4.asmx"},
        {55, "ac", 1, sefaz::Autorizacao, false, "https://nfe.svrs.rs.gov.br/ws/NfeAutorizacao/NFeAutorizacao4.asmx"},
        {55, "MA", 2, sefaz::StatusServico, false, "https://hom.sefazvirtual.fazenda.gov.br/NFeStatusServico4/NFeStatusServico4.asmx"},
        {55, "MA", 2, sefaz::StatusServico, true, "https://nfe-homologacao.svrs.rs.gov.br/ws/NfeStatusServico/NfeStatusServico4.asmx"},
        {55, "AC", 2, sefaz::StatusServico, true, "https://hom.sefazvirtual.fazenda.gov.br/NFeStatusServico4/NFeStatusServico4.asmx"},
        {65, "SP", 2, sefaz::StatusServico, true, ""},  // no contingency server for the NFC-e
        {55, "XX", 2, sefaz::StatusServico, false, ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(sefaz::endereco(c.modelo, c.uf, c.tpAmb, c.servico, c.contingencia), c.url)
            << c.modelo << " " << c.uf << " " << c.tpAmb << " " << c.servico.nome << " " << c.contingencia;
}

TEST_F(Sefaz, StatusOverMutualTls)
{
    ASSERT_GT(sim->porta, 0) << sim->processo.readAllStandardError().constData();
    const sefaz::Resposta r = sefaz::Cliente(cert, caServidor()).status(sim->url("NFeStatusServico4"), 35, 2);
    ASSERT_EQ(r.falha, sefaz::Falha::Respondido) << qPrintable(r.erro);
    EXPECT_EQ(r.http, 200);
    EXPECT_EQ(r.cStat, "107");
    EXPECT_EQ(r.xMotivo, "Serviço em Operação");
    EXPECT_GE(r.tMed, 0);
    EXPECT_TRUE(r.dhRecbto.isValid());
    validaResposta(r, "retConsStatServ_v4.00.xsd");
}

TEST_F(Sefaz, ConnectionsThatNeverReachTheService)
{
    Simulador estranho(pasta->path(), "estranho");
    Simulador outroNome(pasta->path(), "outronome");
    Simulador parado(pasta->path(), "sefaz");
    ASSERT_GT(estranho.porta, 0);
    ASSERT_GT(outroNome.porta, 0);
    ASSERT_GT(parado.porta, 0);
    parado.para();
    const struct {
        const char* caso;
        bool comCertificado;
        Simulador* servidor;
        const char* erro;  // part of the readable cause
    } casos[] = {
        {"client without certificate", false, sim, "antes de receber o pedido"},
        {"server of an untrusted CA", true, &estranho, "certificate problem"},
        {"server certified for another name", true, &outroNome, "subject name"},
        {"stopped server", true, &parado, "não aceitou a conexão"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const QByteArray antes = c.servidor->pedidos();
        const sefaz::Cliente cliente(c.comCertificado ? cert : nullptr, caServidor());
        const sefaz::Resposta r = cliente.status(c.servidor->url("NFeStatusServico4"), 35, 2);
        EXPECT_EQ(r.falha, sefaz::Falha::NaoEnviado);
        EXPECT_TRUE(r.erro.contains("127.0.0.1")) << qPrintable(r.erro);
        EXPECT_TRUE(r.erro.contains(c.erro)) << qPrintable(r.erro);
        EXPECT_EQ(r.http, 0);
        if (c.servidor->processo.state() == QProcess::Running) {
            EXPECT_EQ(c.servidor->pedidos(), antes);
        }
    }
}

TEST_F(Sefaz, SentWithoutAnswer)
{
    sefaz::Cliente cliente(cert, caServidor());
    cliente.setTempos(1, 1);
    const QString base = QString("https://127.0.0.1:%1").arg(sim->porta);
    const struct {
        const char* caminho;
        const char* erro;
        long http;
    } casos[] = {
        {"/lento/NFeStatusServico4.asmx", "não respondeu a tempo", 0},
        {"/falha/NFeStatusServico4.asmx", "HTTP 503", 503},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caminho);
        QElapsedTimer t;
        t.start();
        const sefaz::Resposta r = cliente.status(base + c.caminho, 35, 2);
        EXPECT_EQ(r.falha, sefaz::Falha::SemResposta);
        EXPECT_TRUE(r.erro.contains(c.erro)) << qPrintable(r.erro);
        EXPECT_EQ(r.http, c.http);
        EXPECT_LT(t.elapsed(), 2900);  // the client's time-out, not the server's delay
    }
}

TEST_F(Sefaz, InvalidRequestIsNotSent)
{
    Documento d = DocumentosTeste::nfce();
    QByteArray xml = assinada(d);
    xml.replace("<natOp>", "<natOpX>").replace("</natOp>", "</natOpX>");
    const QByteArray antes = sim->pedidos();
    const sefaz::Resposta r = sefaz::Cliente(cert, caServidor()).autoriza(sim->url("NFeAutorizacao4"), xml, 1);
    EXPECT_EQ(r.falha, sefaz::Falha::NaoEnviado);
    EXPECT_TRUE(r.erro.contains("natOpX")) << qPrintable(r.erro);
    EXPECT_EQ(sim->pedidos(), antes);
}

// The simulator's own schema check, reached past the client's (with the curl command).
TEST_F(Sefaz, SimulatorNamesTheElementOfASchemaError)
{
    QByteArray nfe = assinada(DocumentosTeste::nfce());
    nfe.replace("<natOp>", "<natOpX>").replace("</natOp>", "</natOpX>");
    nfe = nfe.mid(nfe.indexOf("<NFe"));
    QTemporaryFile corpo;
    ASSERT_TRUE(corpo.open());
    corpo.write(sefaz::envelope(sefaz::Autorizacao, "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
                                                    "<idLote>1</idLote><indSinc>1</indSinc>" + nfe + "</enviNFe>"));
    corpo.close();
    const QString certs = CertificadosTeste::arquivos().pasta;
    QProcess curl;
    curl.start("curl", {"-sS", "--cacert", caServidor(), "--cert", certs + "/ecnpj.pem", "--key", certs + "/ecnpj.key", "-H",
                        "Content-Type: " + sefaz::contentType(sefaz::Autorizacao), "--data-binary", "@" + corpo.fileName(),
                        sim->url("NFeAutorizacao4")});
    ASSERT_TRUE(curl.waitForFinished(10000));
    const QByteArray resposta = curl.readAllStandardOutput();
    ASSERT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().constData();
    Xml::Doc d = Xml::le(resposta);
    xmlNode* ret = Xml::busca(xmlDocGetRootElement(d.get()), "retEnviNFe");
    ASSERT_TRUE(ret) << resposta.constData();
    EXPECT_EQ(Xml::valor(ret, "cStat"), "225");
    EXPECT_TRUE(Xml::valor(ret, "xMotivo").contains("natOpX")) << qPrintable(Xml::valor(ret, "xMotivo"));
    Xml::Doc so = Xml::le(Xml::texto(ret));
    EXPECT_EQ(Validador::erros(so.get(), "retEnviNFe_v4.00.xsd"), QStringList());
}

TEST_F(Sefaz, TamperedDocumentIsRejected)
{
    QByteArray xml = assinada(DocumentosTeste::nfce());
    ASSERT_TRUE(xml.contains("<xProd>"));
    xml.replace("<xProd>", "<xProd>X");
    const sefaz::Resposta r = sefaz::Cliente(cert, caServidor()).autoriza(sim->url("NFeAutorizacao4"), xml, 7);
    ASSERT_EQ(r.falha, sefaz::Falha::Respondido) << qPrintable(r.erro);
    EXPECT_EQ(r.protocolo.cStat, "297");
    EXPECT_TRUE(r.protocolo.nProt.isEmpty());
    validaResposta(r, "retEnviNFe_v4.00.xsd");
}

TEST_F(Sefaz, NfceAuthorisedThenDuplicate)
{
    const Documento d = DocumentosTeste::nfce();
    QByteArray digest;
    const QByteArray xml = assinada(d, &digest);
    const sefaz::Cliente cliente(cert, caServidor());

    const sefaz::Resposta r = cliente.autoriza(sim->url("NFeAutorizacao4"), xml, 123);
    ASSERT_EQ(r.falha, sefaz::Falha::Respondido) << qPrintable(r.erro);
    EXPECT_EQ(r.cStat, "104");
    EXPECT_EQ(r.protocolo.cStat, "100");
    EXPECT_TRUE(r.protocolo.autorizado());
    EXPECT_EQ(r.protocolo.chNFe, d.chave);
    EXPECT_EQ(r.protocolo.digVal, digest);
    EXPECT_EQ(r.protocolo.nProt.size(), 15);
    EXPECT_TRUE(r.protocolo.dhRecbto.isValid());
    validaResposta(r, "retEnviNFe_v4.00.xsd");

    const QByteArray proc = sefaz::juntaProtocolo(xml, r.protocolo.xml);
    EXPECT_TRUE(proc.contains("<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe"));
    EXPECT_TRUE(proc.contains(r.protocolo.nProt.toUtf8()));

    const sefaz::Resposta dup = cliente.autoriza(sim->url("NFeAutorizacao4"), xml, 124);
    ASSERT_EQ(dup.falha, sefaz::Falha::Respondido) << qPrintable(dup.erro);
    EXPECT_EQ(dup.protocolo.cStat, "204");
    EXPECT_FALSE(dup.protocolo.autorizado());
    EXPECT_TRUE(dup.protocolo.xMotivo.contains(r.protocolo.nProt)) << qPrintable(dup.protocolo.xMotivo);
    validaResposta(dup, "retEnviNFe_v4.00.xsd");

    const sefaz::Resposta q = cliente.consulta(sim->url("NFeConsultaProtocolo4"), d.chave, 2);
    ASSERT_EQ(q.falha, sefaz::Falha::Respondido) << qPrintable(q.erro);
    EXPECT_EQ(q.cStat, "100");
    EXPECT_EQ(q.protocolo.nProt, r.protocolo.nProt);
    validaResposta(q, "retConsSitNFe_v4.00.xsd");

    // A protocol of another document is not joined.
    QString outraChave = d.chave;
    outraChave[40] = outraChave[40] == '1' ? '2' : '1';
    QByteArray outra = xml;
    outra.replace(d.chave.toUtf8(), outraChave.toUtf8());
    EXPECT_THROW(sefaz::juntaProtocolo(outra, r.protocolo.xml), BalcoraError);
}

}  // namespace
