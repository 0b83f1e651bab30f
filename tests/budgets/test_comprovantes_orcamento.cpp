/*
 * Checks the printed budget by saving it as a PDF and reading the text back with pdftotext. The
 * fixture empties its tables, writes one shop, one customer and two products, and saves a budget
 * through Orcamento. One test then asks ComprovantesOrcamento for each paper directly. The other
 * goes through the catalogue and the print chooser, with an output that has no printer, and ends
 * with a budget that has no items.
 */
#include "budgets/ComprovantesOrcamento.h"
#include "budgets/Orcamento.h"
#include "common/Clock.h"
#include "common/Errors.h"
#include "printing/Seletor.h"
#include "session/AppContext.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Impressao::Papel;

// A computer without printers: the chooser saves the PDF and shows the preview.
class SemImpressora : public Impressao::Saida {
public:
    int previas = 0;
    QStringList impressoras() const override { return {}; }
    QString impressoraPadrao() const override { return {}; }
    // A call here marks the test as failed but does not stop it, so the rest of the chooser's path
    // still runs.
    void imprime(const Impressao::Relatorio&, const QString&) override { ADD_FAILURE() << "printed without a printer"; }
    bool imprimeComDialogo(const Impressao::Relatorio&, const QString&) override { return false; }
    void previa(const Impressao::Relatorio&) override { ++previas; }
};

class ComprovantesOrcamentoTest : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        // Rows left by an earlier test would spoil the setup: the customer's code is read below
        // without a filter, which works because the table then holds one row.
        for (const char* t : {"tab_itens_orcamento", "tab_orcamento", "tab_clientes", "tab_produtos", "tab_emitente"})
            db->exec(QString("DELETE FROM %1").arg(t));
        db->exec("INSERT INTO tab_emitente (nome, cnpj_cpf, telefone, Endereco, numero_emit, bairro, nome_cidade, nome_uf) VALUES "
                 "('MERCEARIA BOA VISTA', '12345678000195', '(31) 3333-4444', 'RUA DAS FLORES', '100', 'CENTRO', "
                 "'BELO HORIZONTE', 'MG')");
        db->exec("INSERT INTO tab_clientes (nome_cli, Endereco_cli, numero_cli, bairro_cli, tel_cli, cnpj_cpf_cli) VALUES "
                 "('MARIA DA SILVA', 'AVENIDA BRASIL', '250', 'FUNCIONARIOS', '(31) 99999-0000', '529.982.247-25')");
        // The prices make the printout show a thousands separator and a rounding: 2 x 1.234,50 =
        // 2.469,00 and 2,5 x 3,33 = 8,325, printed as 8,33, together 2.477,33.
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco) VALUES ('100', 'ARROZ 5KG', 1234.50), "
                 "('200', 'FEIJAO 1KG', 3.33)");
        Orcamento o(*db, ctx, dialogs, clock);
        numero = o.NovoOrcamento();
        o.EscolheCliente(db->scalar("SELECT codigo_cli FROM tab_clientes").toInt(), "MARIA DA SILVA");
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test prints a half-built
        // budget.
        ASSERT_TRUE(o.IncluiItem("100", "2"));
        ASSERT_TRUE(o.IncluiItem("200", "2,5"));
        ASSERT_TRUE(o.Gravar("Validade de 10 dias", true));
    }
    // The printout as text, read back from its PDF.
    QString texto(Papel papel, bool assinatura)
    {
        // Paper and signature are both part of the name, so the two A4 cases do not overwrite each
        // other's file.
        const QString pdf = dir.filePath(QString("orcamento-%1-%2.pdf").arg(static_cast<int>(papel)).arg(assinatura));
        ComprovantesOrcamento::Comprovante(*db, numero, papel, assinatura).salvaPdf(pdf);
        // "-layout" keeps the columns of the page in place, and the final "-" sends the text to
        // standard output instead of a file.
        return TestEnv::runTool("pdftotext", {"-layout", pdf, "-"});
    }

    std::unique_ptr<Database> db;
    AppContext ctx;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(9, 0))};
    QTemporaryDir dir;
    int numero = 0;
};

TEST_F(ComprovantesOrcamentoTest, ThreeFormatsFromThePdf)
{
    // Each case lists texts that must appear and texts that must not. Both roll formats are asked
    // for with the signature on and must still come out without the signature line; on A4 the flag
    // decides.
    struct Caso {
        Papel papel;
        bool assinatura;
        QStringList tem, naoTem;
    } casos[] = {
        {Papel::Bobina80, true,
         {"MERCEARIA BOA VISTA", "CNPJ 12345678000195", "Nº Orçamento " + QString::number(numero), "Cliente MARIA DA SILVA",
          "DESCRIÇAO", "VL UN", "QTD", "SUB TOTAL", "ARROZ 5KG", "1.234,50", "2.469,00", "FEIJAO 1KG", "3,33", "8,33",
          "Total", "2.477,33", "Comprovante de Orçamemto", "Emitido em ", "Validade de 10 dias"},
         {"Assinatura do Cliente", "Dados do Cliente"}},
        {Papel::Bobina58, true,
         {"MERCEARIA BOA VISTA", "Cliente MARIA DA SILVA", "ARROZ 5KG", "2.477,33", "Comprovante de Orçamemto", "Emitido em ",
          "Validade de 10 dias"},
         {"Assinatura do Cliente"}},
        {Papel::A4, false,
         {"MERCEARIA BOA VISTA", "CNPJ: 12.345.678/0001-95", "Telefone: (31) 3333-4444", "RUA DAS FLORES, 100, CENTRO",
          "Dados do Cliente", "Nome: MARIA DA SILVA", "Endereço: AVENIDA BRASIL", "Nº: 250", "Bairro: FUNCIONARIOS",
          "(31) 99999-0000", "CNPJ/CPF: 529.982.247-25", "2.469,00", "8,33", "2.477,33", "Comprovante de Orçamento",
          "Emitido em ", "Validade de 10 dias"},
         {"Assinatura do Cliente", "Orçamemto"}},
        {Papel::A4, true, {"Dados do Cliente", "Assinatura do Cliente", "______________"}, {}},
    };
    for (const Caso& c : casos) {
        // Gives each case its own number in a failure: the paper's value times ten, plus one when
        // signed.
        SCOPED_TRACE(static_cast<int>(c.papel) * 10 + c.assinatura);
        const QString t = texto(c.papel, c.assinatura);
        for (const QString& s : c.tem)
            EXPECT_TRUE(t.contains(s)) << s.toStdString() << "\n" << t.toStdString();
        for (const QString& s : c.naoTem)
            EXPECT_FALSE(t.contains(s)) << s.toStdString();
    }
}

TEST_F(ComprovantesOrcamentoTest, ChooserHasTheThreeAndTheTickFollowsTheIniFile)
{
    TempHome home;
    Impressao::Catalogo catalogo;
    ComprovantesOrcamento::Registra(catalogo, *db);
    // Stops the test on a missing generator, because the A4 one is dereferenced right after.
    for (const auto f : {Impressao::Formato::Cupom80, Impressao::Formato::A4, Impressao::Formato::Cupom58})
        ASSERT_NE(catalogo.gerador("ORÇAMENTO", f), nullptr);
    const auto& a4 = *catalogo.gerador("ORÇAMENTO", Impressao::Formato::A4);
    const QString pdf = home.file("a4.pdf");
    // The generator was fetched once, before the loop, and takes just the budget number. Both
    // rounds passing shows that the tick is read when the budget is printed, not when the
    // generator is registered.
    for (const bool sim : {true, false}) {
        Orcamento::setAssinaturaNaImpressao(sim);
        EXPECT_EQ(Orcamento::assinaturaNaImpressao(), sim);
        a4(QString::number(numero)).salvaPdf(pdf);
        EXPECT_EQ(TestEnv::runTool("pdftotext", {pdf, "-"}).contains("Assinatura do Cliente"), sim);
    }
    // Through the print chooser, as "&Imprimir Orçamento" reaches it.
    SemImpressora saida;
    Impressao::Seletor seletor(*db, dialogs, saida, "CAIXA1", catalogo);
    ASSERT_TRUE(seletor.Imprimir("ORÇAMENTO", Impressao::Formato::Cupom58, QString::number(numero)));
    EXPECT_EQ(saida.previas, 1);
    EXPECT_TRUE(TestEnv::runTool("pdftotext", {seletor.ultimoPdf(), "-"}).contains("Comprovante de Orçamemto"));

    // A budget with nothing to print.
    Orcamento o(*db, ctx, dialogs, clock);
    // The new budget has a number but no items. The generator must throw: a normal return reaches
    // ADD_FAILURE, and an exception of another type escapes the catch and fails the test too.
    const int vazio = o.NovoOrcamento();
    try {
        a4(QString::number(vazio));
        ADD_FAILURE() << "an empty budget was printed";
    } catch (const BalcoraError& e) {
        EXPECT_EQ(e.text(), "Não existe orçamento para ser impresso");
    }
}

}  // namespace
