#include "common/Clock.h"
#include "common/Money.h"
#include "db/Upgrade.h"
#include "finance/Caixa.h"
#include "finance/ComprovantesParcelas.h"
#include "finance/Parcelas.h"
#include "finance/RelatoriosReceber.h"
#include "finance/screens/TelasReceber.h"
#include "sales/Confirmacao.h"
#include "sales/Pagamento.h"
#include "sales/Venda.h"
#include "session/AppContext.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <barrier>
#include <gtest/gtest.h>
#include <thread>

namespace {

Money m(const char* t) { return *Money::parse(t); }

using R = Parcelas::Resultado;

class ParcelasTest : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        for (const char* t : {"tab_itens_nfce", "tab_nfce", "tab_controle_caixa", "tab_parcelas", "tab_parcelas_prontas",
                              "tab_clientes", "tab_usuario", "tab_emitente"})
            db->exec(QString("DELETE FROM %1").arg(t));
        db->exec("INSERT INTO tab_emitente (nome, cnpj_cpf, telefone) VALUES ('LOJA DO ZE', '12345678000195', '1133334444')");
        db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, cargo_usuario) VALUES ('ANA', 'ANA', 'Caixa')");
        ctx.COD_USUARIO = db->scalar("SELECT id_usuario FROM tab_usuario").toInt();
        ctx.USUARIO = "ANA";
        ctx.NOME_PC = "CAIXA1";
        caixa = std::make_unique<Caixa>(*db, ctx, dialogs, clock);
        caixa->IniciaCaixaValorZero();
        ctx.codcontrole = caixa->AberturaAtual().codcontrole;
        parcelas = std::make_unique<Parcelas>(*db, ctx, dialogs, clock, *caixa);
        maria = cliente("MARIA DA SILVA");
    }
    int cliente(const QString& nome)
    {
        return db->exec("INSERT INTO tab_clientes (nome_cli, cnpj_cpf_cli) VALUES (:n, '12345678909')", {{":n", nome}})
            .lastInsertId()
            .toInt();
    }
    // A sale of `total` to `cli`, `dinheiro` in cash and the rest on account, not confirmed yet.
    int vendaAPrazo(const char* total, const char* dinheiro, int cli, bool fiado = false)
    {
        Venda v(*db, ctx, dialogs, clock);
        v.IniciaCupomNFCe();
        v.IncluiItemNaVenda("X", "ITEM", m(total), Quantidade::unidades(1));
        v.DefineCliente(cli, db->scalar("SELECT nome_cli FROM tab_clientes WHERE codigo_cli = :c", {{":c", cli}}).toString());
        Pagamento p(*db, ctx, dialogs, v.numero());
        p.SaiCampo(Pagamento::Campo::Dinheiro, dinheiro);
        p.LancaPrazo();
        p.MarcaPrazo(fiado);
        return v.numero();
    }
    // The sale's booklet stored with monthly due dates from `primeiro`.
    void carne(int venda, int n, QDate primeiro)
    {
        ASSERT_TRUE(parcelas->GeraParcelas(venda, QString::number(n)));
        QMap<int, QDate> datas;
        for (int i = 1; i <= n; ++i)
            datas.insert(i, primeiro.addMonths(i - 1));
        ASSERT_TRUE(parcelas->GravaCarne(venda, datas));
    }
    void confirma(int venda)
    {
        Confirmacao c(*db, ctx, dialogs, *caixa, venda);
        ASSERT_EQ(c.Continuar(Confirmacao::ApenasFinalizar), Confirmacao::Resultado::Finalizada);
    }
    Money registro(const char* coluna)
    {
        return Money::fromDb(db->scalar(QString("SELECT %1 FROM tab_controle_caixa WHERE codcontrole = :c").arg(coluna),
                                        {{":c", ctx.codcontrole}}));
    }
    QVariant venda(int n, const char* coluna)
    {
        return db->scalar(QString("SELECT %1 FROM tab_nfce WHERE numero = :n").arg(coluna), {{":n", n}});
    }
    int contaParcelas() { return db->scalar("SELECT COUNT(*) FROM tab_parcelas_prontas").toInt(); }
    QString pdfTexto(const Impressao::Relatorio& r)
    {
        const QString pdf = dir.filePath(QString("r%1.pdf").arg(++pdfs));
        r.salvaPdf(pdf, 150);
        // Words as they read, whatever the line breaks of a narrow roll.
        return TestEnv::runTool("pdftotext", {"-layout", pdf, "-"}).simplified();
    }

    std::unique_ptr<Database> db;
    AppContext ctx;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(10, 0))};
    std::unique_ptr<Caixa> caixa;
    std::unique_ptr<Parcelas> parcelas;
    int maria = 0;
    QTemporaryDir dir;
    int pdfs = 0;
};

TEST(Parcelas, CentsAreSpreadFromTheFirstInstalment)
{
    const struct {
        const char* total;
        int n;
        QList<const char*> partes;
    } casos[] = {
        {"100.00", 3, {"33.34", "33.33", "33.33"}},
        {"100.01", 3, {"33.34", "33.34", "33.33"}},
        {"1000.00", 7, {"142.86", "142.86", "142.86", "142.86", "142.86", "142.85", "142.85"}},
        {"0.05", 3, {"0.02", "0.02", "0.01"}},
        {"0.02", 3, {}},
        {"500.00", 121, {}},
        {"500.00", 0, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(QString("%1 / %2").arg(c.total).arg(c.n).toStdString());
        QList<Money> esperado;
        Money soma;
        for (const char* p : c.partes)
            esperado << m(p);
        const QList<Money> partes = Parcelas::divide(m(c.total), c.n);
        EXPECT_EQ(partes, esperado);
        for (Money p : partes)
            soma += p;
        if (!partes.isEmpty())
            EXPECT_EQ(soma, m(c.total));
    }
}

TEST_F(ParcelasTest, BookletIsGeneratedOnceAndTheDownPaymentBookedByTheConfirmation)
{
    const int n = vendaAPrazo("80.00", "30.00", maria);
    EXPECT_EQ(Money::fromDb(venda(n, "outros")), m("50"));
    // Refusals first: nothing stored.
    for (const char* qtd : {"", "abc", "0", "121", "2.5"}) {
        dialogs.messages.clear();
        EXPECT_FALSE(parcelas->GeraParcelas(n, qtd)) << qtd;
        EXPECT_EQ(dialogs.messages.size(), 1) << qtd;
    }
    EXPECT_FALSE(parcelas->GeraParcelas(n, "5001"));  // more instalments than cents
    ASSERT_TRUE(parcelas->GeraParcelas(n, "3"));
    dialogs.messages.clear();
    EXPECT_FALSE(parcelas->GeraParcelas(n, "3"));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Este carne já foi gerado"});
    const auto geradas = parcelas->geradas(n);
    ASSERT_EQ(geradas.size(), 3);
    EXPECT_EQ(geradas[0].valor, m("16.67"));
    EXPECT_EQ(geradas[2].valor, m("16.66"));
    // Nothing is booked before the confirmation.
    EXPECT_EQ(registro("saldo_total"), Money());

    dialogs.messages.clear();
    EXPECT_FALSE(parcelas->GravaCarne(n, {{1, QDate(2027, 1, 15)}, {2, QDate(2027, 2, 15)}}));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"É obrigatório preencher todas as datas de vencimento das parcelas"});
    EXPECT_EQ(contaParcelas(), 0);
    const QMap<int, QDate> datas{{1, QDate(2027, 1, 15)}, {2, QDate(2027, 2, 15)}, {3, QDate(2027, 3, 15)}};
    ASSERT_TRUE(parcelas->GravaCarne(n, datas));
    EXPECT_EQ(contaParcelas(), 3);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_parcelas").toInt(), 0);
    dialogs.messages.clear();
    EXPECT_FALSE(parcelas->GravaCarne(n, datas));
    EXPECT_FALSE(parcelas->GeraParcelas(n, "2"));
    EXPECT_EQ(dialogs.messageTexts(), (QStringList{"Este carne já foi gerado", "Este carne já foi gerado"}));
    EXPECT_EQ(contaParcelas(), 3);
    EXPECT_EQ(registro("saldo_total"), Money());
}

TEST_F(ParcelasTest, ConfirmationBooksTheDownPaymentOnceAndNeedsTheInstalments)
{
    const int n = vendaAPrazo("80.00", "30.00", maria);
    // An amount on account with no instalments behind it is not confirmed.
    Confirmacao c(*db, ctx, dialogs, *caixa, n);
    EXPECT_EQ(c.Continuar(Confirmacao::ApenasFinalizar), Confirmacao::Resultado::Recusado);
    EXPECT_EQ(registro("saldo_total"), Money());
    carne(n, 3, QDate(2027, 1, 15));
    confirma(n);
    confirma(n);  // a second confirmation counts nothing
    EXPECT_EQ(registro("dinheiro"), m("30"));
    EXPECT_EQ(registro("saldo_total"), m("30"));
    EXPECT_EQ(Money::fromDb(venda(n, "total_com_desconto")), m("80"));
    EXPECT_EQ(venda(n, "conta_quitada").toString(), "NÃO");
    EXPECT_EQ(contaParcelas(), 3);
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT SUM(valor_parcela) FROM tab_parcelas_prontas")), m("50"));
}

TEST_F(ParcelasTest, GoingBackOrCancellingLeavesRegisterAndReceivablesEmpty)
{
    // Back from the payment after the booklet was stored: it goes, the amount on account too.
    const int a = vendaAPrazo("80.00", "30.00", maria);
    carne(a, 3, QDate(2027, 1, 15));
    Pagamento(*db, ctx, dialogs, a).DesfazPrazo();
    EXPECT_EQ(contaParcelas(), 0);
    EXPECT_EQ(Money::fromDb(venda(a, "outros")), Money());
    EXPECT_TRUE(venda(a, "prazo").isNull());
    // F8 after "Gravar": the sale, its booklet and its scratch rows go; the register is untouched.
    const int b = vendaAPrazo("80.00", "30.00", maria);
    carne(b, 2, QDate(2027, 1, 15));
    ASSERT_TRUE(parcelas->GeraParcelas(b, "2") == false);
    Venda v(*db, ctx, dialogs, clock);
    v.CancelaVenda(b);
    EXPECT_EQ(contaParcelas(), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_parcelas").toInt(), 0);
    EXPECT_EQ(registro("saldo_total"), Money());
}

TEST_F(ParcelasTest, ReceivingABookletInstalment)
{
    const int n = vendaAPrazo("150.00", "0", maria);
    carne(n, 3, QDate(2027, 1, 15));
    confirma(n);
    const auto ps = parcelas->parcelas(n);
    ASSERT_EQ(ps.size(), 3);
    const struct {
        const char *dinheiro, *debito;
        R resultado;
        const char *troco, *caixa;
        QString mensagem;
    } casos[] = {
        {"60", "0", R::Recebido, "10", "50", {}},
        {"40", "10", R::Recebido, "0", "50", {}},
        {"0", "60", R::Recusado, "0", "0", "O valor do pagamento em CARTÃO DE DÉBITO não pode ser maior que o valor restante"},
        {"40", "0", R::Recusado, "0", "0", "Pagamento não concluido"},
    };
    Money caixaEsperado;
    for (int i = 0; i < 4; ++i) {
        const auto& c = casos[i];
        SCOPED_TRACE(i);
        dialogs.messages.clear();
        Parcelas::Valores v{m(c.dinheiro), m(c.debito), {}, {}, {}};
        const int id = ps[std::min(i, 2)].id;
        EXPECT_EQ(parcelas->ReceberParcela(id, v), c.resultado);
        caixaEsperado += m(c.caixa);
        EXPECT_EQ(registro("saldo_total"), caixaEsperado);
        if (c.resultado == R::Recebido) {
            EXPECT_EQ(ctx.TROCO, m(c.troco));
            const auto p = parcelas->parcela(id);
            EXPECT_EQ(p->status, "SIM");
            EXPECT_EQ(p->paga, QDate(2026, 12, 15));
            EXPECT_EQ(p->troco, m(c.troco));
        } else {
            EXPECT_EQ(dialogs.messageTexts(), QStringList{c.mensagem});
        }
    }
    EXPECT_EQ(registro("dinheiro"), m("90"));  // 60 - 10 change + 40
    EXPECT_EQ(registro("debito"), m("10"));
    // Received twice: refused, nothing booked.
    dialogs.messages.clear();
    EXPECT_EQ(parcelas->ReceberParcela(ps[0].id, {m("50"), {}, {}, {}, {}}), R::Recusado);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Esta parcela já foi recebida"});
    EXPECT_EQ(venda(n, "conta_quitada").toString(), "NÃO");
    EXPECT_EQ(parcelas->ReceberParcela(ps[2].id, {m("50"), {}, {}, {}, {}}), R::Recebido);
    EXPECT_EQ(venda(n, "conta_quitada").toString(), "SIM");
    EXPECT_EQ(registro("saldo_total"), m("150"));
    EXPECT_TRUE(parcelas->vendasAbertas().isEmpty());
    ASSERT_EQ(parcelas->vendasQuitadas().size(), 1);
}

TEST_F(ParcelasTest, FiadoIsPaidInPartsUntilSettled)
{
    const int n = vendaAPrazo("80.00", "0", maria, true);
    ASSERT_TRUE(parcelas->GravaFiado(n));
    confirma(n);
    auto p = parcelas->parcelas(n);
    ASSERT_EQ(p.size(), 1);
    EXPECT_TRUE(p[0].fiado);
    EXPECT_EQ(p[0].valor, m("80"));
    EXPECT_EQ(db->scalar("SELECT parcela_venci FROM tab_parcelas_prontas").toDate(), QDate(1899, 12, 30));
    // 30 in cash: 50 still owed, the sale still open.
    EXPECT_EQ(parcelas->ReceberFiado(p[0].id, m("80"), {m("30"), {}, {}, {}, {}}), R::Recebido);
    // A stale view of the debt (another till took a part meanwhile) is refused.
    EXPECT_EQ(parcelas->ReceberFiado(p[0].id, m("80"), {m("10"), {}, {}, {}, {}}), R::Recusado);
    p = parcelas->parcelas(n);
    EXPECT_EQ(p[0].valor, m("50"));
    EXPECT_EQ(p[0].recebido, m("30"));
    EXPECT_EQ(p[0].status, "NAO");
    EXPECT_EQ(venda(n, "conta_quitada").toString(), "NÃO");
    EXPECT_EQ(parcelas->ReceberFiado(p[0].id, m("50"), {{}, m("60"), {}, {}, {}}), R::Recusado);
    EXPECT_EQ(parcelas->ReceberFiado(p[0].id, m("50"), {m("20"), m("30"), {}, {}, {}}), R::Recebido);
    p = parcelas->parcelas(n);
    EXPECT_EQ(p[0].valor, Money());
    EXPECT_EQ(p[0].status, "SIM");
    EXPECT_EQ(venda(n, "conta_quitada").toString(), "SIM");
    EXPECT_EQ(registro("saldo_total"), m("80"));
    dialogs.messages.clear();
    EXPECT_EQ(parcelas->ReceberFiado(p[0].id, Money(), {m("1"), {}, {}, {}, {}}), R::Recusado);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Esta conta já esta paga"});
}

TEST_F(ParcelasTest, ClosedRegisterTakesNoMoney)
{
    const int n = vendaAPrazo("50.00", "0", maria, true);
    ASSERT_TRUE(parcelas->GravaFiado(n));
    confirma(n);
    ASSERT_TRUE(caixa->FechamentoCaixa());
    const int id = parcelas->parcelas(n)[0].id;
    EXPECT_EQ(parcelas->ReceberFiado(id, m("50"), {m("20"), {}, {}, {}, {}}), R::CaixaFechado);
    EXPECT_EQ(parcelas->parcela(id)->valor, m("50"));
    // A new opening (zero balance) and the press again.
    caixa->IniciaCaixaValorZero();
    EXPECT_EQ(parcelas->ReceberFiado(id, m("50"), {m("20"), {}, {}, {}, {}}), R::Recebido);
    EXPECT_EQ(parcelas->parcela(id)->valor, m("30"));
    EXPECT_EQ(registro("saldo_total"), m("20"));
}

TEST_F(ParcelasTest, TwoTillsReceivingAtOnce)
{
    const int n = vendaAPrazo("100.00", "0", maria);
    carne(n, 2, QDate(2027, 1, 15));
    const int f = vendaAPrazo("90.00", "0", maria, true);
    ASSERT_TRUE(parcelas->GravaFiado(f));
    confirma(n);
    confirma(f);
    const int instalment = parcelas->parcelas(n)[0].id, fiado = parcelas->parcelas(f)[0].id;
    const DbSettings settings = shared().settings();
    std::barrier<> largada(2);
    R resultados[2][2];
    auto till = [&](int i) {
        auto conexao = std::make_unique<Database>(settings, QString("till-%1").arg(i));
        conexao->open();
        ScriptedDialogs d;
        AppContext c = ctx;
        Caixa cx(*conexao, c, d, clock);
        Parcelas p(*conexao, c, d, clock, cx);
        largada.arrive_and_wait();
        resultados[i][0] = p.ReceberParcela(instalment, {m("50"), {}, {}, {}, {}});
        largada.arrive_and_wait();
        resultados[i][1] = p.ReceberFiado(fiado, m("90"), {m("30"), {}, {}, {}, {}});
    };
    std::thread a(till, 0), b(till, 1);
    a.join();
    b.join();
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ((resultados[0][k] == R::Recebido) + (resultados[1][k] == R::Recebido), 1);
    }
    EXPECT_EQ(registro("saldo_total"), m("80"));  // 50 + one of the two 30s
    EXPECT_EQ(parcelas->parcela(fiado)->valor, m("60"));
}

TEST_F(ParcelasTest, RemindersAndDebtorCheck)
{
    const int n = vendaAPrazo("300.00", "0", maria);
    // Due yesterday, today and next month.
    ASSERT_TRUE(parcelas->GeraParcelas(n, "3"));
    ASSERT_TRUE(parcelas->GravaCarne(n, {{1, QDate(2026, 12, 14)}, {2, QDate(2026, 12, 15)}, {3, QDate(2027, 1, 15)}}));
    const int f = vendaAPrazo("20.00", "0", maria, true);
    ASSERT_TRUE(parcelas->GravaFiado(f));
    confirma(n);
    confirma(f);
    db->exec("UPDATE tab_parcelas_prontas SET lembrete_conta_receber = NULL");
    Parcelas::LembreteDaContaReceber(*db, clock.today());
    const auto ps = parcelas->parcelas(n);
    EXPECT_EQ(ps[0].lembrete, "CONTA A RECEBER ATRASADA");
    EXPECT_EQ(ps[1].lembrete, "CONTA A RECEBER");
    EXPECT_EQ(ps[2].lembrete, "CONTA A RECEBER");
    // Nothing to change: no row is written.
    const auto escritas = [&] {
        return db->scalar("SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'HANDLER_UPDATE'")
            .toLongLong();
    };
    const qlonglong antes = escritas();
    Parcelas::LembreteDaContaReceber(*db, clock.today());
    EXPECT_EQ(escritas(), antes);
    Parcelas::LembreteDaContaReceber(*db, clock.today().addDays(1));  // the second one falls due
    EXPECT_EQ(escritas(), antes + 1);
    Parcelas::LembreteDaContaReceber(*db, clock.today());

    Venda v(*db, ctx, dialogs, clock);
    EXPECT_TRUE(v.ClienteDevedor(maria));
    ASSERT_EQ(parcelas->ReceberParcela(ps[0].id, {m("100"), {}, {}, {}, {}}), R::Recebido);
    // Only the fiado debt is overdue now, and a fiado debt does not make a debtor.
    EXPECT_FALSE(v.ClienteDevedor(maria));
    EXPECT_EQ(parcelas->parcela(ps[0].id)->lembrete, "CONTA RECEBIDA");
}

TEST_F(ParcelasTest, ReportsKeepInstalmentsAndFiadoApart)
{
    using T = RelatoriosReceber::Tipo;
    const int joao = cliente("JOAO PEREIRA");
    const int a = vendaAPrazo("200.00", "0", maria);
    ASSERT_TRUE(parcelas->GeraParcelas(a, "2"));
    ASSERT_TRUE(parcelas->GravaCarne(a, {{1, QDate(2026, 12, 14)}, {2, QDate(2026, 12, 15)}}));
    // A second credit sale of the same customer: each line once in every printout.
    const int b = vendaAPrazo("30.00", "0", maria);
    ASSERT_TRUE(parcelas->GeraParcelas(b, "1"));
    ASSERT_TRUE(parcelas->GravaCarne(b, {{1, QDate(2026, 12, 20)}}));
    const int f = vendaAPrazo("45.00", "5.00", joao, true);
    ASSERT_TRUE(parcelas->GravaFiado(f));
    for (int n : {a, b, f})
        confirma(n);
    Parcelas::LembreteDaContaReceber(*db, clock.today());
    ASSERT_EQ(parcelas->ReceberFiado(parcelas->parcelas(f)[0].id, m("40"), {m("15"), {}, {}, {}, {}}), R::Recebido);

    const QDate ini(2026, 12, 1), fim(2026, 12, 31);
    auto vencidas = RelatoriosReceber::consulta(*db, T::Vencidas, ini, fim, std::nullopt);
    ASSERT_EQ(vencidas.linhas.size(), 1);
    EXPECT_EQ(vencidas.linhas[0].data, QDate(2026, 12, 14));
    auto receber = RelatoriosReceber::consulta(*db, T::AReceber, ini, fim, std::nullopt);
    ASSERT_EQ(receber.linhas.size(), 2);
    EXPECT_EQ(receber.total, m("130"));
    EXPECT_TRUE(RelatoriosReceber::consulta(*db, T::AReceber, ini, fim, joao).linhas.isEmpty());
    EXPECT_EQ(RelatoriosReceber::consulta(*db, T::AReceber, ini, fim, maria).linhas.size(), 2);
    auto fiados = RelatoriosReceber::consulta(*db, T::FiadosAReceber, {}, {}, std::nullopt);
    ASSERT_EQ(fiados.linhas.size(), 1);
    EXPECT_EQ(fiados.linhas[0].venda, f);
    EXPECT_EQ(fiados.linhas[0].valor, m("25"));
    EXPECT_EQ(fiados.totalRecebido, m("15"));
    EXPECT_TRUE(RelatoriosReceber::consulta(*db, T::FiadosPagos, ini, fim, std::nullopt).linhas.isEmpty());
    EXPECT_TRUE(RelatoriosReceber::consulta(*db, T::Quitadas, ini, fim, std::nullopt).linhas.isEmpty());
    EXPECT_FALSE(RelatoriosReceber::periodo("01/12/2026", "30/11/2026"));
    EXPECT_FALSE(RelatoriosReceber::periodo("", "30/11/2026"));
    EXPECT_FALSE(RelatoriosReceber::periodo("31/02/2026", "30/11/2027"));

    const QString rel = pdfTexto(RelatoriosReceber::relatorio(*db, T::AReceber, receber, ini, fim));
    EXPECT_TRUE(rel.contains("Relatório de Contas á Receber")) << rel.toStdString();
    EXPECT_TRUE(rel.contains("MARIA DA SILVA"));
    EXPECT_TRUE(rel.contains("130,00"));
    EXPECT_TRUE(rel.contains("Página 1 de 1"));

    // The instalment-sale receipt of sale a lists its own two instalments, not b's.
    const QString prazo = pdfTexto(ComprovantesParcelas::Prazo(*db, a, Impressao::Papel::Bobina80));
    EXPECT_TRUE(prazo.contains("Assinatura do Cliente"));
    EXPECT_TRUE(prazo.contains("14/12/2026"));
    EXPECT_FALSE(prazo.contains("20/12/2026"));
    EXPECT_TRUE(prazo.contains("200,00"));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM view_carne").toInt(), 4);
}

TEST_F(ParcelasTest, ReceiptsAndBookletPrint)
{
    const int n = vendaAPrazo("700.00", "100.00", maria);
    carne(n, 4, QDate(2027, 1, 10));
    confirma(n);
    const auto ps = parcelas->parcelas(n);
    ASSERT_EQ(parcelas->ReceberParcela(ps[0].id, {m("200"), m("50"), {}, {}, {}}), R::Recebido);

    const QString recibo = pdfTexto(ComprovantesParcelas::PagamentoParcela(*db, ps[0].id, Impressao::Papel::Bobina58));
    for (const char* t : {"COMPROVANTE DE PAGAMENTO DE PARCELA", "1/4", "10/01/2027", "15/12/2026", "150,00", "100,00", "LOJA DO ZE"})
        EXPECT_TRUE(recibo.contains(QString::fromUtf8(t))) << t << "\n" << recibo.toStdString();

    const Impressao::Relatorio carne = ComprovantesParcelas::Carne(*db, n);
    EXPECT_EQ(carne.paginas(150), 2);  // three slips a page
    const QString texto = pdfTexto(carne);
    EXPECT_EQ(texto.count("VIA DO CLIENTE"), 4);
    EXPECT_EQ(texto.count("VIA DA LOJA"), 4);
    for (const char* t : {"Parcela 4/4", "10/04/2027", "Nº Venda: ", "1133334444", "MARIA DA SILVA"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(t))) << t;

    const int f = vendaAPrazo("80.00", "0", maria, true);
    ASSERT_TRUE(parcelas->GravaFiado(f));
    confirma(f);
    const int id = parcelas->parcelas(f)[0].id;
    ASSERT_EQ(parcelas->ReceberFiado(id, m("80"), {m("30"), {}, {}, {}, {}}), R::Recebido);
    const QString fiado = pdfTexto(ComprovantesParcelas::PagamentoFiado(*db, id, Impressao::Papel::A4));
    for (const char* t : {"REIMPRESSÃO PAGAMENTO FIADO", "Valor Pago", "30,00", "Valor Restante", "50,00"})
        EXPECT_TRUE(fiado.contains(QString::fromUtf8(t))) << t;
}

// The report windows: their refusals, then a customer chosen by name and the preview.
TEST_F(ParcelasTest, ReportWindowsAskForWhatIsMissing)
{
    const int n = vendaAPrazo("60.00", "0", maria);
    ASSERT_TRUE(parcelas->GeraParcelas(n, "2"));
    ASSERT_TRUE(parcelas->GravaCarne(n, {{1, QDate(2026, 12, 20)}, {2, QDate(2027, 1, 20)}}));
    confirma(n);
    QStringList previas;
    auto* tela = new TfrmReceberRecebidasVencidas(*db, dialogs, clock, [&](const Impressao::Relatorio& r) {
        previas << pdfTexto(r);
    });
    dialogs.messages.clear();
    tela->btnVisualizar->click();  // no dates
    tela->txtDataIni->setText("01/12/2026");
    tela->txtDataFin->setText("31/01/2027");
    tela->btnVisualizar->click();  // no kind of account
    tela->rdAReceber->setChecked(true);
    tela->txtDataIni->setText("01/02/2027");
    tela->btnVisualizar->click();  // reversed
    tela->cliente->btnPesquisar->click();  // no customer typed
    tela->cliente->txtCliente->setText("NINGUEM");
    tela->cliente->btnPesquisar->click();
    EXPECT_EQ(dialogs.messageTexts(), (QStringList{"Informe um período de datas", "Escolha uma opção de relatório",
                                                   "Informe um período de datas", "Informe um cliente para pesqusar",
                                                   "Nenhum registro encontrado"}));
    EXPECT_EQ(tela->lblDica->text(), "Informe um periodo de datas de vencimento, a escolha do cliente é opcional");
    tela->txtDataIni->setText("01/12/2026");
    tela->cliente->txtCliente->setText("MARIA");
    tela->cliente->btnPesquisar->click();
    tela->btnVisualizar->click();
    ASSERT_EQ(previas.size(), 1);
    EXPECT_TRUE(previas[0].contains("Relatório de Contas á Receber"));
    EXPECT_TRUE(previas[0].contains("Total 60,00")) << previas[0].toStdString();

    auto* fiado = new TFrmRelFiado(*db, dialogs, clock, [&](const Impressao::Relatorio& r) { previas << pdfTexto(r); });
    dialogs.messages.clear();
    fiado->rdAReceber->setChecked(true);
    EXPECT_FALSE(fiado->txtDataIni->isEnabled());
    fiado->btnVisualizar->click();
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Nenhum registro encontrado"});
    delete tela;
    delete fiado;
}

}  // namespace
