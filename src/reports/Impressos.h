#pragma once

#include "common/Money.h"
#include "printing/Relatorio.h"

#include <QDate>
#include <QVariant>

// What the A4 reports of this folder share: page, styles and formats.
namespace Impressos {

const Impressao::Estilo kTitulo{12, true, Qt::AlignHCenter};
const Impressao::Estilo kCabecalho{7, true};
const Impressao::Estilo kLinha{7};
const Impressao::Estilo kTotal{9, true};

// An A4 page with margins of 6.35 mm and "Página n de m" at the foot.
Impressao::Relatorio a4();
// The title, then the column headings, on the first page; the headings alone on the others.
// Call once the title and the page header are filled.
void tituloAcimaDoCabecalho(Impressao::Relatorio& r);
// "dd/MM/yyyy", empty for a NULL date.
QString data(const QVariant& v);
// "#,0.00;-#,0.00" of a decimal from the database (NULL prints 0,00).
QString dinheiro(const QVariant& v);
QString dinheiro(Money m);
// "R$ ###,##0.00"
QString moeda(Money m);
// A quantity with its places as stored, Brazilian separators ("1.234,5").
QString quantidade(const QVariant& v);
QString quantidade(Quantidade q);

}  // namespace Impressos
