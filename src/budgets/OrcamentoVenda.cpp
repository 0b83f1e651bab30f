/*
 * Turns an open budget into the items of a sale being entered. The budget is first claimed for the
 * sale by writing its number in tab_nfce under a lock, and its lines are read into memory; the
 * lines are then inserted and the stock lowered in batches. The work is split so that each
 * transaction here is committed before a dialog can open, which keeps other tills from waiting on
 * somebody's answer. marcaVendido is a separate step that closes the budget through the number
 * left in the sale.
 */
#include "budgets/OrcamentoVenda.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Money.h"
#include "db/Database.h"
#include "sales/Venda.h"

#include <QHash>
#include <algorithm>
#include <QList>
#include <QSqlQuery>

namespace OrcamentoVenda {

namespace {

const char* const kNaoEncontrado = "Orçamento não encontrado";
const char* const kEmAndamento = "Este orçamento já está em uma venda em andamento";
// A stored budget not yet sold (venda NULL in older rows counts as not sold).
const char* const kAberto = "tipopedido = 'Orçamento' AND COALESCE(venda, 0) = 0";

// Another sale still being entered that holds the budget.
const char* const kOutraVenda = "SELECT 1 FROM tab_nfce WHERE numero_orcamento = :pNum AND COALESCE(tipopedido, '') = '' "
                                "AND numero <> :pVenda";

// A budget line held in memory after the reading transaction ends. The prices stay as the database
// gave them, so the sale receives the budget's own figures and nothing is multiplied again.
struct Linha {
    QString codigo, descricao;
    QVariant valorUn, valorTotal;
    Quantidade qtd;
    bool produto = false;  // registered: it moves stock
    Quantidade estoque, minimo;
};

}  // namespace

// Blanks around the number are accepted, so " 15 " gives 15, while an empty text, 12a, 0 and -3
// give no number.
std::optional<int> numeroDigitado(const QString& texto)
{
    bool ok = false;
    const int n = texto.trimmed().toInt(&ok);
    if (!ok || n <= 0)
        return std::nullopt;
    return n;
}

// A quick check without locks or messages, so its answer can be out of date a moment later;
// Produtos_Orcamento tests both conditions again under lock. The sale given in numeroVenda does
// not count as another holder.
Resultado confere(Database& db, int numeroOrcamento, int numeroVenda)
{
    if (!db.hasRow(QString("SELECT 1 FROM tab_orcamento WHERE numero = :pNum AND %1").arg(kAberto), {{":pNum", numeroOrcamento}}))
        return Resultado::NaoEncontrado;
    if (db.hasRow(kOutraVenda, {{":pNum", numeroOrcamento}, {":pVenda", numeroVenda}}))
        return Resultado::EmAndamento;
    return Resultado::Lido;
}

// The sale must already have a number, otherwise this throws before touching the database. A
// refusal shows its message and leaves the sale unclaimed; a budget without usable lines still
// ends as Lido.
Resultado Produtos_Orcamento(Database& db, Venda& venda, int numeroOrcamento)
{
    const int numeroVenda = venda.numero();
    if (numeroVenda == 0)
        throw BalcoraError("Não tem venda iniciada");
    Dialogs& dialogs = venda.dialogs();

    QList<Linha> linhas;
    {
        Transaction t(db);
        // The lock on the budget row makes two tills take turns: the second waits here until the
        // first has committed its claim, and then finds it in the next check.
        QSqlQuery o = db.exec(QString("SELECT codigo_cliente, nome_cliente FROM tab_orcamento WHERE numero = :pNum AND %1 "
                                      "FOR UPDATE")
                                  .arg(kAberto),
                              {{":pNum", numeroOrcamento}});
        if (!o.next()) {
            // Ends the transaction before the message box, so the lock is not held while the
            // dialog is open.
            t.commit();
            dialogs.message(kNaoEncontrado);
            return Resultado::NaoEncontrado;
        }
        // A locking read: it sees the claim another till committed while this one waited.
        if (db.hasRow(QString(kOutraVenda) + " LOCK IN SHARE MODE", {{":pNum", numeroOrcamento}, {":pVenda", numeroVenda}})) {
            t.commit();
            dialogs.message(kEmAndamento);
            return Resultado::EmAndamento;
        }
        const int cliente = o.value(0).toInt();
        // The customer is copied only when still in the register. Otherwise the sale keeps the
        // customer columns it has and takes just the budget number.
        const bool registrado =
            cliente > 0 && db.hasRow("SELECT 1 FROM tab_clientes WHERE codigo_cli = :pCli", {{":pCli", cliente}});
        if (registrado)
            db.exec("UPDATE tab_nfce SET numero_orcamento = :pNum, codigo_cliente = :pCli, nome_cliente = :pNome "
                    "WHERE numero = :pVenda",
                    {{":pNum", numeroOrcamento}, {":pCli", cliente}, {":pNome", o.value(1)}, {":pVenda", numeroVenda}});
        else
            db.exec("UPDATE tab_nfce SET numero_orcamento = :pNum WHERE numero = :pVenda",
                    {{":pNum", numeroOrcamento}, {":pVenda", numeroVenda}});

        // The left join keeps lines whose product is no longer registered; the IS NOT NULL column
        // marks them so that they are sold without touching stock. The order by id keeps the order
        // in which they were entered.
        QSqlQuery q = db.exec("SELECT i.codigo_produto, i.descricao_produto, i.valor_un, i.qtd, i.valor_total, "
                              "p.codigo_produto IS NOT NULL, p.estoque, p.estoque_minimo "
                              "FROM tab_itens_orcamento i LEFT JOIN tab_produtos p ON p.codigo_produto = i.codigo_produto "
                              "WHERE i.numero_nota = :pNum ORDER BY i.numero_nota_id",
                              {{":pNum", numeroOrcamento}});
        while (q.next()) {
            Linha l;
            l.codigo = q.value(0).toString();
            l.descricao = q.value(1).toString();
            l.valorUn = q.value(2).isNull() ? QVariant(QStringLiteral("0")) : q.value(2);
            l.qtd = Quantidade::fromDb(q.value(3));
            l.valorTotal = q.value(4).isNull() ? QVariant(QStringLiteral("0")) : q.value(4);
            l.produto = q.value(5).toInt() != 0;
            l.estoque = Quantidade::fromDb(q.value(6));
            l.minimo = Quantidade::fromDb(q.value(7));
            // Lines with a zero, negative or NULL quantity are not carried into the sale.
            if (l.qtd > Quantidade())
                linhas.append(l);
        }
        t.commit();
    }

    // The stock each product would have as the lines go in, to know which line asks a question.
    QHash<QString, Quantidade> estoque;
    for (const Linha& l : linhas)
        if (l.produto && !estoque.contains(l.codigo))
            estoque.insert(l.codigo, l.estoque);

    // Points into linhas, which must not change from here on or the pointers would dangle.
    QList<const Linha*> pendentes;
    // Writes the waiting lines and takes their stock in one transaction. Quantities are added up
    // per product first, so lines of 2 and 3 of the same code become one UPDATE of 5. The list is
    // emptied after the commit, so a later call does not insert the same lines twice.
    const auto grava = [&] {
        if (pendentes.isEmpty())
            return;
        Transaction t(db);
        QHash<QString, Quantidade> tirar;
        QStringList ordem;
        for (const Linha* l : pendentes) {
            db.exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) "
                    "VALUES (:pNota, :pCod, :pDesc, :pUn, :pQtd, :pTotal)",
                    {{":pNota", numeroVenda},
                     {":pCod", l->codigo},
                     {":pDesc", l->descricao},
                     {":pUn", l->valorUn},
                     {":pQtd", l->qtd.toDb()},
                     {":pTotal", l->valorTotal}});
            if (l->produto) {
                if (!tirar.contains(l->codigo))
                    ordem << l->codigo;
                tirar[l->codigo] += l->qtd;
            }
        }
        // In the same order on every till, so two sales of the same products never deadlock.
        std::sort(ordem.begin(), ordem.end());
        for (const QString& c : ordem)
            db.exec("UPDATE tab_produtos SET estoque = COALESCE(estoque, 0) - :pQtd WHERE codigo_produto = :pProduto",
                    {{":pQtd", tirar.value(c).toDb()}, {":pProduto", c}});
        t.commit();
        pendentes.clear();
    };

    for (const Linha& l : linhas) {
        if (l.produto) {
            const Quantidade e = estoque.value(l.codigo);
            // Tests the stock before this line is taken. With a stock of 10 and a minimum of 5,
            // lines of 4 and 3 pass without a question (10, then 6), and a third line finds 3 and
            // asks.
            if (e <= Quantidade() || !(l.minimo < e)) {
                // The question is asked on the stock as stored, with every earlier line taken.
                grava();
                if (!venda.ControlaEstoque(l.codigo)) {
                    // The product left the sale and its stock came back.
                    estoque[l.codigo] = Quantidade::fromDb(db.scalar(
                        "SELECT estoque FROM tab_produtos WHERE codigo_produto = :pCod", {{":pCod", l.codigo}}));
                    // Skips both the subtraction and the append, so the refused line is not sold
                    // while the following ones are still handled.
                    continue;
                }
            }
            // Keeps the running figure in step with lines not yet written, so a repeated product
            // is judged on what is left.
            estoque[l.codigo] -= l.qtd;
        }
        pendentes.append(&l);
    }
    // Stores the lines gathered since the last question; the sale is totalled after this because
    // the total needs all of them.
    grava();
    venda.TotalizaCupom();
    return Resultado::Lido;
}

// Opens a new sale for the budget and cancels it again when the copy is refused or fails, so no
// empty or half-filled sale is left open. It needs a Venda with no sale in progress.
Resultado IniciaVendaDoOrcamento(Database& db, Venda& venda, int numeroOrcamento)
{
    if (venda.numero() != 0)
        throw BalcoraError("Existe uma venda em andamento");
    venda.IniciaCupomNFCe();
    Resultado r = Resultado::NaoEncontrado;
    try {
        r = Produtos_Orcamento(db, venda, numeroOrcamento);
    } catch (const BalcoraError&) {
        // What was copied goes back with the sale, as F8 would do it.
        venda.CancelaVenda();
        // The failure still reaches the caller, after the sale has been cancelled.
        throw;
    }
    if (r != Resultado::Lido)
        venda.CancelaVenda();
    return r;
}

// The budget is found through the number the sale holds, so a sale that came from no budget
// matches no row and nothing changes. Running it twice leaves the same result.
const char* const kMarcaVendido =
    "UPDATE tab_orcamento o JOIN tab_nfce n ON n.numero_orcamento = o.numero SET o.venda = 1 WHERE n.numero = :pVenda";

// Once venda is 1 the budget no longer passes the kAberto test, so it cannot be copied into
// another sale.
void marcaVendido(Database& db, int numeroVenda)
{
    Transaction t(db, Transaction::JuntaSeAberta);
    db.exec(kMarcaVendido, {{":pVenda", numeroVenda}});
    t.commit();
}

}  // namespace OrcamentoVenda
