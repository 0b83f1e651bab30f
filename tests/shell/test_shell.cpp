/*
 * Runs the shell and session code against a shared test database, with scripted dialogs in place
 * of windows. A test queues the answers a dialog will give, calls the code, then reads the
 * recorded messages, questions and waits, so an answer has to be queued before the call that
 * consumes it. The database fixture opens a connection and empties five tables before each of its
 * tests. Sales rows live in a table outside that list, so the tests that insert them delete them
 * again at the end. Exported workbooks are checked by reading the XML inside the zip file.
 */
#include "common/Clock.h"
#include "common/IniFile.h"
#include "common/Secrets.h"
#include "shell/Exportacao.h"
#include "shell/Ferramentas.h"
#include "session/AppContext.h"
#include "session/Gerencia.h"
#include "shell/Lancadores.h"
#include "session/Usuarios.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

class ShellTest : public SharedDbTest {
protected:
    // The two commission tables hold rows keyed by a user's id, so they are emptied before the
    // users themselves. A test that fills another table has to clean it up, or its rows reach the
    // next test.
    void SetUp() override
    {
        db = shared().connect();
        for (const char* t : {"tab_comissao", "tab_comissoes_pagas", "tab_usuario", "tab_produtos", "tab_clientes"})
            db->exec(QString("DELETE FROM %1").arg(t));
    }

    // Inserts a user straight into the table, past the checks of Usuarios::Gravar, and returns the
    // new id. Each entry of flags must be the name of a right's column; that right is set to 1.
    int addUser(const QString& login, const QString& senha, const QStringList& flags = {}, const QVariant& pct = "2.00")
    {
        QString cols, vals;
        // Column names cannot be bound as parameters, so they are spliced into the text while the
        // values stay bound. With flags {"sangria"}, cols becomes ", sangria" and vals ", 1",
        // which keeps both lists of the INSERT the same length.
        for (const QString& f : flags) {
            cols += ", " + f;
            vals += ", 1";
        }
        db->exec(QString("INSERT INTO tab_usuario (nome_usuario, login_usuario, senha_usuario, percents_comissao%1) "
                         "VALUES (:n, :l, :s, :p%2)")
                     .arg(cols, vals),
                 {{":n", "NOME " + login}, {":l", login}, {":s", Secrets::hashPassword(senha)}, {":p", pct}});
        // The id is looked up by login, so a test must not add the same login twice.
        return db->scalar("SELECT id_usuario FROM tab_usuario WHERE login_usuario = :l", {{":l", login}}).toInt();
    }

    // Declared first, so it is destroyed after the connection and the dialogs.
    TempHome home;
    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
};

// Runs python to read one member of a zip file (the .xlsx).
QString zipMember(const QString& zip, const QString& member)
{
    // With -c, sys.argv[1] and sys.argv[2] are the two values after the script text. Passing the
    // paths as arguments means they need no quoting inside the Python code.
    return TestEnv::runTool(
        "/usr/bin/python3",
        {"-c", "import sys,zipfile;sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())", zip, member});
}

}  // namespace

// One rule for every right: the logged-in user with the flag runs the action at once; without it
// the refusal names the action, the manager dialog gets it, and only a user with that flag runs it.
TEST_F(ShellTest, EveryRightFollowsTheSameRule)
{
    AppContext ctx;
    Gerencia g(*db, ctx, dialogs);
    // Stays empty until exige hands over a refused action, which lets the test tell "the dialog
    // was not asked for" from "it was".
    std::optional<Gerencia::AcaoPendente> entregue;
    // Takes the place of the code that would open the manager dialog: the action is kept here, and
    // the test passes it to Solicita itself.
    g.setSolicitante([&](Gerencia::AcaoPendente a) { entregue = std::move(a); });
    const int com = addUser("COM", "c");
    const int sem = addUser("SEM", "s");
    addUser("GERENTE", "g");
    for (const auto& f : Permissoes::flags()) {
        SCOPED_TRACE(f.coluna);
        const QString flag = QString::fromLatin1(f.coluna);
        // Each round clears all the rights of all users and then grants just the one under test to
        // COM and GERENTE. If exige or OK looked at a different column, the permitted calls would
        // fail.
        QStringList zera;
        for (const auto& o : Permissoes::flags())
            zera << QString("%1 = 0").arg(o.coluna);
        db->exec("UPDATE tab_usuario SET " + zera.join(", "));
        db->exec(QString("UPDATE tab_usuario SET %1 = 1 WHERE login_usuario IN ('COM', 'GERENTE')").arg(flag));
        int runs = 0;

        // exige judges the user whose id is in the context, so changing this field is enough to
        // switch the logged-in user. The reset drops the action left by the previous round.
        ctx.COD_USUARIO = com;
        entregue.reset();
        EXPECT_TRUE(g.exige(flag, "fazer isto", "Isto", [&] { ++runs; }));
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(entregue.has_value());

        ctx.COD_USUARIO = sem;
        dialogs.messages.clear();
        // A false return means the action has not run yet: runs stays at 1, and the callable has
        // moved into the pending action.
        EXPECT_FALSE(g.exige(flag, "fazer isto", "Isto", [&] { ++runs; }));
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(dialogs.messageTexts(), QStringList{Gerencia::mensagemSemPermissao("fazer isto")});
        ASSERT_TRUE(entregue.has_value());
        EXPECT_EQ(entregue->flag, flag);
        // The dialog: the operator without the right cannot authorise it, the manager can, once.
        g.Solicita(*entregue);
        EXPECT_EQ(g.OK("SEM", "s"), Gerencia::Resultado::SemPermissao);
        EXPECT_EQ(runs, 1);
        // The refusal of SEM discarded the pending action, so it must be handed over again before
        // the manager can authorise it.
        g.Solicita(*entregue);
        EXPECT_EQ(g.OK("GERENTE", "g"), Gerencia::Resultado::Executada);
        // One run came from COM directly and one from the manager's authorisation; the refused
        // attempt added none.
        EXPECT_EQ(runs, 2);
        EXPECT_FALSE(g.temPendente());
    }
    // Nobody logged in has no right.
    ctx.COD_USUARIO = 0;
    EXPECT_FALSE(g.temDireito("sangria"));
}

TEST_F(ShellTest, ManagerDialogOutcomes)
{
    addUser("CAIXA", "C");
    const int gerente = addUser("GERENTE", "G", {"sangria"});
    addUser("VELHO", "V", {"sangria"});
    // VELHO still holds the sangria right, so the refusal below can come only from the inactive
    // mark.
    db->exec("UPDATE tab_usuario SET usuario_inativo = 1 WHERE login_usuario = 'VELHO'");

    AppContext ctx;
    Gerencia g(*db, ctx, dialogs);
    int runs = 0;
    Gerencia::Autorizador quem;
    // Makes a fresh action pending. It is called again after each outcome that consumes the
    // action, whether that was a refusal for lack of permission or a run.
    const auto pede = [&] {
        g.Solicita({"Sangria", "sangria", [&](const Gerencia::Autorizador& a) {
                        ++runs;
                        quem = a;
                    }});
    };
    pede();
    // Empty fields and wrong credentials are errors the person can correct, so the action stays
    // pending across these three attempts. A login with a blank password counts as incorrect, not
    // as empty fields.
    EXPECT_EQ(g.OK("", ""), Gerencia::Resultado::CamposVazios);
    EXPECT_EQ(g.OK("GERENTE", "errada"), Gerencia::Resultado::Incorretos);
    EXPECT_EQ(g.OK("GERENTE", ""), Gerencia::Resultado::Incorretos);
    EXPECT_TRUE(g.temPendente());  // the dialog stays with its action
    // The password was stored as "C" and is typed as "c". The result is SemPermissao and not
    // Incorretos, which shows that the credentials matched regardless of case. This outcome also
    // ends the request.
    EXPECT_EQ(g.OK("CAIXA", "c"), Gerencia::Resultado::SemPermissao);
    EXPECT_FALSE(g.temPendente());
    EXPECT_EQ(runs, 0);

    pede();
    EXPECT_EQ(g.OK("VELHO", "V"), Gerencia::Resultado::SemPermissao);  // inactive users authorise nothing
    pede();
    EXPECT_EQ(g.OK("gerente", "g"), Gerencia::Resultado::Executada);
    EXPECT_EQ(runs, 1);
    // The action receives the identity of the person who authorised it, not that of the logged-in
    // user.
    EXPECT_EQ(quem.id, gerente);
    EXPECT_FALSE(g.temPendente());
    // A successful run clears the action, so pressing OK again cannot run it twice.
    EXPECT_EQ(g.OK("GERENTE", "G"), Gerencia::Resultado::SemAcao);
    EXPECT_EQ(runs, 1);
    // Five messages for five refusals: one for empty fields, two for wrong credentials, two for
    // missing permission. The successful run and the OK without an action show nothing.
    EXPECT_EQ(dialogs.messageTexts(),
              (QStringList{"Usuário e/ou senha não informados", "Usuário e/ou senha incorretos ou não informado",
                           "Usuário e/ou senha incorretos ou não informado", "Usuário sem permissão",
                           "Usuário sem permissão"}));
    EXPECT_EQ(Gerencia::mensagemSemPermissao("fazer sangria"),
              "Você não tem permissão para fazer sangria, pressione OK e entre com um usuario e senha com permissão");
}

TEST_F(ShellTest, CommissionGuardDuplicateLoginAndRequiredFields)
{
    Usuarios::Dados ana;
    ana.nome = "ana";
    ana.login = "ana";
    ana.senha = "x";
    ana.email = "ana@loja.com.br";
    ana.percentualComissao = "2,5";
    // The last argument is the percentage held before the edit, empty for a new user. Gravar
    // writes the new id back into ana, and the copy made from it further down relies on that id.
    ASSERT_EQ(Usuarios::Gravar(*db, dialogs, ana, ""), Usuarios::Resultado::Gravado);
    ASSERT_GT(ana.id, 0);
    // The test adds the commission row itself, so that the later change of percentage has a row to
    // carry over to.
    db->exec("INSERT INTO tab_comissao (cod_vendedor, nome_vendedor, percents_comissao) VALUES (:id, 'ANA', 2.5)",
             {{":id", ana.id}});
    QSqlQuery q = db->exec("SELECT nome_usuario, login_usuario, percents_comissao, senha_usuario, email_usuario "
                           "FROM tab_usuario WHERE id_usuario = :id",
                           {{":id", ana.id}});
    ASSERT_TRUE(q.next());
    // The name was typed in lower case and is stored in upper case, while the e-mail keeps its
    // case. The percentage typed as "2,5" with a comma is stored as 2.50.
    EXPECT_EQ(q.value(0).toString(), "ANA");
    EXPECT_EQ(q.value(2).toString(), "2.50");
    EXPECT_TRUE(Secrets::verifyPassword(q.value(3).toString(), "X"));
    EXPECT_EQ(q.value(4).toString(), "ana@loja.com.br");

    // Commission still owed: the percentage stays, with the message.
    db->exec("INSERT INTO tab_comissoes_pagas (id_comissao_paga, valor_comissao_paga, comissao_restante) "
             "VALUES (:id, 10, 15.30)",
             {{":id", ana.id}});
    // The copy carries the id, so Gravar updates the existing row; the count of one user further
    // down confirms that nothing was inserted.
    Usuarios::Dados muda = ana;
    muda.senha.clear();
    muda.percentualComissao = "5";
    EXPECT_EQ(Usuarios::Gravar(*db, dialogs, muda, "2.50"), Usuarios::Resultado::ComissaoPendente);
    EXPECT_EQ(dialogs.messageTexts().last(),
              "Você não pode mudar a porcentagem da comissão porque existe valores a ser quitados");
    // On refusal Gravar puts the old percentage back into the caller's data, so a form showing it
    // returns to 2.50 instead of keeping the rejected 5.
    EXPECT_EQ(muda.percentualComissao, "2.50");
    EXPECT_EQ(Usuarios::percentualArmazenado(*db, ana.id), "2.50");

    // The same percentage (other fields changed) saves; the password is kept when left blank.
    muda.percentualComissao = "2,50";
    muda.cargo = "VENDEDOR(A)";
    EXPECT_EQ(Usuarios::Gravar(*db, dialogs, muda, "2.50"), Usuarios::Resultado::Gravado);
    EXPECT_TRUE(Secrets::verifyPassword(db->scalar("SELECT senha_usuario FROM tab_usuario").toString(), "x"));

    // Once paid off, the percentage changes and so does the commission row.
    db->exec("UPDATE tab_comissoes_pagas SET comissao_restante = 0");
    muda.percentualComissao = "4";
    // With nothing left owing, 2.50 may become 4, and Gravar also updates the seller's row in
    // tab_comissao, stored as 4.00.
    EXPECT_EQ(Usuarios::Gravar(*db, dialogs, muda, "2.50"), Usuarios::Resultado::Gravado);
    EXPECT_EQ(db->scalar("SELECT percents_comissao FROM tab_comissao").toString(), "4.00");

    Usuarios::Dados outro;
    outro.nome = "Outra Ana";
    // The first user typed this login as "ana", so the duplicate check has to hold across upper
    // and lower case.
    outro.login = "ANA";
    outro.senha = "y";
    EXPECT_EQ(Usuarios::Gravar(*db, dialogs, outro, ""), Usuarios::Resultado::LoginDuplicado);
    EXPECT_EQ(dialogs.messageTexts().last(), "Este Login já esta cadastrado no sistema");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_usuario").toInt(), 1);

    // The unary plus turns each lambda into a plain function pointer; without it the three would
    // have different types and could not share one initializer list. Each round blanks one field
    // of an otherwise valid new user. A blank password is refused here, although it is accepted
    // when editing an existing user.
    for (const auto& change : {+[](Usuarios::Dados& d) { d.nome.clear(); }, +[](Usuarios::Dados& d) { d.login.clear(); },
                               +[](Usuarios::Dados& d) { d.senha.clear(); }}) {
        Usuarios::Dados d;
        d.nome = "BETO";
        d.login = "BETO";
        d.senha = "z";
        change(d);
        EXPECT_EQ(Usuarios::Gravar(*db, dialogs, d, ""), Usuarios::Resultado::CamposObrigatorios);
        EXPECT_EQ(dialogs.messageTexts().last(), "Todos os campos são obrigatorios...");
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_usuario").toInt(), 1);
}

TEST_F(ShellTest, PermissionsSaveOnlyWhatChanged)
{
    const int id = addUser("ANA", "A", {"cad_clientes"});
    auto flags = Permissoes::Carrega(*db, id);
    // Carrega returns an entry for each right, including those that are off, so this number
    // changes when a right is added or removed.
    EXPECT_EQ(flags.size(), 27);
    EXPECT_TRUE(flags.value("cad_clientes"));
    // Grava compares the map with what is stored and returns false when nothing differs.
    EXPECT_FALSE(Permissoes::Grava(*db, dialogs, id, flags));
    EXPECT_EQ(dialogs.messageTexts().last(), "Nenhuma permissão alterada para ser gravada");
    // One right is granted and another withdrawn in the same save, so both directions of change
    // are covered.
    flags["sangria"] = true;
    flags["cad_clientes"] = false;
    EXPECT_TRUE(Permissoes::Grava(*db, dialogs, id, flags));
    EXPECT_EQ(dialogs.messageTexts().last(), "Permissões alteradas com sucesso");
    EXPECT_EQ(Permissoes::Carrega(*db, id), flags);
}

TEST_F(ShellTest, MassUpdatesChangeEveryProductOrNothing)
{
    // Three products let the later count tell "all" from "some": an accepted value must be found
    // in 3 rows, and a refused one must leave 3 rows NULL.
    for (const char* code : {"1", "2", "3"})
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, estoque) VALUES (:c, 'P', 7)", {{":c", code}});
    struct Case {
        const char* comando;
        const char* typed;
        const char* column;
        const char* stored;  // empty: refused, nothing changed
        const char* message;
    };
    // The message repeats what was typed while the column holds the converted value: "18,5" is
    // stored as 18.50. "51020" is refused because it has five characters and the limit is four.
    const Case cases[] = {
        {"mnuInformarNCM", "22021000", "ncm", "22021000", "NCM 22021000 informado para todos os produtos"},
        {"mnuInformarCST", "102", "cst_icms", "102", "CSOSN 102 informado para todos os produtos"},
        {"mnuInformarICMS", "18,5", "aliq_icms", "18.50", "ICMS 18,5 informado para todos os produtos"},
        {"mnuInformarCFOP", "5102", "cfop", "5102", "CFOP 5102 informado para todos os produtos"},
        {"mnuInformarNCM", "", "ncm", "", "Código Inválido"},
        {"mnuInformarCFOP", "51020", "cfop", "", "CFOP inválido: informe no máximo 4 caracteres"},
        {"mnuInformarICMS", "dezoito", "aliq_icms", "", "ICMS inválido: informe um número, por exemplo 18,00"},
    };
    for (const Case& c : cases) {
        // Starting from NULL makes a refusal visible, since any write would leave fewer than three
        // NULL rows.
        db->exec(QString("UPDATE tab_produtos SET %1 = NULL").arg(c.column));
        const Ferramentas::AtualizacaoEmMassa* item = nullptr;
        for (const auto& a : Ferramentas::atualizacoes())
            if (QLatin1String(a.comando) == QLatin1String(c.comando))
                item = &a;
        // Stops the test here if no update has this command name, before the null pointer is
        // dereferenced below.
        ASSERT_TRUE(item);
        dialogs.texts.enqueue(QString(c.typed));
        const bool changed = Ferramentas::AtualizaTodosProdutos(*db, dialogs, *item);
        EXPECT_EQ(changed, qstrlen(c.stored) > 0) << c.comando << " " << c.typed;
        EXPECT_EQ(dialogs.messageTexts().last(), QString::fromUtf8(c.message));
        // For the first case this gives ncm = '22021000'; for a refused one, such as the empty
        // NCM, it gives ncm IS NULL.
        const QString where = qstrlen(c.stored) ? QString("%1 = '%2'").arg(c.column, c.stored)
                                                : QString("%1 IS NULL").arg(c.column);
        EXPECT_EQ(db->scalar(QString("SELECT COUNT(*) FROM tab_produtos WHERE %1").arg(where)).toInt(), 3)
            << c.comando << " " << c.typed;
    }
    // Cancelling the input box does nothing.
    const int before = dialogs.messages.size();
    // nullopt stands for a cancelled box and stays silent. An empty text, as in the table above,
    // is an answer and gets the invalid-code message.
    dialogs.texts.enqueue(std::nullopt);
    EXPECT_FALSE(Ferramentas::AtualizaTodosProdutos(*db, dialogs, Ferramentas::atualizacoes()[0]));
    EXPECT_EQ(dialogs.messages.size(), before);

    // Stock reset asks first.
    dialogs.yesNo.enqueue(false);
    EXPECT_FALSE(Ferramentas::ZeraEstoque(*db, dialogs));
    // Three products with 7 each give 21.000, so answering No left the stock untouched.
    EXPECT_EQ(db->scalar("SELECT SUM(estoque) FROM tab_produtos").toString(), "21.000");
    dialogs.yesNo.enqueue(true);
    EXPECT_TRUE(Ferramentas::ZeraEstoque(*db, dialogs));
    EXPECT_EQ(db->scalar("SELECT SUM(estoque) FROM tab_produtos").toString(), "0.000");
    // Questions are recorded as caption and text joined by a bar.
    EXPECT_EQ(dialogs.questions.last(),
              "Aviso!|Tem certeza que deseja zerar a quantidade em estoque de todos os produtos ?");
}

TEST_F(ShellTest, DataCheckFillsMissingCancellationFlags)
{
    // One row lacks the flag and one is already cancelled. Afterwards no NULL may remain and the
    // sum must still be 1, so the gap was filled with 0 and the existing 1 was kept.
    db->exec("INSERT INTO tab_nfce (emissao, Cfecancelado) VALUES ('2026-12-01', NULL), ('2026-12-02', 1)");
    Ferramentas::VerificacaoDados(*db, dialogs);
    EXPECT_EQ(dialogs.messageTexts().last(), "Verificação de dados concluida");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_nfce WHERE Cfecancelado IS NULL").toInt(), 0);
    EXPECT_EQ(db->scalar("SELECT SUM(Cfecancelado) FROM tab_nfce").toInt(), 1);
    db->exec("DELETE FROM tab_nfce");
}

TEST_F(ShellTest, ProductExportWritesAWorkbookWithHeadingsFormatsAndRows)
{
    // The second product has no purchase price or margin, so the export also meets NULL cells.
    db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, estoque, preco_compra, margem_lucro, preco) VALUES "
             "('000123', 'CAFÉ TORRADO 500G', 12.5, 10.4, 45, 15.08), ('789', 'AÇÚCAR', 0, NULL, NULL, 4.99)");
    // The item is picked by position; the assertion that follows stops the test if the order of
    // the list changes.
    const Exportacao::Item& item = Exportacao::itens()[1];
    ASSERT_STREQ(item.comando, "mnuExportarProdutos");
    // The suggested file name contains the time, so a fixed clock makes it predictable: 15
    // December 2026 at 09:05:07 gives 15-12-2026_09-05-07.
    FixedClock clock(QDateTime(QDate(2026, 12, 15), QTime(9, 5, 7)));
    QString opened;
    const QString destino = home.file("produtos.xlsx");
    dialogs.saveFiles.enqueue(destino);
    // The callback stands for opening the workbook in another program; its result says whether one
    // was found. Executa returns the path it wrote.
    EXPECT_EQ(Exportacao::Executa(*db, dialogs, clock, item, [&](const QString& p) {
        opened = p;
        return true;
    }), destino);
    EXPECT_EQ(opened, destino);
    EXPECT_EQ(QFileInfo(dialogs.lastSuggestedPath).fileName(), "RelatorioProdutos15-12-2026_09-05-07.xlsx");
    EXPECT_EQ(dialogs.waits, QStringList{"Aguarde exportando cadastro de produtos para o Excel..."});

    // Large sheets are written row by row, with their texts inside the sheet itself.
    const QString sheet = zipMember(destino, "xl/worksheets/sheet1.xml");
    // Both members are joined so that the search finds a text whether it is stored in the sheet or
    // in the shared table.
    const QString strings = sheet + zipMember(destino, "xl/sharedStrings.xml");
    const QString styles = zipMember(destino, "xl/styles.xml");
    const QString core = zipMember(destino, "docProps/core.xml");
    for (const char* h : {"Codigo do Produto", "Descricao", "Estoque", "Preco de Compra", "Margem de Lucro",
                          "Preco de Venda", "000123", "CAFÉ TORRADO 500G", "AÇÚCAR"})
        EXPECT_TRUE(strings.contains(QString::fromUtf8(h))) << h;
    // "@" is the spreadsheet format for text, which lets a code such as 000123 keep its leading
    // zeros; "0.00" shows numbers with two decimals.
    EXPECT_TRUE(styles.contains("formatCode=\"0.00\""));
    EXPECT_TRUE(styles.contains("formatCode=\"@\""));
    EXPECT_TRUE(core.contains("Cadastro de Produtos"));
    EXPECT_TRUE(sheet.contains("<v>15.08</v>"));
    EXPECT_TRUE(sheet.contains("<v>12.5</v>"));
    EXPECT_TRUE(sheet.contains("r=\"A3\""));   // two data rows after the headings
    EXPECT_FALSE(sheet.contains("r=\"A4\""));
    EXPECT_TRUE(sheet.contains("<cols>"));    // columns sized to their contents

    // Cancelling the save dialog still shows the data, from a file of its own.
    dialogs.saveFiles.enqueue(QString());
    const QString temp = Exportacao::Executa(*db, dialogs, clock, item, [&](const QString& p) {
        opened = p;
        return true;
    });
    EXPECT_EQ(opened, temp);
    EXPECT_TRUE(QFileInfo::exists(temp));
    EXPECT_TRUE(temp.endsWith("RelatorioProdutos15-12-2026_09-05-07.xlsx"));

    // No program opens spreadsheets on this computer: the person is told where the workbook is.
    dialogs.messages.clear();
    dialogs.saveFiles.enqueue(destino);
    Exportacao::Executa(*db, dialogs, clock, item, [](const QString&) { return false; });
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"A planilha foi salva em:\n" + destino});
}

TEST_F(ShellTest, SalesAndCustomerExportsNameTheirColumns)
{
    db->exec("INSERT INTO tab_nfce (emissao, dinheiro, Pix, acrescimo, total_com_desconto) "
             "VALUES ('2026-12-14', 10, 5.5, 1, 16.5)");
    db->exec("INSERT INTO tab_clientes (nome_cli, cep_cli, numero_cli) VALUES ('JOSÉ', '01001-000', '12A')");
    // Positions 0 and 2 are the sales and the customers; the products at position 1 have their own
    // test above.
    for (int i : {0, 2}) {
        const QString path = home.file(QString("x%1.xlsx").arg(i));
        // The result is the number of data rows without the headings. One row is expected, so this
        // relies on the other tests having emptied tab_nfce.
        EXPECT_EQ(Exportacao::Exporta(*db, Exportacao::itens()[i], path, {}), 1);
        const QString strings = zipMember(path, "xl/worksheets/sheet1.xml");
        for (const auto& c : Exportacao::itens()[i].colunas)
            EXPECT_TRUE(strings.contains(QString::fromUtf8(c.titulo))) << c.titulo;
    }
    const QString sheet = zipMember(home.file("x0.xlsx"), "xl/worksheets/sheet1.xml");
    // Spreadsheets store a date as a count of days: 1 January 2026 is 46023, and 14 December comes
    // 347 days later, giving 46370.
    EXPECT_TRUE(sheet.contains("<v>46370</v>"));  // 14/12/2026 as a spreadsheet date
    EXPECT_TRUE(sheet.contains("<v>16.5</v>"));
    // The postcode starts with a zero and contains a hyphen, so it must be written as text.
    EXPECT_TRUE(zipMember(home.file("x2.xlsx"), "xl/worksheets/sheet1.xml").contains("01001-000"));
    db->exec("DELETE FROM tab_nfce");
}

TEST(Launchers, SettingWinsAndAMissingProgramFailsSilently)
{
    TempHome home;
    IniFile conf(home.file("balcora.conf"));
    // Nothing is configured yet, so the candidate list decides and "sh" is looked up in the search
    // path.
    EXPECT_EQ(Lancadores::programa(conf, "calculadora", {"sh"}), QStandardPaths::findExecutable("sh"));
    conf.writeString("programas", "calculadora", "/usr/bin/true");
    conf.writeString("programas", "suporte", "https://suporte.example/chat");
    // calculadora reads the same key written above, so the setting takes precedence over its own
    // candidates.
    EXPECT_EQ(Lancadores::calculadora(conf), "/usr/bin/true");
    EXPECT_EQ(Lancadores::enderecoSuporte(conf), "https://suporte.example/chat");
    EXPECT_TRUE(Lancadores::inicia("/usr/bin/true"));
    // A program that does not exist and an empty name both give false and raise no error.
    EXPECT_FALSE(Lancadores::inicia("/nao/existe/calc"));
    EXPECT_FALSE(Lancadores::inicia(""));
}
