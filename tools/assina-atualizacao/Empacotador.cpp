#include "Empacotador.h"

#include "common/Errors.h"
#include "maintenance/PacoteAtualizacao.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

void grava(const QString& caminho, const QByteArray& dados, QFileDevice::Permissions permissoes = {})
{
    QSaveFile f(caminho);
    if (!f.open(QIODevice::WriteOnly) || f.write(dados) != dados.size() || !f.commit())
        throw BalcoraError(QString("não foi possível gravar %1: %2").arg(caminho, f.errorString()));
    if (permissoes)
        QFile::setPermissions(caminho, permissoes);
}

QString erroZip(zip_t* z)
{
    return QString::fromUtf8(zip_strerror(z));
}

}  // namespace

namespace Empacotador {

QByteArray leChaveSecreta(const QString& arquivo)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw BalcoraError(QString("não foi possível ler a chave secreta %1: %2").arg(arquivo, f.errorString()));
    const auto r = QByteArray::fromBase64Encoding(f.readAll().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r || r.decoded.size() != Assinatura::kBytesChaveSecreta)
        throw BalcoraError(QString("%1 não é uma chave secreta de assinatura").arg(arquivo));
    return r.decoded;
}

QByteArray geraChaves(const QString& arquivoSecreto)
{
    if (QFileInfo::exists(arquivoSecreto))
        throw BalcoraError(QString("%1 já existe; a chave não foi substituída").arg(arquivoSecreto));
    QDir().mkpath(QFileInfo(arquivoSecreto).absolutePath());
    const Assinatura::ParDeChaves par = Assinatura::geraPar();
    const QByteArray base64Secreta = par.secreta.toBase64() + '\n';
    // Created 0600 before a byte of the key is written.
    const int fd = ::open(QFile::encodeName(arquivoSecreto).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0 || ::write(fd, base64Secreta.constData(), size_t(base64Secreta.size())) != base64Secreta.size() ||
        ::close(fd) != 0)
        throw BalcoraError(QString("não foi possível gravar %1: %2").arg(arquivoSecreto, QString::fromLocal8Bit(std::strerror(errno))));
    const QByteArray publica = par.publica.toBase64();
    grava(arquivoSecreto + ".pub", publica + '\n');
    return publica;
}

void empacota(const QString& pasta, const QString& versao, const QByteArray& chaveSecreta, const QString& saida)
{
    static const QRegularExpression formato(R"(^\d{1,9}(\.\d{1,9}){0,5}$)");
    if (!formato.match(versao).hasMatch())
        throw BalcoraError(QString("\"%1\" não é uma versão (use números separados por pontos, como 1.2.3)").arg(versao));
    const QDir raiz(pasta);
    const QString programa = raiz.filePath("bin/balcora");
    bool ok = false;
    const QString respondeu = InstalacaoPacote::versaoDoPrograma(programa, &ok);
    if (!ok)
        throw BalcoraError(QString("%1 --version não funcionou: %2").arg(programa, respondeu));
    if (respondeu.section(' ', -1) != versao)
        throw BalcoraError(QString("%1 --version diz \"%2\", não a versão %3").arg(programa, respondeu, versao));

    // Every file, checked as the program will check it.
    QStringList arquivos;
    QDirIterator it(pasta, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        const QString relativo = raiz.relativeFilePath(fi.filePath());
        if (fi.isSymLink())
            throw BalcoraError("vínculos não entram no pacote: " + relativo);
        if (fi.isDir())
            continue;
        if (!fi.isFile())
            throw BalcoraError("arquivos especiais não entram no pacote: " + relativo);
        if (relativo == "MANIFESTO.txt")
            throw BalcoraError("MANIFESTO.txt é escrito pelo empacotador; retire-o da pasta");
        const QString problema = PacoteAtualizacao::problemaNome(relativo);
        if (!problema.isEmpty())
            throw BalcoraError(problema);
        arquivos << relativo;
    }
    arquivos.sort();

    QDir().mkpath(saida);
    const QDir destino(saida);
    const QString zipFinal = destino.filePath("AtualizacaoServidor.zip");
    const QString zipParcial = zipFinal + ".parcial";
    QFile::remove(zipParcial);
    int erro = 0;
    zip_t* z = zip_open(QFile::encodeName(zipParcial).constData(), ZIP_CREATE | ZIP_EXCL, &erro);
    if (!z)
        throw BalcoraError(QString("não foi possível criar %1 (erro %2 da libzip)").arg(zipParcial).arg(erro));
    const QByteArray manifesto = "versao=" + versao.toUtf8() + "\n";
    const auto falha = [&](const QString& texto) {
        zip_discard(z);
        QFile::remove(zipParcial);
        throw BalcoraError(texto);
    };
    zip_source_t* fonte = zip_source_buffer(z, manifesto.constData(), zip_uint64_t(manifesto.size()), 0);
    if (!fonte || zip_file_add(z, "MANIFESTO.txt", fonte, ZIP_FL_ENC_UTF_8) < 0)
        falha("não foi possível escrever o manifesto: " + erroZip(z));
    for (const QString& relativo : arquivos) {
        const QString caminho = raiz.filePath(relativo);
        zip_source_t* s = zip_source_file(z, QFile::encodeName(caminho).constData(), 0, -1);
        if (!s)
            falha(QString("não foi possível ler %1: %2").arg(caminho, erroZip(z)));
        const zip_int64_t i = zip_file_add(z, relativo.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8);
        if (i < 0) {
            zip_source_free(s);
            falha(QString("não foi possível incluir %1: %2").arg(relativo, erroZip(z)));
        }
        const bool executavel = relativo.startsWith("bin/");
        zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX,
                                         zip_uint32_t((S_IFREG | (executavel ? 0755 : 0644)) << 16));
    }
    if (zip_close(z) != 0)
        falha(QString("não foi possível gravar %1: %2").arg(zipParcial, erroZip(z)));
    if (!QFile::remove(zipFinal) && QFileInfo::exists(zipFinal))
        throw BalcoraError("não foi possível substituir " + zipFinal);
    if (!QFile::rename(zipParcial, zipFinal))
        throw BalcoraError("não foi possível gravar " + zipFinal);

    grava(destino.filePath("AtualizacaoServidor.zip.sig"), Assinatura::assinaArquivo(zipFinal, chaveSecreta) + '\n');
    grava(destino.filePath("VersaoFTP.ini"), "[VersaoFTP]\nNumero=" + versao.toUtf8() + "\n");
}

}  // namespace Empacotador
