#pragma once

#include <QString>

// Passwords and other secrets.
//  - User passwords are kept as Argon2id hashes. The typed password is upper-cased before it is
//    hashed or checked, so the comparison ignores case as the login always has.
//  - Secrets the program must hand to a server (mail, certificate, FTP passwords) are sealed with
//    a key kept in the installation folder (balcora.key, mode 0600) and stored as "enc:<base64>".
namespace Secrets {

QString hashPassword(const QString& typed);
bool verifyPassword(const QString& storedHash, const QString& typed);
bool isPasswordHash(const QString& stored);

// Case-sensitive hash and check for one-time codes.
QString hashSecret(const QString& secret);
bool verifySecret(const QString& storedHash, const QString& secret);

// n random decimal digits, from the system's secure random source.
QString randomDigits(int n);
// A random text of letters and digits, for generated passwords.
QString randomToken(int n);

QString seal(const QString& plain);
// "enc:..." is opened with the installation key; any other text is taken as it stands
// (a value an operator typed by hand).
QString open(const QString& stored);

}  // namespace Secrets
