// "Atualização do sistema": the progress in KB, the buttons through each outcome.
#include "PublicacaoTeste.h"
#include "ServidorPublicacao.h"

#include "apps/balcora/Funcionalidades.h"
#include "maintenance/Atualizacao.h"
#include "maintenance/screens/FrmAtualizacao.h"
#include "shell/Login.h"
#include "shell/screens/TfrmMenu.h"
#include "support/Janelas.h"
#include "support/ScriptedDialogs.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace PublicacaoTeste;

namespace {

// Reports a connection without looking at the real network, so the outcomes depend only on what
// each case publishes and configures.
class Rede : public EstadoRede {
public:
    bool conectado() override { return true; }
};

}  // namespace

TEST(TelaAtualizacao, RotulosDoAndamentoEmKB)
{
    struct Caso {
        qint64 feito;
        qint64 total;
        const char* porcentagem;
        const char* tamanho;
        int maximo;
        int posicao;
    };
    // KB are bytes / 1024 with dots between the thousands: 26214400 / 1024 = 25600 of 51200, or
    // 50%. The last row gives 2048 of 3072 bytes, 66.7%, shown as 67%, so the percentage is
    // rounded; 1000 KB of 1234567 is under half a percent and shows 0%. The bar counts in KB too.
    const Caso casos[] = {
        {26214400, 52428800, "50%", "25.600 KB de 51.200 KB", 51200, 25600},
        {52428800, 52428800, "100%", "51.200 KB de 51.200 KB", 51200, 51200},
        {1024000, qint64(1234567) * 1024, "0%", "1.000 KB de 1.234.567 KB", 1234567, 1000},
        {3 * 1024 * 2 / 3, 3 * 1024, "67%", "2 KB de 3 KB", 3, 2},
    };
    Instalado inst;
    Rede rede;
    // An empty configuration is enough, as this test calls Progresso() itself and never starts an
    // update.
    Atualizacao logica(ConfigAtualizacao{}, inst.ambiente(), rede);
    for (const Caso& c : casos) {
        ScriptedDialogs d;
        bool atualizacao = false;
        TFrmAtualizacao tela(d, logica, atualizacao);
        EXPECT_FALSE(tela.windowFlags() & Qt::WindowCloseButtonHint);
        tela.Progresso(0, 0);  // nothing while the size is unknown
        EXPECT_EQ(tela.lblPorcentagem->text(), "");
        EXPECT_EQ(tela.lblTamanho->text(), "");
        tela.Progresso(c.feito, c.total);
        EXPECT_EQ(tela.lblPorcentagem->text(), c.porcentagem) << c.tamanho;
        EXPECT_EQ(tela.lblTamanho->text(), c.tamanho);
        EXPECT_EQ(tela.ProgressBar1->maximum(), c.maximo);
        EXPECT_EQ(tela.ProgressBar1->value(), c.posicao);
    }
}

TEST(TelaAtualizacao, BotoesEMensagensDeCadaDesfecho)
{
    // What the test server offers to an installed 1.0.0. Only Mesma publishes 1.0.0; the others
    // publish 1.1.0, even Nada, whose case differs by having no address configured.
    enum class Publica { Nova, Mesma, AssinaturaAlheia, Nada };
    struct Caso {
        const char* nome;
        Publica publica;
        bool comUrl;
        const char* mensagem;
        bool atualizou;
        int resultado;  // the dialog's result; -1 while still open
        // Checked only for outcomes that leave the screen open: still enabled after a bad
        // signature, disabled when no server is configured.
        bool atualizarHabilitado;
    };
    const Caso casos[] = {
        {"versão nova", Publica::Nova, true,
         "Atualização concluída com sucesso. O sistema será finalizado, abra novamente.", true, QDialog::Accepted, false},
        {"mesma versão", Publica::Mesma, true, "O sistema já está atualizado.", false, QDialog::Rejected, false},
        {"assinatura de outra chave", Publica::AssinaturaAlheia, true,
         "Erro ao baixar a atualização: a assinatura do pacote não confere; o pacote não é autêntico", false, -1, true},
        {"sem servidor", Publica::Nada, false, "Erro ao acessar o servidor de atualização: servidor não configurado",
         false, -1, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Instalado inst("1.0.0");
        ServidorPublicacao servidor;
        ASSERT_TRUE(servidor.iniciado()) << servidor.erro().toStdString();
        publica(servidor.pasta(), c.publica == Publica::Mesma ? "1.0.0" : "1.1.0");
        // Follows publica(), whose signature it replaces with one made with another key's secret
        // part.
        if (c.publica == Publica::AssinaturaAlheia)
            assinaDeNovo(servidor.pasta(), outraChave().secreta);
        ConfigAtualizacao config;
        // Without a url the run must stop with the "servidor não configurado" message although the
        // test server is up.
        if (c.comUrl) {
            config.url = servidor.url();
            config.cafile = servidor.caFile();
        }
        Rede rede;
        Atualizacao logica(config, inst.ambiente(), rede);
        ScriptedDialogs d;
        bool atualizacao = false;
        TFrmAtualizacao tela(d, logica, atualizacao);
        // QDialog starts with result 0, which is also Rejected; -1 makes a screen that is still
        // open differ from one that closed with Rejected.
        tela.setResult(-1);
        tela.show();
        // Called directly, and the outcome is checked on return: the handler carries the whole
        // update through before it gives control back.
        tela.btnAtualizarClick();
        EXPECT_EQ(d.messageTexts().join(" | ").toStdString(), c.mensagem);
        EXPECT_EQ(atualizacao, c.atualizou);
        EXPECT_EQ(tela.result(), c.resultado);
        if (c.resultado == -1) {
            EXPECT_TRUE(tela.isVisible());
            EXPECT_EQ(tela.btnAtualizar->text(), "&Atualizar");
            EXPECT_EQ(tela.btnAtualizar->isEnabled(), c.atualizarHabilitado);
            EXPECT_TRUE(tela.btnSair->isEnabled());
        } else {
            EXPECT_FALSE(tela.isVisible());
        }
        if (c.publica == Publica::Nova) {
            // Integer division drops the bytes beyond the last full KB, and arg() fills both %1
            // with the same number, since at the end the amount done equals the total.
            const qint64 kb = QFileInfo(QDir(servidor.pasta()).filePath("AtualizacaoServidor.zip")).size() / 1024;
            EXPECT_EQ(tela.lblPorcentagem->text(), "100%");
            EXPECT_EQ(tela.lblTamanho->text(), QString("%1 KB de %1 KB").arg(QLocale().toString(kb)));
        }
    }
}

// "Ferramentas" > "Atualização do sistema" opens the screen; without an update server in
// balcora.conf, "&Atualizar" says so and the program goes on.
TEST(TelaAtualizacao, MenuAbreATela)
{
    TempHome home;
    home.installCities();
    ScratchDb scratch;
    auto dialogos = std::make_unique<ScriptedDialogs>();
    // Taken before the move: the menu then owns the dialogs, and the test still needs them to read
    // the messages.
    ScriptedDialogs& d = *dialogos;
    TfrmMenu menu(scratch.settings(), nullptr, std::move(dialogos));
    Funcionalidades funcionalidades(menu);
    menu.logica().PreparaBanco();
    ASSERT_TRUE(PrimeiroUsuario::CriarUsuario(menu.logica().conexao(), d, "DONO", "DONO", "X", ""));
    menu.contexto().COD_USUARIO = menu.logica().conexao().scalar("SELECT id_usuario FROM tab_usuario").toInt();
    // The order counts: first the user's id above, then the permissions loaded for that user, then
    // their effect on the menu items.
    menu.logica().CarregaPermissoes();
    menu.AplicaPermissoes();
    ASSERT_TRUE(menu.acao("mnuAtualizacao"));
    EXPECT_TRUE(menu.acao("mnuAtualizacao")->isEnabled());
    d.messages.clear();

    QString titulo, legenda;
    bool sairHabilitado = false;
    // Registered before executa(), during which the screen opens, is clicked and closes; what it
    // showed is copied out here because the checks come after that.
    quandoAbrir("FrmAtualizacao", [&](QWidget* w) {
        titulo = w->windowTitle();
        w->findChild<QPushButton*>("btnAtualizar")->click();
        legenda = w->findChild<QPushButton*>("btnAtualizar")->text();
        sairHabilitado = w->findChild<QPushButton*>("btnSair")->isEnabled();
        w->findChild<QPushButton*>("btnSair")->click();
    });
    menu.executa("mnuAtualizacao");
    EXPECT_EQ(titulo, "Atualização do sistema");
    EXPECT_EQ(legenda, "&Atualizar");
    EXPECT_TRUE(sairHabilitado);
    EXPECT_EQ(d.messageTexts().join(" | ").toStdString(),
              "Erro ao acessar o servidor de atualização: servidor não configurado");
    EXPECT_FALSE(menu.contexto().atualizacao);
}

