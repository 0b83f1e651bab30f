#pragma once

#include <QString>
#include <stdexcept>

// An unexpected failure (database, file, network) with a text a person can read.
// Screens catch it at the event boundary and show text().
class BalcoraError : public std::runtime_error {
public:
    explicit BalcoraError(const QString& text)
        : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

class DbError : public BalcoraError {
public:
    DbError(const QString& text, int nativeCode = 0) : BalcoraError(text), code_(nativeCode) {}
    // The server's error number (1062 duplicate key, 1045 access denied, ...), 0 if unknown.
    int nativeCode() const { return code_; }

private:
    int code_;
};

class FileError : public BalcoraError {
public:
    using BalcoraError::BalcoraError;
};

// The connection to the database server was lost (server restarted, connection killed) and has
// been opened again. The statement that hit the loss is not run again and a transaction open at
// the time was rolled back by the server, so the operation can be repeated from its start.
class ConexaoRestabelecida : public DbError {
public:
    explicit ConexaoRestabelecida(int nativeCode = 0)
        : DbError("A conexão com o banco de dados foi restabelecida; repita a operação", nativeCode) {}
};
