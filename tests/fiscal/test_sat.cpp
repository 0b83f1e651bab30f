/*
 * Tests the life of a SAT coupon (issuing, settling a lost reply, cancelling, reprinting and
 * archiving) against a simulated device library, a shared test database and a temporary home
 * folder. A few plain tests check the reply parser, tax codes, end dates and library loading on
 * their own; the rest use a fixture that seeds the tables and writes the device's behaviour to
 * sim.conf. A typical test sets the device, inserts a closed sale, issues it, then compares three
 * places: the sale row, the files under the home folder and what the device left in its state
 * folder. The device's folder lasts for the whole suite, so the set-up empties its sales and
 * counters but keeps its key. Tests with several cases run the set-up again by hand between cases,
 * so it has to stay repeatable.
 */
#include "common/Clock.h"
#include "common/IniFile.h"
#include "common/Paths.h"
#include "common/Secrets.h"
#include "finance/Caixa.h"
#include "fiscal/sat/Biblioteca.h"
#include "fiscal/sat/CFeVenda.h"
#include "fiscal/sat/Dispositivo.h"
#include "fiscal/sat/Encerramento.h"
#include "fiscal/sat/Resposta.h"
#include "mail/ArquivoMes.h"
#include "sales/Confirmacao.h"
#include "sales/EmissaoCFe.h"
#include "sales/ExclusaoVenda.h"
#include "sales/screens/TelasVenda.h"
#include "shell/Login.h"
#include "shell/screens/TfrmMenu.h"
#include "apps/balcora/Funcionalidades.h"
#include "session/AppContext.h"
#include "session/Gerencia.h"
#include "support/Janelas.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using Tipo = EmissaoCFe::Resultado::Tipo;

namespace {

// Goes sealed into tab_config_sat and in plain text into sim.conf. The two must agree: when the
// row holds another code, the status query is refused before a sale is sent.
constexpr const char* kAtivacao = "Segredo-123";
// Written to the settings file and to sim.conf as cnpj_sh; the sale XML is expected to carry it as
// the CNPJ inside ide.
constexpr const char* kCnpjSh = "11222333000181";
// The digits of the '12.345.678/0001-95' stored in tab_emitente. The coupon key is expected to
// contain this bare form.
constexpr const char* kCnpjEmit = "12345678000195";
// 8 + 336 = 344 characters. The same text goes into tab_config_sat and sim.conf; changing it on
// one side gives the 06004 refusal tested below.
const QString kSignAC = QString("SGR-SAT ") + QString(336, 'A');

// The device's state folder, its key and certificate made once.
QTemporaryDir* estado = nullptr;

// What outlives a second SetUp() within a test: the recorded dialogs, the program's clock and the
// device's key. The home folder, the connection, the seeded rows, the device's sales and the
// default time limits are renewed.
class SatTest : public SharedDbTest {
protected:
    // The key pair is made here and not in SetUp() because generating an RSA key for each case
    // would be slow. The openssl command has to be on the PATH.
    static void SetUpTestSuite()
    {
        SharedDbTest::SetUpTestSuite();
        estado = new QTemporaryDir;
        QProcess p;
        // -nodes leaves the private key without a passphrase, so the command has nothing to prompt
        // for while the test waits. -x509 makes the certificate self-signed.
        p.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", estado->filePath("chave.pem"), "-out",
                            estado->filePath("certificado.pem"), "-days", "30", "-subj", "/CN=SAT 900004019"});
        ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().constData();
        // Set before any test opens the library, and once for the suite, since the folder's path
        // does not change between tests.
        qputenv("BALCORA_SAT_SIM_DIR", QFile::encodeName(estado->path()));
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the folder from disk, with the key and the last
        // test's sales. The base class is torn down last, the reverse of the set-up.
        delete estado;
        estado = nullptr;
        SharedDbTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        // The previous folder first: it puts BALCORA_HOME back as it found it.
        home.reset();
        // Without the reset above, make_unique would build the new folder before the assignment
        // destroyed the old one, and the old one would then put back the earlier BALCORA_HOME over
        // the new value.
        home = std::make_unique<TempHome>();
        db = shared().connect();
        for (const char* t : {"tab_sat_sessao", "tab_itens_nfce", "tab_nfce", "tab_emitente", "tab_config_sat"})
            db->exec(QString("DELETE FROM %1").arg(t));
        // Product '1' is left in place. Removing the others lets the inserts below run again in
        // the same test, and also clears a product that a case has renamed, such as 'OUTRO'.
        db->exec("DELETE FROM tab_produtos WHERE codigo_produto <> '1'");
        // The CNPJ, state registration and postal code have punctuation here, while sim.conf holds
        // the same values as bare digits.
        db->exec("INSERT INTO tab_emitente (nome, pessoa, cnpj_cpf, ie_rg, Endereco, numero_emit, bairro, cep, codigo_cidade, "
                 "nome_cidade, codigo_uf, nome_uf, regime_tributacao) VALUES ('MERCEARIA BOA VISTA LTDA', 'J', "
                 "'12.345.678/0001-95', '111.222.333.444', 'RUA DAS FLORES', '100', 'CENTRO', '60000-000', 2304400, "
                 "'FORTALEZA', 23, 'CE', 'Simples Nacional')");
        // The rice is sold by the unit and has no cest; the bread is sold by weight and has one.
        // Cases that change cst_icms touch just the rice, so the bread's 060 is present in each of
        // them.
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, ncm, cfop, un_medida, cst_icms, aliq_icms, cest) "
                 "VALUES ('7891000100103', 'ARROZ 5KG', 25, '10063021', '5102', 'UN', '101', 7, ''), "
                 "('200', 'PAO FRANCES', 13.90, '19059090', '5102', 'KG', '060', 18, '1704900')");
        // The configured layout is 0.07 while the device speaks 0.08, so the usual path sends an
        // older layout than the device's newest. The opposite, 0.08 configured against a 0.07
        // device, is the case that must be stopped.
        db->exec("INSERT INTO tab_config_sat (fabricante, dll, ativacao, assinatura, versao, margem_direita, margem_esquerda, "
                 "largura_cupom, mensagem_cupom, forma_impressao) VALUES ('ELGIN', :dll, :a, :s, '0.07', '0', '0', 280, "
                 "'OBRIGADO PELA PREFERENCIA', 'Imprimir direto na impressora')",
                 {{":dll", QString(BALCORA_SAT_SIM)}, {":a", Secrets::seal(kAtivacao)}, {":s", kSignAC}});
        IniFile(Paths::settingsFile()).writeString("responsavel_tecnico", "cnpj", kCnpjSh);
        // A device that never sold: its key and certificate stay.
        for (const char* pasta : {"recebidos", "sessoes"})
            QDir(estado->filePath(pasta)).removeRecursively();
        // With this state gone the device numbers from 1 again, which the tests count on: they
        // expect "CF-e Nº 1" and a key with 000001. Emptying the two folders above likewise makes
        // recebido() and cuponsNoDispositivo() see just the current case.
        QFile::remove(estado->filePath("estado.conf"));
        dispositivo({});
        // These defaults belong to the class, not to one device object, so a test that shortens a
        // wait or sets tentativas to 0 would affect later tests if SetUp() did not write them
        // again.
        sat::Dispositivo::Limites l;
        l.chamadaMs = 3000;
        l.consultaMs = 3000;
        l.tentativas = 3;
        l.esperaMs = 200;
        sat::Dispositivo::setLimitesPadrao(l);
        // Each test's device starts unknown: its layout version is asked again.
        sat::Dispositivo(*db, "CAIXA1", sat::Biblioteca::abre(BALCORA_SAT_SIM), kAtivacao).esqueceVersao();
    }

    // A missing or unreadable file gives an empty array and no error, so a comparison with real
    // content fails at the line that compares.
    static QByteArray leArquivo(const QString& caminho)
    {
        QFile f(caminho);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // sim.conf with the values every test shares, and `extra` on top.
    void dispositivo(const QMap<QString, QString>& extra)
    {
        // The relogio key is the device's own clock, apart from the program's clock in the fixture
        // field of that name. A test that moves time has to set both. An empty falha means the
        // device answers normally.
        QMap<QString, QString> c{{"serie", "900004019"},  {"ativacao", kAtivacao},       {"signAC", kSignAC},
                                 {"cnpj_sh", kCnpjSh},    {"cnpj_emit", kCnpjEmit},      {"ie", "111222333444"},
                                 {"cuf", "23"},           {"tpamb", "2"},                {"xnome", "MERCEARIA BOA VISTA LTDA"},
                                 {"xfant", "BOA VISTA"},  {"xlgr", "RUA DAS FLORES"},    {"nro", "100"},
                                 {"xbairro", "CENTRO"},   {"xmun", "FORTALEZA"},         {"cep", "60000000"},
                                 {"versao_layout", "0.08"}, {"relogio", "2026-12-18T10:00:00"}, {"falha", ""}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            c[it.key()] = it.value();
        // The file is rewritten whole, so dispositivo({}) also clears a fault set by an earlier
        // call. It is closed when f goes out of scope, so the text is on disk before the next call
        // to the device.
        QFile f(estado->filePath("sim.conf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (auto it = c.begin(); it != c.end(); ++it)
            f.write((it.key() + "=" + it.value() + "\n").toUtf8());
    }

    // A closed sale as the confirmation leaves it: two items (50.00 + 10.84), paid in cash.
    int venda(const QString& pc = "CAIXA1", const QString& extra = {})
    {
        // The amounts agree with the items: 2 × 25 = 50.00 and 0.780 × 13.90 = 10.842, rounded to
        // 10.84, give 60.84; 70 in cash leaves 9.16 of change.
        const int n = db->exec("INSERT INTO tab_nfce (emissao, hora, tipopedido, nome_pc, acrescimo, total_desconto, "
                               "valor_produtos, valor_total_nota, dinheiro, troco) VALUES ('2026-12-18', '09:58', "
                               "'Cupom não fiscal', :pc, 0, 0, 60.84, 60.84, 70, 9.16)",
                               {{":pc", pc}})
                          .lastInsertId()
                          .toInt();
        db->exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) VALUES "
                 "(:n, '7891000100103', 'ARROZ 5KG', 25, 2, 50), (:n2, '200', 'PAO FRANCES', 13.90, 0.780, 10.84)",
                 {{":n", n}, {":n2", n}});
        // `extra` is the raw text of a SET list, applied after the items exist. It changes just
        // the columns it names and recomputes no total, so a case that alters one amount must also
        // give the others it depends on.
        if (!extra.isEmpty())
            db->exec("UPDATE tab_nfce SET " + extra + " WHERE numero = :n", {{":n", n}});
        return n;
    }
    // A column name cannot be a bound parameter, so it is put into the SQL text; the callers pass
    // literals. A column left NULL comes back as a null QVariant, which some tests check with
    // isNull().
    QVariant coluna(int venda, const char* c)
    {
        return db->scalar(QString("SELECT %1 FROM tab_nfce WHERE numero = :n").arg(c), {{":n", venda}});
    }
    // Each call builds a new EmissaoCFe, as if the screen had been opened again. What a second
    // attempt knows about the first must therefore come from the database or the device, not from
    // the object.
    EmissaoCFe::Resultado emite(int n, const QString& cpf = {}, const QString& pc = "CAIXA1")
    {
        return EmissaoCFe(*db, dialogs, relogio, pc).GerarCFe(n, cpf);
    }
    // The last sale XML the device received.
    QString recebido()
    {
        // QDir::Time puts the newest file first. After a cancellation that file is the
        // cancellation request and not the sale; when nothing reached the device the result is an
        // empty string.
        QDir d(estado->filePath("recebidos"));
        const auto arquivos = d.entryInfoList(QDir::Files, QDir::Time);
        return arquivos.isEmpty() ? QString() : QString::fromUtf8(leArquivo(arquivos.first().absoluteFilePath()));
    }
    // The coupons the device issued: the keys of its accepted sales (a session query keeps a copy
    // of the reply it repeats).
    int cuponsNoDispositivo()
    {
        // A stored reply is split at its bars: field 1 is the result code and field 8 the coupon
        // key. With 06000 as the filter, refusals and cancellations are left out, and the set
        // counts a reply repeated by a session query once. value() returns an empty field when a
        // reply is too short, so short files are simply skipped.
        QSet<QByteArray> chaves;
        for (const QFileInfo& f : QDir(estado->filePath("sessoes")).entryInfoList(QDir::Files)) {
            const QList<QByteArray> campos = leArquivo(f.absoluteFilePath()).split('|');
            if (campos.value(1) == "06000")
                chaves.insert(campos.value(8));
        }
        return chaves.size();
    }

    // Declared before the connection so that it is destroyed after it: the database is closed
    // before the home folder disappears.
    std::unique_ptr<TempHome> home;
    std::unique_ptr<Database> db;
    // SetUp() does not clear the recorded messages, so they pile up over the cases of one test.
    // That is why most checks look at the last message, and why a few tests empty the list first.
    ScriptedDialogs dialogs;
    // Starts five seconds after the device's 10:00:00, so the two clocks are near but not equal.
    FixedClock relogio{QDateTime(QDate(2026, 12, 18), QTime(10, 0, 5))};
};

}  // namespace

// The replies of the makers' libraries, with and without the sub-code, and what is not a reply.
TEST(RespostaSat, ShapesOfTheReplies)
{
    // The code and message are compared just for valid replies; in the other rows they are empty
    // because nothing is checked against them.
    struct Caso {
        const char* texto;
        bool valida;
        const char* codigo;
        const char* mensagem;
    };
    // The first two rows must give the same code and message: the sub-code 0000 is optional and
    // must not be taken for the text. The row with session 654321 is well formed but answers
    // another call, so accepting it would credit this sale with someone else's result.
    const Caso casos[] = {
        {"123456|06001|0000|Código de ativação inválido.||", true, "06001", "Código de ativação inválido."},
        {"123456|06001|Código de ativação inválido.||", true, "06001", "Código de ativação inválido."},
        {"123456|06010|1999|Erro de validação do conteúdo.|||", true, "06010", "Erro de validação do conteúdo."},
        {"654321|06001|0000|Outra sessão||", false, "", ""},
        {"123456|07000|0000|Cancelado||", false, "", ""},   // another function's code
        {"", false, "", ""},
        {"<html>erro</html>", false, "", ""},
        {"123456|06000|0000|Emitido||", false, "", ""},    // a success without its twelve fields
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        // The arguments after the text are the session asked for, the prefix of the function's
        // codes, its success code and the fields a success needs. "123456|06000|0000|Emitido||"
        // has 6 fields of the 12 and is rejected, while a 06001 refusal with the same 6 fields is
        // valid: the minimum binds successes alone.
        const sat::Resposta r = sat::leResposta(QByteArray(c.texto), 123456, "06", "06000", 12);
        EXPECT_EQ(r.valida, c.valida);
        if (c.valida) {
            EXPECT_EQ(r.codigo, c.codigo);
            EXPECT_EQ(r.mensagem, QString::fromUtf8(c.mensagem));
        }
    }
}

// The codes the device gets for a product's cst_icms.
TEST(CFeVendaSat, IcmsCodes)
{
    // With simples true, 101 and an empty value both become 102, and 102, 500 and 900 stay as they
    // are. With it false, a three-digit value loses its first digit (060 gives 60), a two-digit
    // one is kept, and text that is not a code falls back to 40.
    const struct {
        const char* cst;
        bool simples;
        const char* codigo;
    } casos[] = {{"101", true, "102"}, {"102", true, "102"}, {"500", true, "500"}, {"900", true, "900"}, {"", true, "102"},
                 {"060", false, "60"}, {"040", false, "40"}, {"000", false, "00"}, {"20", false, "20"}, {"xyz", false, "40"}};
    for (const auto& c : casos)
        EXPECT_EQ(sat::codigoIcms(c.cst, c.simples), c.codigo) << c.cst << " " << c.simples;
    // aliquota 7% of 3 × 0.35 = 0.0735 → 0.07; 5% of 1 × 0.50 = 0.025 → 0.02 (ties to even).
    sat::ItemVenda i;
    i.aliqIcms = *Money::parse("5");
    i.vUnCom = *Money::parse("0,50");
    i.qCom = Quantidade::unidades(1);
    EXPECT_EQ(sat::tributoAproximado(i).toDb(2), "0.02");
    // 0.025 and 0.035 are both exact ties, one rounding down to 0.02 and the other up to 0.04.
    // Together they tell ties-to-even from rounding half up, which would give 0.03 for the first,
    // and from truncation, which would give 0.03 for the second.
    i.vUnCom = *Money::parse("0,70");
    EXPECT_EQ(sat::tributoAproximado(i).toDb(2), "0.04");  // 0.035 → 0.04
}

// The date returned is the first forbidden day: 31/12/2025 still passes and 01/01/2026 does not.
// recusaEmissao returns the refusal text, so an empty string means issuing is allowed, and the
// state's letters match in either case.
TEST(EncerramentoSat, StatesWhereIssuingEnded)
{
    EXPECT_EQ(sat::emissaoVedadaDesde("SP"), QDate(2026, 1, 1));
    EXPECT_FALSE(sat::recusaEmissao("sp", QDate(2026, 1, 1)).isEmpty());
    EXPECT_TRUE(sat::recusaEmissao("SP", QDate(2025, 12, 31)).isEmpty());
    EXPECT_TRUE(sat::recusaEmissao("CE", QDate(2026, 12, 18)).isEmpty());
}

// Only a library nobody else can replace is loaded; a missing function is named.
TEST(BibliotecaSat, RefusesWhatCouldBeReplaced)
{
    QTemporaryDir d;
    const QString copia = d.filePath("libsat.so");
    ASSERT_TRUE(QFile::copy(BALCORA_SAT_SIM, copia));
    // Turns the outcome into text: the error's message when the library is refused, an empty
    // string when it opens.
    const auto mensagem = [](const QString& caminho) {
        try {
            sat::Biblioteca::abre(caminho);
        } catch (const BalcoraError& e) {
            return e.text();
        }
        return QString();
    };
    // Write permission for other users is what triggers this refusal; the content is the same
    // working library that is accepted at the end of the test.
    QFile::setPermissions(copia, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);
    EXPECT_TRUE(mensagem(copia).contains("outros usuários podem alterar o arquivo")) << mensagem(copia).toStdString();
    EXPECT_TRUE(mensagem("libsat.so").contains("o caminho deve ser completo"));
    EXPECT_TRUE(mensagem(d.filePath("nada.so")).contains("o arquivo não existe"));
    // A shared library that is not a SAT's.
    const QString outra = d.filePath("libz.so");
    // Any ordinary shared library would do here. If none of these paths exists on the machine,
    // this part is skipped and the test does not fail.
    QString libz;
    for (const char* c : {"/usr/lib/x86_64-linux-gnu/libz.so.1", "/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/libz.so.1"})
        if (QFile::exists(c))
            libz = c;
    if (!libz.isEmpty()) {
        ASSERT_TRUE(QFile::copy(libz, outra));
        // Others may read but not write, so the copy gets past the permission check and the
        // refusal has to come from the function that is not there.
        QFile::setPermissions(outra, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther);
        EXPECT_TRUE(mensagem(outra).contains("a função EnviarDadosVenda não existe nela")) << mensagem(outra).toStdString();
    }
    // The path refused at the start is now accepted, which shows that a refusal is not remembered
    // against it.
    QFile::setPermissions(copia, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther);
    EXPECT_EQ(mensagem(copia), "");
    EXPECT_EQ(sat::Biblioteca::abre(copia), sat::Biblioteca::abre(copia));  // loaded once per path
}

// Session numbers: six digits, never among this computer's last 100; another computer's do not count.
TEST_F(SatTest, SessionNumbersAreNotRepeatedAmongTheLastHundred)
{
    sat::Dispositivo d(*db, "CAIXA1", sat::Biblioteca::abre(BALCORA_SAT_SIM), kAtivacao);
    QList<int> usadas;
    // 250 draws go well past the window of 100, so old numbers are dropped during the loop and may
    // be drawn again.
    for (int i = 0; i < 250; ++i)
        usadas << d.novaSessao("ConsultarSAT");
    for (int i = 0; i < usadas.size(); ++i) {
        EXPECT_TRUE(usadas[i] >= 100000 && usadas[i] <= 999999);
        // Each number is compared with the 100 before it: number 150 with 50 to 149. max() keeps
        // the start at 0 while fewer than 100 have been drawn.
        for (int j = std::max(0, i - 100); j < i; ++j)
            ASSERT_NE(usadas[i], usadas[j]) << i << " " << j;
    }
    // At most the 100 remembered numbers and the newest one stay in the table, however many were
    // drawn.
    EXPECT_LE(db->scalar("SELECT COUNT(*) FROM tab_sat_sessao WHERE nome_pc = 'CAIXA1'").toInt(), 101);
}

// An accepted sale: the device's coupon in the sale row and in the month's folder, the XML sent
// kept, the session settled.
TEST_F(SatTest, AcceptedSaleIsRecordedWithTheDevicesCoupon)
{
    const int n = venda();
    // The CPF is given with its punctuation; the XML checked below must carry the eleven digits
    // alone.
    const auto r = emite(n, "123.456.789-09");
    ASSERT_EQ(r.tipo, Tipo::Emitido) << dialogs.messageTexts().join(" | ").toStdString();
    EXPECT_EQ(dialogs.messageTexts().last(), "CF-e Nº 1 emitido com sucesso");
    const QString chave = coluna(n, "arquivo_trasmitido").toString();
    ASSERT_EQ(chave.size(), 44);
    // The key opens with 23 from cuf, 2612 for the year and month of the device's clock, the
    // emitter's CNPJ, 59, the serial 900004019 and the coupon number 000001. That covers 37 of the
    // 44 digits; the last seven are not predicted here.
    EXPECT_TRUE(chave.startsWith("232612" + QString(kCnpjEmit) + "59900004019000001"));
    EXPECT_EQ(coluna(n, "chaveCfe").toString(), "CFe" + chave);
    EXPECT_EQ(coluna(n, "numeroCfe").toInt(), 1);
    EXPECT_EQ(coluna(n, "tipopedido").toString(), "Cupom Fiscal");
    EXPECT_EQ(coluna(n, "Cfecancelado").toInt(), 0);
    EXPECT_EQ(coluna(n, "NomeArquivo").toString(), "CFe" + chave + ".xml");
    EXPECT_EQ(coluna(n, "XML").toByteArray(), r.xml);
    EXPECT_TRUE(r.xml.contains("Id=\"CFe" + chave.toLatin1() + "\""));
    EXPECT_EQ(leArquivo(Paths::inHome("CFe/2026/12/CFe" + chave + ".xml")), r.xml);
    // The cfe column holds what was sent and the XML column what the device returned, two
    // different documents. The copy of the sent one is named after the sale number, the returned
    // one after the coupon's key.
    const QByteArray enviado = coluna(n, "cfe").toByteArray();
    EXPECT_EQ(leArquivo(Paths::inHome(QString("CFe/GERADAS/CFe-%1.xml").arg(n))), enviado);
    EXPECT_EQ(QString::fromUtf8(enviado), recebido());
    // The line breaks and three-space indents are part of the comparison, so a change in how the
    // XML is written fails here even when its data is the same. The 0.07 is the configured layout,
    // not the device's 0.08.
    EXPECT_TRUE(enviado.contains("\n   <infCFe versaoDadosEnt=\"0.07\">\n      <ide>\n         <CNPJ>11222333000181</CNPJ>"));
    EXPECT_TRUE(enviado.contains("<CPF>12345678909</CPF>"));
    EXPECT_TRUE(r.xml.contains("<vCFe>60.84</vCFe>"));
    EXPECT_TRUE(r.xml.contains("<vTroco>9.16</vTroco>"));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_sat_sessao WHERE pendente = 1").toInt(), 0);

    // A second CF-e for the same sale is refused before anything reaches the device.
    dialogs.messages.clear();
    EXPECT_EQ(emite(n).tipo, Tipo::NaoEmitido);
    EXPECT_EQ(cuponsNoDispositivo(), 1);
}

// What the device received for each case of the sale.
TEST_F(SatTest, SaleXmlAsTheDeviceReceivesIt)
{
    struct Caso {
        const char* nome;
        const char* regime;
        const char* cstArroz;
        const char* venda;  // columns set on the sale
        QStringList tem, naoTem;
    };
    // Discount and surcharge are sent as their difference: 5.00 − 2.00 gives a discount of 3.00,
    // while 1.00 against 2.00 gives a surcharge of 1.00. The first case expects no vTroco although
    // the sale has 9.16 of change: the device adds it to the coupon it returns. In the 900 case
    // the rate is 1.00 although the product has 7, whereas 000 in the normal regime uses the
    // product's own 7.00. The last case's payments, 10 + 30 + 20.84, make up the 60.84 total.
    const Caso casos[] = {
        {"Simples, 101 sends CSOSN 102 without pICMS", "Simples Nacional", "101", "",
         {"<ICMSSN102>", "<CSOSN>102</CSOSN>", "<PISSN>", "<CST>49</CST>", "<xNome>CONSUMIDOR</xNome>",
          "xCampoDet=\"Cod. CEST\"", "<vCFeLei12741>"},
         {"<pICMS>", "<vTroco>", "<CSOSN>101</CSOSN>"}},
        {"Simples, 900 carries pICMS 1.00", "Simples Nacional", "900", "", {"<ICMSSN900>", "<pICMS>1.00</pICMS>"}, {}},
        {"Normal, 060 sends CST 60, 040 sends 40", "Regime Normal", "040", "",
         {"<ICMS40>", "<CST>60</CST>", "<CST>40</CST>", "<PISOutr>"}, {"<CST>060</CST>", "<pICMS>"}},
        {"Normal, 000 is taxed with the product's rate", "Regime Normal", "000", "", {"<ICMS00>", "<pICMS>7.00</pICMS>"}, {}},
        {"discount 5.00 and surcharge 2.00: one adjustment of the subtotal", "Simples Nacional", "102",
         "total_desconto = 5, acrescimo = 2, dinheiro = 70, troco = 12.16",
         {"<DescAcrEntr>", "<vDescSubtot>3.00</vDescSubtot>"}, {"<vDesc>", "<vAcresSubtot>", "<vOutro>"}},
        {"surcharge above the discount", "Simples Nacional", "102", "total_desconto = 1, acrescimo = 2, dinheiro = 70",
         {"<vAcresSubtot>1.00</vAcresSubtot>"}, {"<vDescSubtot>"}},
        {"Pix and on account both as 99, in their order", "Simples Nacional", "102",
         "dinheiro = 0, troco = 0, cartao_credito = 10, Pix = 20.84, outros = 30, nome_cliente = 'JOAO DA SILVA'",
         {"<cMP>03</cMP>\n            <vMP>10.00</vMP>", "<cMP>99</cMP>\n            <vMP>30.00</vMP>",
          "<cMP>99</cMP>\n            <vMP>20.84</vMP>", "<xNome>JOAO DA SILVA</xNome>"},
         {"<cMP>01</cMP>"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Runs the set-up again before each case, the first included. The updates below must come
        // after it, since it writes the emitter and product rows afresh.
        SetUp();
        db->exec("UPDATE tab_emitente SET regime_tributacao = :r", {{":r", QString(c.regime)}});
        db->exec("UPDATE tab_produtos SET cst_icms = :c WHERE codigo_produto = '7891000100103'", {{":c", QString(c.cstArroz)}});
        const int n = venda("CAIXA1", c.venda);
        const auto r = emite(n);
        EXPECT_EQ(r.tipo, Tipo::Emitido) << dialogs.messageTexts().join(" | ").toStdString();
        const QString xml = recebido();
        for (const QString& t : c.tem)
            EXPECT_TRUE(xml.contains(t)) << t.toStdString() << "\n" << xml.toStdString();
        for (const QString& t : c.naoTem)
            EXPECT_FALSE(xml.contains(t)) << t.toStdString();
    }
}

// A product the device would refuse stops the issue before the device: nothing sent, nothing written.
TEST_F(SatTest, ProductTheDeviceCannotTakeStopsTheIssue)
{
    // Each adjustment spoils the bread in a different way. Renaming it to 'OUTRO' leaves the
    // sale's item pointing at code 200, which then has no product row.
    const struct {
        const char* ajuste;
        const char* motivo;
    } casos[] = {{"cfop = '51'", "o CFOP deve ter 4 números"},
                 {"cst_icms = '201'", "o CSOSN 201 não é aceito pelo SAT"},
                 {"codigo_produto = 'OUTRO'", "não está cadastrado"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ajuste);
        SetUp();
        db->exec(QString("UPDATE tab_produtos SET %1 WHERE codigo_produto = '200'").arg(c.ajuste));
        const int n = venda();
        EXPECT_EQ(emite(n).tipo, Tipo::NaoEmitido);
        const QString m = dialogs.messageTexts().join(" | ");
        EXPECT_TRUE(m.startsWith("Não foi possível emitir a NFe, verifique se há dados fiscais faltantes ou incorretos no "
                                 "cadastro do produto.\nProduto 200 (PAO FRANCES): "))
            << m.toStdString();
        EXPECT_TRUE(m.contains(c.motivo)) << m.toStdString();
        // A null cfe shows that the product check comes before the XML is stored with the sale; a
        // sale refused by the device does keep its XML.
        EXPECT_TRUE(coluna(n, "cfe").isNull());
        EXPECT_EQ(coluna(n, "tipopedido").toString(), "Cupom não fiscal");
        EXPECT_TRUE(recebido().isEmpty());
    }
}

// The device's refusals and faults: shown with the code and text, the sale stays a receipt; a lost
// reply is settled by the session query and the one coupon the device made is recorded.
TEST_F(SatTest, RefusalsAndLostReplies)
{
    {
        SCOPED_TRACE("wrong activation code");
        // Changes just the program's side; the device still expects kAtivacao.
        db->exec("UPDATE tab_config_sat SET ativacao = :a", {{":a", Secrets::seal("errado")}});
        const int n = venda();
        EXPECT_EQ(emite(n).tipo, Tipo::NaoEmitido);  // the status query already refuses it
        EXPECT_TRUE(dialogs.messageTexts().last().contains("10001")) << dialogs.messageTexts().last().toStdString();
        EXPECT_FALSE(dialogs.messageTexts().join(" ").contains("errado"));  // the code is never shown
        EXPECT_EQ(coluna(n, "tipopedido").toString(), "Cupom não fiscal");
    }
    {
        SCOPED_TRACE("signAC that does not match");
        SetUp();
        dispositivo({{"signAC", "OUTRA"}});
        const int n = venda();
        // In these tests Recusado means the device answered the sale with a refusal code, and
        // NaoEmitido that the attempt stopped before the sale was sent.
        EXPECT_EQ(emite(n).tipo, Tipo::Recusado);
        EXPECT_TRUE(dialogs.messageTexts().last().startsWith("CF-e não emitido 06004\nMensagem: ")) << dialogs.messageTexts().last().toStdString();
        EXPECT_EQ(coluna(n, "tipopedido").toString(), "Cupom não fiscal");
        EXPECT_FALSE(coluna(n, "cfe").isNull());  // what was sent is kept with the sale
        EXPECT_EQ(coluna(n, "numeroCfe").toInt(), 0);
    }
    {
        SCOPED_TRACE("busy");
        SetUp();
        dispositivo({{"falha", "ocupado"}});
        const int n = venda();
        EXPECT_EQ(emite(n).tipo, Tipo::Recusado);
        EXPECT_TRUE(dialogs.messageTexts().last().startsWith("CF-e não emitido 06098")) << dialogs.messageTexts().last().toStdString();
        // Free again: the cashier chooses F4 once more.
        dispositivo({});
        // The same sale number is sent again: a refusal with a known answer must not leave the
        // sale blocked as a pending one does.
        EXPECT_EQ(emite(n).tipo, Tipo::Emitido) << dialogs.messageTexts().last().toStdString();
    }
    {
        SCOPED_TRACE("answer lost");
        SetUp();
        dispositivo({{"falha", "perde_resposta"}});
        const int n = venda();
        // The device made the coupon but its reply never arrived. The program learns the outcome
        // by asking about the session, and the count of 1 below shows that it did not send the
        // sale a second time.
        EXPECT_EQ(emite(n).tipo, Tipo::Emitido) << dialogs.messageTexts().join(" | ").toStdString();
        EXPECT_EQ(coluna(n, "numeroCfe").toInt(), 1);
        EXPECT_EQ(cuponsNoDispositivo(), 1);
        dispositivo({});
        EXPECT_EQ(emite(n).tipo, Tipo::NaoEmitido);
        EXPECT_EQ(cuponsNoDispositivo(), 1);
    }
    {
        SCOPED_TRACE("answer later than the wait");
        SetUp();
        dispositivo({{"falha", "lento:1500"}});
        sat::Dispositivo::Limites l = sat::Dispositivo::limitesPadrao();
        // The device needs longer than the 300 ms the call may take, so the reply misses the wait.
        // consultaMs stays at 3000 with 3 tries, which leaves time to learn the outcome
        // afterwards.
        l.chamadaMs = 300;
        sat::Dispositivo::setLimitesPadrao(l);
        const int n = venda();
        EXPECT_EQ(emite(n).tipo, Tipo::Emitido) << dialogs.messageTexts().join(" | ").toStdString();
        EXPECT_EQ(cuponsNoDispositivo(), 1);
    }
    {
        SCOPED_TRACE("a layout the device does not speak");
        SetUp();
        dispositivo({{"versao_layout", "0.07"}});
        // The configured layout is now newer than the device's. The sale is stopped with nothing
        // stored in cfe, and the message names the version the device accepts.
        db->exec("UPDATE tab_config_sat SET versao = '0.08'");
        const int n = venda();
        EXPECT_EQ(emite(n).tipo, Tipo::NaoEmitido);
        EXPECT_TRUE(dialogs.messageTexts().last().contains("O SAT aceita o leiaute 0.07")) << dialogs.messageTexts().last().toStdString();
        EXPECT_TRUE(coluna(n, "cfe").isNull());
        // The device's software updated meanwhile: the remembered 0.07 is asked again.
        dispositivo({{"versao_layout", "0.08"}});
        EXPECT_EQ(emite(n).tipo, Tipo::Emitido) << dialogs.messageTexts().last().toStdString();
    }
    {
        SCOPED_TRACE("an unreadable library");
        SetUp();
        db->exec("UPDATE tab_config_sat SET dll = '/nao/existe/libsat.so'");
        const int n = venda();
        EXPECT_EQ(emite(n).tipo, Tipo::NaoEmitido);
        EXPECT_TRUE(dialogs.messageTexts().last().contains("o arquivo não existe")) << dialogs.messageTexts().last().toStdString();
        EXPECT_TRUE(coluna(n, "cfe").isNull());
    }
}

// A send the program never heard back from (stopped mid-call): settled before anything else is
// sent for the sale, so the device's coupon is recorded and never issued twice.
TEST_F(SatTest, PendingSessionIsSettledBeforeSendingAgain)
{
    const int n = venda();
    // The device issues the coupon and drops the reply; with no tries allowed below, the program
    // is left not knowing, which is the state a crash would leave behind.
    dispositivo({{"falha", "perde_resposta"}});
    sat::Dispositivo::Limites l = sat::Dispositivo::limitesPadrao();
    l.tentativas = 0;  // as if the program had stopped before asking
    sat::Dispositivo::setLimitesPadrao(l);
    EXPECT_EQ(emite(n).tipo, Tipo::SemResposta);
    EXPECT_EQ(coluna(n, "tipopedido").toString(), "Cupom não fiscal");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_sat_sessao WHERE pendente = 1 AND venda = :n", {{":n", n}}).toInt(), 1);
    // Another till cannot send it meanwhile, nor can an NFC-e or NF-e cover the sale.
    EXPECT_EQ(emite(n, {}, "CAIXA2").tipo, Tipo::NaoEmitido);
    // The pending session belongs to CAIXA1. Another till has no way to ask about it, so it must
    // not send the sale to its own device.
    EXPECT_EQ(dialogs.messageTexts().last(), "Esta venda está sendo enviada ao SAT por outro caixa");
    {
        AppContext ctx;
        // The same computer that owns the pending session: even there the sale cannot take another
        // kind of fiscal document, because the coupon may already exist.
        ctx.NOME_PC = "CAIXA1";
        Caixa caixa(*db, ctx, dialogs, relogio);
        for (int opcao : {Confirmacao::EmitirNFCe, Confirmacao::EmitirNFe}) {
            EXPECT_EQ(Confirmacao(*db, ctx, dialogs, caixa, n).Continuar(opcao), Confirmacao::Resultado::Recusado);
            EXPECT_TRUE(dialogs.messageTexts().last().startsWith("Esta venda tem um CF-e aguardando resposta do SAT"));
        }
        // Nor can the sale be deleted.
        EXPECT_EQ(ExclusaoVenda(*db, ctx, dialogs, relogio).Impedimento(n), ExclusaoVenda::kDocumentoFiscal);
    }

    // SetUp() must not be used here: it would delete the pending session and the device's stored
    // replies, the two things the recovery needs. Rewriting sim.conf clears the fault and leaves
    // both in place.
    dispositivo({});
    l.tentativas = 3;
    sat::Dispositivo::setLimitesPadrao(l);
    // This Emitido comes from the coupon the device had already made: its number is still 1 and
    // the device holds a single coupon.
    EXPECT_EQ(emite(n).tipo, Tipo::Emitido);
    EXPECT_EQ(coluna(n, "numeroCfe").toInt(), 1);
    EXPECT_EQ(cuponsNoDispositivo(), 1);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_sat_sessao WHERE pendente = 1").toInt(), 0);
}

// Cancelling this computer's last CF-e: within 30 minutes counted with the date, from the
// coupon kept with the sale or from the file of its own month; every refusal shown.
TEST_F(SatTest, CancelsThisComputersLastCouponWithinThirtyMinutes)
{
    // The emitido time goes to the device's clock before issuing; cancelado goes to both clocks
    // before cancelling. soArquivo blanks the XML column so that the coupon has to be read from
    // its file.
    struct Caso {
        const char* nome;
        QDateTime emitido, cancelado;
        bool cancela;
        bool soArquivo = false;
    };
    const QDate d(2026, 12, 18);
    // The limit is inclusive: 1800 seconds pass and 1801 do not. Crossing midnight, 23:50 to 00:15
    // is 25 minutes and passes, while 10:00 to 10:10 the next day is 24 hours and 10 minutes and
    // fails. The last case spans 15 minutes but two months, so the file must be sought in the
    // folder for November, not December.
    const Caso casos[] = {
        {"29:59", QDateTime(d, QTime(10, 0, 0)), QDateTime(d, QTime(10, 29, 59)), true},
        {"30:00", QDateTime(d, QTime(10, 0, 0)), QDateTime(d, QTime(10, 30, 0)), true},
        {"30:01", QDateTime(d, QTime(10, 0, 0)), QDateTime(d, QTime(10, 30, 1)), false},
        {"across midnight", QDateTime(d, QTime(23, 50, 0)), QDateTime(d.addDays(1), QTime(0, 15, 0)), true},
        {"yesterday 10:00 is not 10 minutes before today 10:10", QDateTime(d, QTime(10, 0, 0)),
         QDateTime(d.addDays(1), QTime(10, 10, 0)), false},
        {"the previous month's file", QDateTime(QDate(2026, 11, 30), QTime(23, 55, 0)),
         QDateTime(QDate(2026, 12, 1), QTime(0, 10, 0)), true, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        SetUp();
        // SetUp() does not reset the program's clock, so from the second case on the sale is
        // issued while it still shows the previous case's time. In the 30:01 case that time is
        // just one second before the cancellation, so the refusal holds only if the 30 minutes
        // count from the device's time.
        dispositivo({{"relogio", c.emitido.toString(Qt::ISODate)}});
        const int n = venda();
        ASSERT_EQ(emite(n).tipo, Tipo::Emitido) << dialogs.messageTexts().join(" | ").toStdString();
        const QString chave = coluna(n, "arquivo_trasmitido").toString();
        // Read before the column may be set to NULL below; the printed coupon is compared with
        // this copy, also when it had to come from the file.
        const QByteArray cfe = coluna(n, "XML").toByteArray();
        if (c.soArquivo)
            db->exec("UPDATE tab_nfce SET `XML` = NULL WHERE numero = :n", {{":n", n}});
        // A later coupon of another till (its own SAT) is not this computer's last.
        venda("CAIXA2", "numeroCfe = 7, chaveCfe = 'CFe1', tipopedido = 'Cupom Fiscal'");
        dispositivo({{"relogio", c.cancelado.toString(Qt::ISODate)}});
        relogio.set(c.cancelado);
        QByteArray impressoCfe, impressoCanc;
        const bool ok = EmissaoCFe(*db, dialogs, relogio, "CAIXA1").CancelarUltimoCFe([&](const QByteArray& a, const QByteArray& b) {
            impressoCfe = a;
            impressoCanc = b;
        });
        EXPECT_EQ(ok, c.cancela) << dialogs.messageTexts().join(" | ").toStdString();
        if (c.cancela) {
            EXPECT_EQ(dialogs.messageTexts().last(), "CFe Nº 1 foi cancelado com sucesso");
            EXPECT_EQ(coluna(n, "Cfecancelado").toInt(), 1);
            EXPECT_EQ(coluna(n, "tipopedido").toString(), "CFe cancelado");
            const QByteArray canc = coluna(n, "cancelamento_xml").toByteArray();
            EXPECT_TRUE(canc.contains("chCanc=\"CFe" + chave.toLatin1() + "\""));
            EXPECT_EQ(impressoCfe, cfe);
            EXPECT_EQ(impressoCanc, canc);
            // The cancellation is a coupon with a key of its own, separate from the cancelled one
            // named in chCanc. Its file is called CFeC plus that new key.
            const QRegularExpressionMatch m = QRegularExpression("Id=\"CFe([0-9]{44})\"").match(QString::fromUtf8(canc));
            ASSERT_TRUE(m.hasMatch());
            // Text in single quotes is literal in the date format, so this gives CFe/2026/12/CFeC
            // followed by the key. The folder follows the cancellation's date: in the last case
            // the coupon is under 11 and its cancellation under 12.
            EXPECT_EQ(leArquivo(Paths::inHome(c.cancelado.toString("'CFe/'yyyy/MM'/CFeC'") + m.captured(1) + ".xml")), canc);
            EXPECT_TRUE(recebido().contains("chCanc=\"CFe" + chave + "\""));
            // Once cancelled, the last coupon cannot be cancelled again nor printed.
            EXPECT_FALSE(EmissaoCFe(*db, dialogs, relogio, "CAIXA1").CancelarUltimoCFe({}));
            EXPECT_EQ(dialogs.messageTexts().last(), "O ultimo cupom fiscal emitido já foi cancelado");
            EXPECT_FALSE(EmissaoCFe(*db, dialogs, relogio, "CAIXA1").ImprimirUltimoCFe([](const QByteArray&) {}));
            EXPECT_EQ(dialogs.messageTexts().last(),
                      "O ultimo cupom fiscal emitido foi cancelado, portando não é possivel reimprimir este cupom");
        } else {
            EXPECT_EQ(dialogs.messageTexts().last(),
                      "Erro: Não é possivel fazer o cancelamento, pois o prazo de 30 minutos já se passaram");
            EXPECT_EQ(coluna(n, "Cfecancelado").toInt(), 0);
            EXPECT_EQ(coluna(n, "tipopedido").toString(), "Cupom Fiscal");
        }
    }
}

// The last coupon means the latest CF-e of this computer, so newer rows of other kinds or other
// tills must be passed over. With none found, both actions return false and show a message.
TEST_F(SatTest, ReprintsThisComputersLastCoupon)
{
    EmissaoCFe caixa(*db, dialogs, relogio, "CAIXA1");
    EXPECT_FALSE(caixa.ImprimirUltimoCFe([](const QByteArray&) {}));
    EXPECT_EQ(dialogs.messageTexts().last(), "Não foi encontrado CF-e para ser impresso");
    EXPECT_FALSE(caixa.CancelarUltimoCFe({}));
    EXPECT_EQ(dialogs.messageTexts().last(), "Não foi encontrado CF-e para ser cancelado");

    const int n = venda();
    ASSERT_EQ(emite(n).tipo, Tipo::Emitido);
    venda("CAIXA1", "tipopedido = 'Cupom Fiscal', numeroNFCe = 3");  // an NFC-e is not a CF-e
    venda("CAIXA2", "numeroCfe = 7, chaveCfe = 'CFe1', tipopedido = 'Cupom Fiscal', `XML` = 'outro'");
    QByteArray impresso;
    EXPECT_TRUE(caixa.ImprimirUltimoCFe([&](const QByteArray& x) { impresso = x; }));
    // Both rows inserted above are newer than this sale, so picking simply the highest sale number
    // would print the wrong one.
    EXPECT_EQ(impresso, coluna(n, "XML").toByteArray());
    // A coupon whose extract cannot be printed.
    EXPECT_FALSE(caixa.ImprimirUltimoCFe([](const QByteArray&) { throw BalcoraError("sem papel"); }));
    // An error thrown while printing is caught inside and shown as the same message used when
    // there is no coupon; the caller just gets false.
    EXPECT_EQ(dialogs.messageTexts().last(), "Não foi encontrado CF-e para ser impresso");
}

// At the till: F5, cash, F12, "Emitir CF-e (F4)", the customer's CPF; the device's coupon is
// recorded and its extract printed. Where the SAT has ended, F4 is refused before the sale is
// booked.
TEST_F(SatTest, TillIssuesTheCfeFromTheConfirmation)
{
    db->exec("UPDATE tab_produtos SET estoque = 100, estoque_minimo = 1");
    // The fixture's set-up does not touch the cash control and user tables, so rows from other
    // tests are removed here.
    db->exec("DELETE FROM tab_controle_caixa");
    db->exec("DELETE FROM tab_usuario");
    db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario) VALUES ('ANA', 'ANA')");
    AppContext ctx;
    ctx.COD_USUARIO = ctx.ID_USUARIO = db->scalar("SELECT id_usuario FROM tab_usuario").toInt();
    ctx.USUARIO = "ANA";
    ctx.NOME_PC = "CAIXA1";
    Caixa caixa(*db, ctx, dialogs, relogio);
    // The register opens with nothing in it, so the cash checked later comes from this test's sale
    // alone.
    ctx.codcontrole = caixa.IniciaCaixaValorZero();
    Gerencia gerencia(*db, ctx, dialogs);

    // Sells one unit through the screens with real key presses. Each dialog is modal and holds up
    // the key press that opened it, so the handler for a dialog has to be registered before that
    // key is sent; this is why the steps are nested and the outermost key, F5, comes last.
    const auto vende = [&](int* numero, QByteArray* impresso) {
        TfrmEmissaoNFCe tela(*db, ctx, dialogs, caixa, relogio, gerencia, {}, {});
        tela.setImprimeExtrato([impresso](const QByteArray& xml) { *impresso = xml; });
        tela.show();
        QApplication::setActiveWindow(&tela);
        QTest::keyClick(&tela, Qt::Key_Space);
        *numero = tela.txtNumero->text().toInt();
        QTest::keyClicks(tela.cod_produto, "7891000100103");
        QTest::keyClick(tela.cod_produto, Qt::Key_Return);
        ScriptedDialogs* d = &dialogs;
        quandoAbrir("TfrmFormasPagamentos", [d](QWidget* pagamento) {
            QLineEdit* dinheiro = pagamento->findChild<QLineEdit*>("txtDinheiro");
            // Selecting first makes the typed 30 replace any amount already in the field instead
            // of being added to it.
            dinheiro->selectAll();
            QTest::keyClicks(dinheiro, "30");
            quandoAbrir("TFrmConfirmacaoVenda", [d](QWidget* confirmacao) {
                quandoAbrir(
                    "frmIncluirCNPJCPF",
                    [](QWidget* cpf) {
                        QTest::keyClicks(cpf->findChild<QLineEdit*>("txtCNPJCPF"), "12345678909");
                        QTest::keyClick(cpf->findChild<QLineEdit*>("txtCNPJCPF"), Qt::Key_Return);
                    },
                    1000);
                QTest::keyClick(confirmacao, Qt::Key_F4);
                QTest::keyClick(confirmacao, Qt::Key_F10);
                // When the issue is refused the confirmation stays open. It and the payment window
                // under it must be closed here, or their modal loops would never end and the test
                // would hang.
                if (confirmacao->isVisible())
                    static_cast<QDialog*>(confirmacao)->reject();
                if (QWidget* p = qobject_cast<QWidget*>(confirmacao->parent()); p && p->isVisible())
                    static_cast<QDialog*>(p)->reject();
            });
            QTest::keyClick(dinheiro, Qt::Key_F12);
        });
        QTest::keyClick(tela.cod_produto, Qt::Key_F5);
    };

    int n = 0;
    QByteArray impresso;
    vende(&n, &impresso);
    EXPECT_TRUE(dialogs.messageTexts().contains("CF-e Nº 1 emitido com sucesso")) << dialogs.messageTexts().join(" | ").toStdString();
    EXPECT_TRUE(dialogs.waits.contains("Aguarde emitindo CFe..."));
    EXPECT_EQ(coluna(n, "tipopedido").toString(), "Cupom Fiscal");
    EXPECT_EQ(impresso, coluna(n, "XML").toByteArray());
    EXPECT_TRUE(impresso.contains("<CPF>12345678909</CPF>"));
    // 30 was handed over for a product of 25, and the 5 of change goes back out, so the register
    // holds 25.
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT dinheiro FROM tab_controle_caixa")), *Money::parse("25"));

    // São Paulo: refused before anything changes.
    db->exec("UPDATE tab_emitente SET nome_uf = 'SP'");
    // Both are emptied so that the checks below cannot be met by what the first sale left; n is
    // overwritten by vende() with the new sale's number.
    dialogs.messages.clear();
    impresso.clear();
    vende(&n, &impresso);
    EXPECT_TRUE(dialogs.messageTexts().join(" | ").contains("A emissão de CF-e SAT não é mais permitida em SP desde 01/01/2026"))
        << dialogs.messageTexts().join(" | ").toStdString();
    EXPECT_TRUE(coluna(n, "tipopedido").toString().isEmpty() || coluna(n, "tipopedido").toString() == "Orçamento")
        << coluna(n, "tipopedido").toString().toStdString();
    // Still the 25 of the first sale: the refusal comes before the payment reaches the register.
    EXPECT_EQ(Money::fromDb(db->scalar("SELECT dinheiro FROM tab_controle_caixa")), *Money::parse("25"));
    EXPECT_TRUE(impresso.isEmpty());
    EXPECT_EQ(cuponsNoDispositivo(), 1);
}

// The accountant's archive of the month has every till's coupons and cancellations: from this
// computer's folder, and from the database for the others, each once.
TEST_F(SatTest, AccountantsArchiveHasEveryTillsCoupons)
{
    const int n = venda();
    ASSERT_EQ(emite(n).tipo, Tipo::Emitido);
    relogio.set(QDateTime(QDate(2026, 12, 18), QTime(10, 5, 0)));
    // Both clocks move forward by the same five minutes, well inside the limit for cancelling.
    dispositivo({{"relogio", "2026-12-18T10:05:00"}});
    // An empty print callback is accepted: the cancellation goes through without printing.
    ASSERT_TRUE(EmissaoCFe(*db, dialogs, relogio, "CAIXA1").CancelarUltimoCFe({}));
    const QString chave = coluna(n, "arquivo_trasmitido").toString();
    const QByteArray cfe = coluna(n, "XML").toByteArray(), canc = coluna(n, "cancelamento_xml").toByteArray();
    const QString chaveCanc = QRegularExpression("Id=\"CFe([0-9]{44})\"").match(QString::fromUtf8(canc)).captured(1);

    // An archive entry either names a file on disk or carries its bytes. Both are reduced to name
    // and content, so the folder and the database can be held to the same expected result.
    const auto nomes = [&](int mes) {
        QMap<QString, QByteArray> r;
        for (const Zip::Entrada& e : ArquivoMes::documentos(*db, ArquivoMes::Tipo::CFe, {2026, mes}))
            r.insert(e.nome, e.arquivo.isEmpty() ? e.dados : leArquivo(e.arquivo));
        return r;
    };
    const QMap<QString, QByteArray> esperado{{"CFe" + chave + ".xml", cfe}, {"CFeC" + chaveCanc + ".xml", canc}};
    EXPECT_EQ(nomes(12), esperado);  // this computer's folder, not twice
    // With the folder gone the documents have to come from the XML and cancelamento_xml columns,
    // with the same names and the same bytes.
    QDir(EmissaoCFe::pasta()).removeRecursively();  // as on another till
    EXPECT_EQ(nomes(12), esperado);
    // The neighbouring month must stay empty: documents are picked by month, not just by being a
    // CF-e.
    EXPECT_TRUE(nomes(11).isEmpty());
}

// "Gerenciamento > CF-e" in the program: the reprint and the cancellation of this computer's last
// CF-e, printed through the SAT extract printer (no printer here: the cancellation says so and
// stands).
TEST_F(SatTest, ManagementMenuReprintsAndCancelsTheLastCoupon)
{
    // The menu takes ownership of this object; the raw pointer is kept to read its messages and is
    // valid while the menu lives. It is separate from the fixture's dialogs, where the messages of
    // emite() go.
    auto* d = new ScriptedDialogs;
    TfrmMenu menu(shared().settings(), nullptr, std::unique_ptr<Dialogs>(d));
    Funcionalidades funcionalidades(menu);
    menu.logica().PreparaBanco();
    // The menu's own connection, not the fixture's db. Both reach the same database, so the sale
    // inserted through one is found by the other.
    Database& banco = menu.logica().conexao();
    for (const char* t : {"tab_controle_caixa", "tab_comissao", "tab_usuario"})
        banco.exec(QString("DELETE FROM %1").arg(t));
    // The user table was emptied just above so that this is the first user. The permissions are
    // then loaded for that user and applied to the menu before a command is run.
    ASSERT_TRUE(PrimeiroUsuario::CriarUsuario(banco, *d, "DONO", "DONO", "X", ""));
    menu.contexto().COD_USUARIO = banco.scalar("SELECT id_usuario FROM tab_usuario").toInt();
    menu.contexto().NOME_PC = "CAIXA1";
    menu.logica().CarregaPermissoes();
    menu.AplicaPermissoes();

    menu.executa("mnuImprimirCFe");
    EXPECT_EQ(d->messageTexts().last(), "Não foi encontrado CF-e para ser impresso");

    const int n = venda();
    ASSERT_EQ(emite(n).tipo, Tipo::Emitido);
    menu.executa("mnuImprimirCFe");
    EXPECT_EQ(d->messageTexts().last(), "Não foi encontrado CF-e para ser impresso");  // nothing to print on
    menu.executa("mnuCancelarCFe");
    // The success is searched for in the whole list because the printing error comes after it and
    // is the last message. A failed extract does not undo the cancellation, as the row shows.
    EXPECT_TRUE(d->messageTexts().contains("CFe Nº 1 foi cancelado com sucesso")) << d->messageTexts().join(" | ").toStdString();
    EXPECT_TRUE(d->messageTexts().last().startsWith("O extrato do cancelamento não foi impresso: "));
    EXPECT_EQ(coluna(n, "tipopedido").toString(), "CFe cancelado");
}
