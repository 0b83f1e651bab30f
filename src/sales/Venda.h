#pragma once

#include "common/Money.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

class Clock;
class Database;
class Dialogs;
struct AppContext;

// The sale being entered at this till: its header in tab_nfce and its items in tab_itens_nfce,
// stored from the first second on, and the stock they take. Every item, together with its stock
// move and the new totals, is stored in one transaction; stock changes are single atomic
// statements on the product row, so tills selling the same product never lose a unit.
//
// Quantities are `Quantidade` (three places, as stored); money columns hold two places and every
// amount is rounded to the cent before it is stored. Values that would not fit their columns are
// refused with a message naming the field before anything is stored.
class Venda {
public:
    struct Item {
        int id = 0;  // numero_nota_id
        QString codigo, descricao;
        Money valorUn;
        Quantidade qtd;
        Money valorTotal;
        bool operator==(const Item&) const = default;
    };
    struct Totais {
        Money produtos, acrescimo, total;
        Money desconto;  // given at the payment
    };
    // What a typed or scanned code stands for.
    struct Leitura {
        enum class Tipo {
            Vazio,            // nothing typed
            Produto,          // a registered product, by its whole code
            EtiquetaBalanca,  // the label of a price-computing scale: inner code and price
            NaoCadastrado,    // neither the label's inner code nor the whole code is registered
            Recusado,         // the code or the quantity is not acceptable (`erro` says why)
        };
        Tipo tipo = Tipo::Vazio;
        QString codigo;  // what is stored as the item's code: the text as typed
        QString descricao;
        QString unMedida;
        Money preco;
        Quantidade qtd;
        QString erro;
        // A "KG" product whose weight comes from the scale when one is configured.
        bool vendidoPorPeso() const { return unMedida.compare(QLatin1String("KG"), Qt::CaseInsensitive) == 0; }
    };

    static constexpr int TamanhoMaximoCodigo = 13;

    // The price check: the product whose code is the text, or else the first (by description)
    // whose description begins with it.
    struct Preco {
        QString descricao;  // upper case
        Money preco;
    };
    static std::optional<Preco> ChecarPreco(Database& db, const QString& texto);

    Venda(Database& db, AppContext& ctx, Dialogs& dialogs, const Clock& clock);

    // What the screen shows of the open sale's header.
    struct Cabecalho {
        QDate emissao;
        int codigoCliente = 0;
        QString nomeCliente;
        QString tipopedido;
    };

    // The sale this object works on; 0 when none is open.
    int numero() const { return numero_; }
    Dialogs& dialogs() { return dialogs_; }
    void carrega(int numero)
    {
        numero_ = numero;
        lido_.reset();
    }
    void fecha() { numero_ = 0; }

    Cabecalho cabecalho() { return cabecalho(numero_); }
    Cabecalho cabecalho(int numero);

    // Creates the empty header (today, the time of day, this computer) and opens it.
    int IniciaCupomNFCe();
    // The oldest sale this computer left unfinished (its header still without a type).
    std::optional<int> VendaInacabada();
    // Leaving the till: every other sale of this computer still without a type is an abandoned
    // one and is cancelled (stock back, rows deleted). Other tills' sales are never touched.
    // Returns how many were cancelled.
    int VerificaTipoPedido();

    // Reads a code typed or scanned with the quantity typed in "QTD (F10)"; asks nothing.
    Leitura LeCodigo(const QString& texto, const QString& qtdTexto);

    // Appends an item to the open sale and takes its quantity off stock (asking first when the
    // stock is low, see ControlaEstoque). False when nothing was added.
    bool IncluiItemNaVenda(const QString& codigo, const QString& descricao, Money valorUn, Quantidade qtd);

    // The stock questions for `qtd` units of the product stored under `codigo`. True to go on
    // (no question, or Yes). On No the sale's earlier rows of that product are removed and their
    // quantity given back.
    bool ControlaEstoque(const QString& codigo);
    // Gives every item's quantity of sale `numero` back to stock (one statement).
    void VoltaEstoque(int numero);
    // Deletes the items and header of sale `numero`.
    void CancelaVendaFormulario(int numero);
    // F8, and the cancellation of an unfinished sale: stock back, rows deleted, in one transaction.
    void CancelaVenda() { CancelaVenda(numero_); }
    void CancelaVenda(int numero);

    QList<Item> AtualizaItensNFCe();
    // The lines of document `numero` in an item table of the sale's shape (tab_itens_nfce,
    // tab_itens_orcamento), in their order.
    static QList<Item> itensDe(Database& db, const char* tabela, int numero);
    int QtdItens();
    // Recomputes and stores valor_produtos and valor_total_nota.
    Totais TotalizaCupom();
    Totais totais();

    // "Aplicar" of the price/quantity dialog on item `itemId`: checks the three texts, stores the
    // item, the totals and the stock correction together. False (with a message) when refused.
    bool ajustaPrecoeQuantidade(int itemId, const QString& qtdTexto, const QString& valorTexto,
                                const QString& descricao);
    // Deletes one item and gives its quantity back. False when there is no such item.
    bool ExcluiItem(int itemId);

    // Surcharge of the sale; the totals follow.
    bool DefineAcrescimo(const QString& texto);
    void DefineCliente(int codigo, const QString& nome);
    // Refreshes the reminder texts of the instalments and tells whether the customer has one
    // overdue ("CONTA A RECEBER ATRASADA", not on account).
    bool ClienteDevedor(int codigo);

    // A typed quantity for the field `campo`: positive, not zero at three places, within the
    // column. A message names the field otherwise.
    std::optional<Quantidade> quantidadeDigitada(const QString& texto, const QString& campo);
    // A typed amount of money for the field `campo`: not negative, within `digitos` integer digits
    // at two places. A message names the field otherwise.
    std::optional<Money> valorDigitado(const QString& texto, const QString& campo, int digitos = Money::DigitosDinheiro);
    // The text of a refused item total (price × quantity beyond the money columns).
    static QString totalForaDoLimite(const QString& campo);

private:
    struct Estoque {
        bool achado = false;
        QString descricao;
        Quantidade estoque, minimo;
    };
    Estoque leEstoque(const QString& codigo);
    void moveEstoque(const QString& codigo, Quantidade delta);
    Totais gravaTotais(int numero);

    Database& db_;
    AppContext& ctx_;
    Dialogs& dialogs_;
    const Clock& clock_;
    int numero_ = 0;
    // The stock of the code LeCodigo read last, used once by the item that follows it.
    struct Lido {
        QString codigo;
        Estoque estoque;
    };
    std::optional<Lido> lido_;
};
