#include "sales/Confirmacao.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Money.h"
#include "db/Database.h"
#include "finance/Caixa.h"
#include "sales/Trocas.h"
#include "session/AppContext.h"

#include <QSqlQuery>

Confirmacao::Confirmacao(Database& db, AppContext& ctx, Dialogs& dialogs, Caixa& caixa, int numero)
    : db_(db), ctx_(ctx), dialogs_(dialogs), caixa_(caixa), numero_(numero)
{
}

Confirmacao::Resultado Confirmacao::Continuar(int opcao)
{
    if (opcao != Comprovante && opcao != ApenasFinalizar && opcao != EmitirNFCe && opcao != EmitirCFe && opcao != EmitirNFe)
        throw BalcoraError("Opção de finalização desconhecida");
    // Everything is decided on the stored header, locked until the end: two tills (or two clicks)
    // confirming the same sale book it once, and only a sale whose stored payment covers it.
    enum class Recusa {
        Nenhuma,
        ComprovanteBloqueado,
        FinalizarBloqueado,
        NaoPago,
        TemNFe,
        TemCupom,
        Aguardando,
        NFeEmitida,
        NFeAguardando,
        SatAguardando,
        SemParcelas
    };
    Recusa recusa = Recusa::Nenhuma;
    Caixa::Lancamento l;
    bool lancada = false;
    {
        Transaction t(db_);
        QSqlQuery q = db_.exec("SELECT tipopedido, prazo, COALESCE(numeroNFe, 0), COALESCE(numeroNFCe, 0), "
                               "COALESCE(numeroCfe, 0), dinheiro, cartao_credito, cartao_debito, cheque, Pix, troco, "
                               "valor_total_nota, total_desconto, outros FROM tab_nfce WHERE numero = :pNumero FOR UPDATE",
                               {{":pNumero", numero_}});
        if (!q.next())
            throw BalcoraError(QString("A venda %1 não existe mais").arg(numero_));
        const QString tipopedido = q.value(0).toString();
        const QString prazo = q.value(1).toString();
        const bool temFiscal = q.value(2).toInt() != 0 || q.value(3).toInt() != 0 || q.value(4).toInt() != 0;
        const bool temNFe = q.value(2).toInt() != 0, temCupom = q.value(3).toInt() != 0 || q.value(4).toInt() != 0;
        l.dinheiro = Money::fromDb(q.value(5));
        l.credito = Money::fromDb(q.value(6));
        l.debito = Money::fromDb(q.value(7));
        l.cheque = Money::fromDb(q.value(8));
        l.pix = Money::fromDb(q.value(9));
        l.troco = Money::fromDb(q.value(10));
        l.valorTotal = Money::fromDb(q.value(11));
        l.desconto = Money::fromDb(q.value(12));
        const Money outros = Money::fromDb(q.value(13));
        const Money pago = l.dinheiro + l.credito + l.debito + l.cheque + l.pix + outros;
        const bool aberta = tipopedido.isEmpty() || tipopedido == u"Orçamento";

        // Refusals first: nothing is booked for a choice that cannot go on.
        if (opcao == Comprovante && temFiscal)
            recusa = Recusa::ComprovanteBloqueado;
        else if (opcao == ApenasFinalizar && temFiscal)
            recusa = Recusa::FinalizarBloqueado;
        else if ((opcao == EmitirNFCe || opcao == EmitirNFe) &&
                 db_.hasRow("SELECT 1 FROM tab_sat_sessao WHERE venda = :n AND pendente = 1", {{":n", numero_}}))
            recusa = Recusa::SatAguardando;  // the SAT may have issued its CF-e: settled with F4 first
        else if (opcao == EmitirNFCe && temNFe)
            recusa = Recusa::TemNFe;
        else if (opcao == EmitirNFCe && (temCupom || tipopedido == u"Contingência"))
            recusa = Recusa::TemCupom;
        else if (opcao == EmitirNFCe &&
                 db_.hasRow("SELECT 1 FROM tab_envio_fiscal WHERE venda = :n AND modelo = 65 AND situacao = 'sem_resposta'",
                            {{":n", numero_}}))
            recusa = Recusa::Aguardando;
        else if (opcao == EmitirNFe && temNFe)
            recusa = Recusa::NFeEmitida;
        else if (opcao == EmitirNFe &&
                 db_.hasRow("SELECT 1 FROM tab_envio_fiscal WHERE venda = :n AND modelo = 55 AND situacao = 'sem_resposta'",
                            {{":n", numero_}}))
            recusa = Recusa::NFeAguardando;  // a second NF-e for the sale while the first may be authorised
        else if (opcao == EmitirCFe && temNFe)
            recusa = Recusa::TemNFe;
        else if (opcao == EmitirCFe && (temCupom || tipopedido == u"Contingência"))
            recusa = Recusa::TemCupom;
        else if (opcao == EmitirCFe && db_.hasRow("SELECT 1 FROM tab_envio_fiscal WHERE venda = :n AND modelo = 65 AND "
                                                  "situacao = 'sem_resposta'",
                                                  {{":n", numero_}}))
            recusa = Recusa::Aguardando;
        else if (aberta && pago + l.desconto < l.valorTotal)
            recusa = Recusa::NaoPago;
        else if (aberta && outros.roundedCents().units() > 0 &&
                 !db_.hasRow("SELECT 1 FROM tab_parcelas_prontas WHERE numero = :n", {{":n", numero_}}))
            recusa = Recusa::SemParcelas;  // an amount on account with nothing to receive it by

        if (recusa == Recusa::Nenhuma) {
            // A sale is counted once: the first close moves it out of the open state, and a second
            // "Continuar" (another till, or a fiscal document after the receipt) finds it closed.
            const Money totalVenda = l.valorTotal - l.desconto;
            if (aberta) {
                // A sale on account books only its down payment: the rest comes in with its
                // instalments.
                if (prazo == QLatin1String("prazo") || outros.roundedCents().units() > 0) {
                    l.valorTotal = l.dinheiro - l.troco + l.credito + l.debito + l.cheque + l.pix;
                    l.desconto = Money();
                }
                lancaVenda(l, totalVenda);
                lancada = true;
            }
            // An NFC-e or NF-e is issued after the commit; until it is stored the sale is a
            // receipt that can be issued again from the list.
            fecha("Cupom não fiscal", totalVenda);
            t.commit();
        }
    }

    switch (recusa) {
    case Recusa::ComprovanteBloqueado:
        dialogs_.message("Opção bloqueada, para reimprimir o comprovante clica em Voltar nesta tela e também na tela "
                         "anterior e clica em Cancelar Venda, depois feche a tela de venda e vá em Vendas > Listagem de "
                         "Vendas > Pesquisa a venda e clica em Reimprimir comprovante de venda");
        return Resultado::Recusado;
    case Recusa::FinalizarBloqueado:
        dialogs_.message("Esta venda tem uma emissão de documento fiscal, portanto não é possivel apenas finalizar ela, "
                         "clica em Voltar nesta tela e na tela anterior clique em Voltar e clica em Cancelar Venda");
        return Resultado::Recusado;
    case Recusa::TemNFe:
        dialogs_.message("Esta venda tem uma emissão de Nota Fiscal Eletronica, não é possivel emitir um cupom fiscal "
                         "desta venda");
        return Resultado::Recusado;
    case Recusa::TemCupom:
        dialogs_.message("Já foi emitido um cupom fiscal para esta venda, não é possivel emitir novamente");
        return Resultado::Recusado;
    case Recusa::Aguardando:
        dialogs_.message("Esta venda tem uma NFC-e aguardando resposta da SEFAZ");
        return Resultado::Recusado;
    case Recusa::NFeEmitida:
        dialogs_.message("Já foi emitido uma nota fiscal para esta venda, não é possivel emitir novamente");
        return Resultado::Recusado;
    case Recusa::SatAguardando:
        dialogs_.message("Esta venda tem um CF-e aguardando resposta do SAT: escolha \"Emitir CF-e (F4)\" para consultar o "
                         "SAT antes de emitir outro documento");
        return Resultado::Recusado;
    case Recusa::NFeAguardando:
        dialogs_.message("Esta venda tem uma NF-e aguardando resposta da SEFAZ");
        return Resultado::Recusado;
    case Recusa::NaoPago:
        dialogs_.message("Pagamento não concluido, ainda há valor a ser pago");
        return Resultado::Recusado;
    case Recusa::SemParcelas:
        dialogs_.message("Esta venda a prazo ainda não tem parcelas gravadas: volte ao pagamento, clique em Continuar "
                         "e grave as parcelas");
        return Resultado::Recusado;
    case Recusa::Nenhuma:
        break;
    }

    // The context follows what was stored, once it is stored.
    if (lancada) {
        ctx_.DINHEIRO = l.dinheiro;
        ctx_.CREDITO = l.credito;
        ctx_.DEBITO = l.debito;
        ctx_.CHEQUE = l.cheque;
        ctx_.PIX = l.pix;
        ctx_.SALDO_TOTAL = l.valorTotal - l.desconto;
        ctx_.codcontrolefechacaixa = ctx_.codcontrole;
    }
    if (opcao == Comprovante) {
        ACAO_BOTAO = "Comprovante de Venda";
        return Resultado::ImprimirRecibo;
    }
    if (opcao == EmitirNFCe) {
        ACAO_BOTAO = "NFCe";
        return Resultado::EmitirNFCe;
    }
    if (opcao == EmitirNFe) {
        ACAO_BOTAO = "NFe";
        return Resultado::EmitirNFe;
    }
    if (opcao == EmitirCFe) {
        ACAO_BOTAO = "CFe";
        return Resultado::EmitirCFe;
    }
    ACAO_BOTAO = "Apenas Finalizar";
    dialogs_.message("Venda Finalizada");
    return Resultado::Finalizada;
}

QString Confirmacao::configuracaoNFeIncompleta(Database& db)
{
    const QString ambiente = db.scalar("SELECT COALESCE(MAX(TRIM(ambiente)), '') FROM tab_config_nfe").toString();
    if (!ambiente.isEmpty())
        return {};
    return "Não foi configurado o ambiente de emissão da NFe, de OK e será exibido a tela de configuração";
}

void Confirmacao::lancaVenda(const Caixa::Lancamento& l, Money totalVenda)
{
    caixa_.Lanca(ctx_.codcontrole, ctx_.COD_USUARIO, l);
    db_.exec("UPDATE tab_nfce SET tipo_usuario = :pCargo, cod_usuario = :pCod, nome_usuario = :pNome WHERE numero = :pNumero",
             {{":pCargo", ctx_.CARGO},
              {":pCod", ctx_.COD_USUARIO > 0 ? QVariant(ctx_.COD_USUARIO) : QVariant()},
              {":pNome", ctx_.USUARIO},
              {":pNumero", numero_}});
    const Money valor = totalVenda;
    GravaComissao(valor);
    RenovaComissao(valor);
}

void Confirmacao::GravaComissao(Money valor)
{
    // The seller's row is locked and the new figures computed exactly here: the server would
    // compare and multiply text parameters as floating point. A seller without a commission row
    // is not paid commission.
    QSqlQuery q = db_.exec("SELECT valor_total_vendas, percents_comissao FROM tab_comissao WHERE cod_vendedor = :pCodVendedor "
                           "FOR UPDATE",
                           {{":pCodVendedor", ctx_.COD_USUARIO}});
    if (!q.next())
        return;
    const Money total = Money::fromDb(q.value(0)) + valor;
    const Money acumulada = total.percentual(Money::fromDb(q.value(1)));
    db_.exec("UPDATE tab_comissao SET valor_comissao_acumulada = :pAcumulada, valor_total_vendas = :pTotal "
             "WHERE cod_vendedor = :pCodVendedor",
             {{":pAcumulada", acumulada.toDb(2)}, {":pTotal", total.toDb(2)}, {":pCodVendedor", ctx_.COD_USUARIO}});
}

void Confirmacao::RenovaComissao(Money valor)
{
    const Money pct = Money::fromDb(ctx_.PERCENTS_COMISSAO.isEmpty() ? QStringLiteral("0") : ctx_.PERCENTS_COMISSAO);
    if (pct.isZero())
        return;
    // This sale's share, to the cent, added as an exact decimal.
    db_.exec("UPDATE tab_comissoes_pagas SET comissao_restante = COALESCE(comissao_restante, 0) + CAST(:pParte AS DECIMAL(15,2)) "
             "WHERE id_comissao_paga = :pComissaoPaga ORDER BY numero_pagamento DESC, data_comissao_paga DESC LIMIT 1",
             {{":pParte", valor.percentual(pct).toDb(2)}, {":pComissaoPaga", ctx_.COD_USUARIO}});
}

void Confirmacao::fecha(const QString& tipopedido, Money totalComDesconto)
{
    db_.exec("UPDATE tab_nfce SET tipopedido = :pTipo, total_com_desconto = :pTotal, Cfecancelado = 0, NFCecancelado = 0, "
             "NFecancelado = 0 WHERE numero = :pNumero",
             {{":pTipo", tipopedido}, {":pTotal", totalComDesconto.toDb(2)}, {":pNumero", numero_}});
    // The exchange credit it took as its discount is used up.
    Trocas::usa(db_, numero_);
    // The budget the sale was read from is sold with it (one budget, one sale).
    db_.exec("UPDATE tab_orcamento o JOIN tab_nfce n ON n.numero_orcamento = o.numero SET o.venda = 1 WHERE n.numero = :pVenda",
             {{":pVenda", numero_}});
}
