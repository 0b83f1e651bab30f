/*
 * Drives the cash register logic, its receipts and its screens against a real database, with
 * scripted dialog answers and a fixed clock so that keys, dates and messages can be predicted.
 * Opening a register stores a row and puts its key in the session context; supplies, sales,
 * withdrawals and the closing then act on that row, so a test opens a register before it books
 * anything. Results are mostly read back by SQL rather than from the objects under test. Two tests
 * add threads with connections of their own, to check that simultaneous bookings add up and that a
 * withdrawal waits for a locked row. One test needs no database and checks how amounts are parsed
 * and rounded.
 */
#include "common/Clock.h"
#include "common/Errors.h"
#include "common/Money.h"
#include "finance/Caixa.h"
#include "finance/ComprovantesCaixa.h"
#include "finance/screens/TelasCaixa.h"
#include "printing/Seletor.h"
#include "session/AppContext.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QComboBox>
#include <QLineEdit>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Gives each test two operators, one registered computer and a context logged in as ANA. The tests
// open registers through ctx, so ctx.codcontrole says which row the checks look at.
class CaixaTest : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        // Emptied first because the database is shared: leftover rows would upset the row counts
        // and could make the login lookups below return an old user.
        for (const char* t : {"tab_controle_caixa", "tab_comissao", "tab_usuario", "tab_nome_caixa"})
            db->exec(QString("DELETE FROM %1").arg(t));
        db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario) VALUES ('ANA', 'ANA'), ('BETO', 'BETO')");
        ana = db->scalar("SELECT id_usuario FROM tab_usuario WHERE login_usuario = 'ANA'").toInt();
        beto = db->scalar("SELECT id_usuario FROM tab_usuario WHERE login_usuario = 'BETO'").toInt();
        db->exec("INSERT INTO tab_nome_caixa (nome_caixa) VALUES ('CAIXA1')");
        // NOME_PC has to match the tab_nome_caixa row inserted above, since the receipts can only
        // be produced while the register's computer is listed there.
        ctx.COD_USUARIO = ana;
        ctx.USUARIO = "ANA";
        ctx.NOME_PC = "CAIXA1";
    }

    // Reads one column of the register ctx points to at the moment of the call, so after a new
    // opening it follows the new row. The column name is pasted into the text because SQL cannot
    // bind an identifier; the key is bound.
    QVariant coluna(const QString& col)
    {
        return db->scalar(QString("SELECT %1 FROM tab_controle_caixa WHERE codcontrole = :c").arg(col),
                          {{":c", ctx.codcontrole}});
    }
    // Builds a cash-only sale. Parse results are dereferenced without a check, so the arguments
    // must be valid amounts. The total is the one before the discount: paying 100 with 20 change
    // goes with a total of 85 and a discount of 5.
    Caixa::Lancamento venda(const char* dinheiro, const char* troco, const char* total, const char* desconto = "0")
    {
        Caixa::Lancamento l;
        l.dinheiro = *Money::parse(dinheiro);
        l.troco = *Money::parse(troco);
        l.valorTotal = *Money::parse(total);
        l.desconto = *Money::parse(desconto);
        return l;
    }

    std::unique_ptr<Database> db;
    AppContext ctx;
    ScriptedDialogs dialogs;
    // Register keys are derived from this instant as year, month, day, hour, minute and second,
    // two digits each: 15/12/2026 08:30:05 gives 261215083005.
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(8, 30, 5))};
    int ana = 0, beto = 0;
};

}  // namespace

TEST_F(CaixaTest, ClosedRegisterOpensWithZeroBalanceBeforeTheSale)
{
    Caixa caixa(*db, ctx, dialogs, clock);
    int vendas = 0, telasAbertura = 0;
    // Answering no to the opening balance question takes the zero-balance route: the sale callback
    // runs and the opening screen callback does not.
    dialogs.yesNo.enqueue(false);
    caixa.IniciaCaixa([&] { ++vendas; }, [&] { ++telasAbertura; });
    EXPECT_EQ(dialogs.questions, QStringList{"Aviso!|Deseja iniciar o caixa com algum saldo ?"});
    EXPECT_EQ(vendas, 1);
    EXPECT_EQ(telasAbertura, 0);
    EXPECT_EQ(ctx.codcontrole, "261215083005");
    EXPECT_EQ(ctx.CONDICAO_CAIXA, "ABERTO");
    QSqlQuery q = db->exec("SELECT * FROM tab_controle_caixa");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value("id_operador").toInt(), ana);
    EXPECT_EQ(q.value("nome_conputador").toString(), "CAIXA1");
    EXPECT_EQ(q.value("saldo_inicial").toString(), "0.00");
    EXPECT_EQ(q.value("saldo_total").toString(), "0.00");
    // Payment columns such as this one start as NULL, not zero. In SQL NULL plus an amount is
    // NULL, so a booking has to treat NULL as zero for the first amount to count.
    EXPECT_TRUE(q.value("pix").isNull());
    EXPECT_TRUE(q.value("suprimento_caixa").isNull());
    EXPECT_EQ(q.value("data_abertura").toDate(), QDate(2026, 12, 15));
    // No second row: the opening was stored exactly once.
    EXPECT_FALSE(q.next());

    // Open now: the sale screen straight away, no question.
    caixa.IniciaCaixa([&] { ++vendas; }, [&] { ++telasAbertura; });
    EXPECT_EQ(vendas, 2);
    EXPECT_EQ(dialogs.questions.size(), 1);
    // "Abertura" on an open register says so.
    caixa.AberturaMenu([&] { ++telasAbertura; });
    EXPECT_EQ(dialogs.messageTexts().last(), "O Caixa já esta aberto");
    EXPECT_EQ(telasAbertura, 0);
}

TEST_F(CaixaTest, OpeningsInTheSameSecondGetDistinctKeys)
{
    Caixa caixaAna(*db, ctx, dialogs, clock);
    // The copy differs only in the operator, and both registers share connection and clock, so the
    // two openings ask for the same key.
    AppContext ctxBeto = ctx;
    ctxBeto.COD_USUARIO = beto;
    Caixa caixaBeto(*db, ctxBeto, dialogs, clock);
    const QString k1 = caixaAna.IniciaCaixaValorZero();
    const QString k2 = caixaBeto.IniciaCaixaValorZero();
    EXPECT_EQ(k1, "261215083005");
    // The second 05 is already taken by the first opening, so this key moves on to 06.
    EXPECT_EQ(k2, "261215083006");
    // Two operators each have their own open register.
    EXPECT_TRUE(caixaAna.AberturaAtual().aberta());
    // The other operator's opening wrote to its own context copy and left this one alone.
    EXPECT_EQ(ctx.codcontrole, k1);
    EXPECT_EQ(caixaBeto.AberturaAtual().codcontrole, k2);
}

TEST_F(CaixaTest, WithdrawalsAreLimitedByTheCashLeft)
{
    Caixa caixa(*db, ctx, dialogs, clock);
    caixa.IniciaCaixaValorZero();
    // The opening balance counts as cash that can be withdrawn: 100 here plus the 50 of the sale
    // below gives 150 available.
    caixa.GravaSaldoInicial(Money::fromReais(100));
    EXPECT_EQ(coluna("saldo_inicial").toString(), "100.00");
    EXPECT_EQ(coluna("saldo_total").toString(), "100.00");
    caixa.Lanca(venda("50", "0", "50"));
    EXPECT_EQ(caixa.AberturaAtual().disponivel(), Money::fromReais(150));

    // Of the 150 available, 100 goes out and leaves 50. The 60 is then refused, while exactly 50
    // is accepted, so the limit is inclusive and the balance may reach zero.
    EXPECT_TRUE(caixa.Sangria("100"));
    EXPECT_FALSE(caixa.Sangria("60,00"));
    EXPECT_EQ(dialogs.messageTexts().last(), "Não há saldo suficiente para o valor da sangria");
    EXPECT_TRUE(caixa.Sangria("50"));
    EXPECT_EQ(coluna("sangria").toString(), "150.00");
    EXPECT_EQ(coluna("saldo_total").toString(), "0.00");

    struct Bad {
        const char* typed;
        const char* message;
    };
    // Empty text, text that is no number and amounts of zero or less are told apart by their
    // messages. The unparsable case quotes what was typed.
    for (const Bad& b : {Bad{"", "Informe o valor da retirada de dinheiro"},
                         Bad{"dez", "\"dez\" não é um valor válido; digite por exemplo 50,00"},
                         Bad{"-5", "Digite um valor maior que zero"}, Bad{"0", "Digite um valor maior que zero"}}) {
        EXPECT_FALSE(caixa.Sangria(b.typed)) << b.typed;
        EXPECT_EQ(dialogs.messageTexts().last(), QString::fromUtf8(b.message));
    }
    // Still 100 + 50: none of the refused entries reached the row.
    EXPECT_EQ(coluna("sangria").toString(), "150.00");
}

TEST_F(CaixaTest, SupplyRaisesSupplyAndBalanceAndSalesAddNetOfChange)
{
    Caixa caixa(*db, ctx, dialogs, clock);
    caixa.IniciaCaixaValorZero();
    EXPECT_TRUE(caixa.Suprimento("25,50"));
    EXPECT_EQ(coluna("suprimento_caixa").toString(), "25.50");
    EXPECT_EQ(coluna("saldo_total").toString(), "25.50");

    // Paid 100.00 in cash with 20.00 change, a total of 85.00 with 5.00 discount.
    caixa.Lanca(venda("100", "20", "85", "5"));
    // The cash column receives the money kept, 100 - 20 = 80, not the 100 handed over. The balance
    // goes from 25.50 to 105.50, which also agrees with the total less discount, 85 - 5 = 80.
    EXPECT_EQ(coluna("dinheiro").toString(), "80.00");
    EXPECT_EQ(coluna("saldo_total").toString(), "105.50");
    // A sale without cash: each method goes to its own column, and the balance grows by their sum.
    Caixa::Lancamento cartoes;
    cartoes.credito = Money::fromReais(30);
    cartoes.debito = Money::fromReais(20);
    cartoes.cheque = Money::fromReais(10);
    cartoes.pix = *Money::parse("7,25");
    cartoes.valorTotal = *Money::parse("67,25");
    caixa.Lanca(cartoes);
    EXPECT_EQ(coluna("credito").toString(), "30.00");
    EXPECT_EQ(coluna("debito").toString(), "20.00");
    EXPECT_EQ(coluna("cheque").toString(), "10.00");
    EXPECT_EQ(coluna("pix").toString(), "7.25");
    // 105.50 + 30 + 20 + 10 + 7.25 = 172.75, so the balance covers cards, cheque and PIX as well
    // as cash.
    EXPECT_EQ(coluna("saldo_total").toString(), "172.75");
    EXPECT_EQ(ctx.codcontrolefechacaixa, ctx.codcontrole);
}

TEST_F(CaixaTest, ClosingTwiceAndNothingBookedOnAClosedRegister)
{
    Caixa caixa(*db, ctx, dialogs, clock);
    caixa.IniciaCaixaValorZero();
    const QString chave = ctx.codcontrole;
    // Moved on from the opening time, so that the closing hour checked below cannot be mistaken
    // for the 08:30:05 of the opening.
    clock.set(QDateTime(QDate(2026, 12, 15), QTime(18, 0)));
    QStringList impressos;
    // Answers are used in the order they are queued, which has to match the order of the
    // questions: first closing, then printing.
    dialogs.yesNo.enqueue(true);  // close
    dialogs.yesNo.enqueue(true);  // print
    caixa.Fechamento([&](const QString& c) { impressos << c; });
    EXPECT_EQ(impressos, QStringList{chave});
    EXPECT_EQ(dialogs.questions, (QStringList{"Aviso!|Deseja fazer o fechamento do caixa ?",
                                              "Aviso!|Deseja imprimir o fechamento do caixa ?"}));
    EXPECT_EQ(coluna("condicao_caixa").toString(), "FECHADO");
    EXPECT_EQ(coluna("hora_fechamento").toTime(), QTime(18, 0));
    EXPECT_EQ(ctx.CONDICAO_CAIXA, "FECHADO");

    // No answer is queued for this second attempt: on a closed register the method gives its
    // message without asking anything.
    caixa.Fechamento([&](const QString& c) { impressos << c; });
    EXPECT_EQ(dialogs.messageTexts().last(), "O Caixa já está fechado");
    EXPECT_FALSE(caixa.Suprimento("10"));
    EXPECT_EQ(dialogs.messageTexts().last(), "O Caixa esta fechado, não é possivel fazer suprimento");
    EXPECT_FALSE(caixa.Sangria("10"));
    // A sale on a closed register is reported by an exception, whereas supply and withdrawal
    // return false after a message. Callers of Lanca must be ready for the throw.
    EXPECT_THROW(caixa.Lanca(venda("10", "0", "10")), BalcoraError);
    EXPECT_EQ(coluna("dinheiro").toString(), "0.00");

    // The next opening is a new row.
    dialogs.yesNo.enqueue(false);
    // The clock still stands at 18:00, so the new opening gets a different key from the morning
    // one, and the closed row stays beside it.
    caixa.AberturaMenu([] {});
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_controle_caixa").toInt(), 2);
    EXPECT_EQ(ctx.CONDICAO_CAIXA, "ABERTO");
}

TEST_F(CaixaTest, ReceiptsComeFromTheViewAndA4IsRefused)
{
    Caixa caixa(*db, ctx, dialogs, clock);
    caixa.IniciaCaixaValorZero();
    // One decimal digit is enough when typing: "1234,5" is 1234.50, and the sale of 10 brings the
    // closing total to 1244.50.
    caixa.GravaSaldoInicial(*Money::parse("1234,5"));
    caixa.Lanca(venda("10", "0", "10"));
    caixa.FechamentoCaixa();
    // A random name keeps test runs going on at the same time from overwriting each other's file.
    const QString pdf = QDir(QDir::tempPath()).filePath(QUuid::createUuid().toString(QUuid::Id128) + ".pdf");
    ComprovantesCaixa::Fechamento(*db, ctx.codcontrole, Impressao::Papel::Bobina80).salvaPdf(pdf);
    // The final "-" sends the extracted text to standard output, where runTool picks it up;
    // pdftotext must be installed for this test.
    const QString texto = TestEnv::runTool("pdftotext", {"-layout", pdf, "-"});
    QFile::remove(pdf);
    // Amounts are expected in Brazilian format, with a dot for thousands and a comma for decimals.
    // The PIX label is printed even though no PIX was booked.
    for (const char* s : {"Comprovante de Fechamento Caixa", "Data Abertura", "15/12/2026", "Usuário", "ANA",
                          "Computador", "CAIXA1", "Saldo Inicial", "1.234,50", "Pg em Dinheiro", "10,00", "Saldo Total",
                          "1.244,50", "Pg PIX"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(s))) << s << "\n" << texto.toStdString();

    Impressao::Catalogo catalogo;
    QString chave = ctx.codcontrole;
    ComprovantesCaixa::Registra(catalogo, *db);
    for (const char* tipo : {"ABERTURA CAIXA", "ABERTURA CAIXA MENU", "FECHAMENTO CAIXA", "FECHAMENTO CAIXA MENU",
                             "REIMPRESSÃO FECHAMENTO CAIXA"}) {
        EXPECT_TRUE(catalogo.gerador(QString::fromUtf8(tipo), Impressao::Formato::Cupom80)) << tipo;
        EXPECT_TRUE(catalogo.gerador(QString::fromUtf8(tipo), Impressao::Formato::Cupom58)) << tipo;
        // A4 has no generator for these types, and the lookup yields an empty result that a caller
        // has to test before dereferencing it.
        EXPECT_FALSE(catalogo.gerador(QString::fromUtf8(tipo), Impressao::Formato::A4)) << tipo;
    }
    // The lookup result is dereferenced to a callable that takes the register key. The report it
    // builds must be for the paper width that was asked for.
    EXPECT_EQ((*catalogo.gerador("ABERTURA CAIXA", Impressao::Formato::Cupom58))(chave).papel(), Impressao::Papel::Bobina58);

    // A computer no longer registered as a cash register: its openings leave the view.
    db->exec("DELETE FROM tab_nome_caixa");
    // The register row itself still exists, yet the receipt raises an error instead of coming out
    // blank.
    EXPECT_THROW(ComprovantesCaixa::Abertura(*db, ctx.codcontrole, Impressao::Papel::Bobina80), BalcoraError);
}

TEST_F(CaixaTest, ConcurrentBookingsLoseNothing)
{
    Caixa caixa(*db, ctx, dialogs, clock);
    // Opened once, before the threads start, so that all of them add to the same row.
    const QString chave = caixa.IniciaCaixaValorZero();
    const DbSettings settings = shared().settings();
    const int operador = ana;
    std::vector<std::thread> threads;
    std::atomic<int> falhas{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Qt allows an SQL connection to be used only in the thread that created it, so each
            // thread builds its own, and the random part keeps the connection names distinct. The
            // lambda takes t by value because the loop goes on changing it.
            Database conexao(settings, QString("caixa-%1-%2").arg(t).arg(QUuid::createUuid().toString()));
            conexao.open();
            // This context carries no login. The Lanca overload below gets the register key and
            // the operator as arguments instead.
            AppContext c;
            ScriptedDialogs d;
            SystemClock relogio;
            Caixa meu(conexao, c, d, relogio);
            for (int i = 0; i < 250; ++i) {
                Caixa::Lancamento l;
                // One real is 10000 units and one centavo is 100. For t = 2 and i = 249 this is
                // 30000 + 24900 = 54900 units, or 5.49.
                l.dinheiro = Money::fromUnits((t + 1) * 10000 + i * 100);  // (t+1).xx reais
                l.pix = Money::fromUnits(500);
                l.valorTotal = l.dinheiro + l.pix;
                try {
                    meu.Lanca(chave, operador, l);
                } catch (...) {
                    // An exception leaving a thread function would end the whole program, so
                    // failures are counted here and checked after the join.
                    ++falhas;
                }
            }
        });
    // Joining comes before the checks and before the captured locals go out of scope, since the
    // threads use them by reference.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(falhas.load(), 0);
    // Cash: sum over t of 250*(t+1) reais + 0.01*(0+...+249) each = 2500 + 4*311.25.
    Money dinheiro;
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 250; ++i)
            dinheiro += Money::fromUnits((t + 1) * 10000 + i * 100);
    // 4 threads times 250 bookings of 0.05 make 1000 bookings and 50.00.
    const Money pix = Money::fromUnits(500 * 1000);
    // If two bookings read the same old value and both wrote back, one amount would vanish and
    // these sums would fall short. With cash of 3745.00 and PIX of 50.00 the balance must be
    // 3795.00.
    EXPECT_EQ(Money::fromDb(coluna("dinheiro")), dinheiro);
    EXPECT_EQ(Money::fromDb(coluna("pix")), pix);
    EXPECT_EQ(Money::fromDb(coluna("saldo_total")), dinheiro + pix);
}

TEST(Money, TypedAmountsAndDatabaseText)
{
    struct Case {
        const char* typed;
        const char* db;  // nullptr: refused
    };
    // A comma marks the decimals. A dot is a thousands separator when exactly three digits follow,
    // as in "1.234", but a decimal point in "1234.56". Fractions of a centavo survive parsing, and
    // the database text has four decimals.
    const Case cases[] = {{"50", "50.0000"},        {"50,5", "50.5000"},     {"1.234,56", "1234.5600"},
                          {"R$ 1.234,56", "1234.5600"}, {"1234.56", "1234.5600"}, {"1.234", "1234.0000"},
                          {"-3,00", "-3.0000"},     {"0,005", "0.0050"},     {"", nullptr},
                          {"dez", nullptr},         {"1,2,3", nullptr},      {"12a", nullptr}};
    for (const Case& c : cases) {
        const auto m = Money::parse(c.typed);
        if (!c.db) {
            EXPECT_FALSE(m) << c.typed;
            continue;
        }
        ASSERT_TRUE(m) << c.typed;
        EXPECT_EQ(m->toDb(), c.db) << c.typed;
    }
    // A NULL column reads as zero, so sums over empty columns need no special case.
    EXPECT_EQ(Money::fromDb(QVariant()).toDb(), "0.0000");
    // Halves round away from zero in both directions: -0.125 becomes -0.13 and 2.345 becomes 2.35.
    // Rounding to even would give -0.12 and 2.34.
    EXPECT_EQ(Money::fromDb(QString("-0.125")).roundedCents().toDb(), "-0.1300");
    EXPECT_EQ(Money::fromDb(QString("2.345")).roundedCents().toDb(), "2.3500");
    // Unreadable database text throws, while unreadable typed text makes parse return an empty
    // value.
    EXPECT_THROW(Money::fromDb(QString("x")), BalcoraError);
}

TEST_F(CaixaTest, TotalsAndReprintScreens)
{
    Caixa caixa(*db, ctx, dialogs, clock);
    caixa.IniciaCaixaValorZero();
    caixa.GravaSaldoInicial(Money::fromReais(50));
    caixa.Lanca(venda("100", "20", "80"));
    const QString aberta = ctx.codcontrole;
    AppContext ctxBeto = ctx;
    ctxBeto.COD_USUARIO = beto;
    ctxBeto.USUARIO = "BETO";
    Caixa caixaBeto(*db, ctxBeto, dialogs, clock);
    // The copied context still holds ANA's key until this opening replaces it, so the closing on
    // the next line affects BETO's register and leaves ANA's open.
    caixaBeto.IniciaCaixaValorZero();
    caixaBeto.FechamentoCaixa();

    // ANA's open register has 50 of opening balance and 100 - 20 = 80 in cash, hence the total of
    // 130,00.
    TFrmTotais totais(*db, "ANA");
    EXPECT_EQ(totais.windowTitle(), "Totais do Dia");
    ASSERT_EQ(totais.grade()->rowCount(), 1);
    EXPECT_EQ(totais.grade()->item(0, 0)->text(), "50,00");  // SALDO INICIAL
    EXPECT_EQ(totais.grade()->item(0, 1)->text(), "80,00");  // DINHEIRO
    EXPECT_EQ(totais.grade()->headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("CARTÃO DE CRÉDITO"));
    EXPECT_EQ(totais.saldoTotal(), "130,00");
    EXPECT_EQ(totais.barraDeStatus(), "Totais do dia do usuário: ANA");
    totais.carrega("BETO");  // closed: nothing of the day
    EXPECT_EQ(totais.grade()->rowCount(), 0);

    QStringList impressos;
    // The callback stands in for printing: it records the document type and the register key,
    // joined by a bar.
    TfrmReimpressaoCaixa aberturas(TfrmReimpressaoCaixa::Tipo::Abertura, *db, dialogs, "ANA",
                                   [&](const QString& t, const QString& c) { impressos << t + "|" + c; });
    ASSERT_EQ(aberturas.grade()->rowCount(), 1);  // only openings still open
    // Pressed with neither name nor date chosen, the filter asks for them.
    aberturas.btnFiltrarClick();
    EXPECT_EQ(dialogs.messageTexts().last(), "Escolha o nome e a data para filtrar as aberturas");
    aberturas.imprimeLinha(0);
    EXPECT_EQ(impressos, QStringList{"ABERTURA CAIXA MENU|" + aberta});

    TfrmReimpressaoCaixa fechamentos(TfrmReimpressaoCaixa::Tipo::Fechamento, *db, dialogs, "BETO",
                                     [&](const QString& t, const QString& c) { impressos << t + "|" + c; });
    ASSERT_EQ(fechamentos.grade()->rowCount(), 1);
    EXPECT_EQ(fechamentos.grade()->item(0, 5)->text(), "BETO");
    fechamentos.operador()->setCurrentText("BETO");
    fechamentos.data()->setText("15/12/2026");
    fechamentos.btnFiltrarClick();
    EXPECT_EQ(fechamentos.grade()->rowCount(), 1);
    // The day before the closing matches nothing, which shows that the date takes part in the
    // filter and not only the name.
    fechamentos.data()->setText("14/12/2026");
    fechamentos.btnFiltrarClick();
    EXPECT_EQ(fechamentos.grade()->rowCount(), 0);
    // The filter has just emptied the grid, so the full list must be restored before there is a
    // row 0 to print.
    fechamentos.btnMostrarTodosClick();
    fechamentos.imprimeLinha(0);
    EXPECT_TRUE(impressos.last().startsWith("REIMPRESSÃO FECHAMENTO CAIXA|"));
}

namespace {

// Dialogs that, whenever a message is shown, try from a connection of their own to lock the
// register row without waiting: whether anyone still held it at that moment.
class DialogsQueSondamOCaixa : public ScriptedDialogs {
public:
    // The probe must be a different connection from the one being tested, because a transaction is
    // not blocked by its own row locks. It is kept as a reference and has to outlive this object.
    DialogsQueSondamOCaixa(Database& sonda, QString codcontrole) : sonda_(sonda), codcontrole_(std::move(codcontrole)) {}
    // Records the message through the base class first, then probes. NOWAIT turns a held row into
    // an immediate error, which is stored as false; any other DbError raised there counts as false
    // too.
    void message(const QString& text, MessageIcon icon, const QString& caption) override
    {
        ScriptedDialogs::message(text, icon, caption);
        try {
            Transaction t(sonda_);
            sonda_.exec("SELECT 1 FROM tab_controle_caixa WHERE codcontrole = :c FOR UPDATE NOWAIT", {{":c", codcontrole_}});
            livreAoMostrar << true;
        } catch (const DbError&) {
            livreAoMostrar << false;
        }
    }
    // One entry for each message, in the order they were shown.
    QList<bool> livreAoMostrar;

private:
    Database& sonda_;
    QString codcontrole_;
};

// Polls from `db` until connection `id` runs a statement beginning with `comando`; false after
// ten seconds.
bool executando(Database& db, qint64 id, const QString& comando)
{
    QElapsedTimer relogio;
    relogio.start();
    while (relogio.elapsed() < 10000) {
        // INFO holds the text of the statement in progress and is NULL for an idle connection. A
        // statement blocked on a lock stays listed, so even a poll every two milliseconds will
        // find it.
        if (db.hasRow("SELECT 1 FROM information_schema.PROCESSLIST WHERE ID = :id AND INFO LIKE :c",
                      {{":id", id}, {":c", comando + "%"}}))
            return true;
        QThread::msleep(2);
    }
    return false;
}

// An empty list becomes an empty string, so "no message" can be compared like any other text and
// failures print readably.
std::string txt(const QStringList& l) { return l.join(" | ").toStdString(); }

}  // namespace

TEST_F(CaixaTest, WithdrawalWaitsForTheLockedRegisterAndRefusesOnlyAfterLettingGo)
{
    // Another till holds the register row while it books something; the withdrawal typed meanwhile
    // waits for it and decides on what that till left.
    struct Caso {
        const char* nome;
        // A fragment placed after SET in the update further down, so it has to be valid SQL
        // assignments.
        const char* outroCaixa;  // what the other till stores before it lets go
        const char* retirada;
        bool aceita;
        const char* mensagem;  // "" when none
        const char* sangria;
        const char* saldoTotal;
    } casos[] = {
        {"a cash sale makes room", "dinheiro = dinheiro + 100, saldo_total = saldo_total + 100", "150", true, "", "150.00",
         "50.00"},
        {"another withdrawal leaves too little", "sangria = sangria + 60, saldo_total = saldo_total - 60", "50", false,
         "Não há saldo suficiente para o valor da sangria", "60.00", "40.00"},
        {"the register was closed", "condicao_caixa = 'FECHADO'", "10", false,
         "O Caixa esta fechado, não é possivel fazer retirada de dinheiro", "0.00", "100.00"},
    };
    const DbSettings settings = shared().settings();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case needs a fresh register; amounts left by the previous one would change the
        // expected sums.
        db->exec("DELETE FROM tab_controle_caixa");
        Caixa caixa(*db, ctx, dialogs, clock);
        caixa.IniciaCaixaValorZero();
        caixa.GravaSaldoInicial(Money::fromReais(100));
        // The thread works from this copy, so it never touches ctx while the main thread is using
        // it.
        const AppContext operador = ctx;

        // Held by pointer so that the transaction can be ended in the middle of the block, at the
        // moment the test chooses.
        auto trava = std::make_unique<Transaction>(*db);
        db->exec("SELECT * FROM tab_controle_caixa WHERE codcontrole = :c FOR UPDATE", {{":c", ctx.codcontrole}});
        // 0 means the thread has not reported yet, -1 that it failed before knowing its connection
        // number.
        std::atomic<qint64> id{0};
        std::atomic<bool> terminou{false};
        bool aceita = false;
        QStringList mensagens;
        QList<bool> livre;
        QString erro;
        std::thread retirada([&] {
            try {
                const QString nome = QUuid::createUuid().toString(QUuid::Id128);
                Database conexao(settings, "sangria-" + nome);
                Database sonda(settings, "sonda-" + nome);
                conexao.open();
                sonda.open();
                DialogsQueSondamOCaixa d(sonda, operador.codcontrole);
                AppContext meu = operador;
                Caixa outra(conexao, meu, d, clock);
                // Published before the withdrawal starts, because the call then blocks and the
                // main thread needs the number to watch it.
                id = conexao.scalar("SELECT CONNECTION_ID()").toLongLong();
                aceita = outra.Sangria(c.retirada);
                mensagens = d.messageTexts();
                livre = d.livreAoMostrar;
            } catch (const std::exception& e) {
                erro = QString::fromUtf8(e.what());
            }
            // Without this, a failed connection would leave id at 0 and the main thread waiting in
            // its loop for ever.
            if (id == 0)
                id = -1;
            terminou = true;
        });
        while (id == 0)
            QThread::msleep(1);
        // Seeing the select in progress shows that the withdrawal has reached the locked row. The
        // text must match the beginning of the query Caixa uses to lock the register.
        EXPECT_TRUE(id > 0 && executando(*db, id, "select * from tab_controle_caixa"));
        EXPECT_FALSE(terminou.load());
        // Runs on the connection that holds the lock, so it goes through while the withdrawal is
        // still waiting; the commit then releases the row with the new values.
        db->exec(QString("UPDATE tab_controle_caixa SET %1 WHERE codcontrole = :c").arg(c.outroCaixa),
                 {{":c", ctx.codcontrole}});
        trava->commit();
        trava.reset();
        // The result variables are plain objects written by the thread, so they may be read only
        // after this join.
        retirada.join();

        EXPECT_EQ(erro.toStdString(), "");
        EXPECT_EQ(aceita, c.aceita);
        if (QString(c.mensagem).isEmpty()) {
            EXPECT_EQ(txt(mensagens), "");
        } else {
            EXPECT_EQ(txt(mensagens), c.mensagem);
            // Exactly one message, and the probe could lock the row while it was shown: the
            // withdrawal had let go before telling the operator, so an unanswered message box
            // would not hold up other tills.
            EXPECT_EQ(livre, QList<bool>{true}) << "whether the register row was free when each message was shown";
        }
        EXPECT_EQ(coluna("sangria").toString().toStdString(), c.sangria);
        EXPECT_EQ(coluna("saldo_total").toString().toStdString(), c.saldoTotal);
    }

    // A register closed before the withdrawal: refused at once, nothing stored, the row free.
    auto sonda = shared().connect();
    // ctx still points to the register of the last case, which was closed by direct SQL without
    // updating ctx. The refusal therefore has to come from the row.
    DialogsQueSondamOCaixa d(*sonda, ctx.codcontrole);
    Caixa caixa(*db, ctx, d, clock);
    EXPECT_FALSE(caixa.Sangria("10"));
    EXPECT_EQ(txt(d.messageTexts()), "O Caixa esta fechado, não é possivel fazer retirada de dinheiro");
    EXPECT_EQ(d.livreAoMostrar, QList<bool>{true});
    EXPECT_EQ(coluna("sangria").toString().toStdString(), "0.00");
}
