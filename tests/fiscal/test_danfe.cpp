/*
 * Checks the printed forms of Brazilian electronic invoices (roll receipt, A4 sheet, event sheet)
 * and the choice of printer and paper. The nota helper turns a fixture into a signed XML, with or
 * without the authority's protocol, and keeps the Documento it came from. Layout tests read that
 * XML back with Leitor, render it to a PDF and compare the PDF's text and barcodes with that
 * Documento or with fixed text. Printer tests send the same XML through ImpressoraDanfe, with
 * settings written to the shared database and FakeSaida recording each call instead of printing.
 */
#include "fiscal/CertificadosTeste.h"
#include "fiscal/DocumentosTeste.h"
#include "common/Errors.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/danfe/Danfe.h"
#include "fiscal/danfe/ImpressaoDanfe.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/Calculos.h"
#include "fiscal/nfe/ChaveAcesso.h"
#include "fiscal/nfe/Escritor.h"
#include "fiscal/nfe/Eventos.h"
#include "fiscal/nfe/Ibscbs.h"
#include "fiscal/nfe/QrCode.h"
#include "printing/Formatos.h"
#include "printing/Seletor.h"
#include "support/PdfLido.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace nfe;
using Impressao::Papel;

namespace {

// Dereferences the parse result unchecked, so it takes only literals that are valid amounts.
Money m(const char* t) { return *Money::parse(t); }

const char* const kCsc = "CSC0123456789ABCDEF";

// A stored document as the till keeps it, with what the printout must show.
struct Nota {
    // The XML as text, signed, wrapped with the protocol when there is one. The tests hand this to
    // the reader, so they cover the way from stored text to paper.
    QByteArray xml;
    // qrCode stays empty unless the model is 65, and nProt stays empty when no protocol is joined.
    QString qrCode, nProt;
    Documento doc;
};

// `itens` items (the fixture's first three, then long descriptions), environment and emission
// type; with the authority's protocol unless offline.
// `protocolo`: whether the authority's protocol is joined; by default for every emission but the
// offline one.
Nota nota(Documento d, int itens, int tpAmb, int tpEmis, std::optional<bool> protocolo = std::nullopt)
{
    // Only adds items, never removes them: a fixture that already has enough keeps its own. With
    // three items and itens = 60, the loop adds P004 to P060.
    if (itens > d.det.size()) {
        const Item modelo = d.det[0];
        for (int k = d.det.size(); k < itens; ++k) {
            Item i = modelo;
            i.cProd = QString("P%1").arg(k + 1, 3, 10, QChar('0'));
            i.cEAN = i.cEANTrib = "SEM GTIN";
            i.xProd = QString("PRODUTO %1 BISCOITO RECHEADO SABOR CHOCOLATE COM MORANGO PACOTE FAMILIA 400G").arg(k + 1);
            i.qCom = i.qTrib = m("3");
            // Price, quantity and item total must agree: 3 x 2.35 = 7.05. The copy's discount is
            // cleared below because it belonged to the model item's own amount.
            i.vUnCom = i.vUnTrib = m("2.35");
            i.vProd = m("7.05");
            i.vDesc = {};
            // The copy still holds the tax of the model item, so base and value are worked out
            // again from 7.05. At 18 % that is 1.269, rounded to 1.27. An item without a CST has
            // no such values to correct.
            if (!i.ICMS.CST.isEmpty()) {
                i.ICMS.vBC = i.vProd;
                i.ICMS.vICMS = Calculos::centavosPar(i.vProd, i.ICMS.pICMS, m("100"));
            }
            d.det << i;
        }
    }
    // Runs over the fixture's items as well as the added ones, and before the totals are taken, so
    // that total.vTotTrib has a value for the NFC-e test to dereference.
    for (Item& i : d.det)
        i.vTotTrib = m("1.10");
    Ibscbs::aplica(d);
    // Replaces the whole total, so it comes after the item taxes are final and before the payments
    // below, which are built from vNF.
    d.total = Calculos::totaliza(d);
    if (d.ide.mod == 65) {
        // Cash of vNF + 5 and PIX of 1 add up to vNF + 6, and the change of 6 brings that back to
        // vNF. The three figures must move together, since the tests look for the PIX of 1,00 and
        // the change of 6,00.
        d.pag = {{std::nullopt, "01", "", d.total.vNF + m("5"), std::nullopt},
                 {std::nullopt, "17", "", m("1"), std::nullopt}};
        d.vTroco = m("6");
    } else {
        // Drops the fixture's billing group and lets a single payment carry the whole recomputed
        // total.
        d.cobr.reset();
        d.pag = {{1, "15", "", d.total.vNF, std::nullopt}};
    }
    d.ide.tpAmb = tpAmb;
    // The emission type is one of the parts of the access key, so it has to be set before the key
    // is generated.
    DocumentosTeste::emissao(d, tpEmis);
    ChaveAcesso::gera(d);

    Nota n;
    // Copied only now, so that the tests find the final key, totals and payments in doc.
    n.doc = d;
    Xml::Doc x = Escritor::documento(d);
    const auto cert = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
    Assinador(cert).assina(x.get(), "infNFe");
    // Only the NFC-e carries a QR code. Its text includes the digest of the signature, so the
    // document must be signed first; the same text is kept in Nota for comparison with the code
    // read from the PDF.
    if (d.ide.mod == 65) {
        const auto sp = *QrCode::enderecos("SP", tpAmb);
        n.qrCode = QrCode::texto(sp, QrCode::versao2(d, Assinador::digestValue(x.get()).toBase64(), "1", kCsc));
        QrCode::insere(x.get(), n.qrCode, sp.urlChave);
    }
    // An explicit protocolo wins over the emission type. That gives the two unusual documents: an
    // offline one authorised later (9, true) and a normal one never authorised (1, false). A
    // document without protocol is returned bare, with nProt empty.
    if (!protocolo.value_or(tpEmis != 9)) {
        n.xml = Xml::texto(x.get());
        return n;
    }
    n.nProt = "135260000099999";
    // The authority's answer, built for this very document: its key, its environment and the
    // digest of its signature. The time of receipt is five seconds after the 10:30:00 of issue, so
    // a test can tell which of the two was printed.
    Xml::Doc prot = Xml::le("<retorno xmlns=\"http://www.portalfiscal.inf.br/nfe\"><protNFe versao=\"4.00\"><infProt><tpAmb>" +
                            QByteArray::number(tpAmb) + "</tpAmb><verAplic>SP</verAplic><chNFe>" + d.chave.toLatin1() +
                            "</chNFe><dhRecbto>2026-12-15T10:30:05-03:00</dhRecbto><nProt>" + n.nProt.toLatin1() +
                            "</nProt><digVal>" + Assinador::digestValue(x.get()).toBase64() +
                            "</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></retorno>");
    n.xml = Xml::texto(Eventos::nfeProc(x.get(), prot.get()).get());
    return n;
}

using Pdf = PdfLido;

class DanfeTest : public ::testing::Test {
protected:
    // DANFE_KEEP=1 keeps the PDFs to look at.
    Pdf pdf(const Impressao::Relatorio& r, const QString& nome) { return pastas.salva(r, nome); }
    PastaPdf pastas{"DANFE_KEEP"};
};

// The numeric value ends up in the PDF's file name. Homologacao becomes environment 2 and
// Contingencia becomes emission type 9; the remaining combinations use 1 for both.
enum class Caso { Autorizada, Homologacao, Contingencia };

struct CasoRolo {
    Papel papel;
    int itens;
    Caso caso;
};

TEST_F(DanfeTest, DanfceOnBothRollsShowsTheDocumentTheNoticesAndAReadableQrCode)
{
    // Each roll width is tried with a short and a long document and meets the test environment and
    // the offline notice. Paper, item count and case together differ in each row, which keeps the
    // PDF names distinct.
    const CasoRolo casos[] = {
        {Papel::Bobina80, 3, Caso::Autorizada},  {Papel::Bobina80, 60, Caso::Homologacao},
        {Papel::Bobina80, 3, Caso::Contingencia}, {Papel::Bobina58, 3, Caso::Homologacao},
        {Papel::Bobina58, 60, Caso::Autorizada},  {Papel::Bobina58, 60, Caso::Contingencia},
    };
    const QString homologacao = "EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL";
    for (const CasoRolo& c : casos) {
        const Nota n = nota(DocumentosTeste::nfce(), c.itens, c.caso == Caso::Homologacao ? 2 : 1,
                            c.caso == Caso::Contingencia ? 9 : 1);
        const bool b58 = c.papel == Papel::Bobina58;
        const QString nome = QString("nfce-%1-%2-%3").arg(b58 ? 58 : 80).arg(c.itens).arg(static_cast<int>(c.caso));
        SCOPED_TRACE(nome.toStdString());
        const NotaLida lida = Leitor::le(n.xml);
        const Pdf p = pdf(danfe::Danfce(lida, {c.papel, {}, true}), nome);
        // A roll has no page breaks, so even 60 items must come out as one long page. ASSERT
        // leaves the test here, since the text checks below would mean little on a split receipt.
        ASSERT_EQ(p.paginas(), 1);
        const QString t = p.texto();
        EXPECT_TRUE(t.contains("Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica"));
        EXPECT_TRUE(t.contains("CNPJ: 12.345.678/0001-95 IE: 111222333444"));
        EXPECT_TRUE(t.contains("NFC-e nº 000.000.123 Série 001 15/12/2026 10:30:00")) << t.toStdString();
        // The groups of the key are looked up one by one because the key may break across lines on
        // the narrow roll.
        for (const QString& grupo : danfe::chaveEmGrupos(n.doc.chave).split(' '))
            EXPECT_TRUE(t.contains(grupo)) << grupo.toStdString();
        EXPECT_TRUE(t.contains("Consulte pela Chave de Acesso em"));
        EXPECT_TRUE(QString(t).remove(' ').contains(lida.urlChave));  // wraps on 58 mm
        EXPECT_TRUE(t.contains(QString("Qtde. total de itens %1").arg(c.itens)));
        EXPECT_TRUE(t.contains("Valor a Pagar R$ " + Formatos::dinheiro(n.doc.total.vNF.toDb())));
        EXPECT_TRUE(t.contains("Troco R$ 6,00"));
        EXPECT_TRUE(t.contains("Pagamento Instantâneo (PIX) 1,00"));
        EXPECT_TRUE(t.contains("CONSUMIDOR - CPF: 123.456.789-09 - CONSUMIDOR"));
        EXPECT_TRUE(t.contains("Tributos Totais Incidentes (Lei Federal 12.741/2012): R$ " +
                               Formatos::dinheiro(n.doc.total.vTotTrib->toDb())));
        EXPECT_TRUE(t.contains("Obrigado, volte sempre!"));
        // Comparing the search result with the condition checks both directions: the notice must
        // be there in its own case and absent in the others. The next two checks work the same
        // way.
        EXPECT_EQ(t.contains(homologacao), c.caso == Caso::Homologacao);
        EXPECT_EQ(t.contains("EMITIDA EM CONTINGÊNCIA Pendente de autorização"), c.caso == Caso::Contingencia);
        EXPECT_EQ(t.contains("Protocolo de Autorização: 135260000099999 Data de Autorização: 15/12/2026 10:30:05"),
                  c.caso != Caso::Contingencia);
        // The whole list is compared, so an extra or a missing code fails as well as a wrong text.
        EXPECT_EQ(p.codigos(), QStringList{"QR-Code:" + n.qrCode});
        // The narrow roll is where text could run off the paper, so nothing may lie outside the
        // printable area. The last item's name is checked word by word because it may wrap; with
        // 60 items that is one of the long descriptions.
        if (b58) {
            EXPECT_EQ(p.foraDaArea(5, 5), QStringList());
            for (const QString& palavra : n.doc.det.last().xProd.split(' '))
                EXPECT_TRUE(t.contains(palavra)) << palavra.toStdString();
        }
    }
}

// An offline NFC-e printed again once authorised keeps its contingency notice and shows its protocol.
TEST_F(DanfeTest, OfflineNfceAuthorisedLaterShowsItsProtocol)
{
    // Emission type 9 alone would give no protocol; the final true joins one all the same.
    const Nota n = nota(DocumentosTeste::nfce(), 3, 1, 9, true);
    const QString t = pdf(danfe::Danfce(Leitor::le(n.xml), {Papel::Bobina80, {}, true}), "nfce-offline-autorizada").texto();
    EXPECT_TRUE(t.contains("EMITIDA EM CONTINGÊNCIA")) << t.toStdString();
    EXPECT_FALSE(t.contains("Pendente de autorização"));
    EXPECT_TRUE(t.contains("Protocolo de Autorização: 135260000099999"));
}

TEST_F(DanfeTest, A4DanfeRepeatsItsHeaderOnEveryPageAndItsKeyBarcodeReadsBack)
{
    // Three items fit one page in the production environment; sixty need three pages in the test
    // environment. A layout change that moves the page breaks must update paginas.
    struct Caso {
        int itens, tpAmb, paginas;
    } casos[] = {{3, 1, 1}, {60, 2, 3}};
    for (const auto& c : casos) {
        const Nota n = nota(DocumentosTeste::nfe55(), c.itens, c.tpAmb, 1);
        SCOPED_TRACE(c.itens);
        const Pdf p = pdf(danfe::DanfeA4(Leitor::le(n.xml)), QString("nfe-%1").arg(c.itens));
        ASSERT_EQ(p.paginas(), c.paginas);
        QString todas;
        for (int pg = 1; pg <= c.paginas; ++pg) {
            const QString t = p.texto(pg);
            todas += t;
            EXPECT_TRUE(t.contains(QString("FOLHA %1/%2").arg(pg).arg(c.paginas))) << pg;
            EXPECT_TRUE(t.contains("Nº 000.004.521") && t.contains("SÉRIE 001")) << pg;
            EXPECT_TRUE(t.contains(danfe::chaveEmGrupos(n.doc.chave))) << pg;
            EXPECT_TRUE(t.contains("DESCRIÇÃO DO PRODUTO / SERVIÇO")) << pg;
            EXPECT_TRUE(t.contains("135260000099999 15/12/2026 10:30:05")) << pg;
            // The receipt stub belongs to the first page only, unlike the number, key, protocol
            // and table header checked around it.
            EXPECT_EQ(t.contains("RECEBEMOS DE MERCEARIA BOA VISTA LTDA"), pg == 1) << pg;
            EXPECT_EQ(t.contains("SEM VALOR FISCAL"), c.tpAmb == 2) << pg;
            EXPECT_TRUE(p.codigos(pg).contains("CODE-128:" + n.doc.chave)) << pg;
        }
        // These texts appear somewhere in the document but not on each page, so they are searched
        // in the text of the pages joined together.
        EXPECT_TRUE(todas.contains("Consulta de autenticidade no portal nacional da NF-e"));
        EXPECT_TRUE(todas.contains("POSTO E MERCADO AVENIDA LTDA 98.765.432/0001-98"));
        EXPECT_TRUE(todas.contains("TRANSPORTES RAPIDOS LTDA 0 - Por conta do Remetente"));
        EXPECT_TRUE(todas.contains("V. TOTAL DA NOTA " + Formatos::dinheiro(n.doc.total.vNF.toDb())) ||
                    todas.contains(Formatos::dinheiro(n.doc.total.vNF.toDb())));
        // One full table row, which also fixes the column order. 12 x 7.499 = 89.988, printed as
        // 89,99; the ICMS at 18 % of that is 16.198, printed as 16,20.
        EXPECT_TRUE(todas.contains("ABC-1 OLEO DE SOJA 900ML 19059090 000 5102 UN 12,00 7,499 89,99 89,99 16,20"))
            << todas.toStdString();
        // The space after the code stops it from matching as the beginning of a longer one.
        for (const Item& i : n.doc.det)
            EXPECT_TRUE(todas.contains(i.cProd + " ")) << i.cProd.toStdString();
        EXPECT_TRUE(todas.contains("Pedido 998"));
        // IBS and CBS totals in a row of their own.
        ASSERT_TRUE(n.doc.total.IBSCBSTot.has_value());
        EXPECT_TRUE(todas.contains("VALOR DA CBS")) << todas.toStdString();
        EXPECT_TRUE(todas.contains(QString("BASE DE CÁLC. IBS/CBS VALOR DO IBS UF VALOR DO IBS MUN. VALOR TOTAL DO IBS VALOR DA CBS %1 %2")
                                       .arg(Formatos::dinheiro(n.doc.total.IBSCBSTot->vBCIBSCBS.toDb()),
                                            Formatos::dinheiro(n.doc.total.IBSCBSTot->vIBSUF.toDb()))))
            << todas.toStdString();
    }
}

// The IPI columns of the product table: value and rate by rate, value alone by unit, zeros for a
// code of no tax; the sum in the tax box.
TEST_F(DanfeTest, A4DanfeShowsTheIpiOfEachItem)
{
    Documento d = DocumentosTeste::nfe55();
    // Tax by rate: 6.5 % of 89.99 is 5.849, rounded to 5.85.
    Ipi taxa;
    taxa.CST = "50";
    taxa.vBC = d.det[0].vProd;
    taxa.pIPI = m("6.5");
    taxa.vIPI = Calculos::vIPI(taxa);
    // Tax by unit: 12 units at 0.4125 give 4.95, with no rate to print.
    Ipi unidade;
    unidade.CST = "50";
    unidade.porUnidade = true;
    unidade.qUnid = m("12");
    unidade.vUnid = m("0.4125");
    unidade.vIPI = Calculos::vIPI(unidade);
    Item porUnidade = d.det[0];
    porUnidade.cProd = "ABC-2";
    porUnidade.IPI = unidade;
    d.det[0].IPI = taxa;
    d.det[1].IPI = Ipi{};
    d.det[1].IPI->CST = "53";
    d.det << porUnidade;
    // The fixture has at least two items and one was appended, so asking for 3 adds nothing. An
    // added item would copy the first one together with its IPI and change the sum.
    const Nota n = nota(d, 3, 1, 1);
    // 5.85 by rate + 4.95 by unit + nothing for the item of CST 53.
    ASSERT_EQ(n.doc.total.vIPI, m("10.80"));
    const QString t = pdf(danfe::DanfeA4(Leitor::le(n.xml)), "nfe-ipi").texto();
    // After the ICMS value 16,20 come the IPI value, the ICMS rate and the IPI rate, in that
    // order.
    EXPECT_TRUE(t.contains("ABC-1 OLEO DE SOJA 900ML 19059090 000 5102 UN 12,00 7,499 89,99 89,99 16,20 5,85 18,00 6,50 ")) << t.toStdString();
    EXPECT_TRUE(t.contains("GLP13 GAS LIQUEFEITO P13 27111910 061 5656 KG 13,00 8,50 110,50 0,00 0,00 0,00 0,00 0,00 "));
    EXPECT_TRUE(t.contains("ABC-2 OLEO DE SOJA 900ML 19059090 000 5102 UN 12,00 7,499 89,99 89,99 16,20 4,95 18,00 "));
    // The rate column of the item taxed by unit must be blank, not a printed zero. The check above
    // would accept a zero there, because it ends at the ICMS rate.
    EXPECT_FALSE(t.contains("16,20 4,95 18,00 0,00"));
    const Totais& tot = n.doc.total;
    const auto r = [](Money v) { return Formatos::dinheiro(v.toDb()); };
    // The extracted text gives the row of labels first and then the row of values, so the amounts
    // are listed in box order, with the IPI sum right after the other expenses.
    EXPECT_TRUE(t.contains(QString("OUTRAS DESPESAS VALOR TOTAL IPI V. APROX. TRIBUTOS V. TOTAL DA NOTA %1 %2 %3 %4 10,80 ")
                               .arg(r(tot.vFrete), r(tot.vSeg), r(tot.vDesc), r(tot.vOutro))))
        << t.toStdString();
}

// An NFC-e of the normal regime shows its IBS and CBS among the messages to the taxpayer; the
// Simples Nacional's of 2026 has none to show.
TEST_F(DanfeTest, DanfceShowsIbsAndCbsWhenTheDocumentCarriesThem)
{
    for (int crt : {3, 1}) {
        Documento d = DocumentosTeste::nfce();
        // Both rounds give the items the same classification, so the tax regime is the only thing
        // that differs: 3 is the normal regime, 1 the Simples Nacional.
        d.emitente.CRT = crt;
        for (Item& i : d.det)
            i.IBSCBS = IbsCbs{"000", "000001"};
        const Nota n = nota(d, 3, 1, 1);
        const QString t = pdf(danfe::Danfce(Leitor::le(n.xml), {Papel::Bobina80, {}, true}), QString("nfce-ibs-%1").arg(crt)).texto();
        // 20.00 at 0.1 % and 0.9 %, item by item: 0.01 + 0.01 + 0.01 and 0.06 + 0.06 + 0.06.
        EXPECT_EQ(t.contains("IBS: R$ 0,03 CBS: R$ 0,18"), crt == 3) << t.toStdString();
    }
}

TEST_F(DanfeTest, PrintedEventsOfCancellationAndCorrectionLetter)
{
    const Nota n = nota(DocumentosTeste::nfe55(), 3, 2, 1);
    const auto cert = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
    const Assinador assinador(cert);
    Eventos::Evento e;
    e.CNPJ = CertificadosTeste::CNPJ;
    e.chNFe = n.doc.chave;
    e.dhEvento = QDateTime(QDate(2026, 12, 15), QTime(11, 0), QTimeZone(-3 * 3600));
    // A second event of its kind, so the printed sequence number 2 cannot be a default of 1.
    e.nSeqEvento = 2;
    struct Caso {
        const char* tipo;
        Xml::Doc evento;
        // The second entry must stay the event's code and description: the loop below reuses it to
        // build the expected line with environment, time and sequence.
        QStringList esperado;
    } casos[] = {
        {"110111", Eventos::cancelamento(e, n.nProt, "Venda cancelada a pedido do cliente", assinador),
         {"CANCELAMENTO DE NF-e", "110111 - Cancelamento", "JUSTIFICATIVA Venda cancelada a pedido do cliente",
          "PROTOCOLO DE AUTORIZAÇÃO DA NF-e 135260000099999"}},
        {"110110", Eventos::cartaCorrecao(e, "Endereco do destinatario: Rua das Flores, 100", assinador),
         {"CARTA DE CORREÇÃO ELETRÔNICA", "110110 - Carta de Correcao", "CORREÇÃO Endereco do destinatario: Rua das Flores, 100",
          QString("CONDIÇÕES DE USO ") + QString::fromUtf8(Eventos::CondicaoDeUsoCCe).left(60)}},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.tipo);
        // The authority's answer to the event, with a protocol of its own (135260000100000) and a
        // registration time three seconds after the event. Both differ from the invoice's, so a
        // mix-up on the printed sheet would show.
        Xml::Doc ret = Xml::le("<retorno xmlns=\"http://www.portalfiscal.inf.br/nfe\"><retEvento versao=\"1.00\"><infEvento>"
                               "<tpAmb>2</tpAmb><verAplic>SP</verAplic><cOrgao>35</cOrgao><cStat>135</cStat>"
                               "<xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>" + n.doc.chave.toLatin1() +
                               "</chNFe><tpEvento>" + c.tipo + "</tpEvento><nSeqEvento>2</nSeqEvento>"
                               "<dhRegEvento>2026-12-15T11:00:03-03:00</dhRegEvento><nProt>135260000100000</nProt>"
                               "</infEvento></retEvento></retorno>");
        const QByteArray xml = Xml::texto(Eventos::procEvento(c.evento.get(), ret.get()).get());
        // The invoice's Documento goes in beside the event, whose fields set above hold a CNPJ and
        // a key but no company name. The sheet is expected to show that name.
        const Pdf p = pdf(danfe::Evento(Leitor::leEvento(xml), &n.doc), QString("evento-") + c.tipo);
        const QString t = p.texto();
        // Adds what both kinds of event share. For the cancellation the fourth text reads "2 -
        // Homologação 15/12/2026 11:00:00 110111 - Cancelamento 2".
        c.esperado << "MERCEARIA BOA VISTA LTDA" << danfe::chaveEmGrupos(n.doc.chave) << "55 001 000.004.521"
                   << "2 - Homologação 15/12/2026 11:00:00 " + c.esperado[1] + " 2"
                   << "135 - Evento registrado e vinculado a NF-e 135260000100000 15/12/2026 11:00:03" << "SEM VALOR FISCAL";
        for (const QString& s : c.esperado)
            EXPECT_TRUE(t.contains(s)) << s.toStdString() << "\n" << t.toStdString();
        EXPECT_TRUE(p.codigos().contains("CODE-128:" + n.doc.chave));
    }
}

TEST_F(DanfeTest, DocumentsThatMustNotPrintAreRefused)
{
    const Nota nfce = nota(DocumentosTeste::nfce(), 3, 2, 1);
    const Nota nfe = nota(DocumentosTeste::nfe55(), 3, 2, 1);
    // Emission type 9 leaves out the protocol by default. The NFC-e below is issued normally, so
    // it needs the explicit false.
    const Nota nfeSemProtocolo = nota(DocumentosTeste::nfe55(), 3, 2, 9);
    const Nota nfceSemProtocolo = nota(DocumentosTeste::nfce(), 3, 2, 1, false);
    struct Caso {
        const char* nome;
        std::function<void()> imprime;
        const char* mensagem;
    } casos[] = {
        {"NF-e on the roll", [&] { danfe::Danfce(Leitor::le(nfe.xml)); }, "não uma NFC-e"},
        {"NFC-e on A4", [&] { danfe::DanfeA4(Leitor::le(nfce.xml)); }, "não uma NF-e"},
        {"NF-e without protocol", [&] { danfe::DanfeA4(Leitor::le(nfeSemProtocolo.xml)); }, "NF-e sem autorização de uso"},
        {"NFC-e issued normally without protocol", [&] { danfe::Danfce(Leitor::le(nfceSemProtocolo.xml)); },
         "NFC-e sem autorização de uso"},
        {"an NF-e as event", [&] { Leitor::leEvento(nfe.xml); }, "não é um evento de NF-e"},
    };
    for (const Caso& c : casos) {
        // Reading and building the document both happen inside the call, so a refusal from either
        // counts. ADD_FAILURE records the failure without throwing, and the loop goes on to the
        // next case.
        try {
            c.imprime();
            ADD_FAILURE() << c.nome << " printed";
        } catch (const BalcoraError& e) {
            EXPECT_TRUE(e.text().contains(QString::fromUtf8(c.mensagem))) << c.nome << ": " << e.text().toStdString();
        }
    }
}

// The printer rule against this computer's settings, with a recording printer.
class FakeSaida : public Impressao::Saida {
public:
    QString padrao = "Termica";
    QStringList chamadas;
    // A non-empty text makes imprime fail with it, before the call is recorded. The dialog and the
    // preview ignore it.
    QString falha;
    QStringList impressoras() const override { return {padrao}; }
    QString impressoraPadrao() const override { return padrao; }
    void imprime(const Impressao::Relatorio& r, const QString& impressora) override
    {
        if (!falha.isEmpty())
            throw BalcoraError(falha);
        // Recorded as action, printer and paper number. The expectations below fix the numbers: 0
        // for A4, 1 for the 80 mm roll, 2 for the 58 mm roll.
        chamadas << QString("imprime:%1:%2").arg(impressora).arg(static_cast<int>(r.papel()));
    }
    bool imprimeComDialogo(const Impressao::Relatorio& r, const QString& impressora) override
    {
        chamadas << QString("dialogo:%1:%2").arg(impressora).arg(static_cast<int>(r.papel()));
        // Answers as if the user had confirmed the dialog.
        return true;
    }
    void previa(const Impressao::Relatorio&) override { chamadas << "previa"; }
};

class ImpressoraDanfeTest : public SharedDbTest {
protected:
    // The database is shared between tests, so settings left by an earlier one are removed before
    // each test writes its own.
    void SetUp() override
    {
        db = shared().connect();
        db->exec("DELETE FROM tab_tipo_impressao");
        db->exec("DELETE FROM tab_config_nfce");
        db->exec("DELETE FROM tab_config_nfe");
    }
    // Leaves exactly one row in the table, whatever was there before. The table name is put into
    // the SQL text because a bound parameter can only stand for a value.
    void configura(const char* tabela, const QString& forma, int largura)
    {
        db->exec(QString("DELETE FROM %1").arg(tabela));
        db->exec(QString("INSERT INTO %1 (forma_impressao, largura_danfe) VALUES (:f, :l)").arg(tabela),
                 {{":f", forma}, {":l", largura}});
    }
    TempHome home;
    std::unique_ptr<Database> db;
    FakeSaida saida;
};

TEST_F(ImpressoraDanfeTest, RollWidthPrinterChoiceAndPdfPlace)
{
    const Nota nfce = nota(DocumentosTeste::nfce(), 3, 2, 1);
    const Nota nfe = nota(DocumentosTeste::nfe55(), 3, 2, 1);
    const QString direto = "Imprimir direto na impressora";
    const QString selecionar = "Selecionar impressora após emitir";
    // The computer's own format comes before the configured width: "58mm" wins over 280 and "80mm"
    // over 200. An "A4" row gives the 80 mm roll for an NFC-e even with width 200. Without a row
    // the width decides: 200 gives 58 mm, 280 and 0 give 80 mm.
    struct Caso {
        const char* formatoPc;  // nullptr: no row for this computer
        int largura;
        QString forma;
        QString esperado;
    } casos[] = {
        {"58mm", 280, direto, "imprime:Termica:2"},  {"80mm", 200, direto, "imprime:Termica:1"},
        {"A4", 200, direto, "imprime:Termica:1"},     {nullptr, 200, direto, "imprime:Termica:2"},
        {nullptr, 280, selecionar, "dialogo:Termica:1"}, {nullptr, 0, direto, "imprime:Termica:1"},
    };
    // Created once, before any settings are written, so the cases pass only if the settings are
    // read again at each print. It works on the fixture's database and printer, which must outlive
    // it.
    danfe::ImpressoraDanfe impressora(*db, saida, "CAIXA1");
    for (const Caso& c : casos) {
        SCOPED_TRACE(QString("%1 %2").arg(c.formatoPc ? c.formatoPc : "-").arg(c.largura).toStdString());
        db->exec("DELETE FROM tab_tipo_impressao");
        if (c.formatoPc)
            db->exec("INSERT INTO tab_tipo_impressao (nome_pc, impressao_58, impressao_80, impressao_A4) VALUES ('CAIXA1', :a, :b, :c)",
                     {{":a", QString(c.formatoPc) == "58mm" ? "58mm" : ""},
                      {":b", QString(c.formatoPc) == "80mm" ? "80mm" : ""},
                      {":c", QString(c.formatoPc) == "A4" ? "A4" : ""}});
        configura("tab_config_nfce", c.forma, c.largura);
        // The recorder is shared by the cases, so earlier calls are cleared to compare one print
        // at a time.
        saida.chamadas.clear();
        EXPECT_TRUE(impressora.ImprimirDANFE(nfce.xml, danfe::Modelo::NFCe));
        EXPECT_EQ(saida.chamadas, QStringList{c.esperado});
    }

    // The NF-e on A4 and its event follow the NF-e settings.
    configura("tab_config_nfe", direto, 0);
    saida.chamadas.clear();
    EXPECT_TRUE(impressora.ImprimirDANFE(nfe.xml, danfe::Modelo::NFe));
    // Width 0 has no bearing here: the NF-e is expected on paper 0, the A4 sheet.
    EXPECT_EQ(saida.chamadas, QStringList{"imprime:Termica:0"});

    // PDF into the installation folder, named by the key.
    const QString caminho = impressora.ImprimirPDF(nfce.xml, danfe::Modelo::NFCe);
    EXPECT_EQ(caminho, QDir(home.path()).filePath("NFCe/" + nfce.doc.chave + "-nfe.pdf"));
    // A minimum size, so that a file merely created but left almost empty does not pass.
    EXPECT_TRUE(QFileInfo(caminho).size() > 1000);
    EXPECT_EQ(impressora.ImprimirPDF(nfe.xml, danfe::Modelo::NFe), QDir(home.path()).filePath("NFe/" + nfe.doc.chave + "-nfe.pdf"));
}

TEST_F(ImpressoraDanfeTest, FailuresNameThePrinterAndBadXmlPrintsNothing)
{
    const Nota nfce = nota(DocumentosTeste::nfce(), 3, 2, 1);
    // Printing direct is needed for the first case, because only imprime raises the text in falha;
    // through the dialog the print would succeed.
    configura("tab_config_nfce", "Imprimir direto na impressora", 280);
    danfe::ImpressoraDanfe impressora(*db, saida, "CAIXA1");
    struct Caso {
        const char* nome;
        QByteArray xml;
        QString padrao, falha;
        // Part of the expected error text. For the stopped CUPS it requires the printer's name in
        // front of the message raised by the printer.
        QString mensagem;
    } casos[] = {
        {"CUPS stopped", nfce.xml, "Termica", "Unable to connect to CUPS", "impressora \"Termica\": Unable to connect to CUPS"},
        {"no printer", nfce.xml, "", "", "nenhuma impressora padrão"},
        {"not an NF-e", "<html><body>oi</body></html>", "Termica", "", "O arquivo não é uma NF-e"},
        {"truncated", nfce.xml.left(nfce.xml.size() / 2), "Termica", "", "O arquivo não é um XML válido"},
        {"entities", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>", "Termica", "",
         ""},
    };
    for (const Caso& c : casos) {
        saida.padrao = c.padrao;
        saida.falha = c.falha;
        saida.chamadas.clear();
        try {
            impressora.ImprimirDANFE(c.xml, danfe::Modelo::NFCe);
            ADD_FAILURE() << c.nome << " printed";
        } catch (const BalcoraError& e) {
            EXPECT_TRUE(e.text().contains(c.mensagem)) << c.nome << ": " << e.text().toStdString();
            // The "entities" document refers to a local file through an external entity. If its
            // content were read into the error text, "root:" would show up there.
            EXPECT_FALSE(e.text().contains("root:")) << c.nome;
        }
        // A refused print must leave no trace at the printer, neither a job nor a dialog nor a
        // preview.
        EXPECT_EQ(saida.chamadas, QStringList()) << c.nome;
    }
}

}  // namespace
