/*
 * Composes the receipt of one sale for A4 or for narrow paper rolls and registers it in the print
 * catalogue under "VENDA". One query returns a row per item, with the sale's own data repeated on
 * the rows. The first row feeds the header, a loop over all of them prints the items, and the last
 * one supplies the payment figures. The cursor position therefore matters from the first next() to
 * the end of the summary.
 */
#include "sales/ComprovantesVenda.h"

#include "common/Errors.h"
#include "db/Database.h"
#include "printing/Formatos.h"
#include "printing/Seletor.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlQuery>

using namespace Impressao;

namespace ComprovantesVenda {

namespace {

// Writes three decimals in Brazilian notation, whatever the system locale: 1.5 becomes "1,500" and
// 1234.5 becomes "1.234,500". A null value counts as zero and gives "0,000".
QString qtd(const QVariant& v)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(v.toDouble(), 'f', 3);
}

}  // namespace

// Returns the finished report without printing it. A sale with no rows in view_geral raises
// BalcoraError, so an empty receipt is never produced.
Relatorio Comprovante(Database& db, int numero, Papel papel)
{
    // The order by keeps the items in the same sequence on every copy.
    QSqlQuery q = db.exec("select * from view_geral where numero_nota = :pNumero order by numero_nota_id",
                          {{":pNumero", numero}});
    // This call both checks that there are items and moves to the first row, which the header
    // reads.
    if (!q.next())
        throw BalcoraError(QString("A venda %1 não tem itens para imprimir").arg(numero));
    Relatorio r(papel);
    const bool a4 = papel == Papel::A4;
    const bool b58 = papel == Papel::Bobina58;
    const auto centro = [&](double pt, bool n = false) { return estiloDoPapel(papel, pt, n, Qt::AlignHCenter); };

    // Header.
    if (a4) {
        r.titulo.texto("Recibo de Venda sem Valor Fiscal", centro(12, true));
        // A missing or unreadable logo gives a null image, and the header is then printed without
        // it.
        const QImage logo = QImage::fromData(q.value("logotipo").toByteArray());
        if (!logo.isNull())
            r.titulo.imagem(logo, 40);
        r.titulo.texto(q.value("nome").toString(), centro(10, true));
        r.titulo.texto("CNPJ: " + Formatos::cnpj(q.value("cnpj_cpf").toString()) + "    Telefone: " + q.value("telefone").toString(),
                       centro(8));
        // COALESCE is needed because CONCAT gives null as soon as one part is null. With both
        // parts missing the result is ", ", which trims to "," and is filtered out by the test
        // below.
        const QVariant end = db.scalar("SELECT CONCAT(COALESCE(Endereco, ''), ', ', COALESCE(numero_emit, '')) FROM tab_emitente LIMIT 1");
        if (!end.toString().trimmed().isEmpty() && end.toString().trimmed() != ",")
            r.titulo.texto(end.toString(), centro(8));
        r.titulo.texto("Nº da Venda: " + QString::number(numero), estiloDoPapel(papel, 9, true));
    } else {
        // The 58 roll carries this notice at the top; the 80 roll gets it near the end instead.
        if (b58)
            r.titulo.texto("Cupom sem valor Fiscal", centro(9, true));
        r.titulo.texto(q.value("nome").toString(), centro(9, true));
        r.titulo.texto("Venda     Nº " + QString::number(numero), centro(9, true));
        r.titulo.texto("Tel: " + q.value("telefone").toString(), centro(8));
        r.titulo.texto("CNPJ: " + q.value("cnpj_cpf").toString(), centro(8));
        r.titulo.texto(q.value("emissao").toDate().toString("dd/MM/yyyy") + " " +
                           db.scalar("SELECT hora FROM tab_nfce WHERE numero = :n", {{":n", numero}}).toString(),
                       centro(8));
    }
    r.titulo.linha();

    // Items.
    const QList<double> larg = b58 ? QList<double>{0.40, 0.20, 0.15, 0.25} : QList<double>{0.46, 0.18, 0.14, 0.22};
    // The widths are fractions of the line and add up to 1 in both sets, for example 0.40 + 0.20 +
    // 0.15 + 0.25. The item rows use the same set, so they line up under these headings.
    r.cabecalhoPagina.colunas({{"DESCRIÇAO", larg[0]},
                               {"VL UN", larg[1], Qt::AlignRight},
                               {"QTD", larg[2], Qt::AlignRight},
                               {"SUB TOTAL", larg[3], Qt::AlignRight}},
                              estiloDoPapel(papel, 7, true));
    // The first row is already current, so the test comes at the end. A plain while on next()
    // would skip the first item.
    do {
        r.detalhe.colunas({{q.value("descricao_produto").toString(), larg[0]},
                           {Formatos::dinheiro(q.value("valor_un")), larg[1], Qt::AlignRight},
                           {qtd(q.value("qtd")), larg[2], Qt::AlignRight},
                           {Formatos::dinheiro(q.value("valor_total")), larg[3], Qt::AlignRight}},
                          estiloDoPapel(papel, 7));
    } while (q.next());
    // The loop leaves the cursor after the last row, where no value can be read. Stepping back to
    // the last item makes the sale's totals available again.
    q.previous();

    // Payment.
    Banda& s = r.sumario;
    s.linha();
    // Prints a label over 60% of the line and an amount right-aligned in the other 40%. A method
    // that was not used still gets its line.
    const auto par = [&](const QString& nome, const QVariant& v, bool negrito = false) {
        s.colunas({{nome, 0.6}, {Formatos::dinheiro(v), 0.4, Qt::AlignRight}}, estiloDoPapel(papel, 8, negrito));
    };
    par("Total Compra", q.value("valor_produtos"), true);
    s.texto("Formas de Pagamentos", estiloDoPapel(papel, 8, true));
    par("Dinheiro", q.value("dinheiro"));
    par("Cartão Débito", q.value("cartao_debito"));
    par("Cartão Crédito", q.value("cartao_credito"));
    par("Cheque", q.value("cheque"));
    if (papel == Papel::Bobina80)
        par("Pix", q.value("Pix"));
    par("Prazo", q.value("outros"));
    par("Acréscimo", q.value("acrescimo"));
    par("Desconto", q.value("total_desconto"));
    par("Total Pagar", q.value("total_com_desconto"), true);
    par("Troco", q.value("troco"));
    s.linha();

    // Customer block, only for a sale with a registered customer.
    const QVariant cliente = q.value("codigo_cliente");
    // Two cases leave the block out: a sale without a customer code, and a code that finds no row
    // in tab_clientes.
    if (!cliente.isNull()) {
        QSqlQuery c = db.exec("select * from tab_clientes where codigo_cli = :pCli", {{":pCli", cliente}});
        if (c.next()) {
            s.texto("Dados do Cliente", estiloDoPapel(papel, 8, true));
            s.texto("Nome: " + c.value("nome_cli").toString(), estiloDoPapel(papel, 7));
            s.texto("Endereço: " + c.value("endereco_cli").toString() + "  Nº: " + c.value("numero_cli").toString(),
                    estiloDoPapel(papel, 7));
            s.texto("Bairro: " + c.value("bairro_cli").toString(), estiloDoPapel(papel, 7));
            s.texto("Tel: " + c.value("tel_cli").toString(), estiloDoPapel(papel, 7));
            s.texto("CNPJ/CPF: " + c.value("cnpj_cpf_cli").toString(), estiloDoPapel(papel, 7));
            s.linha();
        }
    }
    // A4 closes with the moment of printing, taken from the system clock, so a reprint shows a new
    // time.
    if (a4) {
        s.texto("Recibo emitido em " + QDateTime::currentDateTime().toString("dd/MM/yyyy hh:mm"), estiloDoPapel(papel, 8));
    } else {
        if (!b58)
            s.texto("Cupom sem valor Fiscal", centro(8, true));
        s.texto("Obrigado, Volte Sempre !", centro(8));
    }
    return r;
}

// The catalogue entries keep a pointer to db, so the database must stay alive for as long as they
// can be called.
void Registra(Catalogo& catalogo, Database& db)
{
    Database* d = &db;
    for (const Formato f : {Formato::Cupom80, Formato::A4, Formato::Cupom58}) {
        const Papel p = papelDe(f);
        // d and p are copied, as the loop variables are gone when the entry is used. Nothing is
        // queried until then. A number that cannot be parsed becomes 0, and the search then runs
        // for sale 0.
        catalogo.registra("VENDA", f, [d, p](const QString& numero) { return Comprovante(*d, numero.toInt(), p); });
    }
}

}  // namespace ComprovantesVenda
