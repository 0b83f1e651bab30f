/*
 * Deletes a stored sale and reverses its effects on commission, stock and instalments. The refusal
 * checks run twice: once without locks before the operator is asked, and again inside the
 * transaction with the rows locked. After the second pass, the commission is corrected from the
 * header's values, stock is returned, and the sale's rows are removed. Messages are shown outside
 * the transaction.
 */
#include "sales/ExclusaoVenda.h"

#include "common/Dialogs.h"
#include "common/Money.h"
#include "db/Database.h"
#include "sales/Venda.h"

#include <QSqlQuery>

ExclusaoVenda::ExclusaoVenda(Database& db, AppContext& ctx, Dialogs& dialogs, const Clock& clock)
    : db_(db), ctx_(ctx), dialogs_(dialogs), clock_(clock)
{
}

QString ExclusaoVenda::Pergunta(const QString& prazo, const QString& fiado)
{
    // Both columns must agree before the receivables warning is used: "prazo" with "fiado" words
    // it as "fiado", while "prazo" with an empty second value gets the plain question.
    if (prazo == QLatin1String("prazo") && (fiado == QLatin1String("prazo") || fiado == QLatin1String("fiado")))
        return QString("Esta venda consta um lançamento no contas a receber pois é uma venda %1, se apagar esta venda ira "
                       "apagar do contas a receber, deseja realmente apagar esta venda e voltar o estoque dos produtos ?")
            .arg(fiado == QLatin1String("prazo") ? "a prazo" : "fiado");
    return "Deseja apagar a venda e voltar o estoque dos produtos ?";
}

QString ExclusaoVenda::Impedimento(int numero, bool bloqueia)
{
    // With bloqueia the row stays locked until the transaction ends, so that mode is meant for a
    // caller that has one open. NULL document columns are read as 0 or blank, meaning no document.
    QSqlQuery q = db_.exec(QString("SELECT tipopedido, COALESCE(numeroNFe, 0), COALESCE(numeroNFCe, 0), COALESCE(numeroCfe, 0), "
                                   "COALESCE(TRIM(arquivo_trasmitido), '') FROM tab_nfce WHERE numero = :pNumero") +
                               (bloqueia ? " FOR UPDATE" : ""),
                           {{":pNumero", numero}});
    if (!q.next())
        return kNaoEncontrada;
    if (q.value(1).toInt() != 0 || q.value(2).toInt() != 0 || q.value(3).toInt() != 0 || !q.value(4).toString().isEmpty())
        return kDocumentoFiscal;
    // Sent to the SAT without a known answer: the device may hold its coupon.
    if (db_.hasRow("SELECT 1 FROM tab_sat_sessao WHERE venda = :pNumero AND pendente = 1", {{":pNumero", numero}}))
        return kDocumentoFiscal;
    // A NULL or blank tipopedido marks a sale still being entered.
    if (q.value(0).toString().trimmed().isEmpty())
        return kEmLancamento;
    // One sign of payment is enough, so a partly received instalment blocks the deletion even if
    // its status is not 'SIM'.
    if (db_.hasRow(QString("SELECT 1 FROM tab_parcelas_prontas WHERE numero = :pNumero AND (parcela_status = 'SIM' OR "
                           "COALESCE(recebido, 0) > 0 OR data_parcela_paga IS NOT NULL) LIMIT 1") +
                       (bloqueia ? " FOR UPDATE" : ""),
                   {{":pNumero", numero}}))
        return kParcelasRecebidas;
    return {};
}

ExclusaoVenda::Resultado ExclusaoVenda::Apagar(int numero)
{
    if (const QString impedimento = Impedimento(numero); !impedimento.isEmpty()) {
        dialogs_.info(impedimento);
        return Resultado::Recusada;
    }
    QSqlQuery v = db_.exec("SELECT prazo, fiado FROM tab_nfce WHERE numero = :pNumero", {{":pNumero", numero}});
    v.next();
    if (!dialogs_.askYesNo(Pergunta(v.value(0).toString(), v.value(1).toString()), "Aviso!"))
        return Resultado::NaoConfirmada;

    // Opened only after the answer, so no row stays locked while the operator decides.
    Transaction tx(db_);
    // Read again under a lock: a fiscal number, a receipt or a till may have come in meanwhile.
    if (const QString impedimento = Impedimento(numero, true); !impedimento.isEmpty()) {
        // Nothing has been written yet; ending the transaction here frees the locks before the
        // dialog waits.
        tx.commit();
        dialogs_.info(impedimento);
        return Resultado::Recusada;
    }
    QSqlQuery s = db_.exec("SELECT cod_usuario, COALESCE(valor_total_nota, 0) - COALESCE(total_desconto, 0) FROM tab_nfce "
                           "WHERE numero = :pNumero",
                           {{":pNumero", numero}});
    s.next();
    // The commission of the seller the sale was credited to, by the confirmation's formula.
    if (!s.value(0).isNull()) {
        QSqlQuery c = db_.exec("SELECT valor_total_vendas, percents_comissao FROM tab_comissao WHERE cod_vendedor = :pCodVendedor "
                               "FOR UPDATE",
                               {{":pCodVendedor", s.value(0)}});
        if (c.next()) {
            const Money total = Money::fromDb(c.value(0)) - Money::fromDb(s.value(1));
            // Recomputed from the whole remaining total, not reduced by a share: 1000.00 less a
            // sale of 200.00 at 5% leaves 800.00 and 40.00.
            const Money acumulada = total.percentual(Money::fromDb(c.value(1)));
            db_.exec("UPDATE tab_comissao SET valor_comissao_acumulada = :pAcumulada, valor_total_vendas = :pTotal "
                     "WHERE cod_vendedor = :pCodVendedor",
                     {{":pAcumulada", acumulada.toDb(2)}, {":pTotal", total.toDb(2)}, {":pCodVendedor", s.value(0)}});
        }
    }
    // It receives only the sale number, so it runs before the item rows and header are deleted.
    Venda(db_, ctx_, dialogs_, clock_).VoltaEstoque(numero);
    db_.exec("DELETE FROM tab_parcelas_prontas WHERE numero = :pNumero", {{":pNumero", numero}});
    db_.exec("DELETE FROM tab_itens_nfce WHERE numero_nota = :pNumero", {{":pNumero", numero}});
    db_.exec("DELETE FROM tab_nfce WHERE numero = :pNumero", {{":pNumero", numero}});
    tx.commit();
    dialogs_.info("Venda apagada com sucesso");
    return Resultado::Apagada;
}
