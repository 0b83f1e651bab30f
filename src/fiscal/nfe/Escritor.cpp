#include "fiscal/nfe/Escritor.h"

#include "common/Errors.h"
#include "fiscal/nfe/Documento.h"

namespace nfe::Escritor {

using Xml::filho;

QString decimal(const Money& v, int casas)
{
    static const uint64_t pot[] = {10000, 1000, 100, 10, 1};
    if (casas < 0 || casas > 4)
        throw BalcoraError(QString("Casas decimais fora do leiaute: %1").arg(casas));
    const uint64_t passo = pot[casas];
    // The magnitude as unsigned, so the lowest 64-bit value has one too.
    const bool negativo = v.isNegative();
    const uint64_t u = negativo ? 0 - static_cast<uint64_t>(v.units()) : static_cast<uint64_t>(v.units());
    uint64_t q = u / passo;
    if ((u % passo) * 2 >= passo)
        ++q;
    QString s;
    if (casas == 0) {
        s = QString::number(q);
    } else {
        const uint64_t div = 10000 / passo;  // 10^casas
        s = QString("%1.%2").arg(q / div).arg(q % div, casas, 10, QChar('0'));
    }
    return negativo && q != 0 ? "-" + s : s;
}

QString dataHora(const QDateTime& dt)
{
    const int off = dt.offsetFromUtc();
    const int a = off < 0 ? -off : off;
    return dt.toString("yyyy-MM-ddTHH:mm:ss") + QString("%1%2:%3")
                                                    .arg(off < 0 ? '-' : '+')
                                                    .arg(a / 3600, 2, 10, QChar('0'))
                                                    .arg((a % 3600) / 60, 2, 10, QChar('0'));
}

namespace {

void texto(xmlNode* pai, const char* tag, const QString& v)
{
    filho(pai, tag, Xml::limpa(v));
}

void opcional(xmlNode* pai, const char* tag, const QString& v)
{
    const QString l = Xml::limpa(v);
    if (!l.isEmpty())
        filho(pai, tag, l);
}

void numero(xmlNode* pai, const char* tag, qint64 v) { filho(pai, tag, QString::number(v)); }
void dec(xmlNode* pai, const char* tag, Money v, int casas) { filho(pai, tag, decimal(v, casas)); }
void decSeNaoZero(xmlNode* pai, const char* tag, Money v, int casas)
{
    if (!v.isZero())
        dec(pai, tag, v, casas);
}

void documentoPessoa(xmlNode* pai, const QString& cnpj, const QString& cpf, const QString& estrangeiro = {})
{
    if (!cnpj.isEmpty())
        filho(pai, "CNPJ", cnpj);
    else if (!cpf.isEmpty())
        filho(pai, "CPF", cpf);
    else if (!estrangeiro.isEmpty())
        filho(pai, "idEstrangeiro", estrangeiro);
}

void endereco(xmlNode* e, const Endereco& a, bool emitente)
{
    texto(e, "xLgr", a.xLgr);
    texto(e, "nro", a.nro);
    opcional(e, "xCpl", a.xCpl);
    texto(e, "xBairro", a.xBairro);
    filho(e, "cMun", a.cMun);
    texto(e, "xMun", a.xMun);
    filho(e, "UF", a.UF);
    if (emitente || !a.CEP.isEmpty())
        filho(e, "CEP", a.CEP);
    opcional(e, "cPais", a.cPais);
    opcional(e, "xPais", a.xPais);
    opcional(e, "fone", a.fone);
}

void ide(xmlNode* infNFe, const Ide& i)
{
    xmlNode* e = filho(infNFe, "ide");
    numero(e, "cUF", i.cUF);
    filho(e, "cNF", i.cNF);
    texto(e, "natOp", i.natOp);
    numero(e, "mod", i.mod);
    numero(e, "serie", i.serie);
    numero(e, "nNF", i.nNF);
    filho(e, "dhEmi", dataHora(i.dhEmi));
    if (i.dhSaiEnt)
        filho(e, "dhSaiEnt", dataHora(*i.dhSaiEnt));
    numero(e, "tpNF", i.tpNF);
    numero(e, "idDest", i.idDest);
    filho(e, "cMunFG", i.cMunFG);
    numero(e, "tpImp", i.tpImp);
    numero(e, "tpEmis", i.tpEmis);
    numero(e, "cDV", i.cDV);
    numero(e, "tpAmb", i.tpAmb);
    numero(e, "finNFe", i.finNFe);
    numero(e, "indFinal", i.indFinal);
    numero(e, "indPres", i.indPres);
    if (i.indIntermed)
        numero(e, "indIntermed", *i.indIntermed);
    numero(e, "procEmi", i.procEmi);
    texto(e, "verProc", i.verProc);
    if (i.dhCont) {
        filho(e, "dhCont", dataHora(*i.dhCont));
        texto(e, "xJust", i.xJust);
    }
    for (const Referencia& r : i.NFref)
        filho(filho(e, "NFref"), "refNFe", r.refNFe);
}

void emitente(xmlNode* infNFe, const Emitente& m)
{
    xmlNode* e = filho(infNFe, "emit");
    documentoPessoa(e, m.CNPJ, m.CPF);
    texto(e, "xNome", m.xNome);
    opcional(e, "xFant", m.xFant);
    endereco(filho(e, "enderEmit"), m.enderEmit, true);
    filho(e, "IE", m.IE);
    opcional(e, "IEST", m.IEST);
    if (!m.IM.isEmpty()) {
        filho(e, "IM", m.IM);
        opcional(e, "CNAE", m.CNAE);
    }
    numero(e, "CRT", m.CRT);
}

void dest(xmlNode* infNFe, const Destinatario& d)
{
    xmlNode* e = filho(infNFe, "dest");
    documentoPessoa(e, d.CNPJ, d.CPF, d.idEstrangeiro);
    opcional(e, "xNome", d.xNome);
    if (d.enderDest)
        endereco(filho(e, "enderDest"), *d.enderDest, false);
    numero(e, "indIEDest", d.indIEDest);
    opcional(e, "IE", d.IE);
    opcional(e, "ISUF", d.ISUF);
    opcional(e, "IM", d.IM);
    opcional(e, "email", d.email);
}

void icms(xmlNode* imposto, const Icms& c)
{
    xmlNode* icms = filho(imposto, "ICMS");
    const bool simples = !c.CSOSN.isEmpty();
    const QString& s = simples ? c.CSOSN : c.CST;
    // Each group opens with the origin and the code.
    const auto grupo = [&](const char* nome) {
        xmlNode* g = filho(icms, nome);
        numero(g, "orig", c.orig);
        filho(g, simples ? "CSOSN" : "CST", s);
        return g;
    };
    const auto tributado = [&](xmlNode* g) {
        numero(g, "modBC", c.modBC);
        dec(g, "vBC", c.vBC, 2);
        dec(g, "pICMS", c.pICMS, 2);
        dec(g, "vICMS", c.vICMS, 2);
    };
    if (simples) {
        if (s == "101") {
            xmlNode* g = grupo("ICMSSN101");
            dec(g, "pCredSN", c.pCredSN, 2);
            dec(g, "vCredICMSSN", c.vCredICMSSN, 2);
        } else if (s == "102" || s == "103" || s == "300" || s == "400") {
            grupo("ICMSSN102");
        } else if (s == "500") {
            grupo("ICMSSN500");
        } else if (s == "900") {
            xmlNode* g = grupo("ICMSSN900");
            if (!c.vBC.isZero() || !c.vICMS.isZero())
                tributado(g);
        } else {
            throw BalcoraError(QString("CSOSN %1 não suportado no item").arg(s));
        }
    } else if (s == "00") {
        tributado(grupo("ICMS00"));
    } else if (s == "40" || s == "41" || s == "50") {
        grupo("ICMS40");
    } else if (s == "60") {
        grupo("ICMS60");
    } else if (s == "61") {
        xmlNode* g = grupo("ICMS61");
        dec(g, "qBCMonoRet", c.qBCMonoRet, 4);
        dec(g, "adRemICMSRet", c.adRemICMSRet, 4);
        dec(g, "vICMSMonoRet", c.vICMSMonoRet, 2);
    } else {
        throw BalcoraError(QString("CST de ICMS %1 não suportado no item").arg(s.isEmpty() ? "vazio" : s));
    }
}

// A rate of TDec_0302a04: two places, or three or four when the rate has them (7.00, 3.125).
void taxa(xmlNode* pai, const char* tag, Money v)
{
    int casas = 2;
    while (casas < 4 && v.arredondado(casas) != v)
        ++casas;
    dec(pai, tag, v, casas);
}

void ipi(xmlNode* imposto, const Ipi& p)
{
    if (!p.tributado() && !p.naoTributado())
        throw BalcoraError(QString("CST de IPI %1 não suportado no item").arg(p.CST.isEmpty() ? "vazio" : p.CST));
    xmlNode* g = filho(imposto, "IPI");
    opcional(g, "CNPJProd", p.CNPJProd);
    opcional(g, "cSelo", p.cSelo);
    opcional(g, "qSelo", p.qSelo);
    texto(g, "cEnq", p.cEnq.trimmed().isEmpty() ? QStringLiteral("999") : p.cEnq);
    if (p.naoTributado()) {
        filho(filho(g, "IPINT"), "CST", p.CST);
        return;
    }
    xmlNode* t = filho(g, "IPITrib");
    filho(t, "CST", p.CST);
    if (p.porUnidade) {
        dec(t, "qUnid", p.qUnid, 4);
        dec(t, "vUnid", p.vUnid, 4);
    } else {
        dec(t, "vBC", p.vBC, 2);
        taxa(t, "pIPI", p.pIPI);
    }
    dec(t, "vIPI", p.vIPI, 2);
}

void pisCofins(xmlNode* imposto, const char* grupoNome, const char* prefixo, const PisCofins& p)
{
    xmlNode* g = filho(imposto, grupoNome);
    const int cst = p.CST.toInt();
    const QString pre(prefixo);
    const auto tag = [&](const char* sufixo) { return (pre + sufixo).toLatin1(); };
    if (cst == 1 || cst == 2) {
        xmlNode* a = filho(g, tag("Aliq").constData());
        filho(a, "CST", p.CST);
        dec(a, "vBC", p.vBC, 2);
        dec(a, ("p" + pre).toLatin1().constData(), p.aliquota, 2);
        dec(a, ("v" + pre).toLatin1().constData(), p.valor, 2);
    } else if (cst == 3) {
        xmlNode* a = filho(g, tag("Qtde").constData());
        filho(a, "CST", p.CST);
        dec(a, "qBCProd", p.qBCProd, 4);
        dec(a, "vAliqProd", p.vAliqProd, 4);
        dec(a, ("v" + pre).toLatin1().constData(), p.valor, 2);
    } else if (cst >= 4 && cst <= 9) {
        filho(filho(g, tag("NT").constData()), "CST", p.CST);
    } else if (cst >= 49 && cst <= 99) {
        xmlNode* a = filho(g, tag("Outr").constData());
        filho(a, "CST", p.CST);
        dec(a, "vBC", p.vBC, 2);
        dec(a, ("p" + pre).toLatin1().constData(), p.aliquota, 2);
        dec(a, ("v" + pre).toLatin1().constData(), p.valor, 2);
    } else {
        throw BalcoraError(QString("CST de %1 %2 não suportado no item").arg(pre, p.CST));
    }
}

void ibscbs(xmlNode* imposto, const IbsCbs& g)
{
    xmlNode* e = filho(imposto, "IBSCBS");
    filho(e, "CST", g.CST);
    filho(e, "cClassTrib", g.cClassTrib);
    if (!g.comValores)
        return;
    xmlNode* v = filho(e, "gIBSCBS");
    dec(v, "vBC", g.vBC, 2);
    xmlNode* uf = filho(v, "gIBSUF");
    dec(uf, "pIBSUF", g.pIBSUF, 4);
    dec(uf, "vIBSUF", g.vIBSUF, 2);
    xmlNode* mun = filho(v, "gIBSMun");
    dec(mun, "pIBSMun", g.pIBSMun, 4);
    dec(mun, "vIBSMun", g.vIBSMun, 2);
    dec(v, "vIBS", g.vIBS, 2);
    xmlNode* cbs = filho(v, "gCBS");
    dec(cbs, "pCBS", g.pCBS, 4);
    dec(cbs, "vCBS", g.vCBS, 2);
}

void ibscbsTot(xmlNode* total, const IbsCbsTot& t)
{
    const Money zero;
    xmlNode* e = filho(total, "IBSCBSTot");
    dec(e, "vBCIBSCBS", t.vBCIBSCBS, 2);
    xmlNode* ibs = filho(e, "gIBS");
    xmlNode* uf = filho(ibs, "gIBSUF");
    dec(uf, "vDif", zero, 2);
    dec(uf, "vDevTrib", zero, 2);
    dec(uf, "vIBSUF", t.vIBSUF, 2);
    xmlNode* mun = filho(ibs, "gIBSMun");
    dec(mun, "vDif", zero, 2);
    dec(mun, "vDevTrib", zero, 2);
    dec(mun, "vIBSMun", t.vIBSMun, 2);
    dec(ibs, "vIBS", t.vIBS, 2);
    dec(ibs, "vCredPres", zero, 2);
    dec(ibs, "vCredPresCondSus", zero, 2);
    xmlNode* cbs = filho(e, "gCBS");
    dec(cbs, "vDif", zero, 2);
    dec(cbs, "vDevTrib", zero, 2);
    dec(cbs, "vCBS", t.vCBS, 2);
    dec(cbs, "vCredPres", zero, 2);
    dec(cbs, "vCredPresCondSus", zero, 2);
}

// `nfce`: the IPI group is left out of an NFC-e (the rules refuse one that has it).
void det(xmlNode* infNFe, const Item& i, int nItem, bool nfce)
{
    xmlNode* d = filho(infNFe, "det");
    xmlNewProp(d, BAD_CAST "nItem", BAD_CAST QByteArray::number(nItem).constData());
    xmlNode* p = filho(d, "prod");
    texto(p, "cProd", i.cProd);
    filho(p, "cEAN", i.cEAN.isEmpty() ? "SEM GTIN" : i.cEAN);
    texto(p, "xProd", i.xProd);
    filho(p, "NCM", i.NCM);
    if (!i.CEST.isEmpty())
        filho(p, "CEST", i.CEST);
    opcional(p, "EXTIPI", i.EXTIPI);
    filho(p, "CFOP", i.CFOP);
    texto(p, "uCom", i.uCom);
    dec(p, "qCom", i.qCom, 4);
    dec(p, "vUnCom", i.vUnCom, 4);
    dec(p, "vProd", i.vProd, 2);
    filho(p, "cEANTrib", i.cEANTrib.isEmpty() ? "SEM GTIN" : i.cEANTrib);
    texto(p, "uTrib", i.uTrib);
    dec(p, "qTrib", i.qTrib, 4);
    dec(p, "vUnTrib", i.vUnTrib, 4);
    decSeNaoZero(p, "vFrete", i.vFrete, 2);
    decSeNaoZero(p, "vSeg", i.vSeg, 2);
    decSeNaoZero(p, "vDesc", i.vDesc, 2);
    decSeNaoZero(p, "vOutro", i.vOutro, 2);
    numero(p, "indTot", i.indTot);
    if (i.comb) {
        const Combustivel& c = *i.comb;
        xmlNode* g = filho(p, "comb");
        filho(g, "cProdANP", c.cProdANP);
        texto(g, "descANP", c.descANP);
        if (c.pGLP)
            dec(g, "pGLP", *c.pGLP, 2);
        if (c.pGNn)
            dec(g, "pGNn", *c.pGNn, 2);
        if (c.pGNi)
            dec(g, "pGNi", *c.pGNi, 2);
        filho(g, "UFCons", c.UFCons);
    }
    xmlNode* imp = filho(d, "imposto");
    if (i.vTotTrib)
        dec(imp, "vTotTrib", *i.vTotTrib, 2);
    icms(imp, i.ICMS);
    if (i.IPI && !nfce)
        ipi(imp, *i.IPI);
    pisCofins(imp, "PIS", "PIS", i.PIS);
    pisCofins(imp, "COFINS", "COFINS", i.COFINS);
    if (i.IBSCBS)
        ibscbs(imp, *i.IBSCBS);
    opcional(d, "infAdProd", i.infAdProd);
    if (i.vItem)
        dec(d, "vItem", *i.vItem, 2);
}

void total(xmlNode* infNFe, const Totais& t)
{
    xmlNode* tot = filho(infNFe, "total");
    xmlNode* g = filho(tot, "ICMSTot");
    dec(g, "vBC", t.vBC, 2);
    dec(g, "vICMS", t.vICMS, 2);
    dec(g, "vICMSDeson", t.vICMSDeson, 2);
    dec(g, "vFCP", t.vFCP, 2);
    dec(g, "vBCST", t.vBCST, 2);
    dec(g, "vST", t.vST, 2);
    dec(g, "vFCPST", t.vFCPST, 2);
    dec(g, "vFCPSTRet", t.vFCPSTRet, 2);
    if (t.qBCMonoRet)
        dec(g, "qBCMonoRet", *t.qBCMonoRet, 2);
    if (t.vICMSMonoRet)
        dec(g, "vICMSMonoRet", *t.vICMSMonoRet, 2);
    dec(g, "vProd", t.vProd, 2);
    dec(g, "vFrete", t.vFrete, 2);
    dec(g, "vSeg", t.vSeg, 2);
    dec(g, "vDesc", t.vDesc, 2);
    dec(g, "vII", t.vII, 2);
    dec(g, "vIPI", t.vIPI, 2);
    dec(g, "vIPIDevol", t.vIPIDevol, 2);
    dec(g, "vPIS", t.vPIS, 2);
    dec(g, "vCOFINS", t.vCOFINS, 2);
    dec(g, "vOutro", t.vOutro, 2);
    dec(g, "vNF", t.vNF, 2);
    if (t.vTotTrib)
        dec(g, "vTotTrib", *t.vTotTrib, 2);
    if (t.IBSCBSTot)
        ibscbsTot(tot, *t.IBSCBSTot);
    if (t.vNFTot)
        dec(tot, "vNFTot", *t.vNFTot, 2);
}

void transp(xmlNode* infNFe, const Transporte& t)
{
    xmlNode* g = filho(infNFe, "transp");
    numero(g, "modFrete", t.modFrete);
    if (t.transporta) {
        const Transportadora& r = *t.transporta;
        xmlNode* e = filho(g, "transporta");
        documentoPessoa(e, r.CNPJ, r.CPF);
        opcional(e, "xNome", r.xNome);
        opcional(e, "IE", r.IE);
        opcional(e, "xEnder", r.xEnder);
        opcional(e, "xMun", r.xMun);
        opcional(e, "UF", r.UF);
    }
    if (t.veicTransp) {
        xmlNode* e = filho(g, "veicTransp");
        filho(e, "placa", t.veicTransp->placa);
        opcional(e, "UF", t.veicTransp->UF);
        opcional(e, "RNTC", t.veicTransp->RNTC);
    }
    for (const Volume& v : t.vol) {
        xmlNode* e = filho(g, "vol");
        if (v.qVol)
            numero(e, "qVol", *v.qVol);
        opcional(e, "esp", v.esp);
        opcional(e, "marca", v.marca);
        opcional(e, "nVol", v.nVol);
        if (v.pesoL)
            dec(e, "pesoL", *v.pesoL, 3);
        if (v.pesoB)
            dec(e, "pesoB", *v.pesoB, 3);
    }
}

void cobr(xmlNode* infNFe, const Cobranca& c)
{
    xmlNode* g = filho(infNFe, "cobr");
    if (c.fat) {
        xmlNode* f = filho(g, "fat");
        opcional(f, "nFat", c.fat->nFat);
        dec(f, "vOrig", c.fat->vOrig, 2);
        dec(f, "vDesc", c.fat->vDesc, 2);
        dec(f, "vLiq", c.fat->vLiq, 2);
    }
    for (const Duplicata& d : c.dup) {
        xmlNode* e = filho(g, "dup");
        opcional(e, "nDup", d.nDup);
        filho(e, "dVenc", d.dVenc.toString("yyyy-MM-dd"));
        dec(e, "vDup", d.vDup, 2);
    }
}

void pag(xmlNode* infNFe, const Documento& doc)
{
    xmlNode* g = filho(infNFe, "pag");
    for (const DetPag& p : doc.pag) {
        xmlNode* e = filho(g, "detPag");
        if (p.indPag)
            numero(e, "indPag", *p.indPag);
        filho(e, "tPag", p.tPag);
        opcional(e, "xPag", p.xPag);
        dec(e, "vPag", p.vPag, 2);
        if (p.card) {
            xmlNode* c = filho(e, "card");
            numero(c, "tpIntegra", p.card->tpIntegra);
            opcional(c, "CNPJ", p.card->CNPJ);
            opcional(c, "tBand", p.card->tBand);
            opcional(c, "cAut", p.card->cAut);
        }
    }
    if (doc.vTroco)
        dec(g, "vTroco", *doc.vTroco, 2);
}

}  // namespace

Xml::Doc documento(const Documento& doc)
{
    if (doc.chave.size() != 44)
        throw BalcoraError("O documento não tem chave de acesso");
    Xml::Doc x(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* raiz = xmlNewNode(nullptr, BAD_CAST "NFe");
    xmlNs* ns = xmlNewNs(raiz, BAD_CAST NAMESPACE, nullptr);
    xmlSetNs(raiz, ns);
    xmlDocSetRootElement(x.get(), raiz);
    xmlNode* inf = filho(raiz, "infNFe");
    xmlNewProp(inf, BAD_CAST "versao", BAD_CAST VERSAO);
    xmlNewProp(inf, BAD_CAST "Id", BAD_CAST doc.Id().toLatin1().constData());

    ide(inf, doc.ide);
    emitente(inf, doc.emitente);
    if (doc.dest)
        dest(inf, *doc.dest);
    for (const QString& a : doc.autXML)
        filho(filho(inf, "autXML"), a.size() == 11 ? "CPF" : "CNPJ", a);
    for (int i = 0; i < doc.det.size(); ++i)
        det(inf, doc.det[i], i + 1, doc.ide.mod == 65);
    total(inf, doc.total);
    transp(inf, doc.transp);
    if (doc.cobr)
        cobr(inf, *doc.cobr);
    pag(inf, doc);
    if (!doc.infAdic.infAdFisco.isEmpty() || !doc.infAdic.infCpl.isEmpty()) {
        xmlNode* a = filho(inf, "infAdic");
        opcional(a, "infAdFisco", doc.infAdic.infAdFisco);
        opcional(a, "infCpl", doc.infAdic.infCpl);
    }
    if (doc.infRespTec) {
        const RespTec& r = *doc.infRespTec;
        xmlNode* e = filho(inf, "infRespTec");
        filho(e, "CNPJ", r.CNPJ);
        texto(e, "xContato", r.xContato);
        texto(e, "email", r.email);
        filho(e, "fone", r.fone);
    }
    return x;
}

}  // namespace nfe::Escritor
