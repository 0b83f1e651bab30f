/*
 * Tests two ways of undoing a fiscal sale or purchase: a return to a supplier (Devolucao, issued
 * through EmissaoNFe) and an entry note that reverses one of the shop's own documents
 * (NotaEntrada). A local SEFAZ simulator answers the requests, and switching its replies produces
 * the rejections. Tests first build database rows, then issue, then check both the XML and the
 * rows left behind, above all the number counter, which must go back after a failed issue. Further
 * tests cover reading a purchase XML, numbering under concurrent tills, and the return form driven
 * by keys.
 */
#include "fiscal/CertificadosTeste.h"
#include "fiscal/DocumentosTeste.h"

#include "common/Clock.h"
#include "common/Money.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/Calculos.h"
#include "fiscal/nfe/ChaveAcesso.h"
#include "fiscal/nfe/Escritor.h"
#include "fiscal/nfe/Eventos.h"
#include "fiscal/nfe/Leitor.h"
#include "fiscal/nfe/Validador.h"
#include "fiscal/nfe/Xml.h"
#include "fiscal/sefaz/Sefaz.h"
#include "sales/Devolucao.h"
#include "sales/EmissaoNFe.h"
#include "sales/NotaEntrada.h"
#include "sales/screens/TFrmEmissaoNFeDevolucao.h"
#include "session/AppContext.h"
#include "session/Gerencia.h"
#include "support/ScriptedDialogs.h"
#include "support/SefazSimulador.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <thread>
#include <gtest/gtest.h>

namespace {

using Tipo = EmissaoNFe::Resultado::Tipo;

// The result is dereferenced unchecked, so the text must be one Money::parse accepts, with a
// decimal point as in "4.67".
Money m(const char* t) { return *Money::parse(t); }

// A valid key of model `modelo` issued by `cnpj` in state `cUF`.
QString chave(const QString& cnpj, int modelo, int numero, int cUF = 35)
{
    // The parts add up to 43 digits: state 2, year and month 4, CNPJ 14, model 2, series 3, number
    // 9 padded with zeros, emission type 1 and code 8. A CNPJ of another length would shift the
    // fields after it.
    const QString base = QString("%1%2%3%4%5%6%7%8")
                             .arg(cUF)
                             .arg("2612")
                             .arg(cnpj)
                             .arg(modelo)
                             .arg("001")
                             .arg(numero, 9, 10, QChar('0'))
                             .arg("1")
                             .arg("40302011");
    // The check digit is the 44th and last; it is computed over the other 43, so it must be
    // appended after they are final.
    return base + QString::number(nfe::ChaveAcesso::digito(base));
}

const char* const kFornecedorCnpj = "33000167000101";  // in Rio de Janeiro
// The same digits that SetUp stores with punctuation in tab_emitente. Comparisons between the XML
// and the shop therefore have to ignore the punctuation.
const char* const kLojaCnpj = "12345678000195";

// Shares one simulator among the tests of a suite, while the database rows, dialogs and temporary
// home are renewed for each test.
class DevolucaoTest : public SharedDbTest {
protected:
    static void SetUpTestSuite()
    {
        // The base suite is set up first and torn down last, so the database outlives the
        // simulator.
        SharedDbTest::SetUpTestSuite();
        pasta = new QTemporaryDir;
        SefazSimulador::Opcoes o;
        o.programa = BALCORA_SEFAZ_SIM;
        o.pasta = pasta->path();
        o.caClientes = CertificadosTeste::arquivos().ca;
        o.estado = pasta->path() + "/estado";
        sim = new SefazSimulador(o);
    }
    // The simulator goes before the folder that holds its files and state.
    static void TearDownTestSuite()
    {
        delete sim;
        delete pasta;
        SharedDbTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // without a working simulator.
        ASSERT_TRUE(sim->ativo()) << sim->erros().constData();
        ASSERT_TRUE(sim->normal());
        home = std::make_unique<TempHome>();
        db = shared().connect();
        for (const char* t : {"tab_envio_fiscal", "tab_itens_nfce", "tab_nfce", "tab_emitente", "tab_config_nfe", "tab_fornecedor",
                              "tab_produtos_temporario", "tab_nota_entrada"})
            db->exec(QString("DELETE FROM %1").arg(t));
        // Product '1' is kept; the rest go, so that codes 10 to 12 can be inserted again.
        db->exec("DELETE FROM tab_produtos WHERE codigo_produto <> '1'");
        db->exec("INSERT INTO tab_emitente (nome, pessoa, cnpj_cpf, ie_rg, Endereco, numero_emit, bairro, cep, codigo_cidade, "
                 "nome_cidade, codigo_uf, nome_uf, telefone, regime_tributacao) VALUES ('MERCEARIA BOA VISTA LTDA', 'J', "
                 "'12.345.678/0001-95', '111222333444', 'RUA DAS FLORES', '100', 'CENTRO', '01001-000', 3550308, "
                 "'SAO PAULO', 35, 'SP', '1133334444', 'Simples Nacional')");
        // The counter restarts at 0 in each test while the simulator keeps running, so number 1 is
        // issued repeatedly. A new series each time keeps those notes, and their keys, apart.
        serie = ++ultimaSerie;
        db->exec("INSERT INTO tab_config_nfe (ambiente, numero_homologacao, serie_homologacao, numero_producao, serie_producao) "
                 "VALUES ('HOMOLOGAÇÃO', 0, :s, 0, :s2)",
                 {{":s", serie}, {":s2", serie}});
        // Only product 10 has a GTIN. The purchase test relies on this to match it by GTIN and
        // product 11 by description. The prices 20, 20 and 60 are behind the totals expected
        // below.
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, gtin, ncm, cfop, un_medida, cst_icms) VALUES "
                 "('10', 'ARROZ 5KG', 20, '7891234567895', '10063021', '5102', 'UN', '102'), "
                 "('11', 'FEIJAO 1KG', 20, NULL, '07133319', '5102', 'UN', '102'), "
                 "('12', 'OLEO 900ML', 60, NULL, '15079011', '5102', 'UN', '102')");
        // The supplier is in RJ and the shop in SP, which makes the return interstate. The
        // generated id is kept because the table's codes are not predictable across tests.
        fornecedor = db->exec("INSERT INTO tab_fornecedor (nome_fantazia_fornec, cnpj_fornec, ie_fornec, Endereco_fornec, "
                              "numero_fornec, bairro_fornec, cep_fornec, codigo_cidade_fornec, nome_cidade_fornec, nome_uf_fornec, "
                              "tel_fornec) VALUES ('DISTRIBUIDORA RIO LTDA', '33.000.167/0001-01', '81281111', 'AV CHILE', '65', "
                              "'CENTRO', '20031-912', 3304557, 'RIO DE JANEIRO', 'RJ', '(21) 3224-1510')")
                         .lastInsertId()
                         .toInt();
        // Sends the homologation traffic to the simulator and accepts its server certificate; the
        // short timeouts keep a failing connection from holding up the run.
        ajustes.homologacao = sim->base();
        ajustes.cafile = sim->caServidor();
        ajustes.tempoConexao = 2;
        ajustes.tempoResposta = 2;
    }
    // Undoes any reply a test set with ajusta(), so that a test that stopped early does not pass
    // its rejection on to the next.
    void TearDown() override { EXPECT_TRUE(sim->normal()); }

public:
    // Opened once, on first use, and then shared. It is public because compra(), a free function
    // outside the fixture, signs with it too.
    static const certificados::Certificado& cert()
    {
        static const auto c = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
        return c;
    }

protected:
    Devolucao devolucao() { return Devolucao(*db, dialogs, relogio, "CAIXA1"); }
    // A return of 2 × ARROZ and 1 × FEIJAO to the supplier, saved with a purchase key as printed.
    int devolucaoGravada(Devolucao& d, int numeroCompra)
    {
        // Two of product 10 and one of product 11, each at 20, give the total of 60 that the tests
        // expect.
        const int n = d.novo();
        d.escolheFornecedor(n, fornecedor);
        EXPECT_TRUE(d.adicionaItem(n, "10", *Quantidade::parse("2")));
        EXPECT_TRUE(d.adicionaItem(n, "11"));
        QString impressa = chave(kFornecedorCnpj, 55, numeroCompra, 33);
        // Splits the key into eleven groups of four. Working from position 40 down to 4 leaves the
        // positions still to be used unmoved.
        for (int i = 40; i > 0; i -= 4)
            impressa.insert(i, ' ');
        EXPECT_TRUE(d.grava(n, "  " + impressa + " ")) << dialogs.messageTexts().join(" | ").toStdString();
        return n;
    }
    // Takes the return through the steps of the form: open, fill, check, prepare the item list,
    // check the list, issue. The two checks are expected to pass even for a return that was
    // already issued, so the refusal of a second issue has to come from emite().
    EmissaoNFe::Resultado emiteDevolucao(int n, const char* frete = "7,00")
    {
        EmissaoNFe e(*db, dialogs, relogio, "CAIXA1");
        FormularioNFe f = e.abreDevolucao(n).form;
        f.operacao = 2;
        f.frete = 0;
        f.valorFrete = frete;
        // Picks the code from the list offered for the supplier's state against SP. If no entry
        // starts with 6202, the form keeps the value it was opened with and the CFOP assertions
        // fail.
        for (const QString& entrada : EmissaoNFe::entradasCfopDevolucao(f.uf, "SP"))
            if (entrada.startsWith("6202 - "))
                f.cfop = entrada;
        EXPECT_EQ(e.confere(f), std::nullopt);
        e.preparaLista(f);
        EXPECT_EQ(e.confereLista(f), std::nullopt);
        return e.emite(f, cert(), ajustes);
    }
    QVariant coluna(int numero, const char* c)
    {
        return db->scalar(QString("SELECT %1 FROM tab_nfce WHERE numero = :n").arg(c), {{":n", numero}});
    }
    // The last number taken in homologation. Reading it before and after an issue shows whether a
    // number was consumed or given back.
    int contador() { return db->scalar("SELECT numero_homologacao FROM tab_config_nfe").toInt(); }

    // Static, so NotaEntradaTest uses these same members. Each suite's set-up assigns pasta and
    // sim anew, while ultimaSerie keeps counting.
    static inline QTemporaryDir* pasta = nullptr;
    static inline SefazSimulador* sim = nullptr;
    static inline int ultimaSerie = 0;
    int serie = 0, fornecedor = 0;
    std::unique_ptr<TempHome> home;
    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
    // The real clock, because the listing is asked for dates up to QDate::currentDate(); a fixed
    // date would fall outside that period.
    SystemClock relogio;
    sefaz::Ajustes ajustes;
};

// Two items to a supplier of another state with freight 7,00: authorised as a return (6202,
// interstate, the purchase referenced, nothing paid), listed, and kept from deletion; a refused one
// stays "Não emitida", unlisted, and its number goes back to the counter.
TEST_F(DevolucaoTest, ReturnToSupplierOfAnotherStateIsAuthorisedAndListed)
{
    Devolucao d = devolucao();
    const int n = devolucaoGravada(d, 1234);
    EXPECT_TRUE(dialogs.messageTexts().contains("Devolução salva com sucesso"));
    EXPECT_EQ(coluna(n, "tipopedido").toString(), "Não emitida");
    EXPECT_EQ(d.total(n), m("60"));

    const auto r = emiteDevolucao(n);
    ASSERT_EQ(r.tipo, Tipo::Autorizada) << dialogs.messageTexts().join(" | ").toStdString();
    EXPECT_TRUE(dialogs.messageTexts().contains("A NFe Nº 1 foi emitida com sucesso"));
    EXPECT_EQ(coluna(n, "tipopedido").toString(), "Devolucao");
    EXPECT_EQ(coluna(n, "numeroNFe").toInt(), 1);
    // Checks the stored XML against the schema for a note joined to its protocol; an empty list
    // means no errors.
    EXPECT_EQ(nfe::Validador::erros(nfe::Xml::le(r.xml).get(), nfe::Validador::NFeProc), QStringList());

    const nfe::NotaLida nota = nfe::Leitor::le(r.xml);
    // In the NF-e layout, finNFe 4 marks a return of goods, and idDest 2 below marks an interstate
    // operation.
    EXPECT_EQ(nota.doc.ide.finNFe, 4);
    EXPECT_TRUE(r.xml.contains("<idDest>2</idDest>"));
    EXPECT_EQ(nota.doc.ide.natOp, "Devolução");
    EXPECT_EQ(r.xml.count("<NFref>"), 1);
    // The key was saved with spaces between its groups and around it, but the reference must carry
    // the bare 44 digits.
    EXPECT_TRUE(r.xml.contains("<NFref><refNFe>" + chave(kFornecedorCnpj, 55, 1234, 33).toLatin1() + "</refNFe></NFref>"));
    ASSERT_TRUE(nota.doc.dest.has_value());
    EXPECT_EQ(nota.doc.dest->CNPJ, kFornecedorCnpj);
    // The value 1 declares the recipient an ICMS taxpayer, which requires the state registration
    // checked next.
    EXPECT_EQ(nota.doc.dest->indIEDest, 1);
    EXPECT_EQ(nota.doc.dest->IE, "81281111");
    ASSERT_EQ(nota.doc.det.size(), 2);
    EXPECT_EQ(nota.doc.det[0].CFOP, "6202");
    EXPECT_EQ(nota.doc.det[1].CFOP, "6202");
    // 7,00 over 40,00 and 20,00.
    EXPECT_EQ(nota.doc.det[0].vFrete, m("4.67"));
    // The first share is 7 × 40 / 60 = 4.666…, rounded to 4.67. The second is 2.33, so the two add
    // up to exactly 7.00 with no cent lost.
    EXPECT_EQ(nota.doc.det[1].vFrete, m("2.33"));
    // Products of 60 plus freight of 7.
    EXPECT_EQ(nota.doc.total.vNF, m("67"));
    ASSERT_EQ(nota.doc.pag.size(), 1);
    // The code 90 means no payment. The payment indicator and the billing group must then be
    // absent, as the next lines check.
    EXPECT_EQ(nota.doc.pag[0].tPag, "90");
    EXPECT_FALSE(nota.doc.pag[0].indPag.has_value());
    EXPECT_FALSE(nota.doc.cobr.has_value());
    EXPECT_TRUE(nota.doc.autXML.isEmpty());

    // The period starts a day early, so the return is still inside it if midnight passes between
    // the issue and this query.
    const auto lista = d.periodo(QDate::currentDate().addDays(-1), QDate::currentDate());
    ASSERT_TRUE(lista.has_value());
    ASSERT_EQ(lista->size(), 1);
    EXPECT_EQ(lista->at(0).numero, n);
    // The listing shows the products' total of 60, without the freight that brings the note itself
    // to 67.
    EXPECT_EQ(lista->at(0).total, m("60"));
    // The number may be typed with spaces around it.
    ASSERT_TRUE(d.porNumero(" 1 ").has_value());
    EXPECT_EQ(d.xml(1), r.xml);
    // The consultation lists it, saves its XML and hands it to the PDF and e-mail.
    {
        QTemporaryDir dir;
        QByteArray pdf, email;
        // The two callbacks capture local variables by reference, so those are declared before the
        // form and outlive it.
        ApoioDevolucao apoio;
        apoio.salvaPdf = [&pdf, &dir](const QByteArray& x) {
            pdf = x;
            return dir.filePath("danfe.pdf");
        };
        apoio.enviaEmail = [&email](const QByteArray& x) { email = x; };
        AppContext ctx;
        Gerencia gerencia(*db, ctx, dialogs);
        TFrmEmissaoNFeDevolucao tela(*db, dialogs, relogio, gerencia, "CAIXA1", apoio);
        // Switches to the consultation tab before its search field and button are used.
        tela.pgcDevolucao->setCurrentIndex(1);
        tela.txtNumeroNFe->setText("1");
        tela.btnPesquisarNumero->click();
        ASSERT_EQ(tela.grdDevolucoes->rowCount(), 1);
        // The search alone fills the item grid; no row has to be selected first.
        EXPECT_EQ(tela.grdItensConsulta->rowCount(), 2);
        // The scripted dialog takes its answer from this queue, so the path must be there before
        // the click that asks for it.
        dialogs.saveFiles.enqueue(dir.filePath("devolucao.xml"));
        tela.btnBaixarXml->click();
        QFile salvo(dir.filePath("devolucao.xml"));
        ASSERT_TRUE(salvo.open(QIODevice::ReadOnly));
        // The file must be byte for byte the authorised XML, since reformatting it would break the
        // signature.
        EXPECT_EQ(salvo.readAll(), r.xml);
        tela.btnSalvarPdf->click();
        EXPECT_EQ(pdf, r.xml);
        EXPECT_EQ(dialogs.messageTexts().last(), "PDF da DANFE salvo com sucesso em " + dir.filePath("danfe.pdf"));
        tela.btnEnviarEmail->click();
        EXPECT_EQ(email, r.xml);
    }
    // The authorised return cannot be deleted.
    dialogs.yesNo.enqueue(true);
    // The queued "yes" does not get past the refusal: an issued return stays, whether it is to be
    // deleted or cancelled.
    EXPECT_FALSE(d.exclui(n));
    EXPECT_FALSE(d.cancela(n));
    EXPECT_EQ(coluna(n, "tipopedido").toString(), "Devolucao");

    // Refused: the row stays to be issued again, unlisted, and number 2 is free again.
    const int n2 = devolucaoGravada(d, 1235);
    // From here the simulator rejects authorisations until normal() is called, so the same return
    // can be tried under both replies.
    ASSERT_TRUE(sim->ajusta("NFeAutorizacao4", "rejeita=1&cstat=778"));
    EXPECT_EQ(emiteDevolucao(n2, "").tipo, Tipo::Rejeitada);
    EXPECT_EQ(coluna(n2, "tipopedido").toString(), "Não emitida");
    EXPECT_TRUE(coluna(n2, "numeroNFe").isNull());
    // The attempt needed number 2, and the rejection gave it back, leaving the counter at the
    // first return's 1.
    EXPECT_EQ(contador(), 1);
    EXPECT_EQ(d.periodo(QDate::currentDate().addDays(-1), QDate::currentDate())->size(), 1);
    ASSERT_TRUE(sim->normal());
    ASSERT_EQ(emiteDevolucao(n2, "").tipo, Tipo::Autorizada) << dialogs.messageTexts().join(" | ").toStdString();
    // The second attempt gets the number that the rejected one released, so the series has no gap.
    EXPECT_EQ(coluna(n2, "numeroNFe").toInt(), 2);
    // The successful issue leaves no rejected submission behind for this model.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_envio_fiscal WHERE modelo = 55 AND situacao = 'rejeitado'").toInt(), 0);
    // Issued once: a second issue of the same return is refused before a number.
    EXPECT_EQ(emiteDevolucao(n2, "").tipo, Tipo::NaoEmitida);
    // Still 2, so the refused repetition took no number.
    EXPECT_EQ(contador(), 2);
    EXPECT_EQ(coluna(n2, "tipopedido").toString(), "Devolucao");
}

TEST_F(DevolucaoTest, ReferencedKeyIsCleanedAndChecked)
{
    const QString boa = chave(kFornecedorCnpj, 55, 77, 33);
    QString grupos = boa;
    // The same grouping as printed on paper, again inserted from the back so that the positions
    // hold.
    for (int i = 40; i > 0; i -= 4)
        grupos.insert(i, ' ');
    QString pontos = boa;
    // The insertions run from right to left, so 22, 11 and 2 all refer to positions in the
    // original key.
    pontos.insert(22, '.').insert(11, '.').insert(2, '-');
    QString errada = boa;
    // Adds one to the check digit modulo 10, so 9 becomes 0. The result always differs from the
    // right digit, whatever the key.
    errada[43] = QChar('0' + (boa[43].digitValue() + 1) % 10);
    // One row for each typed key: the supplier's CNPJ, whether the key is accepted and the exact
    // message, which is empty for an accepted key. The wrong lengths of 43 and 45 show that the
    // message counts the digits actually typed.
    const struct {
        QString digitada;
        const char* fornecedor;
        bool aceita;
        const char* mensagem;
    } casos[] = {
        {"  " + boa + "  ", kFornecedorCnpj, true, ""},
        {grupos, kFornecedorCnpj, true, ""},
        {pontos, kFornecedorCnpj, true, ""},
        {"", kFornecedorCnpj, false, "É Obrigatório o preenchimento da chave de acesso da nota fiscal referenciada"},
        {boa.left(43), kFornecedorCnpj, false, "A chave de acesso tem 44 números; a digitada tem 43"},
        {boa + "9", kFornecedorCnpj, false, "A chave de acesso tem 44 números; a digitada tem 45"},
        {errada, kFornecedorCnpj, false, "Chave de acesso inválida: o dígito verificador não confere"},
        {chave(kFornecedorCnpj, 59, 77, 33), kFornecedorCnpj, false,
         "A chave de acesso é de um documento modelo 59: informe a chave de uma NF-e ou NFC-e"},
        {chave("11222333000181", 55, 77, 33), kFornecedorCnpj, false,
         "A chave de acesso não é de uma nota emitida por este fornecedor (o CNPJ da chave é outro)"},
        // Another branch of the same company is the same supplier.
        {chave("33000167000292", 55, 77, 33), kFornecedorCnpj, true, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.digitada.toStdString());
        QString limpa;
        // The cleaned key comes back through the last argument, while the return value holds the
        // error, or nothing when the key is accepted.
        const auto erro = Devolucao::confereChave(c.digitada, c.fornecedor, limpa);
        EXPECT_EQ(erro.has_value(), !c.aceita);
        EXPECT_EQ(erro.value_or(""), QString(c.mensagem));
        if (c.aceita) {
            // Spaces, dots and dashes are gone: what remains is the 44 digits alone.
            EXPECT_EQ(limpa.size(), 44);
        }
    }
    // Saving: nothing stored without a key, and nothing at all opens.
    Devolucao d = devolucao();
    const int n = d.novo();
    d.escolheFornecedor(n, fornecedor);
    ASSERT_TRUE(d.adicionaItem(n, "10"));
    // A key of spaces alone counts as missing. The supplier and an item are already there, so the
    // key is the one thing that stops the save.
    EXPECT_FALSE(d.grava(n, "   "));
    EXPECT_TRUE(coluna(n, "chave_referenciada").isNull());
    EXPECT_FALSE(d.adicionaItem(n, "999"));
    EXPECT_EQ(dialogs.messageTexts().last(), "Codigo invalido !!!");
}

TEST_F(DevolucaoTest, ItemChangesKeepTheRulesOfTheForm)
{
    Devolucao d = devolucao();
    const int n = d.novo();
    ASSERT_TRUE(d.adicionaItem(n, "12"));
    // The item is addressed by its row id, which stays the same when its description, quantity and
    // price change.
    const qint64 item = d.itens(n).at(0).id;
    // In each row one field is wrong and the others are valid, so the message shows which check
    // refused it. Empty text and text that is not a positive number get different messages.
    const struct {
        const char *descricao, *qtd, *preco, *mensagem;
    } recusas[] = {
        {"OLEO", "", "10", "Digite a QTD do produto"},
        {"OLEO", "2", "", "Informe o valor do produto"},
        {" ", "2", "10", "Informe a descrição produto"},
        {"OLEO", "abc", "10", "QTD inválida: informe um número maior que zero"},
        {"OLEO", "-1", "10", "QTD inválida: informe um número maior que zero"},
        {"OLEO", "2", "0", "Valor inválido: informe um valor maior que zero"},
        {"OLEO", "2", "dez", "Valor inválido: informe um valor maior que zero"},
    };
    for (const auto& r : recusas) {
        EXPECT_FALSE(d.altera(n, item, r.descricao, r.qtd, r.preco));
        EXPECT_EQ(dialogs.messageTexts().last(), r.mensagem);
    }
    // None of the refused changes touched the item: it is still one unit at 60.
    EXPECT_EQ(d.total(n), m("60"));
    // Numbers are typed with a decimal comma: 1,5 × 12,50 = 18,75.
    ASSERT_TRUE(d.altera(n, item, "OLEO DE SOJA", "1,5", "12,50"));
    EXPECT_EQ(d.total(n), m("18.75"));
    // The total is also kept in the sale row, which must follow the items.
    EXPECT_EQ(Money::fromDb(coluna(n, "valor_total_nota")), m("18.75"));
    d.removeItem(n, item);
    EXPECT_EQ(d.total(n), m("0"));
    // Cancelling an unsent return removes it with its items.
    ASSERT_TRUE(d.adicionaItem(n, "12"));
    // The whole row disappears here, unlike the issued return in the earlier test, where cancela()
    // is refused.
    EXPECT_TRUE(d.cancela(n));
    EXPECT_FALSE(db->hasRow("SELECT 1 FROM tab_nfce WHERE numero = :n", {{":n", n}}));
    EXPECT_FALSE(db->hasRow("SELECT 1 FROM tab_itens_nfce WHERE numero_nota = :n", {{":n", n}}));
}

// The supplier's authorised nfeProc of a purchase to this shop, written with fiscal/nfe.
QByteArray compra(const QString& emitente, const QString& destinatario, bool protocolo, const QString& cStat = "100")
{
    // Starts from a complete sample note and replaces the parties and items, so the remaining
    // mandatory fields are already filled.
    nfe::Documento d = DocumentosTeste::nfe55();
    d.emitente.CNPJ = emitente;
    d.emitente.xNome = "DISTRIBUIDORA RIO LTDA";
    d.dest->CNPJ = destinatario;
    d.det.clear();
    // The first item carries the GTIN of product 10 under a different description, the second has
    // only a description equal to product 11's, and the third matches no product.
    const struct {
        const char *cProd, *cEAN, *xProd, *q, *v;
    } itens[] = {{"A1", "7891234567895", "ARROZ TIPO 1 5 KG", "10", "18.4567"},
                 {"B2", "SEM GTIN", "FEIJAO 1KG", "4", "7.50"},
                 {"C3", "SEM GTIN", "PRODUTO QUE NAO TEMOS", "1", "3"}};
    for (const auto& i : itens) {
        nfe::Item it;
        it.cProd = i.cProd;
        it.cEAN = it.cEANTrib = i.cEAN;
        it.xProd = i.xProd;
        it.NCM = "10063021";
        it.CFOP = "6102";
        it.uCom = it.uTrib = "UN";
        it.qCom = it.qTrib = m(i.q);
        it.vUnCom = it.vUnTrib = m(i.v);
        // The amount is computed with the writer's own rules from quantity and price, and the ICMS
        // base and tax are derived from it, so the item agrees with itself.
        it.vProd = nfe::Calculos::centavos(it.qCom, it.vUnCom);
        it.ICMS.CST = "00";
        it.ICMS.vBC = it.vProd;
        it.ICMS.pICMS = m("12");
        it.ICMS.vICMS = nfe::Calculos::centavosPar(it.vProd, m("12"), m("100"));
        d.det << it;
    }
    DocumentosTeste::fechaNfe(d);
    nfe::Xml::Doc x = nfe::Escritor::documento(d);
    // Signing comes last, because the digest covers the content: a change to the note after this
    // would no longer match it.
    nfe::Assinador(DevolucaoTest::cert()).assina(x.get(), "infNFe");
    // Without a protocol the result is a signed note that nobody has authorised.
    if (!protocolo)
        return nfe::Xml::texto(x.get());
    // The protocol repeats the note's key and signature digest, which ties it to this very
    // document. The caller chooses cStat: 100 stands for an authorised use, and another value
    // makes a protocol that does not authorise the note.
    nfe::Xml::Doc prot = nfe::Xml::le("<retorno xmlns=\"http://www.portalfiscal.inf.br/nfe\"><protNFe versao=\"4.00\"><infProt>"
                                      "<tpAmb>2</tpAmb><verAplic>RJ</verAplic><chNFe>" + d.chave.toLatin1() +
                                      "</chNFe><dhRecbto>2026-12-10T10:30:05-03:00</dhRecbto><nProt>133260000012345</nProt>"
                                      "<digVal>" + nfe::Assinador::digestValue(x.get()).toBase64() + "</digVal><cStat>" +
                                      cStat.toLatin1() + "</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt>"
                                      "</protNFe></retorno>");
    return nfe::Xml::texto(nfe::Eventos::nfeProc(x.get(), prot.get()).get());
}

// Returns the path. The file is closed when f goes out of scope, so its content is on disk before
// the caller opens it.
QString grava(const QTemporaryDir& dir, const char* nome, const QByteArray& conteudo)
{
    QFile f(dir.filePath(nome));
    f.open(QIODevice::WriteOnly);
    f.write(conteudo);
    return f.fileName();
}

TEST_F(DevolucaoTest, PurchaseXmlFillsKeySupplierAndItems)
{
    QTemporaryDir dir;
    Devolucao d = devolucao();
    const int n = d.novo();
    const auto c = d.leCompra(grava(dir, "compra.xml", compra(kFornecedorCnpj, kLojaCnpj, true)));
    ASSERT_TRUE(c.has_value()) << dialogs.messageTexts().join(" | ").toStdString();
    EXPECT_TRUE(nfe::ChaveAcesso::valida(c->chave));
    // Skips two digits for the state and four for year and month; the next 14 are the issuer's
    // CNPJ.
    EXPECT_EQ(c->chave.mid(6, 14), kFornecedorCnpj);
    EXPECT_EQ(c->fornecedor.codigo, fornecedor);
    ASSERT_EQ(c->itens.size(), 3);
    EXPECT_EQ(c->itens[0].produto, "10");  // by GTIN
    EXPECT_EQ(c->itens[1].produto, "11");  // by description
    // An item without a matching product is still listed, with an empty code, so it can be shown
    // but not returned.
    EXPECT_EQ(c->itens[2].produto, "");
    // The purchase keeps its four decimals here; rounding happens when the item enters the return.
    EXPECT_EQ(c->itens[0].valorUn, m("18.4567"));

    d.escolheFornecedor(n, c->fornecedor.codigo);
    // 11 against 10 purchased. The limit counts what the return already holds, which is why 5 is
    // refused below after 6 was added: 6 + 5 = 11.
    EXPECT_FALSE(d.adicionaDaCompra(n, c->itens[0], "11"));
    EXPECT_EQ(dialogs.messageTexts().last(), "A quantidade devolvida passa da comprada (10,000)");
    EXPECT_TRUE(d.adicionaDaCompra(n, c->itens[0], "6"));
    EXPECT_FALSE(d.adicionaDaCompra(n, c->itens[0], "5"));  // 6 already in the return
    EXPECT_TRUE(d.adicionaDaCompra(n, c->itens[1], "4"));
    // Refused because the item has no product code, although the quantity is within the purchase.
    EXPECT_FALSE(d.adicionaDaCompra(n, c->itens[2], "1"));
    const QList<Devolucao::Item> itens = d.itens(n);
    ASSERT_EQ(itens.size(), 2);
    EXPECT_EQ(itens[0].valorUn, m("18.46"));
    // The total comes from the rounded price: 6 × 18.46 = 110.76, where the unrounded 18.4567
    // would give 110.74.
    EXPECT_EQ(itens[0].valorTotal, m("110.76"));
    EXPECT_EQ(itens[1].valorTotal, m("30"));
    // F4 keeps the purchased quantity as the limit.
    EXPECT_FALSE(d.altera(n, itens[0].id, "ARROZ 5KG", "10,5", "18,46"));
    EXPECT_TRUE(d.grava(n, c->chave));

    // A null message marks files that cannot be read as XML; for the others the exact refusal is
    // known. The protocol with status 302 is treated just like a missing one.
    const struct {
        const char* nome;
        QByteArray conteudo;
        const char* mensagem;
    } recusas[] = {
        {"sem-protocolo.xml", compra(kFornecedorCnpj, kLojaCnpj, false),
         "O XML não é de uma NF-e autorizada pela SEFAZ (falta o protocolo de autorização)"},
        {"denegada.xml", compra(kFornecedorCnpj, kLojaCnpj, true, "302"),
         "O XML não é de uma NF-e autorizada pela SEFAZ (falta o protocolo de autorização)"},
        {"outra-loja.xml", compra(kFornecedorCnpj, "11222333000181", true),
         "Esta NF-e não foi emitida para esta empresa (o destinatário é outro)"},
        {"desconhecido.xml", compra("11222333000181", kLojaCnpj, true),
         "O emitente da NF-e (DISTRIBUIDORA RIO LTDA, CNPJ/CPF 11222333000181) não está cadastrado como fornecedor: cadastre-o "
         "antes"},
        {"entidade.xml", "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><nfeProc>&x;</nfeProc>",
         nullptr},
        {"truncado.xml", compra(kFornecedorCnpj, kLojaCnpj, true).left(900), nullptr},
    };
    for (const auto& r : recusas) {
        SCOPED_TRACE(r.nome);
        EXPECT_FALSE(d.leCompra(grava(dir, r.nome, r.conteudo)).has_value());
        // For unreadable files the text after the prefix depends on the parser, so only the
        // beginning is compared.
        if (r.mensagem)
            EXPECT_EQ(dialogs.messageTexts().last(), r.mensagem);
        else
            EXPECT_TRUE(dialogs.messageTexts().last().startsWith("Não foi possível ler o XML da compra: "))
                << dialogs.messageTexts().last().toStdString();
    }
}

// Adds the shop's own documents to the return fixture, and uses the same products, certificate and
// simulator.
class NotaEntradaTest : public DevolucaoTest {
protected:
    // A document of the shop: ARROZ 40,00 (no GTIN) and OLEO 60,00, freight 10,00, discount 5,00,
    // surcharge 2,00; `coluna` its number's column, its key stored as `guardada`.
    int documento(const char* coluna, int numero, const QString& guardada, bool cancelado = false)
    {
        // Each kind of document has its own cancellation column; a name that is neither numeroNFe
        // nor numeroNFCe falls to the CF-e one. The QByteArray is needed because comparing two
        // const char* would compare addresses.
        const char* cancel = QByteArray(coluna) == "numeroNFe" ? "NFecancelado" : QByteArray(coluna) == "numeroNFCe" ? "NFCecancelado"
                                                                                                                 : "Cfecancelado";
        // The amounts fit together: products 100 + freight 10 − discount 5 + surcharge 2 = 107,
        // the total the entry note must reproduce.
        const int n = db->exec(QString("INSERT INTO tab_nfce (emissao, hora, tipopedido, %1, %2, arquivo_trasmitido, acrescimo, "
                                       "total_desconto, valor_produtos, valor_total_nota, valor_frete, dinheiro, frete_por_conta) "
                                       "VALUES (CURDATE(), '10:00', 'NFe', :num, :c, :k, 2, 5, 100, 102, 10, 107, :fr)")
                                   .arg(coluna, cancel),
                               {{":num", numero},
                                {":c", cancelado ? 1 : 0},
                                {":k", guardada},
                                {":fr", QByteArray(coluna) == "numeroNFe" ? QVariant("Por conta do emitente") : QVariant()}})
                            .lastInsertId()
                            .toInt();
        // Product 10 loses its GTIN, so both items must go out as "SEM GTIN", which the entry test
        // checks on the first.
        db->exec("UPDATE tab_produtos SET gtin = NULL WHERE codigo_produto = '10'");
        db->exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) VALUES "
                 "(:n, '10', 'ARROZ 5KG', 20, 2, 40), (:n2, '12', 'OLEO 900ML', 60, 1, 60)",
                 {{":n", n}, {":n2", n}});
        return n;
    }
    NotaEntrada nota() { return NotaEntrada(*db, dialogs, relogio, "CAIXA1"); }
};

// An NF-e, an NFC-e and a CF-e (its key stored with the "CFe" prefix) each reversed by an entry
// NF-e: the key referenced, the nature naming the document, the amounts shared as the document
// shared them, the same total; a second reversal refused.
TEST_F(NotaEntradaTest, EntryNoteReversesEachKindOfDocument)
{
    // The prefix is what the database holds in front of the key. It is only set for the CF-e and
    // must not reach the reference in the XML.
    const struct {
        const char* coluna;
        NotaEntrada::Tipo tipo;
        int modelo;
        const char* prefixo;
        const char* natureza;
    } casos[] = {
        {"numeroNFe", NotaEntrada::Tipo::NFe, 55, "", "Estorno de NFe não cancelada no prazo legal"},
        {"numeroNFCe", NotaEntrada::Tipo::NFCe, 65, "", "Estorno de NFCe não cancelada no prazo legal"},
        {"numeroCfe", NotaEntrada::Tipo::CFe, 59, "CFe", "Estorno de CFe não cancelada no prazo legal"},
    };
    // SetUp puts the counter at 0, so the notes must come out as 1, 2 and 3 over the three kinds.
    int emitidas = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.coluna);
        // Adding the model to 500 gives the documents different numbers: 555, 565 and 559.
        const QString k = chave(kLojaCnpj, c.modelo, 500 + c.modelo);
        documento(c.coluna, 500 + c.modelo, c.prefixo + k);
        NotaEntrada e = nota();
        const auto doc = e.pesquisa(c.tipo, QString::number(500 + c.modelo));
        ASSERT_TRUE(doc.has_value()) << dialogs.messageTexts().join(" | ").toStdString();
        // Compared with the bare key, so the "CFe" prefix has to be removed by the search.
        EXPECT_EQ(doc->chave, k);
        EXPECT_TRUE(dialogs.messageTexts().last().endsWith("encontrada, digite o CFOP de Entrada e clique em Emitir Nota Fiscal de Entrada"));

        const auto r = e.emite(*doc, "1202", cert(), ajustes);
        ASSERT_TRUE(r.autorizada) << dialogs.messageTexts().join(" | ").toStdString();
        ++emitidas;
        EXPECT_EQ(r.numero, emitidas);
        EXPECT_EQ(nfe::Validador::erros(nfe::Xml::le(r.xml).get(), nfe::Validador::NFeProc), QStringList());
        const nfe::NotaLida n = nfe::Leitor::le(r.xml);
        EXPECT_EQ(n.doc.ide.natOp, c.natureza);
        // In the layout, tpNF 0 is an entry, so the goods come back to the shop.
        EXPECT_EQ(n.doc.ide.tpNF, 0);
        EXPECT_EQ(n.doc.ide.finNFe, 4);
        EXPECT_EQ(r.xml.count("<NFref>"), 1);
        EXPECT_TRUE(r.xml.contains("<NFref><refNFe>" + k.toLatin1() + "</refNFe></NFref>"));
        ASSERT_TRUE(n.doc.dest.has_value());
        // The shop is issuer and recipient at once, since the note brings back its own goods.
        EXPECT_EQ(n.doc.dest->CNPJ, kLojaCnpj);
        EXPECT_EQ(n.doc.dest->indIEDest, 1);
        ASSERT_EQ(n.doc.det.size(), 2);
        EXPECT_EQ(n.doc.det[0].cEAN, "SEM GTIN");
        EXPECT_EQ(n.doc.det[0].cEANTrib, "SEM GTIN");
        EXPECT_EQ(n.doc.det[0].CFOP, "1202");
        // Freight is shared by value: 10 × 40 / 100 = 4 and 10 × 60 / 100 = 6.
        EXPECT_EQ(n.doc.det[0].vFrete, m("4"));
        EXPECT_EQ(n.doc.det[1].vFrete, m("6"));
        // Discount and surcharge are checked by their sums, so the shares may round either way as
        // long as nothing is lost.
        EXPECT_EQ(n.doc.det[0].vDesc + n.doc.det[1].vDesc, m("5"));
        EXPECT_EQ(n.doc.det[0].vOutro + n.doc.det[1].vOutro, m("2"));
        EXPECT_EQ(n.doc.total.vProd, m("100"));
        EXPECT_EQ(n.doc.total.vNF, m("107"));
        ASSERT_EQ(n.doc.pag.size(), 1);
        EXPECT_EQ(n.doc.pag[0].tPag, "90");
        EXPECT_EQ(n.doc.infAdic.infAdFisco, "Estorno de NF-e não cancelada no prazo legal");
        // This row ties the entry note to the reversed key.
        EXPECT_TRUE(db->hasRow("SELECT 1 FROM tab_nota_entrada WHERE numeroNFe = :n AND tipopedido = 'Entrada' AND "
                               "chave_referenciada = :k",
                               {{":n", r.numero}, {":k", k}}));
        // Looked up by the entry note's number, the stored XML must equal the one returned at the
        // issue.
        EXPECT_EQ(e.procura(QString::number(r.numero)), r.xml);
        EXPECT_EQ(dialogs.messageTexts().last(), "Nota Fiscal encontrada");
        // No stock moves; the working copy is gone.
        EXPECT_FALSE(db->hasRow("SELECT 1 FROM tab_produtos_temporario WHERE nome_pc = 'CAIXA1'"));

        // The repetition is stopped at the search, before a CFOP or a number comes into play.
        EXPECT_FALSE(e.pesquisa(c.tipo, QString::number(500 + c.modelo)).has_value());
        EXPECT_TRUE(dialogs.messageTexts().last().contains("já foi estornada pela NF-e de entrada Nº"));
    }
}

TEST_F(NotaEntradaTest, RefusalsAndRejectionLeaveNothingTaken)
{
    NotaEntrada e = nota();
    // The final argument marks this document as cancelled, so it can be found but not reversed.
    documento("numeroNFe", 900, chave(kLojaCnpj, 55, 900), true);
    const int aberta = documento("numeroNFe", 901, chave(kLojaCnpj, 55, 901));
    // The optional type stands for a form with no kind selected. "9O1" contains the letter O and
    // is treated like an empty number. Number 901 exists as an NF-e, which shows that the search
    // for the other kinds does not find it.
    const struct {
        std::optional<NotaEntrada::Tipo> tipo;
        const char *numero, *mensagem;
    } buscas[] = {
        {std::nullopt, "901", "Selecione o tipo de documento fiscal"},
        {NotaEntrada::Tipo::NFe, "", "Digite o numero da NFe"},
        {NotaEntrada::Tipo::NFe, "9O1", "Digite o numero da NFe"},
        {NotaEntrada::Tipo::NFCe, "901", "NFCe não encontrada"},
        {NotaEntrada::Tipo::CFe, "901", "CFe não encontrada"},
        {NotaEntrada::Tipo::NFe, "900", "A NFe Nº 900 foi cancelada: não há o que estornar"},
    };
    for (const auto& b : buscas) {
        EXPECT_FALSE(e.pesquisa(b.tipo, b.numero).has_value());
        EXPECT_EQ(dialogs.messageTexts().last(), b.mensagem);
    }
    const auto doc = e.pesquisa(NotaEntrada::Tipo::NFe, "901");
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->venda, aberta);
    // None of these is accepted as an entry return within the state, and the blank one gets the
    // same message. The counter stays at 0 afterwards, so the check comes before a number is
    // taken.
    for (const char* cfop : {"5202", "1102", "2202", ""}) {
        EXPECT_FALSE(e.emite(*doc, cfop, cert(), ajustes).autorizada);
        EXPECT_EQ(dialogs.messageTexts().last(), "O CFOP de entrada deve ser de devolução (1201, 1202, 1411…)");
    }
    EXPECT_EQ(contador(), 0);

    // Refused by the authority: the row says "Não emitida" and the counter is as before.
    ASSERT_TRUE(sim->ajusta("NFeAutorizacao4", "rejeita=1&cstat=778"));
    EXPECT_FALSE(e.emite(*doc, "1202", cert(), ajustes).autorizada);
    EXPECT_EQ(contador(), 0);
    // Read without a WHERE, because the single row is the one left by the rejected attempt.
    EXPECT_EQ(db->scalar("SELECT tipopedido FROM tab_nota_entrada").toString(), "Não emitida");
    // The rejected attempt is not found by its number, although its row exists.
    EXPECT_EQ(e.procura("1"), QByteArray());
    EXPECT_EQ(dialogs.messageTexts().last(), "Nota Fiscal não encontrada");
    ASSERT_TRUE(sim->normal());

    // Without a connection: the message, the counter as before.
    sefaz::Ajustes fora = ajustes;
    // Changes a copy, so the fixture's settings still reach the simulator for the last issue. The
    // loopback port is expected to have no listener, which makes the connection fail.
    fora.homologacao = "https://127.0.0.1:1";
    EXPECT_FALSE(e.emite(*doc, "1202", cert(), fora).autorizada);
    EXPECT_TRUE(dialogs.messageTexts().last().startsWith("Você não esta conectado a internet")) << dialogs.messageTexts().last().toStdString();
    EXPECT_EQ(contador(), 0);
    // The document found at the start is used again after two failed attempts, so neither of them
    // marked it as reversed.
    EXPECT_TRUE(e.emite(*doc, "1202", cert(), ajustes).autorizada);
    // One, not three: both failures gave their number back.
    EXPECT_EQ(contador(), 1);
}

// A return started while four tills start sales: every row its own number, none taken over.
TEST_F(DevolucaoTest, ReturnsAndSalesStartedTogetherGetTheirOwnNumbers)
{
    std::vector<std::thread> tills;
    // Sized before the threads start, so the outer list does not grow while threads 0 and 1 each
    // append to their own inner list.
    QList<QList<int>> devolucoes(2);
    for (int t = 0; t < 6; ++t)
        tills.emplace_back([&, t] {
            // Each thread opens its own connection, since Qt allows a database connection to be
            // used only in the thread that created it.
            auto c = shared().connect();
            ScriptedDialogs dlg;
            SystemClock clock;
            Devolucao d(*c, dlg, clock, QString("CAIXA%1").arg(t));
            for (int i = 0; i < 20; ++i) {
                // Threads 0 and 1 start 2 × 20 = 40 returns and the other four insert 4 × 20 = 80
                // sales, so 120 rows are expected.
                if (t < 2)
                    devolucoes[t] << d.novo();
                else
                    c->exec("INSERT INTO tab_nfce (emissao, hora, tipopedido, nome_pc, acrescimo) VALUES (CURDATE(), '10:00', '', :pc, 0)",
                            {{":pc", QString("CAIXA%1").arg(t)}});
            }
        });
    // The lists are read only after every thread has finished.
    for (auto& t : tills)
        t.join();
    QSet<int> numeros;
    for (const auto& l : devolucoes)
        for (int n : l) {
            EXPECT_FALSE(numeros.contains(n));
            numeros.insert(n);
            // Proves that the number belongs to the return's row and was not mistaken for that of
            // a sale inserted at the same moment.
            EXPECT_EQ(coluna(n, "natureza_operacao").toString(), "Devolução");
        }
    EXPECT_EQ(numeros.size(), 40);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_nfce").toInt(), 120);
    // As many different numbers as rows, so no sale shares its number with another row either.
    EXPECT_EQ(db->scalar("SELECT COUNT(DISTINCT numero) FROM tab_nfce").toInt(), 120);
}

// The form at the keyboard: Space starts a return, F5 without the key stores nothing and opens
// nothing; Space in the empty code field would open the search.
TEST_F(DevolucaoTest, FormStartsOnSpaceAndRefusesSavingWithoutKey)
{
    AppContext ctx;
    Gerencia gerencia(*db, ctx, dialogs);
    TFrmEmissaoNFeDevolucao tela(*db, dialogs, relogio, gerencia, "CAIXA1", {});
    tela.show();
    // Key events need a window that is really shown, so the test waits for that before pressing
    // anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tela));
    EXPECT_TRUE(tela.txtPressioneEspaco->isVisible());
    // Sent to the form and not to the code field, where Space has another meaning.
    QTest::keyClick(&tela, Qt::Key_Space);
    ASSERT_GT(tela.numero(), 0);
    EXPECT_EQ(tela.txtNumero->text(), QString::number(tela.numero()));
    EXPECT_FALSE(tela.txtPressioneEspaco->isVisible());
    tela.txtCodigo->setText("10");
    QTest::keyClick(tela.txtCodigo, Qt::Key_Return);
    EXPECT_EQ(tela.grdItens->rowCount(), 1);
    // One unit of product 10, shown with a decimal comma.
    EXPECT_EQ(tela.lblTotal->text(), "20,00");
    // The missing supplier is reported first, although the key is missing too.
    QTest::keyClick(&tela, Qt::Key_F5);
    EXPECT_EQ(dialogs.messageTexts().last(), "Escolha o fornecedor (F6) antes de gravar a devolução");
    // Writes the supplier into the row instead of going through the F6 search. The next F5 gets
    // past the supplier check, so the form reads the supplier from the database when saving.
    db->exec("UPDATE tab_nfce SET codigo_fornecedor = :f WHERE numero = :n", {{":f", fornecedor}, {":n", tela.numero()}});
    QTest::keyClick(&tela, Qt::Key_F5);
    EXPECT_EQ(dialogs.messageTexts().last(), "É Obrigatório o preenchimento da chave de acesso da nota fiscal referenciada");
    EXPECT_TRUE(coluna(tela.numero(), "chave_referenciada").isNull());
    QTest::keyClick(&tela, Qt::Key_F8);
    EXPECT_EQ(dialogs.messageTexts().last(), "Devolução cancelada");
    // After cancelling, the form is back in its waiting state: number 0 means that no return is
    // open, and the prompt for Space is visible again.
    EXPECT_EQ(tela.numero(), 0);
    EXPECT_TRUE(tela.txtPressioneEspaco->isVisible());
}

}  // namespace
