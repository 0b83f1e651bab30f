#include "common/Clock.h"
#include "registers/RelatoriosCadastros.h"
#include "registers/screens/Dialogos.h"
#include "registers/screens/TFrmLista.h"
#include "registers/screens/TfrmCadastroClientes.h"
#include "registers/screens/TfrmCadastroEmitente.h"
#include "registers/screens/TfrmCadastroProdutos.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QSqlQuery>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

class RegisterScreens : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        db->exec("DELETE FROM tab_produtos");
        db->exec("DELETE FROM tab_clientes");
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco) VALUES ('111', 'ARROZ BRANCO', 25.9), "
                 "('222', 'ARROZ INTEGRAL', 31.5), ('333', 'FEIJAO PRETO', 9.99)");
    }
    // The server ends the connection of `c`, and the server cannot be reached again where `c`
    // looks for it: the next statement fails.
    static void derruba(Database& c)
    {
        const qlonglong id = c.scalar("SELECT CONNECTION_ID()").toLongLong();
        shared().connect()->exec(QString("KILL %1").arg(id));
        DbSettings longe = c.settings();
        longe.socket.clear();
        longe.host = "127.0.0.1";
        longe.port = 1;
        c.setSettings(longe);
    }
    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(9, 0))};
};

}  // namespace

TEST_F(RegisterScreens, ProductPickDialogMatchesTheBeginningAndEnterChooses)
{
    TfrmPesquisaProd d(*db, /*podeCadastrar=*/false, {});
    EXPECT_EQ(d.windowTitle(), "Pesquisar Produto");
    d.textoInicial = "ARR";
    d.quantidade = Quantidade::unidades(2);
    d.show();
    EXPECT_EQ(d.modelo()->rowCount(), 2);
    EXPECT_FALSE(d.findChild<QPushButton*>("btnCadastrar")->isEnabled());
    ASSERT_EQ(d.caixa()->text().toStdString(), "ARR");
    EXPECT_EQ(d.caixa()->cursorPosition(), 3);
    EXPECT_FALSE(d.caixa()->hasSelectedText());
    QTest::keyClicks(d.caixa(), "OZ I");  // "ARROZ I"
    ASSERT_EQ(d.caixa()->text().toStdString(), "ARROZ I");
    EXPECT_EQ(d.modelo()->rowCount(), 1);
    EXPECT_EQ(d.findChild<QLabel*>("lblTotal")->text(), "Total R$ 63,00");
    d.caixa()->setText("BRANCO");  // not the beginning
    EXPECT_EQ(d.modelo()->rowCount(), 0);
    d.caixa()->setText("FEIJ");
    QTest::keyClick(d.caixa(), Qt::Key_Return);
    EXPECT_TRUE(d.pesquisouProd());
    EXPECT_EQ(d.codigo_produto(), "333");
    EXPECT_EQ(d.descricao(), "FEIJAO PRETO");
    EXPECT_EQ(d.preco(), "9.99");
}

TEST_F(RegisterScreens, CustomerPickCityLookupAndBuyersDocument)
{
    db->exec("INSERT INTO tab_clientes (nome_cli, tel_cli, pessoa_cli) VALUES ('MARIA SILVA', '3133334444', 'F'), "
             "('JOSE SOUZA', '3199990000', 'F')");
    TfrmPesquisa p(*db, Pesquisa::Modo::Clientes, true, {});
    p.show();
    EXPECT_EQ(p.modelo()->rowCount(), 2);
    p.caixa()->setText("3199990000");
    ASSERT_EQ(p.modelo()->rowCount(), 1);
    QTest::keyClick(p.caixa(), Qt::Key_Return);
    EXPECT_TRUE(p.pesquisou());
    EXPECT_EQ(p.valor("nome_cli").toString(), "JOSE SOUZA");

    TfrmBuscaCidade c(*db, "MG");
    EXPECT_EQ(c.windowTitle(), "Busca Cidades");
    c.show();
    QTest::keyClicks(c.caixa(), "belo h");
    ASSERT_EQ(c.modelo()->rowCount(), 1);
    QTest::keyClick(c.caixa(), Qt::Key_Return);
    EXPECT_EQ(c.cidadeEscolhida(), "BELO HORIZONTE");

    struct Caso {
        const char* texto;
        bool aceito;
    };
    for (const Caso& k : {Caso{"", true}, Caso{"52998224725", true}, Caso{"11222333000181", true},
                          Caso{"529.982.247-25", false}, Caso{"52998224724", false}, Caso{"11111111111", false}}) {
        ScriptedDialogs d;
        TfrmIncluirCNPJCPF doc(d);
        doc.caixa()->setText(k.texto);
        doc.btnOKClick();
        EXPECT_EQ(doc.result() == QDialog::Accepted, k.aceito) << k.texto;
        if (k.aceito) {
            EXPECT_EQ(doc.numcnpjcpf(), k.texto);
        } else {
            EXPECT_EQ(d.messageTexts().last(), "CPF ou CNPJ inválido. Digite novamente ou deixe em branco e clique em "
                                               "OK para continuar sem CPF!!!");
            EXPECT_EQ(doc.caixa()->text(), "");
        }
    }
}

TEST_F(RegisterScreens, CustomerRegisterNewSaveAndTheDocumentCheck)
{
    TfrmCadastroClientes tela(*db, dialogs);
    tela.show();
    tela.btnAlterarClick();
    EXPECT_EQ(dialogs.messageTexts().last(), "Nenhum registro selecionado para alteração!");
    tela.btnNovoClick();
    auto* nome = tela.findChild<QLineEdit*>("txtNome");
    auto* doc = tela.findChild<QLineEdit*>("txtCpfCnpj");
    QTest::keyClicks(nome, "ana lima");
    QTest::keyClicks(doc, "529.982.247-24");
    tela.btnGravarClick();
    EXPECT_EQ(dialogs.messages.last().text, "CPF inválido.");
    EXPECT_EQ(tela.estado(), TfrmCadastroBase::Estado::Incluindo);
    doc->setText("529.982.247-25");
    auto* estado = tela.findChild<QComboBox*>("lcEstado");
    estado->setCurrentText("MG");
    tela.btnGravarClick();
    EXPECT_EQ(dialogs.messageTexts().last(), "Cadastro salvo com sucesso");
    EXPECT_EQ(tela.estado(), TfrmCadastroBase::Estado::Navegando);
    EXPECT_EQ(db->scalar("SELECT nome_cli FROM tab_clientes").toString(), "ANA LIMA");
    EXPECT_EQ(db->scalar("SELECT nome_uf_cli FROM tab_clientes").toString(), "MG");
    // Juridica relabels the document.
    tela.btnAlterarClick();
    tela.findChild<QRadioButton*>("rbJuridica")->setChecked(true);
    bool cnpj = false;
    for (QLabel* l : tela.findChildren<QLabel*>())
        cnpj = cnpj || l->text() == "CNPJ";
    EXPECT_TRUE(cnpj);
}

TEST_F(RegisterScreens, ProductRegisterMarginRuleAndSearch)
{
    TfrmCadastroProdutos tela(*db, dialogs, clock);
    tela.show();
    tela.pesquisa("ARROZ");
    EXPECT_EQ(tela.modelo()->rowCount(), 2);
    // A new product starts with the issuer's IBS/CBS codes.
    db->exec("DELETE FROM tab_emitente");
    db->exec("INSERT INTO tab_emitente (nome, cst_ibscbs_padrao, cclasstrib_padrao) VALUES ('MERCEARIA', '000', '000001')");
    tela.btnNovoClick();
    EXPECT_EQ(tela.findChild<QLineEdit*>("txtCstIbsCbs")->text(), "000");
    EXPECT_EQ(tela.findChild<QLineEdit*>("txtCClassTrib")->text(), "000001");
    QTest::keyClicks(tela.findChild<QLineEdit*>("txtDescricao"), "cafe");
    QTest::keyClicks(tela.findChild<QLineEdit*>("txtPrecoCompra"), "50");
    QTest::keyClicks(tela.findChild<QLineEdit*>("txtMargenLucro"), "60");
    EXPECT_EQ(tela.findChild<QLineEdit*>("txtPrecoVenda")->text(), "80,00");
    tela.btnGravarClick();
    EXPECT_EQ(dialogs.messageTexts().last(), "Cadastro salvo com sucesso");
    EXPECT_EQ(tela.findChild<QLineEdit*>("txtCodigoBarras")->text().size(), 13);  // generated
    EXPECT_EQ(db->scalar("SELECT preco FROM tab_produtos WHERE descricao = 'CAFE'").toString(), "80.00");
    EXPECT_EQ(db->scalar("SELECT CONCAT(cst_ibscbs, '/', cclasstrib) FROM tab_produtos WHERE descricao = 'CAFE'").toString(),
              "000/000001");
}

TEST_F(RegisterScreens, SupplierPickedForAProductByDoubleClick)
{
    db->exec("DELETE FROM tab_fornecedor");
    db->exec("INSERT INTO tab_fornecedor (nome_fantazia_fornec, cnpj_fornec) VALUES ('ATACADO SUL', '11222333000181')");
    TfrmCadastroEndereco fornecedores(*db, dialogs, Enderecos::fornecedores());
    EXPECT_EQ(fornecedores.windowTitle(), "Cadastro de Fornecedor");
    fornecedores.setModoEscolha(true);
    fornecedores.pesquisa(QString());
    fornecedores.show();
    ASSERT_EQ(fornecedores.modelo()->rowCount(), 1);
    EXPECT_EQ(fornecedores.modelo()->item(0, 0)->text(), "ATACADO SUL");
    emit fornecedores.grade()->doubleClicked(fornecedores.modelo()->index(0, 0));
    EXPECT_EQ(fornecedores.result(), QDialog::Accepted);
    EXPECT_EQ(fornecedores.nomeEscolhido(), "ATACADO SUL");
}

TEST_F(RegisterScreens, IssuerDocumentsLogoAndCity)
{
    db->exec("DELETE FROM tab_emitente");
    TempHome home;
    QImage png(40, 20, QImage::Format_RGB32);
    png.fill(Qt::blue);
    ASSERT_TRUE(png.save(home.file("marca.png")));
    QFile texto(home.file("nao-e-imagem.png"));
    ASSERT_TRUE(texto.open(QIODevice::WriteOnly));
    texto.write("texto");
    texto.close();

    int atualizacoes = 0;
    TfrmCadastroEmitente tela(*db, dialogs, [&] { ++atualizacoes; });
    EXPECT_EQ(tela.windowTitle(), "Dados do Emitente");
    EXPECT_FALSE(tela.escolheLogotipo(home.file("nao-e-imagem.png")));
    EXPECT_EQ(dialogs.messageTexts().last(), "O arquivo nao-e-imagem.png não é uma imagem");
    ASSERT_TRUE(tela.escolheLogotipo(home.file("marca.png")));
    tela.findChild<QLineEdit*>("txtNome")->setText("MERCADINHO BOM PREÇO");
    tela.findChild<QLineEdit*>("txtCnpjCpf")->setText("11.222.333/0001-81");
    tela.findChild<QComboBox*>("cbRegime")->setCurrentText("Simples Nacional");
    tela.findChild<QCheckBox*>("chkMostrarLogotipo")->setChecked(true);
    tela.btnGravarClick();
    EXPECT_EQ(dialogs.messageTexts().last(), "Cadastro salvo com sucesso");
    EXPECT_EQ(atualizacoes, 1);
    QSqlQuery q = db->exec("SELECT cnpj_cpf, regime_tributacao, caminhologotipo, mostrar_logotipo FROM tab_emitente");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "11222333000181");
    EXPECT_EQ(q.value(1).toString(), "Simples Nacional");
    EXPECT_EQ(q.value(2).toString(), home.file("Logotipo/marca.png"));
    EXPECT_EQ(q.value(3).toInt(), 1);
    EXPECT_FALSE(QImage(home.file("Logotipo/marca.png")).isNull());

    // Reopened and saved without choosing a logo: the path stays. Removing it clears it at once.
    TfrmCadastroEmitente outra(*db, dialogs, [&] { ++atualizacoes; });
    outra.btnGravarClick();
    EXPECT_EQ(db->scalar("SELECT caminhologotipo FROM tab_emitente").toString(), home.file("Logotipo/marca.png"));
    outra.btnRemoverLogotipoClick();
    EXPECT_EQ(dialogs.messageTexts().last(), "Configuração gravada com sucesso");
    EXPECT_EQ(db->scalar("SELECT caminhologotipo FROM tab_emitente").toString(), "");
    EXPECT_EQ(db->scalar("SELECT mostrar_logotipo FROM tab_emitente").toInt(), 0);
    EXPECT_EQ(atualizacoes, 3);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_emitente").toInt(), 1);
}

TEST_F(RegisterScreens, IssuerWithAnInvalidCnpjIsRefusedAndNothingStored)
{
    db->exec("DELETE FROM tab_emitente");
    int atualizacoes = 0;
    TfrmCadastroEmitente tela(*db, dialogs, [&] { ++atualizacoes; });
    tela.findChild<QRadioButton*>("rbJuridica")->setChecked(true);
    tela.findChild<QLineEdit*>("txtNome")->setText("MERCADINHO BOM PREÇO");
    auto* documento = tela.findChild<QLineEdit*>("txtCnpjCpf");
    documento->setText("11.222.333/0001-80");
    tela.btnGravarClick();
    EXPECT_EQ(dialogs.messages.last().text, "CNPJ inválido.");
    EXPECT_EQ(dialogs.messages.last().icon, MessageIcon::Error);
    EXPECT_FALSE(dialogs.messageTexts().contains("Cadastro salvo com sucesso"));
    EXPECT_EQ(documento->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_emitente").toInt(), 0);
    EXPECT_EQ(atualizacoes, 0);

    documento->setText("11.222.333/0001-81");
    tela.btnGravarClick();
    EXPECT_EQ(dialogs.messageTexts().last(), "Cadastro salvo com sucesso");
    EXPECT_EQ(documento->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(db->scalar("SELECT cnpj_cpf FROM tab_emitente").toString(), "11222333000181");
}

TEST_F(RegisterScreens, StockIsShownAndSavedWithThreePlaces)
{
    db->exec("UPDATE tab_produtos SET estoque = 49.265, estoque_minimo = 0.125 WHERE codigo_produto = '111'");
    TfrmCadastroProdutos tela(*db, dialogs, clock);
    tela.show();
    tela.pesquisa("ARROZ BRANCO");
    ASSERT_EQ(tela.modelo()->rowCount(), 1);
    EXPECT_EQ(tela.modelo()->item(0, 3)->text(), "49,265");
    emit tela.grade()->doubleClicked(tela.modelo()->index(0, 0));
    ASSERT_EQ(tela.estado(), TfrmCadastroBase::Estado::Alterando);
    EXPECT_EQ(tela.findChild<QLineEdit*>("txtEstoque")->text(), "49,265");
    EXPECT_EQ(tela.findChild<QLineEdit*>("txtEstoqueMinimo")->text(), "0,125");
    // Saving the record unchanged keeps the stock as it was.
    tela.btnGravarClick();
    EXPECT_EQ(dialogs.messageTexts().last(), "Cadastro salvo com sucesso");
    EXPECT_EQ(db->scalar("SELECT CONCAT(estoque, '/', estoque_minimo) FROM tab_produtos WHERE codigo_produto = '111'")
                  .toString(),
              "49.265/0.125");
}

// The IBS/CBS codes on the fiscal fields: shown, typed, refused when short, saved.
TEST_F(RegisterScreens, IbsCbsCodesOnTheProductScreen)
{
    db->exec("UPDATE tab_produtos SET cst_ibscbs = '000', cclasstrib = '000001' WHERE codigo_produto = '111'");
    TfrmCadastroProdutos tela(*db, dialogs, clock);
    tela.show();
    tela.pesquisa("ARROZ BRANCO");
    ASSERT_EQ(tela.modelo()->rowCount(), 1);
    emit tela.grade()->doubleClicked(tela.modelo()->index(0, 0));
    auto* cst = tela.findChild<QLineEdit*>("txtCstIbsCbs");
    auto* classe = tela.findChild<QLineEdit*>("txtCClassTrib");
    ASSERT_TRUE(cst && classe);
    EXPECT_EQ(cst->text(), "000");
    EXPECT_EQ(classe->text(), "000001");
    EXPECT_EQ(cst->maxLength(), 3);
    EXPECT_EQ(classe->maxLength(), 6);
    classe->clear();
    QTest::keyClicks(classe, "41099");
    tela.btnGravarClick();
    EXPECT_EQ(dialogs.messageTexts().last(), "O campo cClassTrib deve ter 6 dígitos (digitado: \"41099\")");
    QTest::keyClicks(classe, "9");
    cst->clear();
    QTest::keyClicks(cst, "410");
    tela.btnGravarClick();
    EXPECT_EQ(dialogs.messageTexts().last(), "Cadastro salvo com sucesso");
    EXPECT_EQ(db->scalar("SELECT CONCAT(cst_ibscbs, '/', cclasstrib) FROM tab_produtos WHERE codigo_produto = '111'").toString(),
              "410/410999");
}

TEST_F(RegisterScreens, ListingsReadBackFromPdf)
{
    TempHome home;
    db->exec("DELETE FROM tab_emitente");
    db->exec("DELETE FROM tab_entrada_detalhes");
    db->exec("DELETE FROM tab_entrada_masster");
    db->exec("INSERT INTO tab_emitente (nome, cnpj_cpf, telefone) VALUES ('MERCADINHO', '11222333000181', '3133330000')");
    db->exec("UPDATE tab_produtos SET ncm = '10063021', preco_compra = 1234.5 WHERE codigo_produto = '111'");
    db->exec("INSERT INTO tab_clientes (nome_cli, cnpj_cpf_cli, nome_cidade_cli, nome_uf_cli) "
             "VALUES ('ANA LIMA', '52998224725', 'BELO HORIZONTE', 'MG')");
    db->exec("INSERT INTO tab_entrada_masster (cod_master, data_entrada, fornecedor) VALUES (1, '2026-12-10', 'X')");
    db->exec("INSERT INTO tab_entrada_detalhes (codproduto, qtd_entrada, descricao_prod_entrada, preco_compra_entrada, "
             "sub_total, cod_entrada_detalhes) VALUES ('111', 10, 'ARROZ BRANCO', 20, 200, 1), "
             "('111', 5, 'ARROZ BRANCO', 21, 105, 1)");
    const auto texto = [&](const Impressao::Relatorio& r) {
        const QString pdf = home.file("r.pdf");
        r.salvaPdf(pdf);
        return TestEnv::runTool("pdftotext", {"-layout", pdf, "-"});
    };
    const QString produtos = texto(RelatoriosCadastros::Produtos(*db));
    for (const char* s : {"RELATÓRIO DE TODOS OS PRODUTOS CADASTRADOS NO SISTEMA", "ARROZ BRANCO", "10063021", "1.234,50"})
        EXPECT_TRUE(produtos.contains(QString::fromUtf8(s))) << s;
    const auto clientes = RelatoriosCadastros::Clientes(*db);
    ASSERT_TRUE(clientes);
    const QString c = texto(*clientes);
    for (const char* s : {"RELATÓRIO GERAL DE TODOS OS CLIENTES CADASTRADOS", "MERCADINHO", "Nome: ANA LIMA",
                          "Cpf: 52998224725", "Cidade: BELO HORIZONTE", "UF: MG"})
        EXPECT_TRUE(c.contains(QString::fromUtf8(s))) << s;
    const auto entradas = RelatoriosCadastros::EntradasDoProduto(*db, "111");
    ASSERT_TRUE(entradas);
    const QString e = texto(*entradas);
    EXPECT_TRUE(e.contains(QString::fromUtf8("RELATÓRIO DE ENTRADAS DESTE PRODUTO")));
    EXPECT_TRUE(e.contains("305,00"));  // the total of the lines
    EXPECT_FALSE(RelatoriosCadastros::EntradasDoProduto(*db, "333"));
    db->exec("DELETE FROM tab_clientes");
    EXPECT_FALSE(RelatoriosCadastros::Clientes(*db));
}

TEST_F(RegisterScreens, CustomerListingWithoutCustomersSaysSo)
{
    db->exec("DELETE FROM tab_clientes");
    ListaClientes(*db, dialogs, nullptr);
    EXPECT_EQ(dialogs.messageTexts().last(), "Não existe clientes cadastrados");
    TFrmLista lista("FrmListaProdutos", "Listagem de Produtos", {"Código", "Descrição"}, {{"111", "ARROZ"}}, {});
    EXPECT_EQ(lista.modelo()->rowCount(), 1);
    EXPECT_TRUE(lista.windowState() & Qt::WindowMaximized);
}

TEST_F(RegisterScreens, ConnectionLostUnderAButtonOrAShownDialogIsOneErrorMessage)
{
    // Each screen is built on a working connection, which is then lost before the button or the
    // dialog's opening reaches the database.
    struct Caso {
        const char* nome;
        std::function<void(Database&, ScriptedDialogs&)> usa;
    };
    const Caso casos[] = {
        {"Listar em ordem alfabética",
         [this](Database& c, ScriptedDialogs& d) {
             TfrmCadastroProdutos tela(c, d, clock);
             derruba(c);
             tela.findChild<QPushButton*>("btnListarAlfabetica")->click();
         }},
        {"Relatório de clientes",
         [](Database& c, ScriptedDialogs& d) {
             TfrmCadastroClientes tela(c, d);
             derruba(c);
             tela.findChild<QPushButton*>("btnRelatorio")->click();
         }},
        {"Pesquisar Produto aberto",
         [](Database& c, ScriptedDialogs& d) {
             TfrmPesquisaProd p(c, false, {});
             p.setDialogs(d);
             p.textoInicial = "ARR";
             derruba(c);
             p.show();
             EXPECT_EQ(p.modelo()->rowCount(), 0);
         }},
    };
    for (const Caso& k : casos) {
        auto conexao = shared().connect();
        ScriptedDialogs d;
        k.usa(*conexao, d);
        ASSERT_EQ(d.messages.size(), 1) << k.nome;
        EXPECT_EQ(d.messages[0].icon, MessageIcon::Error) << k.nome;
        EXPECT_TRUE(d.messages[0].text.startsWith("Não foi possível conectar ao servidor de banco de dados"))
            << k.nome << ": " << d.messages[0].text.toStdString();
    }
}
