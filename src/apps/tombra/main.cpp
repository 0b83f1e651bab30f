/*
 * Starts the backup tool: without arguments it opens the window for backup and restore, and with
 * one it runs a small console command and ends. The window path builds the dialogs, the Tombra
 * object that does the work, and the window that drives it, in that order, because each needs the
 * one before. Console errors go to stderr with exit code 1, while wrong usage returns 2.
 */
#include "backuptool/Tombra.h"
#include "backuptool/screens/TF_inicial.h"
#include "common/Clock.h"
#include "common/Errors.h"
#include "common/screens/Guarda.h"
#include "common/screens/QtDialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTextStream>
#include <QTranslator>
#include <cstdio>

namespace {

// Returns the exit code for wrong usage, so that main can return the call directly.
int usage()
{
    std::printf("Uso: tombra [opção]\n"
                "  (sem opção)      abre o programa de backup\n"
                "  --grava-senha    grava em rede.ini, cifrada, a senha do servidor lida da entrada\n"
                "  --version        mostra a versão\n");
    return 2;
}

// A failure that escaped a handler is shown and the tool goes on.
class Aplicacao : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        bool tratado = false;
        // An event whose handler failed counts as not handled, whatever tratado holds.
        const bool ok = Guarda::executa(avisos_, [&] { tratado = QApplication::notify(receiver, event); });
        return ok && tratado;
    }

private:
    QtDialogs avisos_{nullptr};
};

}  // namespace

int main(int argc, char** argv)
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    if (argc > 1) {
        QCoreApplication app(argc, argv);
        const QString cmd = app.arguments().value(1);
        try {
            if (cmd == "--version") {
                std::printf("Tombra %s\n", BALCORA_VERSION);
                return 0;
            }
            // An extra argument, such as the password itself, is refused with the usage text; the
            // password is read only from the standard input.
            if (cmd == "--grava-senha" && argc == 2) {
                QTextStream in(stdin);
                Tombra::GravaSenha(in.readLine());
                std::printf("[servidor] senha gravada em rede.ini\n");
                return 0;
            }
        } catch (const BalcoraError& e) {
            std::fprintf(stderr, "%s\n", e.text().toUtf8().constData());
            return 1;
        }
        return usage();
    }

    Aplicacao app(argc, argv);
    QApplication::setApplicationName("Sistema de Backup");
    QTranslator qtPortugues;
    if (qtPortugues.load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtPortugues);

    QtDialogs dialogs;
    SystemClock clock;
    Tombra tombra(dialogs, clock);
    TF_inicial F_inicial(tombra);
    // The dialogs had to exist before the window, so they begin without a parent and receive it
    // here. The window is destroyed before the Tombra object it refers to.
    dialogs.setParent(&F_inicial);
    if (!F_inicial.FormCreate())
        return 1;
    F_inicial.show();
    return app.exec();
}
