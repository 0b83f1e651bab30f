#pragma once

#include "common/Money.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace nfe {

struct Documento;

// IBS and CBS (the consumption-tax reform, NT 2025.002): which documents must carry the IBSCBS
// group, from which issue date, and at which rates. Dates and rates are data
// (data/ibscbs-obrigatoriedade.csv, data/ibscbs-aliquotas.csv), never code.
namespace Ibscbs {

// The rates in percent in force between two issue dates (inclusive), and the authority's
// rejection code for each rate that differs (0: none published). An absent rate is one not yet
// published.
struct Aliquotas {
    QDate inicio, fim;
    std::optional<Money> pCBS, pIBSUF, pIBSMun;
    int rejCBS = 0, rejIBSUF = 0, rejIBSMun = 0;
};

class Tabela {
public:
    // The two CSV texts (';'-separated, '#' comments). Throws BalcoraError naming the bad line.
    static Tabela deTexto(const QString& aliquotas, const QString& obrigatoriedade);
    // The files of the data folder, read once.
    static const Tabela& padrao();

    // The rates in force on the date; nullptr when no row covers it.
    const Aliquotas* aliquotas(const QDate& emissao) const;
    // Whether an issuer of this CRT must carry the group on a document issued on the date.
    bool exigido(int crt, const QDate& emissao) const;
    // The date the group becomes required for the CRT; null when never.
    QDate desde(int crt) const { return desde_.value(crt); }

private:
    QList<Aliquotas> faixas_;
    QHash<int, QDate> desde_;
};

// A warning for the start-up: the issuer of this CRT must carry the group within `dias` days of
// `hoje` (or already does) and a rate of that day is not in the table, so documents would be
// refused from then on. Empty when there is nothing to warn.
QString aviso(int crt, const QDate& hoje, int dias = 30, const Tabela& t = Tabela::padrao());

// A CST whose group has no amounts (gIBSCBS): immunity and non-incidence ("410").
bool semValores(const QString& cst);

// For each item that carries the group: the base (value of the operation less ICMS, PIS and
// COFINS, the note's formula), the rates in force on the issue date and the amounts rounded to
// the cent, ties to even; and the item's vItem. A rate not published for the date leaves the
// amounts at zero, for the rules to refuse. Totals are left to Calculos::totaliza.
void calcula(Documento& doc, const Tabela& t = Tabela::padrao());

// The group of every item as the issuer's regime and the issue date require: when required, an
// item without it gets an empty one (refused by the rules, naming the field); when not, the groups
// are dropped. Then calcula.
void aplica(Documento& doc, const Tabela& t = Tabela::padrao());

}  // namespace Ibscbs
}  // namespace nfe
