/*
 * Lays out receipts, pages and label sheets and paints them on a printer or PDF device. Callers
 * fill the bands of a Relatorio with blocks; `planeja` gives each block a page and a height
 * position, and `pinta` then draws that plan. Label sheets skip the plan and go through
 * `pintaFolha`, which places cells on a fixed grid. Both use Pintor, whose alturaDe and pintaDe
 * overloads must agree, since the plan trusts the measured heights. Positions are in pixels at the
 * dpi passed in, so that dpi has to match the device.
 */
#include "printing/Relatorio.h"

#include "common/Errors.h"

#include <QFont>
#include <cmath>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <qrencode.h>
#include <zint.h>

namespace Impressao {

// A height of 0 marks a roll, whose length depends on its content; `planeja` and `alturaMm` both
// test for it. The return after the switch serves A4.
Dimensoes dimensoes(Papel papel)
{
    switch (papel) {
    case Papel::Bobina80: return {80, 0, 4, 3, 4, 5};
    case Papel::Bobina58: return {58, 0, 5, 3, 5, 5};
    case Papel::A4: break;
    }
    return {210, 297, 10, 10, 10, 10};
}

// Blocks print in the order they are added. Returning the band lets calls be chained.
Banda& Banda::bloco(Bloco b)
{
    blocos_.append(std::move(b));
    return *this;
}
Estilo estiloDoPapel(Papel p, double pontos, bool negrito, Qt::Alignment a)
{
    // A size given as 10 points becomes 9 on the 58 mm roll and 12 on A4, and stays 10 on the 80
    // mm roll.
    return Estilo{p == Papel::Bobina58 ? pontos - 1 : (p == Papel::A4 ? pontos + 2 : pontos), negrito, a};
}

Banda& Banda::texto(const QString& t, Estilo e) { return bloco(Texto{t, e}); }
Banda& Banda::colunas(const QList<Coluna>& c, Estilo e) { return bloco(Colunas{c, e}); }
Banda& Banda::linha(bool tracejada) { return bloco(Linha{tracejada}); }
Banda& Banda::espaco(double mm) { return bloco(Espaco{mm}); }
Banda& Banda::imagem(const QImage& img, double larguraMm, Qt::Alignment a) { return bloco(Imagem{img, larguraMm, a}); }
Banda& Banda::codigoBarras(CodigoBarras::Tipo tipo, const QString& dados, double alturaMm, double larguraMm,
                           bool mostraTexto)
{
    return bloco(CodigoBarras{tipo, dados, alturaMm, larguraMm, mostraTexto});
}
Banda& Banda::qrcode(const QString& dados, double ladoMm) { return bloco(QRCode{dados, ladoMm}); }
Banda& Banda::caixas(const QList<Campo>& campos, Estilo e, double alturaMinimaMm)
{
    return bloco(Caixas{campos, e, alturaMinimaMm, true});
}
Banda& Banda::tabela(Tabela t) { return bloco(std::move(t)); }

// The free function needs its namespace here, as the member of the same name hides it.
Relatorio::Relatorio(Papel papel) : papel_(papel), dim_(Impressao::dimensoes(papel)) {}

// No layout is cached: each measuring or painting call reads `dim_` again, so new margins count
// from the next call.
void Relatorio::setMargens(double esquerda, double superior, double direita, double inferior)
{
    dim_.margemEsquerda = esquerda;
    dim_.margemSuperior = superior;
    dim_.margemDireita = direita;
    dim_.margemInferior = inferior;
}

namespace {

// A device to measure text on at a given resolution, the same as the one painted on.
class Medida {
public:
    // One pixel is enough, since only the resolution matters to font metrics. QImage wants dots
    // per metre: 300 dpi becomes 11811.
    explicit Medida(double dpi) : dpi_(dpi), img_(1, 1, QImage::Format_RGB32)
    {
        img_.setDotsPerMeterX(qRound(dpi / 0.0254));
        img_.setDotsPerMeterY(qRound(dpi / 0.0254));
    }
    // 25.4 mm make an inch, so at 300 dpi 50.8 mm is 600 pixels.
    double px(double mm) const { return mm * dpi_ / 25.4; }
    QPaintDevice* device() { return &img_; }
    double dpi() const { return dpi_; }

private:
    double dpi_;
    QImage img_;
};

QFont fonte(const Estilo& e)
{
    // An explicit family wins over `mono`, which only picks between the two default fonts.
    QFont f(!e.familia.isEmpty() ? e.familia : e.mono ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(e.pontos);
    f.setBold(e.negrito);
    // Hinting would fit glyph widths to the pixel grid and make line breaks depend more on the
    // resolution.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// A single word too wide for its column (a number, a code) is set smaller instead of broken.
Estilo cabeNaColuna(const QString& texto, Estilo e, double largura, QPaintDevice* dev)
{
    // Text with spaces can wrap between words, so it keeps its size.
    if (texto.isEmpty() || texto.contains(' '))
        return e;
    const double w = QFontMetricsF(fonte(e), dev).horizontalAdvance(texto);
    // Shrinks in proportion, with 2% to spare: 10 points measuring 200 pixels in a column of 150
    // become 7.35. It stops at 5 points; what is still too wide is then broken by `layoutTexto`.
    if (w > largura && w > 0)
        e.pontos = std::max(5.0, e.pontos * largura / w * 0.98);
    return e;
}

// Lays `texto` out in `largura` pixels, wrapping at words (or anywhere in a word too long).
std::unique_ptr<QTextLayout> layoutTexto(const QString& texto, const Estilo& e, double largura, QPaintDevice* dev,
                                         double* altura)
{
    QString t = texto;
    // QTextLayout does not start a new line at '\n', only at the separator character.
    t.replace('\n', QChar::LineSeparator);
    auto l = std::make_unique<QTextLayout>(t, fonte(e), dev);
    QTextOption o;
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    o.setAlignment(e.alinhamento);
    l->setTextOption(o);
    l->beginLayout();
    double y = 0;
    for (;;) {
        // An invalid line means the text is used up.
        QTextLine line = l->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(largura);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    // The height reported is at least one line of the font, so an empty text still takes up a
    // line.
    l->endLayout();
    *altura = std::max(y, QFontMetricsF(fonte(e), dev).height());
    return l;
}

int simbologia(CodigoBarras::Tipo t)
{
    switch (t) {
    case CodigoBarras::Tipo::EAN13: return BARCODE_EANX;
    case CodigoBarras::Tipo::Code39: return BARCODE_CODE39;
    case CodigoBarras::Tipo::Code128: return BARCODE_CODE128;
    }
    return BARCODE_CODE128;
}

QString substitui(QString t, int pagina, int paginas)
{
    // The order of the two replacements does not matter: the closing brace keeps "{pagina}" from
    // matching inside "{paginas}".
    return t.replace("{pagina}", QString::number(pagina)).replace("{paginas}", QString::number(paginas));
}

// Heights and painting of each kind of block.
struct Pintor {
    // Held by reference, so the Medida must outlive the Pintor.
    Medida& m;
    // For a label this is the width of one piece, and the fractions of columns and boxes refer to
    // it.
    double largura;  // printable width in pixels
    // `pinta` sets both numbers before drawing; while planning and on label sheets they stay at 1.
    int pagina = 1;
    int paginas = 1;

    double altura(const Bloco& b)
    {
        // The type held by the block picks the overload, so a new kind of block needs both an
        // alturaDe and a pintaDe before this compiles.
        return std::visit([this](const auto& x) { return alturaDe(x); }, b);
    }
    // The layout is made only for its height and thrown away; `pintaDe` builds it again with the
    // same style and width.
    double alturaDe(const Texto& t)
    {
        double h;
        layoutTexto(substitui(t.texto, pagina, paginas), t.estilo, largura, m.device(), &h);
        return h;
    }
    double alturaDe(const Colunas& c)
    {
        // The tallest column sets the height of the row, each one being shrunk or wrapped in its
        // own share of the width.
        double maior = 0;
        for (const Coluna& col : c.colunas) {
            Estilo e = c.estilo;
            e.alinhamento = col.alinhamento;
            const QString t = substitui(col.texto, pagina, paginas);
            e = cabeNaColuna(t, e, largura * col.fracao, m.device());
            double h;
            layoutTexto(t, e, largura * col.fracao, m.device(), &h);
            maior = std::max(maior, h);
        }
        return maior;
    }
    double alturaDe(const Linha&) { return m.px(1.5); }
    double alturaDe(const Espaco& e) { return m.px(e.mm); }
    double alturaDe(const Imagem& i)
    {
        // A picture without width takes no room, which also avoids the division by zero below.
        if (i.imagem.isNull() || i.imagem.width() == 0)
            return 0;
        // Too wide a picture is narrowed to the printable width and keeps its proportions: 200 x
        // 100 pixels shown 60 mm wide are 30 mm high.
        const double w = std::min(m.px(i.larguraMm), largura);
        return w * i.imagem.height() / i.imagem.width();
    }
    double alturaDe(const CodigoBarras& c) { return alturaCodigo(c, largura); }
    // The width is a parameter because a code inside a box has only the box's text width, not the
    // whole line. It affects just the text below the bars.
    double alturaCodigo(const CodigoBarras& c, double w)
    {
        double h = m.px(c.alturaMm);
        if (c.mostraTexto) {
            double t;
            layoutTexto(c.dados, c.estiloTexto, w, m.device(), &t);
            h += t;
        }
        return h;
    }

    // Boxes: a small caption over the value, a picture at the left, a bar code in between.
    double pad() const { return m.px(0.6); }
    // Captions are 2 points smaller than the box style but not under 4.5: 10 gives 8, and 6 gives
    // 4.5.
    static Estilo estiloRotulo(const Estilo& e) { return Estilo{std::max(4.5, e.pontos - 2), false, Qt::AlignLeft}; }
    Estilo estiloValor(const Caixas& c, const Campo& k, const QString& valor, double w) const
    {
        // The field's own style replaces that of the whole group, while the alignment comes from
        // the field in either case.
        Estilo e = k.estilo.value_or(c.estilo);
        e.alinhamento = k.alinhamento;
        // Several lines without spaces would be measured as one long word and shrunk for no
        // reason, so they are left alone.
        if (!valor.contains('\n'))
            e = cabeNaColuna(valor, e, w, m.device());
        return e;
    }
    double larguraTexto(const Campo& k, double w) const
    {
        // One pad at each side, plus the picture and a pad after it: a 50 mm field with a 10 mm
        // picture leaves 50 - 1.2 - 10.6 = 38.2 mm. The floor of one pixel keeps the layout width
        // positive.
        double t = w - 2 * pad();
        if (!k.imagem.isNull() && k.larguraImagemMm > 0)
            t -= m.px(k.larguraImagemMm) + pad();
        return std::max(t, 1.0);
    }
    double alturaCampo(const Caixas& c, const Campo& k)
    {
        const double w = largura * k.fracao;
        const double tw = larguraTexto(k, w);
        // Caption, bar code and value are stacked and add up; the picture stands beside them, so
        // only the taller of the two counts.
        double h = 0, t;
        if (!k.rotulo.isEmpty()) {
            layoutTexto(k.rotulo, estiloRotulo(c.estilo), tw, m.device(), &t);
            h += t;
        }
        // The extra 0.5 mm must match the painting, which starts the bars 0.25 mm down and
        // advances by the same total.
        if (k.codigo)
            h += alturaCodigo(*k.codigo, tw) + m.px(0.5);
        const QString valor = substitui(k.valor, pagina, paginas);
        if (!valor.isEmpty()) {
            layoutTexto(valor, estiloValor(c, k, valor, tw), tw, m.device(), &t);
            h += t;
        }
        double hImg = 0;
        if (!k.imagem.isNull() && k.imagem.width() > 0 && k.larguraImagemMm > 0)
            hImg = m.px(k.larguraImagemMm) * k.imagem.height() / k.imagem.width();
        return std::max(h, hImg) + (c.bordas ? 2 * m.px(0.3) : 0);
    }
    double alturaDe(const Caixas& c)
    {
        // All boxes of the group get one height, that of the tallest field or the minimum asked
        // for.
        double maior = m.px(c.alturaMinimaMm);
        for (const Campo& k : c.campos)
            maior = std::max(maior, alturaCampo(c, k));
        return maior;
    }

    // Tables: heading and rows, each cell wrapping in its column.
    std::unique_ptr<QTextLayout> celula(const QStringList& celulas, const QList<ColunaTabela>& colunas, int i,
                                        Estilo e, double* altura)
    {
        // A row may have fewer cells than there are columns; the rest are laid out as empty text.
        const QString t = i < celulas.size() ? celulas[i] : QString();
        const double w = std::max(largura * colunas[i].fracao - 2 * pad(), 1.0);
        e.alinhamento = colunas[i].alinhamento;
        return layoutTexto(t, cabeNaColuna(t, e, w, m.device()), w, m.device(), altura);
    }
    double alturaLinha(const QStringList& celulas, const QList<ColunaTabela>& colunas, const Estilo& estilo)
    {
        // Starting from the font's full line height keeps a row from getting lower when its texts
        // were shrunk to fit.
        double maior = QFontMetricsF(fonte(estilo), m.device()).height();
        for (int i = 0; i < colunas.size(); ++i) {
            double h;
            celula(celulas, colunas, i, estilo, &h);
            maior = std::max(maior, h);
        }
        // 0.3 mm above and below the text; `pintaCelulas` starts drawing after the first of them.
        return maior + 2 * m.px(0.3);
    }
    static QStringList titulos(const Tabela& t)
    {
        QStringList l;
        for (const ColunaTabela& c : t.colunas)
            l << c.titulo;
        return l;
    }
    double alturaTitulo(const Tabela& t) { return alturaLinha(titulos(t), t.colunas, t.estiloTitulo); }
    double alturaLinha(const Tabela& t, int i) { return alturaLinha(t.linhas[i], t.colunas, t.estilo); }
    double alturaDe(const Tabela& t) { return alturaTabela(t, 0, static_cast<int>(t.linhas.size())); }
    // Rows from `de` up to but not including `ate`. The heading is counted for every range because
    // each piece of a split table repeats it.
    double alturaTabela(const Tabela& t, int de, int ate)
    {
        double h = alturaTitulo(t);
        for (int i = de; i < ate; ++i)
            h += alturaLinha(t, i);
        return h;
    }
    double alturaDe(const QRCode& q) { return std::min(m.px(q.ladoMm), largura); }

    void pinta(QPainter& p, const Bloco& b, double x, double y, int de = 0, int ate = -1)
    {
        // Tables are taken out before the visit because they need the row range. A negative `ate`
        // means up to the last row, whereas 0 draws just the heading, as for an empty table.
        if (const Tabela* t = std::get_if<Tabela>(&b))
            return pintaTabela(p, *t, x, y, de, ate < 0 ? static_cast<int>(t->linhas.size()) : ate);
        std::visit([&](const auto& v) { pintaDe(p, v, x, y); }, b);
    }
    // Empty, but required: std::visit must find an overload for every type in the block.
    void pintaDe(QPainter&, const Tabela&, double, double) {}  // pintaTabela, with the rows placed on the page
    void pintaCelulas(QPainter& p, const QStringList& celulas, const QList<ColunaTabela>& colunas, const Estilo& estilo,
                      double x, double y)
    {
        double cx = x;
        for (int i = 0; i < colunas.size(); ++i) {
            double h;
            p.setPen(Qt::black);
            // The pen is set before drawing because the layout takes its text colour from it, and
            // `pintaTabela` leaves a grey pen behind between rows.
            celula(celulas, colunas, i, estilo, &h)->draw(&p, QPointF(cx + pad(), y + m.px(0.3)));
            cx += largura * colunas[i].fracao;
        }
    }
    void pintaTabela(QPainter& p, const Tabela& t, double x, double y, int de, int ate)
    {
        const double hTitulo = alturaTitulo(t);
        // Measured by the same functions as in the plan, so the frame ends where the next block
        // begins.
        const double total = alturaTabela(t, de, ate);
        pintaCelulas(p, titulos(t), t.colunas, t.estiloTitulo, x, y);
        double yy = y + hTitulo;
        QPen fina(Qt::black, m.px(0.1));
        for (int i = de; i < ate; ++i) {
            pintaCelulas(p, t.linhas[i], t.colunas, t.estilo, x, yy);
            yy += alturaLinha(t, i);
            // No dotted line under the last row, where the frame already closes the table.
            if (i + 1 < ate) {
                p.setPen(QPen(Qt::gray, m.px(0.1), Qt::DotLine));
                p.drawLine(QPointF(x, yy), QPointF(x + largura, yy));
            }
        }
        p.setPen(QPen(Qt::black, m.px(0.2)));
        // Without a brush the frame is only an outline and does not cover the rows already
        // painted.
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(x, y, largura, total));
        p.drawLine(QPointF(x, y + hTitulo), QPointF(x + largura, y + hTitulo));
        double cx = x;
        p.setPen(fina);
        // Stops before the last column, whose right edge is the frame.
        for (int i = 0; i + 1 < t.colunas.size(); ++i) {
            cx += largura * t.colunas[i].fracao;
            p.drawLine(QPointF(cx, y), QPointF(cx, y + total));
        }
    }
    void pintaDe(QPainter& p, const Caixas& c, double x, double y)
    {
        const double h = alturaDe(c);
        double cx = x;
        for (const Campo& k : c.campos) {
            const double w = largura * k.fracao;
            if (c.bordas) {
                p.setPen(QPen(Qt::black, m.px(0.2)));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(QRectF(cx, y, w, h), m.px(0.6), m.px(0.6));
            }
            double tx = cx + pad();
            double ty = y + (c.bordas ? m.px(0.3) : 0);
            // Same test as in `alturaCampo`. The picture is centred in the common height, and the
            // text moves right by its width and one pad, as `larguraTexto` has deducted.
            if (!k.imagem.isNull() && k.imagem.width() > 0 && k.larguraImagemMm > 0) {
                const double iw = m.px(k.larguraImagemMm);
                const double ih = iw * k.imagem.height() / k.imagem.width();
                p.drawImage(QRectF(tx, y + (h - ih) / 2, iw, ih), k.imagem);
                tx += iw + pad();
            }
            const double tw = larguraTexto(k, w);
            double t;
            p.setPen(Qt::black);
            if (!k.rotulo.isEmpty()) {
                auto l = layoutTexto(k.rotulo, estiloRotulo(c.estilo), tw, m.device(), &t);
                l->draw(&p, QPointF(tx, ty));
                ty += t;
            }
            if (k.codigo) {
                pintaCodigo(p, *k.codigo, tx, ty + m.px(0.25), tw);
                ty += alturaCodigo(*k.codigo, tw) + m.px(0.5);
            }
            const QString valor = substitui(k.valor, pagina, paginas);
            if (!valor.isEmpty()) {
                p.setPen(Qt::black);
                auto l = layoutTexto(valor, estiloValor(c, k, valor, tw), tw, m.device(), &t);
                l->draw(&p, QPointF(tx, ty));
            }
            // Moves on by the box's full width, so neighbouring boxes share an edge.
            cx += w;
        }
    }
    void pintaDe(QPainter& p, const Texto& t, double x, double y)
    {
        double h;
        auto l = layoutTexto(substitui(t.texto, pagina, paginas), t.estilo, largura, m.device(), &h);
        l->draw(&p, QPointF(x, y));
    }
    void pintaDe(QPainter& p, const Colunas& c, double x, double y)
    {
        double cx = x;
        for (const Coluna& col : c.colunas) {
            Estilo e = c.estilo;
            e.alinhamento = col.alinhamento;
            double h;
            const double w = largura * col.fracao;
            const QString t = substitui(col.texto, pagina, paginas);
            // Must repeat the fitting done in `alturaDe`, otherwise the text could wrap
            // differently from what was measured.
            e = cabeNaColuna(t, e, w, m.device());
            auto l = layoutTexto(t, e, w, m.device(), &h);
            l->draw(&p, QPointF(cx, y));
            cx += w;
        }
    }
    void pintaDe(QPainter& p, const Linha& l, double x, double y)
    {
        QPen pen(Qt::black, m.px(0.2), l.tracejada ? Qt::DashLine : Qt::SolidLine);
        p.setPen(pen);
        // The middle of the 1.5 mm that `alturaDe` reserves for a line.
        const double meio = y + m.px(0.75);
        p.drawLine(QPointF(x, meio), QPointF(x + largura, meio));
    }
    void pintaDe(QPainter&, const Espaco&, double, double) {}
    void pintaDe(QPainter& p, const Imagem& i, double x, double y)
    {
        if (i.imagem.isNull())
            return;
        const double w = std::min(m.px(i.larguraMm), largura);
        const double h = alturaDe(i);
        double left = x;
        // Without a centre or right flag the picture stays at the left edge.
        if (i.alinhamento & Qt::AlignHCenter)
            left = x + (largura - w) / 2;
        else if (i.alinhamento & Qt::AlignRight)
            left = x + largura - w;
        p.drawImage(QRectF(left, y, w, h), i.imagem);
    }
    void pintaDe(QPainter& p, const CodigoBarras& c, double x, double y) { pintaCodigo(p, c, x, y, largura); }
    // `largura` here hides the member on purpose of width: it is the room given to this code,
    // which in a box is narrower than the line.
    void pintaCodigo(QPainter& p, const CodigoBarras& c, double x, double y, double largura)
    {
        zint_symbol* s = ZBarcode_Create();
        s->symbology = simbologia(c.tipo);
        // zint's own text is switched off; the digits are drawn further down with the report's
        // font.
        s->show_hrt = 0;
        s->input_mode = DATA_MODE;
        const QByteArray dados = c.dados.toLatin1();
        const int rc = ZBarcode_Encode(s, reinterpret_cast<const unsigned char*>(dados.constData()), dados.size());
        // Return codes under ZINT_ERROR are only warnings and still give a usable symbol. Data
        // that cannot be encoded leaves the bars out, but the text and the reserved height remain.
        if (rc < ZINT_ERROR && ZBarcode_Buffer_Vector(s, 0) < ZINT_ERROR && s->vector && s->vector->width > 0) {
            // A width of 0 fills the room available; a given width is capped by it and the bars
            // are centred.
            const double w = c.larguraMm > 0 ? std::min(m.px(c.larguraMm), largura) : largura;
            const double left = x + (largura - w) / 2;
            // Each direction is scaled separately to reach the requested size: a symbol 190 units
            // wide in 380 pixels gets 2 pixels per unit.
            const double sx = w / s->vector->width;
            const double sy = m.px(c.alturaMm) / s->vector->height;
            // A pen would draw an outline around each bar and make it wider.
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            for (zint_vector_rect* r = s->vector->rectangles; r; r = r->next)
                p.drawRect(QRectF(left + r->x * sx, y + r->y * sy, r->width * sx, r->height * sy));
            p.setBrush(Qt::NoBrush);
        }
        // Frees the symbol together with its vector rectangles, so it has to come after the loop
        // and run on failure too.
        ZBarcode_Delete(s);
        if (c.mostraTexto) {
            double h;
            auto l = layoutTexto(c.dados, c.estiloTexto, largura, m.device(), &h);
            p.setPen(Qt::black);
            // Directly under the bars, at the height `alturaCodigo` adds the text to.
            l->draw(&p, QPointF(x, y + m.px(c.alturaMm)));
        }
    }
    void pintaDe(QPainter& p, const QRCode& q, double x, double y)
    {
        const QByteArray dados = q.dados.toUtf8();
        // Version 0 lets the library take the smallest symbol that holds the data; the final 1
        // keeps upper and lower case distinct.
        QRcode* code = QRcode_encodeString(dados.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
        // Nothing is drawn when encoding fails, though the plan has still reserved the square.
        if (!code)
            return;
        const double lado = alturaDe(q);
        const double left = x + (largura - lado) / 2;
        const double modulo = lado / code->width;
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // The lowest bit of each byte tells a dark module. Squares are drawn half a pixel larger
        // so that rounding leaves no light seams: 25 modules in 300 pixels are 12 wide and drawn
        // as 12.5.
        for (int row = 0; row < code->width; ++row)
            for (int col = 0; col < code->width; ++col)
                if (code->data[row * code->width + col] & 1)
                    p.drawRect(QRectF(left + col * modulo, y + row * modulo, modulo + 0.5, modulo + 0.5));
        p.setBrush(Qt::NoBrush);
        QRcode_free(code);
    }
};

struct Posto {
    // Points into a band of the report, so a plan is valid only while that report lives and its
    // bands do not change.
    const Bloco* bloco;
    double y;
    int de = 0, ate = -1;  // the rows of a table placed here; -1: all of them
};
struct Pagina {
    QList<Posto> itens;
};

// Where every block goes: pages for A4, one page for a roll (alturaRolo > 0).
struct Plano {
    QList<Pagina> paginas;
    double alturaRoloPx = 0;
    QList<Posto> rodape;  // relative to the footer's top
    double rodapeY = 0;
};

double soma(Pintor& p, const Banda& b)
{
    double h = 0;
    for (const Bloco& x : b.blocos())
        h += p.altura(x);
    return h;
}

// Measures each block once in printing order and records where it goes, without painting.
// Horizontal position is not stored, as blocks start at the left margin.
Plano planeja(const Relatorio& r, Medida& m)
{
    const Dimensoes& d = r.dimensoes();
    Pintor pintor{m, m.px(d.areaUtilMm())};
    Plano plano;
    const bool rolo = d.alturaMm <= 0;
    const double topo = m.px(d.margemSuperior);

    // On a roll the bands simply follow one another, with the title ahead of the page header and
    // the footer right after the summary. The separate first-page header is not used.
    if (rolo) {
        Pagina pg;
        double y = topo;
        for (const Banda* b : {&r.titulo, &r.cabecalhoPagina, &r.detalhe, &r.sumario, &r.rodapePagina})
            for (const Bloco& x : b->blocos()) {
                pg.itens.append({&x, y, 0, -1});
                y += pintor.altura(x);
            }
        plano.paginas.append(pg);
        plano.alturaRoloPx = y + m.px(d.margemInferior);
        return plano;
    }

    const double base = m.px(d.alturaMm - d.margemInferior);
    const double hRodape = soma(pintor, r.rodapePagina);
    // The body ends where the footer starts: on A4 with 10 mm margins and a 12 mm footer, at 297 -
    // 10 - 12 = 275 mm.
    const double limite = base - hRodape;
    plano.rodapeY = limite;
    double y = 0;
    double inicioCorpo = 0;
    const auto novaPagina = [&] {
        plano.paginas.append(Pagina{});
        y = topo;
        // The page has just been appended, so a size of 1 means the first; its special header
        // applies only if it has blocks.
        const Banda& cabecalho = plano.paginas.size() == 1 && !r.cabecalhoPrimeiraPagina.vazia()
                                     ? r.cabecalhoPrimeiraPagina
                                     : r.cabecalhoPagina;
        for (const Bloco& x : cabecalho.blocos()) {
            plano.paginas.last().itens.append({&x, y, 0, -1});
            y += pintor.altura(x);
        }
        // Remembers where the header ends, which is how the checks below tell an empty page from a
        // used one.
        inicioCorpo = y;
    };
    novaPagina();
    for (const Banda* b : {&r.titulo, &r.detalhe, &r.sumario})
        for (const Bloco& x : b->blocos()) {
            if (const Tabela* t = std::get_if<Tabela>(&x)) {
                // Between rows: each piece starts with the headings.
                const int n = static_cast<int>(t->linhas.size());
                int i = 0;
                for (;;) {
                    // The heading moves to the next page unless at least one row fits under it.
                    const double primeira = pintor.alturaTitulo(*t) + (i < n ? pintor.alturaLinha(*t, i) : 0);
                    if (y + primeira > limite && y > inicioCorpo + 0.5)
                        novaPagina();
                    const int de = i;
                    double yy = y + pintor.alturaTitulo(*t);
                    // The first row of a piece is taken even if it is too tall, so each pass
                    // advances and the loop ends. With room for 20 rows a page, 45 rows become
                    // 0-20, 20-40 and 40-45, each end excluded.
                    while (i < n && (i == de || yy + pintor.alturaLinha(*t, i) <= limite))
                        yy += pintor.alturaLinha(*t, i++);
                    plano.paginas.last().itens.append({&x, y, de, i});
                    y = yy;
                    if (i >= n)
                        break;
                    novaPagina();
                }
                continue;
            }
            const double h = pintor.altura(x);
            // On a page with nothing under its header the block is placed even if it is too tall;
            // another page would give it no more room.
            if (y + h > limite && y > inicioCorpo + 0.5)
                novaPagina();
            plano.paginas.last().itens.append({&x, y, 0, -1});
            y += h;
        }
    // Footer positions are counted from the top of the page, beginning at `limite`; `pinta` uses
    // them unshifted on each page.
    double yr = limite;
    for (const Bloco& x : r.rodapePagina.blocos()) {
        plano.rodape.append({&x, yr, 0, -1});
        yr += pintor.altura(x);
    }
    return plano;
}

}  // namespace

// For a roll the whole plan is worked out to learn the length: 3000 pixels at 300 dpi are 254 mm.
double Relatorio::alturaMm(double dpi) const
{
    if (dim_.alturaMm > 0)
        return dim_.alturaMm;
    Medida m(dpi);
    return planeja(*this, m).alturaRoloPx * 25.4 / dpi;
}

QPageLayout Relatorio::layoutPagina(double dpi) const
{
    const QSizeF tamanho(dim_.larguraMm, alturaMm(dpi));
    // The device margins are zero because the report adds its own when placing blocks. ExactMatch
    // keeps the size from being swapped for a similar standard one.
    return QPageLayout(QPageSize(tamanho, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

int Relatorio::etiquetasPorPagina() const
{
    if (!folha_ || folha_->alturaMm <= 0)
        return 0;
    const double util = dim_.alturaMm - dim_.margemSuperior - dim_.margemInferior;
    // Only whole rows count: 277 mm of usable height with labels of 25.4 mm gives 10. The small
    // addition keeps an exact fit from losing a row to floating-point error, and at least one row
    // is assumed.
    const int linhas = std::max(1, static_cast<int>(std::floor(util / folha_->alturaMm + 1e-6)));
    return linhas * std::max(1, folha_->colunas);
}

int Relatorio::paginas(double dpi) const
{
    if (folha_) {
        const int n = etiquetasPorPagina();
        // Rounded up: 31 labels at 30 a page need (31 + 29) / 30 = 2 pages. An empty sheet still
        // counts as one.
        return std::max(1, static_cast<int>((folha_->celulas.size() + n - 1) / n));
    }
    Medida m(dpi);
    return static_cast<int>(planeja(*this, m).paginas.size());
}

void Relatorio::pintaFolha(QPagedPaintDevice& device, double dpi) const
{
    Medida m(dpi);
    const FolhaEtiquetas& f = *folha_;
    const int porPagina = etiquetasPorPagina();
    const int colunas = std::max(1, f.colunas);
    QPainter p;
    if (!p.begin(&device))
        throw FileError("Não foi possível iniciar a impressão");
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < f.celulas.size(); ++i) {
        const int naPagina = i % porPagina;
        // The first page is already open after begin(), so a new one is asked for only before the
        // first label of each later page.
        if (i > 0 && naPagina == 0 && !device.newPage()) {
            p.end();
            throw FileError("Não foi possível começar uma nova página");
        }
        // Labels fill a row before going down: with 3 columns, index 4 is the second column of the
        // second row. Columns advance by their own step, which can differ from the label width.
        const double cx = dim_.margemEsquerda + (naPagina % colunas) * f.passoColunaMm;
        const double cy = dim_.margemSuperior + (naPagina / colunas) * f.alturaMm;
        const CelulaEtiqueta& c = f.celulas[i];
        p.save();
        // Nothing of one label can spill onto its neighbour; save and restore undo the clip for
        // the next one.
        p.setClipRect(QRectF(m.px(cx), m.px(cy), m.px(f.larguraMm), m.px(f.alturaMm)));
        if (!c.molduraMm.isEmpty()) {
            p.setPen(QPen(Qt::black, m.px(0.25)));
            p.setBrush(Qt::NoBrush);
            const QRectF r = c.molduraMm.translated(cx, cy);
            p.drawRect(QRectF(m.px(r.x()), m.px(r.y()), m.px(r.width()), m.px(r.height())));
        }
        for (const Peca& peca : c.pecas) {
            const QRectF r = peca.mm.translated(cx, cy);
            const QRectF px(m.px(r.x()), m.px(r.y()), m.px(r.width()), m.px(r.height()));
            // A Pintor for each piece, because widths and column fractions are relative to the
            // piece's rectangle.
            Pintor pintor{m, px.width()};
            double y = px.y();
            // Only bottom and centre alignment need the height; a piece aligned at the top is not
            // measured beforehand.
            if (peca.vertical & (Qt::AlignBottom | Qt::AlignVCenter)) {
                const double h = pintor.altura(peca.bloco);
                y = (peca.vertical & Qt::AlignBottom) ? px.bottom() - h : px.y() + (px.height() - h) / 2;
            }
            p.save();
            // Narrows the label's clip instead of replacing it, so a piece reaching past the label
            // is cut at both borders.
            p.setClipRect(px, Qt::IntersectClip);
            p.setPen(Qt::black);
            pintor.pinta(p, peca.bloco, px.x(), y);
            p.restore();
        }
        p.restore();
    }
    // Problems with finishing the output show up only here, so a false result must not pass as a
    // completed print.
    if (!p.end())
        throw FileError("A impressão não foi concluída");
}

void Relatorio::pinta(QPagedPaintDevice& device, double dpi) const
{
    if (folha_)
        return pintaFolha(device, dpi);
    Medida m(dpi);
    const Plano plano = planeja(*this, m);
    Pintor pintor{m, m.px(dim_.areaUtilMm())};
    // The total is known only after planning, and "{paginas}" needs it from the first page on.
    pintor.paginas = static_cast<int>(plano.paginas.size());
    QPainter p;
    if (!p.begin(&device))
        throw FileError("Não foi possível iniciar a impressão");
    p.setRenderHint(QPainter::Antialiasing, false);
    const double x = m.px(dim_.margemEsquerda);
    for (int i = 0; i < plano.paginas.size(); ++i) {
        if (i > 0 && !device.newPage()) {
            p.end();
            throw FileError("Não foi possível começar uma nova página");
        }
        pintor.pagina = i + 1;
        p.setPen(Qt::black);
        for (const Posto& it : plano.paginas[i].itens) {
            // Blocks leave their own pens behind, such as thin or dashed ones, so each starts
            // again from black.
            p.setPen(Qt::black);
            pintor.pinta(p, *it.bloco, x, it.y, it.de, it.ate);
        }
        // Empty for a roll, where the footer blocks are already among the page's items.
        for (const Posto& it : plano.rodape) {
            p.setPen(Qt::black);
            pintor.pinta(p, *it.bloco, x, it.y);
        }
    }
    if (!p.end())
        throw FileError("A impressão não foi concluída");
}

void Relatorio::salvaPdf(const QString& path, double dpi) const
{
    QPdfWriter writer(path);
    // Resolution and page size are set before painting begins, and from the same dpi as the plan;
    // otherwise pixel positions would not match the paper.
    writer.setResolution(static_cast<int>(dpi));
    writer.setPageLayout(layoutPagina(dpi));
    writer.setCreator("Balcora");
    pinta(writer, dpi);
}

}  // namespace Impressao
