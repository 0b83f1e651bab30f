#include "reports/Consulta.h"

#include "db/Database.h"

QString Consulta::where() const
{
    return filtro.isEmpty() ? QString() : " WHERE " + filtro;
}

QString Consulta::ordenacao() const
{
    return " ORDER BY " + (ordem.isEmpty() ? chave : ordem);
}

QSqlQuery Consulta::linhas(Database& db) const
{
    return db.exec("SELECT " + chave + ", " + campos + " FROM " + origem + where() + ordenacao(), params);
}

QList<QVariant> Consulta::chaves(Database& db) const
{
    QSqlQuery q = db.exec("SELECT " + chave + " FROM " + origem + where() + ordenacao(), params);
    QList<QVariant> r;
    if (q.size() > 0)
        r.reserve(q.size());
    while (q.next())
        r.append(q.value(0));
    return r;
}

QSqlQuery Consulta::bloco(Database& db, const QList<QVariant>& chaves) const
{
    // Always the same number of placeholders (the last key repeated), so the statement is
    // prepared once per connection.
    QStringList marcas;
    QVariantMap p;
    for (int i = 0; i < TamanhoBloco; ++i) {
        const QString nome = QString(":k%1").arg(i);
        marcas << nome;
        p.insert(nome, chaves.isEmpty() ? QVariant() : chaves.at(std::min<qsizetype>(i, chaves.size() - 1)));
    }
    return db.exec("SELECT " + chave + ", " + campos + " FROM " + origem + " WHERE " + chave + " IN (" + marcas.join(",") +
                       ")",
                   p);
}

QSqlQuery Consulta::agrega(Database& db, const QString& expressoes) const
{
    QSqlQuery q = db.exec("SELECT " + expressoes + " FROM " + origem + where(), params);
    q.next();
    return q;
}
