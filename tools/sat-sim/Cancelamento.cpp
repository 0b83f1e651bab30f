/*
 * Turns a request to cancel the last sale into a signed cancellation document, in three steps that
 * must run in order. Reading parses the XML and leaves node pointers into the tree held by the
 * same structure, so they are valid only while that structure keeps its document. The shape check
 * walks those nodes and fills in the till number. Emission then builds the new XML mostly from the
 * remembered sale and the settings, taking just the software house's data and the till number from
 * the request.
 */
#include "Cancelamento.h"

#include "Campos.h"

namespace satsim {

namespace {

// An element counts as empty when it has neither attributes nor child elements; erro names the
// first offender.
bool vazio(xmlNodePtr n, std::string& erro)
{
    std::vector<xmlNodePtr> fs;
    std::string t;
    if (n->properties) {
        erro = "atributo não esperado em " + nomeDe(n);
        return false;
    }
    if (!elementosDe(n, fs, erro))
        return false;
    if (!fs.empty()) {
        erro = "campo " + nomeDe(n) + "/" + nomeDe(fs[0]) + " não esperado: " + nomeDe(n) + " vai vazio";
        return false;
    }
    return true;
}

}  // namespace

bool leCancelamento(const std::string& dados, CancelamentoLido& c, std::string& erro)
{
    c.doc = leXml(dados.data(), dados.size(), erro);
    if (!c.doc)
        return false;
    xmlNodePtr raiz = xmlDocGetRootElement(c.doc.get());
    // The root must be in no namespace, so a CFeCanc with an xmlns is refused as well.
    if (nomeDe(raiz) != "CFeCanc" || raiz->ns) {
        erro = "o elemento raiz deve ser CFeCanc";
        return false;
    }
    c.infCFe = filho(raiz, "infCFe");
    if (!c.infCFe) {
        erro = "falta infCFe em CFeCanc";
        return false;
    }
    // A missing ide is not reported here. It comes out later, when confereForma demands the group,
    // so the caller can compare cnpjSh and signAC before the shape is judged.
    xmlNodePtr ide = filho(c.infCFe, "ide");
    c.cnpjSh = textoSeHouver(ide, "CNPJ");
    c.signAC = textoSeHouver(ide, "signAC");
    return true;
}

// Needs a CancelamentoLido that leCancelamento accepted, since the root and infCFe are
// dereferenced without a test. chave must carry the "CFe" prefix, because chCanc is compared with
// it character by character.
bool confereForma(CancelamentoLido& c, const std::string& chave, std::string& erro)
{
    xmlNodePtr raiz = xmlDocGetRootElement(c.doc.get());
    std::vector<xmlNodePtr> fs;
    if (raiz->properties) {
        erro = "atributo não esperado em CFeCanc";
        return false;
    }
    if (!elementosDe(raiz, fs, erro))
        return false;
    if (fs.size() != 1) {
        erro = "CFeCanc deve conter um único infCFe";
        return false;
    }
    std::string chCanc;
    if (!atributo(c.infCFe, "chCanc", chCanc)) {
        erro = "falta o atributo chCanc de infCFe";
        return false;
    }
    // libxml2 lays out the first members of xmlAttr like those of xmlNode, which is what lets
    // nomeDe read an attribute's name through the cast. The namespace test refuses a prefixed
    // chCanc.
    for (xmlAttrPtr a = c.infCFe->properties; a; a = a->next)
        if (nomeDe(reinterpret_cast<xmlNodePtr>(a)) != "chCanc" || a->ns) {
            erro = "atributo " + nomeDe(reinterpret_cast<xmlNodePtr>(a)) + " não esperado em infCFe";
            return false;
        }
    if (chCanc != chave) {
        erro = "chCanc difere da chave informada";
        return false;
    }
    if (!elementosDe(c.infCFe, fs, erro))
        return false;
    static const char* const ordem[] = {"ide", "emit", "dest", "total", "infAdic"};
    size_t i = 0;
    // i advances only on a match, while k runs through the expected names; only the last, infAdic,
    // may be missing. With ide, dest, total the second step finds dest where emit is due and
    // reports emit. With the four required groups i ends at 4, equal to fs.size(), and anything
    // beyond the matched groups is refused below.
    for (size_t k = 0; k < 5; ++k) {
        if (i < fs.size() && nomeDe(fs[i]) == ordem[k]) {
            ++i;
        } else if (k < 4) {
            erro = std::string("falta o grupo ") + ordem[k] + " de infCFe, ou está fora de ordem";
            return false;
        }
    }
    if (i < fs.size()) {
        erro = "campo infCFe/" + nomeDe(fs[i]) + " não esperado";
        return false;
    }

    // The loop above has already established that the first element is ide.
    xmlNodePtr ide = fs[0];
    std::vector<xmlNodePtr> is;
    if (ide->properties) {
        erro = "atributo não esperado em ide";
        return false;
    }
    if (!elementosDe(ide, is, erro))
        return false;
    static const char* const campos[] = {"CNPJ", "signAC", "numeroCaixa"};
    if (is.size() != 3) {
        erro = "ide deve ter CNPJ, signAC e numeroCaixa, e só eles";
        return false;
    }
    for (size_t k = 0; k < 3; ++k) {
        std::string t;
        // Name, order, attributes and text are tested together, and the message replaces whatever
        // textoDe left in erro, so the reply names the field expected at this position.
        if (nomeDe(is[k]) != campos[k] || is[k]->properties || !textoDe(is[k], t, erro)) {
            erro = std::string("ide deve ter CNPJ, signAC e numeroCaixa nessa ordem (") + campos[k] + ")";
            return false;
        }
        if (k == 2) {
            if (!soDigitos(t, 3)) {
                erro = "ide/numeroCaixa deve ter 3 dígitos";
                return false;
            }
            c.numeroCaixa = t;
        }
    }
    // Starts at 1 because ide is the one group with content.
    for (size_t k = 1; k < fs.size(); ++k)
        if (!vazio(fs[k], erro))
            return false;
    return true;
}

// Expects confereForma to have run, as c.numeroCaixa is filled there. nCFe is the cancellation's
// own number, and emissao is filled in completely only when true is returned.
bool emiteCancelamento(const CancelamentoLido& c, const Memoria& venda, const Config& cfg, const DataHora& agora,
                       long nCFe, const Credenciais& cred, Emissao& emissao, std::string& erro)
{
    // The sale's stamp comes from estado.conf as text, so it is parsed again here and a missing or
    // damaged one stops the emission before a key is made.
    const auto dataVenda = DataHora::deCarimbo(venda.vendaCarimbo);
    if (!dataVenda) {
        erro = "estado.conf sem a data e hora da última venda";
        return false;
    }
    NovoCupom cupom;
    if (!novoCupom(cfg, agora, nCFe, venda.vendaVCFe, venda.vendaDest, cred, cupom, erro))
        return false;
    const std::string& chave = cupom.chave;

    // Two keys meet here: Id holds the cancellation's new key and chCanc that of the sale. Both
    // are kept without "CFe", so the prefix is added to each.
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFeCanc><infCFe Id=\"CFe" + chave + "\" chCanc=\"CFe"
                    + venda.vendaChave + "\" versao=\"" + cfg.versaoLayout + "\">";
    // The date and time of the sale being cancelled, then the cancellation's own in ide.
    x += campoXml("dEmi", dataVenda->dEmi()) + campoXml("hEmi", dataVenda->hEmi());
    x += ide(cfg, cupom, c.cnpjSh, c.signAC, c.numeroCaixa);
    x += "<emit>" + emitente(cfg);
    x += campoXml("IE", cfg.ie) + "</emit>";
    // The buyer's document type is told by length: 11 digits are a CPF, otherwise it goes out as a
    // CNPJ. A sale without a buyer still gets an empty dest.
    if (venda.vendaDest.empty())
        x += "<dest/>";
    else
        x += "<dest>" + campoXml(venda.vendaDest.size() == 11 ? "CPF" : "CNPJ", venda.vendaDest) + "</dest>";
    x += "<total>" + campoXml("vCFe", venda.vendaVCFe) + "</total>";
    x += "</infCFe>";

    // x stops after </infCFe>; the closing root tag is passed separately, together with the same
    // Id value written above.
    if (!assinaDocumento(x, "</CFeCanc>", "CFe" + chave, cred, emissao.documento, erro))
        return false;
    emissao.chave = chave;
    // The stamp is the cancellation's time, while the value and buyer below repeat those of the
    // sale.
    emissao.carimbo = cupom.dEmi + cupom.hEmi;
    emissao.vCFe = venda.vendaVCFe;
    emissao.dest = venda.vendaDest;
    emissao.assinaturaQrCode = cupom.assinaturaQr;
    return true;
}

}  // namespace satsim
