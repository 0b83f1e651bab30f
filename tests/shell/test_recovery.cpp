/*
 * Follows password recovery from the request to the new login, with a real mail exchange against a
 * local SMTP server. EnviarCodigo asks for the address, mails a six-digit code and stores it in
 * another form with an expiry; RedefinirSenha takes that code with the new password. The tests
 * pick the code out of the received mail, because the database does not hold it in clear. One
 * server serves the whole recovery suite and keeps its messages, so tests compare counts with an
 * earlier value or take the last mail. The final tests use the mail sender and the message builder
 * without the database.
 */
#include "common/Clock.h"
#include "common/Secrets.h"
#include "mail/MailSender.h"
#include "session/AppContext.h"
#include "shell/Login.h"
#include "shell/RecuperacaoSenha.h"
#include "support/ScriptedDialogs.h"
#include "support/SmtpServer.h"
#include "support/TestEnv.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

QString decodeQuotedPrintable(const QString& raw)
{
    QByteArray in = raw.toLatin1();
    // Soft line breaks go first. Otherwise the "=" at the end of a line would be taken for the
    // start of a hex pair.
    in.replace("=\r\n", "").replace("=\n", "");
    QByteArray out;
    for (int i = 0; i < in.size(); ++i) {
        // The bound makes sure two characters follow. "Ol=E1" has its "=" at index 2 of 5, so E1
        // becomes one byte and i skips both digits; an "=" nearer the end is copied as it stands.
        if (in[i] == '=' && i + 2 < in.size()) {
            out += static_cast<char>(in.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += in[i];
        }
    }
    // Latin-1 matches the iso-8859-1 charset that the mails declare.
    return QString::fromLatin1(out);
}

class RecoveryTest : public SharedDbTest {
protected:
    static void SetUpTestSuite()
    {
        // This static function hides the one of the base class, so the shared database is set up
        // only if it is called here. Teardown runs in reverse order.
        SharedDbTest::SetUpTestSuite();
        smtp = new SmtpServer;
    }
    static void TearDownTestSuite()
    {
        delete smtp;
        // Leaves no dangling pointer behind once the suite is over.
        smtp = nullptr;
        SharedDbTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a server that did not
        // start is reported once, with its reason.
        ASSERT_TRUE(smtp->started()) << smtp->error().toStdString();
        db = shared().connect();
        db->exec("DELETE FROM tab_comissao");
        db->exec("DELETE FROM tab_usuario");
        db->exec("DELETE FROM tab_emitente");
        db->exec("INSERT INTO tab_emitente (nome) VALUES ('MERCADINHO BOM PREÇO')");
        // The address is stored in mixed case so that the tests can show that the comparison
        // ignores case.
        db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, senha_usuario, email_usuario) "
                 "VALUES ('ANA', 'CAIXA1', :s, 'Ana@Loja.com.br')",
                 {{":s", Secrets::hashPassword("VELHA")}});
        conta.host = "127.0.0.1";
        conta.port = smtp->port();
        conta.security = SmtpAccount::Security::ImplicitTls;
        // The client accepts the test server's certificate only through this file; one of the
        // failure cases clears it.
        conta.caFile = smtp->caFile();
        conta.fromAddress = "suporte@balcora.test";
        conta.timeoutSecs = 10;
    }

    RecuperacaoSenha recuperacao() { return RecuperacaoSenha(*db, dialogs, sender, clock, conta); }
    QString codeFrom(const QString& mail)
    {
        // Decodes first, since a soft line break may fall inside the tag or the digits. Without a
        // match the result is empty, which the size check in the first test catches.
        const auto m = QRegularExpression("<b>(\\d{6})</b>").match(decodeQuotedPrintable(mail));
        return m.hasMatch() ? m.captured(1) : QString();
    }
    bool loginWorks(const QString& senha)
    {
        // Uses its own context and dialogs, so the login adds no messages to the list whose last
        // entry the tests examine.
        AppContext ctx;
        ScriptedDialogs d;
        return Login(*db, ctx, d).Acessar("CAIXA1", senha) == Login::Resultado::Aceito;
    }

    static SmtpServer* smtp;
    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
    CurlMailSender sender;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(10, 0))};
    SmtpAccount conta;
};

SmtpServer* RecoveryTest::smtp = nullptr;

// Wrong, expired and used codes share this text, so the person is not told which of them applies.
const char* kCodigoInvalido = "Código inválido ou expirado. Peça um novo código em \"Esqueci  a senha\".";

}  // namespace

TEST_F(RecoveryTest, CodeIsMailedOverTlsAndSetsANewPasswordOnce)
{
    const int before = smtp->messages().size();
    auto r = recuperacao();
    // Blanks around the address and a different case must not prevent the match with the stored
    // one.
    dialogs.texts.enqueue(QString(" ana@loja.com.BR "));
    ASSERT_TRUE(r.EnviarCodigo("CAIXA1")) << dialogs.messageTexts().join(" / ").toStdString();
    EXPECT_EQ(dialogs.waits, QStringList{"Aguarde enviando email..."});
    EXPECT_EQ(dialogs.messageTexts().last(), "Código enviado com sucesso ao seu email, caso não esteja em sua "
                                             "Caixa de Entrada, verifique no Spam");

    const QStringList mails = smtp->messages();
    ASSERT_EQ(mails.size(), before + 1);
    const QString mail = mails.last();
    const QString body = decodeQuotedPrintable(mail);
    EXPECT_TRUE(mail.contains("Content-Type: text/html; charset=iso-8859-1"));
    EXPECT_TRUE(mail.contains("To: <ana@loja.com.BR>"));
    EXPECT_TRUE(mail.contains("Reply-To: <suporte@balcora.test>"));
    EXPECT_TRUE(mail.contains("<suporte@balcora.test>"));
    EXPECT_TRUE(body.contains("<td>Usuario:</td><td>CAIXA1</td>"));
    const QString code = codeFrom(mail);
    ASSERT_EQ(code.size(), 6);
    // Neither the password nor its hash travels, and the code is not stored in clear.
    EXPECT_FALSE(body.contains("VELHA"));
    EXPECT_FALSE(body.contains("argon2"));
    const QString stored = db->scalar("SELECT codigo_recuperacao FROM tab_usuario").toString();
    EXPECT_FALSE(stored.contains(code));
    // The code is valid for thirty minutes: asked for at 10:00, it ends at 10:30 by the fixed
    // clock.
    EXPECT_EQ(db->scalar("SELECT validade_codigo FROM tab_usuario").toDateTime(),
              QDateTime(QDate(2026, 12, 15), QTime(10, 30)));

    // The code is right here, and it still works further down, so a confirmation that does not
    // match leaves it usable.
    EXPECT_FALSE(r.RedefinirSenha("CAIXA1", code, "NOVA", "OUTRA"));
    EXPECT_EQ(dialogs.messageTexts().last(), "A confirmação não confere com a nova senha");
    // Chosen so that it differs from the real code even when that happens to be 000000.
    const QString wrong = code == "000000" ? "111111" : "000000";
    // "NOVA" and "nova" count as equal, so this refusal comes from the code and not from the
    // confirmation.
    EXPECT_FALSE(r.RedefinirSenha("CAIXA1", wrong, "NOVA", "nova"));
    EXPECT_EQ(dialogs.messageTexts().last(), kCodigoInvalido);
    EXPECT_TRUE(r.RedefinirSenha("CAIXA1", code, "Nova", "NOVA"));
    EXPECT_EQ(dialogs.messageTexts().last(), "Senha alterada com sucesso");
    EXPECT_TRUE(loginWorks("NOVA"));
    EXPECT_FALSE(loginWorks("VELHA"));

    // The code served once.
    EXPECT_FALSE(r.RedefinirSenha("CAIXA1", code, "OUTRA", "OUTRA"));
    EXPECT_TRUE(loginWorks("NOVA"));
}

// A wrong address and an unknown user get the same message, so the answer does not reveal whether
// a login exists. Cancelling the question shows nothing, which is why two messages are expected
// for three attempts.
TEST_F(RecoveryTest, AddressThatIsNotTheStoredOneSendsNothing)
{
    const int before = smtp->messages().size();
    auto r = recuperacao();
    dialogs.texts.enqueue(QString("ladrao@fora.com"));
    EXPECT_FALSE(r.EnviarCodigo("CAIXA1"));
    dialogs.texts.enqueue(QString("ana@loja.com.br"));
    EXPECT_FALSE(r.EnviarCodigo("NINGUEM"));
    dialogs.texts.enqueue(std::nullopt);  // cancelled
    EXPECT_FALSE(r.EnviarCodigo("CAIXA1"));
    EXPECT_EQ(dialogs.messageTexts(),
              QStringList(2, "O e-mail informado não confere com o e-mail cadastrado para este usuário"));
    EXPECT_EQ(smtp->messages().size(), before);
    // No code may be stored when nothing was mailed.
    EXPECT_TRUE(db->scalar("SELECT codigo_recuperacao FROM tab_usuario").isNull());
}

TEST_F(RecoveryTest, ExpiredOrGuessedCodesAreRefused)
{
    auto r = recuperacao();
    dialogs.texts.enqueue(QString("ana@loja.com.br"));
    ASSERT_TRUE(r.EnviarCodigo("CAIXA1"));
    const QString code = codeFrom(smtp->messages().last());
    // 31 minutes is one more than the code is valid for.
    clock.advanceSecs(31 * 60);
    EXPECT_FALSE(r.RedefinirSenha("CAIXA1", code, "NOVA", "NOVA"));
    EXPECT_EQ(dialogs.messageTexts().last(), kCodigoInvalido);

    // Five wrong guesses spend a fresh code.
    clock.set(QDateTime(QDate(2026, 12, 15), QTime(11, 0)));
    dialogs.texts.enqueue(QString("ana@loja.com.br"));
    ASSERT_TRUE(r.EnviarCodigo("CAIXA1"));
    const QString fresh = codeFrom(smtp->messages().last());
    const QString wrong = fresh == "000000" ? "111111" : "000000";
    for (int i = 0; i < RecuperacaoSenha::kTentativas; ++i)
        EXPECT_FALSE(r.RedefinirSenha("CAIXA1", wrong, "NOVA", "NOVA"));
    // The clock has stood still since this code was sent, so the wrong guesses, and not its age,
    // are what spent it.
    EXPECT_FALSE(r.RedefinirSenha("CAIXA1", fresh, "NOVA", "NOVA"));
    EXPECT_TRUE(loginWorks("VELHA"));
}

TEST_F(RecoveryTest, ConnectionFailuresAreReportedAndLeaveNoCode)
{
    struct Case {
        const char* name;
        // 0 keeps the port of the running server; 1 is a port where nothing listens.
        int port;
        bool trustTestCertificate;
    };
    const Case cases[] = {
        {"nobody listening", 1, true},
        {"certificate not trusted", 0, false},  // the test server's own certificate, not trusted
    };
    for (const Case& c : cases) {
        ScriptedDialogs d;
        // Works on a copy, so one case's port or missing certificate file does not carry over to
        // the next.
        SmtpAccount a = conta;
        if (c.port)
            a.port = c.port;
        if (!c.trustTestCertificate)
            a.caFile.clear();
        RecuperacaoSenha r(*db, d, sender, clock, a);
        d.texts.enqueue(QString("ana@loja.com.br"));
        EXPECT_FALSE(r.EnviarCodigo("CAIXA1")) << c.name;
        ASSERT_FALSE(d.messages.isEmpty()) << c.name;
        EXPECT_EQ(d.messages.last().icon, MessageIcon::Warning) << c.name;
        EXPECT_TRUE(d.messages.last().text.startsWith("Erro na conexão ou autenticação: ")) << c.name;
        // After a failed delivery the user must not be left with a stored code that never arrived.
        EXPECT_TRUE(db->scalar("SELECT codigo_recuperacao FROM tab_usuario").isNull()) << c.name;
    }
}

// Starts its own server, as the suite's server speaks implicit TLS while this one expects a plain
// greeting and then STARTTLS.
TEST(MailSender, StartTlsWhereConfigured)
{
    SmtpServer server(SmtpServer::Mode::StartTls);
    ASSERT_TRUE(server.started()) << server.error().toStdString();
    SmtpAccount a;
    a.host = "127.0.0.1";
    a.port = server.port();
    a.security = SmtpAccount::Security::StartTls;
    a.caFile = server.caFile();
    a.fromAddress = "suporte@balcora.test";
    MailMessage m;
    m.fromAddress = a.fromAddress;
    m.to = "ana@loja.com.br";
    m.subject = "Teste";
    m.htmlBody = "<p>corpo</p>";
    CurlMailSender sender;
    ASSERT_NO_THROW(sender.send(a, m));
    ASSERT_EQ(server.messages().size(), 1);
    EXPECT_TRUE(server.messages()[0].contains("Subject: Teste"));

    // The same server refuses to be spoken to without TLS first; implicit TLS fails at the connection.
    a.security = SmtpAccount::Security::ImplicitTls;
    // With implicit TLS the client begins the handshake at once, but the server speaks plain text
    // first. The error must therefore belong to the connection stage, before any login or message.
    try {
        sender.send(a, m);
        FAIL() << "sent without the server's TLS mode";
    } catch (const MailError& e) {
        EXPECT_EQ(e.stage(), MailError::Stage::Connect);
    }
}

TEST(MailMessage, HeadersCannotBeInjectedThroughTheAddress)
{
    EXPECT_TRUE(isPlainAddress("ana@loja.com.br"));
    // Each address breaks one rule: a line break with another header behind it, no @, a blank,
    // angle brackets, and a domain without a dot.
    for (const char* bad : {"ana@loja.com.br\r\nBcc: x@y.z", "ana", "a b@c.d", "<a@b.c>", "a@b"})
        EXPECT_FALSE(isPlainAddress(bad)) << bad;
    MailMessage m;
    m.fromName = "Loja \"Boa\"\r\nBcc: x@y.z";
    m.fromAddress = "a@b.c";
    m.to = "d@e.f";
    m.subject = "Código";
    m.htmlBody = "<p>Olá</p>";
    // Date and zone are passed in, so the Date header can be compared literally: minus three hours
    // becomes -0300.
    const QByteArray raw = buildMimeMessage(m, QDateTime(QDate(2026, 12, 15), QTime(10, 0), QTimeZone(-3 * 3600)));
    EXPECT_TRUE(raw.contains("Date: Tue, 15 Dec 2026 10:00:00 -0300\r\n"));
    // Looks for a line that begins with Bcc:. The words may remain inside the sender's name, where
    // they do not form a header.
    EXPECT_FALSE(raw.contains("\r\nBcc:"));
    // The subject is not plain ASCII and travels as a UTF-8 encoded word in Base64, while the body
    // uses Latin-1, where á is the single byte E1.
    EXPECT_TRUE(raw.contains("Subject: =?UTF-8?B?"));
    EXPECT_TRUE(raw.contains("<p>Ol=E1</p>"));
}
