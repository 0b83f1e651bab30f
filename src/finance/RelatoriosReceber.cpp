/*
 * Builds the accounts-receivable reports in two steps that share a Tipo: consulta turns the type,
 * period and optional customer into one SQL query and returns plain rows with their totals, and
 * relatorio lays those rows out as an A4 document. periodo parses the typed dates beforehand, and
 * clientes finds the customer to restrict the query to. Nothing is kept between calls, so the
 * caller has to hand relatorio the same type and dates it gave consulta. The split between due and
 * overdue rests on the reminder text stored in each row, not on today's date.
 */
#include "finance/RelatoriosReceber.h"

#include "common/Like.h"
#include "db/Database.h"
#include "finance/Parcelas.h"
#include "printing/Formatos.h"

#include <QDateTime>
#include <QSqlQuery>

using namespace Impressao;

namespace RelatoriosReceber {

namespace {

QString reais(Money m)
{
    return Formatos::dinheiro(m.toDb(2));
}

QString titulo(Tipo t)
{
    switch (t) {
    case Tipo::AReceber: return "Relatório de Contas á Receber";
    case Tipo::Quitadas: return "Relatório de Contas Pagas";
    case Tipo::Vencidas: return "Relatório de Contas Vencidas";
    case Tipo::FiadosPagos: return "Relatório de Fiados Pagos";
    case Tipo::FiadosAReceber: return "Relatório de Fiados á Receber";
    }
    // All five types return inside the switch, so this is reached only by a value outside the
    // enumeration. Leaving out a default case lets the compiler warn when a new type has no title.
    return {};
}

}  // namespace

// Both texts must parse as day, month and four-digit year, so an empty field yields an invalid
// date and the whole period is refused. Equal dates pass: 05/03/2024 to 05/03/2024 is a period of
// one day.
std::optional<std::pair<QDate, QDate>> periodo(const QString& inicio, const QString& fim)
{
    const QDate a = QDate::fromString(inicio.trimmed(), "dd/MM/yyyy");
    const QDate b = QDate::fromString(fim.trimmed(), "dd/MM/yyyy");
    if (!a.isValid() || !b.isValid() || a > b)
        return std::nullopt;
    return std::make_pair(a, b);
}

Resultado consulta(Database& db, Tipo tipo, const QDate& inicio, const QDate& fim, std::optional<int> cliente)
{
    // The alias "p" has to match the one given to tab_parcelas_prontas in the query below, because
    // the condition is pasted in as text.
    const QString fiado = Parcelas::condicaoFiado("p");
    QString filtro;
    // The reminder text is what separates due from overdue rows, and
    // Parcelas::LembreteDaContaReceber writes it. This method does not refresh it, so an
    // instalment that fell due since that last ran still counts as not overdue. BETWEEN includes
    // both ends of the period.
    switch (tipo) {
    case Tipo::AReceber:
        filtro = "p.parcela_status = 'NAO' AND p.lembrete_conta_receber = 'CONTA A RECEBER' "
                 "AND p.parcela_venci BETWEEN :pIni AND :pFim AND NOT " + fiado;
        break;
    case Tipo::Vencidas:
        filtro = "p.parcela_status = 'NAO' AND p.lembrete_conta_receber = 'CONTA A RECEBER ATRASADA' "
                 "AND p.parcela_venci BETWEEN :pIni AND :pFim AND NOT " + fiado;
        break;
    case Tipo::Quitadas:
        filtro = "p.parcela_status = 'SIM' AND p.lembrete_conta_receber = 'CONTA RECEBIDA' "
                 "AND p.data_parcela_paga BETWEEN :pIni AND :pFim AND NOT " + fiado;
        break;
    case Tipo::FiadosPagos:
        filtro = "p.parcela_status = 'SIM' AND p.lembrete_conta_receber = 'CONTA RECEBIDA' "
                 "AND p.data_parcela_paga BETWEEN :pIni AND :pFim AND " + fiado;
        break;
    case Tipo::FiadosAReceber: filtro = "p.parcela_status = 'NAO' AND " + fiado; break;
    }
    QVariantMap params;
    // Values are bound only when the filter names their placeholders; the report of open fiado
    // debts has no period, and the dates passed in are ignored for it.
    if (tipo != Tipo::FiadosAReceber) {
        params[":pIni"] = inicio;
        params[":pFim"] = fim;
    }
    // No value means every customer. A value of 0 still restricts the query, because the test is
    // whether the optional is set.
    if (cliente) {
        filtro += " AND p.id_cliente = :pCliente";
        params[":pCliente"] = *cliente;
    }
    // Received reports show, filter and sort by the payment date, the period reports on open
    // instalments by the due date. The chosen column comes back in the same position, so the
    // reading loop needs no cases.
    const bool porPagamento = tipo == Tipo::Quitadas || tipo == Tipo::FiadosPagos;
    const QString ordem = tipo == Tipo::FiadosAReceber ? "p.numero" : (porPagamento ? "p.data_parcela_paga, p.numero, p.numero_parcela"
                                                                                  : "p.parcela_venci, p.numero, p.numero_parcela");
    // The inner joins drop an instalment whose customer or sale row does not exist. Only SQL
    // fragments built in this method go through arg; dates and the customer are bound as
    // parameters. The loop below reads by position, so a change in the column order must be made
    // there too.
    QSqlQuery q = db.exec(QString("SELECT p.numero, c.nome_cli, p.numero_parcela, %1, p.valor_parcela, n.total_com_desconto, "
                                  "p.recebido FROM tab_parcelas_prontas p JOIN tab_clientes c ON c.codigo_cli = p.id_cliente "
                                  "JOIN tab_nfce n ON n.numero = p.numero WHERE %2 ORDER BY %3")
                              .arg(porPagamento ? "p.data_parcela_paga" : "p.parcela_venci", filtro, ordem),
                          params);
    Resultado r;
    while (q.next()) {
        Linha l;
        l.venda = q.value(0).toInt();
        l.cliente = q.value(1).toString();
        l.parcela = q.value(2).toInt();
        l.data = q.value(3).toDate();
        l.valor = Money::fromDb(q.value(4));
        l.totalVenda = Money::fromDb(q.value(5));
        l.recebido = Money::fromDb(q.value(6));
        // A fiado settled is reported by its sale's total; the others by the instalment.
        r.total += tipo == Tipo::FiadosPagos ? l.totalVenda : l.valor;
        r.totalRecebido += l.recebido;
        r.linhas << l;
    }
    return r;
}

// The rows are printed in the order given and the totals are taken from the result, not added up
// again. An empty result still gives a document with title, column heads and zero totals.
Relatorio relatorio(Database& db, Tipo tipo, const Resultado& res, const QDate& inicio, const QDate& fim)
{
    Relatorio r(Papel::A4);
    const Estilo cab{8, true};
    const Estilo lin{8};
    r.titulo.texto(db.scalar("SELECT nome FROM tab_emitente LIMIT 1").toString(), Estilo{12, true, Qt::AlignHCenter});
    r.titulo.texto(titulo(tipo), Estilo{11, true, Qt::AlignHCenter});
    if (tipo != Tipo::FiadosAReceber)
        r.titulo.texto(QString("Período: %1 a %2").arg(inicio.toString("dd/MM/yyyy"), fim.toString("dd/MM/yyyy")),
                       Estilo{9, false, Qt::AlignHCenter});
    r.titulo.linha();
    QList<Coluna> colunas;
    if (tipo == Tipo::FiadosAReceber) {
        // Column widths are fractions of the line and add up to 1: 0.12 + 0.40 + 3 × 0.16. The
        // detail rows repeat them so that the figures stand under their heads.
        r.cabecalhoPagina.colunas({{"Venda Nº", 0.12}, {"Cliente", 0.40}, {"Total da Venda", 0.16, Qt::AlignRight},
                                   {"Recebido", 0.16, Qt::AlignRight}, {"Valor Restante", 0.16, Qt::AlignRight}},
                                  cab);
        for (const Linha& l : res.linhas)
            r.detalhe.colunas({{QString::number(l.venda), 0.12}, {l.cliente, 0.40}, {reais(l.totalVenda), 0.16, Qt::AlignRight},
                               {reais(l.recebido), 0.16, Qt::AlignRight}, {reais(l.valor), 0.16, Qt::AlignRight}},
                              lin);
        r.sumario.linha();
        // The widths merge columns of the table above: 0.52 is 0.12 + 0.40, and 0.32 is two
        // columns of 0.16. The received total therefore ends at 0.84, right under "Recebido", and
        // the remaining one under "Valor Restante".
        r.sumario.colunas({{"Total Recebido", 0.52}, {reais(res.totalRecebido), 0.32, Qt::AlignRight}, {reais(res.total), 0.16, Qt::AlignRight}},
                          cab);
    } else if (tipo == Tipo::FiadosPagos) {
        r.cabecalhoPagina.colunas({{"Venda Nº", 0.15}, {"Cliente", 0.50}, {"Pagamento", 0.17}, {"Valor", 0.18, Qt::AlignRight}}, cab);
        for (const Linha& l : res.linhas)
            r.detalhe.colunas({{QString::number(l.venda), 0.15}, {l.cliente, 0.50}, {l.data.toString("dd/MM/yyyy"), 0.17},
                               {reais(l.totalVenda), 0.18, Qt::AlignRight}},
                              lin);
        r.sumario.linha();
        // 0.82 covers the first three columns (0.15 + 0.50 + 0.17), which puts the total under
        // "Valor".
        r.sumario.colunas({{"Total", 0.82}, {reais(res.total), 0.18, Qt::AlignRight}}, cab);
    } else {
        const QString coluna = tipo == Tipo::Quitadas ? "Pagamento" : "Vencimento";
        r.cabecalhoPagina.colunas({{"Venda Nº", 0.12}, {"Cliente", 0.45}, {"Parcela", 0.10, Qt::AlignRight}, {coluna, 0.15},
                                   {"Valor Parcela", 0.18, Qt::AlignRight}},
                                  cab);
        for (const Linha& l : res.linhas)
            r.detalhe.colunas({{QString::number(l.venda), 0.12}, {l.cliente, 0.45}, {QString::number(l.parcela), 0.10, Qt::AlignRight},
                               {l.data.toString("dd/MM/yyyy"), 0.15}, {reais(l.valor), 0.18, Qt::AlignRight}},
                              lin);
        r.sumario.linha();
        // Here 0.82 is 0.12 + 0.45 + 0.10 + 0.15, so the total lines up with "Valor Parcela".
        r.sumario.colunas({{"Total", 0.82}, {reais(res.total), 0.18, Qt::AlignRight}}, cab);
    }
    r.cabecalhoPagina.linha();
    r.rodapePagina.colunas({{"Emitido em " + QDateTime::currentDateTime().toString("dd/MM/yyyy hh:mm"), 0.5},
                            {"Página {pagina} de {paginas}", 0.5, Qt::AlignRight}},
                           Estilo{7});
    return r;
}

// The document must be typed in full, while the beginning of a name is enough. The result stops at
// the first 500 customers by name.
QList<Cliente> clientes(Database& db, const QString& texto)
{
    QList<Cliente> r;
    QSqlQuery q = db.exec("SELECT codigo_cli, nome_cli, cnpj_cpf_cli FROM tab_clientes WHERE cnpj_cpf_cli = :pCpfCnpj "
                          "OR nome_cli LIKE :pCli ORDER BY nome_cli LIMIT 500",
                          {{":pCpfCnpj", texto.trimmed()}, {":pCli", Like::comeca(texto.trimmed())}});
    while (q.next())
        r << Cliente{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()};
    return r;
}

}  // namespace RelatoriosReceber
