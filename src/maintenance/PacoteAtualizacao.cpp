/*
 * Checks a signed zip, lists its entries and swaps its files into the program's folders, undoing
 * the swap when a step fails. One descriptor, opened by the constructor, serves both the signature
 * check and the zip reading, so the order is constructor, verificaAssinatura, examina, extrai;
 * examina throws without a passed check, and extrai without the archive that examina opens.
 * examina turns accepted names into entries with a destination and a relative path, and Instala
 * works from that list. Instala stages the files in working folders, renames them into place, runs
 * the new program and calls the confirmation last. Failures travel as BalcoraError.
 */
#include "maintenance/PacoteAtualizacao.h"

#include "common/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <map>
#include <set>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

namespace {

// 1 MiB, the buffer for hashing the package and for unpacking an entry.
constexpr qint64 kBloco = 1 << 20;
// In bytes; tested against the declared size before the manifest's buffer is allocated.
constexpr qint64 kLimiteManifesto = 4096;

// Reads errno, so it has to run before another call can change it.
QString erroSistema()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Callers use constData() inside the same expression, because the returned array is a temporary
// that dies at its end.
QByteArray nomeC(const QString& caminho)
{
    return QFile::encodeName(caminho);
}

void iniciaSodium()
{
    // sodium_init() gives 1 when the library is already initialised, so only a negative result is
    // a failure and repeated calls do no harm.
    if (sodium_init() < 0)
        throw BalcoraError("não foi possível iniciar a biblioteca de criptografia");
}

QByteArray deBase64(const QByteArray& texto, bool* ok)
{
    // Whitespace around the text is tolerated, as from a final newline; an invalid character
    // inside it makes the decoding fail instead of being skipped.
    const auto r = QByteArray::fromBase64Encoding(texto.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    *ok = bool(r);
    return r.decoded;
}

// Reads the whole of `fd` into the signature state.
void alimenta(int fd, crypto_sign_state* estado)
{
    std::vector<unsigned char> buf(kBloco);
    // pread takes its own position and leaves the descriptor's offset alone. A dup() shares that
    // offset, so the zip reading in examina is not disturbed by the hashing.
    off_t pos = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buf.data(), buf.size(), pos);
        if (n < 0) {
            // A signal interrupted the call before it read anything: the same position is tried
            // again.
            if (errno == EINTR)
                continue;
            throw BalcoraError("não foi possível ler o pacote: " + erroSistema());
        }
        if (n == 0)
            break;
        crypto_sign_update(estado, buf.data(), size_t(n));
        // Advances by what was really read, so a short read simply continues where it stopped.
        pos += n;
    }
}

}  // namespace

namespace Assinatura {

ParDeChaves geraPar()
{
    iniciaSodium();
    ParDeChaves par;
    // libsodium writes through bare pointers, so both arrays must have their full size before the
    // call.
    par.publica.resize(crypto_sign_PUBLICKEYBYTES);
    par.secreta.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(par.publica.data()),
                        reinterpret_cast<unsigned char*>(par.secreta.data()));
    return par;
}

// Hashes the file with the same alimenta() that verifica() uses, so both sides cover the same
// bytes. The 64 signature bytes come back as 88 base64 characters.
QByteArray assinaArquivo(const QString& caminho, const QByteArray& chaveSecreta)
{
    iniciaSodium();
    // The size must be tested here: libsodium receives only a pointer and reads the full key
    // length from it.
    if (chaveSecreta.size() != crypto_sign_SECRETKEYBYTES)
        throw BalcoraError("a chave secreta não tem 64 bytes");
    const int fd = ::open(nomeC(caminho).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw BalcoraError(QString("não foi possível abrir %1: %2").arg(caminho, erroSistema()));
    crypto_sign_state estado;
    crypto_sign_init(&estado);
    // alimenta() throws on a read error, and the descriptor is a plain int that nothing else would
    // close.
    try {
        alimenta(fd, &estado);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    unsigned char assinatura[crypto_sign_BYTES];
    // The null argument is the optional output for the signature's length, which is fixed at
    // crypto_sign_BYTES.
    crypto_sign_final_create(&estado, assinatura, nullptr,
                             reinterpret_cast<const unsigned char*>(chaveSecreta.constData()));
    return QByteArray(reinterpret_cast<const char*>(assinatura), crypto_sign_BYTES).toBase64();
}

// Returning normally means the signature matches; every other outcome throws. The descriptor stays
// open and belongs to the caller.
void verifica(int fd, const QByteArray& assinaturaBase64, const QByteArray& chavePublica)
{
    iniciaSodium();
    if (chavePublica.size() != crypto_sign_PUBLICKEYBYTES)
        throw BalcoraError("a chave pública do programa é inválida");
    bool ok = false;
    const QByteArray assinatura = deBase64(assinaturaBase64, &ok);
    // Tested before the decoding result so that an empty signature gets its own message and not
    // the one for a malformed one.
    if (assinaturaBase64.trimmed().isEmpty())
        throw BalcoraError("a assinatura do pacote está vazia");
    // The exact length matters because the check below reads crypto_sign_BYTES from a bare
    // pointer.
    if (!ok || assinatura.size() != crypto_sign_BYTES)
        throw BalcoraError("a assinatura do pacote está malformada");
    crypto_sign_state estado;
    crypto_sign_init(&estado);
    alimenta(fd, &estado);
    if (crypto_sign_final_verify(&estado, reinterpret_cast<const unsigned char*>(assinatura.constData()),
                                 reinterpret_cast<const unsigned char*>(chavePublica.constData())) != 0)
        throw BalcoraError("a assinatura do pacote não confere; o pacote não é autêntico");
}

}  // namespace Assinatura

// The destructor does not run when a constructor throws, so the failures after the open close the
// descriptor here.
PacoteAtualizacao::PacoteAtualizacao(const QString& caminho)
{
    fd_ = ::open(nomeC(caminho).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0)
        throw BalcoraError(QString("não foi possível abrir o pacote %1: %2").arg(caminho, erroSistema()));
    struct stat st;
    // Asks the open descriptor and not the path, so the answer concerns the very file that will be
    // read. Folders, devices and pipes are refused.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw BalcoraError("o pacote não é um arquivo comum");
    }
    // A package of exactly 1 GiB still passes.
    if (st.st_size > kLimiteBytes) {
        ::close(fd_);
        fd_ = -1;
        throw BalcoraError("o pacote passa de 1 GiB");
    }
}

PacoteAtualizacao::~PacoteAtualizacao()
{
    // zip_discard closes the archive without writing to it, along with the duplicate descriptor it
    // owns; fd_ is separate and is closed below.
    if (zip_)
        zip_discard(zip_);
    if (fd_ >= 0)
        ::close(fd_);
}

void PacoteAtualizacao::verificaAssinatura(const QByteArray& assinaturaBase64, const QByteArray& chavePublica)
{
    Assinatura::verifica(fd_, assinaturaBase64, chavePublica);
    // Reached only when verifica() did not throw; examina() refuses to run until this is set.
    verificado_ = true;
}

// Judges the name by its text alone, without looking at the disk. "bin/balcora" becomes Programa
// with relativo "balcora", "share/balcora/img/a.png" becomes Dados with "img/a.png", and "share/x"
// is refused. `entrada` is written only on acceptance, with indice and tamanho left at 0 for
// examina() to fill.
QString PacoteAtualizacao::problemaNome(const QString& nome, Entrada* entrada)
{
    static const QRegularExpression unidade(R"(^[A-Za-z]:)");
    if (nome.isEmpty())
        return "entrada sem nome";
    // Control characters and backslashes are refused, which leaves "/" as the only separator the
    // split below has to deal with.
    for (const QChar c : nome) {
        if (c.unicode() < 0x20 || c == QChar(0x7f) || c == '\\')
            return QString("nome de entrada inválido: %1").arg(nome);
    }
    // The pattern catches drive letters, with or without a slash after them: "C:x" as well as
    // "C:/x".
    if (nome.startsWith('/') || unidade.match(nome).hasMatch())
        return QString("caminho absoluto no pacote: %1").arg(nome);
    const bool pasta = nome.endsWith('/');
    // A folder name such as "bin/a/" splits into "bin", "a" and an empty part, so that last part
    // is dropped. Empty parts elsewhere, as in "bin//a", are refused in the loop.
    QStringList partes = nome.split('/');
    if (pasta)
        partes.removeLast();
    // With no "..", "." or empty part left, joining the relative path to a destination folder
    // cannot climb out of it.
    for (const QString& p : partes) {
        if (p == "..")
            return QString("caminho com \"..\" no pacote: %1").arg(nome);
        if (p.isEmpty() || p == ".")
            return QString("nome de entrada inválido: %1").arg(nome);
        // Instala() creates its working folders with this prefix inside the destinations, so an
        // entry may not use it at any depth.
        if (p.startsWith(InstalacaoPacote::prefixoTrabalho()))
            return QString("nome reservado no pacote: %1").arg(nome);
    }
    Entrada e;
    e.nome = nome;
    e.pasta = pasta;
    if (partes.first() == "bin") {
        e.destino = Destino::Programa;
        e.relativo = partes.mid(1).join('/');
        static const QStringList reservados = {"balcora_desatualizado", "VersaoFTP.ini", "AtualizacaoServidor.zip",
                                               "AtualizacaoServidor.zip.sig"};
        // Reserved only directly in bin: "bin/VersaoFTP.ini" is refused, "bin/x/VersaoFTP.ini" is
        // not. The first name of the list is where Instala() puts the replaced program under its
        // default name.
        if (partes.size() == 2 && reservados.contains(partes[1]))
            return QString("nome reservado no pacote: %1").arg(nome);
    } else if (partes.first() == "share" && (partes.size() == 1 ? pasta : partes[1] == "balcora")) {
        // The folder entry "share/" on its own is accepted too, with an empty relativo; a plain
        // file named "share" is not.
        e.destino = Destino::Dados;
        e.relativo = partes.mid(2).join('/');
    } else if (partes.size() == 1 && !pasta && (nome == "atualizabd.sh" || nome.endsWith(".xsd"))) {
        // One part only, so these files are accepted at the top of the zip and "x/y.xsd" is
        // refused.
        e.destino = Destino::Instalacao;
        e.relativo = nome;
    } else {
        return QString("destino não permitido no pacote: %1").arg(nome);
    }
    // "bin" or "share/balcora" without the final slash would be a file standing where the
    // destination folder itself is.
    if (!pasta && e.relativo.isEmpty())
        return QString("nome de entrada inválido: %1").arg(nome);
    if (entrada)
        *entrada = e;
    return {};
}

// Stops at the first problem found. The entries and the version may be used only after a normal
// return, since a throw midway leaves the entries accepted so far in the list.
void PacoteAtualizacao::examina()
{
    if (!verificado_)
        throw BalcoraError("o pacote não foi verificado");
    // A second call starts over: the earlier archive, entries and version are dropped.
    if (zip_) {
        zip_discard(zip_);
        zip_ = nullptr;
    }
    entradas_.clear();
    versao_.clear();
    // On success libzip takes over the descriptor it is given, so it gets a duplicate and fd_
    // remains ours. On failure it does not, and the duplicate is closed below.
    const int copia = ::dup(fd_);
    if (copia < 0)
        throw BalcoraError("não foi possível ler o pacote: " + erroSistema());
    int erro = 0;
    // ZIP_CHECKCONS asks libzip for extra consistency checks on the archive and makes a mismatch
    // an opening error.
    zip_ = zip_fdopen(copia, ZIP_CHECKCONS, &erro);
    if (!zip_) {
        ::close(copia);
        zip_error_t ze;
        zip_error_init_with_code(&ze, erro);
        const QString texto = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        throw BalcoraError("o pacote não é um arquivo zip válido (" + texto + ")");
    }
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    // 10000 entries pass and 10001 do not; folders and the manifest count as well.
    if (n < 0 || n > kLimiteEntradas)
        throw BalcoraError(QString("o pacote tem mais de %1 entradas").arg(kLimiteEntradas));

    qint64 total = 0;
    // Index of the manifest entry; -1 means not found yet.
    qint64 manifesto = -1;
    QSet<QString> vistos;
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* bruto = zip_get_name(zip_, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!bruto)
            throw BalcoraError("entrada sem nome no pacote");
        const QString nome = QString::fromUtf8(bruto);
        // Two entries with one name would be unpacked to the same path.
        if (vistos.contains(nome))
            throw BalcoraError("entrada repetida no pacote: " + nome);
        vistos.insert(nome);

        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_, zip_uint64_t(i), 0, &st) != 0)
            throw BalcoraError("entrada ilegível no pacote: " + nome);
        // st.valid tells which fields libzip filled in, so each one is tested there before its
        // value is used.
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            throw BalcoraError("entrada cifrada no pacote: " + nome);
        if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
            throw BalcoraError("método de compressão desconhecido no pacote: " + nome);
        // Both are required because extrai() compares the unpacked bytes with them.
        if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_CRC))
            throw BalcoraError("entrada sem tamanho ou CRC no pacote: " + nome);
        // The sum is limited as well as the single entry: two entries of 600 MiB pass one by one,
        // but the second brings the total to 1200 MiB and is refused.
        total += qint64(st.size);
        if (qint64(st.size) > kLimiteBytes || total > kLimiteBytes)
            throw BalcoraError("o conteúdo do pacote passa de 1 GiB");

        zip_uint8_t sistema = 0;
        zip_uint32_t atributos = 0;
        if (zip_file_get_external_attributes(zip_, zip_uint64_t(i), 0, &sistema, &atributos) != 0)
            throw BalcoraError("entrada ilegível no pacote: " + nome);
        const bool ehPasta = nome.endsWith('/');
        if (sistema == ZIP_OPSYS_UNIX) {
            // For entries made on Unix the upper 16 bits hold the file mode. 0100644 is a regular
            // file and passes, 0120777 is a symbolic link and is refused. A type of 0 means the
            // packer stored none, and is accepted. The type must also agree with the name's final
            // slash.
            const mode_t tipo = mode_t((atributos >> 16) & S_IFMT);
            const bool comum = tipo == 0 || (ehPasta ? tipo == S_IFDIR : tipo == S_IFREG);
            if (!comum)
                throw BalcoraError("vínculo ou arquivo especial no pacote: " + nome);
        }

        // The manifest has no destination: problemaNome() would refuse its name, so it is set
        // aside here and does not appear in entradas().
        if (nome == "MANIFESTO.txt") {
            manifesto = i;
            continue;
        }
        Entrada e;
        const QString problema = problemaNome(nome, &e);
        if (!problema.isEmpty())
            throw BalcoraError(problema);
        // Instala() skips folder entries, so data inside one would go unnoticed.
        if (e.pasta && st.size != 0)
            throw BalcoraError("nome de entrada inválido: " + nome);
        e.indice = i;
        e.tamanho = qint64(st.size);
        entradas_.push_back(e);
    }

    if (manifesto < 0)
        throw BalcoraError("o pacote não tem o manifesto MANIFESTO.txt");
    zip_stat_t st;
    zip_stat_index(zip_, zip_uint64_t(manifesto), 0, &st);
    if (qint64(st.size) > kLimiteManifesto)
        throw BalcoraError("o manifesto do pacote é grande demais");
    zip_file_t* f = zip_fopen_index(zip_, zip_uint64_t(manifesto), 0);
    if (!f)
        throw BalcoraError("o manifesto do pacote é ilegível");
    QByteArray texto(qsizetype(st.size), '\0');
    // An empty manifest needs no read; it then fails at the version test below.
    const zip_int64_t lidos = st.size ? zip_fread(f, texto.data(), st.size) : 0;
    char resto;
    // One more byte is asked for and must not come: the contents have to end exactly at the
    // declared size.
    const zip_int64_t fim = zip_fread(f, &resto, 1);
    zip_fclose(f);
    if (lidos != zip_int64_t(st.size) || fim != 0)
        throw BalcoraError("o manifesto do pacote é ilegível");
    // One to six groups of one to nine digits: "7" and "1.2.3" pass, "1.2." and "v1.2" do not.
    static const QRegularExpression formato(R"(^\d{1,9}(\.\d{1,9}){0,5}$)");
    // The first line starting with "versao=" decides, even if a later one is better formed.
    // Trimming also removes the "\r" of Windows line ends.
    for (QString linha : QString::fromUtf8(texto).split('\n')) {
        linha = linha.trimmed();
        if (linha.startsWith("versao=")) {
            versao_ = linha.mid(7).trimmed();
            break;
        }
    }
    // versao_ was cleared at the start, so a manifest without the line fails here too.
    if (!formato.match(versao_).hasMatch())
        throw BalcoraError("o manifesto do pacote não traz uma versão válida");
}

// Leaves either the complete file, flushed to disk, or no file: every failure after the creation
// ends in the unlink at the bottom.
void PacoteAtualizacao::extrai(const Entrada& e, const QString& destino, bool executavel) const
{
    if (!zip_)
        throw BalcoraError("o pacote não foi examinado");
    zip_stat_t st;
    zip_stat_init(&st);
    zip_stat_index(zip_, zip_uint64_t(e.indice), 0, &st);
    zip_file_t* f = zip_fopen_index(zip_, zip_uint64_t(e.indice), 0);
    if (!f)
        throw BalcoraError(QString("não foi possível ler %1 do pacote: %2").arg(e.nome, zip_strerror(zip_)));
    // O_EXCL makes the open fail when anything already has this name, so nothing is overwritten.
    // The process's umask may take bits away from the mode.
    const int out = ::open(nomeC(destino).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           executavel ? 0755 : 0644);
    if (out < 0) {
        zip_fclose(f);
        throw BalcoraError(QString("não foi possível gravar %1: %2").arg(destino, erroSistema()));
    }
    // Doubles as the failure flag: the first reason found is kept, the later checks are skipped,
    // and all paths share the same closing and removal.
    QString motivo;
    std::vector<char> buf(kBloco);
    qint64 total = 0;
    // This call with a null buffer returns zlib's starting value for a CRC.
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        const zip_int64_t n = zip_fread(f, buf.data(), buf.size());
        if (n < 0) {
            motivo = QString("%1 está corrompido no pacote (%2)").arg(e.nome, zip_file_strerror(f));
            break;
        }
        if (n == 0)
            break;
        total += n;
        // Tested before the block is written, so the file on disk does not outgrow the declared
        // size.
        if (total > e.tamanho) {
            motivo = QString("%1 é maior que o declarado no pacote").arg(e.nome);
            break;
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), uInt(n));
        // write() may accept less than asked: if 4096 of 10000 bytes go out, the next round sends
        // the remaining 5904 from offset 4096.
        for (zip_int64_t feito = 0; feito < n;) {
            const ssize_t w = ::write(out, buf.data() + feito, size_t(n - feito));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                motivo = QString("não foi possível gravar %1: %2").arg(destino, erroSistema());
                break;
            }
            feito += w;
        }
        // The break above leaves only the writing loop; this one ends the reading too.
        if (!motivo.isEmpty())
            break;
    }
    zip_fclose(f);
    if (motivo.isEmpty() && total != e.tamanho)
        motivo = QString("%1 está incompleto no pacote").arg(e.nome);
    if (motivo.isEmpty() && zip_uint32_t(crc) != st.crc)
        motivo = QString("%1 está corrompido no pacote (CRC)").arg(e.nome);
    // Flushed now because Instala() later renames this file into its final place, and by then the
    // contents should already be on disk.
    if (motivo.isEmpty() && ::fsync(out) != 0)
        motivo = QString("não foi possível gravar %1: %2").arg(destino, erroSistema());
    // Closed whatever happened before, and a write error reported only at closing still counts. An
    // earlier reason is not replaced.
    if (::close(out) != 0 && motivo.isEmpty())
        motivo = QString("não foi possível gravar %1: %2").arg(destino, erroSistema());
    if (!motivo.isEmpty()) {
        ::unlink(nomeC(destino).constData());
        throw BalcoraError(motivo);
    }
}

QString PastasPrograma::raiz(PacoteAtualizacao::Destino d) const
{
    switch (d) {
    case PacoteAtualizacao::Destino::Programa:
        return programa;
    case PacoteAtualizacao::Destino::Dados:
        return dados;
    case PacoteAtualizacao::Destino::Instalacao:
        return instalacao;
    }
    // Reached only by a value outside the enum.
    return {};
}

namespace InstalacaoPacote {

namespace {

using Destino = PacoteAtualizacao::Destino;

QString pastaTemporaria(const QString& raiz)
{
    // mkdtemp() replaces the X's inside this array and creates the folder for the owner alone, so
    // the final name is read back from the array.
    QByteArray modelo = nomeC(QDir(raiz).filePath(prefixoTrabalho() + "XXXXXX"));
    if (!::mkdtemp(modelo.data()))
        throw BalcoraError(QString("não foi possível criar uma pasta de trabalho em %1: %2").arg(raiz, erroSistema()));
    return QFile::decodeName(modelo);
}

// lstat() looks at the name itself: a symbolic link counts as existing even when its target is
// gone, and `st` then describes the link.
bool existe(const QString& caminho, struct stat* st)
{
    return ::lstat(nomeC(caminho).constData(), st) == 0;
}

// Works only within one file system, which is why the working folders are made inside the
// destinations.
void renomeia(const QString& de, const QString& para)
{
    if (::rename(nomeC(de).constData(), nomeC(para).constData()) != 0)
        throw BalcoraError(QString("não foi possível mover %1 para %2: %3").arg(de, para, erroSistema()));
}

// Creates the missing folders of `pasta`, remembering each one created.
void criaPastas(const QString& pasta, QStringList& criadas)
{
    // Climbs to the nearest folder that exists and lists the missing ones, outermost first. For
    // /a/b/c with only /a present the list is /a/b, /a/b/c, the order in which mkdir needs them.
    QStringList faltam;
    QString p = QDir::cleanPath(pasta);
    struct stat st;
    while (!existe(p, &st)) {
        faltam.prepend(p);
        const QString pai = QFileInfo(p).path();
        // The top of the path is its own parent; without this the climb would not end.
        if (pai == p)
            break;
        p = pai;
    }
    if (existe(p, &st) && !S_ISDIR(st.st_mode))
        throw BalcoraError(QString("%1 não é uma pasta").arg(p));
    for (const QString& f : faltam) {
        if (::mkdir(nomeC(f).constData(), 0755) != 0)
            throw BalcoraError(QString("não foi possível criar a pasta %1: %2").arg(f, erroSistema()));
        // Noted one at a time, so the caller knows what to remove even if the next mkdir fails.
        criadas << f;
    }
}

// One file's move and how far it got. The undo relies on reserva and novoNoLugar, which are set
// only after the matching rename succeeded.
struct Troca {
    Destino destino;
    QString relativo;
    QString alvo;
    QString novo;     // where the new file was staged
    QString reserva;  // where the replaced file went; empty when there was none
    bool novoNoLugar = false;
};

}  // namespace

// With `ok` true the result is the first line the program printed; otherwise it is the reason for
// the failure.
QString versaoDoPrograma(const QString& programa, bool* ok)
{
    *ok = false;
    QProcess p;
    p.setProgram(programa);
    p.setArguments({"--version"});
    // With no input to read, a program that asks for some gets end of file instead of waiting.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted(10000))
        return p.errorString();
    if (!p.waitForFinished(30000)) {
        p.kill();
        // Waits for the killed process to end before the QProcess object is destroyed.
        p.waitForFinished();
        return "não respondeu a tempo";
    }
    const QString saida = QString::fromUtf8(p.readAllStandardOutput()).trimmed().section('\n', 0, 0).trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString("terminou com o código %1").arg(p.exitCode());
    *ok = true;
    return saida;
}

// The installed files are untouched until every entry has been unpacked, so a damaged package
// fails in step 1 with only working folders and new folders to remove.
void Instala(const PacoteAtualizacao& pacote, const PastasPrograma& pastas, const std::function<void()>& confirma)
{
    const QString nomePrograma = pastas.nomePrograma;
    bool temPrograma = false;
    std::set<Destino> usados;
    for (const auto& e : pacote.entradas()) {
        // Only files count: a folder that is empty in the package is not created.
        if (e.pasta)
            continue;
        usados.insert(e.destino);
        if (e.destino == Destino::Programa && e.relativo == nomePrograma)
            temPrograma = true;
    }
    // Without a program in the package, step 3 would run the one already installed.
    if (!temPrograma)
        throw BalcoraError(QString("o pacote não traz o programa bin/%1").arg(nomePrograma));

    QStringList pastasCriadas;  // in the destinations, in the order they were made
    // Two working folders per destination: novas holds the unpacked files, anteriores the replaced
    // ones.
    std::map<Destino, QString> novas, anteriores;
    std::vector<Troca> trocas;
    // Deletes the replaced files too, so it may run only once they are no longer needed or have
    // been moved back.
    const auto limpaTrabalho = [&] {
        for (const auto& [d, p] : novas)
            QDir(p).removeRecursively();
        for (const auto& [d, p] : anteriores)
            QDir(p).removeRecursively();
    };

    try {
        // 1. Unpack beside each destination (the same file system: the moves are renames).
        for (const Destino d : {Destino::Programa, Destino::Dados, Destino::Instalacao}) {
            if (!usados.count(d))
                continue;
            // Must come first, since the working folders are created inside this one.
            criaPastas(pastas.raiz(d), pastasCriadas);
            novas[d] = pastaTemporaria(pastas.raiz(d));
            anteriores[d] = pastaTemporaria(pastas.raiz(d));
        }
        for (const auto& e : pacote.entradas()) {
            if (e.pasta)
                continue;
            const QString novo = QDir(novas.at(e.destino)).filePath(e.relativo);
            QDir().mkpath(QFileInfo(novo).path());
            // Files under bin get mode 0755 and the others 0644, atualizabd.sh among them.
            pacote.extrai(e, novo, e.destino == Destino::Programa);
            trocas.push_back({e.destino, e.relativo, QDir(pastas.raiz(e.destino)).filePath(e.relativo), novo, {}, false});
        }
    } catch (...) {
        limpaTrabalho();
        // Innermost first, as rmdir() removes only empty folders; one that holds something else
        // stays.
        for (auto it = pastasCriadas.crbegin(); it != pastasCriadas.crend(); ++it)
            ::rmdir(nomeC(*it).constData());
        throw;
    }

    // 2. Move the new files in, each replaced file aside.
    const QString programa = QDir(pastas.programa).filePath(nomePrograma);
    try {
        const QString desatualizado = QDir(pastas.programa).filePath(nomeDesatualizado(nomePrograma));
        ::unlink(nomeC(desatualizado).constData());  // a leftover of an earlier update
        for (Troca& t : trocas) {
            criaPastas(QFileInfo(t.alvo).path(), pastasCriadas);
            struct stat st;
            if (existe(t.alvo, &st)) {
                if (S_ISDIR(st.st_mode))
                    throw BalcoraError(QString("%1 é uma pasta e não pode ser substituída").arg(t.alvo));
                QString reserva;
                // The replaced program stays in its own folder under its other name, not in the
                // working folder that limpaTrabalho() deletes at the end.
                if (t.alvo == programa) {
                    reserva = desatualizado;
                } else {
                    reserva = QDir(anteriores.at(t.destino)).filePath(t.relativo);
                    QDir().mkpath(QFileInfo(reserva).path());
                }
                // Between this rename and the next the target does not exist. Should the second
                // one fail, reserva is already set and the undo brings the old file back.
                renomeia(t.alvo, reserva);
                t.reserva = reserva;
            }
            renomeia(t.novo, t.alvo);
            t.novoNoLugar = true;
        }

        // 3. The new program must run and be the package's version.
        bool ok = false;
        // Run from its final path, with the package's other files already in place.
        const QString saida = versaoDoPrograma(programa, &ok);
        if (!ok)
            throw BalcoraError(QString("o novo programa não funcionou (%1)").arg(saida));
        // Compares the last word: "balcora 1.2.3" gives "1.2.3". Output without a space is
        // compared whole.
        if (saida.section(' ', -1) != pacote.versao())
            throw BalcoraError(
                QString("o novo programa informa a versão \"%1\" em vez de %2").arg(saida, pacote.versao()));

        // 4. Record the version.
        if (confirma)
            confirma();
    } catch (...) {
        // Undoes the swaps in reverse. A throw from confirma() also ends here, which is why it
        // comes last: no step that can undo the update follows the recorded version.
        QStringList falhas;
        for (auto it = trocas.rbegin(); it != trocas.rend(); ++it) {
            // A new file that replaced nothing has to be deleted, as no rename will cover it.
            if (it->novoNoLugar && ::unlink(nomeC(it->alvo).constData()) != 0)
                falhas << it->alvo;
            if (!it->reserva.isEmpty() && ::rename(nomeC(it->reserva).constData(), nomeC(it->alvo).constData()) != 0)
                falhas << it->alvo;
        }
        for (auto it = pastasCriadas.crbegin(); it != pastasCriadas.crend(); ++it)
            ::rmdir(nomeC(*it).constData());
        limpaTrabalho();
        if (!falhas.isEmpty()) {
            QString motivo = "falha inesperada";
            try {
                // Rethrows the exception being handled just to read its text by type; the message
                // then adds the files that could not be put back. With no such files the original
                // exception goes on unchanged.
                throw;
            } catch (const BalcoraError& e) {
                motivo = e.text();
            } catch (const std::exception& e) {
                motivo = QString::fromLocal8Bit(e.what());
            } catch (...) {
            }
            throw BalcoraError(motivo + "; não foi possível restaurar: " + falhas.join(", "));
        }
        throw;
    }
    // The update stands: the replaced files are deleted, except the old program, which lies
    // outside the working folders.
    limpaTrabalho();
}

}  // namespace InstalacaoPacote
