#include "Conferencia.h"

#include "fiscal/nfe/Xml.h"

#include <QHash>
#include <initializer_list>
#include <optional>

namespace sim {

namespace Xml = nfe::Xml;

namespace {

using Resultado = std::pair<int, QString>;
// Amounts and quantities as whole counts of their smallest place (cents for money): the layout's
// decimal text read digit by digit, so that nothing passes through floating point. 128 bits hold
// a quantity (4 places) times a unit price (10 places) of the largest the layout writes.
using Inteiro = __int128;

// The official text of each rejection given here; 999 carries the rule in its detail.
QString textoOficial(int cStat)
{
    static const QHash<int, QString> textos{
        {207, "CNPJ do emitente inválido"},
        {208, "CNPJ do destinatário inválido"},
        {229, "IE do emitente não informada"},
        {237, "CPF do destinatário inválido"},
        {271, "Código Município do Fato Gerador: difere da UF do emitente"},
        {273, "Código Município do Emitente: difere da UF do emitente"},
        {407, "CPF do emitente inválido"},
        {518, "CFOP de entrada para NF-e de saída"},
        {519, "CFOP de saída para NF-e de entrada"},
        {531, "Total da BC ICMS difere do somatório dos itens"},
        {532, "Total do ICMS difere do somatório dos itens"},
        {533, "Total da BC ICMS-ST difere do somatório dos itens"},
        {534, "Total do ICMS-ST difere do somatório dos itens"},
        {535, "Total do Frete difere do somatório dos itens"},
        {536, "Total do Seguro difere do somatório dos itens"},
        {537, "Total do Desconto difere do somatório dos itens"},
        {556, "Justificativa de entrada em contingência não deve ser informada para tipo de emissão normal"},
        {557, "A Justificativa de entrada em contingência deve ser informada"},
        {564, "Total do Produto / Serviço difere do somatório dos itens"},
        {590, "Informado CST para emissor do Simples Nacional (CRT=1)"},
        {591, "Informado CSOSN para emissor que não é do Simples Nacional (CRT diferente de 1)"},
        {601, "Total do II difere do somatório dos itens"},
        {602, "Total do PIS difere do somatório dos itens sujeitos ao ICMS"},
        {603, "Total do COFINS difere do somatório dos itens sujeitos ao ICMS"},
        {604, "Total do vOutro difere do somatório dos itens"},
        {610, "Total da NF difere do somatório dos Valores compõe o valor Total da NF."},
        {629, "Valor do Produto difere do produto Valor Unitário de Comercialização e Quantidade Comercial"},
        {630, "Valor do Produto difere do produto Valor Unitário de Tributação e Quantidade Tributável"},
        {685, "Total do Valor Aproximado dos Tributos difere do somatório dos itens"},
        {707, "NFC-e para operação interestadual ou com o exterior"},
        {716, "NFC-e em operação não destinada a consumidor final"},
        {725, "NFC-e com CFOP inválido"},
        {731, "CFOP de operação com Exterior e idDest <> 3"},
        {327, "CFOP inválido para NF-e com finalidade de devolução"},
        {523, "CFOP não é de Operação Estadual e UF emitente igual a UF destinatário"},
        {328, "CFOP de devolução para NF-e que não tem finalidade de devolução"},
        {732, "CFOP de operação interestadual e idDest <> 2"},
        {733, "CFOP de operação interna e idDest <> 1"},
        {777, "Obrigatória a informação do NCM completo"},
        {865, "Total dos pagamentos menor que o total da nota"},
        {866, "Ausência de troco quando o valor dos pagamentos informados for maior que o total da nota"},
        {869, "Valor do troco incorreto"},
        {897, "Código numérico em formato inválido"},
    };
    return textos.value(cStat, "Erro não catalogado");
}

Resultado recusa(int cStat, const QString& detalhe = {})
{
    QString m = "Rejeição: " + textoOficial(cStat);
    if (!detalhe.isEmpty())
        m += " [" + detalhe + "]";
    return {cStat, m};
}

// A value the schema should have refused; answered as an uncatalogued error.
struct Malformado {
    QString campo;
};

// "0", "12.5", "1234.5678" as a count of 10^-casas; nothing when it is not a plain decimal of at
// most `casas` places.
std::optional<Inteiro> fixo(const QString& t, int casas)
{
    if (t.isEmpty() || t.size() > 30)
        return std::nullopt;
    Inteiro v = 0;
    int depois = -1;  // places read after the point; -1 before it
    for (QChar c : t) {
        if (c == QLatin1Char('.')) {
            if (depois >= 0)
                return std::nullopt;
            depois = 0;
            continue;
        }
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        if (depois >= 0 && ++depois > casas)
            return std::nullopt;
        v = v * 10 + (c.unicode() - '0');
    }
    if (depois == 0)
        return std::nullopt;
    for (int i = std::max(depois, 0); i < casas; ++i)
        v *= 10;
    return v;
}

Inteiro potencia10(int n)
{
    Inteiro p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// v ÷ 10^casas to a whole number, ties away from zero (the values here are never negative).
Inteiro arredonda(Inteiro v, int casas)
{
    const Inteiro d = potencia10(casas);
    return (v + d / 2) / d;
}

// A count of 10^-casas as the layout writes it: "10.02".
QString decimal(Inteiro v, int casas)
{
    const bool negativo = v < 0;
    if (negativo)
        v = -v;
    QString s;
    do {
        s.prepend(QChar('0' + int(v % 10)));
        v /= 10;
    } while (v > 0);
    if (casas > 0) {
        s = s.rightJustified(casas + 1, '0');
        s.insert(s.size() - casas, '.');
    }
    return negativo ? "-" + s : s;
}

QString reais(Inteiro centavos) { return decimal(centavos, 2); }

bool digitos(const QString& s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !s.isEmpty();
}

// One character repeated all along ("11111111111").
bool repetido(const QString& s)
{
    for (QChar c : s)
        if (c != s[0])
            return false;
    return true;
}

// Modulus 11 with weights 2 up to `teto` from the right, starting over at 2; each character is
// worth its code minus 48, so a digit its value and a letter of an alphanumeric CNPJ more.
int modulo11(const QString& s, int teto)
{
    int soma = 0, peso = 2;
    for (int i = s.size() - 1; i >= 0; --i) {
        soma += (s[i].unicode() - 48) * peso;
        peso = peso == teto ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

bool cpfValido(const QString& cpf)
{
    if (cpf.size() != 11 || !digitos(cpf) || repetido(cpf))
        return false;
    return modulo11(cpf.left(9), 11) == cpf[9].digitValue() && modulo11(cpf.left(10), 11) == cpf[10].digitValue();
}

// Twelve digits or capital letters, then two check digits (weights 2 to 9).
bool cnpjValido(const QString& cnpj)
{
    if (cnpj.size() != 14 || repetido(cnpj) || !digitos(cnpj.right(2)))
        return false;
    for (int i = 0; i < 12; ++i) {
        const QChar c = cnpj[i];
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    }
    return modulo11(cnpj.left(12), 9) == cnpj[12].digitValue() && modulo11(cnpj.left(13), 9) == cnpj[13].digitValue();
}

// The CFOPs an NFC-e admits (rule 725): sales to a final consumer inside the state.
bool cfopDeNfce(const QString& c)
{
    static const QStringList aceitos{"5101", "5102", "5103", "5104", "5115", "5405", "5656", "5667", "5933"};
    return aceitos.contains(c);
}

// Where an ICMSTot field's item values are.
enum class Origem { Prod, Icms, IcmsUfDest, II, Ipi, IpiDevol, Pis, Cofins, Imposto };

struct CampoTotal {
    const char* total;  // the field of ICMSTot
    int cStat;          // 999: a rule with no code of its own
    Origem origem;
    const char* item;  // the field in the item's group
    int casas;          // places of the item's field (the totals have 2)
};

// ICMSTot in the layout's order, each with the items' field it adds up.
constexpr CampoTotal CamposTotal[] = {
    {"vBC", 531, Origem::Icms, "vBC", 2},
    {"vICMS", 532, Origem::Icms, "vICMS", 2},
    {"vICMSDeson", 999, Origem::Icms, "vICMSDeson", 2},
    {"vFCPUFDest", 999, Origem::IcmsUfDest, "vFCPUFDest", 2},
    {"vICMSUFDest", 999, Origem::IcmsUfDest, "vICMSUFDest", 2},
    {"vICMSUFRemet", 999, Origem::IcmsUfDest, "vICMSUFRemet", 2},
    {"vFCP", 999, Origem::Icms, "vFCP", 2},
    {"vBCST", 533, Origem::Icms, "vBCST", 2},
    {"vST", 534, Origem::Icms, "vICMSST", 2},
    {"vFCPST", 999, Origem::Icms, "vFCPST", 2},
    {"vFCPSTRet", 999, Origem::Icms, "vFCPSTRet", 2},
    {"qBCMono", 999, Origem::Icms, "qBCMono", 4},
    {"vICMSMono", 999, Origem::Icms, "vICMSMono", 2},
    {"qBCMonoReten", 999, Origem::Icms, "qBCMonoReten", 4},
    {"vICMSMonoReten", 999, Origem::Icms, "vICMSMonoReten", 2},
    {"qBCMonoRet", 999, Origem::Icms, "qBCMonoRet", 4},
    {"vICMSMonoRet", 999, Origem::Icms, "vICMSMonoRet", 2},
    {"vProd", 564, Origem::Prod, "vProd", 2},
    {"vFrete", 535, Origem::Prod, "vFrete", 2},
    {"vSeg", 536, Origem::Prod, "vSeg", 2},
    {"vDesc", 537, Origem::Prod, "vDesc", 2},
    {"vII", 601, Origem::II, "vII", 2},
    {"vIPI", 999, Origem::Ipi, "vIPI", 2},
    {"vIPIDevol", 999, Origem::IpiDevol, "vIPIDevol", 2},
    {"vPIS", 602, Origem::Pis, "vPIS", 2},
    {"vCOFINS", 603, Origem::Cofins, "vCOFINS", 2},
    {"vOutro", 604, Origem::Prod, "vOutro", 2},
    {"vTotTrib", 685, Origem::Imposto, "vTotTrib", 2},
};

xmlNode* filho(xmlNode* pai, const char* tag) { return Xml::primeiro(pai, tag); }

// The first element inside `pai` (the ICMS00, ICMSSN102 ... of an item's ICMS).
xmlNode* primeiroElemento(xmlNode* pai)
{
    for (xmlNode* n = pai ? pai->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            return n;
    return nullptr;
}

QString texto(xmlNode* pai, const char* tag) { return Xml::valor(filho(pai, tag)).trimmed(); }

// A decimal field of `no` (absent: zero) as a count of 10^-casas.
Inteiro numero(xmlNode* no, int casas, const char* campo)
{
    if (!no)
        return 0;
    const std::optional<Inteiro> v = fixo(Xml::valor(no).trimmed(), casas);
    if (!v)
        throw Malformado{QString::fromLatin1(campo)};
    return *v;
}

Inteiro numero(xmlNode* pai, const char* tag, int casas) { return numero(filho(pai, tag), casas, tag); }

class Conferencia {
public:
    explicit Conferencia(xmlNode* inf)
        : inf_(inf), ide_(filho(inf, "ide")), emit_(filho(inf, "emit")), dest_(filho(inf, "dest")),
          tot_(filho(filho(inf, "total"), "ICMSTot")), pag_(filho(inf, "pag"))
    {
        mod_ = texto(ide_, "mod").toInt();
        crt_ = texto(emit_, "CRT").toInt();
        idDest_ = texto(ide_, "idDest").toInt();
        tpNF_ = texto(ide_, "tpNF").toInt();
        finNFe_ = texto(ide_, "finNFe").toInt();
        uf_ = texto(ide_, "cUF");
    }

    Resultado executa()
    {
        using Passo = Resultado (Conferencia::*)();
        for (Passo p : {&Conferencia::emitente, &Conferencia::destinatario, &Conferencia::identificacao, &Conferencia::itens,
                        &Conferencia::totais, &Conferencia::pagamentos})
            if (Resultado r = (this->*p)(); r.first != 0)
                return r;
        return {0, {}};
    }

private:
    xmlNode *inf_, *ide_, *emit_, *dest_, *tot_, *pag_;
    int mod_ = 0, crt_ = 0, idDest_ = 0, tpNF_ = 0, finNFe_ = 0;
    QString uf_;

    bool nfce() const { return mod_ == 65; }
    // Seven digits, the first two the state's code.
    bool daUf(const QString& cMun) const { return cMun.size() == 7 && digitos(cMun) && cMun.startsWith(uf_); }

    Resultado emitente()
    {
        if (filho(emit_, "CPF")) {
            if (!cpfValido(texto(emit_, "CPF")))
                return recusa(407);
        } else if (!cnpjValido(texto(emit_, "CNPJ"))) {
            return recusa(207);
        }
        // The layout admits "ISENTO" for the issuer; an empty registration is refused.
        if (texto(emit_, "IE").isEmpty())
            return recusa(229);
        if (!daUf(texto(filho(emit_, "enderEmit"), "cMun")))
            return recusa(273);
        if (!daUf(texto(ide_, "cMunFG")))
            return recusa(271);
        return {};
    }

    Resultado destinatario()
    {
        if (!dest_)
            return {};
        if (filho(dest_, "CNPJ")) {
            if (!cnpjValido(texto(dest_, "CNPJ")))
                return recusa(208);
        } else if (filho(dest_, "CPF")) {
            if (!cpfValido(texto(dest_, "CPF")))
                return recusa(237);
        } else if (nfce() && texto(dest_, "idEstrangeiro").isEmpty()) {
            return recusa(999, "NFC-e com destinatário sem CPF, CNPJ ou idEstrangeiro");
        }
        return {};
    }

    Resultado identificacao()
    {
        if (nfce()) {
            if (texto(ide_, "indFinal") != QLatin1String("1"))
                return recusa(716);
            if (idDest_ != 1)
                return recusa(707);
        }
        // The emission form and the entry into contingency (rules 556, 557).
        const bool contingencia = texto(ide_, "tpEmis") != QLatin1String("1");
        const bool dhCont = filho(ide_, "dhCont"), xJust = filho(ide_, "xJust");
        if (contingencia) {
            if (!dhCont)
                return recusa(557, "dhCont");
            const int tamanho = texto(ide_, "xJust").size();
            if (tamanho < 15 || tamanho > 256)
                return recusa(557, "xJust");
        } else if (dhCont || xJust) {
            return recusa(556);
        }
        // The key's random code: not the note's number, nor one digit repeated, nor a run of
        // consecutive digits up or down (rule 897).
        const QString cNF = texto(ide_, "cNF");
        if (cNF == QString::number(texto(ide_, "nNF").toLongLong()).rightJustified(8, '0').right(8))
            return recusa(897, "cNF igual ao nNF");
        bool sobe = true, desce = true;
        for (int i = 1; i < cNF.size(); ++i) {
            const int a = cNF[i - 1].digitValue(), b = cNF[i].digitValue();
            sobe = sobe && b == (a + 1) % 10;
            desce = desce && b == (a + 9) % 10;
        }
        if (repetido(cNF) || sobe || desce)
            return recusa(897, "cNF previsível");
        return {};
    }

    Resultado itens()
    {
        for (xmlNode* d = inf_->children; d; d = d->next)
            if (d->type == XML_ELEMENT_NODE && xmlStrcmp(d->name, BAD_CAST "det") == 0)
                if (Resultado r = item(d); r.first != 0)
                    return r;
        return {};
    }

    Resultado item(xmlNode* det)
    {
        const QString n = "nItem: " + Xml::atributo(det, "nItem");
        xmlNode* prod = filho(det, "prod");
        const Inteiro qCom = numero(prod, "qCom", 4), vUnCom = numero(prod, "vUnCom", 10), vProd = numero(prod, "vProd", 2);
        if (qCom <= 0)
            return recusa(999, n + ": quantidade comercial (qCom) deve ser maior que zero");
        // vProd is quantity × unit price to the cent, give or take one cent (4 + 10 places → 2).
        const auto confere = [&](Inteiro q, Inteiro v) {
            const Inteiro diferenca = vProd - arredonda(q * v, 12);
            return diferenca >= -1 && diferenca <= 1;
        };
        if (!confere(qCom, vUnCom))
            return recusa(629, QString("%1: vProd %2, qCom × vUnCom %3")
                                   .arg(n, reais(vProd), reais(arredonda(qCom * vUnCom, 12))));
        const Inteiro qTrib = numero(prod, "qTrib", 4), vUnTrib = numero(prod, "vUnTrib", 10);
        if ((qTrib != 0 || vUnTrib != 0) && !confere(qTrib, vUnTrib))
            return recusa(630, n);
        const Inteiro vDesc = numero(prod, "vDesc", 2);
        if (vDesc > vProd)
            return recusa(999, QString("%1: desconto %2 maior que o valor do item %3").arg(n, reais(vDesc), reais(vProd)));
        const QString ncm = texto(prod, "NCM");
        if (!(ncm == QLatin1String("00") || (ncm.size() == 8 && digitos(ncm))))
            return recusa(777, n);

        // ICMS by CSOSN for the Simples Nacional (CRT 1) and the MEI (CRT 4), by CST for the
        // normal regime (CRT 3) and the Simples over its revenue sublimit (CRT 2).
        xmlNode* icms = primeiroElemento(filho(filho(det, "imposto"), "ICMS"));
        const QString csosn = texto(icms, "CSOSN"), cst = texto(icms, "CST");
        const bool simples = crt_ == 1 || crt_ == 4;
        if (icms && simples && csosn.isEmpty())
            return recusa(590, n);
        if (icms && !simples && !csosn.isEmpty())
            return recusa(591, n);
        return cfop(n, texto(prod, "CFOP"), csosn, cst);
    }

    Resultado cfop(const QString& n, const QString& c, const QString& csosn, const QString& cst)
    {
        if (c.size() != 4 || !digitos(c))
            return recusa(999, QString("%1: CFOP %2 inválido").arg(n, c));
        const int d = c[0].digitValue();
        if (nfce()) {
            if (!cfopDeNfce(c))
                return recusa(725, n);
        } else {
            const bool saida = d >= 5;
            if (tpNF_ == 1 && !saida)
                return recusa(518, n);
            if (tpNF_ == 0 && saida)
                return recusa(519, n);
            const int destino = d > 4 ? d - 4 : d;  // 1 inside the state, 2 another state, 3 abroad
            if (destino == 1 && idDest_ != 1)
                return recusa(733, n);
            if (destino == 2 && idDest_ != 2)
                return recusa(732, n);
            // An interstate CFOP between an issuer and a recipient of the same state.
            const QString ufEmit = texto(filho(emit_, "enderEmit"), "UF"), ufDest = texto(filho(dest_, "enderDest"), "UF");
            if (destino == 2 && !ufDest.isEmpty() && ufDest == ufEmit)
                return recusa(523, n);
            if (destino == 3 && idDest_ != 3)
                return recusa(731, n);
            // Returns of goods: their CFOPs go with the purpose "devolução" (4) and only with it.
            static const QStringList devolucao = {"201", "202", "203", "204", "208", "209", "210", "211", "212", "213",
                                                  "214", "215", "216", "410", "411", "412", "413", "503", "504", "505",
                                                  "506", "553", "555", "556", "660", "661", "662", "918", "919", "921"};
            const bool deDevolucao = devolucao.contains(c.mid(1));
            // x.949 returns a sale to someone who is not a taxpayer.
            const bool outraDevolucao = c.mid(1) == QLatin1String("949") && texto(dest_, "indIEDest") == QLatin1String("9");
            if (finNFe_ == 4 && !deDevolucao && !outraDevolucao)
                return recusa(327, n);
            if (finNFe_ != 4 && deDevolucao)
                return recusa(328, n);
        }
        // Goods whose ICMS was retained earlier (CSOSN 500, CST 60) leave under a CFOP of
        // substituted tax (x.4xx, fuels x.65x and x.66x), and x.405 is for them alone.
        const bool retido = csosn == QLatin1String("500") || cst == QLatin1String("60");
        const QString resto = c.mid(1);
        const bool deSubstituicao = c[1] == QLatin1Char('4') || resto.startsWith(QLatin1String("65")) ||
                                    resto.startsWith(QLatin1String("66"));
        const QString codigo = csosn.isEmpty() ? "CST " + cst : "CSOSN " + csosn;
        if (resto == QLatin1String("405") && !retido)
            return recusa(999, QString("%1: CFOP %2 de ICMS já retido com %3").arg(n, c, codigo));
        if (retido && !deSubstituicao)
            return recusa(999, QString("%1: %2 de ICMS já retido com CFOP %3").arg(n, codigo, c));
        return {};
    }

    // The group of an item where a total's item values are.
    static xmlNode* grupo(xmlNode* det, Origem o)
    {
        xmlNode* imposto = filho(det, "imposto");
        switch (o) {
        case Origem::Prod: return filho(det, "prod");
        case Origem::Icms: return primeiroElemento(filho(imposto, "ICMS"));
        case Origem::IcmsUfDest: return filho(imposto, "ICMSUFDest");
        case Origem::II: return filho(imposto, "II");
        case Origem::Ipi: return filho(imposto, "IPI");
        case Origem::IpiDevol: return filho(filho(det, "impostoDevol"), "IPI");
        case Origem::Pis: return primeiroElemento(filho(imposto, "PIS"));
        case Origem::Cofins: return primeiroElemento(filho(imposto, "COFINS"));
        case Origem::Imposto: return imposto;
        }
        return nullptr;
    }

    Resultado totais()
    {
        // Every total is the sum of its items (an item's quantities of 4 places summed, then
        // rounded to the total's 2); vProd adds only the items with indTot 1.
        for (const CampoTotal& t : CamposTotal) {
            Inteiro soma = 0;
            for (xmlNode* d = inf_->children; d; d = d->next) {
                if (d->type != XML_ELEMENT_NODE || xmlStrcmp(d->name, BAD_CAST "det") != 0)
                    continue;
                if (t.origem == Origem::Prod && qstrcmp(t.item, "vProd") == 0 && texto(filho(d, "prod"), "indTot") != QLatin1String("1"))
                    continue;
                xmlNode* g = grupo(d, t.origem);
                // The IPI amount is inside IPITrib; every other field a child of its group.
                xmlNode* campo = t.origem == Origem::Ipi ? filho(filho(g, "IPITrib"), t.item) : filho(g, t.item);
                soma += numero(campo, t.casas, t.item);
            }
            if (t.casas > 2)
                soma = arredonda(soma, t.casas - 2);
            const Inteiro informado = numero(tot_, t.total, 2);
            if (informado != soma)
                return recusa(t.cStat, QString("%1 %2, soma dos itens %3").arg(t.total, reais(informado), reais(soma)));
        }
        // vNF from the totals themselves (rule 610).
        const auto v = [&](const char* tag) { return numero(tot_, tag, 2); };
        const Inteiro vNF = v("vProd") - v("vDesc") + v("vST") + v("vFrete") + v("vSeg") + v("vOutro") + v("vII") + v("vIPI") +
                            v("vIPIDevol") + v("vFCPST");
        if (v("vNF") != vNF)
            return recusa(610, QString("vNF %1, calculado %2").arg(reais(v("vNF")), reais(vNF)));
        return {};
    }

    Resultado pagamentos()
    {
        Inteiro soma = 0;
        bool semPagamento = false;
        for (xmlNode* p = pag_ ? pag_->children : nullptr; p; p = p->next) {
            if (p->type != XML_ELEMENT_NODE || xmlStrcmp(p->name, BAD_CAST "detPag") != 0)
                continue;
            soma += numero(p, "vPag", 2);
            semPagamento = semPagamento || texto(p, "tPag") == QLatin1String("90");
        }
        const Inteiro vNF = numero(tot_, "vNF", 2);
        xmlNode* troco = filho(pag_, "vTroco");
        const Inteiro vTroco = numero(troco, 2, "vTroco");
        // Adjustment and return notes, and "no payment" (tPag 90), need not be paid in full.
        const QString finNFe = texto(ide_, "finNFe");
        const bool dispensado = finNFe == QLatin1String("3") || finNFe == QLatin1String("4") || semPagamento;
        if (soma < vNF) {
            if (!dispensado)
                return recusa(865, QString("pagamentos %1, vNF %2").arg(reais(soma), reais(vNF)));
            if (vTroco != 0)
                return recusa(869, QString("vTroco %1 sem pagamento acima do total").arg(reais(vTroco)));
            return {};
        }
        const Inteiro excesso = soma - vNF;
        if (excesso != 0 && !troco)
            return recusa(866, QString("pagamentos %1, vNF %2").arg(reais(soma), reais(vNF)));
        if (troco && vTroco != excesso)
            return recusa(869, QString("vTroco %1, excesso dos pagamentos %2").arg(reais(vTroco), reais(excesso)));
        return {};
    }
};

}  // namespace

std::pair<int, QString> confere(xmlNode* infNFe)
{
    try {
        return Conferencia(infNFe).executa();
    } catch (const Malformado& m) {
        return recusa(999, QString("valor de %1 fora do formato decimal").arg(m.campo));
    }
}

}  // namespace sim
