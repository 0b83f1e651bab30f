#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class Database;

namespace nfe {
struct Item;
}

// Which product of the register a supplier's NF-e item stands for. No widgets: the stock entry
// and any other reader of purchase documents use it alike.
namespace Casamento {

// A GTIN of 8, 12, 13 or 14 digits whose last digit is its check digit (weights 3, 1, 3, … from
// the right of the others). "SEM GTIN", blanks and anything else are not one.
bool gtinValido(const QString& codigo);

// The forms a valid GTIN may be stored under: itself and, written with leading zeros to a
// longer length (a GTIN-14 "0" + EAN-13), the shorter GTINs it holds. Empty when not valid.
QStringList formasGtin(const QString& gtin);

enum class Como { Gtin, Descricao, Codigo };

struct Produto {
    QString codigoProduto;  // tab_produtos.codigo_produto
    Como como;
};

// The product of an item, in this order: its GTIN (cEAN, when valid) against codigo_produto and
// then gtin; its description (xProd as the register keeps descriptions: blanks simplified, at most
// 55 characters) against descricao; the supplier's code (cProd) against codigo_produto. Nothing
// when none matches. Every value travels as a parameter.
std::optional<Produto> produtoDoItem(Database& db, const nfe::Item& item);

}  // namespace Casamento
