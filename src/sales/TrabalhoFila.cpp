/*
 * Runs the queue passes on a separate thread, paced by a timer owned by a worker object that lives
 * there. Starting creates the worker and moves it; the thread's started signal then makes it set
 * its timer and do the first pass. The two threads share one atomic flag, set on stopping, read
 * before a pass and handed by address to the queue step.
 */
#include "sales/TrabalhoFila.h"

#include "common/Clock.h"
#include "common/Errors.h"
#include "db/Database.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/config/Configuracao.h"
#include "fiscal/sefaz/Sefaz.h"
#include "sales/FilaNFCe.h"

#include <QTimer>
#include <cstdio>

// Lives in the queue's thread: the connection, the timer and the passes.
class TrabalhoFila::Trabalhador : public QObject {
public:
    Trabalhador(TrabalhoFila& dono) : dono_(dono) {}

    void comeca()
    {
        // Created here, not in the constructor: a QTimer must be started from its own thread, and
        // the constructor runs in the caller's.
        timer_ = new QTimer(this);
        timer_->setInterval(dono_.intervaloMs_);
        connect(timer_, &QTimer::timeout, this, [this] { passa(); });
        timer_->start();
        passa();
    }

private:
    void passa()
    {
        if (dono_.parar_)
            return;
        try {
            if (!db_) {
                // Made on the first pass because a Qt SQL connection belongs to the thread that
                // created it.
                db_ = std::make_unique<Database>(dono_.settings_, QStringLiteral("fila-nfce"));
                db_->open();
            }
            const fiscal::Configuracao cfg = fiscal::le(*db_, fiscal::Modelo::NFCe);
            // The certificate is opened only when something waits and a serial number is
            // configured.
            if (FilaNFCe::pendentes(*db_) > 0 && !cfg.numeroSerie.isEmpty()) {
                const certificados::Certificado certificado = cfg.certificado();
                FilaNFCe::passo(*db_, dono_.clock_, dono_.nomePc_, certificado, sefaz::ajustes(), &dono_.parar_);
            }
            emit dono_.situacao(FilaNFCe::pendentes(*db_), FilaNFCe::prazosVencendo(*db_, dono_.clock_));
        } catch (const BalcoraError& e) {
            // Tried again at the next pass (the server away, the certificate not opening); never a
            // window from the background.
            std::fprintf(stderr, "fila de NFC-e: %s\n", qPrintable(e.text()));
        }
    }

    TrabalhoFila& dono_;
    QTimer* timer_ = nullptr;
    std::unique_ptr<Database> db_;
};

TrabalhoFila::TrabalhoFila(DbSettings settings, QString nomePc, const Clock& clock, int intervaloMs)
    : settings_(std::move(settings)), nomePc_(std::move(nomePc)), clock_(clock), intervaloMs_(intervaloMs)
{
}

TrabalhoFila::~TrabalhoFila()
{
    para();
}

void TrabalhoFila::inicia()
{
    if (thread_.isRunning())
        return;
    parar_ = false;
    auto* t = new Trabalhador(*this);
    // Possible only because the worker has no parent; deleteLater on finished frees it.
    t->moveToThread(&thread_);
    connect(&thread_, &QThread::started, t, [t] { t->comeca(); });
    connect(&thread_, &QThread::finished, t, &QObject::deleteLater);
    thread_.start();
}

void TrabalhoFila::para()
{
    parar_ = true;
    // quit() takes effect once the running pass returns to the event loop, so the flag is raised
    // first to shorten the wait.
    thread_.quit();
    thread_.wait();
}
