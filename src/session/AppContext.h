#pragma once

#include "common/Money.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// What every screen shares from the login to the end of the program: the logged-in user, this
// computer, the issuer, and the values handed from one screen to another. Owned by the main
// window and passed by reference; nothing here is persisted.
struct AppContext {
    // The logged-in user.
    QString USUARIO;            // nome_usuario
    QString NIVEL;              // nivel_acesso
    QString CARGO;              // cargo_usuario
    int COD_USUARIO = 0;        // id_usuario; the key of every per-user query
    int ID_USUARIO = 0;         // id of the user whose login was accepted
    QString PERCENTS_COMISSAO;  // percents_comissao as exact decimal text ("5.00"), empty when NULL
    // The permission flags of the logged-in user (column name -> granted), read when the main
    // window is shown.
    QHash<QString, bool> permissoes;

    QString NOME_PC;        // this computer's name
    QString CNPJ_EMITENTE;  // the issuer's CNPJ or CPF

    // The issuer's logo on the main window.
    bool mostraLogotipo = false;
    QByteArray logotipo;
    QString caminhoLogotipo;

    // The operator's cash register opening and the amounts of the operation in progress.
    QString codcontrole;
    QString CONDICAO_CAIXA;
    QString codcontrolefechacaixa;
    QString dataabertura;
    QString horaabertura;
    QString acaoabertura;  // "PARCELA CAIXA" when the instalment screen opens the register
    Money SANGRIA, SUPRIMENTO, SALDO_TOTAL, SALDO_INICIAL, DINHEIRO, CREDITO, DEBITO, CHEQUE, PIX,
        TOTAL_COM_DESCONTO, DESCONTO, TROCO;
    void zeraValoresCaixa()
    {
        SANGRIA = SUPRIMENTO = SALDO_TOTAL = SALDO_INICIAL = DINHEIRO = CREDITO = DEBITO = CHEQUE = PIX =
            TOTAL_COM_DESCONTO = DESCONTO = TROCO = Money();
    }

    // Hand-over values between screens.
    QString TIPO_IMPRESSAO;
    QString ACAO;
    // A budget being turned into a sale: TRANSVENDA is "TRANSFORMA" while the till opens for
    // budget NUMERO_ORCAMENTO.
    QString TRANSVENDA;
    int NUMERO_ORCAMENTO = 0;
    QString BUSCA_CIDADE;

    // The scale reading for the till: a weight read is under way (readings are ignored
    // otherwise); the weight of the last good reading (kilograms, three places); the status of
    // the last reading without weight (0 time-out, -1 unstable, -2 negative, -10 overweight).
    bool develerpeso = false;
    Quantidade pesobalanca;
    int statusbalanca = 0;

    int contador_login = 0;    // failed login attempts, program-wide
    bool atualizacao = false;  // a software update has just replaced the program

    bool temPermissao(const QString& flag) const { return permissoes.value(flag, false); }
};
