#include "common/Clock.h"
#include "common/IniFile.h"
#include "common/IniFiles.h"
#include "common/Secrets.h"
#include "common/screens/QtDialogs.h"
#include "fiscal/DocumentosTeste.h"
#include "fiscal/nfe/Escritor.h"
#include "fiscal/nfe/Xml.h"
#include "mail/AjustesEmail.h"
#include "mail/ArquivoMes.h"
#include "mail/ContaEmail.h"
#include "mail/EmailNFe.h"
#include "mail/EmailOrcamento.h"
#include "mail/EnvioXML.h"
#include "mail/MailSender.h"
#include "mail/Zip.h"
#include "mail/screens/TFrmEmail.h"
#include "mail/screens/TFrmEnviarXML.h"
#include "support/ScriptedDialogs.h"
#include "support/SmtpServer.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <QUrl>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

const char* kEmitente = "MERCADINHO BOM PREÇO";
const char* kConta = "loja@balcora.test";
const char* kSenha = "s3gr3d0 da loja";
const char* kContador = "contador@escritorio.test";
const char* kNs = "http://www.portalfiscal.inf.br/nfe";

// ---- fixtures -----------------------------------------------------------------------------------

QString chave(int modelo, int numero)
{
    // cUF, year and month, CNPJ, model, series, number, tpEmis, cNF, check digit.
    const QString c = "352603" + QString("12345678000195") + QString::number(modelo) + "001" +
                      QString("%1").arg(numero, 9, 10, QChar('0')) + "1" + "00000010" + "7";
    return c;
}

// An authorised document as stored: nfeProc with its protocol. `recheio` makes it as big as wanted.
QByteArray nfeProc(const QString& ch, const QByteArray& recheio = {}, const char* cStat = "100")
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc xmlns=\"") + kNs +
           "\" versao=\"4.00\"><NFe><infNFe Id=\"NFe" + ch.toLatin1() + "\" versao=\"4.00\"><infAdic>" + recheio +
           "</infAdic></infNFe></NFe><protNFe versao=\"4.00\"><infProt><chNFe>" + ch.toLatin1() + "</chNFe><cStat>" +
           cStat + "</cStat></infProt></protNFe></nfeProc>";
}

QByteArray procEvento(const QString& ch, const char* tpEvento, const QString& dhEvento, const char* cStat = "135")
{
    return QByteArray("<procEventoNFe xmlns=\"") + kNs + "\" versao=\"1.00\"><evento versao=\"1.00\"><infEvento Id=\"ID" +
           tpEvento + ch.toLatin1() + "01\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>12345678000195</CNPJ><chNFe>" +
           ch.toLatin1() + "</chNFe><dhEvento>" + dhEvento.toLatin1() + "</dhEvento><tpEvento>" + tpEvento +
           "</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>"
           "Cancelamento</descEvento><nProt>135260000000001</nProt><xJust>Cliente desistiu da compra</xJust></detEvento>"
           "</infEvento></evento><retEvento versao=\"1.00\"><infEvento><tpAmb>2</tpAmb><cStat>" +
           cStat + "</cStat><xMotivo>Evento registrado</xMotivo><chNFe>" + ch.toLatin1() +
           "</chNFe></infEvento></retEvento></procEventoNFe>";
}

// Text that deflate can hardly shrink: the base64 of random bytes.
QByteArray aleatorio(int bytes, quint32 semente)
{
    QRandomGenerator g(semente);
    QByteArray b(bytes * 3 / 4, '\0');
    for (auto& c : b)
        c = static_cast<char>(g.bounded(256));
    return b.toBase64();
}

void grava(const QString& caminho, const QByteArray& dados)
{
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(dados);
}

// ---- a received message, taken apart --------------------------------------------------------------

QByteArray quotedPrintable(QByteArray in)
{
    in.replace("=\r\n", "");
    QByteArray out;
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] == '=' && i + 2 < in.size()) {
            out += static_cast<char>(in.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

QString cabecalho(const QByteArray& cabecalhos, const char* nome)
{
    const auto m = QRegularExpression(QString("(?:^|\\r\\n)%1: ([^\\r\\n]*)").arg(nome)).match(QString::fromLatin1(cabecalhos));
    QString v = m.captured(1);
    const auto w = QRegularExpression("^=\\?UTF-8\\?B\\?(.*)\\?=$").match(v);
    return w.hasMatch() ? QString::fromUtf8(QByteArray::fromBase64(w.captured(1).toLatin1())) : v;
}

struct Anexo {
    QString nome;
    QString tipo;
    QByteArray dados;
};

struct Recebida {
    QString assunto, para, replyTo, tipo;
    QString texto;  // the text part (or the whole body of a single part)
    QList<Anexo> anexos;
};

Recebida desmonta(const QString& bruta)
{
    const QByteArray raw = bruta.toLatin1();
    const int fim = raw.indexOf("\r\n\r\n");
    const QByteArray cab = raw.left(fim);
    const QByteArray corpo = raw.mid(fim + 4);
    Recebida r;
    r.assunto = cabecalho(cab, "Subject");
    r.para = cabecalho(cab, "To");
    r.replyTo = cabecalho(cab, "Reply-To");
    r.tipo = cabecalho(cab, "Content-Type");
    const auto fronteira = QRegularExpression("boundary=\"([^\"]+)\"").match(r.tipo);
    if (!fronteira.hasMatch()) {
        r.texto = QString::fromLatin1(quotedPrintable(corpo));
        return r;
    }
    const QByteArray sep = "--" + fronteira.captured(1).toLatin1();
    const QList<QByteArray> pedacos = corpo.split('\n');  // joined back below; only to find the delimiters
    QList<QByteArray> partes;
    QByteArray atual;
    bool dentro = false;
    for (const QByteArray& linha : pedacos) {
        const QByteArray l = linha.endsWith('\r') ? linha.chopped(1) : linha;
        if (l == sep || l == sep + "--") {
            if (dentro)
                partes << atual;
            atual.clear();
            dentro = l == sep;
            continue;
        }
        if (dentro)
            atual += l + "\r\n";
    }
    for (const QByteArray& p : partes) {
        const int f = p.indexOf("\r\n\r\n");
        const QByteArray h = "\r\n" + p.left(f);
        const QByteArray b = p.mid(f + 4);
        const QString tipo = cabecalho(h, "Content-Type");
        const QString disp = cabecalho(h, "Content-Disposition");
        if (disp.startsWith("attachment")) {
            const QString nome = QRegularExpression("filename=\"([^\"]+)\"").match(disp).captured(1);
            r.anexos << Anexo{nome, tipo.section(';', 0, 0), QByteArray::fromBase64(b)};
        } else {
            const QByteArray t = quotedPrintable(b);
            r.texto = tipo.contains("utf-8") ? QString::fromUtf8(t).trimmed() : QString::fromLatin1(t).trimmed();
        }
    }
    return r;
}

// The entries of a zip kept in memory, by name.
QMap<QString, QByteArray> conteudoZip(const QByteArray& zip, const QString& pasta)
{
    static int n = 0;
    const QString caminho = QDir(pasta).filePath(QString("lido%1.zip").arg(++n));
    QFile f(caminho);
    f.open(QIODevice::WriteOnly);
    f.write(zip);
    f.close();
    QMap<QString, QByteArray> m;
    for (const Zip::Item& i : Zip::itens(caminho))
        m[i.nome] = Zip::le(caminho, i.nome);
    return m;
}

// Dialogs whose wait window presses "Cancelar" as soon as bytes start to go.
class DialogsQueCancelam : public ScriptedDialogs {
public:
    std::unique_ptr<WaitWindow> waitCancelavel(const QString& text) override
    {
        waits << text;
        struct Janela : WaitWindow {
            bool pediu = false;
            void progresso(qint64 feito, qint64) override { pediu = pediu || feito > 0; }
            bool cancelado() const override { return pediu; }
        };
        return std::make_unique<Janela>();
    }
};

// Dialogs that keep the address a question offered and answer with it.
class DialogsQueAceitam : public ScriptedDialogs {
public:
    QString oferecido;
    std::optional<QString> askText(const QString&, const QString&, const QString& initial) override
    {
        oferecido = initial;
        return initial;
    }
};

// ---- the suite --------------------------------------------------------------------------------------

class EnvioXmlTest : public SharedDbTest {
protected:
    static void SetUpTestSuite()
    {
        SharedDbTest::SetUpTestSuite();
        servidor = new SmtpServer(SmtpServer::Options{SmtpServer::Mode::ImplicitTls, kConta, kSenha, 32 * 1024 * 1024});
    }
    static void TearDownTestSuite()
    {
        delete servidor;
        servidor = nullptr;
        SharedDbTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        ASSERT_TRUE(servidor->started()) << servidor->error().toStdString();
        db = shared().connect();
        for (const char* t : {"tab_email", "tab_itens_orcamento", "tab_orcamento", "tab_nota_entrada", "tab_itens_nfce",
                              "tab_nfce", "tab_clientes", "tab_fornecedor", "tab_emitente"})
            db->exec(QString("DELETE FROM %1").arg(t));
        db->exec("INSERT INTO tab_emitente (nome, cnpj_cpf, telefone, Endereco, numero_emit, bairro, cep) VALUES "
                 "(:n, '12345678000195', '(11) 3333-4444', 'RUA DAS FLORES', '100', 'CENTRO', '01001-000')",
                 {{":n", QString::fromUtf8(kEmitente)}});
        usaServidor(*servidor);
    }

    // The shop's account on `s`, trusted, its port taken as TLS from the first byte when it is.
    void usaServidor(const SmtpServer& s, const QString& senha = kSenha, bool implicito = true)
    {
        db->exec("DELETE FROM tab_email");
        ASSERT_FALSE(ContaEmail::grava(*db, {"127.0.0.1", QString::number(s.port()), kConta, senha}));
        ajustes = AjustesEmail::padrao();
        ajustes.cafile = s.caFile();
        if (implicito)
            ajustes.portasSsl = {s.port()};
    }

    EnvioXML envio(Dialogs& d) { return EnvioXML(*db, d, sender, clock, ajustes); }

    void venda(const QDate& emissao, const char* coluna, int numero, const QByteArray& xml, const QString& ch,
               const QByteArray& cancelamento = {})
    {
        db->exec(QString("INSERT INTO tab_nfce (emissao, %1, arquivo_trasmitido, `XML`, cancelamento_xml) "
                         "VALUES (:e, :n, :c, :x, :k)")
                     .arg(coluna),
                 {{":e", emissao}, {":n", numero}, {":c", ch}, {":x", xml},
                  {":k", cancelamento.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(cancelamento)}});
    }

    QString pasta(const char* tipo, int ano, int mes) const
    {
        return home.file(QString("%1/%2/%3").arg(tipo).arg(ano).arg(mes, 2, 10, QChar('0')));
    }

    // The messages `s` accepted after the first `antes`.
    static QList<Recebida> novas(const SmtpServer& s, int antes)
    {
        QList<Recebida> r;
        const QStringList todas = s.messages();
        for (int i = antes; i < todas.size(); ++i)
            r << desmonta(todas[i]);
        return r;
    }

    static inline SmtpServer* servidor = nullptr;
    TempHome home;
    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
    CurlMailSender sender;
    FixedClock clock{QDateTime(QDate(2026, 4, 10), QTime(9, 0), QTimeZone(-3 * 3600))};
    AjustesEmail ajustes;
};

}  // namespace

// The folder's files, then what only the database has: each document once, named as the folder
// names it; nothing of another month, kind or state.
TEST_F(EnvioXmlTest, MonthOfOneKindGoesAsOneArchiveOfTheFolderAndWhatOnlyTheDatabaseHas)
{
    const QString k1 = chave(55, 1), k2 = chave(55, 2), k3 = chave(55, 3), k4 = chave(55, 4), k5 = chave(55, 5),
                  k6 = chave(55, 6), k7 = chave(55, 7), nfce = chave(65, 8);
    const QString mar = pasta("NFe", 2026, 3);
    grava(mar + "/" + k1 + "-nfe.xml", nfeProc(k1));
    grava(mar + "/" + k2 + "-nfe.xml", nfeProc(k2));
    grava(mar + "/110111" + k1 + "01-procEventoNFe.xml", procEvento(k1, "110111", "2026-03-05T10:00:00-03:00"));
    grava(pasta("NFe", 2026, 2) + "/" + k3 + "-nfe.xml", nfeProc(k3));
    venda(QDate(2026, 3, 2), "numeroNFe", 2, nfeProc(k2), k2);                          // in the folder too
    const QByteArray soNoBanco = nfeProc(k4, "emitida no caixa 2");
    const QByteArray cancelamento = procEvento(k4, "110111", "2026-03-31T23:10:00-03:00");
    venda(QDate(2026, 3, 20), "numeroNFe", 4, soNoBanco, k4, cancelamento);            // only in the database
    venda(QDate(2026, 3, 21), "numeroNFe", 5, nfeProc(k5, {}, "110"), k5);              // denied: not sent
    venda(QDate(2026, 4, 1), "numeroNFe", 6, nfeProc(k6), k6);                         // April
    venda(QDate(2026, 3, 22), "numeroNFCe", 8, nfeProc(nfce), nfce);                   // another kind
    // A February sale cancelled in March: the event is March's.
    venda(QDate(2026, 2, 27), "numeroNFe", 3, nfeProc(k3), k3, procEvento(k3, "110111", "2026-03-01T08:00:00-03:00"));
    const QByteArray entrada = nfeProc(k7);
    db->exec("INSERT INTO tab_nota_entrada (emissao, arquivo_trasmitido, `XML`, numeroNFe) VALUES ('2026-03-15', :c, :x, 7)",
             {{":c", k7}, {":x", entrada}});

    const QStringList esperado{"110111" + k1 + "01-procEventoNFe.xml", "110111" + k3 + "01-procEventoNFe.xml",
                               "110111" + k4 + "01-procEventoNFe.xml", k1 + "-nfe.xml", k2 + "-nfe.xml",
                               k4 + "-nfe.xml", k7 + "-nfe.xml"};

    struct Caso {
        const char* nome;
        SmtpServer::Mode modo;
    };
    for (const Caso& c : {Caso{"implicit TLS", SmtpServer::Mode::ImplicitTls}, Caso{"STARTTLS", SmtpServer::Mode::StartTls}}) {
        SmtpServer s(SmtpServer::Options{c.modo, kConta, kSenha, 32 * 1024 * 1024});
        ASSERT_TRUE(s.started()) << s.error().toStdString();
        usaServidor(s, kSenha, c.modo == SmtpServer::Mode::ImplicitTls);
        ScriptedDialogs d;
        ASSERT_TRUE(envio(d).Enviar(QString(" ") + kContador, "3", "2026", ArquivoMes::Tipo::NFe))
            << c.nome << ": " << d.messageTexts().join(" / ").toStdString();
        EXPECT_EQ(d.waits, QStringList{"Aguarde enviando as XML"}) << c.nome;
        EXPECT_EQ(d.messageTexts(), QStringList{"XML enviado com sucesso!"}) << c.nome;

        const QList<Recebida> r = novas(s, 0);
        ASSERT_EQ(r.size(), 1) << c.nome;
        EXPECT_EQ(r[0].assunto, QString("NFe 03-2026 ") + QString::fromUtf8(kEmitente)) << c.nome;
        EXPECT_EQ(r[0].para, QString("<%1>").arg(kContador)) << c.nome;
        EXPECT_EQ(r[0].texto, QString::fromUtf8("Olá segue em anexo XML das NFe referente a 03/2026")) << c.nome;
        ASSERT_EQ(r[0].anexos.size(), 1) << c.nome;
        EXPECT_EQ(r[0].anexos[0].nome, "NFe032026.zip") << c.nome;
        const auto zip = conteudoZip(r[0].anexos[0].dados, home.path());
        EXPECT_EQ(zip.keys(), esperado) << c.nome;
        EXPECT_EQ(zip.value(k4 + "-nfe.xml"), soNoBanco) << c.nome;
        EXPECT_EQ(zip.value("110111" + k4 + "01-procEventoNFe.xml"), cancelamento) << c.nome;
        EXPECT_EQ(zip.value(k7 + "-nfe.xml"), entrada) << c.nome;

        // Logged in, and the size went with MAIL FROM.
        const QStringList log = s.log();
        EXPECT_TRUE(log.contains(QString("AUTH ok %1").arg(kConta))) << c.nome << log.join(" | ").toStdString();
        EXPECT_TRUE(log.filter(QRegularExpression("^MAIL FROM:<loja@balcora.test> SIZE=\\d+$")).size() == 1)
            << c.nome << log.join(" | ").toStdString();
    }
}

// January covers December of the year before; every kind's archive inside one archive; the
// reply goes to the shop.
TEST_F(EnvioXmlTest, AutomaticSendInJanuaryTakesDecemberOfEveryKind)
{
    clock.set(QDateTime(QDate(2026, 1, 8), QTime(8, 0), QTimeZone(-3 * 3600)));
    IniFile configXml = IniFiles::configXML();
    configXml.writeString("Configuracao", "Email", kContador);
    const QString nfe = chave(55, 10), nfce1 = chave(65, 11), nfce2 = chave(65, 12);
    grava(pasta("NFe", 2025, 12) + "/" + nfe + "-nfe.xml", nfeProc(nfe));
    grava(pasta("NFCe", 2025, 12) + "/" + nfce1 + "-nfe.xml", nfeProc(nfce1));
    grava(pasta("CFe", 2025, 12) + "/AD35251212345678000195590000123450001234567890.xml", "<CFe/>");
    grava(pasta("NFCe", 2026, 1) + "/" + chave(65, 13) + "-nfe.xml", nfeProc(chave(65, 13)));  // this month: not sent
    venda(QDate(2025, 12, 31), "numeroNFCe", 12, nfeProc(nfce2), nfce2);

    const int antes = servidor->messages().size();
    dialogs.yesNo.enqueue(true);
    ASSERT_TRUE(envio(dialogs).EnviarAutomatico()) << dialogs.messageTexts().join(" / ").toStdString();
    EXPECT_EQ(dialogs.questions, QStringList{"Aviso!|Esta opção ira enviar todas as XML de Notas Fiscais e Cupons Fiscais "
                                             "do mês anterior para o contador, deseja fazer isso agora ?"});
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"XML enviado com sucesso para o contador!"});

    const QList<Recebida> r = novas(*servidor, antes);
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].assunto, QString::fromUtf8("Documentos Fiscais Mês 12 de 2025 ") + QString::fromUtf8(kEmitente));
    EXPECT_EQ(r[0].texto, QString::fromUtf8("Olá segue em anexo documentos fiscais referente a 12/2025"));
    EXPECT_EQ(r[0].replyTo, QString("<%1>").arg(kConta));
    ASSERT_EQ(r[0].anexos.size(), 1);
    EXPECT_EQ(r[0].anexos[0].nome, "DocumentosFiscais.zip");
    const auto externo = conteudoZip(r[0].anexos[0].dados, home.path());
    ASSERT_EQ(externo.keys(), (QStringList{"CFe122025.zip", "NFCe122025.zip", "NFe122025.zip"}));
    EXPECT_EQ(conteudoZip(externo["NFe122025.zip"], home.path()).keys(), QStringList{nfe + "-nfe.xml"});
    EXPECT_EQ(conteudoZip(externo["NFCe122025.zip"], home.path()).keys(),
              (QStringList{nfce1 + "-nfe.xml", nfce2 + "-nfe.xml"}));
    EXPECT_EQ(conteudoZip(externo["CFe122025.zip"], home.path()).keys(),
              QStringList{"AD35251212345678000195590000123450001234567890.xml"});
}

TEST_F(EnvioXmlTest, AutomaticSendWithNoFolderAtAllStillSendsTheEmptyArchive)
{
    IniFile configXml = IniFiles::configXML();
    configXml.writeString("Configuracao", "Email", kContador);
    const int antes = servidor->messages().size();
    dialogs.yesNo.enqueue(true);
    ASSERT_TRUE(envio(dialogs).EnviarAutomatico()) << dialogs.messageTexts().join(" / ").toStdString();
    const QList<Recebida> r = novas(*servidor, antes);
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].assunto, QString::fromUtf8("Documentos Fiscais Mês 03 de 2026 ") + QString::fromUtf8(kEmitente));
    ASSERT_EQ(r[0].anexos.size(), 1);
    EXPECT_EQ(r[0].anexos[0].nome, "DocumentosFiscais.zip");
    EXPECT_TRUE(conteudoZip(r[0].anexos[0].dados, home.path()).isEmpty());
}

namespace {

// A month of 50 NF-e of 50 KB each that deflate hardly shrinks: about 2.5 MB.
QStringList mesGrande(const QString& pastaMes)
{
    QStringList nomes;
    for (int i = 0; i < 50; ++i) {
        const QString ch = chave(55, 100 + i);
        grava(pastaMes + "/" + ch + "-nfe.xml", nfeProc(ch, aleatorio(50 * 1024, static_cast<quint32>(i))));
        nomes << ch + "-nfe.xml";
    }
    return nomes;
}

constexpr qint64 kMega = 1024 * 1024;

}  // namespace

TEST_F(EnvioXmlTest, BigMonthGoesInPartsThatEachFitTheServer)
{
    SmtpServer s(SmtpServer::Options{SmtpServer::Mode::ImplicitTls, kConta, kSenha, kMega});
    ASSERT_TRUE(s.started()) << s.error().toStdString();
    usaServidor(s);
    ajustes.limiteAnexo = 7 * kMega / 10;
    const QStringList todos = mesGrande(pasta("NFe", 2026, 3));

    ASSERT_TRUE(envio(dialogs).Enviar(kContador, "03", "2026", ArquivoMes::Tipo::NFe))
        << dialogs.messageTexts().join(" / ").toStdString();
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"XML enviado com sucesso!"});
    const QList<Recebida> r = novas(s, 0);
    ASSERT_GE(r.size(), 3);
    QStringList recebidos;
    for (int k = 0; k < r.size(); ++k) {
        EXPECT_EQ(r[k].assunto, QString("NFe 03-2026 %1 (parte %2 de %3)").arg(QString::fromUtf8(kEmitente)).arg(k + 1).arg(r.size()));
        ASSERT_EQ(r[k].anexos.size(), 1);
        EXPECT_EQ(r[k].anexos[0].nome, "NFe032026.zip");
        EXPECT_LE(r[k].anexos[0].dados.size(), ajustes.limiteAnexo);
        recebidos << conteudoZip(r[k].anexos[0].dados, home.path()).keys();
    }
    recebidos.sort();
    EXPECT_EQ(recebidos, todos);  // each once, none missing
}

// A single file bigger than what a message may carry cannot be split: said, not sent cut.
TEST(Pacote, FileAloneAboveTheLimitIsRefused)
{
    ArquivoMes::Pacote pacote(kMega / 2);
    const QList<Zip::Entrada> docs{{"pequeno.xml", {}, aleatorio(5000, 1)}, {"grande.xml", {}, aleatorio(700 * 1024, 2)}};
    try {
        pacote.monta({{"NFe032026.zip", docs}});
        FAIL() << "archived";
    } catch (const BalcoraError& e) {
        EXPECT_EQ(e.text(), "O arquivo grande.xml sozinho passa do limite de 0,5 MB por mensagem");
    }
}

// With the limit above what the server takes, the server says no before any byte of the
// message goes, and nothing is left behind.
TEST_F(EnvioXmlTest, ServerRefusingTheSizeFailsBeforeTheUploadAndLeavesNoWorkFiles)
{
    SmtpServer s(SmtpServer::Options{SmtpServer::Mode::ImplicitTls, kConta, kSenha, kMega});
    ASSERT_TRUE(s.started()) << s.error().toStdString();
    usaServidor(s);
    ajustes.limiteAnexo = 3 * kMega / 2;
    mesGrande(pasta("NFe", 2026, 3));
    QTemporaryDir temporaria;
    const QByteArray tmpAntes = qgetenv("TMPDIR");
    qputenv("TMPDIR", temporaria.path().toLocal8Bit());

    QElapsedTimer t;
    t.start();
    const bool enviado = envio(dialogs).Enviar(kContador, "03", "2026", ArquivoMes::Tipo::NFe);
    qputenv("TMPDIR", tmpAntes);
    EXPECT_FALSE(enviado);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Erro ao enviar as XML"});
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_TRUE(s.messages().isEmpty());
    const QStringList log = s.log();
    EXPECT_EQ(log.filter(QRegularExpression("^MAIL .* SIZE=\\d+$")).size(), 1) << log.join(" | ").toStdString();
    EXPECT_TRUE(log.filter("DATA").isEmpty()) << log.join(" | ").toStdString();
    EXPECT_TRUE(QDir(temporaria.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(EnvioXmlTest, CancelStopsTheSendAndNothingArrives)
{
    mesGrande(pasta("NFe", 2026, 3));
    const int antes = servidor->messages().size();
    DialogsQueCancelam d;
    EXPECT_FALSE(envio(d).Enviar(kContador, "03", "2026", ArquivoMes::Tipo::NFe));
    EXPECT_EQ(d.messageTexts(), QStringList{"Envio das XML cancelado"});
    EXPECT_EQ(servidor->messages().size(), antes);
}

TEST_F(EnvioXmlTest, ConnectionOrLoginRefusedSendsNothing)
{
    const QString ch = chave(55, 1);
    grava(pasta("NFe", 2026, 3) + "/" + ch + "-nfe.xml", nfeProc(ch));
    struct Caso {
        const char* nome;
        bool confiaNoServidor;
        const char* senha;
        const char* noLog;
    };
    const Caso casos[] = {
        {"unknown CA", false, kSenha, ""},
        {"wrong password", true, "outra senha", "AUTH fail loja@balcora.test"},
    };
    for (const Caso& c : casos) {
        usaServidor(*servidor, c.senha);
        if (!c.confiaNoServidor)
            ajustes.cafile.clear();
        const int antes = servidor->messages().size();
        const int linhas = servidor->log().size();
        ScriptedDialogs d;
        EXPECT_FALSE(envio(d).Enviar(kContador, "03", "2026", ArquivoMes::Tipo::NFe)) << c.nome;
        ASSERT_EQ(d.messages.size(), 1) << c.nome;
        EXPECT_TRUE(d.messages[0].text.startsWith(QString::fromUtf8("Erro na conexão ou autenticação: "))) << c.nome;
        EXPECT_EQ(d.messages[0].icon, MessageIcon::Warning) << c.nome;
        EXPECT_EQ(servidor->messages().size(), antes) << c.nome;
        const QStringList log = servidor->log().mid(linhas);
        EXPECT_TRUE(log.filter("MAIL").isEmpty()) << c.nome;
        if (*c.noLog) {
            EXPECT_TRUE(log.contains(c.noLog)) << c.nome << log.join(" | ").toStdString();
        }
    }
}

// A server that accepts the connection and never speaks: the send ends, it does not hang.
TEST(MailSender, StalledServerEndsTheSend)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    for (const auto modo : {SmtpAccount::Security::ImplicitTls, SmtpAccount::Security::StartTls}) {
        SmtpAccount conta;
        conta.host = "127.0.0.1";
        conta.port = ntohs(a.sin_port);
        conta.security = modo;
        conta.fromAddress = kConta;
        conta.timeoutSecs = 2;
        MailMessage m;
        m.fromAddress = kConta;
        m.to = kContador;
        m.subject = "x";
        m.textBody = "x";
        QElapsedTimer t;
        t.start();
        CurlMailSender sender;
        EXPECT_THROW(sender.send(conta, m), MailError);
        EXPECT_LT(t.elapsed(), 8000);
    }
    ::close(fd);
}

// What is typed becomes part of a path or a recipient: refused with a message, nothing sent.
TEST_F(EnvioXmlTest, BadInputIsRefusedAndNothingIsSent)
{
    const QString ch = chave(55, 1);
    grava(pasta("NFe", 2026, 3) + "/" + ch + "-nfe.xml", nfeProc(ch));
    struct Caso {
        const char* email;
        const char* mes;
        const char* ano;
        const char* mensagem;
    };
    const Caso casos[] = {
        {"", "3", "2026", "Digite o email do contador"},
        {kContador, "", "2026", "Informe mês e ano"},
        {kContador, "3", " ", "Informe mês e ano"},
        {"contador@escritorio.test, outro@x.test", "3", "2026", "Email do contador inválido: informe um só endereço, como contador@exemplo.com.br"},
        {"contador@escritorio.test\r\nBcc: x@y.z", "3", "2026", "Email do contador inválido: informe um só endereço, como contador@exemplo.com.br"},
        {kContador, "../", "2026", "Mês inválido: informe um número de 1 a 12"},
        {kContador, "13", "2026", "Mês inválido: informe um número de 1 a 12"},
        {kContador, "0", "2026", "Mês inválido: informe um número de 1 a 12"},
        {kContador, "3", "../..", "Ano inválido: informe o ano com quatro dígitos, até 2026"},
        {kContador, "3", "26", "Ano inválido: informe o ano com quatro dígitos, até 2026"},
        {kContador, "3", "2027", "Ano inválido: informe o ano com quatro dígitos, até 2026"},
        {kContador, "2", "2026", "Não há XML de NFe em 02/2026"},
    };
    const int antes = servidor->messages().size();
    for (const Caso& c : casos) {
        ScriptedDialogs d;
        EXPECT_FALSE(envio(d).Enviar(QString::fromUtf8(c.email), QString::fromUtf8(c.mes), QString::fromUtf8(c.ano),
                                     ArquivoMes::Tipo::NFe))
            << c.mes << "/" << c.ano;
        EXPECT_EQ(d.messageTexts(), QStringList{QString::fromUtf8(c.mensagem)}) << c.email << " " << c.mes << "/" << c.ano;
    }
    // No account: the message of the form, nothing sent.
    db->exec("DELETE FROM tab_email");
    ScriptedDialogs d;
    EXPECT_FALSE(envio(d).Enviar(kContador, "3", "2026", ArquivoMes::Tipo::NFe));
    EXPECT_EQ(d.messageTexts(),
              QStringList{QString::fromUtf8("Não foi preenchido os dados do email, configure seu email em Configuração > Email")});
    EXPECT_EQ(servidor->messages().size(), antes);
}

TEST_F(EnvioXmlTest, PasswordIsSealedNeverShownAndKeptWhenLeftEmpty)
{
    const QString guardada = db->scalar("SELECT senha FROM tab_email").toString();
    EXPECT_TRUE(guardada.startsWith("enc:"));
    EXPECT_FALSE(guardada.contains(kSenha));

    // The screen never fills the masked field; saving it empty keeps the password.
    {
        TFrmEmail tela(*db, dialogs, ajustes);
        auto* senha = tela.findChild<QLineEdit*>("txtSenha");
        EXPECT_TRUE(senha->text().isEmpty());
        EXPECT_EQ(senha->echoMode(), QLineEdit::Password);
        tela.findChild<QLineEdit*>("txtPorta")->setText("2525");
        tela.btnSalvarClick();
        EXPECT_EQ(dialogs.messageTexts(), QStringList{QString::fromUtf8("Configuração gravada")});
    }
    EXPECT_EQ(ContaEmail::le(*db).senha, kSenha);
    EXPECT_EQ(ContaEmail::le(*db).porta, 2525);

    // A password stored in clear by an older version still opens, and is sealed at the next save.
    db->exec("UPDATE tab_email SET senha = 'antiga em claro'");
    EXPECT_EQ(ContaEmail::le(*db).senha, "antiga em claro");
    ASSERT_FALSE(ContaEmail::grava(*db, {"smtp.gmail.com", "465", kConta, ""}));
    EXPECT_TRUE(db->scalar("SELECT senha FROM tab_email").toString().startsWith("enc:"));
    EXPECT_EQ(ContaEmail::le(*db).senha, "antiga em claro");
}

TEST_F(EnvioXmlTest, AccountRefusesBadValuesAndStoresNothing)
{
    const QVariantList antes = {db->scalar("SELECT smtp FROM tab_email"), db->scalar("SELECT senha FROM tab_email")};
    struct Caso {
        const char* smtp;
        const char* porta;
        const char* email;
        QString senha;
        const char* campo;
    };
    const Caso casos[] = {
        {"", "465", kConta, "x", "SERVIDOR SMTP"},
        {"smtp gmail.com", "465", kConta, "x", "SERVIDOR SMTP"},
        {"smtp://smtp.gmail.com", "465", kConta, "x", "SERVIDOR SMTP"},
        {"smtp.gmail.com:465", "465", kConta, "x", "SERVIDOR SMTP"},
        {"smtp.gmail.com", "0", kConta, "x", "PORTA"},
        {"smtp.gmail.com", "65536", kConta, "x", "PORTA"},
        {"smtp.gmail.com", "abc", kConta, "x", "PORTA"},
        {"smtp.gmail.com", "465", "loja", "x", "EMAIL"},
        {"smtp.gmail.com", "465", "loja@balcora.test; outro@balcora.test", "x", "EMAIL"},
        {"smtp.gmail.com", "465", kConta, QString(129, 'a'), "SENHA"},
    };
    for (const Caso& c : casos) {
        const auto recusa = ContaEmail::grava(*db, {c.smtp, c.porta, c.email, c.senha});
        ASSERT_TRUE(recusa) << c.smtp << " " << c.porta << " " << c.email;
        EXPECT_EQ(recusa->campo, c.campo) << c.smtp << " " << c.porta << " " << c.email;
        EXPECT_FALSE(recusa->texto.isEmpty());
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_email").toInt(), 1);
    EXPECT_EQ((QVariantList{db->scalar("SELECT smtp FROM tab_email"), db->scalar("SELECT senha FROM tab_email")}), antes);
    // A new account needs its password.
    db->exec("DELETE FROM tab_email");
    const auto semSenha = ContaEmail::grava(*db, {"smtp.gmail.com", "465", kConta, ""});
    ASSERT_TRUE(semSenha);
    EXPECT_EQ(semSenha->campo, "SENHA");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_email").toInt(), 0);
}

// The keyword table: each keyword tested in order, a later match overwriting an earlier one; the
// Gmail note only for Gmail. The port decides the TLS mode.
TEST_F(EnvioXmlTest, TypedAddressFillsHostAndPortByKeyword)
{
    db->exec("DELETE FROM tab_email");
    TFrmEmail tela(*db, dialogs, AjustesEmail::padrao());
    auto* obs = tela.findChild<QLabel*>("lblObs");
    EXPECT_TRUE(obs->isHidden());  // no account yet
    struct Caso {
        const char* email;
        const char* host;
        const char* porta;
        bool nota;
    };
    const Caso casos[] = {
        {"ana@gmail.com", "smtp.gmail.com", "465", true},
        {"rodrigo@gmail.com", "smtp.ig.com.br", "465", false},  // "ig" inside the name comes after "gmail"
        {"luigi@terra.com.br", "smtp.terra.com.br", "465", false},  // ... and "terra" after "ig"
        {"loja@hotmail.com", "smtp-mail.outlook.com", "587", false},
        {"loja@outlook.com", "smtp-mail.outlook.com", "587", false},
        {"loja@yahoo.com.br", "smtp.mail.yahoo.com", "465", false},
        {"loja@uol.com.br", "smtps.uol.com.br", "465", false},
        {"loja@globo.com", "smtp.globo.com", "465", false},
        {"loja@bol.com.br", "smtps.bol.com.br", "587", false},
    };
    auto* host = tela.findChild<QLineEdit*>("txtSmtp");
    auto* porta = tela.findChild<QLineEdit*>("txtPorta");
    for (const Caso& c : casos) {
        tela.txtEmailEditado(c.email);
        EXPECT_EQ(host->text(), c.host) << c.email;
        EXPECT_EQ(porta->text(), c.porta) << c.email;
        EXPECT_EQ(!obs->isHidden(), c.nota) << c.email;
    }
    // No keyword: what is there stays.
    tela.txtEmailEditado("loja@empresa.com.br");
    EXPECT_EQ(host->text(), "smtps.bol.com.br");

    struct Tls {
        const char* smtp;
        int porta;
        int usada;
        SmtpAccount::Security modo;
    };
    const Tls regras[] = {
        {"smtp.gmail.com", 465, 465, SmtpAccount::Security::ImplicitTls},
        {"smtps.bol.com.br", 587, 587, SmtpAccount::Security::StartTls},
        {"smtp.empresa.com.br", 25, 25, SmtpAccount::Security::StartTls},
        {"smtp-mail.outlook.com", 465, 587, SmtpAccount::Security::StartTls},  // the STARTTLS provider keeps 587
    };
    for (const Tls& r : regras) {
        ContaEmail c;
        c.smtp = r.smtp;
        c.porta = r.porta;
        const SmtpAccount a = c.conta(AjustesEmail::padrao());
        EXPECT_EQ(a.port, r.usada) << r.smtp;
        EXPECT_EQ(a.security, r.modo) << r.smtp;
    }
}

TEST(AjustesEmail, SettingsReplaceTheShippedDefaultsOnlyWithSensibleValues)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath("balcora.conf"));
    ini.writeString("email", "limite_anexo", "0,7");
    ini.writeString("email", "starttls", "smtp.office365.com");
    ini.writeString("email", "portas_ssl", "465, 2465");
    ini.writeString("email_provedores", "gmail", "smtp.relay.test:2465");
    ini.writeString("email_provedores", "ig", "smtp ig:70000");  // refused: the default stays
    const AjustesEmail a = AjustesEmail::le(ini);
    EXPECT_EQ(a.limiteAnexo, 7 * kMega / 10);
    EXPECT_EQ(a.hostStartTls, "smtp.office365.com");
    EXPECT_EQ(a.portasSsl, (QList<int>{465, 2465}));
    EXPECT_EQ(a.provedorDoEndereco("ana@gmail.com")->host, "smtp.relay.test");
    EXPECT_EQ(a.provedorDoEndereco("ana@gmail.com")->porta, 2465);
    EXPECT_EQ(a.provedorDoEndereco("x@ig.com.br")->host, "smtp.ig.com.br");
    EXPECT_EQ(AjustesEmail::le(IniFile(dir.filePath("nenhum.conf"))).limiteAnexo, 18 * kMega);
}

TEST_F(EnvioXmlTest, BudgetGoesAsEscapedHtml)
{
    db->exec("INSERT INTO tab_orcamento (numero, emissao, valor_total_nota, obs) VALUES "
             "(7, '2026-04-09', 1240.50, 'Entrega <sexta> & \"urgente\"'), (8, '2026-04-09', 10, NULL)");
    db->exec("INSERT INTO tab_itens_orcamento (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) "
             "VALUES (7, '789', 'Parafuso <M8>', 2.50, 96, 240.00), (7, '790', 'Furadeira Ação', 1000.50, 1, 1000.50), "
             "(8, '1', 'Item', 10, 1, 10)");
    const QString html = EmailOrcamento::corpo(*db, 7);
    for (const char* parte : {"<b>RAZÃO SOCIAL:</b></td><td>MERCADINHO BOM PREÇO", "<b>CNPJ:</b></td><td>12.345.678/0001-95",
                              "<th>Código</th><th>Descrição</th><th>Valor Un</th><th>QTD</th><th>Valor Total</th>",
                              "<td align=\"center\">Parafuso &lt;M8&gt;</td>", "<td align=\"center\">R$ 1.000,50</td>",
                              "<b>Valor Total</b></td><td align=\"center\"><b>R$ 1.240,50</b>",
                              "OBS: Entrega &lt;sexta&gt; &amp; &quot;urgente&quot;"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(parte))) << parte;
    EXPECT_FALSE(html.contains("<M8>"));
    EXPECT_FALSE(EmailOrcamento::corpo(*db, 8).contains("OBS: "));

    const int antes = servidor->messages().size();
    EmailOrcamento e(*db, dialogs, sender, ajustes);
    ASSERT_TRUE(e.Enviar(7, "cliente@loja.test")) << dialogs.messageTexts().join(" / ").toStdString();
    EXPECT_EQ(dialogs.waits, QStringList{"Aguarde enviando email..."});
    EXPECT_EQ(dialogs.messageTexts(), QStringList{QString::fromUtf8("Orçamento Nº 7 foi enviado com sucesso!")});
    const QList<Recebida> r = novas(*servidor, antes);
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].assunto, QString::fromUtf8("ORÇAMENTO Nº 7"));
    EXPECT_EQ(r[0].tipo, "text/html; charset=iso-8859-1");
    EXPECT_TRUE(r[0].texto.contains(QString::fromUtf8("Furadeira Ação")));
    EXPECT_TRUE(r[0].texto.contains("Parafuso &lt;M8&gt;"));
}

namespace {

// An NF-e of the fiscal tests, authorised as the authority answers.
QByteArray nfeAutorizada(QString* chaveGerada)
{
    nfe::Documento d = DocumentosTeste::nfe55();
    nfe::Xml::Doc x = nfe::Escritor::documento(d);
    *chaveGerada = d.chave;
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc xmlns=\"") + kNs + "\" versao=\"4.00\">" +
           nfe::Xml::texto(x.get(), false) + "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP</verAplic><chNFe>" +
           d.chave.toLatin1() +
           "</chNFe><dhRecbto>2026-12-15T10:30:05-03:00</dhRecbto><nProt>135260000099999</nProt><digVal>AAAA</digVal>"
           "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>";
}

}  // namespace

TEST_F(EnvioXmlTest, DocumentEmailCarriesTheDanfeAndTheStoredXml)
{
    QString ch;
    const QByteArray xml = nfeAutorizada(&ch);
    db->exec("INSERT INTO tab_clientes (codigo_cli, nome_cli, email) VALUES (31, 'CLIENTE', 'cliente@loja.test')");
    db->exec("INSERT INTO tab_nfce (numero, emissao, codigo_cliente, numeroNFe, arquivo_trasmitido, `XML`, natureza_operacao) "
             "VALUES (900, '2026-12-15', 31, 4521, :c, :x, 'Venda')",
             {{":c", ch}, {":x", xml}});

    const int antes = servidor->messages().size();
    DialogsQueAceitam d;
    EmailNFe email(*db, d, sender, ajustes, "CAIXA1", {});
    ASSERT_TRUE(email.EnviarEmailNFe(4521)) << d.messageTexts().join(" / ").toStdString();
    EXPECT_EQ(d.oferecido, "cliente@loja.test");
    EXPECT_EQ(d.messageTexts(), QStringList{"Email enviado com sucesso"});
    const QList<Recebida> r = novas(*servidor, antes);
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].assunto, QString::fromUtf8("NFe Nº 4521"));
    EXPECT_TRUE(r[0].texto.isEmpty());
    ASSERT_EQ(r[0].anexos.size(), 2);
    EXPECT_EQ(r[0].anexos[0].nome, ch + "-nfe.pdf");
    EXPECT_EQ(r[0].anexos[0].tipo, "application/pdf");
    EXPECT_TRUE(r[0].anexos[0].dados.startsWith("%PDF-"));
    EXPECT_EQ(r[0].anexos[1].nome, ch + "-nfe.xml");
    EXPECT_EQ(r[0].anexos[1].dados, xml);  // byte for byte as stored

    // Right after the issue: the question, then the address the document carries.
    DialogsQueAceitam depois;
    depois.yesNo.enqueue(true);
    EXPECT_TRUE(EmailNFe(*db, depois, sender, ajustes, "CAIXA1", {}).ofereceAposEmissao(xml))
        << depois.messageTexts().join(" / ").toStdString();
    EXPECT_EQ(depois.questions, QStringList{"Enviar NFE|Deseja enviar a NFE por email ?"});
    EXPECT_EQ(depois.oferecido, "compras@avenida.test");
    const QList<Recebida> aposEmissao = novas(*servidor, antes + 1);
    ASSERT_EQ(aposEmissao.size(), 1);
    EXPECT_EQ(aposEmissao[0].anexos.value(1).dados, xml);
    DialogsQueAceitam nao;
    nao.yesNo.enqueue(false);
    EXPECT_FALSE(EmailNFe(*db, nao, sender, ajustes, "CAIXA1", {}).ofereceAposEmissao(xml));
    EXPECT_EQ(servidor->messages().size(), antes + 2);

    // A return offers the supplier's address, found by the recipient's CNPJ.
    db->exec("UPDATE tab_nfce SET natureza_operacao = 'Devolução' WHERE numero = 900");
    db->exec("INSERT INTO tab_fornecedor (nome_fantazia_fornec, cnpj_fornec, email_fornec) VALUES "
             "('OUTRO', '11.111.111/0001-11', 'outro@f.test'), ('FORNECEDOR', '98.765.432/0001-98', 'vendas@fornecedor.test')");
    EXPECT_EQ(EmailNFe::enderecoSugerido(*db, 900), "vendas@fornecedor.test");

    // No account: the question, and "Configurar Email" on Yes.
    db->exec("DELETE FROM tab_email");
    ScriptedDialogs semConta;
    semConta.yesNo.enqueue(true);
    bool abriu = false;
    EmailNFe(*db, semConta, sender, ajustes, "CAIXA1", [&] { abriu = true; }).EnviarEmailNFe(4521);
    EXPECT_EQ(semConta.questions,
              QStringList{QString::fromUtf8("Aviso!|Não foi configurado os dados do email, deseja fazer essa configuração ?")});
    EXPECT_TRUE(abriu);
    EXPECT_EQ(servidor->messages().size(), antes + 2);
}

namespace {

class Navegador : public QObject {
    Q_OBJECT
public:
    QList<QUrl> abertos;
public slots:
    void abre(const QUrl& url) { abertos << url; }
};

}  // namespace

TEST_F(EnvioXmlTest, SendFormTakesTheAccountantAndOpensThisYearsFolders)
{
    IniFile configXml = IniFiles::configXML();
    configXml.writeString("Configuracao", "Email", kContador);
    QDir().mkpath(home.file("NFCe/2026"));
    Navegador navegador;
    QDesktopServices::setUrlHandler("file", &navegador, "abre");
    {
        TFrmEnviarXML tela(*db, dialogs, sender, clock, ajustes);
        tela.show();
        EXPECT_EQ(tela.findChild<QLineEdit*>("txtEmail")->text(), kContador);
        EXPECT_EQ(tela.tipoEscolhido(), ArquivoMes::Tipo::NFe);
        tela.findChild<QRadioButton*>("rbCFe")->setChecked(true);
        EXPECT_EQ(tela.tipoEscolhido(), ArquivoMes::Tipo::CFe);
        tela.abrePasta(ArquivoMes::Tipo::NFCe);
        tela.abrePasta(ArquivoMes::Tipo::CFe);  // none yet
    }
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(navegador.abertos, QList<QUrl>{QUrl::fromLocalFile(home.file("NFCe/2026"))});
    ASSERT_EQ(dialogs.messageTexts().size(), 1);
    EXPECT_TRUE(dialogs.messageTexts()[0].contains("CFe/2026"));
}

// The wait window of the XML: "Cancelar" is what the send asks before each piece goes.
TEST(QtDialogs, CancelButtonOfTheWaitWindowStopsTheWork)
{
    QtDialogs d;
    auto espera = d.waitCancelavel("Aguarde enviando as XML");
    QWidget* janela = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->objectName() == "frmAguarde" && t->isVisible())
            janela = t;
    ASSERT_TRUE(janela);
    EXPECT_TRUE(janela->isModal());
    auto* cancelar = janela->findChild<QPushButton*>("btnCancelar");
    ASSERT_TRUE(cancelar);
    EXPECT_FALSE(espera->cancelado());
    cancelar->click();
    EXPECT_TRUE(espera->cancelado());
    // The plain wait window has no such button.
    auto simples = d.wait("Aguarde...");
    for (QWidget* t : QApplication::topLevelWidgets()) {
        if (t->objectName() == "frmAguarde" && t != janela && t->isVisible()) {
            EXPECT_FALSE(t->findChild<QPushButton*>("btnCancelar"));
        }
    }
    EXPECT_FALSE(simples->cancelado());
}

#include "test_envio_xml.moc"
