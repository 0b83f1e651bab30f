#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QStringList>
#include <QVector>
#include <functional>

// The rows of a grid as texts, each with a key, replaced in one go: a list of thousands of bills
// or expenses fills in milliseconds, where an item per cell takes seconds.
class ModeloLinhas : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Linha {
        QStringList textos;
        QVariant chave;
    };
    // The colour of a cell's text, or of its background, from its text; an invalid colour: the default.
    using Cor = std::function<QColor(const QString&)>;

    explicit ModeloLinhas(const QStringList& titulos, QObject* parent = nullptr);

    void define(QVector<Linha> linhas);
    void acrescenta(Linha linha);
    void remove(int linha);
    void limpa() { define({}); }
    QString texto(int linha, int coluna) const;
    void setTexto(int linha, int coluna, const QString& texto);
    QVariant chave(int linha) const;
    void setChave(int linha, const QVariant& chave);

    void setDireita(const QList<int>& colunas) { direita_ = colunas; }
    void setEditaveis(const QList<int>& colunas) { editaveis_ = colunas; }
    void setCor(int coluna, Cor cor) { cores_.insert(coluna, std::move(cor)); }
    void setFundo(int coluna, Cor cor) { fundos_.insert(coluna, std::move(cor)); }

    int rowCount(const QModelIndex& pai = {}) const override;
    int columnCount(const QModelIndex& pai = {}) const override;
    QVariant data(const QModelIndex& i, int papel = Qt::DisplayRole) const override;
    QVariant headerData(int secao, Qt::Orientation o, int papel = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& i) const override;
    bool setData(const QModelIndex& i, const QVariant& valor, int papel = Qt::EditRole) override;

signals:
    // A cell typed in the grid (setTexto does not say it).
    void editada(int linha, int coluna);

private:
    QStringList titulos_;
    QVector<Linha> linhas_;
    QList<int> direita_, editaveis_;
    QHash<int, Cor> cores_, fundos_;
};
