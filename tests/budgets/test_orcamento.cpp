/*
 * Tests Orcamento against a real database: numbering, customer, items, repricing, searches and
 * deletion. Each test starts from emptied tables and three products, calls Orcamento as the form
 * would, and then compares three things: the return value, the rows stored, and the questions and
 * messages recorded by the scripted dialogs. Answers to yes/no questions are queued before the
 * call that asks them. The clock is fixed, so dates and overdue instalments do not depend on the
 * day of the run.
 */
#include "budgets/Orcamento.h"
#include "common/Clock.h"
#include "common/Errors.h"
#include "common/Money.h"
#include "db/Upgrade.h"
#include "session/AppContext.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QSet>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The parse result is dereferenced unchecked, so the text must be a valid amount, written with a
// decimal comma.
Money m(const char* t) { return *Money::parse(t); }

class OrcamentoTest : public SharedDbTest {
protected:
    static void SetUpTestSuite()
    {
        // The base class step comes first because the shared database is used on the next line.
        SharedDbTest::SetUpTestSuite();
        auto db = shared().connect();
        Upgrade::AjustaOrcamentos(*db);
        Upgrade::AjustaOrcamentos(*db);  // every start-up runs it again
    }
    void SetUp() override
    {
        db = shared().connect();
        // Numbering is tested from 1, which needs an empty tab_orcamento; leftover instalments
        // would likewise turn customers into debtors.
        for (const char* t : {"tab_itens_orcamento", "tab_orcamento", "tab_parcelas_prontas", "tab_itens_nfce", "tab_nfce",
                              "tab_clientes", "tab_produtos"})
            db->exec(QString("DELETE FROM %1").arg(t));
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque, estoque_minimo) VALUES "
                 "('100', 'ARROZ 5KG', 20.00, 50, 2), ('200', 'FEIJAO 1KG', 3.33, 50, 2), ('300', 'OLEO 900ML', 7.90, 50, 2)");
        ctx.NOME_PC = "CAIXA1";
    }
    // Each object made here uses the fixture's connection and dialogs, so a test can read its
    // messages in `dialogs` and change its rows through `db`.
    Orcamento orcamento() { return Orcamento(*db, ctx, dialogs, clock); }
    QVariant coluna(int numero, const char* c)
    {
        // A column name cannot be bound as a parameter, so it is put into the SQL text; the tests
        // pass literals. When the row does not exist the result is null, which the tests use as
        // proof that a budget is gone.
        return db->scalar(QString("SELECT %1 FROM tab_orcamento WHERE numero = :n").arg(c), {{":n", numero}});
    }
    int linhas(int numero)
    {
        return db->scalar("SELECT COUNT(*) FROM tab_itens_orcamento WHERE numero_nota = :n", {{":n", numero}}).toInt();
    }
    // The stored total equals the sum of the stored lines.
    void confereTotal(int numero)
    {
        // COALESCE turns the sum of no lines into zero, so a budget without items can be compared
        // as well.
        const Money soma = Money::fromDb(
            db->scalar("SELECT COALESCE(SUM(valor_total), 0) FROM tab_itens_orcamento WHERE numero_nota = :n", {{":n", numero}}));
        EXPECT_EQ(Money::fromDb(coluna(numero, "valor_total_nota")), soma);
    }

    std::unique_ptr<Database> db;
    AppContext ctx;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(10, 30, 5))};
};

// Follows one Orcamento through its ways of ending a budget: fecha keeps the row, Cancelar deletes
// it after a yes, and Abandona deletes it when it is empty and never saved. The next number shows
// which happened: 2 comes back after each deletion, and 3 follows once budget 2 is kept.
TEST_F(OrcamentoTest, NumberingStartsAtOneAndACancelledNewBudgetGivesItsNumberBack)
{
    Orcamento o = orcamento();
    EXPECT_EQ(o.NovoOrcamento(), 1);
    EXPECT_EQ(coluna(1, "emissao").toDate(), QDate(2026, 12, 15));
    EXPECT_EQ(coluna(1, "hora").toString(), "10:30:05");
    // Closing leaves the row of budget 1 in the table, even without items, so the next number is
    // 2.
    o.fecha();
    EXPECT_EQ(o.NovoOrcamento(), 2);
    ASSERT_TRUE(o.IncluiItem("100", "1"));

    // The first answer is no: Cancelar returns false and the line stays. The same call with yes
    // then removes the line and the row.
    dialogs.yesNo.enqueue(false);
    EXPECT_FALSE(o.Cancelar());
    EXPECT_EQ(linhas(2), 1);
    dialogs.yesNo.enqueue(true);
    EXPECT_TRUE(o.Cancelar());
    EXPECT_EQ(dialogs.questions.last(), "Aviso!|Deseja realmente cancelar o orçamento ?");
    EXPECT_EQ(linhas(2), 0);
    EXPECT_TRUE(coluna(2, "numero").isNull());
    // Zero means that no budget is open.
    EXPECT_EQ(o.numero(), 0);
    EXPECT_EQ(o.NovoOrcamento(), 2);

    // Leaving the form: an empty budget never saved is not kept, one with items is.
    o.Abandona();
    EXPECT_TRUE(coluna(2, "numero").isNull());
    EXPECT_EQ(o.NovoOrcamento(), 2);
    ASSERT_TRUE(o.IncluiItem("100", "1"));
    o.Abandona();
    EXPECT_EQ(coluna(2, "numero").toInt(), 2);
    EXPECT_EQ(o.NovoOrcamento(), 3);
}

TEST_F(OrcamentoTest, StartUpStepGivesBudgetsTheirIndexes)
{
    // The schema filter matters because information_schema covers the databases of the whole
    // server, and another one could have an index of the same name.
    for (const char* indice : {"IX_tab_itens_orcamento_numero_nota", "IX_tab_orcamento_emissao", "IX_tab_orcamento_nome_cliente"})
        EXPECT_TRUE(db->hasRow("SELECT 1 FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND INDEX_NAME = :i",
                               {{":i", QString(indice)}}))
            << indice;
    // The key numbers are taken against: unique.
    EXPECT_THROW(db->exec("INSERT INTO tab_orcamento (numero, emissao) VALUES (7, '2026-12-15'), (7, '2026-12-15')"), DbError);
}

// Two threads act as two tills and create 100 budgets each, with nothing to keep them from
// overlapping.
TEST_F(OrcamentoTest, TwoTillsCreatingBudgetsAtOnceNeverShareANumber)
{
    constexpr int kPorCaixa = 100;
    QList<int> numeros[2];
    std::thread caixas[2];
    for (int c = 0; c < 2; ++c)
        caixas[c] = std::thread([&, c] {
            // A Qt database connection may be used only in the thread that created it, so each
            // till opens its own.
            auto conexao = shared().connect();
            ScriptedDialogs d;
            AppContext x;
            Orcamento o(*conexao, x, d, clock);
            for (int i = 0; i < kPorCaixa; ++i) {
                // Each thread appends to its own list, so no lock is needed; the lists are read
                // after both threads have been joined.
                numeros[c] << o.NovoOrcamento();
                o.fecha();
            }
        });
    for (auto& t : caixas)
        t.join();
    // A set drops duplicates, so a size of 200 proves that the numbers differ. A highest number of
    // 200 over 200 rows also shows that none was skipped.
    QSet<int> todos;
    for (const auto& l : numeros)
        for (int n : l)
            todos.insert(n);
    EXPECT_EQ(todos.size(), 2 * kPorCaixa);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_orcamento").toInt(), 2 * kPorCaixa);
    EXPECT_EQ(db->scalar("SELECT MAX(numero) FROM tab_orcamento").toInt(), 2 * kPorCaixa);
}

TEST_F(OrcamentoTest, DebtorCustomerAsksAndNoLeavesTheBudgetWithoutCustomer)
{
    db->exec("INSERT INTO tab_clientes (nome_cli) VALUES ('JOAO EM DIA'), ('MARIA DEVEDORA')");
    const int joao = db->scalar("SELECT codigo_cli FROM tab_clientes WHERE nome_cli = 'JOAO EM DIA'").toInt();
    const int maria = db->scalar("SELECT codigo_cli FROM tab_clientes WHERE nome_cli = 'MARIA DEVEDORA'").toInt();
    // Maria's instalment was due yesterday; Joao's on-account debt does not count.
    db->exec("INSERT INTO tab_parcelas_prontas (id_cliente, parcela_venci, parcela_status, fiado, valor_parcela) VALUES "
             "(:m, '2026-12-14', 'NAO', 0, 50), (:j, '2026-12-01', 'NAO', 1, 20)",
             {{":m", maria}, {":j", joao}});
    // One customer without a question, then the same debtor answered with yes and with no. Only
    // the no leaves the budget without a customer and makes EscolheCliente return false.
    struct Caso {
        int cliente;
        QString nome;
        std::optional<bool> resposta;  // nothing: no question
        bool definido;
    } casos[] = {
        {joao, "JOAO EM DIA", std::nullopt, true},
        {maria, "MARIA DEVEDORA", true, true},
        {maria, "MARIA DEVEDORA", false, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome.toStdString());
        dialogs.questions.clear();
        Orcamento o = orcamento();
        const int n = o.NovoOrcamento();
        // Queued just when a question is expected, so no unused answer is left for the next case.
        if (c.resposta)
            dialogs.yesNo.enqueue(*c.resposta);
        EXPECT_EQ(o.EscolheCliente(c.cliente, c.nome), c.definido);
        EXPECT_EQ(dialogs.questions,
                  c.resposta ? QStringList{"Aviso!|Este cliente esta devedor, deseja continuar ?"} : QStringList{});
        EXPECT_EQ(coluna(n, "codigo_cliente").isNull(), !c.definido);
        // A null column reads as an empty string, which Qt treats as equal to QString(), so this
        // also holds when no name was stored.
        EXPECT_EQ(coluna(n, "nome_cliente").toString(), c.definido ? c.nome : QString());
    }
    // The reminders were refreshed on the way.
    EXPECT_EQ(db->scalar("SELECT lembrete_conta_receber FROM tab_parcelas_prontas WHERE id_cliente = :m", {{":m", maria}})
                  .toString(),
              "CONTA A RECEBER ATRASADA");
}

// Covers a good line, refused input, and a budget deleted while it is open. In the last two the
// number of stored lines must not change.
TEST_F(OrcamentoTest, ItemsAreAddedWholeOrNotAtAll)
{
    Orcamento o = orcamento();
    const int n = o.NovoOrcamento();
    // 3,33 x 2,5 = 8,325: half away from zero to the cent.
    ASSERT_TRUE(o.IncluiItem("200", "2,5"));
    // Spaces around the code are ignored. With 20,00 for this line and 8,33 for the first, the
    // budget comes to 28,33.
    ASSERT_TRUE(o.IncluiItem(" 100 ", "1"));
    const auto itens = o.itens();
    ASSERT_EQ(itens.size(), 2);
    EXPECT_EQ(itens[0].codigo, "200");
    EXPECT_EQ(itens[0].descricao, "FEIJAO 1KG");
    EXPECT_EQ(itens[0].valorUn, m("3,33"));
    EXPECT_EQ(itens[0].qtd, *Quantidade::parse("2,5"));
    EXPECT_EQ(itens[0].valorTotal, m("8,33"));
    EXPECT_EQ(Money::fromDb(coluna(n, "valor_total_nota")), m("28,33"));
    confereTotal(n);

    // An unknown product and an unusable quantity: zero, negative, not a number, empty or too
    // large. Each gives exactly one message and adds no line.
    struct Caso {
        QString codigo, qtd, mensagem;
    } casos[] = {
        {"999", "1", "Codigo invalido !!!"},
        {"100", "0", "QTD (F10)"},
        {"100", "-1", "QTD (F10)"},
        {"100", "abc", "QTD (F10)"},
        {"100", "", "QTD (F10)"},
        {"100", "999999999999", "QTD (F10)"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE((c.codigo + " x " + c.qtd).toStdString());
        dialogs.messages.clear();
        EXPECT_FALSE(o.IncluiItem(c.codigo, c.qtd));
        // Fatal on purpose, since the next line reads the first message.
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].text.contains(c.mensagem)) << dialogs.messages[0].text.toStdString();
        EXPECT_EQ(linhas(n), 2);
    }

    // The budget vanished under the form (another till deleted it): no half line is left.
    db->exec("DELETE FROM tab_orcamento WHERE numero = :n", {{":n", n}});
    db->exec("DELETE FROM tab_itens_orcamento WHERE numero_nota = :n", {{":n", n}});
    dialogs.messages.clear();
    // The Orcamento still holds the old number, but its row is gone. IncluiItem must return false
    // and leave no line behind for a budget that does not exist.
    EXPECT_FALSE(o.IncluiItem("100", "1"));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Produto não encontrado"});
    EXPECT_EQ(linhas(n), 0);
}

// Price and description belong to the product within the budget, quantity to the single line. The
// budget has ARROZ on lines one and three, with FEIJAO between them as the control.
TEST_F(OrcamentoTest, RepricingAProductOnTwoLinesChangesBothLinesQuantityOnlyTheChosenOne)
{
    Orcamento o = orcamento();
    const int n = o.NovoOrcamento();
    ASSERT_TRUE(o.IncluiItem("100", "2"));
    ASSERT_TRUE(o.IncluiItem("200", "1"));
    ASSERT_TRUE(o.IncluiItem("100", "3"));
    const auto antes = o.itens();
    ASSERT_EQ(antes.size(), 3);

    // The line is chosen by its own id, not by the product code, which would match two lines here.
    ASSERT_TRUE(o.AlteraQtdPreco(antes[0].id, "4", "12,35", "ARROZ TIPO 1", "entrega sábado"));
    const auto depois = o.itens();
    ASSERT_EQ(depois.size(), 3);
    // The chosen line: new quantity, price and description; total 4 x 12,35.
    EXPECT_EQ(depois[0].qtd, Quantidade::unidades(4));
    EXPECT_EQ(depois[0].valorUn, m("12,35"));
    EXPECT_EQ(depois[0].descricao, "ARROZ TIPO 1");
    EXPECT_EQ(depois[0].valorTotal, m("49,40"));
    // The other line of the product: its own quantity, the new price, its total follows.
    EXPECT_EQ(depois[2].qtd, Quantidade::unidades(3));
    EXPECT_EQ(depois[2].valorUn, m("12,35"));
    EXPECT_EQ(depois[2].descricao, "ARROZ TIPO 1");
    EXPECT_EQ(depois[2].valorTotal, m("37,05"));
    // Another product is untouched.
    EXPECT_EQ(depois[1].valorUn, antes[1].valorUn);
    EXPECT_EQ(depois[1].descricao, "FEIJAO 1KG");
    // 4 x 12,35 = 49,40, plus 3,33 for FEIJAO, plus 3 x 12,35 = 37,05.
    EXPECT_EQ(Money::fromDb(coluna(n, "valor_total_nota")), m("89,78"));
    confereTotal(n);
    // Changing a line also saves the budget: type, open state and note are written without a call
    // to Gravar.
    EXPECT_EQ(coluna(n, "tipopedido").toString(), "Orçamento");
    EXPECT_EQ(coluna(n, "venda").toInt(), 0);
    EXPECT_EQ(coluna(n, "obs").toString(), "entrega sábado");
}

TEST_F(OrcamentoTest, BadQuantityOrPriceIsRefusedNamingTheFieldAndStoresNothing)
{
    Orcamento o = orcamento();
    const int n = o.NovoOrcamento();
    ASSERT_TRUE(o.IncluiItem("100", "2"));
    const int id = o.itens()[0].id;
    // The first three cases leave a field empty or blank and get a message asking for it. The
    // others hold a value that is out of range or unreadable, and the message names the field. A
    // price with three decimals, 1,234, is refused rather than rounded.
    struct Caso {
        QString qtd, valor, descricao, mensagem;
    } casos[] = {
        {"", "1", "X", "Digite a QTD do produto"},
        {"1", " ", "X", "Informe o valor do produto"},
        {"1", "1", "  ", "Informe a descrição produto"},
        {"0", "1", "X", "\"Quantidade Desejada\""},
        {"-2", "1", "X", "\"Quantidade Desejada\""},
        {"dois", "1", "X", "\"Quantidade Desejada\""},
        {"1", "-1", "X", "\"Valor Desejado\""},
        {"1", "1,234", "X", "\"Valor Desejado\""},
        {"1", "abc", "X", "\"Valor Desejado\""},
        {"1", "9999999999999", "X", "\"Valor Desejado\""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE((c.qtd + "|" + c.valor + "|" + c.descricao).toStdString());
        dialogs.messages.clear();
        EXPECT_FALSE(o.AlteraQtdPreco(id, c.qtd, c.valor, c.descricao, ""));
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].text.contains(c.mensagem)) << dialogs.messages[0].text.toStdString();
        // Read again from Orcamento after each refusal: 2 x 20,00 and the old description must
        // still be there.
        const auto item = o.itens()[0];
        EXPECT_EQ(item.qtd, Quantidade::unidades(2));
        EXPECT_EQ(item.valorUn, m("20"));
        EXPECT_EQ(item.descricao, "ARROZ 5KG");
    }
    // Still null, because adding an item does not mark the budget as saved, and neither does a
    // refused change.
    EXPECT_TRUE(coluna(n, "tipopedido").isNull());
}

TEST_F(OrcamentoTest, DeletingItemsKeepsTheTotal)
{
    Orcamento o = orcamento();
    const int n = o.NovoOrcamento();
    ASSERT_TRUE(o.IncluiItem("100", "1"));
    ASSERT_TRUE(o.IncluiItem("300", "2"));
    EXPECT_TRUE(o.ExcluiItem(o.itens()[0].id));
    // Without the 20,00 of ARROZ, 2 x 7,90 = 15,80 remains.
    EXPECT_EQ(Money::fromDb(coluna(n, "valor_total_nota")), m("15,80"));
    dialogs.messages.clear();
    // An id of 0 stands for no line chosen; it gives a message and deletes nothing.
    EXPECT_FALSE(o.ExcluiItem(0));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Nenhum item para ser excluido"});
    EXPECT_TRUE(o.Gravar("obs"));
    EXPECT_EQ(dialogs.messageTexts().last(), "Orçamento salvo");
    EXPECT_EQ(coluna(n, "tipopedido").toString(), "Orçamento");
    confereTotal(n);
}

TEST_F(OrcamentoTest, SearchesListOpenBudgetsOnly)
{
    // 1 and 2 open (2 with venda NULL, as older rows have it), 3 sold, 4 never saved; 5 another day.
    db->exec("INSERT INTO tab_orcamento (numero, emissao, tipopedido, venda, nome_cliente, valor_total_nota) VALUES "
             "(1, '2026-12-10', 'Orçamento', 0, 'JOAO', 10), (2, '2026-12-11', 'Orçamento', NULL, 'MARIA', 20), "
             "(3, '2026-12-11', 'Orçamento', 1, 'MARIA', 30), (4, '2026-12-11', NULL, NULL, 'MARIA', 0), "
             "(5, '2026-11-02', 'Orçamento', 0, 'JOSE', 50)");
    Orcamento o = orcamento();
    // Reduces the results to their numbers. Lists are compared in order, so the tests also fix the
    // sorting.
    const auto numeros = [](const QList<Orcamento::Resumo>& r) {
        QList<int> n;
        for (const auto& x : r)
            n << x.numero;
        return n;
    };
    // Budget 5 has the earliest date and still comes last: the list runs by number, not by date.
    EXPECT_EQ(numeros(o.abertos()), (QList<int>{1, 2, 5}));
    EXPECT_EQ(numeros(*o.porPeriodo(QDate(2026, 12, 1), QDate(2026, 12, 31))), (QList<int>{1, 2}));
    // Both ends of the period count, so a single day can be searched by giving it twice.
    EXPECT_EQ(numeros(*o.porPeriodo(QDate(2026, 12, 11), QDate(2026, 12, 11))), (QList<int>{2}));
    // Nothing in the period: every open budget.
    EXPECT_EQ(numeros(*o.porPeriodo(QDate(2025, 1, 1), QDate(2025, 1, 31))), (QList<int>{1, 2, 5}));
    // The name must match in full: "MAR" finds nothing, while an empty name lists every open
    // budget.
    EXPECT_EQ(numeros(o.porCliente("MARIA")), (QList<int>{2}));
    EXPECT_EQ(numeros(o.porCliente("")), (QList<int>{1, 2, 5}));
    EXPECT_TRUE(o.porCliente("MAR").isEmpty());
    EXPECT_EQ(numeros(*o.porNumero(" 2 ")), (QList<int>{2}));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // A missing start, a missing end, and a start after the end. All three return nothing and give
    // the same message.
    struct Caso {
        std::optional<QDate> de, ate;
    } periodos[] = {{std::nullopt, QDate(2026, 12, 1)}, {QDate(2026, 12, 1), std::nullopt}, {QDate(2026, 12, 2), QDate(2026, 12, 1)}};
    for (const Caso& c : periodos) {
        dialogs.messages.clear();
        EXPECT_FALSE(o.porPeriodo(c.de, c.ate));
        EXPECT_EQ(dialogs.messageTexts(), QStringList{"Informe as datas para pesquisa"});
    }
    // An empty text has its own message. Text that is no whole number, a sold budget, one never
    // saved and an unknown number all count as not found.
    const std::pair<QString, QString> numerosRuins[] = {{"", "Digite o numero do orçamento"}, {"abc", "Orçamento não encontrado"},
                                                        {"1,5", "Orçamento não encontrado"}, {"3", "Orçamento não encontrado"},
                                                        {"4", "Orçamento não encontrado"}, {"99", "Orçamento não encontrado"}};
    for (const auto& [texto, mensagem] : numerosRuins) {
        SCOPED_TRACE(texto.toStdString());
        dialogs.messages.clear();
        EXPECT_FALSE(o.porNumero(texto));
        EXPECT_EQ(dialogs.messageTexts(), QStringList{mensagem});
    }
    // A sold budget cannot be opened for editing.
    dialogs.messages.clear();
    EXPECT_FALSE(o.Edita(3));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Orçamento não encontrado"});
}

TEST_F(OrcamentoTest, ExcluirAsksThenDeletesLinesAndRow)
{
    Orcamento o = orcamento();
    const int n = o.NovoOrcamento();
    ASSERT_TRUE(o.IncluiItem("100", "1"));
    // Saved and then closed, so Excluir works from the number alone, with no budget open in this
    // object.
    o.Gravar("", true);
    o.fecha();
    dialogs.yesNo.enqueue(false);
    EXPECT_FALSE(o.Excluir(n));
    EXPECT_EQ(linhas(n), 1);
    dialogs.yesNo.enqueue(true);
    EXPECT_TRUE(o.Excluir(n));
    EXPECT_EQ(dialogs.questions.last(), "Aviso!|Deseja excluir o orçamento ?");
    EXPECT_EQ(dialogs.messageTexts().last(), "Orçamento excluido com sucesso");
    EXPECT_EQ(linhas(n), 0);
    EXPECT_TRUE(o.abertos().isEmpty());
}

}  // namespace
