/*
 * Keeps a queue of labels in the database and lays the queued labels out as A4 reports. Each label
 * is one row of tab_etiquetas, so a quantity is a number of rows and the print order is the order
 * of id_etiqueta. A row points to a copy in tab_produtos_etiquetas, added when the label is queued
 * if there is none yet and removed with the last row that uses it. The list from
 * EtiquetasParaImpressao is what relatorio takes to choose one of three layouts; the layouts read
 * nothing from the database.
 */
#include "stock/Etiquetas.h"

#include "common/Dialogs.h"
#include "db/Database.h"
#include "printing/Formatos.h"
#include "registers/Produtos.h"

#include <QSqlQuery>

namespace {

// Rows of this computer only; a product copy stays while any computer's row uses it.
constexpr const char* kApagaFila = "DELETE FROM tab_etiquetas WHERE nome_pc = :pNomePc";
// Run it after the queue rows are deleted, or their copies still count as used. The IS NOT NULL
// matters: a single NULL in the subquery would make NOT IN true for no row, and no copy would ever
// be deleted.
constexpr const char* kApagaCopias =
    "DELETE FROM tab_produtos_etiquetas WHERE codigo NOT IN "
    "(SELECT produto_etiqueta FROM tab_etiquetas WHERE produto_etiqueta IS NOT NULL)";

// Reads the columns by name, so the query must return codigo, codigo_produto, descricao and preco.
Etiquetas::Produto produtoDe(const QSqlQuery& q)
{
    return {q.value("codigo").toInt(), q.value("codigo_produto").toString(), q.value("descricao").toString(),
            Money::fromDb(q.value("preco"))};
}

}  // namespace

Etiquetas::Etiquetas(Database& db, Dialogs& dialogs, QString nomePc)
    : db_(db), dialogs_(dialogs), nomePc_(std::move(nomePc))
{
}

void Etiquetas::EsvaziaFila()
{
    Transaction t(db_);
    db_.exec(kApagaFila, {{":pNomePc", nomePc_}});
    db_.exec(kApagaCopias);
    t.commit();
}

// One line per produto_etiqueta, placed where its first label was queued: product 7 queued twice,
// then 9, then 7 again gives 7 with qtd 3, then 9 with qtd 1. The inner join leaves out a queue
// row that has no copy, so blanks need a copy row too.
QList<Etiquetas::LinhaFila> Etiquetas::ListaFila()
{
    // The labels of this computer counted first, then joined to their product copies (the view's
    // join, on the few lines that are left).
    QSqlQuery q = db_.exec(
        "SELECT e.produto_etiqueta, p.codigo_produto, p.descricao, p.preco, e.QTD FROM "
        "(SELECT produto_etiqueta, COUNT(*) AS QTD, MIN(id_etiqueta) AS primeira FROM tab_etiquetas "
        "WHERE nome_pc = :pNomePc GROUP BY produto_etiqueta) e "
        "JOIN tab_produtos_etiquetas p ON p.codigo = e.produto_etiqueta ORDER BY e.primeira",
        {{":pNomePc", nomePc_}});
    QList<LinhaFila> linhas;
    while (q.next())
        linhas.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), Money::fromDb(q.value(3)),
                       q.value(4).toInt()});
    return linhas;
}

QList<Etiquetas::Produto> Etiquetas::PesquisaProdutos(const QString& texto)
{
    // The wildcard is added for the description only; the code has to match over its whole length.
    // An empty text takes the first query and lists the whole table.
    QSqlQuery q = texto.isEmpty()
                      ? db_.exec("select * from tab_produtos")
                      : db_.exec("SELECT * FROM tab_produtos WHERE ( descricao LIKE :descricao) OR (codigo_produto LIKE :BARRAS)",
                                 {{":descricao", texto + "%"}, {":BARRAS", texto}});
    QList<Produto> r;
    while (q.next())
        r.append(produtoDe(q));
    return r;
}

// Asks once, with 1 already filled in, and gives no value on cancel, on text that is not an
// integer or outside the limits, both of which are accepted themselves. " 12 " is read as 12;
// "2,5", an empty answer or a number too large for int gets the first warning.
std::optional<int> Etiquetas::perguntaInteiro(const QString& titulo, const QString& prompt, int minimo, int maximo)
{
    const auto resposta = dialogs_.askText(titulo, prompt, "1");
    if (!resposta)
        return std::nullopt;  // cancelled: nothing queued
    bool ok = false;
    const int n = resposta->trimmed().toInt(&ok);
    if (!ok) {
        dialogs_.warning("Informe um número inteiro");
        return std::nullopt;
    }
    if (n < minimo || n > maximo) {
        dialogs_.warning(QString("Informe um número inteiro de %1 a %2").arg(minimo).arg(maximo));
        return std::nullopt;
    }
    return n;
}

bool Etiquetas::GerarEtiquetas(int codigo)
{
    const auto n = perguntaInteiro("Digite a quantidade", "Digite a quantidade", 1, QuantidadeMaxima);
    if (!n)
        return false;
    // Opened only after the question is answered, so no transaction waits on the dialog.
    Transaction t(db_);
    QSqlQuery p = db_.exec("select * from tab_produtos where codigo = :pCodigo", {{":pCodigo", codigo}});
    if (!p.next())
        return false;
    const Produto prod = produtoDe(p);
    // One row per label: ListaFila counts these rows and printing gives each its own cell.
    for (int i = 0; i < *n; ++i)
        db_.exec("INSERT INTO tab_etiquetas (produto_etiqueta, nome_pc) VALUES (:pProduto, :pNomePc)",
                 {{":pProduto", prod.codigo}, {":pNomePc", nomePc_}});
    // An existing copy is kept as it is, whichever computer queued it. A description or price
    // changed in tab_produtos therefore reaches the labels only once the copy has been deleted and
    // the product is queued again.
    if (!db_.hasRow("select codigo from tab_produtos_etiquetas where codigo = :pCodigo", {{":pCodigo", prod.codigo}}))
        db_.exec("INSERT INTO tab_produtos_etiquetas (codigo, codigo_produto, descricao, preco) "
                 "VALUES (:pCodigo, :pCodProduto, :pDescricao, :pPreco)",
                 {{":pCodigo", prod.codigo}, {":pCodProduto", prod.codigoProduto}, {":pDescricao", prod.descricao},
                  {":pPreco", prod.preco.toDb(2)}});
    t.commit();
    return true;
}

bool Etiquetas::InformarPosicao()
{
    const auto n = perguntaInteiro("Etiquetas", "Informe a posicao da etiqueta", 1, PosicoesMaximas);
    if (!n)
        return false;
    Transaction t(db_);
    // The answer 3 queues -1, -2 and -3, so the next label queued comes fourth. The limit of 64
    // leaves at least one free place on a sheet of 5 by 13, which has 65.
    for (int i = 1; i <= *n; ++i) {
        db_.exec("INSERT INTO tab_etiquetas (produto_etiqueta, nome_pc) VALUES (:pProduto, :pNomePc)",
                 {{":pProduto", -i}, {":pNomePc", nomePc_}});
        // The copy of a blank holds only its code; it exists so that the join in ListaFila finds
        // the row.
        if (!db_.hasRow("select codigo from tab_produtos_etiquetas where codigo = :pCodigo", {{":pCodigo", -i}}))
            db_.exec("INSERT INTO tab_produtos_etiquetas (codigo) VALUES (:pCodigo)", {{":pCodigo", -i}});
    }
    t.commit();
    dialogs_.info(QString("Posição %1 informada com sucesso").arg(*n));
    return true;
}

// Works for a blank as well: -2 removes the rows of that code. The copy stays if another computer
// still has rows for it.
void Etiquetas::ApagaProduto(int produtoEtiqueta)
{
    Transaction t(db_);
    db_.exec("delete from tab_etiquetas where produto_etiqueta = :pProduto and nome_pc = :pNomePc",
             {{":pProduto", produtoEtiqueta}, {":pNomePc", nomePc_}});
    db_.exec(kApagaCopias);
    t.commit();
}

// Blanks count as rows, so a queue holding nothing but blanks is not empty.
bool Etiquetas::filaVazia()
{
    return !db_.hasRow("select id_etiqueta from tab_etiquetas where nome_pc = :pNomePc", {{":pNomePc", nomePc_}});
}

QList<Etiquetas::Etiqueta> Etiquetas::EtiquetasParaImpressao()
{
    QSqlQuery q = db_.exec("select * from view_etiquetas where nome_pc = :pNomePc order by id_etiqueta",
                           {{":pNomePc", nomePc_}});
    QList<Etiqueta> r;
    while (q.next()) {
        Etiqueta e;
        // The sign of the code alone tells a blank from a product, so product keys must never be
        // negative.
        e.branca = q.value("produto_etiqueta").toInt() < 0;
        e.codigoProduto = q.value("codigo_produto").toString();
        e.descricao = q.value("descricao").toString();
        e.preco = Money::fromDb(q.value("preco"));
        r.append(e);
    }
    return r;
}

namespace RelatoriosEtiquetas {

using namespace Impressao;

// The digits are checked as '0' to '9' before the check digit is computed, since digitValue would
// also accept digits of other scripts. For 7891234567895 the first twelve, weighted 1 and 3 in
// turn, add up to 135; 5 more reach 140, which matches the last digit.
bool ean13Valido(const QString& codigo)
{
    if (codigo.size() != 13)
        return false;
    for (QChar c : codigo)
        if (c < '0' || c > '9')
            return false;
    return Produtos::digitoEan13(codigo.left(12)) == codigo.at(12).digitValue();
}

CodigoBarras::Tipo simbologia(const QString& codigo)
{
    // A 13-digit code with a wrong check digit also becomes Code 128, so its digits are kept
    // unchanged.
    return ean13Valido(codigo) ? CodigoBarras::Tipo::EAN13 : CodigoBarras::Tipo::Code128;
}

namespace {

// The bars of a code: EAN-13 takes its 12 digits (the library adds the check digit it verified).
CodigoBarras barras(const QString& codigo, double alturaMm, double larguraMm, Estilo texto)
{
    CodigoBarras c;
    c.tipo = simbologia(codigo);
    // The whole code is passed on, including the check digit of an EAN-13.
    c.dados = codigo;
    c.alturaMm = alturaMm;
    c.larguraMm = larguraMm;
    c.mostraTexto = true;
    c.estiloTexto = texto;
    return c;
}

Estilo fonte(const char* familia, double pontos, bool negrito = false, Qt::Alignment a = Qt::AlignLeft)
{
    Estilo e;
    e.familia = QString::fromLatin1(familia);
    e.pontos = pontos;
    e.negrito = negrito;
    e.alinhamento = a;
    return e;
}

QString precoParenteses(const Money& m)
{
    // The sign is removed before formatting, so the parentheses alone mark a negative price: minus
    // 5 prints as 5 in parentheses.
    const QString t = Formatos::dinheiro(Money::fromUnits(m.isNegative() ? -m.units() : m.units()).toDb(2));
    return m.isNegative() ? "(" + t + ")" : t;
}

// The sheet of adhesive labels: 5 across at 40.64 mm, 21.17 mm high, 13 rows.
Relatorio folhaA4(const QList<Etiquetas::Etiqueta>& etiquetas, const std::function<CelulaEtiqueta(const Etiquetas::Etiqueta&)>& celula)
{
    Relatorio r(Papel::A4);
    // The left margin is used on the right too, which centres the columns: (210 - (4 × 40.64 +
    // 38.1)) / 2 = 4.67 mm. Between the top and bottom margins 290.65 mm remain, enough for 13
    // rows of 21.17 mm (275.21) but not for 14.
    r.setMargens(kFolhaMargemEsquerdaMm, kFolhaMargemSuperiorMm, kFolhaMargemEsquerdaMm, kFolhaMargemInferiorMm);
    FolhaEtiquetas f;
    f.colunas = static_cast<int>(kFolhaColunas);
    f.passoColunaMm = kFolhaPassoMm;
    f.larguraMm = kFolhaLarguraMm;
    f.alturaMm = kFolhaAlturaMm;
    // A blank becomes an empty cell instead of being skipped; otherwise the labels after it would
    // move up onto the used places.
    for (const auto& e : etiquetas)
        f.celulas.append(e.branca ? CelulaEtiqueta{} : celula(e));
    r.setFolha(std::move(f));
    return r;
}

}  // namespace

Relatorio Gondola(const QList<Etiquetas::Etiqueta>& etiquetas)
{
    Relatorio r(Papel::A4);
    r.setMargens(kGondolaMargemMm, kGondolaMargemMm, 2 * kGondolaMargemMm, kGondolaMargemMm);
    FolhaEtiquetas f;
    f.colunas = 1;
    f.passoColunaMm = 80;
    f.larguraMm = 80;
    f.alturaMm = kGondolaAlturaMm;
    for (const auto& e : etiquetas) {
        if (e.branca) {
            f.celulas.append(CelulaEtiqueta{});
            continue;
        }
        CelulaEtiqueta c;
        // Piece rectangles are x, y, width and height within the cell. The frame ends at 73 mm
        // across and 30 mm down, inside the 80 by 33.6 mm cell, and the pieces below stay within
        // it.
        c.molduraMm = QRectF(1, 1, 72, 29);
        c.pecas.append({QRectF(3, 2, 67, 14), Texto{e.descricao, fonte(kSerifa, 12)}});
        c.pecas.append({QRectF(3, 20, 11, 10), Texto{"R$", fonte(kSerifa, 22)}, Qt::AlignBottom});
        // The price set smaller when it would not fit its place.
        c.pecas.append({QRectF(14, 20, 29, 10),
                        Colunas{{{Formatos::dinheiro(e.preco.toDb(2)), 1}}, fonte(kSerifa, 23, true)}, Qt::AlignBottom});
        // A 13-character code as bars, a shorter one as text.
        if (e.codigoProduto.size() == 13)
            c.pecas.append({QRectF(44, 15, 28, 15),
                            barras(e.codigoProduto, 10, 28, fonte(kMono, 7, false, Qt::AlignHCenter)), Qt::AlignBottom});
        else
            c.pecas.append({QRectF(44, 20, 28, 10),
                            Colunas{{{e.codigoProduto, 1, Qt::AlignHCenter}}, fonte(kMono, 12, true, Qt::AlignHCenter)},
                            Qt::AlignBottom});
        f.celulas.append(c);
    }
    r.setFolha(std::move(f));
    return r;
}

// Description and bars, without the price. Here a code of any length is drawn as bars, unlike in
// Gondola, where only 13 characters are.
Relatorio CodBarras(const QList<Etiquetas::Etiqueta>& etiquetas)
{
    return folhaA4(etiquetas, [](const Etiquetas::Etiqueta& e) {
        CelulaEtiqueta c;
        c.pecas.append({QRectF(1.5, 1, 35.1, 4.1), Texto{e.descricao, fonte(kSerifa, 5, false, Qt::AlignHCenter)}});
        c.pecas.append({QRectF(1, 5.5, 36.1, 15.2), barras(e.codigoProduto, 11, 36.1, fonte(kMono, 8, false, Qt::AlignHCenter))});
        return c;
    });
}

// The code is printed as text, without bars. The three strips end at 9.4, 15 and 20.5 mm, so they
// do not overlap and fit the 21.17 mm label; a taller strip means moving those below it.
Relatorio EtiquetasA4(const QList<Etiquetas::Etiqueta>& etiquetas)
{
    return folhaA4(etiquetas, [](const Etiquetas::Etiqueta& e) {
        CelulaEtiqueta c;
        c.pecas.append({QRectF(1.5, 0.8, 35.1, 8.6), Texto{e.descricao, fonte(kSerifa, 7)}});
        c.pecas.append({QRectF(1.5, 9.5, 35.1, 5.5), Texto{e.codigoProduto, fonte(kMono, 12, true)}});
        c.pecas.append({QRectF(1.5, 15, 35.1, 5.5), Texto{precoParenteses(e.preco), fonte(kMono, 12, true)}});
        return c;
    });
}

Relatorio relatorio(Tipo tipo, const QList<Etiquetas::Etiqueta>& etiquetas)
{
    // EtiquetasA4 leaves the switch for the final return, which also serves a value outside the
    // enum, so every path returns a report.
    switch (tipo) {
    case Tipo::Preco80mm: return Gondola(etiquetas);
    case Tipo::CodBarrasA4: return CodBarras(etiquetas);
    case Tipo::EtiquetasA4: break;
    }
    return EtiquetasA4(etiquetas);
}

}  // namespace RelatoriosEtiquetas
