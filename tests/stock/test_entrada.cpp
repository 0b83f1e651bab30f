// The stock entry without its screen: typed lines, an NF-e's lines, the save in one transaction,
// the deletion, and what two computers do at once.
#include "common/Clock.h"
#include "common/Errors.h"
#include "db/Upgrade.h"
#include "stock/EntradaEstoque.h"
#include "stock/NotasCompra.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using NotasCompra::Nota;

namespace {

Money m(const char* t)
{
    return Money::fromDb(QString::fromLatin1(t));
}

// Gives each test empty entry, payable, supplier and product tables in the shared database, and a
// clock fixed at 2026-12-15 09:00, on which the entry date and the generated product codes depend.
class Entrada : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        for (const char* t : {"tab_produtos", "tab_fornecedor", "tab_entrada_masster", "tab_entrada_detalhes",
                              "tab_contas_pagar_master", "tab_contas_pagar_detalhes", "tab_emitente"})
            db->exec(QString("DELETE FROM %1").arg(t));
        // A trigger outlives the test that made it. If that test stopped before its own DROP,
        // later tests would fail on their first instalment.
        db->exec("DROP TRIGGER IF EXISTS falha_parcela");
    }

    QString valor(const QString& sql, const QVariantMap& p = {}) { return db->scalar(sql, p).toString(); }
    int conta(const char* tabela) { return db->scalar(QString("SELECT COUNT(*) FROM %1").arg(tabela)).toInt(); }
    // The column goes into the SQL as text, so callers can pass a whole CONCAT expression and
    // check several columns at once. The code itself is bound.
    QString produto(const QString& codigo, const char* coluna)
    {
        return valor(QString("SELECT %1 FROM tab_produtos WHERE codigo_produto = :c").arg(coluna), {{":c", codigo}});
    }
    // Every row of the tables an entry writes, as one text per table.
    QStringList estado()
    {
        // One checksum per table shows a changed value even when the row counts stay the same, so
        // equal lists before and after mean nothing was written.
        QStringList out;
        QSqlQuery q = db->exec("CHECKSUM TABLE tab_produtos, tab_fornecedor, tab_entrada_masster, tab_entrada_detalhes, "
                               "tab_contas_pagar_master, tab_contas_pagar_detalhes");
        while (q.next())
            out << q.value(0).toString() + "=" + q.value(1).toString();
        return out;
    }

    // A supplier's note: a product found by its GTIN, one by its description, one by the supplier's
    // code; three instalments.
    static Nota nota()
    {
        Nota n;
        NotasCompra::Item a;
        a.cProd = "FORN-A";
        a.cEAN = "7891000100103";
        a.xProd = "ACUCAR CRISTAL 5KG";
        a.qCom = "10.0000";
        // Ten decimals, to show that the cost is not rounded before it is multiplied: 10 ×
        // 0.1234567891 is 1.23, while 10 × 0.12 would be 1.20.
        a.vUnCom = "0.1234567891";
        a.vProd = "1.23";
        NotasCompra::Item b;
        b.cProd = "B-22";
        b.xProd = "OLEO DE SOJA";
        b.uCom = "CX";
        b.qCom = "4.0000";
        b.vUnCom = "25.00";
        // The charges add 20.00 to goods worth 100.00 (5 + 12 + 2 + 4 − 3), which takes the landed
        // cost of the 4 units from 25.00 to 30.00 each.
        b.vIPI = "5.00";
        b.vICMSST = "12.00";
        b.vFCPST = "2.00";
        b.vFrete = "4.00";
        b.vDesc = "3.00";
        NotasCompra::Item c;
        c.cProd = "C3";
        c.xProd = "QUEIJO MUSSARELA PECA";
        c.uCom = "KG";
        c.qCom = "2.5000";
        c.vUnCom = "8.99";
        n.itens = {a, b, c};
        const Money total = Money::fromDb(NotasCompra::vNF(n));
        // The last instalment is whatever remains, 143.71 − 100.00 = 43.71, so the three add up to
        // the note exactly.
        n.dups = {{"001", QDate(2026, 12, 20), m("50.00")}, {"002", QDate(2027, 1, 20), m("50.00")},
                  {"003", QDate(2027, 2, 20), total - m("100.00")}};
        return n;
    }
    // Each product can be found in one way only: the first by its GTIN, as its description
    // differs; the second by its description; the third by the supplier's code. Their margins of
    // 25, NULL and 10 exercise the new price, and their stocks of 3, 0 and 1.5 the sums.
    void produtosDaNota()
    {
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, preco_compra, margem_lucro, estoque) VALUES "
                 "('7891000100103', 'ACUCAR UNIAO 5KG', 25, 20, 25, 3), "
                 "('OL1', 'OLEO DE SOJA', 9, 7, NULL, 0), "
                 "('C3', 'MUSSARELA', 50, 40, 10, 1.5)");
    }

    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(9, 0))};
};

}  // namespace

// Follows a typed entry from refused lines to the saved stock, cost, price and bill, then tries to
// reuse its note number and cancels.
TEST_F(Entrada, TypedLinesTheirRefusalsThePriceByMarginAndTheBill)
{
    db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, preco_compra, margem_lucro, estoque) VALUES "
             "('111', 'ARROZ 5KG', 20, 8, 30, 5), ('222', 'FEIJAO 1KG', 9, 6, NULL, NULL), ('333', 'CAFE 500G', 12, 9, 30, 2)");
    EntradaEstoque e(*db, dialogs, clock);
    e.Entrada();
    EXPECT_EQ(e.data_entrada, QDate(2026, 12, 15));

    using C = EntradaEstoque::Campo;
    // A refused line returns the field to go back to and shows one message. Missing, zero,
    // negative and unreadable values get the same message.
    struct Recusa {
        const char *codigo, *qtd, *custo;
        C campo;
        const char* mensagem;
    } recusas[] = {
        {"", "2", "3,50", C::Produto, "Informe um produto"},
        {"999", "2", "3,50", C::Produto, "Informe um produto"},
        {"111", "", "3,50", C::Quantidade, "Informe a quantidade de entrada do produto"},
        {"111", "0", "3,50", C::Quantidade, "Informe a quantidade de entrada do produto"},
        {"111", "dois", "3,50", C::Quantidade, "Informe a quantidade de entrada do produto"},
        {"111", "-1", "3,50", C::Quantidade, "Informe a quantidade de entrada do produto"},
        {"111", "2", "", C::Custo, "Informe o preço de compra do produto"},
        {"111", "2", "0", C::Custo, "Informe o preço de compra do produto"},
        {"111", "2", "R$ x", C::Custo, "Informe o preço de compra do produto"},
        {"111", "2", "-3,50", C::Custo, "Informe o preço de compra do produto"},
    };
    for (const auto& r : recusas) {
        dialogs.messages.clear();
        EXPECT_EQ(e.LancarItem(r.codigo, r.qtd, r.custo), r.campo) << r.codigo << "/" << r.qtd << "/" << r.custo;
        EXPECT_EQ(dialogs.messageTexts(), QStringList{QString::fromUtf8(r.mensagem)});
    }
    // None of the refusals may leave a line behind or mark the entry as started.
    EXPECT_TRUE(e.linhas().isEmpty());
    EXPECT_FALSE(e.verifica);

    EXPECT_EQ(e.LancarItem("111", "2", "3,50"), C::Nenhum);
    EXPECT_EQ(e.linhas()[0].subTotal, m("7.00"));
    EXPECT_EQ(e.LancarItem("222", "1,5", "6,00"), C::Nenhum);
    EXPECT_EQ(e.LancarItem("333", "1", "10"), C::Nenhum);
    // 2 × 3.50 + 1.5 × 6.00 + 1 × 10 = 26.00.
    EXPECT_EQ(e.total_entrada, m("26.00"));
    EXPECT_TRUE(e.verifica);
    // A typed entry takes no NF-e.
    dialogs.messages.clear();
    // verifica is already true here, and that is the state in which a note must be turned away.
    EXPECT_FALSE(e.ImportarXml(NotasCompra::xml(nota())));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Você já iniciou uma entrada manual, para ler um XML cancele esta entrada"});

    // Too long a note number or supplier name is refused before any question.
    dialogs.questions.clear();
    EXPECT_EQ(e.Salvar(QString(256, '9'), "", true).foco, C::Nota);
    EXPECT_EQ(e.Salvar("55", QString(101, 'X'), true).foco, C::Fornecedor);
    // A note number made only of blanks counts as missing.
    EXPECT_EQ(e.Salvar("  ", "", true).foco, C::Nota);
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(conta("tab_entrada_masster"), 0);

    dialogs.yesNo.clear();
    // Answers are used up in the order the questions come. This save asks just one, so a single
    // answer is queued.
    dialogs.yesNo.append(QList<bool>{true});  // the bill
    const auto r = e.Salvar("55", "", /*ajustarPreco=*/true);
    ASSERT_TRUE(r.salvo.has_value());
    EXPECT_EQ(dialogs.questions, QStringList{"Aviso!|Deseja lançar no contas a pagar ?"});
    EXPECT_FALSE(e.aberta());
    // Stock up, cost in, the price from the margin only where there is one (30 %: 3,50 -> 4,55 and
    // 10 -> 13); no margin keeps the price.
    EXPECT_EQ(produto("111", "CONCAT(estoque, '/', preco_compra, '/', preco)"), "7.000/3.50/4.55");
    // A NULL stock counts as zero: 1.5 coming in leaves 1.500. Without a margin the price stays at
    // 9.00 although the cost was replaced.
    EXPECT_EQ(produto("222", "CONCAT(estoque, '/', preco_compra, '/', preco)"), "1.500/6.00/9.00");
    EXPECT_EQ(produto("333", "CONCAT(estoque, '/', preco_compra, '/', preco)"), "3.000/10.00/13.00");
    // A typed entry registers no supplier; without a name it is "CREDOR NÃO INFORMADO".
    EXPECT_EQ(conta("tab_fornecedor"), 0);
    EXPECT_EQ(valor("SELECT CONCAT(fornecedor, '|', nota_entrada, '|', valor_Total_nota, '|', data_entrada, '|', "
                    "COALESCE(chave_nfe, '-')) FROM tab_entrada_masster WHERE cod_master = :c",
                    {{":c", r.salvo->cod_master}})
                  .toStdString(),
              "CREDOR NÃO INFORMADO|55|26.00|2026-12-15|-");
    EXPECT_EQ(valor("SELECT GROUP_CONCAT(CONCAT(codproduto, ':', qtd_entrada, ':', sub_total, ':', "
                    "COALESCE(codigo_fornecedor, '-')) ORDER BY cod_detalhes) FROM tab_entrada_detalhes"),
              "111:2.000:7.00:-,222:1.500:9.00:-,333:1.000:10.00:-");
    EXPECT_EQ(valor("SELECT CONCAT(nome_credor, '|', numero_nota, '|', valor_total_conta, '|', conta_quitada) "
                    "FROM tab_contas_pagar_master")
                  .toStdString(),
              "CREDOR NÃO INFORMADO|55|26.00|NÃO");
    // A typed entry has no instalments to copy, so its bill has a master row and no details.
    EXPECT_EQ(conta("tab_contas_pagar_detalhes"), 0);

    // The same note number again: refused, nothing written.
    const QStringList antes = estado();
    e.Entrada();
    e.LancarItem("111", "1", "1");
    dialogs.messages.clear();
    dialogs.questions.clear();
    // The number is refused even with another supplier name, and before the question about the
    // bill, so no answer needs to be queued.
    EXPECT_EQ(e.Salvar("55", "ATACADO", false).foco, C::Nota);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Já existe uma entrada com este numero de nota"});
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(estado(), antes);

    // Cancelling leaves nothing behind.
    e.Cancelar();
    EXPECT_TRUE(e.linhas().isEmpty());
    EXPECT_EQ(estado(), antes);
}

// Takes a note whose three products and supplier are already on file from reading to saving, and
// checks how each line was matched, its cost, the new prices and the payable.
TEST_F(Entrada, NfeLinesFindTheirProductsCarryTheirLandedCostAndTheBillIsTheNote)
{
    produtosDaNota();
    // The supplier is on file with its CNPJ punctuated: found by its digits.
    db->exec("INSERT INTO tab_fornecedor (nome_fantazia_fornec, cnpj_fornec) VALUES ('DIST CURITIBA', '11.222.333/0001-81')");
    const Nota n = nota();
    EntradaEstoque e(*db, dialogs, clock);
    e.Entrada();
    ASSERT_TRUE(e.ImportarXml(NotasCompra::xml(n))) << dialogs.messageTexts().join("\n").toStdString();
    EXPECT_EQ(e.notaImportada, "1001");
    EXPECT_EQ(e.fornecedorImportado, "DIST CURITIBA");
    // The note writes the CEP as 2020310; reading it puts back the zero that makes eight digits.
    EXPECT_EQ(e.cepFornec, "02020310");
    EXPECT_EQ(e.codigoUfFornec, "41");
    ASSERT_EQ(e.linhas().size(), 3);
    // preco is the cost of one unit rounded to cents, while subTotal keeps the line's own total:
    // 1.23 beside 0.12 for ten units, and 22.48 for 2.5 at 8.99.
    struct Esperado {
        const char* codigo;
        Casamento::Como como;
        const char *preco, *subTotal;
    } esperados[] = {
        {"7891000100103", Casamento::Como::Gtin, "0.12", "1.23"},    // 0,1234567891 each, exactly
        {"OL1", Casamento::Como::Descricao, "30.00", "120.00"},      // (100 + 5 + 12 + 2 + 4 − 3) / 4
        {"C3", Casamento::Como::Codigo, "8.99", "22.48"},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e.linhas()[i].codproduto, esperados[i].codigo);
        EXPECT_EQ(e.linhas()[i].achado, esperados[i].como);
        EXPECT_EQ(e.linhas()[i].preco, m(esperados[i].preco)) << i;
        EXPECT_EQ(e.linhas()[i].subTotal, m(esperados[i].subTotal)) << i;
    }
    EXPECT_EQ(e.valorNota, Money::fromDb(NotasCompra::vNF(n)));

    dialogs.yesNo.clear();
    // Only the bill is asked about, because every line found its product.
    dialogs.yesNo.append(QList<bool>{true});
    const auto r = e.Salvar(e.notaImportada, e.fornecedorImportado, true);
    ASSERT_TRUE(r.salvo.has_value());
    // Still one supplier: the punctuated CNPJ on file and the bare digits of the note were taken
    // as the same.
    EXPECT_EQ(conta("tab_fornecedor"), 1);
    // Stock 3 + 10 = 13, and a margin of 25 % on 0.12 gives 0.15.
    EXPECT_EQ(produto("7891000100103", "CONCAT(estoque, '/', preco_compra, '/', preco, '/', nome_fornec)"),
              "13.000/0.12/0.15/DIST CURITIBA");
    EXPECT_EQ(produto("OL1", "CONCAT(estoque, '/', preco_compra, '/', preco)"), "4.000/30.00/9.00");
    // Stock 1.5 + 2.5 = 4, and 8.99 × 1.10 = 9.889 is rounded to 9.89.
    EXPECT_EQ(produto("C3", "CONCAT(estoque, '/', preco_compra, '/', preco)"), "4.000/8.99/9.89");
    // The supplier's own code is stored on each line, whichever way the product was found.
    EXPECT_EQ(valor("SELECT GROUP_CONCAT(CONCAT(codproduto, ':', codigo_fornecedor) ORDER BY cod_detalhes) "
                    "FROM tab_entrada_detalhes"),
              "7891000100103:FORN-A,OL1:B-22,C3:C3");
    EXPECT_EQ(valor("SELECT chave_nfe FROM tab_entrada_masster"), NotasCompra::chave(n));
    // The bill is for the total of the note, 143.71, with ST, IPI and freight in it.
    EXPECT_EQ(valor("SELECT valor_total_conta FROM tab_contas_pagar_master"), NotasCompra::vNF(n));
    // The instalments keep the dates and values of the note's dup groups and are numbered from 1;
    // the third is 43.71.
    EXPECT_EQ(valor("SELECT GROUP_CONCAT(CONCAT(numero, ':', numero_parcela, ':', valor_parcela, ':', data_venci, ':', "
                    "parcela_status, ':', lembrete_conta) ORDER BY numero_parcela) FROM tab_contas_pagar_detalhes"),
              QString("1001:1:50.00:2026-12-20:NAO:CONTA A VENCER,1001:2:50.00:2027-01-20:NAO:CONTA A VENCER,"
                      "1001:3:%1:2027-02-20:NAO:CONTA A VENCER")
                  .arg((Money::fromDb(NotasCompra::vNF(n)) - m("100")).toDb(2)));

    // The same NF-e again is refused when it is read.
    dialogs.messages.clear();
    e.Entrada();
    // The stored key catches the repeat already on reading, so no lines are loaded; the message
    // names the entry that holds the note.
    EXPECT_FALSE(e.ImportarXml(NotasCompra::xml(n)));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{QString("Esta NF-e já foi lançada na entrada Nº %1").arg(r.salvo->cod_master)});
    EXPECT_TRUE(e.linhas().isEmpty());
}

// Starts with no products on file, so each line has to be offered for registration. Covers the
// choice of code, the repeated price question, a refusal and the new supplier.
TEST_F(Entrada, ProductsMissingAreRegisteredOnlyWhenWantedWithWhatTheNoteSays)
{
    // The issuer's default tax codes are expected on the newly registered product further down.
    db->exec("INSERT INTO tab_emitente (nome, cst_ibscbs_padrao, cclasstrib_padrao) VALUES ('LOJA', '000', '000001')");
    Nota n = nota();
    n.itens[0].cest = "1700100";
    n.itens[1].cEAN = "17891000100100";  // a GTIN-14: too long for a code, the supplier's code is used
    // Too long for a product code, and this item has no GTIN either, so a code has to be
    // generated.
    n.itens[2].cProd = "CODIGO-DO-FORNECEDOR-LONGO";
    // Copied after the long code was set, then given its own code and description, so it differs
    // from the cheese just where the checks look.
    NotasCompra::Item recusado = n.itens[2];
    recusado.cProd = "R9";
    recusado.xProd = "PRODUTO RECUSADO";
    n.itens << recusado;
    EntradaEstoque e(*db, dialogs, clock);
    e.Entrada();
    ASSERT_TRUE(e.ImportarXml(NotasCompra::xml(n)));
    for (const auto& l : e.linhas())
        EXPECT_TRUE(l.codproduto.isEmpty());
    // Yes to the first three, a price asked again until it is one; No to the last; the bill.
    dialogs.yesNo.clear();
    // The questions come per line first and then for the bill: three registrations, one refusal
    // and a yes to the bill.
    dialogs.yesNo.append(QList<bool>{true, true, true, false, true});
    dialogs.texts.clear();
    // "abc", "0" and "-1" are turned down for the sugar until 0,25 is accepted; 45 goes to the oil
    // and 12,5 to the cheese. That makes six prompts for three products.
    for (const char* t : {"abc", "0", "-1", "0,25", "45", "12,5"})
        dialogs.texts.enqueue(QString(t));
    const auto r = e.Salvar("1001", "DIST CURITIBA", false);
    ASSERT_TRUE(r.salvo.has_value());
    EXPECT_EQ(dialogs.prompts.size(), 6);
    EXPECT_EQ(dialogs.prompts.first(), "Preço|Informe o preço de venda do produto ACUCAR CRISTAL 5KG");
    EXPECT_EQ(dialogs.questions.first(), "Aviso!|O produto ACUCAR CRISTAL 5KG parece não estar cadastrado, deseja cadastrar agora ?");
    // Only the registrations show a message; a bad price just brings the prompt back.
    EXPECT_EQ(dialogs.messageTexts(), (QStringList{"Produto ACUCAR CRISTAL 5KG cadastrado com sucesso",
                                                   "Produto OLEO DE SOJA cadastrado com sucesso",
                                                   "Produto QUEIJO MUSSARELA PECA cadastrado com sucesso"}));
    // The GTIN as code; the supplier's code; a generated code (13 digits, from the clock).
    EXPECT_EQ(produto("7891000100103", "CONCAT_WS('|', descricao, preco, estoque, preco_compra, margem_lucro, gtin, ncm, "
                                       "cest, un_medida, nome_fornec, cst_ibscbs, cclasstrib)"),
              "ACUCAR CRISTAL 5KG|0.25|10.000|0.12|108.33|7891000100103|19059090|1700100|UN|DIST CURITIBA|000|000001");
    // The 14-digit GTIN is still kept in its own column, although the code is the supplier's.
    EXPECT_EQ(produto("B-22", "CONCAT_WS('|', preco, estoque, preco_compra, gtin, un_medida)"),
              "45.00|4.000|30.00|17891000100100|CX");
    const QString gerado = valor("SELECT codigo_produto FROM tab_produtos WHERE descricao = 'QUEIJO MUSSARELA PECA'");
    // The fixed clock, 2026-12-15 09:00:00, gives the first twelve digits as 261215090000. The
    // thirteenth is not checked here.
    EXPECT_EQ(gerado.left(12), "261215090000");
    // A generated code is stored as the product's gtin as well.
    EXPECT_EQ(produto(gerado, "CONCAT_WS('|', preco, estoque, gtin)"), "12.50|2.500|" + gerado);
    EXPECT_EQ(conta("tab_produtos"), 3);
    // The declined line is kept without a product; the supplier is registered by its digits.
    EXPECT_EQ(valor("SELECT CONCAT(COALESCE(codproduto, 'NULL'), ':', codigo_fornecedor) FROM tab_entrada_detalhes "
                    "WHERE descricao_prod_entrada = 'PRODUTO RECUSADO'"),
              "NULL:R9");
    EXPECT_EQ(valor("SELECT CONCAT_WS('|', nome_fantazia_fornec, cnpj_fornec, cep_fornec, codigo_cidade_fornec, "
                    "nome_cidade_fornec, nome_uf_fornec, codigo_uf_fornec) FROM tab_fornecedor"),
              "DIST CURITIBA|11222333000181|02020310|4106902|CURITIBA|PR|41");
}

// Saves two entries that share the product C3, deletes the first and checks that the second keeps
// its stock, lines and bill.
TEST_F(Entrada, DeletingAnEntryTakesItsStockBillAndInstalmentsAndNothingElse)
{
    produtosDaNota();
    EntradaEstoque e(*db, dialogs, clock);
    e.Entrada();
    ASSERT_TRUE(e.ImportarXml(NotasCompra::xml(nota())));
    dialogs.yesNo.clear();
    dialogs.yesNo.append(QList<bool>{true});
    const int primeira = e.Salvar("1001", "DIST", false).salvo->cod_master;
    e.Entrada();
    e.LancarItem("C3", "1", "40");
    dialogs.yesNo.clear();
    dialogs.yesNo.append(QList<bool>{true});
    const int segunda = e.Salvar("2002", "OUTRO", false).salvo->cod_master;
    // 1.5 on file + 2.5 from the note + 1 typed = 5. Asserted first, since the figures after the
    // deletion rest on it.
    ASSERT_EQ(produto("C3", "estoque"), "5.000");

    dialogs.yesNo.clear();
    dialogs.yesNo.append(QList<bool>{false});
    // Answering no returns false and leaves both entries in place.
    EXPECT_FALSE(e.ApagarEntrada(primeira));
    EXPECT_EQ(conta("tab_entrada_masster"), 2);
    dialogs.yesNo.clear();
    dialogs.yesNo.append(QList<bool>{true});
    EXPECT_TRUE(e.ApagarEntrada(primeira));
    EXPECT_EQ(dialogs.questions.last(), "Aviso!|Deseja apagar esta entrada ? As quantidades dela sairão do estoque e a "
                                        "conta a pagar da nota será apagada.");
    EXPECT_EQ(dialogs.messageTexts().last(), "Entrada apagada com sucesso");
    EXPECT_EQ(produto("7891000100103", "estoque"), "3.000");
    EXPECT_EQ(produto("OL1", "estoque"), "0.000");
    // Only the 2.5 of the deleted note goes out, so the unit from the second entry stays: 5 − 2.5
    // = 2.5.
    EXPECT_EQ(produto("C3", "estoque"), "2.500");
    EXPECT_EQ(valor("SELECT GROUP_CONCAT(cod_master) FROM tab_entrada_masster"), QString::number(segunda));
    EXPECT_EQ(valor("SELECT GROUP_CONCAT(DISTINCT cod_entrada_detalhes) FROM tab_entrada_detalhes"), QString::number(segunda));
    EXPECT_EQ(valor("SELECT GROUP_CONCAT(numero_nota) FROM tab_contas_pagar_master"), "2002");
    // The three instalments belonged to the deleted note; the typed entry never had any, so the
    // table is empty.
    EXPECT_EQ(conta("tab_contas_pagar_detalhes"), 0);
    // The NF-e can come in again.
    e.Entrada();
    // With the entry gone its key is free, and the check for repeated notes lets the same file in.
    EXPECT_TRUE(e.ImportarXml(NotasCompra::xml(nota())));
}

// Makes the insert of an instalment fail after products, supplier, entry and bill have been dealt
// with, so it shows whether they share one transaction. The entry must then be good for a second
// try.
TEST_F(Entrada, AFailureAtTheLastWriteLeavesEverythingAsItWasAndTheEntryOnScreen)
{
    produtosDaNota();
    db->exec("CREATE TRIGGER falha_parcela BEFORE INSERT ON tab_contas_pagar_detalhes FOR EACH ROW "
             "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'falha simulada'");
    Nota n = nota();
    // A product not on file brings its registration into the same save, so the rollback has to
    // undo that as well.
    NotasCompra::Item novo = n.itens[2];
    novo.cProd = "NOVO1";
    novo.xProd = "PRODUTO NOVO";
    n.itens << novo;
    const QStringList antes = estado();
    EntradaEstoque e(*db, dialogs, clock);
    e.Entrada();
    ASSERT_TRUE(e.ImportarXml(NotasCompra::xml(n)));
    dialogs.yesNo.clear();
    // One yes registers the new product and the other accepts the bill; the price typed for it is
    // 10.
    dialogs.yesNo.append(QList<bool>{true, true});
    dialogs.texts.clear();
    dialogs.texts.append(QList<std::optional<QString>>{QString("10")});
    EXPECT_THROW(e.Salvar("1001", "NOVO FORNECEDOR", true), DbError);
    // Equal checksums show that stock, costs, the new product and the new supplier were all taken
    // back.
    EXPECT_EQ(estado(), antes);
    EXPECT_TRUE(e.aberta());
    EXPECT_EQ(e.linhas().size(), 4);

    db->exec("DROP TRIGGER falha_parcela");
    dialogs.yesNo.clear();
    // The second try asks the same questions again, so the answers are queued anew. The lines must
    // not remember a product that the rollback removed.
    dialogs.yesNo.append(QList<bool>{true, true});
    dialogs.texts.clear();
    dialogs.texts.append(QList<std::optional<QString>>{QString("10")});
    ASSERT_TRUE(e.Salvar("1001", "NOVO FORNECEDOR", true).salvo.has_value());
    EXPECT_EQ(conta("tab_contas_pagar_detalhes"), 3);
    // One supplier, not two: the failed try left none behind.
    EXPECT_EQ(conta("tab_fornecedor"), 1);
    EXPECT_EQ(produto("NOVO1", "estoque"), "2.500");
}

// Two threads import one note and save it together. Exactly one may succeed, and the other must be
// told why.
TEST_F(Entrada, TwoComputersSavingTheSameNoteMakeOneEntry)
{
    produtosDaNota();
    const QByteArray xml = NotasCompra::xml(nota());
    std::atomic<int> prontos{0}, salvos{0};
    QStringList mensagens[2];
    const auto computador = [&](int i) {
        // A Qt SQL connection may only be used in the thread that made it, so each thread opens
        // its own and has its own dialogs too.
        auto conexao = shared().connect();
        ScriptedDialogs d;
        d.yesNo.clear();
        d.yesNo.append(QList<bool>{true});
        EntradaEstoque e(*conexao, d, clock);
        e.Entrada();
        if (!e.ImportarXml(xml))
            return;
        // Both have read the note before either saves.
        ++prontos;
        // Waiting here ensures neither import could see the other's entry, so the refusal has to
        // come from Salvar().
        while (prontos.load() < 2)
            QThread::msleep(1);
        if (e.Salvar("1001", "DIST", false).salvo)
            ++salvos;
        // Each thread writes only its own slot, and the slots are read after both joins, so the
        // list needs no lock.
        mensagens[i] = d.messageTexts();
    };
    std::thread a(computador, 0), b(computador, 1);
    a.join();
    b.join();
    EXPECT_EQ(salvos.load(), 1);
    EXPECT_EQ(conta("tab_entrada_masster"), 1);
    EXPECT_EQ(conta("tab_contas_pagar_master"), 1);
    EXPECT_EQ(conta("tab_contas_pagar_detalhes"), 3);
    // 1.5 + 2.5 added once. A second addition would give 6.500.
    EXPECT_EQ(produto("C3", "estoque"), "4.000");
    const QString recusa = (mensagens[0] + mensagens[1]).join("|");
    // Which message the loser gets depends on whether the key or the note number stops it, so
    // either is accepted.
    EXPECT_TRUE(recusa.contains("Esta NF-e já foi lançada na entrada Nº") ||
                recusa.contains("Já existe uma entrada com este numero de nota"))
        << recusa.toStdString();
}

// Sales go on from another connection while an entry adds stock to the same product. If the save
// wrote back a stock it had read earlier, the sales made in between would vanish.
TEST_F(Entrada, ATillSellingDuringTheSaveLosesNoUnit)
{
    db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, estoque) VALUES ('P', 'PRODUTO VENDIDO', 1000)");
    // Forty more products make the save longer, with twenty lines before P and twenty after it, so
    // that sales have time to fall inside it.
    for (int i = 0; i < 40; ++i)
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, estoque) VALUES (:c, :d, 0)",
                 {{":c", QString("X%1").arg(i)}, {":d", QString("OUTRO %1").arg(i)}});
    EntradaEstoque e(*db, dialogs, clock);
    e.Entrada();
    for (int i = 0; i < 20; ++i)
        e.LancarItem(QString("X%1").arg(i), "1", "1");
    e.LancarItem("P", "50", "2");
    for (int i = 20; i < 40; ++i)
        e.LancarItem(QString("X%1").arg(i), "1", "1");
    std::atomic<bool> comecou{false};
    std::thread caixa([&] {
        auto conexao = shared().connect();
        for (int i = 0; i < 100; ++i) {
            // The till subtracts within the UPDATE itself, so its own sales never depend on a
            // stock read earlier.
            conexao->exec("UPDATE tab_produtos SET estoque = estoque - :pQtd WHERE codigo_produto = :pCod",
                          {{":pQtd", "1.000"}, {":pCod", "P"}});
            comecou = true;
            QThread::usleep(300);
        }
    });
    // Holds the save back until the first sale is done, so the two run side by side and not one
    // after the other.
    while (!comecou.load())
        QThread::usleep(100);
    dialogs.yesNo.clear();
    dialogs.yesNo.append(QList<bool>{false});
    ASSERT_TRUE(e.Salvar("777", "", false).salvo.has_value());
    // All hundred sales must be finished before the stock is read: 1000 + 50 − 100 = 950.
    caixa.join();
    EXPECT_EQ(produto("P", "estoque"), "950.000");
}

// A database of an earlier version gets the entries' and payables' additions at start-up, with
// its rows kept, and ends up as a new one is created.
TEST(EntradaUpgrade, AnOlderDatabaseGetsTheKeyColumnsAndIndexesOnce)
{
    // novo stays as created and is the model for comparison; antigo is stripped of the additions
    // and then upgraded.
    ScratchDb novo, antigo;
    novo.create();
    antigo.create();
    auto db = antigo.connect();
    db->exec("ALTER TABLE tab_entrada_masster DROP INDEX UK_tab_entrada_masster_chave_nfe, "
             "DROP INDEX IX_tab_entrada_masster_nota_entrada, DROP INDEX IX_tab_entrada_masster_fornecedor, "
             "DROP COLUMN chave_nfe");
    db->exec("ALTER TABLE tab_entrada_detalhes DROP INDEX IX_tab_entrada_detalhes_cod_entrada_detalhes, "
             "DROP COLUMN codigo_fornecedor, MODIFY qtd_entrada decimal(10,2) DEFAULT NULL");
    db->exec("ALTER TABLE tab_contas_pagar_master DROP INDEX IX_tab_contas_pagar_master_numero_nota");
    db->exec("ALTER TABLE tab_contas_pagar_detalhes DROP INDEX IX_tab_contas_pagar_detalhes_numero");
    db->exec("ALTER TABLE tab_produtos DROP INDEX IX_tab_produtos_gtin");
    // The key and its column are dropped in one statement, as MySQL does not allow an
    // auto-increment column that is not a key.
    db->exec("ALTER TABLE tab_despesas_fixas DROP PRIMARY KEY, DROP COLUMN cod_despesa, "
             "DROP INDEX IX_tab_despesas_fixas_data_pagamento, DROP INDEX IX_tab_despesas_fixas_situacao");
    // Rows without a key, so the upgrade has to number existing data: ALUGUEL gets 1 and LUZ gets
    // 2.
    db->exec("INSERT INTO tab_despesas_fixas (tipo_despesa) VALUES ('ALUGUEL'), ('LUZ')");
    db->exec("INSERT INTO tab_entrada_detalhes (qtd_entrada) VALUES (2.5)");

    // Describes the schema as sorted text, so two databases can be compared as lists.
    // ORDINAL_POSITION is included, so a column added back in another place counts as a
    // difference.
    const auto esquema = [](Database& d) {
        QStringList out;
        QSqlQuery c = d.exec("SELECT CONCAT_WS('|', TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, COLUMN_TYPE, IS_NULLABLE, "
                             "EXTRA) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN "
                             "('tab_entrada_masster', 'tab_entrada_detalhes', 'tab_contas_pagar_master', "
                             "'tab_contas_pagar_detalhes', 'tab_produtos', 'tab_despesas_fixas') ORDER BY 1");
        while (c.next())
            out << c.value(0).toString();
        QSqlQuery k = d.exec("SELECT CONCAT_WS('|', TABLE_NAME, INDEX_NAME, NON_UNIQUE, COLUMN_NAME) FROM "
                             "information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() ORDER BY 1");
        while (k.next())
            out << k.value(0).toString();
        return out;
    };
    Upgrade::AjustaIndices(*db);
    const QStringList depois = esquema(*db);
    EXPECT_EQ(depois, esquema(*novo.connect()));
    // The upgrade runs at start-up, so a second run over a current database must succeed and
    // change nothing.
    Upgrade::AjustaIndices(*db);
    EXPECT_EQ(esquema(*db), depois);
    EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(CONCAT(cod_despesa, tipo_despesa) ORDER BY cod_despesa) FROM tab_despesas_fixas")
                  .toString(),
              "1ALUGUEL,2LUZ");
    // The value stored with two decimals survives the widening of the column and now reads with
    // three.
    EXPECT_EQ(db->scalar("SELECT qtd_entrada FROM tab_entrada_detalhes").toString(), "2.500");
}
