#pragma once

#include "maintenance/PacoteAtualizacao.h"
#include "maintenance/ServidorAtualizacao.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QNetworkInformation;

namespace Versoes {

// Compares two dotted versions part by part: negative when `a` is older, 0 when equal, positive
// when newer. Missing parts count as 0 (1.2 = 1.2.0); a text that is not a dotted number counts
// as version 0.
int compara(const QString& a, const QString& b);

}  // namespace Versoes

// Whether the computer has a network connection.
class EstadoRede {
public:
    virtual ~EstadoRede() = default;
    virtual bool conectado() = 0;
};

// Qt's network information: only a state known to be disconnected counts as disconnected (no
// backend, or an unknown state, counts as connected).
class EstadoRedeQt : public EstadoRede {
public:
    bool conectado() override;
};

// The public key that signs this program's update packages (32 bytes).
QByteArray chavePublicaAtualizacao();

// "&Atualizar" of the update screen: asks the server for the offered version, downloads and
// verifies the package, replaces the program and records the new version. The installed program
// changes only after the package's signature verifies with the program's key, its manifest
// names the offered version and that version is newer than the installed one.
class Atualizacao {
public:
    enum class Resultado {
        SemInternet,     // "Voce não esta conectado a internet"
        PastaProtegida,  // the program's folder cannot be written (a system package)
        ErroServidor,    // "Erro ao acessar o servidor de atualização: ..."
        JaAtualizado,    // "O sistema já está atualizado."
        ErroDownload,    // "Erro ao baixar a atualização: ..."
        Concluida,       // replaced and recorded; the program must end
    };

    struct Ambiente {
        QString versaoLocal;  // VersaoLocal.ini
        PastasPrograma pastas;
        QByteArray chavePublica;
        // The running program's: VersaoLocal.ini of the current folder, the executable's folder,
        // share/balcora beside it, the installation folder, the built-in key.
        static Ambiente padrao();
    };

    Atualizacao(ConfigAtualizacao config, Ambiente ambiente, EstadoRede& rede);

    // Runs the whole update; `andamento` is told the package's download progress.
    Resultado Executa(const ServidorAtualizacao::Andamento& andamento = {});
    // The message for the person, exactly as shown.
    const QString& mensagem() const { return mensagem_; }
    const QString& versaoOferecida() const { return oferecida_; }

    static QString nomeVersaoFTP() { return QStringLiteral("VersaoFTP.ini"); }
    static QString nomePacote() { return QStringLiteral("AtualizacaoServidor.zip"); }
    static QString nomeAssinatura() { return QStringLiteral("AtualizacaoServidor.zip.sig"); }

private:
    Resultado falha(Resultado r, const QString& texto);

    ConfigAtualizacao config_;
    Ambiente ambiente_;
    EstadoRede& rede_;
    QString mensagem_;
    QString oferecida_;
};
