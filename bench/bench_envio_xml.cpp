// The XML to the accountant: a busy shop's month (9,000 NFC-e of about 7 KB in the month's folder,
// 300 more only in the database) archived, with the database looked up over 100,000 sales; and a
// 20 MB message to the loopback server: time, resident growth, how often progress is reported.
#include "BenchDb.h"
#include "Medidas.h"

#include "db/Database.h"
#include "mail/ArquivoMes.h"
#include "mail/MailSender.h"
#include "support/SmtpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

std::unique_ptr<BenchDb> g_bench;
std::unique_ptr<Database> g_db;
const ArquivoMes::Mes kMes{2026, 3};

// The median and the longest, as the send figures are read.
void relataMaximo(benchmark::State& state, std::vector<double> v)
{
    if (v.empty())
        return;
    std::sort(v.begin(), v.end());
    state.counters["p50_ms"] = v[v.size() / 2];
    state.counters["max_ms"] = v.back();
}

// Resident memory of this process, in kB.
long residente()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

QString chave(int n)
{
    return "352603" + QString("12345678000195") + "65" + "001" + QString("%1").arg(n, 9, 10, QChar('0')) + "1" +
           QString("%1").arg(n * 7 % 100000000, 8, 10, QChar('0')) + "3";
}

// An authorised NFC-e of ten items, about 7 KB, with the parts that differ from one to the next
// (numbers, digest, signature) random.
QByteArray nfce(int n, QRandomGenerator& g)
{
    const QString ch = chave(n);
    QByteArray itens;
    for (int i = 1; i <= 10; ++i)
        itens += QString("<det nItem=\"%1\"><prod><cProd>%2</cProd><cEAN>789%3</cEAN><xProd>PRODUTO DE MERCEARIA %2</xProd>"
                         "<NCM>19059090</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>%4.0000</qCom><vUnCom>%5.90</vUnCom>"
                         "<vProd>%6.00</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>1.0000</qTrib>"
                         "<vUnTrib>%5.90</vUnTrib><indTot>1</indTot></prod><imposto><vTotTrib>1.10</vTotTrib><ICMS>"
                         "<ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102></ICMS><PIS><PISOutr><CST>99</CST>"
                         "<vBC>0.00</vBC><pPIS>0.0000</pPIS><vPIS>0.00</vPIS></PISOutr></PIS><COFINS><COFINSOutr><CST>99"
                         "</CST><vBC>0.00</vBC><pCOFINS>0.0000</pCOFINS><vCOFINS>0.00</vCOFINS></COFINSOutr></COFINS>"
                         "</imposto></det>")
                     .arg(i)
                     .arg(g.bounded(100000))
                     .arg(g.bounded(1000000000), 10, 10, QChar('0'))
                     .arg(1 + g.bounded(5))
                     .arg(g.bounded(100))
                     .arg(g.bounded(500))
                     .toLatin1();
    QByteArray assinatura(256, '\0');
    for (auto& c : assinatura)
        c = static_cast<char>(g.bounded(256));
    QByteArray digest(20, '\0');
    for (auto& c : digest)
        c = static_cast<char>(g.bounded(256));
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
           "<NFe><infNFe Id=\"NFe" + ch.toLatin1() + "\" versao=\"4.00\"><ide><cUF>35</cUF><mod>65</mod><nNF>" +
           QByteArray::number(n) + "</nNF><dhEmi>2026-03-15T10:30:00-03:00</dhEmi></ide><emit><CNPJ>12345678000195</CNPJ>"
           "<xNome>MERCEARIA BOA VISTA LTDA</xNome></emit>" + itens +
           "<total><ICMSTot><vNF>123.45</vNF></ICMSTot></total><pag><detPag><tPag>01</tPag><vPag>130.00</vPag></detPag>"
           "<vTroco>6.55</vTroco></pag></infNFe><infNFeSupl><qrCode>https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode"
           "?p=" + ch.toLatin1() + "|2|2|1|" + digest.toHex() + "</qrCode></infNFeSupl><Signature><SignedInfo><DigestValue>" +
           digest.toBase64() + "</DigestValue></SignedInfo><SignatureValue>" + assinatura.toBase64() +
           "</SignatureValue><KeyInfo><X509Data><X509Certificate>" + assinatura.toBase64().repeated(4) +
           "</X509Certificate></X509Data></KeyInfo></Signature></NFe><protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb>"
           "<chNFe>" + ch.toLatin1() + "</chNFe><dhRecbto>2026-03-15T10:30:05-03:00</dhRecbto><nProt>1352600000" +
           QByteArray::number(n).rightJustified(5, '0') + "</nProt><digVal>" + digest.toBase64() +
           "</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>";
}

void BM_ArquivoDoMes9000NFCe(benchmark::State& state)
{
    std::vector<double> v;
    qint64 bytes = 0;
    int documentos = 0, partes = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const QList<Zip::Entrada> docs = ArquivoMes::documentos(*g_db, ArquivoMes::Tipo::NFCe, kMes);
        ArquivoMes::Pacote pacote(18LL * 1024 * 1024);
        const QStringList anexos = pacote.monta({{"NFCe032026.zip", docs}});
        v.push_back(ms(t0));
        documentos = static_cast<int>(docs.size());
        partes = static_cast<int>(anexos.size());
        bytes = 0;
        for (const QString& a : anexos)
            bytes += QFileInfo(a).size();
    }
    state.counters["documents"] = documentos;
    state.counters["archives"] = partes;
    state.counters["zip_MB"] = static_cast<double>(bytes) / (1024 * 1024);
    relataMaximo(state, v);
}
BENCHMARK(BM_ArquivoDoMes9000NFCe)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The look-up alone: the folder listed and the month's sales read from the database.
void BM_DocumentosDoMes(benchmark::State& state)
{
    std::vector<double> v;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ArquivoMes::documentos(*g_db, ArquivoMes::Tipo::NFCe, kMes));
        v.push_back(ms(t0));
    }
    relataMaximo(state, v);
}
BENCHMARK(BM_DocumentosDoMes)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Mensagem20MB(benchmark::State& state)
{
    SmtpServer servidor(SmtpServer::Options{SmtpServer::Mode::ImplicitTls, {}, {}, 64LL * 1024 * 1024});
    if (!servidor.started()) {
        state.SkipWithError(("SMTP server: " + servidor.error()).toStdString().c_str());
        return;
    }
    QTemporaryDir dir;
    const QString anexo = dir.filePath("DocumentosFiscais.zip");
    {
        QFile f(anexo);
        f.open(QIODevice::WriteOnly);
        QRandomGenerator g(3);
        QByteArray bloco(1024 * 1024, '\0');
        for (int i = 0; i < 20; ++i) {
            for (auto& c : bloco)
                c = static_cast<char>(g.bounded(256));
            f.write(bloco);
        }
    }
    SmtpAccount conta;
    conta.host = "127.0.0.1";
    conta.port = servidor.port();
    conta.security = SmtpAccount::Security::ImplicitTls;
    conta.caFile = servidor.caFile();
    conta.fromAddress = "loja@balcora.test";
    MailMessage m;
    m.fromAddress = conta.fromAddress;
    m.to = "contador@escritorio.test";
    m.subject = "Documentos Fiscais";
    m.textBody = "Olá";
    m.attachments << MailAttachment{anexo, "DocumentosFiscais.zip", "application/zip"};
    CurlMailSender sender;
    std::vector<double> v;
    long crescimento = 0;
    double maiorIntervalo = 0;
    for (auto _ : state) {
        const long antes = residente();
        long pico = antes;
        auto anterior = std::chrono::steady_clock::now();
        double intervalo = 0;
        bool terminou = false;
        const auto t0 = std::chrono::steady_clock::now();
        sender.send(conta, m, [&](qint64 enviado, qint64 total) {
            pico = std::max(pico, residente());
            const auto agora = std::chrono::steady_clock::now();
            if (!terminou)
                intervalo = std::max(intervalo, std::chrono::duration<double, std::milli>(agora - anterior).count());
            anterior = agora;
            terminou = enviado >= total;
            return true;
        });
        v.push_back(ms(t0));
        crescimento = std::max(crescimento, pico - antes);
        maiorIntervalo = std::max(maiorIntervalo, intervalo);
    }
    state.counters["rss_growth_MB"] = static_cast<double>(crescimento) / 1024;
    state.counters["max_progress_gap_ms"] = maiorIntervalo;
    state.counters["messages_received"] = static_cast<double>(servidor.messages().size());
    relataMaximo(state, v);
}
BENCHMARK(BM_Mensagem20MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_bench = std::make_unique<BenchDb>("bench_envio_xml");
    g_db = g_bench->create();
    Database& db = *g_db;
    db.exec("INSERT INTO tab_emitente (nome) VALUES ('MERCEARIA BOA VISTA LTDA')");
    // 100,000 sales over a year, each with an NFC-e of the size of a small one.
    db.exec("INSERT INTO tab_nfce (numero, emissao, tipopedido, valor_total_nota, numeroNFCe, arquivo_trasmitido, `XML`) "
            "SELECT seq, DATE_SUB('2026-12-31', INTERVAL seq % 365 DAY), 'NFCe', 100, seq, LPAD(seq, 44, '3'), "
            "REPEAT('x', 4000) FROM seq_1_to_100000 WHERE DATE_SUB('2026-12-31', INTERVAL seq % 365 DAY) "
            "NOT BETWEEN '2026-03-01' AND '2026-03-31'");
    // March: 9,300 NFC-e, 9,000 of them also in the month's folder.
    const QString pasta = ArquivoMes::pasta(ArquivoMes::Tipo::NFCe, kMes);
    QDir().mkpath(pasta);
    QRandomGenerator g(11);
    Transaction t(db);
    for (int n = 1; n <= 9300; ++n) {
        const QByteArray xml = nfce(n, g);
        db.exec("INSERT INTO tab_nfce (emissao, tipopedido, valor_total_nota, numeroNFCe, arquivo_trasmitido, `XML`) "
                "VALUES (:e, 'NFCe', 123.45, :n, :c, :x)",
                {{":e", QDate(2026, 3, 1 + n % 31)}, {":n", n}, {":c", chave(n)}, {":x", xml}});
        if (n <= 9000) {
            QFile f(QDir(pasta).filePath(chave(n) + "-nfe.xml"));
            f.open(QIODevice::WriteOnly);
            f.write(xml);
        }
    }
    t.commit();
    db.exec("ANALYZE TABLE tab_nfce");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The database goes while the application still exists.
    g_db.reset();
    g_bench.reset();
    return 0;
}
