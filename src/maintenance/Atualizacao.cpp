/*
 * Carries one update run from the network check to the recorded new version. Executa goes in
 * stages, each ending early through falha(), which stores the text and hands back the result: the
 * folder is probed, VersaoFTP.ini is fetched and compared with the installed number, then the
 * package and its signature are downloaded. PacoteAtualizacao verifies and examines the package
 * before InstalacaoPacote puts it in place, with a callback that writes VersaoLocal.ini.
 * Versoes::compara decides what counts as newer, both before the download and on the package
 * itself.
 */
#include "maintenance/Atualizacao.h"

#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/Paths.h"
#include "maintenance/Backup.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInformation>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Both limits are in bytes and go to baixa() for the two small files held in memory: 64 * 1024 =
// 65536 for the version file, 4096 for the signature.
constexpr qint64 kLimiteVersao = 64 * 1024;
constexpr qint64 kLimiteAssinatura = 4096;

// The parts of a dotted version; {} when the text is not one.
QList<qint64> partes(const QString& versao)
{
    const QString t = versao.trimmed();
    QList<qint64> r;
    if (t.isEmpty())
        return r;
    for (const QString& p : t.split('.')) {
        // One bad part voids the whole text, so "1..2" and "1." give {}. Twelve digits at most
        // keep toLongLong() far from overflow, as a qint64 holds any number of 18 digits.
        if (p.isEmpty() || p.size() > 12)
            return {};
        for (const QChar c : p)
            if (c < '0' || c > '9')
                return {};
        r << p.toLongLong();
    }
    return r;
}

QByteArray leArquivo(const QString& caminho, bool* ok)
{
    QFile f(caminho);
    *ok = f.open(QIODevice::ReadOnly);
    // An empty file and an unreadable one both give an empty array; `ok` tells them apart.
    return *ok ? f.readAll() : QByteArray();
}

void gravaArquivo(const QString& caminho, const QByteArray& dados)
{
    QSaveFile f(caminho);
    // QSaveFile writes to a temporary file and renames it in commit(), so a failed write leaves
    // the previous contents of `caminho` in place.
    if (!f.open(QIODevice::WriteOnly) || f.write(dados) != dados.size() || !f.commit())
        throw BalcoraError(QString("não foi possível gravar %1: %2").arg(caminho, f.errorString()));
}

}  // namespace

namespace Versoes {

int compara(const QString& a, const QString& b)
{
    const QList<qint64> pa = partes(a), pb = partes(b);
    // Numbers are compared, not text: "1.9" against "1.10" ties at i = 0, then 9 < 10 returns -1,
    // while a text comparison would put "1.10" first.
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const qint64 x = pa.value(i, 0), y = pb.value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace Versoes

bool EstadoRedeQt::conectado()
{
    // The backend is loaded on the first call; later calls find the instance already there.
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    const QNetworkInformation* info = QNetworkInformation::instance();
    if (!info)
        return true;
    return info->reachability() != QNetworkInformation::Reachability::Disconnected;
}

Atualizacao::Ambiente Atualizacao::Ambiente::padrao()
{
    Ambiente a;
    a.versaoLocal = Paths::inCurrent("VersaoLocal.ini");
    a.pastas.programa = QCoreApplication::applicationDirPath();
    // With the program in /opt/x/bin this gives /opt/x/share/balcora; cleanPath() resolves the
    // "..".
    a.pastas.dados = QDir::cleanPath(a.pastas.programa + "/../share/balcora");
    a.pastas.instalacao = Paths::home();
    a.chavePublica = chavePublicaAtualizacao();
    return a;
}

// `rede` is kept by reference, so it must outlive this object; the other two arguments are owned.
Atualizacao::Atualizacao(ConfigAtualizacao config, Ambiente ambiente, EstadoRede& rede)
    : config_(std::move(config)), ambiente_(std::move(ambiente)), rede_(rede)
{
}

Atualizacao::Resultado Atualizacao::falha(Resultado r, const QString& texto)
{
    // Success passes through here too: Concluida takes the default branch, which stores the text
    // without a prefix.
    switch (r) {
    case Resultado::ErroServidor:
        mensagem_ = "Erro ao acessar o servidor de atualização: " + texto;
        break;
    case Resultado::ErroDownload:
        mensagem_ = "Erro ao baixar a atualização: " + texto;
        break;
    default:
        mensagem_ = texto;
    }
    return r;
}

Atualizacao::Resultado Atualizacao::Executa(const ServidorAtualizacao::Andamento& andamento)
{
    mensagem_.clear();
    oferecida_.clear();
    if (!rede_.conectado())
        return falha(Resultado::SemInternet, "Voce não esta conectado a internet");

    const PastasPrograma& pastas = ambiente_.pastas;
    // Tested before any contact with the server, because the version file and the package are
    // themselves written into this folder.
    const QString problemaPasta = Backup::problemaPasta(pastas.programa);
    if (!problemaPasta.isEmpty())
        return falha(Resultado::PastaProtegida,
                     "O sistema não pode ser atualizado por aqui. " + problemaPasta +
                         " Um programa instalado pelo sistema é atualizado pelo gerenciador de pacotes.");

    // Connect and read the offered version.
    std::unique_ptr<ServidorAtualizacao> servidor;
    const QDir programa(pastas.programa);
    const QString versaoFTP = programa.filePath(nomeVersaoFTP());
    try {
        servidor = std::make_unique<ServidorAtualizacao>(config_);
        // Removed before the download, so a run whose baixa() throws leaves no earlier offer
        // behind.
        QFile::remove(versaoFTP);
        gravaArquivo(versaoFTP, servidor->baixa(nomeVersaoFTP(), kLimiteVersao));
    } catch (const BalcoraError& e) {
        return falha(Resultado::ErroServidor, e.text());
    }
    const QString instalada = IniFile(ambiente_.versaoLocal).readString("VersaoLocal", "Numero");
    oferecida_ = IniFile(versaoFTP).readString("VersaoFTP", "Numero");
    // An offered text that is missing or malformed counts as version 0, which no installed version
    // is below, so it ends here. A malformed installed number also counts as 0 and lets any offer
    // above 0 through.
    if (Versoes::compara(instalada, oferecida_) >= 0)
        return falha(Resultado::JaAtualizado, "O sistema já está atualizado.");

    // Download the package and its signature.
    const QString pacote = programa.filePath(nomePacote());
    // O_EXCL below refuses an existing name, so a package left by an earlier run has to go first.
    QFile::remove(pacote);
    QByteArray assinatura;
    try {
        const int fd = ::open(QFile::encodeName(pacote).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            throw BalcoraError(QString("não foi possível gravar %1: %2").arg(pacote, QString::fromLocal8Bit(std::strerror(errno))));
        // The descriptor is a plain int that nothing closes on unwinding, hence the catch for any
        // exception type before it travels on.
        try {
            servidor->baixa(nomePacote(), fd, PacoteAtualizacao::kLimiteBytes, andamento);
        } catch (...) {
            ::close(fd);
            throw;
        }
        // Some write errors surface only at close(), so its result decides whether the package
        // counts as written.
        if (::close(fd) != 0)
            throw BalcoraError(QString("não foi possível gravar %1: %2").arg(pacote, QString::fromLocal8Bit(std::strerror(errno))));
        assinatura = servidor->baixa(nomeAssinatura(), kLimiteAssinatura);
    } catch (const BalcoraError& e) {
        QFile::remove(pacote);
        return falha(Resultado::ErroDownload, e.text());
    }
    servidor.reset();

    // Verify, then replace.
    try {
        PacoteAtualizacao p(pacote);
        // The signature comes first: examina() and the version checks run only if this call has
        // not thrown.
        p.verificaAssinatura(assinatura, ambiente_.chavePublica);
        p.examina();
        // Exact text is required here: a package "1.2.0" is refused for an offer of "1.2",
        // although compara() calls them equal.
        if (p.versao() != oferecida_.trimmed())
            throw BalcoraError(QString("o pacote é da versão %1, não da versão oferecida %2").arg(p.versao(), oferecida_));
        if (Versoes::compara(p.versao(), instalada) <= 0)
            throw BalcoraError(QString("o pacote é da versão %1, que não é mais nova que a instalada %2").arg(p.versao(), instalada));

        bool tinhaIni = false;
        // Read before Instala runs, so that the callback can put back these same bytes.
        const QByteArray iniAnterior = leArquivo(ambiente_.versaoLocal, &tinhaIni);
        // An exception leaving this callback passes through Instala before it reaches the catch
        // below. When the package brings no atualizabd.sh, `digesto` stays empty and still
        // replaces the digest recorded earlier.
        InstalacaoPacote::Instala(p, pastas, [&] {
            QString digesto;
            for (const auto& e : p.entradas())
                if (e.destino == PacoteAtualizacao::Destino::Instalacao && e.relativo == "atualizabd.sh") {
                    bool ok = false;
                    // The digest is taken from the file on disk, not from the package entry, so
                    // the script must already be in the installation folder when the callback
                    // runs.
                    const QByteArray script = leArquivo(QDir(pastas.instalacao).filePath(e.relativo), &ok);
                    if (!ok)
                        throw BalcoraError("não foi possível ler o script do banco de dados instalado");
                    digesto = QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex());
                }
            try {
                // Two separate writes: if the second failed alone, the file would pair the new
                // digest with the old number. The catch restores the earlier file or, if none was
                // read, removes it.
                IniFile ini(ambiente_.versaoLocal);
                ini.writeString("Atualizacao", "ScriptSha256", digesto);
                ini.writeString("VersaoLocal", "Numero", p.versao());
            } catch (...) {
                if (tinhaIni)
                    gravaArquivo(ambiente_.versaoLocal, iniAnterior);
                else
                    QFile::remove(ambiente_.versaoLocal);
                throw;
            }
        });
    } catch (const BalcoraError& e) {
        // Verification and installation failures end here as well, so they are reported as
        // ErroDownload with their own text.
        QFile::remove(pacote);
        return falha(Resultado::ErroDownload, e.text());
    }
    return falha(Resultado::Concluida, "Atualização concluída com sucesso. O sistema será finalizado, abra novamente.");
}
