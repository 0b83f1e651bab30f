// The scale: frames of both models read from a simulated scale on a pseudo-terminal, the weight
// event's rules, "balanca.ini" and its dialog, and a "KG" product weighed at the offscreen till.
#include "common/Clock.h"
#include "common/IniFiles.h"
#include "finance/Caixa.h"
#include "sales/screens/TelasVenda.h"
#include "session/AppContext.h"
#include "session/Gerencia.h"
#include "stock/Balanca.h"
#include "stock/screens/TelasEtiquetas.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include "SimuladorBalanca.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Truncating makes each call replace the whole configuration, so no key survives from an earlier
// case. The file is closed on return, before the code under test reads it. A failed ASSERT leaves
// only this helper, not the calling test.
void grava(const TempHome& home, const QString& conteudo)
{
    QFile f(home.file("balanca.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(conteudo.toUtf8());
}

using Sim = SimuladorBalanca;

}  // namespace

// Covers the parser alone, without a port. A result of zero or more is kilograms, a negative one
// is a status, and nullopt means the text is no frame for that model.
TEST(Balanca, FramesOfBothModels)
{
    using Balancas::Modelo;
    struct Caso {
        const char* conteudo;
        Modelo modelo;
        std::optional<double> leitura;
    };
    // Digits are grams: 01235 is 1.235 kg. Six digits and the 23-character price frame count only
    // for Toledo, and in the latter the first six characters carry the weight or the status.
    // Letters must fill the weight field, so 0I235 and IISSS are no frames, while 00000 is a real
    // reading of zero.
    const QList<Caso> casos = {
        {"01235", Modelo::Filizola, 1.235}, {"01235", Modelo::Toledo, 1.235},
        {"001235", Modelo::Toledo, 1.235},  {"001235", Modelo::Filizola, std::nullopt},
        {"00123500002990000003692", Modelo::Toledo, 1.235},
        {"00123500002990000003692", Modelo::Filizola, std::nullopt},
        {"IIIII", Modelo::Filizola, -1},    {"NNNNNN", Modelo::Toledo, -2},
        {"SSSSS", Modelo::Toledo, -10},     {"SSSSSS00002990000000000", Modelo::Toledo, -10},
        {"00000", Modelo::Toledo, 0},       {"0I235", Modelo::Toledo, std::nullopt},
        {"IISSS", Modelo::Toledo, std::nullopt}, {"1235", Modelo::Filizola, std::nullopt},
        {"", Modelo::Filizola, std::nullopt},    {"0123500002990000003692X", Modelo::Toledo, std::nullopt},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.conteudo);
        EXPECT_EQ(Balancas::interpretaQuadro(c.conteudo, c.modelo), c.leitura);
    }
    // COM1 to COM8 become ttyS0 to ttyS7, the number less one. COM9 and full device paths pass
    // through unchanged.
    EXPECT_EQ(Balancas::dispositivo("COM1"), "/dev/ttyS0");
    EXPECT_EQ(Balancas::dispositivo("COM8"), "/dev/ttyS7");
    EXPECT_EQ(Balancas::dispositivo("COM9"), "COM9");
    EXPECT_EQ(Balancas::dispositivo("/dev/ttyUSB0"), "/dev/ttyUSB0");
}

// Writes the configuration, sets up the simulator and reads through LePesoVenda() for each case.
// The same controller serves them all, so a change of model between cases only takes effect
// because the file is read again.
TEST(Balanca, ReadsFromTheSimulatedScale)
{
    TempHome home;
    Sim sim;
    ASSERT_TRUE(sim.ok());
    // The time window separates an answer from a timeout: a status or weight arrives within 500
    // ms, while giving up takes about two seconds, with slack on both sides.
    struct Caso {
        const char* nome;
        const char* modelo;
        Sim::Quadro quadro;
        Sim::Modo modo;
        int gramas;
        int status;       // the expected status when no weight
        int pesoGramas;   // the expected weight (0: none)
        int minMs, maxMs;
    };
    // Silence, garbage, half a frame and a frame of the other model end alike: weight zero, status
    // zero, after the full wait. Garbage before a good frame must not spoil it, so that case still
    // gives 2.500 kg quickly.
    const QList<Caso> casos = {
        {"Toledo 1.235", "Toledo", Sim::Quadro::Cinco, Sim::Modo::Peso, 1235, 0, 1235, 0, 500},
        {"Toledo six digits", "Toledo", Sim::Quadro::Seis, Sim::Modo::Peso, 1235, 0, 1235, 0, 500},
        {"Toledo price frame", "Toledo", Sim::Quadro::Preco25, Sim::Modo::Peso, 1235, 0, 1235, 0, 500},
        {"Filizola 1.235", "Filizola", Sim::Quadro::Cinco, Sim::Modo::Peso, 1235, 0, 1235, 0, 500},
        {"unstable", "Filizola", Sim::Quadro::Cinco, Sim::Modo::Instavel, 0, -1, 0, 0, 500},
        {"negative", "Toledo", Sim::Quadro::Seis, Sim::Modo::Negativo, 0, -2, 0, 0, 500},
        {"overweight", "Toledo", Sim::Quadro::Cinco, Sim::Modo::Sobrepeso, 0, -10, 0, 0, 500},
        {"silence", "Toledo", Sim::Quadro::Cinco, Sim::Modo::Silencio, 0, 0, 0, 1900, 2600},
        {"garbage then a frame", "Filizola", Sim::Quadro::Cinco, Sim::Modo::LixoEPeso, 2500, 0, 2500, 0, 500},
        {"garbage only", "Toledo", Sim::Quadro::Cinco, Sim::Modo::SoLixo, 0, 0, 0, 1900, 2600},
        {"half a frame", "Toledo", Sim::Quadro::Cinco, Sim::Modo::MeioQuadro, 1235, 0, 0, 1900, 2600},
        {"Filizola ignores a six-digit frame", "Filizola", Sim::Quadro::Seis, Sim::Modo::Peso, 1235, 0, 0, 1900, 2600},
    };
    AppContext ctx;
    BalancaSerial balanca;
    ControleBalanca controle(ctx, balanca);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        grava(home, QString("[balanca]\nmodelo=%1\nporta=%2\n").arg(c.modelo, QString::fromStdString(sim.path())));
        sim.setQuadro(c.quadro);
        sim.setPeso(c.gramas);
        sim.setModo(c.modo);
        // Stale values from before are cleared by the read.
        ctx.pesobalanca = Quantidade::fromMilesimos(9999);
        // Starts from the overweight status, so a case that expects 0 also shows that the read
        // reset it.
        ctx.statusbalanca = -10;
        QElapsedTimer t;
        t.start();
        controle.LePesoVenda();
        const qint64 ms = t.elapsed();
        // Lowers the flag that lets weight events through, so the next case has to raise it
        // itself.
        ctx.develerpeso = false;
        // Grams and thousandths of a kilogram are the same number, so 1235 compares directly as
        // 1.235.
        EXPECT_EQ(ctx.pesobalanca, Quantidade::fromMilesimos(c.pesoGramas));
        EXPECT_EQ(ctx.statusbalanca, c.status);
        EXPECT_GE(ms, c.minMs);
        EXPECT_LE(ms, c.maxMs);
    }
    EXPECT_EQ(ctx.pesobalanca.toDb(), "0.000");
}

// Uses a scale without a port, so readings can be pushed in at will and the controller's handling
// of them is tested apart from timing and frames.
TEST(Balanca, WeightEventRules)
{
    // Opens only when a port is set, which lets ativo() show below whether AjustaBalanca() tried
    // to open it. LePeso() reports its reading through onLePeso, which the test never assigns:
    // building the controller must have done so.
    struct Falsa : Balanca {
        bool ativo() const override { return aberta; }
        void ativar() override { aberta = !porta.isEmpty(); }
        void desativar() override { aberta = false; }
        double LePeso(int) override
        {
            UltimoPesoLido = leitura;
            onLePeso({}, leitura);
            return leitura;
        }
        bool aberta = false;
        double leitura = 0;
    } falsa;
    AppContext ctx;
    ControleBalanca controle(ctx, falsa);
    ctx.develerpeso = false;
    falsa.leitura = 1.235;
    falsa.LePeso(2000);
    EXPECT_EQ(ctx.pesobalanca, Quantidade());  // ignored while no read is under way
    ctx.develerpeso = true;
    falsa.LePeso(2000);
    EXPECT_EQ(ctx.pesobalanca.toDb(), "1.235");
    falsa.leitura = -10;
    falsa.LePeso(2000);
    EXPECT_EQ(ctx.statusbalanca, -10);
    EXPECT_EQ(ctx.pesobalanca.toDb(), "1.235");  // a reading without weight leaves the weight
    falsa.leitura = -2.7;
    falsa.LePeso(2000);
    EXPECT_EQ(ctx.statusbalanca, -2);  // truncated towards zero

    // AjustaBalanca: the model by its exact name only, the port as stored.
    TempHome home;
    // The starting model differs from the one the file names, so a change is visible. For a name
    // that is not recognised, antes and depois are equal: the old model stays, with no fallback to
    // Toledo.
    struct Caso {
        const char* ini;
        Balancas::Modelo antes, depois;
        QString porta;
    };
    using M = Balancas::Modelo;
    const QList<Caso> casos = {
        {"[balanca]\nmodelo=Filizola\nporta=COM3\n", M::Toledo, M::Filizola, "COM3"},
        {"[balanca]\nmodelo=Toledo\nporta=/dev/ttyUSB0\n", M::Filizola, M::Toledo, "/dev/ttyUSB0"},
        {"[balanca]\nmodelo=filizola\nporta=COM1\n", M::Toledo, M::Toledo, "COM1"},
        {"[balanca]\nmodelo=PRIX\n", M::Filizola, M::Filizola, ""},
        {"", M::Toledo, M::Toledo, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ini);
        grava(home, c.ini);
        falsa.modelo = c.antes;
        controle.AjustaBalanca();
        EXPECT_EQ(falsa.modelo, c.depois);
        // A file without a port must clear the one left by the case before it: COM1 becomes empty
        // in the fourth case.
        EXPECT_EQ(falsa.porta, c.porta);
        EXPECT_TRUE(falsa.monitorar);
        EXPECT_EQ(falsa.ativo(), !c.porta.isEmpty());
    }
    // The optional speed: a whole number above zero, else 9600.
    for (const auto& [valor, esperado] : {std::pair{"4800", 4800}, std::pair{"abc", 9600}, std::pair{"-1", 9600},
                                          std::pair{"", 9600}}) {
        // 4800 comes first, so the bad values after it prove a return to 9600 and not just an
        // untouched default.
        grava(home, QString("[balanca]\nmodelo=Toledo\nporta=COM1\nvelocidade=%1\n").arg(valor));
        controle.AjustaBalanca();
        EXPECT_EQ(falsa.velocidade, esperado) << valor;
    }
}

// Checks that both a port that cannot be opened and one lost halfway raise a BalcoraError whose
// text starts with the port as configured.
TEST(Balanca, PortFailuresNameThePort)
{
    TempHome home;
    AppContext ctx;
    BalancaSerial balanca;
    ControleBalanca controle(ctx, balanca);
    // Not a serial device.
    grava(home, "[balanca]\nmodelo=Toledo\nporta=" + home.file("nao-existe") + "\n");
    try {
        controle.LePesoVenda();
        ADD_FAILURE() << "no error";
    } catch (const BalcoraError& e) {
        EXPECT_TRUE(e.text().startsWith("Não foi possível ler a balança na porta " + home.file("nao-existe") + ": "))
            << e.text().toStdString();
    }
    // The same file already fails while the scale is being set up, not only when a weight is asked
    // for.
    EXPECT_THROW(controle.AjustaBalanca(), BalcoraError);
    // The far end goes away during the read.
    {
        // The simulator is alive when the read starts and closes its own end in this mode, so the
        // port opens and the failure comes from the read.
        auto sim = std::make_unique<Sim>();
        const QString porta = QString::fromStdString(sim->path());
        grava(home, "[balanca]\nmodelo=Toledo\nporta=" + porta + "\n");
        sim->setModo(Sim::Modo::Fecha);
        QElapsedTimer t;
        t.start();
        try {
            controle.LePesoVenda();
            ADD_FAILURE() << "no error";
        } catch (const BalcoraError& e) {
            EXPECT_TRUE(e.text().startsWith("Não foi possível ler a balança na porta " + porta + ": "))
                << e.text().toStdString();
        }
        // 1900 ms is the lower bound of a timeout in the cases above, so staying below it shows
        // the loss was reported at once.
        EXPECT_LT(t.elapsed(), 1900);
    }
}

TEST(Balanca, SettingsDialog)
{
    TempHome home;
    ScriptedDialogs dialogs;
    {
        TfrmConfiguraBalanca tela(dialogs);
        tela.show();
        EXPECT_EQ(tela.windowTitle(), "Configurar balança");
        EXPECT_EQ(tela.cmbBalanca->currentText(), "Toledo");  // no balanca.ini
        EXPECT_EQ(tela.cmbPortaSerial->currentText(), "");
        // A lower bound, since the list may offer more than the eight COM names. Index 2 is COM3
        // because the names start at COM1.
        EXPECT_GE(tela.cmbPortaSerial->count(), 8);
        EXPECT_EQ(tela.cmbPortaSerial->itemText(2), "COM3");
        tela.cmbBalanca->setCurrentText("Filizola");
        tela.cmbPortaSerial->setCurrentIndex(2);
        tela.btnSalvar->click();
        EXPECT_EQ(dialogs.messageTexts(), QStringList{"Configuração salva com sucesso"});
    }
    EXPECT_EQ(IniFiles::balanca().readString("balanca", "modelo"), "Filizola");
    EXPECT_EQ(IniFiles::balanca().readString("balanca", "porta"), "COM3");
    {
        TfrmConfiguraBalanca tela(dialogs);
        tela.show();
        EXPECT_EQ(tela.cmbBalanca->currentText(), "Filizola");
        EXPECT_EQ(tela.cmbPortaSerial->currentText(), "COM3");
    }
    grava(home, "[balanca]\nmodelo=FILIZOLA\nporta=COM2\n");
    TfrmConfiguraBalanca tela(dialogs);
    tela.show();
    // The name must match exactly here too: FILIZOLA in capitals shows as Toledo.
    EXPECT_EQ(tela.cmbBalanca->currentText(), "Toledo");
}

// A till with one user, an open cash session and two products, one sold by KG and one by UN. The
// screen and the scale controller share ctx, and the weight passes from one to the other through
// it.
class TillScale : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        for (const char* t : {"tab_itens_nfce", "tab_nfce", "tab_controle_caixa", "tab_produtos", "tab_usuario"})
            db->exec(QString("DELETE FROM %1").arg(t));
        db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario) VALUES ('ANA', 'ANA')");
        // The id is read back because deleting rows does not restart the auto-increment counter,
        // so it need not be 1.
        ctx.COD_USUARIO = ctx.ID_USUARIO = db->scalar("SELECT id_usuario FROM tab_usuario").toInt();
        ctx.USUARIO = "ANA";
        ctx.NOME_PC = "CAIXA1";
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque, un_medida) VALUES "
                 "('2001', 'QUEIJO MINAS', 39.90, 50, 'KG'), ('2002', 'PAO DE QUEIJO', 1.50, 50, 'UN')");
        caixa = std::make_unique<Caixa>(*db, ctx, dialogs, clock);
        ctx.codcontrole = caixa->IniciaCaixaValorZero();
        gerencia = std::make_unique<Gerencia>(*db, ctx, dialogs);
    }
    // Lists the items sold as code=quantity in a fixed order, so a test can compare the whole list
    // or look at the last sale.
    QStringList quantidades()
    {
        QStringList r;
        QSqlQuery q = db->exec("SELECT codigo_produto, qtd FROM tab_itens_nfce ORDER BY numero_nota_id");
        while (q.next())
            r << q.value(0).toString() + "=" + q.value(1).toString();
        return r;
    }
    // Declared before caixa and gerencia, which are built on it: members are destroyed in reverse
    // order, so the connection outlives both.
    std::unique_ptr<Database> db;
    AppContext ctx;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(14, 0))};
    std::unique_ptr<Caixa> caixa;
    std::unique_ptr<Gerencia> gerencia;
};

// Runs a sale at the screen with the simulated scale behind it: no scale set up, a good weight,
// four readings without weight, a missing port and then recovery.
TEST_F(TillScale, KgProductTakesItsWeightFromTheScale)
{
    TempHome home;
    Sim sim;
    ASSERT_TRUE(sim.ok());
    sim.setPeso(1235);
    BalancaSerial balanca;
    ControleBalanca controle(ctx, balanca);
    TfrmEmissaoNFCe tela(*db, ctx, dialogs, *caixa, clock, *gerencia, {}, {});
    // The screen knows the scale only as this callback; the weight and status come back in ctx.
    tela.setBalanca([&] { controle.LePesoVenda(); });
    tela.show();
    QApplication::setActiveWindow(&tela);
    QTest::keyClick(&tela, Qt::Key_Space);
    const auto entra = [&](const char* codigo) {
        QTest::keyClicks(tela.cod_produto, codigo);
        QTest::keyClick(tela.cod_produto, Qt::Key_Return);
    };
    // No scale configured: the typed quantity.
    entra("2001");
    grava(home, "[balanca]\nmodelo=Toledo\nporta=" + QString::fromStdString(sim.path()) + "\n");
    entra("2001");
    entra("2002");  // not sold by weight
    struct Caso {
        Sim::Modo modo;
        const char* mensagem;
    };
    for (const Caso& c : {Caso{Sim::Modo::Instavel, "Peso instável, tente ler novamente"},
                          Caso{Sim::Modo::Negativo, "Peso negativo"}, Caso{Sim::Modo::Sobrepeso, "Sobrepeso"},
                          Caso{Sim::Modo::Silencio, "Time Out, coloque o produto sobre a Balança!"}}) {
        // The simulator still has 1235 g set, so it is the mode alone that keeps these four from
        // becoming sales.
        sim.setModo(c.modo);
        entra("2001");
        EXPECT_EQ(dialogs.messageTexts().last(), c.mensagem);
        // A reading without weight empties the code field, unlike a port failure, which keeps the
        // code for another try.
        EXPECT_TRUE(tela.cod_produto->text().isEmpty());
    }
    // Only the first three entries were sold: the default quantity, the weighed 1.235 and the
    // product by unit, which ignores the scale.
    EXPECT_EQ(quantidades(), (QStringList{"2001=1.000", "2001=1.235", "2002=1.000"}));
    EXPECT_FALSE(ctx.develerpeso);
    // A port that is not there: the message, nothing added.
    grava(home, "[balanca]\nmodelo=Toledo\nporta=/dev/nao-existe\n");
    entra("2001");
    EXPECT_TRUE(dialogs.messageTexts().last().startsWith("Não foi possível ler a balança na porta /dev/nao-existe: "));
    EXPECT_EQ(quantidades().size(), 3);
    // The code stays in its field: Enter reads again once the scale answers.
    EXPECT_EQ(tela.cod_produto->text(), "2001");
    grava(home, "[balanca]\nmodelo=Filizola\nporta=" + QString::fromStdString(sim.path()) + "\n");
    sim.setPeso(500);
    // Enter alone is enough, as the code is still in the field. The new model and port are picked
    // up without reopening the screen, and 500 g sells as 0.500.
    QTest::keyClick(tela.cod_produto, Qt::Key_Return);
    EXPECT_EQ(quantidades().last(), "2001=0.500");
    EXPECT_FALSE(ctx.develerpeso);
}
