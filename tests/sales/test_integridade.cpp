// What must hold for the shop's books whatever the tills do at the same time: a sale is booked
// once, only when paid, with exact commission, stock and register figures, and a lost connection
// leaves nothing half-written.

#include "common/Clock.h"
#include "common/Errors.h"
#include "common/Money.h"
#include "finance/Caixa.h"
#include "printing/Formatos.h"
#include "sales/Confirmacao.h"
#include "sales/Pagamento.h"
#include "sales/Venda.h"
#include "session/AppContext.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <array>
#include <atomic>
#include <barrier>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Values compared as their exact text, so that a failure shows them.
std::string txt(Money v) { return v.toDb().toStdString(); }
std::string txt(Quantidade v) { return v.toDb().toStdString(); }
std::string txt(const QString& s) { return s.toStdString(); }
std::string txt(const QStringList& l) { return l.join(" | ").toStdString(); }

// The parse result is dereferenced unchecked, so pass only literals that parse. The tests use both
// notations, "1,40" as typed at the till and "6.80" as stored.
Money m(const char* t) { return *Money::parse(t); }
Quantidade qtd(const char* t) { return *Quantidade::parse(t); }
using C = Pagamento::Campo;
using R = Confirmacao::Resultado;

// Compared character by character with the text of the caught exception, so rewording that message
// means changing this constant too.
const QString kRestabelecida = QString::fromUtf8("A conexão com o banco de dados foi restabelecida; repita a operação");
const QString kNaoPago = QString::fromUtf8("Pagamento não concluido, ainda há valor a ser pago");

// The amount left as the payment dialog shows it, which is what the operator types on the card
// terminal and in the card field.
QString comoMostrado(Money v) { return Formatos::dinheiro(v.roundedCents().toDb()); }

// One computer of the shop: its own connection, operator context, messages and register.
struct Terminal {
    // The random suffix keeps the names of terminals apart when several exist in one process. The
    // operator context is copied, so what one terminal writes to its ctx is not seen by another.
    // Members initialise in declaration order, so db, ctx and dialogs have to stay declared ahead
    // of caixa and venda, which are built from them.
    Terminal(const DbSettings& s, const AppContext& operador, const Clock& clock)
        : db(s, "terminal-" + QUuid::createUuid().toString(QUuid::Id128)), ctx(operador),
          caixa(db, ctx, dialogs, clock), venda(db, ctx, dialogs, clock)
    {
        // The connection opens only after caixa and venda are constructed, so their constructors
        // run before there is an open connection.
        db.open();
    }
    // Builds a new Confirmacao for each call, so nothing held in that object carries over from one
    // sale to the next; only db, ctx, dialogs and caixa do.
    R confirma(int numero, int opcao = Confirmacao::ApenasFinalizar)
    {
        Confirmacao c(db, ctx, dialogs, caixa, numero);
        return c.Continuar(opcao);
    }

    Database db;
    AppContext ctx;
    ScriptedDialogs dialogs;
    Caixa caixa;
    Venda venda;
};

// Polls from `db` until connection `id` runs a statement beginning with `comando`: one that needs
// a row another connection holds locked, so it is waiting for it. False after ten seconds.
// (The server's processlist is read, not its transaction tables: those are a cache refreshed only
// when nobody has read them for a tenth of a second.)
bool esperaPorTrava(Database& db, qint64 id, const QString& comando)
{
    QElapsedTimer relogio;
    relogio.start();
    while (relogio.elapsed() < 10000) {
        // INFO holds the statement a connection is executing at this moment and is NULL when it is
        // idle, so a match means the statement has started and not yet finished. The prefix has to
        // be spelled as the tested code writes the statement.
        if (db.hasRow("SELECT 1 FROM information_schema.PROCESSLIST WHERE ID = :id AND INFO LIKE :comando",
                      {{":id", id}, {":comando", comando + "%"}}))
            return true;
        QThread::msleep(2);
    }
    return false;
}

class IntegridadeTest : public SharedDbTest {
protected:
    // Tests share one database, so each starts by emptying the tables it reads, sale items ahead
    // of sale headers. The order afterwards matters too: the user row gives the id for ctx, and
    // ctx must be filled before the register is opened in its name.
    void SetUp() override
    {
        db = shared().connect();
        for (const char* t : {"tab_itens_nfce", "tab_nfce", "tab_controle_caixa", "tab_comissao", "tab_comissoes_pagas",
                              "tab_produtos", "tab_usuario"})
            db->exec(QString("DELETE FROM %1").arg(t));
        db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, cargo_usuario) VALUES ('ANA', 'ANA', 'Vendedor')");
        // There is no WHERE because the table was just emptied and holds this one user.
        ctx.COD_USUARIO = db->scalar("SELECT id_usuario FROM tab_usuario").toInt();
        ctx.USUARIO = "ANA";
        ctx.CARGO = "Vendedor";
        ctx.NOME_PC = "CAIXA1";
        caixa = std::make_unique<Caixa>(*db, ctx, dialogs, clock);
        caixa->IniciaCaixaValorZero();
    }
    void produto(const QString& codigo, const QString& descricao, const char* preco, const char* estoque,
                 const QString& un = "UN")
    {
        // Price and stock are bound as decimal text, such as "100000.000", so no binary floating
        // point value comes between the literal and the column. A product counts as weighed
        // exactly when its unit is KG.
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque, estoque_minimo, un_medida, "
                 "produto_pesavel) VALUES (:c, :d, :p, :e, 0, :u, :w)",
                 {{":c", codigo}, {":d", descricao}, {":p", preco}, {":e", estoque}, {":u", un}, {":w", un == "KG"}});
    }
    Quantidade estoque(const QString& codigo)
    {
        return Quantidade::fromDb(db->scalar("SELECT estoque FROM tab_produtos WHERE codigo_produto = :c", {{":c", codigo}}));
    }
    // A sale of one item at `preco`, paid with `dinheiro` in cash through the payment dialog.
    int vendaPaga(Money preco, const QString& dinheiro)
    {
        // Item "X" is sold without a product row having been created for it, so the tests that use
        // this helper look at payment, register and commission, not at stock. An empty `dinheiro`
        // leaves the whole price owed, which is how a test gets an unpaid sale to work on.
        Venda v(*db, ctx, dialogs, clock);
        v.IniciaCupomNFCe();
        v.IncluiItemNaVenda("X", "ITEM", preco, Quantidade::unidades(1));
        Pagamento p(*db, ctx, dialogs, v.numero());
        p.SaiCampo(C::Dinheiro, dinheiro);
        return v.numero();
    }
    Money registro(const char* coluna)
    {
        // A column name cannot be a bound parameter, so it is put into the text with arg(); pass
        // only literals. The row is the register of the fixture's own context, so bookings by a
        // Terminal show here only if it was given the same codcontrole.
        return Money::fromDb(db->scalar(QString("SELECT %1 FROM tab_controle_caixa WHERE codcontrole = :c").arg(coluna),
                                        {{":c", ctx.codcontrole}}));
    }
    QVariant venda(int n, const char* coluna)
    {
        return db->scalar(QString("SELECT %1 FROM tab_nfce WHERE numero = :n").arg(coluna), {{":n", n}});
    }
    void comissao(const char* pct, const char* vendasAntes, const char* restanteAntes)
    {
        // Both tables are emptied and given a single row, which is what lets comissaoColuna() read
        // them without a WHERE. Calling this again therefore resets the commission figures for the
        // next case.
        db->exec("DELETE FROM tab_comissao");
        db->exec("DELETE FROM tab_comissoes_pagas");
        db->exec("INSERT INTO tab_comissao (cod_vendedor, nome_vendedor, valor_total_vendas, percents_comissao) "
                 "VALUES (:c, 'ANA', :v, :p)",
                 {{":c", ctx.COD_USUARIO}, {":v", vendasAntes}, {":p", pct}});
        db->exec("INSERT INTO tab_comissoes_pagas (id_comissao_paga, comissao_restante, numero_pagamento) VALUES (:c, :r, 1)",
                 {{":c", ctx.COD_USUARIO}, {":r", restanteAntes}});
        // The percentage is needed in two places, the table row and the operator's context, and
        // both are set from the same literal so that they agree.
        ctx.PERCENTS_COMISSAO = Money::fromDb(QString(pct)).toDb(2);
    }
    Money comissaoColuna(const char* coluna, const char* tabela = "tab_comissao")
    {
        return Money::fromDb(db->scalar(QString("SELECT %1 FROM %2").arg(coluna, tabela)));
    }

    // Kills this fixture's connection while it is idle, as a server restart between two steps
    // would, and waits until the server has let it go.
    void derrubaConexao()
    {
        // CONNECTION_ID() answers for the session that asks, so it has to be read on the
        // connection that is about to be killed, not on the one that kills it.
        const qint64 id = db->scalar("SELECT CONNECTION_ID()").toLongLong();
        auto outra = shared().connect();
        outra->exec(QString("KILL CONNECTION %1").arg(id));
        QElapsedTimer relogio;
        relogio.start();
        // KILL only marks the connection and the server ends it a little later. Without this wait
        // the next statement could race with the kill. The loop gives up after five seconds
        // without reporting a failure itself.
        while (outra->hasRow("SELECT 1 FROM information_schema.PROCESSLIST WHERE ID = :id", {{":id", id}}) &&
               relogio.elapsed() < 5000)
            QThread::msleep(2);
    }

    // Runs `operacao` on this fixture's connection while another connection holds the row that
    // `trava` selects FOR UPDATE; once the operation waits for that row in the statement that
    // begins with `comando`, in the middle of its transaction, its connection is killed. Returns
    // what the operation threw ("" when nothing) and sets `morta` when the kill happened while it
    // waited.
    QString derrubaNoMeio(const QString& trava, const QString& comando, const std::function<void()>& operacao,
                          bool& morta)
    {
        const qint64 vitima = db->scalar("SELECT CONNECTION_ID()").toLongLong();
        std::atomic<int> estado{0};  // 1: row locked, -1: could not lock
        std::atomic<bool> matou{false};
        // The lock is held from a second thread because `operacao` blocks the calling thread while
        // it waits for the row. The helper thread opens its own connection, since a Qt SQL
        // connection may only be used by the thread that created it.
        std::thread dono([&] {
            try {
                auto outra = shared().connect();
                // FOR UPDATE holds the row until this transaction ends, at the end of the try
                // block, so the lock outlives the kill and the victim cannot get the row first.
                Transaction t(*outra);
                outra->exec(trava);
                // Set only once the row is locked. If the operation started earlier it could pass
                // through before there was anything to wait for.
                estado = 1;
                if (esperaPorTrava(*outra, vitima, comando)) {
                    outra->exec(QString("KILL CONNECTION %1").arg(vitima));
                    matou = true;
                }
            } catch (...) {
                // A failure before the lock sets -1, which ends the wait below and skips the
                // operation. A failure after it leaves 1, and `matou` stays false, so the caller
                // sees in `morta` that the kill did not happen as planned.
                if (estado == 0)
                    estado = -1;
            }
        });
        while (estado == 0)
            QThread::msleep(1);
        QString erro;
        if (estado == 1) {
            try {
                operacao();
            } catch (const std::exception& e) {
                erro = QString::fromUtf8(e.what());
            }
        }
        // The operation can fail the instant its connection dies, before the other thread has set
        // `matou`, so the flag is read only after the join. If the expected statement never shows
        // up, the join takes until the ten-second limit of esperaPorTrava().
        dono.join();
        morta = matou;
        return erro;
    }

    // Declared ahead of `caixa`, which is built on it: members are destroyed in reverse order, so
    // the register object goes first.
    std::unique_ptr<Database> db;
    AppContext ctx;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(14, 0))};
    std::unique_ptr<Caixa> caixa;
};

// Two threads, each with its own Terminal, confirm the same sale, while the main thread creates
// the sales and checks the books between rounds. Both tills must be told that the sale is
// finished, yet exactly one may have booked it. The running totals are compared after every round,
// so a double or missing booking is tied to the sale that caused it.
TEST_F(IntegridadeTest, TwoTillsConfirmingTheSameSaleAtOnceBookItOnce)
{
    comissao("2", "0", "0");
    constexpr int kVezes = 100;
    struct Resposta {
        std::optional<R> resultado;
        QString erro;
        bool lancou = false;  // this till's context took the sale's amounts
        QStringList mensagens;
    };
    std::array<Resposta, 2> respostas;
    std::atomic<int> numero{0};
    // Three parties: the two tills and the main thread. A std::barrier rearms itself after each
    // phase, so the same pair serves all rounds. Between `largada` and `chegada` only the tills
    // work; outside that span the main thread may create a sale and read the answers.
    std::barrier<> largada(3), chegada(3);
    const DbSettings settings = shared().settings();
    // Copied after SetUp opened the register, so both tills carry the same codcontrole and compete
    // for one register row, the one registro() reads.
    const AppContext operador = ctx;
    auto confirma = [&](int i) {
        // Created inside the thread because its database connection belongs to the thread that
        // opens it.
        Terminal t(settings, operador, clock);
        for (int k = 0; k < kVezes; ++k) {
            // An empty codcontrolefechacaixa is the starting mark for `lancou` below. Left over
            // from an earlier round, it would make a till that booked nothing look as if it had.
            t.ctx.codcontrolefechacaixa.clear();
            t.ctx.SALDO_TOTAL = Money();
            t.dialogs.messages.clear();
            Resposta r;
            largada.arrive_and_wait();
            // An exception leaving a std::thread ends the whole process, and a till that skipped
            // `chegada` would leave the main thread waiting. So it is caught and reported as part
            // of the answer.
            try {
                r.resultado = t.confirma(numero.load());
            } catch (const std::exception& e) {
                r.erro = QString::fromUtf8(e.what());
            }
            r.lancou = !t.ctx.codcontrolefechacaixa.isEmpty();
            r.mensagens = t.dialogs.messageTexts();
            // Each till writes only its own slot, and the main thread reads both after `chegada`,
            // so no mutex is needed.
            respostas[i] = r;
            chegada.arrive_and_wait();
        }
    };
    std::thread a(confirma, 0), b(confirma, 1);

    QStringList problemas;
    Money lancado, parteComissao;
    for (int k = 0; k < kVezes; ++k) {
        const Money preco = Money::fromUnits(100000 + 5000 * k);  // 10,00 10,50 11,00 ...
        // The cash equals the price, so there is no change and the register should grow by exactly
        // `preco`. The number is stored before `largada` lets the tills read it.
        numero = vendaPaga(preco, Formatos::edicao(preco.toDb(2)));
        largada.arrive_and_wait();
        chegada.arrive_and_wait();
        lancado += preco;
        // Prices rise by 0,50 and 2 % of that is 0,01, so every share is a whole number of cents
        // and rounding plays no part: 10,50 gives 0,21. After all 100 sales the expected totals
        // are 3475,00 sold and 69,50 commission.
        parteComissao += preco.percentual(Money::fromReais(2));
        QStringList aqui;
        for (const Resposta& r : respostas) {
            if (!r.erro.isEmpty())
                aqui << "threw: " + r.erro;
            else if (r.resultado != R::Finalizada)
                aqui << "did not return Finalizada";
            if (r.mensagens != QStringList{"Venda Finalizada"})
                aqui << "messages: " + r.mensagens.join(" / ");
        }
        // Equal flags mean that both tills booked the sale or neither did, hence the 2 or 0 in the
        // message.
        if (respostas[0].lancou == respostas[1].lancou)
            aqui << QString("tills that booked it: %1").arg(respostas[0].lancou ? 2 : 0);
        if (registro("dinheiro") != lancado || registro("saldo_total") != lancado)
            aqui << "register " + registro("saldo_total").toDb(2) + ", expected " + lancado.toDb(2);
        if (comissaoColuna("valor_total_vendas") != lancado)
            aqui << "commission sales " + comissaoColuna("valor_total_vendas").toDb(2);
        if (comissaoColuna("comissao_restante", "tab_comissoes_pagas") != parteComissao)
            aqui << "commission owed " + comissaoColuna("comissao_restante", "tab_comissoes_pagas").toDb(2);
        if (venda(numero, "tipopedido").toString() != QString::fromUtf8("Cupom não fiscal"))
            aqui << "sale not closed";
        // Problems are collected instead of asserted: an ASSERT would return from the test with
        // two joinable threads still running, which ends the process. Five are enough to show a
        // pattern.
        if (!aqui.isEmpty() && problemas.size() < 5)
            problemas << QString("sale %1: %2").arg(k).arg(aqui.join("; "));
    }
    a.join();
    b.join();
    EXPECT_TRUE(problemas.isEmpty()) << problemas.join("\n").toStdString();
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_nfce WHERE tipopedido = '' OR nome_usuario IS NULL").toInt(), 0);
}

// Each case starts from an unpaid sale of 50, types amounts into the payment dialog and then tries
// to close it twice. Refused cases must leave the header and the register as they were; paid ones
// must reach the register once, although both attempts succeed.
TEST_F(IntegridadeTest, SaleIsClosedOnlyWhenItsStoredPaymentCoversIt)
{
    struct Caso {
        const char* nome;
        std::vector<std::pair<C, const char*>> campos;  // typed in the payment dialog, in order
        const char* depois;                             // then changed in the stored header
        const char* lancado;                            // what the register takes; nullptr: refused
    } casos[] = {
        {"nothing typed", {}, nullptr, nullptr},
        {"cash refused", {{C::Dinheiro, "vinte"}}, nullptr, nullptr},
        {"card above what is owed refused", {{C::Credito, "60"}}, nullptr, nullptr},
        {"one cent short", {{C::Desconto, "10"}, {C::Dinheiro, "39,99"}}, nullptr, nullptr},
        {"paid, then the stored cash gone", {{C::Dinheiro, "50"}}, "UPDATE tab_nfce SET dinheiro = NULL WHERE numero = :n",
         nullptr},
        {"discount and cash", {{C::Desconto, "10"}, {C::Dinheiro, "40"}}, nullptr, "40"},
        {"Pix and debit card", {{C::Pix, "20"}, {C::Debito, "30"}}, nullptr, "50"},
    };
    // One register serves all cases, so the expected balance is cumulative: it stays at zero
    // through the refusals, then becomes 40 and finally 90.
    Money lancado;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const int n = vendaPaga(m("50"), "");
        Pagamento p(*db, ctx, dialogs, n);
        for (const auto& [campo, texto] : c.campos)
            p.SaiCampo(campo, texto);
        // The change is made behind the dialog's back, so the case passes only if the confirmation
        // judges the stored row and not what was typed earlier.
        if (c.depois)
            db->exec(c.depois, {{":n", n}});
        // The receipt first, then a plain close: neither books an unpaid sale, and a paid one once.
        for (int opcao : {Confirmacao::Comprovante, Confirmacao::ApenasFinalizar}) {
            // The message list is compared as a whole, so what the dialog or the previous attempt
            // said has to go first.
            dialogs.messages.clear();
            Confirmacao conf(*db, ctx, dialogs, *caixa, n);
            const R r = conf.Continuar(opcao);
            if (c.lancado) {
                // On the second attempt the sale is already booked and the result is still
                // Finalizada; the balance check after the loop shows that nothing was added again.
                EXPECT_EQ(r, opcao == Confirmacao::Comprovante ? R::ImprimirRecibo : R::Finalizada);
            } else {
                EXPECT_EQ(r, R::Recusado);
                EXPECT_EQ(txt(dialogs.messageTexts()), txt(QStringList{kNaoPago}));
                // A refusal must not leave a half-closed header: type still empty, no operator, no
                // discounted total.
                EXPECT_EQ(txt(venda(n, "tipopedido").toString()), "");
                EXPECT_TRUE(venda(n, "nome_usuario").isNull());
                EXPECT_TRUE(venda(n, "total_com_desconto").isNull());
            }
        }
        if (c.lancado) {
            lancado += m(c.lancado);
            EXPECT_EQ(txt(venda(n, "tipopedido").toString()), "Cupom não fiscal");
        }
        EXPECT_EQ(txt(registro("saldo_total")), txt(lancado));
    }
    // The discount is not money received: of the 50 with 10 off, the cash column takes 40.
    EXPECT_EQ(txt(registro("dinheiro")), txt(m("40")));
    EXPECT_EQ(txt(registro("pix")), txt(m("20")));
    EXPECT_EQ(txt(registro("debito")), txt(m("30")));
}

// Every case lands on half a cent, where rounding rules differ: half to even would turn 0,305 into
// 0,30, 0,205 into 0,20 and 0,225 into 0,22. Two figures are checked, the commission on all sales
// so far, rounded once over the total, and this sale's own share, rounded by itself and added to
// what is owed.
TEST_F(IntegridadeTest, CommissionIsExactAndHalfCentsRoundAwayFromZero)
{
    struct Caso {
        const char* venda;
        const char* pct;
        const char* vendasAntes;  // valor_total_vendas before the sale
        const char* acumulada;    // commission on every sale so far
        const char* parte;        // this sale's commission, added to what is owed
    } casos[] = {
        {"15,25", "2", "0", "0.31", "0.31"},     // 0,305
        {"1,40", "2.5", "0", "0.04", "0.04"},    // 0,035
        {"8,20", "2.5", "0", "0.21", "0.21"},    // 0,205
        {"15,00", "1.5", "0", "0.23", "0.23"},   // 0,225
        {"0,70", "5", "0", "0.04", "0.04"},      // 0,035
        {"7,50", "3", "0", "0.23", "0.23"},      // 0,225
        {"1,40", "2.5", "6.80", "0.21", "0.04"}, // 0,205 over 8,20; 0,035 of this sale
        {"15,25", "2", "100", "2.31", "0.31"},   // 2,305 over 115,25
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.venda) + " at " + c.pct + "% after " + c.vendasAntes);
        // What is owed starts at 1.00 rather than zero, so a share that replaced the balance
        // instead of adding to it would show: 0.31 must give 1.31.
        comissao(c.pct, c.vendasAntes, "1.00");
        const int n = vendaPaga(m(c.venda), c.venda);
        Confirmacao conf(*db, ctx, dialogs, *caixa, n);
        ASSERT_EQ(conf.Continuar(Confirmacao::ApenasFinalizar), R::Finalizada);
        EXPECT_EQ(txt(comissaoColuna("valor_total_vendas")), txt(m(c.vendasAntes) + m(c.venda)));
        EXPECT_EQ(txt(comissaoColuna("valor_comissao_acumulada")), txt(m(c.acumulada)));
        EXPECT_EQ(txt(comissaoColuna("comissao_restante", "tab_comissoes_pagas")), txt(m("1") + m(c.parte)));
    }
}

// Each thread is a till with its own operator, connection and register, but all sell the same four
// products, so they compete for the stock rows. Every thread keeps its own tally of what it sold
// and charged. After the join, those tallies, the registers, the sales and the stock must all
// agree.
TEST_F(IntegridadeTest, EightTillsWithPercentDiscountsAndCardsSettleEverySaleExactly)
{
    // 8 tills x 200 sales; each sale has two or three items (weighed ones with three places),
    // 10 % discount, and the card paying exactly the amount the dialog shows.
    constexpr int kCaixas = 8;
    constexpr int kVendas = 200;
    struct Produto {
        QString codigo;
        const char* preco;
        const char* estoque;
        QString un;
    };
    const Produto produtos[] = {{"7891000000011", "21.35", "100000.000", "UN"},
                                {"7891000000028", "8.45", "100000.000", "UN"},
                                {"0010", "39.90", "50000.000", "KG"},
                                {"0020", "27.45", "50000.000", "KG"}};
    for (const auto& p : produtos)
        produto(p.codigo, "PRODUTO " + p.codigo, p.preco, p.estoque, p.un);
    // Three-place weights give line totals that need rounding, such as 39,90 x 1,235 = 49,2765,
    // stored as 49,28. The till number shifts the starting point, so tills working in step do not
    // all sell the same weight.
    const char* const pesos[] = {"1,235", "0,457", "2,003", "0,999", "0,5", "1,111", "0,333"};

    struct Resumo {
        QString codcontrole;
        Money cartoes;
        int vendas = 0;
        QHash<QString, Quantidade> vendido;
        QStringList problemas;
    };
    // Sized before the threads start, so each can hold a reference to its own element without a
    // reallocation or a lock; the main thread reads them after the join.
    std::vector<Resumo> resumos(kCaixas);
    const DbSettings settings = shared().settings();
    std::vector<int> operadores;
    for (int i = 0; i < kCaixas; ++i) {
        db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario) VALUES (:n, :n)", {{":n", QString("OP%1").arg(i)}});
        // The highest id is the user just inserted, which holds because this loop runs before any
        // till thread starts.
        operadores.push_back(db->scalar("SELECT MAX(id_usuario) FROM tab_usuario").toInt());
    }

    std::vector<std::thread> caixas;
    // `i` is captured by value because the loop changes it while the threads are already running.
    for (int i = 0; i < kCaixas; ++i)
        caixas.emplace_back([&, i] {
            Resumo& r = resumos[i];
            try {
                AppContext operador;
                operador.COD_USUARIO = operadores[i];
                operador.USUARIO = QString("OP%1").arg(i);
                operador.NOME_PC = QString("CAIXA%1").arg(i + 1);
                Terminal t(settings, operador, clock);
                r.codcontrole = t.caixa.IniciaCaixaValorZero();
                // A till stops once it has three problems, so a systematic failure does not flood
                // the output; its sale count then falls short and fails below as well.
                for (int k = 0; k < kVendas && r.problemas.size() < 3; ++k) {
                    const int n = t.venda.IniciaCupomNFCe();
                    const QString fardo = QString::number(k % 3 + 1);
                    std::vector<std::pair<QString, QString>> itens = {
                        {produtos[0].codigo, fardo}, {produtos[2].codigo, pesos[(k + i) % 7]}};
                    // The third line alternates: a unit product in odd sales, a second weighed one
                    // in even sales. So 0010 is in every sale and 0020 in every other one.
                    if (k % 2)
                        itens.push_back({produtos[1].codigo, "1"});
                    else
                        itens.push_back({produtos[3].codigo, pesos[(k * 3 + i) % 7]});
                    for (const auto& [codigo, q] : itens) {
                        // The tally uses the quantity as LeCodigo() read it and counts it only
                        // when the item was accepted, so it can be compared with the stored items
                        // to the thousandth.
                        const auto l = t.venda.LeCodigo(codigo, q);
                        if (l.tipo != Venda::Leitura::Tipo::Produto ||
                            !t.venda.IncluiItemNaVenda(l.codigo, l.descricao, l.preco, l.qtd))
                            r.problemas << QString("sale %1: item %2 x %3 refused").arg(k).arg(codigo, q);
                        else
                            r.vendido[codigo] += l.qtd;
                    }
                    Pagamento p(t.db, t.ctx, t.dialogs, n);
                    if (!p.SaiCampo(C::Desconto, "10", true))
                        r.problemas << QString("sale %1: discount refused").arg(k);
                    // The displayed text is fed back as the card amount, as an operator would do.
                    // If the display and the amount owed differed by a cent, the card would be
                    // refused as too high or the sale would stay short.
                    const QString mostrado = comoMostrado(p.situacao().restante);
                    if (!p.SaiCampo(k % 2 ? C::Credito : C::Debito, mostrado))
                        r.problemas << QString("sale %1 of %2: card %3 refused (%4)")
                                           .arg(k)
                                           .arg(comoMostrado(p.total()), mostrado, t.dialogs.messageTexts().join(" / "));
                    if (!p.Continuar() || t.confirma(n) != R::Finalizada)
                        r.problemas << QString("sale %1: not closed (%2)").arg(k).arg(t.dialogs.messageTexts().join(" / "));
                    r.cartoes += *Money::parse(mostrado);
                    ++r.vendas;
                    t.dialogs.messages.clear();
                }
            } catch (const std::exception& e) {
                r.problemas << QString::fromUtf8(e.what());
            }
        });
    for (auto& c : caixas)
        c.join();

    QHash<QString, Quantidade> vendido;
    Money cartoes;
    for (const Resumo& r : resumos) {
        EXPECT_TRUE(r.problemas.isEmpty()) << r.codcontrole.toStdString() << ": " << r.problemas.join("\n").toStdString();
        EXPECT_EQ(r.vendas, kVendas);
        for (auto it = r.vendido.begin(); it != r.vendido.end(); ++it)
            vendido[it.key()] += it.value();
        cartoes += r.cartoes;
        // Each register holds exactly what its till took on cards, and nothing else.
        QSqlQuery q = db->exec("SELECT credito, debito, dinheiro, saldo_total FROM tab_controle_caixa WHERE codcontrole = :c",
                               {{":c", r.codcontrole}});
        ASSERT_TRUE(q.next()) << r.codcontrole.toStdString();
        EXPECT_EQ(txt(Money::fromDb(q.value(0)) + Money::fromDb(q.value(1))), txt(r.cartoes)) << r.codcontrole.toStdString();
        // No cash was typed, so the cash column must be zero and the balance must equal the cards
        // alone.
        EXPECT_EQ(txt(Money::fromDb(q.value(2))), txt(Money())) << r.codcontrole.toStdString();
        EXPECT_EQ(txt(Money::fromDb(q.value(3))), txt(r.cartoes)) << r.codcontrole.toStdString();
    }

    // Every sale, checked by the server's own decimal arithmetic: items are price x quantity to the
    // cent, the total their sum, the discount 10 % of it to the cent, the cards the rest.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_nfce WHERE tipopedido = :t", {{":t", QString::fromUtf8("Cupom não fiscal")}})
                  .toInt(),
              kCaixas * kVendas);
    // The server repeats the rounding on its own stored values, so an error in the program's
    // arithmetic cannot hide behind the same error in the test.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_itens_nfce WHERE valor_total <> ROUND(valor_un * qtd, 2)").toInt(), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_nfce n WHERE valor_total_nota <> "
                         "(SELECT SUM(valor_total) FROM tab_itens_nfce i WHERE i.numero_nota = n.numero)")
                  .toInt(),
              0);
    // Each sale uses one kind of card, so the other column may be NULL. Without COALESCE the sum
    // would be NULL, the comparison would not be true, and a wrong sale would go uncounted.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_nfce WHERE total_desconto <> ROUND(valor_total_nota * 0.10, 2) "
                         "OR COALESCE(cartao_credito, 0) + COALESCE(cartao_debito, 0) <> valor_total_nota - total_desconto "
                         "OR total_com_desconto <> valor_total_nota - total_desconto OR troco <> 0")
                  .toInt(),
              0);
    // Registers against sales.
    const Money liquido = Money::fromDb(db->scalar("SELECT SUM(valor_total_nota - total_desconto) FROM tab_nfce"));
    // The sum also takes in the register opened in SetUp, which made no sale in this test.
    EXPECT_EQ(txt(Money::fromDb(db->scalar("SELECT SUM(credito + debito) FROM tab_controle_caixa"))), txt(liquido));
    EXPECT_EQ(txt(cartoes), txt(liquido));
    // Stock: what was there less what was sold, to the thousandth.
    for (const auto& p : produtos) {
        SCOPED_TRACE(p.codigo.toStdString());
        // Guards the two checks below: with nothing sold they would hold without proving anything.
        EXPECT_FALSE(vendido.value(p.codigo).isZero());
        EXPECT_EQ(txt(estoque(p.codigo)), txt(Quantidade::fromDb(QString(p.estoque)) - vendido.value(p.codigo)));
        EXPECT_EQ(txt(Quantidade::fromDb(db->scalar("SELECT SUM(qtd) FROM tab_itens_nfce WHERE codigo_produto = :c",
                                                {{":c", p.codigo}}))),
                  txt(vendido.value(p.codigo)));
    }
}

// One sale is interrupted four times: idle between items, inside an item's transaction, idle
// before the confirmation, and inside the confirmation. Each time the operation must throw
// ConexaoRestabelecida, leave the books as they were, and work when repeated on the same objects,
// whose connection has been reopened by then.
TEST_F(IntegridadeTest, LostConnectionIsReopenedAndTheOperationCanBeRepeated)
{
    produto("7891000000011", "ARROZ", "21.35", "10.000");
    produto("7891000000028", "FEIJAO", "8.45", "10.000");
    produto("0010", "QUEIJO", "39.90", "5.000", "KG");
    Venda v(*db, ctx, dialogs, clock);
    const int n = v.IniciaCupomNFCe();
    ASSERT_TRUE(v.IncluiItemNaVenda("7891000000011", "ARROZ", m("21.35"), qtd("2")));
    // What the sale holds after each step: items, total, and the stock of the three products.
    auto confere = [&](int itens, const char* total, const char* arroz, const char* feijao, const char* queijo) {
        // Compares the header total with the sum of the item rows as well as with the expected
        // figure, so an item written without its total, or the reverse, is caught.
        EXPECT_EQ(txt(venda(n, "tipopedido").toString()), "");
        EXPECT_EQ(v.QtdItens(), itens);
        EXPECT_EQ(txt(Money::fromDb(venda(n, "valor_total_nota"))), txt(m(total)));
        EXPECT_EQ(txt(Money::fromDb(db->scalar("SELECT SUM(valor_total) FROM tab_itens_nfce WHERE numero_nota = :n", {{":n", n}}))),
                  txt(m(total)));
        EXPECT_EQ(txt(estoque("7891000000011")), txt(qtd(arroz)));
        EXPECT_EQ(txt(estoque("7891000000028")), txt(qtd(feijao)));
        EXPECT_EQ(txt(estoque("0010")), txt(qtd(queijo)));
    };

    // Between two items.
    derrubaConexao();
    try {
        v.IncluiItemNaVenda("7891000000028", "FEIJAO", m("8.45"), qtd("1"));
        ADD_FAILURE() << "the item was added over a lost connection";
    } catch (const ConexaoRestabelecida& e) {
        EXPECT_EQ(txt(e.text()), txt(kRestabelecida));
    }
    // Only the first item counts: 2 x 21,35 = 42,70, rice down from 10 to 8, beans untouched.
    confere(1, "42.70", "8", "10", "5");
    ASSERT_TRUE(v.IncluiItemNaVenda("7891000000028", "FEIJAO", m("8.45"), qtd("1")));
    confere(2, "51.15", "8", "9", "5");

    // While the item's transaction waits for the product row: its row was already inserted.
    bool morta = false;
    // The other connection holds the cheese row, so the item's transaction stops at its stock
    // update and dies there. The item already inserted must vanish with it.
    QString erro = derrubaNoMeio(
        "SELECT * FROM tab_produtos WHERE codigo_produto = '0010' FOR UPDATE", "UPDATE tab_produtos",
        [&] { v.IncluiItemNaVenda("0010", "QUEIJO", m("39.90"), qtd("1,235")); }, morta);
    EXPECT_TRUE(morta);
    EXPECT_EQ(txt(erro), txt(kRestabelecida));
    confere(2, "51.15", "8", "9", "5");
    ASSERT_TRUE(v.IncluiItemNaVenda("0010", "QUEIJO", m("39.90"), qtd("1,235")));
    // The line is rounded to 49,28, so the total is 51,15 + 49,28 = 100,43, and the stock is 5 -
    // 1,235 = 3,765.
    confere(3, "100.43", "8", "9", "3.765");  // 39,90 x 1,235 = 49,2765

    // Right before the confirmation.
    Pagamento p(*db, ctx, dialogs, n);
    ASSERT_TRUE(p.SaiCampo(C::Dinheiro, "120"));
    derrubaConexao();
    // The same object is used for the two broken attempts and the final one, so it also has to
    // stay usable after an exception.
    Confirmacao conf(*db, ctx, dialogs, *caixa, n);
    try {
        conf.Continuar(Confirmacao::ApenasFinalizar);
        ADD_FAILURE() << "the sale was confirmed over a lost connection";
    } catch (const ConexaoRestabelecida& e) {
        EXPECT_EQ(txt(e.text()), txt(kRestabelecida));
    }
    confere(3, "100.43", "8", "9", "3.765");
    EXPECT_EQ(txt(registro("saldo_total")), txt(Money()));

    // In the middle of the confirmation, while the booking waits for the register row: the sale
    // is neither booked nor closed.
    erro = derrubaNoMeio(QString("SELECT * FROM tab_controle_caixa WHERE codcontrole = '%1' FOR UPDATE").arg(ctx.codcontrole),
                         "update tab_controle_caixa", [&] { conf.Continuar(Confirmacao::ApenasFinalizar); }, morta);
    EXPECT_TRUE(morta);
    EXPECT_EQ(txt(erro), txt(kRestabelecida));
    confere(3, "100.43", "8", "9", "3.765");
    // These header columns must still be NULL: whatever the broken confirmation had written before
    // it reached the register has to be undone with the rest.
    EXPECT_TRUE(venda(n, "total_com_desconto").isNull());
    EXPECT_TRUE(venda(n, "nome_usuario").isNull());
    EXPECT_EQ(txt(registro("saldo_total")), txt(Money()));

    dialogs.messages.clear();
    // The repeat must book the sale once: the register goes from zero to 100,43, and the stock,
    // already reduced when the items were added, does not move again.
    EXPECT_EQ(conf.Continuar(Confirmacao::ApenasFinalizar), R::Finalizada);
    EXPECT_EQ(txt(dialogs.messageTexts()), "Venda Finalizada");
    EXPECT_EQ(txt(venda(n, "tipopedido").toString()), "Cupom não fiscal");
    EXPECT_EQ(txt(registro("dinheiro")), txt(m("100.43")));  // 120 less 19,57 change
    EXPECT_EQ(txt(registro("saldo_total")), txt(m("100.43")));
    EXPECT_EQ(txt(estoque("0010")), txt(qtd("3,765")));
}

}  // namespace
