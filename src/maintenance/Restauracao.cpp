/*
 * Replaces the contents of the database with those of an SQL script, and puts the former contents
 * back when that fails. Analisa reads the script without changing the database and refuses one
 * that is unfit; Executa does not call it. Executa first dumps the present data, then has Aplica
 * feed the script to the mariadb client, and after a failure runs Aplica again on the dump. Aplica
 * ends by comparing the rows of each table with those the script carried. Executa turns the
 * failures of these steps into mensagem_ and a Resultado.
 */
#include "maintenance/Restauracao.h"

#include "common/Errors.h"
#include "db/Database.h"
#include "maintenance/Backup.h"
#include "maintenance/ClienteMariaDB.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>

namespace {

// 1 MiB per read, which is also how often the progress is reported.
constexpr qint64 kBloco = 1 << 20;
// 8 MiB, the amount of script text that may wait in memory for the client before the reading
// pauses.
constexpr qint64 kPendenteMaximo = 8 << 20;

// Doubles the backticks inside the name, so a`b becomes `a``b` and a name taken from a script
// cannot end the quoting early.
QString identificador(const QString& nome)
{
    QString n = nome;
    return "`" + n.replace("`", "``") + "`";
}

}  // namespace

Restauracao::Restauracao(Database& conexao, QString pastaSeguranca)
    : db_(conexao), pastaSeguranca_(std::move(pastaSeguranca))
{
}

QString Restauracao::nomeCopiaSeguranca(const QDateTime& agora)
{
    // Uses dashes in the time because colons are not allowed in file names everywhere. The name is
    // exact to the second, so two calls within one second give the same name.
    return "zel_antes_restauracao_" + agora.toString("dd-MM-yyyy") + agora.toString("_hh-mm-ss") + ".sql";
}

// The callback is optional. A total of 0 is passed by steps whose length is not known beforehand.
void Restauracao::aviso(const QString& etapa, qint64 feito, qint64 total)
{
    if (andamento_)
        andamento_(etapa, feito, total);
}

// Reads the whole file once and then judges it, from the plainest defect to the finest, so the
// message names the most basic one. The counter is returned with its table counts.
ContadorScript Restauracao::Analisa(const QString& script)
{
    const QString nome = QDir::toNativeSeparators(script);
    QFile f(script);
    if (!QFileInfo(script).isFile() || !f.open(QIODevice::ReadOnly))
        throw Falha{QString("não foi possível ler o arquivo %1 (%2).").arg(nome, f.errorString())};
    const qint64 total = f.size();
    ContadorScript contador;
    QByteArray bloco;
    for (;;) {
        bloco.resize(kBloco);
        const qint64 n = f.read(bloco.data(), kBloco);
        if (n < 0)
            throw Falha{QString("não foi possível ler o arquivo %1 (%2).").arg(nome, f.errorString())};
        if (n == 0)
            break;
        // Only the n bytes read are passed on; the buffer keeps its full size and may hold remains
        // of the previous block.
        contador.alimenta(bloco.constData(), n);
        aviso("Verificando o backup...", contador.bytes(), total);
    }
    // Ends the counting before the results are asked for.
    contador.termina();
    if (contador.vazio())
        throw Falha{QString("o arquivo %1 está vazio.").arg(nome)};
    if (!contador.cabecalho())
        throw Falha{QString("o arquivo %1 não é um backup do banco de dados.").arg(nome)};
    if (!contador.completo())
        throw Falha{QString("o arquivo %1 está incompleto (falta a linha final \"-- Dump completed\").").arg(nome)};
    const QString banco = db_.settings().database;
    // A script may name its database as long as it is the configured one; the comparison is exact,
    // including upper and lower case.
    for (const QString& b : contador.bancos()) {
        if (b != banco)
            throw Falha{QString("o arquivo %1 cria ou usa outro banco de dados (%2), que seria substituído.")
                            .arg(nome, identificador(b))};
    }
    // Aplica() can check only tables whose rows were counted from the script, so one changed
    // without being recreated is refused. The first is named in the message.
    const QStringList incontaveis = contador.incontaveis();
    if (!incontaveis.isEmpty())
        throw Falha{QString("o arquivo %1 não é um backup completo: altera %2 sem recriá-la.")
                        .arg(nome, identificador(incontaveis.first()))};
    if (contador.linhas().empty())
        throw Falha{QString("o arquivo %1 não contém nenhuma tabela.").arg(nome)};
    return contador;
}

// Lists the other connections to this database as user@host, oldest id first; the query leaves out
// the connection that runs it.
QStringList Restauracao::OutrasConexoes()
{
    QSqlQuery q = db_.exec("SELECT USER, HOST FROM information_schema.PROCESSLIST WHERE DB = DATABASE() "
                           "AND ID <> CONNECTION_ID() ORDER BY ID");
    QStringList out;
    while (q.next()) {
        QString host = q.value(1).toString();
        // "pc1:51234" becomes "pc1".
        host = host.section(':', 0, 0);  // without the client's port
        out << q.value(0).toString() + "@" + (host.isEmpty() ? QStringLiteral("localhost") : host);
    }
    return out;
}

// Maps each table or view to its type; the undo in Executa() chooses its DROP statement by that
// type.
std::map<QString, QString> Restauracao::objetos()
{
    QSqlQuery q = db_.exec("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()");
    std::map<QString, QString> out;
    while (q.next())
        out[q.value(0).toString()] = q.value(1).toString();
    return out;
}

// Serves the restore and the undo alike. A throw can leave the database half changed, since table
// statements commit as they run; putting it right is up to Executa().
void Restauracao::Aplica(const QString& script, const QString& etapa)
{
    const QString program = ClienteMariaDB::programaCliente();
    if (program.isEmpty())
        throw Falha{"o programa mariadb não foi encontrado; instale o cliente do MariaDB."};
    QFile f(script);
    if (!f.open(QIODevice::ReadOnly))
        throw Falha{QString("não foi possível ler o arquivo %1 (%2).").arg(QDir::toNativeSeparators(script), f.errorString())};
    const qint64 total = f.size();

    const DbSettings& s = db_.settings();
    ClienteMariaDB::CanalOpcoes canal(ClienteMariaDB::opcoes(s));
    QProcess p;
    p.setProgram(program);
    // --binary-mode: the script's bytes reach the server as they are; the first error stops it.
    p.setArguments({canal.argumento(), "--binary-mode", "--batch", "--default-character-set=utf8mb4",
                    "--database=" + s.database});
    // The client's normal output is dropped; only its error output is kept, for the message.
    p.setStandardOutputFile(QProcess::nullDevice());
    canal.prepara(p);
    p.start();
    if (!p.waitForStarted(-1))
        throw Falha{"não foi possível iniciar o programa mariadb: " + p.errorString()};

    // One transaction per table (the script's CREATE TABLE and DROP TABLE end each one), so that
    // the server may load each new, empty table in bulk (about a tenth faster, measured here).
    p.write("SET autocommit=0;\n");
    // Counts the file's own bytes, while adia decides what is sent and when. Progress and the
    // final checks therefore follow the file and not the pipe.
    ContadorScript contador;
    AdiaIndices adia;
    QByteArray bloco;
    QByteArray erros;
    bool interrompido = false;
    for (;;) {
        bloco.resize(kBloco);
        const qint64 n = f.read(bloco.data(), kBloco);
        // A read error also ends the loop here; the byte count compared with the file size further
        // down reveals it.
        if (n <= 0)
            break;
        // Cut to what was read, because the whole array is handed on in the next lines.
        bloco.resize(n);
        contador.alimenta(bloco);
        p.write(adia.filtra(bloco));
        // write() only queues the text, so without this wait a large script would pile up in
        // memory.
        while (p.bytesToWrite() > kPendenteMaximo) {
            // A timeout alone is not a failure: a busy server just gets another second. The wait
            // is abandoned only when the client is no longer running.
            if (!p.waitForBytesWritten(1000) && p.state() != QProcess::Running) {
                interrompido = true;
                break;
            }
        }
        erros += p.readAllStandardError();
        aviso(etapa, contador.bytes(), total);
        if (interrompido || p.state() != QProcess::Running)
            break;
    }
    contador.termina();
    // Sends what the filter still held back; it has to go out before the COMMIT.
    if (p.state() == QProcess::Running && !interrompido)
        p.write(adia.termina());
    // With autocommit off, the rows after the last table statement would be lost without this. The
    // leading line break separates it from a script that ends without one.
    if (p.state() == QProcess::Running)
        p.write("\nCOMMIT;\n");
    while (p.bytesToWrite() > 0 && p.state() == QProcess::Running)
        p.waitForBytesWritten(1000);
    // End of input is what makes the client finish; otherwise it would keep waiting for
    // statements.
    p.closeWriteChannel();
    // waitForFinished() is false also once the program has ended: the client may stop at the
    // first refused statement while the script is still being written.
    while (p.state() != QProcess::NotRunning && !p.waitForFinished(200)) {
        erros += p.readAllStandardError();
        // Waiting in steps of 200 ms keeps the progress callback running while the server finishes
        // its work.
        aviso(etapa, total, total);
    }
    erros += p.readAllStandardError();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        QString texto = QString::fromUtf8(erros).trimmed();
        // The client repeats the failed statement before its error line: the error line says it.
        const qsizetype linhaErro = texto.indexOf(QRegularExpression("^ERROR ", QRegularExpression::MultilineOption));
        if (linhaErro >= 0)
            texto = texto.mid(linhaErro);
        // The client ended badly without a word, so its exit code is all there is to report.
        if (texto.isEmpty())
            texto = QString("o programa mariadb terminou com o código %1").arg(p.exitCode());
        throw Falha{"o banco de dados recusou o arquivo: " + texto + "."};
    }
    // The client can end well on a script that was cut short, so success also requires every byte
    // read and the closing line seen.
    if (contador.bytes() != total || !contador.completo())
        throw Falha{"o arquivo não foi lido até o fim."};

    // Every table the script made holds the rows it carried.
    aviso("Conferindo as tabelas...", 0, 0);
    // Read again after the script ran, so that it shows what now exists.
    const auto existentes = objetos();
    for (const auto& [tabelaScript, linhas] : contador.linhas()) {
        const QString tabela = QString::fromStdString(tabelaScript);
        const auto it = existentes.find(tabela);
        if (it == existentes.end())
            throw Falha{QString("a tabela %1 não foi criada.").arg(identificador(tabela))};
        // Counts the rows for real: a table for which the script held 120 rows must give 120.
        const qint64 contadas = db_.scalar("SELECT COUNT(*) FROM " + identificador(it->first)).toLongLong();
        if (contadas != linhas)
            throw Falha{QString("a tabela %1 ficou com %2 linhas; o arquivo tem %3.")
                            .arg(identificador(tabela))
                            .arg(contadas)
                            .arg(linhas)};
    }
}

// Falha and BalcoraError from the restore or the undo do not leave this method; they become
// mensagem_ and the result. The list taken first, before any change, later tells the undo which
// objects the script added.
Restauracao::Resultado Restauracao::Executa(const QString& script, const QDateTime& agora)
{
    mensagem_.clear();
    copia_.clear();
    // The safety dump: the database as it is now.
    const auto antes = objetos();
    try {
        if (!QDir().mkpath(pastaSeguranca_))
            throw BalcoraError(QString("não foi possível criar a pasta %1").arg(QDir::toNativeSeparators(pastaSeguranca_)));
        // Owner only, because the dump holds the data of the whole database.
        QFile::setPermissions(pastaSeguranca_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString destino = QDir(pastaSeguranca_).filePath(nomeCopiaSeguranca(agora));
        aviso("Fazendo a cópia de segurança dos dados atuais...", 0, 0);
        Backup::DumpBanco(db_.settings(), destino, [this](qint64 b) { aviso("Fazendo a cópia de segurança dos dados atuais...", b, 0); });
        // Set only once the dump has succeeded, so no path is kept for a failed one.
        copia_ = destino;
    } catch (const BalcoraError& e) {
        mensagem_ = "Não foi possível restaurar o backup: não foi possível fazer a cópia de segurança dos dados atuais (" +
                    e.text() + "). Nenhum dado foi alterado.";
        // The script has not been touched yet, hence the promise in the message.
        return Resultado::NadaAlterado;
    }

    QString motivo;
    try {
        Aplica(script, "Restaurando o backup...");
        mensagem_ = "Backup restaurado com sucesso!!";
        return Resultado::Restaurado;
    } catch (const Falha& f) {
        // Both kinds of failure only note the reason and go on to the undo below.
        motivo = f.motivo;
    } catch (const BalcoraError& e) {
        motivo = e.text();
    }

    // Undo: the safety dump back, and whatever the script added that was not there before.
    try {
        Aplica(copia_, "Restaurando os dados anteriores...");
        // The dump brings back what existed but does not know what the script added. If there were
        // a and b and the script made a and c, c is dropped here.
        for (const auto& [nome, tipo] : objetos()) {
            if (antes.count(nome))
                continue;
            // A view needs its own DROP statement, as DROP TABLE does not remove one.
            db_.exec(QString(tipo == "VIEW" ? "DROP VIEW IF EXISTS %1" : "DROP TABLE IF EXISTS %1").arg(identificador(nome)));
        }
        mensagem_ = "Não foi possível restaurar o backup: " + motivo + " Os dados anteriores foram restaurados.";
        return Resultado::Desfeito;
    } catch (const Falha& f) {
        // The dump stays on disk, and the message gives its path along with both reasons.
        mensagem_ = "Não foi possível restaurar o backup: " + motivo + " Os dados anteriores NÃO puderam ser restaurados (" +
                    f.motivo + "); a cópia deles está em " + QDir::toNativeSeparators(copia_) + ".";
    } catch (const BalcoraError& e) {
        mensagem_ = "Não foi possível restaurar o backup: " + motivo + " Os dados anteriores NÃO puderam ser restaurados (" +
                    e.text() + "); a cópia deles está em " + QDir::toNativeSeparators(copia_) + ".";
    }
    return Resultado::NaoDesfeito;
}
