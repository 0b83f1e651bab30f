#pragma once

#include "common/Money.h"
#include "printing/Relatorio.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

class Clock;
class Database;
class Dialogs;

// The sellers' commission and its payments: tab_comissao (what each seller sold and the commission
// accumulated) and tab_comissoes_pagas (one row per payment, numbered in one sequence for all
// sellers). A payment is one transaction that locks the seller's row and the numbering, so two
// computers never overpay a seller or share a payment number.
class Comissoes {
public:
    struct Vendedor {
        int codigo = 0;
        QString nome;
        Money totalVendas, percentual, acumulada;
    };
    struct Pagamento {
        int numero = 0;
        int vendedor = 0;
        QString nomeVendedor;
        Money valor, restante;
        QDate data;
    };
    struct Totais {
        Money pago, restante;
    };

    Comissoes(Database& db, Dialogs& dialogs, const Clock& clock);

    // The commission accumulated on `totalVendas` at `percentual` %, to the cent (half away from
    // zero), as the sale's confirmation and a sale's deletion compute it.
    static Money acumulada(Money totalVendas, Money percentual);

    // Every seller, or those whose name contains `texto`.
    QList<Vendedor> vendedores(const QString& texto = {});
    QList<Pagamento> pagamentos(int vendedor);
    // "Total Pago" and "Valor Restante" of the seller; the rows without a seller or a date are
    // cleared away first.
    Totais totais(int vendedor);

    // "&Pagar": `texto` paid to `vendedor` today. Refused with a message (nothing stored) when the
    // text is not an amount above zero, when nothing is owed, or when it is more than is owed.
    // The payment's number when stored.
    std::optional<int> Pagar(int vendedor, const QString& texto);

    // The payment receipt ("Comprovante de pagamento de comissão") and the list of a seller's
    // payments, all or within a period. Throw BalcoraError when there is nothing to print.
    Impressao::Relatorio Comprovante(int vendedor, int numeroPagamento);
    Impressao::Relatorio RelatorioPagamentos(int vendedor, std::optional<std::pair<QDate, QDate>> periodo = std::nullopt);

private:
    Database& db_;
    Dialogs& dialogs_;
    const Clock& clock_;
};
