// The software update against a local server: the version read, the download, the signature and
// the package's contents checked before anything lands, the swap with its roll-back, and the
// next start-up's clean-up and database script.
#include "PublicacaoTeste.h"
#include "ServidorPublicacao.h"

#include "Empacotador.h"
#include "common/Errors.h"
#include "common/IniFile.h"
#include "maintenance/Atualizacao.h"
#include "shell/Instalacao.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <gtest/gtest.h>

using namespace PublicacaoTeste;
using Resultado = Atualizacao::Resultado;

namespace {

// Network state decided by the test: ligada is what the update is told, whatever the machine's
// real connection.
class Rede : public EstadoRede {
public:
    bool ligada = true;
    bool conectado() override { return ligada; }
};

// The server's certificate is self-signed, so it serves as its own authority. This fits the HTTPS
// server; the FTP one makes no certificate.
ConfigAtualizacao configPara(const ServidorPublicacao& s)
{
    ConfigAtualizacao c;
    c.url = s.url();
    c.cafile = s.caFile();
    c.segundosConexao = 2;  // a dead server is given up sooner than in the shop
    c.segundosSemProgresso = 2;
    return c;
}

// Reads the recorded version, which is a separate thing from the version the installed program
// prints; the tests check both.
QString versaoInstalada(const Instalado& inst)
{
    return IniFile(inst.versaoLocal()).readString("VersaoLocal", "Numero");
}

// A failure comes back as text, so that a failed EXPECT_EQ shows the reason and not only that the
// strings differ.
QString respostaDoPrograma(const QString& programa)
{
    bool ok = false;
    const QString s = InstalacaoPacote::versaoDoPrograma(programa, &ok);
    return ok ? s : "não funcionou: " + s;
}

// Polls every 20 ms, since a script started by the program may finish after the call that started
// it. The last check catches a file that appeared during the final sleep. When the file never
// comes, the whole of ms is spent.
bool esperaArquivo(const QString& caminho, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(caminho) && t.elapsed() < ms)
        QThread::msleep(20);
    return QFileInfo::exists(caminho);
}

QString sha256(const QByteArray& dados)
{
    return QString::fromLatin1(QCryptographicHash::hash(dados, QCryptographicHash::Sha256).toHex());
}

}  // namespace

TEST(Atualizacao, VersoesSeComparamParteAParte)
{
    struct Caso {
        const char* a;
        const char* b;
        int esperado;
    };
    // In "1.x.3" one bad part spoils the whole text: it counts as 0 and loses to 0.0.1, whereas
    // reading only that part as 0 would give 1.0.3 and win.
    const Caso casos[] = {
        {"1.0.10", "1.0.9", 1},   // 1010 against 109 already said so
        {"1.1.0", "1.0.10", 1},   // the joined digits (110 < 1010) said older
        {"1.0.9", "1.0.10", -1},
        {"1.2.3", "1.2.3", 0},
        {"1.2", "1.2.0", 0},      // a missing part is 0
        {"4.0.0", "3.27.68", 1},  // beyond 32767 once joined
        {"10.0", "9.99.99", 1},
        {"abc", "0", 0},          // not a version: 0
        {"", "0.0.1", -1},
        {"1.x.3", "0.0.1", -1},
        {" 2.0 ", "1.9", 1},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(Versoes::compara(c.a, c.b), c.esperado) << c.a << " x " << c.b;
        // Swapping the sides must flip the sign, and 0 stays 0, so each row also covers the
        // opposite order.
        EXPECT_EQ(Versoes::compara(c.b, c.a), -c.esperado) << c.b << " x " << c.a;
    }
}

// When nothing newer is offered, the update must stop after reading the version: one request, no
// change to the installation, and the same answer for an equal, older or missing number.
TEST(Atualizacao, MesmaVersaoOuMaisAntigaPedeSoVersaoFTP)
{
    struct Caso {
        const char* nome;
        const char* instalada;
        QByteArray versaoFTP;
    };
    const Caso casos[] = {
        {"a mesma versão", "1.0.0", "[VersaoFTP]\nNumero=1.0.0\n"},
        {"mais antiga", "1.0.0", "[VersaoFTP]\nNumero=0.9.9\n"},
        {"1.0.9 oferecida com 1.0.10 instalada", "1.0.10", "[VersaoFTP]\nNumero=1.0.9\n"},
        {"VersaoFTP.ini sem Numero", "1.0.0", "[VersaoFTP]\n"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Instalado inst(c.instalada);
        ServidorPublicacao servidor;
        ASSERT_TRUE(servidor.iniciado()) << servidor.erro().toStdString();
        publica(servidor.pasta(), "1.1.0");  // a package is there, and must not be asked for
        // Has to follow publica, which leaves a VersaoFTP.ini offering 1.1.0; this one replaces
        // it.
        escreve(QDir(servidor.pasta()).filePath("VersaoFTP.ini"), c.versaoFTP);
        // The snapshot leaves out the downloaded VersaoFTP.ini, which is why its contents are
        // checked separately below.
        const std::string antes = inst.retrato().join("\n").toStdString();
        Rede rede;
        Atualizacao a(configPara(servidor), inst.ambiente(), rede);
        EXPECT_EQ(a.Executa(), Resultado::JaAtualizado) << a.mensagem().toStdString();
        EXPECT_EQ(a.mensagem(), "O sistema já está atualizado.");
        // The log shows that neither the package nor its signature was requested.
        EXPECT_EQ(servidor.pedidos().join(" ").toStdString(), "/VersaoFTP.ini");
        EXPECT_EQ(le(inst.bin + "/VersaoFTP.ini"), c.versaoFTP);  // kept beside the executable
        EXPECT_EQ(inst.retrato().join("\n").toStdString(), antes);
    }
}

// Follows one good update from the first request to the next start-up, and ends by asking for the
// same version again.
TEST(Atualizacao, VersaoNovaSubstituiOProgramaEAProximaPartidaTermina)
{
    Instalado inst("1.0.0");
    ServidorPublicacao servidor;
    ASSERT_TRUE(servidor.iniciado()) << servidor.erro().toStdString();
    // The quoted $PWD is expanded when the script runs, so the marker lands in the folder it was
    // started in.
    const QByteArray script = "touch \"$PWD/script-rodou\"\n";
    publica(servidor.pasta(), "1.1.0", script);
    // Takes the very name the running program will be given, so the update has to get past an
    // existing file; the comparison with programa("1.0.0") below shows that it was replaced.
    escreve(inst.bin + "/balcora_desatualizado", "sobra de uma atualização antiga");

    Rede rede;
    Atualizacao a(configPara(servidor), inst.ambiente(), rede);
    qint64 ultimoFeito = 0, ultimoTotal = 0;
    // Keeps just the last progress report, to be compared with the package's size.
    ASSERT_EQ(a.Executa([&](qint64 f, qint64 t) {
        ultimoFeito = f;
        ultimoTotal = t;
    }),
              Resultado::Concluida)
        << a.mensagem().toStdString();
    EXPECT_EQ(a.mensagem(), "Atualização concluída com sucesso. O sistema será finalizado, abra novamente.");
    EXPECT_EQ(servidor.pedidos().join(" ").toStdString(),
              "/VersaoFTP.ini /AtualizacaoServidor.zip /AtualizacaoServidor.zip.sig");
    // The signature is fetched after the package, so equal sizes here also show that its small
    // transfer does not disturb the progress shown.
    const qint64 tamanho = QFileInfo(QDir(servidor.pasta()).filePath("AtualizacaoServidor.zip")).size();
    EXPECT_EQ(ultimoTotal, tamanho);
    EXPECT_EQ(ultimoFeito, tamanho);

    // The new files in place, the running program put aside, the version recorded.
    EXPECT_EQ(respostaDoPrograma(inst.bin + "/balcora"), "Balcora 1.1.0");
    EXPECT_EQ(le(inst.bin + "/balcora_desatualizado"), programa("1.0.0"));
    // The modes come with the package: tombra was packed as executable, while antigo.txt, checked
    // below, was not.
    EXPECT_TRUE(QFileInfo(inst.bin + "/tombra").isExecutable());
    EXPECT_EQ(le(inst.dados + "/antigo.txt"), "substituído");
    EXPECT_EQ(le(inst.dados + "/modelos/novo.txt"), "novo");
    EXPECT_FALSE(QFileInfo(inst.dados + "/antigo.txt").isExecutable());
    // The script is only put in place at this stage. Its digest goes into VersaoLocal.ini, where
    // the next start-up looks before running it.
    EXPECT_EQ(le(inst.home.file("atualizabd.sh")), script);
    EXPECT_EQ(versaoInstalada(inst), "1.1.0");
    EXPECT_EQ(IniFile(inst.versaoLocal()).readString("Atualizacao", "ScriptSha256"), sha256(script));
    EXPECT_TRUE(QFileInfo::exists(inst.bin + "/AtualizacaoServidor.zip"));
    // The working folders begin with a dot, so they are listed only with Hidden. All three
    // destinations are searched.
    for (const QString& pasta : {inst.bin, inst.dados, inst.home.path()})
        EXPECT_TRUE(QDir(pasta).entryList({".balcora-atualizacao.*"}, QDir::AllEntries | QDir::Hidden).isEmpty())
            << pasta.toStdString();

    // The next start-up: leftovers beside the executable go, the verified script runs once.
    Instalacao::ApagaSobrasAtualizacao(inst.bin);
    EXPECT_FALSE(QFileInfo::exists(inst.bin + "/balcora_desatualizado"));
    EXPECT_FALSE(QFileInfo::exists(inst.bin + "/AtualizacaoServidor.zip"));
    // Takes no path: it works in the current folder, which TempHome has set to the installation
    // folder.
    EXPECT_TRUE(Instalacao::IniciaScriptAtualizacao());
    // Waiting here keeps the deletion below from removing the script before it has done its work.
    EXPECT_TRUE(esperaArquivo(inst.home.file("script-rodou"), 5000));
    Instalacao::ApagaScriptAtualizacao();
    EXPECT_FALSE(QFileInfo::exists(inst.home.file("atualizabd.sh")));
    // The digest goes together with the script, so a file later placed under that name has nothing
    // to match.
    EXPECT_EQ(IniFile(inst.versaoLocal()).readString("Atualizacao", "ScriptSha256"), "");

    // And the same version again is up to date.
    Atualizacao outra(configPara(servidor), inst.ambiente(), rede);
    // Compared with the version recorded by the first update: 1.1.0 against 1.1.0 leaves nothing
    // to do.
    EXPECT_EQ(outra.Executa(), Resultado::JaAtualizado);
}

// The same update over FTP, where the transfer is unencrypted and the package's signature alone
// vouches for its contents.
TEST(Atualizacao, PeloServidorFTPAnonimo)
{
    Instalado inst("1.0.0");
    ServidorPublicacao servidor(ServidorPublicacao::Tipo::Ftp);
    ASSERT_TRUE(servidor.iniciado()) << servidor.erro().toStdString();
    publica(servidor.pasta(), "2.0.0");
    // Not made with configPara, which would name a certificate file that the FTP server never
    // creates; the time limits stay at their defaults.
    ConfigAtualizacao c;
    c.url = servidor.url();
    Rede rede;
    Atualizacao a(c, inst.ambiente(), rede);
    qint64 ultimoFeito = 0, ultimoTotal = 0;
    ASSERT_EQ(a.Executa([&](qint64 f, qint64 t) {
        ultimoFeito = f;
        ultimoTotal = t;
    }),
              Resultado::Concluida)
        << a.mensagem().toStdString();
    // The size was known before the transfer, for the progress display.
    const qint64 tamanho = QFileInfo(QDir(servidor.pasta()).filePath("AtualizacaoServidor.zip")).size();
    EXPECT_EQ(ultimoTotal, tamanho);
    EXPECT_EQ(ultimoFeito, tamanho);
    EXPECT_EQ(servidor.pedidos().join(" ").toStdString(),
              "/VersaoFTP.ini /AtualizacaoServidor.zip /AtualizacaoServidor.zip.sig");
    EXPECT_EQ(respostaDoPrograma(inst.bin + "/balcora"), "Balcora 2.0.0");
    EXPECT_EQ(versaoInstalada(inst), "2.0.0");
}

// Every row starts from a fresh 1.0.0 and a correctly signed 1.1.0, spoils the publication in one
// way, and expects the same outcome: ErroDownload, a message with the reason, and an installation
// identical to the one before.
TEST(Atualizacao, PacoteRecusadoDeixaOProgramaComoEstava)
{
    // Local copies that the lambdas capture by reference; they are called inside this test, while
    // these still exist.
    const QByteArray secreta = chaves().secreta;
    // With novo below, the least a good package holds. A row that adds one bad entry to these two
    // is refused because of that entry.
    const EntradaZip manifesto{"MANIFESTO.txt", "versao=1.1.0\n"};
    const EntradaZip novo{"bin/balcora", programa("1.1.0"), 0100755};
    // Each row changes what a good 1.1.0 publication holds.
    struct Caso {
        const char* nome;
        std::function<void(const QDir&)> prepara;
        // A fragment of the expected message. It ties the refusal to its cause, so a row cannot
        // pass because some other check failed first.
        const char* motivo;
    };
    const Caso casos[] = {
        {"um byte alterado",
         [](const QDir& d) {
             QFile f(d.filePath("AtualizacaoServidor.zip"));
             // An ASSERT in a lambda leaves only the lambda; the row goes on and its other
             // expectations still run.
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             QByteArray z = f.readAll();
             // Flips one bit and keeps the size. The signature is not renewed, so it no longer
             // matches the bytes.
             z[z.size() / 2] = char(z[z.size() / 2] ^ 0x01);
             // readAll leaves the position at the end; without the seek the changed copy would be
             // appended instead of written over the original.
             f.seek(0);
             f.write(z);
         },
         "assinatura do pacote não confere"},
        {"assinado com outra chave", [](const QDir& d) { assinaDeNovo(d.path(), outraChave().secreta); },
         "assinatura do pacote não confere"},
        {"sem .sig", [](const QDir& d) { QFile::remove(d.filePath("AtualizacaoServidor.zip.sig")); }, "404"},
        {".sig malformada", [](const QDir& d) { escreve(d.filePath("AtualizacaoServidor.zip.sig"), "não é @ base64"); },
         "malformada"},
        {".sig curta", [](const QDir& d) { escreve(d.filePath("AtualizacaoServidor.zip.sig"), "AAAA"); }, "malformada"},
        {"não é um zip",
         [&](const QDir& d) {
             // Signed again after the change, so the signature is accepted and the refusal has to
             // come from reading the zip.
             escreve(d.filePath("AtualizacaoServidor.zip"), QByteArray(5000, 'x'));
             assinaDeNovo(d.path(), secreta);
         },
         "não é um arquivo zip"},
        {"sem manifesto", [&](const QDir& d) { publicaZip(d.path(), "1.1.0", {novo}, secreta); }, "MANIFESTO.txt"},
        {"manifesto de outra versão",
         [&](const QDir& d) { publicaZip(d.path(), "1.1.0", {{"MANIFESTO.txt", "versao=1.2.0\n"}, novo}, secreta); },
         "não da versão oferecida"},
        {"manifesto antigo sob versão nova",
         [&](const QDir& d) {
             // An old package that agrees with itself and carries a good signature, offered under
             // a newer number: the manifest's 0.9.0 against the offered 1.1.0 gives it away.
             publicaZip(d.path(), "1.1.0", {{"MANIFESTO.txt", "versao=0.9.0\n"}, {"bin/balcora", programa("0.9.0"), 0100755}},
                        secreta);
         },
         "não da versão oferecida"},
        {"manifesto sem versão",
         [&](const QDir& d) { publicaZip(d.path(), "1.1.0", {{"MANIFESTO.txt", "versao=nova\n"}, novo}, secreta); },
         "versão válida"},
        {"../x", [&](const QDir& d) { publicaZip(d.path(), "1.1.0", {manifesto, novo, {"../x", "x"}}, secreta); }, "\"..\""},
        {"bin/../../x",
         [&](const QDir& d) { publicaZip(d.path(), "1.1.0", {manifesto, novo, {"bin/../../x", "x"}}, secreta); }, "\"..\""},
        {"/etc/x", [&](const QDir& d) { publicaZip(d.path(), "1.1.0", {manifesto, novo, {"/etc/x", "x"}}, secreta); },
         "caminho absoluto"},
        {"vínculo",
         [&](const QDir& d) {
             // Mode 0120777 marks a symbolic link, and the entry's data is the path it points to.
             publicaZip(d.path(), "1.1.0", {manifesto, novo, {"bin/libc.so", "/etc/passwd", 0120777}}, secreta);
         },
         "vínculo"},
        {"dispositivo",
         [&](const QDir& d) { publicaZip(d.path(), "1.1.0", {manifesto, novo, {"bin/disco", "", 0060644}}, secreta); },
         "vínculo ou arquivo especial"},
        {"destino desconhecido",
         [&](const QDir& d) { publicaZip(d.path(), "1.1.0", {manifesto, novo, {"lib/x.so", "x"}}, secreta); },
         "destino não permitido"},
        {"share fora de balcora",
         [&](const QDir& d) { publicaZip(d.path(), "1.1.0", {manifesto, novo, {"share/outro/x", "x"}}, secreta); },
         "destino não permitido"},
        {"CRC errado",
         [&](const QDir& d) {
             // Stored without compression, this text appears literally in the zip, so its position
             // can be found by searching.
             const QByteArray marca = "CONTEUDO-GUARDADO-SEM-COMPRESSAO";
             QList<EntradaZip> e{manifesto, novo, {"share/balcora/x.txt", marca, 0100644, true}};
             publicaZip(d.path(), "1.1.0", e, secreta);
             QFile f(d.filePath("AtualizacaoServidor.zip"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             QByteArray z = f.readAll();
             const qsizetype i = z.indexOf(marca);
             ASSERT_GE(i, 0);
             // Changes the data but not the CRC kept beside it; the size stays the same, so the
             // rest of the zip still reads well.
             z[i] = 'X';
             f.seek(0);
             f.write(z);
             // Closing writes the change to disk; the signature below is computed from the file,
             // not from z.
             f.close();
             assinaDeNovo(d.path(), secreta);  // a genuine package whose entry is damaged
         },
         "corrompido"},
        {"novo programa que não funciona",
         [&](const QDir& d) {
             // The new program exits with 3. The package also carries a new antigo.txt, so the
             // snapshot shows that no data file lands before the program has been tried.
             publicaZip(d.path(), "1.1.0",
                        {manifesto, {"bin/balcora", programa("1.1.0", 3), 0100755}, {"share/balcora/antigo.txt", "novo"}},
                        secreta);
         },
         "o novo programa não funcionou"},
        {"novo programa de outra versão",
         [&](const QDir& d) {
             // The manifest says 1.1.0 but the program prints 9.9.9. The script in the package
             // must not reach the installation folder either.
             publicaZip(d.path(), "1.1.0",
                        {manifesto, {"bin/balcora", programa("9.9.9"), 0100755}, {"atualizabd.sh", "echo x"}}, secreta);
         },
         "informa a versão"},
        {"mais de 10.000 entradas",
         [&](const QDir& d) {
             QList<EntradaZip> e{manifesto, novo};
             // The manifest and the program are already in the list, so the zip ends up with two
             // entries more than the limit.
             for (int i = 0; i < PacoteAtualizacao::kLimiteEntradas; ++i)
                 e.append({QString("share/balcora/f%1").arg(i), {}});
             publicaZip(d.path(), "1.1.0", e, secreta);
         },
         "mais de 10000 entradas"},
        {"pacote sem o programa",
         [&](const QDir& d) { publicaZip(d.path(), "1.1.0", {manifesto, {"share/balcora/x.txt", "x"}}, secreta); },
         "não traz o programa"},
        {"pacote ausente", [](const QDir& d) { QFile::remove(d.filePath("AtualizacaoServidor.zip")); }, "404"},
        {"transferência cortada ao meio",
         [](const QDir& d) { escreve(d.filePath("AtualizacaoServidor.zip.cortar"), ""); }, "AtualizacaoServidor.zip"},
        {"transferência parada ao meio",
         [](const QDir& d) { escreve(d.filePath("AtualizacaoServidor.zip.parar"), ""); }, "AtualizacaoServidor.zip"},
        {"pacote acima de 1 GiB",
         [](const QDir& d) {
             QFile f(d.filePath("AtualizacaoServidor.zip"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             // One byte over the limit. The signature no longer matches either, yet the expected
             // reason is the size, so that check has to come first.
             ASSERT_TRUE(f.resize(PacoteAtualizacao::kLimiteBytes + 1));  // sparse
         },
         "passa de 1 GiB"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Instalado inst("1.0.0");
        ServidorPublicacao servidor;
        ASSERT_TRUE(servidor.iniciado()) << servidor.erro().toStdString();
        publica(servidor.pasta(), "1.1.0");
        // Runs after publica, since most rows edit or replace the files it has just written.
        c.prepara(QDir(servidor.pasta()));
        const std::string antes = inst.retrato().join("\n").toStdString();
        Rede rede;
        Atualizacao a(configPara(servidor), inst.ambiente(), rede);
        // The version was read without trouble in every row, so the failure belongs to the
        // download stage and not to ErroServidor.
        EXPECT_EQ(a.Executa(), Resultado::ErroDownload) << a.mensagem().toStdString();
        EXPECT_TRUE(a.mensagem().startsWith("Erro ao baixar a atualização: ")) << a.mensagem().toStdString();
        EXPECT_TRUE(a.mensagem().contains(QString::fromUtf8(c.motivo))) << a.mensagem().toStdString();
        // Byte for byte as it was (the downloaded package deleted), and the old program runs.
        EXPECT_EQ(inst.retrato().join("\n").toStdString(), antes);
        // Beyond equal bytes, the old program still starts and answers.
        EXPECT_EQ(respostaDoPrograma(inst.bin + "/balcora"), "Balcora 1.0.0");
        EXPECT_EQ(versaoInstalada(inst), "1.0.0");
    }
}

// Failures met before a package is in question: no usable address, no connection, no trust, or no
// version file. Each must end as ErroServidor, within a bounded time and with nothing changed.
TEST(Atualizacao, ServidorInacessivelOuMalConfigurado)
{
    ServidorPublicacao https;
    ASSERT_TRUE(https.iniciado()) << https.erro().toStdString();
    QTcpServer livre;
    ASSERT_TRUE(livre.listen(QHostAddress::LocalHost));
    // The system picked this port as free and it is released at once, so a connection to it is
    // refused right away instead of timing out.
    const quint16 portaFechada = livre.serverPort();
    livre.close();

    struct Caso {
        const char* nome;
        ConfigAtualizacao config;
        const char* motivo;
    };
    ConfigAtualizacao semUrl;
    ConfigAtualizacao recusada;
    recusada.url = QString("https://127.0.0.1:%1/").arg(portaFechada);
    ConfigAtualizacao semVersao = configPara(https);  // the folder is empty: 404
    ConfigAtualizacao senhaHttp;
    // Nothing listens on this port, so an attempt to connect would give another message; the
    // expected one shows that the password is refused beforehand.
    senhaHttp.url = QString("http://127.0.0.1:%1/").arg(portaFechada);
    senhaHttp.usuario = "loja";
    senhaHttp.senha = "segredo";
    ConfigAtualizacao senhaFtp = senhaHttp;
    senhaFtp.url = QString("ftp://127.0.0.1:%1/").arg(portaFechada);
    ConfigAtualizacao semConfianca = configPara(https);
    // The certificate is self-signed, so without this file no known authority vouches for it.
    semConfianca.cafile.clear();  // the test certificate is not trusted
    ServidorPublicacao redireciona;  // a folder named VersaoFTP.ini: http.server redirects to ".../"
    ASSERT_TRUE(redireciona.iniciado()) << redireciona.erro().toStdString();
    QDir(redireciona.pasta()).mkdir("VersaoFTP.ini");
    ConfigAtualizacao redirecionamento = configPara(redireciona);
    QTcpServer mudo;  // accepts connections and never says a word
    // The system completes the TCP connection by itself while the socket listens, although nobody
    // accepts it. The TLS handshake then waits for an answer that never comes.
    ASSERT_TRUE(mudo.listen(QHostAddress::LocalHost));
    ConfigAtualizacao servidorMudo;
    servidorMudo.url = QString("https://127.0.0.1:%1/").arg(mudo.serverPort());
    // One second for each limit keeps this row far below the 10 seconds allowed in the loop.
    servidorMudo.segundosConexao = 1;
    servidorMudo.segundosSemProgresso = 1;
    ConfigAtualizacao outroEsquema;
    outroEsquema.url = "file:///etc/";
    const Caso casos[] = {
        {"sem url", semUrl, "servidor não configurado"},
        {"conexão recusada", recusada, "VersaoFTP.ini"},
        {"VersaoFTP.ini ausente", semVersao, "404"},
        {"senha por http://", senhaHttp, "conexão segura"},
        {"senha por ftp://", senhaFtp, "conexão segura"},
        {"certificado não confiável", semConfianca, "VersaoFTP.ini"},
        {"servidor que não responde", servidorMudo, "VersaoFTP.ini"},
        {"redirecionamento", redirecionamento, "redirecionamento (código 301)"},
        {"esquema não permitido", outroEsquema, "https://, ftps://, ftp:// ou http://"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Instalado inst;
        const std::string antes = inst.retrato().join("\n").toStdString();
        Rede rede;
        Atualizacao a(c.config, inst.ambiente(), rede);
        QElapsedTimer tempo;
        tempo.start();
        EXPECT_EQ(a.Executa(), Resultado::ErroServidor) << a.mensagem().toStdString();
        // Above all for the silent server: without a working time limit that row would hang.
        EXPECT_LT(tempo.elapsed(), 10000);
        EXPECT_TRUE(a.mensagem().startsWith("Erro ao acessar o servidor de atualização: ")) << a.mensagem().toStdString();
        EXPECT_TRUE(a.mensagem().contains(QString::fromUtf8(c.motivo))) << a.mensagem().toStdString();
        // A failed read of the version must leave no trace in the installation.
        EXPECT_EQ(inst.retrato().join("\n").toStdString(), antes);
    }
    // The loop looks for fragments; here the complete text for an empty configuration is fixed.
    Instalado inst;
    Rede rede;
    Atualizacao a(ConfigAtualizacao{}, inst.ambiente(), rede);
    a.Executa();
    EXPECT_EQ(a.mensagem(), "Erro ao acessar o servidor de atualização: servidor não configurado");
}

// Both conditions have to be found before the first request. A good 1.1.0 is published, so an
// update that went ahead would show up in the server's log.
TEST(Atualizacao, SemInternetOuPastaProtegidaNadaEPedido)
{
    struct Caso {
        const char* nome;
        bool internet;
        bool pastaExiste;
        Resultado esperado;
        const char* mensagem;
    };
    const Caso casos[] = {
        {"sem internet", false, true, Resultado::SemInternet, "Voce não esta conectado a internet"},
        {"pasta do programa que não pode ser gravada", true, false, Resultado::PastaProtegida,
         "gerenciador de pacotes"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Instalado inst;
        ServidorPublicacao servidor;
        ASSERT_TRUE(servidor.iniciado()) << servidor.erro().toStdString();
        publica(servidor.pasta(), "1.1.0");
        Rede rede;
        rede.ligada = c.internet;
        Atualizacao::Ambiente ambiente = inst.ambiente();
        // Taking write permission away would not stop a test run as root, so a folder that does
        // not exist plays the one that cannot be written.
        if (!c.pastaExiste)
            ambiente.pastas.programa = inst.home.file("nao-existe/bin");  // root writes anywhere else
        Atualizacao a(configPara(servidor), ambiente, rede);
        EXPECT_EQ(a.Executa(), c.esperado);
        EXPECT_TRUE(a.mensagem().contains(QString::fromUtf8(c.mensagem))) << a.mensagem().toStdString();
        // Not even VersaoFTP.ini was requested.
        EXPECT_TRUE(servidor.pedidos().isEmpty());
    }
}

// A file that cannot be moved in half-way through (a folder stands where it goes): every file
// already moved goes back.
TEST(Atualizacao, SubstituicaoQueFalhaNoMeioDesfazTudo)
{
    Instalado inst("1.0.0");
    // Makes a folder with the name of a file in the package. It is created before the snapshot, so
    // it belongs to the state that must come back.
    QDir().mkpath(inst.dados + "/modelos/novo.txt");
    ServidorPublicacao servidor;
    ASSERT_TRUE(servidor.iniciado()) << servidor.erro().toStdString();
    // The script makes the roll-back cover one more destination: afterwards neither atualizabd.sh
    // nor a changed VersaoLocal.ini may remain.
    publica(servidor.pasta(), "1.1.0", "echo atualiza\n");
    const std::string antes = inst.retrato().join("\n").toStdString();
    Rede rede;
    Atualizacao a(configPara(servidor), inst.ambiente(), rede);
    EXPECT_EQ(a.Executa(), Resultado::ErroDownload);
    EXPECT_TRUE(a.mensagem().contains("é uma pasta")) << a.mensagem().toStdString();
    // Modes and digests are compared, so a file put back with the wrong permissions would fail
    // here too.
    EXPECT_EQ(inst.retrato().join("\n").toStdString(), antes);
    EXPECT_EQ(respostaDoPrograma(inst.bin + "/balcora"), "Balcora 1.0.0");
}

// The packer must refuse a source folder that the update would not accept, and say why. Each row
// spoils a good 1.1.0 folder or asks for a version that does not fit it.
TEST(Atualizacao, EmpacotadorRecusaPastaQueNaoConfere)
{
    struct Caso {
        const char* nome;
        const char* versao;
        std::function<void(const QDir&)> prepara;
        const char* motivo;
    };
    const Caso casos[] = {
        {"programa de outra versão", "1.2.0", [](const QDir&) {}, "não a versão 1.2.0"},
        {"versão que não é versão", "1.2-beta", [](const QDir&) {}, "não é uma versão"},
        {"sem programa", "1.1.0", [](const QDir& d) { QFile::remove(d.filePath("bin/balcora")); }, "--version"},
        {"arquivo fora dos destinos", "1.1.0", [](const QDir& d) { escreve(d.filePath("lib/x.so"), "x"); },
         "destino não permitido"},
        {"vínculo", "1.1.0",
         [](const QDir& d) { QFile::link("/etc/passwd", d.filePath("share/balcora/senhas")); }, "vínculos"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        QTemporaryDir fonte, saida;
        escreve(fonte.filePath("bin/balcora"), programa("1.1.0"), true);
        escreve(fonte.filePath("share/balcora/a.txt"), "a");
        // The rows with an empty prepara leave the folder good; there the version requested is
        // what is wrong.
        c.prepara(QDir(fonte.path()));
        try {
            Empacotador::empacota(fonte.path(), c.versao, chaves().secreta, saida.path());
            // Reached only if empacota did not throw, which is itself the failure.
            ADD_FAILURE() << "empacotou";
        } catch (const BalcoraError& e) {
            EXPECT_TRUE(e.text().contains(c.motivo)) << e.text().toStdString();
        }
        // A refusal must leave nothing half-published: no zip, no signature and no VersaoFTP.ini.
        EXPECT_TRUE(QDir(saida.path()).isEmpty());
    }
}

// At start-up the script runs only if its SHA-256 equals the one the update recorded; otherwise it
// is deleted without running.
TEST(Atualizacao, PartidaSoRodaScriptComODigestoGravado)
{
    struct Caso {
        const char* nome;
        bool gravaDigesto;
        bool alteraScript;
        bool roda;
    };
    const Caso casos[] = {
        {"digesto confere", true, false, true},
        {"sem digesto gravado", false, false, false},
        {"script trocado depois", true, true, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TempHome home;
        const QByteArray script = "touch \"$PWD/script-rodou\"\n";
        // The digest is that of the original script even in the row that changes it, so there the
        // file on disk has one line more than what was recorded.
        if (c.gravaDigesto)
            IniFile(home.file("VersaoLocal.ini")).writeString("Atualizacao", "ScriptSha256", sha256(script));
        escreve(home.file("atualizabd.sh"), c.alteraScript ? script + "touch \"$PWD/plantado\"\n" : script);
        EXPECT_EQ(Instalacao::IniciaScriptAtualizacao(), c.roda);
        // When the script should run, the wait ends as soon as the marker appears. When it should
        // not, the full 300 ms pass, giving a script started by mistake time to show itself.
        EXPECT_EQ(esperaArquivo(home.file("script-rodou"), c.roda ? 5000 : 300), c.roda);
        // Holds in all rows: this marker comes from the added line, which must never run.
        EXPECT_FALSE(QFileInfo::exists(home.file("plantado")));
        if (!c.roda) {
            EXPECT_FALSE(QFileInfo::exists(home.file("atualizabd.sh")));  // deleted unrun
        }
    }
}
