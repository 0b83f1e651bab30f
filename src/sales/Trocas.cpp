/*
 * Keeps returned goods as rows that are first pending and later confirmed, and derives a sale's
 * credit from them. Adding only writes a pending row; stock moves when the rows are confirmed, and
 * moves back if the sale is undone. Pending rows are filtered by computer, whereas confirmed ones
 * are found by sale number alone, so the static functions need no dialog or session.
 */
#include "sales/Trocas.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "db/Database.h"
#include "session/AppContext.h"

#include <QSqlQuery>

Trocas::Trocas(Database& db, AppContext& ctx, Dialogs& dialogs, int venda)
    : db_(db), ctx_(ctx), dialogs_(dialogs), venda_(venda)
{
}

void Trocas::abre()
{
    // Not limited to the current sale: pending rows this computer left under any sale number are
    // removed, unlike descarta, which clears just this sale's.
    db_.exec("DELETE FROM tab_trocas WHERE nome_pc = :pPc AND COALESCE(confirmada, 0) = 0", {{":pPc", ctx_.NOME_PC}});
}

bool Trocas::adiciona(const QString& codigo, const QString& qtdTexto)
{
    if (venda_ == 0)
        throw BalcoraError("Inicie uma venda para fazer a troca");
    // Quantities count in thousandths, so a remainder of ten reveals a third decimal place: 1,25
    // is 1250 and passes, 1,255 is 1255 and is refused.
    const auto qtd = Quantidade::parse(qtdTexto);
    // Two places at most, as tab_trocas keeps them.
    if (!qtd || qtd->milesimos() <= 0 || qtd->milesimos() % 10 != 0 || !qtd->cabe(8)) {
        dialogs_.info("A QTD deve ser um número maior que zero, com no máximo duas casas decimais");
        return false;
    }
    QSqlQuery p = db_.exec("SELECT codigo_produto, descricao, preco FROM tab_produtos WHERE codigo_produto = :pProduto",
                           {{":pProduto", codigo.trimmed()}});
    if (codigo.trimmed().isEmpty() || !p.next()) {
        dialogs_.info("Este Produto não está Cadastrado");
        return false;
    }
    // The line's value uses the product's current price and is stored already multiplied: 3 units
    // at 4,50 put 13,50 in prodpreco. That is why the credit sums this column without using the
    // quantity.
    const Money valor = Money::fromDb(p.value(2)).vezes(*qtd);
    if (!valor.cabe(13)) {
        dialogs_.info("O valor desta troca é grande demais");
        return false;
    }
    db_.exec("INSERT INTO tab_trocas (codproduto, prodNome, prodqtd, prodpreco, nome_pc, numero_venda, confirmada) "
             "VALUES (:pCod, :pNome, :pQtd, :pValor, :pPc, :pVenda, 0)",
             {{":pCod", p.value(0)},
              {":pNome", p.value(1)},
              {":pQtd", qtd->toDb()},
              {":pValor", valor.toDb(2)},
              {":pPc", ctx_.NOME_PC},
              {":pVenda", venda_}});
    return true;
}

void Trocas::apaga(int id)
{
    // The confirmada test protects rows whose goods are already in stock; deleting one here would
    // leave that stock without its record.
    db_.exec("DELETE FROM tab_trocas WHERE id_troca = :pId AND nome_pc = :pPc AND COALESCE(confirmada, 0) = 0",
             {{":pId", id}, {":pPc", ctx_.NOME_PC}});
}

QList<Trocas::Linha> Trocas::pendentes()
{
    QList<Linha> r;
    QSqlQuery q = db_.exec("SELECT id_troca, codproduto, prodNome, prodqtd, prodpreco FROM tab_trocas WHERE nome_pc = :pPc "
                           "AND numero_venda = :pVenda AND COALESCE(confirmada, 0) = 0 ORDER BY id_troca",
                           {{":pPc", ctx_.NOME_PC}, {":pVenda", venda_}});
    while (q.next())
        r << Linha{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), Quantidade::fromDb(q.value(3)),
                   Money::fromDb(q.value(4))};
    return r;
}

Money Trocas::credito()
{
    Money total = creditoConfirmado(db_, venda_);
    for (const Linha& l : pendentes())
        total += l.valor;
    return total;
}

bool Trocas::confirma()
{
    Transaction t(db_);
    const QList<Linha> linhas = pendentes();
    if (linhas.isEmpty())
        return false;
    // One update per line, so a product listed twice is added twice, as it should be. The rows are
    // marked confirmed in the same transaction, which keeps a second call from adding them again.
    for (const Linha& l : linhas)
        db_.exec("UPDATE tab_produtos SET estoque = COALESCE(estoque, 0) + :pQtd WHERE codigo_produto = :pCod",
                 {{":pQtd", l.qtd.toDb()}, {":pCod", l.codigo}});
    db_.exec("UPDATE tab_trocas SET confirmada = 1 WHERE nome_pc = :pPc AND numero_venda = :pVenda AND COALESCE(confirmada, 0) = 0",
             {{":pPc", ctx_.NOME_PC}, {":pVenda", venda_}});
    t.commit();
    return true;
}

void Trocas::descarta()
{
    db_.exec("DELETE FROM tab_trocas WHERE nome_pc = :pPc AND numero_venda = :pVenda AND COALESCE(confirmada, 0) = 0",
             {{":pPc", ctx_.NOME_PC}, {":pVenda", venda_}});
}

Money Trocas::creditoConfirmado(Database& db, int venda)
{
    return Money::fromDb(db.scalar("SELECT COALESCE(SUM(prodpreco), 0) FROM tab_trocas WHERE numero_venda = :pVenda "
                                   "AND confirmada = 1",
                                   {{":pVenda", venda}}));
}

void Trocas::desfaz(Database& db, int venda)
{
    // Joins the transaction of CancelaVenda when called from there, so stock and sale are undone
    // together.
    Transaction t(db, Transaction::JuntaSeAberta);
    // Quantities are summed per product first because a MySQL joined UPDATE changes each target
    // row once, however many rows match. Lines of 2 and 3 units must take out 5.
    db.exec("UPDATE tab_produtos p JOIN (SELECT codproduto, SUM(prodqtd) qtd FROM tab_trocas WHERE numero_venda = :pVenda "
            "AND confirmada = 1 GROUP BY codproduto) t ON t.codproduto = p.codigo_produto "
            "SET p.estoque = COALESCE(p.estoque, 0) - t.qtd",
            {{":pVenda", venda}});
    db.exec("DELETE FROM tab_trocas WHERE numero_venda = :pVenda", {{":pVenda", venda}});
    t.commit();
}

void Trocas::usa(Database& db, int venda)
{
    // Stock is left alone: the returned goods stay in the shop.
    db.exec("DELETE FROM tab_trocas WHERE numero_venda = :pVenda", {{":pVenda", venda}});
}
