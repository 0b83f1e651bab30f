#pragma once

#include <QVariant>

#include "common/Money.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

class Caixa;
class Clock;
class Database;
class Dialogs;
struct AppContext;

// What customers owe on their sales: a booklet of numbered instalments with due dates ("a prazo")
// or one open debt paid off in parts ("fiado"), stored in tab_parcelas_prontas.
//
// Generation goes through this computer's scratch rows (tab_parcelas, nome_pc) and is stored by
// "Gravar" in one transaction; nothing is booked into the cash register there: the down payment
// is booked by the sale's confirmation. A receipt is one transaction that changes the instalment
// only while it is still as the cashier saw it, and books exactly what was settled into the
// operator's open register.
class Parcelas {
public:
    // The NF-e carries at most this many instalments (duplicates).
    static constexpr int MaximoParcelas = 120;
    // A fiado debt has no due date; new ones are stored with this one (shown "30/12/1899").
    static QDate dataFiado() { return QDate(1899, 12, 30); }
    // The SQL condition telling a fiado debt among rows of tab_parcelas_prontas `alias`: the flag,
    // or a due date that is none (older rows).
    static QString condicaoFiado(const QString& alias);

    // `total` in `n` instalments: each gets ⌊C/n⌋ cents of the C cents and the first C mod n one
    // cent more, so they add up to the total. Empty when n is out of range or the total has fewer
    // cents than instalments.
    static QList<Money> divide(Money total, int n);

    struct Parcela {
        int id = 0;      // id_parcela; 0 for a row still being generated
        int venda = 0;   // numero
        int numero = 0;  // numero_parcela
        Money valor;     // for a fiado debt: what is still owed
        QDate vencimento;
        QString status;  // "NAO" open, "SIM" received
        QDate paga;
        QString lembrete;
        bool fiado = false;
        Money recebido;  // fiado: received so far
        Money dinheiro, debito, credito, cheque, pix, troco;  // of the last receipt
    };
    struct VendaPrazo {
        int numero = 0;
        int cliente = 0;
        QString nomeCliente;
        Money total;   // total_com_desconto
        Money outros;  // on account
        QString fiado;  // "prazo" or "fiado"
        QString quitada;
        QDate emissao;
    };

    Parcelas(Database& db, AppContext& ctx, Dialogs& dialogs, const Clock& clock, Caixa& caixa);

    // ---- Generation, for the sale the payment dialog hands over.
    std::optional<VendaPrazo> venda(int numero);
    // Whether the sale has stored instalments.
    bool temParcelas(int venda);
    // "&Gerar Parcelas": `qtdTexto` instalments of the amount on account as this computer's
    // scratch rows. False, with the message shown, when refused.
    bool GeraParcelas(int venda, const QString& qtdTexto);
    // This computer's scratch rows of the sale.
    QList<Parcela> geradas(int venda);
    // "Gra&var" of a booklet: the due dates by instalment number, then the rows stored. False,
    // with the message shown, when a date is missing or the booklet was stored meanwhile.
    bool GravaCarne(int venda, const QMap<int, QDate>& vencimentos);
    // "Gra&var" of a fiado sale: one open debt of the amount on account.
    bool GravaFiado(int venda);
    // "&Cancelar": this computer's scratch rows are deleted.
    void Cancelar();

    // ---- Lists of the receiving pages: closed sales only.
    enum class Tipo { Todas, Prazo, Fiado };
    enum class Busca { Nome, Numero };
    QList<VendaPrazo> vendasAbertas(Tipo tipo = Tipo::Todas, Busca busca = Busca::Nome, const QString& texto = {});
    QList<VendaPrazo> vendasQuitadas();
    QList<Parcela> parcelas(int venda);
    std::optional<Parcela> parcela(int id);

    // ---- Receiving.
    struct Valores {
        Money dinheiro, debito, credito, cheque, pix;
        Money semDinheiro() const { return debito + credito + cheque + pix; }
    };
    enum class Forma { Dinheiro, Debito, Credito, Cheque, Pix };
    // A typed amount for field `campo`: empty is 0; not a number or negative is refused with a
    // message naming the field.
    std::optional<Money> valorDigitado(const QString& texto, const QString& campo);
    // What is still owed ("Valor Restante", never below 0) and the change (cash beyond what the
    // other forms leave to pay).
    struct Situacao {
        Money restante, troco, quitado;  // quitado: what the receipt settles
    };
    static Situacao calcula(Money valorPagar, const Valores& v);
    // The message when a card, cheque or Pix amount is more than what is left to pay with it;
    // empty when it fits.
    static QString excede(Forma f, Money valorPagar, const Valores& v);

    enum class Resultado {
        Recebido,
        Recusado,      // a message was shown; nothing stored
        CaixaFechado,  // the operator's register is not open: nothing stored
    };
    // "Receber P&arcela": the whole instalment `id`.
    Resultado ReceberParcela(int id, const Valores& v);
    // "R&eceber Fiado": part or all of debt `id`, whose owed value was `devido` when shown.
    Resultado ReceberFiado(int id, Money devido, const Valores& v);

    // Whether the operator's latest register opening is open (and its key in the context).
    bool caixaAberto();

    // The sale's conta_quitada: "SIM" when none of its instalments is open, otherwise "NÃO".
    static void Conta_Quitada(Database& db, int venda);
    // The reminder texts: open instalments due before `hoje` (or without a date) "CONTA A RECEBER
    // ATRASADA", other open ones "CONTA A RECEBER", received ones "CONTA RECEBIDA". Only rows whose
    // text changes are written. The paid date of an open booklet instalment is cleared; a fiado
    // debt keeps the date of its last part payment.
    static void LembreteDaContaReceber(Database& db, const QDate& hoje);
    // A sale being entered is cancelled: its instalments and its scratch rows go with it (inside
    // the caller's transaction when one is open).
    static void apagaDaVenda(Database& db, int venda);

private:
    static Parcela deLinha(class QSqlQuery& q);
    // The sale's amount on account and what its instalments carry (customer, document numbers),
    // read under the header's lock: two presses, or two computers, store one plan.
    struct Cabecalho {
        Money outros;
        QVariant cliente, nfce, nfe, cfe;
    };
    Cabecalho bloqueiaVenda(int venda);
    // The text of an amount for the messages.
    Resultado recebe(int id, const Valores& v, std::optional<Money> devidoFiado);

    Database& db_;
    AppContext& ctx_;
    Dialogs& dialogs_;
    const Clock& clock_;
    Caixa& caixa_;
};
