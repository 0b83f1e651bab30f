#include "sales/Confirmacao.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Money.h"
#include "db/Database.h"
#include "finance/Caixa.h"
#include "shell/AppContext.h"

#include <QSqlQuery>

Confirmacao::Confirmacao(Database& db, AppContext& ctx, Dialogs& dialogs, Caixa& caixa, int numero)
    : db_(db), ctx_(ctx), dialogs_(dialogs), caixa_(caixa), numero_(numero)
{
}

Confirmacao::Resultado Confirmacao::Continuar(int opcao)
{
    QSqlQuery q = db_.exec("SELECT tipopedido, prazo, COALESCE(numeroNFe, 0), COALESCE(numeroNFCe, 0), "
                           "COALESCE(numeroCfe, 0) FROM tab_nfce WHERE numero = :pNumero",
                           {{":pNumero", numero_}});
    if (!q.next())
        throw BalcoraError(QString("A venda %1 não existe mais").arg(numero_));
    const QString tipopedido = q.value(0).toString();
    const QString prazo = q.value(1).toString();
    const bool temFiscal = q.value(2).toInt() != 0 || q.value(3).toInt() != 0 || q.value(4).toInt() != 0;

    // Refusals first: nothing is booked for a choice that cannot go on.
    if (opcao == Comprovante && temFiscal) {
        dialogs_.message("Opção bloqueada, para reimprimir o comprovante clica em Voltar nesta tela e também na tela "
                         "anterior e clica em Cancelar Venda, depois feche a tela de venda e vá em Vendas > Listagem de "
                         "Vendas > Pesquisa a venda e clica em Reimprimir comprovante de venda");
        return Resultado::Recusado;
    }
    if (opcao == ApenasFinalizar && temFiscal) {
        dialogs_.message("Esta venda tem uma emissão de documento fiscal, portanto não é possivel apenas finalizar ela, "
                         "clica em Voltar nesta tela e na tela anterior clique em Voltar e clica em Cancelar Venda");
        return Resultado::Recusado;
    }
    if (opcao != Comprovante && opcao != ApenasFinalizar) {
        dialogs_.message("Emissão de documento fiscal ainda não disponível neste caixa");
        return Resultado::Indisponivel;
    }

    Transaction t(db_);
    db_.exec("UPDATE tab_nfce SET total_com_desconto = COALESCE(valor_total_nota, 0) - COALESCE(total_desconto, 0) "
             "WHERE numero = :pNumero",
             {{":pNumero", numero_}});
    // A sale is counted once: the first close moves it out of the open state, and a second
    // "Continuar" in the same dialog (a fiscal document after the receipt) finds it closed.
    if (tipopedido.isEmpty() || tipopedido == QLatin1String("Orçamento"))
        lancaVenda(prazo);
    fecha("Cupom não fiscal");
    t.commit();

    if (opcao == Comprovante) {
        ACAO_BOTAO = "Comprovante de Venda";
        return Resultado::ImprimirRecibo;
    }
    ACAO_BOTAO = "Apenas Finalizar";
    dialogs_.message("Venda Finalizada");
    return Resultado::Finalizada;
}

void Confirmacao::lancaVenda(const QString& prazo)
{
    QSqlQuery q = db_.exec("SELECT dinheiro, cartao_credito, cartao_debito, cheque, Pix, troco, valor_total_nota, "
                           "total_desconto FROM tab_nfce WHERE numero = :pNumero",
                           {{":pNumero", numero_}});
    q.next();
    Caixa::Lancamento l;
    l.dinheiro = Money::fromDb(q.value(0));
    l.credito = Money::fromDb(q.value(1));
    l.debito = Money::fromDb(q.value(2));
    l.cheque = Money::fromDb(q.value(3));
    l.pix = Money::fromDb(q.value(4));
    l.troco = Money::fromDb(q.value(5));
    l.valorTotal = Money::fromDb(q.value(6));
    l.desconto = Money::fromDb(q.value(7));
    // Sales on account book their down payment with the instalments.
    if (prazo != QLatin1String("prazo")) {
        caixa_.Lanca(ctx_.codcontrole, ctx_.COD_USUARIO, l);
        ctx_.DINHEIRO = l.dinheiro;
        ctx_.CREDITO = l.credito;
        ctx_.DEBITO = l.debito;
        ctx_.CHEQUE = l.cheque;
        ctx_.PIX = l.pix;
        ctx_.SALDO_TOTAL = l.valorTotal - l.desconto;
        ctx_.codcontrolefechacaixa = ctx_.codcontrole;
    }
    db_.exec("UPDATE tab_nfce SET tipo_usuario = :pCargo, cod_usuario = :pCod, nome_usuario = :pNome WHERE numero = :pNumero",
             {{":pCargo", ctx_.CARGO},
              {":pCod", ctx_.COD_USUARIO > 0 ? QVariant(ctx_.COD_USUARIO) : QVariant()},
              {":pNome", ctx_.USUARIO},
              {":pNumero", numero_}});
    const QString valor = (l.valorTotal - l.desconto).toDb();
    GravaComissao(valor);
    RenovaComissao(valor);
}

void Confirmacao::GravaComissao(const QString& valor)
{
    // A seller without a commission row is not paid commission: nothing to update.
    db_.exec("UPDATE tab_comissao SET "
             "valor_comissao_acumulada = (COALESCE(valor_total_vendas, 0) + :pValor) / 100 * COALESCE(percents_comissao, 0), "
             "valor_total_vendas = COALESCE(valor_total_vendas, 0) + :pValor2 "
             "WHERE cod_vendedor = :pCodVendedor",
             {{":pValor", valor}, {":pValor2", valor}, {":pCodVendedor", ctx_.COD_USUARIO}});
}

void Confirmacao::RenovaComissao(const QString& valor)
{
    const Money pct = Money::fromDb(ctx_.PERCENTS_COMISSAO.isEmpty() ? QStringLiteral("0") : ctx_.PERCENTS_COMISSAO);
    if (pct.isZero())
        return;
    db_.exec("UPDATE tab_comissoes_pagas SET comissao_restante = COALESCE(comissao_restante, 0) + :pValor / 100 * :pPct "
             "WHERE id_comissao_paga = :pComissaoPaga ORDER BY numero_pagamento DESC, data_comissao_paga DESC LIMIT 1",
             {{":pValor", valor}, {":pPct", pct.toDb()}, {":pComissaoPaga", ctx_.COD_USUARIO}});
}

void Confirmacao::fecha(const QString& tipopedido)
{
    db_.exec("UPDATE tab_nfce SET tipopedido = :pTipo, Cfecancelado = 0, NFCecancelado = 0, NFecancelado = 0 "
             "WHERE numero = :pNumero",
             {{":pTipo", tipopedido}, {":pNumero", numero_}});
}
