#pragma once

#include "common/Money.h"
#include "printing/Relatorio.h"
#include "reports/Consulta.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <optional>

class Clock;
class Database;
class Dialogs;

// "Listagem de Vendas" without its widgets: which sales are listed, their running total, what the
// selected sale shows and allows, and its printouts. A sale is "not cancelled" when its three
// cancellation flags are false.
class ListagemVendas {
public:
    enum class Opcao { Nenhuma = -1, NotasFiscais = 0, CupomFiscal = 1, TodasVendas = 2 };

    // The rows listed and the sum of their total_com_desconto, as one exact SQL sum.
    struct Lista {
        Consulta consulta;
        int linhas = 0;
        Money total_geral;
    };

    ListagemVendas(Database& db, Dialogs& dialogs);

    // The columns of the sales grid, in its order (after the key `numero`).
    static const char* camposGrade();

    // On opening: the not-cancelled sales of the last 30 days up to `hoje`.
    Lista Abertura(const QDate& hoje);
    // "P&esquisar": both dates required, "De" not after "Até", an option chosen; nothing (after
    // its message) when refused or when nothing was found.
    std::optional<Lista> PorPeriodo(const QDate& de, const QDate& ate, Opcao opcao);
    // "&Pesquisar": the not-cancelled sales whose NF-e, NFC-e or CF-e number is the whole number typed.
    std::optional<Lista> PorNumero(const QString& texto);
    // "&Mostrar todas as vendas".
    Lista Todas();
    // "Mostrar Notas e Cupons &Fiscais Cancelados".
    std::optional<Lista> Canceladas();

    // The selected sale.
    struct Venda {
        bool existe = false;
        int numero = 0;
        QString tipopedido, prazo, fiado, chave;
        int numeroNFe = 0, numeroNFCe = 0, numeroCfe = 0;
        Money dinheiro, cartao_debito, cartao_credito, cheque, outros, Pix, total_desconto, troco, acrescimo,
            valor_produtos, total_com_desconto;
        // An access key or any document number: the sale is out of reach of the deletion.
        bool temDocumentoFiscal() const { return numeroNFe != 0 || numeroNFCe != 0 || numeroCfe != 0 || !chave.isEmpty(); }
    };
    Venda LeVenda(int numero);
    struct Item {
        QString codigo_produto, descricao_produto;
        Money valor_un, valor_total;
        Quantidade qtd;
    };
    QList<Item> Itens(int numero);

    // What the buttons become when a sale is selected.
    struct Selecao {
        QString captionReimprimir;  // the reprint button's caption
        bool mostraEmail = true, mostraReimprimir = true, mostraXmlPdf = false;
        bool apagar = true;
    };
    static Selecao Seleciona(const Venda& v);
    static constexpr const char* kImprimirDanfe = "&Imprimir DANFE";
    static constexpr const char* kReimprimirNota = "Reimprimir Nota Fiscal";
    static constexpr const char* kReimprimirCupom = "Reimprimir Cupom Fiscal";

    // The stored document of the selected sale (its own row, never another sale with the same
    // number in another series or environment): the XML, empty when there is none.
    struct Documento {
        QByteArray xml;
        int numeroNFe = 0;
        bool nfce = false;  // an NFC-e (model 65), else an NF-e
    };
    Documento DocumentoDaVenda(int numero);

    // "&Reimprimir Comprovante de venda": whether the sale has rows in view_geral to print.
    bool TemComprovante(int numero);

    // "Relatório de Vendas por período" of the rows listed.
    static Impressao::Relatorio RelatorioPeriodo(Database& db, const Consulta& consulta, Money total, const QDate& hoje);

private:
    std::optional<Lista> lista(Consulta c, const char* vazia);
    Lista conta(Consulta c);

    Database& db_;
    Dialogs& dialogs_;
};
