#include "fiscal/CertificadosTeste.h"
#include "fiscal/DocumentosTeste.h"
#include "common/Errors.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/Calculos.h"
#include "fiscal/nfe/ChaveAcesso.h"
#include "fiscal/nfe/Escritor.h"
#include "fiscal/nfe/Eventos.h"
#include "fiscal/nfe/Ibscbs.h"
#include "fiscal/nfe/Leitor.h"
#include "fiscal/nfe/Padroes.h"
#include "fiscal/nfe/Preparo.h"
#include "fiscal/nfe/Regras.h"
#include "common/Clock.h"
#include "common/IniFile.h"
#include "fiscal/nfe/QrCode.h"
#include "fiscal/nfe/Validador.h"

#include <QTimeZone>

#include <QDir>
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
    if (qEnvironmentVariableIsSet("XMLSEC_DEBUG"))
        qWarning("%s\n%s", p.readAllStandardError().constData(), xml.constData());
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
    // Remainders 0 and 1 give the digit 0, remainder 2 gives 9 (sums worked out apart).
    EXPECT_EQ(ChaveAcesso::digito("3526121234567800019565001000000123112345604"), 0);  // remainder 0
    EXPECT_EQ(ChaveAcesso::digito("3526121234567800019565001000000123112345613"), 0);  // remainder 1
    EXPECT_EQ(ChaveAcesso::digito("3526121234567800019565001000000123112345605"), 9);  // remainder 2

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
    // A given cNF equal to the number or a run of digits is refused.
    d.emitente.CNPJ = "12345678000195";
    for (const char* cnf : {"00000123", "01234567", "98765432", "55555555"}) {
        d.ide.cNF = cnf;
        EXPECT_THROW(ChaveAcesso::gera(d), BalcoraError) << cnf;
    }

    // An alphanumeric CNPJ goes into the key as it stands; its letters count their code minus 48
    // in the check digit (sum worked out apart: remainder 10, digit 1).
    d.ide.cNF = "31415926";
    d.emitente.CNPJ = "12ABC34501DE35";
    ChaveAcesso::gera(d);
    EXPECT_EQ(d.chave, "35261212ABC34501DE3565001000000123131415926" "1");
    EXPECT_TRUE(ChaveAcesso::valida(d.chave));
    for (const char* cnpj : {"12abc34501de35", "12ABC34501DEXX", "12ABC34501DE3"}) {
        d.emitente.CNPJ = cnpj;
        EXPECT_THROW(ChaveAcesso::gera(d), BalcoraError) << cnpj;
    }
    // Letters are allowed in the CNPJ's first twelve places only.
    EXPECT_FALSE(ChaveAcesso::valida("35261212ABC34501DE35650010000001231314159A61"));
    EXPECT_FALSE(ChaveAcesso::valida("3526A212ABC34501DE35650010000001231314159261"));
}

TEST(Calculos, SharingOfDiscountSurchargeAndFuel)
{
    struct Caso {
        const char* nome;
        QList<Money> obtido, esperado;
    } casos[] = {
        {"discount over three", Calculos::rateiaDesconto(m("10"), {m("10"), m("10"), m("10")}), {m("3.33"), m("3.33"), m("3.34")}},
        {"discount, one item", Calculos::rateiaDesconto(m("7.77"), {m("30")}), {m("7.77")}},
        {"discount, uneven", Calculos::rateiaDesconto(m("1"), {m("12.50"), m("12.50"), m("75")}), {m("0.12"), m("0.13"), m("0.75")}},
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

    // The same sale with a surcharge of 10.00 in place of the discount: 3.00, 3.00 and 4.00.
    Documento comAcrescimo = d;
    const QList<Money> acrescimos = Calculos::rateiaAcrescimo(m("10"), 3);
    for (int k = 0; k < 3; ++k) {
        comAcrescimo.det[k].vDesc = {};
        comAcrescimo.det[k].vOutro = acrescimos[k];
    }
    comAcrescimo.total = Calculos::totaliza(comAcrescimo);
    comAcrescimo.pag[0].vPag = m("40");
    comAcrescimo.vTroco = {};
    Xml::Doc xa = Escritor::documento(comAcrescimo);
    EXPECT_EQ(Validador::erros(xa.get(), Validador::NFe, true), QStringList());
    const QByteArray textoAcrescimo = Xml::texto(xa.get());
    EXPECT_EQ(textoAcrescimo.count("<vOutro>3.00</vOutro>"), 2);
    EXPECT_EQ(textoAcrescimo.count("<vOutro>4.00</vOutro>"), 1);
    EXPECT_TRUE(textoAcrescimo.contains("<vIPIDevol>0.00</vIPIDevol><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vOutro>10.00</vOutro>"
                                        "<vNF>40.00</vNF>"));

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

TEST(Escritor, EveryIcmsAndPisCofinsCodeWritesAValidGroup)
{
    struct Caso {
        const char *cst, *csosn, *pisCst, *grupo;
        bool valores;
    } casos[] = {
        {"", "101", "99", "<ICMSSN101><orig>0</orig><CSOSN>101</CSOSN><pCredSN>1.25</pCredSN>", true},
        {"", "103", "49", "<ICMSSN102><orig>0</orig><CSOSN>103</CSOSN></ICMSSN102>", false},
        {"", "300", "07", "<ICMSSN102><orig>0</orig><CSOSN>300</CSOSN></ICMSSN102>", false},
        {"", "400", "08", "<ICMSSN102><orig>0</orig><CSOSN>400</CSOSN></ICMSSN102>", false},
        {"", "500", "99", "<ICMSSN500><orig>0</orig><CSOSN>500</CSOSN></ICMSSN500>", false},
        {"", "900", "99", "<ICMSSN900><orig>0</orig><CSOSN>900</CSOSN></ICMSSN900>", false},
        {"", "900", "99", "<ICMSSN900><orig>0</orig><CSOSN>900</CSOSN><modBC>3</modBC><vBC>10.00</vBC>", true},
        {"40", "", "01", "<ICMS40><orig>0</orig><CST>40</CST></ICMS40>", true},
        {"41", "", "03", "<ICMS40><orig>0</orig><CST>41</CST></ICMS40>", true},
        {"50", "", "02", "<ICMS40><orig>0</orig><CST>50</CST></ICMS40>", true},
        {"60", "", "04", "<ICMS60><orig>0</orig><CST>60</CST></ICMS60>", false},
    };
    for (const auto& c : casos) {
        Documento d = DocumentosTeste::nfce();
        Item& i = d.det[0];
        i.ICMS = {};
        i.ICMS.CST = c.cst;
        i.ICMS.CSOSN = c.csosn;
        if (c.valores) {
            i.ICMS.vBC = i.vProd;
            i.ICMS.pICMS = m("18");
            i.ICMS.vICMS = m("1.80");
            i.ICMS.pCredSN = m("1.25");
            i.ICMS.vCredICMSSN = m("0.13");
        }
        i.PIS = i.COFINS = {c.pisCst, i.vProd, m("1.65"), m("0.17"), m("1"), m("0.50")};
        Xml::Doc x = Escritor::documento(d);
        const QByteArray xml = Xml::texto(x.get());
        EXPECT_EQ(Validador::erros(x.get(), Validador::NFe, true), QStringList()) << c.grupo;
        EXPECT_TRUE(xml.contains(c.grupo)) << c.grupo;
    }
    Documento d = DocumentosTeste::nfce();
    d.det[0].ICMS.CSOSN = "999";
    EXPECT_THROW(Escritor::documento(d), BalcoraError);
    d.det[0].ICMS.CSOSN.clear();
    d.det[0].ICMS.CST = "";
    EXPECT_THROW(Escritor::documento(d), BalcoraError);
}

// IPI of the oil item in each form of the layout, the gas item with a code of no tax (IPINT): the
// group sits between ICMS and PIS, the schema takes it, vIPI reaches ICMSTot and vNF, the rules
// find nothing to say and the reader gives back the same group.
TEST(Escritor, IpiGroupsOfAnNfeAreValidTotalledAndReadBack)
{
    const auto ipi = [](const char* cst, const char* vBC, const char* pIPI) {
        Ipi g;
        g.CST = cst;
        g.vBC = Money::fromDb(vBC);
        g.pIPI = Money::fromDb(pIPI);
        return g;
    };
    Ipi porUnidade;
    porUnidade.CNPJProd = "11222333000181";
    porUnidade.cSelo = "9729-11";
    porUnidade.qSelo = "12";
    porUnidade.CST = "99";
    porUnidade.porUnidade = true;
    porUnidade.qUnid = m("12");
    porUnidade.vUnid = m("0.4125");
    Ipi naoTributado;
    naoTributado.CST = "53";
    naoTributado.cEnq = "301";
    struct Caso {
        const char* nome;
        Ipi ipi;
        Money vIPI;
        QByteArray grupo;
    } casos[] = {
        {"rate", ipi("50", "89.99", "6.5"), m("5.85"),
         "<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>89.99</vBC><pIPI>6.50</pIPI><vIPI>5.85</vIPI></IPITrib></IPI>"},
        {"rate of three places", ipi("50", "89.99", "3.125"), m("2.81"), "<pIPI>3.125</pIPI><vIPI>2.81</vIPI>"},
        {"by unit, with producer and stamp", porUnidade, m("4.95"),
         "<IPI><CNPJProd>11222333000181</CNPJProd><cSelo>9729-11</cSelo><qSelo>12</qSelo><cEnq>999</cEnq><IPITrib><CST>99</CST>"
         "<qUnid>12.0000</qUnid><vUnid>0.4125</vUnid><vIPI>4.95</vIPI></IPITrib></IPI>"},
        {"no tax", naoTributado, m("0"), "<IPI><cEnq>301</cEnq><IPINT><CST>53</CST></IPINT></IPI>"},
    };
    const FixedClock relogio(QDateTime(QDate(2026, 12, 15), QTime(9, 1), QTimeZone(-3 * 3600)));
    Regras::Parametros regras;
    regras.relogio = &relogio;
    const Money semIpi = DocumentosTeste::nfe55().total.vNF;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Documento d = DocumentosTeste::nfe55();
        d.det[0].IPI = c.ipi;
        d.det[0].IPI->vIPI = Calculos::vIPI(c.ipi);
        EXPECT_EQ(d.det[0].IPI->vIPI, c.vIPI);
        d.det[1].IPI = naoTributado;
        DocumentosTeste::fechaNfe(d);
        EXPECT_EQ(d.total.vIPI, c.vIPI);
        EXPECT_EQ(d.total.vNF, semIpi + c.vIPI);
        EXPECT_EQ(DocumentosTeste::descreve(Regras::verifica(d, regras)), "");

        Xml::Doc x = Escritor::documento(d);
        EXPECT_EQ(Validador::erros(x.get(), Validador::NFe, true), QStringList());
        const QByteArray xml = Xml::texto(x.get());
        EXPECT_TRUE(xml.contains(c.grupo)) << xml.constData();
        EXPECT_EQ(xml.count("</ICMS><IPI>"), 2);
        EXPECT_EQ(xml.count("</IPI><PIS>"), 2);
        EXPECT_TRUE(xml.contains("<vII>0.00</vII><vIPI>" + Escritor::decimal(c.vIPI, 2).toLatin1() + "</vIPI>"));

        const Documento lido = Leitor::le(xml).doc;
        EXPECT_EQ(lido.det[0].IPI, d.det[0].IPI);
        EXPECT_EQ(lido.det[1].IPI, naoTributado);
        EXPECT_EQ(lido.total.vIPI, c.vIPI);
        EXPECT_EQ(lido.total.vNF, d.total.vNF);
    }

    // An NFC-e never carries the group, nor its amount in the totals; a code of no group is refused.
    Documento nfce = DocumentosTeste::nfce();
    nfce.det[0].IPI = casos[0].ipi;
    nfce.det[0].IPI->vIPI = m("0.65");
    nfce.total = Calculos::totaliza(nfce);
    EXPECT_EQ(nfce.total.vIPI, Money());
    Xml::Doc x = Escritor::documento(nfce);
    EXPECT_EQ(Validador::erros(x.get(), Validador::NFe, true), QStringList());
    EXPECT_FALSE(Xml::texto(x.get()).contains("<IPI>"));
    Documento errado = DocumentosTeste::nfe55();
    errado.det[0].IPI = ipi("40", "89.99", "5");
    EXPECT_THROW(Escritor::documento(errado), BalcoraError);
}

TEST(Escritor, TextsKeepToTheCharactersTheLayoutAdmits)
{
    struct Caso {
        QString entrada, saida;
    } casos[] = {
        {"CAFÉ \u2013 500G \u201cPREMIUM\u201d", "CAFÉ - 500G \"PREMIUM\""},
        {"  PÃO\nFRANCÊS\t KG  ", "PÃO FRANCÊS KG"},
        {"D\u2019ÁGUA\u2026", "D'ÁGUA..."},
        {"ÔMEGA \u2153 \U0001F600 \u0160", "ÔMEGA 1/3 S"},
        {"\u00a0ESPAÇO\u00a0", "ESPAÇO"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(Xml::limpa(c.entrada), c.saida) << c.entrada.toStdString();
    Documento d = DocumentosTeste::nfce();
    d.det[1].xProd = "CAFÉ \u2013 500G \u201cPREMIUM\u201d \U0001F600";
    Xml::Doc x = Escritor::documento(d);
    EXPECT_EQ(Validador::erros(x.get(), Validador::NFe, true), QStringList());
}

TEST(Padroes, SoftwareHouseFromTheSettingsAndPisCofinsPerRegime)
{
    QTemporaryDir dir;
    IniFile conf(dir.filePath("balcora.conf"));
    EXPECT_FALSE(Padroes::responsavelTecnico(conf).has_value());
    conf.writeString("responsavel_tecnico", "cnpj", "11.222.333/0001-81");
    conf.writeString("responsavel_tecnico", "contato", "Suporte Balcora");
    conf.writeString("responsavel_tecnico", "email", "suporte@balcora.test");
    conf.writeString("responsavel_tecnico", "fone", "(11) 3333-0000");
    const auto r = Padroes::responsavelTecnico(IniFile(dir.filePath("balcora.conf")));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->CNPJ, "11222333000181");
    EXPECT_EQ(r->fone, "1133330000");

    // Both regimes' defaults give valid documents.
    for (int crt : {1, 3}) {
        Documento d = DocumentosTeste::nfce();
        d.emitente.CRT = crt;
        d.infRespTec = r;
        for (Item& i : d.det)
            i.PIS = i.COFINS = Padroes::pisCofins(crt);
        Xml::Doc x = Escritor::documento(d);
        EXPECT_EQ(Validador::erros(x.get(), Validador::NFe, true), QStringList()) << crt;
        EXPECT_TRUE(Xml::texto(x.get()).contains(crt == 1 ? "<PISOutr><CST>49</CST><vBC>0.00</vBC><pPIS>0.00</pPIS><vPIS>0.00</vPIS>"
                                                           : "<COFINSOutr><CST>99</CST>"));
    }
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


// An authority's answer around `elemento`, as a test double of what comes back.
Xml::Doc resposta(const QByteArray& corpo)
{
    return Xml::le("<retorno xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + corpo + "</retorno>");
}

certificados::Certificado certificado()
{
    return certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
}

// The fixed NFC-e of the QR code examples: cNF 00001234, normal or offline emission.
Documento nfceFixa(int tpEmis)
{
    Documento d = DocumentosTeste::nfce();
    d.ide.cNF = "00001234";
    DocumentosTeste::emissao(d, tpEmis);
    ChaveAcesso::gera(d);
    return d;
}

TEST(QrCode, Version2And3Strings)
{
    const QString csc = "CSC0123456789ABCDEF";
    const Documento online = nfceFixa(1);
    ASSERT_EQ(online.chave, "35261212345678000195650010000001231000012349");
    EXPECT_EQ(QrCode::versao2(online, {}, "000001", csc),
              "35261212345678000195650010000001231000012349|2|2|1|AA8FFB6D70DA708DEA28E0B86F79059BC49A6964");
    EXPECT_EQ(QrCode::versao3(online, nullptr), "35261212345678000195650010000001231000012349|3|2");

    const Documento offline = nfceFixa(9);
    ASSERT_EQ(offline.chave, "35261212345678000195650010000001239000012344");
    EXPECT_EQ(QrCode::versao2(offline, "qK9dXgVt1p0Wm5rCz3yN2a8bE4s=", "1", csc),
              "35261212345678000195650010000001239000012344|2|2|15|20.00|"
              "714B396458675674317030576D3572437A33794E326138624534733D|1|77E5343434FC3048F0228C2418456BB8A6266543");
    EXPECT_THROW(QrCode::versao2(online, {}, "1", ""), BalcoraError);
    EXPECT_THROW(QrCode::versao3(offline, nullptr), BalcoraError);

    // Version 3 offline: the parameters signed with the certificate; checked with openssl.
    const auto cert = certificado();
    const QString v3 = QrCode::versao3(offline, &cert);
    const QString parametros = "35261212345678000195650010000001239000012344|3|2|15|20.00|2|12345678909";
    ASSERT_TRUE(v3.startsWith(parametros + "|")) << v3.toStdString();
    QTemporaryDir dir;
    QFile dados(dir.filePath("p.txt")), assinatura(dir.filePath("p.sig"));
    dados.open(QIODevice::WriteOnly);
    dados.write(parametros.toUtf8());
    dados.close();
    assinatura.open(QIODevice::WriteOnly);
    assinatura.write(QByteArray::fromBase64(v3.mid(parametros.size() + 1).toLatin1()));
    assinatura.close();
    QProcess chave;
    chave.start("openssl", {"x509", "-in", CertificadosTeste::arquivos().cert, "-pubkey", "-noout"});
    chave.waitForFinished();
    QFile pub(dir.filePath("pub.pem"));
    pub.open(QIODevice::WriteOnly);
    pub.write(chave.readAllStandardOutput());
    pub.close();
    QProcess verifica;
    verifica.start("openssl", {"dgst", "-sha1", "-verify", pub.fileName(), "-signature", assinatura.fileName(), dados.fileName()});
    verifica.waitForFinished();
    EXPECT_EQ(verifica.exitCode(), 0) << verifica.readAllStandardError().toStdString();

    const auto sp = QrCode::enderecos("SP", 2);
    ASSERT_TRUE(sp.has_value());
    EXPECT_EQ(QrCode::texto(*sp, "X"), "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=X");
    EXPECT_FALSE(QrCode::enderecos("XX", 1).has_value());
}

TEST(QrCode, OfflineNfceWithItsQrCodeValidatesAndKeepsItsSignature)
{
    const Documento d = nfceFixa(9);
    Xml::Doc x = Escritor::documento(d);
    const auto cert = certificado();
    Assinador(cert).assina(x.get(), "infNFe");
    const QByteArray digest = Assinador::digestValue(x.get());
    ASSERT_EQ(digest.size(), 20);
    const auto sp = QrCode::enderecos("SP", d.ide.tpAmb);
    ASSERT_TRUE(sp);
    const QString qr = QrCode::texto(*sp, QrCode::versao2(d, digest.toBase64(), "1", "CSC0123456789ABCDEF"));
    QrCode::insere(x.get(), qr, sp->urlChave);
    EXPECT_EQ(Validador::erros(x.get(), Validador::NFe), QStringList());
    const QByteArray xml = Xml::texto(x.get());
    EXPECT_TRUE(xml.contains("</infNFe><infNFeSupl><qrCode>https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" +
                             d.chave.toLatin1() + "|2|2|15|20.00|"));
    EXPECT_TRUE(xml.contains("<urlChave>https://www.homologacao.nfce.fazenda.sp.gov.br/consulta</urlChave></infNFeSupl><Signature"));
    EXPECT_TRUE(xml.contains("<dhCont>2026-12-15T10:30:00-03:00</dhCont><xJust>Servidor da SEFAZ fora do ar</xJust>"));
    EXPECT_TRUE(xmlsecVerifica(xml, "infNFe"));
}

TEST(Preparo, DocumentsReadyToSendAndAWrongFieldStopsBeforeSigning)
{
    const auto cert = certificado();
    const Assinador assinador(cert);
    auto sp = *QrCode::enderecos("SP", 2);
    const FixedClock relogio(QDateTime(QDate(2026, 12, 15), QTime(10, 31), QTimeZone(-3 * 3600)));
    Regras::Parametros regras;
    regras.relogio = &relogio;
    for (int versao : {2, 3}) {
        sp.versao = versao;
        Documento d = nfceFixa(9);
        Xml::Doc x = Preparo::prepara(d, assinador, Preparo::Nfce{sp, "1", "CSC0123456789ABCDEF", &cert}, regras);
        const QByteArray xml = Xml::texto(x.get());
        EXPECT_TRUE(xml.contains("?p=" + d.chave.toLatin1() + "|" + QByteArray::number(versao) + "|2|15|20.00|")) << versao;
        EXPECT_TRUE(xmlsecVerifica(xml, "infNFe")) << versao;
    }
    Documento nfe = DocumentosTeste::nfe55();
    EXPECT_NO_THROW(Preparo::prepara(nfe, assinador, std::nullopt, regras));
    Documento semQr = DocumentosTeste::nfce();
    EXPECT_THROW(Preparo::prepara(semQr, assinador, std::nullopt, regras), BalcoraError);
    // A field no rule covers is named by the schema check.
    Documento errado = DocumentosTeste::nfce();
    errado.det[0].uCom.clear();
    try {
        Preparo::prepara(errado, assinador, Preparo::Nfce{sp, "1", "CSC", &cert}, regras);
        ADD_FAILURE() << "an empty unit was prepared";
    } catch (const BalcoraError& e) {
        EXPECT_TRUE(e.text().startsWith("Documento inválido: uCom:")) << e.text().toStdString();
    }
}

TEST(Eventos, CancellationCorrectionAndDisablingAreSignedAndValid)
{
    const auto cert = certificado();
    const Assinador assinador(cert);
    Eventos::Evento e;
    e.CNPJ = CertificadosTeste::CNPJ;
    e.chNFe = "35261212345678000195650010000001231000012349";
    e.dhEvento = QDateTime(QDate(2026, 12, 15), QTime(11, 0), QTimeZone(-3 * 3600));

    Xml::Doc canc = Eventos::cancelamento(e, "135260000012345", "Venda cancelada a pedido do cliente", assinador);
    const QByteArray xmlCanc = Xml::texto(canc.get());
    EXPECT_TRUE(xmlCanc.contains("<infEvento Id=\"ID11011135261212345678000195650010000001231000012349" "01\">"));
    EXPECT_TRUE(xmlCanc.contains("<descEvento>Cancelamento</descEvento><nProt>135260000012345</nProt>"));
    EXPECT_TRUE(xmlsecVerifica(xmlCanc, "infEvento"));
    Xml::Doc lote = Eventos::lote("1", canc.get(), Validador::EnvioCancelamento);
    const QByteArray xmlLote = Xml::texto(lote.get());
    EXPECT_TRUE(xmlLote.contains("<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>1</idLote><evento"));
    EXPECT_TRUE(xmlsecVerifica(xmlLote, "infEvento"));  // the batch carries the event as signed

    e.nSeqEvento = 2;
    e.chNFe = DocumentosTeste::nfe55().chave;  // the correction letter exists for the NF-e only
    Xml::Doc cce = Eventos::cartaCorrecao(e, "Endereco do destinatario: Rua das Flores, 100", assinador);
    const QByteArray xmlCce = Xml::texto(cce.get());
    EXPECT_TRUE(xmlCce.contains(QByteArray("<xCondUso>") + Eventos::CondicaoDeUsoCCe + "</xCondUso>"));
    EXPECT_TRUE(xmlCce.contains("Id=\"ID110110" + e.chNFe.toLatin1() + "02\""));
    EXPECT_TRUE(xmlsecVerifica(xmlCce, "infEvento"));
    EXPECT_NO_THROW(Eventos::lote("2", cce.get(), Validador::EnvioCCe));

    Eventos::Inutilizacao i;
    i.ano = 2026;
    i.CNPJ = CertificadosTeste::CNPJ;
    i.nNFIni = 124;
    i.nNFFin = 130;
    i.xJust = "Numeracao pulada por falha no sistema";
    Xml::Doc inut = Eventos::inutilizacao(i, assinador);
    const QByteArray xmlInut = Xml::texto(inut.get());
    EXPECT_TRUE(xmlInut.contains("<infInut Id=\"ID" "35" "26" "12345678000195" "65" "001" "000000124" "000000130\">"
                                 "<tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ>"));
    EXPECT_TRUE(xmlsecVerifica(xmlInut, "infInut"));

    Xml::Doc retInut = resposta("<retInutNFe versao=\"4.00\"><infInut><tpAmb>2</tpAmb><verAplic>SP</verAplic><cStat>102</cStat>"
                                "<xMotivo>Inutilizacao de numero homologado</xMotivo><cUF>35</cUF><ano>26</ano>"
                                "<CNPJ>12345678000195</CNPJ><mod>65</mod><serie>1</serie><nNFIni>124</nNFIni><nNFFin>130</nNFFin>"
                                "<dhRecbto>2026-12-15T11:05:00-03:00</dhRecbto><nProt>135260000200000</nProt></infInut></retInutNFe>");
    Xml::Doc procInut = Eventos::procInutilizacao(inut.get(), retInut.get());
    EXPECT_TRUE(xmlsecVerifica(Xml::texto(procInut.get()), "infInut"));

    // Refusals before anything is signed.
    EXPECT_THROW(Eventos::cancelamento(e, "135260000012345", "curta", assinador), BalcoraError);
    i.nNFFin = 100;
    EXPECT_THROW(Eventos::inutilizacao(i, assinador), BalcoraError);
}

TEST(Leitor, ReadsBackAPurchaseNfeProcAndTheStoredForms)
{
    Documento d = DocumentosTeste::nfe55();
    Xml::Doc x = Escritor::documento(d);
    const auto cert = certificado();
    Assinador(cert).assina(x.get(), "infNFe");
    Xml::Doc prot = resposta("<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><chNFe>" +
                             d.chave.toLatin1() +
                             "</chNFe><dhRecbto>2026-12-15T09:00:05-03:00</dhRecbto><nProt>135260000099999</nProt>"
                             "<digVal>" + Assinador::digestValue(x.get()).toBase64() +
                             "</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>");
    Xml::Doc proc = Eventos::nfeProc(x.get(), prot.get());
    const QByteArray xml = Xml::texto(proc.get());
    EXPECT_TRUE(xmlsecVerifica(xml, "infNFe"));

    const NotaLida n = Leitor::le(xml);
    EXPECT_EQ(n.doc.chave, d.chave);
    EXPECT_EQ(n.nProt, "135260000099999");
    EXPECT_TRUE(n.autorizada());
    EXPECT_EQ(n.doc.ide.nNF, 4521);
    EXPECT_EQ(n.doc.ide.mod, 55);
    EXPECT_EQ(n.doc.ide.dhEmi, d.ide.dhEmi);
    EXPECT_EQ(n.doc.emitente.CNPJ, "12345678000195");
    EXPECT_EQ(n.doc.emitente.enderEmit.xMun, "SAO PAULO");
    ASSERT_EQ(n.doc.det.size(), 2);
    EXPECT_EQ(n.doc.det[0].xProd, "OLEO DE SOJA 900ML");
    EXPECT_EQ(n.doc.det[0].qCom, m("12"));
    EXPECT_EQ(n.doc.det[0].vUnCom, m("7.4990"));
    EXPECT_EQ(n.doc.det[0].vProd, m("89.99"));
    // The IBS and CBS groups read back as written (the rules find nothing to say about them).
    ASSERT_TRUE(n.doc.det[0].IBSCBS.has_value());
    EXPECT_EQ(n.doc.det[0].IBSCBS->cClassTrib, "000001");
    EXPECT_EQ(n.doc.det[0].IBSCBS->vBC, d.det[0].IBSCBS->vBC);
    EXPECT_EQ(n.doc.det[0].IBSCBS->pCBS, m("0.9"));
    EXPECT_EQ(n.doc.det[0].IBSCBS->vCBS, d.det[0].IBSCBS->vCBS);
    EXPECT_EQ(n.doc.det[1].IBSCBS->vIBSUF, d.det[1].IBSCBS->vIBSUF);
    EXPECT_EQ(n.doc.det[1].vItem, d.det[1].vItem);
    ASSERT_TRUE(n.doc.total.IBSCBSTot.has_value());
    EXPECT_EQ(n.doc.total.IBSCBSTot->vIBS, d.total.IBSCBSTot->vIBS);
    EXPECT_EQ(n.doc.total.IBSCBSTot->vCBS, d.total.IBSCBSTot->vCBS);
    EXPECT_EQ(n.doc.total.vNFTot, d.total.vNF);
    EXPECT_EQ(n.doc.det[1].NCM, "27111910");
    EXPECT_EQ(n.doc.det[1].CFOP, "5656");
    EXPECT_EQ(n.doc.det[1].ICMS.CST, "61");
    EXPECT_EQ(n.doc.total.vNF, d.total.vNF);

    // A bare NFe reads the same, without protocol.
    const NotaLida semProt = Leitor::le(Xml::texto(x.get()));
    EXPECT_TRUE(semProt.nProt.isEmpty());
    EXPECT_EQ(semProt.doc.det.size(), 2);

    // The event and disabling stored forms.
    Eventos::Evento e;
    e.CNPJ = CertificadosTeste::CNPJ;
    e.chNFe = d.chave;
    e.dhEvento = QDateTime(QDate(2026, 12, 15), QTime(11, 0), QTimeZone(-3 * 3600));
    const Assinador assinador(cert);
    Xml::Doc canc = Eventos::cancelamento(e, "135260000099999", "Venda cancelada a pedido do cliente", assinador);
    Xml::Doc ret = resposta("<retEvento versao=\"1.00\"><infEvento><tpAmb>2</tpAmb><verAplic>SP</verAplic><cOrgao>35</cOrgao>"
                            "<cStat>135</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>" +
                            d.chave.toLatin1() + "</chNFe><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento>"
                            "<dhRegEvento>2026-12-15T11:00:03-03:00</dhRegEvento><nProt>135260000100000</nProt>"
                            "</infEvento></retEvento>");
    Xml::Doc procCanc = Eventos::procEvento(canc.get(), ret.get());
    EXPECT_TRUE(xmlsecVerifica(Xml::texto(procCanc.get()), "infEvento"));
    EXPECT_THROW(Eventos::procEvento(canc.get(), prot.get()), BalcoraError);
}

TEST(Leitor, RefusesWhatIsNotAnNfe)
{
    QByteArray grande = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe>";
    grande += QByteArray(Xml::TamanhoMaximo, ' ');
    const QByteArray risos =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\"><!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
        "]><NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe><ide><natOp>&lol4;</natOp></ide></infNFe></NFe>";
    const QByteArray externa =
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
        "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe><ide><natOp>&e;</natOp></ide></infNFe></NFe>";
    struct Caso {
        const char* nome;
        QByteArray xml;
        const char* inicio;
    } casos[] = {
        {"empty", "", "Arquivo XML vazio"},
        {"not XML", "%PDF-1.4 not a document", "O arquivo não é um XML válido"},
        {"truncated", "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe1\"><ide>", "O arquivo não é um XML válido"},
        {"too large", grande, "Arquivo XML muito grande"},
        {"entity expansion", risos, "O arquivo não é um XML válido"},
        {"external entity", externa, "O arquivo não é um XML válido: declaração de tipo"},
        {"other root", "<CFe><infCFe/></CFe>", "O arquivo não é uma NF-e: o elemento principal é <CFe>"},
        {"no namespace", "<NFe><infNFe/></NFe>", "O arquivo não é uma NF-e: namespace"},
        {"no groups", "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe/></NFe>", "NF-e incompleta"},
    };
    for (const auto& c : casos) {
        try {
            Leitor::le(c.xml);
            ADD_FAILURE() << c.nome << ": accepted";
        } catch (const BalcoraError& e) {
            EXPECT_TRUE(e.text().startsWith(QString::fromUtf8(c.inicio))) << c.nome << ": " << e.text().toStdString();
            EXPECT_FALSE(e.text().contains("root:")) << c.nome;
        }
    }
}

TEST(Certificados, ListsOpensAndRefuses)
{
    const auto& a = CertificadosTeste::arquivos();
    // Current and legacy encryption open with the password; a wrong password says so.
    for (const QString& arquivo : {a.pfx, a.pfxLegado}) {
        const auto c = certificados::Certificado::abre(arquivo, "1234");
        EXPECT_EQ(c.info().cnpj, "12345678000195") << arquivo.toStdString();
        EXPECT_EQ(c.info().titular, "MERCEARIA BOA VISTA LTDA");
        EXPECT_EQ(c.info().emissor, "AC TESTE BALCORA");
        EXPECT_FALSE(c.info().numeroSerie.isEmpty());
        EXPECT_GT(c.info().validoAte, QDateTime::currentDateTimeUtc().addDays(300));
    }
    try {
        certificados::Certificado::abre(a.pfx, "errada");
        ADD_FAILURE() << "wrong password accepted";
    } catch (const BalcoraError& e) {
        EXPECT_TRUE(e.text().startsWith("Senha do certificado incorreta"));
    }
    // The CNPJ only in the subject's common name.
    const auto outra = certificados::Certificado::abre(a.pfxSujeito, "abcd");
    EXPECT_EQ(outra.info().cnpj, "98765432000198");
    EXPECT_EQ(outra.info().titular, "OUTRA EMPRESA SA");

    // Refusals: expired, not yet valid, another company's root; a branch of the same company passes.
    const auto c = certificados::Certificado::abre(a.pfx, "1234");
    const QDateTime agora = QDateTime::currentDateTimeUtc();
    EXPECT_NO_THROW(c.verifica("12.345.678/0002-76", agora));
    try {
        c.verifica(CertificadosTeste::CNPJ, agora.addYears(2));
        ADD_FAILURE() << "expired accepted";
    } catch (const BalcoraError& e) {
        EXPECT_TRUE(e.text().startsWith("O certificado digital está vencido desde "));
    }
    EXPECT_THROW(c.verifica(CertificadosTeste::CNPJ, agora.addYears(-1)), BalcoraError);
    try {
        c.verifica("98765432000198", agora);
        ADD_FAILURE() << "other company accepted";
    } catch (const BalcoraError& e) {
        EXPECT_EQ(e.text(), "O certificado digital é do CNPJ 12345678000195, que não pertence ao emitente 98765432000198");
    }

    // Imported into the folder, listed without the password.
    QTemporaryDir pasta;
    const auto info = certificados::importa(a.pfxLegado, "1234", pasta.path());
    EXPECT_EQ(info.arquivo, "legado.pfx");
    const auto lista = certificados::lista(pasta.path());
    ASSERT_EQ(lista.size(), 1);
    EXPECT_EQ(lista[0].cnpj, "12345678000195");
    EXPECT_EQ(lista[0].numeroSerie, c.info().numeroSerie);
    EXPECT_EQ(QFile::permissions(pasta.filePath("legado.pfx")) & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_THROW(certificados::importa(a.pfx, "errada", pasta.path()), BalcoraError);
    EXPECT_EQ(certificados::lista(pasta.path()).size(), 1);
}

// The shipped IBS/CBS tables, optionally with the CBS rate of 2027-2028 (not yet published) set to
// `cbs2027`, so that a 2027 document can be made at all.
Ibscbs::Tabela tabelaIbscbs(const QString& cbs2027 = {})
{
    const auto le = [](const char* nome) {
        QFile f(QDir(Validador::pastaSchemas()).filePath(QString("../") + nome));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << nome;
        return QString::fromUtf8(f.readAll());
    };
    QString aliquotas = le("ibscbs-aliquotas.csv");
    if (!cbs2027.isEmpty())
        aliquotas.replace("2027-01-01;2028-12-31;;", "2027-01-01;2028-12-31;" + cbs2027 + ";");
    return Ibscbs::Tabela::deTexto(aliquotas, le("ibscbs-obrigatoriedade.csv"));
}

// The NFC-e fixture issued by `crt` on `dia` with every product carrying CST 000 and cClassTrib
// 000001, the groups applied by the table and the totals and key made again.
Documento nfceDe(int crt, const QDate& dia, const Ibscbs::Tabela& t)
{
    Documento d = DocumentosTeste::nfce();
    d.emitente.CRT = crt;
    d.ide.dhEmi = QDateTime(dia, QTime(10, 30), QTimeZone(-3 * 3600));
    for (Item& i : d.det) {
        if (crt == 3) {
            i.ICMS.CSOSN.clear();
            i.ICMS.CST = "40";
        }
        i.PIS = i.COFINS = Padroes::pisCofins(crt);
        i.IBSCBS = IbsCbs{"000", "000001"};
    }
    Ibscbs::aplica(d, t);
    d.total = Calculos::totaliza(d);
    ChaveAcesso::gera(d);
    return d;
}

QList<Regras::Falha> falhasEm(const Documento& d, const Ibscbs::Tabela& t)
{
    const FixedClock relogio(d.ide.dhEmi.addSecs(60));
    Regras::Parametros p;
    p.relogio = &relogio;
    p.ibscbs = &t;
    return Regras::verifica(d, p);
}

TEST(Ibscbs, GroupsByRegimeAndIssueDateValidateAndVerify)
{
    const Ibscbs::Tabela t = tabelaIbscbs("0.90");
    const struct {
        const char* caso;
        int crt;
        QDate dia;
        const char* pIBSUF;  // nullptr: no group
        const char* pIBSMun;
    } casos[] = {
        {"normal regime in 2026", 3, QDate(2026, 12, 15), "0.1000", "0.0000"},
        {"Simples Nacional in 2026", 1, QDate(2026, 12, 15), nullptr, nullptr},
        {"normal regime in 2027", 3, QDate(2027, 3, 10), "0.0500", "0.0500"},
        {"Simples Nacional on 03/01/2027", 1, QDate(2027, 1, 3), nullptr, nullptr},
        {"Simples Nacional on 04/01/2027", 1, QDate(2027, 1, 4), "0.0500", "0.0500"},
        {"MEI on 04/01/2027", 4, QDate(2027, 1, 4), "0.0500", "0.0500"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const Documento d = nfceDe(c.crt, c.dia, t);
        const auto falhas = falhasEm(d, t);
        EXPECT_TRUE(falhas.isEmpty()) << DocumentosTeste::descreve(falhas).toStdString();
        QStringList erros;
        const QByteArray xml = assinado(d, &erros);
        EXPECT_TRUE(erros.isEmpty()) << erros.join("\n").toStdString();
        EXPECT_TRUE(xmlsecVerifica(xml, "infNFe"));
        // IBS and CBS are never added to the total of the note.
        EXPECT_TRUE(xml.contains("<vNF>20.00</vNF>"));
        if (!c.pIBSUF) {
            EXPECT_FALSE(xml.contains("IBSCBS"));
            EXPECT_FALSE(xml.contains("<vItem>"));
            continue;
        }
        // Item 1: 10.00 less its share of the discount, 3.33.
        EXPECT_TRUE(xml.contains(QString("<IBSCBS><CST>000</CST><cClassTrib>000001</cClassTrib><gIBSCBS><vBC>6.67</vBC>"
                                         "<gIBSUF><pIBSUF>%1</pIBSUF>")
                                     .arg(c.pIBSUF)
                                     .toLatin1()))
            << xml.constData();
        EXPECT_TRUE(xml.contains(QString("<gIBSMun><pIBSMun>%1</pIBSMun>").arg(c.pIBSMun).toLatin1()));
        EXPECT_TRUE(xml.contains("<gCBS><pCBS>0.9000</pCBS>"));
        EXPECT_TRUE(xml.contains("<IBSCBSTot><vBCIBSCBS>20.00</vBCIBSCBS>"));
        EXPECT_TRUE(xml.contains("<vNFTot>20.00</vNFTot>"));
    }
}

TEST(Ibscbs, AmountsRoundHalfToEvenAndTotalsAreTheSumsOfTwentyItems)
{
    const Ibscbs::Tabela t = tabelaIbscbs();
    // Ties at the half cent: 0.1 % of 5.00, 15.00, 25.00 is 0.005, 0.015, 0.025; 0.9 % is 0.045,
    // 0.135, 0.225.
    Documento tres = nfceDe(3, QDate(2026, 6, 1), t);
    for (int k = 0; k < 3; ++k) {
        tres.det[k].vDesc = Money();
        tres.det[k].qCom = tres.det[k].qTrib = m("1");
        tres.det[k].vUnCom = tres.det[k].vUnTrib = tres.det[k].vProd = m(k == 0 ? "5" : k == 1 ? "15" : "25");
    }
    Ibscbs::aplica(tres, t);
    const char* uf[] = {"0.00", "0.02", "0.02"};
    const char* cbs[] = {"0.04", "0.14", "0.22"};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(tres.det[k].IBSCBS->vIBSUF, m(uf[k])) << k;
        EXPECT_EQ(tres.det[k].IBSCBS->vIBSMun, Money()) << k;
        EXPECT_EQ(tres.det[k].IBSCBS->vCBS, m(cbs[k])) << k;
    }

    // A sale of twenty items with a discount of 7.77 shared by them.
    Documento d = nfceDe(3, QDate(2026, 12, 15), t);
    const Item modelo = d.det[0];
    d.det.clear();
    QList<Money> valores;
    for (int k = 1; k <= 20; ++k) {
        Item i = modelo;
        i.cProd = QString("P%1").arg(k);
        i.qCom = i.qTrib = m("3");
        i.vUnCom = i.vUnTrib = Money::fromUnits(k * 13700 + 1);  // 1.3701, 2.7401, ...
        i.vProd = Calculos::centavos(i.qCom, i.vUnCom);
        valores << i.vProd;
        d.det << i;
    }
    const QList<Money> descontos = Calculos::rateiaDesconto(m("7.77"), valores);
    for (int k = 0; k < 20; ++k)
        d.det[k].vDesc = descontos[k];
    Ibscbs::aplica(d, t);
    d.total = Calculos::totaliza(d);
    d.pag = {{std::nullopt, "01", "", d.total.vNF, std::nullopt}};
    d.vTroco.reset();
    ChaveAcesso::gera(d);
    Money bc, ibsUf, cbsSoma, vItens, produtos;
    for (const Item& i : d.det) {
        ASSERT_TRUE(i.IBSCBS && i.vItem);
        EXPECT_EQ(i.IBSCBS->vBC, i.vProd - i.vDesc);
        bc += i.IBSCBS->vBC;
        ibsUf += i.IBSCBS->vIBSUF;
        cbsSoma += i.IBSCBS->vCBS;
        vItens += *i.vItem;
        produtos += i.vProd;
    }
    ASSERT_TRUE(d.total.IBSCBSTot && d.total.vNFTot);
    EXPECT_EQ(d.total.IBSCBSTot->vBCIBSCBS, bc);
    EXPECT_EQ(d.total.IBSCBSTot->vIBSUF, ibsUf);
    EXPECT_EQ(d.total.IBSCBSTot->vIBS, ibsUf);
    EXPECT_EQ(d.total.IBSCBSTot->vCBS, cbsSoma);
    EXPECT_EQ(d.total.vNF, produtos - m("7.77"));
    EXPECT_EQ(*d.total.vNFTot, d.total.vNF);
    EXPECT_EQ(vItens, d.total.vNF);
    EXPECT_TRUE(falhasEm(d, t).isEmpty()) << DocumentosTeste::descreve(falhasEm(d, t)).toStdString();
    QStringList erros;
    EXPECT_TRUE(xmlsecVerifica(assinado(d, &erros), "infNFe"));
    EXPECT_TRUE(erros.isEmpty()) << erros.join("\n").toStdString();
    // A total changed alone is caught.
    d.total.IBSCBSTot->vCBS += m("0.01");
    EXPECT_EQ(falhasEm(d, t).value(0).campo, "IBSCBSTot/vCBS");
}

TEST(Ibscbs, RefusedBeforeANumberNamingTheProductAndTheField)
{
    const Ibscbs::Tabela t = tabelaIbscbs();
    const QDate hoje(2026, 12, 15);
    const struct {
        const char* caso;
        int crt;
        QDate dia;
        std::function<void(Documento&)> muda;
        const char* campo;
        int rejeicao;
        const char* trecho;
    } casos[] = {
        {"no group for the normal regime", 3, hoje, [](Documento& d) { d.det[1].IBSCBS.reset(); }, "IBSCBS", 1115,
         "Item 2 (CAFE 500G): sem o grupo do IBS/CBS, exigido a partir de 01/01/2026"},
        {"product without CST", 3, hoje, [](Documento& d) { d.det[0].IBSCBS->CST.clear(); }, "IBSCBS/CST", 1115,
         "cadastro do produto 7891000100103"},
        {"cClassTrib of five digits", 3, hoje, [](Documento& d) { d.det[2].IBSCBS->cClassTrib = "00001"; },
         "IBSCBS/cClassTrib", 1115, "cClassTrib do IBS/CBS \"00001\" inválido"},
        {"Simples Nacional from 04/01/2027 without the group", 1, QDate(2027, 1, 4),
         [](Documento& d) { d.det[0].IBSCBS.reset(); }, "IBSCBS", 1115, "exigido a partir de 04/01/2027"},
        {"CBS rate of 2026", 3, hoje, [](Documento& d) { d.det[0].IBSCBS->pCBS = m("1"); }, "gCBS/pCBS", 1037,
         "alíquota da CBS de 1% deve ser 0,9% em 2026"},
        {"IBS of the state in 2026", 3, hoje, [](Documento& d) { d.det[0].IBSCBS->pIBSUF = m("0.05"); }, "gIBSUF/pIBSUF", 1026,
         "alíquota do IBS da UF de 0,05% deve ser 0,1% em 2026"},
        {"IBS of the municipality in 2026", 3, hoje, [](Documento& d) { d.det[0].IBSCBS->pIBSMun = m("0.05"); },
         "gIBSMun/pIBSMun", 1036, "alíquota do IBS do município de 0,05% deve ser 0% em 2026"},
        {"a code not issued yet", 3, hoje, [](Documento& d) { d.det[0].IBSCBS->CST = "200"; }, "IBSCBS/CST", 0,
         "CST do IBS/CBS 200 ainda não é emitido"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        Documento d = nfceDe(c.crt, c.dia, tabelaIbscbs("0.90"));
        c.muda(d);
        d.total = Calculos::totaliza(d);
        const auto falhas = falhasEm(d, tabelaIbscbs("0.90"));
        ASSERT_EQ(falhas.size(), 1) << DocumentosTeste::descreve(falhas).toStdString();
        EXPECT_EQ(falhas[0].campo, c.campo);
        EXPECT_EQ(falhas[0].rejeicao, c.rejeicao);
        EXPECT_TRUE(falhas[0].mensagem.contains(QString::fromUtf8(c.trecho))) << falhas[0].mensagem.toStdString();
    }
    // With the shipped table the CBS rate of 2027 is not published: refused, no rate made up.
    Documento d = nfceDe(3, QDate(2027, 2, 1), t);
    const auto falhas = falhasEm(d, t);
    ASSERT_EQ(falhas.size(), 3) << DocumentosTeste::descreve(falhas).toStdString();  // one per item
    EXPECT_EQ(falhas[0].campo, "gCBS/pCBS");
    EXPECT_TRUE(falhas[0].mensagem.contains("alíquota da CBS de 2027 não está publicada")) << falhas[0].mensagem.toStdString();
    // A 2027 rate of the state other than 0.05 % is the authority's 1027.
    Documento d27 = nfceDe(3, QDate(2027, 2, 1), tabelaIbscbs("0.90"));
    d27.det[0].IBSCBS->pIBSUF = m("0.1");
    EXPECT_EQ(falhasEm(d27, tabelaIbscbs("0.90")).value(0).rejeicao, 1027);
}

TEST(Ibscbs, TableRefusesBadLinesAndKeepsDatesAsData)
{
    EXPECT_THROW(Ibscbs::Tabela::deTexto("2026-01-01;2026-12-31;0.9;0.1\n", ""), BalcoraError);
    EXPECT_THROW(Ibscbs::Tabela::deTexto("2026-13-01;2026-12-31;0.9;0.1;0;;;\n", ""), BalcoraError);
    EXPECT_THROW(Ibscbs::Tabela::deTexto("2026-12-31;2026-01-01;0.9;0.1;0;;;\n", ""), BalcoraError);
    EXPECT_THROW(Ibscbs::Tabela::deTexto("", "um;2027-01-04\n"), BalcoraError);
    // A switch moved by the data alone.
    const auto t = Ibscbs::Tabela::deTexto("# comentário\n2026-01-01;2026-12-31;0.90;0.10;0.00;1037;1026;1036\n",
                                           "1;2026-07-01;1115\n");
    EXPECT_FALSE(t.exigido(1, QDate(2026, 6, 30)));
    EXPECT_TRUE(t.exigido(1, QDate(2026, 7, 1)));
    EXPECT_FALSE(t.exigido(3, QDate(2026, 7, 1)));
    EXPECT_EQ(t.aliquotas(QDate(2027, 1, 1)), nullptr);
    EXPECT_EQ(t.aliquotas(QDate(2026, 12, 31))->rejIBSMun, 1036);

    // The start-up warning: a rate missing for a day the group is required, within the days ahead.
    const Ibscbs::Tabela enviada = tabelaIbscbs();
    EXPECT_EQ(Ibscbs::aviso(3, QDate(2026, 11, 1), 30, enviada), "");
    EXPECT_TRUE(Ibscbs::aviso(3, QDate(2026, 12, 15), 30, enviada).contains("a partir de 01/01/2027"));
    EXPECT_TRUE(Ibscbs::aviso(1, QDate(2026, 12, 15), 30, enviada).contains("a partir de 04/01/2027"));
    EXPECT_EQ(Ibscbs::aviso(1, QDate(2026, 12, 1), 30, enviada), "");
    EXPECT_EQ(Ibscbs::aviso(3, QDate(2026, 12, 15), 30, tabelaIbscbs("0.90")), "");
}

}  // namespace
