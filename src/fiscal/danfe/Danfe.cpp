/*
 * Lays out the printed forms of fiscal documents: the NFC-e receipt for a paper roll, the A4 sheet
 * of the NF-e and the A4 sheet of an event. Each public function takes data already read from the
 * XML and fills the bands of a new Relatorio from top to bottom, so the order of the calls is the
 * order on paper. Amounts are printed as the document carries them, apart from the sum of
 * surcharges on the receipt. The two document forms first refuse the wrong model and a missing
 * authorisation; the small formatting helpers are shared by the forms.
 */
#include "fiscal/danfe/Danfe.h"

#include "common/Errors.h"
#include "printing/Formatos.h"

#include <QRegularExpression>

using namespace Impressao;

namespace danfe {

namespace {

constexpr const char* kHomologacao = "EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL";
constexpr const char* kSemValor = "SEM VALOR FISCAL";

using Formatos::cep;
using Formatos::dinheiro;

QString decimais(Money v) { return Formatos::decimais(v); }

// Drops everything that is not a digit, letters included, so its result serves for counting and
// testing rather than as the document number to print.
QString digitos(const QString& s) { return QString(s).remove(QRegularExpression("\\D")); }

// The CNPJ when there is one, else the CPF, with its mask.
QString cnpjCpf(const QString& cnpj, const QString& cpf = {})
{
    // The condition covers both sides of the "or": a CNPJ with at least one digit is taken, and so
    // is the CNPJ when there is no CPF. With both empty the formatter therefore gets an empty
    // text.
    return Formatos::cpfCnpj(!digitos(cnpj).isEmpty() || cpf.isEmpty() ? cnpj : cpf);
}

// Ten digits split 2-4-4 and eleven split 2-5-4: "1133334444" gives "(11) 3333-4444" and
// "11988887777" gives "(11) 98888-7777". Any other length is printed exactly as it came, since its
// parts can't be told apart.
QString fone(const QString& f)
{
    const QString d = digitos(f);
    if (d.size() == 10)
        return QString("(%1) %2-%3").arg(d.left(2), d.mid(2, 4), d.mid(6));
    if (d.size() == 11)
        return QString("(%1) %2-%3").arg(d.left(2), d.mid(2, 5), d.mid(7));
    return f;
}

// An invalid date prints as a blank in all three helpers.
QString data(const QDateTime& d) { return d.isValid() ? d.toString("dd/MM/yyyy") : QString(); }
QString dataHora(const QDateTime& d) { return d.isValid() ? d.toString("dd/MM/yyyy HH:mm:ss") : QString(); }
QString hora(const QDateTime& d) { return d.isValid() ? d.toString("HH:mm:ss") : QString(); }

// 000.004.521
QString numeroNota(int n)
{
    // The number is padded with zeros to nine places before it is cut, so the fixed positions
    // hold. A tenth digit would stay in the last group: 1234567890 gives "123.456.7890".
    const QString s = QString("%1").arg(n, 9, 10, QChar('0'));
    return s.left(3) + "." + s.mid(3, 3) + "." + s.mid(6);
}
QString serie(int s) { return QString("%1").arg(s, 3, 10, QChar('0')); }

// Joins the parts with commas, leaving out an empty district, city or postal code. Callers that
// print the city in a place of its own pass comMunicipio as false. The state appears only together
// with the city, as "city - UF".
QString endereco(const nfe::Endereco& e, bool comMunicipio)
{
    QStringList partes{Formatos::logradouro(e.xLgr, e.nro, e.xCpl)};
    if (!e.xBairro.isEmpty())
        partes << e.xBairro;
    if (comMunicipio) {
        if (!e.xMun.isEmpty())
            partes << e.xMun + (e.UF.isEmpty() ? QString() : " - " + e.UF);
        if (!e.CEP.isEmpty())
            partes << "CEP " + cep(e.CEP);
    }
    return partes.join(", ");
}

QString formaPagamento(const nfe::DetPag& p)
{
    static const QHash<QString, QString> nomes = {
        {"01", "Dinheiro"},          {"02", "Cheque"},
        {"03", "Cartão de Crédito"}, {"04", "Cartão de Débito"},
        {"05", "Crédito Loja"},      {"10", "Vale Alimentação"},
        {"11", "Vale Refeição"},     {"12", "Vale Presente"},
        {"13", "Vale Combustível"},  {"15", "Boleto Bancário"},
        {"16", "Depósito Bancário"}, {"17", "Pagamento Instantâneo (PIX)"},
        {"18", "Transferência Bancária, Carteira Digital"},
        {"19", "Programa de Fidelidade, Cashback, Crédito Virtual"},
        {"90", "Sem Pagamento"},
    };
    // Code 99 carries its own description in the document, so that text is preferred to the
    // generic one.
    if (p.tPag == "99")
        return p.xPag.isEmpty() ? "Outros" : p.xPag;
    // A code missing from the table is printed as the bare code, so a new means of payment still
    // shows up on paper.
    return nomes.value(p.tPag, p.tPag);
}

QString modalidadeFrete(int m)
{
    switch (m) {
    case 0: return "0 - Por conta do Remetente";
    case 1: return "1 - Por conta do Destinatário";
    case 2: return "2 - Por conta de Terceiros";
    case 3: return "3 - Próprio por conta do Remetente";
    case 4: return "4 - Próprio por conta do Destinatário";
    // The value 9 and any value not listed above share this text.
    default: return "9 - Sem Ocorrência de Transporte";
    }
}

bool homologacao(const nfe::Documento& d) { return d.ide.tpAmb == 2; }

Estilo estilo(double pontos, bool negrito = false, Qt::Alignment a = Qt::AlignLeft, bool mono = false)
{
    return Estilo{pontos, negrito, a, mono};
}

// A document of the other model is refused, naming the form it prints on.
void exigeModelo(const nfe::Documento& d, int modelo)
{
    if (d.ide.mod == modelo)
        return;
    // The flag tells which model the form expects, and the message names the document as the
    // opposite one. It therefore assumes that only models 55 and 65 get here; a third model would
    // need wording of its own.
    const bool nfce = modelo == 65;
    throw BalcoraError(QString("O documento %1 é uma %2 (modelo %3), não uma %4: imprima-o como %5")
                           .arg(d.ide.nNF)
                           .arg(nfce ? "NF-e" : "NFC-e")
                           .arg(d.ide.mod)
                           .arg(nfce ? "NFC-e" : "NF-e", nfce ? "DANFE A4" : "DANFE NFC-e"));
}

}  // namespace

// A key of 44 digits becomes 11 groups with 10 blanks between them, 54 characters in all. The 58
// mm receipt cuts the result at a fixed position, so a change of the grouping has to be carried
// over there.
QString chaveEmGrupos(const QString& chave)
{
    QStringList g;
    for (int i = 0; i < chave.size(); i += 4)
        g << chave.mid(i, 4);
    return g.join(' ');
}

// ---------------------------------------------------------------------------------------------
// DANFE NFC-e: header, items, totals, fiscal notices, the query by key, consumer, identification
// and protocol, QR code, messages of interest to the taxpayer.

Relatorio Danfce(const nfe::NotaLida& nota, const Aparencia& a)
{
    const nfe::Documento& d = nota.doc;
    exigeModelo(d, 65);
    // Printed once authorised, or issued offline and not yet authorised (the customer leaves with it).
    const bool autorizada = !nota.nProt.isEmpty() && nota.autorizada();
    // The value 9 is the offline contingency, the one case printed without a protocol. The
    // autorizada flag is used again below for the pending notice and for the protocol lines.
    if (!autorizada && d.ide.tpEmis != 9)
        throw BalcoraError("NFC-e sem autorização de uso: o DANFE só é impresso depois de autorizada ou emitida em "
                           "contingência offline");
    // Any other paper setting falls back to the 80 mm roll.
    const bool b58 = a.bobina == Papel::Bobina58;
    Relatorio r(b58 ? Papel::Bobina58 : Papel::Bobina80);
    // This is the base size; the text sizes below are mostly offsets from it, so changing it
    // rescales most of the receipt. The access key has fixed sizes instead, because its line has
    // to fit the roll.
    const double pt = b58 ? 6.5 : 7.5;
    const auto centro = [&](double p, bool n = false) { return estilo(p, n, Qt::AlignHCenter); };
    Banda& b = r.detalhe;

    // Header: logo, issuer, CNPJ, IE, address, title.
    const nfe::Emitente& e = d.emitente;
    QStringList emitente;
    emitente << e.xNome;
    emitente << "CNPJ: " + cnpjCpf(e.CNPJ, e.CPF) + (e.IE.isEmpty() ? QString() : "  IE: " + e.IE);
    emitente << endereco(e.enderEmit, true);
    // The logo takes its width plus 1.5 mm, expressed as a share of the printable width, and the
    // text gets the rest. If the printable width were 70 mm, a 16 mm logo would take 17.5 / 70 =
    // 0.25 and leave 0.75. Without a logo the side layout is skipped even when it is asked for.
    if (!a.logo.isNull() && a.logoLateral) {
        Caixas c;
        c.bordas = false;
        c.estilo = estilo(pt);
        const double logoMm = b58 ? 12 : 16;
        const double fracao = (logoMm + 1.5) / r.dimensoes().areaUtilMm();
        Campo logo;
        logo.fracao = fracao;
        logo.imagem = a.logo;
        logo.larguraImagemMm = logoMm;
        Campo texto;
        texto.valor = emitente.join('\n');
        texto.fracao = 1 - fracao;
        c.campos = {logo, texto};
        b.bloco(c);
    } else {
        if (!a.logo.isNull())
            b.imagem(a.logo, b58 ? 24 : 30);
        b.texto(e.xNome, centro(pt + 0.5, true));
        // The name was printed just above in a larger size, so the list is taken from its second
        // entry on.
        b.texto(emitente.mid(1).join('\n'), centro(pt));
    }
    b.espaco(1);
    b.texto("Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica", centro(pt, true));
    b.linha(true);

    // Items: on 58 mm the code and description take a line of their own above the figures.
    const QList<double> larguras = b58 ? QList<double>{1.0, 0.26, 0.14, 0.28, 0.32}
                                       : QList<double>{0.47, 0.12, 0.08, 0.15, 0.18};
    // Headings and items go through this one function, so they share the same widths and stay
    // aligned. On 80 mm the five shares add up to 1 (0.47 + 0.12 + 0.08 + 0.15 + 0.18). On 58 mm
    // the description has a whole line, and the other four add up to 1 on the next (0.26 + 0.14 +
    // 0.28 + 0.32).
    const auto linhaItem = [&](const QStringList& c, const Estilo& e) {
        const QList<Coluna> descricao{{c[0], larguras[0]}};
        const QList<Coluna> valores{{c[1], larguras[1], Qt::AlignRight}, {c[2], larguras[2], Qt::AlignHCenter},
                                    {c[3], larguras[3], Qt::AlignRight}, {c[4], larguras[4], Qt::AlignRight}};
        if (b58) {
            b.colunas(descricao, e);
            b.colunas(valores, e);
        } else {
            b.colunas(descricao + valores, e);
        }
    };
    linhaItem({"Código  Descrição", "Qtde", "UN", "Vl Unit", "Vl Total"}, estilo(pt - 0.5, true));
    for (const nfe::Item& i : d.det)
        linhaItem({i.cProd + "  " + i.xProd, decimais(i.qCom), i.uCom, decimais(i.vUnCom), dinheiro(i.vProd)},
                  estilo(pt - 0.5));
    b.linha(true);

    // Totals and payment.
    const nfe::Totais& t = d.total;
    const double rotulo = b58 ? 0.72 : 0.65;
    const auto total = [&](const QString& r, const QString& valor, bool negrito = false) {
        b.colunas({{r, rotulo}, {valor, 1 - rotulo, Qt::AlignRight}}, estilo(pt, negrito));
    };
    // This counts the item lines, not the units sold: one line with a quantity of 3 counts as 1.
    total("Qtde. total de itens", QString::number(d.det.size()));
    total("Valor total R$", dinheiro(t.vProd));
    if (!t.vDesc.isZero())
        total("Desconto R$", dinheiro(t.vDesc));
    // Other expenses, freight and insurance share one line on the receipt. With 2.00, 5.00 and
    // 0.00 it shows 7.00, and a sum of zero prints no line.
    const Money acrescimos = t.vOutro + t.vFrete + t.vSeg;
    if (!acrescimos.isZero())
        total("Acréscimos R$", dinheiro(acrescimos));
    // The amount due is read from the document and not worked out from the lines above it.
    total("Valor a Pagar R$", dinheiro(t.vNF), true);
    b.colunas({{"FORMA PAGAMENTO", 0.55}, {"VALOR PAGO R$", 0.45, Qt::AlignRight}}, estilo(pt - 0.5, true));
    for (const nfe::DetPag& p : d.pag)
        total(formaPagamento(p), dinheiro(p.vPag));
    // The change is optional, so it is tested for presence before its value is read; absent and
    // zero both print nothing.
    if (d.vTroco && !d.vTroco->isZero())
        total("Troco R$", dinheiro(*d.vTroco));
    b.linha(true);

    // Fiscal notices.
    if (homologacao(d))
        b.texto(kHomologacao, centro(pt, true));
    // The contingency notice depends on how the document was issued, so it stays on a copy printed
    // after authorisation. Only the pending line disappears then.
    if (d.ide.tpEmis == 9) {
        b.texto("EMITIDA EM CONTINGÊNCIA", centro(pt + 0.5, true));
        if (!autorizada)
            b.texto("Pendente de autorização", centro(pt, true));
    }

    // Query by access key.
    b.texto("Consulte pela Chave de Acesso em", centro(pt, true));
    b.texto(nota.urlChave, centro(pt - 0.5));
    const QString grupos = chaveEmGrupos(d.chave);
    // Six groups of four digits and five blanks make 29 characters. Position 29 is the blank
    // between the sixth and seventh groups, so the second line starts at 30 and holds the other
    // five groups, 24 characters.
    if (b58)
        b.texto(grupos.left(29) + "\n" + grupos.mid(30), estilo(7, true, Qt::AlignHCenter, true));
    else
        b.texto(grupos, estilo(6.2, true, Qt::AlignHCenter, true));
    b.linha(true);

    // Consumer.
    if (!d.dest || (d.dest->CNPJ.isEmpty() && d.dest->CPF.isEmpty() && d.dest->idEstrangeiro.isEmpty())) {
        // A recipient with a name but no CNPJ, CPF or foreign identification also ends up here,
        // and the name is not printed.
        b.texto("CONSUMIDOR NÃO IDENTIFICADO", centro(pt, true));
    } else {
        const nfe::Destinatario& c = *d.dest;
        // The first identification present is used, in the order CNPJ, CPF, foreign. The last
        // branch needs no test because the condition above has ruled out that all three are empty.
        QString id = !c.CNPJ.isEmpty() ? "CNPJ: " + cnpjCpf(c.CNPJ)
                     : !c.CPF.isEmpty() ? "CPF: " + cnpjCpf({}, c.CPF)
                                        : "Id. Estrangeiro: " + c.idEstrangeiro;
        b.texto("CONSUMIDOR - " + id + (c.xNome.isEmpty() ? QString() : " - " + c.xNome), centro(pt, true));
        if (c.enderDest)
            b.texto(endereco(*c.enderDest, true), centro(pt - 0.5));
    }
    b.linha(true);

    // Identification and protocol.
    b.texto(QString("NFC-e nº %1  Série %2\n%3").arg(numeroNota(d.ide.nNF), serie(d.ide.serie), dataHora(d.ide.dhEmi)),
            centro(pt, true));
    // A contingency receipt printed before authorisation has no protocol, so both lines are left
    // out.
    if (autorizada) {
        b.texto("Protocolo de Autorização: " + nota.nProt, centro(pt));
        b.texto("Data de Autorização: " + dataHora(nota.dhRecbto), centro(pt));
    }

    // QR code, at least 25 x 25 mm.
    b.espaco(1);
    b.texto("Consulta via leitor de QR Code", centro(pt, true));
    if (!nota.qrCode.isEmpty())
        b.qrcode(nota.qrCode, b58 ? 30 : 35);
    b.espaco(1);

    // Messages of interest to the taxpayer.
    if (t.vTotTrib)
        b.texto("Tributos Totais Incidentes (Lei Federal 12.741/2012): R$ " + dinheiro(*t.vTotTrib), centro(pt - 0.5));
    // IBS and CBS of the document, beside the taxes of the sale.
    if (t.IBSCBSTot)
        b.texto(QString("IBS: R$ %1  CBS: R$ %2").arg(dinheiro(t.IBSCBSTot->vIBS), dinheiro(t.IBSCBSTot->vCBS)), centro(pt - 0.5));
    if (!d.infAdic.infCpl.isEmpty())
        b.texto(d.infAdic.infCpl, centro(pt - 0.5));
    return r;
}

// ---------------------------------------------------------------------------------------------
// A4 DANFE: receipt stub, issuer / DANFE / key, nature and protocol, recipient, invoice, tax,
// carrier and volumes, products, additional data.

namespace {

// Builds one titled box. The fraction is the box's share of the row's width; the boxes of a full
// row add up to 1, so widening one means narrowing another.
Campo campo(const QString& rotulo, const QString& valor, double fracao, Qt::Alignment a = Qt::AlignLeft)
{
    Campo c;
    c.rotulo = rotulo;
    c.valor = valor;
    c.fracao = fracao;
    c.alinhamento = a;
    return c;
}

Estilo secao() { return estilo(6.5, true); }
void titulo(Banda& b, const QString& t)
{
    b.espaco(0.8);
    b.texto(t, secao());
}

// The header of every page: issuer, DANFE box, key with its bar code, nature, protocol, IEs.
void cabecalho(Banda& b, const nfe::NotaLida& nota, const Aparencia& a)
{
    // This runs once for the band of the first page and once for the band of the pages, so a
    // change here reaches both. It must therefore hold nothing that belongs to a single page.
    const nfe::Documento& d = nota.doc;
    const nfe::Emitente& e = d.emitente;
    // The city is left out of the address call because it follows on a line of its own, together
    // with the state and the postal code. The phone line is added only when there is a phone,
    // label included.
    Campo emitente = campo("IDENTIFICAÇÃO DO EMITENTE",
                           e.xNome + "\n" + endereco(e.enderEmit, false) + "\n" + e.enderEmit.xMun + " - " +
                               e.enderEmit.UF + "  CEP " + cep(e.enderEmit.CEP) +
                               (e.enderEmit.fone.isEmpty() ? QString() : "\nFone: " + fone(e.enderEmit.fone)),
                           0.38, Qt::AlignHCenter);
    emitente.estilo = estilo(7.5);
    if (!a.logo.isNull()) {
        emitente.imagem = a.logo;
        emitente.larguraImagemMm = 20;
    }
    // The first arg() fills %1 with the direction of the operation, and the second fills %2 and
    // %3. The {pagina} and {paginas} marks are not arg() places and stay in the text, as the
    // number of pages isn't known while the bands are being filled.
    Campo tipo = campo({},
                       QString("DANFE\nDocumento Auxiliar da\nNota Fiscal Eletrônica\n0 - ENTRADA\n1 - SAÍDA     [ %1 ]\n"
                               "Nº %2\nSÉRIE %3\nFOLHA {pagina}/{paginas}")
                           .arg(d.ide.tpNF)
                           .arg(numeroNota(d.ide.nNF), serie(d.ide.serie)),
                       0.18, Qt::AlignHCenter);
    tipo.estilo = estilo(7, true);
    Campo chave = campo("CHAVE DE ACESSO",
                        chaveEmGrupos(d.chave) +
                            "\n\nConsulta de autenticidade no portal nacional da NF-e www.nfe.fazenda.gov.br/portal "
                            "ou no site da Sefaz Autorizadora",
                        0.44, Qt::AlignHCenter);
    // The bar code gets the plain key, while the text under the label shows it in groups with
    // blanks.
    chave.codigo = CodigoBarras{CodigoBarras::Tipo::Code128, d.chave, 12, 72, false};  // quiet zones at both sides
    chave.estilo = estilo(6.8, true);
    b.caixas({emitente, tipo, chave}, estilo(7), 36);
    const QString protocolo = nota.nProt + "  " + dataHora(nota.dhRecbto);
    b.caixas({campo("NATUREZA DA OPERAÇÃO", d.ide.natOp, 0.56), campo("PROTOCOLO DE AUTORIZAÇÃO DE USO", protocolo, 0.44)});
    b.caixas({campo("INSCRIÇÃO ESTADUAL", e.IE, 0.34), campo("INSCRIÇÃO ESTADUAL DO SUBST. TRIB.", e.IEST, 0.33),
              campo("CNPJ / CPF", cnpjCpf(e.CNPJ, e.CPF), 0.33)});
    if (homologacao(d))
        b.texto(QString("NF-e EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - ") + kSemValor, estilo(10, true, Qt::AlignHCenter));
}

QString cstDoItem(const nfe::Item& i)
{
    // The origin digit goes before the tax code: origin 0 with CST "60" prints "060", and origin 0
    // with CSOSN "102" prints "0102". The CSOSN is used whenever the item has one.
    return i.ICMS.CSOSN.isEmpty() ? QString::number(i.ICMS.orig) + i.ICMS.CST : QString::number(i.ICMS.orig) + i.ICMS.CSOSN;
}

// The item's IPI columns, value and rate: 0,00 for an item without the tax (no group, or IPINT);
// no rate for the tax charged by unit.
QStringList ipiDoItem(const nfe::Item& i)
{
    if (!i.IPI || !i.IPI->tributado())
        return {dinheiro(Money{}), dinheiro(Money{})};
    // The value comes first and the rate second, and the product table picks them by these
    // positions. The branch above returns two entries as well, so both indexes exist for every
    // item.
    return {dinheiro(i.IPI->vIPI), i.IPI->porUnidade ? QString() : decimais(i.IPI->pIPI)};
}

}  // namespace

Relatorio DanfeA4(const nfe::NotaLida& nota, const Aparencia& a)
{
    const nfe::Documento& d = nota.doc;
    exigeModelo(d, 55);
    // The way of issue isn't looked at here: unlike the receipt, this form has no contingency
    // exception and needs both a protocol and an authorised status.
    if (nota.nProt.isEmpty() || !nota.autorizada())
        throw BalcoraError("NF-e sem autorização de uso: o DANFE só é impresso depois de autorizada");
    Relatorio r(Papel::A4);
    r.setMargens(7, 7, 7, 7);

    // Receipt stub, on the first page only.
    Banda& p1 = r.cabecalhoPrimeiraPagina;
    // The recipient is optional, so the stub falls back to an empty name.
    const QString recebedor = d.dest ? d.dest->xNome : QString();
    p1.caixas({campo({},
                     "RECEBEMOS DE " + d.emitente.xNome +
                         " OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NOTA FISCAL ELETRÔNICA INDICADA AO LADO. EMISSÃO: " +
                         data(d.ide.dhEmi) + "  VALOR TOTAL: R$ " + dinheiro(d.total.vNF) + "  DESTINATÁRIO: " + recebedor,
                     0.82),
               campo("NF-e", "Nº " + numeroNota(d.ide.nNF) + "\nSÉRIE " + serie(d.ide.serie), 0.18, Qt::AlignHCenter)},
              estilo(6.5), 8);
    p1.caixas({campo("DATA DE RECEBIMENTO", {}, 0.25), campo("IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", {}, 0.75)},
              estilo(7), 8);
    p1.linha(true);
    // The stub was added to this band first, which places it above the common header; the running
    // header on the next line gets the common part alone.
    cabecalho(p1, nota, a);
    cabecalho(r.cabecalhoPagina, nota, a);

    Banda& b = r.detalhe;
    // Recipient.
    titulo(b, "DESTINATÁRIO / REMETENTE");
    // A missing recipient or address is replaced by an empty one, so the boxes are still drawn,
    // with blank contents, and the lines below need no presence tests for them.
    const nfe::Destinatario dest = d.dest.value_or(nfe::Destinatario{});
    const nfe::Endereco end = dest.enderDest.value_or(nfe::Endereco{});
    b.caixas({campo("NOME / RAZÃO SOCIAL", dest.xNome, 0.56), campo("CNPJ / CPF", cnpjCpf(dest.CNPJ, dest.CPF), 0.26),
              campo("DATA DA EMISSÃO", data(d.ide.dhEmi), 0.18)});
    // The district has its own box in the next row. It is cleared in a copy, because endereco()
    // would otherwise add it to the street as well, and `end` still has to supply it for that box.
    nfe::Endereco rua = end;
    rua.xBairro.clear();
    b.caixas({campo("ENDEREÇO", endereco(rua, false), 0.46),
              campo("BAIRRO / DISTRITO", end.xBairro, 0.24), campo("CEP", cep(end.CEP), 0.12),
              campo("DATA DA SAÍDA/ENTRADA", d.ide.dhSaiEnt ? data(*d.ide.dhSaiEnt) : QString(), 0.18)});
    b.caixas({campo("MUNICÍPIO", end.xMun, 0.36), campo("FONE / FAX", fone(end.fone), 0.18), campo("UF", end.UF, 0.06),
              campo("INSCRIÇÃO ESTADUAL", dest.IE, 0.22),
              campo("HORA DA SAÍDA/ENTRADA", d.ide.dhSaiEnt ? hora(*d.ide.dhSaiEnt) : QString(), 0.18)});

    // Invoice and instalments.
    if (d.cobr && (!d.cobr->dup.isEmpty() || d.cobr->fat)) {
        // The section appears when there is an invoice or at least one instalment; a billing group
        // with neither prints no heading.
        titulo(b, "FATURA / DUPLICATAS");
        if (d.cobr->fat)
            b.caixas({campo("FATURA", "Nº " + d.cobr->fat->nFat + "   Valor original R$ " + dinheiro(d.cobr->fat->vOrig) +
                                          "   Desconto R$ " + dinheiro(d.cobr->fat->vDesc) + "   Valor líquido R$ " +
                                          dinheiro(d.cobr->fat->vLiq),
                             1.0)});
        // Each instalment takes a sixth of the width, also in a row that isn't full. Eight
        // instalments give a row of six and a row of two, and those two keep the same width as the
        // ones above.
        constexpr int porLinha = 6;
        for (int i = 0; i < d.cobr->dup.size(); i += porLinha) {
            QList<Campo> linha;
            // The upper limit stops at the end of the list: with eight entries the second pass
            // starts at 6 and covers 6 and 7.
            for (int k = i; k < std::min<int>(i + porLinha, d.cobr->dup.size()); ++k) {
                const nfe::Duplicata& du = d.cobr->dup[k];
                linha << campo({}, "Nº " + du.nDup + "\nVenc. " + du.dVenc.toString("dd/MM/yyyy") + "\nR$ " + dinheiro(du.vDup),
                               1.0 / porLinha);
            }
            b.caixas(linha, estilo(6.5));
        }
    }

    // Tax calculation.
    const nfe::Totais& t = d.total;
    titulo(b, "CÁLCULO DO IMPOSTO");
    // Shortens the rows of amounts below: each box is right-aligned and formatted as money, so a
    // zero total is printed as a zero amount and not left blank.
    const auto v = [&](const char* rotulo, Money valor, double f) { return campo(rotulo, dinheiro(valor), f, Qt::AlignRight); };
    b.caixas({v("BASE DE CÁLC. DO ICMS", t.vBC, 0.2), v("VALOR DO ICMS", t.vICMS, 0.2),
              v("BASE DE CÁLC. ICMS S.T.", t.vBCST, 0.2), v("VALOR DO ICMS SUBST.", t.vST, 0.2),
              v("V. TOTAL PRODUTOS", t.vProd, 0.2)});
    // The approximate taxes are optional in the document; in this row an absent value is shown as
    // zero so that the box keeps its place.
    b.caixas({v("VALOR DO FRETE", t.vFrete, 0.15), v("VALOR DO SEGURO", t.vSeg, 0.15), v("DESCONTO", t.vDesc, 0.15),
              v("OUTRAS DESPESAS", t.vOutro, 0.15), v("VALOR TOTAL IPI", t.vIPI, 0.15),
              v("V. APROX. TRIBUTOS", t.vTotTrib.value_or(Money{}), 0.1), v("V. TOTAL DA NOTA", t.vNF, 0.15)});
    // IBS and CBS (the totals of IBSCBSTot), in a row of their own when the document carries them.
    if (const auto& ib = t.IBSCBSTot)
        b.caixas({v("BASE DE CÁLC. IBS/CBS", ib->vBCIBSCBS, 0.2), v("VALOR DO IBS UF", ib->vIBSUF, 0.2),
                  v("VALOR DO IBS MUN.", ib->vIBSMun, 0.2), v("VALOR TOTAL DO IBS", ib->vIBS, 0.2),
                  v("VALOR DA CBS", ib->vCBS, 0.2)});

    // Carrier and volumes.
    titulo(b, "TRANSPORTADOR / VOLUMES TRANSPORTADOS");
    // Carrier and vehicle are both optional and are replaced by empty ones in the same way as the
    // recipient, which keeps the two rows on the form.
    const nfe::Transportadora tr = d.transp.transporta.value_or(nfe::Transportadora{});
    const nfe::Veiculo ve = d.transp.veicTransp.value_or(nfe::Veiculo{});
    b.caixas({campo("NOME / RAZÃO SOCIAL", tr.xNome, 0.3), campo("FRETE POR CONTA", modalidadeFrete(d.transp.modFrete), 0.2),
              campo("CÓDIGO ANTT", ve.RNTC, 0.1), campo("PLACA DO VEÍCULO", ve.placa, 0.12), campo("UF", ve.UF, 0.06),
              campo("CNPJ / CPF", cnpjCpf(tr.CNPJ, tr.CPF), 0.22)});
    b.caixas({campo("ENDEREÇO", tr.xEnder, 0.42), campo("MUNICÍPIO", tr.xMun, 0.24), campo("UF", tr.UF, 0.06),
              campo("INSCRIÇÃO ESTADUAL", tr.IE, 0.28)});
    // With no volume in the document a single empty one is used, so the row of boxes is still
    // printed. With several, each gets its own row, and quantities or weights that are absent stay
    // blank instead of showing zero.
    const QList<nfe::Volume> volumes = d.transp.vol.isEmpty() ? QList<nfe::Volume>{nfe::Volume{}} : d.transp.vol;
    for (const nfe::Volume& vo : volumes)
        b.caixas({campo("QUANTIDADE", vo.qVol ? QString::number(*vo.qVol) : QString(), 0.12, Qt::AlignRight),
                  campo("ESPÉCIE", vo.esp, 0.2), campo("MARCA", vo.marca, 0.2), campo("NUMERAÇÃO", vo.nVol, 0.16),
                  campo("PESO BRUTO", vo.pesoB ? Formatos::numero(vo.pesoB->toDb(4), 3, true) : QString(), 0.16, Qt::AlignRight),
                  campo("PESO LÍQUIDO", vo.pesoL ? Formatos::numero(vo.pesoL->toDb(4), 3, true) : QString(), 0.16,
                        Qt::AlignRight)});

    // Products: the headings repeat on every page the table reaches.
    titulo(b, "DADOS DOS PRODUTOS / SERVIÇOS");
    Tabela produtos;
    // The fourteen shares add up to 1, so a wider column has to take its space from another. Each
    // row built below lists its values in this same order; a column added or moved here must be
    // added or moved there too.
    produtos.colunas = {{"CÓDIGO PRODUTO", 0.08},
                        {"DESCRIÇÃO DO PRODUTO / SERVIÇO", 0.235},
                        {"NCM/SH", 0.06},
                        {"O/CST", 0.04},
                        {"CFOP", 0.04},
                        {"UN", 0.035},
                        {"QUANT.", 0.065, Qt::AlignRight},
                        {"VALOR UNIT.", 0.07, Qt::AlignRight},
                        {"VALOR TOTAL", 0.075, Qt::AlignRight},
                        {"B.CÁLC ICMS", 0.07, Qt::AlignRight},
                        {"VALOR ICMS", 0.065, Qt::AlignRight},
                        {"VALOR IPI", 0.055, Qt::AlignRight},
                        {"ALÍQ. ICMS", 0.045, Qt::AlignRight},
                        {"ALÍQ. IPI", 0.065, Qt::AlignRight}};
    for (const nfe::Item& i : d.det) {
        // The item's additional information goes into the description's cell on a new line, not
        // into a row of its own.
        QString descricao = i.xProd;
        if (!i.infAdProd.isEmpty())
            descricao += "\n" + i.infAdProd;
        const QStringList ipi = ipiDoItem(i);
        // The IPI pair is split: its value is the twelfth column and its rate the fourteenth, with
        // the ICMS rate between them.
        produtos.linhas << QStringList{i.cProd,
                                       descricao,
                                       i.NCM,
                                       cstDoItem(i),
                                       i.CFOP,
                                       i.uCom,
                                       decimais(i.qCom),
                                       decimais(i.vUnCom),
                                       dinheiro(i.vProd),
                                       dinheiro(i.ICMS.vBC),
                                       dinheiro(i.ICMS.vICMS),
                                       ipi[0],
                                       dinheiro(i.ICMS.pICMS),
                                       ipi[1]};
    }
    b.tabela(produtos);

    // Additional data.
    titulo(b, "DADOS ADICIONAIS");
    // The text is copied because the tax estimate is appended to it, on a new line when there is
    // already some text and at the start when there is none.
    QString complementares = d.infAdic.infCpl;
    if (t.vTotTrib)
        complementares += (complementares.isEmpty() ? "" : "\n") +
                          QString("Valor aproximado dos tributos: R$ %1 (Lei Federal 12.741/2012)").arg(dinheiro(*t.vTotTrib));
    // In homologation the notice comes before the text meant for the tax authority, which then
    // moves to the next line.
    QString fisco = d.infAdic.infAdFisco;
    if (homologacao(d))
        fisco = QString(kSemValor) + (fisco.isEmpty() ? "" : "\n" + fisco);
    b.caixas({campo("INFORMAÇÕES COMPLEMENTARES", complementares, 0.65), campo("RESERVADO AO FISCO", fisco, 0.35)},
             estilo(7), 25);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Printed event: issuer, key with its bar code, the event and its registration, the text.

Relatorio Evento(const nfe::EventoLido& ev, const nfe::Documento* doc, const Aparencia& a)
{
    Relatorio r(Papel::A4);
    r.setMargens(7, 7, 7, 7);
    Banda& b = r.detalhe;
    // The type decides both the title and the closing section: the correction letter prints its
    // correction and conditions of use, while any other type prints a justification.
    const bool cce = ev.tpEvento == "110110";
    // Types other than correction and cancellation take their title from the event's own
    // description, in capitals.
    const QString nome = cce ? "CARTA DE CORREÇÃO ELETRÔNICA" : ev.tpEvento == "110111" ? "CANCELAMENTO DE NF-e"
                                                                                            : ev.descEvento.toUpper();
    // The event itself supplies only the issuer's CNPJ or CPF. When the document is passed as
    // well, its name, address and state registration are added around that line; the pointer may
    // be null, so each use of it is tested.
    QString emitente = "CNPJ: " + cnpjCpf(ev.CNPJ, ev.CPF);
    if (doc)
        emitente = doc->emitente.xNome + "\n" + endereco(doc->emitente.enderEmit, true) + "\n" + emitente +
                   "   IE: " + doc->emitente.IE;
    Campo cEmitente = campo("EMITENTE", emitente, 0.5);
    cEmitente.estilo = estilo(8);
    if (!a.logo.isNull()) {
        cEmitente.imagem = a.logo;
        cEmitente.larguraImagemMm = 18;
    }
    Campo cTitulo = campo({}, nome + "\n\nRepresentação gráfica do evento\n" + ev.descEvento, 0.5, Qt::AlignHCenter);
    cTitulo.estilo = estilo(10, true);
    b.caixas({cEmitente, cTitulo}, estilo(7), 22);
    if (ev.tpAmb == 2)
        b.texto(QString("EVENTO REGISTRADO EM AMBIENTE DE HOMOLOGAÇÃO - ") + kSemValor, estilo(10, true, Qt::AlignHCenter));

    titulo(b, "NOTA FISCAL ELETRÔNICA");
    Campo chave = campo("CHAVE DE ACESSO", chaveEmGrupos(ev.chNFe), 0.6, Qt::AlignHCenter);
    chave.codigo = CodigoBarras{CodigoBarras::Tipo::Code128, ev.chNFe, 12, 85, false};
    chave.estilo = estilo(9, true);
    // Model, series and number are cut out of the access key, so they print even without the
    // document. They follow the first 20 digits (state 2, year and month 4, issuer 14): two for
    // the model, three for the series, nine for the number. Digits "55", "001" and "000004521"
    // there print 55, 001 and 000.004.521. Were the key too short, series and number would read as
    // 0.
    const QString modelo = ev.chNFe.mid(20, 2);
    b.caixas({chave, campo("MODELO", modelo, 0.1, Qt::AlignHCenter),
              campo("SÉRIE", serie(ev.chNFe.mid(22, 3).toInt()), 0.1, Qt::AlignHCenter),
              campo("NÚMERO", numeroNota(ev.chNFe.mid(25, 9).toInt()), 0.2, Qt::AlignHCenter)},
             estilo(9));
    if (doc)
        b.caixas({campo("DATA DE EMISSÃO", dataHora(doc->ide.dhEmi), 0.3),
                  campo("DESTINATÁRIO", doc->dest ? doc->dest->xNome : QString(), 0.7)},
                 estilo(8));

    titulo(b, "EVENTO");
    b.caixas({campo("ÓRGÃO", QString::number(ev.cOrgao), 0.1),
              campo("AMBIENTE", ev.tpAmb == 1 ? "1 - Produção" : "2 - Homologação", 0.16),
              campo("DATA E HORA DO EVENTO", dataHora(ev.dhEvento), 0.2),
              campo("EVENTO", ev.tpEvento + " - " + ev.descEvento, 0.39),
              campo("SEQUÊNCIA DO EVENTO", QString::number(ev.nSeqEvento), 0.15, Qt::AlignHCenter)},
             estilo(8));
    b.caixas({campo("STATUS", ev.cStat + " - " + ev.xMotivo, 0.5), campo("PROTOCOLO", ev.nProt, 0.25),
              campo("DATA E HORA DO REGISTRO", dataHora(ev.dhRegEvento), 0.25)},
             estilo(8));
    // The NF-e's own protocol is separate from the event's protocol printed above; its row is left
    // out when the event doesn't carry one.
    if (!ev.nProtNFe.isEmpty())
        b.caixas({campo("PROTOCOLO DE AUTORIZAÇÃO DA NF-e", ev.nProtNFe, 1.0)}, estilo(8));

    if (cce) {
        titulo(b, "CORREÇÃO");
        b.caixas({campo({}, ev.xCorrecao, 1.0)}, estilo(9), 30);
        titulo(b, "CONDIÇÕES DE USO");
        b.caixas({campo({}, ev.xCondUso, 1.0)}, estilo(7.5));
    } else {
        titulo(b, "JUSTIFICATIVA");
        b.caixas({campo({}, ev.xJust, 1.0)}, estilo(9), 30);
    }
    return r;
}

}  // namespace danfe
