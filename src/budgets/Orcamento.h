#pragma once

#include "common/Money.h"
#include "sales/Venda.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

class Clock;
class Database;
class Dialogs;
struct AppContext;

// "Orçamentos": a priced list of products for a customer, in tab_orcamento (header) and
// tab_itens_orcamento (lines, numero_nota = the budget's numero). No widgets: every question and
// message goes through the dialogs.
//
// Every line total is valor_un × qtd rounded half away from zero to the cent, and the budget total
// (valor_total_nota) is always the sum of the stored lines, so the form, the printouts, the e-mail
// and the sale made from it agree. Open budgets are those with tipopedido "Orçamento" and venda
// false (NULL in older rows counts as false).
class Orcamento {
public:
    // A budget line is shaped as a sale's item.
    using Item = Venda::Item;
    struct Cabecalho {
        int numero = 0;
        QDate emissao;
        QString hora;
        int codigoCliente = 0;  // 0: no customer
        QString nomeCliente;
        Money total;
        QString obs;
        bool vendido = false;
    };
    // A line of "Consulta Orçamento".
    struct Resumo {
        int numero = 0;
        QDate emissao;
        Money total;
        QString nomeCliente;
    };
    struct Produto {
        QString codigo, descricao;
        Money preco;
    };

    static constexpr const char* kTipo = "Orçamento";

    Orcamento(Database& db, AppContext& ctx, Dialogs& dialogs, const Clock& clock);

    // The budget being edited; 0 when none.
    int numero() const { return numero_; }

    // "&Novo Orçamento" (or Space): a new row numbered highest + 1 in one statement (the first is
    // 1; the number of a budget cancelled while new goes to the next). Two tills taking the same
    // number at once collide on the key and the loser takes the next one. Dated now.
    int NovoOrcamento();
    // A stored open budget opened for editing (double click in the consultation); its total is
    // recomputed. False ("Orçamento não encontrado") when it is not an open budget.
    bool Edita(int numero);
    // Leaves the budget being edited (it stays stored).
    void fecha() { numero_ = 0; }
    // Leaving the form: a new budget never saved and without items is not kept (its number goes
    // to the next one); any other stays stored.
    void Abandona();

    std::optional<Cabecalho> cabecalho(int numero) const;
    std::optional<Cabecalho> cabecalho() const { return cabecalho(numero_); }
    QList<Item> itens(int numero) const;
    QList<Item> itens() const { return itens(numero_); }

    // The customer chosen in the search (F6). The instalment reminders are refreshed; with an
    // overdue instalment "Este cliente esta devedor, deseja continuar ?" decides: No leaves the
    // budget without a customer. True when the customer was set.
    bool EscolheCliente(int codigo, const QString& nome);

    // The product of a typed code; "Codigo invalido !!!" when none.
    std::optional<Produto> produto(const QString& codigo);
    // A product by code with the quantity of "QTD (F10)": the line, at the product's price, and
    // the new total, in one transaction. "Codigo invalido !!!" for an unknown code, a message
    // naming "QTD (F10)" for a bad quantity, "Produto não encontrado" when storing fails (nothing
    // stays half stored).
    bool IncluiItem(const QString& codigo, const QString& qtdTexto);
    // "Aplicar" of "Altera Quantidade e Preço" on line `itemId`: the quantity of that line; the
    // description and unit price of every line of that product, each of those lines' total
    // recomputed; the budget total; tipopedido "Orçamento", venda false and the note. False with a
    // message (naming the field) when refused; nothing is stored then.
    bool AlteraQtdPreco(int itemId, const QString& qtdTexto, const QString& valorTexto, const QString& descricao,
                        const QString& obs);
    // Deletes line `itemId`; "Nenhum item para ser excluido" when there is none.
    bool ExcluiItem(int itemId);
    // Recomputes and stores the total of the budget being edited.
    Money TotalizaOrcamento();
    // "&Gravar (F5)": total, tipopedido "Orçamento", venda false and the note stored; "Orçamento
    // salvo" unless `silencioso`.
    bool Gravar(const QString& obs, bool silencioso = false);
    // "&Cancelar (F8)": asks "Deseja realmente cancelar o orçamento ?"; on Yes the lines and the
    // row are deleted. True when cancelled.
    bool Cancelar();

    // "Consulta Orçamento".
    QList<Resumo> abertos();
    // Open budgets issued in the period; all open budgets when none; nothing ("Informe as datas
    // para pesquisa") when a date is missing or the period is reversed.
    std::optional<QList<Resumo>> porPeriodo(const std::optional<QDate>& de, const std::optional<QDate>& ate);
    // The open budget of that number; "Digite o numero do orçamento" when empty, "Orçamento não
    // encontrado" when not a whole number or absent.
    std::optional<QList<Resumo>> porNumero(const QString& texto);
    // Open budgets whose customer name is the text typed; all open budgets when empty.
    QList<Resumo> porCliente(const QString& nome);
    // "E&xcluir (F3)": asks "Deseja excluir o orçamento ?"; deletes lines and row;
    // "Orçamento excluido com sucesso". True when deleted.
    bool Excluir(int numero);

    // The customer's e-mail address, when the budget names a customer that has one.
    QString emailCliente(int numero) const;

    // "Mostrar assinatura do cliente na impressão", kept in impressao.ini ([impressao] impressao,
    // "Sim" or "Não").
    static bool assinaturaNaImpressao();
    static void setAssinaturaNaImpressao(bool sim);

private:
    void aviso(const QString& texto) const;
    // The total of budget `numero` as the sum of its stored lines (inside the caller's transaction).
    Money gravaTotal(int numero);
    QList<Resumo> lista(const QString& filtro, const QVariantMap& params);

    Database& db_;
    AppContext& ctx_;
    Dialogs& dialogs_;
    const Clock& clock_;
    int numero_ = 0;
};
