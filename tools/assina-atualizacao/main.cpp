// The update packer: makes the signing key pair and what the update server publishes.
#include "Empacotador.h"

#include "common/Errors.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

void uso()
{
    std::fprintf(stderr,
                 "Uso:\n"
                 "  assina-atualizacao chaves <chave-secreta>\n"
                 "      cria um par de chaves: a secreta (modo 0600, guarde-a fora do repositório) e\n"
                 "      <chave-secreta>.pub; mostra a chave pública em base64\n"
                 "  assina-atualizacao empacota <pasta> <versao> <chave-secreta> <saída>\n"
                 "      escreve em <saída> VersaoFTP.ini, AtualizacaoServidor.zip e\n"
                 "      AtualizacaoServidor.zip.sig; <pasta> tem bin/ (com bin/balcora), share/balcora/,\n"
                 "      e opcionalmente atualizabd.sh e arquivos .xsd\n");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    try {
        if (a.size() == 3 && a[1] == "chaves") {
            const QByteArray publica = Empacotador::geraChaves(a[2]);
            std::printf("Chave secreta: %s\nChave pública (base64): %s\n", a[2].toUtf8().constData(), publica.constData());
            return 0;
        }
        if (a.size() == 6 && a[1] == "empacota") {
            Empacotador::empacota(a[2], a[3], Empacotador::leChaveSecreta(a[4]), a[5]);
            std::printf("Versão %s empacotada em %s\n", a[3].toUtf8().constData(), a[5].toUtf8().constData());
            return 0;
        }
    } catch (const BalcoraError& e) {
        std::fprintf(stderr, "assina-atualizacao: %s\n", e.text().toUtf8().constData());
        return 1;
    }
    uso();
    return 2;
}
