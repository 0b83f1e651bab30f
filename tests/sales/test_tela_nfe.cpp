#include "fiscal/CertificadosTeste.h"

#include "common/Clock.h"
#include "common/IniFile.h"
#include "common/Money.h"
#include "common/Paths.h"
#include "common/Secrets.h"
#include "finance/Caixa.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/envio/Livro.h"
#include "fiscal/nfe/Leitor.h"
#include "sales/Pagamento.h"
#include "sales/Venda.h"
#include "sales/screens/TFrmEmissaoNFe.h"
#include "sales/screens/TFrmProdutos.h"
#include "sales/screens/TelasVenda.h"
#include "session/AppContext.h"
#include "support/Janelas.h"
#include "support/ScriptedDialogs.h"
#include "support/SefazSimulador.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

Money m(const char* t) { return *Money::parse(t); }

// The keyboard as the cashier uses it: keys go to whatever has the focus.
QWidget* foco() { return QApplication::focusWidget(); }
// The control that has the focus, by its object name (an editable combo's inner field is the combo).
QString nomeDoFoco()
{
    QWidget* w = foco();
    if (w && w->objectName().isEmpty() && qobject_cast<QComboBox*>(w->parentWidget()))
        w = w->parentWidget();
    return w ? w->objectName() : QString();
}
void tecla(int k, Qt::KeyboardModifiers mod = Qt::NoModifier)
{
    ASSERT_NE(foco(), nullptr);
    QTest::keyClick(foco(), static_cast<Qt::Key>(k), mod);
    QCoreApplication::processEvents();  // a cell's editor writes its text when Enter's queued call runs
}
// Alt and the underlined letter of a button: it is pressed after its short animation.
void atalho(int k)
{
    tecla(k, Qt::AltModifier);
    QTest::qWait(250);
}
// Each character to what has the focus then (the first one typed on a cell opens its editor).
void digita(const QString& texto)
{
    for (const QChar c : texto) {
        ASSERT_NE(foco(), nullptr);
        QTest::keyClicks(foco(), QString(c));
    }
}
// Tab until `nome` has the focus (at most a full round of the form).
void tabAte(const QString& nome)
{
    for (int i = 0; i < 60 && nomeDoFoco() != nome; ++i)
        tecla(Qt::Key_Tab);
    ASSERT_EQ(nomeDoFoco(), nome);
}
void ativa(QWidget* w)
{
    w->activateWindow();
    QApplication::setActiveWindow(w);
}

// Closes the window `nome` if it comes up modal while `passo` runs; true when it came.
bool abriuDurante(const QString& nome, const std::function<void()>& passo)
{
    bool abriu = false;
    QTimer vigia;
    vigia.setInterval(20);
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()); d && d->objectName() == nome) {
            abriu = true;
            d->reject();
        }
    });
    vigia.start();
    passo();
    return abriu;
}

class TelaNFeTest : public SharedDbTest {
protected:
    static void SetUpTestSuite()
    {
        SharedDbTest::SetUpTestSuite();
        pasta = new QTemporaryDir;
        SefazSimulador::Opcoes o;
        o.programa = BALCORA_SEFAZ_SIM;
        o.pasta = pasta->path();
        o.caClientes = CertificadosTeste::arquivos().ca;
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
        home.reset();  // the previous one first: it puts BALCORA_HOME back when it goes
        home = std::make_unique<TempHome>();
        db = shared().connect();
        for (const char* t : {"tab_envio_fiscal", "tab_itens_nfce", "tab_nfce", "tab_emitente", "tab_config_nfe", "tab_clientes",
                              "tab_transportadora", "tab_produtos_temporario", "tab_controle_caixa", "tab_usuario"})
            db->exec(QString("DELETE FROM %1").arg(t));
        db->exec("DELETE FROM tab_produtos WHERE codigo_produto <> '1'");
        db->exec("INSERT INTO tab_emitente (nome, pessoa, cnpj_cpf, ie_rg, Endereco, numero_emit, bairro, cep, codigo_cidade, "
                 "nome_cidade, codigo_uf, nome_uf, telefone, regime_tributacao) VALUES ('MERCEARIA BOA VISTA LTDA', 'J', "
                 "'12.345.678/0001-95', '111222333444', 'RUA DAS FLORES', '100', 'CENTRO', '01001-000', 3550308, "
                 "'SAO PAULO', 35, 'SP', '1133334444', 'Simples Nacional')");
        // A series of its own each time: the simulator remembers every number it was sent.
        serie = ++ultimaSerie;
        db->exec("INSERT INTO tab_config_nfe (ambiente, numero_homologacao, serie_homologacao, numero_producao, serie_producao, "
                 "dados_adicionais) VALUES ('HOMOLOGAÇÃO', 0, :s, 0, :s2, 'Obrigado pela preferencia')",
                 {{":s", serie}, {":s2", serie}});
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque, estoque_minimo, gtin, ncm, cfop, un_medida, "
                 "cst_icms) VALUES ('10', 'ARROZ 5KG', 20, 100, 1, NULL, '10063021', '5102', 'UN', '102'), "
                 "('11', 'FEIJAO 1KG', 8, 100, 1, NULL, '07133319', '5102', 'UN', '102')");
        cliente = db->exec("INSERT INTO tab_clientes (nome_cli, pessoa_cli, cnpj_cpf_cli, ie_rg_cli, Endereco_cli, numero_cli, "
                           "bairro_cli, cep_cli, codigo_cidade_cli, nome_cidade_cli, codigo_uf_cli, nome_uf_cli, tel_cli) VALUES "
                           "('PADARIA ESPERANCA LTDA', 'J', '11.222.333/0001-81', '110042490114', 'AV PAULISTA', '1000', "
                           "'BELA VISTA', '01310-100', 3550308, 'SAO PAULO', 35, 'SP', '(11) 3333-4444')")
                      .lastInsertId()
                      .toInt();
        db->exec("INSERT INTO tab_transportadora (nome, cnpj_cpf, ie_rg, Endereco, nome_cidade, nome_uf) VALUES "
                 "('RAPIDO PAULISTA LTDA', '33.000.167/0001-01', '110042490114', 'RUA DO FRETE 5', 'SAO PAULO', 'SP')");
        db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario) VALUES ('ANA', 'ANA')");
        ctx = AppContext();
        ctx.COD_USUARIO = ctx.ID_USUARIO = db->scalar("SELECT id_usuario FROM tab_usuario").toInt();
        ctx.USUARIO = "ANA";
        ctx.NOME_PC = "CAIXA1";
        caixa = std::make_unique<Caixa>(*db, ctx, dialogs, relogio);
        ctx.codcontrole = caixa->IniciaCaixaValorZero();

        // The installation as the configuration screens leave it: the certificate chosen with
        // its sealed password, [sefaz] pointing homologation at the simulator.
        const auto info = certificados::importa(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA, certificados::pasta());
        db->exec("DELETE FROM tab_certificado");
        db->exec("INSERT INTO tab_certificado (certificado, senha_certificado) VALUES (:c, :s)",
                 {{":c", info.numeroSerie}, {":s", Secrets::seal(CertificadosTeste::SENHA)}});
        IniFile conf(Paths::settingsFile());
        conf.writeString("sefaz", "homologacao", sim->base());
        conf.writeString("sefaz", "cafile", sim->caServidor());
        conf.writeString("sefaz", "tempo_conexao", "2");
        conf.writeString("sefaz", "tempo_resposta", "5");
    }
    void TearDown() override { EXPECT_TRUE(sim->normal()); }

    // A paid sale of rice and beans (28,00 in cash) at this till, for the customer when asked.
    int venda(bool comCliente)
    {
        Venda v(*db, ctx, dialogs, relogio);
        v.IniciaCupomNFCe();
        v.IncluiItemNaVenda("10", "ARROZ 5KG", m("20"), Quantidade::unidades(1));
        v.IncluiItemNaVenda("11", "FEIJAO 1KG", m("8"), Quantidade::unidades(1));
        if (comCliente)
            v.DefineCliente(cliente, "PADARIA ESPERANCA LTDA");
        Pagamento(*db, ctx, dialogs, v.numero()).SaiCampo(Pagamento::Campo::Dinheiro, "28");
        return v.numero();
    }
    QVariant coluna(int venda, const char* c)
    {
        return db->scalar(QString("SELECT %1 FROM tab_nfce WHERE numero = :n").arg(c), {{":n", venda}});
    }
    QStringList temporario(const char* c)
    {
        QStringList r;
        QSqlQuery q = db->exec(QString("SELECT COALESCE(%1, '') FROM tab_produtos_temporario WHERE nome_pc = 'CAIXA1' "
                                       "ORDER BY item").arg(c));
        while (q.next())
            r << q.value(0).toString();
        return r;
    }
    static QStringList colunaDaGrade(const QTableWidget* g, int c)
    {
        QStringList r;
        for (int i = 0; i < g->rowCount(); ++i)
            r << g->item(i, c)->text();
        return r;
    }
    std::unique_ptr<TFrmConfirmacaoVenda> confirmacao(int n)
    {
        auto c = std::make_unique<TFrmConfirmacaoVenda>(*db, ctx, dialogs, *caixa, n, TFrmConfirmacaoVenda::ImprimeFn{});
        EmissaoFiscal e;
        e.relogio = &relogio;
        e.imprimeDanfe = [this](const QByteArray& xml) { impresso << xml; };
        c->setEmissaoFiscal(e);
        c->show();
        ativa(c.get());
        return c;
    }
    // "Emissão NFe" of sale `n` as the confirmation opens it, without the confirmation.
    std::unique_ptr<TFrmEmissaoNFe> formulario(int n, ApoioNFe apoio = {})
    {
        auto f = std::make_unique<TFrmEmissaoNFe>(*db, dialogs, relogio, "CAIXA1", n, std::move(apoio));
        EXPECT_TRUE(f->abre());
        f->show();
        ativa(f.get());
        return f;
    }
    // What an operator leaves in the form of a sale with its customer: sold in the state,
    // "Presencial", "5102", "Sem frete".
    static void preenche(TFrmEmissaoNFe& f)
    {
        f.cbOperacao->setCurrentIndex(0);
        f.cbCFOP->setCurrentIndex(f.cbCFOP->findText("5102 - ", Qt::MatchStartsWith));
        f.cbFrete->setCurrentIndex(3);
    }

    static inline QTemporaryDir* pasta = nullptr;
    static inline SefazSimulador* sim = nullptr;
    static inline int ultimaSerie = 0;
    int serie = 0, cliente = 0;
    std::unique_ptr<TempHome> home;
    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
    SystemClock relogio;
    AppContext ctx;
    std::unique_ptr<Caixa> caixa;
    QList<QByteArray> impresso;
};

// From "Emitir NF-e (F5)" to the document, by keyboard: the customer and the carrier through
// their searches, freight, operation and CFOP; in the list an NCM for all and a CSOSN typed in
// one cell. Authorised: the A4 DANFE of the stored document is printed and every form closes.
// Rejected: nothing is printed, the forms close and the sale stays a receipt.
TEST_F(TelaNFeTest, KeyboardRunFromTheConfirmationToTheAuthority)
{
    struct Caso {
        const char* nome;
        const char* simulador;  // how the authority answers ("" normally)
        bool autorizada;
    } casos[] = {{"authorised", "", true}, {"rejected", "rejeita=1&cstat=539", false}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        if (&c != casos)
            SetUp();
        if (*c.simulador) {
            ASSERT_TRUE(sim->ajusta("NFeAutorizacao4", c.simulador));
        }
        dialogs = ScriptedDialogs();
        impresso.clear();
        const int n = venda(false);
        auto conf = confirmacao(n);
        ScriptedDialogs* d = &dialogs;
        bool listaVista = false;

        quandoAbrir("TFrmEmissaoNFe", [&, d](QWidget* w) {
            auto* f = static_cast<TFrmEmissaoNFe*>(w);
            ativa(f);
            // As it opens: "Tipo de Venda" has the focus; the choices start empty; now's time.
            EXPECT_EQ(nomeDoFoco(), "cbTipoVenda");
            EXPECT_EQ(f->cbTipoVenda->currentText(), "Á Vista");
            EXPECT_EQ(f->cbOperacao->currentIndex(), -1);
            EXPECT_EQ(f->cbCFOP->currentIndex(), -1);
            EXPECT_EQ(f->cbFrete->currentIndex(), -1);
            EXPECT_EQ(f->txtNatureza->text(), "Venda");
            EXPECT_EQ(f->txtDadosAdicionais->toPlainText(), "Obrigado pela preferencia");
            EXPECT_EQ(f->txtDataEmissao->text(), QDate::currentDate().toString("dd/MM/yyyy"));
            EXPECT_TRUE(f->txtNome->text().isEmpty());

            // "Operação" and "CFOP" by their keys; "Avançar" finds the recipient missing.
            tecla(Qt::Key_Tab);
            tecla(Qt::Key_Down);
            EXPECT_EQ(f->cbOperacao->currentText(), "Presencial");
            tecla(Qt::Key_Tab);
            digita("5102");
            EXPECT_TRUE(f->cbCFOP->currentText().startsWith("5102 - ")) << f->cbCFOP->currentText().toStdString();
            tabAte("btnAvancar");
            tecla(Qt::Key_Return);
            EXPECT_EQ(d->messageTexts().last(), "Digite a Inscrição Estadual ou escolha a opção ISENTO para emitir a NFE");
            EXPECT_EQ(nomeDoFoco(), "txtIE");

            // "Pesquisar Cliente": typed name, Enter.
            quandoAbrir("frmPesquisa", [](QWidget* p) {
                ativa(p);
                EXPECT_EQ(p->windowTitle(), "Pesquisa de Clientes");
                digita("PADARIA");
                tecla(Qt::Key_Return);
            });
            tabAte("btnPesquisarCliente");
            tecla(Qt::Key_Space);
            ativa(f);  // what the window manager does when the search closes
            EXPECT_EQ(f->txtNome->text(), "PADARIA ESPERANCA LTDA");
            EXPECT_EQ(f->txtCnpjCpf->text(), "11.222.333/0001-81");
            EXPECT_EQ(f->txtIE->currentText(), "110042490114");
            EXPECT_EQ(f->txtCidade->text(), "SAO PAULO");
            EXPECT_EQ(f->txtUF->text(), "SP");

            // "Pesquisar" of the carrier, then freight by the issuer with plate and volumes.
            quandoAbrir("frmPesquisa", [](QWidget* p) {
                ativa(p);
                EXPECT_EQ(p->windowTitle(), "Pesquisa de Transportadora");
                bool rotulo = false;
                for (const QLabel* l : p->findChildren<QLabel*>())
                    rotulo |= l->text() == "Digite o nome da Transportadora";
                EXPECT_TRUE(rotulo);
                EXPECT_EQ(p->findChild<QPushButton*>("btnCadastrar")->text(), "Cadastrar Transportadora");
                digita("RAPIDO");
                tecla(Qt::Key_Return);
            });
            tabAte("btnPesquisarTransportadora");
            tecla(Qt::Key_Space);
            ativa(f);
            EXPECT_EQ(f->txtTransportadora->text(), "RAPIDO PAULISTA LTDA");
            EXPECT_EQ(nomeDoFoco(), "cbFrete");
            tecla(Qt::Key_Down);
            EXPECT_EQ(f->cbFrete->currentText(), "Por conta do emitente");
            tecla(Qt::Key_Return);
            digita("abc1d23");
            tecla(Qt::Key_Return);
            digita("2");
            tabAte("txtValorFrete");
            digita("5,00");

            quandoAbrir("TFrmProdutos", [&, d](QWidget* w2) {
                auto* l = static_cast<TFrmProdutos*>(w2);
                ativa(l);
                listaVista = true;
                QTableWidget* g = l->grdProdutos;
                EXPECT_EQ(colunaDaGrade(g, TFrmProdutos::ColDescricao), (QStringList{"ARROZ 5KG", "FEIJAO 1KG"}));
                EXPECT_EQ(colunaDaGrade(g, TFrmProdutos::ColNcm), (QStringList{"10063021", "07133319"}));
                EXPECT_EQ(colunaDaGrade(g, TFrmProdutos::ColCfop), (QStringList{"5102", "5102"}));
                EXPECT_EQ(colunaDaGrade(g, TFrmProdutos::ColCsosn), (QStringList{"102", "102"}));
                // "Aplicar &NCM" for every row.
                d->texts.enqueue(QString("10063021"));
                atalho(Qt::Key_N);
                EXPECT_EQ(colunaDaGrade(g, TFrmProdutos::ColNcm), (QStringList{"10063021", "10063021"}));
                // The beans' CSOSN typed in its cell: pending until the document is issued.
                g->setFocus();
                g->setCurrentCell(0, TFrmProdutos::ColNcm);
                tecla(Qt::Key_Down);
                tecla(Qt::Key_Right);
                tecla(Qt::Key_Right);
                digita("103");
                tecla(Qt::Key_Return);
                EXPECT_EQ(colunaDaGrade(g, TFrmProdutos::ColCsosn), (QStringList{"102", "103"}));
                EXPECT_EQ(temporario("cst_icms"), (QStringList{"102", "102"}));
                atalho(Qt::Key_E);
                if (l->isVisible()) {
                    ADD_FAILURE() << "list still open: " << d->messageTexts().join(" | ").toStdString();
                    l->reject();
                }
            });
            tabAte("btnAvancar");
            tecla(Qt::Key_Return);
            if (f->isVisible()) {
                ADD_FAILURE() << "form still open: " << d->messageTexts().join(" | ").toStdString();
                f->reject();
            }
        });
        tecla(Qt::Key_F5);
        tecla(Qt::Key_F10);

        EXPECT_TRUE(listaVista);
        EXPECT_FALSE(conf->isVisible());
        EXPECT_TRUE(conf->finalizada());
        EXPECT_EQ(temporario("ncm"), QStringList());
        const QString mensagens = dialogs.messageTexts().join(" | ");
        if (c.autorizada) {
            EXPECT_TRUE(dialogs.messageTexts().contains("A NFe Nº 1 foi emitida com sucesso")) << mensagens.toStdString();
            EXPECT_EQ(coluna(n, "numeroNFe").toInt(), 1);
            EXPECT_EQ(coluna(n, "tipopedido").toString(), "NFe");
            const QByteArray xml = coluna(n, "XML").toByteArray();
            ASSERT_EQ(impresso, QList<QByteArray>{xml});
            const nfe::NotaLida nota = nfe::Leitor::le(xml);
            ASSERT_EQ(nota.doc.det.size(), 2);
            EXPECT_EQ(nota.doc.det[1].NCM, "10063021");
            EXPECT_TRUE(xml.contains("<CSOSN>103</CSOSN>")) << xml.constData();
            ASSERT_TRUE(nota.doc.dest.has_value());
            EXPECT_EQ(nota.doc.dest->CNPJ, "11222333000181");
            EXPECT_EQ(nota.doc.transp.modFrete, 0);
            ASSERT_TRUE(nota.doc.transp.veicTransp.has_value());
            EXPECT_EQ(nota.doc.transp.veicTransp->placa, "ABC1D23");
            EXPECT_EQ(nota.doc.total.vFrete, m("5"));
            EXPECT_EQ(nota.doc.ide.indPres, 1);
        } else {
            EXPECT_TRUE(mensagens.contains("Erro:")) << mensagens.toStdString();
            EXPECT_TRUE(impresso.isEmpty());
            EXPECT_TRUE(coluna(n, "numeroNFe").isNull());
            EXPECT_EQ(coluna(n, "tipopedido").toString(), "Cupom não fiscal");
        }
        // Booked once in the register either way.
        EXPECT_EQ(Money::fromDb(db->scalar("SELECT dinheiro FROM tab_controle_caixa")), m("28"));
        sim->normal();
    }
}

// "Avançar" stops at the first check that fails, shows its message and puts the focus on the
// control to fix; with everything in order the list opens.
TEST_F(TelaNFeTest, AvancarShowsEachRefusalOnItsControl)
{
    struct Caso {
        const char* nome;
        std::function<void(TFrmEmissaoNFe&)> muda;
        const char* mensagem;  // the whole message, or its beginning ending in "..."
        const char* foco;
    } casos[] = {
        {"no IE", [](TFrmEmissaoNFe& f) { f.txtIE->setEditText(""); },
         "Digite a Inscrição Estadual ou escolha a opção ISENTO para emitir a NFE", "txtIE"},
        {"no recipient", [](TFrmEmissaoNFe& f) { f.txtNome->clear(); }, "Pesquise e escolha o cliente para poder emitir NFE",
         "txtNome"},
        {"no operation", [](TFrmEmissaoNFe& f) { f.cbOperacao->setCurrentIndex(-1); }, "Digite a operação para emitir a NFE",
         "cbOperacao"},
        {"no CFOP", [](TFrmEmissaoNFe& f) { f.cbCFOP->setCurrentIndex(-1); }, "Escolha o CFOP para emitir a NFE", "cbCFOP"},
        {"no freight", [](TFrmEmissaoNFe& f) { f.cbFrete->setCurrentIndex(-1); }, "Escolha o tipo de frete para emitir a NFE",
         "cbFrete"},
        {"IE of letters", [](TFrmEmissaoNFe& f) { f.txtIE->setEditText("ABC"); }, "Inscrição Estadual inválida...", "txtIE"},
        {"interstate CFOP for a customer of the state",
         [](TFrmEmissaoNFe& f) { f.cbCFOP->setCurrentIndex(f.cbCFOP->findText("6102 - ", Qt::MatchStartsWith)); },
         "O cliente é do mesmo estado do emitente...", "cbCFOP"},
        {"freight value", [](TFrmEmissaoNFe& f) { f.txtValorFrete->setText("dez"); }, "Valor Frete inválido...", "txtValorFrete"},
        {"gross weight", [](TFrmEmissaoNFe& f) { f.txtPesoBruto->setText("-1"); }, "Peso Bruto inválido...", "txtPesoBruto"},
        {"net weight", [](TFrmEmissaoNFe& f) { f.txtPesoLiquido->setText("x"); }, "Peso Liquído inválido...", "txtPesoLiquido"},
        {"volumes", [](TFrmEmissaoNFe& f) { f.txtQtd->setText("1,5"); }, "QTD inválida...", "txtQtd"},
        {"plate", [](TFrmEmissaoNFe& f) { f.txtPlaca->setText("12"); }, "Placa inválida...", "txtPlaca"},
        {"plate without the carrier", [](TFrmEmissaoNFe& f) { f.txtPlaca->setText("ABC1234"); }, "A placa só vai na NF-e...",
         "txtTransportadora"},
        {"no nature", [](TFrmEmissaoNFe& f) { f.txtNatureza->clear(); }, "Informe a Natureza da Operação...", "txtNatureza"},
        {"additional data too long", [](TFrmEmissaoNFe& f) { f.txtDadosAdicionais->setPlainText(QString(5001, 'x')); },
         "Os Dados Adicionais têm mais de 5000 caracteres", "txtDadosAdicionais"},
    };
    const int n = venda(true);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        auto f = formulario(n);
        ASSERT_EQ(f->txtNome->text(), "PADARIA ESPERANCA LTDA");
        preenche(*f);
        c.muda(*f);
        dialogs.messages.clear();
        const bool abriu = abriuDurante("TFrmProdutos", [&] { QTest::keyClick(f->btnAvancar, Qt::Key_Space); });
        EXPECT_FALSE(abriu);
        ASSERT_EQ(dialogs.messages.size(), 1);
        const QString esperada = c.mensagem;
        if (esperada.endsWith("..."))
            EXPECT_TRUE(dialogs.messages[0].text.startsWith(esperada.chopped(3))) << dialogs.messages[0].text.toStdString();
        else
            EXPECT_EQ(dialogs.messages[0].text, esperada);
        EXPECT_EQ(nomeDoFoco(), c.foco);
        EXPECT_EQ(temporario("ncm"), QStringList());
    }
    // Everything in order: the list is made and shown.
    auto f = formulario(n);
    preenche(*f);
    dialogs.messages.clear();
    EXPECT_TRUE(abriuDurante("TFrmProdutos", [&] { QTest::keyClick(f->btnAvancar, Qt::Key_Space); }));
    EXPECT_EQ(dialogs.messageTexts(), QStringList());
    EXPECT_TRUE(f->isVisible());  // "&Voltar" comes back to the form
}

// The list: "Aplicar" sets a column on every row and keeps what was typed in the others; a value
// that does not fit is refused and nothing changes; "&Emitir NF-e" writes what was typed and a
// row the list refuses gets the focus on its cell; "&Voltar" empties the list.
TEST_F(TelaNFeTest, ListAppliesKeepsTypedCellsAndGoesBack)
{
    int certificados = 0;
    ApoioNFe apoio;
    apoio.certificado = [&] {
        ++certificados;
        return std::optional<certificados::Certificado>();
    };
    auto f = formulario(venda(true), std::move(apoio));
    preenche(*f);
    bool vista = false;
    quandoAbrir("TFrmProdutos", [&](QWidget* w) {
        auto* l = static_cast<TFrmProdutos*>(w);
        ativa(l);
        vista = true;
        QTableWidget* g = l->grdProdutos;
        // The description is not typed over.
        EXPECT_FALSE(g->item(0, TFrmProdutos::ColDescricao)->flags() & Qt::ItemIsEditable);
        // The rice's CFOP typed in its cell.
        g->setFocus();
        g->setCurrentCell(0, TFrmProdutos::ColCfop);
        digita("5405");
        tecla(Qt::Key_Return);
        EXPECT_EQ(temporario("cfop"), (QStringList{"5102", "5102"}));

        struct Caso {
            const char* nome;
            std::optional<QString> resposta;
            QStringList ncm;
            bool erro;
        } casos[] = {
            {"cancelled", std::nullopt, {"10063021", "07133319"}, false},
            {"three digits", QString("123"), {"10063021", "07133319"}, true},
            {"eight digits", QString("19059090"), {"19059090", "19059090"}, false},
        };
        for (const Caso& c : casos) {
            SCOPED_TRACE(c.nome);
            dialogs.messages.clear();
            dialogs.texts.enqueue(c.resposta);
            atalho(Qt::Key_N);
            EXPECT_EQ(colunaDaGrade(g, TFrmProdutos::ColNcm), c.ncm);
            EXPECT_EQ(temporario("ncm"), c.ncm);
            EXPECT_EQ(dialogs.messages.size(), c.erro ? 1 : 0);
            // The CFOP typed before stays on screen, not written yet.
            EXPECT_EQ(colunaDaGrade(g, TFrmProdutos::ColCfop), (QStringList{"5405", "5102"}));
            EXPECT_EQ(temporario("cfop"), (QStringList{"5102", "5102"}));
        }
        // The beans' NCM typed short: "&Emitir NF-e" writes both cells, the list refuses that row
        // and its NCM cell gets the focus; no certificate is asked.
        g->setCurrentCell(1, TFrmProdutos::ColNcm);
        digita("123");
        tecla(Qt::Key_Return);
        g->setCurrentCell(0, TFrmProdutos::ColCsosn);
        dialogs.messages.clear();
        atalho(Qt::Key_E);
        EXPECT_EQ(temporario("cfop"), (QStringList{"5405", "5102"}));
        EXPECT_EQ(temporario("ncm"), (QStringList{"19059090", "123"}));
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].text.startsWith("Produto 11 (FEIJAO 1KG)")) << dialogs.messages[0].text.toStdString();
        EXPECT_EQ(g->currentRow(), 1);
        EXPECT_EQ(g->currentColumn(), int(TFrmProdutos::ColNcm));
        EXPECT_EQ(foco(), g);
        EXPECT_EQ(certificados, 0);
        // Fixed: the certificate is asked; given up, the list stays.
        g->setCurrentCell(1, TFrmProdutos::ColNcm);
        digita("07133319");
        atalho(Qt::Key_E);
        EXPECT_EQ(certificados, 1);
        EXPECT_TRUE(l->isVisible());
        EXPECT_EQ(l->resultado(), std::nullopt);
        atalho(Qt::Key_V);
        EXPECT_FALSE(l->isVisible());
    });
    QTest::keyClick(f->btnAvancar, Qt::Key_Space);
    EXPECT_TRUE(vista);
    EXPECT_EQ(temporario("ncm"), QStringList());
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->resultado(), std::nullopt);
    EXPECT_EQ(f->focusWidget(), f->btnAvancar);
}

// "Emitir NF-e (F5)" before the form: a sale with an NF-e, or with one waiting for the authority,
// is refused and not booked; without an environment the NF-e configuration opens; the form does
// not open in any of them and the confirmation stays.
TEST_F(TelaNFeTest, ConfirmationRefusesOrConfiguresFirst)
{
    struct Caso {
        const char* nome;
        std::function<void(int)> prepara;
        const char* mensagem;
        const char* tipopedido;
        bool configuracao;
    } casos[] = {
        {"NF-e issued", [&](int n) { db->exec("UPDATE tab_nfce SET numeroNFe = 7 WHERE numero = :n", {{":n", n}}); },
         "Já foi emitido uma nota fiscal para esta venda, não é possivel emitir novamente", "", false},
        {"NF-e without answer",
         [&](int n) {
             const auto r = fiscal::livro::reserva(*db, 55, 2, serie, n);
             fiscal::livro::registra(*db, r.id, fiscal::livro::Situacao::SemResposta);
         },
         "Esta venda tem uma NF-e aguardando resposta da SEFAZ", "", false},
        {"no environment", [&](int) { db->exec("UPDATE tab_config_nfe SET ambiente = ''"); },
         "Não foi configurado o ambiente de emissão da NFe, de OK e será exibido a tela de configuração", "Cupom não fiscal",
         true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        SetUp();
        dialogs = ScriptedDialogs();
        const int n = venda(true);
        c.prepara(n);
        auto conf = confirmacao(n);
        bool configurou = false;
        if (c.configuracao)
            quandoAbrir("FrmConfigNFe", [&](QWidget* w) {
                configurou = true;
                static_cast<QDialog*>(w)->reject();
            });
        const bool abriu = abriuDurante("TFrmEmissaoNFe", [&] {
            tecla(Qt::Key_F5);
            tecla(Qt::Key_F10);
        });
        EXPECT_FALSE(abriu);
        EXPECT_EQ(dialogs.messageTexts(), QStringList{c.mensagem});
        EXPECT_EQ(configurou, c.configuracao);
        EXPECT_TRUE(conf->isVisible());
        EXPECT_EQ(coluna(n, "tipopedido").toString(), c.tipopedido);
    }
}

}  // namespace
