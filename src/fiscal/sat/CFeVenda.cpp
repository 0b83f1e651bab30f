/*
 * Builds the two XML texts the till hands to the SAT, a sale and a cancellation. xmlVenda refuses
 * an empty or oversized sale, runs confereItens over the items and only then writes, relying on
 * what those checks established. The check and the writer both take the tax code from codigoIcms,
 * so the code that was approved is the one written. Calls share no changing state: the functions
 * work from their arguments and return a new value.
 */
#include "fiscal/sat/CFeVenda.h"

#include "common/Errors.h"

#include <QRegularExpression>
#include <QXmlStreamWriter>

namespace sat {

namespace {

// These lists decide both which CST or CSOSN confereItens accepts and which group xmlVenda writes:
// a CST in kIcms00 goes into ICMS00 with its rate, the others into ICMS40 without one. Adding a
// code therefore changes the tags as well.
const QStringList kIcms00 = {"00", "20", "90"};
const QStringList kIcms40 = {"40", "41", "50", "60"};
const QStringList kSn102 = {"102", "300", "500"};

bool casa(const QString& padrao, const QString& s) { return QRegularExpression(padrao).match(s).hasMatch(); }

QString digitos(const QString& s) { return QString(s).remove(QRegularExpression("[^0-9]")); }

QString dinheiro(Money v) { return v.toDb(2); }

// Two places, or three when the price has them.
std::optional<QString> precoUnitario(Money v)
{
    // Rounding that leaves the value unchanged proves the further places are zero: 12.5000 gives
    // 12.50, 3.4990 gives 3.499, and 1.2345 gives nothing, which confereItens reports as an
    // invalid price.
    if (v.arredondado(2) == v)
        return v.toDb(2);
    if (v.arredondado(3) == v)
        return v.toDb(3);
    return std::nullopt;
}

// Quantidade counts thousandths and qCom is written with four places, so the added zero fills the
// last one: 1.500 becomes 1.5000.
QString quantidade(Quantidade q) { return q.toDb() + "0"; }

Money totalItem(const ItemVenda& i) { return i.vUnCom.vezes(i.qCom); }

}  // namespace

// Under Simples Nacional, 500 stays 500 while 101 or 060 becomes 102. Under Regime Normal, 060
// becomes 60 and 000 becomes 00, while 101, an empty text or letters become 40. A result from here
// is not yet accepted: 201 in the first regime or 10 in the second comes through unchanged and is
// refused by confereItens.
QString codigoIcms(const QString& cstIcms, bool simplesNacional)
{
    bool ok = false;
    const int n = cstIcms.trimmed().left(3).toInt(&ok);
    if (simplesNacional) {
        static const QList<int> proprios = {103, 201, 202, 203, 300, 400, 500, 900};
        return ok && proprios.contains(n) ? QString::number(n) : QStringLiteral("102");
    }
    static const QList<int> csts = {0, 10, 20, 30, 41, 45, 50, 51, 60, 70, 80, 81, 90};
    return QString("%1").arg(ok && csts.contains(n) ? n : 40, 2, 10, QChar('0'));
}

Money tributoAproximado(const ItemVenda& item)
{
    // aliq (10^-4) × price (10^-4) × quantity (10^-3) / 100 → cents: divide by 10^4·10^4·10^3.
    const __int128 n = static_cast<__int128>(item.aliqIcms.units()) * item.vUnCom.units() * item.qCom.milesimos();
    // With a rate of 18, a price of 10.00 and a quantity of 1.500, the product is 180000 × 100000
    // × 1500 = 2.7 × 10^13, and dividing by 10^11 gives 270 cents, or 2.70. The 128-bit type is
    // needed: at the same rate, a price of 10000.00 and a quantity of 1000 reach 1.8 × 10^19,
    // beyond a signed 64-bit integer.
    const int64_t centavos = divideArredondado(n, static_cast<__int128>(10000) * 10000 * 1000, Arredondamento::MeioParaPar);
    return Money::fromUnits(centavos * 100);
}

std::optional<ItemInvalido> confereItens(const DadosVenda& d)
{
    int n = 0;
    for (const ItemVenda& i : d.itens) {
        ++n;
        // motivo starts empty and the chain below fills it with the first rule that fails, so an
        // item with several problems reports one at a time.
        ItemInvalido e{n, i.cProd, i.xProd, {}};
        const QString icms = codigoIcms(i.cstIcms, d.simplesNacional);
        if (i.cProd.trimmed().isEmpty() || i.cProd.size() > 60)
            e.motivo = "o código do produto deve ter de 1 a 60 caracteres";
        else if (i.xProd.trimmed().isEmpty() || i.xProd.size() > 120)
            e.motivo = "a descrição deve ter de 1 a 120 caracteres";
        else if (!i.NCM.trimmed().isEmpty() && !casa("^([0-9]{2}|[0-9]{8})$", i.NCM.trimmed()))
            e.motivo = "o NCM deve ter 8 números";
        else if (!i.CEST.trimmed().isEmpty() && !casa("^[0-9]{7}$", i.CEST.trimmed()))
            e.motivo = "o CEST deve ter 7 números";
        else if (!casa("^[1-9][0-9]{3}$", i.CFOP.trimmed()))
            e.motivo = "o CFOP deve ter 4 números";
        else if (i.uCom.trimmed().isEmpty() || i.uCom.trimmed().size() > 6)
            e.motivo = "a unidade de medida deve ter de 1 a 6 caracteres";
        else if (i.qCom.milesimos() <= 0)
            e.motivo = "a quantidade deve ser maior que zero";
        else if (i.vUnCom.units() <= 0 || !precoUnitario(i.vUnCom))
            e.motivo = "o preço unitário deve ser maior que zero e ter até três casas decimais";
        else if (d.simplesNacional && !kSn102.contains(icms) && icms != "900")
            e.motivo = QString("o CSOSN %1 não é aceito pelo SAT (use 102, 300, 500 ou 900)").arg(icms);
        else if (!d.simplesNacional && !kIcms00.contains(icms) && !kIcms40.contains(icms))
            e.motivo = QString("o CST %1 não é aceito pelo SAT (use 00, 20, 90, 40, 41, 50 ou 60)").arg(icms);
        else if (!d.simplesNacional && kIcms00.contains(icms) && (i.aliqIcms.isNegative() || i.aliqIcms > Money::fromReais(99)))
            e.motivo = "a alíquota de ICMS deve estar entre 0 e 99";
        if (!e.motivo.isEmpty())
            return e;
    }
    return std::nullopt;
}

QByteArray xmlVenda(const DadosVenda& d)
{
    if (d.itens.isEmpty())
        throw BalcoraError("A venda não tem itens.");
    if (d.itens.size() > 500)
        throw BalcoraError("Um CF-e aceita até 500 itens.");
    if (const auto e = confereItens(d))
        throw BalcoraError(QString("Item %1 (%2): %3.").arg(e->nItem).arg(e->codigo, e->motivo));

    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(3);
    w.writeStartDocument();
    w.writeStartElement("CFe");
    w.writeStartElement("infCFe");
    w.writeAttribute("versaoDadosEnt", d.versao);

    w.writeStartElement("ide");
    w.writeTextElement("CNPJ", digitos(d.cnpjSoftwareHouse));
    w.writeTextElement("signAC", d.signAC.trimmed());
    w.writeTextElement("numeroCaixa", d.numeroCaixa);
    w.writeEndElement();

    w.writeStartElement("emit");
    w.writeTextElement("CNPJ", digitos(d.cnpjEmitente));
    w.writeTextElement("IE", digitos(d.ieEmitente));
    w.writeTextElement("indRatISSQN", "N");
    w.writeEndElement();

    // Punctuation is stripped first, so the length alone tells a CNPJ from a CPF; any other length
    // writes neither. The dest group is written even when the customer is not identified.
    const QString doc = digitos(d.documentoDestinatario);
    w.writeStartElement("dest");
    if (doc.size() == 14)
        w.writeTextElement("CNPJ", doc);
    else if (doc.size() == 11)
        w.writeTextElement("CPF", doc);
    if (!d.nomeDestinatario.trimmed().isEmpty())
        w.writeTextElement("xNome", d.nomeDestinatario.trimmed().left(60));
    w.writeEndElement();

    Money lei;
    int n = 0;
    for (const ItemVenda& i : d.itens) {
        const QString icms = codigoIcms(i.cstIcms, d.simplesNacional);
        const Money tributo = tributoAproximado(i);
        // The estimate already rounded to the cent is summed, so vCFeLei12741 equals the sum of
        // the vItem12741 values written on the items.
        lei += tributo;
        w.writeStartElement("det");
        w.writeAttribute("nItem", QString::number(++n));
        w.writeStartElement("prod");
        w.writeTextElement("cProd", i.cProd.trimmed());
        w.writeTextElement("xProd", i.xProd.trimmed());
        if (!i.NCM.trimmed().isEmpty())
            w.writeTextElement("NCM", i.NCM.trimmed());
        w.writeTextElement("CFOP", i.CFOP.trimmed());
        w.writeTextElement("uCom", i.uCom.trimmed());
        w.writeTextElement("qCom", quantidade(i.qCom));
        // The optional holds a value here because confereItens has refused prices with more than
        // three places.
        w.writeTextElement("vUnCom", *precoUnitario(i.vUnCom));
        w.writeTextElement("indRegra", "A");
        if (!i.CEST.trimmed().isEmpty()) {
            w.writeStartElement("obsFiscoDet");
            w.writeAttribute("xCampoDet", "Cod. CEST");
            w.writeTextElement("xTextoDet", i.CEST.trimmed());
            w.writeEndElement();
        }
        w.writeEndElement();  // prod

        w.writeStartElement("imposto");
        w.writeTextElement("vItem12741", dinheiro(tributo));
        w.writeStartElement("ICMS");
        if (d.simplesNacional) {
            const bool sn900 = icms == "900";
            w.writeStartElement(sn900 ? "ICMSSN900" : "ICMSSN102");
            w.writeTextElement("Orig", "0");
            w.writeTextElement("CSOSN", icms);
            if (sn900)
                w.writeTextElement("pICMS", "1.00");
            w.writeEndElement();
        } else {
            const bool tributado = kIcms00.contains(icms);
            w.writeStartElement(tributado ? "ICMS00" : "ICMS40");
            w.writeTextElement("Orig", "0");
            w.writeTextElement("CST", icms);
            if (tributado)
                w.writeTextElement("pICMS", i.aliqIcms.toDb(2));
            w.writeEndElement();
        }
        w.writeEndElement();  // ICMS
        // Both taxes have the same structure, so the tag names are built from the group: PIS gives
        // PISSN, PISOutr and pPIS. The base in the Outr group is price times quantity, before any
        // adjustment of the subtotal.
        for (const char* grupo : {"PIS", "COFINS"}) {
            const QString g = QString::fromLatin1(grupo);
            w.writeStartElement(g);
            if (d.simplesNacional) {
                w.writeStartElement(g + "SN");
                w.writeTextElement("CST", "49");
            } else {
                w.writeStartElement(g + "Outr");
                w.writeTextElement("CST", "99");
                w.writeTextElement("vBC", dinheiro(totalItem(i)));
                w.writeTextElement("p" + g, "0.0000");
            }
            w.writeEndElement();
            w.writeEndElement();
        }
        w.writeEndElement();  // imposto
        w.writeTextElement("infAdProd", "Informacoes adicionais");
        w.writeEndElement();  // det
    }

    w.writeStartElement("total");
    // The device takes one adjustment of the subtotal: a discount or a surcharge.
    const Money ajuste = d.desconto - d.acrescimo;
    // A discount of 5.00 with a surcharge of 2.00 leaves a discount of 3.00; the other way round,
    // the difference is -3.00 and goes out as a surcharge of 3.00, its sign turned. When the two
    // cancel out to the cent, the group is omitted.
    if (!ajuste.roundedCents().isZero()) {
        w.writeStartElement("DescAcrEntr");
        if (ajuste.isNegative())
            w.writeTextElement("vAcresSubtot", dinheiro(-ajuste));
        else
            w.writeTextElement("vDescSubtot", dinheiro(ajuste));
        w.writeEndElement();
    }
    w.writeTextElement("vCFeLei12741", dinheiro(lei));
    w.writeEndElement();

    w.writeStartElement("pgto");
    for (const auto& [cMP, vMP] : d.pagamentos) {
        // A means of payment listed with nothing paid, or with less than a cent after rounding,
        // gets no MP element.
        if (vMP.roundedCents().units() <= 0)
            continue;
        w.writeStartElement("MP");
        w.writeTextElement("cMP", cMP);
        w.writeTextElement("vMP", dinheiro(vMP));
        w.writeEndElement();
    }
    w.writeEndElement();

    if (!d.infCpl.trimmed().isEmpty()) {
        w.writeStartElement("infAdic");
        w.writeTextElement("infCpl", d.infCpl.trimmed().left(5000));
        w.writeEndElement();
    }
    w.writeEndElement();  // infCFe
    w.writeEndElement();  // CFe
    w.writeEndDocument();
    return out;
}

// chaveCFe is written as received, so the caller must pass it with its CFe prefix; only the CNPJ
// is reduced to digits and signAC trimmed.
QByteArray xmlCancelamento(const QString& chaveCFe, const QString& cnpjSoftwareHouse, const QString& signAC,
                           const QString& numeroCaixa)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(3);
    w.writeStartDocument();
    w.writeStartElement("CFeCanc");
    w.writeStartElement("infCFe");
    w.writeAttribute("chCanc", chaveCFe);
    w.writeStartElement("ide");
    w.writeTextElement("CNPJ", digitos(cnpjSoftwareHouse));
    w.writeTextElement("signAC", signAC.trimmed());
    w.writeTextElement("numeroCaixa", numeroCaixa);
    w.writeEndElement();
    // No sale data is repeated: the key in chCanc identifies the sale, and these groups go out as
    // empty tags.
    w.writeEmptyElement("emit");
    w.writeEmptyElement("dest");
    w.writeEmptyElement("total");
    w.writeEmptyElement("infAdic");
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

}  // namespace sat
