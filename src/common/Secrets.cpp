/*
 * Hashes passwords and one-time codes one way, and encrypts the secrets that must be read back,
 * all through libsodium. Both hash pairs go through hashBytes and verifyBytes and differ only in
 * the upper-casing done first. seal and open share the key that installationKey reads, or creates
 * at first use, so a text opens only with the key that sealed it. Every path runs initSodium
 * before its first libsodium call.
 */
#include "common/Secrets.h"

#include "common/Errors.h"
#include "common/Paths.h"

#include <QFile>
#include <QSaveFile>
#include <sodium.h>

namespace {

void initSodium()
{
    // The static runs sodium_init once, even with several threads. It returns 1 when the library
    // was already started, hence >= 0. A failure is remembered, so later calls throw too.
    static const bool ok = sodium_init() >= 0;
    if (!ok)
        throw BalcoraError("Falha ao iniciar a biblioteca de criptografia");
}

QString hashBytes(const QByteArray& bytes)
{
    initSodium();
    // The result is a zero-terminated text carrying its own salt and cost limits: the same
    // password gives a different text each time, and checking it needs nothing else stored.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, bytes.constData(), bytes.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw BalcoraError("Memória insuficiente para proteger a senha");
    return QString::fromLatin1(out);
}

bool verifyBytes(const QString& stored, const QByteArray& bytes)
{
    initSodium();
    // A stored value without the Argon2 prefix fails here, even when it equals what was typed.
    if (!Secrets::isPasswordHash(stored))
        return false;
    const QByteArray h = stored.toLatin1();
    return crypto_pwhash_str_verify(h.constData(), bytes.constData(), bytes.size()) == 0;
}

QByteArray installationKey()
{
    initSodium();
    const QString path = Paths::inHome("balcora.key");
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray key = f.readAll();
        // A key of the wrong size is an error and is not replaced: a new key would leave
        // everything sealed with the old one unreadable.
        if (key.size() == crypto_secretbox_KEYBYTES)
            return key;
        throw BalcoraError(QString("A chave de %1 está danificada").arg(path));
    }
    Paths::ensureHome();
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    // QSaveFile writes a temporary file and renames it at commit, so a failure midway leaves no
    // truncated key. The permissions are narrowed before the key bytes are written, and commit
    // also reports a failed write.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw FileError(QString("Não foi possível gravar %1: %2").arg(path, out.errorString()));
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(key);
    if (!out.commit())
        throw FileError(QString("Não foi possível gravar %1: %2").arg(path, out.errorString()));
    return key;
}

}  // namespace

namespace Secrets {

QString hashPassword(const QString& typed)
{
    return hashBytes(typed.toUpper().toUtf8());
}

bool verifyPassword(const QString& storedHash, const QString& typed)
{
    return verifyBytes(storedHash, typed.toUpper().toUtf8());
}

bool isPasswordHash(const QString& stored)
{
    return stored.startsWith("$argon2");
}

QString hashSecret(const QString& secret)
{
    return hashBytes(secret.toUtf8());
}

bool verifySecret(const QString& storedHash, const QString& secret)
{
    return verifyBytes(storedHash, secret.toUtf8());
}

QString randomDigits(int n)
{
    initSodium();
    QString out;
    // Each digit is drawn separately, so leading zeros are kept and the text has exactly n
    // characters; zero or less gives an empty text.
    for (int i = 0; i < n; ++i)
        out += QChar('0' + static_cast<int>(randombytes_uniform(10)));
    return out;
}

QString randomToken(int n)
{
    initSodium();
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString out;
    // sizeof counts the closing zero byte, hence the minus one: the index runs from 0 to 31. The
    // alphabet omits I, O, 0 and 1, which are easily confused when read.
    for (int i = 0; i < n; ++i)
        out += QChar(alphabet[randombytes_uniform(sizeof(alphabet) - 1)]);
    return out;
}

QString seal(const QString& plain)
{
    const QByteArray key = installationKey();
    const QByteArray msg = plain.toUtf8();
    // The box holds the nonce, the MAC and the ciphertext in that order: 24 + 16 + the message, so
    // a 10-byte secret makes 50 bytes before Base64. open relies on the same layout.
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + msg.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    // The nonce must be new for each message under the same key; it is not secret and travels in
    // front of the box.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(msg.constData()), msg.size(), nonce,
                          reinterpret_cast<const unsigned char*>(key.constData()));
    return "enc:" + QString::fromLatin1(box.toBase64());
}

QString open(const QString& stored)
{
    if (!stored.startsWith("enc:"))
        return stored;
    const QByteArray key = installationKey();
    const QByteArray box = QByteArray::fromBase64(stored.mid(4).toLatin1());
    // This must precede the subtraction below, which a shorter box would take under zero. Exactly
    // 40 bytes is valid: it is a sealed empty text.
    if (box.size() < static_cast<int>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        throw BalcoraError("Senha cifrada inválida nas configurações");
    QByteArray msg(box.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    // The MAC is checked before anything is decrypted, so a wrong key or altered text ends in the
    // error and not in garbled output.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(msg.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   box.size() - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char*>(key.constData())) != 0)
        throw BalcoraError("Não foi possível abrir a senha cifrada: a chave da instalação (balcora.key) deste computador "
                           "não é a do computador que a gravou. Copie o balcora.key daquele computador para a pasta "
                           "de instalação deste, ou informe a senha de novo aqui.");
    return QString::fromUtf8(msg);
}

}  // namespace Secrets
