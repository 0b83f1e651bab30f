// The SAT extract: the reader of the device's signed CF-e, the sale and cancellation extracts on
// both rolls read back from their PDF (text, Code 128 and QR code through zbarimg), the printer's
// settings and where the extract goes.
#include "common/Errors.h"
#include "fiscal/danfe/Danfe.h"
#include "fiscal/sat/CFeLido.h"
#include "fiscal/sat/Extrato.h"
#include "fiscal/sat/ImpressaoExtrato.h"
#include "printing/Seletor.h"
#include "support/PdfLido.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using Impressao::Papel;

namespace {

// The 44 digits are built from the fields the XML below repeats: 35, 2612 for the year and month,
// the issuer's CNPJ 22222222000191, 59 for the model, 900004019 for the device, 000001, 234567 and
// the digit 3. A change to one of those fields in venda() has to be made here too, or the document
// contradicts its own key.
const QString kChaveVenda = "35261222222222000191599000040190000012345673";
// Same issuer, month and device as the sale, so the two keys agree up to their 36th digit and part
// at the 37th (000001 against 000002). The cancellation test depends on this when it looks for the
// end of a key and when it drops repeated bar codes.
const QString kChaveCancelamento = "35261222222222000191599000040190000023456781";
// The two spaces before "De olho na nota" belong to the text. Searches in the PDF use
// simplified(), which folds them into one; the check on the report's own blocks compares the
// string as it stands here.
const QString kNotaQrCode = QString::fromUtf8(
    "Consulte o QR Code pelo aplicativo  \"De olho na nota\", disponível na AppStore (Apple) e PlayStore (Android)");

// A device's signature: 256 bytes in base64 (344 characters).
QString assinatura(int semente)
{
    // Since 37 is odd, the 256 steps run through each byte value once, so the base64 looks as
    // dense as a real signature. The result depends on the seed alone: qrCode() can build the same
    // text again for the expected value, and seeds 1 and 2 keep the sale's QR code apart from the
    // cancellation's.
    QByteArray b(256, 0);
    for (int i = 0; i < b.size(); ++i)
        b[i] = static_cast<char>((i * 37 + semente) & 0xFF);
    return QString::fromLatin1(b.toBase64());
}

// A signed sale as the device returns it: three items (one with a discount, one weighed, one of a
// long description), a discount on the subtotal, two payments with change.
QByteArray venda(int tpAmb, const QString& dest)
{
    // The amounts agree with each other and the tests quote them. The items give 20.00 + 7.05 +
    // 20.95 = 48.00, less 0.05 on the second item and 3.00 on the subtotal makes 44.95. Paid 30.00
    // + 20.00 = 50.00, so the change is 5.05. The taxes are 1.80 + 0.90 + 2.10 = 4.80. Changing
    // one figure means redoing the rest.
    QString x = R"(<?xml version="1.0" encoding="UTF-8"?>
<CFe><infCFe Id="CFe@CHAVE@" versao="0.07" versaoDadosEnt="0.07" versaoSB="010000">
<ide><cUF>35</cUF><cNF>234567</cNF><mod>59</mod><nserieSAT>900004019</nserieSAT><nCFe>000001</nCFe>
<dEmi>20261218</dEmi><hEmi>101530</hEmi><cDV>3</cDV><tpAmb>@AMB@</tpAmb><CNPJ>11111111000191</CNPJ>
<signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC><assinaturaQRCODE>@ASSINATURA@</assinaturaQRCODE>
<numeroCaixa>001</numeroCaixa></ide>
<emit><CNPJ>22222222000191</CNPJ><xNome>MERCEARIA BOA VISTA LTDA</xNome><xFant>MERCEARIA BOA VISTA</xFant>
<enderEmit><xLgr>RUA DAS ACACIAS</xLgr><nro>1020</nro><xCpl>LOJA 2</xCpl><xBairro>CENTRO</xBairro><xMun>SAO PAULO</xMun>
<CEP>01001000</CEP></enderEmit><IE>111222333444</IE><cRegTrib>1</cRegTrib><indRatISSQN>N</indRatISSQN></emit>
<dest>@DEST@</dest>
<det nItem="1"><prod><cProd>123</cProd><xProd>ARROZ TIPO 1 5KG</xProd><CFOP>5102</CFOP><uCom>UN</uCom>
<qCom>2.0000</qCom><vUnCom>10.00</vUnCom><vProd>20.00</vProd><indRegra>A</indRegra><vItem>20.00</vItem></prod>
<imposto><vItem12741>1.80</vItem12741><ICMS><ICMSSN102><Orig>0</Orig><CSOSN>102</CSOSN></ICMSSN102></ICMS>
<PIS><PISSN><CST>49</CST></PISSN></PIS><COFINS><COFINSSN><CST>49</CST></COFINSSN></COFINS></imposto></det>
<det nItem="2"><prod><cProd>7891000315507</cProd>
<xProd>BISCOITO RECHEADO SABOR CHOCOLATE COM MORANGO PACOTE FAMILIA 400G</xProd><CFOP>5102</CFOP><uCom>PCT</uCom>
<qCom>3.0000</qCom><vUnCom>2.35</vUnCom><vProd>7.05</vProd><indRegra>A</indRegra><vDesc>0.05</vDesc><vItem>7.00</vItem></prod>
<imposto><vItem12741>0.90</vItem12741><ICMS><ICMSSN102><Orig>0</Orig><CSOSN>102</CSOSN></ICMSSN102></ICMS>
<PIS><PISSN><CST>49</CST></PISSN></PIS><COFINS><COFINSSN><CST>49</CST></COFINSSN></COFINS></imposto></det>
<det nItem="3"><prod><cProd>55</cProd><xProd>QUEIJO MUSSARELA FATIADO</xProd><CFOP>5102</CFOP><uCom>KG</uCom>
<qCom>0.5250</qCom><vUnCom>39.90</vUnCom><vProd>20.95</vProd><indRegra>A</indRegra><vItem>20.95</vItem></prod>
<imposto><vItem12741>2.10</vItem12741><ICMS><ICMSSN102><Orig>0</Orig><CSOSN>102</CSOSN></ICMSSN102></ICMS>
<PIS><PISSN><CST>49</CST></PISSN></PIS><COFINS><COFINSSN><CST>49</CST></COFINSSN></COFINS></imposto></det>
<total><ICMSTot><vICMS>0.00</vICMS><vProd>48.00</vProd><vDesc>0.05</vDesc><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS>
<vPISST>0.00</vPISST><vCOFINSST>0.00</vCOFINSST><vOutro>0.00</vOutro></ICMSTot><vCFe>44.95</vCFe>
<DescAcrEntr><vDescSubtot>3.00</vDescSubtot></DescAcrEntr><vCFeLei12741>4.80</vCFeLei12741></total>
<pgto><MP><cMP>01</cMP><vMP>30.00</vMP></MP><MP><cMP>03</cMP><vMP>20.00</vMP></MP><vTroco>5.05</vTroco></pgto>
<infAdic><infCpl>OBRIGADO PELA PREFERENCIA, VOLTE SEMPRE</infCpl></infAdic></infCFe>
<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo/><SignatureValue>AAAA</SignatureValue></Signature></CFe>)";
    // The replacements go into the XML unescaped, which is why dest carries whole elements such as
    // those of kCpf and not a bare number. The key occurs in the Id alone, so a test can spoil it
    // there without touching the other fields.
    return x.replace("@CHAVE@", kChaveVenda)
        .replace("@AMB@", QString::number(tpAmb))
        .replace("@DEST@", dest)
        .replace("@ASSINATURA@", assinatura(1))
        .toUtf8();
}

// The signed cancellation of that sale. chCanc is the key of the sale it cancels and can be
// swapped to point at another one, while the document's own Id stays the same. The buyer is fixed
// as a CPF without a name, whatever the sale was given.
QByteArray cancelamento(int tpAmb, const QString& chCanc = kChaveVenda)
{
    // There are two pairs of dEmi and hEmi: the one outside ide is the sale's time, 10:15:30, and
    // the one inside is the cancellation's, 10:20:10. A reader that looks up the tags by name
    // without regard to their parent would mix them up.
    QString x = R"(<?xml version="1.0" encoding="UTF-8"?>
<CFeCanc><infCFe Id="CFe@CHAVE@" chCanc="CFe@VENDA@" versao="0.07">
<dEmi>20261218</dEmi><hEmi>101530</hEmi>
<ide><cUF>35</cUF><cNF>345678</cNF><mod>59</mod><nserieSAT>900004019</nserieSAT><nCFe>000002</nCFe>
<dEmi>20261218</dEmi><hEmi>102010</hEmi><cDV>1</cDV><tpAmb>@AMB@</tpAmb><CNPJ>11111111000191</CNPJ>
<signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC><assinaturaQRCODE>@ASSINATURA@</assinaturaQRCODE>
<numeroCaixa>001</numeroCaixa></ide>
<emit><CNPJ>22222222000191</CNPJ><xNome>MERCEARIA BOA VISTA LTDA</xNome><xFant>MERCEARIA BOA VISTA</xFant>
<enderEmit><xLgr>RUA DAS ACACIAS</xLgr><nro>1020</nro><xBairro>CENTRO</xBairro><xMun>SAO PAULO</xMun><CEP>01001000</CEP>
</enderEmit><IE>111222333444</IE></emit>
<dest><CPF>12345678909</CPF></dest><total><vCFe>44.95</vCFe></total>
<infAdic><obsFisco xCampo="xCampo"><xTexto>xTexto</xTexto></obsFisco></infAdic></infCFe>
<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo/></Signature></CFeCanc>)";
    return x.replace("@CHAVE@", kChaveCancelamento)
        .replace("@VENDA@", chCanc)
        .replace("@AMB@", QString::number(tpAmb))
        .replace("@ASSINATURA@", assinatura(2))
        .toUtf8();
}

const QString kCpf = "<CPF>12345678909</CPF><xNome>JOSE DA SILVA</xNome>";

using Pdf = PdfLido;

// Shared by the tests that render an extract: pdf() turns a report into a file that can be read
// back, and margens() gives the limits the printed content has to respect.
class ExtratoSatTest : public ::testing::Test {
protected:
    // EXTRATO_KEEP=1 keeps the PDFs to look at.
    Pdf pdf(const Impressao::Relatorio& r, const QString& nome) { return pastas.salva(r, nome); }
    // Margins of the roll plus the appearance's.
    static std::pair<double, double> margens(const sat::AparenciaExtrato& a)
    {
        // The appearance's margins come on top of the ones the roll already has, so the sum is the
        // true edge of the printable area. Checking against the appearance's alone would let
        // content run into the roll's own margin unnoticed.
        const Impressao::Dimensoes d = Impressao::dimensoes(a.bobina);
        return {d.margemEsquerda + a.margemEsquerdaMm, d.margemDireita + a.margemDireitaMm};
    }
    PastaPdf pastas{"EXTRATO_KEEP"};
};

// The expected line as zbarimg prints it, with the symbol's type in front. The total is fixed
// because both sample documents carry 44.95. dataHora is dEmi and hEmi run together, as in
// 20261218101530, and the document goes in as bare digits, unlike the punctuated one in the text.
QString qrCode(const QString& chave, const QString& dataHora, const QString& documento, int semente)
{
    return "QR-Code:" + chave + "|" + dataHora + "|44.95|" + documento + "|" + assinatura(semente);
}

// Cutting at 22 splits the 44 digits evenly. The first half ends right after the model, so the
// sale's and the cancellation's first halves are the same symbol.
QStringList barras(const QString& chave, bool metades)
{
    return metades ? QStringList{"CODE-128:" + chave.left(22), "CODE-128:" + chave.mid(22)}
                   : QStringList{"CODE-128:" + chave};
}

// Each case takes the path from XML to CFeLido to report to PDF, then checks the file three ways:
// its text, its bar and QR codes, and whether something was drawn outside the margins.
TEST_F(ExtratoSatTest, SaleExtractOnBothRollsReadsBack)
{
    // `metades`: the key's bar code in two halves, as on any printable width under 60 mm.
    struct Caso {
        Papel papel;
        int tpAmb;
        // dest is what goes into the XML, documento the bare number expected in the QR code, and
        // consumidor the printed line. An empty consumidor means the label must not appear at all.
        QString dest, documento, consumidor;
        // Extra margins in millimetres. The third case asks for 10 on both sides of the 80 mm
        // roll, which narrows it enough to split the bar code though the paper is wide.
        double esquerda, direita;
        bool metades;
    } casos[] = {
        {Papel::Bobina80, 2, kCpf, "12345678909",
         "CPF/CNPJ do Consumidor: 123.456.789-09 Razão Social/Nome: JOSE DA SILVA", 0, 2, false},
        {Papel::Bobina80, 1, "", "", "", 2, 2, false},
        {Papel::Bobina80, 1, "", "", "", 10, 10, true},
        {Papel::Bobina58, 2, "", "", "", 0, 2, true},
        {Papel::Bobina58, 1, "<CNPJ>33333333000191</CNPJ>", "33333333000191",
         "CPF/CNPJ do Consumidor: 33.333.333/0001-91", 2, 0, true},
    };
    for (const Caso& c : casos) {
        const bool b58 = c.papel == Papel::Bobina58;
        // The name has to differ from case to case, or one PDF would overwrite another. The second
        // and third cases differ only in the margin: venda-80-amb1-0-m2 and venda-80-amb1-0-m10.
        const QString nome =
            QString("venda-%1-amb%2-%3-m%4").arg(b58 ? 58 : 80).arg(c.tpAmb).arg(c.documento.size()).arg(c.esquerda);
        SCOPED_TRACE(nome.toStdString());
        const sat::CFeLido cfe = sat::leCFe(venda(c.tpAmb, c.dest));
        const sat::AparenciaExtrato a{c.papel, c.esquerda, c.direita, {}};
        const Impressao::Relatorio r = sat::Extrato(cfe, a);
        const Pdf p = pdf(r, nome);
        const QString t = p.texto();

        // These lines pin the formatting too: 2.0000 prints as 2 and 0.5250 as 0,525, trailing
        // zeros dropped, with the item's approximate taxes in brackets before its amount.
        // Discounts print with a minus sign though the XML holds them as positive.
        for (const char* s : {"MERCEARIA BOA VISTA LTDA", "CNPJ: 22.222.222/0001-91 IE: 111222333444", "Extrato No. 000001",
                              "CUPOM FISCAL ELETRÔNICO - SAT", "Total bruto de itens 48,00",
                              "Descontos sobre itens -0,05", "Desconto sobre subtotal -3,00", "TOTAL R$ 44,95",
                              "Dinheiro 30,00", "Cartão de Crédito 20,00", "Troco R$ 5,05",
                              "Valor aproximado dos tributos deste cupom R$ 4,80", "OBSERVAÇÕES DO CONTRIBUINTE",
                              "OBRIGADO PELA PREFERENCIA, VOLTE SEMPRE", "SAT No. 900004019", "18/12/2026 - 10:15:30",
                              "001 123 ARROZ TIPO 1 5KG 2 UN X 10,00 (1,80) 20,00", "0,525 KG X 39,90 (2,10) 20,95"})
            EXPECT_TRUE(t.contains(QString::fromUtf8(s))) << s << "\n" << t.toStdString();
        // Word by word, because the long description wraps at a place that depends on the roll and
        // the margins. The key's groups are looked up one at a time below for the same reason.
        for (const QString& palavra : cfe.itens[1].xProd.split(' '))
            EXPECT_TRUE(t.contains(palavra)) << palavra.toStdString();
        for (const QString& grupo : danfe::chaveEmGrupos(kChaveVenda).split(' '))
            EXPECT_TRUE(t.contains(grupo)) << grupo.toStdString();
        // Compared as equal, not just expected true, so that the test marks are also proved absent
        // from a production extract.
        EXPECT_EQ(t.contains("= T E S T E ="), c.tpAmb == 2);
        EXPECT_EQ(t.contains(">>>>>>>>"), c.tpAmb == 2);
        EXPECT_EQ(t.contains("CPF/CNPJ do Consumidor"), !c.consumidor.isEmpty());
        if (!c.consumidor.isEmpty()) {
            EXPECT_TRUE(t.contains(c.consumidor)) << t.toStdString();
        }
        EXPECT_TRUE(t.contains(kNotaQrCode.simplified()));
        // The notice exactly as written, its two spaces included.
        EXPECT_TRUE(std::any_of(r.detalhe.blocos().begin(), r.detalhe.blocos().end(), [](const Impressao::Bloco& b) {
            // get_if gives null for a block of another kind, hence the test of x before its text
            // is read.
            const auto* x = std::get_if<Impressao::Texto>(&b);
            return x && x->texto == kNotaQrCode;
        }));

        // Only the expected side is sorted here, so codigos() has to return its list in that same
        // order. Comparing the whole lists makes an extra or a repeated symbol fail as well as a
        // missing one.
        QStringList esperado = barras(kChaveVenda, c.metades) << qrCode(kChaveVenda, "20261218101530", c.documento, 1);
        esperado.sort();
        EXPECT_EQ(p.codigos(1, 300).join('\n').toStdString(), esperado.join('\n').toStdString());
        const auto [esquerda, direita] = margens(a);
        EXPECT_EQ(p.foraDaArea(esquerda, direita), QStringList());
    }
}

TEST_F(ExtratoSatTest, CancellationExtractShowsTheSaleAndTheCancellationCoupons)
{
    // Both documents are read first and checked against each other, because the extract needs the
    // two: the sale supplies the cancelled coupon's block and the cancellation the second one.
    const sat::CFeLido v = sat::leCFe(venda(2, kCpf));
    const sat::CFeLido c = sat::leCFe(cancelamento(2));
    ASSERT_TRUE(c.cancelamento);
    EXPECT_EQ(c.chCanc, kChaveVenda);
    EXPECT_EQ(c.emissaoVenda, v.emissao);
    EXPECT_EQ(c.emissao, QDateTime(QDate(2026, 12, 18), QTime(10, 20, 10)));
    for (Papel papel : {Papel::Bobina80, Papel::Bobina58}) {
        const bool b58 = papel == Papel::Bobina58;
        SCOPED_TRACE(b58 ? "58" : "80");
        const sat::AparenciaExtrato a{papel, 0, 2, {}};
        const Pdf p = pdf(sat::ExtratoCancelamento(v, c, a), QString("cancelamento-%1").arg(b58 ? 58 : 80));
        const QString t = p.texto();
        const QString cancelado = "DADOS DO CUPOM FISCAL ELETRÔNICO CANCELADO";
        const QString canc = "DADOS DO CUPOM FISCAL ELETRÔNICO DE CANCELAMENTO";
        // The first string runs across several printed lines, so it also proves that the number,
        // the title and the test mark follow one another with nothing in between.
        for (const QString& s : {QString("Extrato No. 000002 CUPOM FISCAL ELETRÔNICO - SAT CANCELAMENTO = T E S T E ="),
                                 cancelado,
                                 QString("CPF/CNPJ do Consumidor: 123.456.789-09"), QString("Extrato No. 000001"),
                                 QString("TOTAL R$ 44,95"), QString("18/12/2026 - 10:15:30"), canc,
                                 QString("18/12/2026 - 10:20:10"), QString("OBSERVAÇÕES DO FISCO xCampo: xTexto"),
                                 kNotaQrCode.simplified()})
            EXPECT_TRUE(t.contains(s)) << s.toStdString() << "\n" << t.toStdString();
        // The sale's block first, each with its own key.
        const QString fimVenda = danfe::chaveEmGrupos(kChaveVenda).right(14);
        const QString fimCancelamento = danfe::chaveEmGrupos(kChaveCancelamento).right(14);
        EXPECT_LT(t.indexOf(cancelado), t.indexOf(fimVenda));
        EXPECT_LT(t.indexOf(fimVenda), t.indexOf(canc));
        EXPECT_LT(t.indexOf(canc), t.indexOf(fimCancelamento));

        // On the 58 mm roll this makes four halves and two QR codes, and five entries are left
        // once the shared first half is counted once. On the 80 mm roll the four symbols all
        // differ and nothing is dropped.
        QStringList esperado = barras(kChaveVenda, b58) + barras(kChaveCancelamento, b58);
        esperado << qrCode(kChaveVenda, "20261218101530", "12345678909", 1)
                 << qrCode(kChaveCancelamento, "20261218102010", "12345678909", 2);
        esperado.removeDuplicates();  // zbarimg tells one symbol once: both keys begin alike
        esperado.sort();
        EXPECT_EQ(p.codigos(1, 300).join('\n').toStdString(), esperado.join('\n').toStdString());
        const auto [esquerda, direita] = margens(a);
        EXPECT_EQ(p.foraDaArea(esquerda, direita), QStringList());
    }
}

// Each document is the good sale with one thing spoiled, so the message can come from that change
// alone. Were a replacement to match nothing, the document would stay valid and the case would
// report itself as accepted.
TEST_F(ExtratoSatTest, WhatIsNotACFeOrDoesNotMatchIsRefused)
{
    QByteArray nfe = venda(2, "");
    nfe.replace("<CFe>", "<NFe>").replace("</CFe>", "</NFe>");
    QByteArray modelo55 = venda(2, "");
    // Only the model inside the key changes, from 59 to 55; the mod element still says 59. The
    // refusal therefore has to come from looking into the key.
    modelo55.replace(kChaveVenda.toLatin1(), "35261222222222000191559000040190000012345673");
    QByteArray semId = venda(2, "");
    semId.replace("Id=\"CFe", "Id=\"NFe");
    QByteArray valor = venda(2, "");
    valor.replace("<vCFe>44.95</vCFe>", "<vCFe>44,95</vCFe>");
    QByteArray data = venda(2, "");
    data.replace("<hEmi>101530</hEmi>", "<hEmi>251530</hEmi>");
    const struct Caso {
        const char* nome;
        // The call is wrapped so that it runs inside the try below and not while the table is
        // being built.
        std::function<void()> faz;
        const char* mensagem;
    } casos[] = {
        {"HTML", [] { sat::leCFe("<html><body>oi</body></html>"); }, "não é um CF-e do SAT (elemento raiz html)"},
        {"NF-e root", [&] { sat::leCFe(nfe); }, "não é um CF-e do SAT (elemento raiz NFe)"},
        {"model 55 key", [&] { sat::leCFe(modelo55); }, "o Id não traz a chave de um CF-e"},
        {"Id of an NF-e", [&] { sat::leCFe(semId); }, "o Id não traz a chave de um CF-e"},
        {"decimal comma", [&] { sat::leCFe(valor); }, "Valor inválido em vCFe: 44,95"},
        {"hour 25", [&] { sat::leCFe(data); }, "data e hora de emissão inválidas"},
        {"truncated", [] { sat::leCFe(venda(2, "").left(400)); }, "O arquivo não é um XML válido"},
        {"empty", [] { sat::leCFe(""); }, "Arquivo XML vazio"},
        {"cancellation as a sale", [] { sat::Extrato(sat::leCFe(cancelamento(2))); }, "é um cancelamento"},
        {"cancellation of another sale",
         [] {
             sat::ExtratoCancelamento(sat::leCFe(venda(2, "")),
                                      sat::leCFe(cancelamento(2, "35261222222222000191599000040190000099999997")));
         },
         "é de outro cupom"},
    };
    for (const Caso& c : casos) {
        try {
            c.faz();
            ADD_FAILURE() << c.nome << " accepted";
        } catch (const BalcoraError& e) {
            EXPECT_TRUE(e.text().contains(QString::fromUtf8(c.mensagem))) << c.nome << ": " << e.text().toStdString();
        }
    }
}

// A printer that records what it is asked to do.
class FakeSaida : public Impressao::Saida {
public:
    QString padrao = "Termica";
    QString falha;
    bool confirma = true;
    QStringList chamadas;
    QStringList impressoras() const override { return {padrao}; }
    QString impressoraPadrao() const override { return padrao; }
    void imprime(const Impressao::Relatorio& r, const QString& impressora) override
    {
        // Thrown before the call is recorded, so a failed print leaves chamadas empty. Only
        // imprime looks at falha; the dialog never fails this way.
        if (!falha.isEmpty())
            throw BalcoraError(falha);
        chamadas << QString("imprime:%1:%2").arg(impressora).arg(r.papel() == Papel::Bobina58 ? 58 : 80);
    }
    bool imprimeComDialogo(const Impressao::Relatorio& r, const QString& impressora) override
    {
        chamadas << QString("dialogo:%1:%2").arg(impressora).arg(r.papel() == Papel::Bobina58 ? 58 : 80);
        // False stands for a dialog the user closed without printing. The call has been recorded
        // by then, so a refused dialog still shows up in chamadas.
        return confirma;
    }
    void previa(const Impressao::Relatorio&) override { chamadas << "previa"; }
};

// The database is shared between tests, so SetUp clears the two tables these settings come from; a
// row left by another test would otherwise decide the result.
class ImpressoraExtratoTest : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        db->exec("DELETE FROM tab_config_sat");
        db->exec("DELETE FROM tab_emitente");
    }
    // The right margin comes before the left, the reverse of AparenciaExtrato. Rows are deleted
    // first so that there is a single one to read, and a null QVariant stores NULL.
    void configura(const QVariant& direita, const QVariant& esquerda, int largura, const QString& forma)
    {
        db->exec("DELETE FROM tab_config_sat");
        db->exec("INSERT INTO tab_config_sat (margem_direita, margem_esquerda, largura_cupom, forma_impressao) "
                 "VALUES (:d, :e, :l, :f)",
                 {{":d", direita}, {":e", esquerda}, {":l", largura}, {":f", forma}});
    }
    std::unique_ptr<Database> db;
    FakeSaida saida;
};

const QString kDireto = "Imprimir direto na impressora";
const QString kSelecionar = QString::fromUtf8("Selecionar impressora após emitir");

TEST_F(ImpressoraExtratoTest, RollMarginsAndPrinterChoiceFromTheSatSettings)
{
    const struct Caso {
        // Given here as right then left, but expected below as left then right; mind the swap when
        // adding a case.
        QVariant direita, esquerda;
        // The limit between the rolls lies between 220, which still gives the 58 mm roll, and 221,
        // which gives the 80 mm one.
        int largura;
        QString forma;
        Papel bobina;
        // Margins count as typed only when both are filled in: "2,5" and "1.5" give 2.5 and 1.5,
        // with comma or point. With both NULL the result is 0 on the left and 2 on the right; with
        // "3" on the right and NULL on the left it is 2 and 0, and the 3 is not used.
        double esquerdaMm, direitaMm;
        bool dialogo;
    } casos[] = {
        {QVariant(), QVariant(), 280, kDireto, Papel::Bobina80, 0, 2, false},
        {"", "4", 220, kDireto, Papel::Bobina58, 0, 2, false},
        {"3", QVariant(), 200, kSelecionar, Papel::Bobina58, 2, 0, true},
        {"3", " ", 221, kDireto, Papel::Bobina80, 2, 0, false},
        {"2,5", "1.5", 280, kSelecionar, Papel::Bobina80, 1.5, 2.5, true},
        {"0", "0", 58, kDireto, Papel::Bobina58, 0, 0, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(QString("%1/%2/%3").arg(c.direita.toString(), c.esquerda.toString()).arg(c.largura).toStdString());
        configura(c.direita, c.esquerda, c.largura, c.forma);
        // Starts as the opposite of what is expected, so the check fails if configuraExtrato
        // leaves the flag unwritten.
        bool dialogo = !c.dialogo;
        const sat::AparenciaExtrato a = sat::configuraExtrato(*db, &dialogo);
        EXPECT_EQ(a.bobina, c.bobina);
        EXPECT_DOUBLE_EQ(a.margemEsquerdaMm, c.esquerdaMm);
        EXPECT_DOUBLE_EQ(a.margemDireitaMm, c.direitaMm);
        EXPECT_EQ(dialogo, c.dialogo);
    }

    // Without a row: the new row's values (both margins "0", 280, straight to the printer); the
    // issuer's logo when its file exists.
    db->exec("DELETE FROM tab_config_sat");
    QTemporaryDir pasta;
    const QString logo = pasta.filePath("logo.png");
    // A real image has to be on disk, as the logo is loaded from the path in the issuer's row; its
    // odd size of 40 by 20 is what identifies it afterwards.
    QImage(40, 20, QImage::Format_RGB32).save(logo);
    db->exec("INSERT INTO tab_emitente (nome, caminhologotipo) VALUES ('MERCEARIA', :c)", {{":c", logo}});
    bool dialogo = true;
    const sat::AparenciaExtrato a = sat::configuraExtrato(*db, &dialogo);
    EXPECT_EQ(a.bobina, Papel::Bobina80);
    // No row at all differs from a row with NULL margins: here both are 0, while the NULL row
    // above gives 2 on the right.
    EXPECT_EQ(a.margemEsquerdaMm + a.margemDireitaMm, 0);
    EXPECT_FALSE(dialogo);
    EXPECT_EQ(a.logo.size(), QSize(40, 20));
}

TEST_F(ImpressoraExtratoTest, PrintsWhereTheSettingsSayAndNamesThePrinterThatFailed)
{
    sat::ImpressoraExtrato impressora(*db, saida);
    // The settings are read again before each print.
    configura("2", "2", 280, kDireto);
    EXPECT_TRUE(impressora.ImprimirExtrato(venda(2, kCpf)));
    configura("2", "2", 200, kSelecionar);
    EXPECT_TRUE(impressora.ImprimirExtratoCancelamento(venda(2, kCpf), cancelamento(2)));
    // A dialog that is turned down makes the method return false and throws nothing, yet it adds
    // the third entry to the list below.
    saida.confirma = false;
    EXPECT_FALSE(impressora.ImprimirExtrato(venda(2, kCpf)));
    EXPECT_EQ(saida.chamadas, (QStringList{"imprime:Termica:80", "dialogo:Termica:58", "dialogo:Termica:58"}));

    QTemporaryDir pasta;
    // The Extratos folder does not exist yet in the temporary one, so this also covers its
    // creation. The file is named after the sale's key.
    const QString caminho = impressora.ImprimirPDF(venda(2, kCpf), pasta.filePath("Extratos"));
    EXPECT_EQ(caminho, pasta.filePath("Extratos/CFe" + kChaveVenda + ".pdf"));
    EXPECT_GT(QFileInfo(caminho).size(), 1000);

    // Back to direct printing, since the simulated failure is raised only by imprime; with the
    // dialog still chosen the first case would go through.
    configura("2", "2", 280, kDireto);
    const struct Caso {
        const char* nome;
        QByteArray xml;
        QString padrao, falha, mensagem;
    } casos[] = {
        {"CUPS stopped", venda(2, ""), "Termica", "Unable to connect to CUPS",
         "impressora \"Termica\": Unable to connect to CUPS"},
        {"no printer", venda(2, ""), "", "", QString::fromUtf8("nenhuma impressora padrão")},
        {"not a CF-e", "<NFe/>", "Termica", "", QString::fromUtf8("não é um CF-e do SAT")},
    };
    for (const Caso& c : casos) {
        saida.padrao = c.padrao;
        saida.falha = c.falha;
        // Drops the calls recorded so far, so that the check at the end of the loop shows that
        // this case sent nothing to the printer.
        saida.chamadas.clear();
        try {
            impressora.ImprimirExtrato(c.xml);
            ADD_FAILURE() << c.nome << " printed";
        } catch (const BalcoraError& e) {
            EXPECT_TRUE(e.text().contains(c.mensagem)) << c.nome << ": " << e.text().toStdString();
        }
        EXPECT_EQ(saida.chamadas, QStringList()) << c.nome;
    }
}

}  // namespace
