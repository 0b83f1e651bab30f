#include "db/Database.h"

#include "common/Errors.h"
#include "common/Paths.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <vector>

namespace {

int nativeCode(const QSqlError& e)
{
    bool ok = false;
    const int n = e.nativeErrorCode().toInt(&ok);
    return ok ? n : 0;
}

QString connectFailureText(const DbSettings& s, const QSqlError& e)
{
    const int code = nativeCode(e);
    QString what;
    switch (code) {
    case 1045:
        what = "o servidor recusou o usuário ou a senha";
        break;
    case 1049:
        what = QString("o banco de dados %1 não existe").arg(s.database);
        break;
    case 2002:
    case 2003:
    case 2005:
    case 2013:
        what = "o servidor não responde (não está em execução ou o endereço está errado)";
        break;
    default:
        what = "a conexão falhou";
        break;
    }
    QString detail = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    return QString("Não foi possível conectar ao servidor de banco de dados %1: %2.\n"
                   "Verifique a seção [database] de %3.\n(%4)")
        .arg(s.describe(), what, Paths::settingsFile(), detail.trimmed());
}

// Errors by which the client library says the connection is gone: 2006 server has gone away,
// 2013 lost connection during a query, 2055 lost connection (system error), 2002/2003 cannot
// reach the server, 1927 connection killed, 4031 disconnected for inactivity, 1053 server
// shutting down.
bool conexaoPerdida(int code)
{
    switch (code) {
    case 1053:
    case 1927:
    case 2002:
    case 2003:
    case 2006:
    case 2013:
    case 2055:
    case 4031:
        return true;
    default:
        return false;
    }
}

QString serverText(const QSqlError& e)
{
    return (e.databaseText().isEmpty() ? e.text() : e.databaseText()).trimmed();
}

// The first capture of `pattern` in `text`, or an empty string.
QString capture(const QString& text, const QString& pattern)
{
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The column a data error names: "for column 'qtd'" or "for column `db`.`tab`.`qtd`".
QString columnOf(const QString& text)
{
    return capture(text, QStringLiteral("for column (?:[`'][^`']*[`']\\.)*[`']([^`']*)[`']"));
}

QString quoted(const QString& name)
{
    return '"' + name + '"';
}

// The server's errors that what a person typed can cause, said in Portuguese and naming the
// column; any other error keeps the server's text.
QString translate(int code, const QString& text)
{
    switch (code) {
    case 1264: {
        const QString col = columnOf(text);
        if (!col.isEmpty())
            return QString("O valor informado para %1 está fora do limite permitido").arg(quoted(col));
        break;
    }
    case 1406: {
        const QString col = columnOf(text);
        if (!col.isEmpty())
            return QString("O texto informado para %1 é longo demais").arg(quoted(col));
        break;
    }
    case 1265:
    case 1292:
    case 1366: {
        const QString col = columnOf(text);
        if (!col.isEmpty())
            return QString("Valor inválido para %1").arg(quoted(col));
        // "Truncated incorrect DOUBLE value: 'abc'": a value used in an expression, no column.
        const QString value = capture(text, QStringLiteral("value: '(.*)'"));
        if (!value.isEmpty())
            return QString("Valor inválido: %1").arg(quoted(value));
        break;
    }
    case 1048:
    case 1364: {
        const QString col = capture(text, QStringLiteral("^(?:Column|Field) '([^']*)'"));
        if (!col.isEmpty())
            return QString("O campo %1 precisa ser preenchido").arg(quoted(col));
        break;
    }
    case 1062: {
        const QString value = capture(text, QStringLiteral("^Duplicate entry '(.*)' for key"));
        return value.isEmpty() ? QString("Já existe um registro com este valor")
                               : QString("Já existe um registro com este valor (%1)").arg(value);
    }
    case 1451: {
        const QString table = capture(text, QStringLiteral("\\(`[^`]*`\\.`([^`]*)`"));
        return table.isEmpty()
                   ? QString("Este registro não pode ser excluído nem alterado porque outros registros dependem dele")
                   : QString("Este registro não pode ser excluído nem alterado porque outros registros dependem "
                             "dele (%1)")
                         .arg(table);
    }
    case 1452: {
        const QString col = capture(text, QStringLiteral("FOREIGN KEY \\(`([^`]*)`"));
        const QString parent = capture(text, QStringLiteral("REFERENCES `([^`]*)`"));
        if (!col.isEmpty() && !parent.isEmpty())
            return QString("O valor informado para %1 não corresponde a nenhum registro de %2")
                .arg(quoted(col), parent);
        return QString("O valor informado não corresponde a nenhum registro cadastrado");
    }
    case 1205:
    case 1213:
        return QString("O registro está em uso por outro computador; tente de novo");
    default:
        break;
    }
    return "Erro no banco de dados: " + text;
}

// Prepared statements kept per connection. The server allows 16382 in all; a till uses a few dozen.
constexpr int kMaxPreparadas = 64;
// A result with more rows than this is handed to the caller with its statement instead of copied.
constexpr int kMaxLinhasCopiadas = 256;

// What a kept prepared statement produced, copied out of it so that the statement can run again
// while the caller still reads: the rows (values as the driver gave them), the columns, the rows
// affected and the inserted id.
class ResultadoCopiado final : public QSqlResult {
public:
    ResultadoCopiado(const QSqlDriver* driver, QSqlQuery& origem) : QSqlResult(driver)
    {
        setQuery(origem.lastQuery());
        registro_ = origem.record();
        afetadas_ = origem.numRowsAffected();
        id_ = origem.lastInsertId();
        if (origem.isSelect()) {
            const int colunas = registro_.count();
            while (origem.next()) {
                std::vector<QVariant> linha(colunas);
                for (int i = 0; i < colunas; ++i)
                    linha[i] = origem.value(i);
                linhas_.push_back(std::move(linha));
            }
            setSelect(true);
        }
        setActive(true);
        setAt(QSql::BeforeFirstRow);
    }

protected:
    QVariant data(int i) override
    {
        const int l = at();
        if (l < 0 || l >= static_cast<int>(linhas_.size()) || i < 0 || i >= static_cast<int>(linhas_[l].size()))
            return {};
        return linhas_[l][i];
    }
    bool isNull(int i) override { return data(i).isNull(); }
    bool reset(const QString&) override { return false; }
    bool fetch(int i) override
    {
        if (i < 0 || i >= static_cast<int>(linhas_.size()))
            return false;
        setAt(i);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override { return fetch(static_cast<int>(linhas_.size()) - 1); }
    int size() override { return isSelect() ? static_cast<int>(linhas_.size()) : -1; }
    int numRowsAffected() override { return afetadas_; }
    QSqlRecord record() const override { return registro_; }
    QVariant lastInsertId() const override { return id_; }

private:
    std::vector<std::vector<QVariant>> linhas_;
    QSqlRecord registro_;
    int afetadas_ = -1;
    QVariant id_;
};

}  // namespace

QString describeSqlError(const QSqlQuery& q)
{
    return serverText(q.lastError());
}

Database::Database(DbSettings settings, QString connectionName, Target target)
    : settings_(std::move(settings)), name_(std::move(connectionName)), target_(target)
{
    QSqlDatabase::addDatabase("QMYSQL", name_);
}

Database::~Database()
{
    esquecePreparadas();
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

QSqlDatabase Database::handle() const
{
    return QSqlDatabase::database(name_, false);
}

void Database::descartaTransacao()
{
    if (aberta_)
        perdida_ = aberta_;
    aberta_ = nullptr;
}

void Database::esquecePreparadas()
{
    preparadas_.clear();
}

void Database::open()
{
    descartaTransacao();
    esquecePreparadas();
    QSqlDatabase db = handle();
    if (db.isOpen())
        db.close();
    db.setHostName(settings_.host);
    db.setPort(settings_.port);
    db.setUserName(settings_.user);
    db.setPassword(settings_.password);
    db.setDatabaseName(target_ == Target::Schema ? settings_.database : QString());
    QString options = "MYSQL_OPT_CONNECT_TIMEOUT=5";
    if (!settings_.socket.isEmpty())
        options += ";UNIX_SOCKET=" + settings_.socket;
    db.setConnectOptions(options);
    db.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!db.open()) {
        const QSqlError e = db.lastError();
        throw DbError(connectFailureText(settings_, e), nativeCode(e));
    }
    reabrir_ = false;
}

void Database::close()
{
    descartaTransacao();
    esquecePreparadas();
    reabrir_ = false;
    QSqlDatabase db = handle();
    if (db.isOpen())
        db.close();
}

bool Database::isOpen() const
{
    return handle().isOpen();
}

void Database::antesDeExecutar()
{
    if (reabrir_)
        open();
    if (perdida_)
        throw ConexaoRestabelecida();
}

void Database::falhou(const QSqlError& e, const QString& contexto)
{
    const int code = nativeCode(e);
    if (conexaoPerdida(code)) {
        // The server rolled back whatever transaction was open when the connection died, so
        // nothing is half-done; the statement is not run again here, as it may have been one
        // step of that transaction.
        descartaTransacao();
        reabrir_ = true;
        open();
        throw ConexaoRestabelecida(code);
    }
    // A statement on a connection that is not open fails without any text of the server's.
    const QString texto = serverText(e).isEmpty() && !isOpen() ? QStringLiteral("a conexão com o servidor não está aberta")
                                                              : serverText(e);
    throw DbError(contexto.isEmpty() ? translate(code, texto) : contexto + texto, code);
}

QSqlQuery Database::exec(const QString& sql, const QVariantMap& params)
{
    antesDeExecutar();
    if (params.isEmpty()) {
        QSqlQuery q(handle());
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!q.exec(sql)) {
            const QSqlError e = q.lastError();
            q.clear();  // frees the statement before the connection may be re-opened
            falhou(e);
        }
        return q;
    }

    auto guardada = preparadas_.find(sql);
    QSqlQuery q;
    if (guardada != preparadas_.end()) {
        q = guardada.value();
        // A placeholder the caller leaves out is NULL, as on a fresh statement.
        if (params.size() < q.boundValues().size())
            for (int i = 0; i < q.boundValues().size(); ++i)
                q.bindValue(i, QVariant());
    } else {
        q = QSqlQuery(handle());
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!q.prepare(sql)) {
            const QSqlError e = q.lastError();
            q.clear();
            falhou(e);
        }
        if (preparadas_.size() >= kMaxPreparadas)
            esquecePreparadas();
        guardada = preparadas_.insert(sql, q);
    }
    for (auto it = params.begin(); it != params.end(); ++it)
        q.bindValue(it.key().startsWith(':') ? it.key() : ":" + it.key(), it.value());
    if (!q.exec()) {
        const QSqlError e = q.lastError();
        preparadas_.erase(guardada);
        q.clear();
        falhou(e);
    }
    if (q.isSelect() && q.size() > kMaxLinhasCopiadas) {
        // A long listing: the caller takes the statement itself; the next call prepares anew.
        preparadas_.erase(guardada);
        return q;
    }
    QSqlQuery copia(new ResultadoCopiado(handle().driver(), q));
    q.finish();
    return copia;
}

bool Database::tryExec(const QString& sql, QString* error)
{
    antesDeExecutar();
    QSqlQuery q(handle());
    if (q.exec(sql))
        return true;
    const QSqlError e = q.lastError();
    q.clear();
    if (conexaoPerdida(nativeCode(e)))
        falhou(e);
    if (error)
        *error = serverText(e);
    return false;
}

QVariant Database::scalar(const QString& sql, const QVariantMap& params)
{
    QSqlQuery q = exec(sql, params);
    if (q.next())
        return q.value(0);
    return {};
}

bool Database::hasRow(const QString& sql, const QVariantMap& params)
{
    QSqlQuery q = exec(sql, params);
    return q.next();
}

Transaction::Transaction(Database& db, Modo modo) : db_(db)
{
    db_.antesDeExecutar();
    if (db_.aberta_) {
        if (modo == JuntaSeAberta) {
            propria_ = false;
            return;
        }
        throw DbError("Transação já aberta nesta conexão: uma operação tentou começar outra transação "
                      "dentro da que está em andamento");
    }
    QSqlDatabase h = db_.handle();
    if (!h.isOpen())
        throw DbError("Não foi possível iniciar a transação: a conexão com o banco de dados está fechada");
    if (!h.transaction())
        db_.falhou(h.lastError(), "Não foi possível iniciar a transação: ");
    db_.aberta_ = this;
}

Transaction::~Transaction()
{
    if (db_.perdida_ == this) {
        db_.perdida_ = nullptr;  // the server already rolled it back
        return;
    }
    if (db_.aberta_ != this)
        return;  // committed, or joined the caller's transaction
    db_.aberta_ = nullptr;
    QSqlDatabase h = db_.handle();
    if (!h.rollback() && conexaoPerdida(nativeCode(h.lastError())))
        db_.reabrir_ = true;  // the server rolled it back; the next statement re-opens quietly
}

void Transaction::commit()
{
    if (db_.perdida_ == this) {
        db_.perdida_ = nullptr;
        throw ConexaoRestabelecida();
    }
    if (!propria_) {
        if (db_.perdida_)
            throw ConexaoRestabelecida();
        return;
    }
    if (db_.aberta_ != this)
        return;
    QSqlDatabase h = db_.handle();
    if (!h.commit())
        db_.falhou(h.lastError(), "Não foi possível confirmar a transação: ");
    db_.aberta_ = nullptr;
}
