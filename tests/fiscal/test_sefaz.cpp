/*
 * Exercises the client that talks to the SEFAZ web services, against a simulator of them on the
 * local machine, reached over TLS with a test certificate. The free functions make the requests:
 * nfce takes a document through the till's whole preparation, while semRegras skips the till's
 * rule check so that the simulator has to judge it. The tests then send the result and look at
 * three levels of the answer: whether one came at all, the status of the lot and the status in the
 * protocol. They share one simulator and its record of authorised notes, so document numbers must
 * not repeat, and settings made on its control port have to be undone before the next test.
 */
#include "fiscal/CertificadosTeste.h"
#include "fiscal/DocumentosTeste.h"
#include "support/SefazSimulador.h"

#include "common/Errors.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/Calculos.h"
#include "fiscal/nfe/ChaveAcesso.h"
#include "fiscal/nfe/Escritor.h"
#include "fiscal/nfe/Eventos.h"
#include "fiscal/nfe/Ibscbs.h"
#include "fiscal/nfe/Preparo.h"
#include "fiscal/nfe/Validador.h"
#include "fiscal/config/StatusServico.h"
#include "fiscal/sefaz/Sefaz.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimeZone>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace nfe;

namespace {

// The pair goes both into the simulator's options and into the QR code of version 2. The two sides
// must hold the same values, or the hash of each NFC-e would be refused.
constexpr const char* IdCsc = "1";
constexpr const char* Csc = "A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6Q7R8";
// The first item of an NFC-e must carry this text in homologation; the case with another product
// name shows the refusal, 373.
constexpr const char* ItemHomologacao = "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";

// Opened on the first call and kept until the program ends, so the pointers handed to clients and
// to the QR code data stay valid across tests.
const certificados::Certificado& certificado()
{
    static const auto c = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
    return c;
}

// The certificate is complete before the signer is built on it, so at the end of the program the
// signer is destroyed first and never outlives what it was built from.
const Assinador& assinador()
{
    static const Assinador a(certificado());
    return a;
}

// A signed document ready to send.
struct Nota {
    // After nfce or semRegras this also holds the access key made on the way, which the tests
    // compare with the answers.
    Documento doc;
    QByteArray xml;
    QByteArray digest;  // DigestValue, base64
};

// The present instant at a fixed offset of -03:00 whatever the machine's time zone. Milliseconds
// are cut because the layout writes times to the second: 10:15:30.750 becomes 10:15:30.000.
QDateTime agora()
{
    const QDateTime t = QDateTime::currentDateTime().toTimeZone(QTimeZone(-3 * 3600));
    return t.addMSecs(-t.time().msec());
}

// The NFC-e of DocumentosTeste in the homologation environment, issued now with a number of its
// own, `muda` applied to it.
Documento nfceDeAgora(const std::function<void(Documento&)>& muda)
{
    // Counts for the whole program, so the first document is 501 and no two tests get the same
    // number by accident; the shared simulator would answer the second with 539.
    static int numero = 500;
    Documento d = DocumentosTeste::nfce();
    d.ide.nNF = ++numero;
    d.ide.dhEmi = agora();
    // Emptied so that a new code is drawn when the key is made; a case that wants a certain code
    // sets it in `muda`.
    d.ide.cNF.clear();
    d.det[0].xProd = ItemHomologacao;
    // Applied last, so that a case can replace whatever was set above, the number and the issue
    // time included. The test for an empty function is needed because calling one throws.
    if (muda)
        muda(d);
    return d;
}

// An NFC-e of the homologation environment issued now with a number of its own, the QR code
// (version 2 with the simulator's CSC, or 3), `muda` applied to the model before the key is made.
Nota nfce(const std::function<void(Documento&)>& muda = {}, int versaoQr = 2, const Regras::Parametros& regras = {})
{
    Nota n;
    Documento& d = n.doc;
    // `d` refers to the document inside the result, so what Preparo::prepara fills in, such as the
    // key, reaches the caller through n.doc.
    d = nfceDeAgora(muda);
    // Built after `muda` has run, since the addresses depend on the environment the document ends
    // up with. The CSC serves version 2 and the certificate signs version 3; both are given and
    // the version set below decides.
    Preparo::Nfce qr{*QrCode::enderecos("SP", d.ide.tpAmb), IdCsc, Csc, &certificado()};
    qr.enderecos.versao = versaoQr;
    Xml::Doc x = Preparo::prepara(d, assinador(), qr, regras);
    n.digest = Assinador::digestValue(x.get()).toBase64();
    n.xml = Xml::texto(x.get());
    return n;
}

// A document written and signed as Preparo does it but without the till's own rule check, so that
// the simulator alone judges what the rules would have stopped: the key made even for a cNF the
// till refuses, `xml` applied to the written infNFe before the schema check and the signature,
// the NFC-e's QR code of version 2.
Nota semRegras(Documento d, const std::function<void(xmlNode*)>& xml = {})
{
    // An empty code, or one the till accepts, takes the usual way. The other branch is for the
    // refused codes, such as 34567890 or the number itself padded to eight digits.
    if (d.ide.cNF.isEmpty() || ChaveAcesso::codigoNumericoAceito(d.ide.cNF, d.ide.nNF)) {
        ChaveAcesso::gera(d);
    } else {
        // The first 43 digits of the key, each number padded with zeros to its width: state 2,
        // year and month 4, CNPJ 14, model 2, series 3, number 9, emission form 1, code 8. Number
        // 501 becomes 000000501. A missing zero would shift all the fields after it.
        const QString base = QString("%1%2%3%4%5%6%7%8")
                                 .arg(d.ide.cUF, 2, 10, QChar('0'))
                                 .arg(d.ide.dhEmi.toString("yyMM"), d.emitente.CNPJ)
                                 .arg(d.ide.mod, 2, 10, QChar('0'))
                                 .arg(d.ide.serie, 3, 10, QChar('0'))
                                 .arg(d.ide.nNF, 9, 10, QChar('0'))
                                 .arg(d.ide.tpEmis)
                                 .arg(d.ide.cNF);
        // The check digit is worked out over those 43 digits and appended as the 44th, so that a
        // refused code is the key's only fault.
        d.ide.cDV = ChaveAcesso::digito(base);
        d.chave = base + QString::number(d.ide.cDV);
    }
    Xml::Doc x = Escritor::documento(d);
    // Must come before the signature: the digest covers infNFe, and a later change would be
    // refused as tampering (297) instead of for the rule under test.
    if (xml)
        xml(Xml::busca(xmlDocGetRootElement(x.get()), "infNFe"));
    // The third argument is passed as true here, while the document has no signature yet; the
    // check after signing goes without it.
    Validador::valida(x.get(), Validador::NFe, true);
    assinador().assina(x.get(), "infNFe");
    Nota n;
    // Taken after signing because the QR code of version 2 below is made from this digest.
    n.digest = Assinador::digestValue(x.get()).toBase64();
    // Only model 65, the NFC-e, carries a QR code. It is inserted outside infNFe, so the signature
    // already made still holds.
    if (d.ide.mod == 65) {
        const QrCode::Enderecos e = *QrCode::enderecos("SP", d.ide.tpAmb);
        QrCode::insere(x.get(), QrCode::texto(e, QrCode::versao2(d, QString::fromLatin1(n.digest), IdCsc, Csc)), e.urlChave);
    }
    Validador::valida(x.get(), Validador::NFe);
    n.xml = Xml::texto(x.get());
    // The last use of `d`: the QR code above still needed its fields, so the move cannot come
    // earlier.
    n.doc = std::move(d);
    return n;
}

// The NF-e of DocumentosTeste in the homologation environment, issued now as number `nNF`.
Documento nfeDeAgora(int nNF)
{
    // Takes the number from the caller instead of the counter, so the caller answers for it being
    // free in the simulator's record.
    Documento d = DocumentosTeste::nfe55();
    d.ide.nNF = nNF;
    d.ide.dhEmi = agora();
    // Kept equal to the issue time, so that the exit does not stay at the date of the ready-made
    // document, before the new issue.
    d.ide.dhSaiEnt = d.ide.dhEmi;
    d.ide.cNF.clear();
    // The counterpart, for the NF-e, of the text the NFC-e carries in its first item: here the
    // recipient's name marks the document as one of homologation.
    d.dest->xNome = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
    return d;
}

// Totals and change made again after an item was changed.
void fecha(Documento& d)
{
    // The totals come first because the change is worked out from the new vNF.
    d.total = Calculos::totaliza(d);
    Money pago;
    for (const DetPag& p : d.pag)
        pago += p.vPag;
    // Change exists only above the total: 50.00 paid for 20.00 gives 30.00, while 20.00 or 15.00
    // paid leaves the field absent, not zero. An underpayment therefore fails for the payment
    // alone.
    d.vTroco = pago > d.total.vNF ? std::optional<Money>(pago - d.total.vNF) : std::nullopt;
}

// The issuer in the normal regime (CRT 3): its items with CST 40 (unless `comCsosn`) and the IBS
// and CBS group, required of that regime.
void regimeNormal(Documento& d, bool comCsosn = false)
{
    d.emitente.CRT = 3;
    for (Item& i : d.det) {
        // With `comCsosn` the items keep the code of the other regime, which is what the 591 case
        // needs.
        if (!comCsosn) {
            i.ICMS.CSOSN.clear();
            i.ICMS.CST = "40";
        }
        i.IBSCBS = IbsCbs{"000", "000001"};
    }
    // Runs once each item has its group, and before fecha, so that the totals are made from the
    // finished items.
    Ibscbs::aplica(d);
    fecha(d);
}

// An event of the test issuer about `chave`, dated now.
Eventos::Evento eventoDe(const QString& chave)
{
    // The sequence number keeps its default; the correction letter test sets it itself.
    Eventos::Evento e;
    e.CNPJ = CertificadosTeste::CNPJ;
    e.chNFe = chave;
    e.dhEvento = agora();
    return e;
}

// The signed request disabling the NFC-e numbers `de` to `ate` of series 1.
QByteArray inutilizacao(int de, int ate)
{
    Eventos::Inutilizacao i;
    // The year is read at the same -03:00 offset as the issue times, so that both agree around the
    // turn of the year.
    i.ano = agora().date().year();
    i.CNPJ = CertificadosTeste::CNPJ;
    i.nNFIni = de;
    i.nNFFin = ate;
    i.xJust = "Numeracao pulada por falha do sistema";
    return Xml::texto(Eventos::inutilizacao(i, assinador()).get());
}

// An empty answer stops this function only: a fatal assertion in a helper marks the test as failed
// but does not leave the test's body. An empty list of errors means that the answer follows the
// schema.
void validaResposta(const sefaz::Resposta& r, const char* schema)
{
    ASSERT_FALSE(r.xml.isEmpty()) << qPrintable(r.erro);
    Xml::Doc d = Xml::le(r.xml);
    EXPECT_EQ(Validador::erros(d.get(), schema), QStringList()) << r.xml.constData();
}

// Starting a simulator is shared by the whole suite, while the client is new for each test, so
// timeouts and receipt waits set by one test do not reach the next.
class Sefaz : public ::testing::Test {
protected:
    // The folder must exist before the simulator, since opcoes reads its path.
    static void SetUpTestSuite()
    {
        pasta = new QTemporaryDir;
        sim = new SefazSimulador(opcoes());
    }
    // The reverse order: the simulator keeps its state in the folder, so it goes first.
    static void TearDownTestSuite()
    {
        delete sim;
        delete pasta;
    }
    void SetUp() override
    {
        // A fatal failure here keeps the test's body from running, and the simulator's own error
        // output says why it is not up.
        ASSERT_TRUE(sim->ativo()) << sim->erros().constData();
        cliente = std::make_unique<sefaz::Cliente>(&certificado(), sim->caServidor());
    }
    // Runs even after a test that failed halfway, so a pause, a delay or a moved clock set on the
    // shared simulator is not left for the next one.
    void TearDown() override { EXPECT_TRUE(sim->normal()); }

    // Static because the simulator is started before there is any test object.
    // ConnectionsThatNeverReachTheService starts from the same options and changes a few.
    static SefazSimulador::Opcoes opcoes()
    {
        SefazSimulador::Opcoes o;
        o.programa = BALCORA_SEFAZ_SIM;
        o.pasta = pasta->path();
        o.caClientes = CertificadosTeste::arquivos().ca;
        // Written as identifier, colon, code, from the same two constants that nfce and semRegras
        // use.
        o.csc = QString("%1:%2").arg(IdCsc, Csc);
        // Lets the simulator find its authorisations again after a restart, on which
        // AnswerLostAfterAuthorisation relies.
        o.estado = pasta->path() + "/estado";
        return o;
    }
    QString url(const sefaz::Servico& s) const { return sim->url(s); }

    // Plain pointers, so that nothing is created when the program loads, only when the suite
    // begins.
    static inline QTemporaryDir* pasta = nullptr;
    static inline SefazSimulador* sim = nullptr;
    std::unique_ptr<sefaz::Cliente> cliente;
};

// No request is made here; only the address is looked up. AC and MA cross over: in normal
// operation AC uses SVRS and MA the national virtual authority, and in contingency each goes to
// the other. The lower-case "ac" must be found too. An empty address means that there is no such
// service, as for an unknown state.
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

// The installation's [sefaz] settings: the homologation hosts replaced by a local base, paths
// kept; production untouched; times with their defaults.
TEST(SefazEnderecos, InstallationSettingsRedirectHomologation)
{
    QTemporaryDir home;
    // The environment belongs to the whole process, so the former value is kept here and written
    // back at the end for the tests that follow.
    const QByteArray antes = qgetenv("BALCORA_HOME");
    qputenv("BALCORA_HOME", home.path().toLocal8Bit());
    QFile conf(home.filePath("balcora.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[database]\nhost=localhost\n[sefaz]\nhomologacao=https://127.0.0.1:8443\ncafile=/tmp/ca.pem\ntempo_resposta=7\n");
    // Closing writes out the buffered text, which has to be on disk before the settings are read.
    conf.close();

    const sefaz::Ajustes a = sefaz::ajustes();
    EXPECT_EQ(a.homologacao, "https://127.0.0.1:8443");
    EXPECT_EQ(a.cafile, "/tmp/ca.pem");
    // The file does not give the connection time, so this is the default; the 7 below does come
    // from the file.
    EXPECT_EQ(a.tempoConexao, 5);
    EXPECT_EQ(a.tempoResposta, 7);
    // Only scheme and host change. The path stays that of the state's own service, so SP and MA,
    // whose paths differ, still reach different addresses under the one local base.
    EXPECT_EQ(sefaz::endereco(65, "SP", 2, sefaz::Autorizacao), "https://127.0.0.1:8443/ws/NFeAutorizacao4.asmx");
    EXPECT_EQ(sefaz::endereco(55, "MA", 2, sefaz::StatusServico),
              "https://127.0.0.1:8443/NFeStatusServico4/NFeStatusServico4.asmx");
    EXPECT_EQ(sefaz::endereco(65, "SP", 1, sefaz::Autorizacao), "https://nfce.fazenda.sp.gov.br/ws/NFeAutorizacao4.asmx");
    qputenv("BALCORA_HOME", antes);
}

TEST_F(Sefaz, StatusInOperationOrParalysed)
{
    // The paused service still answers, with HTTP 200 and a valid layout; only the status tells
    // the operator that it is stopped.
    const struct {
        const char* pausa;
        const char* cStat;
        const char* xMotivo;
    } casos[] = {
        {"0", "107", "Serviço em Operação"},
        {"108", "108", "Serviço Paralisado Momentaneamente (curto prazo)"},
        {"109", "109", "Serviço Paralisado sem Previsão"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.cStat);
        // The setting stays until it is changed, so each case sets its own value, "0" being normal
        // operation.
        ASSERT_TRUE(sim->ajusta("NFeStatusServico4", QString("pausa=") + c.pausa));
        const sefaz::Resposta r = cliente->status(url(sefaz::StatusServico), 35, 2);
        ASSERT_EQ(r.falha, sefaz::Falha::Respondido) << qPrintable(r.erro);
        EXPECT_EQ(r.http, 200);
        EXPECT_EQ(r.cStat, c.cStat);
        EXPECT_EQ(r.xMotivo, c.xMotivo);
        EXPECT_EQ(r.mensagem(), QString("%1 - %2").arg(c.cStat, c.xMotivo));
        // A negative tMed stands for an answer without an average time, as the two paralysed cases
        // give.
        EXPECT_EQ(r.tMed >= 0, QByteArray(c.cStat) == "107");
        EXPECT_TRUE(r.dhRecbto.isValid());
        validaResposta(r, "retConsStatServ_v4.00.xsd");
    }
}

// "Consultar Status" as the operator reads it: the answer, the environment, the state and the
// average time; a paralysed service and an unreachable one said as such.
TEST_F(Sefaz, StatusMessageOfTheMenu)
{
    fiscal::Configuracao cfg;
    cfg.modelo = fiscal::Modelo::NFCe;
    cfg.tpAmb = 2;
    cfg.uf = "SP";
    cfg.codigoUf = 35;
    // Given directly rather than read from an installation's file, so the test does not depend on
    // the machine's settings.
    sefaz::Ajustes ajustes;
    ajustes.homologacao = sim->base();
    ajustes.cafile = sim->caServidor();
    // Both waits are short, so that the unreachable address further down cannot hold the test for
    // long.
    ajustes.tempoConexao = 2;
    ajustes.tempoResposta = 2;

    // Only the beginning is compared, because the average time at the end is the simulator's to
    // choose.
    QString t = fiscal::consultaStatus(cfg, certificado(), ajustes);
    EXPECT_TRUE(t.startsWith("107 - Serviço em Operação\nDocumento: NFC-e\nAmbiente: Homologação\nUF: SP\nTempo médio de "
                             "resposta: "))
        << t.toStdString();
    ASSERT_TRUE(sim->ajusta("NFeStatusServico4", "pausa=109"));
    t = fiscal::consultaStatus(cfg, certificado(), ajustes);
    EXPECT_TRUE(t.startsWith("109 - Serviço Paralisado sem Previsão")) << t.toStdString();
    // Without an average time in the answer the line is left out, not shown with a made-up value.
    EXPECT_FALSE(t.contains("Tempo médio"));

    ajustes.homologacao = "https://127.0.0.1:1";  // nothing listens there
    t = fiscal::consultaStatus(cfg, certificado(), ajustes);
    EXPECT_TRUE(t.startsWith("Não foi possível consultar o status da SEFAZ: ")) << t.toStdString();
    // The address is still the unreachable one, so getting this message instead of the connection
    // error shows that the missing state is noticed before any connection is tried.
    cfg.uf.clear();
    cfg.codigoUf = 0;
    EXPECT_TRUE(fiscal::consultaStatus(cfg, certificado(), ajustes).startsWith("Informe a UF no cadastro do emitente"));
}

TEST_F(Sefaz, ConnectionsThatNeverReachTheService)
{
    SefazSimulador::Opcoes o = opcoes();
    // These extra servers must not share the state file of the suite's simulator.
    o.estado.clear();
    // Gives this server a CA of its own, which the clients below do not trust, as they are given
    // the CA file of the suite's simulator.
    o.ca = o.nome = "estranho";
    SefazSimulador estranho(o);
    // Back to the known CA, but with a certificate made for another host, so only the check of the
    // name can refuse 127.0.0.1.
    o.ca = "sefaz";
    o.nome = "outronome";
    o.san = "DNS:nfe.fazenda.sp.gov.br";
    SefazSimulador outroNome(o);
    o.nome = "sefaz";
    o.san = "DNS:localhost,IP:127.0.0.1";
    // A server with nothing wrong in its certificate, started and then stopped, which gives an
    // address where nothing answers any more.
    SefazSimulador parado(o);
    ASSERT_TRUE(estranho.ativo() && outroNome.ativo() && parado.ativo());
    parado.para();
    const struct {
        const char* caso;
        bool comCertificado;
        SefazSimulador* servidor;
        const char* erro;  // part of the readable cause
    } casos[] = {
        {"client without certificate", false, sim, "antes de receber o pedido"},
        {"server of an untrusted CA", true, &estranho, "não foi reconhecido; nada foi enviado"},
        {"server certified for another name", true, &outroNome, "subject name"},
        {"stopped server", true, &parado, "não aceitou a conexão"},
    };
    // A CA file that cannot be opened must stop the request and be named in the error, not lead to
    // a connection without the check.
    const sefaz::Resposta semCa = sefaz::Cliente(&certificado(), pasta->path() + "/nenhum.pem").status(sim->url(sefaz::StatusServico), 35, 2);
    EXPECT_EQ(semCa.falha, sefaz::Falha::NaoEnviado);
    EXPECT_TRUE(semCa.erro.contains("nenhum.pem")) << qPrintable(semCa.erro);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // A stopped server cannot be asked for its list of requests, hence the test before each
        // reading.
        const QByteArray antes = c.servidor->ativo() ? c.servidor->pedidos() : QByteArray();
        const sefaz::Cliente outro(c.comCertificado ? &certificado() : nullptr, sim->caServidor());
        const sefaz::Resposta r = outro.status(c.servidor->url(sefaz::StatusServico), 35, 2);
        EXPECT_EQ(r.falha, sefaz::Falha::NaoEnviado);
        EXPECT_TRUE(r.erro.contains("127.0.0.1")) << qPrintable(r.erro);
        EXPECT_TRUE(r.erro.contains(c.erro)) << qPrintable(r.erro);
        // Zero means that no HTTP status was received at all, unlike the cases of
        // SentWithoutAnswer, where some did arrive.
        EXPECT_EQ(r.http, 0);
        if (c.servidor->ativo()) {
            // An unchanged list is the proof from the server's side that nothing was delivered, so
            // the document may be sent again without risk of a duplicate.
            EXPECT_EQ(c.servidor->pedidos(), antes);
        }
    }
}

// Sent, but what came back is no answer: the client's time-out (not the server's delay), an
// error page, a connection dropped before or after the authority acted, an answer of another
// service.
TEST_F(Sefaz, SentWithoutAnswer)
{
    // All these end as SemResposta, not NaoEnviado: the request may have taken effect, so the
    // caller has to query before sending again. The dropped connection and the oversized answer
    // report HTTP 200 because the status came before the body failed.
    const struct {
        const char* ajuste;
        const char* erro;
        long http;
        int resposta;  // the client's wait for the answer, in seconds
    } casos[] = {
        {"atraso=3000", "não respondeu a tempo", 0, 1},
        {"http=503", "HTTP 503", 503, 1},
        {"http=500", "HTTP 500", 500, 1},
        {"queda=antes", "interrompida", 200, 1},
        // Time enough for 17 MB on a busy machine: the size limit, not the clock, must stop it.
        {"excesso=17000000", "tamanho máximo", 200, 20},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ajuste);
        cliente->setTempos(1, c.resposta);
        // Clears the setting of the case before, so that two faults never act together.
        ASSERT_TRUE(sim->normal());
        ASSERT_TRUE(sim->ajusta("NFeStatusServico4", c.ajuste));
        QElapsedTimer t;
        t.start();
        const sefaz::Resposta r = cliente->status(url(sefaz::StatusServico), 35, 2);
        EXPECT_EQ(r.falha, sefaz::Falha::SemResposta);
        EXPECT_TRUE(r.erro.contains(c.erro)) << qPrintable(r.erro);
        EXPECT_TRUE(r.erro.contains("127.0.0.1")) << qPrintable(r.erro);
        EXPECT_EQ(r.http, c.http);
        // For a wait of 1 s the limit is 1 × 1000 + 1900 = 2900 ms, below the server's delay of
        // 3000 ms, so the test passes only if the client gave up by its own clock.
        EXPECT_LT(t.elapsed(), c.resposta * 1000 + 1900);
    }
    // An answer of another layout than the one awaited is no answer either.
    ASSERT_TRUE(sim->normal());
    // The right service and operation, but the third field names the answer of another one. The
    // simulator replies normally and it is the client that must turn the reply down.
    constexpr sefaz::Servico statusComoLote{"NFeStatusServico4", "nfeStatusServicoNF", "retEnviNFe"};
    const sefaz::Resposta r = cliente->envia(url(sefaz::StatusServico), statusComoLote,
                                             "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
                                             "<tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>",
                                             "consStatServ_v4.00.xsd");
    EXPECT_EQ(r.falha, sefaz::Falha::SemResposta);
    EXPECT_TRUE(r.erro.contains("retEnviNFe")) << qPrintable(r.erro);
}

TEST_F(Sefaz, InvalidRequestIsNotSent)
{
    QByteArray xml = nfce().xml;
    // Both tags are renamed, so the text stays well-formed XML and only the schema can object to
    // it.
    xml.replace("<natOp>", "<natOpX>").replace("</natOp>", "</natOpX>");
    const QByteArray antes = sim->pedidos();
    const sefaz::Resposta r = cliente->autoriza(url(sefaz::Autorizacao), xml, 1);
    EXPECT_EQ(r.falha, sefaz::Falha::NaoEnviado);
    EXPECT_TRUE(r.erro.contains("natOpX")) << qPrintable(r.erro);
    EXPECT_EQ(sim->pedidos(), antes);
}

// The simulator's own schema check, reached past the client's (with the curl command).
TEST_F(Sefaz, SimulatorNamesTheElementOfASchemaError)
{
    QByteArray nfe = nfce().xml;
    nfe.replace("<natOp>", "<natOpX>").replace("</natOp>", "</natOpX>");
    // Drops whatever comes before the root element, such as the XML declaration, which may not
    // stand in the middle of another document.
    nfe = nfe.mid(nfe.indexOf("<NFe"));
    QTemporaryFile corpo;
    ASSERT_TRUE(corpo.open());
    corpo.write(sefaz::envelope(sefaz::Autorizacao, "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
                                                    "<idLote>1</idLote><indSinc>1</indSinc>" + nfe + "</enviNFe>"));
    // The data must be on disk before curl reads it; the file itself remains until `corpo` is
    // destroyed.
    corpo.close();
    const QString certs = CertificadosTeste::arquivos().pasta;
    QProcess curl;
    // The same certificate and CA as the client's, as the service refuses a caller without one.
    // The binary option sends the file byte for byte, so line breaks are not altered.
    curl.start("curl", {"-sS", "--cacert", sim->caServidor(), "--cert", certs + "/ecnpj.pem", "--key", certs + "/ecnpj.key", "-H",
                        "Content-Type: " + sefaz::contentType(sefaz::Autorizacao), "--data-binary", "@" + corpo.fileName(),
                        url(sefaz::Autorizacao)});
    ASSERT_TRUE(curl.waitForFinished(10000));
    const QByteArray resposta = curl.readAllStandardOutput();
    ASSERT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().constData();
    Xml::Doc d = Xml::le(resposta);
    xmlNode* ret = Xml::busca(xmlDocGetRootElement(d.get()), "retEnviNFe");
    ASSERT_TRUE(ret) << resposta.constData();
    // The refusal is at the level of the lot: a message that breaks the schema never gets as far
    // as a protocol for the document.
    EXPECT_EQ(Xml::valor(ret, "cStat"), "225");
    EXPECT_TRUE(Xml::valor(ret, "xMotivo").contains("natOpX")) << qPrintable(Xml::valor(ret, "xMotivo"));
    // Written out and read again on its own, because the schema describes retEnviNFe as the root
    // and not inside the SOAP envelope.
    Xml::Doc so = Xml::le(Xml::texto(ret));
    EXPECT_EQ(Validador::erros(so.get(), "retEnviNFe_v4.00.xsd"), QStringList());
}

TEST_F(Sefaz, NfceAuthorisedDuplicateAndQueried)
{
    const Nota n = nfce();
    const sefaz::Resposta r = cliente->autoriza(url(sefaz::Autorizacao), n.xml, 123);
    ASSERT_EQ(r.falha, sefaz::Falha::Respondido) << qPrintable(r.erro);
    // Two levels of status: 104 says only that the lot was processed, and 100 in the protocol says
    // that the note was authorised. Code that looked at the first alone would take a refused note
    // for a good one.
    EXPECT_EQ(r.cStat, "104");
    EXPECT_EQ(r.protocolo.cStat, "100") << qPrintable(r.protocolo.xMotivo);
    EXPECT_TRUE(r.protocolo.autorizado());
    EXPECT_EQ(r.protocolo.chNFe, n.doc.chave);
    // The protocol quotes the digest of the signed content, which ties the authorisation to these
    // very bytes.
    EXPECT_EQ(r.protocolo.digVal, n.digest);
    EXPECT_EQ(r.protocolo.nProt.size(), 15);
    EXPECT_TRUE(r.protocolo.dhRecbto.isValid());
    validaResposta(r, "retEnviNFe_v4.00.xsd");

    // Joins note and protocol into the document that is kept; it must pass the schema of the
    // joined form as a whole.
    const QByteArray proc = sefaz::juntaProtocolo(n.xml, r.protocolo.xml);
    Xml::Doc procDoc = Xml::le(proc);
    EXPECT_EQ(Validador::erros(procDoc.get(), Validador::NFeProc), QStringList());
    EXPECT_TRUE(proc.contains(r.protocolo.nProt.toUtf8()));

    // Sent again: the same key is a duplicate naming the receipt of the first.
    const sefaz::Resposta dup = cliente->autoriza(url(sefaz::Autorizacao), n.xml, 124);
    ASSERT_EQ(dup.falha, sefaz::Falha::Respondido) << qPrintable(dup.erro);
    EXPECT_EQ(dup.protocolo.cStat, "204");
    EXPECT_FALSE(dup.protocolo.autorizado());
    EXPECT_TRUE(dup.protocolo.xMotivo.contains("[nRec:")) << qPrintable(dup.protocolo.xMotivo);
    validaResposta(dup, "retEnviNFe_v4.00.xsd");

    // The same number under another key (another random code).
    const Nota outra = nfce([&](Documento& d) { d.ide.nNF = n.doc.ide.nNF; });
    // `muda` put the first note's number back over the counter's, so the keys differ only if
    // another code was drawn. Were they equal, the answer would be 204 and the case would prove
    // nothing.
    ASSERT_NE(outra.doc.chave, n.doc.chave);
    const sefaz::Resposta mesmoNumero = cliente->autoriza(url(sefaz::Autorizacao), outra.xml, 125);
    ASSERT_EQ(mesmoNumero.falha, sefaz::Falha::Respondido) << qPrintable(mesmoNumero.erro);
    EXPECT_EQ(mesmoNumero.protocolo.cStat, "539");
    EXPECT_TRUE(mesmoNumero.protocolo.xMotivo.contains(n.doc.chave)) << qPrintable(mesmoNumero.protocolo.xMotivo);
    validaResposta(mesmoNumero, "retEnviNFe_v4.00.xsd");

    const sefaz::Resposta q = cliente->consulta(url(sefaz::ConsultaProtocolo), n.doc.chave, 2);
    ASSERT_EQ(q.falha, sefaz::Falha::Respondido) << qPrintable(q.erro);
    EXPECT_EQ(q.cStat, "100");
    EXPECT_EQ(q.protocolo.nProt, r.protocolo.nProt);
    validaResposta(q, "retConsSitNFe_v4.00.xsd");

    // This note was refused just above, so its key must remain unknown, and the answer has no
    // protocol.
    const sefaz::Resposta desconhecida = cliente->consulta(url(sefaz::ConsultaProtocolo), outra.doc.chave, 2);
    ASSERT_EQ(desconhecida.falha, sefaz::Falha::Respondido) << qPrintable(desconhecida.erro);
    EXPECT_EQ(desconhecida.cStat, "217");
    EXPECT_TRUE(desconhecida.protocolo.cStat.isEmpty());
    validaResposta(desconhecida, "retConsSitNFe_v4.00.xsd");

    // A protocol of another document, or of other content under the same key, is not joined.
    QString outraChave = n.doc.chave;
    // Position 40, counted from 0, lies in the random code (35 to 42). Any other digit there makes
    // it the key of another document.
    outraChave[40] = outraChave[40] == '1' ? '2' : '1';
    QByteArray trocada = n.xml;
    trocada.replace(n.doc.chave.toUtf8(), outraChave.toUtf8());
    EXPECT_THROW(sefaz::juntaProtocolo(trocada, r.protocolo.xml), BalcoraError);
    // The key still matches and only the digest differs, so this covers the second comparison. The
    // replacement works on a copy, because it changes the array it is called on.
    EXPECT_THROW(sefaz::juntaProtocolo(n.xml, QByteArray(r.protocolo.xml).replace(n.digest, "AAAA")), BalcoraError);
}

// The simulator's checks of a document, each its own judgement of the layout's rules over the XML
// it receives. Every document is made without the till's rule check, so the simulator alone
// stops it; where the case is one of the till's rules too, the till must name the same code (0
// for a rule of its own, which the simulator answers as 999), so that each side checks the other.
TEST_F(Sefaz, SimulatorRefusesWhatTheAuthorityRefuses)
{
    // Stops at once on a mistyped amount, since an empty result may not be dereferenced; it is for
    // the literals of the table only.
    const auto m = [](const char* t) { return *Money::parse(t); };
    // Thirty hours back, clearly more than the day allowed for sending an offline note.
    const QDateTime ontem = agora().addSecs(-30 * 3600);
    const struct Caso {
        const char* caso;
        std::function<void(Documento&)> muda;
        const char* cStat;
        const char* ajuste = nullptr;  // on the control port before sending
        int regra = -1;                // the till's code for the case (0: its own), -1: not one of its rules
        const char* motivo = nullptr;  // part of xMotivo
        std::function<void(xmlNode*)> xml = {};  // a change to the written infNFe
    } casos[] = {
        {"item text of production", [](Documento& d) { d.det[0].xProd = "ARROZ 5KG"; }, "373"},
        {"issued ten minutes ago", [](Documento& d) { d.ide.dhEmi = agora().addSecs(-600); }, "704"},
        {"issuer of another company", [](Documento& d) { d.emitente.CNPJ = "98765432000198"; }, "213"},
        {"production document", [](Documento& d) { d.ide.tpAmb = 1; }, "252"},
        {"offline refused by the state", [](Documento& d) { DocumentosTeste::emissao(d, 9); }, "712", "offline"},
        {"offline sent a day late",
         [&](Documento& d) {
             d.ide.dhEmi = ontem;
             DocumentosTeste::emissao(d, 9);
         },
         "150"},
        {"offline sent in time", [](Documento& d) { DocumentosTeste::emissao(d, 9); }, "100"},
        // The issuer.
        {"issuer CNPJ check digit", [](Documento& d) { d.emitente.CNPJ = "12345678000196"; }, "207", nullptr, 207},
        {"issuer's municipality in another state", [](Documento& d) { d.emitente.enderEmit.cMun = "3304557"; }, "273", nullptr, 273},
        {"place of the operation in another state", [](Documento& d) { d.ide.cMunFG = "3304557"; }, "271", nullptr, 271},
        // The recipient.
        {"recipient CPF check digit", [](Documento& d) { d.dest->CPF = "12345678908"; }, "237", nullptr, 237},
        {"recipient CPF of one digit repeated", [](Documento& d) { d.dest->CPF = "11111111111"; }, "237", nullptr, 237},
        {"recipient CNPJ check digit",
         [](Documento& d) {
             // The recipient is identified by one document only, so the CPF goes before the CNPJ
             // is set.
             d.dest->CPF.clear();
             d.dest->CNPJ = "98765432000199";
         },
         "208", nullptr, 208},
        {"NFC-e recipient without any document", [](Documento& d) { d.dest->CPF.clear(); }, "999", nullptr, 0,
         "sem CPF, CNPJ ou idEstrangeiro",
         [](xmlNode* inf) {
             // The schema wants one of the three documents in dest, so an empty idEstrangeiro is
             // put in as its first child. The message then passes the schema and reaches the rule
             // under test.
             xmlNode* dest = Xml::primeiro(inf, "dest");
             xmlAddPrevSibling(dest->children, xmlNewDocNode(inf->doc, dest->ns, BAD_CAST "idEstrangeiro", BAD_CAST ""));
         }},
        {"NFC-e to a company, not a final consumer",
         [](Documento& d) {
             d.dest->CPF.clear();
             d.dest->CNPJ = "11222333000181";
             d.ide.indFinal = 0;
         },
         "716", nullptr, 716},
        {"NFC-e to another state", [](Documento& d) { d.ide.idDest = 2; }, "707", nullptr, 0},
        // The items.
        {"quantity 0",
         [](Documento& d) {
             // Quantities, value and discount all go to zero together, so quantity × price still
             // equals vProd and the quantity is the only thing left to refuse.
             d.det[1].qCom = d.det[1].qTrib = d.det[1].vProd = d.det[1].vDesc = {};
             fecha(d);
         },
         "999", nullptr, 0, "nItem: 2: quantidade"},
        {"vProd is not quantity × price",
         [&](Documento& d) {
             // Quantity × price gives 10.00 for this item. Two cents off is refused, while the
             // next case, one cent off, is accepted as rounding. The totals are made again so that
             // they do not fail first.
             d.det[1].vProd = m("10.02");
             fecha(d);
         },
         "629", nullptr, 629, "nItem: 2"},
        {"vProd a cent off quantity × price",
         [&](Documento& d) {
             d.det[1].vProd = m("10.01");
             fecha(d);
         },
         "100"},
        {"vProd is not taxable quantity × value", [&](Documento& d) { d.det[2].qTrib = m("1"); }, "630", nullptr, 630, "nItem: 3"},
        {"discount above the item",
         [&](Documento& d) {
             // 10.50 on an item of 10.00. The other discounts are cleared so that only this item
             // breaks a rule.
             d.det[0].vDesc = m("10.50");
             d.det[1].vDesc = d.det[2].vDesc = {};
             fecha(d);
         },
         "999", nullptr, 0, "desconto 10.50 maior que o valor do item 10.00"},
        {"NCM of two digits other than 00", [](Documento& d) { d.det[2].NCM = "19"; }, "777", nullptr, 777, "nItem: 3"},
        {"normal regime with CSOSN", [](Documento& d) { regimeNormal(d, true); }, "591", nullptr, 591},
        {"Simples Nacional with CST",
         [](Documento& d) {
             // The mirror of the case above: the regime stays and the items get the code of the
             // other one.
             for (Item& i : d.det) {
                 i.ICMS.CSOSN.clear();
                 i.ICMS.CST = "40";
             }
         },
         "590", nullptr, 590},
        {"NFC-e with CFOP 6102", [](Documento& d) { d.det[0].CFOP = "6102"; }, "725", nullptr, 725},
        {"NF-e inside the state with CFOP 6102",
         [](Documento& d) {
             // The document becomes an NF-e but keeps the number already drawn from the counter,
             // so it remains unique.
             d = nfeDeAgora(d.ide.nNF);
             d.det[0].CFOP = "6102";
         },
         "732", nullptr, 732},
        {"interstate CFOP to a recipient of the same state",
         [](Documento& d) {
             d = nfeDeAgora(d.ide.nNF);
             // The operation is declared as interstate and the CFOP agrees with it; only the
             // recipient's address contradicts both.
             d.ide.idDest = 2;
             d.det[0].CFOP = "6102";
         },
         "523", nullptr, 523},
        {"sale NF-e with a return CFOP",
         [](Documento& d) {
             d = nfeDeAgora(d.ide.nNF);
             d.det[0].CFOP = "5202";
         },
         "328", nullptr, 328},
        {"return NF-e with a sale CFOP",
         [](Documento& d) {
             d = nfeDeAgora(d.ide.nNF);
             d.ide.finNFe = 4;
         },
         "327", nullptr, 327},
        {"CFOP 5405 with CSOSN 102", [](Documento& d) { d.det[1].CFOP = "5405"; }, "999", nullptr, 0, "CFOP 5405"},
        {"CSOSN 500 with CFOP 5102", [](Documento& d) { d.det[1].ICMS.CSOSN = "500"; }, "999", nullptr, 0, "CSOSN 500"},
        {"CSOSN 500 with CFOP 5405",
         [](Documento& d) {
             // The code and the CFOP are accepted together, although each without the other is
             // refused by the two cases above.
             d.det[1].ICMS.CSOSN = "500";
             d.det[1].CFOP = "5405";
         },
         "100"},
        // The totals.
        {"total of the products", [&](Documento& d) { d.total.vProd = m("31"); }, "564", nullptr, 564},
        {"total of the discount", [&](Documento& d) { d.total.vDesc = m("9.99"); }, "537", nullptr, 537},
        {"total of the ICMS", [&](Documento& d) { d.total.vICMS = m("1"); }, "532", nullptr, 532},
        {"total of the note", [&](Documento& d) { d.total.vNF = m("19.99"); }, "610", nullptr, 610},
        // The payments.
        {"underpayment",
         [&](Documento& d) {
             // Less than the note's total, so fecha also removes the change and only the
             // underpayment remains.
             d.pag[0].vPag = m("15");
             fecha(d);
         },
         "865", nullptr, 865},
        {"overpayment without change", [](Documento& d) { d.vTroco.reset(); }, "866", nullptr, 866},
        {"wrong change", [&](Documento& d) { d.vTroco = m("29"); }, "869", nullptr, 869},
        // The emission form and the key's code.
        {"offline without the entry time",
         [](Documento& d) {
             // The form and the reason are set by hand, leaving out dhCont, which is the one thing
             // that this case is about.
             d.ide.tpEmis = 9;
             d.ide.xJust = "Servidor da SEFAZ fora do ar";
         },
         "557", nullptr, 557},
        {"normal emission with an entry time",
         [](Documento& d) {
             d.ide.dhCont = d.ide.dhEmi;
             d.ide.xJust = "Servidor da SEFAZ fora do ar";
         },
         "556", nullptr, 556},
        {"cNF equal to the number",
         [](Documento& d) { d.ide.cNF = QString::number(d.ide.nNF).rightJustified(8, '0'); }, "897", nullptr, 897, "igual"},
        {"cNF ascending", [](Documento& d) { d.ide.cNF = "34567890"; }, "897", nullptr, 897, "previsível"},
        // Many items of odd quantities, the sale discount shared and change given.
        {"200 items with discount and change",
         [&](Documento& d) {
             const QList<Item> base = d.det;
             d.det.clear();
             QList<Money> valores;
             for (int i = 0; i < 200; ++i) {
                 // The ready-made items are taken in turn, then told apart by codes from 1000 to
                 // 1199.
                 Item it = base[i % base.size()];
                 it.cProd = QString::number(1000 + i);
                 // True for 3, 10, 17 and so on up to 199: 29 of the 200 items. Each is worth
                 // 0.355 × 7.99 = 2.83645, which has to be brought to cents, so rounding is at
                 // work many times over.
                 if (i % 7 == 3) {
                     it.qCom = it.qTrib = m("0,355");
                     it.vUnCom = it.vUnTrib = m("7.99");
                     it.vProd = Calculos::centavos(it.qCom, it.vUnCom);
                 }
                 d.det << it;
                 valores << it.vProd;
             }
             // Shares 17.53 among the items by their values; the two lists run in the same order,
             // so each share goes back to its own item.
             const QList<Money> descontos = Calculos::rateiaDesconto(m("17.53"), valores);
             for (int i = 0; i < d.det.size(); ++i)
                 d.det[i].vDesc = descontos[i];
             // One payment large enough to leave change, which fecha then works out from the new
             // total.
             d.pag = {{std::nullopt, "01", "", m("2000"), std::nullopt}};
             fecha(d);
         },
         "100"},
    };
    // Sent before the loop starts switching the acceptance of offline notes on and off.
    const Nota v3 = nfce([](Documento& d) { DocumentosTeste::emissao(d, 9); }, 3);
    const sefaz::Resposta r3 = cliente->autoriza(url(sefaz::Autorizacao), v3.xml, 9);
    EXPECT_EQ(r3.protocolo.cStat, "100") << "offline with the QR code version 3: " << qPrintable(r3.mensagem());
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.caso);
        // Only the presence of `ajuste` counts: a case without one has offline notes accepted, the
        // case with one has them refused. Set every time, so no case inherits the state of
        // another.
        ASSERT_TRUE(sim->offline(c.ajuste == nullptr));
        // Each case takes a new number, so an authorised one does not turn the next into a
        // duplicate.
        const Nota n = semRegras(nfceDeAgora(c.muda), c.xml);
        const sefaz::Resposta r = cliente->autoriza(url(sefaz::Autorizacao), n.xml, 9);
        ASSERT_EQ(r.falha, sefaz::Falha::Respondido) << qPrintable(r.erro);
        EXPECT_EQ(r.protocolo.cStat, c.cStat) << qPrintable(r.protocolo.xMotivo);
        if (c.motivo) {
            EXPECT_TRUE(r.protocolo.xMotivo.contains(QString::fromUtf8(c.motivo))) << qPrintable(r.protocolo.xMotivo);
        }
        validaResposta(r, "retEnviNFe_v4.00.xsd");
        const QList<Regras::Falha> falhas = Regras::verifica(n.doc);
        // Checked in both directions: an authorised document must raise nothing at the till. A
        // refused one must show the expected code among the faults, others being allowed beside
        // it, and a case with -1 is not compared.
        if (QByteArray(c.cStat) == "100") {
            EXPECT_EQ(DocumentosTeste::descreve(falhas), "") << "the till refuses what the simulator authorised";
        } else if (c.regra >= 0) {
            EXPECT_TRUE(std::any_of(falhas.begin(), falhas.end(), [&](const Regras::Falha& f) { return f.rejeicao == c.regra; }))
                << "the till's rules:\n" << qPrintable(DocumentosTeste::descreve(falhas));
        }
    }
    // Back to accepting offline notes, because later tests send them to the same simulator.
    ASSERT_TRUE(sim->offline(true));
}

// Rule 1115 by the issuer's regime and the issue date (the shipped dates: the normal regime since
// 2026, the Simples Nacional from 04/01/2027), and the rates of the year.
TEST_F(Sefaz, SimulatorChecksTheIbsCbsGroupByRegimeAndItsRates)
{
    // Documents the rules here would stop are made with tables of our own: no date at all (the
    // group left out), or a CBS rate of 1 % in every year (the group with the wrong rate).
    const QString aliquotas = "2026-01-01;2028-12-31;1.00;0.10;0.00;;;\n";
    const Ibscbs::Tabela nunca = Ibscbs::Tabela::deTexto(aliquotas, "");
    const Ibscbs::Tabela errada = Ibscbs::Tabela::deTexto(aliquotas, "3;2026-01-01\n");
    Regras::Parametros semGrupo, taxaErrada;
    // The parameters keep pointers to the tables, so the tables must live as long as they are
    // used.
    semGrupo.ibscbs = &nunca;
    taxaErrada.ibscbs = &errada;
    const auto regime = [](int crt) {
        return [crt](Documento& d) {
            d.emitente.CRT = crt;
            for (Item& i : d.det) {
                if (crt == 3) {
                    i.ICMS.CSOSN.clear();
                    i.ICMS.CST = "40";
                }
                i.IBSCBS = IbsCbs{"000", "000001"};
            }
        };
    };
    const auto aplica = [](const Ibscbs::Tabela& t, const auto& muda) {
        // The table is held by reference and has to outlive the returned function, while `muda` is
        // copied into it.
        return [&t, muda](Documento& d) {
            muda(d);
            // The group is worked out first, with the chosen table, and the totals are then made
            // from it.
            Ibscbs::aplica(d, t);
            d.total = Calculos::totaliza(d);
        };
    };
    const struct {
        const char* caso;
        std::function<void(Documento&)> muda;
        const Regras::Parametros* regras;
        const char* cStat;
    } casos[] = {
        {"normal regime without the group", aplica(nunca, regime(3)), &semGrupo, "1115"},
        {"normal regime with the group", aplica(Ibscbs::Tabela::padrao(), regime(3)), nullptr, "100"},
        {"CBS rate other than that of the year", aplica(errada, regime(3)), &taxaErrada, "1037"},
        {"Simples Nacional before 04/01/2027 without the group", aplica(nunca, regime(1)), &semGrupo, "100"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const Nota n = nfce(c.muda, 2, c.regras ? *c.regras : Regras::Parametros{});
        // Makes sure that the tables had their effect: the element is missing exactly in the cases
        // made without the group, whatever was set on the items.
        EXPECT_EQ(n.xml.contains("<IBSCBS>"), c.regras != &semGrupo);
        const sefaz::Resposta r = cliente->autoriza(url(sefaz::Autorizacao), n.xml, 9);
        ASSERT_EQ(r.falha, sefaz::Falha::Respondido) << qPrintable(r.erro);
        EXPECT_EQ(r.protocolo.cStat, c.cStat) << qPrintable(r.protocolo.xMotivo);
        if (QString(c.cStat) == "1115") {
            EXPECT_EQ(r.protocolo.xMotivo, "Rejeição: IBS/CBS não informado [nItem: 1]");
        }
        validaResposta(r, "retEnviNFe_v4.00.xsd");
    }
}

// What is changed after signing: the content (297), the key (236, 502: signed again so that only
// the key is wrong), the QR code (395, 464).
TEST_F(Sefaz, TamperedDocumentsAreRejected)
{
    const auto assinaDeNovo = [](const QByteArray& xml, const QString& novaChave) {
        // Cuts from the start of the signature to the end of its closing tag, which is 12
        // characters long.
        QByteArray semAssinatura = xml;
        semAssinatura.remove(semAssinatura.indexOf("<Signature"), semAssinatura.indexOf("</Signature>") + 12 - semAssinatura.indexOf("<Signature"));
        // The text Id="NFe + old key becomes Id="NFe + new key, with the old key left as the value
        // of a passing attribute `antes`. This avoids having to know the old key; the attribute is
        // removed below, before signing, or it would be signed too.
        semAssinatura.replace("Id=\"NFe", "Id=\"NFe" + novaChave.toUtf8() + "\" antes=\"");
        Xml::Doc d = Xml::le(semAssinatura);
        xmlUnsetProp(Xml::busca(xmlDocGetRootElement(d.get()), "infNFe"), BAD_CAST "antes");
        xmlNode* supl = Xml::busca(xmlDocGetRootElement(d.get()), "infNFeSupl");
        // Taken out while signing and put back right after infNFe, so that the order is infNFe,
        // infNFeSupl, Signature. Unlinking does not free the node, which is what allows it to be
        // inserted again.
        xmlUnlinkNode(supl);
        assinador().assina(d.get(), "infNFe");
        xmlAddNextSibling(Xml::busca(xmlDocGetRootElement(d.get()), "infNFe"), supl);
        return Xml::texto(d.get());
    };
    const Nota n = nfce();
    const Nota v3 = nfce([](Documento& d) { DocumentosTeste::emissao(d, 9); }, 3);
    QByteArray v3Trocada = v3.xml;
    // A character early in the signature's base64 (the last ones may be padding bits).
    const qsizetype assinaturaQr = v3Trocada.lastIndexOf('|', v3Trocada.indexOf("</qrCode>")) + 10;
    // The last bar before the closing tag comes just ahead of the signature, so bar + 10 is its
    // tenth character. Swapping A and B changes it whatever it was and keeps it valid base64.
    v3Trocada[assinaturaQr] = v3Trocada[assinaturaQr] == 'A' ? 'B' : 'A';
    QString digito = n.doc.chave;
    // The last of the 44 digits; the others stay, so only the check digit is wrong.
    digito[43] = digito[43] == '0' ? '1' : '0';
    // 34 digits kept, the emission form at position 34 exchanged, then the 8 digits of the code:
    // 43 in all. The check digit is worked out again, so the key is sound in itself and only
    // disagrees with the fields of the document.
    QString campo = n.doc.chave.left(34) + (n.doc.chave[34] == '1' ? "2" : "1") + n.doc.chave.mid(35, 8);
    campo += QString::number(ChaveAcesso::digito(campo));
    const struct {
        const char* caso;
        QByteArray xml;
        const char* cStat;
        const char* motivo;  // part of xMotivo
    } casos[] = {
        {"product changed", QByteArray(n.xml).replace("<xProd>", "<xProd>X"), "297", "Assinatura difere do calculado"},
        {"signature referring elsewhere", QByteArray(n.xml).replace("URI=\"#NFe", "URI=\"#NFX"), "298", "padrão do Sistema"},
        {"key check digit", assinaDeNovo(n.xml, digito), "236", "dígito verificador"},
        {"key of another emission form", assinaDeNovo(n.xml, campo), "502", "Campo Id"},
        {"QR code of another site", QByteArray(n.xml).replace("https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode",
                                                              "https://www.homologacao.nfce.fazenda.sp.gov.br/outro"),
         "395", "Endereço do site"},
        {"QR code hash", QByteArray(n.xml).replace("|1|", "|2|"), "464", "Hash no QR-Code"},
        {"QR code version 3 signature", v3Trocada, "464", "Assinatura do QR-Code"},
        {"no QR code", QByteArray(n.xml).remove(n.xml.indexOf("<infNFeSupl>"),
                                                 n.xml.indexOf("</infNFeSupl>") + 13 - n.xml.indexOf("<infNFeSupl>")),
         "394", "sem a informação do QR-Code"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // A replacement that found nothing would send the good note unchanged; this stops the case
        // before that.
        ASSERT_NE(c.xml, n.xml);
        const sefaz::Resposta r = cliente->autoriza(url(sefaz::Autorizacao), c.xml, 7);
        ASSERT_EQ(r.falha, sefaz::Falha::Respondido) << qPrintable(r.erro);
        EXPECT_EQ(r.protocolo.cStat, c.cStat) << qPrintable(r.protocolo.xMotivo);
        EXPECT_TRUE(r.protocolo.xMotivo.contains(QString::fromUtf8(c.motivo))) << qPrintable(r.protocolo.xMotivo);
        EXPECT_TRUE(r.protocolo.nProt.isEmpty());
        validaResposta(r, "retEnviNFe_v4.00.xsd");
    }
}

// A lot taken for later (103): its receipt is queried until the lot is processed.
TEST_F(Sefaz, ReceiptQueriedUntilProcessed)
{
    // Sets how the client waits on a receipt, for the autorizaAguardando call below, which takes
    // three queries here.
    cliente->setEsperaRecibo(50, 50, 5);
    const Nota n = nfce();
    const sefaz::Resposta recebido = cliente->autoriza(url(sefaz::Autorizacao), n.xml, 31, false);
    ASSERT_EQ(recebido.falha, sefaz::Falha::Respondido) << qPrintable(recebido.erro);
    // The last argument, false, asks for processing later, so the answer has a receipt number and
    // no verdict on the note yet.
    EXPECT_EQ(recebido.cStat, "103");
    EXPECT_EQ(recebido.nRec.size(), 15);
    validaResposta(recebido, "retEnviNFe_v4.00.xsd");
    // The receipt's lot is about another document than the one awaited: no answer.
    const sefaz::Resposta deOutra = cliente->consultaRecibo(url(sefaz::RetAutorizacao), recebido.nRec, 2, nfce().doc.chave);
    EXPECT_EQ(deOutra.falha, sefaz::Falha::SemResposta);
    // The key awaited was that of a fresh note that was never sent. The error names the note the
    // lot really held, so the mix-up can be traced.
    EXPECT_TRUE(deOutra.erro.contains(n.doc.chave)) << qPrintable(deOutra.erro);

    // The next two receipt queries are answered with 105, still in processing, which forces the
    // client to ask again.
    ASSERT_TRUE(sim->ajusta("NFeRetAutorizacao4", "rejeita=2&cstat=105"));
    const Nota outra = nfce();
    // The list of requests only grows during the test, so cutting off this length leaves what the
    // one call below sent.
    const QByteArray antes = sim->pedidos();
    const sefaz::Resposta r = cliente->autorizaAguardando(url(sefaz::Autorizacao), url(sefaz::RetAutorizacao), outra.xml, 32, false);
    ASSERT_EQ(r.falha, sefaz::Falha::Respondido) << qPrintable(r.erro);
    EXPECT_EQ(r.cStat, "104");
    EXPECT_EQ(r.protocolo.cStat, "100");
    EXPECT_EQ(r.protocolo.chNFe, outra.doc.chave);
    validaResposta(r, "retConsReciNFe_v4.00.xsd");
    // One lot, then two queries answered "in processing", then the one with the protocol.
    EXPECT_EQ(sim->pedidos().mid(antes.size()),
              "pedido NFeAutorizacao4\npedido NFeRetAutorizacao4\npedido NFeRetAutorizacao4\npedido NFeRetAutorizacao4\n");
}

TEST_F(Sefaz, CancellationAndDisabling)
{
    const Nota n = nfce();
    const sefaz::Resposta aut = cliente->autoriza(url(sefaz::Autorizacao), n.xml, 41);
    ASSERT_EQ(aut.protocolo.cStat, "100") << qPrintable(aut.mensagem());

    Eventos::Evento e = eventoDe(n.doc.chave);
    // Kept as a document because it is sent twice and is also needed to be joined with its answer.
    const Xml::Doc cancelamento = Eventos::cancelamento(e, aut.protocolo.nProt, "Cliente desistiu da compra", assinador());
    const sefaz::Resposta c = cliente->evento(url(sefaz::RecepcaoEvento), Xml::texto(cancelamento.get()), 42);
    ASSERT_EQ(c.falha, sefaz::Falha::Respondido) << qPrintable(c.erro);
    // As with notes, two levels: 128 for the lot of events and 135 for the event itself,
    // registered.
    EXPECT_EQ(c.cStat, "128");
    EXPECT_EQ(c.protocolo.cStat, "135") << qPrintable(c.protocolo.xMotivo);
    EXPECT_EQ(c.protocolo.chNFe, n.doc.chave);
    EXPECT_EQ(c.protocolo.nProt.size(), 15);
    validaResposta(c, "eventos/cancelamento_110111/retEnvEventoCancNFe_v1.00.xsd");
    Xml::Doc resposta = Xml::le(c.xml);
    EXPECT_NO_THROW(Eventos::procEvento(cancelamento.get(), resposta.get()));

    // The very same event again, with the same key and sequence, is a duplicate.
    const sefaz::Resposta denovo = cliente->evento(url(sefaz::RecepcaoEvento), Xml::texto(cancelamento.get()), 43);
    EXPECT_EQ(denovo.protocolo.cStat, "573");

    const sefaz::Resposta q = cliente->consulta(url(sefaz::ConsultaProtocolo), n.doc.chave, 2);
    // The note's own status is now cancelled, and the query brings the registered event along with
    // it.
    EXPECT_EQ(q.cStat, "101");
    EXPECT_TRUE(q.xml.contains("<procEventoNFe")) << q.xml.constData();
    validaResposta(q, "retConsSitNFe_v4.00.xsd");

    // Out of its window (the authority's clock a day ahead).
    const Nota tarde = nfce();
    const sefaz::Resposta autTarde = cliente->autoriza(url(sefaz::Autorizacao), tarde.xml, 44);
    ASSERT_EQ(autTarde.protocolo.cStat, "100");
    e.chNFe = tarde.doc.chave;
    // 86400 seconds are a whole day, and only the event service's clock is moved. The note was
    // authorised just before, under the normal clock.
    ASSERT_TRUE(sim->ajusta("NFeRecepcaoEvento4", "relogio=86400"));
    const sefaz::Resposta foraDoPrazo = cliente->evento(
        url(sefaz::RecepcaoEvento),
        Xml::texto(Eventos::cancelamento(e, autTarde.protocolo.nProt, "Cliente desistiu da compra", assinador()).get()), 45);
    EXPECT_EQ(foraDoPrazo.protocolo.cStat, "501");

    // Disabling: a free range (102), the same again (256), a range with a number used (241).
    const auto inutiliza = [&](int de, int ate) { return cliente->inutiliza(url(sefaz::Inutilizacao), inutilizacao(de, ate)); };
    const sefaz::Resposta livre = inutiliza(90000, 90010);
    ASSERT_EQ(livre.falha, sefaz::Falha::Respondido) << qPrintable(livre.erro);
    EXPECT_EQ(livre.cStat, "102") << qPrintable(livre.xMotivo);
    EXPECT_EQ(livre.protocolo.nProt.size(), 15);
    validaResposta(livre, "retInutNFe_v4.00.xsd");
    // Overlaps the first range only from 90005 to 90010; a part already disabled is enough for the
    // refusal. These ranges lie far above the counter's numbers, so no note has used them.
    EXPECT_EQ(inutiliza(90005, 90020).cStat, "256");
    // The first number belongs to the note cancelled above, which still counts as used.
    const sefaz::Resposta usado = inutiliza(n.doc.ide.nNF, n.doc.ide.nNF + 1);
    EXPECT_EQ(usado.cStat, "241");
    validaResposta(usado, "retInutNFe_v4.00.xsd");
}

// The correction letter of an NF-e, numbered in sequence.
TEST_F(Sefaz, CorrectionLetterBySequence)
{
    Documento d = DocumentosTeste::nfe55();
    // Chosen by hand, away from the counter. It can be the same in each run because the
    // simulator's state is in a temporary folder.
    d.ide.nNF = 7001;
    d.ide.dhEmi = agora();
    d.ide.dhSaiEnt = d.ide.dhEmi;
    d.ide.cNF.clear();
    d.dest->xNome = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
    // Fills in the key in `d`, which the event below refers to. No QR code data is passed, as the
    // NF-e has none.
    const Xml::Doc x = Preparo::prepara(d, assinador());
    const sefaz::Resposta aut = cliente->autoriza(url(sefaz::Autorizacao), Xml::texto(x.get()), 71);
    ASSERT_EQ(aut.protocolo.cStat, "100") << qPrintable(aut.mensagem());

    Eventos::Evento e = eventoDe(d.chave);
    const struct {
        int nSeq;
        // The first letter is accepted, its repetition is a duplicate, and 3 is refused because 2
        // is missing. The final 2 is accepted, so neither refusal moved the sequence on.
        const char* cStat;
    } casos[] = {{1, "135"}, {1, "573"}, {3, "594"}, {2, "135"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nSeq);
        e.nSeqEvento = c.nSeq;
        const Xml::Doc carta = Eventos::cartaCorrecao(e, "Endereco de entrega: Rua das Flores, 100", assinador());
        const sefaz::Resposta r = cliente->evento(url(sefaz::RecepcaoEvento), Xml::texto(carta.get()), 72);
        ASSERT_EQ(r.falha, sefaz::Falha::Respondido) << qPrintable(r.erro);
        EXPECT_EQ(r.protocolo.cStat, c.cStat) << qPrintable(r.protocolo.xMotivo);
        validaResposta(r, "eventos/cce_110110/retEnvCCe_v1.00.xsd");
    }
}

// Authorised, but the answer lost on the way back: no answer for the client; the query finds
// the authorisation, and so does a simulator started again on its state.
TEST_F(Sefaz, AnswerLostAfterAuthorisation)
{
    const Nota n = nfce();
    // The simulator acts on the request and then drops the connection, whereas the setting
    // queda=antes of SentWithoutAnswer drops it beforehand. The client sees the same in both
    // cases, and only a query can tell them apart.
    ASSERT_TRUE(sim->ajusta("NFeAutorizacao4", "queda=depois"));
    const sefaz::Resposta r = cliente->autoriza(url(sefaz::Autorizacao), n.xml, 51);
    EXPECT_EQ(r.falha, sefaz::Falha::SemResposta);
    EXPECT_TRUE(r.erro.contains("interrompida")) << qPrintable(r.erro);
    ASSERT_TRUE(sim->normal());

    const sefaz::Resposta q = cliente->consulta(url(sefaz::ConsultaProtocolo), n.doc.chave, 2);
    ASSERT_EQ(q.falha, sefaz::Falha::Respondido) << qPrintable(q.erro);
    EXPECT_EQ(q.cStat, "100");
    // The key is already in the simulator's state before the restart, so the restart has something
    // to find.
    EXPECT_TRUE(sim->estado().contains(n.doc.chave.toUtf8()));

    ASSERT_TRUE(sim->reinicia()) << sim->erros().constData();
    const sefaz::Cliente novo(&certificado(), sim->caServidor());
    // The address is asked for again, after the restart, instead of being kept from before it.
    const sefaz::Resposta depois = novo.consulta(url(sefaz::ConsultaProtocolo), n.doc.chave, 2);
    EXPECT_EQ(depois.cStat, "100") << qPrintable(depois.mensagem());
    // The same protocol number shows that the first authorisation was read back and not made anew.
    EXPECT_EQ(depois.protocolo.nProt, q.protocolo.nProt);
}

// Refusals set on the control port, answered in each service's own layout.
TEST_F(Sefaz, EveryServiceAnswersInItsLayoutWhenRefusing)
{
    const Nota n = nfce();
    const QByteArray inutiliza = inutilizacao(95000, 95000);
    // The protocol number is made up: the refusal is set beforehand, so neither it nor the note
    // has to be known to the simulator.
    const QByteArray cancelamento =
        Xml::texto(Eventos::cancelamento(eventoDe(n.doc.chave), "135260000000001", "Cliente desistiu da compra", assinador()).get());
    // Applies to all the services at once, with six refusals for the six requests below.
    ASSERT_TRUE(sim->ajusta("todos", "rejeita=6&cstat=999"));
    const struct {
        const char* servico;
        // A function, so that the request is made inside the loop, one at a time and under the
        // trace of its case.
        std::function<sefaz::Resposta()> pede;
        const char* schema;
    } casos[] = {
        {"status", [&] { return cliente->status(url(sefaz::StatusServico), 35, 2); }, "retConsStatServ_v4.00.xsd"},
        {"authorisation", [&] { return cliente->autoriza(url(sefaz::Autorizacao), n.xml, 61); }, "retEnviNFe_v4.00.xsd"},
        {"receipt", [&] { return cliente->consultaRecibo(url(sefaz::RetAutorizacao), "351234567890123", 2, n.doc.chave); },
         "retConsReciNFe_v4.00.xsd"},
        {"query", [&] { return cliente->consulta(url(sefaz::ConsultaProtocolo), n.doc.chave, 2); }, "retConsSitNFe_v4.00.xsd"},
        {"disabling", [&] { return cliente->inutiliza(url(sefaz::Inutilizacao), inutiliza); }, "retInutNFe_v4.00.xsd"},
        {"event", [&] { return cliente->evento(url(sefaz::RecepcaoEvento), cancelamento, 62); },
         "eventos/cancelamento_110111/retEnvEventoCancNFe_v1.00.xsd"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.servico);
        const sefaz::Resposta r = c.pede();
        ASSERT_EQ(r.falha, sefaz::Falha::Respondido) << qPrintable(r.erro);
        // A refusal still counts as an answer: the client reports Respondido and gives the
        // authority's own code and text.
        EXPECT_TRUE(r.mensagem().startsWith("999 - Rejeição: Erro não catalogado")) << qPrintable(r.mensagem());
        validaResposta(r, c.schema);
    }
}

}  // namespace
