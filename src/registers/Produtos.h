#pragma once

#include "common/Money.h"

#include <QSqlQuery>
#include <QString>
#include <QStringList>

class Clock;
class Database;
class Dialogs;

// The product register's rules, apart from its screens.
namespace Produtos {

// The lines offered by the four CST boxes; the first three characters are stored.
const QStringList& cstIcms();
const QStringList& cstPis();
const QStringList& cstCofins();
const QStringList& cstIpi();
// "00 - Tributada integralmente" -> "00 "; "101 - ..." -> "101".
QString codigoCst(const QString& linha);

// The EAN-13 check digit of 12 digits (weights 3, 1, 3, … from the right).
int digitoEan13(const QString& doze);
// A 13-digit code from the clock (yymmddhhmmss + check digit) that no product has yet: the next
// second is taken while one does.
QString GeraCodigo(Database& db, const Clock& clock);
// Every product whose code has fewer than 13 characters gets a generated code (in codigo_produto
// and gtin), in one transaction. Returns how many.
int GeraCodigosTodos(Database& db, const Clock& clock);

// "##.##": 60 -> "60", 233.333 -> "233,33", 0 -> "".
QString formataMargem(Money margem);
// margin = (price − cost) / (cost / 100), rounded to two places.
Money margem(Money preco, Money custo);
// price = cost + cost / 100 × margin (the rule while the margin is typed).
Money precoPelaMargem(Money custo, Money margem);

struct Dados {
    int codigo = 0;  // 0: a new product
    QString codigoProduto, descricao, un = "UN";
    QString preco, precoCompra, margemLucro, estoque, estoqueMinimo;  // as typed
    QString cstIcms, cstPis, cstCofins, cstIpi;                        // the boxes' lines
    QString aliqIcms, aliqPis, aliqCofins, aliqIpi;
    QString ncm, cest, cfop, gtin, anp, nomeFornec, obs;
    QString cstIbsCbs, cClassTrib;  // IBS/CBS codes: 3 and 6 digits, or blank
    bool pesavel = false;
};

// The IBS/CBS codes as typed: blank, or the CST of 3 digits and the cClassTrib of 6. The refusal
// names the field; empty when they are fine.
QString confereIbsCbs(const QString& cst, const QString& cClassTrib);
// "Ferramentas" > "Produtos": asks the CST and the cClassTrib of the IBS/CBS and gives both to every
// product in one statement. False when cancelled or refused.
bool AtualizaIbsCbsTodos(Database& db, Dialogs& dialogs);
// The issuer's IBS/CBS codes a new product starts with: the last ones given to every product
// (AtualizaIbsCbsTodos keeps them). Empty when none were given.
struct PadraoIbsCbs {
    QString cst, cClassTrib;
};
PadraoIbsCbs padraoIbsCbs(Database& db);

// GRAVAR: description required, code clash with another product, the CST codes (and the IBS/CBS
// codes, confereIbsCbs), a generated
// code when the code is blank, price and margin, weighed products in "UN"; numbers checked (stock
// and minimum stock with at most three places) and texts measured before anything is stored.
// Returns the product's key, 0 when refused.
int Gravar(Database& db, Dialogs& dialogs, const Clock& clock, Dados& dados);

// EXCLUIR after its question; refused when sales, budgets or stock entries use the product.
bool Exclui(Database& db, Dialogs& dialogs, int codigo);

// The register's search: any part of the description (a typed "%" or "_" is matched as itself),
// the exact code or the exact key; the columns of its grid, at most kLimitePesquisa rows (a
// longer text narrows it down).
constexpr int kLimitePesquisa = 1000;
QSqlQuery PesquisaRegistro(Database& db, const QString& texto);
// The pick dialog's search: descriptions that begin with the text (matched as typed).
QSqlQuery PesquisaDialogo(Database& db, const QString& texto);
// The sale screen's lookup by code.
QSqlQuery PorCodigo(Database& db, const QString& codigo);

}  // namespace Produtos
