#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

typedef struct zip zip_t;

// The update package "AtualizacaoServidor.zip" and its detached signature
// "AtualizacaoServidor.zip.sig": an Ed25519 signature of the whole zip (pre-hashed, libsodium's
// crypto_sign_init/update/final), in base64.
//
// The zip holds MANIFESTO.txt ("versao=1.2.3") and files named by their destination:
//   bin/...            the executable's folder
//   share/balcora/...  the data folder beside it (../share/balcora)
//   atualizabd.sh      the installation folder (the database script of the next start-up)
//   *.xsd              the installation folder (moved into schemas/ by the next start-up)
// Anything else is refused, and so is the whole package.
namespace Assinatura {

constexpr int kBytesChavePublica = 32;
constexpr int kBytesChaveSecreta = 64;

struct ParDeChaves {
    QByteArray publica;  // 32 bytes
    QByteArray secreta;  // 64 bytes
};
ParDeChaves geraPar();

// The signature of the file, in base64. Throws BalcoraError.
QByteArray assinaArquivo(const QString& caminho, const QByteArray& chaveSecreta);

// Whether `assinaturaBase64` is a signature of the bytes of `fd` (read with pread, from offset 0
// to the end) by `chavePublica`. Throws BalcoraError with the reason when it is not.
void verifica(int fd, const QByteArray& assinaturaBase64, const QByteArray& chavePublica);

}  // namespace Assinatura

class PacoteAtualizacao {
public:
    static constexpr qint64 kLimiteBytes = qint64(1) << 30;  // the package, and its contents
    static constexpr int kLimiteEntradas = 10000;

    enum class Destino { Programa, Dados, Instalacao };
    struct Entrada {
        qint64 indice = 0;
        QString nome;       // as in the zip
        Destino destino = Destino::Programa;
        QString relativo;   // below the destination folder
        bool pasta = false;
        qint64 tamanho = 0;
    };

    // Opens the file without following a link; the same open file is verified and then read, so
    // what is unpacked is what was verified. Throws BalcoraError.
    explicit PacoteAtualizacao(const QString& caminho);
    ~PacoteAtualizacao();
    PacoteAtualizacao(const PacoteAtualizacao&) = delete;
    PacoteAtualizacao& operator=(const PacoteAtualizacao&) = delete;

    // Throws BalcoraError with the reason when the signature does not match.
    void verificaAssinatura(const QByteArray& assinaturaBase64, const QByteArray& chavePublica);
    // Reads the archive's directory and checks every entry (names, destinations, kinds, counts,
    // sizes) and the manifest, before anything is written. Only after verificaAssinatura.
    // Throws BalcoraError with the reason.
    void examina();

    const QString& versao() const { return versao_; }
    const std::vector<Entrada>& entradas() const { return entradas_; }

    // Writes the entry's contents into a new file `destino` (mode 0755 or 0644); the size and
    // the CRC are checked as it is read. Throws BalcoraError.
    void extrai(const Entrada& e, const QString& destino, bool executavel) const;

    // The reasons an entry name is refused, empty when it is accepted (used by the packer too).
    static QString problemaNome(const QString& nome, Entrada* entrada = nullptr);

private:
    int fd_ = -1;
    bool verificado_ = false;
    zip_t* zip_ = nullptr;
    QString versao_;
    std::vector<Entrada> entradas_;
};

// The folders a package lands in.
struct PastasPrograma {
    QString programa;    // the executable's folder
    QString dados;       // share/balcora beside it
    QString instalacao;  // the installation folder
    QString nomePrograma = QStringLiteral("balcora");

    QString raiz(PacoteAtualizacao::Destino d) const;
};

namespace InstalacaoPacote {

// The name the running program is moved to: the next start-up deletes it.
inline QString nomeDesatualizado(const QString& nomePrograma) { return nomePrograma + "_desatualizado"; }
// The prefix of the hidden working folders of an update.
inline QString prefixoTrabalho() { return QStringLiteral(".balcora-atualizacao."); }

// What the new program printed for `--version`, or why it could not be run.
QString versaoDoPrograma(const QString& programa, bool* ok);

// Unpacks the (verified and examined) package into hidden folders beside each destination, then
// moves the files in, putting the running program aside as "<nome>_desatualizado" and the other
// replaced files into a hidden folder; then the new program must answer `--version` with the
// package's version, and `confirma` (which records the version) must succeed. Any failure moves
// everything back as it was and throws BalcoraError with the reason.
void Instala(const PacoteAtualizacao& pacote, const PastasPrograma& pastas, const std::function<void()>& confirma);

}  // namespace InstalacaoPacote
