#pragma once

#include "maintenance/Atualizacao.h"
#include "support/TestEnv.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What the update tests share: a temporary installed program, the test key pairs and the
// packages published for it.
namespace PublicacaoTeste {

// A key pair made for the tests (and another one, which the program does not trust).
const Assinatura::ParDeChaves& chaves();
const Assinatura::ParDeChaves& outraChave();

// A small program that answers --version as the real one does (or fails with `codigo`).
QByteArray programa(const QString& versao, int codigo = 0);

void escreve(const QString& caminho, const QByteArray& dados, bool executavel = false);
QByteArray le(const QString& caminho);

// An installed program: prog/bin/balcora (answers `versao`), prog/share/balcora/antigo.txt, and
// the installation folder (TempHome, also the working folder) with VersaoLocal.ini.
struct Instalado {
    TempHome home;
    QString bin;
    QString dados;

    explicit Instalado(const QString& versao = "1.0.0");
    Atualizacao::Ambiente ambiente() const;
    QString versaoLocal() const;
    // Every file and folder below the installation folder, a line each with its mode and the
    // SHA-256 of its contents, except the VersaoFTP.ini an update downloads.
    QStringList retrato() const;
};

// Publishes into `pasta` what the packer makes of a program of `versao` (bin/balcora,
// bin/tombra, share/balcora/antigo.txt and novo.txt, and atualizabd.sh when `script` is given).
void publica(const QString& pasta, const QString& versao, const QByteArray& script = {});

// An entry of a zip made by hand.
struct EntradaZip {
    QString nome;
    QByteArray dados;
    quint32 modo = 0100644;
    bool guardado = false;  // stored without compression
};
// Publishes into `pasta` a zip of `entradas`, its signature by `secreta` and VersaoFTP.ini
// offering `oferecida`.
void publicaZip(const QString& pasta, const QString& oferecida, const QList<EntradaZip>& entradas,
                const QByteArray& secreta);
// Signs the package in `pasta` again.
void assinaDeNovo(const QString& pasta, const QByteArray& secreta);

}  // namespace PublicacaoTeste
