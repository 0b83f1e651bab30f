#include "fiscal/CertificadosTeste.h"

#include "apps/balcora/Funcionalidades.h"
#include "common/Clock.h"
#include "common/IniFile.h"
#include "common/Paths.h"
#include "common/Secrets.h"
#include "finance/Caixa.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/envio/Livro.h"
#include "fiscal/nfe/Validador.h"
#include "fiscal/nfe/Xml.h"
#include "fiscal/sefaz/Sefaz.h"
#include "sales/EmissaoNFCe.h"
#include "sales/FilaNFCe.h"
#include "sales/TrabalhoFila.h"
#include "sales/screens/TFrmNFCePendentes.h"
#include "sales/screens/TelasVenda.h"
#include "session/AppContext.h"
#include "session/Gerencia.h"
#include "shell/screens/TfrmMenu.h"
#include "support/Janelas.h"
#include "support/ScriptedDialogs.h"
#include "support/SefazSimulador.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

using Tipo = EmissaoNFCe::Resultado::Tipo;

namespace {

constexpr const char* kCsc = "A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6Q7R8";
const QString kPergunta = "Aviso!|O Servidor do governo parece estar offline, deseja emitir em contingência ?";

class EmissaoNFCeTest : public SharedDbTest {
protected:
    static void SetUpTestSuite()
    {
        SharedDbTest::SetUpTestSuite();
        pasta = new QTemporaryDir;
        SefazSimulador::Opcoes o;
        o.programa = BALCORA_SEFAZ_SIM;
        o.pasta = pasta->path();
        o.caClientes = CertificadosTeste::arquivos().ca;
        o.csc = QString("1:%1").arg(kCsc);
        o.estado = pasta->path() + "/estado";
        sim = new SefazSimulador(o);
    }
    static void TearDownTestSuite()
    {
        delete sim;
        delete pasta;
        SharedDbTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        ASSERT_TRUE(sim->ativo()) << sim->erros().constData();
        ASSERT_TRUE(sim->normal());
        home = std::make_unique<TempHome>();
        db = shared().connect();
        for (const char* t : {"tab_envio_fiscal", "tab_itens_nfce", "tab_nfce", "tab_emitente", "tab_config_nfce"})
            db->exec(QString("DELETE FROM %1").arg(t));
        db->exec("DELETE FROM tab_produtos WHERE codigo_produto <> '1'");
        db->exec("INSERT INTO tab_emitente (nome, pessoa, cnpj_cpf, ie_rg, Endereco, numero_emit, bairro, cep, codigo_cidade, "
                 "nome_cidade, codigo_uf, nome_uf, telefone, regime_tributacao) VALUES ('MERCEARIA BOA VISTA LTDA', 'J', "
                 "'12.345.678/0001-95', '111222333444', 'RUA DAS FLORES', '100', 'CENTRO', '01001-000', 3550308, "
                 "'SAO PAULO', 35, 'SP', '1133334444', 'Simples Nacional')");
        // A series of its own each time: the simulator remembers every number it was sent.
        serie = ++ultimaSerie;
        db->exec("INSERT INTO tab_config_nfce (ambiente, numero_homologacao, serie_homologacao, numero_producao, serie_producao, "
                 "id_csc, token_csc, mensagem_danfe) VALUES ('HOMOLOGAÇÃO', 0, :s, 0, :s2, 1, :t, 'Volte sempre')",
                 {{":s", serie}, {":s2", serie}, {":t", kCsc}});
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, gtin, ncm, cfop, un_medida, cst_icms) VALUES "
                 "('7891000100103', 'ARROZ 5KG', 25, '7891000100103', '10063021', '5102', 'UN', '102'), "
                 "('200', 'PAO FRANCES', 13.90, NULL, '19059090', '5102', 'KG', '102')");
        ajustes.homologacao = sim->base();
        ajustes.cafile = sim->caServidor();
        ajustes.tempoConexao = 2;
        ajustes.tempoResposta = 2;
    }
    void TearDown() override { EXPECT_TRUE(sim->normal()); }

    // A closed sale of two items paid in cash with change, as the confirmation leaves it.
    int venda()
    {
        const int n = db->exec("INSERT INTO tab_nfce (emissao, hora, tipopedido, nome_pc, acrescimo, total_desconto, "
                               "valor_produtos, valor_total_nota, dinheiro, troco) VALUES ('2026-12-15', '10:30', "
                               "'Cupom não fiscal', 'CAIXA1', 0, 0, 60.85, 60.85, 70, 9.15)")
                          .lastInsertId()
                          .toInt();
        db->exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) VALUES "
                 "(:n, '7891000100103', 'ARROZ 5KG', 25, 2, 50), (:n2, '200', 'PAO FRANCES', 13.90, 0.780, 10.85)",
                 {{":n", n}, {":n2", n}});
        return n;
    }
    QVariant coluna(int venda, const char* c)
    {
        return db->scalar(QString("SELECT %1 FROM tab_nfce WHERE numero = :n").arg(c), {{":n", venda}});
    }
    QStringList livro()
    {
        QStringList r;
        QSqlQuery q = db->exec("SELECT numero, tpEmis, situacao FROM tab_envio_fiscal ORDER BY numero, id");
        while (q.next())
            r << QString("%1/%2/%3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        return r;
    }
    // The installation as the configuration screens leave it: the certificate imported into the
    // folder and chosen with its sealed password, [sefaz] pointing homologation at the simulator.
    void instala()
    {
        const auto info = certificados::importa(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA, certificados::pasta());
        db->exec("DELETE FROM tab_certificado");
        db->exec("INSERT INTO tab_certificado (certificado, senha_certificado) VALUES (:c, :s)",
                 {{":c", info.numeroSerie}, {":s", Secrets::seal(CertificadosTeste::SENHA)}});
        IniFile conf(Paths::settingsFile());
        conf.writeString("sefaz", "homologacao", sim->base());
        conf.writeString("sefaz", "cafile", sim->caServidor());
    }
    EmissaoNFCe::Resultado emite(int n, const QString& cpf = {})
    {
        static const auto cert = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
        EmissaoNFCe e(*db, dialogs, relogio);
        return e.GerarNFCe(n, cpf, cert, ajustes);
    }

    static inline QTemporaryDir* pasta = nullptr;
    static inline SefazSimulador* sim = nullptr;
    static inline int ultimaSerie = 0;
    int serie = 0;
    std::unique_ptr<TempHome> home;
    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
    SystemClock relogio;
    sefaz::Ajustes ajustes;
};

// Authorised: the sale holds the number, the key and the nfeProc; the ledger says authorised; the
// file is kept for the accountant.
TEST_F(EmissaoNFCeTest, AuthorisedSaleKeepsItsDocument)
{
    const int n = venda();
    const auto r = emite(n, "123.456.789-09");
    ASSERT_EQ(r.tipo, Tipo::Autorizada) << dialogs.messageTexts().join("\n").toStdString();
    EXPECT_EQ(r.numero, 1);
    EXPECT_EQ(dialogs.messageTexts().last(), "A NFC-e Nº 1 foi emitida com sucesso");
    EXPECT_EQ(coluna(n, "numeroNFCe").toInt(), 1);
    EXPECT_EQ(coluna(n, "tipopedido").toString(), "Cupom Fiscal");
    const QByteArray xml = coluna(n, "XML").toByteArray();
    EXPECT_EQ(xml, r.xml);
    const nfe::Xml::Doc d = nfe::Xml::le(xml);
    EXPECT_EQ(nfe::Validador::erros(d.get(), "procNFe_v4.00.xsd"), QStringList());
    const QString chave = coluna(n, "arquivo_trasmitido").toString();
    ASSERT_EQ(chave.size(), 44);
    EXPECT_TRUE(xml.contains("<cStat>100</cStat>"));
    EXPECT_TRUE(xml.contains("<CPF>12345678909</CPF>"));
    EXPECT_EQ(livro(), QStringList{"1/1/autorizado"});
    const QDate hoje = QDate::currentDate();
    EXPECT_TRUE(QFile::exists(QString("%1/NFCe/%2/%3-nfe.xml").arg(home->path(), hoje.toString("yyyy/MM"), chave)))
        << home->path().toStdString();
}

// When the authority cannot be reached the cashier is asked; the offline document keeps the
// number only when nothing may have reached the authority.
TEST_F(EmissaoNFCeTest, UnreachableAuthorityOffersTheOfflineDocument)
{
    struct Caso {
        const char* nome;
        std::function<void()> prepara;
        bool sim;
        Tipo tipo;
        QStringList livro;
        const char* tipopedido;
    } casos[] = {
        {"refused connection, yes: same number offline", [&] { ajustes.homologacao = "https://127.0.0.1:1"; }, true,
         Tipo::Contingencia, {"1/9/contingencia"}, "Contingência"},
        {"paralysed (108), yes: same number offline", [&] { ASSERT_TRUE(sim->ajusta("NFeAutorizacao4", "pausa=108")); }, true,
         Tipo::Contingencia, {"1/9/contingencia"}, "Contingência"},
        {"answer lost after processing, yes: a new number offline",
         [&] { ASSERT_TRUE(sim->ajusta("NFeAutorizacao4", "queda=depois")); }, true, Tipo::Contingencia,
         {"1/1/sem_resposta", "2/9/contingencia"}, "Contingência"},
        {"refused connection, no: the number is a gap", [&] { ajustes.homologacao = "https://127.0.0.1:1"; }, false,
         Tipo::NaoEmitida, {"1/1/rejeitado"}, "Cupom não fiscal"},
        {"answer lost, no: the number waits for the query", [&] { ASSERT_TRUE(sim->ajusta("NFeAutorizacao4", "queda=depois")); },
         false, Tipo::NaoEmitida, {"1/1/sem_resposta"}, "Cupom não fiscal"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        SetUp();
        c.prepara();
        const int n = venda();
        dialogs.yesNo.enqueue(c.sim);
        const auto r = emite(n);
        EXPECT_EQ(r.tipo, c.tipo) << dialogs.messageTexts().join("\n").toStdString();
        EXPECT_EQ(dialogs.questions, QStringList{kPergunta});
        EXPECT_EQ(livro(), c.livro);
        EXPECT_EQ(coluna(n, "tipopedido").toString(), c.tipopedido);
        if (c.tipo == Tipo::Contingencia) {
            EXPECT_EQ(coluna(n, "numeroNFCe").toInt(), r.numero);
            EXPECT_TRUE(r.xml.contains("<tpEmis>9</tpEmis>"));
            EXPECT_TRUE(r.xml.contains("<xJust>"));
            EXPECT_EQ(coluna(n, "XML").toByteArray(), r.xml);
        } else {
            EXPECT_EQ(coluna(n, "nao_emitida").toString(), "Nao emitida");
            EXPECT_TRUE(coluna(n, "numeroNFCe").isNull());
        }
        // No number is ever given back.
        EXPECT_EQ(db->scalar("SELECT numero_homologacao FROM tab_config_nfce").toInt(), c.livro.size());
        sim->normal();
        dialogs = ScriptedDialogs();
    }
}

// A refusal of the authority leaves a gap in the ledger; what the document cannot carry is refused
// before a number is taken.
TEST_F(EmissaoNFCeTest, RefusalsLeaveTheSaleWithoutDocument)
{
    {
        SCOPED_TRACE("rejected in homologation");
        ASSERT_TRUE(sim->ajusta("NFeAutorizacao4", "rejeita=1&cstat=539"));
        const int n = venda();
        const auto r = emite(n);
        EXPECT_EQ(r.tipo, Tipo::Rejeitada);
        EXPECT_TRUE(dialogs.messageTexts().last().startsWith("Erro: 539 - ")) << dialogs.messageTexts().last().toStdString();
        EXPECT_TRUE(dialogs.questions.isEmpty());
        EXPECT_EQ(coluna(n, "tipopedido").toString(), "Cupom não fiscal");
        EXPECT_EQ(livro(), QStringList{"1/1/rejeitado"});
        const auto gaps = fiscal::livro::lacunas(*db, 65, serie, 2);
        ASSERT_EQ(gaps.size(), 1);
        EXPECT_EQ(gaps[0].inicial, 1);
    }
    {
        SCOPED_TRACE("product without NCM");
        SetUp();
        db->exec("UPDATE tab_produtos SET ncm = NULL WHERE codigo_produto = '200'");
        const int n = venda();
        const auto r = emite(n);
        EXPECT_EQ(r.tipo, Tipo::NaoEmitida);
        EXPECT_TRUE(dialogs.messageTexts().last().contains("Produto 200 (PAO FRANCES): falta NCM"));
        EXPECT_EQ(coluna(n, "nao_emitida").toString(), "Nao emitida");
        EXPECT_EQ(livro(), QStringList());
        EXPECT_EQ(db->scalar("SELECT numero_homologacao FROM tab_config_nfce").toInt(), 0);
    }
    {
        SCOPED_TRACE("configuration without CSC");
        SetUp();
        EXPECT_EQ(EmissaoNFCe::configuracaoIncompleta(*db), "");
        db->exec("UPDATE tab_config_nfce SET token_csc = ''");
        EXPECT_EQ(EmissaoNFCe::configuracaoIncompleta(*db),
                  "Não foi configurado todos os dados para emissão de NFC-e, de OK e será exibido a tela de configuração");
    }
}

// At the till: F5, cash, F12, "Emitir NFC-e (F3)", the customer's CPF, the stored certificate; the
// NFC-e is authorised and its DANFCe printed from the stored document.
TEST_F(EmissaoNFCeTest, TillIssuesTheNfceFromTheConfirmation)
{
    instala();
    db->exec("UPDATE tab_produtos SET estoque = 100, estoque_minimo = 1");
    db->exec("DELETE FROM tab_controle_caixa");
    db->exec("DELETE FROM tab_usuario");
    db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario) VALUES ('ANA', 'ANA')");
    AppContext ctx;
    ctx.COD_USUARIO = ctx.ID_USUARIO = db->scalar("SELECT id_usuario FROM tab_usuario").toInt();
    ctx.USUARIO = "ANA";
    ctx.NOME_PC = "CAIXA1";
    Caixa caixa(*db, ctx, dialogs, relogio);
    ctx.codcontrole = caixa.IniciaCaixaValorZero();
    Gerencia gerencia(*db, ctx, dialogs);

    QByteArray impresso;
    TfrmEmissaoNFCe tela(*db, ctx, dialogs, caixa, relogio, gerencia, {}, {});
    tela.setImprimeDanfce([&](const QByteArray& xml) { impresso = xml; });
    tela.show();
    QApplication::setActiveWindow(&tela);
    QTest::keyClick(&tela, Qt::Key_Space);
    const int venda = tela.txtNumero->text().toInt();
    QTest::keyClicks(tela.cod_produto, "7891000100103");
    QTest::keyClick(tela.cod_produto, Qt::Key_Return);

    ScriptedDialogs* d = &dialogs;
    quandoAbrir("TfrmFormasPagamentos", [d](QWidget* pagamento) {
        QLineEdit* dinheiro = pagamento->findChild<QLineEdit*>("txtDinheiro");
        dinheiro->selectAll();
        QTest::keyClicks(dinheiro, "30");
        quandoAbrir("TFrmConfirmacaoVenda", [d](QWidget* confirmacao) {
            quandoAbrir("frmIncluirCNPJCPF", [](QWidget* cpf) {
                QTest::keyClicks(cpf->findChild<QLineEdit*>("txtCNPJCPF"), "12345678909");
                QTest::keyClick(cpf->findChild<QLineEdit*>("txtCNPJCPF"), Qt::Key_Return);
            });
            QTest::keyClick(confirmacao, Qt::Key_F3);
            QTest::keyClick(confirmacao, Qt::Key_F10);
            if (confirmacao->isVisible()) {
                ADD_FAILURE() << "confirmation still open: " << d->messageTexts().join(" | ").toStdString();
                static_cast<QDialog*>(confirmacao)->reject();
            }
        });
        QTest::keyClick(dinheiro, Qt::Key_F12);
    });
    QTest::keyClick(tela.cod_produto, Qt::Key_F5);

    EXPECT_TRUE(dialogs.messageTexts().contains("A NFC-e Nº 1 foi emitida com sucesso"))
        << venda << ": " << dialogs.messageTexts().join(" | ").toStdString() << " / " << dialogs.questions.join(" | ").toStdString();
    EXPECT_EQ(coluna(venda, "numeroNFCe").toInt(), 1);
    EXPECT_EQ(coluna(venda, "tipopedido").toString(), "Cupom Fiscal");
    const QByteArray xml = coluna(venda, "XML").toByteArray();
    EXPECT_EQ(impresso, xml);
    EXPECT_TRUE(xml.contains("<CPF>12345678909</CPF>"));
    EXPECT_TRUE(xml.contains("<qrCode>"));
    EXPECT_EQ(nfe::Validador::erros(nfe::Xml::le(xml).get(), "procNFe_v4.00.xsd"), QStringList());
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT dinheiro FROM tab_controle_caixa")), *Money::parse("25"));
    EXPECT_TRUE(tela.txtNumero->text().isEmpty());
}

// The queue sends what waits: an offline NFC-e is authorised under its own key; a document sent
// without answer that the authority did authorise is found by the query and, as another NFC-e
// covers the sale, marked to be cancelled by substitution; a refused one is held; a row leased by
// another till is left alone until its lease runs out; each document is sent once.
TEST_F(EmissaoNFCeTest, QueueSendsWhatWaitsOnce)
{
    static const auto cert = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
    const QString base = sim->base();
    const auto fila = [&](const char* pc) { return FilaNFCe::passo(*db, relogio, pc, cert, ajustes); };

    // 1: offline under its own number (nothing reached the authority).
    ajustes.homologacao = "https://127.0.0.1:1";
    const int v1 = venda();
    dialogs.yesNo.enqueue(true);
    ASSERT_EQ(emite(v1).tipo, Tipo::Contingencia);
    // 2 and 3: the answer lost after the authority authorised number 2; number 3 offline.
    ajustes.homologacao = base;
    ASSERT_TRUE(sim->ajusta("NFeAutorizacao4", "queda=depois"));
    const int v2 = venda();
    dialogs.yesNo.enqueue(true);
    ASSERT_EQ(emite(v2).tipo, Tipo::Contingencia);
    ASSERT_TRUE(sim->normal());
    EXPECT_EQ(livro(), (QStringList{"1/9/contingencia", "2/1/sem_resposta", "3/9/contingencia"}));
    EXPECT_EQ(FilaNFCe::pendentes(*db), 3);

    // Another till holds number 1 for a while: it is left alone.
    db->exec("UPDATE tab_envio_fiscal SET lease_computador = 'CAIXA2', lease_ate = :a WHERE numero = 1",
             {{":a", QDateTime::currentDateTime().addSecs(60)}});
    const QByteArray antes = sim->pedidos();
    FilaNFCe::Resumo r = fila("CAIXA1");
    EXPECT_EQ(r.autorizadas, 2);
    EXPECT_EQ(livro(), (QStringList{"1/9/contingencia", "2/1/a_substituir", "3/9/autorizado"}));
    EXPECT_EQ(coluna(v2, "numeroNFCe").toInt(), 3);
    EXPECT_EQ(coluna(v2, "tipopedido").toString(), "Cupom Fiscal");
    EXPECT_TRUE(coluna(v2, "XML").toByteArray().contains("<cStat>100</cStat>"));

    // The lease runs out: number 1 goes now; number 2 is cancelled by substitution, referring to
    // number 3 that covers its sale; nothing is sent twice.
    db->exec("UPDATE tab_envio_fiscal SET lease_ate = :a WHERE numero = 1", {{":a", QDateTime::currentDateTime().addSecs(-1)}});
    r = fila("CAIXA1");
    EXPECT_EQ(r.autorizadas, 1);
    EXPECT_EQ(r.substituidas, 1);
    EXPECT_EQ(coluna(v1, "tipopedido").toString(), "Cupom Fiscal");
    EXPECT_EQ(coluna(v1, "numeroNFCe").toInt(), 1);
    EXPECT_EQ(livro(), (QStringList{"1/9/autorizado", "2/1/substituido", "3/9/autorizado"}));
    const QByteArray evento = db->scalar("SELECT evento_xml FROM tab_envio_fiscal WHERE numero = 2").toByteArray();
    const QString chave3 = db->scalar("SELECT chave FROM tab_envio_fiscal WHERE numero = 3").toString();
    EXPECT_TRUE(evento.contains("<chNFeRef>" + chave3.toLatin1() + "</chNFeRef>")) << evento.constData();
    EXPECT_EQ(nfe::Validador::erros(nfe::Xml::le(evento).get(), nfe::Validador::ProcCancSubst), QStringList());
    r = fila("CAIXA1");
    EXPECT_EQ(r.autorizadas + r.retidas + r.aguardando + r.substituidas, 0);
    const QByteArray novos = sim->pedidos().mid(antes.size());
    EXPECT_EQ(novos.count("NFeAutorizacao4"), 2) << novos.constData();
    EXPECT_EQ(novos.count("NFeRecepcaoEvento4"), 1) << novos.constData();
    EXPECT_EQ(FilaNFCe::pendentes(*db), 0);
    // The authority holds one valid NFC-e for sale 2: number 3; number 2 is cancelled.
    QHash<QString, bool> cancelada;
    for (const QJsonValue& n : QJsonDocument::fromJson(sim->estado()).object().value("notas").toArray())
        cancelada.insert(n.toObject().value("chNFe").toString(), n.toObject().value("cancelada").toBool());
    const QString chave2 = db->scalar("SELECT chave FROM tab_envio_fiscal WHERE numero = 2").toString();
    EXPECT_EQ(cancelada.value(chave2, false), true);
    EXPECT_EQ(cancelada.value(chave3, true), false);

    // A refused offline document is held with the reason.
    ajustes.homologacao = "https://127.0.0.1:1";
    const int v4 = venda();
    dialogs.yesNo.enqueue(true);
    ASSERT_EQ(emite(v4).tipo, Tipo::Contingencia);
    ajustes.homologacao = base;
    ASSERT_TRUE(sim->ajusta("NFeAutorizacao4", "rejeita=1&cstat=539"));
    r = fila("CAIXA1");
    EXPECT_EQ(r.retidas, 1);
    EXPECT_EQ(db->scalar("SELECT cStat FROM tab_envio_fiscal WHERE numero = 4").toString(), "539");
    EXPECT_EQ(FilaNFCe::pendentes(*db), 1);
    EXPECT_EQ(coluna(v4, "tipopedido").toString(), "Contingência");

    // Its deadline (24 h in this state) is warned of in its last 4 hours.
    const QDateTime criado = db->scalar("SELECT criado FROM tab_envio_fiscal WHERE numero = 4").toDateTime();
    EXPECT_EQ(FilaNFCe::prazosVencendo(*db, FixedClock(criado.addSecs(19 * 3600))), QStringList());
    EXPECT_EQ(FilaNFCe::prazosVencendo(*db, FixedClock(criado.addSecs(21 * 3600))),
              QStringList{QString("NFC-e 4 (série %1): restam 3 h para transmitir").arg(serie)});
    EXPECT_EQ(FilaNFCe::prazosVencendo(*db, FixedClock(criado.addSecs(25 * 3600))),
              QStringList{QString("NFC-e 4 (série %1): prazo de transmissão vencido").arg(serie)});
}

// A refused offline NFC-e is listed with the authority's reason; once the product is fixed it is
// signed again from its sale under the same number and key, and the queue gets it authorised.
TEST_F(EmissaoNFCeTest, HeldDocumentSignedAgainFromTheList)
{
    static const auto cert = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
    ajustes.homologacao = "https://127.0.0.1:1";
    const int v = venda();
    dialogs.yesNo.enqueue(true);
    ASSERT_EQ(emite(v).tipo, Tipo::Contingencia);
    ajustes.homologacao = sim->base();
    ASSERT_TRUE(sim->ajusta("NFeAutorizacao4", "rejeita=1&cstat=778"));
    ASSERT_EQ(FilaNFCe::passo(*db, relogio, "CAIXA1", cert, ajustes).retidas, 1);
    const QString chave = db->scalar("SELECT chave FROM tab_envio_fiscal WHERE numero = 1").toString();

    int pedidos = 0;
    TFrmNFCePendentes tela(*db, dialogs, relogio, [&] {
        ++pedidos;
        return std::optional(certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA));
    });
    ASSERT_EQ(tela.grade->rowCount(), 1);
    EXPECT_EQ(tela.grade->item(0, 0)->text(), "1");
    EXPECT_EQ(tela.grade->item(0, 4)->text(), "Contingência");
    EXPECT_EQ(tela.grade->item(0, 5)->text(), "Recusada pela SEFAZ, corrigir e reenviar");
    EXPECT_TRUE(tela.grade->item(0, 6)->text().startsWith("778 - ")) << tela.grade->item(0, 6)->text().toStdString();
    EXPECT_TRUE(tela.btnReassinar->isEnabled());

    db->exec("UPDATE tab_produtos SET ncm = '19052090' WHERE codigo_produto = '200'");
    QTest::keyClick(&tela, Qt::Key_F5);
    EXPECT_EQ(pedidos, 1);
    EXPECT_TRUE(dialogs.messageTexts().contains("A NFC-e Nº 1 foi assinada novamente e será transmitida pela fila"))
        << dialogs.messageTexts().join(" | ").toStdString();
    EXPECT_EQ(livro(), QStringList{"1/9/contingencia"});
    const QByteArray xml = db->scalar("SELECT xml FROM tab_envio_fiscal WHERE numero = 1").toByteArray();
    EXPECT_TRUE(xml.contains("<NCM>19052090</NCM>"));
    EXPECT_TRUE(xml.contains("Id=\"NFe" + chave.toLatin1() + "\""));
    EXPECT_EQ(coluna(v, "XML").toByteArray(), xml);
    EXPECT_EQ(tela.grade->item(0, 5)->text(), "Em contingência, aguardando envio");
    EXPECT_FALSE(tela.btnReassinar->isEnabled());

    // Only a refused offline document is signed again.
    EXPECT_FALSE(EmissaoNFCe(*db, dialogs, relogio).reassina(db->scalar("SELECT id FROM tab_envio_fiscal").toLongLong(), cert));

    ASSERT_EQ(FilaNFCe::passo(*db, relogio, "CAIXA1", cert, ajustes).autorizadas, 1);
    EXPECT_EQ(livro(), QStringList{"1/9/autorizado"});
    EXPECT_EQ(coluna(v, "arquivo_trasmitido").toString(), chave);
    EXPECT_EQ(coluna(v, "tipopedido").toString(), "Cupom Fiscal");
    tela.carrega();
    EXPECT_EQ(tela.grade->rowCount(), 0);
}

// The state's NFC-e rules as data: a state where the offline contingency is not admitted asks
// nothing (the sale ends without an NFC-e, its number a gap); a state refusing an NFC-e to a
// company from a date refuses it before any number is taken.
TEST_F(EmissaoNFCeTest, StateRulesComeFromTheData)
{
    QTemporaryDir dados;
    const QDir origem(QStringLiteral(BALCORA_SOURCE_DIR "/data"));
    for (const QString& nome : origem.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        if (nome != "nfce-uf.csv") {
            ASSERT_TRUE(QFile::link(origem.filePath(nome), dados.filePath(nome)));
        }
    QFile uf(dados.filePath("nfce-uf.csv"));
    ASSERT_TRUE(uf.open(QIODevice::WriteOnly));
    uf.write("uf;cuf;offline;prazo_horas;qrcode_online;qrcode_offline;cnpj_proibido_desde;obs\n"
             "SP;35;0;24;2;2;2020-01-01;regras de teste\n");
    uf.close();
    const QByteArray antes = qgetenv("BALCORA_DATA_DIR");
    qputenv("BALCORA_DATA_DIR", dados.path().toLocal8Bit());

    const int paraEmpresa = venda();
    const auto recusada = emite(paraEmpresa, "11222333000181");
    ajustes.homologacao = "https://127.0.0.1:1";
    const int v = venda();
    const auto r = emite(v);
    if (antes.isEmpty())
        qunsetenv("BALCORA_DATA_DIR");
    else
        qputenv("BALCORA_DATA_DIR", antes);

    EXPECT_EQ(recusada.tipo, Tipo::NaoEmitida);
    EXPECT_TRUE(dialogs.messageTexts().join(" | ").contains("NFC-e não pode ser emitida para CNPJ"))
        << dialogs.messageTexts().join(" | ").toStdString();
    EXPECT_EQ(r.tipo, Tipo::NaoEmitida);
    EXPECT_TRUE(dialogs.questions.isEmpty()) << dialogs.questions.join(" | ").toStdString();
    EXPECT_TRUE(dialogs.messageTexts().join(" | ").contains("contingência offline da NFC-e não é admitida em SP"))
        << dialogs.messageTexts().join(" | ").toStdString();
    // Only the sale whose request could not leave took a number.
    EXPECT_EQ(livro(), QStringList{"1/1/rejeitado"});
    EXPECT_EQ(coluna(v, "tipopedido").toString(), "Cupom não fiscal");
}

// The program's background queue: an offline NFC-e reaches the authority by itself, with the
// certificate and settings of the installation, and the count it reports falls to zero.
TEST_F(EmissaoNFCeTest, BackgroundQueueSendsTheOfflineNfce)
{
    instala();
    ajustes.homologacao = "https://127.0.0.1:1";
    const int v = venda();
    dialogs.yesNo.enqueue(true);
    ASSERT_EQ(emite(v).tipo, Tipo::Contingencia);

    TrabalhoFila fila(shared().settings(), "CAIXA1", relogio, 200);
    QSignalSpy spy(&fila, &TrabalhoFila::situacao);
    fila.inicia();
    int pendentes = -1;
    for (int i = 0; i < 50 && pendentes != 0; ++i) {
        if (spy.isEmpty())
            spy.wait(200);
        if (!spy.isEmpty())
            pendentes = spy.takeLast().at(0).toInt();
    }
    fila.para();
    EXPECT_EQ(pendentes, 0);
    EXPECT_EQ(coluna(v, "tipopedido").toString(), "Cupom Fiscal");
    EXPECT_TRUE(coluna(v, "XML").toByteArray().contains("<nProt>"));
}

// Four tills issuing at once never share a number: 200 NFC-e, 200 consecutive numbers, all
// authorised, each sale with its own.
TEST_F(EmissaoNFCeTest, FourTillsIssueAtOnce)
{
    constexpr int tills = 4, porCaixa = 50;
    std::vector<int> vendas;
    for (int i = 0; i < tills * porCaixa; ++i)
        vendas.push_back(venda());
    std::vector<std::vector<int>> numeros(tills);
    std::vector<std::thread> caixas;
    for (int k = 0; k < tills; ++k)
        caixas.emplace_back([&, k] {
            auto c = shared().connect();
            const auto cert = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
            ScriptedDialogs d;
            SystemClock relogioDoCaixa;
            EmissaoNFCe e(*c, d, relogioDoCaixa);
            for (int i = 0; i < porCaixa; ++i) {
                const auto r = e.GerarNFCe(vendas[k * porCaixa + i], {}, cert, ajustes);
                numeros[k].push_back(r.tipo == Tipo::Autorizada ? r.numero : -1);
            }
        });
    for (auto& t : caixas)
        t.join();
    QSet<int> todos;
    for (const auto& v : numeros)
        for (int n : v)
            todos << n;
    EXPECT_FALSE(todos.contains(-1));
    EXPECT_EQ(todos.size(), tills * porCaixa);
    EXPECT_EQ(*std::min_element(todos.begin(), todos.end()), 1);
    EXPECT_EQ(*std::max_element(todos.begin(), todos.end()), tills * porCaixa);
    EXPECT_EQ(db->scalar("SELECT COUNT(DISTINCT numeroNFCe) FROM tab_nfce WHERE tipopedido = 'Cupom Fiscal'").toInt(),
              tills * porCaixa);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_envio_fiscal WHERE situacao = 'autorizado'").toInt(), tills * porCaixa);
}

// "Gerenciamento" > "NFC-e" > "Consultar Status" in the program's own menu: the stored certificate,
// the simulator reached through the installation's [sefaz], the answer shown.
TEST_F(EmissaoNFCeTest, StatusFromTheMenu)
{
    instala();
    auto scripted = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs& d = *scripted;
    TfrmMenu menu(shared().settings(), nullptr, std::move(scripted));
    Funcionalidades funcionalidades(menu);
    menu.logica().PreparaBanco();
    menu.executa("mnuStatusNFCe");
    ASSERT_FALSE(d.messages.isEmpty());
    EXPECT_EQ(d.messages.last().caption, "Status do Serviço");
    EXPECT_TRUE(d.messages.last().text.startsWith("107 - Serviço em Operação\nDocumento: NFC-e\nAmbiente: Homologação\nUF: SP"))
        << d.messages.last().text.toStdString();
}

// The till stopped after storing the signed document (the request may or may not have left):
// the queue asks the authority. Found: the document goes to the sale. Not found: a gap, and the
// sale a receipt to issue again. A number taken and never signed becomes a gap.
TEST_F(EmissaoNFCeTest, TillStoppedMidIssueIsRecovered)
{
    static const auto cert = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
    struct Caso {
        const char* nome;
        const char* queda;  // what the simulator did with the request
        const char* situacao;
        const char* tipopedido;
        bool numero;
    } casos[] = {
        {"authorised before the stop", "queda=depois", "autorizado", "Cupom Fiscal", true},
        {"never reached the authority", "queda=antes", "rejeitado", "Cupom não fiscal", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        SetUp();
        ASSERT_TRUE(sim->ajusta("NFeAutorizacao4", c.queda));
        const int v = venda();
        dialogs.yesNo.enqueue(false);
        emite(v);
        ASSERT_TRUE(sim->normal());
        // What a stop right after storing the signed document leaves behind.
        db->exec("UPDATE tab_envio_fiscal SET situacao = 'nao_enviado', atualizado = NOW() - INTERVAL 5 MINUTE");
        db->exec("UPDATE tab_nfce SET tipopedido = 'Cupom Fiscal', nao_emitida = NULL, "
                 "arquivo_trasmitido = (SELECT chave FROM tab_envio_fiscal LIMIT 1) WHERE numero = :n",
                 {{":n", v}});
        FilaNFCe::passo(*db, relogio, "CAIXA1", cert, ajustes);
        EXPECT_EQ(livro(), QStringList{QString("1/1/%1").arg(c.situacao)});
        EXPECT_EQ(coluna(v, "tipopedido").toString(), c.tipopedido);
        EXPECT_EQ(coluna(v, "numeroNFCe").toInt(), c.numero ? 1 : 0);
    }
    // A number taken and left before signing, ten minutes on.
    SetUp();
    fiscal::livro::reserva(*db, 65, 2, serie, venda());
    db->exec("UPDATE tab_envio_fiscal SET atualizado = NOW() - INTERVAL 11 MINUTE");
    FilaNFCe::passo(*db, relogio, "CAIXA1", cert, ajustes);
    EXPECT_EQ(livro(), QStringList{"1/1/rejeitado"});
}

}  // namespace
