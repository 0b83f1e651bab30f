#pragma once

#include <QDate>
#include <QString>

// The states where issuing CF-e-SAT has ended, from the data file sat-uf.csv (state; the first
// day it is no longer allowed). Reprints and cancellations of older coupons stay allowed.
namespace sat {

// The first day issuing is no longer allowed in `uf`; null when it still is. `arquivo` replaces
// the installed data file (tests).
QDate emissaoVedadaDesde(const QString& uf, const QString& arquivo = {});

// The message refusing a new CF-e in `uf` on `hoje`; empty when it is allowed.
QString recusaEmissao(const QString& uf, const QDate& hoje, const QString& arquivo = {});

}  // namespace sat
