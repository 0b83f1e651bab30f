/*
 * Produces NF-e text for the stock tests. One path appends tags to a single string through
 * Escrita, the other fills an nfe::Documento, signs it and joins it to a made-up protocol. On the
 * first path the key and the totals are worked out before anything is written, and the same totals
 * then feed the total, billing and payment groups as well as vNF(), so a test can compare an
 * import with vNF(). The layout version decides which elements appear. Tags are closed by hand, so
 * an abre() needs its fecha() in reverse order.
 */
#include "stock/NotasCompra.h"

#include "fiscal/certificates/Certificados.h"
#include "fiscal/CertificadosTeste.h"
#include "fiscal/DocumentosTeste.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/Calculos.h"
#include "fiscal/nfe/ChaveAcesso.h"
#include "fiscal/nfe/Escritor.h"
#include "fiscal/nfe/Eventos.h"
#include "fiscal/nfe/Xml.h"

namespace NotasCompra {

namespace {

// Empty text counts as zero, so optional amounts can be summed without checking them first.
Money m(const QString& t)
{
    return t.isEmpty() ? Money() : Money::fromDb(t);
}

QString d2(Money v)
{
    return v.toDb(2);
}

QString vProd(const Item& i)
{
    return i.vProd.isEmpty() ? d2(nfe::Calculos::centavos(m(i.qCom), m(i.vUnCom))) : i.vProd;
}

struct Totais {
    Money vProd, vIPI, vST, vFCPST, vFrete, vSeg, vOutro, vDesc;
    Money vNF() const { return vProd - vDesc + vST + vFCPST + vFrete + vSeg + vOutro + vIPI; }
};

Totais soma(const Nota& n)
{
    Totais t;
    for (const Item& i : n.itens) {
        // Sums the line values already rounded to cents, the same ones written in the det groups,
        // so the total agrees with the lines.
        t.vProd += m(vProd(i));
        t.vIPI += m(i.vIPI);
        t.vST += m(i.vICMSST);
        t.vFCPST += m(i.vFCPST);
        t.vFrete += m(i.vFrete);
        t.vSeg += m(i.vSeg);
        t.vOutro += m(i.vOutro);
        t.vDesc += m(i.vDesc);
    }
    return t;
}

// Writes elements with the note's prefix (if any).
class Escrita {
public:
    // The colon is joined to the prefix here, so the other methods can put p_ before a tag whether
    // or not there is a prefix.
    explicit Escrita(const Nota& n) : p_(n.prefixo.isEmpty() ? QString() : n.prefixo + ":"), cdata_(n.cdata) {}
    Escrita& abre(const QString& tag, const QString& atributos = {})
    {
        // Attributes go in exactly as given; the caller supplies the quotes.
        s_ += "<" + p_ + tag + (atributos.isEmpty() ? "" : " " + atributos) + ">";
        return *this;
    }
    Escrita& fecha(const QString& tag)
    {
        s_ += "</" + p_ + tag + ">";
        return *this;
    }
    Escrita& v(const QString& tag, const QString& valor)
    {
        return abre(tag).texto(valor).fecha(tag);
    }
    // An empty value leaves the element out altogether, which a reader can tell apart from an
    // element present but empty.
    Escrita& opcional(const QString& tag, const QString& valor)
    {
        return valor.isEmpty() ? *this : v(tag, valor);
    }
    Escrita& livre(const QString& tag, const QString& valor)  // descriptions and notes
    {
        abre(tag);
        // Inside CDATA a parser decodes no entities, so the value goes in raw; escaping it would
        // make "&" read back as "&amp;".
        if (cdata_)
            s_ += "<![CDATA[" + valor + "]]>";
        else
            texto(valor);
        return fecha(tag);
    }
    // Adds neither prefix nor escaping. It serves the envelope and the Signature, which do not
    // belong to the note's namespace.
    Escrita& bruto(const QString& t)
    {
        s_ += t;
        return *this;
    }
    QString texto() const { return s_; }

private:
    Escrita& texto(const QString& valor)
    {
        // The ampersand has to be replaced first. Done last, it would turn the "&lt;" made from
        // "<" into "&amp;lt;".
        s_ += QString(valor).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;");
        return *this;
    }
    QString p_;
    bool cdata_;
    QString s_;
};

}  // namespace

// An explicit key is returned unchecked. Otherwise 43 digits are put together (2 + 4 + 14 + 2 + 3
// + 9 + 1 + 8) and the check digit makes 44.
QString chave(const Nota& n)
{
    if (!n.chave.isEmpty())
        return n.chave;
    // A CPF has 11 digits, so it is padded with zeros on the left to fill the 14 places of the
    // issuer.
    const QString emitente = n.cpf.isEmpty() ? n.cnpj : n.cpf.rightJustified(14, '0');
    // These constants repeat what xml() writes in ide (cUF, the month of issue, mod, serie,
    // tpEmis, cNF), so change both together. Number 1001 becomes 000001001.
    const QString k = QString("41") + "2611" + emitente + "55" + "001" + QString::number(n.nNF).rightJustified(9, '0') +
                      "1" + "12345670";
    return k + QString::number(nfe::ChaveAcesso::digito(k));
}

QString vNF(const Nota& n)
{
    return d2(soma(n).vNF());
}

QByteArray xml(const Nota& n)
{
    const QString ns = "http://www.portalfiscal.inf.br/nfe";
    // With a prefix the namespace is bound to that prefix, otherwise it is the default one.
    // Escrita takes the same prefix from the note, so the two agree.
    const QString xmlns = n.prefixo.isEmpty() ? "xmlns=\"" + ns + "\"" : "xmlns:" + n.prefixo + "=\"" + ns + "\"";
    const QString k = chave(n);
    const Totais t = soma(n);
    Escrita e(n);
    if (!n.envelope.isEmpty())
        e.bruto("<" + n.envelope + " xmlns=\"urn:outro-sistema\"><documento>");
    // The outermost NF-e element declares the namespace. Inside nfeProc a prefixed NFe inherits
    // the binding, while an unprefixed one repeats the declaration.
    if (n.protocolo)
        e.abre("nfeProc", "versao=\"" + n.versao + "\" " + xmlns).abre("NFe", n.prefixo.isEmpty() ? xmlns : QString());
    else
        e.abre("NFe", xmlns);
    e.abre("infNFe", "versao=\"" + n.versao + "\" Id=\"NFe" + k + "\"");
    e.abre("ide").v("cUF", "41").v("cNF", "12345670").v("natOp", "VENDA DE MERCADORIA");
    if (n.versao == "2.00")
        e.v("indPag", "1");
    e.v("mod", "55").v("serie", "1").v("nNF", QString::number(n.nNF));
    // Layout 2.00 has plain dates and a separate exit time; the later ones have one timestamp with
    // its offset.
    if (n.versao == "2.00")
        e.v("dEmi", "2026-11-20").v("dSaiEnt", "2026-11-21").v("hSaiEnt", "08:30:00");
    else
        e.v("dhEmi", "2026-11-20T10:00:00-03:00").v("dhSaiEnt", "2026-11-21T08:30:00-03:00");
    e.v("tpNF", "1");
    if (n.versao != "2.00")
        e.v("idDest", "2");
    // cDV is cut from the key in use, so it also follows a key that the test overrides.
    e.v("cMunFG", "4106902").v("tpImp", "1").v("tpEmis", "1").v("cDV", k.right(1)).v("tpAmb", "1").v("finNFe", "1");
    if (n.versao != "2.00")
        e.v("indFinal", "0").v("indPres", "9");
    e.v("procEmi", "0").v("verProc", "OutroERP 7.2").fecha("ide");

    e.abre("emit");
    if (n.cpf.isEmpty())
        e.v("CNPJ", n.cnpj);
    else
        e.v("CPF", n.cpf);
    e.livre("xNome", n.xNome).v("xFant", "DIST CURITIBA");
    e.abre("enderEmit")
        .v("xLgr", "RUA XV DE NOVEMBRO")
        .v("nro", "1500")
        .v("xCpl", "GALPAO 2")
        .v("xBairro", "CENTRO")
        .v("cMun", "4106902")
        .v("xMun", "CURITIBA")
        .v("UF", "PR")
        .v("CEP", "2020310")  // written without its leading zero, as some systems do
        .v("cPais", "1058")
        .v("xPais", "BRASIL")
        .v("fone", "4133334444")
        .fecha("enderEmit");
    e.v("IE", "9012345678").v("CRT", "3").fecha("emit");
    e.abre("dest").v("CNPJ", "98765432000198").v("xNome", "MERCADO DO BAIRRO LTDA").v("indIEDest", "1");
    e.v("IE", "244555666777").fecha("dest");

    for (int k2 = 0; k2 < n.itens.size(); ++k2) {
        const Item& i = n.itens[k2];
        e.abre("det", QString("nItem=\"%1\"").arg(k2 + 1)).abre("prod");
        e.v("cProd", i.cProd).v("cEAN", i.cEAN).livre("xProd", i.xProd).v("NCM", i.ncm).opcional("CEST", i.cest);
        e.v("CFOP", "6102").v("uCom", i.uCom).v("qCom", i.qCom).v("vUnCom", i.vUnCom).v("vProd", vProd(i));
        e.v("cEANTrib", i.cEAN).v("uTrib", i.uCom).v("qTrib", i.qCom).v("vUnTrib", i.vUnCom);
        e.opcional("vFrete", i.vFrete).opcional("vSeg", i.vSeg).opcional("vDesc", i.vDesc).opcional("vOutro", i.vOutro);
        e.v("indTot", "1").fecha("prod").abre("imposto");
        // An ST amount selects ICMS10 instead of ICMS00. The FCP ST fields exist only inside that
        // group, so a test that sets vFCPST sets vICMSST too.
        if (!i.vICMSST.isEmpty()) {
            e.abre("ICMS").abre("ICMS10").v("orig", "0").v("CST", "10").v("modBC", "3").v("vBC", vProd(i));
            e.v("pICMS", "12.00").v("vICMS", "0.00").v("modBCST", "4").v("vBCST", vProd(i)).v("pICMSST", "18.00");
            e.v("vICMSST", i.vICMSST);
            if (!i.vFCPST.isEmpty())
                e.v("vBCFCPST", vProd(i)).v("pFCPST", "2.00").v("vFCPST", i.vFCPST);
            e.fecha("ICMS10").fecha("ICMS");
        } else {
            e.abre("ICMS").abre("ICMS00").v("orig", "0").v("CST", "00").v("modBC", "3").v("vBC", vProd(i));
            e.v("pICMS", "12.00").v("vICMS", "0.00").fecha("ICMS00").fecha("ICMS");
        }
        if (!i.vIPI.isEmpty())
            e.abre("IPI").v("cEnq", "999").abre("IPITrib").v("CST", "50").v("vBC", vProd(i)).v("pIPI", "5.00")
                .v("vIPI", i.vIPI).fecha("IPITrib").fecha("IPI");
        e.abre("PIS").abre("PISNT").v("CST", "07").fecha("PISNT").fecha("PIS");
        e.abre("COFINS").abre("COFINSNT").v("CST", "07").fecha("COFINSNT").fecha("COFINS");
        e.fecha("imposto").fecha("det");
    }
    e.abre("total").abre("ICMSTot").v("vBC", d2(t.vProd)).v("vICMS", "0.00");
    if (n.versao == "4.00")
        e.v("vICMSDeson", "0.00").v("vFCP", "0.00");
    e.v("vBCST", "0.00").v("vST", d2(t.vST));
    if (n.versao == "4.00")
        e.v("vFCPST", d2(t.vFCPST)).v("vFCPSTRet", "0.00");
    e.v("vProd", d2(t.vProd)).v("vFrete", d2(t.vFrete)).v("vSeg", d2(t.vSeg)).v("vDesc", d2(t.vDesc)).v("vII", "0.00");
    e.v("vIPI", d2(t.vIPI));
    if (n.versao == "4.00")
        e.v("vIPIDevol", "0.00");
    e.v("vPIS", "0.00").v("vCOFINS", "0.00").v("vOutro", d2(t.vOutro)).v("vNF", d2(t.vNF())).fecha("ICMSTot").fecha("total");
    e.abre("transp").v("modFrete", "0").abre("transporta").v("CNPJ", "55666777000181").v("xNome", "TRANSPORTES SUL LTDA");
    e.v("xMun", "CURITIBA").v("UF", "PR").fecha("transporta").abre("vol").v("qVol", "3").v("esp", "CAIXA").fecha("vol");
    e.fecha("transp");
    // Without instalments the whole cobr group is left out. Their sum is not compared with the
    // note here; the caller makes it match.
    if (!n.dups.isEmpty()) {
        e.abre("cobr").abre("fat").v("nFat", QString::number(n.nNF)).v("vOrig", d2(t.vNF())).v("vLiq", d2(t.vNF())).fecha("fat");
        for (const nfe::Duplicata& d : n.dups)
            e.abre("dup").v("nDup", d.nDup).v("dVenc", d.dVenc.toString(Qt::ISODate)).v("vDup", d2(d.vDup)).fecha("dup");
        e.fecha("cobr");
    }
    // Layout 4.00 nests the payment in detPag, 3.10 puts it straight in pag, and 2.00 gets no pag
    // group.
    if (n.versao == "4.00")
        e.abre("pag").abre("detPag").v("indPag", "1").v("tPag", "15").v("vPag", d2(t.vNF())).fecha("detPag").fecha("pag");
    else if (n.versao == "3.10")
        e.abre("pag").v("tPag", "15").v("vPag", d2(t.vNF())).fecha("pag");
    e.abre("infAdic").livre("infCpl", n.infCpl).fecha("infAdic");
    e.fecha("infNFe");
    // Fixed text that only gives the note the shape of a signed one. Tests that need a computed
    // signature use assinada().
    e.bruto("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><CanonicalizationMethod "
            "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></SignedInfo><SignatureValue>AAAA"
            "</SignatureValue></Signature>");
    e.fecha("NFe");
    // The protocol carries the same key as the Id of infNFe, while cStat and xMotivo come from the
    // note, so a test can choose another answer.
    if (n.protocolo) {
        e.abre("protNFe", "versao=\"" + n.versao + "\"").abre("infProt").v("tpAmb", "1").v("verAplic", "PR-v4_5");
        e.v("chNFe", k).v("dhRecbto", "2026-11-20T10:00:05-03:00").v("nProt", "141260000123456");
        e.v("digVal", "AAAA").v("cStat", n.cStat).v("xMotivo", n.xMotivo).fecha("infProt").fecha("protNFe");
        e.fecha("nfeProc");
    }
    if (!n.envelope.isEmpty())
        e.bruto("</documento></" + n.envelope + ">");
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + e.texto().toUtf8();
}

QByteArray assinada(const QList<nfe::Item>& itens, const QList<nfe::Duplicata>& dups, int nNF)
{
    nfe::Documento d = DocumentosTeste::nfe55();
    d.ide.nNF = nNF;
    d.det = itens;
    DocumentosTeste::fechaNfe(d);
    // The billing group is dereferenced directly, so the sample document must already have one
    // after fechaNfe().
    d.cobr->dup = dups;
    nfe::Xml::Doc x = nfe::Escritor::documento(d);
    const auto cert = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
    // Signing comes before the protocol is built, because digVal is taken from this same tree.
    nfe::Assinador(cert).assina(x.get(), "infNFe");
    // protNFe sits inside a root that declares the namespace, and inherits it from there. Its key
    // and digest come from the document just signed, so the two halves belong together.
    nfe::Xml::Doc prot = nfe::Xml::le(
        "<retorno xmlns=\"http://www.portalfiscal.inf.br/nfe\"><protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb>"
        "<verAplic>SP_NFE_PL009_V4</verAplic><chNFe>" +
        d.chave.toLatin1() +
        "</chNFe><dhRecbto>2026-12-15T09:00:05-03:00</dhRecbto><nProt>135260000099999</nProt><digVal>" +
        nfe::Assinador::digestValue(x.get()).toBase64() +
        "</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></retorno>");
    nfe::Xml::Doc proc = nfe::Eventos::nfeProc(x.get(), prot.get());
    return nfe::Xml::texto(proc.get());
}

}  // namespace NotasCompra
