#pragma once

#include <QByteArray>
#include <QString>

class QProcess;
struct DbSettings;

// What the backups need of MariaDB's command-line tools: where they are and how a started tool
// gets its login.
namespace ClienteMariaDB {

// mariadb-dump (or the older name mysqldump) on PATH; empty when missing.
QString programaDump();
// mariadb (or mysql) on PATH; empty when missing.
QString programaCliente();

// The [client] section with the login of `s`, each value quoted so that any character survives.
QByteArray opcoes(const DbSettings& s);

// Hands the login to a tool through a pipe the tool inherits and reads as its option file
// ("--defaults-file=/dev/fd/N"): the password is never written to disk, nor put on the command
// line or in the environment, where other users of the machine could read it. The tool's standard
// input stays free (the restore streams the script through it).
class CanalOpcoes {
public:
    // Throws BalcoraError when the pipe cannot be made.
    explicit CanalOpcoes(const QByteArray& conteudo);
    ~CanalOpcoes();
    CanalOpcoes(const CanalOpcoes&) = delete;
    CanalOpcoes& operator=(const CanalOpcoes&) = delete;

    // The tool's first argument.
    QString argumento() const;
    // Lets the started tool (and only it) keep the pipe open across exec.
    void prepara(QProcess& p) const;

private:
    int leitura_ = -1;
};

}  // namespace ClienteMariaDB
