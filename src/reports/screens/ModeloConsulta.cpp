/*
 * Feeds a grid from a query in two steps: define() reads the keys, which fix the row count, and
 * linha() fetches a block of rows when data() or valor() first asks for one of them. Fetched
 * blocks sit in blocos_, while usados_ orders the same block numbers by last use so that the
 * oldest can go. Both are mutable, because the views ask through const methods. A delegate at the
 * end turns the exact decimal text of money cells into its display form.
 */
#include "reports/screens/ModeloConsulta.h"

#include "common/Errors.h"
#include "db/Database.h"
#include "printing/Formatos.h"
#include "reports/Impressos.h"

#include <QDate>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Blocks kept before the least recently used one is dropped, which bounds memory however far the
// user scrolls.
constexpr int kBlocosGuardados = 64;

}  // namespace

ModeloConsulta::ModeloConsulta(Database& db, QList<Coluna> colunas, QObject* parent)
    : QAbstractTableModel(parent), db_(db), colunas_(std::move(colunas))
{
}

void ModeloConsulta::define(const Consulta& c)
{
    if (c.vazia()) {
        limpa();
        return;
    }
    // Read before the reset starts: if this throws, the previous listing stays whole and the views
    // are not left inside an unfinished reset.
    QList<QVariant> chaves = c.chaves(db_);
    beginResetModel();
    consulta_ = c;
    chaves_ = std::move(chaves);
    blocos_.clear();
    usados_.clear();
    QStringList campos;
    for (const QString& campo : c.campos.split(','))
        campos << campo.trimmed();
    indices_.clear();
    // The key comes first in a row read, so the others shift by one: with campos "emissao,
    // acrescimo", acrescimo is at 2. A column the query lacks gets -1 and shows blank.
    for (const Coluna& col : colunas_)
        indices_ << (col.campo == c.chave ? 0 : campos.indexOf(col.campo) < 0 ? -1 : static_cast<int>(campos.indexOf(col.campo)) + 1);
    endResetModel();
}

void ModeloConsulta::limpa()
{
    beginResetModel();
    consulta_ = Consulta();
    chaves_.clear();
    blocos_.clear();
    usados_.clear();
    endResetModel();
}

QVariant ModeloConsulta::chave(int linha) const
{
    return linha >= 0 && linha < chaves_.size() ? chaves_.at(linha) : QVariant();
}

// Returns nullptr for a row out of range or not found. The pointer leads into blocos_, so use it
// before the next call, which may drop or move blocks.
const QVariantList* ModeloConsulta::linha(int linha) const
{
    if (linha < 0 || linha >= chaves_.size())
        return nullptr;
    const int b = linha / Consulta::TamanhoBloco;
    auto it = blocos_.find(b);
    if (it == blocos_.end()) {
        const int inicio = b * Consulta::TamanhoBloco;
        const QList<QVariant> chaves = chaves_.mid(inicio, Consulta::TamanhoBloco);
        QHash<QString, QVariantList> lidas;
        try {
            QSqlQuery q = consulta_.bloco(db_, chaves);
            const int n = q.record().count();
            while (q.next()) {
                QVariantList l;
                l.reserve(n);
                for (int i = 0; i < n; ++i)
                    l << q.value(i);
                lidas.insert(l.first().toString(), l);
            }
        } catch (const BalcoraError&) {
            // A grid cannot carry an error out of its painting: the rows show blank.
        }
        QVector<QVariantList> bloco;
        bloco.reserve(chaves.size());
        // Matched by key text, so the order in which the query returns rows does not matter; a key
        // without a row gets an empty list and keeps later rows in their places.
        for (const QVariant& k : chaves)
            bloco << lidas.value(k.toString());
        if (blocos_.size() >= kBlocosGuardados && !usados_.isEmpty())
            blocos_.remove(usados_.takeFirst());
        it = blocos_.insert(b, bloco);
    }
    // Moves the block to the end of usados_, whether found or freshly read.
    usados_.removeOne(b);
    usados_.append(b);
    const QVariantList& l = it.value()[linha % Consulta::TamanhoBloco];
    return l.isEmpty() ? nullptr : &l;
}

QVariant ModeloConsulta::valor(int linha, const QString& campo) const
{
    const QVariantList* l = this->linha(linha);
    if (!l)
        return {};
    const QStringList campos = consulta_.campos.split(',');
    for (int i = 0; i < campos.size(); ++i)
        if (campos[i].trimmed() == campo)
            return l->value(i + 1);
    return {};
}

int ModeloConsulta::rowCount(const QModelIndex& pai) const
{
    return pai.isValid() ? 0 : static_cast<int>(chaves_.size());
}

int ModeloConsulta::columnCount(const QModelIndex& pai) const
{
    return pai.isValid() ? 0 : static_cast<int>(colunas_.size());
}

QVariant ModeloConsulta::data(const QModelIndex& i, int papel) const
{
    if (!i.isValid() || i.column() >= colunas_.size())
        return {};
    const Tipo tipo = colunas_[i.column()].tipo;
    // Answered before linha() so that asking for alignment costs no database read.
    if (papel == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment((tipo == Tipo::Dinheiro || tipo == Tipo::Quantidade ? Qt::AlignRight
                                                                                                      : Qt::AlignLeft) |
                                                 Qt::AlignVCenter));
    if (papel != Qt::DisplayRole)
        return {};
    const QVariantList* l = linha(i.row());
    const int indice = indices_.value(i.column(), -1);
    if (!l || indice < 0)
        return {};
    const QVariant v = l->value(indice);
    switch (tipo) {
    case Tipo::Data: return Impressos::data(v);
    case Tipo::Dinheiro: return v.isNull() ? QVariant(QStringLiteral("0")) : QVariant(v.toString());
    case Tipo::Quantidade: return Impressos::quantidade(v);
    case Tipo::Texto: break;
    }
    return v.isNull() ? QString() : v.toString();
}

QVariant ModeloConsulta::headerData(int secao, Qt::Orientation o, int papel) const
{
    if (o == Qt::Horizontal && papel == Qt::DisplayRole && secao >= 0 && secao < colunas_.size())
        return colunas_[secao].titulo;
    return QAbstractTableModel::headerData(secao, o, papel);
}

QString DelegadoDinheiro::displayText(const QVariant& valor, const QLocale&) const
{
    return Formatos::dinheiro(valor.toString());
}

void DelegadoDinheiro::initStyleOption(QStyleOptionViewItem* o, const QModelIndex& i) const
{
    QStyledItemDelegate::initStyleOption(o, i);
    o->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
}
