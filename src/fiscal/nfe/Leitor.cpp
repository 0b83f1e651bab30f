/*
 * Turns the XML of a note or of an event into the program's own structures. Bytes pass through
 * analisa, which parses them or refuses them; le then finds the NFe element, copies its groups
 * into a Documento and a parallel list of ItemLido, and ends by checking the access key against
 * what it copied. leCompra runs le first and adds the refusals a stock entry needs, while leEvento
 * walks a different tree with the same helpers. Refusals are thrown as BalcoraError, so a caller
 * gets a whole result or none.
 */
#include "fiscal/nfe/Leitor.h"

#include "common/Errors.h"
#include "fiscal/nfe/ChaveAcesso.h"
#include "fiscal/nfe/Xml.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <libxml/parser.h>

namespace nfe::Leitor {

namespace {

using Xml::primeiro;
using Xml::valor;
using Xml::aparado;
using Xml::dinheiro;
using Xml::dinheiroOpcional;

// Why libxml2 gave up, in words a shop owner can pass on to the supplier.
QString motivo(const xmlError* e)
{
    // libxml2 returns null when the context recorded no error, so the caller still gets a text to
    // show.
    if (!e)
        return "erro desconhecido";
    QString t;
    switch (e->code) {
    case XML_ERR_DOCUMENT_EMPTY:  // blank files are told apart before parsing
    case XML_ERR_DOCUMENT_START: t = "o conteúdo não é XML"; break;
    case XML_ERR_DOCUMENT_END: t = "há conteúdo depois do fim do documento"; break;
    // A file cut short trips a different code depending on where the cut falls: inside a tag,
    // inside an attribute value or before a closing tag. They share one message because the remedy
    // is the same, getting the file again.
    case XML_ERR_TAG_NOT_FINISHED:
    case XML_ERR_LTSLASH_REQUIRED:
    case XML_ERR_GT_REQUIRED:
    case XML_ERR_STRING_NOT_CLOSED: t = "o arquivo termina antes do fim do documento (arquivo incompleto)"; break;
    case XML_ERR_TAG_NAME_MISMATCH: t = "um elemento é fechado com outro nome"; break;
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_INVALID_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING: t = "caracteres inválidos para a codificação declarada no arquivo"; break;
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY:
    case XML_ERR_ENTITY_LOOP: t = "referência a entidade não aceita"; break;
    case XML_ERR_NAME_REQUIRED:
    case XML_ERR_LT_IN_ATTRIBUTE:
    case XML_ERR_ATTRIBUTE_WITHOUT_VALUE:
    case XML_ERR_ATTRIBUTE_REDEFINED: t = "elemento ou atributo mal formado"; break;
    default: t = "erro de sintaxe XML"; break;
    }
    return e->line > 0 ? t + QString(" (linha %1)").arg(e->line) : t;
}

// Outside XML parsed safely: no network, no DTD loading, no entity substitution, libxml2's limits
// kept; the encoding is the one the file declares (or its byte-order mark), never imposed.
Xml::Doc analisa(const QByteArray& xml)
{
    // Tested before parsing because the parser takes its length as an int: the cast below is exact
    // only while TamanhoMaximo fits in one.
    if (xml.size() > Xml::TamanhoMaximo)
        throw BalcoraError(QString("Arquivo XML muito grande (%1 bytes)").arg(xml.size()));
    if (xml.trimmed().isEmpty())
        throw BalcoraError("Arquivo XML vazio");
    // An explicit context is used so that the error can be read from it afterwards, instead of
    // from libxml2's global state.
    xmlParserCtxtPtr ctx = xmlNewParserCtxt();
    if (!ctx)
        throw BalcoraError("Sem memória para ler o XML");
    // NOCDATA turns CDATA sections into ordinary text nodes and NOBLANKS drops the indentation
    // between tags. NOWARNING and NOERROR only stop libxml2 from printing; the error is still
    // recorded in the context, where motivo finds it. Without a recover option, malformed input
    // gives no tree at all.
    const int opcoes = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOBLANKS | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
    xmlDoc* d = xmlCtxtReadMemory(ctx, xml.constData(), static_cast<int>(xml.size()), nullptr, nullptr, opcoes);
    // The error belongs to the context, so its text is copied into a QString before the context is
    // freed on the next line.
    const QString erro = d ? QString() : motivo(xmlCtxtGetLastError(ctx));
    // Freeing the context does not free the tree, which stays valid on its own.
    xmlFreeParserCtxt(ctx);
    if (!d)
        throw BalcoraError("O arquivo não é um XML válido: " + erro);
    // Handed to its holder before the checks below, since those leave by throwing.
    Xml::Doc doc(d);
    // A document type with entity declarations has no place in a fiscal document.
    if (d->intSubset || d->extSubset)
        throw BalcoraError("O arquivo não é um XML válido: declaração de tipo de documento não é aceita");
    // le and leEvento read the root's name without testing the pointer, so a document without a
    // root has to stop here.
    if (!xmlDocGetRootElement(d))
        throw BalcoraError("O arquivo não é um XML válido: sem elemento raiz");
    return doc;
}

// Shared by the two readers that take a path; the content itself is judged later, by analisa.
QByteArray leBytes(const QString& caminho)
{
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        throw BalcoraError("Não foi possível abrir o arquivo " + caminho);
    // The size is asked before reading, so an oversized file is never loaded into memory. analisa
    // repeats the limit for callers that pass bytes directly.
    if (f.size() > Xml::TamanhoMaximo)
        throw BalcoraError(QString("Arquivo XML muito grande (%1 bytes)").arg(f.size()));
    return f.readAll();
}

// Values are written without surrounding blanks by the layout; some systems indent them anyway.
QString v(xmlNode* pai, const char* tag) { return aparado(pai, tag); }

// The layout's decimals (TDec): digits, a dot and up to ten places.
DecimalExato exato(xmlNode* pai, const char* tag)
{
    // No sign, comma or exponent is accepted. At most 15 + 10 = 25 digits get through, too many
    // for 64 bits but well within the 38 that an __int128 holds, so the accumulation below cannot
    // overflow.
    static const QRegularExpression forma("^(\\d{1,15})(?:\\.(\\d{1,10}))?$");
    const QString t = v(pai, tag);
    const auto m = forma.match(t);
    // The message quotes at most 40 characters of the bad text, and says "vazio" when there is
    // nothing to quote.
    if (!m.hasMatch())
        throw BalcoraError(QString("Valor inválido em %1: %2").arg(tag, t.isEmpty() ? QString("vazio") : t.left(40)));
    DecimalExato d;
    // The digits of both parts are joined and the dot survives only as a count: "12.3450" gives
    // digitos 123450 and casas 4. Trailing zeros are kept, so it does not compare equal to
    // "12.345" (12345 and 3).
    for (QChar c : m.captured(1) + m.captured(2))
        d.digitos = d.digitos * 10 + c.digitValue();
    d.casas = static_cast<int>(m.captured(2).size());
    return d;
}

// Blank or non-numeric text comes out as 0, as toInt does, and nothing is thrown. Where absence
// must not look like 0, use inteiroOpcional, which tests for the tag first.
int inteiro(xmlNode* pai, const char* tag)
{
    return v(pai, tag).toInt();
}

// Tags that may be absent: nothing when they are.
std::optional<int> inteiroOpcional(xmlNode* pai, const char* tag)
{
    return primeiro(pai, tag) ? std::optional(inteiro(pai, tag)) : std::nullopt;
}

// An offset in the text, such as -03:00, is kept in the result. Text that is not an ISO date gives
// an invalid QDateTime and not an exception, so a caller that depends on the date must test
// isValid().
QDateTime dataHora(xmlNode* pai, const char* tag)
{
    return QDateTime::fromString(v(pai, tag), Qt::ISODate);
}

// Layout 2.00 gives the date (dEmi, dSaiEnt) and, for the exit, the time apart (hSaiEnt).
QDateTime dataEHora(xmlNode* pai, const char* data, const char* hora)
{
    const QDate d = QDate::fromString(v(pai, data), Qt::ISODate);
    // A null `hora` means the layout has no time tag for this date. A missing or unreadable time
    // becomes midnight: 2012-05-10 with 14:30:00 keeps both, and without it gives 2012-05-10
    // 00:00. The result is in local time, as these tags carry no offset.
    const QTime h = hora ? QTime::fromString(v(pai, hora), Qt::ISODate) : QTime();
    return QDateTime(d, h.isValid() ? h : QTime(0, 0));
}

// A null group gives an address with its initial values, so le can pass the result of a search
// without testing it.
Endereco endereco(xmlNode* e)
{
    Endereco a;
    if (!e)
        return a;
    a.xLgr = v(e, "xLgr");
    a.nro = v(e, "nro");
    a.xCpl = v(e, "xCpl");
    a.xBairro = v(e, "xBairro");
    a.cMun = v(e, "cMun");
    a.xMun = v(e, "xMun");
    a.UF = v(e, "UF");
    a.CEP = v(e, "CEP");
    a.cPais = v(e, "cPais");
    a.xPais = v(e, "xPais");
    a.fone = v(e, "fone");
    return a;
}

// The first element child of a group (ICMS00, ICMSSN102, ...).
xmlNode* grupo(xmlNode* pai)
{
    if (!pai)
        return nullptr;
    // Comments and text may sit between the tags, so the first node is not necessarily an element.
    for (xmlNode* n = pai->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            return n;
    return nullptr;
}

// The child elements `tag` of `pai`, in order (det, vol, dup, detPag).
QList<xmlNode*> filhos(xmlNode* pai, const char* tag)
{
    // Only direct children are looked at, so an element of the same name deeper in the tree is not
    // picked up. A null parent gives an empty list, and loops over it simply do not run.
    QList<xmlNode*> l;
    for (xmlNode* n = pai ? pai->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST tag) == 0)
            l << n;
    return l;
}

// Compares the namespace address and not the prefix, so a document that writes its tags with a
// prefix passes too. An element with no namespace fails.
bool daNFe(xmlNode* n)
{
    return n && n->ns && xmlStrcmp(n->ns->href, BAD_CAST NAMESPACE) == 0;
}

// `d` is either a detPag or, in the older layout, the pag itself, since both hold these tags as
// direct children. indPag stays unset when absent, so it is not mistaken for a declared 0.
DetPag pagamento(xmlNode* d)
{
    DetPag dp;
    dp.indPag = inteiroOpcional(d, "indPag");
    dp.tPag = v(d, "tPag");
    dp.xPag = v(d, "xPag");
    dp.vPag = dinheiro(d, "vPag");
    return dp;
}

// The key against the document's own data: the issuer, the model, the series and the number it
// names must be this document's.
void confereChave(const Documento& doc)
{
    if (doc.chave.isEmpty())
        throw BalcoraError("NF-e sem chave de acesso (atributo Id de infNFe)");
    // The length is tested before the slices below, which count on all 44 positions being there.
    // The text quoted in the message is cut because it may be anything the file holds.
    if (doc.chave.size() != 44 || !ChaveAcesso::valida(doc.chave))
        throw BalcoraError("Chave de acesso inválida: " + doc.chave.left(60));
    // The key reserves 14 places for the issuer, so an 11-digit CPF is padded with three zeros on
    // the left: 12345678901 is compared as 00012345678901.
    const QString emitente = doc.emitente.CNPJ.isEmpty() ? doc.emitente.CPF.rightJustified(14, '0') : doc.emitente.CNPJ;
    // Counting from 0, the issuer takes positions 6 to 19, the model 20 and 21, the series 22 to
    // 24 and the number 25 to 33. The last three are compared as integers because the key pads
    // them and the tags do not: "001" matches series 1 and "000000123" matches number 123.
    if (doc.chave.mid(6, 14) != emitente || doc.chave.mid(20, 2).toInt() != doc.ide.mod ||
        doc.chave.mid(22, 3).toInt() != doc.ide.serie || doc.chave.mid(25, 9).toInt() != doc.ide.nNF)
        throw BalcoraError("A chave de acesso " + doc.chave + " não confere com o emitente, o modelo, a série ou o número da NF-e");
}

}  // namespace

// A missing infNFe, ide, emit, det or prod stops the read, while other absent groups leave their
// part of the result as it started. The protocol is copied without being judged, so a refused note
// can still be read; leCompra is where that matters.
NotaLida le(const QByteArray& xml)
{
    // The xmlNode pointers used below point into this tree, so none may be kept beyond this
    // method; the result holds copies of the text only.
    Xml::Doc d = analisa(xml);
    xmlNode* raiz = xmlDocGetRootElement(d.get());
    // The document itself, at the root, inside nfeProc or inside whatever another system wraps it in.
    xmlNode* nfe = Xml::busca(raiz, "NFe");
    if (!nfe)
        throw BalcoraError("O arquivo não é uma NF-e: o elemento principal é <" +
                           QString::fromUtf8(reinterpret_cast<const char*>(raiz->name)) + ">");
    if (!daNFe(nfe))
        throw BalcoraError("O arquivo não é uma NF-e: namespace ausente ou diferente do da NF-e");
    xmlNode* inf = primeiro(nfe, "infNFe");
    if (!inf)
        throw BalcoraError("O arquivo não é uma NF-e: falta o grupo infNFe");
    // Checked again on infNFe because a child element can declare another namespace than its
    // parent's.
    if (!daNFe(inf))
        throw BalcoraError("O arquivo não é uma NF-e: namespace ausente ou diferente do da NF-e");
    // Both are required because confereChave compares the key with the model, series and number of
    // ide and the issuer of emit.
    xmlNode* ide = primeiro(inf, "ide");
    xmlNode* grupoEmit = primeiro(inf, "emit");
    if (!ide || !grupoEmit)
        throw BalcoraError("NF-e incompleta: faltam os grupos ide ou emit");

    NotaLida n;
    n.versao = Xml::atributo(inf, "versao").trimmed();
    Documento& doc = n.doc;
    QString id = Xml::atributo(inf, "Id").trimmed();
    // The attribute is normally "NFe" followed by the 44 digits, and a bare key is taken as it is.
    // A missing attribute leaves the key empty, which confereChave refuses.
    doc.chave = id.startsWith("NFe") ? id.mid(3) : id;
    doc.ide.cUF = inteiro(ide, "cUF");
    doc.ide.cNF = v(ide, "cNF");
    doc.ide.natOp = v(ide, "natOp");
    doc.ide.mod = inteiro(ide, "mod");
    doc.ide.serie = inteiro(ide, "serie");
    doc.ide.nNF = inteiro(ide, "nNF");
    // The newer tag wins when both are present. With neither, the date keeps its initial value and
    // the read goes on.
    if (primeiro(ide, "dhEmi"))
        doc.ide.dhEmi = dataHora(ide, "dhEmi");
    else if (primeiro(ide, "dEmi"))
        doc.ide.dhEmi = dataEHora(ide, "dEmi", nullptr);
    if (primeiro(ide, "dhSaiEnt"))
        doc.ide.dhSaiEnt = dataHora(ide, "dhSaiEnt");
    else if (primeiro(ide, "dSaiEnt"))
        doc.ide.dhSaiEnt = dataEHora(ide, "dSaiEnt", "hSaiEnt");
    doc.ide.tpNF = inteiro(ide, "tpNF");
    doc.ide.cMunFG = v(ide, "cMunFG");
    doc.ide.tpEmis = inteiro(ide, "tpEmis");
    doc.ide.cDV = inteiro(ide, "cDV");
    doc.ide.tpAmb = inteiro(ide, "tpAmb");
    doc.ide.finNFe = inteiro(ide, "finNFe");
    doc.ide.tpImp = inteiro(ide, "tpImp");
    // The justification goes with the date of entry into contingency, so it is read only when that
    // date is there.
    if (primeiro(ide, "dhCont")) {
        doc.ide.dhCont = dataHora(ide, "dhCont");
        doc.ide.xJust = v(ide, "xJust");
    }

    Emitente& e = doc.emitente;
    e.CNPJ = v(grupoEmit, "CNPJ");
    e.CPF = v(grupoEmit, "CPF");
    e.xNome = v(grupoEmit, "xNome");
    e.xFant = v(grupoEmit, "xFant");
    e.enderEmit = endereco(primeiro(grupoEmit, "enderEmit"));
    e.IE = v(grupoEmit, "IE");
    e.IEST = v(grupoEmit, "IEST");
    e.IM = v(grupoEmit, "IM");
    e.CRT = inteiro(grupoEmit, "CRT");

    // The recipient is optional, and doc.dest stays unset without the group, which keeps "no
    // recipient" apart from one with blank fields. The address inside it is treated the same way.
    if (xmlNode* dest = primeiro(inf, "dest")) {
        Destinatario ds;
        ds.CNPJ = v(dest, "CNPJ");
        ds.CPF = v(dest, "CPF");
        ds.xNome = v(dest, "xNome");
        if (xmlNode* en = primeiro(dest, "enderDest"))
            ds.enderDest = endereco(en);
        ds.indIEDest = inteiro(dest, "indIEDest");
        ds.IE = v(dest, "IE");
        ds.idEstrangeiro = v(dest, "idEstrangeiro");
        ds.email = v(dest, "email");
        doc.dest = ds;
    }

    // Each turn appends once to doc.det and once to n.itens, at the end. leCompra indexes both
    // lists with the same number, so an item must never be skipped or added in only one of them.
    for (xmlNode* det : filhos(inf, "det")) {
        xmlNode* p = primeiro(det, "prod");
        if (!p)
            throw BalcoraError("NF-e incompleta: item sem o grupo prod");
        Item i;
        ItemLido extra;
        i.cProd = v(p, "cProd");
        i.cEAN = v(p, "cEAN");
        i.xProd = v(p, "xProd");
        i.NCM = v(p, "NCM");
        i.CEST = v(p, "CEST");
        i.CFOP = v(p, "CFOP");
        i.uCom = v(p, "uCom");
        i.qCom = dinheiro(p, "qCom");
        i.vUnCom = dinheiro(p, "vUnCom");
        // The price is read twice: as Money for the model and digit by digit for the purchase
        // cost. exato throws on a missing or malformed value, so an item without a proper unit
        // price stops the whole read.
        extra.vUnCom = exato(p, "vUnCom");
        i.vProd = dinheiro(p, "vProd");
        i.cEANTrib = v(p, "cEANTrib");
        i.uTrib = v(p, "uTrib");
        i.qTrib = dinheiro(p, "qTrib");
        i.vUnTrib = dinheiro(p, "vUnTrib");
        i.vFrete = dinheiro(p, "vFrete");
        i.vSeg = dinheiro(p, "vSeg");
        i.vDesc = dinheiro(p, "vDesc");
        i.vOutro = dinheiro(p, "vOutro");
        if (xmlNode* imp = primeiro(det, "imposto")) {
            // The element under ICMS is named after the tax situation, so it is taken by position
            // and not by name. One set of reads serves all its forms, which carry either a CST or
            // a CSOSN.
            if (xmlNode* g = grupo(primeiro(imp, "ICMS"))) {
                i.ICMS.orig = inteiro(g, "orig");
                i.ICMS.CST = v(g, "CST");
                i.ICMS.CSOSN = v(g, "CSOSN");
                i.ICMS.vBC = dinheiro(g, "vBC");
                i.ICMS.pICMS = dinheiro(g, "pICMS");
                i.ICMS.vICMS = dinheiro(g, "vICMS");
                // These amounts have no place in Item's ICMS as filled here, so they travel in the
                // parallel ItemLido.
                extra.vICMSST = dinheiro(g, "vICMSST");
                extra.vFCPST = dinheiro(g, "vFCPST");
                extra.vFCP = dinheiro(g, "vFCP");
                extra.vICMSDeson = dinheiro(g, "vICMSDeson");
            }
            if (xmlNode* g = primeiro(imp, "IPI")) {
                // Inside this block `p` is the IPI being filled and hides the prod node of the
                // same name.
                Ipi p;
                p.CNPJProd = v(g, "CNPJProd");
                p.cSelo = v(g, "cSelo");
                p.qSelo = v(g, "qSelo");
                p.cEnq = v(g, "cEnq");
                // The taxed form carries amounts; the other, IPINT, has only a CST.
                if (xmlNode* t = primeiro(g, "IPITrib")) {
                    p.CST = v(t, "CST");
                    // IPI is charged either as a percentage of a base or as an amount per unit,
                    // and the presence of qUnid tells which.
                    p.porUnidade = primeiro(t, "qUnid") != nullptr;
                    p.vBC = dinheiro(t, "vBC");
                    p.pIPI = dinheiro(t, "pIPI");
                    p.qUnid = dinheiro(t, "qUnid");
                    p.vUnid = dinheiro(t, "vUnid");
                    p.vIPI = dinheiro(t, "vIPI");
                } else {
                    p.CST = v(primeiro(g, "IPINT"), "CST");
                }
                i.IPI = p;
            }
            if (xmlNode* g = primeiro(imp, "II"))
                extra.vII = dinheiro(g, "vII");
            // Kept optional so that a total of taxes that was not declared differs from one
            // declared as zero.
            i.vTotTrib = dinheiroOpcional(imp, "vTotTrib");
            if (xmlNode* g = primeiro(imp, "IBSCBS")) {
                IbsCbs ib{v(g, "CST"), v(g, "cClassTrib")};
                xmlNode* val = primeiro(g, "gIBSCBS");
                // Records whether the amounts group was in the file, because a group with only CST
                // and cClassTrib is legitimate, as for immunity. Its amounts then keep their
                // initial values and must not be read as declared zeros.
                ib.comValores = val != nullptr;
                if (val) {
                    ib.vBC = dinheiro(val, "vBC");
                    xmlNode* uf = primeiro(val, "gIBSUF");
                    xmlNode* mun = primeiro(val, "gIBSMun");
                    xmlNode* cbs = primeiro(val, "gCBS");
                    ib.pIBSUF = dinheiro(uf, "pIBSUF");
                    ib.vIBSUF = dinheiro(uf, "vIBSUF");
                    ib.pIBSMun = dinheiro(mun, "pIBSMun");
                    ib.vIBSMun = dinheiro(mun, "vIBSMun");
                    ib.vIBS = dinheiro(val, "vIBS");
                    ib.pCBS = dinheiro(cbs, "pCBS");
                    ib.vCBS = dinheiro(cbs, "vCBS");
                }
                i.IBSCBS = ib;
            }
        }
        // vItem and infAdProd hang from det itself, beside prod and imposto.
        i.vItem = dinheiroOpcional(det, "vItem");
        i.infAdProd = v(det, "infAdProd");
        doc.det << i;
        n.itens << extra;
    }
    if (doc.det.isEmpty())
        throw BalcoraError("NF-e sem itens");

    // Totals are copied as the document declares them and are not recomputed or compared with the
    // items. A note without ICMSTot is still accepted, with the totals at their initial values.
    if (xmlNode* tot = primeiro(primeiro(inf, "total"), "ICMSTot")) {
        Totais& t = doc.total;
        t.vBC = dinheiro(tot, "vBC");
        t.vICMS = dinheiro(tot, "vICMS");
        t.vICMSDeson = dinheiro(tot, "vICMSDeson");
        t.vFCP = dinheiro(tot, "vFCP");
        t.vBCST = dinheiro(tot, "vBCST");
        t.vST = dinheiro(tot, "vST");
        t.vFCPST = dinheiro(tot, "vFCPST");
        t.vFCPSTRet = dinheiro(tot, "vFCPSTRet");
        t.vProd = dinheiro(tot, "vProd");
        t.vFrete = dinheiro(tot, "vFrete");
        t.vSeg = dinheiro(tot, "vSeg");
        t.vDesc = dinheiro(tot, "vDesc");
        t.vII = dinheiro(tot, "vII");
        t.vIPI = dinheiro(tot, "vIPI");
        t.vIPIDevol = dinheiro(tot, "vIPIDevol");
        t.vPIS = dinheiro(tot, "vPIS");
        t.vCOFINS = dinheiro(tot, "vCOFINS");
        t.vOutro = dinheiro(tot, "vOutro");
        t.vNF = dinheiro(tot, "vNF");
        t.vTotTrib = dinheiroOpcional(tot, "vTotTrib");
    }
    // The state and municipal amounts sit one level deeper, each in its own group under gIBS,
    // while their sum vIBS is directly in gIBS. The tax reform total is set only when the group
    // exists.
    if (xmlNode* ib = primeiro(primeiro(inf, "total"), "IBSCBSTot")) {
        IbsCbsTot t;
        t.vBCIBSCBS = dinheiro(ib, "vBCIBSCBS");
        xmlNode* ibs = primeiro(ib, "gIBS");
        t.vIBSUF = dinheiro(primeiro(ibs, "gIBSUF"), "vIBSUF");
        t.vIBSMun = dinheiro(primeiro(ibs, "gIBSMun"), "vIBSMun");
        t.vIBS = dinheiro(ibs, "vIBS");
        t.vCBS = dinheiro(primeiro(ib, "gCBS"), "vCBS");
        doc.total.IBSCBSTot = t;
    }
    // vNFTot is a child of total, a sibling of ICMSTot and not part of it.
    doc.total.vNFTot = dinheiroOpcional(primeiro(inf, "total"), "vNFTot");
    if (xmlNode* tr = primeiro(inf, "transp")) {
        doc.transp.modFrete = inteiro(tr, "modFrete");
        // The braces here and in the groups below fill the structures by position. Most fields are
        // strings, so reordering them in the type would swap values without a compile error.
        if (xmlNode* t = primeiro(tr, "transporta"))
            doc.transp.transporta = Transportadora{v(t, "CNPJ"), v(t, "CPF"), v(t, "xNome"), v(t, "IE"),
                                                   v(t, "xEnder"), v(t, "xMun"), v(t, "UF")};
        if (xmlNode* vc = primeiro(tr, "veicTransp"))
            doc.transp.veicTransp = Veiculo{v(vc, "placa"), v(vc, "UF"), v(vc, "RNTC")};
        // A note may list several volumes. Count and weights are optional, so an undeclared weight
        // is not taken for zero.
        for (xmlNode* vol : filhos(tr, "vol"))
            doc.transp.vol << Volume{inteiroOpcional(vol, "qVol"), v(vol, "esp"), v(vol, "marca"), v(vol, "nVol"),
                                     dinheiroOpcional(vol, "pesoL"), dinheiroOpcional(vol, "pesoB")};
    }
    if (xmlNode* cb = primeiro(inf, "cobr")) {
        Cobranca c;
        if (xmlNode* f = primeiro(cb, "fat"))
            c.fat = Fatura{v(f, "nFat"), dinheiro(f, "vOrig"), dinheiro(f, "vDesc"), dinheiro(f, "vLiq")};
        // A due date that cannot be read becomes an invalid QDate and passes here; leCompra is the
        // one that refuses it.
        for (xmlNode* d : filhos(cb, "dup"))
            c.dup << Duplicata{v(d, "nDup"), QDate::fromString(v(d, "dVenc"), Qt::ISODate), dinheiro(d, "vDup")};
        doc.cobr = c;
    }
    // Layout 4.00: one pag with detPag and the change; 3.10: a pag per form of payment.
    for (xmlNode* pag : filhos(inf, "pag")) {
        // Both layouts end in the same list: one pag with two detPag, or two pag without any, give
        // two payments.
        const QList<xmlNode*> detalhes = filhos(pag, "detPag");
        for (xmlNode* d : detalhes)
            doc.pag << pagamento(d);
        // Used only when there is no detPag, so a payment is not counted twice; the tPag test
        // skips a pag that describes no payment.
        if (detalhes.isEmpty() && primeiro(pag, "tPag"))
            doc.pag << pagamento(pag);
        // Assigned only when the tag is present, so a later pag without change does not wipe out
        // the value of an earlier one.
        if (primeiro(pag, "vTroco"))
            doc.vTroco = dinheiro(pag, "vTroco");
    }
    if (xmlNode* a = primeiro(inf, "infAdic")) {
        doc.infAdic.infAdFisco = v(a, "infAdFisco");
        doc.infAdic.infCpl = v(a, "infCpl");
    }

    // The supplement is a child of NFe, beside infNFe, so the search starts one level up.
    if (xmlNode* supl = primeiro(nfe, "infNFeSupl")) {
        n.qrCode = v(supl, "qrCode");
        n.urlChave = v(supl, "urlChave");
    }
    // The authority's answer: beside the document in nfeProc (or in the wrapper around it).
    xmlNode* prot = primeiro(Xml::busca(raiz, "protNFe"), "infProt");
    // Without a protocol cStat stays empty and autorizada() answers false. An empty cStat
    // therefore means "no answer in the file", not a refusal.
    if (prot) {
        n.nProt = v(prot, "nProt");
        n.cStat = v(prot, "cStat");
        n.xMotivo = v(prot, "xMotivo");
        // Kept apart from doc.chave so that leCompra can tell whether the protocol belongs to this
        // note.
        n.chNFeProtocolo = v(prot, "chNFe");
        n.dhRecbto = dataHora(prot, "dhRecbto");
    }
    // Done after the copying because it compares fields of ide and emitente; coming before the
    // only return, it covers leCompra and the file readers too.
    confereChave(doc);
    return n;
}

NotaLida leArquivo(const QString& caminho)
{
    return le(leBytes(caminho));
}

// The checks run from the protocol to the items, the totals and the instalments, and the first
// failure ends the read with its message.
NotaLida leCompra(const QByteArray& xml)
{
    NotaLida n = le(xml);
    // A file without a protocol is let through to the value checks. With one, a cStat such as 110
    // is refused and the authority's own reason is quoted.
    if (!n.cStat.isEmpty()) {
        if (!n.autorizada())
            throw BalcoraError("NF-e não autorizada pela SEFAZ: " + n.cStat + " " + n.xMotivo);
        if (!n.chNFeProtocolo.isEmpty() && n.chNFeProtocolo != n.doc.chave)
            throw BalcoraError("O protocolo de autorização do arquivo é de outra NF-e (" + n.chNFeProtocolo + ")");
    }
    // Item 0 stands for a value of the document as a whole, and the message then names only the
    // field. Items are numbered from 1, as the user counts them.
    const auto negativo = [](const char* campo, Money m, int item) {
        if (!m.isNegative())
            return;
        throw BalcoraError(item > 0 ? QString("Valor negativo em %1 do item %2").arg(campo).arg(item)
                                    : QString("Valor negativo em %1").arg(campo));
    };
    for (int k = 0; k < n.doc.det.size(); ++k) {
        const Item& i = n.doc.det[k];
        const ItemLido& x = n.itens[k];
        // Zero is refused as well, unlike the amounts below, which may be zero.
        if (i.qCom.units() <= 0)
            throw BalcoraError(QString("Quantidade inválida no item %1 (%2): deve ser maior que zero")
                                   .arg(k + 1)
                                   .arg(i.xProd.left(60)));
        // The first entry spells out std::pair so that the type of the whole list can be deduced
        // from it. An item without IPI counts as zero. vUnCom needs no test here because exato
        // already refuses a minus sign.
        for (const auto& [campo, m] : {std::pair{"vProd", i.vProd}, {"vFrete", i.vFrete}, {"vSeg", i.vSeg},
                                       {"vDesc", i.vDesc}, {"vOutro", i.vOutro}, {"vICMSST", x.vICMSST},
                                       {"vFCPST", x.vFCPST}, {"vII", x.vII},
                                       {"vIPI", i.IPI ? i.IPI->vIPI : Money()}})
            negativo(campo, m, k + 1);
    }
    const Totais& t = n.doc.total;
    for (const auto& [campo, m] : {std::pair{"vNF", t.vNF}, {"vProd", t.vProd}, {"vDesc", t.vDesc},
                                   {"vIPI", t.vIPI}, {"vST", t.vST}, {"vFrete", t.vFrete}})
        negativo(campo, m, 0);
    // Billing is optional; when present, each instalment needs an amount that is not negative and
    // a real due date.
    if (n.doc.cobr)
        for (const Duplicata& d : n.doc.cobr->dup) {
            negativo("vDup", d.vDup, 0);
            if (!d.dVenc.isValid())
                throw BalcoraError("Data de vencimento inválida na duplicata " + d.nDup);
        }
    return n;
}

NotaLida leCompraArquivo(const QString& caminho)
{
    return leCompra(leBytes(caminho));
}

// The event is read in two halves: the request in evento, which is required, and the authority's
// registration in retEvento, which may be absent.
EventoLido leEvento(const QByteArray& xml)
{
    Xml::Doc d = analisa(xml);
    xmlNode* raiz = xmlDocGetRootElement(d.get());
    // The event must be the root itself; unlike le, this does not search inside a wrapper, and a
    // bare evento is refused.
    if (xmlStrcmp(raiz->name, BAD_CAST "procEventoNFe") != 0 || !daNFe(raiz))
        throw BalcoraError("O arquivo não é um evento de NF-e: o elemento principal é <" +
                           QString::fromUtf8(reinterpret_cast<const char*>(raiz->name)) + ">");
    xmlNode* inf = primeiro(primeiro(raiz, "evento"), "infEvento");
    xmlNode* det = primeiro(inf, "detEvento");
    if (!inf || !det)
        throw BalcoraError("Evento incompleto: faltam os grupos infEvento ou detEvento");
    EventoLido e;
    e.cOrgao = inteiro(inf, "cOrgao");
    e.tpAmb = inteiro(inf, "tpAmb");
    e.CNPJ = v(inf, "CNPJ");
    e.CPF = v(inf, "CPF");
    e.chNFe = v(inf, "chNFe");
    e.dhEvento = dataHora(inf, "dhEvento");
    e.tpEvento = v(inf, "tpEvento");
    e.nSeqEvento = inteiro(inf, "nSeqEvento");
    e.descEvento = v(det, "descEvento");
    // Two protocol numbers exist: this one, inside detEvento, is that of the note the event acts
    // on, while nProt below is that of the event's own registration.
    e.nProtNFe = v(det, "nProt");
    e.xJust = v(det, "xJust");
    e.xCorrecao = v(det, "xCorrecao");
    e.xCondUso = v(det, "xCondUso");
    if (e.chNFe.size() != 44 || e.tpEvento.isEmpty())
        throw BalcoraError("Evento incompleto: falta a chave de acesso ou o tipo do evento");
    // Without this group cStat stays empty. The status is copied and not judged, so whether the
    // event was accepted is for the caller to decide.
    if (xmlNode* ret = primeiro(primeiro(raiz, "retEvento"), "infEvento")) {
        e.cStat = v(ret, "cStat");
        e.xMotivo = v(ret, "xMotivo");
        e.nProt = v(ret, "nProt");
        e.dhRegEvento = dataHora(ret, "dhRegEvento");
    }
    return e;
}

}  // namespace nfe::Leitor
