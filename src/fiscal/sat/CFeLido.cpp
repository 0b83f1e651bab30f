/*
 * Turns the XML of a SAT coupon into a CFeLido. leCFe is the way in: it parses the document, lets
 * the root name decide between sale and cancellation, then fills the result group by group,
 * handing the issuer and the items to helpers that write into the same object. Small wrappers
 * fetch trimmed texts and amounts and pass along the shared opening words of the error message. A
 * missing required group, key, date or total throws, so no partly filled coupon is returned.
 */
#include "fiscal/sat/CFeLido.h"

#include "common/Errors.h"
#include "fiscal/nfe/ChaveAcesso.h"
#include "fiscal/nfe/Xml.h"

#include <QRegularExpression>

namespace sat {

namespace {

using nfe::Xml::atributo;
using nfe::Xml::primeiro;

const char* const kNaoECFe = "O arquivo não é um CF-e do SAT";

// The text of the child `tag` of `pai`, without surrounding blanks; empty when absent.
QString v(xmlNode* pai, const char* tag) { return nfe::Xml::aparado(pai, tag); }

Money dinheiro(xmlNode* pai, const char* tag) { return nfe::Xml::dinheiro(pai, tag, kNaoECFe); }

std::optional<Money> dinheiroOpcional(xmlNode* pai, const char* tag) { return nfe::Xml::dinheiroOpcional(pai, tag, kNaoECFe); }

// dEmi (AAAAMMDD) and hEmi (HHMMSS) of `pai`.
QDateTime dataHora(xmlNode* pai)
{
    const QString d = v(pai, "dEmi"), h = v(pai, "hEmi");
    const QDate data = QDate::fromString(d, "yyyyMMdd");
    const QTime hora = QTime::fromString(h, "HHmmss");
    // An absent tag gives an empty text, which parses to an invalid date or time, so it is caught
    // here too. An impossible day such as 20240230 also fails.
    if (!data.isValid() || !hora.isValid())
        throw BalcoraError(QString("%1: data e hora de emissão inválidas (%2 %3)").arg(kNaoECFe, d.left(10), h.left(10)));
    return QDateTime(data, hora);
}

// "CFe" followed by a model 59 key.
QString chaveDoId(const QString& id, const char* onde)
{
    static const QRegularExpression forma("^CFe(\\d{44})$");
    const auto m = forma.match(id.trimmed());
    // The model is read from the key itself, so 44 digits belonging to another kind of document,
    // such as a model 55 NF-e, are refused although the pattern fits.
    if (!m.hasMatch() || nfe::ChaveAcesso::modelo(m.captured(1)) != 59)
        throw BalcoraError(QString("%1: %2 não traz a chave de um CF-e (%3)")
                               .arg(kNaoECFe, onde, id.isEmpty() ? QString("vazio") : id.left(60)));
    return m.captured(1);
}

void leEmitente(xmlNode* emitente, CFeLido& c)
{
    c.cnpjEmitente = v(emitente, "CNPJ");
    c.ieEmitente = v(emitente, "IE");
    c.xNome = v(emitente, "xNome");
    c.xFant = v(emitente, "xFant");
    xmlNode* e = primeiro(emitente, "enderEmit");
    c.enderEmit = {v(e, "xLgr"), v(e, "nro"), v(e, "xCpl"), v(e, "xBairro"), v(e, "xMun"), v(e, "CEP")};
}

void leItens(xmlNode* inf, CFeLido& c)
{
    // Only direct children named det count: the text nodes that indentation leaves between
    // elements are skipped, and items keep the order of the document.
    for (xmlNode* n = inf->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE || xmlStrcmp(n->name, BAD_CAST "det") != 0)
            continue;
        xmlNode* prod = primeiro(n, "prod");
        if (!prod)
            throw BalcoraError(QString("%1: item sem o grupo prod").arg(kNaoECFe));
        ItemCFe i;
        i.nItem = atributo(n, "nItem").toInt();
        i.cProd = v(prod, "cProd");
        i.xProd = v(prod, "xProd");
        i.uCom = v(prod, "uCom");
        i.qCom = dinheiro(prod, "qCom");
        i.vUnCom = dinheiro(prod, "vUnCom");
        i.vProd = dinheiro(prod, "vProd");
        i.vDesc = dinheiro(prod, "vDesc");
        i.vOutro = dinheiro(prod, "vOutro");
        // Kept optional so that an item without the estimate can be told from one whose estimate
        // is zero.
        i.vItem12741 = dinheiroOpcional(primeiro(n, "imposto"), "vItem12741");
        c.itens << i;
    }
}

}  // namespace

CFeLido leCFe(const QByteArray& xml)
{
    nfe::Xml::Doc doc = nfe::Xml::le(xml);
    xmlNode* raiz = xmlDocGetRootElement(doc.get());
    const QString nome = QString::fromUtf8(reinterpret_cast<const char*>(raiz->name));
    if (nome != "CFe" && nome != "CFeCanc")
        throw BalcoraError(QString("%1 (elemento raiz %2)").arg(kNaoECFe, nome.left(40)));
    xmlNode* inf = primeiro(raiz, "infCFe");
    xmlNode* ide = primeiro(inf, "ide");
    if (!inf || !ide)
        throw BalcoraError(QString("%1: faltam os grupos infCFe e ide").arg(kNaoECFe));

    CFeLido c;
    c.cancelamento = nome == "CFeCanc";
    c.chave = chaveDoId(atributo(inf, "Id"), "o Id");
    c.nCFe = v(ide, "nCFe");
    c.nserieSAT = v(ide, "nserieSAT");
    c.emissao = dataHora(ide);
    c.tpAmb = v(ide, "tpAmb").toInt();
    c.assinaturaQRCODE = v(ide, "assinaturaQRCODE");
    if (c.cancelamento) {
        c.chCanc = chaveDoId(atributo(inf, "chCanc"), "o chCanc");
        // In a cancellation, ide carries the cancellation's own date and time, while those of the
        // cancelled sale stand directly in infCFe.
        c.emissaoVenda = dataHora(inf);
    }

    leEmitente(primeiro(inf, "emit"), c);
    xmlNode* dest = primeiro(inf, "dest");
    c.cpfDestinatario = v(dest, "CPF");
    c.cnpjDestinatario = v(dest, "CNPJ");
    c.xNomeDestinatario = v(dest, "xNome");
    leItens(inf, c);

    xmlNode* total = primeiro(inf, "total");
    // Presence is tested before the amounts are read, because a coupon without a total must be
    // refused, not taken as one worth zero.
    if (!primeiro(total, "vCFe"))
        throw BalcoraError(QString("%1: falta o valor total (vCFe)").arg(kNaoECFe));
    xmlNode* icms = primeiro(total, "ICMSTot");
    c.vProd = dinheiro(icms, "vProd");
    c.vDesc = dinheiro(icms, "vDesc");
    c.vOutro = dinheiro(icms, "vOutro");
    c.vCFe = dinheiro(total, "vCFe");
    c.vCFeTexto = v(total, "vCFe");
    xmlNode* descAcr = primeiro(total, "DescAcrEntr");
    c.vDescSubtot = dinheiro(descAcr, "vDescSubtot");
    c.vAcresSubtot = dinheiro(descAcr, "vAcresSubtot");
    c.vCFeLei12741 = dinheiroOpcional(total, "vCFeLei12741");

    xmlNode* pgto = primeiro(inf, "pgto");
    // A missing pgto gives an empty list instead of an error; several MP elements are kept in
    // document order.
    for (xmlNode* n = pgto ? pgto->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST "MP") == 0)
            c.pagamentos << PagamentoCFe{v(n, "cMP"), dinheiro(n, "vMP")};
    c.vTroco = dinheiro(pgto, "vTroco");

    xmlNode* adic = primeiro(inf, "infAdic");
    c.infCpl = v(adic, "infCpl");
    for (xmlNode* n = adic ? adic->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST "obsFisco") == 0)
            c.obsFisco << ObsFisco{atributo(n, "xCampo").trimmed(), v(n, "xTexto")};
    return c;
}

}  // namespace sat
