#pragma once

#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

class QPagedPaintDevice;

// A printed document: a page format and bands of blocks (text, rows of columns, lines, images,
// barcodes, QR codes, rows of labelled boxes, ruled tables). A4 pages break and repeat their page
// header and footer, and a table that goes on to the next page repeats its headings there; a roll
// (80 or 58 mm) is one page as long as its contents.
namespace Impressao {

enum class Papel { A4, Bobina80, Bobina58 };

struct Dimensoes {
    double larguraMm;
    double alturaMm;  // 0: a roll, as long as its contents
    double margemEsquerda, margemSuperior, margemDireita, margemInferior;
    double areaUtilMm() const { return larguraMm - margemEsquerda - margemDireita; }
};
// A4 210 x 297 mm (margins 10 mm); 80 mm roll printing 72 mm; 58 mm roll printing 48 mm.
Dimensoes dimensoes(Papel papel);

struct Estilo {
    double pontos = 8;
    bool negrito = false;
    Qt::Alignment alinhamento = Qt::AlignLeft;
    bool mono = false;
    QString familia;  // a font family of its own (empty: the sans or mono face)
};

// A receipt's type size as written for the 80 mm roll, one point smaller on the 58 mm roll and two
// larger on A4.
Estilo estiloDoPapel(Papel p, double pontos, bool negrito = false, Qt::Alignment a = Qt::AlignLeft);

struct Texto {
    QString texto;
    Estilo estilo;
};
struct Coluna {
    QString texto;
    double fracao;  // of the printable width
    Qt::Alignment alinhamento = Qt::AlignLeft;
};
struct Colunas {
    QList<Coluna> colunas;
    Estilo estilo;
};
struct Linha {
    bool tracejada = false;
};
struct Espaco {
    double mm;
};
struct Imagem {
    QImage imagem;
    double larguraMm;
    Qt::Alignment alinhamento = Qt::AlignHCenter;
};
struct CodigoBarras {
    enum class Tipo { EAN13, Code39, Code128 };
    Tipo tipo;
    QString dados;
    double alturaMm = 10;
    double larguraMm = 0;  // 0: the printable width
    bool mostraTexto = true;
    Estilo estiloTexto{7, false, Qt::AlignHCenter};  // of the digits under the bars
};
struct QRCode {
    QString dados;
    double ladoMm = 30;
};
// A box of a row of boxes: a small caption over its value (the fields of a fiscal form). It may
// hold a picture at its left and a bar code between the caption and the value.
struct Campo {
    QString rotulo;
    QString valor;
    double fracao = 1;  // of the printable width
    Qt::Alignment alinhamento = Qt::AlignLeft;
    std::optional<Estilo> estilo;  // of the value; the row's when absent
    QImage imagem;
    double larguraImagemMm = 0;
    std::optional<CodigoBarras> codigo;
};
// A row of boxes of one height (the tallest, or `alturaMinimaMm`); ruled unless `bordas` is off,
// which lays pictures and texts side by side.
struct Caixas {
    QList<Campo> campos;
    Estilo estilo{7};
    double alturaMinimaMm = 0;
    bool bordas = true;
};
struct ColunaTabela {
    QString titulo;
    double fracao;
    Qt::Alignment alinhamento = Qt::AlignLeft;
};
// A ruled table: a heading row and rows of cells that wrap in their column. On A4 it breaks
// between rows and its headings repeat at the top of each piece.
struct Tabela {
    QList<ColunaTabela> colunas;
    QList<QStringList> linhas;
    Estilo estilo{6};
    Estilo estiloTitulo{5, true};
};
using Bloco = std::variant<Texto, Colunas, Linha, Espaco, Imagem, CodigoBarras, QRCode, Caixas, Tabela>;

// A sheet of labels: fixed cells on the page (columns at a pitch, rows of one height from the
// top margin), filled row by row; a cell without pieces stays blank. Each piece is a block placed
// in a rectangle of its cell (millimetres from the cell's corner) and drawn clipped to it.
struct Peca {
    QRectF mm;
    Bloco bloco;
    Qt::Alignment vertical = Qt::AlignTop;  // AlignBottom or AlignVCenter place a block in its box
};
struct CelulaEtiqueta {
    QList<Peca> pecas;
    QRectF molduraMm;  // a ruled frame, when not empty
};
struct FolhaEtiquetas {
    int colunas = 1;
    double passoColunaMm = 0;  // from one column's left edge to the next
    double larguraMm = 0;      // of a cell
    double alturaMm = 0;       // of a cell and of a row
    QList<CelulaEtiqueta> celulas;
};

// A band: blocks in order, with helpers to add them.
class Banda {
public:
    Banda& texto(const QString& t, Estilo e = {});
    Banda& colunas(const QList<Coluna>& c, Estilo e = {});
    Banda& linha(bool tracejada = false);
    Banda& espaco(double mm);
    Banda& imagem(const QImage& img, double larguraMm, Qt::Alignment a = Qt::AlignHCenter);
    Banda& codigoBarras(CodigoBarras::Tipo tipo, const QString& dados, double alturaMm = 10, double larguraMm = 0,
                        bool mostraTexto = true);
    Banda& qrcode(const QString& dados, double ladoMm = 30);
    Banda& caixas(const QList<Campo>& campos, Estilo e = Estilo{7}, double alturaMinimaMm = 0);
    Banda& tabela(Tabela t);
    Banda& bloco(Bloco b);
    const QList<Bloco>& blocos() const { return blocos_; }
    bool vazia() const { return blocos_.isEmpty(); }

private:
    QList<Bloco> blocos_;
};

class Relatorio {
public:
    explicit Relatorio(Papel papel);

    Papel papel() const { return papel_; }
    const Dimensoes& dimensoes() const { return dim_; }
    void setMargens(double esquerda, double superior, double direita, double inferior);

    Banda titulo;           // once, at the top of the first page
    Banda cabecalhoPagina;  // at the top of every page
    Banda cabecalhoPrimeiraPagina;  // A4: at the top of the first page instead, when not empty
    Banda detalhe;          // the body; groups are blocks of their own
    Banda sumario;          // once, after the body
    Banda rodapePagina;     // at the bottom of every page; "{pagina}" and "{paginas}" are filled in

    // Lays the body out as a sheet of labels instead of bands.
    void setFolha(FolhaEtiquetas folha) { folha_ = std::make_shared<const FolhaEtiquetas>(std::move(folha)); }
    const FolhaEtiquetas* folha() const { return folha_.get(); }
    // Labels of a sheet that fit a page.
    int etiquetasPorPagina() const;

    // The page layout for a device of `dpi` (a roll's height follows its contents).
    QPageLayout layoutPagina(double dpi) const;
    int paginas(double dpi) const;
    // Paints on a device whose page layout is already layoutPagina(dpi).
    void pinta(QPagedPaintDevice& device, double dpi) const;
    // Writes a PDF file; throws FileError.
    void salvaPdf(const QString& path, double dpi = 600) const;
    // The height of the roll in millimetres (A4: the page height).
    double alturaMm(double dpi = 600) const;

private:
    void pintaFolha(QPagedPaintDevice& device, double dpi) const;
    Papel papel_;
    Dimensoes dim_;
    std::shared_ptr<const FolhaEtiquetas> folha_;
};

}  // namespace Impressao
