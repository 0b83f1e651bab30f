#pragma once

#include "common/Money.h"
#include "printing/Relatorio.h"
#include "reports/ListagemVendas.h"

#include <QDate>
#include <QStringList>
#include <optional>

class Database;
class Dialogs;

// "Relatório de Vendas": the not-cancelled sales of a period, of one seller or of all, with
// their total and the period's split by payment method.
class RelatorioVendas {
public:
    RelatorioVendas(Database& db, Dialogs& dialogs);

    // The list "Usuário": every user's name.
    QStringList Usuarios();

    // "Continuar": both dates, "Data Inicial" not after "Data Final"; `usuario` empty lists every
    // seller. Nothing (after its message) when refused or when no sale was found.
    std::optional<ListagemVendas::Lista> Continuar(const QDate& ini, const QDate& fin, const QString& usuario);
    // "Valor total das vendas R$ 1.234,56"
    static QString textoTotal(Money total);

    // "Formas de pagamentos": over every seller's not-cancelled sales of the period; money is
    // what was paid in cash less the change given.
    struct Formas {
        Money dinheiro, cartao_debito, cartao_credito, cheque, Pix, prazo;
    };
    Formas FormasPagamento(const QDate& ini, const QDate& fin);
    static Impressao::Relatorio RelatorioFormas(const Formas& f, const QDate& ini, const QDate& fin);

private:
    Database& db_;
    Dialogs& dialogs_;
};
