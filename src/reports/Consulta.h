#pragma once

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class Database;

// What a listing or a report reads: the columns, where from, which rows and in what order, with
// its parameters. Each row is named by `chave`, a column unique in `origem`, so that a grid reads
// its rows a block at a time (by their keys) instead of all at once.
struct Consulta {
    QString chave;   // "numero"
    QString campos;  // "numero, emissao, nome_cliente"
    QString origem;  // "tab_nfce"
    QString filtro;  // the condition, without WHERE; empty: every row
    QString ordem;   // the ORDER BY expression; empty: by the key
    QVariantMap params;

    bool vazia() const { return origem.isEmpty(); }

    // " WHERE filtro" or nothing.
    QString where() const;
    QString ordenacao() const;

    // Every row: the key first, then `campos`, in order.
    QSqlQuery linhas(Database& db) const;
    // The keys of every row, in order.
    QList<QVariant> chaves(Database& db) const;
    // The rows whose keys are `chaves` (at most TamanhoBloco), each with its key first; in no
    // particular order.
    QSqlQuery bloco(Database& db, const QList<QVariant>& chaves) const;
    // One aggregate row over the rows ("COUNT(*), SUM(x)").
    QSqlQuery agrega(Database& db, const QString& expressoes) const;

    static constexpr int TamanhoBloco = 50;
};
