/*
 * Lists the sellers and their commission payments, takes a new payment and builds the printed
 * receipt and payment list, reading the database afresh on each call. What a seller is still owed
 * is the accumulated commission less the sum of the payments, worked out both for the totals on
 * screen and again when a payment is taken. Pagar returns the number it stored, and that number
 * together with the seller is the key Comprovante needs. Wrong input ends in a dialog and an empty
 * result, while a missing row or an unavailable numbering lock is thrown as an error.
 */
#include "finance/Comissoes.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Like.h"
#include "db/Database.h"
#include "printing/Formatos.h"

#include <QDateTime>
#include <QImage>
#include <QSqlQuery>

using namespace Impressao;

namespace {

QString reais(Money m)
{
    return Formatos::dinheiro(m.toDb(2));
}

// Commission payments of the whole shop are numbered one at a time.
const char* kTrava = "balcora.pagamento_comissao";

}  // namespace

Comissoes::Comissoes(Database& db, Dialogs& dialogs, const Clock& clock) : db_(db), dialogs_(dialogs), clock_(clock) {}

// For example, sales of 1.250,00 at 3 % accumulate 37,50.
Money Comissoes::acumulada(Money totalVendas, Money percentual)
{
    return totalVendas.percentual(percentual);
}

QList<Comissoes::Vendedor> Comissoes::vendedores(const QString& texto)
{
    QList<Vendedor> r;
    QSqlQuery q = db_.exec("SELECT cod_vendedor, nome_vendedor, valor_total_vendas, percents_comissao, valor_comissao_acumulada "
                           "FROM tab_comissao WHERE nome_vendedor LIKE :pPesq ORDER BY cod_vendedor",
                           {{":pPesq", Like::contem(texto.trimmed())}});
    // Columns are read by position into an aggregate, so the SELECT list must keep the order of
    // Vendedor's members.
    while (q.next())
        r << Vendedor{q.value(0).toInt(), q.value(1).toString(), Money::fromDb(q.value(2)), Money::fromDb(q.value(3)),
                      Money::fromDb(q.value(4))};
    return r;
}

QList<Comissoes::Pagamento> Comissoes::pagamentos(int vendedor)
{
    QList<Pagamento> r;
    // The LEFT JOIN keeps payments whose seller is gone from tab_comissao; they are listed with an
    // empty name. The two printouts use an inner join instead and leave such payments out.
    QSqlQuery q = db_.exec("SELECT p.numero_pagamento, p.id_comissao_paga, c.nome_vendedor, p.valor_comissao_paga, "
                           "p.comissao_restante, p.data_comissao_paga FROM tab_comissoes_pagas p "
                           "LEFT JOIN tab_comissao c ON c.cod_vendedor = p.id_comissao_paga "
                           "WHERE p.id_comissao_paga = :pIDcomissaoPaga ORDER BY p.numero_pagamento",
                           {{":pIDcomissaoPaga", vendedor}});
    while (q.next())
        r << Pagamento{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString(), Money::fromDb(q.value(3)),
                       Money::fromDb(q.value(4)), q.value(5).toDate()};
    return r;
}

Comissoes::Totais Comissoes::totais(int vendedor)
{
    // Both deletes work on the whole table, not just on this seller, so merely asking for one
    // seller's totals writes to the database.
    db_.exec("delete from tab_comissoes_pagas where id_comissao_paga = 0");
    db_.exec("delete from tab_comissoes_pagas where data_comissao_paga is null");
    Totais t;
    // With the undated rows just removed, this sum needs no date filter. Pagar does no such
    // clearing and filters them out itself, so both arrive at the same amount paid.
    t.pago = Money::fromDb(db_.scalar("SELECT COALESCE(SUM(valor_comissao_paga), 0) FROM tab_comissoes_pagas "
                                      "WHERE id_comissao_paga = :pIDcomissaoPaga",
                                      {{":pIDcomissaoPaga", vendedor}}));
    const Money acumulada = Money::fromDb(db_.scalar(
        "SELECT valor_comissao_acumulada FROM tab_comissao WHERE cod_vendedor = :pCod", {{":pCod", vendedor}}));
    t.restante = acumulada - t.pago;
    return t;
}

// Checks the text, takes the numbering lock, then inside one transaction works out what is owed
// and either inserts the payment or notes a refusal. The screen's totals are not relied on, since
// another computer may have paid the seller since they were shown.
std::optional<int> Comissoes::Pagar(int vendedor, const QString& texto)
{
    // "1.234,56" is typed with the thousands dot.
    const QString limpo = QString(texto).remove('.').trimmed();
    const auto valor = Money::parse(limpo);
    // The tests run left to right, so the amount is read only once it is known to exist. Rounding
    // comes before the comparison with zero: 0,004 rounds to 0,00 and is refused rather than
    // stored as an empty payment.
    if (limpo.isEmpty() || !valor || valor->roundedCents().units() <= 0 || !valor->cabe(Money::DigitosDinheiro)) {
        dialogs_.info("O valor em \"Digite o Valor\" não é válido: digite um valor maior que zero, como 50,00");
        return std::nullopt;
    }
    const Money v = valor->roundedCents();
    // GET_LOCK waits up to 10 seconds and answers 1 when granted, 0 on timeout and NULL on error;
    // toInt makes 0 of the NULL, so both failures throw. The lock belongs to the connection, not
    // to the transaction, so neither commit nor rollback frees it and each way out below has to
    // release it.
    if (db_.scalar("SELECT GET_LOCK(:pTrava, 10)", {{":pTrava", kTrava}}).toInt() != 1)
        throw DbError("Não foi possível reservar o número do pagamento; tente de novo");
    // A refusal is only recorded inside the block and shown after the lock is released; a dialog
    // opened in there would keep other computers waiting until the user closed it.
    QString recusa;
    int numero = 0;
    try {
        // Declared inside the try block so that it is destroyed, and an uncommitted transaction
        // ended, before either RELEASE_LOCK runs.
        Transaction t(db_);
        // FOR UPDATE holds the accumulated commission still until the end of the transaction, so a
        // sale being confirmed or deleted meanwhile cannot change the amount this payment is
        // checked against.
        QSqlQuery c = db_.exec("SELECT valor_comissao_acumulada FROM tab_comissao WHERE cod_vendedor = :pCod FOR UPDATE",
                               {{":pCod", vendedor}});
        if (!c.next())
            throw BalcoraError("Este vendedor não está mais cadastrado");
        const Money pago = Money::fromDb(db_.scalar("SELECT COALESCE(SUM(valor_comissao_paga), 0) FROM tab_comissoes_pagas "
                                                    "WHERE id_comissao_paga = :pID AND data_comissao_paga IS NOT NULL",
                                                    {{":pID", vendedor}}));
        // With 500,00 accumulated and 300,00 paid, 200,00 is left: paying 200,00 is accepted and
        // leaves 0,00, while 200,01 is refused.
        const Money restante = Money::fromDb(c.value(0)) - pago;
        if (restante.units() <= 0)
            recusa = "Não existe comissões a ser pagas para este Vendedor";
        else if (v > restante)
            recusa = "O valor digitado não pode ser maior que o valor restante";
        if (recusa.isEmpty()) {
            // The highest number of all sellers plus one, or 1 on an empty table. The row lock
            // above covers one seller only, so it is the named lock that keeps payments to two
            // different sellers from reading the same maximum.
            numero = db_.scalar("SELECT COALESCE(MAX(numero_pagamento), 0) + 1 FROM tab_comissoes_pagas").toInt();
            // comissao_restante is a snapshot of what was left right after this payment, kept for
            // the payment list; the amounts owed are not computed from it.
            db_.exec("INSERT INTO tab_comissoes_pagas (id_comissao_paga, valor_comissao_paga, data_comissao_paga, "
                     "comissao_restante, numero_pagamento) VALUES (:IdComissao, :ValorComissaoPaga, :DataComissaoPaga, "
                     ":ComissaoRestante, :numero_pagamento)",
                     {{":IdComissao", vendedor},
                      {":ValorComissaoPaga", v.toDb(2)},
                      {":DataComissaoPaga", clock_.today()},
                      {":ComissaoRestante", (restante - v).toDb(2)},
                      {":numero_pagamento", numero}});
            // Must come before the lock is released: the next computer has to find this row when
            // it looks for the highest number.
            t.commit();
        }
    } catch (...) {
        // The name is written into the statement from the same constant that GET_LOCK was given;
        // with a different name the lock would stay held by this connection.
        db_.tryExec(QString("SELECT RELEASE_LOCK('%1')").arg(kTrava));
        throw;
    }
    db_.tryExec(QString("SELECT RELEASE_LOCK('%1')").arg(kTrava));
    if (!recusa.isEmpty()) {
        dialogs_.info(recusa);
        return std::nullopt;
    }
    return numero;
}

// Number and seller must both match, so a number that belongs to another seller gives the error
// instead of that seller's receipt.
Relatorio Comissoes::Comprovante(int vendedor, int numeroPagamento)
{
    QSqlQuery q = db_.exec("SELECT c.nome_vendedor, p.data_comissao_paga, p.valor_comissao_paga FROM tab_comissoes_pagas p "
                           "JOIN tab_comissao c ON c.cod_vendedor = p.id_comissao_paga "
                           "WHERE p.numero_pagamento = :pnumero_pagamento AND p.id_comissao_paga = :pIDcomissaoPaga",
                           {{":pnumero_pagamento", numeroPagamento}, {":pIDcomissaoPaga", vendedor}});
    if (!q.next())
        throw BalcoraError("Não existe comprovante a ser impresso");
    Relatorio r(Papel::A4);
    QSqlQuery e = db_.exec("SELECT nome, Endereco, numero_emit, bairro, cnpj_cpf, telefone, logotipo FROM tab_emitente LIMIT 1");
    // Without an issuer row the receipt is still printed, only without the shop's heading.
    if (e.next()) {
        // fromData gives a null image for empty or unreadable bytes, and the heading then starts
        // with the name.
        const QImage logo = QImage::fromData(e.value(6).toByteArray());
        if (!logo.isNull())
            r.titulo.imagem(logo, 35);
        r.titulo.texto(e.value(0).toString(), Estilo{12, true, Qt::AlignHCenter});
        r.titulo.texto(QString("%1, Nº %2 - %3").arg(e.value(1).toString(), e.value(2).toString(), e.value(3).toString()),
                       Estilo{9, false, Qt::AlignHCenter});
        r.titulo.texto(QString("CNPJ: %1    Telefone: %2").arg(e.value(4).toString(), e.value(5).toString()),
                       Estilo{9, false, Qt::AlignHCenter});
    }
    r.titulo.linha();
    r.titulo.texto("Comprovante de pagamento de comissão", Estilo{13, true, Qt::AlignHCenter});
    r.titulo.espaco(4);
    const Estilo campo{11};
    r.detalhe.colunas({{"Vendedor", 0.3}, {q.value(0).toString(), 0.7}}, campo);
    r.detalhe.colunas({{"Data do Pagamento", 0.3}, {q.value(1).toDate().toString("dd/MM/yyyy"), 0.7}}, campo);
    r.detalhe.colunas({{"Valor Pago R$", 0.3}, {reais(Money::fromDb(q.value(2))), 0.7}}, Estilo{11, true});
    r.detalhe.colunas({{"Pagamento Nº", 0.3}, {QString::number(numeroPagamento), 0.7}}, campo);
    r.sumario.espaco(25);
    r.sumario.texto("_____________________________________________", Estilo{10, false, Qt::AlignHCenter});
    r.sumario.texto(q.value(0).toString(), Estilo{10, false, Qt::AlignHCenter});
    return r;
}

Relatorio Comissoes::RelatorioPagamentos(int vendedor, std::optional<std::pair<QDate, QDate>> periodo)
{
    QString sql = "SELECT c.nome_vendedor, p.data_comissao_paga, p.valor_comissao_paga FROM tab_comissoes_pagas p "
                  "JOIN tab_comissao c ON c.cod_vendedor = p.id_comissao_paga WHERE p.id_comissao_paga = :pIDcomissaoPaga";
    QVariantMap params{{":pIDcomissaoPaga", vendedor}};
    // The condition and its two parameters are added together, so the statement never has a
    // placeholder without a value. BETWEEN includes both ends: the same date twice selects that
    // single day.
    if (periodo) {
        sql += " AND p.data_comissao_paga BETWEEN :pDataIni AND :pDataFim";
        params[":pDataIni"] = periodo->first;
        params[":pDataFim"] = periodo->second;
    }
    QSqlQuery q = db_.exec(sql + " ORDER BY p.data_comissao_paga, p.numero_pagamento", params);
    // This call already moves to the first row, which serves twice: its seller's name goes into
    // the title and its payment into the first line of the list.
    if (!q.next())
        throw BalcoraError(periodo ? "Não foram encontrados comissões pagas" : "Não existe comprovante a ser impresso");
    Relatorio r(Papel::A4);
    r.titulo.texto(db_.scalar("SELECT nome FROM tab_emitente LIMIT 1").toString(), Estilo{12, true, Qt::AlignHCenter});
    r.titulo.texto("RELATÓRIO DE TODAS COMISSÕES PAGAS PARA ESTE VENDEDOR", Estilo{11, true, Qt::AlignHCenter});
    if (periodo)
        r.titulo.texto(QString("Período: %1 a %2").arg(periodo->first.toString("dd/MM/yyyy"), periodo->second.toString("dd/MM/yyyy")),
                       Estilo{9, false, Qt::AlignHCenter});
    r.titulo.texto("Vendedor: " + q.value(0).toString(), Estilo{10, true});
    r.titulo.linha();
    r.cabecalhoPagina.colunas({{"Data dos Pagamentos", 0.5}, {"Valores Pagos", 0.5, Qt::AlignRight}}, Estilo{9, true});
    r.cabecalhoPagina.linha();
    Money total;
    // The loop body has to run before next(); a plain while (q.next()) would skip the first
    // payment and leave it out of the total.
    do {
        const Money v = Money::fromDb(q.value(2));
        total += v;
        r.detalhe.colunas({{q.value(1).toDate().toString("dd/MM/yyyy"), 0.5}, {reais(v), 0.5, Qt::AlignRight}}, Estilo{9});
    } while (q.next());
    r.sumario.linha();
    r.sumario.colunas({{"Total:", 0.5}, {"R$ " + reais(total), 0.5, Qt::AlignRight}}, Estilo{10, true});
    r.rodapePagina.colunas({{"Emitido em " + QDateTime::currentDateTime().toString("dd/MM/yyyy hh:mm"), 0.5},
                            {"Página {pagina} de {paginas}", 0.5, Qt::AlignRight}},
                           Estilo{7});
    return r;
}
