#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

// How the backup tool asks the main program of this installation to end before a restore: a
// local socket only this user can reach, in the installation folder. The tool sends "fechar";
// the program answers "ocupado" while a screen is open that must not be left (a sale, a payment),
// otherwise "ok", and then ends through its normal exit.
namespace CanalFechamento {

// The socket of the installation folder Paths::home().
QString nome();

enum class Resposta {
    Fechando,    // "ok": the program is ending
    Ocupado,     // "ocupado"
    Ausente,     // nobody listens: the program is not running (or is an older one)
    SemResposta, // connected, but no answer in time
};

// Asks the program to end; waits up to `esperaMs` for its answer, while the event loop runs.
Resposta PedeFechamento(int esperaMs = 10000);

// The program's side.
class Servidor : public QObject {
    Q_OBJECT
public:
    // `ocupado`: whether a screen that must not be left is open; `fecha`: the normal exit, run once
    // after "ok" has been read by the tool.
    Servidor(std::function<bool()> ocupado, std::function<void()> fecha, QObject* parent = nullptr);
    ~Servidor() override;

    // Listens on nome(); a socket left by a program that died is replaced. Call only while holding
    // the installation's single-instance lock.
    bool inicia();

private:
    void novaConexao();

    std::function<bool()> ocupado_;
    std::function<void()> fecha_;
    QLocalServer* servidor_;
    bool fechando_ = false;
};

}  // namespace CanalFechamento
