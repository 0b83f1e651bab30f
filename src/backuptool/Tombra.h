#pragma once

#include "db/Database.h"

#include <QString>
#include <functional>
#include <memory>

class Clock;
class Dialogs;

// The backup tool: a full backup of the database into a file the person chooses, and the restore
// of one, with the main program of this computer closed first.
class Tombra {
public:
    enum class Conexao {
        Conectado,
        SemConexao,  // rede.ini is wrong (a port that is not a number): the window stays, unconnected
        Encerrar,    // the server could not be reached: "Erro ao ler dados do Servidor", the tool ends
    };
    // What the window shows while an operation runs (its status bar); `percentual` -1 when unknown.
    using Status = std::function<void(const QString& texto, int percentual)>;

    Tombra(Dialogs& dialogs, const Clock& clock);
    ~Tombra();

    // The connection: the [servidor] section of rede.ini in the installation folder (server, user,
    // senha, porta, banco) when that file exists, else the installation's [database] settings of
    // balcora.conf. `senha` may be sealed ("enc:...", written by `tombra --grava-senha`).
    Conexao ConectarBanco();
    bool conectado() const;
    Database& conexao() { return *conexao_; }

    // Writes `senha` sealed into rede.ini ([servidor] senha), the file kept at mode 0600.
    static void GravaSenha(const QString& senha);

    void setStatus(Status s) { status_ = std::move(s); }
    // How long a restore waits for the main program to end (2 minutes).
    void setEsperaFechamento(int ms) { esperaFechamento_ = ms; }

    // "Realizar Backup"; true when the tool must close (the backup was made).
    bool RealizarBackup();
    // "Restaurar Backup"; true when the tool must close (the backup was restored).
    bool RestaurarBackup();

    // The text fields read from rede.ini (BANCO stays empty without it).
    QString HOST, USER, PORTA, BANCO;

private:
    bool semConexao();
    // Asks the main program to end and waits until its single-instance lock is free; then holds
    // that lock, so it cannot start again during the restore. False (with the reason shown) when
    // it does not end.
    bool FechaSistema(class QLockFile& lockSistema);
    void status(const QString& texto, int percentual = -1);

    Dialogs& dialogs_;
    const Clock& clock_;
    std::unique_ptr<Database> conexao_;
    Status status_;
    int esperaFechamento_ = 120000;
};
