#pragma once

#include <QByteArray>
#include <QString>

// Makes what the update server publishes from a folder laid out as the package's destinations
// (bin/, share/balcora/, atualizabd.sh, *.xsd): VersaoFTP.ini, AtualizacaoServidor.zip with its
// MANIFESTO.txt, and AtualizacaoServidor.zip.sig.
namespace Empacotador {

// The secret key file: base64 of the 64-byte key, mode 0600. Throws BalcoraError.
QByteArray leChaveSecreta(const QString& arquivo);
// Writes a new key pair: `arquivoSecreto` (mode 0600, never overwritten) and
// `arquivoSecreto`.pub; returns the public key in base64. Throws BalcoraError.
QByteArray geraChaves(const QString& arquivoSecreto);

// Refuses (BalcoraError) when `versao` is not a dotted number, when `pasta`/bin/balcora
// --version does not print it, or when the folder holds anything the program would refuse.
void empacota(const QString& pasta, const QString& versao, const QByteArray& chaveSecreta, const QString& saida);

}  // namespace Empacotador
