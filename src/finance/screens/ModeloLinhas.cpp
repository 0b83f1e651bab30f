/*
 * Backs a table view with rows of texts, each carrying a key that is not displayed. Callers
 * replace or edit rows through the Portuguese-named methods, while Qt reads and writes the same
 * rows through the overridden model methods. The number of columns is fixed by the titles given at
 * construction, and every added row is padded to it, which is what lets cells be read without a
 * length check. Alignment, editability and colours are set per column.
 */
#include "finance/screens/ModeloLinhas.h"

ModeloLinhas::ModeloLinhas(const QStringList& titulos, QObject* parent) : QAbstractTableModel(parent), titulos_(titulos) {}

void ModeloLinhas::define(QVector<Linha> linhas)
{
    // A reset makes attached views drop their selection and cell indexes, so callers have to
    // select again afterwards.
    beginResetModel();
    linhas_ = std::move(linhas);
    // With 4 titles, a row of 2 texts gets 2 empty ones. Without this, reading its third cell
    // would run past the end of the list.
    for (Linha& l : linhas_)
        while (l.textos.size() < titulos_.size())
            l.textos << QString();
    endResetModel();
}

void ModeloLinhas::acrescenta(Linha linha)
{
    while (linha.textos.size() < titulos_.size())
        linha.textos << QString();
    const int n = static_cast<int>(linhas_.size());
    // Qt requires the announcement before the list changes, with first and last row inclusive; the
    // new row's number is the old size.
    beginInsertRows({}, n, n);
    linhas_ << std::move(linha);
    endInsertRows();
}

void ModeloLinhas::remove(int linha)
{
    if (linha < 0 || linha >= linhas_.size())
        return;
    beginRemoveRows({}, linha, linha);
    linhas_.removeAt(linha);
    endRemoveRows();
}

QString ModeloLinhas::texto(int linha, int coluna) const
{
    if (linha < 0 || linha >= linhas_.size() || coluna < 0 || coluna >= titulos_.size())
        return {};
    return linhas_[linha].textos[coluna];
}

void ModeloLinhas::setTexto(int linha, int coluna, const QString& texto)
{
    if (linha < 0 || linha >= linhas_.size() || coluna < 0 || coluna >= titulos_.size())
        return;
    linhas_[linha].textos[coluna] = texto;
    emit dataChanged(index(linha, coluna), index(linha, coluna));
}

QVariant ModeloLinhas::chave(int linha) const
{
    return linha >= 0 && linha < linhas_.size() ? linhas_[linha].chave : QVariant();
}

void ModeloLinhas::setChave(int linha, const QVariant& chave)
{
    if (linha >= 0 && linha < linhas_.size())
        linhas_[linha].chave = chave;
}

int ModeloLinhas::rowCount(const QModelIndex& pai) const
{
    // A valid parent would be a cell, and cells have no children in a table.
    return pai.isValid() ? 0 : static_cast<int>(linhas_.size());
}

int ModeloLinhas::columnCount(const QModelIndex& pai) const
{
    return pai.isValid() ? 0 : static_cast<int>(titulos_.size());
}

QVariant ModeloLinhas::data(const QModelIndex& i, int papel) const
{
    if (!i.isValid() || i.row() >= linhas_.size())
        return {};
    const QString& t = linhas_[i.row()].textos[i.column()];
    switch (papel) {
    case Qt::DisplayRole:
    case Qt::EditRole: return t;
    case Qt::TextAlignmentRole:
        return direita_.contains(i.column()) ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case Qt::ForegroundRole:
        // The colour function runs twice, once to test the result and once to return it, so it
        // should be cheap and give the same answer for the same text.
        if (const auto c = cores_.constFind(i.column()); c != cores_.constEnd() && (*c)(t).isValid())
            return (*c)(t);
        return {};
    case Qt::BackgroundRole:
        if (const auto c = fundos_.constFind(i.column()); c != fundos_.constEnd() && (*c)(t).isValid())
            return (*c)(t);
        return {};
    default: return {};
    }
}

QVariant ModeloLinhas::headerData(int secao, Qt::Orientation o, int papel) const
{
    if (o == Qt::Horizontal && papel == Qt::DisplayRole && secao >= 0 && secao < titulos_.size())
        return titulos_[secao];
    // Row headers and other roles go to the base class, which numbers rows from 1.
    return QAbstractTableModel::headerData(secao, o, papel);
}

Qt::ItemFlags ModeloLinhas::flags(const QModelIndex& i) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(i);
    if (i.isValid() && editaveis_.contains(i.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool ModeloLinhas::setData(const QModelIndex& i, const QVariant& valor, int papel)
{
    if (!i.isValid() || papel != Qt::EditRole || !editaveis_.contains(i.column()))
        return false;
    QString& t = linhas_[i.row()].textos[i.column()];
    // Retyping the same text is accepted but emits nothing, so listeners of editada hear only real
    // changes.
    if (t == valor.toString())
        return true;
    t = valor.toString();
    emit dataChanged(i, i);
    // Emitted after the text is stored, so a listener calling texto() gets the new value.
    emit editada(i.row(), i.column());
    return true;
}
