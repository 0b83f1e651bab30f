#pragma once

#include "common/Money.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

class Clock;
class Database;
class Dialogs;

// "Emissão NFE de Devolução": goods bought from a supplier sent back with an NF-e of purpose
// "devolução" that references the purchase invoice. The return is a row of tab_nfce
// (natureza "Devolução", "Não emitida" until its NF-e is authorised, then "Devolucao") with its
// items in tab_itens_nfce; the NF-e itself is issued by the NF-e forms in return mode. No stock
// moves. No widgets: every message goes through the dialogs.
class Devolucao {
public:
    struct Item {
        qint64 id = 0;
        QString codigo, descricao;
        Money valorUn, valorTotal;
        Quantidade qtd;
    };
    // A line of "Consulta Notas Devoluções".
    struct Resumo {
        int numero = 0;
        QDate data;
        Money total;
        int numeroNFe = 0;
        QString fornecedor;
    };
    struct Fornecedor {
        int codigo = 0;
        QString nome, documento, uf;  // documento: CNPJ or CPF, digits (and the letters of a CNPJ)
    };
    // A purchase invoice read from the supplier's authorised XML.
    struct ItemCompra {
        QString codigo, descricao, gtin;  // as the supplier wrote them
        Quantidade qtd;
        Money valorUn;                     // vUnCom
        QString produto;                   // the product it matched here; empty: none
    };
    struct Compra {
        QString chave;
        Fornecedor fornecedor;
        QList<ItemCompra> itens;
    };

    Devolucao(Database& db, Dialogs& dialogs, const Clock& clock, QString nomePc);

    // "&Novo" (or Space): a new return row numbered by the table, dated now; its number.
    int novo();
    std::optional<Fornecedor> fornecedor(int codigo) const;
    // The supplier chosen for the return (F6).
    void escolheFornecedor(int numero, int codigoFornecedor);
    // The return's supplier, when one was chosen.
    std::optional<Fornecedor> fornecedorDa(int numero) const;

    // A product code typed in the entry field: the item at the product's price, quantity 1 (or
    // `qtd`). "Codigo invalido !!!" when no product has that code.
    bool adicionaItem(int numero, const QString& codigo, Quantidade qtd = Quantidade::unidades(1));
    // "Aplicar" of "Altera Quantidade e Preço": the three messages, then numbers that are
    // positive and fit; a line of a purchase keeps at most the purchased quantity.
    bool altera(int numero, qint64 item, const QString& descricao, const QString& qtd, const QString& preco);
    void removeItem(int numero, qint64 item);
    QList<Item> itens(int numero) const;
    Money total(int numero) const;

    // "&Gravar (F5)": the referenced key checked (and the supplier), the total stored, the row
    // "Não emitida"; "Devolução salva com sucesso". False when refused (nothing stored).
    bool grava(int numero, const QString& chaveDigitada);
    // "&Cancelar (F8)" and "&Excluir (F3)": the return and its items deleted, unless its NF-e is
    // authorised (the authorised XML must be kept: the operator is sent to "Cancelar NFe").
    bool cancela(int numero);
    bool exclui(int numero);

    // The referenced key as typed: spaces, dots and DANFE groups dropped; 44 characters with a
    // valid check digit, model 55 or 65; for a supplier, its CNPJ root (or CPF). The refusal
    // text, or nothing with `chave` filled.
    static std::optional<QString> confereChave(const QString& digitada, const QString& documentoFornecedor, QString& chave);

    // "Consulta Notas Devoluções": authorised returns ("Devolucao") of the period; messages for
    // missing dates and for a number not found.
    std::optional<QList<Resumo>> periodo(const std::optional<QDate>& de, const std::optional<QDate>& ate);
    std::optional<QList<Resumo>> porNumero(const QString& numeroNFe);
    // The authorised XML of return NF-e `numeroNFe`; "Nota de devolucao não encontrada" and empty
    // when there is none.
    QByteArray xml(int numeroNFe);

    // "Ler XML da Compra": the supplier's authorised nfeProc, issued to this shop by a registered
    // supplier; each item matched to a product (GTIN, exact description, then code).
    std::optional<Compra> leCompra(const QString& caminho);
    // An item of the purchase read into return `numero` at the purchase's unit price, at most the
    // purchased quantity (with what the return already holds of that product).
    bool adicionaDaCompra(int numero, const ItemCompra& item, const QString& qtd);

private:
    void aviso(const QString& texto) const;
    void gravaTotal(int numero);
    bool autorizada(int numero) const;

    Database& db_;
    Dialogs& dialogs_;
    const Clock& clock_;
    QString nomePc_;
    // Product → quantity of the purchase read for the return being made.
    QHash<QString, Quantidade> limites_;
    int numeroDosLimites_ = 0;
};
