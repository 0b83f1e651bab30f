#pragma once

#include "common/Money.h"
#include "printing/Relatorio.h"

#include <QList>
#include <QString>
#include <QVariant>

class Database;
class Dialogs;

// The label queue of this computer: products queued with a number of labels, and blank places
// of a used adhesive sheet. Rows of tab_etiquetas carry the computer's name; the product data
// printed is a copy in tab_produtos_etiquetas, shared by the computers that queue that product.
class Etiquetas {
public:
    // A blank place has a negative code (-1, -2 ...), out of the range of product keys.
    static constexpr int QuantidadeMaxima = 9999;
    static constexpr int PosicoesMaximas = 64;

    struct Produto {
        int codigo = 0;
        QString codigoProduto;
        QString descricao;
        Money preco;
    };
    // One line of the queue list: a product (or a blank place) and its number of labels.
    struct LinhaFila {
        int produtoEtiqueta = 0;
        QString codigoProduto;
        QString descricao;
        Money preco;
        int qtd = 0;
    };
    // One label to print, in queue order; `branca` prints nothing.
    struct Etiqueta {
        bool branca = false;
        QString codigoProduto;
        QString descricao;
        Money preco;
    };

    Etiquetas(Database& db, Dialogs& dialogs, QString nomePc);

    // Opening a label form (and a confirmed print): this computer's queue emptied.
    void EsvaziaFila();
    QList<LinhaFila> ListaFila();
    // Every product, or those whose description begins with `texto` or whose code is `texto`.
    QList<Produto> PesquisaProdutos(const QString& texto);
    // "Gerar Etiquetas" / "Adicionar Produto": asks the quantity and queues the labels.
    // False when nothing was queued (cancelled, refused).
    bool GerarEtiquetas(int codigo);
    // "Informar Posição": asks the number of used places and queues that many blanks.
    bool InformarPosicao();
    // "Apagar": every label of that queue line.
    void ApagaProduto(int produtoEtiqueta);
    bool filaVazia();
    // The labels in queue order (blanks of a used sheet first when queued first).
    QList<Etiqueta> EtiquetasParaImpressao();

    const QString& nomePc() const { return nomePc_; }

private:
    std::optional<int> perguntaInteiro(const QString& titulo, const QString& prompt, int minimo, int maximo);
    Database& db_;
    Dialogs& dialogs_;
    QString nomePc_;
};

// The three A4 reports of the labels and the barcode each code gets.
namespace RelatoriosEtiquetas {

enum class Tipo { Preco80mm = 0, CodBarrasA4 = 1, EtiquetasA4 = 2 };

// EAN-13 for 13 digits with a right check digit, otherwise Code 128 of the code as it is, so
// that the till reads the product's code back.
Impressao::CodigoBarras::Tipo simbologia(const QString& codigo);
bool ean13Valido(const QString& codigo);

// Faces of the labels: Times New Roman and Courier New by their metric twins.
inline constexpr const char* kSerifa = "Liberation Serif";
inline constexpr const char* kMono = "Liberation Mono";

// The sheet of adhesive labels (Pimaco A4251): 5 across at a 40.64 mm pitch, labels 38.1 mm wide
// and 21.17 mm high, 13 rows from a 5.08 mm top margin; the columns centred across the page.
inline constexpr double kFolhaColunas = 5;
inline constexpr double kFolhaPassoMm = 40.64;
inline constexpr double kFolhaLarguraMm = 38.1;
inline constexpr double kFolhaAlturaMm = 21.17;
inline constexpr double kFolhaMargemSuperiorMm = 5.08;
inline constexpr double kFolhaMargemInferiorMm = 1.27;
inline constexpr double kFolhaMargemEsquerdaMm = (210 - (4 * kFolhaPassoMm + kFolhaLarguraMm)) / 2;
// Price labels: one a row, 33.6 mm high, from 1.27 mm margins.
inline constexpr double kGondolaAlturaMm = 33.6;
inline constexpr double kGondolaMargemMm = 1.27;

Impressao::Relatorio relatorio(Tipo tipo, const QList<Etiquetas::Etiqueta>& etiquetas);
Impressao::Relatorio Gondola(const QList<Etiquetas::Etiqueta>& etiquetas);     // "&Preço 80mm"
Impressao::Relatorio CodBarras(const QList<Etiquetas::Etiqueta>& etiquetas);   // "Cod &Barras  A4"
Impressao::Relatorio EtiquetasA4(const QList<Etiquetas::Etiqueta>& etiquetas); // "Etiquetas A4    "

}  // namespace RelatoriosEtiquetas
