// The SAT extract of a 50-item CF-e, from the device's XML to the PDF, on the 80 mm roll (0) and
// the 58 mm roll (1).
#include "fiscal/sat/CFeLido.h"
#include "fiscal/sat/Extrato.h"

#include "Medidas.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A signed sale of `itens` items as the device returns it (the signature is not checked).
QByteArray cfe(int itens)
{
    // Amounts are summed as whole centavos, so the total matches the item lines exactly, with no
    // rounding.
    QByteArray det;
    qint64 total = 0;
    for (int i = 1; i <= itens; ++i) {
        // Three units at 1.99 plus 0.07 per item number: item 1 costs 2.06 each and 6.18 in all,
        // item 50 costs 5.49 and 16.47.
        const qint64 centavos = 3 * (199 + i * 7);
        total += centavos;
        // Each arg call fills every occurrence of the lowest marker left, so the order of the
        // calls matters and the item value appears twice from one pair. The two-digit padding
        // keeps the cents right: item 15 costs 304 centavos, written 3.04 and not 3.4.
        det += QString("<det nItem=\"%1\"><prod><cProd>789100%2</cProd><xProd>PRODUTO %1 BISCOITO RECHEADO SABOR CHOCOLATE "
                       "PACOTE FAMILIA 400G</xProd><CFOP>5102</CFOP><uCom>UN</uCom><qCom>3.0000</qCom><vUnCom>%3.%4</vUnCom>"
                       "<vProd>%5.%6</vProd><indRegra>A</indRegra><vItem>%5.%6</vItem></prod><imposto><vItem12741>0.50"
                       "</vItem12741><ICMS><ICMSSN102><Orig>0</Orig><CSOSN>102</CSOSN></ICMSSN102></ICMS><PIS><PISSN><CST>49"
                       "</CST></PISSN></PIS><COFINS><COFINSSN><CST>49</CST></COFINSSN></COFINS></imposto></det>")
                   .arg(i)
                   .arg(i, 7, 10, QChar('0'))
                   .arg((199 + i * 7) / 100)
                   .arg((199 + i * 7) % 100, 2, 10, QChar('0'))
                   .arg(centavos / 100)
                   .arg(centavos % 100, 2, 10, QChar('0'))
                   .toUtf8();
    }
    // For 50 items the total is 56625 centavos, written 566.25. The same text serves as product
    // total, coupon total and payment, which is why the change is 0.00.
    const QByteArray vCFe = QString("%1.%2").arg(total / 100).arg(total % 100, 2, 10, QChar('0')).toUtf8();
    // Filler bytes that become 344 Base64 characters.
    const QByteArray assinatura = QByteArray(256, '\x5a').toBase64();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe><infCFe Id=\"CFe35261222222222000191599000040190000012345673\" "
           "versao=\"0.07\"><ide><cUF>35</cUF><cNF>234567</cNF><mod>59</mod><nserieSAT>900004019</nserieSAT><nCFe>000001"
           "</nCFe><dEmi>20261218</dEmi><hEmi>101530</hEmi><cDV>3</cDV><tpAmb>2</tpAmb><CNPJ>11111111000191</CNPJ><signAC>"
           "SGR</signAC><assinaturaQRCODE>" + assinatura + "</assinaturaQRCODE><numeroCaixa>001</numeroCaixa></ide><emit>"
           "<CNPJ>22222222000191</CNPJ><xNome>MERCEARIA BOA VISTA LTDA</xNome><xFant>MERCEARIA BOA VISTA</xFant><enderEmit>"
           "<xLgr>RUA DAS ACACIAS</xLgr><nro>1020</nro><xBairro>CENTRO</xBairro><xMun>SAO PAULO</xMun><CEP>01001000</CEP>"
           "</enderEmit><IE>111222333444</IE><cRegTrib>1</cRegTrib></emit><dest><CPF>12345678909</CPF></dest>" + det +
           "<total><ICMSTot><vProd>" + vCFe + "</vProd><vDesc>0.00</vDesc><vOutro>0.00</vOutro></ICMSTot><vCFe>" + vCFe +
           "</vCFe><vCFeLei12741>25.00</vCFeLei12741></total><pgto><MP><cMP>01</cMP><vMP>" + vCFe + "</vMP></MP><vTroco>"
           "0.00</vTroco></pgto><infAdic><infCpl>OBRIGADO PELA PREFERENCIA</infCpl></infAdic></infCFe></CFe>";
}

// The XML is built once, outside the loop, so a sample covers reading it, laying out the extract
// and writing the PDF over the same path.
void BM_Extract50ItemsToPdf(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString caminho = dir.filePath("extrato.pdf");
    const QByteArray xml = cfe(50);
    sat::AparenciaExtrato a;
    a.bobina = state.range(0) ? Impressao::Papel::Bobina58 : Impressao::Papel::Bobina80;
    std::vector<double> v;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        sat::Extrato(sat::leCFe(xml), a).salvaPdf(caminho);
        v.push_back(ms(t0));
    }
    relata(state, v);
    // Read again after the timing, so that gathering the counters adds nothing to the samples.
    const sat::CFeLido lido = sat::leCFe(xml);
    state.counters["items"] = static_cast<double>(lido.itens.size());
    state.counters["roll_mm"] = sat::Extrato(lido, a).alturaMm();
    state.counters["KB"] = QFile(caminho).size() / 1024.0;
}
// The library picks the number of iterations to fill about two seconds for each roll.
BENCHMARK(BM_Extract50ItemsToPdf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // Must come before QGuiApplication, which chooses its platform when constructed. A value
    // already set is respected; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
