/*
 * Exercises a till's sale against a shared test database: header, code reading, item entry,
 * corrections, cancelling, price check and four tills selling at once. The fixture empties the
 * item, header and product tables before each test and inserts known products, so expected stocks
 * and totals can be worked out by hand. Typically a test calls IniciaCupomNFCe, adds items through
 * vende and compares what Venda reports with what estoque reads straight from tab_produtos.
 * Scripted dialogs supply the answers and record messages and questions, while a fixed clock makes
 * the stored date and time predictable.
 */
#include "common/Clock.h"
#include "common/Money.h"
#include "sales/Venda.h"
#include "session/AppContext.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QSqlQuery>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Dereferences the parse result unchecked, so pass only literals that Money::parse accepts. Stock
// figures of up to two places are compared through it too.
Money m(const char* t) { return *Money::parse(t); }

class VendaTest : public SharedDbTest {
protected:
    void SetUp() override
    {
        // Items are deleted before their headers, so at no moment does an item point to a sale
        // that is gone.
        db = shared().connect();
        db->exec("DELETE FROM tab_itens_nfce");
        db->exec("DELETE FROM tab_nfce");
        db->exec("DELETE FROM tab_produtos");
        ctx.NOME_PC = "CAIXA1";
        produto("7891000100103", "ARROZ 5KG", "20.00", "10", "2");
        produto("001230", "QUEIJO MINAS", "39.90", "8", "0", "KG", true);
        produto("DIVERSOS", "DIVERSOS", "0.00", "0", "0");
    }
    void produto(const QString& codigo, const QString& descricao, const QString& preco, const QString& estoque,
                 const QString& minimo, const QString& un = "UN", bool pesavel = false)
    {
        // Numbers are bound as text and converted by the database to the column types, so prices
        // and stocks never pass through a double here.
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque, estoque_minimo, un_medida, produto_pesavel) "
                 "VALUES (:c, :d, :p, :e, :m, :u, :w)",
                 {{":c", codigo}, {":d", descricao}, {":p", preco}, {":e", estoque}, {":m", minimo}, {":u", un}, {":w", pesavel}});
    }
    Money estoque(const QString& codigo)
    {
        // Queries the table at each call instead of asking Venda, so a stock movement counts only
        // once it is stored.
        return Money::fromDb(db->scalar("SELECT estoque FROM tab_produtos WHERE codigo_produto = :c", {{":c", codigo}}));
    }
    // Reads the code and, when it names something sellable, adds it as item entry does.
    bool vende(Venda& v, const QString& codigo, const QString& qtd = "1")
    {
        const auto l = v.LeCodigo(codigo, qtd);
        // Other readings end here without touching the sale. A false from vende therefore does not
        // tell whether the reading or IncluiItemNaVenda refused; tests that need to know look at
        // the dialogs or call LeCodigo themselves.
        if (l.tipo != Venda::Leitura::Tipo::Produto && l.tipo != Venda::Leitura::Tipo::EtiquetaBalanca)
            return false;
        return v.IncluiItemNaVenda(l.codigo, l.descricao, l.preco, l.qtd);
    }

    std::unique_ptr<Database> db;
    AppContext ctx;
    ScriptedDialogs dialogs;
    // The seven seconds matter: the header test expects "09:41", which shows that the time is
    // stored without them.
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(9, 41, 7))};
};

TEST_F(VendaTest, NewSaleHeaderBelongsToThisComputer)
{
    Venda v(*db, ctx, dialogs, clock);
    const int n = v.IniciaCupomNFCe();
    ASSERT_GT(n, 0);
    auto q = db->exec("SELECT emissao, hora, tipopedido, nome_pc, valor_total_nota FROM tab_nfce WHERE numero = :n", {{":n", n}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toDate(), QDate(2026, 12, 15));
    EXPECT_EQ(q.value(1).toString(), "09:41");
    // A sale in progress has an empty tipopedido. QVariant turns NULL into an empty string as
    // well, so this check accepts either.
    EXPECT_EQ(q.value(2).toString(), "");
    EXPECT_EQ(q.value(3).toString(), "CAIXA1");
    EXPECT_EQ(v.QtdItens(), 0);
}

// The table of readings comes first and adds no item, so the stock of 001230 is still 8 when the
// label is then sold, cancelled and read again.
TEST_F(VendaTest, ReadingCodesAndScaleLabels)
{
    Venda v(*db, ctx, dialogs, clock);
    v.IniciaCupomNFCe();
    using T = Venda::Leitura::Tipo;
    // Inner code at positions 2-7 ("001230"), price in cents at 7-12 ("001599").
    const QString etiqueta = "2001230015998";
    // descricao and preco are compared for sellable kinds alone, so the other rows leave them
    // empty. The rows for refused quantities use a registered product, which leaves the quantity
    // as the sole reason for refusal.
    struct Caso {
        QString codigo, qtd;
        T tipo;
        QString descricao;
        Money preco;
    } casos[] = {
        {"7891000100103", "2", T::Produto, "ARROZ 5KG", m("20")},
        {etiqueta, "1", T::EtiquetaBalanca, "QUEIJO MINAS", m("15.99")},
        {"001230", "0,350", T::Produto, "QUEIJO MINAS", m("39.90")},
        {"999", "1", T::NaoCadastrado, {}, {}},
        {"12345678901234", "1", T::Recusado, {}, {}},  // 14 characters
        {"7891000100103", "abc", T::Recusado, {}, {}},
        {"7891000100103", "-1", T::Recusado, {}, {}},
        {"  ", "1", T::Vazio, {}, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.codigo.toStdString() + " x " + c.qtd.toStdString());
        const auto l = v.LeCodigo(c.codigo, c.qtd);
        EXPECT_EQ(l.tipo, c.tipo);
        // A refused reading has to bring its own text in erro, since LeCodigo's caller is the one
        // to show it.
        if (c.tipo == T::Recusado) {
            EXPECT_FALSE(l.erro.isEmpty());
        }
        if (c.tipo == T::Produto || c.tipo == T::EtiquetaBalanca) {
            EXPECT_EQ(l.descricao, c.descricao);
            EXPECT_EQ(l.preco, c.preco);
        }
    }
    EXPECT_TRUE(v.LeCodigo("001230", "0,350").vendidoPorPeso());
    // Comma and point are both decimal marks, and trailing zeros make no difference: "0.350"
    // equals "0,35".
    EXPECT_EQ(v.LeCodigo("001230", "0.350").qtd, *Quantidade::parse("0,35"));

    // The label is stored whole and moves no stock, now or when the sale is cancelled.
    ASSERT_TRUE(vende(v, etiqueta, "2"));
    auto itens = v.AtualizaItensNFCe();
    ASSERT_EQ(itens.size(), 1);
    EXPECT_EQ(itens[0].codigo, etiqueta);
    // The price comes from the label and is multiplied by the quantity typed: 15.99 x 2 = 31.98.
    EXPECT_EQ(itens[0].valorTotal, m("31.98"));
    EXPECT_EQ(estoque("001230"), m("8"));
    v.CancelaVenda();
    // If cancelling returned the two units to the inner product, the stock would now be 10 instead
    // of 8.
    EXPECT_EQ(estoque("001230"), m("8"));

    // Not weighable: the label is only a whole code, and no product has it.
    db->exec("UPDATE tab_produtos SET produto_pesavel = 0 WHERE codigo_produto = '001230'");
    EXPECT_EQ(v.LeCodigo(etiqueta, "1").tipo, T::NaoCadastrado);
}

// The question depends on the stock left after the sale. 0 - 1 = -1 is negative and asks; 5 - 1 =
// 4 falls below the minimum of 5 and asks; 6 - 1 = 5 just reaches the minimum and does not.
TEST_F(VendaTest, LowStockQuestions)
{
    struct Caso {
        const char* estoque;
        const char* minimo;
        // Serves both as the scripted answer and as the result expected from vende, so the row
        // without a question must hold true.
        bool resposta;
        QString pergunta;  // empty: none expected
        const char* estoqueFinal;
        // Answering no drops the whole sale, not just the second unit, hence 0 items and a zero
        // total.
        int itens;
    } casos[] = {
        {"0", "0", true, "está negativo no estoque", "-1", 2},
        {"0", "0", false, "está negativo no estoque", "1", 0},  // the earlier unit comes back too
        {"5", "5", true, "entrará na quantidade mínima", "4", 2},
        {"6", "5", true, "", "5", 2},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.estoque) + "/" + c.minimo);
        // Each case leaves another stock behind, so it is put back to 1 with no minimum before the
        // first unit is sold.
        db->exec("UPDATE tab_produtos SET estoque = 1, estoque_minimo = 0 WHERE codigo_produto = '7891000100103'");
        // New dialogs for each case, because the row without a question leaves its answer unused
        // in the queue and that must not reach a later case.
        ScriptedDialogs d;
        Venda v(*db, ctx, d, clock);
        v.IniciaCupomNFCe();
        ASSERT_TRUE(vende(v, "7891000100103"));  // stock 1 -> 0, no question
        // Written after the first unit was taken, so the case's figure does not count it. On a
        // refusal that unit is added to this figure: 0 + 1 = 1.
        db->exec("UPDATE tab_produtos SET estoque = :e, estoque_minimo = :m WHERE codigo_produto = '7891000100103'",
                 {{":e", c.estoque}, {":m", c.minimo}});
        d.yesNo.enqueue(c.resposta);
        EXPECT_EQ(vende(v, "7891000100103"), c.resposta);
        if (QString(c.pergunta).isEmpty()) {
            EXPECT_TRUE(d.questions.isEmpty());
        } else {
            ASSERT_EQ(d.questions.size(), 1);
            EXPECT_TRUE(d.questions[0].startsWith("Aviso!|O produto ARROZ 5KG ")) << d.questions[0].toStdString();
            EXPECT_TRUE(d.questions[0].contains(c.pergunta));
        }
        EXPECT_EQ(estoque("7891000100103"), m(c.estoqueFinal));
        EXPECT_EQ(v.QtdItens(), c.itens);
        EXPECT_EQ(v.totais().total, c.itens == 2 ? m("40") : Money());
    }
}

// One item is followed through its life. Its stock goes 10, 8 (sold 2), 5 (changed to 5), 8 (back
// to 2) and 10 (deleted), so a change of quantity moves only the difference.
TEST_F(VendaTest, CorrectionsKeepTotalsAndStockTogether)
{
    Venda v(*db, ctx, dialogs, clock);
    v.IniciaCupomNFCe();
    ASSERT_TRUE(vende(v, "7891000100103", "2"));
    // Set before the corrections, so that each later total shows whether recalculating kept the
    // surcharge.
    ASSERT_TRUE(v.DefineAcrescimo("5,00"));
    const int item = v.AtualizaItensNFCe().at(0).id;
    EXPECT_EQ(estoque("7891000100103"), m("8"));

    ASSERT_TRUE(v.ajustaPrecoeQuantidade(item, "5", "20,00", "arroz 5kg"));
    EXPECT_EQ(estoque("7891000100103"), m("5"));
    ASSERT_TRUE(v.ajustaPrecoeQuantidade(item, "2", "20,00", "arroz 5kg"));
    EXPECT_EQ(estoque("7891000100103"), m("8"));

    // Items of 20.00 each... one item re-priced to 15.00 x 2 = 30.00, surcharge 5.00.
    ASSERT_TRUE(v.ajustaPrecoeQuantidade(item, "2", "15", "Arroz tipo 1"));
    auto t = v.totais();
    EXPECT_EQ(t.produtos, m("30"));
    EXPECT_EQ(t.total, m("35"));
    // The corrected description is stored in upper case, whatever was typed.
    EXPECT_EQ(v.AtualizaItensNFCe().at(0).descricao, "ARROZ TIPO 1");

    // Refusals name the field and store nothing.
    struct Recusa {
        const char *qtd, *valor, *desc, *mensagem;
    } recusas[] = {
        {"", "1", "X", "Digite a QTD do produto"},
        {"1", "", "X", "Informe o valor do produto"},
        {"1", "1", " ", "Informe a descrição produto"},
        {"-2", "1", "X", "Quantidade Desejada"},
        {"2", "dez", "X", "Valor Desejado"},
    };
    for (const auto& r : recusas) {
        // Without this, messages of the row before would break the count of exactly one.
        dialogs.messages.clear();
        EXPECT_FALSE(v.ajustaPrecoeQuantidade(item, r.qtd, r.valor, r.desc));
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].text.contains(r.mensagem)) << dialogs.messages[0].text.toStdString();
    }
    EXPECT_FALSE(v.DefineAcrescimo("-1"));
    // The 35 still contains the earlier surcharge of 5, so the refused -1 did not replace it. The
    // stock check that follows would give 9 if a row with quantity 1 had been stored.
    EXPECT_EQ(v.totais().total, m("35"));
    EXPECT_EQ(estoque("7891000100103"), m("8"));

    // Deleting gives the quantity back; a second delete finds nothing.
    ASSERT_TRUE(v.ExcluiItem(item));
    EXPECT_EQ(estoque("7891000100103"), m("10"));
    // The surcharge belongs to the sale, not to the item, and remains after the last item is gone:
    // 0 + 5 = 5.
    EXPECT_EQ(v.totais().total, m("5"));
    dialogs.messages.clear();
    EXPECT_FALSE(v.ExcluiItem(item));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Nenhum item para ser excluido"});
}

// The same product is entered twice, as 2 and as 1, because cancelling has to go through each item
// row: returning just one of them would leave 8 or 9 instead of 10.
TEST_F(VendaTest, CancellingGivesEveryItemBack)
{
    Venda v(*db, ctx, dialogs, clock);
    const int n = v.IniciaCupomNFCe();
    ASSERT_TRUE(vende(v, "7891000100103", "2"));
    ASSERT_TRUE(vende(v, "001230", "0,750"));
    ASSERT_TRUE(vende(v, "7891000100103", "1"));
    EXPECT_EQ(estoque("7891000100103"), m("7"));
    EXPECT_EQ(estoque("001230"), m("7.25"));
    EXPECT_EQ(v.totais().total, m("89.93"));  // 40 + 29.925 (stored 29.93) + 20
    v.CancelaVenda();
    EXPECT_EQ(estoque("7891000100103"), m("10"));
    EXPECT_EQ(estoque("001230"), m("8"));
    // Cancelling removes the header and its items from the tables; they are not kept under a
    // cancelled mark.
    EXPECT_FALSE(db->hasRow("SELECT 1 FROM tab_nfce WHERE numero = :n", {{":n", n}}));
    EXPECT_FALSE(db->hasRow("SELECT 1 FROM tab_itens_nfce WHERE numero_nota = :n", {{":n", n}}));
}

// The sales share one connection and differ in NOME_PC, so it alone decides whose sale is found.
// Stock runs 10, 7 (CAIXA2 takes 3), 5 (CAIXA1 takes 2), 7 (cancelled), 6 (abandoned sale) and 7
// again.
TEST_F(VendaTest, UnfinishedSaleIsFoundOnlyByItsOwnComputer)
{
    Venda outra(*db, ctx, dialogs, clock);
    AppContext ctx2;
    ctx2.NOME_PC = "CAIXA2";
    Venda v2(*db, ctx2, dialogs, clock);
    const int n2 = v2.IniciaCupomNFCe();
    ASSERT_TRUE(vende(v2, "7891000100103", "3"));

    // CAIXA2's sale is already open in the table at this point, yet CAIXA1 must not see it.
    EXPECT_FALSE(outra.VendaInacabada().has_value());
    const int n1 = outra.IniciaCupomNFCe();
    ASSERT_TRUE(vende(outra, "7891000100103", "2"));
    // The program stops here; the next start on CAIXA1 finds the sale and cancels it.
    Venda depois(*db, ctx, dialogs, clock);
    // An empty optional never equals a number, so this also stops the test before carrega when no
    // sale was found.
    ASSERT_EQ(depois.VendaInacabada(), n1);
    // This Venda has started no sale of its own; carrega gives it the number that CancelaVenda
    // then works on.
    depois.carrega(n1);
    depois.CancelaVenda();
    EXPECT_FALSE(depois.VendaInacabada().has_value());
    EXPECT_EQ(estoque("7891000100103"), m("7"));  // CAIXA2's three units stay taken
    EXPECT_EQ(v2.VendaInacabada(), n2);
    EXPECT_EQ(db->scalar("SELECT tipopedido FROM tab_nfce WHERE numero = :n", {{":n", n2}}).toString(), "");

    // Leaving CAIXA1's till cancels its own abandoned sale only, never CAIXA2's sale in progress.
    const int abandonada = outra.IniciaCupomNFCe();
    ASSERT_TRUE(vende(outra, "7891000100103", "1"));
    Venda tela(*db, ctx, dialogs, clock);
    const int atual = tela.IniciaCupomNFCe();
    // Two open sales carry CAIXA1's name here. The one held by tela must be skipped, so one is
    // cancelled and tela keeps its number.
    EXPECT_EQ(tela.VerificaTipoPedido(), 1);
    EXPECT_FALSE(db->hasRow("SELECT 1 FROM tab_nfce WHERE numero = :n", {{":n", abandonada}}));
    EXPECT_TRUE(db->hasRow("SELECT 1 FROM tab_nfce WHERE numero = :n", {{":n", atual}}));
    EXPECT_EQ(tela.numero(), atual);
    EXPECT_EQ(v2.VendaInacabada(), n2);
    EXPECT_EQ(estoque("7891000100103"), m("7"));
}

TEST_F(VendaTest, PriceCheckByCodeOrBeginningOfDescription)
{
    // A description that begins like another product's code must not hide the scanned product.
    produto("ARROZ", "FEIJAO 1KG", "8.49", "5", "0");
    produto("7891000200200", "arroz integral 1kg", "6.10", "5", "0");
    // An empty descricao means that no product may be found.
    struct Caso {
        QString texto;
        std::optional<QString> descricao;
        Money preco;
    } casos[] = {
        {"7891000100103", "ARROZ 5KG", m("20")},
        {"ARROZ", "FEIJAO 1KG", m("8.49")},            // the code comes first
        {"ARROZ ", "ARROZ 5KG", m("20")},              // else the first description, in order
        {"ARROZ I", "ARROZ INTEGRAL 1KG", m("6.10")},  // shown in upper case
        {"QUEIJO", "QUEIJO MINAS", m("39.90")},
        {"789100010", std::nullopt, {}},               // a code matches whole only
        {"ZZZ", std::nullopt, {}},
        {"", std::nullopt, {}},
    };
    for (const auto& c : casos) {
        const auto p = Venda::ChecarPreco(*db, c.texto);
        // Must be an ASSERT: below, c.descricao is dereferenced as soon as p has a value.
        ASSERT_EQ(p.has_value(), c.descricao.has_value()) << c.texto.toStdString();
        if (p) {
            EXPECT_EQ(p->descricao, *c.descricao) << c.texto.toStdString();
            EXPECT_EQ(p->preco, c.preco) << c.texto.toStdString();
        }
    }
}

TEST_F(VendaTest, FourTillsSellingTheSameProductLoseNoUnit)
{
    // 2000 units for 1000 sales and no minimum keep the low-stock question away, for which these
    // dialogs have no answer queued.
    db->exec("UPDATE tab_produtos SET estoque = 2000, estoque_minimo = 0 WHERE codigo_produto = '7891000100103'");
    std::vector<std::thread> caixas;
    std::atomic<int> vendidos{0};
    for (int i = 0; i < 4; ++i) {
        // i is captured by value because the loop goes on changing it while the thread runs. The
        // rest is captured by reference, which holds because the threads are joined before the
        // test returns.
        caixas.emplace_back([&, i] {
            // A Qt SQL connection may be used only in the thread that created it, so each till
            // opens its own here and closes it before its thread ends.
            auto conexao = shared().connect();
            AppContext c;
            c.NOME_PC = QString("CAIXA%1").arg(i + 1);
            ScriptedDialogs d;
            Venda v(*conexao, c, d, clock);
            v.IniciaCupomNFCe();
            for (int k = 0; k < 250; ++k)
                if (vende(v, "7891000100103"))
                    ++vendidos;
            conexao->close();
        });
    }
    for (auto& t : caixas)
        t.join();
    // 4 x 250 = 1000 sales, checked in three places. If two tills read the same stock and both
    // wrote back one less, the count would still be 1000 but more than 1000 units would remain.
    EXPECT_EQ(vendidos.load(), 1000);
    EXPECT_EQ(estoque("7891000100103"), m("1000"));
    EXPECT_EQ(db->scalar("SELECT SUM(qtd) FROM tab_itens_nfce").toDouble(), 1000.0);
}

}  // namespace

namespace {

// Everything the till has stored, to compare before and after a refused value.
QString fotografia(Database& db)
{
    QStringList linhas;
    // The ORDER BY clauses make equal contents give equal text. CONCAT_WS leaves NULL columns out,
    // so a column that goes from NULL to a value shows up as an extra field.
    for (const char* sql :
         {"SELECT CONCAT_WS('|', numero, valor_produtos, acrescimo, valor_total_nota, total_desconto, dinheiro, "
          "cartao_debito, cartao_credito, cheque, Pix, troco, tipopedido) FROM tab_nfce ORDER BY numero",
          "SELECT CONCAT_WS('|', numero_nota_id, qtd, valor_un, valor_total, descricao_produto) FROM tab_itens_nfce "
          "ORDER BY numero_nota_id",
          "SELECT CONCAT_WS('|', codigo_produto, estoque) FROM tab_produtos ORDER BY codigo_produto"}) {
        QSqlQuery q = db.exec(sql);
        while (q.next())
            linhas << q.value(0).toString();
    }
    return linhas.join('\n');
}

}  // namespace

// Hostile values typed into every field of the till: a message names the field, nothing is
// stored, and no driver text (English) reaches the person.
TEST_F(VendaTest, HostileValuesInEveryFieldAreRefusedAndStoreNothing)
{
    Venda v(*db, ctx, dialogs, clock);
    v.IniciaCupomNFCe();
    ASSERT_TRUE(vende(v, "7891000100103"));
    const int item = v.AtualizaItensNFCe().at(0).id;
    // Taken with one item in the sale, so that a changed item, total or stock would show.
    const QString antes = fotografia(*db);
    // Joined from parts because a NUL inside a plain literal would end the string there.
    const QString nul = QString("1") + QChar(0) + "2";
    const QStringList hostis = {"99999999999999", "123456789012", "999999999999999999", "0,0001", "%", "_", "50%",
                                "'", "\"", "1'; DELETE FROM tab_nfce; --", nul, QString::fromUtf8("\xef\xbc\x91\xef\xbc\x92"),
                                "1e9", "NaN", "-1", "1,2,3"};
    for (const QString& h : hostis) {
        SCOPED_TRACE(h.toStdString());
        // QTD (F10)
        const auto l = v.LeCodigo("7891000100103", h);
        EXPECT_EQ(l.tipo, Venda::Leitura::Tipo::Recusado);
        EXPECT_TRUE(l.erro.contains("\"QTD (F10)\"")) << l.erro.toStdString();
        // "Alterar Preço e QTD": quantity, then value
        dialogs.messages.clear();
        EXPECT_FALSE(v.ajustaPrecoeQuantidade(item, h, "1", "X"));
        // Two entries are wrong as quantities but not as prices. 123456789012 is below the largest
        // price, 999999999999.99, so a digit is added; 0,0001 is exchanged for an amount that is
        // too large.
        const QString valor = h == "0,0001" ? "99999999999999" : h == "123456789012" ? "1234567890123" : h;
        EXPECT_FALSE(v.ajustaPrecoeQuantidade(item, "1", valor, "X"));
        ASSERT_EQ(dialogs.messages.size(), 2);
        EXPECT_TRUE(dialogs.messages[0].text.contains("Quantidade Desejada")) << dialogs.messages[0].text.toStdString();
        EXPECT_TRUE(dialogs.messages[1].text.contains("Valor Desejado")) << dialogs.messages[1].text.toStdString();
        // Surcharge
        dialogs.messages.clear();
        if (h != "0,0001") {  // a surcharge of 0,0001 is a valid zero
            // 100000000 is far smaller than the entry it replaces and has to be refused all the
            // same.
            EXPECT_FALSE(v.DefineAcrescimo(h == "123456789012" ? "100000000" : h));
        }
        for (const auto& msg : dialogs.messages) {
            EXPECT_TRUE(msg.text.contains("Acréscimo")) << msg.text.toStdString();
            EXPECT_FALSE(msg.text.contains("column")) << msg.text.toStdString();
        }
        EXPECT_EQ(fotografia(*db), antes);
    }
    // A product of the largest price times a quantity that fits still overflows the total: refused.
    db->exec("UPDATE tab_produtos SET preco = 999999999999.99 WHERE codigo_produto = '7891000100103'");
    dialogs.messages.clear();
    // 2 x 999999999999.99 = 1999999999999.98 is too large for the item's total, though price and
    // quantity each fit.
    EXPECT_FALSE(vende(v, "7891000100103", "2"));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains("QTD (F10)"));
    EXPECT_EQ(v.QtdItens(), 1);
    // Two items that fit alone but not together: the second is refused with the transaction undone.
    db->exec("UPDATE tab_produtos SET preco = 600000000000 WHERE codigo_produto = '7891000100103'");
    v.CancelaVenda();
    v.IniciaCupomNFCe();
    // Read after CancelaVenda has returned the earlier unit; read before it, the figure would be
    // one too low.
    const Money estoqueAntes = estoque("7891000100103");
    ASSERT_TRUE(vende(v, "7891000100103"));
    // Each item of 600000000000 fits, but the two make 1200000000000. This limit arrives as an
    // exception instead of a false, and the checks below show that item, stock and total of the
    // second sale were rolled back together.
    EXPECT_THROW(vende(v, "7891000100103"), ValorForaDoLimite);
    EXPECT_EQ(v.QtdItens(), 1);
    EXPECT_EQ(estoque("7891000100103"), estoqueAntes - m("1"));
    EXPECT_EQ(v.totais().total, m("600000000000"));
}

// Quantities of three places: a weighed sale and its cancellation leave the stock exactly where
// it was, and a quantity that rounds to nothing is refused.
TEST_F(VendaTest, WeighedQuantitiesMoveStockExactly)
{
    db->exec("UPDATE tab_produtos SET estoque = 50.5 WHERE codigo_produto = '001230'");
    Venda v(*db, ctx, dialogs, clock);
    v.IniciaCupomNFCe();
    ASSERT_TRUE(vende(v, "001230", "1,235"));
    // Compared as text so that the third place counts: 50.5 - 1.235 = 49.265.
    EXPECT_EQ(db->scalar("SELECT estoque FROM tab_produtos WHERE codigo_produto = '001230'").toString(), "49.265");
    EXPECT_EQ(v.AtualizaItensNFCe().at(0).valorTotal, m("49.28"));  // 39,90 × 1,235 = 49,2765
    ASSERT_TRUE(vende(v, "001230", "0.0005"));                        // rounds to 0,001
    // At three places 0,0004 becomes 0,000, and a quantity of nothing is refused.
    EXPECT_EQ(v.LeCodigo("001230", "0,0004").tipo, Venda::Leitura::Tipo::Recusado);
    v.CancelaVenda();
    // Both items return what they took: 49.264 + 1.235 + 0.001 = 50.500.
    EXPECT_EQ(db->scalar("SELECT estoque FROM tab_produtos WHERE codigo_produto = '001230'").toString(), "50.500");
}

// The price check takes what was typed as it stands: % and _ are no wildcards.
TEST_F(VendaTest, PriceCheckTreatsWildcardsAsText)
{
    produto("50", "CAIXA 50% OFF", "5.00", "1", "0");
    produto("51", "CAIXA 500 UN", "9.00", "1", "0");
    produto("52", "A_B", "1.00", "1", "0");
    produto("53", "AXB", "2.00", "1", "0");
    EXPECT_EQ(Venda::ChecarPreco(*db, "CAIXA 50%")->descricao, "CAIXA 50% OFF");
    EXPECT_FALSE(Venda::ChecarPreco(*db, "%"));
    EXPECT_FALSE(Venda::ChecarPreco(*db, "_"));
    // As a pattern, A_ would also fit AXB and ARROZ 5KG.
    EXPECT_EQ(Venda::ChecarPreco(*db, "A_")->descricao, "A_B");
    // As a pattern this would fit the codes 50 to 53; as text it is neither a code nor the
    // beginning of a description.
    EXPECT_FALSE(Venda::ChecarPreco(*db, "5_"));
}
