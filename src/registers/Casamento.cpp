/*
 * Finds the registered product that a supplier's invoice item refers to. produtoDoItem goes from
 * the strongest evidence to the weakest, barcode, description and then supplier's code, and stops
 * at the first match, recording which one decided. The barcode step first expands the number into
 * its shorter equivalents, so a product stored without the leading zeros is still found.
 */
#include "registers/Casamento.h"

#include "db/Database.h"
#include "fiscal/nfe/Documento.h"

namespace Casamento {

namespace {

// `sql` must use :pValor and select the code first. An empty result means that no row matched or
// that the code itself is empty.
QString umCodigo(Database& db, const char* sql, const QString& valor)
{
    QSqlQuery q = db.exec(sql, {{":pValor", valor}});
    return q.next() ? q.value(0).toString() : QString();
}

}  // namespace

bool gtinValido(const QString& codigo)
{
    const int n = static_cast<int>(codigo.size());
    if (n != 8 && n != 12 && n != 13 && n != 14)
        return false;
    int soma = 0;
    // isDigit() also accepts digits of other scripts, so the code point is limited to ASCII.
    for (int i = 0; i < n; ++i)
        if (!codigo[i].isDigit() || codigo[i].unicode() > 127)
            return false;
    for (int i = 0; i < n - 1; ++i) {
        // Counted from the right of the digits before the check digit: 3, 1, 3, ...
        const int daDireita = n - 2 - i;
        soma += codigo[i].digitValue() * (daDireita % 2 == 0 ? 3 : 1);
    }
    // For "12345670" the weighted sum is 21+6+15+4+9+2+3 = 60, so the check digit is 0; the outer
    // % 10 turns the 10 into that 0.
    return (10 - soma % 10) % 10 == codigo[n - 1].digitValue();
}

QStringList formasGtin(const QString& gtin)
{
    if (!gtinValido(gtin))
        return {};
    QStringList formas{gtin};
    QString c = gtin;
    // "00000012345670" gives itself, then its 13, 12 and 8 digit forms; lengths 11 to 9 are passed
    // over. Leading zeros add nothing to the sum, and weights count from the right, so the check
    // digit still holds.
    while (c.size() > 8 && c.startsWith('0')) {
        c.remove(0, 1);
        if ((c.size() == 8 || c.size() == 12 || c.size() == 13) && gtinValido(c))
            formas << c;
    }
    return formas;
}

std::optional<Produto> produtoDoItem(Database& db, const nfe::Item& item)
{
    // The longest form comes first, and each is tried against both columns before the next shorter
    // one.
    for (const QString& g : formasGtin(item.cEAN.trimmed())) {
        QString cod = umCodigo(db, "SELECT codigo_produto FROM tab_produtos WHERE codigo_produto = :pValor", g);
        if (cod.isEmpty())
            cod = umCodigo(db, "SELECT codigo_produto FROM tab_produtos WHERE gtin = :pValor ORDER BY codigo LIMIT 1", g);
        if (!cod.isEmpty())
            return Produto{cod, Como::Gtin};
    }
    const QString descricao = item.xProd.simplified().left(55);
    if (!descricao.isEmpty()) {
        // Several products may share a description; the lowest `codigo` wins, so the answer is the
        // same each time.
        const QString cod = umCodigo(
            db, "SELECT codigo_produto FROM tab_produtos WHERE descricao = :pValor ORDER BY codigo LIMIT 1", descricao);
        if (!cod.isEmpty())
            return Produto{cod, Como::Descricao};
    }
    const QString codigo = item.cProd.trimmed();
    // A code longer than 13 characters is skipped, not cut, since a shortened one could match a
    // different product.
    if (!codigo.isEmpty() && codigo.size() <= 13) {
        const QString cod = umCodigo(db, "SELECT codigo_produto FROM tab_produtos WHERE codigo_produto = :pValor", codigo);
        if (!cod.isEmpty())
            return Produto{cod, Como::Codigo};
    }
    return std::nullopt;
}

}  // namespace Casamento
