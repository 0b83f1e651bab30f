/*
 * Builds the printouts of sales on credit: the sale receipt with its instalments, the receipts for
 * an instalment or a part payment, and the booklet of slips. The functions that start from an
 * instalment first read it with parcelaLida, take the sale number from it and then load the sale;
 * the others start from the sale number. Issuer, sale and heading are shared, so cabecalho gives
 * the three receipts the same top, while the booklet writes its own text. A record that cannot be
 * found throws before any report is returned.
 */
#include "finance/ComprovantesParcelas.h"

#include "common/Errors.h"
#include "common/Money.h"
#include "db/Database.h"
#include "finance/Parcelas.h"
#include "printing/Formatos.h"
#include "printing/Seletor.h"

#include <QDateTime>
#include <QSqlQuery>

using namespace Impressao;

namespace ComprovantesParcelas {

namespace {

QString reais(Money m)
{
    return Formatos::dinheiro(m.toDb(2));
}

// NULL and impossible dates both end up as an invalid QDate and print as an empty text.
QString data(const QVariant& v)
{
    const QDate d = v.toDate();
    return d.isValid() ? d.toString("dd/MM/yyyy") : QString();
}

struct Emitente {
    QString nome, cnpj, telefone;
};
// With no issuer row the fields stay empty. The heading leaves out an empty CNPJ or phone instead
// of printing a bare label.
Emitente emitente(Database& db)
{
    Emitente e;
    QSqlQuery q = db.exec("SELECT nome, cnpj_cpf, telefone FROM tab_emitente LIMIT 1");
    if (q.next()) {
        e.nome = q.value(0).toString();
        e.cnpj = q.value(1).toString();
        e.telefone = q.value(2).toString();
    }
    return e;
}

// The sale as the printouts need it: total is net of the discount, entrada is what was paid at the
// sale and outros is the part left on account.
struct Venda {
    int numero = 0;
    QDate emissao;
    QString cliente, documento, endereco, telefone;
    Money total, entrada, outros;
};
Venda venda(Database& db, int numero)
{
    // The LEFT JOIN keeps sales without a registered customer, whose name then comes from the sale
    // itself. For the address, NULLIF turns blank parts into NULL and CONCAT_WS skips NULLs, so a
    // missing number gives "Rua A, Centro" with no stray comma. The values are read by position
    // below, so a new column belongs at the end.
    QSqlQuery q = db.exec("SELECT n.numero, n.emissao, COALESCE(c.nome_cli, n.nome_cliente), c.cnpj_cpf_cli, "
                          "CONCAT_WS(', ', NULLIF(c.Endereco_cli, ''), NULLIF(c.numero_cli, ''), NULLIF(c.bairro_cli, ''), "
                          "NULLIF(c.nome_cidade_cli, '')), c.tel_cli, COALESCE(n.valor_total_nota, 0) - COALESCE(n.total_desconto, 0), n.dinheiro, n.troco, "
                          "n.cartao_debito, n.cartao_credito, n.cheque, n.Pix, n.outros "
                          "FROM tab_nfce n LEFT JOIN tab_clientes c ON c.codigo_cli = n.codigo_cliente WHERE n.numero = :pNumero",
                          {{":pNumero", numero}});
    if (!q.next())
        throw BalcoraError(QString("A venda %1 não existe mais").arg(numero));
    Venda v;
    v.numero = q.value(0).toInt();
    v.emissao = q.value(1).toDate();
    v.cliente = q.value(2).toString();
    v.documento = q.value(3).toString();
    v.endereco = q.value(4).toString();
    v.telefone = q.value(5).toString();
    v.total = Money::fromDb(q.value(6));
    // Cash counts net of the change handed back: 100,00 in cash with 20,00 change and 50,00 by Pix
    // make a down payment of 130,00. The amount on account, column 13, is deliberately not in the
    // sum.
    v.entrada = Money::fromDb(q.value(7)) - Money::fromDb(q.value(8)) + Money::fromDb(q.value(9)) +
                Money::fromDb(q.value(10)) + Money::fromDb(q.value(11)) + Money::fromDb(q.value(12));
    v.outros = Money::fromDb(q.value(13));
    return v;
}

// Fills the title band only. Customer document, address and phone are printed just when present,
// so a sale to an unregistered customer gets a shorter heading.
void cabecalho(Relatorio& r, Papel papel, const QString& titulo, const Emitente& e, const Venda& v)
{
    const auto centro = [&](double pt, bool n = false) { return estiloDoPapel(papel, pt, n, Qt::AlignHCenter); };
    r.titulo.texto(e.nome, centro(9, true));
    if (!e.cnpj.isEmpty())
        r.titulo.texto("CNPJ: " + e.cnpj, centro(7));
    if (!e.telefone.isEmpty())
        r.titulo.texto("Tel: " + e.telefone, centro(7));
    r.titulo.linha();
    r.titulo.texto(titulo, centro(9, true));
    r.titulo.linha();
    r.titulo.texto("Cliente: " + v.cliente, estiloDoPapel(papel, 8));
    if (!v.documento.isEmpty())
        r.titulo.texto("CPF/CNPJ: " + v.documento, estiloDoPapel(papel, 7));
    if (!v.endereco.isEmpty())
        r.titulo.texto("Endereço: " + v.endereco, estiloDoPapel(papel, 7));
    if (!v.telefone.isEmpty())
        r.titulo.texto("Tel: " + v.telefone, estiloDoPapel(papel, 7));
    r.titulo.colunas({{"Nº Venda: " + QString::number(v.numero), 0.5}, {"Data: " + v.emissao.toString("dd/MM/yyyy"), 0.5, Qt::AlignRight}},
                     estiloDoPapel(papel, 8, true));
    r.titulo.linha();
}

void par(Banda& b, Papel papel, const QString& nome, const QString& valor, bool negrito = false)
{
    b.colunas({{nome, 0.6}, {valor, 0.4, Qt::AlignRight}}, estiloDoPapel(papel, 8, negrito));
}

void assinatura(Banda& b, Papel papel)
{
    b.espaco(papel == Papel::A4 ? 18 : 12);
    b.texto("_______________________________________", estiloDoPapel(papel, 8, false, Qt::AlignHCenter));
    b.texto("Assinatura do Cliente", estiloDoPapel(papel, 8, false, Qt::AlignHCenter));
}

void rodape(Banda& b, Papel papel)
{
    b.linha();
    b.texto("Impresso em " + QDateTime::currentDateTime().toString("dd/MM/yyyy hh:mm"), estiloDoPapel(papel, 7, false, Qt::AlignHCenter));
}

// Reads one instalment for both payment receipts and returns the query standing on its row. Both
// pick the values by position, so moving a column here would silently print amounts under the
// wrong label. The last column, 13, counts all instalments of the same sale and supplies the
// second number in "2/6".
QSqlQuery parcelaLida(Database& db, int id)
{
    QSqlQuery q = db.exec("SELECT numero, numero_parcela, valor_parcela, parcela_venci, data_parcela_paga, dinheiro, debito, "
                          "credito, cheque, pix, troco, recebido, parcela_status, "
                          "(SELECT COUNT(*) FROM tab_parcelas_prontas t WHERE t.numero = p.numero) "
                          "FROM tab_parcelas_prontas p WHERE id_parcela = :pId",
                          {{":pId", id}});
    if (!q.next())
        throw BalcoraError("Esta parcela não existe mais");
    return q;
}

}  // namespace

Relatorio Prazo(Database& db, int numero, Papel papel)
{
    const Emitente e = emitente(db);
    const Venda v = venda(db, numero);
    Relatorio r(papel);
    cabecalho(r, papel, "COMPROVANTE DE VENDA A PRAZO", e, v);
    const bool b58 = papel == Papel::Bobina58;
    // Each set of widths adds up to 1. The narrow roll takes space from the first two columns to
    // give the amount more room, and the heading and the rows must use the same set to stay
    // aligned.
    const QList<double> larg = b58 ? QList<double>{0.22, 0.38, 0.40} : QList<double>{0.25, 0.40, 0.35};
    r.cabecalhoPagina.colunas({{"Parcela", larg[0]}, {"Vencimento", larg[1]}, {"Valor", larg[2], Qt::AlignRight}},
                              estiloDoPapel(papel, 8, true));
    QSqlQuery q = db.exec("SELECT numero_parcela, parcela_venci, valor_parcela, fiado FROM tab_parcelas_prontas "
                          "WHERE numero = :pNumero ORDER BY numero_parcela, id_parcela",
                          {{":pNumero", numero}});
    int n = 0;
    while (q.next()) {
        ++n;
        const QDate venc = q.value(1).toDate();
        // An instalment counts as fiado by its flag, by a missing due date or by the special date
        // Parcelas::dataFiado(). That date only marks a debt with no due date, so it must not be
        // printed as if it were one.
        const bool fiado = q.value(3).toInt() == 1 || !venc.isValid() || venc == Parcelas::dataFiado();
        r.detalhe.colunas({{q.value(0).toString(), larg[0]},
                           {fiado ? QString("Fiado") : venc.toString("dd/MM/yyyy"), larg[1]},
                           {reais(Money::fromDb(q.value(2))), larg[2], Qt::AlignRight}},
                          estiloDoPapel(papel, 8));
    }
    // Checked after the loop because the count is known only then; the half-built report is
    // dropped with the exception.
    if (n == 0)
        throw BalcoraError(QString("A venda %1 não tem parcelas gravadas").arg(numero));
    Banda& s = r.sumario;
    s.linha();
    par(s, papel, "Total da Venda", reais(v.total), true);
    par(s, papel, "Entrada", reais(v.entrada));
    // This is the amount on account stored with the sale, not a sum of the rows above, so later
    // changes to the instalments do not alter it.
    par(s, papel, "Total a Prazo", reais(v.outros), true);
    assinatura(s, papel);
    rodape(s, papel);
    return r;
}

// Cash is printed as handed over and the change on its own line; the two are not netted here,
// unlike in PagamentoFiado.
Relatorio PagamentoParcela(Database& db, int id, Papel papel)
{
    QSqlQuery p = parcelaLida(db, id);
    const Emitente e = emitente(db);
    // The sale number comes from the instalment. A sale that has since been deleted makes this
    // throw, even though the instalment itself was found.
    const Venda v = venda(db, p.value(0).toInt());
    Relatorio r(papel);
    cabecalho(r, papel, "COMPROVANTE DE PAGAMENTO DE PARCELA", e, v);
    Banda& d = r.detalhe;
    par(d, papel, "Parcela", QString("%1/%2").arg(p.value(1).toInt()).arg(p.value(13).toInt()), true);
    par(d, papel, "Vencimento", data(p.value(3)));
    par(d, papel, "Pago em", data(p.value(4)));
    par(d, papel, "Valor da Parcela", reais(Money::fromDb(p.value(2))), true);
    d.linha(true);
    par(d, papel, "Dinheiro", reais(Money::fromDb(p.value(5))));
    par(d, papel, "Cartão Débito", reais(Money::fromDb(p.value(6))));
    par(d, papel, "Cartão Crédito", reais(Money::fromDb(p.value(7))));
    par(d, papel, "Cheque", reais(Money::fromDb(p.value(8))));
    par(d, papel, "Pix", reais(Money::fromDb(p.value(9))));
    par(d, papel, "Troco", reais(Money::fromDb(p.value(10))), true);
    rodape(r.sumario, papel);
    return r;
}

// Reads the same row as PagamentoParcela but gives it another meaning: the means of payment are
// those of the latest part payment, recebido is the running total and valor_parcela is what is
// still owed.
Relatorio PagamentoFiado(Database& db, int id, Papel papel)
{
    QSqlQuery p = parcelaLida(db, id);
    const Emitente e = emitente(db);
    const Venda v = venda(db, p.value(0).toInt());
    const Money dinheiro = Money::fromDb(p.value(5)), troco = Money::fromDb(p.value(10));
    // What this payment really brought in: 100,00 in cash less 15,00 change plus 20,00 by Pix
    // gives 105,00. Without taking off the change, the receipt would credit the customer with
    // money that was handed back.
    const Money agora = dinheiro - troco + Money::fromDb(p.value(6)) + Money::fromDb(p.value(7)) +
                        Money::fromDb(p.value(8)) + Money::fromDb(p.value(9));
    Relatorio r(papel);
    cabecalho(r, papel, "REIMPRESSÃO PAGAMENTO FIADO", e, v);
    Banda& d = r.detalhe;
    par(d, papel, "Pago em", data(p.value(4)));
    par(d, papel, "Valor Pago", reais(agora), true);
    par(d, papel, "Dinheiro", reais(dinheiro));
    par(d, papel, "Cartão Débito", reais(Money::fromDb(p.value(6))));
    par(d, papel, "Cartão Crédito", reais(Money::fromDb(p.value(7))));
    par(d, papel, "Cheque", reais(Money::fromDb(p.value(8))));
    par(d, papel, "Pix", reais(Money::fromDb(p.value(9))));
    par(d, papel, "Troco", reais(troco));
    d.linha(true);
    par(d, papel, "Total do Fiado", reais(v.outros));
    par(d, papel, "Total Recebido", reais(Money::fromDb(p.value(11))));
    par(d, papel, "Valor Restante", reais(Money::fromDb(p.value(2))), true);
    rodape(r.sumario, papel);
    return r;
}

Relatorio Carne(Database& db, int numero)
{
    const Emitente e = emitente(db);
    const Venda v = venda(db, numero);
    QSqlQuery q = db.exec("SELECT numero_parcela, parcela_venci, valor_parcela FROM tab_parcelas_prontas "
                          "WHERE numero = :pNumero ORDER BY numero_parcela, id_parcela",
                          {{":pNumero", numero}});
    // The rows are collected first because each slip prints the number of instalments, which is
    // known only after the last row is read.
    QList<std::tuple<int, QDate, Money>> linhas;
    while (q.next())
        linhas.append({q.value(0).toInt(), q.value(1).toDate(), Money::fromDb(q.value(2))});
    if (linhas.isEmpty())
        throw BalcoraError(QString("A venda %1 não tem parcelas gravadas").arg(numero));
    Relatorio r(Papel::A4);
    const int total = static_cast<int>(linhas.size());
    // Three slips fill a page: 277 mm of printable height.
    constexpr double altura = 84;
    for (int i = 0; i < total; ++i) {
        const auto& [parcela, venc, valor] = linhas[i];
        // Fiado debts and missing dates print a dash, using the same special date as the sale
        // receipt.
        const QString vencimento = venc.isValid() && venc != Parcelas::dataFiado() ? venc.toString("dd/MM/yyyy") : QString("-");
        // Each arg call fills the lowest markers still open, so the chain must follow the
        // numbering: sale, then shop name, phone and customer, then instalment, count, due date
        // and amount.
        const QString comum = QString("Nº Venda: %1\n%2\nTel: %3\n\nCliente: %4\n\nParcela %5/%6\nVencimento: %7\nValor: R$ %8")
                                  .arg(v.numero)
                                  .arg(e.nome, e.telefone, v.cliente)
                                  .arg(parcela)
                                  .arg(total)
                                  .arg(vencimento, reais(valor));
        Campo cliente{"VIA DO CLIENTE", comum, 0.42};
        cliente.estilo = Estilo{11};
        // The shop's part repeats the customer's text and adds blanks to be filled in by hand when
        // the instalment is paid; that is why it gets the wider share, 0.58 against 0.42.
        Campo loja{"VIA DA LOJA",
                   comum + "\n\nPago em: ____/____/________\n\nRecebido por: ______________________________",
                   0.58};
        loja.estilo = Estilo{11};
        r.detalhe.caixas({cliente, loja}, Estilo{9}, altura);
        // A separator goes only between two slips of the same page. With five slips it follows the
        // 1st, 2nd and 4th: the 3rd ends the page and the 5th is the last.
        if ((i + 1) % 3 != 0 && i + 1 < total) {
            r.detalhe.espaco(2);
            r.detalhe.linha(true);
            r.detalhe.espaco(2);
        }
    }
    return r;
}

void Registra(Catalogo& catalogo, Database& db)
{
    // The address is kept by the registered functions and used at each print, so the database
    // object must outlive them.
    Database* d = &db;
    for (const Formato f : {Formato::Cupom80, Formato::A4, Formato::Cupom58}) {
        const Papel p = papelDe(f);
        // The key arrives as text. toInt gives 0 for anything that is not a number, and the lookup
        // of number 0 then decides the outcome.
        catalogo.registra("PRAZO", f, [d, p](const QString& venda) { return Prazo(*d, venda.toInt(), p); });
        catalogo.registra("COMPROVANTE PAGAMENTO PARCELAS", f,
                          [d, p](const QString& id) { return PagamentoParcela(*d, id.toInt(), p); });
        catalogo.registra("REIMPRESSÃO PAGAMENTO FIADO", f,
                          [d, p](const QString& id) { return PagamentoFiado(*d, id.toInt(), p); });
    }
    // Outside the loop because Carne lays its slips out for an A4 page and takes no paper size.
    catalogo.registra("CARNE", Formato::A4, [d](const QString& venda) { return Carne(*d, venda.toInt()); });
}

}  // namespace ComprovantesParcelas
