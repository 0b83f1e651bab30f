// "Entrada de Produtos no Estoque" on the offscreen platform: a supplier's signed NF-e read, saved
// and refused the second time; hostile files; the list of entries and its reports.
#include "common/Clock.h"
#include "db/Upgrade.h"
#include "fiscal/nfe/Calculos.h"
#include "printing/Relatorio.h"
#include "registers/Produtos.h"
#include "session/AppContext.h"
#include "stock/NotasCompra.h"
#include "stock/screens/TfrmEntradaEstoque.h"
#include "support/Janelas.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

Money m(const QString& t)
{
    return Money::fromDb(t);
}

QString ean(int n)
{
    const QString doze = QString("789%1").arg(n, 9, 10, QChar('0'));
    return doze + QString::number(Produtos::digitoEan13(doze));
}

nfe::Item item(const QString& cProd, const QString& cEAN, const QString& xProd, const QString& qCom, const QString& vUnCom)
{
    nfe::Item i;
    i.cProd = cProd;
    i.cEAN = i.cEANTrib = cEAN;
    i.xProd = xProd;
    i.NCM = "21069090";
    i.CFOP = "5102";
    i.uCom = i.uTrib = "UN";
    i.qCom = i.qTrib = m(qCom);
    i.vUnCom = i.vUnTrib = m(vUnCom);
    i.vProd = nfe::Calculos::centavos(i.qCom, i.vUnCom);
    i.ICMS.CST = "00";
    i.ICMS.vBC = i.vProd;
    return i;
}

class TelaEntrada : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        for (const char* t : {"tab_produtos", "tab_fornecedor", "tab_entrada_masster", "tab_entrada_detalhes",
                              "tab_contas_pagar_master", "tab_contas_pagar_detalhes"})
            db->exec(QString("DELETE FROM %1").arg(t));
    }
    template <typename T>
    T* controle(QWidget& w, const char* nome)
    {
        T* c = w.findChild<T*>(nome);
        EXPECT_NE(c, nullptr) << nome;
        return c;
    }
    QString arquivo(const QByteArray& xml, const QString& nome = "nota.xml")
    {
        QFile f(pasta.filePath(nome));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xml);
        return f.fileName();
    }
    QString valor(const QString& sql) { return db->scalar(sql).toString(); }
    int conta(const char* t) { return db->scalar(QString("SELECT COUNT(*) FROM %1").arg(t)).toInt(); }

    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(9, 0))};
    AppContext ctx;
    QTemporaryDir pasta;
};

}  // namespace

TEST_F(TelaEntrada, ASignedNfeOfThirtyItemsGoesInOnceWithItsProductsSupplierAndInstalments)
{
    // 30 items: 10 found by GTIN (5 as the code, 5 in gtin), 5 by the supplier's code, 5 by the
    // description, 9 registered now, 1 declined.
    QList<nfe::Item> itens;
    for (int i = 0; i < 10; ++i) {
        itens << item(QString("F%1").arg(i), ean(i), QString("PRODUTO GTIN %1").arg(i), "2", "3.50");
        if (i < 5)
            db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, preco_compra, margem_lucro, estoque) "
                     "VALUES (:c, :d, 5, 3, 30, 1)",
                     {{":c", ean(i)}, {":d", QString("GTIN NO CODIGO %1").arg(i)}});
        else
            db->exec("INSERT INTO tab_produtos (codigo_produto, gtin, descricao, preco, preco_compra, margem_lucro, estoque) "
                     "VALUES (:c, :g, :d, 5, 3, NULL, 1)",
                     {{":c", QString("G%1").arg(i)}, {":g", ean(i)}, {":d", QString("GTIN NA COLUNA %1").arg(i)}});
    }
    for (int i = 0; i < 5; ++i) {
        itens << item(QString("COD%1").arg(i), "SEM GTIN", QString("DESCRICAO DO FORNECEDOR %1").arg(i), "1", "10");
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, preco_compra, margem_lucro, estoque) "
                 "VALUES (:c, :d, 20, 8, 30, 0)",
                 {{":c", QString("COD%1").arg(i)}, {":d", QString("NOME DA LOJA %1").arg(i)}});
    }
    for (int i = 0; i < 5; ++i) {
        itens << item(QString("X%1").arg(i), "SEM GTIN", QString("MESMA DESCRICAO %1").arg(i), "3", "1.99");
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, preco_compra, estoque) VALUES (:c, :d, 4, 1, 10)",
                 {{":c", QString("L%1").arg(i)}, {":d", QString("MESMA DESCRICAO %1").arg(i)}});
    }
    for (int i = 0; i < 10; ++i)
        itens << item(QString("N%1").arg(i), i < 5 ? ean(100 + i) : "SEM GTIN", QString("PRODUTO NOVO %1").arg(i), "6", "2.25");
    QList<nfe::Duplicata> dups;
    const QByteArray xml = NotasCompra::assinada(itens, {}, 4521);
    const Money vNF = nfe::Leitor::le(xml).doc.total.vNF;
    const Money terco = Money::fromUnits(vNF.units() / 3 / 100 * 100);
    dups = {{"001", QDate(2027, 1, 14), terco}, {"002", QDate(2027, 2, 13), terco}, {"003", QDate(2027, 3, 15), vNF - terco - terco}};
    const QString caminho = arquivo(NotasCompra::assinada(itens, dups, 4521));
    const int produtosAntes = conta("tab_produtos");

    TfrmEntradaEstoque tela(*db, dialogs, clock, ctx);
    tela.show();
    auto* entrada = controle<QPushButton>(tela, "btnEntrada");
    auto* importar = controle<QPushButton>(tela, "btnImportarXml");
    auto* salvar = controle<QPushButton>(tela, "btnSalvar");
    auto* grade = controle<QTableView>(tela, "grdItens");
    EXPECT_FALSE(importar->isEnabled());
    entrada->click();
    EXPECT_TRUE(importar->isEnabled());
    EXPECT_FALSE(salvar->isEnabled());
    EXPECT_EQ(controle<QLineEdit>(tela, "txtDataEntrada")->text(), "15/12/2026");
    dialogs.openFiles.clear();
    dialogs.openFiles.append(QStringList{caminho});
    importar->click();
    ASSERT_TRUE(dialogs.messageTexts().isEmpty()) << dialogs.messageTexts().join("\n").toStdString();
    EXPECT_EQ(grade->model()->rowCount(), 30);
    EXPECT_EQ(controle<QLineEdit>(tela, "txtNotaEntrada")->text(), "4521");
    EXPECT_EQ(controle<QLineEdit>(tela, "txtFornecedor")->text(), "MERCEARIA BOA VISTA LTDA");
    EXPECT_TRUE(salvar->isEnabled());
    EXPECT_FALSE(importar->isEnabled());
    EXPECT_FALSE(controle<QLineEdit>(tela, "txtDescProd")->isEnabled());
    EXPECT_FALSE(controle<QPushButton>(tela, "btnLancarItem")->isEnabled());

    controle<QCheckBox>(tela, "chkAjustarPreco")->setChecked(true);
    dialogs.yesNo.clear();
    dialogs.yesNo.append(QList<bool>{true, true, true, true, true, true, true, true, true, false, true});
    for (int i = 0; i < 9; ++i)
        dialogs.texts.enqueue(QString("%1,90").arg(4 + i));
    int parcelasVistas = -1;
    QStringList vencimentos;
    quandoAbrir("frmContasPagar", [&](QWidget* w) {
        auto* parcelas = w->findChild<QTableView*>("grdParcelasGerar");
        parcelasVistas = parcelas->model()->rowCount();
        for (int r = 0; r < parcelasVistas; ++r)
            vencimentos << parcelas->model()->index(r, 0).data().toString();
        w->findChild<QPushButton*>("btnGravar")->click();
    });
    salvar->click();
    ASSERT_EQ(parcelasVistas, 3) << dialogs.messageTexts().join("\n").toStdString();
    EXPECT_EQ(vencimentos, (QStringList{"14/01/2027", "13/02/2027", "15/03/2027"}));
    const QString codigo = controle<QLineEdit>(tela, "txtCodigoEntrada")->text();
    EXPECT_EQ(codigo, valor("SELECT cod_master FROM tab_entrada_masster"));
    EXPECT_TRUE(entrada->isEnabled());
    EXPECT_FALSE(salvar->isEnabled());
    EXPECT_EQ(dialogs.messageTexts().size(), 9);  // "Produto … cadastrado com sucesso", after the commit

    // Stock, cost and price (by margin where the product has one) of each kind of match.
    EXPECT_EQ(valor("SELECT CONCAT(estoque, '/', preco_compra, '/', preco) FROM tab_produtos WHERE codigo_produto = '" +
                    ean(0) + "'"),
              "3.000/3.50/4.55");
    EXPECT_EQ(valor("SELECT CONCAT(estoque, '/', preco_compra, '/', preco) FROM tab_produtos WHERE codigo_produto = 'G7'"),
              "3.000/3.50/5.00");
    EXPECT_EQ(valor("SELECT CONCAT(estoque, '/', preco_compra, '/', preco) FROM tab_produtos WHERE codigo_produto = 'COD2'"),
              "1.000/10.00/13.00");
    EXPECT_EQ(valor("SELECT CONCAT(estoque, '/', preco_compra, '/', preco) FROM tab_produtos WHERE codigo_produto = 'L4'"),
              "13.000/1.99/4.00");
    // Nine new products with the note's NCM and GTIN (or the supplier's code), none for the declined one.
    EXPECT_EQ(conta("tab_produtos"), produtosAntes + 9);
    EXPECT_EQ(valor("SELECT CONCAT_WS('|', descricao, preco, estoque, preco_compra, ncm, gtin) FROM tab_produtos "
                    "WHERE codigo_produto = '" + ean(100) + "'"),
              "PRODUTO NOVO 0|4.90|6.000|2.25|21069090|" + ean(100));
    EXPECT_EQ(valor("SELECT CONCAT_WS('|', descricao, ncm) FROM tab_produtos WHERE codigo_produto = 'N8'"),
              "PRODUTO NOVO 8|21069090");
    EXPECT_EQ(valor("SELECT COUNT(*) FROM tab_produtos WHERE descricao = 'PRODUTO NOVO 9'"), "0");
    // Each line names the product it raised and keeps the supplier's code.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM tab_entrada_detalhes WHERE codproduto IS NOT NULL"), "29");
    EXPECT_EQ(valor("SELECT CONCAT(codproduto, ':', codigo_fornecedor) FROM tab_entrada_detalhes WHERE codigo_fornecedor = 'F6'"),
              "G6:F6");
    EXPECT_EQ(valor("SELECT CONCAT(COALESCE(codproduto, 'NULL'), ':', codigo_fornecedor) FROM tab_entrada_detalhes "
                    "WHERE codigo_fornecedor = 'N9'"),
              "NULL:N9");
    Upgrade::CriaViewsSaidasEntradas(*db);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM view_relatorio_entradas"), "29");
    // The supplier, registered by its CNPJ; the bill is the note's total with its three instalments.
    EXPECT_EQ(valor("SELECT CONCAT(nome_fantazia_fornec, '|', cnpj_fornec) FROM tab_fornecedor"),
              "MERCEARIA BOA VISTA LTDA|12345678000195");
    EXPECT_EQ(valor("SELECT valor_total_conta FROM tab_contas_pagar_master WHERE numero_nota = '4521'"), vNF.toDb(2));
    EXPECT_EQ(valor("SELECT GROUP_CONCAT(data_venci ORDER BY numero_parcela) FROM tab_contas_pagar_detalhes"),
              "2027-01-14,2027-02-13,2027-03-15");

    // The same NF-e again: refused at once, nothing read.
    dialogs.messages.clear();
    entrada->click();
    dialogs.openFiles.clear();
    dialogs.openFiles.append(QStringList{caminho});
    importar->click();
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Esta NF-e já foi lançada na entrada Nº " + codigo});
    EXPECT_EQ(grade->model()->rowCount(), 0);
    EXPECT_EQ(conta("tab_entrada_masster"), 1);
}

TEST_F(TelaEntrada, HostileFilesAreRefusedWithAMessageAndNothingIsRead)
{
    NotasCompra::Nota n;
    NotasCompra::Item i;
    i.cProd = "A";
    i.xProd = "ITEM";
    n.itens = {i};
    const QByteArray bom = NotasCompra::xml(n);
    NotasCompra::Nota negada = n;
    negada.cStat = "302";
    negada.xMotivo = "Uso Denegado: Irregularidade fiscal do destinatario";
    struct Caso {
        const char* nome;
        QByteArray xml;
        const char* inicio;
    } casos[] = {
        {"a picture", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "O arquivo não é um XML válido"},
        {"truncated", bom.left(bom.size() - 40), "O arquivo não é um XML válido"},
        {"billion laughs",
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><nfeProc "
         "xmlns=\"http://www.portalfiscal.inf.br/nfe\">&b;</nfeProc>",
         "O arquivo não é um XML válido"},
        {"an event", "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"/>", "O arquivo não é uma NF-e"},
        {"denied", NotasCompra::xml(negada), "NF-e não autorizada pela SEFAZ: 302 Uso Denegado"},
        {"quantity of zero", QByteArray(bom).replace("<qCom>1.0000</qCom>", "<qCom>0</qCom>"), "Quantidade inválida"},
        {"negative value", QByteArray(bom).replace("<vProd>1.00</vProd>", "<vProd>-1.00</vProd>"), "Valor negativo"},
    };
    TfrmEntradaEstoque tela(*db, dialogs, clock, ctx);
    auto* grade = controle<QTableView>(tela, "grdItens");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        controle<QPushButton>(tela, "btnCancelar")->click();
        controle<QPushButton>(tela, "btnEntrada")->click();
        dialogs.messages.clear();
        dialogs.openFiles.clear();
        dialogs.openFiles.append(QStringList{arquivo(c.xml, "hostil.xml")});
        controle<QPushButton>(tela, "btnImportarXml")->click();
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].text.startsWith(QString::fromUtf8(c.inicio))) << dialogs.messages[0].text.toStdString();
        EXPECT_EQ(grade->model()->rowCount(), 0);
        EXPECT_TRUE(controle<QLineEdit>(tela, "txtNotaEntrada")->text().isEmpty());
        EXPECT_TRUE(controle<QPushButton>(tela, "btnImportarXml")->isEnabled());
    }
    EXPECT_EQ(conta("tab_entrada_masster") + conta("tab_entrada_detalhes") + conta("tab_fornecedor") + conta("tab_produtos"), 0);
}

TEST_F(TelaEntrada, ListOfEntriesSearchesDeletesAndPrintsItsReports)
{
    db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque) VALUES ('111', 'ARROZ 5KG', 20, 0)");
    TfrmEntradaEstoque tela(*db, dialogs, clock, ctx);
    // A typed line: the product chosen in the search grid.
    controle<QPushButton>(tela, "btnEntrada")->click();
    controle<QLineEdit>(tela, "txtNotaEntrada")->setText("50%_1");
    controle<QLineEdit>(tela, "txtFornecedor")->setText("ATACADO SUL");
    controle<QLineEdit>(tela, "txtDescProd")->setText("ARR");
    auto* produtos = controle<QTableView>(tela, "grdProdutos");
    ASSERT_EQ(produtos->model()->rowCount(), 1);
    tela.grdProdutosClick(0);
    controle<QLineEdit>(tela, "txtQtdEntrada")->setText("2");
    controle<QLineEdit>(tela, "txtPrecoCompraEntrada")->setText("3,50");
    controle<QPushButton>(tela, "btnLancarItem")->click();
    EXPECT_EQ(controle<QLineEdit>(tela, "txtValorTotal")->text(), "7,00");
    EXPECT_FALSE(controle<QPushButton>(tela, "btnImportarXml")->isEnabled());
    dialogs.yesNo.clear();
    dialogs.yesNo.append(QList<bool>{false});
    controle<QPushButton>(tela, "btnSalvar")->click();
    ASSERT_EQ(conta("tab_entrada_masster"), 1);

    auto* pesquisa = controle<QLineEdit>(tela, "txtPesquisaEntrada");
    auto* entradas = controle<QTableView>(tela, "grdEntradas");
    dialogs.messages.clear();
    controle<QPushButton>(tela, "btnPesquisar")->click();
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Informe o nome do Fornecedor ou numero da nota de Entrada"});
    // Typed "%" and "_" are themselves, never patterns.
    for (const char* texto : {"%", "_", "ATACADO_", "50"}) {
        dialogs.messages.clear();
        pesquisa->setText(texto);
        controle<QPushButton>(tela, "btnPesquisar")->click();
        EXPECT_EQ(dialogs.messageTexts(), QStringList{"Nenhuma entrada foi encontrada"}) << texto;
    }
    for (const char* texto : {"ATAC", "50%_1"}) {
        pesquisa->setText(texto);
        controle<QPushButton>(tela, "btnPesquisar")->click();
        ASSERT_EQ(entradas->model()->rowCount(), 1) << texto;
    }
    EXPECT_EQ(controle<QLineEdit>(tela, "txtTotal")->text(), "R$ 7,00");
    EXPECT_EQ(controle<QTableView>(tela, "grdLinhasEntrada")->model()->rowCount(), 1);

    // Reports: a choice, both dates, then the preview.
    std::optional<int> linhas;
    tela.setPrevia([&](const Impressao::Relatorio& r) { linhas = static_cast<int>(r.detalhe.blocos().size()); });
    dialogs.messages.clear();
    controle<QPushButton>(tela, "btnImprimir")->click();
    controle<QRadioButton>(tela, "rbFornecedor")->setChecked(true);
    controle<QPushButton>(tela, "btnImprimir")->click();
    EXPECT_EQ(dialogs.messageTexts(), (QStringList{"Escolha uma opção de relatório", "Escolha as datas de inicio e fim"}));
    controle<QLineEdit>(tela, "txtDataInicial")->setText("01/12/2026");
    controle<QLineEdit>(tela, "txtDataFinal")->setText("31/12/2026");
    controle<QPushButton>(tela, "btnImprimir")->click();
    EXPECT_EQ(linhas, 1);

    // Deleting asks first and takes the stock back.
    tela.grdEntradasClick(0);
    entradas->setCurrentIndex(entradas->model()->index(0, 0));
    emit entradas->clicked(entradas->model()->index(0, 0));
    dialogs.yesNo.clear();
    dialogs.yesNo.append(QList<bool>{true});
    controle<QPushButton>(tela, "btnApagarEntrada")->click();
    EXPECT_EQ(conta("tab_entrada_masster"), 0);
    EXPECT_EQ(valor("SELECT estoque FROM tab_produtos WHERE codigo_produto = '111'"), "0.000");
}
