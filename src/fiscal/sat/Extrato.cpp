/*
 * Builds the printed coupon and its cancellation as a Relatorio from CF-e already read into
 * CFeLido; no printer or database is involved. The two public builders first refuse coupons of the
 * wrong kind, then drive one Rolo, which measures the roll once and appends each section to the
 * same detail band, so the order of the calls is the order on paper. Font, logo and QR code sizes
 * follow the roll chosen, while the columns follow the width left after the margins. A copy of the
 * report is handed back at the end.
 */
#include "fiscal/sat/Extrato.h"

#include "common/Errors.h"
#include "fiscal/danfe/Danfe.h"
#include "printing/Formatos.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

using namespace Impressao;

namespace sat {

namespace {

constexpr const char* kTitulo = "CUPOM FISCAL ELETRÔNICO - SAT";
constexpr const char* kNotaQrCode = "Consulte o QR Code pelo aplicativo  \"De olho na nota\", disponível na AppStore "
                                    "(Apple) e PlayStore (Android)";
constexpr double kMargemExtraMaxima = 10;
// Below this printable width (mm) the layout of the 58 mm roll is used.
constexpr double kLarguraEstreita = 60;
// Width of a character of the mono face, in millimetres per point (0.602 em).
constexpr double kMonoMmPorPonto = 0.602 * 25.4 / 72;

using Formatos::decimais;
using Formatos::dinheiro;

QString documento(const QString& numero) { return Formatos::cpfCnpj(numero); }

QString endereco(const EnderecoCFe& e)
{
    QStringList partes{Formatos::logradouro(e.xLgr, e.nro, e.xCpl)};
    for (const QString& p : {e.xBairro, e.xMun})
        if (!p.isEmpty())
            partes << p;
    if (!e.CEP.isEmpty())
        partes << "CEP " + Formatos::cep(e.CEP);
    // An empty street would open the address with a comma. The other parts were already left out
    // above when empty.
    partes.removeAll(QString());
    return partes.join(", ");
}

QString meioPagamento(const QString& cMP)
{
    static const QHash<QString, QString> nomes = {
        {"01", "Dinheiro"},          {"02", "Cheque"},           {"03", "Cartão de Crédito"},
        {"04", "Cartão de Débito"},  {"05", "Crédito Loja"},     {"10", "Vale Alimentação"},
        {"11", "Vale Refeição"},     {"12", "Vale Presente"},    {"13", "Vale Combustível"},
        {"99", "Outros"},
    };
    // A code not in the table prints as itself, so the payment line still has a caption.
    return nomes.value(cMP, cMP);
}

QString dataHora(const QDateTime& d) { return d.toString("dd/MM/yyyy - HH:mm:ss"); }

// 25 becomes 10; zero, a negative and NaN become 0, so the roll's own margins are not reduced.
double margemExtra(double mm) { return mm > 0 ? std::min(mm, kMargemExtraMaxima) : 0; }

// The roll of the appearance with its margins; the body is written through the helpers below.
class Rolo {
public:
    explicit Rolo(const AparenciaExtrato& a)
        : a_(a), b58_(a.bobina == Papel::Bobina58), r_(b58_ ? Papel::Bobina58 : Papel::Bobina80), b_(r_.detalhe),
          pt_(b58_ ? 6.5 : 7.5)
    {
        const Dimensoes& d = r_.dimensoes();
        r_.setMargens(d.margemEsquerda + margemExtra(a.margemEsquerdaMm), d.margemSuperior,
                      d.margemDireita + margemExtra(a.margemDireitaMm), d.margemInferior);
        // Measured after the margins are set, so a wide roll can turn narrow: 72 mm printable with
        // 10 mm more taken at each side would leave 52, under the limit of 60.
        area_ = r_.dimensoes().areaUtilMm();
        estreito_ = area_ < kLarguraEstreita;
    }

    // Returned by value, so the report does not depend on the Rolo that built it.
    Relatorio relatorio() const { return r_; }
    Banda& banda() { return b_; }

    static Estilo estilo(double pontos, bool negrito = false, Qt::Alignment a = Qt::AlignLeft, bool mono = false)
    {
        return Estilo{pontos, negrito, a, mono, {}};
    }
    void centro(const QString& t, double dp = 0, bool negrito = false)
    {
        b_.texto(t, estilo(pt_ + dp, negrito, Qt::AlignHCenter));
    }
    // A caption at the left and its value at the right.
    void valor(const QString& rotulo, const QString& v, bool negrito = false, double dp = 0)
    {
        // The caption's share of the width; the value gets the rest, 0.32 on a narrow roll and
        // 0.36 on a wide one.
        const double f = estreito_ ? 0.68 : 0.64;
        b_.colunas({{rotulo, f}, {v, 1 - f, Qt::AlignRight}}, estilo(pt_ + dp, negrito));
    }
    void linha() { b_.linha(true); }

    // Logo, trade name, company name, address, CNPJ and IE.
    void emitente(const CFeLido& c)
    {
        if (!a_.logo.isNull())
            b_.imagem(a_.logo, b58_ ? 24 : 30);
        if (!c.xFant.isEmpty())
            centro(c.xFant, 1, true);
        // Without a trade name the company name becomes the heading: bold and one point larger.
        centro(c.xNome, c.xFant.isEmpty() ? 1 : 0, c.xFant.isEmpty());
        const QString end = endereco(c.enderEmit);
        if (!end.isEmpty())
            centro(end);
        const QString cnpj = "CNPJ: " + documento(c.cnpjEmitente), ie = "IE: " + c.ieEmitente;
        centro(estreito_ ? cnpj + "\n" + ie : cnpj + "  " + ie);
        linha();
    }

    // "Extrato No.", the title and, from a device in test mode, its notice.
    void cabecalho(const CFeLido& c, const QString& subtitulo = {})
    {
        const double dp = estreito_ ? 0 : 1;  // the title on one line of a narrow width
        centro("Extrato No. " + c.nCFe, dp, true);
        centro(kTitulo, dp, true);
        if (!subtitulo.isEmpty())
            centro(subtitulo, dp, true);
        if (c.tpAmb == 2) {
            b_.espaco(1);
            b_.texto("= T E S T E =", estilo(pt_ + 1.5, true, Qt::AlignHCenter, true));
            // As many arrows as fit on a line, less two to spare: 72 mm at 7.5 pt is 72 / 1.593 =
            // 45 characters, so 43 arrows. Never fewer than 8.
            const int n = std::max(8, static_cast<int>(area_ / (kMonoMmPorPonto * pt_)) - 2);
            const QString setas(n, QChar('>'));
            b_.texto(QStringList{setas, setas, setas}.join('\n'), estilo(pt_, false, Qt::AlignHCenter, true));
        }
        linha();
    }

    void consumidor(const CFeLido& c, bool fechaComLinha = true)
    {
        // Without a document nothing is printed, neither the name nor the closing line.
        const QString doc = c.documentoDestinatario();
        if (doc.isEmpty())
            return;
        b_.texto("CPF/CNPJ do Consumidor: " + documento(doc), estilo(pt_));
        if (!c.xNomeDestinatario.isEmpty())
            b_.texto("Razão Social/Nome: " + c.xNomeDestinatario, estilo(pt_));
        if (fechaComLinha)
            linha();
    }

    // "#", code and description on a line (wrapping under the description), then quantity, unit,
    // unit price, approximate taxes and the item's value. Headings over the columns on a wide
    // roll; on a narrow one they are a line of text and the figures start at the left edge.
    void itens(const CFeLido& c)
    {
        const double n = 0.1, recuo = estreito_ ? 0 : n, t = estreito_ ? 0.23 : 0.21, v = estreito_ ? 0.25 : 0.23;
        // What the other columns leave for the quantity: 1 - 0.1 - 0.21 - 0.23 = 0.46 on a wide
        // roll, 1 - 0.23 - 0.25 = 0.52 on a narrow one. It is derived so that a row still fills
        // the width when one of the shares above changes.
        const double q = 1 - recuo - t - v;
        const Estilo e = estilo(pt_ - 0.5);
        const auto figuras = [&](QList<Coluna> colunas, const Estilo& estilo) {
            // The empty first column puts the figures under the description. On a narrow roll
            // there is no indent and the column is left out, not added with zero width.
            if (recuo > 0)
                colunas.prepend({QString(), recuo});
            b_.colunas(colunas, estilo);
        };
        const auto item = [&](const QString& numero, const QString& descricao, const QString& quantidade,
                              const QString& tributos, const QString& valor, const Estilo& estilo) {
            b_.colunas({{numero, n}, {descricao, 1 - n}}, estilo);
            figuras({{quantidade, q}, {tributos, t, Qt::AlignRight}, {valor, v, Qt::AlignRight}}, estilo);
        };
        const Estilo titulo = estilo(pt_ - 1, true);
        // Non-breaking spaces: a heading a little too wide for its column is set smaller, not broken.
        const auto inteiro = [](QString t) { return t.replace(' ', QChar(0xA0)); };
        if (estreito_)
            b_.texto("# | COD | DESC | QTD | UN | VL UN R$ | (VL TR R$)* | VL ITEM R$", titulo);
        else
            item("#", "COD | DESC", "QTD | UN | VL UN R$", inteiro("(VL TR R$)*"), inteiro("VL ITEM R$"), titulo);
        linha();
        for (const ItemCFe& i : c.itens) {
            // Item 7 prints as 007. An item without approximate taxes passes an empty text, not a
            // missing column, so its value stays at the right edge.
            item(QString("%1").arg(i.nItem, 3, 10, QChar('0')), i.cProd + " " + i.xProd,
                 decimais(i.qCom, 0, 4) + " " + i.uCom + " X " + decimais(i.vUnCom, 2, 3),
                 i.vItem12741 ? "(" + dinheiro(*i.vItem12741) + ")" : QString(), dinheiro(i.vProd), e);
            // The caption spans the quantity and tax columns (0.46 + 0.21 = 0.67 on a wide roll),
            // which puts the amount right under the item's value. Discount and surcharge are
            // tested separately, so an item may show both.
            if (!i.vDesc.isZero())
                figuras({{"desconto sobre item", q + t}, {"-" + dinheiro(i.vDesc), v, Qt::AlignRight}}, e);
            if (!i.vOutro.isZero())
                figuras({{"acréscimo sobre item", q + t}, {"+" + dinheiro(i.vOutro), v, Qt::AlignRight}}, e);
        }
        linha();
    }

    void totais(const CFeLido& c)
    {
        // Nothing is added up here: each figure is the coupon's own. Adjustments of zero are
        // skipped, so a plain sale goes straight from the gross total to TOTAL R$.
        valor("Total bruto de itens", dinheiro(c.vProd));
        if (!c.vDesc.isZero())
            valor("Descontos sobre itens", "-" + dinheiro(c.vDesc));
        if (!c.vOutro.isZero())
            valor("Acréscimos sobre itens", "+" + dinheiro(c.vOutro));
        if (!c.vDescSubtot.isZero())
            valor("Desconto sobre subtotal", "-" + dinheiro(c.vDescSubtot));
        if (!c.vAcresSubtot.isZero())
            valor("Acréscimo sobre subtotal", "+" + dinheiro(c.vAcresSubtot));
        valor("TOTAL R$", dinheiro(c.vCFe), true, 1.5);
        b_.espaco(1);
        for (const PagamentoCFe& p : c.pagamentos)
            valor(meioPagamento(p.cMP), dinheiro(p.vMP));
        // Printed even when it is zero, unlike the adjustments above.
        valor("Troco R$", dinheiro(c.vTroco));
        linha();
    }

    // The notices the device added.
    void observacoesFisco(const CFeLido& c, bool fechaComLinha = true)
    {
        if (c.obsFisco.isEmpty())
            return;
        b_.texto("OBSERVAÇÕES DO FISCO", estilo(pt_, true));
        for (const ObsFisco& o : c.obsFisco)
            b_.texto(o.xCampo.isEmpty() ? o.xTexto : o.xCampo + ": " + o.xTexto, estilo(pt_ - 0.5));
        // The cancellation extract passes false because the device's data follow in the same
        // section; a small gap then takes the place of the rule.
        if (fechaComLinha)
            linha();
        else
            b_.espaco(1);
    }

    void observacoes(const CFeLido& c)
    {
        observacoesFisco(c);
        // One item carrying the figure is enough to print the footnote that explains the asterisk
        // in the "(VL TR R$)*" heading.
        const bool porItem =
            std::any_of(c.itens.begin(), c.itens.end(), [](const ItemCFe& i) { return i.vItem12741.has_value(); });
        if (c.vCFeLei12741) {
            b_.texto("Valor aproximado dos tributos deste cupom R$ " + dinheiro(*c.vCFeLei12741), estilo(pt_));
            b_.texto("(conforme Lei Fed. 12.741/2012)", estilo(pt_ - 0.5));
        }
        if (porItem)
            b_.texto("* Valor aproximado dos tributos do item", estilo(pt_ - 0.5));
        // One rule closes both tax notes, and none is drawn when neither was printed.
        if (c.vCFeLei12741 || porItem)
            linha();
        if (!c.infCpl.isEmpty()) {
            b_.texto("OBSERVAÇÕES DO CONTRIBUINTE", estilo(pt_, true));
            b_.texto(c.infCpl, estilo(pt_ - 0.5));
            linha();
        }
    }

    // The key in groups of four: on one line when it fits at a readable size, else in two.
    void chave(const QString& chave)
    {
        const QString grupos = danfe::chaveEmGrupos(chave);
        // The largest point size at which the whole key fits, with 3% to spare. A 44-digit key has
        // 54 characters with its spaces: 72 mm gives 72 / (54 x 0.2124) x 0.97 = 6.09 pt, so one
        // line; 60 mm gives 5.07 pt, under 5.8, so two.
        const double umaLinha = area_ / (grupos.size() * kMonoMmPorPonto) * 0.97;
        if (umaLinha >= 5.8) {
            b_.texto(grupos, estilo(std::min(umaLinha, pt_), true, Qt::AlignHCenter, true));
            return;
        }
        const int corte = 6 * 5 - 1;  // six groups and their spaces
        // Sized for the first and longer line of 29 characters: 40 mm gives about 6.3 pt. The body
        // size is the ceiling, so a key with room to spare is not set larger than the text.
        const double duas = std::min(pt_, area_ / (corte * kMonoMmPorPonto) * 0.97);
        // Index 29 is the space after the sixth group; skipping it starts the second line on a
        // digit, which keeps it centred.
        b_.texto(grupos.left(corte) + "\n" + grupos.mid(corte + 1), estilo(duas, true, Qt::AlignHCenter, true));
    }

    // The key's Code 128: whole on a wide roll; on a narrow one in two halves of 22 digits, one over
    // the other, whose bars stay wide enough for a reader.
    void codigoBarras(const QString& chave)
    {
        b_.espaco(1);
        if (!estreito_) {
            b_.codigoBarras(CodigoBarras::Tipo::Code128, chave, 12, 0, false);
        } else {
            // Both halves have an even count of digits, which suits Code 128, as it can pack
            // digits in pairs. A reader gets the key in two scans, the upper half first.
            b_.codigoBarras(CodigoBarras::Tipo::Code128, chave.left(22), 9, 0, false);
            b_.espaco(2);
            b_.codigoBarras(CodigoBarras::Tipo::Code128, chave.mid(22), 9, 0, false);
        }
        b_.espaco(2);
    }

    // The device, date and time, key, bar code and QR code of a coupon.
    void identificacao(const CFeLido& c)
    {
        centro("SAT No. " + c.nserieSAT, 0, true);
        centro(dataHora(c.emissao), 0, true);
        b_.espaco(1);
        chave(c.chave);
        codigoBarras(c.chave);
        // Capped at the printable width, since added margins can leave less than the size meant
        // for the roll.
        b_.qrcode(textoQrCode(c), std::min(b58_ ? 34.0 : 38.0, area_));
        b_.espaco(1);
    }

    void notaQrCode() { centro(QString::fromUtf8(kNotaQrCode), -0.5); }

private:
    const AparenciaExtrato& a_;
    bool b58_;
    bool estreito_ = false;  // a printable width where the wide layout does not fit
    Relatorio r_;
    // Refers into r_, so r_ must stay declared above it: fields are initialised in the order of
    // declaration. A copied Rolo would go on writing to the first one's band.
    Banda& b_;
    double pt_;
    double area_ = 0;
};

}  // namespace

QString textoQrCode(const CFeLido& c)
{
    // The separators stay when a field is empty: without a customer the text is
    // key|date|total||signature, and the signature is still the fifth field. The total is taken
    // from vCFeTexto and not formatted again from the number.
    return QStringList{c.chave, c.emissao.toString("yyyyMMddHHmmss"), c.vCFeTexto, c.documentoDestinatario(),
                       c.assinaturaQRCODE}
        .join('|');
}

Relatorio Extrato(const CFeLido& venda, const AparenciaExtrato& a)
{
    // A cancellation cannot be laid out alone: its extract also shows the sale, so it goes through
    // ExtratoCancelamento with both coupons.
    if (venda.cancelamento)
        throw BalcoraError("O CF-e " + venda.chave + " é um cancelamento: imprima-o com o cupom da venda cancelada");
    Rolo r(a);
    r.emitente(venda);
    r.cabecalho(venda);
    r.consumidor(venda);
    r.itens(venda);
    r.totais(venda);
    r.observacoes(venda);
    r.identificacao(venda);
    r.notaQrCode();
    return r.relatorio();
}

Relatorio ExtratoCancelamento(const CFeLido& venda, const CFeLido& cancelamento, const AparenciaExtrato& a)
{
    if (venda.cancelamento || !cancelamento.cancelamento)
        throw BalcoraError("O extrato de cancelamento precisa do CF-e da venda e do CF-e de cancelamento");
    // The two coupons arrive separately, and this comparison is what ties them: without it the
    // slip could show one sale with the cancellation of another.
    if (cancelamento.chCanc != venda.chave)
        throw BalcoraError("O CF-e de cancelamento é de outro cupom: chave " + cancelamento.chCanc);
    Rolo r(a);
    // The issuer's block comes from the cancellation, and from the sale only when the cancellation
    // carries no company name.
    r.emitente(cancelamento.xNome.isEmpty() ? venda : cancelamento);
    // The number and the test notice at the top are the cancellation's; the sale's number heads
    // its own section below.
    r.cabecalho(cancelamento, "CANCELAMENTO");

    r.centro("DADOS DO CUPOM FISCAL ELETRÔNICO CANCELADO", 0, true);
    r.centro("Extrato No. " + venda.nCFe, 0, true);
    r.banda().espaco(1);
    // No rule after the customer, because the total belongs to the same block.
    r.consumidor(venda, false);
    r.valor("TOTAL R$", dinheiro(venda.vCFe), true, 1);
    r.banda().espaco(1);
    // Runs once for each coupon, so the slip carries two keys with their bar codes and QR codes.
    // The headings tell them apart.
    r.identificacao(venda);
    r.linha();

    r.centro("DADOS DO CUPOM FISCAL ELETRÔNICO DE CANCELAMENTO", 0, true);
    r.banda().espaco(1);
    r.observacoesFisco(cancelamento, false);
    r.identificacao(cancelamento);
    r.notaQrCode();
    return r.relatorio();
}

}  // namespace sat
