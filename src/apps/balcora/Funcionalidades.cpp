/*
 * Binds the main window's command names to handlers that open screens, print and query, and owns
 * the cash register object and queue worker behind them. The constructor adds the receipt layouts
 * to the catalogue, runs each registration step and then has the menu apply permissions. Handlers
 * run long after registration, so they hold copies of pointers to the window, the register or this
 * object, which must still exist when a command runs. Screens are mostly stack objects that block
 * in exec(), while the two credit sales reports stay open as windows of their own. iniciaFila is a
 * separate step that the constructor does not run.
 */
#include "apps/balcora/Funcionalidades.h"

#include "common/Paths.h"
#include "db/Cities.h"
#include "db/Database.h"
#include "budgets/OrcamentoVenda.h"
#include "budgets/screens/TfrmOrcamentos.h"
#include "finance/Caixa.h"
#include "finance/ComprovantesCaixa.h"
#include "finance/screens/TelasCaixa.h"
#include "finance/screens/TfrmContasPagar.h"
#include "finance/ComprovantesParcelas.h"
#include "finance/screens/TelasReceber.h"
#include "finance/screens/TfrmCadComissoes.h"
#include "finance/screens/TfrmParcelas.h"
#include "db/Upgrade.h"
#include "printing/Seletor.h"
#include <QPointer>
#include "fiscal/config/StatusServico.h"
#include "fiscal/danfe/ImpressaoDanfe.h"
#include "fiscal/nfe/Ibscbs.h"
#include "fiscal/nfe/Leitor.h"
#include "fiscal/screens/TelasConfiguracao.h"
#include "fiscal/screens/TelasEventos.h"
#include "fiscal/sefaz/Sefaz.h"
#include "maintenance/Backup.h"
#include "maintenance/screens/FrmConfig_Backup.h"
#include "common/screens/Guarda.h"
#include "fiscal/sat/ImpressaoExtrato.h"
#include "mail/screens/TelasEmail.h"
#include "printing/screens/SaidaQt.h"
#include "registers/Produtos.h"
#include "registers/Enderecos.h"
#include "registers/RelatoriosCadastros.h"
#include "registers/screens/TFrmLista.h"
#include "registers/screens/TfrmCadastroClientes.h"
#include "registers/screens/TfrmCadastroEmitente.h"
#include "registers/screens/TfrmCadastroProdutos.h"
#include "sales/ComprovantesVenda.h"
#include "sales/EmissaoCFe.h"
#include "sales/TrabalhoFila.h"
#include "sales/screens/TFrmEmissaoNFeDevolucao.h"
#include "sales/screens/TFrmNFCePendentes.h"
#include "sales/screens/TFrmNotaEntrada.h"
#include "sales/screens/TelasVenda.h"
#include "session/Gerencia.h"
#include "shell/screens/TfrmMenu.h"
#include "stock/Balanca.h"
#include "stock/screens/TfrmEntradaEstoque.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

namespace {

// A register screen opened on its search (listings) or on a new record.
template <typename Tela>
void abreCadastro(Tela& tela, bool pesquisa)
{
    // The page has to be chosen before exec(), which blocks until the dialog closes. Any screen
    // type with these four methods fits the template.
    if (pesquisa) {
        tela.pesquisa(QString());
        tela.abrePesquisa();
    } else {
        tela.abreCadastro();
    }
    tela.exec();
}

}  // namespace

namespace {

// A printout straight to this computer's printer in A4 (a PDF on the preview when there is none).
TfrmParcelas::Imprime imprimeDireto(TfrmMenu* m)
{
    // Only the window pointer is captured, by value, so the returned function may outlive this
    // call but not the main window. The output is declared before the selector built on it, so it
    // is destroyed after it.
    return [m](const QString& tipo, const QString& chave) {
        Impressao::SaidaQt saida(m);
        Impressao::Seletor seletor(m->conexao(), m->dialogs(), saida, m->contexto().NOME_PC, m->catalogo());
        // The format is fixed here; the caller chooses only the receipt type and the key.
        seletor.Imprimir(tipo, Impressao::Formato::A4, chave);
    };
}

}  // namespace

// The register is created in the initialiser list because the registration steps below copy its
// raw pointer into their handlers. The queue worker stays null until iniciaFila runs.
Funcionalidades::Funcionalidades(TfrmMenu& menu)
    : menu_(menu), caixa_(std::make_unique<Caixa>(menu.conexao(), menu.contexto(), menu.dialogs(), menu.relogio()))
{
    // The receipt layouts go into the catalogue before the commands that print from it are
    // registered.
    ComprovantesCaixa::Registra(menu_.catalogo(), menu_.conexao());
    ComprovantesVenda::Registra(menu_.catalogo(), menu_.conexao());
    ComprovantesParcelas::Registra(menu_.catalogo(), menu_.conexao());
    registraCaixa();
    registraCadastros();
    registraVenda();
    registraConfiguracoes();
    registraGerenciamento();
    registraEntradasEContas();
    registraBackup();
    registraRelatorios();
    registraOrcamentos();
    registraAtualizacao();
    registraEtiquetas();
    // Stays last, so that permissions are applied with the commands already in place; a new
    // registration step belongs above it.
    menu_.AplicaPermissoes();
}

// Defined here and not in the header because the unique_ptr members need the complete types Caixa
// and TrabalhoFila to delete them, and the header only declares those names. Members go in reverse
// order, so the queue worker is destroyed before the register.
Funcionalidades::~Funcionalidades() = default;

// The handlers copy the window pointer, the register pointer and the print function. Capturing
// these locals by reference would leave them dangling as soon as this method returns.
void Funcionalidades::registraCaixa()
{
    TfrmMenu* m = &menu_;
    Caixa* caixa = caixa_.get();
    const ImprimeCaixa imprime = [m](const QString& t, const QString& c) { m->Imprime(t, c); };
    menu_.registra("mnuAberturaCaixa", [m, caixa, imprime] {
        caixa->AberturaMenu([m, caixa, imprime] {
            // The empty braces take the place where IniciaCaixa passes the sale screen, so an
            // opening made from the menu has no sale screen to go on to.
            TfrmAberturaCaixa tela(*caixa, m->conexao(), m->contexto(), m->dialogs(), imprime, {}, m);
            tela.exec();
        });
    });
    menu_.registra("mnuRetirada", [m, caixa] {
        RetiradaDeDinheiro(*caixa, m->contexto(), m->dialogs(), m->gerencia(), m);
    });
    menu_.registra("mnuSuprimento", [m, caixa] { SuprimentoDeCaixa(*caixa, m->contexto(), m->dialogs(), m); });
    menu_.registra("mnuTotaisDia", [m] {
        TFrmTotais tela(m->conexao(), m->contexto().USUARIO, m);
        tela.exec();
    });
    menu_.registra("mnuFechamento", [caixa, imprime] {
        // The register supplies the key of the closing through the callback; the receipt type is
        // fixed here, so the register does not need to know the menu's printing.
        caixa->Fechamento([imprime](const QString& cod) { imprime("FECHAMENTO CAIXA MENU", cod); });
    });
    menu_.registra("mnuReimprimirFechamento", [m, imprime] {
        // One screen class serves both reprints: Tipo::Fechamento here and Tipo::Abertura in the
        // next command, with the same print function.
        TfrmReimpressaoCaixa tela(TfrmReimpressaoCaixa::Tipo::Fechamento, m->conexao(), m->dialogs(),
                                  m->contexto().USUARIO, imprime, m);
        tela.exec();
    });
    menu_.registra("mnuReimprimirAbertura", [m, imprime] {
        TfrmReimpressaoCaixa tela(TfrmReimpressaoCaixa::Tipo::Abertura, m->conexao(), m->dialogs(),
                                  m->contexto().USUARIO, imprime, m);
        tela.exec();
    });
    menu_.registra("mnuCaixa", [m] {
        TfrmCadCaixa tela(m->conexao(), m->dialogs(), m);
        tela.exec();
    });
}

void Funcionalidades::registraCadastros()
{
    TfrmMenu* m = &menu_;
    const auto abreProdutos = [m](bool pesquisa) {
        // A field of the shared context. Each opener in this method writes its own value before
        // building its screen and none restores the old one, so it keeps the value of the last
        // opener used.
        m->contexto().BUSCA_CIDADE = "Fornecedor";
        TfrmCadastroProdutos tela(m->conexao(), m->dialogs(), m->relogio(), m);
        abreCadastro(tela, pesquisa);
    };
    menu_.registra("mnuCadastroProduto", [abreProdutos] { abreProdutos(false); });
    menu_.registra("mnuEstoque", [abreProdutos] { abreProdutos(true); });
    const auto abreClientes = [m](bool pesquisa) {
        m->contexto().BUSCA_CIDADE = "Clientes";
        // The city table is checked only on the way to the listing, and before the screen is
        // built; the command for a new customer passes false and skips it.
        if (pesquisa)
            Cities::VerificaCidades(m->conexao(), m->dialogs(), Paths::inHome("tab_cidades.csv"));
        TfrmCadastroClientes tela(m->conexao(), m->dialogs(), m);
        abreCadastro(tela, pesquisa);
    };
    menu_.registra("mnuCadastrarCliente", [abreClientes] { abreClientes(false); });
    menu_.registra("mnuListagemClientes", [abreClientes] { abreClientes(true); });
    // Suppliers and carriers share one screen class, and the definition selects the register. It
    // is taken by reference, which holds even for a temporary made in the call, because exec()
    // keeps this call running until the screen closes.
    const auto abreEndereco = [m](const Enderecos::Definicao& def, const char* busca) {
        m->contexto().BUSCA_CIDADE = busca;
        TfrmCadastroEndereco tela(m->conexao(), m->dialogs(), def, m);
        tela.abreCadastro();
        tela.exec();
    };
    menu_.registra("mnuFornecedor", [abreEndereco] { abreEndereco(Enderecos::fornecedores(), "Fornecedor"); });
    menu_.registra("mnuTransportadoras", [abreEndereco] { abreEndereco(Enderecos::transportadoras(), "Transportadoras"); });
    menu_.registra("mnuRelClientes", [m] { ListaClientes(m->conexao(), m->dialogs(), m); });
    menu_.registra("mnuEmitente", [this] { abreEmitente(); });
    menu_.registra("mnuGerarCodigoBarras", [m] {
        // The command works on the whole product table, so it asks first; a "no" returns before
        // any code is generated.
        if (!m->dialogs().askYesNo("O sistema ira criar código de barras para todos os produtos que foram cadastrados "
                                   "sem código, deseja continuar ?"))
            return;
        Produtos::GeraCodigosTodos(m->conexao(), m->relogio());
    });
    menu_.registra("mnuInformarIBSCBS", [m] { Produtos::AtualizaIbsCbsTodos(m->conexao(), m->dialogs()); });
}

// Shared by the menu command and by the till command, which comes here when no issuer name is
// stored. The callback lets the screen have the main window update its issuer data.
void Funcionalidades::abreEmitente()
{
    TfrmMenu* m = &menu_;
    m->contexto().BUSCA_CIDADE = "Emitente";
    TfrmCadastroEmitente tela(m->conexao(), m->dialogs(), [m] { m->AtualizaEmitente(); }, m);
    tela.exec();
}

void Funcionalidades::IniciaCaixa(const std::function<void()>& mostraVenda)
{
    TfrmMenu* m = &menu_;
    Caixa* caixa = caixa_.get();
    const ImprimeCaixa imprime = [m](const QString& t, const QString& c) { m->Imprime(t, c); };
    // The sale screen is handed over twice: directly to the register, and by copy into the opening
    // screen. It can therefore follow whether or not the opening screen has to be shown first.
    caixa->IniciaCaixa(mostraVenda, [m, caixa, imprime, mostraVenda] {
        TfrmAberturaCaixa tela(*caixa, m->conexao(), m->contexto(), m->dialogs(), imprime, mostraVenda, m);
        tela.exec();
    });
}

void Funcionalidades::registraVenda()
{
    TfrmMenu* m = &menu_;
    menu_.registra("mnuPontoVenda", [this, m] {
        // The query below treats a name made of spaces as missing, and COALESCE turns the NULL
        // that MAX gives on an empty table into ''. With the names '' and 'ABC' the maximum is
        // 'ABC', so one filled name is enough.
        Database& db = m->conexao();
        // The till sells for an issuer: without one the issuer screen comes first.
        if (db.scalar("SELECT COALESCE(MAX(TRIM(nome)), '') FROM tab_emitente").toString().isEmpty()) {
            m->dialogs().info("Não foi configurado os dados de emitente, de OK e será exibido a tela de configuração");
            Cities::VerificaCidades(db, m->dialogs(), Paths::inHome("tab_cidades.csv"));
            abreEmitente();
            // The command ends here even if the issuer was just filled in; the operator chooses
            // the till again and the query is repeated.
            return;
        }
        IniciaCaixa([this, m, caixa = caixa_.get()] {
            // The screen lives on the stack of this callback, which the register runs. Its
            // printing, scale, listing and budget hooks are all set before exec(), because nothing
            // after exec() runs until the till closes.
            TfrmEmissaoNFCe tela(
                m->conexao(), m->contexto(), m->dialogs(), *caixa, m->relogio(), m->gerencia(),
                [m](int numero) { m->Imprime("VENDA", QString::number(numero)); },
                [m](const QString& t, const QString& c) { m->Imprime(t, c); }, m);
            // The NFC-e's DANFCe goes to this computer's roll (or its printer dialog), as configured.
            tela.setImprimeDanfce([m](const QByteArray& xml) {
                // The output object is made for each print, inside the callback, and the model
                // passed below selects the DANFE variant; the NF-e callback differs in that
                // argument.
                Impressao::SaidaQt saida(m);
                danfe::ImpressoraDanfe(m->conexao(), saida, m->contexto().NOME_PC).ImprimirDANFE(xml, danfe::Modelo::NFCe);
            });
            // The NF-e's A4 DANFE goes to the NF-e printer (or its printer dialog), as configured;
            // then the offer to mail it (DANFE PDF and XML) to the customer's address.
            tela.setImprimeDanfe([m](const QByteArray& xml) {
                {
                    Impressao::SaidaQt saida(m);
                    danfe::ImpressoraDanfe(m->conexao(), saida, m->contexto().NOME_PC).ImprimirDANFE(xml, danfe::Modelo::NFe);
                }
                // The inner block has already destroyed the print output, so it is gone before the
                // mail question opens.
                TelasEmail::ofereceEmailNFe(m->conexao(), m->dialogs(), m->contexto().NOME_PC, xml, m);
            });
            // The CF-e's extract goes to the SAT roll (or its printer dialog), as configured.
            tela.setImprimeExtrato([m](const QByteArray& xml) {
                Impressao::SaidaQt saida(m);
                sat::ImpressoraExtrato(m->conexao(), saida).ImprimirExtrato(xml);
            });
            // Sales on account, and the booklet straight to the printer.
            tela.setImprimeDireto(imprimeDireto(m));
            // "KG" products weighed on the scale of "balanca.ini".
            tela.setBalanca([m] { ControleBalanca::programa(m->contexto()).LePesoVenda(); });
            // The stored sales: reprints, deletion, and a double click to issue a sale's document.
            tela.setListagem([this] { return abreListagemVendas(true); });
            // Budgets read into the sale: "(F7) Ler Orçamento " and the budget form's "Gerar Venda".
            tela.setOrcamentos(
                [m, t = &tela](Venda& v) { return LerOrcamentoNaVenda(m->conexao(), m->dialogs(), v, t); },
                [m](Venda& v, int n) {
                    // Only the result Lido counts as success; every other result reaches the till
                    // as false.
                    return OrcamentoVenda::IniciaVendaDoOrcamento(m->conexao(), v, n) == OrcamentoVenda::Resultado::Lido;
                });
            // The till uses the whole screen; exec() shows it modal (shown before, it would not be).
            tela.setWindowState(tela.windowState() | Qt::WindowMaximized);
            // The question about an unfinished sale comes once the till is on the screen.
            QTimer::singleShot(0, &tela, [&tela] {
                // The zero timer fires when exec() starts its event loop, and having the screen as
                // its context cancels it if the screen is destroyed first. The unfinished sale is
                // dealt with before the budget. On the budget route the context fields set by the
                // "mnuOrcamento" handler must still be filled in at this point.
                tela.RetomaVendaInacabada();
                tela.TransformaOrcamento();
            });
            // Blocks until the till closes. The budget handler relies on this, since it clears the
            // budget fields of the context once its command call returns.
            tela.exec();
        });
    });
}

void Funcionalidades::registraConfiguracoes()
{
    // These commands only pass the window's services on to helper functions, with the window
    // itself as the parent widget.
    TfrmMenu* m = &menu_;
    menu_.registra("mnuCertificado",
                   [m] { TelasConfiguracao::abreCertificado(m->conexao(), m->dialogs(), m->relogio(), m); });
    menu_.registra("mnuConfigNFe", [m] { TelasConfiguracao::abreConfigNFe(m->conexao(), m->dialogs(), m); });
    menu_.registra("mnuConfigNFCe", [m] { TelasConfiguracao::abreConfigNFCe(m->conexao(), m->dialogs(), m); });
    menu_.registra("mnuConfigSAT", [m] { TelasConfiguracao::abreConfigSAT(m->conexao(), m->dialogs(), m); });
    // This one takes no database connection, unlike the other configuration commands here.
    menu_.registra("mnuConfigXML", [m] { TelasConfiguracao::abreConfigXML(m->dialogs(), m); });
    menu_.registra("mnuConfigEmail", [m] { TelasEmail::abreConfigEmail(m->conexao(), m->dialogs(), m); });
}

void Funcionalidades::registraGerenciamento()
{
    TfrmMenu* m = &menu_;
    // "Consultar Status": the stored certificate, or the one the operator picks now; cancelling
    // the picker queries nothing.
    const auto status = [m](fiscal::Modelo modelo) {
        // The result is tested like an optional and dereferenced later, so the early return must
        // stay ahead of the query.
        const auto certificado = TelasConfiguracao::escolheCertificado(m->conexao(), m->dialogs(), m->relogio(), m);
        if (!certificado)
            return;
        // Read anew on each query, for the model asked, so a changed configuration counts from the
        // next use of the command.
        const fiscal::Configuracao cfg = fiscal::le(m->conexao(), modelo);
        auto espera = m->dialogs().wait("Aguarde consultando o status da SEFAZ...");
        const QString texto = fiscal::consultaStatus(cfg, *certificado, sefaz::ajustes());
        // Closes the waiting notice before the answer is shown; otherwise it would live to the end
        // of the lambda and stay up behind the message.
        espera.reset();
        m->dialogs().message(texto, MessageIcon::Information, "Status do Serviço");
    };
    menu_.registra("mnuEnviarXML", [m] { TelasEmail::abreEnviarXML(m->conexao(), m->dialogs(), m->relogio(), m); });
    // Only when the operator chooses it; never on a timer or at start-up.
    menu_.registra("mnuEnviarXMLAutomatico",
                   [m] { TelasEmail::enviarXMLAutomatico(m->conexao(), m->dialogs(), m->relogio()); });
    // Both commands hold their own copy of the status lambda and differ only in the model.
    menu_.registra("mnuStatusNFe", [status] { status(fiscal::Modelo::NFe); });
    menu_.registra("mnuStatusNFCe", [status] { status(fiscal::Modelo::NFCe); });
    menu_.registra("mnuNFCePendentes", [m] {
        // The certificate is passed as a function and not as a value, so it is chosen when the
        // screen asks for it and not when the screen opens.
        TFrmNFCePendentes f(
            m->conexao(), m->dialogs(), m->relogio(),
            [m] { return TelasConfiguracao::escolheCertificado(m->conexao(), m->dialogs(), m->relogio(), m); }, m);
        f.exec();
    });

    // The forms on issued documents: always in the menu; a user without the right hands the
    // opening to the manager.
    const auto evento = [this, m](const char* comando, const char* flag, const char* texto,
                                  void (*abre)(Database&, Dialogs&, const Clock&, QWidget*)) {
        // The handler keeps the flag and text as bare pointers, so callers must pass string
        // literals or other static text. For "mnuCancelarNFe" it asks for the right
        // "cad_cancela_NFe", gives "cancelar NFe" for both texts, and runs abreCancelarNFe as the
        // permitted action.
        menu_.registra(comando, [m, flag, texto, abre] {
            m->gerencia().exige(flag, texto, texto, [m, abre] { abre(m->conexao(), m->dialogs(), m->relogio(), m); });
        });
    };
    evento("mnuCancelarNFe", "cad_cancela_NFe", "cancelar NFe", &TelasEventos::abreCancelarNFe);
    evento("mnuCancelarNFCe", "cad_cancela_NFCe", "cancelar NFC-e", &TelasEventos::abreCancelarNFCe);
    evento("mnuCorrigirNFe", "cad_corrigir_NFe", "corrigir NFe", &TelasEventos::abreCorrigirNFe);
    evento("mnuInutilizarNFe", "cad_inutilizar_NFe", "inutilizar NFe", &TelasEventos::abreInutilizarNFe);
    evento("mnuInutilizarNFCe", "cad_inutilizar_NFCe", "inutilizar NFC-e", &TelasEventos::abreInutilizaNFCe);
    evento("mnuImprimirNFe", "cad_imprimir_NFe", "imprimir NFe", &TelasEventos::abreImprimirNFe);
    evento("mnuImprimirNFCe", "cad_imprimir_NFCe", "imprimir NFC-e", &TelasEventos::abreImprimirNFCe);
    // This computer's last CF-e, on this computer's SAT.
    menu_.registra("mnuCancelarCFe", [m] {
        // The right is asked for outside Guarda::executa, so the guard surrounds only the
        // cancelling itself and its printout.
        m->gerencia().exige("cancela_cfe", "cancelar CF-e", "cancelar CF-e", [m] {
            Guarda::executa(m->dialogs(), [m] {
                EmissaoCFe(m->conexao(), m->dialogs(), m->relogio(), m->contexto().NOME_PC)
                    .CancelarUltimoCFe([m](const QByteArray& cfe, const QByteArray& cancelamento) {
                        // The cancellation extract is built from two documents, the sale's CF-e
                        // and its cancellation, so the callback receives both.
                        Impressao::SaidaQt saida(m);
                        sat::ImpressoraExtrato(m->conexao(), saida)
                            .ImprimirExtratoCancelamento(cfe, cancelamento);
                    });
            });
        });
    });
    menu_.registra("mnuImprimirCFe", [m] {
        Guarda::executa(m->dialogs(), [m] {
            // The issuing object is a temporary that lives until this statement ends, so it is
            // still there while the print callback runs.
            EmissaoCFe(m->conexao(), m->dialogs(), m->relogio(), m->contexto().NOME_PC).ImprimirUltimoCFe([m](const QByteArray& cfe) {
                Impressao::SaidaQt saida(m);
                sat::ImpressoraExtrato(m->conexao(), saida).ImprimirExtrato(cfe);
            });
        });
    });

    // Returns to suppliers and entry notes: the A4 DANFE after the issue (then the e-mail offer),
    // a reprint, the PDF and the e-mail of a stored one.
    const auto imprime = [m](const QByteArray& xml) {
        // Prints and does nothing more. The screens get it as the reprint, so that reprinting a
        // stored note does not bring up the mail question again.
        Impressao::SaidaQt saida(m);
        danfe::ImpressoraDanfe(m->conexao(), saida, m->contexto().NOME_PC).ImprimirDANFE(xml, danfe::Modelo::NFe);
    };
    // Used right after an issue: it reuses the plain print and then offers the mail, so a change
    // to the printing above reaches both routes.
    const auto emitida = [m, imprime](const QByteArray& xml) {
        imprime(xml);
        TelasEmail::ofereceEmailNFe(m->conexao(), m->dialogs(), m->contexto().NOME_PC, xml, m);
    };
    const auto pdf = [m](const QByteArray& xml) {
        Impressao::SaidaQt saida(m);
        // The result is returned to the screen, unlike in the print helper above, which gives
        // nothing back.
        return danfe::ImpressoraDanfe(m->conexao(), saida, m->contexto().NOME_PC).ImprimirPDF(xml, danfe::Modelo::NFe);
    };
    const auto email = [m](const QByteArray& xml) {
        // The XML is parsed to get the note number and the recipient's address. The recipient is
        // optional: without one the address passed on is an empty string, and the number is still
        // used.
        const nfe::NotaLida nota = nfe::Leitor::le(xml);
        TelasEmail::enviarEmail(m->conexao(), m->dialogs(), m->contexto().NOME_PC, xml, QString::number(nota.doc.ide.nNF),
                                nota.doc.dest ? nota.doc.dest->email : QString(), m);
    };
    const auto certificado = [m] { return TelasConfiguracao::escolheCertificado(m->conexao(), m->dialogs(), m->relogio(), m); };
    menu_.registra("mnuDevolucaoNFe", [m, imprime, emitida, pdf, email, certificado] {
        // Built again at each opening, because it is moved into the screen below and must not be
        // used after that.
        ApoioDevolucao apoio;
        // The issuing hooks sit in the nested nfe member, while the reprint, mail and PDF hooks
        // sit directly on the support object; the entry note's support has them all on one level.
        apoio.nfe.certificado = certificado;
        apoio.nfe.imprimeDanfe = emitida;
        // Gives the screen a yes or no on a right, where exige takes the action to run along with
        // the question.
        apoio.nfe.temDireito = [m](const QString& direito) { return m->gerencia().temDireito(direito); };
        apoio.reimprime = imprime;
        apoio.enviaEmail = email;
        apoio.salvaPdf = pdf;
        apoio.cadastraFornecedor = [m] {
            TfrmCadastroEndereco tela(m->conexao(), m->dialogs(), Enderecos::fornecedores(), m);
            tela.abreCadastro();
            tela.exec();
        };
        apoio.escolheXmlCompra = [m] {
            // Qt returns an empty string when the file dialog is cancelled, so whoever calls this
            // hook has to take an empty path as no choice.
            return QFileDialog::getOpenFileName(m, "Ler XML da Compra", Paths::home(), "NF-e (*.xml *.XML)");
        };
        TFrmEmissaoNFeDevolucao tela(m->conexao(), m->dialogs(), m->relogio(), m->gerencia(), m->contexto().NOME_PC,
                                     std::move(apoio), m);
        tela.exec();
    });
    menu_.registra("mnuNFeEntrada", [m, imprime, emitida, pdf, email, certificado] {
        // The same helpers as for returns: issuing gets the print with the mail offer, reprinting
        // gets the print alone.
        ApoioNotaEntrada apoio;
        apoio.certificado = certificado;
        apoio.imprimeDanfe = emitida;
        apoio.reimprime = imprime;
        apoio.enviaEmail = email;
        apoio.salvaPdf = pdf;
        TFrmNotaEntrada tela(m->conexao(), m->dialogs(), m->relogio(), m->contexto().NOME_PC, std::move(apoio), m);
        tela.exec();
    });
}

void Funcionalidades::iniciaFila()
{
    // Makes a repeated call harmless: without it a second call would add another label to the
    // status bar and replace the running worker.
    if (fila_)
        return;
    // The label belongs to the status bar through its Qt parent, so it is not deleted here. It
    // stays hidden until the worker reports at least one pending document.
    auto* rotulo = new QLabel(menu_.statusBar());
    rotulo->setObjectName("lblNFCePendentes");
    rotulo->hide();
    menu_.statusBar()->addPermanentWidget(rotulo);
    // The worker receives the connection's settings and not the window's Database object, so the
    // two do not share a connection object.
    fila_ = std::make_unique<TrabalhoFila>(menu_.conexao().settings(), menu_.contexto().NOME_PC, menu_.relogio());
    // With the label as context, Qt runs this lambda in the label's thread even when the signal
    // comes from another one, and drops the connection when the label is destroyed.
    QObject::connect(fila_.get(), &TrabalhoFila::situacao, rotulo, [rotulo](int pendentes, const QStringList& avisos) {
        // The bar has room for the first warning only; the tooltip lists them all, one per line.
        // With 3 pending and the warnings A and B the text is "NFC-e pendentes: 3", three spaces
        // and A.
        rotulo->setText(QString("NFC-e pendentes: %1").arg(pendentes) + (avisos.isEmpty() ? QString() : "   " + avisos.first()));
        rotulo->setToolTip(avisos.join("\n"));
        rotulo->setStyleSheet(avisos.isEmpty() ? QString() : QStringLiteral("color: #b00000; font-weight: bold;"));
        // Visibility follows the count alone: at 0 the label is hidden whatever the warnings hold.
        rotulo->setVisible(pendentes > 0);
    });
    // Started only after the signal is connected, so that the first report is not lost.
    fila_->inicia();

    // The IBS and CBS groups: a warning when, within 30 days, the documents of this issuer must
    // carry them on a day whose rates are not in the data yet.
    const QString regime = menu_.conexao().scalar("SELECT regime_tributacao FROM tab_emitente ORDER BY codigo LIMIT 1").toString();
    // A blank regime skips the check. The query takes the issuer with the lowest codigo, so others
    // in the table do not count.
    if (!regime.trimmed().isEmpty()) {
        // "Regime Normal", with outer spaces ignored, passes 3, and any other text passes 1. An
        // empty answer means there is nothing to warn about.
        const QString aviso = nfe::Ibscbs::aviso(regime.trimmed() == "Regime Normal" ? 3 : 1, menu_.relogio().now().date());
        if (!aviso.isEmpty())
            menu_.dialogs().message(aviso, MessageIcon::Warning, "Aviso!");
    }
}

void Funcionalidades::registraBackup()
{
    TfrmMenu* m = &menu_;
    menu_.registra("mnuConfigBackup", [m] {
        TFrmConfig_Backup tela(m->conexao(), m->dialogs(), m);
        tela.exec();
    });
    // Menu "Backup | Restauração" and the button "&Backup e Restauração": the backup tool of this
    // program's folder.
    menu_.registra("mnuBackupRestauracao", [m] {
        // The launch gets the plain folder; the path with native separators is built only for the
        // error text, so that the operator sees which program was expected.
        const QString pasta = QCoreApplication::applicationDirPath();
        if (!Backup::IniciaTombra(pasta))
            m->dialogs().error("Não foi possível iniciar o programa de backup " +
                               QDir::toNativeSeparators(QDir(pasta).filePath("tombra")) + ".");
    });
}

void Funcionalidades::registraEntradasEContas()
{
    TfrmMenu* m = &menu_;
    menu_.registra("mnuEntradaEstoque", [m] {
        TfrmEntradaEstoque tela(m->conexao(), m->dialogs(), m->relogio(), m->contexto(), m);
        tela.exec();
    });
    menu_.registra("mnuContasPagar", [m] {
        TfrmContasPagar tela(m->conexao(), m->dialogs(), m->relogio(), m);
        tela.exec();
    });
    // "Contas a Receber": the receiving pages, looked at without receiving.
    menu_.registra("mnuContasReceber", [m, caixa = caixa_.get()] {
        // The screen gets two print routes: the menu's own, and the direct one that is fixed to
        // A4.
        TfrmParcelas tela(m->conexao(), m->contexto(), m->dialogs(), m->relogio(), *caixa, TfrmParcelas::Modo::Consultar, 0,
                          false, [m](const QString& t, const QString& c) { m->Imprime(t, c); }, imprimeDireto(m), m);
        tela.exec();
    });
    // "Cadastros" > "Controle de Comissões" (F7): the sellers' commission paid out.
    menu_.registra("mnuComissoes", [m] {
        // The preview output is made when the screen hands over a report, so none exists while the
        // screen is merely open.
        TfrmCadComissoes tela(m->conexao(), m->contexto(), m->dialogs(), m->relogio(),
                              [m](const Impressao::Relatorio& r) {
                                  Impressao::SaidaQt saida(m);
                                  saida.previa(r);
                              },
                              m);
        tela.exec();
    });
    // The two reports of "Vendas a Prazo", one window each, on the preview.
    const auto previa = [m](const Impressao::Relatorio& r) {
        Impressao::SaidaQt saida(m);
        saida.previa(r);
    };
    menu_.registra("mnuRelReceber", [m, previa] {
        // Static, so it lasts between calls; the QPointer turns null when the window is deleted,
        // and only then is a new one made. This needs the window to be deleted on closing: one
        // merely hidden would not reappear, because show() runs only at creation.
        static QPointer<TfrmReceberRecebidasVencidas> aberta;
        // Runs at each choice of the command, also when the window is already open, and comes
        // before the window is created.
        Upgrade::RecriaViewRecebidasReceber(m->conexao());
        if (!aberta) {
            // On the heap because it outlives this handler; the main window is its parent and
            // deletes it at the latest.
            aberta = new TfrmReceberRecebidasVencidas(m->conexao(), m->dialogs(), m->relogio(), previa, m);
            aberta->show();
        }
        aberta->raise();
        aberta->activateWindow();
    });
    menu_.registra("mnuRelFiados", [m, previa] {
        // A pointer separate from the one in the previous command, so both reports can be open at
        // once, though never two of the same kind.
        static QPointer<TFrmRelFiado> aberta;
        Upgrade::RecriaViewRecebidasReceber(m->conexao());
        if (!aberta) {
            aberta = new TFrmRelFiado(m->conexao(), m->dialogs(), m->relogio(), previa, m);
            aberta->show();
        }
        aberta->raise();
        aberta->activateWindow();
    });
}
