#pragma once

#include "reports/Consulta.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QVector>

class Database;

// The rows of a Consulta on a grid, read a block at a time as the grid shows them: only the keys
// of every row are read at once, so a listing of 100,000 sales opens in the time of its keys.
// Money columns hold the exact decimal text and are shown by DelegadoDinheiro.
class ModeloConsulta : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Tipo { Texto, Data, Dinheiro, Quantidade };
    struct Coluna {
        QString titulo;
        QString campo;  // a column of the Consulta's `campos`
        Tipo tipo = Tipo::Texto;
    };

    ModeloConsulta(Database& db, QList<Coluna> colunas, QObject* parent = nullptr);

    // Reads the keys of the rows of `c` (throws DbError); the rows come when shown.
    void define(const Consulta& c);
    void limpa();
    const Consulta& consulta() const { return consulta_; }

    QVariant chave(int linha) const;
    // A column of the row as read (`campo` of the Consulta's `campos`).
    QVariant valor(int linha, const QString& campo) const;
    // The rows read so far, in blocks (for tests and benchmarks).
    int blocosLidos() const { return static_cast<int>(blocos_.size()); }

    int rowCount(const QModelIndex& pai = {}) const override;
    int columnCount(const QModelIndex& pai = {}) const override;
    QVariant data(const QModelIndex& i, int papel = Qt::DisplayRole) const override;
    QVariant headerData(int secao, Qt::Orientation o, int papel = Qt::DisplayRole) const override;

private:
    const QVariantList* linha(int linha) const;

    Database& db_;
    QList<Coluna> colunas_;
    QList<int> indices_;  // of each column in a row read (the key is 0)
    Consulta consulta_;
    QList<QVariant> chaves_;
    mutable QHash<int, QVector<QVariantList>> blocos_;
    mutable QList<int> usados_;  // blocks, least recently used first
};

// Money on a grid: "#,0.00;-#,0.00", to the right.
class DelegadoDinheiro : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& valor, const QLocale& locale) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& i) const override;
};
