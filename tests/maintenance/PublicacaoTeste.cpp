/*
 * Builds both sides of an update: an installed program in a temporary home, and a folder with the
 * package, its signature and the offered version. The programs are small shell scripts, so a test
 * can run them and read their version. publica goes through the real packer, while publicaZip
 * writes entries by hand with libzip, for contents chosen freely by a test. Both sides share the
 * pair from chaves(): its secret half signs in publica, its public half goes into the Ambiente
 * that checks.
 */
#include "PublicacaoTeste.h"

#include "Empacotador.h"
#include "common/IniFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

namespace PublicacaoTeste {

// The pair is made on the first call and kept for the whole process; a new one per call would
// leave publica signing with a key that ambiente() does not hand out.
const Assinatura::ParDeChaves& chaves()
{
    static const Assinatura::ParDeChaves par = Assinatura::geraPar();
    return par;
}

const Assinatura::ParDeChaves& outraChave()
{
    static const Assinatura::ParDeChaves par = Assinatura::geraPar();
    return par;
}

// The script ignores its arguments and gives the same answer to any of them. With a non-zero
// codigo, versao is not used and nothing goes to standard output.
QByteArray programa(const QString& versao, int codigo)
{
    if (codigo != 0)
        return QString("#!/bin/sh\necho 'falhou' >&2\nexit %1\n").arg(codigo).toUtf8();
    return QString("#!/bin/sh\necho 'Balcora %1'\n").arg(versao).toUtf8();
}

// The ASSERT leaves only this function: the test is marked as failed, but the caller carries on.
void escreve(const QString& caminho, const QByteArray& dados, bool executavel)
{
    QDir().mkpath(QFileInfo(caminho).path());
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << caminho.toStdString();
    f.write(dados);
    f.close();
    if (executavel)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

// A missing or unreadable file gives the same empty array as an empty one.
QByteArray le(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Instalado::Instalado(const QString& versao)
{
    bin = home.file("prog/bin");
    dados = home.file("prog/share/balcora");
    escreve(bin + "/balcora", programa(versao), true);
    escreve(dados + "/antigo.txt", "antigo");
    IniFile(versaoLocal()).writeString("VersaoLocal", "Numero", versao);
}

QString Instalado::versaoLocal() const
{
    return home.file("VersaoLocal.ini");
}

// The installation folder is the home itself, which contains the other two, so retrato() sees
// whatever changes in any of them.
Atualizacao::Ambiente Instalado::ambiente() const
{
    Atualizacao::Ambiente a;
    a.versaoLocal = versaoLocal();
    a.pastas.programa = bin;
    a.pastas.dados = dados;
    a.pastas.instalacao = home.path();
    a.chavePublica = chaves().publica;
    return a;
}

QStringList Instalado::retrato() const
{
    QStringList r;
    const QDir raiz(home.path());
    // Hidden brings in names that begin with a dot, such as an update's working folders, and
    // System brings in broken links and special files.
    QDirIterator it(home.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString rel = raiz.relativeFilePath(it.filePath());
        if (rel == "prog/bin/VersaoFTP.ini")
            continue;
        // lstat describes a link itself, not its target, so a file replaced by a link shows up as
        // a changed mode. An ordinary file reads as 100644.
        struct stat st;
        ::lstat(QFile::encodeName(it.filePath()).constData(), &st);
        QString linha = rel + " " + QString::number(st.st_mode, 8);
        if (S_ISREG(st.st_mode))
            linha += " " + QCryptographicHash::hash(le(it.filePath()), QCryptographicHash::Sha256).toHex().left(16);
        r << linha;
    }
    // The iterator promises no order; sorted, two snapshots can be compared as text.
    r.sort();
    return r;
}

void publica(const QString& pasta, const QString& versao, const QByteArray& script)
{
    QTemporaryDir fonte;
    escreve(fonte.filePath("bin/balcora"), programa(versao), true);
    escreve(fonte.filePath("bin/tombra"), "#!/bin/sh\nexit 0\n", true);
    escreve(fonte.filePath("share/balcora/antigo.txt"), "substituído");
    escreve(fonte.filePath("share/balcora/modelos/novo.txt"), "novo");
    if (!script.isEmpty())
        escreve(fonte.filePath("atualizabd.sh"), script);
    Empacotador::empacota(fonte.path(), versao, chaves().secreta, pasta);
}

void publicaZip(const QString& pasta, const QString& oferecida, const QList<EntradaZip>& entradas,
                const QByteArray& secreta)
{
    const QString caminho = QDir(pasta).filePath("AtualizacaoServidor.zip");
    // ZIP_EXCL makes zip_open fail when the file exists, and publica has often left one here.
    QFile::remove(caminho);
    int erro = 0;
    zip_t* z = zip_open(QFile::encodeName(caminho).constData(), ZIP_CREATE | ZIP_EXCL, &erro);
    ASSERT_NE(z, nullptr);
    for (const EntradaZip& e : entradas) {
        // The buffer is read at zip_close: it must live until then (the list outlives this call).
        zip_source_t* s = zip_source_buffer(z, e.dados.constData(), zip_uint64_t(e.dados.size()), 0);
        const zip_int64_t i = e.nome.endsWith('/') && e.dados.isEmpty()
                                  ? zip_dir_add(z, e.nome.toUtf8().constData(), ZIP_FL_ENC_UTF_8)
                                  : zip_file_add(z, e.nome.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(i, 0) << e.nome.toStdString() << ": " << zip_strerror(z);
        // The Unix mode goes in the upper 16 bits of the attributes: 0100644 is 0x81A4 and is
        // stored as 0x81A40000. The file type travels there too, so 0120777 makes the entry a
        // symbolic link.
        zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, e.modo << 16);
        if (e.guardado)
            zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
    }
    // libzip writes the file only here, so the signature has to come after it.
    ASSERT_EQ(zip_close(z), 0);
    assinaDeNovo(pasta, secreta);
    escreve(QDir(pasta).filePath("VersaoFTP.ini"), "[VersaoFTP]\nNumero=" + oferecida.toUtf8() + "\n");
}

// Signs the bytes now on disk, so it must be called after the last change to the zip, with that
// file closed.
void assinaDeNovo(const QString& pasta, const QByteArray& secreta)
{
    const QDir d(pasta);
    escreve(d.filePath("AtualizacaoServidor.zip.sig"),
            Assinatura::assinaArquivo(d.filePath("AtualizacaoServidor.zip"), secreta) + "\n");
}

}  // namespace PublicacaoTeste
