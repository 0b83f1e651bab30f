#include "fiscal/nfe/Leitor.h"

#include "common/Errors.h"
#include "fiscal/nfe/Xml.h"

#include <QFile>
#include <QFileInfo>

namespace nfe::Leitor {

namespace {

using Xml::primeiro;
using Xml::valor;

QString v(xmlNode* pai, const char* tag)
{
    return valor(primeiro(pai, tag));
}

Money dinheiro(xmlNode* pai, const char* tag)
{
    const QString t = v(pai, tag);
    if (t.isEmpty())
        return {};
    try {
        return Money::fromDb(t);
    } catch (const BalcoraError&) {
        throw BalcoraError(QString("Valor inválido em %1: %2").arg(tag, t.left(40)));
    }
}

int inteiro(xmlNode* pai, const char* tag)
{
    return v(pai, tag).toInt();
}

// Tags that may be absent: nothing when they are.
std::optional<Money> dinheiroOpcional(xmlNode* pai, const char* tag)
{
    return primeiro(pai, tag) ? std::optional(dinheiro(pai, tag)) : std::nullopt;
}
std::optional<int> inteiroOpcional(xmlNode* pai, const char* tag)
{
    return primeiro(pai, tag) ? std::optional(inteiro(pai, tag)) : std::nullopt;
}

QDateTime dataHora(xmlNode* pai, const char* tag)
{
    return QDateTime::fromString(v(pai, tag), Qt::ISODate);
}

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
    for (xmlNode* n = pai->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            return n;
    return nullptr;
}

// The child elements `tag` of `pai`, in order (det, vol, dup, detPag).
QList<xmlNode*> filhos(xmlNode* pai, const char* tag)
{
    QList<xmlNode*> l;
    for (xmlNode* n = pai ? pai->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST tag) == 0)
            l << n;
    return l;
}

}  // namespace

NotaLida le(const QByteArray& xml)
{
    Xml::Doc d = Xml::le(xml);
    xmlNode* raiz = xmlDocGetRootElement(d.get());
    const QByteArray nomeRaiz(reinterpret_cast<const char*>(raiz->name));
    if (nomeRaiz != "nfeProc" && nomeRaiz != "NFe")
        throw BalcoraError("O arquivo não é uma NF-e: o elemento principal é <" + QString::fromUtf8(nomeRaiz) + ">");
    if (!raiz->ns || xmlStrcmp(raiz->ns->href, BAD_CAST NAMESPACE) != 0)
        throw BalcoraError("O arquivo não é uma NF-e: namespace ausente ou diferente do da NF-e");
    xmlNode* nfe = nomeRaiz == "NFe" ? raiz : primeiro(raiz, "NFe");
    xmlNode* inf = primeiro(nfe, "infNFe");
    if (!inf)
        throw BalcoraError("O arquivo não é uma NF-e: falta o grupo infNFe");
    xmlNode* ide = primeiro(inf, "ide");
    xmlNode* grupoEmit = primeiro(inf, "emit");
    if (!ide || !grupoEmit)
        throw BalcoraError("NF-e incompleta: faltam os grupos ide ou emit");

    NotaLida n;
    Documento& doc = n.doc;
    QString id = Xml::atributo(inf, "Id");
    doc.chave = id.startsWith("NFe") ? id.mid(3) : id;
    doc.ide.cUF = inteiro(ide, "cUF");
    doc.ide.cNF = v(ide, "cNF");
    doc.ide.natOp = v(ide, "natOp");
    doc.ide.mod = inteiro(ide, "mod");
    doc.ide.serie = inteiro(ide, "serie");
    doc.ide.nNF = inteiro(ide, "nNF");
    doc.ide.dhEmi = dataHora(ide, "dhEmi");
    if (primeiro(ide, "dhSaiEnt"))
        doc.ide.dhSaiEnt = dataHora(ide, "dhSaiEnt");
    doc.ide.tpNF = inteiro(ide, "tpNF");
    doc.ide.cMunFG = v(ide, "cMunFG");
    doc.ide.tpEmis = inteiro(ide, "tpEmis");
    doc.ide.cDV = inteiro(ide, "cDV");
    doc.ide.tpAmb = inteiro(ide, "tpAmb");
    doc.ide.finNFe = inteiro(ide, "finNFe");
    doc.ide.tpImp = inteiro(ide, "tpImp");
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

    for (xmlNode* det : filhos(inf, "det")) {
        xmlNode* p = primeiro(det, "prod");
        if (!p)
            throw BalcoraError("NF-e incompleta: item sem o grupo prod");
        Item i;
        i.cProd = v(p, "cProd");
        i.cEAN = v(p, "cEAN");
        i.xProd = v(p, "xProd");
        i.NCM = v(p, "NCM");
        i.CEST = v(p, "CEST");
        i.CFOP = v(p, "CFOP");
        i.uCom = v(p, "uCom");
        i.qCom = dinheiro(p, "qCom");
        i.vUnCom = dinheiro(p, "vUnCom");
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
            if (xmlNode* g = grupo(primeiro(imp, "ICMS"))) {
                i.ICMS.orig = inteiro(g, "orig");
                i.ICMS.CST = v(g, "CST");
                i.ICMS.CSOSN = v(g, "CSOSN");
                i.ICMS.vBC = dinheiro(g, "vBC");
                i.ICMS.pICMS = dinheiro(g, "pICMS");
                i.ICMS.vICMS = dinheiro(g, "vICMS");
            }
            if (xmlNode* g = primeiro(imp, "IPI")) {
                Ipi p;
                p.CNPJProd = v(g, "CNPJProd");
                p.cSelo = v(g, "cSelo");
                p.qSelo = v(g, "qSelo");
                p.cEnq = v(g, "cEnq");
                if (xmlNode* t = primeiro(g, "IPITrib")) {
                    p.CST = v(t, "CST");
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
            i.vTotTrib = dinheiroOpcional(imp, "vTotTrib");
            if (xmlNode* g = primeiro(imp, "IBSCBS")) {
                IbsCbs ib{v(g, "CST"), v(g, "cClassTrib")};
                xmlNode* val = primeiro(g, "gIBSCBS");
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
        i.vItem = dinheiroOpcional(det, "vItem");
        i.infAdProd = v(det, "infAdProd");
        doc.det << i;
    }
    if (doc.det.isEmpty())
        throw BalcoraError("NF-e sem itens");

    if (xmlNode* tot = primeiro(primeiro(inf, "total"), "ICMSTot")) {
        Totais& t = doc.total;
        t.vBC = dinheiro(tot, "vBC");
        t.vICMS = dinheiro(tot, "vICMS");
        t.vBCST = dinheiro(tot, "vBCST");
        t.vST = dinheiro(tot, "vST");
        t.vProd = dinheiro(tot, "vProd");
        t.vFrete = dinheiro(tot, "vFrete");
        t.vSeg = dinheiro(tot, "vSeg");
        t.vDesc = dinheiro(tot, "vDesc");
        t.vIPI = dinheiro(tot, "vIPI");
        t.vPIS = dinheiro(tot, "vPIS");
        t.vCOFINS = dinheiro(tot, "vCOFINS");
        t.vOutro = dinheiro(tot, "vOutro");
        t.vNF = dinheiro(tot, "vNF");
        t.vTotTrib = dinheiroOpcional(tot, "vTotTrib");
    }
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
    doc.total.vNFTot = dinheiroOpcional(primeiro(inf, "total"), "vNFTot");
    if (xmlNode* tr = primeiro(inf, "transp")) {
        doc.transp.modFrete = inteiro(tr, "modFrete");
        if (xmlNode* t = primeiro(tr, "transporta"))
            doc.transp.transporta = Transportadora{v(t, "CNPJ"), v(t, "CPF"), v(t, "xNome"), v(t, "IE"),
                                                   v(t, "xEnder"), v(t, "xMun"), v(t, "UF")};
        if (xmlNode* vc = primeiro(tr, "veicTransp"))
            doc.transp.veicTransp = Veiculo{v(vc, "placa"), v(vc, "UF"), v(vc, "RNTC")};
        for (xmlNode* vol : filhos(tr, "vol"))
            doc.transp.vol << Volume{inteiroOpcional(vol, "qVol"), v(vol, "esp"), v(vol, "marca"), v(vol, "nVol"),
                                     dinheiroOpcional(vol, "pesoL"), dinheiroOpcional(vol, "pesoB")};
    }
    if (xmlNode* cb = primeiro(inf, "cobr")) {
        Cobranca c;
        if (xmlNode* f = primeiro(cb, "fat"))
            c.fat = Fatura{v(f, "nFat"), dinheiro(f, "vOrig"), dinheiro(f, "vDesc"), dinheiro(f, "vLiq")};
        for (xmlNode* d : filhos(cb, "dup"))
            c.dup << Duplicata{v(d, "nDup"), QDate::fromString(v(d, "dVenc"), Qt::ISODate), dinheiro(d, "vDup")};
        doc.cobr = c;
    }
    if (xmlNode* pag = primeiro(inf, "pag")) {
        for (xmlNode* d : filhos(pag, "detPag")) {
            DetPag dp;
            dp.indPag = inteiroOpcional(d, "indPag");
            dp.tPag = v(d, "tPag");
            dp.xPag = v(d, "xPag");
            dp.vPag = dinheiro(d, "vPag");
            doc.pag << dp;
        }
        doc.vTroco = dinheiroOpcional(pag, "vTroco");
    }
    if (xmlNode* a = primeiro(inf, "infAdic")) {
        doc.infAdic.infAdFisco = v(a, "infAdFisco");
        doc.infAdic.infCpl = v(a, "infCpl");
    }

    if (xmlNode* supl = primeiro(nfe, "infNFeSupl")) {
        n.qrCode = v(supl, "qrCode");
        n.urlChave = v(supl, "urlChave");
    }
    if (xmlNode* prot = primeiro(primeiro(raiz, "protNFe"), "infProt")) {
        n.nProt = v(prot, "nProt");
        n.cStat = v(prot, "cStat");
        n.xMotivo = v(prot, "xMotivo");
        n.dhRecbto = dataHora(prot, "dhRecbto");
    }
    return n;
}

EventoLido leEvento(const QByteArray& xml)
{
    Xml::Doc d = Xml::le(xml);
    xmlNode* raiz = xmlDocGetRootElement(d.get());
    if (xmlStrcmp(raiz->name, BAD_CAST "procEventoNFe") != 0 || !raiz->ns ||
        xmlStrcmp(raiz->ns->href, BAD_CAST NAMESPACE) != 0)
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
    e.nProtNFe = v(det, "nProt");
    e.xJust = v(det, "xJust");
    e.xCorrecao = v(det, "xCorrecao");
    e.xCondUso = v(det, "xCondUso");
    if (e.chNFe.size() != 44 || e.tpEvento.isEmpty())
        throw BalcoraError("Evento incompleto: falta a chave de acesso ou o tipo do evento");
    if (xmlNode* ret = primeiro(primeiro(raiz, "retEvento"), "infEvento")) {
        e.cStat = v(ret, "cStat");
        e.xMotivo = v(ret, "xMotivo");
        e.nProt = v(ret, "nProt");
        e.dhRegEvento = dataHora(ret, "dhRegEvento");
    }
    return e;
}

NotaLida leArquivo(const QString& caminho)
{
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        throw BalcoraError("Não foi possível abrir o arquivo " + caminho);
    if (f.size() > Xml::TamanhoMaximo)
        throw BalcoraError(QString("Arquivo XML muito grande (%1 bytes)").arg(f.size()));
    return le(f.readAll());
}

}  // namespace nfe::Leitor
