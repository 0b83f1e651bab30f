/*
 * Checks the sale XML a client sends and turns an accepted one into a signed CF-e. confereVenda
 * runs the checks, which parse the document, enforce the order, count and format of its fields,
 * compute the amounts and fill a VendaConferida; a refusal inside them is thrown as Invalido and
 * becomes a Recusa there. emiteVenda then needs that same VendaConferida, since it copies the
 * client's nodes out of the parsed tree and adds the fields the device fills in. Amounts travel as
 * whole cents and become text only in messages and in the final XML.
 */
#include "Venda.h"

#include "Campos.h"

#include <initializer_list>

namespace satsim {

namespace {

const char* const kRejeicao = "1999";

// A refusal raised deep in the checks and answered by confereVenda.
struct Invalido {
    // Steers the answer in confereVenda: "10" gets the validation prefix and kRejeicao, another
    // code keeps its message as written.
    std::string erro;
    std::string mensagem;
};

// Ends the whole check from whatever depth it is called. Being noreturn, it lets helpers such as
// umDe and grupoUnico finish on a refusal without a return statement. The default "10" marks a
// content error; the two software house checks pass "04" instead.
[[noreturn]] void recusa(const std::string& mensagem, const char* erro = "10")
{
    throw Invalido{erro, mensagem};
}

std::string mostra(const std::string& valor)
{
    return "\"" + paraResposta(valor, 40) + "\"";
}

// caminho serves only the message: it tells the client where the problem is, for example
// "(pgto/MP[2])".
std::vector<xmlNodePtr> filhos(xmlNodePtr n, const std::string& caminho)
{
    std::vector<xmlNodePtr> f;
    std::string erro;
    if (!elementosDe(n, f, erro))
        recusa(erro + " (" + caminho + ")");
    return f;
}

std::string texto(xmlNodePtr n, const std::string& caminho)
{
    std::string t, erro;
    if (!textoDe(n, t, erro))
        recusa(erro + " (" + caminho + ")");
    return t;
}

// libxml2 keeps namespace declarations apart from properties, so an xmlns on the element does not
// count here.
bool temAtributos(xmlNodePtr n)
{
    return n->properties != nullptr;
}

// One step of an expected sequence: an element name and how many times in a row it may occur. nome
// is a borrowed pointer, so a name built at run time must outlive the call that uses the rule.
struct Regra {
    const char* nome;
    int min;
    int max;
};

// The children of pai matched in order against the rules: one list of nodes per rule.
std::vector<std::vector<xmlNodePtr>> sequencia(xmlNodePtr pai, const std::string& caminho,
                                               std::initializer_list<Regra> regras)
{
    const auto fs = filhos(pai, caminho);
    // There is a group per rule even when nothing matched, so callers index by the rule's
    // position: in prod, p[8] is vDesc whether or not it was sent.
    std::vector<std::vector<xmlNodePtr>> grupos(regras.size());
    auto conhecido = [&regras](const std::string& nome) {
        for (const Regra& r : regras)
            if (nome == r.nome)
                return true;
        return false;
    };
    // i walks the children and never goes back; each rule takes the run of nodes bearing its name.
    // In det, prod followed by infAdProd makes the imposto rule report imposto as missing, while
    // prod followed by an unknown name reports that name as not expected, which is closer to the
    // cause.
    size_t i = 0, g = 0;
    for (const Regra& r : regras) {
        auto& lista = grupos[g++];
        while (i < fs.size() && nomeDe(fs[i]) == r.nome) {
            // An extra occurrence is refused here; left at i, it would be blamed on the order or
            // on a later field.
            if (static_cast<int>(lista.size()) == r.max)
                recusa("mais de " + std::to_string(r.max) + " ocorrência(s) de " + caminho + "/" + r.nome);
            lista.push_back(fs[i++]);
        }
        if (static_cast<int>(lista.size()) < r.min) {
            if (i < fs.size() && !conhecido(nomeDe(fs[i])))
                recusa("campo " + caminho + "/" + nomeDe(fs[i]) + " não esperado");
            recusa("falta o campo " + caminho + "/" + r.nome);
        }
    }
    // Nodes remain after the last rule. A name found in the rules came too late, like CPF after
    // xNome in dest; another name does not belong to this group.
    if (i < fs.size())
        recusa("campo " + caminho + "/" + nomeDe(fs[i])
               + (conhecido(nomeDe(fs[i])) ? " fora de ordem" : " não esperado"));
    // det and obsFiscoDet may carry an attribute of their own; confereItem checks those, so they
    // are let through here.
    for (xmlNodePtr f : fs)
        if (temAtributos(f) && nomeDe(f) != "det" && nomeDe(f) != "obsFiscoDet")
            recusa("atributo não esperado em " + caminho + "/" + nomeDe(f));
    return grupos;
}

// Null means an optional field was not sent. For a rule with a minimum of 1, sequencia has already
// refused the empty case, so callers use the node without a test.
xmlNodePtr um(const std::vector<xmlNodePtr>& lista)
{
    return lista.empty() ? nullptr : lista.front();
}

// The single group inside pai, one of the names given.
xmlNodePtr grupoUnico(xmlNodePtr pai, const std::string& caminho, std::initializer_list<const char*> nomes)
{
    const auto fs = filhos(pai, caminho);
    if (fs.empty())
        recusa("falta o grupo de " + caminho);
    if (fs.size() > 1)
        recusa(caminho + " deve ter um único grupo, há " + std::to_string(fs.size()));
    for (const char* n : nomes)
        if (nomeDe(fs[0]) == n) {
            if (temAtributos(fs[0]))
                recusa("atributo não esperado em " + caminho + "/" + n);
            return fs[0];
        }
    recusa("grupo " + nomeDe(fs[0]) + " não permitido em " + caminho);
}

std::string texto(xmlNodePtr n, const std::string& caminho, size_t min, size_t max)
{
    const std::string t = texto(n, caminho);
    const size_t c = caracteres(t);
    if (c < min || c > max)
        recusa(caminho + " deve ter de " + std::to_string(min) + " a " + std::to_string(max) + " caracteres");
    return t;
}

std::string digitos(xmlNodePtr n, const std::string& caminho, size_t tamanho)
{
    const std::string t = texto(n, caminho);
    if (!soDigitos(t, tamanho))
        recusa(caminho + " deve ter " + std::to_string(tamanho) + " dígitos: " + mostra(t));
    return t;
}

// Reads a decimal as a whole number scaled to casasMax decimals: with 2 to 3 decimals, "2.50" and
// "2.500" both give 2500. Callers must keep track of the scale, since the result does not carry
// it.
long long valor(xmlNodePtr n, const std::string& caminho, int inteiros, int casasMin, int casasMax)
{
    const std::string t = texto(n, caminho);
    long long v = 0;
    if (!decimal(t, inteiros, casasMin, casasMax, v)) {
        const std::string casas = casasMin == casasMax ? std::to_string(casasMin)
                                                       : std::to_string(casasMin) + " ou " + std::to_string(casasMax);
        recusa(caminho + " inválido: " + mostra(t) + " (número com " + casas + " casas decimais)");
    }
    return v;
}

// Money has exactly two decimals, so "12.50" comes back as 1250 cents and "12.5" is refused.
long long dinheiroEm(xmlNodePtr n, const std::string& caminho)
{
    return valor(n, caminho, 13, 2, 2);
}

// Compares as text, not as numbers, so "1" does not match "01".
std::string umDe(xmlNodePtr n, const std::string& caminho, std::initializer_list<const char*> permitidos)
{
    const std::string t = texto(n, caminho);
    for (const char* p : permitidos)
        if (t == p)
            return t;
    std::string lista;
    for (const char* p : permitidos)
        lista += (lista.empty() ? "" : ", ") + std::string(p);
    recusa(caminho + " " + mostra(t) + " não permitido (aceitos: " + lista + ")");
}

// cents × percent (2 decimals) / 100, rounded half up.
long long porcentagem(long long centavos, long long centesimosDePorcento)
{
    // The percentage counts hundredths of a percent: 10.05 at 18.00% is 1005 × 1800 = 1809000,
    // plus 5000 is 1814000, which gives 181 cents for an exact 180.9. Adding half the divisor
    // rounds this way only for amounts that are not negative; confereItem refuses a negative vItem
    // before it calls this.
    return (centavos * centesimosDePorcento + 5000) / 10000;
}

// cents × rate (4 decimals), rounded half up.
long long aliquota(long long centavos, long long decimosMilesimos)
{
    // The rate is a plain factor here, not a percentage: 0.0165 arrives as 165, and 100.00 gives
    // 10000 × 165 = 1650000, then 165 cents.
    return (centavos * decimosMilesimos + 5000) / 10000;
}

const long long kLimite = 9999999999999LL;  // 13 integer digits, in units

// Refuses what the device writes itself. The later checks would turn these fields down too, but
// only as not expected; running first gives the client the real reason. ide, emit, total and pgto
// come straight from filho, before sequencia has made sure they exist.
void camposDoSat(xmlNodePtr infCFe, xmlNodePtr ide, xmlNodePtr emit, xmlNodePtr total, xmlNodePtr pgto)
{
    auto confere = [](xmlNodePtr pai, const char* caminho, std::initializer_list<const char*> nomes) {
        for (const char* n : nomes)
            if (filho(pai, n))
                recusa(std::string("o campo ") + caminho + "/" + n + " é preenchido pelo SAT e não pode ser enviado");
    };
    for (const char* a : {"Id", "versao"})
        if (xmlHasProp(infCFe, reinterpret_cast<const xmlChar*>(a)))
            recusa(std::string("o atributo ") + a + " de infCFe é preenchido pelo SAT e não pode ser enviado");
    confere(ide, "ide", {"cUF", "cNF", "mod", "nserieSAT", "nCFe", "dEmi", "hEmi", "cDV", "tpAmb", "assinaturaQRCODE"});
    confere(emit, "emit", {"xNome", "xFant", "enderEmit", "cRegTrib"});
    int i = 0;
    for (xmlNodePtr c = infCFe->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || nomeDe(c) != "det")
            continue;
        // Counts only det elements, so the index in the message is the item's position even with
        // text or comments in between.
        ++i;
        const std::string caminho = "det[" + std::to_string(i) + "]/prod";
        confere(filho(c, "prod"), caminho.c_str(), {"vProd", "vItem"});
    }
    confere(total, "total", {"ICMSTot", "vCFe"});
    confere(pgto, "pgto", {"vTroco"});
}

// n is the item's position, starting at 1. The steps build on each other: quantity, price,
// discount and surcharge give vItem, and vItem is the base of the ICMS, so prod has to be finished
// before imposto is read.
void confereItem(xmlNodePtr det, int n, Item& item)
{
    const std::string caminho = "det[" + std::to_string(n) + "]";
    item.det = det;
    // libxml2 attributes and nodes begin with the same fields, which is why nomeDe can read an
    // attribute's name through the cast. An attribute in a namespace is refused even when its
    // local name is nItem.
    for (xmlAttrPtr a = det->properties; a; a = a->next)
        if (nomeDe(reinterpret_cast<xmlNodePtr>(a)) != "nItem" || a->ns)
            recusa("atributo " + nomeDe(reinterpret_cast<xmlNodePtr>(a)) + " não esperado em " + caminho);
    std::string nItem;
    if (!atributo(det, "nItem", nItem))
        recusa("falta o atributo nItem em " + caminho);
    // The comparison is on text, so the first item must say "1"; "01" is refused.
    if (nItem != std::to_string(n))
        recusa("nItem " + mostra(nItem) + " fora de ordem: esperado " + std::to_string(n));

    const auto partes = sequencia(det, caminho, {{"prod", 1, 1}, {"imposto", 1, 1}, {"infAdProd", 0, 1}});
    item.prod = um(partes[0]);
    item.imposto = um(partes[1]);
    item.infAdProd = um(partes[2]);
    if (item.infAdProd)
        texto(item.infAdProd, caminho + "/infAdProd", 1, 500);

    const std::string cp = caminho + "/prod";
    const auto p = sequencia(item.prod, cp,
                             {{"cProd", 1, 1}, {"xProd", 1, 1}, {"NCM", 0, 1}, {"CFOP", 1, 1}, {"uCom", 1, 1},
                              {"qCom", 1, 1}, {"vUnCom", 1, 1}, {"indRegra", 1, 1}, {"vDesc", 0, 1},
                              {"vOutro", 0, 1}, {"obsFiscoDet", 0, 10}});
    texto(um(p[0]), cp + "/cProd", 1, 60);
    texto(um(p[1]), cp + "/xProd", 1, 120);
    if (xmlNodePtr ncm = um(p[2])) {
        const std::string t = texto(ncm, cp + "/NCM");
        if (!soDigitos(t, 2) && !soDigitos(t, 8))
            recusa(cp + "/NCM deve ter 2 ou 8 dígitos: " + mostra(t));
    }
    digitos(um(p[3]), cp + "/CFOP", 4);
    texto(um(p[4]), cp + "/uCom", 1, 6);
    const long long qCom = valor(um(p[5]), cp + "/qCom", 11, 4, 4);          // 1/10000
    if (qCom <= 0)
        recusa(cp + "/qCom deve ser maior que zero");
    const long long vUnCom = valor(um(p[6]), cp + "/vUnCom", 11, 2, 3);      // 1/1000
    const std::string regra = umDe(um(p[7]), cp + "/indRegra", {"A", "T"});
    if (xmlNodePtr d = um(p[8]))
        item.vDesc = dinheiroEm(d, cp + "/vDesc");
    if (xmlNodePtr o = um(p[9]))
        item.vOutro = dinheiroEm(o, cp + "/vOutro");
    // sequencia skips the attributes of obsFiscoDet, so presence, absence of others and length are
    // checked in this loop.
    for (xmlNodePtr obs : p[10]) {
        std::string campo;
        if (!atributo(obs, "xCampoDet", campo))
            recusa("falta o atributo xCampoDet em " + cp + "/obsFiscoDet");
        for (xmlAttrPtr a = obs->properties; a; a = a->next)
            if (nomeDe(reinterpret_cast<xmlNodePtr>(a)) != "xCampoDet" || a->ns)
                recusa("atributo não esperado em " + cp + "/obsFiscoDet");
        if (caracteres(campo) < 1 || caracteres(campo) > 20)
            recusa(cp + "/obsFiscoDet xCampoDet deve ter de 1 a 20 caracteres");
        const auto t = sequencia(obs, cp + "/obsFiscoDet", {{"xTextoDet", 1, 1}});
        texto(um(t[0]), cp + "/obsFiscoDet/xTextoDet", 1, 60);
    }

    // qCom (4 decimals) × vUnCom (3 decimals) has 7 decimals; the amount keeps 2, rounded half away from
    // zero for A and truncated for T.
    const __int128 produto = static_cast<__int128>(qCom) * vUnCom;
    const __int128 centavos = regra == "A" ? (produto + 50000) / 100000 : produto / 100000;
    // Tested while still in 128 bits, so the narrowing below cannot lose digits.
    if (centavos > kLimite)
        recusa(cp + ": valor do item grande demais");
    item.vProd = static_cast<long long>(centavos);
    // 10.00 with 3.00 off and 0.50 added gives 7.50. The discount may bring the item down to zero
    // but not below.
    item.vItem = item.vProd - item.vDesc + item.vOutro;
    if (item.vItem < 0)
        recusa(cp + "/vDesc maior que o valor do item");

    const std::string ci = caminho + "/imposto";
    const auto imp =
        sequencia(item.imposto, ci, {{"vItem12741", 0, 1}, {"ICMS", 1, 1}, {"PIS", 1, 1}, {"COFINS", 1, 1}});
    // Only the format matters: the value enters no sum and is copied out later with the rest of
    // imposto.
    if (xmlNodePtr v = um(imp[0]))
        dinheiroEm(v, ci + "/vItem12741");

    xmlNodePtr icms = grupoUnico(um(imp[1]), ci + "/ICMS", {"ICMS00", "ICMS40", "ICMSSN102", "ICMSSN900"});
    const std::string nomeIcms = nomeDe(icms);
    const std::string cg = ci + "/ICMS/" + nomeIcms;
    auto origem = [&](xmlNodePtr o) { umDe(o, cg + "/Orig", {"0", "1", "2", "3", "4", "5", "6", "7", "8"}); };
    // Does the work of umDe, but the refusal names the ICMS group and the item, because the usual
    // case is a code that exists in another group, such as CST 40 sent inside ICMS00.
    auto situacao = [&](xmlNodePtr s, const char* campo, std::initializer_list<const char*> permitidos) {
        const std::string t = texto(s, cg + "/" + campo);
        for (const char* p : permitidos)
            if (t == p)
                return;
        std::string lista;
        for (const char* p : permitidos)
            lista += (lista.empty() ? "" : ", ") + std::string(p);
        recusa(std::string(campo) + " " + mostra(t) + " não pertence ao grupo " + nomeIcms + " (" + caminho
               + "; aceitos: " + lista + ")");
    };
    // Needs item.vItem to be set already. 100.00 reads as 10000, and three integer digits would
    // let 999.99 through without the test. ICMS40 and ICMSSN102 carry no rate and skip this, so
    // their vICMS keeps its initial value.
    auto taxa = [&](xmlNodePtr t) {
        const long long v = valor(t, cg + "/pICMS", 3, 2, 2);
        if (v > 10000)
            recusa(cg + "/pICMS acima de 100.00");
        item.vICMS = porcentagem(item.vItem, v);
    };
    if (nomeIcms == "ICMS00") {
        const auto g = sequencia(icms, cg, {{"Orig", 1, 1}, {"CST", 1, 1}, {"pICMS", 1, 1}});
        origem(um(g[0]));
        situacao(um(g[1]), "CST", {"00", "20", "90"});
        taxa(um(g[2]));
    } else if (nomeIcms == "ICMS40") {
        const auto g = sequencia(icms, cg, {{"Orig", 1, 1}, {"CST", 1, 1}});
        origem(um(g[0]));
        situacao(um(g[1]), "CST", {"40", "41", "50", "60"});
    } else if (nomeIcms == "ICMSSN102") {
        const auto g = sequencia(icms, cg, {{"Orig", 1, 1}, {"CSOSN", 1, 1}});
        origem(um(g[0]));
        situacao(um(g[1]), "CSOSN", {"102", "300", "500"});
    } else {
        // grupoUnico accepted four names, so ICMSSN900 is the one left. A fifth name added there
        // needs a branch of its own, or it would be read by these rules.
        const auto g = sequencia(icms, cg, {{"Orig", 1, 1}, {"CSOSN", 1, 1}, {"pICMS", 1, 1}});
        origem(um(g[0]));
        situacao(um(g[1]), "CSOSN", {"900"});
        taxa(um(g[2]));
    }

    // PIS and COFINS have the same two groups.
    auto contribuicao = [&](xmlNodePtr pai, const std::string& tributo, long long& apurado) {
        const std::string cc = ci + "/" + tributo;
        // The c_str() pointers belong to temporary strings that live until the end of this
        // statement. That is enough, because grupoUnico returns a node and keeps no name.
        xmlNodePtr g = grupoUnico(pai, cc, {(tributo + "SN").c_str(), (tributo + "Outr").c_str()});
        const std::string cgrupo = cc + "/" + nomeDe(g);
        if (nomeDe(g) == tributo + "SN") {
            const auto c = sequencia(g, cgrupo, {{"CST", 1, 1}});
            umDe(um(c[0]), cgrupo + "/CST", {"49"});
        } else {
            // Named rather than built inside the rule, so that the pointer held by Regra stays
            // valid while sequencia runs.
            const std::string aliq = "p" + tributo;
            const auto c = sequencia(g, cgrupo, {{"CST", 1, 1}, {"vBC", 1, 1}, {aliq.c_str(), 1, 1}});
            umDe(um(c[0]), cgrupo + "/CST", {"99"});
            const long long base = dinheiroEm(um(c[1]), cgrupo + "/vBC");
            // The tax is worked out on the vBC sent by the client, not on vItem. The SN group has
            // neither base nor rate and leaves apurado untouched.
            apurado = aliquota(base, valor(um(c[2]), cgrupo + "/" + aliq, 1, 4, 4));
        }
    };
    contribuicao(um(imp[2]), "PIS", item.vPIS);
    contribuicao(um(imp[3]), "COFINS", item.vCOFINS);
}

// Fills v as it goes and throws at the first problem, so v is complete only after a normal return.
// The order decides which error the client sees: layout version, software house link, issuer,
// fields reserved for the device, then structure and sums.
void confere(const std::string& dados, const Config& cfg, VendaConferida& v)
{
    std::string erro;
    // v.doc owns the tree, and the nodes stored in v and in its items point into it, so they are
    // valid only as long as v.doc is.
    v.doc = leXml(dados.data(), dados.size(), erro);
    if (!v.doc)
        recusa(erro);
    xmlNodePtr raiz = xmlDocGetRootElement(v.doc.get());
    if (nomeDe(raiz) != "CFe" || raiz->ns)
        recusa("o elemento raiz deve ser CFe, veio " + mostra(nomeDe(raiz)));
    if (temAtributos(raiz))
        recusa("atributo não esperado em CFe");
    const auto topo = filhos(raiz, "CFe");
    if (topo.size() != 1 || nomeDe(topo[0]) != "infCFe")
        recusa("CFe deve conter um único infCFe");
    xmlNodePtr inf = topo[0];

    std::string versao;
    if (!atributo(inf, "versaoDadosEnt", versao))
        recusa("falta o atributo versaoDadosEnt de infCFe");
    if (versao != "0.07" && versao != "0.08")
        recusa("versão do leiaute de dados " + mostra(versao) + " não suportada");
    // A text comparison, which orders like numbers as long as the configured version has the same
    // shape: "0.08" is refused by a device at "0.07", and "0.07" is accepted by one at "0.08".
    if (versao > cfg.versaoLayout)
        recusa("versão do leiaute de dados " + versao + " mais nova que a do SAT (" + cfg.versaoLayout + ")");
    v.versaoDados = versao;

    xmlNodePtr ide = filho(inf, "ide");
    // Checked before the structure of ide, so a wrong link answers with "04" even if later blocks
    // are malformed.
    if (textoSeHouver(ide, "CNPJ") != cfg.cnpjSh)
        recusa("Vinculação do AC não confere: o CNPJ da software house difere do vinculado ao SAT.", "04");
    if (textoSeHouver(ide, "signAC") != cfg.signAC)
        recusa("Vinculação do AC não confere: signAC difere da assinatura vinculada ao SAT.", "04");

    xmlNodePtr emit = filho(inf, "emit");
    if (textoSeHouver(emit, "CNPJ") != cfg.cnpjEmit)
        recusa("o CNPJ do emitente difere do CNPJ do contribuinte ativado no SAT");
    if (textoSeHouver(emit, "IE") != cfg.ie)
        recusa("a IE do emitente difere da IE do contribuinte ativado no SAT");

    camposDoSat(inf, ide, emit, filho(inf, "total"), filho(inf, "pgto"));

    // sequencia looks at the attributes of the children, not of the parent, so those of infCFe are
    // checked here.
    for (xmlAttrPtr a = inf->properties; a; a = a->next)
        if (nomeDe(reinterpret_cast<xmlNodePtr>(a)) != "versaoDadosEnt" || a->ns)
            recusa("atributo " + nomeDe(reinterpret_cast<xmlNodePtr>(a)) + " não esperado em infCFe");
    const auto blocos = sequencia(inf, "infCFe",
                                  {{"ide", 1, 1}, {"emit", 1, 1}, {"dest", 1, 1}, {"det", 1, 500}, {"total", 1, 1},
                                   {"pgto", 1, 1}, {"infAdic", 0, 1}});
    // The indexes follow the order of the rules above. blocos[3] holds the det list, walked
    // further down, and infAdic may be null.
    v.ide = um(blocos[0]);
    v.emit = um(blocos[1]);
    v.dest = um(blocos[2]);
    v.total = um(blocos[4]);
    v.pgto = um(blocos[5]);
    v.infAdic = um(blocos[6]);

    const auto i = sequencia(v.ide, "ide", {{"CNPJ", 1, 1}, {"signAC", 1, 1}, {"numeroCaixa", 1, 1}});
    v.cnpjSh = texto(um(i[0]), "ide/CNPJ");
    v.signAC = texto(um(i[1]), "ide/signAC");
    v.numeroCaixa = digitos(um(i[2]), "ide/numeroCaixa", 3);

    const auto e = sequencia(v.emit, "emit", {{"CNPJ", 1, 1}, {"IE", 1, 1}, {"indRatISSQN", 1, 1}});
    v.ie = texto(um(e[1]), "emit/IE");
    v.indRatISSQN = umDe(um(e[2]), "emit/indRatISSQN", {"S", "N"});

    // The dest block is required but its fields are not: an empty one is accepted and leaves
    // destDoc empty, for a buyer who is not identified.
    const auto d = sequencia(v.dest, "dest", {{"CPF", 0, 1}, {"CNPJ", 0, 1}, {"xNome", 0, 1}});
    if (!d[0].empty() && !d[1].empty())
        recusa("dest deve ter CPF ou CNPJ, não os dois");
    if (xmlNodePtr cpf = um(d[0])) {
        v.destDoc = texto(cpf, "dest/CPF");
        if (!cpfValido(v.destDoc))
            recusa("CPF do destinatário inválido: " + mostra(v.destDoc));
    }
    if (xmlNodePtr cnpj = um(d[1])) {
        v.destDoc = texto(cnpj, "dest/CNPJ");
        if (!cnpjValido(v.destDoc))
            recusa("CNPJ do destinatário inválido: " + mostra(v.destDoc));
    }
    if (xmlNodePtr nome = um(d[2]))
        texto(nome, "dest/xNome", 1, 60);

    // The totals add amounts already rounded per item, so the vProd of the total equals the sum of
    // the vProd written in each det.
    int n = 0;
    for (xmlNodePtr det : blocos[3]) {
        Item item;
        confereItem(det, ++n, item);
        v.vProd += item.vProd;
        v.vDesc += item.vDesc;
        v.vOutro += item.vOutro;
        v.vICMS += item.vICMS;
        v.vPIS += item.vPIS;
        v.vCOFINS += item.vCOFINS;
        v.itens.push_back(item);
    }

    const auto t = sequencia(v.total, "total", {{"DescAcrEntr", 0, 1}, {"vCFeLei12741", 0, 1}});
    if (xmlNodePtr da = um(t[0])) {
        const auto fs = filhos(da, "total/DescAcrEntr");
        // grupoUnico would also refuse zero or several fields; testing first lets the message name
        // the two choices.
        if (fs.size() != 1)
            recusa("total/DescAcrEntr deve ter exatamente um campo (vDescSubtot ou vAcresSubtot), há "
                   + std::to_string(fs.size()));
        xmlNodePtr c = grupoUnico(da, "total/DescAcrEntr", {"vDescSubtot", "vAcresSubtot"});
        const long long val = dinheiroEm(c, "total/DescAcrEntr/" + nomeDe(c));
        if (val <= 0)
            recusa("total/DescAcrEntr/" + nomeDe(c) + " deve ser maior que zero");
        (nomeDe(c) == "vDescSubtot" ? v.vDescSubtot : v.vAcresSubtot) = val;
    }
    if (xmlNodePtr lei = um(t[1]))
        dinheiroEm(lei, "total/vCFeLei12741");
    // Items of 100.00 with 5.00 off, 2.00 added and 10.00 off the subtotal give 87.00. The
    // subtotal adjustment acts only here: item values and taxes are not recomputed.
    v.vCFe = v.vProd - v.vDesc + v.vOutro - v.vDescSubtot + v.vAcresSubtot;
    if (v.vCFe < 0)
        recusa("o desconto sobre o subtotal é maior que o total do cupom");
    if (v.vCFe > kLimite)
        recusa("valor total do cupom grande demais");

    const auto pg = sequencia(v.pgto, "pgto", {{"MP", 1, 10}});
    int m = 0;
    for (xmlNodePtr mp : pg[0]) {
        const std::string cm = "pgto/MP[" + std::to_string(++m) + "]";
        const auto c = sequencia(mp, cm, {{"cMP", 1, 1}, {"vMP", 1, 1}});
        umDe(um(c[0]), cm + "/cMP", {"01", "02", "03", "04", "05", "10", "11", "12", "13", "99"});
        const long long vMP = dinheiroEm(um(c[1]), cm + "/vMP");
        if (vMP <= 0)
            recusa(cm + "/vMP deve ser maior que zero");
        // Payments may add up to more than the sale; emiteVenda writes the difference as vTroco.
        v.vPago += vMP;
    }

    if (v.infAdic) {
        const auto a = sequencia(v.infAdic, "infAdic", {{"infCpl", 0, 1}});
        if (xmlNodePtr cpl = um(a[0]))
            texto(cpl, "infAdic/infCpl", 1, 5000);
    }

    // Keeps vTroco from going negative. An exact payment passes and gives 0.00.
    if (v.vPago < v.vCFe)
        recusa("o total dos pagamentos (" + dinheiro(v.vPago) + ") é menor que o valor do cupom ("
               + dinheiro(v.vCFe) + ")");
}

}  // namespace

// Rebuilds the XML of a node recursively from its attributes, child elements and text. Values are
// escaped again because the parser has already resolved the entities.
std::string serializa(xmlNodePtr n)
{
    std::string r = "<" + nomeDe(n);
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
        std::string v;
        atributo(n, reinterpret_cast<const char*>(a->name), v);
        r += " " + nomeDe(reinterpret_cast<xmlNodePtr>(a)) + "=\"" + escapaAtributo(v) + "\"";
    }
    std::vector<xmlNodePtr> fs;
    std::string erro;
    elementosDe(n, fs, erro);
    std::string conteudo;
    // When there are child elements only they are written, so indentation between them in the
    // client's document is not carried over.
    if (!fs.empty()) {
        for (xmlNodePtr f : fs)
            conteudo += serializa(f);
    } else {
        std::string t;
        textoDe(n, t, erro);
        conteudo = escapaTexto(t);
    }
    // An element with no content takes the short form, so a dest without fields comes out as
    // <dest/>.
    if (conteudo.empty())
        return r + "/>";
    return r + ">" + conteudo + "</" + nomeDe(n) + ">";
}

// Gives the new document its number, date, time, access key and QR Code signature. vCFe must be
// the same text that goes into the XML, since the signature covers it. On a signing failure it
// returns false with erro set and cupom only partly filled.
bool novoCupom(const Config& cfg, const DataHora& agora, long nCFe, const std::string& vCFe, const std::string& dest,
               const Credenciais& cred, NovoCupom& cupom, std::string& erro)
{
    cupom.nCFe = numero(nCFe, 6);
    cupom.dEmi = agora.dEmi();
    cupom.hEmi = agora.hEmi();
    cupom.chave = chaveAcesso(cfg.cuf, cupom.dEmi, cfg.cnpjEmit, cfg.serie, cupom.nCFe, codigoNumerico());
    std::string qr;
    // The signed text is key, date, time, total and buyer's document joined without separators; an
    // unidentified buyer adds nothing.
    if (!cred.assina(cupom.chave + cupom.dEmi + cupom.hEmi + vCFe + dest, qr)) {
        erro = "falha ao assinar o QR Code com chave.pem";
        return false;
    }
    cupom.assinaturaQr = base64(qr);
    return true;
}

std::string ide(const Config& cfg, const NovoCupom& cupom, const std::string& cnpjSh, const std::string& signAC,
                const std::string& numeroCaixa)
{
    // cNF and cDV are cut from the key instead of being passed separately, so they cannot disagree
    // with it. The offsets rely on a key of 44 characters: six digits from position 37, then the
    // check digit at 43.
    return "<ide>" + campoXml("cUF", cfg.cuf) + campoXml("cNF", cupom.chave.substr(37, 6)) + campoXml("mod", "59")
           + campoXml("nserieSAT", cfg.serie) + campoXml("nCFe", cupom.nCFe) + campoXml("dEmi", cupom.dEmi)
           + campoXml("hEmi", cupom.hEmi) + campoXml("cDV", cupom.chave.substr(43, 1)) + campoXml("tpAmb", cfg.tpAmb)
           + campoXml("CNPJ", cnpjSh) + campoXml("signAC", signAC) + campoXml("assinaturaQRCODE", cupom.assinaturaQr)
           + campoXml("numeroCaixa", numeroCaixa) + "</ide>";
}

// Returns the fields without the enclosing emit element, because the caller still has to add its
// own after them. Optional parts left empty in the configuration are omitted, and enderEmit
// appears only if at least one of its parts is filled.
std::string emitente(const Config& cfg)
{
    std::string x = campoXml("CNPJ", cfg.cnpjEmit) + campoXml("xNome", cfg.xNome);
    if (!cfg.xFant.empty())
        x += campoXml("xFant", cfg.xFant);
    std::string ender;
    const std::pair<const char*, const std::string*> partes[] = {
        {"xLgr", &cfg.xLgr}, {"nro", &cfg.nro}, {"xBairro", &cfg.xBairro}, {"xMun", &cfg.xMun}, {"CEP", &cfg.cep}};
    for (const auto& [nome, valor] : partes)
        if (!valor->empty())
            ender += campoXml(nome, *valor);
    if (!ender.empty())
        x += "<enderEmit>" + ender + "</enderEmit>";
    return x;
}

// The boundary where a thrown refusal becomes a return value; other exceptions pass through.
// Inside it, the parameter recusa hides the function of that name. After false, venda may be
// partly filled and is not fit for emiteVenda.
bool confereVenda(const std::string& dados, const Config& cfg, VendaConferida& venda, Recusa& recusa)
{
    try {
        confere(dados, cfg, venda);
        return true;
    } catch (const Invalido& i) {
        recusa.erro = i.erro;
        // With "10" the text is wrapped, as in "Erro de validação do conteúdo: falta o campo
        // ide/signAC."; the "04" messages are already full sentences and go out unchanged with
        // "0000".
        recusa.rejeicao = i.erro == "10" ? kRejeicao : "0000";
        recusa.mensagem = i.erro == "10" ? "Erro de validação do conteúdo: " + i.mensagem + "." : i.mensagem;
        return false;
    }
}

// Expects a v that confereVenda accepted: it writes nodes and amounts without checking them again.
// The XML is assembled as text in document order, mixing copied client nodes with computed fields.
bool emiteVenda(const VendaConferida& v, const Config& cfg, const DataHora& agora, long nCFe, const Credenciais& cred,
                Emissao& emissao, std::string& erro)
{
    const std::string vCFe = dinheiro(v.vCFe);
    NovoCupom cupom;
    if (!novoCupom(cfg, agora, nCFe, vCFe, v.destDoc, cred, cupom, erro))
        return false;
    const std::string& chave = cupom.chave;

    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe><infCFe Id=\"CFe" + chave + "\" versao=\""
                    + cfg.versaoLayout + "\" versaoDadosEnt=\"" + v.versaoDados + "\" versaoSB=\"010000\">";
    x += ide(cfg, cupom, v.cnpjSh, v.signAC, v.numeroCaixa);
    x += "<emit>" + emitente(cfg);
    x += campoXml("IE", v.ie) + campoXml("cRegTrib", cfg.cRegTrib) + campoXml("indRatISSQN", v.indRatISSQN) + "</emit>";

    x += serializa(v.dest);

    int n = 0;
    for (const Item& item : v.itens) {
        x += "<det nItem=\"" + std::to_string(++n) + "\"><prod>";
        std::vector<xmlNodePtr> fs;
        elementosDe(item.prod, fs, erro);
        bool vItemPosto = false;
        for (xmlNodePtr f : fs) {
            // vItem closes the values of the product, before its observations.
            if (nomeDe(f) == "obsFiscoDet" && !vItemPosto) {
                x += campoXml("vItem", dinheiro(item.vItem));
                vItemPosto = true;
            }
            // vProd goes right before indRegra, a required field, so it is written once per item.
            // A product then reads vUnCom, vProd, indRegra, vDesc, vOutro, vItem, obsFiscoDet.
            if (nomeDe(f) == "indRegra")
                x += campoXml("vProd", dinheiro(item.vProd));
            x += serializa(f);
        }
        // Without observations the loop never reached the point where vItem goes, so it closes
        // prod here.
        if (!vItemPosto)
            x += campoXml("vItem", dinheiro(item.vItem));
        x += "</prod>" + serializa(item.imposto);
        if (item.infAdProd)
            x += serializa(item.infAdProd);
        x += "</det>";
    }

    // The ST amounts are constant because the imposto rules accept no group that could supply
    // them.
    x += "<total><ICMSTot>" + campoXml("vICMS", dinheiro(v.vICMS)) + campoXml("vProd", dinheiro(v.vProd))
         + campoXml("vDesc", dinheiro(v.vDesc)) + campoXml("vPIS", dinheiro(v.vPIS))
         + campoXml("vCOFINS", dinheiro(v.vCOFINS)) + campoXml("vPISST", "0.00") + campoXml("vCOFINSST", "0.00")
         + campoXml("vOutro", dinheiro(v.vOutro)) + "</ICMSTot>"
         + campoXml("vCFe", vCFe);
    std::vector<xmlNodePtr> fs;
    elementosDe(v.total, fs, erro);
    for (xmlNodePtr f : fs)
        x += serializa(f);
    x += "</total><pgto>";
    elementosDe(v.pgto, fs, erro);
    for (xmlNodePtr f : fs)
        x += serializa(f);
    // For 50.00 paid on a sale of 42.30 this writes 7.70.
    x += campoXml("vTroco", dinheiro(v.vPago - v.vCFe)) + "</pgto>";
    if (v.infAdic)
        x += serializa(v.infAdic);
    x += "</infCFe>";

    // erro also served as the output argument of elementosDe above, so it is emptied to leave only
    // what the signing reports.
    erro.clear();
    // x stops after infCFe: the closing tag of CFe is passed separately, along with the same
    // identifier that was written in the Id attribute.
    if (!assinaDocumento(x, "</CFe>", "CFe" + chave, cred, emissao.documento, erro))
        return false;
    // Set only once signing has succeeded, so a failed call leaves these fields as they were.
    emissao.chave = chave;
    emissao.carimbo = cupom.dEmi + cupom.hEmi;
    emissao.vCFe = vCFe;
    emissao.dest = v.destDoc;
    emissao.assinaturaQrCode = cupom.assinaturaQr;
    return true;
}

}  // namespace satsim
