#pragma once

#include "db/DbSettings.h"

#include <QObject>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <memory>

class Clock;

// The NFC-e queue worked in the background of the main program: a thread of its own with its own
// database connection, a pass at once and then every `intervaloMs`, with the certificate chosen in
// the configuration. After each pass it says how many NFC-e still wait and which deadlines are
// near. Stopping waits for the document being sent, never for the rest of the pass.
class TrabalhoFila : public QObject {
    Q_OBJECT
public:
    // `clock` must be safe to call from another thread (the system clock is).
    TrabalhoFila(DbSettings settings, QString nomePc, const Clock& clock, int intervaloMs = 30000);
    ~TrabalhoFila() override;

    void inicia();
    void para();

signals:
    // In the thread of the object that connects (queued).
    void situacao(int pendentes, const QStringList& avisos);

private:
    class Trabalhador;
    DbSettings settings_;
    QString nomePc_;
    const Clock& clock_;
    int intervaloMs_;
    QThread thread_;
    std::atomic_bool parar_{false};
};
