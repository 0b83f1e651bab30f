#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/Paths.h"
#include "common/Secrets.h"
#include "common/screens/Guarda.h"
#include "common/screens/QtDialogs.h"
#include "db/DbSettings.h"
#include "session/AppContext.h"
#include "shell/BackupSaida.h"
#include "shell/Instalacao.h"
#include "shell/MenuPrincipal.h"
#include "apps/balcora/Funcionalidades.h"
#include "shell/screens/TfrmMenu.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMessageBox>
#include <QTextStream>
#include <cstdio>
#include <iostream>

namespace {

void usage()
{
    std::printf("Uso: balcora [opção]\n"
                "  (sem opção)                abre o programa\n"
                "  --install                  instala os arquivos de dados na pasta de instalação\n"
                "  --init-database            cria, completa ou atualiza o banco de dados e termina\n"
                "  --set-secret SEÇÃO CHAVE   grava em balcora.conf, cifrado, o valor lido da entrada\n"
                "  --version                  mostra a versão\n");
}

int install()
{
    Instalacao::instalaArquivos(Instalacao::pastaDados());
    std::printf("Arquivos instalados em %s\n", Paths::home().toUtf8().constData());
    return 0;
}

int initDatabase()
{
    Instalacao::instalaArquivos(Instalacao::pastaDados());
    AppContext ctx;
    ConsoleDialogs dialogs;
    SystemClock clock;
    const DbSettings settings = DbSettings::fromInstallation();
    MenuPrincipal menu(ctx, dialogs, clock, settings);
    const auto result = menu.PreparaBanco();
    const int tables = menu.conexao()
                           .scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                                   "AND TABLE_TYPE = 'BASE TABLE'")
                           .toInt();
    const int views = menu.conexao()
                          .scalar("SELECT COUNT(*) FROM information_schema.VIEWS WHERE TABLE_SCHEMA = DATABASE()")
                          .toInt();
    const int cities = menu.conexao().scalar("SELECT COUNT(*) FROM tab_cidades").toInt();
    const char* what = result == MenuPrincipal::Banco::Criado       ? "criado"
                       : result == MenuPrincipal::Banco::Completado ? "completado e atualizado"
                                                                    : "atualizado";
    std::printf("Banco de dados %s %s em %s: %d tabelas, %d visões, %d municípios.\n",
                settings.database.toUtf8().constData(), what, settings.describe().toUtf8().constData(), tables,
                views, cities);
    return 0;
}

int setSecret(const QString& section, const QString& key)
{
    QTextStream in(stdin);
    const QString value = in.readLine();
    Paths::ensureHome();
    IniFile(Paths::settingsFile(), IniFile::Privacy::OwnerOnly).writeString(section, key, Secrets::seal(value));
    std::printf("[%s] %s gravado em %s\n", section.toUtf8().constData(), key.toUtf8().constData(),
                Paths::settingsFile().toUtf8().constData());
    return 0;
}

int runCommand(const QStringList& args)
{
    const QString cmd = args.value(1);
    if (cmd == "--version") {
        std::printf("Balcora %s\n", BALCORA_VERSION);
        return 0;
    }
    if (cmd == "--install")
        return install();
    if (cmd == "--init-database")
        return initDatabase();
    if (cmd == "--set-secret" && args.size() == 4)
        return setSecret(args[2], args[3]);
    usage();
    return 2;
}

// The last line of defence: a failure that escaped a screen's handler is shown and the program
// goes on (Qt cannot carry an exception through its event loop).
class Aplicacao : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        bool tratado = false;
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
        try {
            return runCommand(app.arguments());
        } catch (const BalcoraError& e) {
            std::fprintf(stderr, "%s\n", e.text().toUtf8().constData());
            return 1;
        }
    }

    Aplicacao app(argc, argv);
    QApplication::setApplicationName("ZEL");
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own dialogs (files, input boxes) in Portuguese.
    QTranslator qtPortugues;
    if (qtPortugues.load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtPortugues);

    DbSettings settings;
    try {
        Paths::ensureHome();
        settings = DbSettings::fromInstallation();
    } catch (const BalcoraError& e) {
        QMessageBox::critical(nullptr, QString(), e.text());
        return 1;
    }

    // A dump interrupted by an earlier run may have left its option file behind.
    BackupSaida::limpaSobras();
    TfrmMenu frmMenu(settings);
    Funcionalidades funcionalidades(frmMenu);
    if (!frmMenu.FormCreate())
        return 1;
    funcionalidades.iniciaFila();
    frmMenu.showMaximized();
    const int rc = app.exec();
    frmMenu.FormDestroy();
    return rc;
}
