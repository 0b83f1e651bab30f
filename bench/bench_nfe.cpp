// Fiscal documents: a 20-item NFC-e built, signed and validated with the certificate already
// open, also in the normal regime with the IBS and CBS groups; the validation rules over a 200-item NFC-e; a 100-item purchase nfeProc read back.
#include "common/Clock.h"
#include "common/Money.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/Calculos.h"
#include "fiscal/nfe/ChaveAcesso.h"
#include "fiscal/nfe/Escritor.h"
#include "fiscal/nfe/Eventos.h"
#include "fiscal/nfe/Ibscbs.h"
#include "fiscal/nfe/Leitor.h"
#include "fiscal/nfe/Preparo.h"
#include "fiscal/nfe/QrCode.h"
#include "fiscal/nfe/Regras.h"
#include "fiscal/nfe/Validador.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <benchmark/benchmark.h>
#include <memory>
#include <stdexcept>

namespace {

using namespace nfe;

std::unique_ptr<certificados::Certificado> g_cert;

// A minute after the documents' time of issue.
const FixedClock g_relogio(QDateTime(QDate(2026, 12, 15), QTime(10, 1), QTimeZone(-3 * 3600)));

Regras::Parametros regras()
{
    Regras::Parametros p;
    p.relogio = &g_relogio;
    return p;
}

void openssl(const QString& pasta, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(pasta);
    p.start("openssl", args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        throw std::runtime_error("openssl failed: " + p.readAllStandardError().toStdString());
}

// A self-signed e-CNPJ certificate made for the run.
void preparaCertificado(const QString& pasta)
{
    openssl(pasta, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "k.pem", "-out", "c.pem", "-days", "30",
                    "-subj", "/C=BR/CN=MERCEARIA BOA VISTA LTDA:12345678000195"});
    openssl(pasta, {"pkcs12", "-export", "-inkey", "k.pem", "-in", "c.pem", "-out", "c.pfx", "-passout", "pass:1234"});
    g_cert = std::make_unique<certificados::Certificado>(certificados::Certificado::abre(pasta + "/c.pfx", "1234"));
}

Documento documento(int mod, int itens)
{
    Documento d;
    d.ide.cUF = 35;
    d.ide.mod = mod;
    d.ide.nNF = 1000;
    d.ide.dhEmi = QDateTime(QDate(2026, 12, 15), QTime(10, 0), QTimeZone(-3 * 3600));
    d.ide.cMunFG = "3550308";
    d.ide.tpImp = mod == 65 ? 4 : 1;
    d.ide.verProc = "Balcora";
    d.emitente.CNPJ = "12345678000195";
    d.emitente.xNome = "MERCEARIA BOA VISTA LTDA";
    d.emitente.enderEmit = {"RUA DAS FLORES", "100", "", "CENTRO", "3550308", "SAO PAULO", "SP", "01001000", "1058", "BRASIL", ""};
    d.emitente.IE = "111222333444";
    for (int i = 0; i < itens; ++i) {
        Item it;
        it.cProd = QString::number(7891000000000LL + i);
        it.xProd = QString("PRODUTO %1").arg(i);
        it.NCM = "19059090";
        it.CFOP = "5102";
        it.uCom = it.uTrib = "UN";
        it.qCom = it.qTrib = Money::fromReais(1 + i % 3);
        it.vUnCom = it.vUnTrib = Money::fromUnits(12345 + i * 100);
        it.vProd = Calculos::centavos(it.qCom, it.vUnCom);
        it.ICMS.CSOSN = "102";
        d.det << it;
    }
    d.total = Calculos::totaliza(d);
    d.pag = {{std::nullopt, "01", "", d.total.vNF, std::nullopt}};
    return d;
}

void BM_NfceBuildSignValidate(benchmark::State& state)
{
    const Assinador assinador(*g_cert);
    const Documento base = documento(65, 20);
    const auto sp = *QrCode::enderecos("SP", 2);
    const Preparo::Nfce nfce{sp, "1", "CSC0123456789ABCDEF", nullptr};
    for (auto _ : state) {
        Documento d = base;
        Xml::Doc x = Preparo::prepara(d, assinador, nfce, regras());  // rules, key, check, signature, QR code, check
        benchmark::DoNotOptimize(Xml::texto(x.get()));
    }
}
BENCHMARK(BM_NfceBuildSignValidate)->Unit(benchmark::kMillisecond);

// The same NFC-e from a normal-regime issuer: the IBS and CBS groups computed per item and totalled,
// then rules, key, schema check, signature, QR code and check again.
void BM_NfceIbsCbsBuildSignValidate(benchmark::State& state)
{
    const Assinador assinador(*g_cert);
    Documento base = documento(65, 20);
    base.emitente.CRT = 3;
    for (Item& i : base.det) {
        i.ICMS.CSOSN.clear();
        i.ICMS.CST = "40";
        i.PIS.CST = i.COFINS.CST = "99";
        i.IBSCBS = IbsCbs{"000", "000001"};
    }
    const auto sp = *QrCode::enderecos("SP", 2);
    const Preparo::Nfce nfce{sp, "1", "CSC0123456789ABCDEF", nullptr};
    for (auto _ : state) {
        Documento d = base;
        Ibscbs::aplica(d);
        d.total = Calculos::totaliza(d);
        Xml::Doc x = Preparo::prepara(d, assinador, nfce, regras());
        benchmark::DoNotOptimize(Xml::texto(x.get()));
    }
    Documento d = base;
    Ibscbs::aplica(d);
    d.total = Calculos::totaliza(d);
    if (!d.total.IBSCBSTot || !Xml::texto(Preparo::prepara(d, assinador, nfce, regras()).get()).contains("<IBSCBSTot>"))
        state.SkipWithError("the groups were not written");
}
BENCHMARK(BM_NfceIbsCbsBuildSignValidate)->Unit(benchmark::kMillisecond);

void BM_RegrasNfce200Itens(benchmark::State& state)
{
    const Documento d = documento(65, 200);
    const Regras::Parametros p = regras();
    if (!Regras::verifica(d, p).isEmpty()) {
        state.SkipWithError("the document breaks a rule");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Regras::verifica(d, p));
}
BENCHMARK(BM_RegrasNfce200Itens)->Unit(benchmark::kMicrosecond);

void BM_ReadPurchaseNfeProc(benchmark::State& state)
{
    Documento d = documento(55, 100);
    ChaveAcesso::gera(d);
    Xml::Doc x = Escritor::documento(d);
    Assinador(*g_cert).assina(x.get(), "infNFe");
    Xml::Doc prot = Xml::le("<r xmlns=\"http://www.portalfiscal.inf.br/nfe\"><protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb>"
                            "<verAplic>SP</verAplic><chNFe>" + d.chave.toLatin1() +
                            "</chNFe><dhRecbto>2026-12-15T10:00:05-03:00</dhRecbto><nProt>135260000000001</nProt>"
                            "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></r>");
    const QByteArray xml = Xml::texto(Eventos::nfeProc(x.get(), prot.get()).get());
    for (auto _ : state) {
        const NotaLida n = Leitor::le(xml);
        if (n.doc.det.size() != 100)
            state.SkipWithError("items lost");
        benchmark::DoNotOptimize(n.doc.total.vNF);
    }
    state.counters["xml_kb"] = xml.size() / 1024.0;
}
BENCHMARK(BM_ReadPurchaseNfeProc)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir pasta;
    preparaCertificado(pasta.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
