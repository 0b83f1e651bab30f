// "Contas a Pagar": instalments that add up, payments, reminders and their colours, fixed expenses.
#include "common/Clock.h"
#include "finance/ContasPagar.h"
#include "finance/screens/TfrmContasPagar.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QBrush>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// Starts each test with empty bill, instalment and fixed expense tables, on a date fixed at
// 15/12/2026 that decides what is overdue and what payment date is stored.
class ContasPagarTest : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        for (const char* t : {"tab_contas_pagar_master", "tab_contas_pagar_detalhes", "tab_despesas_fixas"})
            db->exec(QString("DELETE FROM %1").arg(t));
    }
    // Stores an unsettled bill and returns its id. LAST_INSERT_ID belongs to the connection, so it
    // must be read through the same db that did the insert. Instalments are linked by the note
    // number, not by this id.
    int conta(const QString& credor, const QString& nota, const char* valor)
    {
        db->exec("INSERT INTO tab_contas_pagar_master (nome_credor, numero_nota, data_entrada, valor_total_conta, "
                 "conta_quitada) VALUES (:c, :n, '2026-12-01', :v, 'NÃO')",
                 {{":c", credor}, {":n", nota}, {":v", valor}});
        return db->scalar("SELECT LAST_INSERT_ID()").toInt();
    }
    // Puts all instalments of a note in one string, as number:value:due date:status. A missing
    // date is shown as "-", because CONCAT with a NULL gives NULL and GROUP_CONCAT would then skip
    // the instalment. Without instalments the result is an empty string.
    QString parcelas(const QString& nota)
    {
        return db
            ->scalar("SELECT GROUP_CONCAT(CONCAT(numero_parcela, ':', valor_parcela, ':', COALESCE(data_venci, '-'), ':', "
                     "parcela_status) ORDER BY numero_parcela) FROM tab_contas_pagar_detalhes WHERE numero = :n",
                     {{":n", nota}})
            .toString();
    }
    // The bill's flag is written NÃO with the accent, while the instalments use NAO; comparisons
    // must use the right spelling for each table.
    QString quitada(const QString& nota)
    {
        return db->scalar("SELECT conta_quitada FROM tab_contas_pagar_master WHERE numero_nota = :n", {{":n", nota}}).toString();
    }

    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(10, 0))};
};

}  // namespace

TEST_F(ContasPagarTest, InstalmentsAddUpAreLaunchedOnceAndNeedRealDates)
{
    ContasPagar c(*db, dialogs, clock);
    const int cem = conta("ATACADO", "100", "100.00");
    // Besides text, zero, fractions and negatives, 100 is refused as well, so there is an upper
    // limit on the number of instalments.
    for (const char* errada : {"", "0", "100", "abc", "1.5", "-2"}) {
        dialogs.messages.clear();
        EXPECT_FALSE(c.LancarParcelas(cem, errada)) << errada;
        EXPECT_EQ(dialogs.messageTexts(), QStringList{"Digite a quantidade de parcelas que deseja"}) << errada;
    }
    EXPECT_EQ(parcelas("100"), "");
    // Spaces around the number are accepted. 100.00 / 3 gives 33.33 twice, and the last instalment
    // takes the remaining 33.34 so that the sum matches the bill.
    EXPECT_TRUE(c.LancarParcelas(cem, " 3 "));
    EXPECT_EQ(parcelas("100"), "1:33.33:-:NAO,2:33.33:-:NAO,3:33.34:-:NAO");
    // A second launch would double the debt.
    dialogs.messages.clear();
    EXPECT_FALSE(c.LancarParcelas(cem, "2"));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Esta conta já tem parcelas, apague as parcelas para lançar novamente"});
    EXPECT_EQ(parcelas("100"), "1:33.33:-:NAO,2:33.33:-:NAO,3:33.34:-:NAO");

    // Impossible dates and negative amounts: a message and nothing stored.
    struct Caso {
        // In the second case the first instalment is valid and the second is not. Nothing may be
        // stored for either, so the whole list has to be checked before the first write.
        QList<ContasPagar::Edicao> edicoes;
        const char* mensagem;
    } casos[] = {
        {{{1, "31/02/2027", "33,33"}}, "Data de vencimento inválida na parcela 1: 31/02/2027"},
        {{{1, "10/01/2027", "33,33"}, {2, "10/13/2027", "33,33"}}, "Data de vencimento inválida na parcela 2: 10/13/2027"},
        {{{1, "10/01/2027", "-33,33"}}, "Valor inválido na parcela 1: -33,33"},
        {{{1, "10/01/2027", "trinta"}}, "Valor inválido na parcela 1: trinta"},
    };
    for (const auto& k : casos) {
        dialogs.messages.clear();
        EXPECT_FALSE(c.Gravar("100", k.edicoes));
        EXPECT_EQ(dialogs.messageTexts(), QStringList{QString::fromUtf8(k.mensagem)});
        EXPECT_EQ(parcelas("100"), "1:33.33:-:NAO,2:33.33:-:NAO,3:33.34:-:NAO");
    }
    // A missing date: what was given is stored and the dates are asked for.
    dialogs.messages.clear();
    // The empty input mask counts as a missing date, not as an invalid one, and so leads to a
    // different message from the cases above.
    EXPECT_FALSE(c.Gravar("100", {{1, "10/01/2027", "33,33"}, {2, "__/__/____", "33,33"}, {3, "10/03/2027", "33,34"}}));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"É obrigatório o preenchimento de todas as datas de vencimento das parcelas"});
    EXPECT_TRUE(c.Gravar("100", {{1, "10/01/2027", "33,33"}, {2, "10/02/2027", "33,33"}, {3, "10/03/2027", "33,34"}}));
    EXPECT_EQ(parcelas("100"), "1:33.33:2027-01-10:NAO,2:33.33:2027-02-10:NAO,3:33.34:2027-03-10:NAO");

    c.ApagarParcelas("100");
    EXPECT_EQ(parcelas("100"), "");
    // Once the instalments are deleted the bill can be split again, and a single instalment
    // carries the full 100.00.
    EXPECT_TRUE(c.LancarParcelas(cem, "1"));
    EXPECT_EQ(parcelas("100"), "1:100.00:-:NAO");
}

TEST_F(ContasPagarTest, TheLastPaymentSettlesTheBillAndDeletingItTakesItsInstalments)
{
    ContasPagar c(*db, dialogs, clock);
    const int id = conta("ATACADO", "200", "90.00");
    ASSERT_TRUE(c.LancarParcelas(id, "3"));
    // A second bill that must come through the payments and the deletion below untouched.
    const int outra = conta("OUTRO", "300", "10.00");
    ASSERT_TRUE(c.LancarParcelas(outra, "1"));

    // Paid out of order, 2, 1, 3, so the bill has to be settled because no open instalment is left
    // and not because the highest number was paid.
    EXPECT_TRUE(c.PagarParcela("200", 2));
    EXPECT_EQ(quitada("200"), "NÃO");
    EXPECT_FALSE(c.PagarParcela("200", 2));  // already paid
    EXPECT_TRUE(c.PagarParcela("200", 1));
    EXPECT_EQ(quitada("200"), "NÃO");
    EXPECT_TRUE(c.PagarParcela("200", 3));
    EXPECT_EQ(quitada("200"), "SIM");
    // Each payment is stamped with the date of the fixed clock.
    EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(CONCAT(parcela_status, data_parcela_paga)) FROM tab_contas_pagar_detalhes "
                         "WHERE numero = '200'")
                  .toString(),
              "SIM2026-12-15,SIM2026-12-15,SIM2026-12-15");
    EXPECT_EQ(quitada("300"), "NÃO");

    dialogs.messages.clear();
    // The bill is found by its id, yet the instalments stored under its note number have to go
    // with it. The second call finds nothing and returns false with its own message.
    EXPECT_TRUE(c.ApagarConta(id));
    EXPECT_FALSE(c.ApagarConta(id));
    EXPECT_EQ(dialogs.messageTexts(), (QStringList{"Conta apagada com sucesso", "Não existe conta a ser apagada"}));
    EXPECT_EQ(parcelas("200"), "");
    EXPECT_EQ(parcelas("300"), "1:10.00:-:NAO");
}

TEST_F(ContasPagarTest, ScreenShowsRemindersAndSituationsInTheirColours)
{
    const int id = conta("ATACADO", "400", "30.00");
    // Due yesterday, due today and without a due date, measured against the clock's 15/12/2026.
    db->exec("INSERT INTO tab_contas_pagar_detalhes (numero, numero_parcela, valor_parcela, data_venci, parcela_status) VALUES "
             "('400', 1, 10, '2026-12-14', 'NAO'), ('400', 2, 10, '2026-12-15', 'NAO'), ('400', 3, 10, NULL, 'NAO')");
    db->exec("INSERT INTO tab_despesas_fixas (tipo_despesa, numero_documento, data_vencimento, valor_total_conta, situacao) "
             "VALUES ('ALUGUEL', '12', '2026-12-14', 1500, 'CONTA A VENCER'), ('LUZ', '7', '2026-12-20', 200, NULL)");

    // Built after the inserts because reminders and situations are worked out from the rows
    // already in the tables.
    TfrmContasPagar tela(*db, dialogs, clock);
    EXPECT_EQ(tela.windowTitle(), "Contas a Pagar");
    EXPECT_FALSE(tela.abas()->isTabVisible(0));  // "Gerar Parcelas" only after an entry
    EXPECT_EQ(tela.abas()->tabText(tela.abas()->currentIndex()), "Contas a Pagar");
    auto* contas = tela.findChild<QTableView*>("grdContasPagar");
    auto* parcelas = tela.findChild<QTableView*>("grdParcelasPagar");
    ASSERT_EQ(contas->model()->rowCount(), 1);
    // Choosing a bill fills the instalment grid; the rows checked below belong to this bill.
    tela.escolheConta(contas, 0);
    QAbstractItemModel* m = parcelas->model();
    const auto celula = [](QAbstractItemModel* md, int r, int c, int papel = Qt::DisplayRole) {
        return md->index(r, c).data(papel);
    };
    ASSERT_EQ(m->rowCount(), 3);
    // An instalment due today is not late yet, while one without a date is treated as late.
    const QStringList esperados = {"CONTA ATRASADA", "CONTA A VENCER", "CONTA ATRASADA"};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(celula(m, r, 6).toString(), esperados[r]) << r;
        // Compares two truth values, so it fails both when a late instalment is not red and when
        // one that is not late is red.
        EXPECT_EQ(celula(m, r, 6, Qt::ForegroundRole).value<QColor>() == QColor(Qt::red), esperados[r] == "CONTA ATRASADA") << r;
    }
    // The reminder is written to the table too, not only shown in the grid.
    EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(lembrete_conta ORDER BY numero_parcela) FROM tab_contas_pagar_detalhes").toString(),
              "CONTA ATRASADA,CONTA A VENCER,CONTA ATRASADA");

    // Paying through the screen: the instalment clicked, then "Pagar Parcela".
    auto* pagar = tela.findChild<QPushButton*>("btnPagarParcela");
    EXPECT_FALSE(pagar->isEnabled());
    // Row 1 is instalment number 2. Until an instalment is chosen the pay button stays disabled.
    tela.escolheParcela(1);
    parcelas->setCurrentIndex(m->index(1, 0));
    pagar->click();
    EXPECT_EQ(celula(m, 1, 6).toString(), "CONTA PAGA");
    EXPECT_EQ(celula(m, 1, 3).toString(), "SIM");
    EXPECT_EQ(celula(m, 1, 4).toString(), "15/12/2026");

    // Fixed expenses: their situation worked out on opening, overdue in red.
    QAbstractItemModel* despesas = tela.findChild<QTableView*>("grdDespesasFixas")->model();
    ASSERT_EQ(despesas->rowCount(), 3);  // and the blank row for a new one
    // A fixed expense past its date is called VENCIDA, where an instalment is called ATRASADA. The
    // stored situation said A VENCER and was replaced when the screen opened.
    EXPECT_EQ(celula(despesas, 0, 5).toString(), "CONTA VENCIDA");
    EXPECT_EQ(celula(despesas, 0, 5, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(celula(despesas, 1, 5).toString(), "CONTA A VENCER");
    EXPECT_EQ(celula(despesas, 1, 5, Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(situacao ORDER BY cod_despesa) FROM tab_despesas_fixas").toString(),
              "CONTA VENCIDA,CONTA A VENCER");

    // A new expense typed in the blank row; an impossible date refused.
    dialogs.messages.clear();
    // Row 2 is the blank one. The refused date must not create an expense, so the table still has
    // two.
    despesas->setData(despesas->index(2, 2), "30/02/2027");
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Data de vencimento inválida: 30/02/2027"});
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_despesas_fixas").toInt(), 2);
    // Typing the type alone is enough to store the expense, in capitals, and a fresh blank row
    // appears: three stored plus one makes four. Without a due date it counts as still to fall
    // due, unlike an instalment.
    despesas->setData(despesas->index(2, 0), "internet");
    ASSERT_EQ(despesas->rowCount(), 4);
    EXPECT_EQ(db->scalar("SELECT CONCAT(tipo_despesa, '|', situacao) FROM tab_despesas_fixas WHERE tipo_despesa LIKE 'INT%'")
                  .toString(),
              "INTERNET|CONTA A VENCER");

    // "Quitar Conta" once; a second time is refused by the logic.
    const int luz = db->scalar("SELECT cod_despesa FROM tab_despesas_fixas WHERE tipo_despesa = 'LUZ'").toInt();
    ContasPagar c(*db, dialogs, clock);
    dialogs.messages.clear();
    EXPECT_TRUE(c.QuitarDespesa(luz));
    EXPECT_FALSE(c.QuitarDespesa(luz));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Esta conta já foi quitada"});
    // The first call stored the settlement with the clock's date, and the refused one left it as
    // it was.
    EXPECT_EQ(db->scalar("SELECT CONCAT(situacao, '|', data_pagamento) FROM tab_despesas_fixas WHERE cod_despesa = :c",
                         {{":c", luz}})
                  .toString(),
              "CONTA QUITADA|2026-12-15");
    (void)id;
}

TEST_F(ContasPagarTest, FromTheEntryTheFormShowsOnlyTheNewBillToSplit)
{
    conta("ATACADO", "500", "100.00");
    // Same creditor, different note: if the form chose bills by creditor alone, this one would
    // show up in the grid as well.
    conta("ATACADO", "501", "50.00");
    TfrmContasPagar tela(*db, dialogs, clock);
    // Opening the form from an entry reveals the splitting tab, hides the other three and fills in
    // the note number.
    tela.abreDaEntrada("ATACADO", "500");
    EXPECT_TRUE(tela.abas()->isTabVisible(0));
    for (int i : {1, 2, 3})
        EXPECT_FALSE(tela.abas()->isTabVisible(i)) << i;
    EXPECT_EQ(tela.abas()->currentIndex(), 0);
    EXPECT_EQ(tela.findChild<QTableView*>("grdContasGerar")->model()->rowCount(), 1);
    EXPECT_EQ(tela.findChild<QLineEdit*>("txtNumeroNota")->text(), "500");
    dialogs.messages.clear();
    // With the quantity left empty, the field is set to 0 and the same request appears as for any
    // invalid quantity.
    tela.btnLancarParcelasClick();
    EXPECT_EQ(tela.findChild<QLineEdit*>("txtQtdParcelas")->text(), "0");
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Digite a quantidade de parcelas que deseja"});
    tela.findChild<QLineEdit*>("txtQtdParcelas")->setText("3");
    tela.btnLancarParcelasClick();
    // The cast relies on the grid using a QStandardItemModel; it is needed to type dates straight
    // into the cells.
    auto* m = static_cast<QStandardItemModel*>(tela.findChild<QTableView*>("grdParcelasGerar")->model());
    ASSERT_EQ(m->rowCount(), 3);
    EXPECT_EQ(m->item(2, 2)->text(), "33,34");
    // The row number completes the day: rows 0, 1 and 2 become 10, 11 and 12 January. All dates
    // must be filled in before saving.
    for (int r = 0; r < 3; ++r)
        m->item(r, 0)->setText(QString("1%1/01/2027").arg(r));
    tela.btnGravarClick();
    // A successful save also closes the form as accepted, which tells the caller that the bill has
    // been split.
    EXPECT_EQ(tela.result(), QDialog::Accepted);
    EXPECT_EQ(parcelas("500"), "1:33.33:2027-01-10:NAO,2:33.33:2027-01-11:NAO,3:33.34:2027-01-12:NAO");
}
