#include "fiscal/CertificadosTeste.h"
#include "fiscal/DocumentosTeste.h"
#include "support/ScriptedDialogs.h"
#include "support/SefazSimulador.h"
#include "support/TestEnv.h"

#include "common/Clock.h"
#include "common/Errors.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/config/Configuracao.h"
#include "fiscal/danfe/ImpressaoDanfe.h"
#include "fiscal/envio/Livro.h"
#include "fiscal/eventos/EventosFiscais.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/ChaveAcesso.h"
#include "fiscal/nfe/Eventos.h"
#include "fiscal/nfe/Leitor.h"
#include "fiscal/nfe/Preparo.h"
#include "fiscal/nfe/Regras.h"
#include "fiscal/nfe/QrCode.h"
#include "fiscal/nfe/Validador.h"
#include "fiscal/nfe/Xml.h"
#include "fiscal/sefaz/Sefaz.h"
#include "fiscal/screens/TFrmEventos.h"
#include "printing/Seletor.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>

using namespace fiscal::eventos;
using fiscal::Modelo;

namespace {

constexpr const char* IdCsc = "1";
constexpr const char* Csc = "A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6Q7R8";
const QString Justificativa = "Cliente desistiu da compra no caixa";

const certificados::Certificado& certificado()
{
    static const auto c = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
    return c;
}

QDateTime agora()
{
    const QDateTime t = QDateTime::currentDateTime().toTimeZone(QTimeZone(-3 * 3600));
    return t.addMSecs(-t.time().msec());
}

// A document authorised by the simulator, as the till keeps it.
struct Emitida {
    QString chave;
    QByteArray xml;  // nfeProc
    QDateTime dhRecbto;
    int nNF = 0;
};

// Records what is printed.
class SaidaGravada : public Impressao::Saida {
public:
    QStringList chamadas;
    QString falha;  // when set, printing fails with it
    QStringList impressoras() const override { return {"Laser"}; }
    QString impressoraPadrao() const override { return "Laser"; }
    void imprime(const Impressao::Relatorio& r, const QString& impressora) override
    {
        if (!falha.isEmpty())
            throw BalcoraError(falha);
        chamadas << QString("%1:%2").arg(impressora).arg(static_cast<int>(r.papel()));
    }
    bool imprimeComDialogo(const Impressao::Relatorio& r, const QString& impressora) override
    {
        imprime(r, impressora);
        return true;
    }
    void previa(const Impressao::Relatorio&) override { chamadas << "previa"; }
};

class EventosTest : public SharedDbTest {
protected:
    static void SetUpTestSuite()
    {
        SharedDbTest::SetUpTestSuite();
        pasta = new QTemporaryDir;
        SefazSimulador::Opcoes o;
        o.programa = BALCORA_SEFAZ_SIM;
        o.pasta = pasta->path();
        o.caClientes = CertificadosTeste::arquivos().ca;
        o.csc = QString("%1:%2").arg(IdCsc, Csc);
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
        db = shared().connect();
        for (const char* t : {"tab_config_nfe", "tab_config_nfce", "tab_emitente", "tab_num_nota_inutilizada",
                              "tab_envio_fiscal", "tab_itens_nfce", "tab_nfce"})
            db->exec(QString("DELETE FROM %1").arg(t));
        db->exec("INSERT INTO tab_emitente (nome, cnpj_cpf, nome_uf, codigo_uf) VALUES ('MERCEARIA BOA VISTA LTDA', "
                 "'12.345.678/0001-95', 'SP', 35)");
        for (const char* t : {"tab_config_nfe", "tab_config_nfce"})
            db->exec(QString("INSERT INTO %1 (ambiente, numero_homologacao, serie_homologacao, forma_impressao) "
                             "VALUES ('HOMOLOGAÇÃO', 0, 1, 'Imprimir direto na impressora')")
                         .arg(t));
        impressora = std::make_unique<danfe::ImpressoraDanfe>(*db, saida, "CAIXA1");
        ajustes.homologacao = sim->base();
        ajustes.cafile = sim->caServidor();
        ajustes.tempoConexao = 2;
        ajustes.tempoResposta = 2;
        perguntas.certificado = [] {
            return std::optional(certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA));
        };
        perguntas.escolheVenda = [this](const QList<Venda>& v) -> std::optional<qsizetype> {
            for (const Venda& x : v)
                oferecidas << descreve(x);
            return escolha;
        };
    }

    EventosFiscais eventos() { return EventosFiscais(*db, dialogs, relogio, ajustes, impressora.get()); }

    // An NFC-e (or NF-e) authorised by the simulator; `relogio` moves the authority's clock
    // (and the document's issue time with it).
    Emitida emite(int modelo, qint64 relogioSeg = 0, int tpEmis = 1)
    {
        static int numero = 800;
        nfe::Documento d = modelo == 65 ? DocumentosTeste::nfce() : DocumentosTeste::nfe55();
        d.ide.nNF = ++numero;
        d.ide.dhEmi = agora().addSecs(relogioSeg);
        d.ide.cNF.clear();
        DocumentosTeste::emissao(d, tpEmis);
        if (modelo == 55) {
            d.ide.dhSaiEnt = d.ide.dhEmi;
            d.dest->xNome = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
        } else {
            d.det[0].xProd = "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
        }
        const nfe::Assinador assinador(certificado());
        // Checked against the clock the authority is given.
        const FixedClock hora(d.ide.dhEmi);
        nfe::Regras::Parametros regras;
        regras.relogio = &hora;
        nfe::Xml::Doc x = nfe::Preparo::prepara(
            d, assinador,
            modelo == 65 ? std::optional(nfe::Preparo::Nfce{*nfe::QrCode::enderecos("SP", 2), IdCsc, Csc, &certificado()})
                         : std::nullopt,
            regras);
        const QByteArray assinado = nfe::Xml::texto(x.get());
        EXPECT_TRUE(sim->ajusta("NFeAutorizacao4", QString("relogio=%1").arg(relogioSeg)));
        const sefaz::Cliente cliente(&certificado(), sim->caServidor());
        const sefaz::Resposta r = cliente.autoriza(sim->url(sefaz::Autorizacao), assinado, 1);
        EXPECT_TRUE(sim->ajusta("NFeAutorizacao4", "relogio=0"));
        EXPECT_EQ(r.protocolo.cStat, "100") << qPrintable(r.mensagem());
        return {d.chave, sefaz::juntaProtocolo(assinado, r.protocolo.xml), r.protocolo.dhRecbto, d.ide.nNF};
    }

    // The sale row holding the document; `numero` 0: the next sale number.
    int guarda(const Emitida& e, int modelo, int numero = 0)
    {
        const QDateTime local = e.dhRecbto.toLocalTime();
        QSqlQuery q = db->exec(QString("INSERT INTO tab_nfce (numero, emissao, hora, %1, arquivo_trasmitido, XML, "
                                       "valor_total_nota, tipopedido) VALUES (:n, :e, :h, :d, :c, :x, '20.00', :t)")
                                   .arg(modelo == 65 ? "numeroNFCe" : "numeroNFe"),
                               {{":n", numero > 0 ? QVariant(numero) : QVariant()}, {":e", local.date()},
                                {":h", local.time().toString("hh:mm:ss")}, {":d", e.nNF}, {":c", e.chave}, {":x", e.xml},
                                {":t", modelo == 65 ? "NFCe" : "NFe"}});
        return q.lastInsertId().toInt();
    }

    QVariantMap linha(int numero)
    {
        QSqlQuery q = db->exec("SELECT NFecancelado, NFCecancelado, tipopedido, correcao, correcao_xml, cancelamento_xml "
                               "FROM tab_nfce WHERE numero = :n",
                               {{":n", numero}});
        QVariantMap m;
        if (q.next())
            for (const char* c : {"NFecancelado", "NFCecancelado", "tipopedido", "correcao", "correcao_xml", "cancelamento_xml"})
                m[c] = q.value(c);
        return m;
    }

    QString ultima() const { return dialogs.messages.isEmpty() ? QString() : dialogs.messages.last().text; }

    // The event file kept for the key.
    QByteArray arquivoEvento(Modelo m, const QString& tipo, const QString& chave, int seq)
    {
        QFile f(fiscal::caminhoArquivo(fiscal::le(*db, m), fiscal::Arquivo::Evento,
                                       tipo + chave + QString("%1").arg(seq, 2, 10, QChar('0')), relogio.today()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static inline QTemporaryDir* pasta = nullptr;
    static inline SefazSimulador* sim = nullptr;
    TempHome home;
    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
    FixedClock relogio{agora()};
    sefaz::Ajustes ajustes;
    SaidaGravada saida;
    std::unique_ptr<danfe::ImpressoraDanfe> impressora;
    Perguntas perguntas;
    std::optional<qsizetype> escolha;
    QStringList oferecidas;
};

}  // namespace

// The NFC-e window, date included: 30:00 is still allowed, the night's turn counts, yesterday's
// sale at the same time of day does not pass.
TEST(PrazoNFCe, ThirtyMinutesFromTheAuthorisation)
{
    const QTimeZone br(-3 * 3600);
    const auto t = [&](int dia, int h, int m, int s) { return QDateTime(QDate(2026, 12, dia), QTime(h, m, s), br); };
    const struct {
        QDateTime inicio, agora;
        bool permitido;
    } casos[] = {
        {t(15, 10, 0, 0), t(15, 10, 29, 0), true},     {t(15, 10, 0, 0), t(15, 10, 30, 0), true},
        {t(15, 10, 0, 0), t(15, 10, 30, 1), false},    {t(15, 10, 0, 0), t(15, 10, 31, 0), false},
        {t(14, 23, 50, 0), t(15, 0, 15, 0), true},     {t(14, 10, 0, 0), t(15, 10, 10, 0), false},
        {QDateTime(), t(15, 10, 0, 0), false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(dentroDoPrazoNFCe(c.inicio, c.agora), c.permitido)
            << c.inicio.toString(Qt::ISODate).toStdString() << " " << c.agora.toString(Qt::ISODate).toStdString();

    // A row without protocol: its emissao and hora.
    Venda v;
    v.emissao = QDate(2026, 12, 14);
    v.hora = "23:50:00";
    EXPECT_EQ(inicioDoPrazo(v, QDateTime()), QDateTime(QDate(2026, 12, 14), QTime(23, 50)));
    EXPECT_EQ(inicioDoPrazo(v, t(15, 9, 0, 0)), t(15, 9, 0, 0));

    const QDateTime quando = t(5, 9, 7, 33);
    EXPECT_EQ(loteCancelamento(quando), 1005122633LL);
    EXPECT_EQ(loteCorrecao(quando), 2612050907LL);
}

// Minute 29 goes through and is kept with the sale; minute 31 is refused before anything is
// sent; across midnight passes; the sale of the day before at the same time does not.
TEST_F(EventosTest, NfceCancelledWithinThirtyMinutesOfItsAuthorisation)
{
    const QDateTime meiaNoite = QDateTime(agora().date().addDays(1), QTime(0, 0), QTimeZone(-3 * 3600));
    const struct {
        const char* caso;
        qint64 autorizadaHa;  // the authority's clock at the issue, relative to now (seconds)
        qint64 depois;        // the till's clock at the cancellation, after the authorisation
        bool cancela;
    } casos[] = {
        {"minute 31", 0, 31 * 60, false},
        {"minute 29", 0, 29 * 60, true},
        {"23:50 to 00:15", agora().secsTo(meiaNoite.addSecs(-10 * 60)), 25 * 60, true},
        {"yesterday 10:00, today 10:10", agora().secsTo(QDateTime(agora().date().addDays(-1), QTime(10, 0), QTimeZone(-3 * 3600))),
         24 * 3600 + 10 * 60, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const Emitida e = emite(65, c.autorizadaHa);
        const int venda = guarda(e, 65);
        relogio.set(e.dhRecbto.addSecs(c.depois));
        // The authority judges by its own clock, moved as far as the till's.
        ASSERT_TRUE(sim->ajusta("NFeRecepcaoEvento4", QString("relogio=%1").arg(agora().secsTo(relogio.now()))));
        const QByteArray antes = sim->pedidos();
        const Desfecho d = eventos().CancelarNFCe(Justificativa, QString::number(e.nNF), perguntas);
        EXPECT_EQ(d.feito, c.cancela);
        const QVariantMap l = linha(venda);
        if (c.cancela) {
            EXPECT_EQ(ultima(), QString("A NFC-e Nº %1 foi cancelada com sucesso").arg(e.nNF));
            EXPECT_EQ(l["NFCecancelado"].toInt(), 1);
            EXPECT_EQ(l["tipopedido"].toString(), "NFCe cancelado");
            const nfe::EventoLido ev = nfe::Leitor::leEvento(l["cancelamento_xml"].toByteArray());
            EXPECT_EQ(ev.cStat, "135");
            EXPECT_EQ(ev.chNFe, e.chave);
            EXPECT_EQ(ev.cOrgao, 35);
            EXPECT_EQ(ev.nSeqEvento, 1);
            EXPECT_EQ(ev.xJust, Justificativa);
            EXPECT_EQ(arquivoEvento(Modelo::NFCe, "110111", e.chave, 1), l["cancelamento_xml"].toByteArray());
            EXPECT_EQ(saida.chamadas, QStringList());  // nothing printed
            // A second time: already cancelled.
            eventos().CancelarNFCe(Justificativa, QString::number(e.nNF), perguntas);
            EXPECT_EQ(ultima(), "Esta NFC-e já foi cancelada");
        } else {
            EXPECT_EQ(ultima(), "Não é possivel fazer o cancelamento, pois o prazo de 30 minutos já se passaram");
            EXPECT_EQ(sim->pedidos(), antes);
            EXPECT_TRUE(l["NFCecancelado"].isNull());
            EXPECT_TRUE(l["cancelamento_xml"].isNull());
            EXPECT_EQ(l["tipopedido"].toString(), "NFCe");
        }
    }
}

// The authority's refusal (its clock past the window: 501) is shown and the row stays as it was.
TEST_F(EventosTest, RefusedCancellationLeavesTheRowUnchanged)
{
    const Emitida e = emite(65);
    const int venda = guarda(e, 65);
    const QVariantMap antes = linha(venda);
    relogio.set(e.dhRecbto.addSecs(60));
    ASSERT_TRUE(sim->ajusta("NFeRecepcaoEvento4", "relogio=3600"));
    const Desfecho d = eventos().CancelarNFCe(Justificativa, QString::number(e.nNF), perguntas);
    EXPECT_FALSE(d.feito);
    EXPECT_EQ(ultima(), "Erro: 501 - Rejeição: Prazo de Cancelamento Superior ao Previsto na Legislação");
    EXPECT_EQ(linha(venda), antes);
    EXPECT_TRUE(arquivoEvento(Modelo::NFCe, "110111", e.chave, 1).isEmpty());
}

// One typed number, two sales: the sale number of one and the NFC-e number of another. The
// operator picks; a sale of that number without an NFC-e does not count; an offline NFC-e not
// yet authorised is refused.
TEST_F(EventosTest, AmbiguousNumberPickedByTheOperator)
{
    const Emitida a = emite(65), b = emite(65);
    guarda(a, 65, 9000);
    const int vendaB = guarda({b.chave, b.xml, b.dhRecbto, 9000}, 65, 9001);
    db->exec("INSERT INTO tab_nfce (numero, emissao, hora) VALUES (9000000, CURDATE(), '10:00:00')");
    relogio.set(b.dhRecbto.addSecs(60));

    escolha.reset();
    EXPECT_FALSE(eventos().CancelarNFCe(Justificativa, "9000", perguntas).feito);
    ASSERT_EQ(oferecidas.size(), 2);
    EXPECT_TRUE(oferecidas[0].startsWith(QString("Venda 9000 - NFC-e %1 - ").arg(a.nNF))) << qPrintable(oferecidas[0]);
    EXPECT_TRUE(oferecidas[1].startsWith("Venda 9001 - NFC-e 9000 - ")) << qPrintable(oferecidas[1]);
    EXPECT_TRUE(oferecidas[1].endsWith("R$ 20,00")) << qPrintable(oferecidas[1]);
    EXPECT_TRUE(dialogs.messages.isEmpty());  // cancelled: nothing said, nothing done

    escolha = 1;
    EXPECT_TRUE(eventos().CancelarNFCe(Justificativa, "9000", perguntas).feito);
    EXPECT_EQ(linha(vendaB)["NFCecancelado"].toInt(), 1);
    EXPECT_TRUE(linha(9000)["NFCecancelado"].isNull());

    oferecidas.clear();
    eventos().CancelarNFCe(Justificativa, "9000000", perguntas);
    EXPECT_EQ(ultima(), "Nota não encontrada");
    EXPECT_TRUE(oferecidas.isEmpty());

    // Offline, signed, no protocol yet.
    QByteArray semProtocolo = a.xml;
    semProtocolo = semProtocolo.left(semProtocolo.indexOf("<protNFe")) + "</nfeProc>";
    semProtocolo.replace("<tpEmis>1</tpEmis>", "<tpEmis>9</tpEmis>");
    db->exec("UPDATE tab_nfce SET XML = :x WHERE numero = 9000", {{":x", semProtocolo}});
    const QByteArray antes = sim->pedidos();
    eventos().CancelarNFCe(Justificativa, QString::number(a.nNF), perguntas);
    EXPECT_TRUE(ultima().contains("emitida em contingência e ainda não foi autorizada")) << qPrintable(ultima());
    EXPECT_EQ(sim->pedidos(), antes);
}

// The NF-e cancellation keeps the procEventoNFe with the sale and in the XML folder, sets the
// flag and tipopedido, and prints the event.
TEST_F(EventosTest, NfeCancellationStoredAndPrinted)
{
    const Emitida e = emite(55);
    const int venda = guarda(e, 55);
    relogio.set(agora());
    EXPECT_TRUE(eventos().CancelarNFe(Justificativa, QString::number(e.nNF), perguntas).feito);
    EXPECT_EQ(ultima(), QString("A NFe Nº %1 foi cancelada com sucesso").arg(e.nNF));
    const QVariantMap l = linha(venda);
    EXPECT_EQ(l["NFecancelado"].toInt(), 1);
    EXPECT_EQ(l["tipopedido"].toString(), "NFe cancelada");
    const QByteArray proc = l["cancelamento_xml"].toByteArray();
    EXPECT_TRUE(proc.contains("<procEventoNFe")) << proc.constData();
    EXPECT_EQ(nfe::Leitor::leEvento(proc).tpEvento, "110111");
    EXPECT_EQ(arquivoEvento(Modelo::NFe, "110111", e.chave, 1), proc);
    EXPECT_EQ(saida.chamadas, QStringList{"Laser:0"});  // the event on A4
    EXPECT_TRUE(QJsonDocument::fromJson(sim->estado()).toJson().contains(e.chave.toUtf8()));

    eventos().CancelarNFe(Justificativa, QString::number(e.nNF), perguntas);
    EXPECT_EQ(ultima(), "Esta NFe já foi cancelada");
}

// Letters 1 and 2 numbered by `correcao`; an answer lost after the authority registered letter
// 3 (counter and stored XML behind) is recovered from the registered event on the duplicate
// refusal; a cancelled NF-e is refused.
TEST_F(EventosTest, CorrectionLettersInSequence)
{
    const Emitida e = emite(55);
    const int venda = guarda(e, 55);
    const QString n = QString::number(e.nNF);
    for (int seq = 1; seq <= 2; ++seq) {
        SCOPED_TRACE(seq);
        const QString texto = QString("Endereco de entrega correto: Rua das Flores, %1").arg(seq * 100);
        EXPECT_TRUE(eventos().CorrigirNFe(texto, n, perguntas).feito);
        EXPECT_EQ(ultima(), QString("A NFe Nº %1 foi corrigida com sucesso").arg(e.nNF));
        const QVariantMap l = linha(venda);
        EXPECT_EQ(l["correcao"].toInt(), seq);
        const nfe::EventoLido ev = nfe::Leitor::leEvento(l["correcao_xml"].toByteArray());
        EXPECT_EQ(ev.nSeqEvento, seq);
        EXPECT_EQ(ev.xCorrecao, texto);
        EXPECT_EQ(arquivoEvento(Modelo::NFe, "110110", e.chave, seq), l["correcao_xml"].toByteArray());
    }
    EXPECT_EQ(saida.chamadas.size(), 2);

    // Letter 3 registered, its answer lost on the way back: nothing stored, the counter back at 2.
    ASSERT_TRUE(sim->ajusta("NFeRecepcaoEvento4", "queda=depois"));
    ASSERT_TRUE(sim->ajusta("NFeConsultaProtocolo4", "http=503"));
    EXPECT_FALSE(eventos().CorrigirNFe("Endereco de entrega: Rua Tres, 300", n, perguntas).feito);
    EXPECT_EQ(linha(venda)["correcao"].toInt(), 2);
    ASSERT_TRUE(sim->normal());
    // Sent again as 3: the duplicate fetches the registered letter.
    EXPECT_TRUE(eventos().CorrigirNFe("Endereco de entrega: Rua Tres, 300", n, perguntas).feito);
    const QVariantMap l = linha(venda);
    EXPECT_EQ(l["correcao"].toInt(), 3);
    EXPECT_EQ(nfe::Leitor::leEvento(l["correcao_xml"].toByteArray()).nSeqEvento, 3);

    // At most 20 letters: the 21st is refused unsent.
    db->exec("UPDATE tab_nfce SET correcao = 20 WHERE numero = :n", {{":n", venda}});
    QByteArray antes = sim->pedidos();
    EXPECT_FALSE(eventos().CorrigirNFe("Endereco de entrega: Rua Vinte, 21", n, perguntas).feito);
    EXPECT_EQ(ultima(), QString("A NFe Nº %1 já tem 20 cartas de correção, o máximo permitido").arg(e.nNF));
    EXPECT_EQ(sim->pedidos(), antes);
    EXPECT_EQ(linha(venda)["correcao"].toInt(), 20);
    db->exec("UPDATE tab_nfce SET correcao = 3 WHERE numero = :n", {{":n", venda}});

    EXPECT_TRUE(eventos().CancelarNFe(Justificativa, n, perguntas).feito);
    antes = sim->pedidos();
    eventos().CorrigirNFe("Endereco de entrega: Rua Quatro, 400", n, perguntas);
    EXPECT_EQ(ultima(), "Esta NFe esta cancelada, não é possível fazer correção");
    EXPECT_EQ(sim->pedidos(), antes);
    EXPECT_EQ(linha(venda)["correcao"].toInt(), 3);
}

// A cancellation whose answer was lost: the protocol query finds it (101 with its event) and it
// is stored without sending again.
TEST_F(EventosTest, LostCancellationAnswerFoundByTheQuery)
{
    const Emitida e = emite(55);
    const int venda = guarda(e, 55);
    ASSERT_TRUE(sim->ajusta("NFeRecepcaoEvento4", "queda=depois"));
    const QByteArray antes = sim->pedidos();
    EXPECT_TRUE(eventos().CancelarNFe(Justificativa, QString::number(e.nNF), perguntas).feito);
    EXPECT_EQ(sim->pedidos().mid(antes.size()), "pedido NFeRecepcaoEvento4\npedido NFeConsultaProtocolo4\n");
    EXPECT_EQ(linha(venda)["NFecancelado"].toInt(), 1);
    EXPECT_EQ(nfe::Leitor::leEvento(linha(venda)["cancelamento_xml"].toByteArray()).cStat, "135");
}

// "Inutilizar NFe" sends model 55 and "Inutilizar NFC-e" 65; each kept in
// tab_num_nota_inutilizada, the ledger and the XML folder. A number used at the authority (241)
// stores nothing and shows the reason; a range holding a pending number is refused unsent.
TEST_F(EventosTest, DisablingByModel)
{
    const int ano = agora().date().year();
    for (Modelo m : {Modelo::NFe, Modelo::NFCe}) {
        const int mod = static_cast<int>(m);
        SCOPED_TRACE(mod);
        const int ini = mod * 1000 + 10;
        EXPECT_TRUE(eventos().Inutilizar(m, "Numeracao pulada por falha do sistema", QString::number(ano), "1",
                                         QString::number(ini), QString::number(ini + 2), perguntas)
                        .feito);
        EXPECT_EQ(ultima(), "Inutilização feita com sucesso");
        QSqlQuery q = db->exec("SELECT ano, serie, numero_inicial, numero_final, justificativa, data, nfe, nfce "
                               "FROM tab_num_nota_inutilizada WHERE numero_inicial = :i",
                               {{":i", QString::number(ini)}});
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QString::number(ano));
        EXPECT_EQ(q.value(1).toString(), "1");
        EXPECT_EQ(q.value(3).toString(), QString::number(ini + 2));
        EXPECT_EQ(q.value(4).toString(), "Numeracao pulada por falha do sistema");
        EXPECT_EQ(q.value(5).toDate(), relogio.today());
        EXPECT_EQ(q.value(6).toInt(), m == Modelo::NFe ? 1 : 0);
        EXPECT_EQ(q.value(7).toInt(), m == Modelo::NFCe ? 1 : 0);
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_envio_fiscal WHERE modelo = :m AND situacao = 'inutilizado'",
                             {{":m", mod}})
                      .toInt(),
                  3);
        bool noSimulador = false;
        for (const QJsonValue v : QJsonDocument::fromJson(sim->estado())["inutilizacoes"].toArray())
            noSimulador = noSimulador || (v["mod"].toInt() == mod && v["nNFIni"].toInt() == ini);
        EXPECT_TRUE(noSimulador);
        const QString id = "35" + QString::number(ano % 100) + CertificadosTeste::CNPJ + QString::number(mod) + "001" +
                           QString("%1%2").arg(ini, 9, 10, QChar('0')).arg(ini + 2, 9, 10, QChar('0'));
        EXPECT_TRUE(QFile::exists(fiscal::caminhoArquivo(fiscal::le(*db, m), fiscal::Arquivo::Inutilizacao, id, relogio.today())));
    }

    // A number the authority holds as used.
    const Emitida e = emite(65);
    const int linhas = db->scalar("SELECT COUNT(*) FROM tab_num_nota_inutilizada").toInt();
    EXPECT_FALSE(eventos().Inutilizar(Modelo::NFCe, "Numeracao pulada por falha do sistema", "26", "1",
                                      QString::number(e.nNF), QString::number(e.nNF), perguntas)
                     .feito);
    EXPECT_EQ(ultima(), "Todos os campos são de preenchimento obrigatório\n241 - Rejeição: Um número da faixa já foi utilizado");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_num_nota_inutilizada").toInt(), linhas);

    // A number of the range issued offline and still waiting: refused before sending.
    const fiscal::livro::Reserva r = fiscal::livro::reserva(*db, 65, 2, 1, 0);
    fiscal::livro::registra(*db, r.id, fiscal::livro::Situacao::Contingencia);
    const QByteArray antes = sim->pedidos();
    EXPECT_FALSE(eventos().Inutilizar(Modelo::NFCe, "Numeracao pulada por falha do sistema", "26", "1",
                                      QString::number(r.numero), QString::number(r.numero + 5), perguntas)
                     .feito);
    EXPECT_TRUE(ultima().contains("pendente de envio")) << qPrintable(ultima());
    EXPECT_EQ(sim->pedidos(), antes);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_num_nota_inutilizada").toInt(), linhas);
}

// The gaps the NFC-e form proposes: refused numbers of the series and environment in force.
TEST_F(EventosTest, GapsProposedFromTheLedger)
{
    for (int k = 0; k < 5; ++k) {
        const fiscal::livro::Reserva r = fiscal::livro::reserva(*db, 65, 2, 1, 0);
        fiscal::livro::registra(*db, r.id, k == 2 ? fiscal::livro::Situacao::Autorizado : fiscal::livro::Situacao::Rejeitado);
    }
    const QList<fiscal::livro::Faixa> f = eventos().lacunas(Modelo::NFCe);
    ASSERT_EQ(f.size(), 2);
    EXPECT_EQ(f[0].inicial, 1);
    EXPECT_EQ(f[0].final, 2);
    EXPECT_EQ(f[1].inicial, 4);
    EXPECT_EQ(f[1].final, 5);
    EXPECT_TRUE(eventos().lacunas(Modelo::NFe).isEmpty());
}

// What was typed is refused with its field named, nothing sent, nothing stored.
TEST_F(EventosTest, BadInputRefusedBeforeSending)
{
    const Emitida e = emite(55);
    guarda(e, 55);
    const QString n = QString::number(e.nNF);
    const QString j15 = "Quinze letras 1", j14 = "Quatorze letra";
    using Op = std::function<Desfecho(EventosFiscais&)>;
    const struct {
        const char* caso;
        Op op;
        const char* mensagem;
        Campo foco;
    } casos[] = {
        {"short justification", [&](EventosFiscais& ev) { return ev.CancelarNFe(j14, n, perguntas); },
         "A Justificativa não pode ter menos que 15 letras", Campo::Texto},
        {"no number", [&](EventosFiscais& ev) { return ev.CancelarNFe(j15, " ", perguntas); },
         "Digite o numero da NFe que deseja cancelar", Campo::Numero},
        {"no justification", [&](EventosFiscais& ev) { return ev.CancelarNFe("  ", n, perguntas); },
         "Informe a justificativa de cancelamento da NFe", Campo::Texto},
        {"long justification", [&](EventosFiscais& ev) { return ev.CancelarNFe(QString(256, 'a'), n, perguntas); },
         "A Justificativa não pode ter mais que 255 letras", Campo::Texto},
        {"number with letters", [&](EventosFiscais& ev) { return ev.CancelarNFe(j15, "12a", perguntas); },
         "O Nº Nota deve ser um número de 1 a 999999999", Campo::Numero},
        {"unknown NF-e", [&](EventosFiscais& ev) { return ev.CancelarNFe(j15, "999999", perguntas); }, "Nota não encontrada",
         Campo::Numero},
        {"NFC-e without number", [&](EventosFiscais& ev) { return ev.CancelarNFCe(j15, "", perguntas); },
         "Digite o numero da NFCe que deseja cancelar", Campo::Numero},
        {"NFC-e without justification", [&](EventosFiscais& ev) { return ev.CancelarNFCe("", "5", perguntas); },
         "Informe a justificativa de cancelamento da NFCe", Campo::Texto},
        {"NFC-e number zero", [&](EventosFiscais& ev) { return ev.CancelarNFCe(j15, "0", perguntas); },
         "O Nº Nota ou Venda deve ser um número de 1 a 999999999", Campo::Numero},
        {"correction without number", [&](EventosFiscais& ev) { return ev.CorrigirNFe(j15, "", perguntas); },
         "Digite o numero da NFe que deseja corrigir", Campo::Numero},
        {"no correction", [&](EventosFiscais& ev) { return ev.CorrigirNFe("", n, perguntas); }, "Informe a correção da NFe",
         Campo::Texto},
        {"short correction", [&](EventosFiscais& ev) { return ev.CorrigirNFe(j14, n, perguntas); },
         "A Correção não pode ter menos que 15 letras", Campo::Texto},
        {"long correction", [&](EventosFiscais& ev) { return ev.CorrigirNFe(QString(1001, 'a'), n, perguntas); },
         "A Correção não pode ter mais que 1000 letras", Campo::Texto},
        {"disabling without justification",
         [&](EventosFiscais& ev) { return ev.Inutilizar(Modelo::NFCe, "", "26", "1", "5", "6", perguntas); },
         "Informe a justificativa de inutilização", Campo::Texto},
        {"disabling without last",
         [&](EventosFiscais& ev) { return ev.Inutilizar(Modelo::NFCe, j15, "26", "1", "5", "", perguntas); },
         "Todos os campos são de preenchimento obrigatório", Campo::Final},
        {"year of three digits",
         [&](EventosFiscais& ev) { return ev.Inutilizar(Modelo::NFCe, j15, "026", "1", "5", "6", perguntas); },
         "O Ano deve ter 2 ou 4 dígitos", Campo::Ano},
        {"series 1000",
         [&](EventosFiscais& ev) { return ev.Inutilizar(Modelo::NFCe, j15, "2026", "1000", "5", "6", perguntas); },
         "A Série deve ser um número de 0 a 999", Campo::Serie},
        {"first zero", [&](EventosFiscais& ev) { return ev.Inutilizar(Modelo::NFe, j15, "26", "0", "0", "6", perguntas); },
         "O Nº Inicial deve ser um número de 1 a 999999999", Campo::Inicial},
        {"last too large",
         [&](EventosFiscais& ev) { return ev.Inutilizar(Modelo::NFe, j15, "26", "0", "5", "1000000000", perguntas); },
         "O Nº Final deve ser um número de 1 a 999999999", Campo::Final},
        {"first after last", [&](EventosFiscais& ev) { return ev.Inutilizar(Modelo::NFe, j15, "26", "1", "9", "8", perguntas); },
         "O Nº Inicial não pode ser maior que o Nº Final", Campo::Inicial},
        {"disabling justification short",
         [&](EventosFiscais& ev) { return ev.Inutilizar(Modelo::NFe, j14, "26", "1", "8", "9", perguntas); },
         "A Justificativa não pode ter menos que 15 letras", Campo::Texto},
        {"reprint without number", [&](EventosFiscais& ev) { return ev.Imprimir(Modelo::NFCe, "", perguntas); },
         "Digite o numero da NFCe que deseja imprimir", Campo::Numero},
        {"reprint NF-e without number", [&](EventosFiscais& ev) { return ev.Imprimir(Modelo::NFe, "", perguntas); },
         "Digite o numero da NFe que deseja imprimir", Campo::Numero},
    };
    const QByteArray pedidos = sim->pedidos();
    auto ev = eventos();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        dialogs.messages.clear();
        const Desfecho d = c.op(ev);
        EXPECT_FALSE(d.feito);
        EXPECT_EQ(dialogs.messageTexts(), QStringList{QString::fromUtf8(c.mensagem)});
        EXPECT_EQ(d.foco, c.foco);
    }
    EXPECT_EQ(sim->pedidos(), pedidos);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_num_nota_inutilizada").toInt(), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_nfce WHERE correcao IS NOT NULL OR cancelamento_xml IS NOT NULL").toInt(), 0);
    EXPECT_EQ(saida.chamadas, QStringList());
}

// Reprints come from the stored XML: the NF-e on A4, the NFC-e on this till's roll.
TEST_F(EventosTest, ReprintFromTheStoredXml)
{
    const Emitida nfe = emite(55), nfce = emite(65);
    guarda(nfe, 55);
    const int venda = guarda(nfce, 65);
    db->exec("INSERT INTO tab_tipo_impressao (nome_pc, impressao_58, impressao_80, impressao_A4) VALUES ('CAIXA1', '58mm', '', '')");
    EXPECT_TRUE(eventos().Imprimir(Modelo::NFe, QString::number(nfe.nNF), perguntas).feito);
    EXPECT_TRUE(eventos().Imprimir(Modelo::NFCe, QString::number(venda), perguntas).feito);
    EXPECT_TRUE(eventos().Imprimir(Modelo::NFCe, QString::number(nfce.nNF), perguntas).feito);
    EXPECT_EQ(saida.chamadas, (QStringList{"Laser:0", "Laser:2", "Laser:2"}));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    const Desfecho d = eventos().Imprimir(Modelo::NFe, "424242", perguntas);
    EXPECT_EQ(ultima(), "Nota não encontrada");
    EXPECT_TRUE(d.limpa);
    EXPECT_EQ(saida.chamadas.size(), 3);
}

// Each disabling form sends its own model: the fields typed, "&Inutilizar (ALT + I)" pressed,
// the range registered at the authority under model 55 or 65, the fields emptied.
TEST_F(EventosTest, DisablingFormsSendTheirModel)
{
    auto ev = eventos();
    TFrmInutilizarNFe nfe(ev, perguntas, dialogs, relogio.today());
    TFrmInutilizaNFCe nfce(ev, perguntas, dialogs, relogio.today());
    const struct {
        QDialog* tela;
        int mod, inicial;
    } casos[] = {{&nfe, 55, 77001}, {&nfce, 65, 77001}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.mod);
        c.tela->findChild<QPlainTextEdit*>("memoJustificativa")->setPlainText("Numeracao pulada por falha do sistema");
        c.tela->findChild<QLineEdit*>("txtAno")->setText(QString::number(relogio.today().year()));
        c.tela->findChild<QLineEdit*>("txtSerie")->setText("1");
        c.tela->findChild<QLineEdit*>("txtInicial")->setText(QString::number(c.inicial));
        c.tela->findChild<QLineEdit*>("txtFinal")->setText(QString::number(c.inicial));
        c.tela->findChild<QPushButton*>("btnInutilizar")->click();
        EXPECT_EQ(ultima(), "Inutilização feita com sucesso");
        EXPECT_TRUE(c.tela->findChild<QLineEdit*>("txtInicial")->text().isEmpty());
        int registradas = 0;
        for (const QJsonValue v : QJsonDocument::fromJson(sim->estado())["inutilizacoes"].toArray())
            registradas += v["mod"].toInt() == c.mod && v["nNFIni"].toInt() == c.inicial;
        EXPECT_EQ(registradas, 1);
    }
}

// A printer that fails after the cancellation: the event stays registered and stored, and the
// operator is told it was not printed.
TEST_F(EventosTest, PrinterFailureAfterCancellationKeepsTheEvent)
{
    const Emitida e = emite(55);
    const int venda = guarda(e, 55);
    saida.falha = "impressora \"Laser\": sem papel";
    EXPECT_TRUE(eventos().CancelarNFe(Justificativa, QString::number(e.nNF), perguntas).feito);
    ASSERT_GE(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[dialogs.messages.size() - 2].text, QString("A NFe Nº %1 foi cancelada com sucesso").arg(e.nNF));
    EXPECT_TRUE(ultima().startsWith("O evento foi registrado e guardado, mas não foi impresso: ")) << qPrintable(ultima());
    EXPECT_TRUE(ultima().contains("sem papel"));
    EXPECT_EQ(linha(venda)["NFecancelado"].toInt(), 1);
}

// Cancellation by substitution (110112) as the authority judges it: an NFC-e authorised normally,
// referring to the NFC-e issued offline for the same sale, within 168 hours; and what the builder
// refuses before anything is signed.
TEST_F(EventosTest, CancellationBySubstitution)
{
    const Emitida normal = emite(65), offline = emite(65, 0, 9), outraNormal = emite(65), nfe55 = emite(55);
    const auto protocolo = [](const Emitida& e) { return nfe::Leitor::le(e.xml).nProt; };
    QString inexistente = offline.chave.left(43);
    inexistente[30] = inexistente[30] == '9' ? '8' : '9';  // another number
    inexistente += QString::number(nfe::ChaveAcesso::digito(inexistente));
    const nfe::Assinador assinador(certificado());
    const auto evento = [&](const Emitida& e, const QString& nProt, const QString& ref) {
        nfe::Eventos::Evento ev;
        ev.cOrgao = 35;
        ev.CNPJ = e.chave.mid(6, 14);
        ev.chNFe = e.chave;
        ev.dhEvento = agora();
        return nfe::Xml::texto(nfe::Eventos::cancelamentoSubstituicao(ev, nProt, "Venda acobertada pela NFC-e em contingencia",
                                                                      ref, "Balcora", assinador)
                                   .get());
    };
    const sefaz::Cliente cliente(&certificado(), sim->caServidor());
    const auto envia = [&](const QByteArray& xml, qint64 relogioSeg = 0) {
        EXPECT_TRUE(sim->ajusta("NFeRecepcaoEvento4", QString("relogio=%1").arg(relogioSeg)));
        const sefaz::Resposta r = cliente.evento(sim->url(sefaz::RecepcaoEvento), xml, 1);
        EXPECT_TRUE(sim->ajusta("NFeRecepcaoEvento4", "relogio=0"));
        EXPECT_TRUE(r.respondido()) << qPrintable(r.mensagem());
        return r.protocolo.cStat;
    };

    // Refused by the builder: an NF-e, the document itself as its substitute, another issuer.
    EXPECT_THROW(evento(nfe55, protocolo(nfe55), offline.chave), BalcoraError);
    EXPECT_THROW(evento(normal, protocolo(normal), normal.chave), BalcoraError);
    EXPECT_THROW(evento(normal, protocolo(normal), nfe55.chave), BalcoraError);

    const struct {
        const char* caso;
        QString nProt, ref;
        qint64 relogio;
        const char* cStat;
    } casos[] = {
        {"substitute not issued offline", protocolo(normal), outraNormal.chave, 0, "580"},
        {"substitute unknown to the authority", protocolo(normal), inexistente, 0, "494"},
        {"protocol of another document", protocolo(outraNormal), offline.chave, 0, "222"},
        {"after 168 hours", protocolo(normal), offline.chave, 169 * 3600, "501"},
        {"within the rules", protocolo(normal), offline.chave, 0, "135"},
        {"sent again", protocolo(normal), offline.chave, 0, "573"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        EXPECT_EQ(envia(evento(normal, c.nProt, c.ref), c.relogio), c.cStat);
    }
    const sefaz::Resposta q = cliente.consulta(sim->url(sefaz::ConsultaProtocolo), normal.chave, 2);
    EXPECT_EQ(q.cStat, "101") << qPrintable(q.mensagem());
    const auto proc = sefaz::eventoRegistrado(q.xml, "110112", 1);
    ASSERT_TRUE(proc.has_value());
    EXPECT_EQ(nfe::Validador::erros(nfe::Xml::le(*proc).get(), nfe::Validador::ProcCancSubst), QStringList());
    // The substitute stays valid.
    EXPECT_EQ(cliente.consulta(sim->url(sefaz::ConsultaProtocolo), offline.chave, 2).cStat, "100");
}

// A shop certificate issued by an intermediate authority: the authority's server trusts only the
// root, so the client sends the intermediate of the .pfx in the handshake.
TEST_F(EventosTest, CertificateUnderAnIntermediateAuthorityIsAccepted)
{
    const auto cert = certificados::Certificado::abre(CertificadosTeste::arquivos().pfxIntermediaria, CertificadosTeste::SENHA);
    ASSERT_EQ(cert.cadeia().size(), 1);
    const sefaz::Cliente cliente(&cert, sim->caServidor());
    const sefaz::Resposta r = cliente.status(sim->url(sefaz::StatusServico), 35, 2);
    EXPECT_EQ(r.cStat, "107") << qPrintable(r.mensagem());
}
