/*
 * Starts the till program in one of two ways. Without arguments, or with --conexao or
 * --pasta-instalacao alone, it opens the main window; otherwise it runs one console command and
 * returns that command's exit code. Both ways work on the installation folder given by Paths,
 * where the settings file and the data files live. The window path needs its order: folder, data
 * files, settings, connection form, then the menu and the event loop. Preparing a server ends in
 * the same database step that --init-database runs on its own. A BalcoraError leaving a command or
 * the window's first steps becomes a message and exit code 1.
 */
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/Paths.h"
#include "common/Secrets.h"
#include "common/screens/Guarda.h"
#include "common/screens/QtDialogs.h"
#include "db/DbSettings.h"
#include "db/PreparacaoServidor.h"
#include "shell/Conexao.h"
#include "shell/screens/TFrmConexao.h"
#include "session/AppContext.h"
#include "shell/BackupSaida.h"
#include "shell/Instalacao.h"
#include "shell/MenuPrincipal.h"
#include "apps/balcora/Funcionalidades.h"
#include "shell/screens/TfrmMenu.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMessageBox>
#include <QTextStream>
#include <cstdio>
#include <iostream>
#include <pwd.h>
#include <termios.h>
#include <unistd.h>

namespace {

void usage()
{
    std::printf("Uso: balcora [opção]\n"
                "  (sem opção)                abre o programa\n"
                "  --install                  instala os arquivos de dados na pasta de instalação\n"
                "  --init-database            cria, completa ou atualiza o banco de dados e termina\n"
                "  --set-secret SEÇÃO CHAVE   grava em balcora.conf, cifrado, o valor lido da entrada\n"
                "  --prepare-server REDE      no servidor da loja: cria o banco e o usuário do programa,\n"
                "                             aceito a partir da REDE (ex.: 192.168.0.0/24); opções:\n"
                "                             --usuario NOME (balcora), --socket CAMINHO, --host ENDEREÇO,\n"
                "                             --porta N, --admin USUÁRIO (root)\n"
                "  --conexao                  pede o servidor, o usuário e a senha do banco de dados\n"
                "  --pasta-instalacao         abre o programa na pasta de instalação (o atalho do menu)\n"
                "  --version                  mostra a versão\n");
}

int install()
{
    Instalacao::instalaArquivos(Instalacao::pastaDados());
    std::printf("Arquivos instalados em %s\n", Paths::home().toUtf8().constData());
    return 0;
}

// Takes no settings from its caller: they are read from the installation at the moment of the
// call, so prepareServer can call it last and it connects with what the settings file holds by
// then. Errors are left to main.
int initDatabase()
{
    Instalacao::instalaArquivos(Instalacao::pastaDados());
    AppContext ctx;
    ConsoleDialogs dialogs;
    SystemClock clock;
    const DbSettings settings = DbSettings::fromInstallation();
    MenuPrincipal menu(ctx, dialogs, clock, settings);
    const auto result = menu.PreparaBanco();
    // information_schema.TABLES lists views too, so without the BASE TABLE condition they would be
    // counted here and again in the next query.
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

// A line typed without echo when the input is a terminal; the next line of the input otherwise.
QString leSenha(const char* pergunta)
{
    // With piped input there is no echo to switch off and no prompt is written, so a script can
    // supply the answer as a line.
    if (!isatty(STDIN_FILENO)) {
        QTextStream in(stdin);
        return in.readLine();
    }
    // The prompt goes to stderr, which keeps it visible when the standard output is redirected.
    std::fprintf(stderr, "%s", pergunta);
    std::fflush(stderr);
    // The terminal's state is saved whole and put back after the line is read; otherwise the
    // person's shell would stay without echo. TCSAFLUSH also drops keys typed before the prompt,
    // so they do not become part of the password.
    termios antes{};
    tcgetattr(STDIN_FILENO, &antes);
    termios sem = antes;
    sem.c_lflag &= ~ECHO;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &sem);
    std::string linha;
    std::getline(std::cin, linha);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &antes);
    std::fprintf(stderr, "\n");
    return QString::fromStdString(linha);
}

// Run through sudo, the settings belong to the person who ran it: their installation folder.
QString donoPorSudo(uid_t* uid, gid_t* gid)
{
    const QByteArray quem = qgetenv("SUDO_USER");
    // An empty result means that the folder and its owner stay as they are: the process is not
    // root, sudo did not start it, or BALCORA_HOME already names a folder and takes precedence.
    // The two output values are written only when a folder is returned.
    if (geteuid() != 0 || quem.isEmpty() || !qgetenv("BALCORA_HOME").isEmpty())
        return {};
    const passwd* pw = getpwnam(quem.constData());
    if (!pw || pw->pw_uid == 0)
        return {};
    *uid = pw->pw_uid;
    *gid = pw->pw_gid;
    // The home folder comes from the password database and not from HOME, which under sudo may
    // point to root's own.
    return QString::fromLocal8Bit(pw->pw_dir) + "/.local/share/balcora";
}

// Works in stages: read the options, find whose folder is meant, get the passwords, prepare the
// server, create the database, hand the files over and print what each till must be told. Returns
// 2 for wrong usage, 1 when the two typed passwords differ, and otherwise the code of
// initDatabase; failures of the server are thrown to main.
int prepareServer(const QStringList& args)
{
    PreparacaoServidor::Pedido pedido;
    DbSettings& admin = pedido.admin;
    admin.user = "root";
    admin.password = QString::fromLocal8Bit(qgetenv("MYSQL_PWD"));
    const QString socketPadrao = "/run/mysqld/mysqld.sock";
    // The socket is chosen only when it exists on this computer; otherwise the field is empty and
    // the connection depends on host and port.
    admin.socket = QFileInfo::exists(socketPadrao) ? socketPadrao : QString();
    for (int i = 2; i < args.size(); ++i) {
        const QString a = args[i];
        const QString v = args.value(i + 1);
        if (a == "--usuario" && i + 1 < args.size()) {
            pedido.usuario = v, ++i;
        } else if (a == "--socket" && i + 1 < args.size()) {
            admin.socket = v, ++i;
        } else if (a == "--host" && i + 1 < args.size()) {
            // Naming a host drops the default socket, so that the host is what counts. The order
            // of the options matters: a --socket given after --host sets the socket again.
            admin.host = v, admin.socket.clear(), ++i;
        } else if (a == "--porta" && i + 1 < args.size()) {
            admin.port = v.toInt(), ++i;
        } else if (a == "--admin" && i + 1 < args.size()) {
            admin.user = v, ++i;
        } else if (!a.startsWith("--") && pedido.rede.isEmpty()) {
            pedido.rede = a;
        } else {
            usage();
            return 2;
        }
    }
    if (pedido.rede.isEmpty()) {
        usage();
        return 2;
    }
    PreparacaoServidor::hostDaRede(pedido.rede);  // a wrong range is said before anything is asked

    uid_t uid = 0;
    gid_t gid = 0;
    const QString pastaDono = donoPorSudo(&uid, &gid);
    // Must come before the calls to Paths below, so that the settings file, the data files and the
    // later change of owner all refer to the folder of the person who ran sudo and not to root's.
    if (!pastaDono.isEmpty())
        qputenv("BALCORA_HOME", pastaDono.toLocal8Bit());
    Paths::ensureHome();
    pedido.arquivoConfig = Paths::settingsFile();
    const DbSettings conf = DbSettings::fromFile(pedido.arquivoConfig);
    // The database name comes from this computer's settings, not from the command line, so the
    // server is prepared for the same database that initDatabase opens afterwards.
    pedido.banco = conf.database;
    pedido.bancoVazio = conf.emptyDatabase;
    // The configuration of this computer's MariaDB service, for the server reached through its socket.
    if (geteuid() == 0 && admin.socket == socketPadrao)
        pedido.pastaConfigServidor = "/etc/mysql/mariadb.conf.d";

    // The administrator logs in as the server allows: through its socket as the system's root, or
    // with the password.
    try {
        // Connects to the server without selecting a database, since the program's database may
        // not exist yet.
        Database teste(admin, "admin-teste", Database::Target::ServerOnly);
        teste.open();
    } catch (const DbError& e) {
        // 1045 is the server's "access denied". Only that error, and only with someone at the
        // terminal, leads to the password question; a server that is down, for example, is
        // reported as it is.
        if (e.nativeCode() != 1045 || !isatty(STDIN_FILENO))
            throw;
        admin.password = leSenha(QString("Senha do administrador (%1) do MariaDB: ").arg(admin.user).toLocal8Bit().constData());
    }
    pedido.senha = leSenha(QString("Senha do usuário %1 do banco (Enter: a que este computador já usa, ou uma nova "
                                   "gerada): ")
                               .arg(pedido.usuario)
                               .toLocal8Bit()
                               .constData());
    // The repetition guards against a typing slip nobody could see without echo. It is skipped for
    // an empty answer, which means keep or generate, and for piped input, which gives the password
    // once.
    if (!pedido.senha.isEmpty() && isatty(STDIN_FILENO) &&
        leSenha("Repita a senha: ") != pedido.senha) {
        std::fprintf(stderr, "As senhas digitadas não conferem; nada foi feito.\n");
        return 1;
    }

    const PreparacaoServidor::Resultado r = PreparacaoServidor::prepara(pedido);
    // The database itself, created or upgraded as the program's own user.
    const int rc = initDatabase();
    // Running as root, the steps above leave root's files in the folder, which the person's own
    // session might then be unable to change. A failure here is only reported; the exit code
    // remains that of the database step.
    if (!pastaDono.isEmpty()) {
        // Everything written into that person's installation folder is theirs.
        const QByteArray raiz = QFile::encodeName(Paths::home());
        // The iterator below lists only what is inside the folder, so the folder itself is changed
        // separately.
        if (::chown(raiz.constData(), uid, gid) != 0)
            std::fprintf(stderr, "Não foi possível passar %s ao usuário.\n", raiz.constData());
        QDirIterator it(Paths::home(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        // lchown changes a symbolic link itself and not the file it points to, so nothing outside
        // the folder changes owner through a link.
        while (it.hasNext())
            if (::lchown(QFile::encodeName(it.next()).constData(), uid, gid) != 0)
                std::fprintf(stderr, "Não foi possível passar %s ao usuário.\n", it.filePath().toLocal8Bit().constData());
    }

    if (r.feito.isEmpty())
        std::printf("O servidor já estava preparado: nada foi alterado.\n");
    for (const QString& f : r.feito)
        std::printf("- %s\n", f.toUtf8().constData());
    QStringList enderecos;
    const QStringList partes = r.hostRede.split('/');
    const quint32 rede = QHostAddress(partes.value(0)).toIPv4Address();
    const quint32 mascara = QHostAddress(partes.value(1)).toIPv4Address();
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && (a.toIPv4Address() & mascara) == rede)
            enderecos << a.toString();
    // The password itself is printed only when it was generated, since nobody has seen it yet. A
    // typed one, or the one already in use, is only described.
    std::printf("\nEm cada caixa, na primeira abertura do Balcora, informe:\n"
                "  Servidor: %s\n  Porta:    %d\n  Usuário:  %s\n  Senha:    %s\n",
                enderecos.isEmpty() ? "o endereço deste computador na rede da loja"
                                    : enderecos.join(" ou ").toUtf8().constData(),
                admin.port, pedido.usuario.toUtf8().constData(),
                r.senhaGerada ? r.senha.toUtf8().constData()
                              : (pedido.senha.isEmpty() ? "a que este computador já usa (gravada cifrada em balcora.conf)"
                                                        : "a que foi digitada"));
    if (r.senhaGerada)
        std::printf("  (senha gerada agora: anote-a; ela não será mostrada de novo)\n");
    std::printf("Em cada caixa, copie também o arquivo %s deste computador para a pasta de instalação.\n",
                Paths::inHome("balcora.key").toUtf8().constData());
    for (const QString& a : r.avisos)
        std::printf("\nAtenção: %s\n", a.toUtf8().constData());
    return rc;
}

// The value comes from the standard input and not from an argument, which would stay in the
// shell's history and show in the process list. It is sealed before it is written.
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

// value(1) gives an empty string when there is no command. A --set-secret with the wrong number of
// arguments matches nothing and ends in the usage text with code 2, so args[2] and args[3] are
// read only when they exist.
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
    if (cmd == "--prepare-server")
        return prepareServer(args);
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
        // The lambda returns nothing, so Qt's answer comes out through tratado. Both values must
        // be true: an event whose handler failed is reported as not handled.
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
    const QString modo = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // Decided from argv before an application object exists, because a process can have only one
    // and the console commands must also run without a display. A window option followed by
    // anything else counts as a command and gets the usage text.
    const bool janela = argc == 1 || (argc == 2 && (modo == "--pasta-instalacao" || modo == "--conexao"));
    if (!janela) {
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
    // The connection form opens and closes before the menu exists, and closing a window must not
    // end the program. The event loop therefore needs an explicit quit.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own dialogs (files, input boxes) in Portuguese.
    QTranslator qtPortugues;
    // Without the translation file the program still starts, with Qt's texts untranslated. The
    // translator is a local of main because it must outlive the event loop.
    if (qtPortugues.load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtPortugues);

    DbSettings settings;
    try {
        Paths::ensureHome();
        // Started from the desktop's menu: the installation folder is the working folder.
        if (modo == "--pasta-instalacao")
            QDir::setCurrent(Paths::home());
        // A new installation folder gets the shipped data files (only those missing).
        if (!QFileInfo::exists(Paths::inHome("tab_cidades.csv")))
            Instalacao::instalaArquivos(Instalacao::pastaDados());
        settings = DbSettings::fromInstallation();
        // The first start of a till, or a server that does not answer: where is the shop's server?
        QString motivo;
        // With --conexao the check is not run at all, so motivo stays empty and the general text
        // below is shown instead of a reason.
        if (modo == "--conexao" || Conexao::PrecisaConfigurar(Paths::settingsFile(), settings, &motivo)) {
            if (motivo.isEmpty())
                motivo = "Informe o servidor do banco de dados da loja, o usuário e a senha, e teste a conexão.";
            TFrmConexao conexao(settings, Paths::settingsFile(), motivo);
            // Cancelled: without settings there is nothing to start; with them the start-up goes
            // on and says what the server answered.
            if (conexao.exec() != QDialog::Accepted && !QFileInfo::exists(Paths::settingsFile()))
                return 1;
            // Read again because the form was given the settings file to work on; the copy read
            // earlier may be out of date.
            settings = DbSettings::fromInstallation();
        }
    } catch (const BalcoraError& e) {
        QMessageBox::critical(nullptr, QString(), e.text());
        return 1;
    }

    // A dump interrupted by an earlier run may have left its option file behind.
    BackupSaida::limpaSobras();
    // Funcionalidades is given the menu and declared after it, so it is destroyed first and the
    // menu outlives it.
    TfrmMenu frmMenu(settings);
    Funcionalidades funcionalidades(frmMenu);
    if (!frmMenu.FormCreate())
        return 1;
    // Runs once the menu has been created, because it uses the menu's dialogs, and before the
    // window is shown.
    Conexao::SugereUsuarioProprio(settings, Paths::settingsFile(), frmMenu.dialogs());
    funcionalidades.iniciaFila();
    frmMenu.showMaximized();
    const int rc = app.exec();
    // Called after the event loop has ended but while the menu and its features still exist. A
    // start that failed in FormCreate does not get here.
    frmMenu.FormDestroy();
    return rc;
}
