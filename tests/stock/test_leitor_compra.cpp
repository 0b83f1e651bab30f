// The NF-e reader on suppliers' documents as other systems write them, and what it refuses.
#include "common/Errors.h"
#include "fiscal/nfe/ChaveAcesso.h"
#include "fiscal/nfe/Leitor.h"
#include "fiscal/nfe/Xml.h"
#include "registers/Casamento.h"
#include "stock/NotasCompra.h"

#include <QStringEncoder>
#include <functional>
#include <gtest/gtest.h>

using NotasCompra::Nota;

namespace {

Money m(const char* t)
{
    return Money::fromDb(QString::fromLatin1(t));
}

// Three items: an exact unit price of ten places, one with IPI, ST, FCP-ST, freight and
// discount, one weighed; three instalments.
Nota base()
{
    Nota n;
    NotasCompra::Item a;
    a.cProd = "A1";
    a.cEAN = "7891000100103";
    a.xProd = "AÇÚCAR CRISTAL 5KG";
    a.qCom = "10.0000";
    a.vUnCom = "0.1234567891";
    a.vProd = "1.23";
    NotasCompra::Item b;
    b.cProd = "B-22";
    b.xProd = "OLEO DE SOJA CX 20UN";
    b.uCom = "CX";
    b.qCom = "4.0000";
    b.vUnCom = "25.0000000000";
    b.vProd = "100.00";
    b.vIPI = "5.00";
    b.vICMSST = "12.00";
    b.vFCPST = "2.00";
    b.vFrete = "4.00";
    b.vDesc = "3.00";
    NotasCompra::Item c;
    c.cProd = "C3";
    c.xProd = "QUEIJO MUSSARELA";
    c.uCom = "KG";
    c.qCom = "2.5000";
    c.vUnCom = "8.99";
    n.itens = {a, b, c};
    n.dups = {{"001", QDate(2026, 12, 20), m("50.00")}, {"002", QDate(2027, 1, 20), m("50.00")},
              {"003", QDate(2027, 2, 20), Money::fromDb(NotasCompra::vNF(n)) - m("100.00")}};
    return n;
}

QByteArray codifica(const QByteArray& utf8, QStringConverter::Encoding enc, const char* nome, bool bom)
{
    QString t = QString::fromUtf8(utf8);
    t.replace("encoding=\"UTF-8\"", QString("encoding=\"%1\"").arg(nome));
    QStringEncoder e(enc, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return e.encode(t);
}

// The words of libxml2's own messages, which a shop owner never sees.
bool temIngles(const QString& t)
{
    for (const char* w : {"tag", "expected", "Premature", "parser", "Document", "found", "line ", "Extra content"})
        if (t.contains(QLatin1String(w)))
            return true;
    return false;
}

}  // namespace

TEST(LeitorCompra, ReadsWhatOtherSystemsWrite)
{
    const QString longo = QString("OBSERVACAO ").repeated(450);
    struct Caso {
        const char* nome;
        std::function<void(Nota&)> ajusta;
        std::function<QByteArray(const QByteArray&)> transforma;
        int pagamentos;
    };
    const auto igual = [](const QByteArray& x) { return x; };
    const QList<Caso> casos = {
        {"layout 4.00, UTF-8", {}, igual, 1},
        {"UTF-8 mark, CRLF and indentation",
         {},
         [](const QByteArray& x) { return "\xEF\xBB\xBF" + QByteArray(x).replace("><", ">\r\n    <"); },
         1},
        {"prefixed namespace", [](Nota& n) { n.prefixo = "nfe"; }, igual, 1},
        {"ISO-8859-1 declared", {}, [](const QByteArray& x) { return codifica(x, QStringConverter::Latin1, "ISO-8859-1", false); }, 1},
        {"UTF-16 with its mark", {}, [](const QByteArray& x) { return codifica(x, QStringConverter::Utf16LE, "UTF-16", true); }, 1},
        {"CDATA and a long note", [&](Nota& n) { n.cdata = true; n.infCpl = longo; }, igual, 1},
        {"inside another system's envelope", [](Nota& n) { n.envelope = "RetornoERP"; }, igual, 1},
        {"bare NFe, no protocol", [](Nota& n) { n.protocolo = false; }, igual, 1},
        {"issuer with CPF", [](Nota& n) { n.cpf = "12345678909"; }, igual, 1},
        {"layout 3.10", [](Nota& n) { n.versao = "3.10"; }, igual, 1},
        {"layout 2.00", [](Nota& n) { n.versao = "2.00"; }, igual, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Nota n = base();
        if (c.ajusta)
            c.ajusta(n);
        const nfe::NotaLida l = nfe::Leitor::leCompra(c.transforma(NotasCompra::xml(n)));
        EXPECT_EQ(l.doc.chave, NotasCompra::chave(n));
        EXPECT_EQ(l.versao, n.versao);
        EXPECT_EQ(l.doc.ide.nNF, 1001);
        EXPECT_EQ(l.doc.ide.dhEmi.date(), QDate(2026, 11, 20));
        EXPECT_EQ(l.doc.ide.dhSaiEnt.value_or(QDateTime()).time(), QTime(8, 30));
        EXPECT_EQ(n.cpf.isEmpty() ? l.doc.emitente.CNPJ : l.doc.emitente.CPF, n.cpf.isEmpty() ? n.cnpj : n.cpf);
        EXPECT_EQ(l.doc.emitente.xNome, n.xNome);
        EXPECT_EQ(l.doc.emitente.enderEmit.CEP, "2020310");
        ASSERT_EQ(l.doc.det.size(), 3);
        ASSERT_EQ(l.itens.size(), 3);
        EXPECT_EQ(l.doc.det[0].xProd, "AÇÚCAR CRISTAL 5KG");
        EXPECT_EQ(l.itens[0].vUnCom, (nfe::DecimalExato{1234567891, 10}));
        EXPECT_EQ(l.doc.det[1].IPI.value_or(nfe::Ipi()).vIPI, m("5"));
        EXPECT_EQ(l.itens[1].vICMSST, m("12"));
        EXPECT_EQ(l.itens[1].vFCPST, m("2"));
        EXPECT_EQ(l.doc.det[1].vFrete, m("4"));
        EXPECT_EQ(l.doc.det[1].vDesc, m("3"));
        EXPECT_EQ(l.doc.det[2].qCom, m("2.5"));
        EXPECT_EQ(l.doc.total.vNF, Money::fromDb(NotasCompra::vNF(n)));
        ASSERT_TRUE(l.doc.cobr.has_value());
        ASSERT_EQ(l.doc.cobr->dup.size(), 3);
        EXPECT_EQ(l.doc.cobr->dup[2].dVenc, QDate(2027, 2, 20));
        EXPECT_EQ(l.doc.cobr->dup[0].vDup, m("50"));
        ASSERT_EQ(l.doc.transp.vol.size(), 1);
        EXPECT_EQ(l.doc.transp.vol[0].qVol, 3);
        EXPECT_EQ(l.doc.transp.transporta.value_or(nfe::Transportadora()).xNome, "TRANSPORTES SUL LTDA");
        EXPECT_EQ(l.doc.pag.size(), c.pagamentos);
        EXPECT_EQ(l.doc.infAdic.infCpl, n.infCpl.trimmed());
        EXPECT_EQ(l.nProt.isEmpty(), !n.protocolo);
    }

    // Many items: the largest note a supplier sends.
    Nota grande = base();
    for (int i = 0; i < 987; ++i) {
        NotasCompra::Item x = grande.itens[2];
        x.cProd = QString("C%1").arg(i);
        grande.itens << x;
    }
    grande.dups.clear();
    EXPECT_EQ(nfe::Leitor::leCompra(NotasCompra::xml(grande)).doc.det.size(), 990);
}

TEST(LeitorCompra, RefusesWhatAnEntryCannotUseAndSaysWhyInPortuguese)
{
    const QByteArray bom = NotasCompra::xml(base());
    const auto troca = [&](const char* de, const char* para) {
        QByteArray x = bom;
        EXPECT_TRUE(x.contains(de)) << de;
        return x.replace(de, para);
    };
    const auto sem = [&](const char* tag) {
        QByteArray x = bom;
        const int a = x.indexOf(QByteArray("<") + tag + ">");
        const int b = x.indexOf(QByteArray("</") + tag + ">");
        EXPECT_TRUE(a >= 0 && b > a) << tag;
        return x.remove(a, b - a + static_cast<int>(qstrlen(tag)) + 3);
    };
    Nota outraChave = base();
    outraChave.chave = NotasCompra::chave(base());
    outraChave.nNF = 1002;
    Nota negada = base();
    negada.cStat = "110";
    negada.xMotivo = "Uso Denegado";
    QByteArray semItens = bom;
    semItens.remove(semItens.indexOf("<det "), semItens.indexOf("<total>") - semItens.indexOf("<det "));
    QByteArray digitoErrado = bom;
    const QString k = NotasCompra::chave(base());
    digitoErrado.replace(k.toLatin1(), (k.left(43) + QString::number((k.right(1).toInt() + 1) % 10)).toLatin1());
    QByteArray grande = bom;
    grande.insert(grande.indexOf("<infAdic>"), QByteArray(nfe::Xml::TamanhoMaximo, ' '));

    struct Caso {
        const char* nome;
        QByteArray xml;
        const char* inicio;
    } casos[] = {
        {"not XML", "isto não é um XML", "O arquivo não é um XML válido: o conteúdo não é XML"},
        {"truncated", bom.left(bom.size() / 2), "O arquivo não é um XML válido: o arquivo termina antes do fim"},
        {"over 16 MB", grande, "Arquivo XML muito grande"},
        {"a DTD with entities",
         QByteArray(bom).insert(bom.indexOf("?>") + 2, "<!DOCTYPE nfeProc [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"),
         "O arquivo não é um XML válido: declaração de tipo"},
        {"another root", "<CFe><infCFe versao=\"0.08\"/></CFe>", "O arquivo não é uma NF-e: o elemento principal é <CFe>"},
        {"another namespace", troca("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">", "<NFe xmlns=\"urn:outra\">"),
         "O arquivo não é uma NF-e: namespace"},
        {"the namespace only on the wrapper", troca("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">", "<NFe xmlns=\"\">"),
         "O arquivo não é uma NF-e: namespace"},
        {"no emit", sem("emit"), "NF-e incompleta: faltam os grupos ide ou emit"},
        {"no ide", sem("ide"), "NF-e incompleta: faltam os grupos ide ou emit"},
        {"no det", semItens, "NF-e sem itens"},
        {"wrong check digit", digitoErrado, "Chave de acesso inválida"},
        {"the key of another note", NotasCompra::xml(outraChave), "A chave de acesso"},
        {"denied", NotasCompra::xml(negada), "NF-e não autorizada pela SEFAZ: 110 Uso Denegado"},
        {"a quantity not a number", troca("<qCom>10.0000</qCom>", "<qCom>dez</qCom>"), "Valor inválido em qCom"},
        {"a quantity of zero", troca("<qCom>10.0000</qCom>", "<qCom>0.0000</qCom>"), "Quantidade inválida no item 1"},
        {"a negative value", troca("<vProd>1.23</vProd>", "<vProd>-1.23</vProd>"), "Valor negativo em vProd do item 1"},
        {"a unit price with a comma", troca("<vUnCom>0.1234567891</vUnCom>", "<vUnCom>0,12</vUnCom>"), "Valor inválido em vUnCom"},
        {"a negative instalment", troca("<vDup>50.00</vDup>", "<vDup>-50.00</vDup>"), "Valor negativo em vDup"},
    };
    for (const auto& c : casos) {
        try {
            nfe::Leitor::leCompra(c.xml);
            ADD_FAILURE() << c.nome << ": accepted";
        } catch (const BalcoraError& e) {
            EXPECT_TRUE(e.text().startsWith(QString::fromUtf8(c.inicio))) << c.nome << ": " << e.text().toStdString();
            EXPECT_FALSE(temIngles(e.text())) << c.nome << ": " << e.text().toStdString();
        }
    }

    // A protocol that authorised another key.
    Nota outra = base();
    outra.nNF = 1002;
    QByteArray outroProtocolo = bom;
    outroProtocolo.replace("<chNFe>" + k.toLatin1(), "<chNFe>" + NotasCompra::chave(outra).toLatin1());
    try {
        nfe::Leitor::leCompra(outroProtocolo);
        ADD_FAILURE() << "a protocol of another key accepted";
    } catch (const BalcoraError& e) {
        EXPECT_TRUE(e.text().startsWith("O protocolo de autorização do arquivo é de outra NF-e")) << e.text().toStdString();
    }
}

TEST(Casamento, GtinCheckDigitAndStoredForms)
{
    struct Caso {
        const char* codigo;
        bool valido;
    } casos[] = {
        {"7891000100103", true},  {"7891000100104", false}, {"96385074", true},     {"96385075", false},
        {"036000291452", true},   {"036000291453", false},  {"17891000100100", true}, {"SEM GTIN", false},
        {"", false},              {"789100010010", false},  {"78910001001O3", false}, {"789100010010312", false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(Casamento::gtinValido(c.codigo), c.valido) << c.codigo;
    EXPECT_EQ(Casamento::formasGtin("07891000100103"), (QStringList{"07891000100103", "7891000100103"}));
    EXPECT_EQ(Casamento::formasGtin("7891000100104"), QStringList());
}
