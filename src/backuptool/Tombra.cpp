/*
 * Makes and restores full backups of the database on behalf of a window, which gets progress
 * through a status callback and learns from a true result that it may close. A connection must be
 * opened first; both operations refuse to start without it. A restore holds two lock files in the
 * installation folder, one against a second restore and one that keeps the main program from
 * starting while the data is replaced. Problems are shown through the dialogs here, so the caller
 * only sees false.
 */
#include "backuptool/Tombra.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/Paths.h"
#include "common/Secrets.h"
#include "maintenance/Backup.h"
#include "maintenance/CanalFechamento.h"
#include "maintenance/Restauracao.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QThread>
#include <QUuid>

namespace {

QString rede()
{
    return Paths::inHome("rede.ini");
}

// Whole percent, never above 100, or -1 when the total is unknown: 30 of 120 gives 25, and a total
// of 0 gives -1 instead of a division by zero.
int percentual(qint64 feito, qint64 total)
{
    return total > 0 ? int(std::min<qint64>(100, feito * 100 / total)) : -1;
}

}  // namespace

Tombra::Tombra(Dialogs& dialogs, const Clock& clock) : dialogs_(dialogs), clock_(clock) {}

Tombra::~Tombra() = default;

void Tombra::status(const QString& texto, int pct)
{
    if (status_)
        status_(texto, pct);
}

// rede.ini, when present, replaces the installation's settings completely; the two are never
// mixed. Blank fields keep the defaults of DbSettings. The public fields keep the text as read,
// while the connection uses it trimmed.
Tombra::Conexao Tombra::ConectarBanco()
{
    DbSettings s;
    const IniFile ini(rede());
    if (ini.exists()) {
        HOST = ini.readString("servidor", "server");
        USER = ini.readString("servidor", "user");
        PORTA = ini.readString("servidor", "porta");
        BANCO = ini.readString("servidor", "banco");
        s = DbSettings();
        s.socket.clear();
        if (!HOST.trimmed().isEmpty())
            s.host = HOST.trimmed();
        if (!USER.trimmed().isEmpty())
            s.user = USER.trimmed();
        // The password of rede.ini only: the local server's password never goes to another server.
        s.password = Secrets::open(ini.readString("servidor", "senha"));
        if (!PORTA.trimmed().isEmpty()) {
            bool ok = false;
            const int porta = PORTA.trimmed().toInt(&ok);
            // "3306" passes; "33o6" is not a number, and "0" and "70000" are outside the range.
            // Returning here leaves no connection object, so the window can stay open and
            // semConexao() explains the matter when a button is pressed.
            if (!ok || porta <= 0 || porta > 65535) {
                dialogs_.error(QString("O valor de porta em %1 não é um número de porta: \"%2\"")
                                   .arg(QDir::toNativeSeparators(rede()), PORTA));
                return Conexao::SemConexao;
            }
            s.port = porta;
        }
        if (!BANCO.trimmed().isEmpty())
            s.database = BANCO.trimmed();
    } else {
        try {
            s = DbSettings::fromInstallation();
        } catch (const BalcoraError& e) {
            dialogs_.error("Erro ao ler dados do Servidor\n\n" + e.text());
            return Conexao::Encerrar;
        }
    }
    // The random part gives each connection its own name, even when several copies of the tool run
    // at once.
    conexao_ = std::make_unique<Database>(s, "tombra-" + QUuid::createUuid().toString(QUuid::Id128));
    try {
        conexao_->open();
    } catch (const BalcoraError& e) {
        // Dropped so that a connection that failed to open does not remain behind as a half-made
        // object.
        conexao_.reset();
        dialogs_.error("Erro ao ler dados do Servidor\n\n" + e.text());
        return Conexao::Encerrar;
    }
    return Conexao::Conectado;
}

bool Tombra::conectado() const
{
    return conexao_ && conexao_->isOpen();
}

void Tombra::GravaSenha(const QString& senha)
{
    Paths::ensureHome();
    IniFile(rede(), IniFile::Privacy::OwnerOnly).writeString("servidor", "senha", Secrets::seal(senha));
}

// True means stop: the reason has already been shown, and the caller only has to return.
bool Tombra::semConexao()
{
    if (conectado())
        return false;
    dialogs_.error("Sem conexão com o banco de dados: confira o arquivo " + QDir::toNativeSeparators(rede()) +
                   " e abra o programa de novo.");
    return true;
}

bool Tombra::RealizarBackup()
{
    if (semConexao())
        return false;
    // Taken once, before the person chooses a file, so the suggested name and the date recorded in
    // tab_backup agree even if midnight passes in between.
    const QDateTime agora = clock_.now();
    dialogs_.info("Selecione o local para o backup");
    const QString arquivo =
        dialogs_.chooseSaveFile("Salvar backup", QDir(Paths::home()).filePath(Backup::nomeArquivo(agora)), "SQL (*.sql)");
    if (arquivo.isEmpty())
        return false;
    try {
        status("Realizando backup...");
        // The size of the stored data only approximates that of the SQL text. Progress therefore
        // stops at 99 until the dump has returned: with an estimate of 2,000,000 bytes, 500,000
        // written show 25, and 2,100,000 would be 105 but show 99. An empty database gives 0, and
        // no percentage is shown.
        const qint64 estimado =
            conexao_->scalar("SELECT COALESCE(SUM(DATA_LENGTH), 0) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()")
                .toLongLong();
        Backup::DumpBanco(conexao_->settings(), arquivo, [&](qint64 b) {
            status("Realizando backup...", estimado > 0 ? int(std::min<qint64>(99, b * 100 / estimado)) : -1);
        });
        // Recorded after the dump, so a dump that fails leaves no entry for a backup that does not
        // exist.
        conexao_->exec("INSERT INTO tab_backup (data) VALUES (:pData)", {{":pData", agora.date()}});
    } catch (const BalcoraError& e) {
        status(QString());
        dialogs_.error(e.text());
        return false;
    }
    status("Backup concluído", 100);
    dialogs_.info("Backup foi realizado com sucesso");
    return true;
}

// The answer of the main program only decides how to go on; the proof that it has ended is getting
// its lock. On true the caller's lockSistema holds that lock, and it stays held until the caller
// releases it.
bool Tombra::FechaSistema(QLockFile& lockSistema)
{
    lockSistema.setStaleLockTime(0);  // only a lock whose process is gone is stale
    const CanalFechamento::Resposta r = CanalFechamento::PedeFechamento();
    if (r == CanalFechamento::Resposta::Ocupado) {
        dialogs_.info("O sistema ZEL está com uma venda ou outra tela aberta. Termine-a e tente de novo; "
                      "nada foi restaurado.");
        return false;
    }
    if (r == CanalFechamento::Resposta::SemResposta) {
        dialogs_.info("O sistema ZEL não respondeu ao pedido para fechar. Feche-o e tente de novo; nada foi restaurado.");
        return false;
    }
    // Succeeds at once when the program was not running or has already ended. If nobody answered
    // and the lock is still taken, waiting would not help, because no one received the request.
    if (lockSistema.tryLock(0))
        return true;
    if (r == CanalFechamento::Resposta::Ausente) {
        dialogs_.info("O sistema ZEL está aberto neste computador e não atendeu ao pedido para fechar. "
                      "Feche-o e tente de novo; nada foi restaurado.");
        return false;
    }
    // The program ends through its normal exit (which may ask about a backup of the day).
    auto espera = dialogs_.wait("Aguarde, fechando o sistema...");
    QElapsedTimer relogio;
    relogio.start();
    // Each round handles pending events for up to 50 ms and then sleeps 50 ms, so the window keeps
    // repainting and the lock is tried about ten times a second or more.
    while (!lockSistema.tryLock(0)) {
        if (relogio.elapsed() >= esperaFechamento_) {
            // The waiting notice is removed before the message, which would otherwise appear
            // together with it.
            espera.reset();
            dialogs_.info(QString("O sistema ZEL não fechou em %1. Feche-o e tente de novo; nada foi restaurado.")
                              .arg(esperaFechamento_ >= 60000 ? QString("%1 minutos").arg(esperaFechamento_ / 60000)
                                                              : QString("%1 segundos").arg(esperaFechamento_ / 1000)));
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return true;
}

// The steps run from harmless to final: choose the file, examine it, close the main program, ask
// about other connections, and only then replace the data. Cancelling or failing before Executa
// leaves the database as it was. The locks are local objects, so every return releases them.
bool Tombra::RestaurarBackup()
{
    if (semConexao())
        return false;
    const QString script = dialogs_.chooseOpenFile("Restaurar backup", Paths::home(), "SQL (*.sql)");
    if (script.isEmpty())
        return false;

    // One restore at a time on this computer.
    QLockFile lockTombra(Paths::inHome("tombra.lock"));
    // With Qt's default of 30 seconds, a long restore could look abandoned and a second one could
    // take its lock.
    lockTombra.setStaleLockTime(0);
    if (!lockTombra.tryLock(0)) {
        dialogs_.info("Outra restauração de backup já está em andamento neste computador.");
        return false;
    }

    Restauracao restauracao(*conexao_, Paths::inHome("Restauracao"));
    restauracao.setAndamento([this](const QString& etapa, qint64 feito, qint64 total) {
        status(etapa, percentual(feito, total));
    });
    // The script is examined while the main program is still running, so an unusable file does not
    // interrupt the till.
    try {
        restauracao.Analisa(script);
    } catch (const Restauracao::Falha& f) {
        status(QString());
        dialogs_.error("Não foi possível restaurar o backup: " + f.motivo + " Nenhum dado foi alterado.");
        return false;
    }

    // The main program closes before the database changes under it, and cannot start again until
    // the restore is over.
    status("Fechando o sistema...");
    QLockFile lockSistema(Paths::inHome("balcora.lock"));
    if (!FechaSistema(lockSistema)) {
        status(QString());
        return false;
    }
    try {
        // Asked after this computer's program has closed, so that what is listed is chiefly other
        // tills and tools, which the local lock cannot stop. The decision is left to the person.
        const QStringList outras = restauracao.OutrasConexoes();
        if (!outras.isEmpty() &&
            !dialogs_.askYesNo("Há outras conexões ao banco de dados (" + outras.join(", ") +
                               "): outros caixas ou programas estão usando os dados que serão substituídos. "
                               "Deseja continuar a restauração ?")) {
            status(QString());
            return false;
        }
    } catch (const BalcoraError& e) {
        status(QString());
        dialogs_.error(e.text());
        return false;
    }

    const Restauracao::Resultado r = restauracao.Executa(script, clock_.now());
    // Released before the result is shown; otherwise the main program could not start until
    // somebody dismissed the message.
    lockSistema.unlock();
    // Again, in case the program was started elsewhere meanwhile.
    CanalFechamento::PedeFechamento(2000);
    status(QString());
    if (r == Restauracao::Resultado::Restaurado) {
        dialogs_.info(restauracao.mensagem());
        return true;
    }
    dialogs_.error(restauracao.mensagem());
    return false;
}
