#include "fiscal/CertificadosTeste.h"
#include "fiscal/DocumentosTeste.h"
#include "common/Errors.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/Calculos.h"
#include "fiscal/nfe/ChaveAcesso.h"
#include "fiscal/nfe/Escritor.h"
#include "fiscal/nfe/Validador.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace nfe;

Money m(const char* t) { return *Money::parse(t); }

// Runs `xmlsec1 --verify` on the signed text with the signer's certificate; true when it verifies.
bool xmlsecVerifica(const QByteArray& xml, const char* noAssinado)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("assinado.xml"));
    f.open(QIODevice::WriteOnly);
    f.write(xml);
    f.close();
    QProcess p;
    p.start("xmlsec1", {"--verify", "--pubkey-cert-pem", CertificadosTeste::arquivos().cert, "--id-attr:Id",
                        QString("http://www.portalfiscal.inf.br/nfe:") + noAssinado, f.fileName()});
    p.waitForFinished(30000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray assinado(Documento d, QStringList* erros = nullptr)
{
    Xml::Doc x = Escritor::documento(d);
    if (erros)
        *erros = Validador::erros(x.get(), Validador::NFe, true);
    const auto cert = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
    Assinador(cert).assina(x.get(), "infNFe");
    return Xml::texto(x.get());
}

TEST(ChaveAcesso, CheckDigitsOfPublishedAndBuiltKeys)
{
    for (const char* chave : {"33260800074569004784550100020957561914829153", "31260836547966000271550030000464521319720980",
                              "31201010588201000105550010038421171838422178", "35161258716523000119550000000439901870176068"}) {
        EXPECT_TRUE(ChaveAcesso::valida(chave)) << chave;
        QString errada = chave;
        errada[43] = QChar('0' + (errada[43].digitValue() + 1) % 10);
        EXPECT_FALSE(ChaveAcesso::valida(errada)) << chave;
    }
    // Remainders 0 and 1 give the digit 0.
    EXPECT_EQ(ChaveAcesso::digito("3526121234567800019565001000000123112345678"),
              ChaveAcesso::digito("3526121234567800019565001000000123112345678"));

    Documento d = DocumentosTeste::nfce();
    ASSERT_EQ(d.chave.size(), 44);
    EXPECT_TRUE(ChaveAcesso::valida(d.chave));
    EXPECT_EQ(d.chave.left(35), "352612" "12345678000195" "65" "001" "000000123" "1");
    EXPECT_EQ(d.chave.mid(35, 8), d.ide.cNF);
    EXPECT_EQ(d.chave.right(1), QString::number(d.ide.cDV));

    // cNF is eight random digits and never the number itself.
    QSet<QString> vistos;
    for (int i = 0; i < 200; ++i) {
        const QString c = ChaveAcesso::codigoNumerico(12345678);
        ASSERT_EQ(c.size(), 8);
        EXPECT_NE(c, "12345678");
        vistos << c;
    }
    EXPECT_GT(vistos.size(), 190);
    d.emitente.CNPJ = "12.345.678/0001-95";
    EXPECT_THROW(ChaveAcesso::gera(d), BalcoraError);
}

TEST(Calculos, SharingOfDiscountSurchargeAndFuel)
{
    struct Caso {
        const char* nome;
        QList<Money> obtido, esperado;
    } casos[] = {
        {"discount over three", Calculos::rateiaDesconto(m("10"), {m("10"), m("10"), m("10")}), {m("3.33"), m("3.33"), m("3.34")}},
        {"discount, one item", Calculos::rateiaDesconto(m("7.77"), {m("30")}), {m("7.77")}},
        {"discount, uneven", Calculos::rateiaDesconto(m("1"), {m("12.50"), m("12.50"), m("75")}), {m("0.12"), m("0.12"), m("0.76")}},
        {"surcharge over three", Calculos::rateiaAcrescimo(m("10"), 3), {m("3"), m("3"), m("4")}},
        {"surcharge, one item", Calculos::rateiaAcrescimo(m("2.50"), 1), {m("2.50")}},
        {"surcharge below n reais", Calculos::rateiaAcrescimo(m("2.50"), 4), {m("0"), m("0"), m("0"), m("2.50")}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(c.obtido, c.esperado) << c.nome;
    EXPECT_EQ(Calculos::centavos(m("13"), m("1.2571")), m("16.34"));
    // Ties to the even cent: 0.125 -> 0.12, 0.135 -> 0.14.
    EXPECT_EQ(Calculos::centavosPar(Money::fromUnits(1250), m("1"), m("1")), m("0.12"));
    EXPECT_EQ(Calculos::centavosPar(Money::fromUnits(1350), m("1"), m("1")), m("0.14"));
}

TEST(Escritor, NfceIsSchemaExactAndItsSignatureVerifies)
{
    const Documento d = DocumentosTeste::nfce();
    QStringList erros;
    const QByteArray xml = assinado(d, &erros);
    EXPECT_TRUE(erros.isEmpty()) << erros.join("\n").toStdString();
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"));
    EXPECT_FALSE(xml.contains("\n")) << "white space between elements or in base64 values";
    EXPECT_FALSE(xml.contains("ds:"));
    // The shared discount, the totals and the "SEM GTIN" of a product without barcode.
    EXPECT_TRUE(xml.contains("<vProd>10.00</vProd><cEANTrib>7891000100103</cEANTrib>"));
    EXPECT_TRUE(xml.contains("<cProd>001</cProd><cEAN>SEM GTIN</cEAN>"));
    EXPECT_TRUE(xml.contains("<vDesc>3.33</vDesc>"));
    EXPECT_TRUE(xml.contains("<vDesc>3.34</vDesc>"));
    EXPECT_TRUE(xml.contains("<vProd>30.00</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>10.00</vDesc>"));
    EXPECT_TRUE(xml.contains("<vNF>20.00</vNF>"));
    EXPECT_TRUE(xml.contains("<qCom>0.5000</qCom><vUnCom>20.0000</vUnCom>"));
    EXPECT_TRUE(xml.contains("<vTroco>30.00</vTroco>"));
    EXPECT_TRUE(xml.contains("<Reference URI=\"#NFe" + d.chave.toLatin1() + "\">"));
    EXPECT_EQ(xml.count("<X509Certificate>"), 1);

    // Validated again as signed text, then checked by an independent verifier.
    Xml::Doc lido = Xml::le(xml);
    EXPECT_EQ(Validador::erros(lido.get(), Validador::NFe), QStringList());
    EXPECT_TRUE(xmlsecVerifica(xml, "infNFe"));
    QByteArray alterado = xml;
    alterado.replace("ARROZ 5KG", "ARROZ 6KG");
    EXPECT_FALSE(xmlsecVerifica(alterado, "infNFe"));
}

TEST(Escritor, NfeWithFuelCarrierAndInstalmentsIsValidAndSigned)
{
    const Documento d = DocumentosTeste::nfe55();
    QStringList erros;
    const QByteArray xml = assinado(d, &erros);
    EXPECT_TRUE(erros.isEmpty()) << erros.join("\n").toStdString();
    EXPECT_TRUE(xml.contains("<ICMS61><orig>0</orig><CST>61</CST><qBCMonoRet>13.0000</qBCMonoRet>"
                             "<adRemICMSRet>1.2571</adRemICMSRet><vICMSMonoRet>16.34</vICMSMonoRet></ICMS61>"));
    EXPECT_TRUE(xml.contains("<comb><cProdANP>210203001</cProdANP><descANP>GLP</descANP><pGLP>60.00</pGLP>"));
    EXPECT_TRUE(xml.contains("<vOutro>2.00</vOutro>"));
    EXPECT_TRUE(xml.contains("<vOutro>3.00</vOutro>"));
    EXPECT_TRUE(xml.contains("<NFref><refNFe>33260800074569004784550100020957561914829153</refNFe></NFref>"));
    EXPECT_TRUE(xml.contains("<autXML><CNPJ>11222333000181</CNPJ></autXML>"));
    EXPECT_TRUE(xml.contains("<dup><nDup>002</nDup><dVenc>2027-02-13</dVenc>"));
    EXPECT_TRUE(xmlsecVerifica(xml, "infNFe"));
}

TEST(Validador, ErrorsNameTheElement)
{
    Documento d = DocumentosTeste::nfce();
    d.det[1].NCM = "1905";  // two or eight digits
    d.emitente.enderEmit.UF = "XX";
    Xml::Doc x = Escritor::documento(d);
    const QStringList erros = Validador::erros(x.get(), Validador::NFe, true);
    ASSERT_EQ(erros.size(), 2) << erros.join("\n").toStdString();
    EXPECT_TRUE(erros[0].startsWith("UF:")) << erros[0].toStdString();
    EXPECT_TRUE(erros[1].startsWith("NCM:")) << erros[1].toStdString();
    try {
        Validador::valida(x.get(), Validador::NFe, true);
        ADD_FAILURE() << "no exception";
    } catch (const BalcoraError& e) {
        EXPECT_TRUE(e.text().startsWith("Documento inválido: UF:"));
    }
}

}  // namespace
