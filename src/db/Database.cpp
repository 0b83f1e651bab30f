#include "db/Database.h"

#include "common/Errors.h"
#include "common/Paths.h"

#include <QSqlError>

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

}  // namespace

QString describeSqlError(const QSqlQuery& q)
{
    const QSqlError e = q.lastError();
    QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    return text.trimmed();
}

Database::Database(DbSettings settings, QString connectionName, Target target)
    : settings_(std::move(settings)), name_(std::move(connectionName)), target_(target)
{
    QSqlDatabase::addDatabase("QMYSQL", name_);
}

Database::~Database()
{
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

void Database::open()
{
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
}

void Database::close()
{
    QSqlDatabase db = handle();
    if (db.isOpen())
        db.close();
}

bool Database::isOpen() const
{
    return handle().isOpen();
}

QSqlQuery Database::exec(const QString& sql, const QVariantMap& params)
{
    QSqlQuery q(handle());
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    bool ok;
    if (params.isEmpty()) {
        ok = q.exec(sql);
    } else {
        ok = q.prepare(sql);
        if (ok) {
            for (auto it = params.begin(); it != params.end(); ++it)
                q.bindValue(it.key().startsWith(':') ? it.key() : ":" + it.key(), it.value());
            ok = q.exec();
        }
    }
    if (!ok)
        throw DbError(describeSqlError(q), nativeCode(q.lastError()));
    return q;
}

bool Database::tryExec(const QString& sql, QString* error)
{
    QSqlQuery q(handle());
    if (q.exec(sql))
        return true;
    if (error)
        *error = describeSqlError(q);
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

Transaction::Transaction(Database& db) : db_(db)
{
    if (!db_.handle().transaction())
        throw DbError("Não foi possível iniciar a transação: " + db_.handle().lastError().text());
    open_ = true;
}

Transaction::~Transaction()
{
    if (open_)
        db_.handle().rollback();
}

void Transaction::commit()
{
    if (!db_.handle().commit())
        throw DbError("Não foi possível confirmar a transação: " + db_.handle().lastError().text());
    open_ = false;
}
