/*
 * Lists the sales of a period, sums them by payment method and lays out that summary for printing.
 * Continuar checks the dates, then builds the listing's query along with its count and total.
 * FormasPagamento sums the payment columns under the same kPeriodo condition, and RelatorioFormas
 * turns those sums into a page without touching the database.
 */
#include "reports/RelatorioVendas.h"

#include "common/Dialogs.h"
#include "db/Database.h"
#include "printing/Formatos.h"
#include "reports/Impressos.h"

namespace {

// Both end dates are included. All three cancellation flags must be 0: a sale with one flag at 1
// is left out, and so is one with a NULL flag, since NULL = 0 is not true in SQL.
constexpr const char* kPeriodo =
    "emissao BETWEEN :pDataIni AND :pDataFin AND NFecancelado = 0 AND NFCecancelado = 0 AND Cfecancelado = 0";

}  // namespace

RelatorioVendas::RelatorioVendas(Database& db, Dialogs& dialogs) : db_(db), dialogs_(dialogs)
{
}

QStringList RelatorioVendas::Usuarios()
{
    QStringList r;
    QSqlQuery q = db_.exec("SELECT nome_usuario FROM tab_usuario ORDER BY nome_usuario");
    while (q.next())
        r << q.value(0).toString();
    return r;
}

std::optional<ListagemVendas::Lista> RelatorioVendas::Continuar(const QDate& ini, const QDate& fin, const QString& usuario)
{
    if (!ini.isValid() || !fin.isValid()) {
        dialogs_.info("Informe as datas para pesquisa");
        return std::nullopt;
    }
    // Equal dates pass and select a single day.
    if (ini > fin) {
        dialogs_.info("A data inicial não pode ser maior que a data final");
        return std::nullopt;
    }
    ListagemVendas::Lista l;
    l.consulta.chave = "numero";
    l.consulta.campos = ListagemVendas::camposGrade();
    l.consulta.origem = "tab_nfce";
    l.consulta.filtro = kPeriodo;
    l.consulta.params = {{":pDataIni", ini}, {":pDataFin", fin}};
    // The name is bound as a parameter and compared whole. The added condition narrows the listing
    // but not FormasPagamento, which covers every seller.
    if (!usuario.isEmpty()) {
        l.consulta.filtro += " AND nome_usuario = :pUsuario";
        l.consulta.params.insert(":pUsuario", usuario);
    }
    // Count and total come from one pass over the listing's own filter. SUM over no rows is NULL,
    // hence the COALESCE. The values are read without next(), so agrega has to return the query
    // standing on its row.
    QSqlQuery q = l.consulta.agrega(db_, "COUNT(*), COALESCE(SUM(total_com_desconto), 0)");
    l.linhas = q.value(0).toInt();
    l.total_geral = Money::fromDb(q.value(1));
    if (l.linhas == 0) {
        dialogs_.info("Nenhuma venda encontrada");
        return std::nullopt;
    }
    return l;
}

QString RelatorioVendas::textoTotal(Money total)
{
    return "Valor total das vendas " + Impressos::moeda(total);
}

RelatorioVendas::Formas RelatorioVendas::FormasPagamento(const QDate& ini, const QDate& fin)
{
    // Cash is net of change: 50.00 received with 7.50 returned adds 42.50. The inner COALESCE
    // matters because a NULL troco would make the whole difference NULL and drop that sale's cash
    // from the sum. The other columns need just the outer one, for a period without sales.
    QSqlQuery q = db_.exec(QString("SELECT COALESCE(SUM(COALESCE(dinheiro, 0) - COALESCE(troco, 0)), 0), "
                                   "COALESCE(SUM(cartao_debito), 0), COALESCE(SUM(cartao_credito), 0), COALESCE(SUM(cheque), 0), "
                                   "COALESCE(SUM(Pix), 0), COALESCE(SUM(outros), 0) FROM tab_nfce WHERE ") +
                               kPeriodo,
                           {{":pDataIni", ini}, {":pDataFin", fin}});
    Formas f;
    if (q.next()) {
        // Read by position, in the order of the SELECT above.
        f.dinheiro = Money::fromDb(q.value(0));
        f.cartao_debito = Money::fromDb(q.value(1));
        f.cartao_credito = Money::fromDb(q.value(2));
        f.cheque = Money::fromDb(q.value(3));
        f.Pix = Money::fromDb(q.value(4));
        f.prazo = Money::fromDb(q.value(5));
    }
    return f;
}

Impressao::Relatorio RelatorioVendas::RelatorioFormas(const Formas& f, const QDate& ini, const QDate& fin)
{
    using namespace Impressao;
    Relatorio r = Impressos::a4();
    r.titulo.texto("Valores das Vendas", Impressos::kTitulo)
        .texto("E Formas de Pagamento", Impressos::kTitulo)
        .texto("No Periodo de " + ini.toString("dd/MM/yyyy") + " a " + fin.toString("dd/MM/yyyy"),
               Estilo{10, true, Qt::AlignHCenter})
        .espaco(4);
    // The labels carry accents as UTF-8 bytes, hence fromUtf8.
    const auto linha = [&](const char* nome, Money v) {
        r.detalhe.colunas({{QString::fromUtf8(nome), 0.5}, {Formatos::numero(v.toDb(4), 2, true), 0.3, Qt::AlignRight}},
                          Estilo{10, true});
    };
    linha("DINHEIRO R$", f.dinheiro);
    linha("CARTÃO DE DÉBITO R$", f.cartao_debito);
    linha("CARTÃO DE CRÉDITO R$", f.cartao_credito);
    linha("CHEQUE R$", f.cheque);
    linha("PIX R$", f.Pix);
    linha("PRAZO R$", f.prazo);
    return r;
}
