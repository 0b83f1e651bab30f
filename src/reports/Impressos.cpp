#include "reports/Impressos.h"

#include "printing/Formatos.h"

namespace Impressos {

using namespace Impressao;

Relatorio a4()
{
    Relatorio r(Papel::A4);
    r.setMargens(6.35, 6.35, 6.35, 6.35);
    r.rodapePagina.linha().colunas({{"Página {pagina} de {paginas}", 1.0, Qt::AlignRight}}, Estilo{6});
    return r;
}

void tituloAcimaDoCabecalho(Relatorio& r)
{
    Banda primeira;
    for (const Bloco& b : r.titulo.blocos())
        primeira.bloco(b);
    for (const Bloco& b : r.cabecalhoPagina.blocos())
        primeira.bloco(b);
    r.cabecalhoPrimeiraPagina = primeira;
    r.titulo = Banda();
}

QString data(const QVariant& v)
{
    return v.isNull() ? QString() : v.toDate().toString("dd/MM/yyyy");
}

QString dinheiro(const QVariant& v)
{
    return Formatos::dinheiro(v);
}

QString dinheiro(Money m)
{
    return Formatos::dinheiro(m.toDb(4));
}

QString moeda(Money m)
{
    return Formatos::moeda(m.toDb(4));
}

QString quantidade(const QVariant& v)
{
    return quantidade(Quantidade::fromDb(v));
}

QString quantidade(Quantidade q)
{
    // Up to three places, as many as the value has.
    QString t = q.toDb();
    const int casas = t.contains('.') ? static_cast<int>(t.size() - t.indexOf('.') - 1) : 0;
    int usadas = casas;
    while (usadas > 0 && t.endsWith('0')) {
        t.chop(1);
        --usadas;
    }
    return Formatos::numero(q.toDb(), std::max(usadas, 0), true);
}

}  // namespace Impressos
