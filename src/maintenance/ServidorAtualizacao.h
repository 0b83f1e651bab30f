#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class IniFile;

// The update server's settings, section [atualizacao] of balcora.conf:
//   url=https://servidor/pasta/   the folder holding VersaoFTP.ini and the package
//                                 (https://, ftps://, ftp:// or http://)
//   usuario=  senha=enc:...       an account, sent only over TLS (https:// or ftps://)
//   cafile=                       certificates trusted for a private server
struct ConfigAtualizacao {
    QString url;
    QString usuario;
    QString senha;  // opened
    QString cafile;
    long segundosConexao = 30;
    long segundosSemProgresso = 60;  // below 1 byte/s for this long, the transfer is abandoned

    static ConfigAtualizacao le(const IniFile& conf);
    static ConfigAtualizacao daInstalacao();
    // Why the server cannot be used, empty when it can.
    QString problema() const;
};

// One session with the update server (libcurl: IPv4, passive FTP, binary transfers, TCP
// keep-alive every 60 s, the connection kept between the files).
class ServidorAtualizacao {
public:
    // bytes done, bytes in all (0 while unknown)
    using Andamento = std::function<void(qint64 feito, qint64 total)>;

    // Throws BalcoraError with the reason when the settings cannot be used.
    explicit ServidorAtualizacao(const ConfigAtualizacao& config);
    ~ServidorAtualizacao();
    ServidorAtualizacao(const ServidorAtualizacao&) = delete;
    ServidorAtualizacao& operator=(const ServidorAtualizacao&) = delete;

    // The file `nome` of the update folder, at most `limite` bytes. Throws BalcoraError.
    QByteArray baixa(const QString& nome, qint64 limite);
    // The file `nome` written to `fd`, at most `limite` bytes. Throws BalcoraError.
    void baixa(const QString& nome, int fd, qint64 limite, const Andamento& andamento);

private:
    void executa(const QString& nome, QByteArray* memoria, int fd, qint64 limite, const Andamento& andamento);

    ConfigAtualizacao config_;
    void* curl_ = nullptr;
};
