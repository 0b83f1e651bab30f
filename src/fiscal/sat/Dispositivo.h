#pragma once

#include "fiscal/sat/Biblioteca.h"
#include "fiscal/sat/Resposta.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class Database;

// Talking to this computer's SAT: session numbers, the time limits, and what to do when a reply
// is lost.
//
// Every call gets a six-digit session number never among this computer's last 100 (the device
// refuses a repeated one). A sale's or cancellation's session is written down as pending, with
// the sale, before the call leaves; it stays pending until its reply is known. A reply that does
// not come (time limit, a reply of the wrong shape, the program stopped) is asked for with
// ConsultarNumeroSessao: the device answers with the reply it gave, or says the session never
// reached it. A pending session of a sale is settled that way before anything else is sent for
// it, so a coupon the device issued is recorded and never issued twice.
namespace sat {

class Dispositivo {
public:
    struct Limites {
        int chamadaMs = 60000;     // a sale or a cancellation
        int consultaMs = 15000;    // the status and session queries
        int tentativas = 3;        // session queries after a lost reply
        int esperaMs = 2000;       // between them
    };
    static Limites limitesPadrao();
    static void setLimitesPadrao(const Limites& l);

    Dispositivo(Database& db, QString nomePc, std::shared_ptr<Biblioteca> biblioteca, QByteArray ativacao,
                Limites limites = limitesPadrao());

    // The layout version the device speaks ("0.08"), from ConsultarStatusOperacional. The status
    // query is slow on the devices and the version changes only with the device's software: it
    // is asked once per library and remembered, unless `renova`. Throws BalcoraError with the
    // device's answer when it cannot be had.
    QString versaoLayout(bool renova = false);
    // What was remembered is asked again next time (the device refused data of that layout).
    void esqueceVersao();

    struct Desfecho {
        enum class Tipo {
            Respondeu,     // `resposta` is the device's answer to the call
            NaoRecebida,   // the device says the session never reached it: nothing was done
            SemResposta,   // unknown: the session stays pending
        };
        Tipo tipo = Tipo::SemResposta;
        Resposta resposta;
        int sessao = 0;
    };

    // EnviarDadosVenda under `sessao`, taken with novaSessao(funcaoVenda, sale) and committed
    // before the call.
    Desfecho enviaVenda(int sessao, const QByteArray& xml);
    // CancelarUltimaVenda of the CF-e `chaveCFe` ("CFe" + key), under `sessao` taken likewise
    // with funcaoCancelamento.
    Desfecho cancela(int sessao, const QString& chaveCFe, const QByteArray& xml);
    static constexpr const char* funcaoVenda = "EnviarDadosVenda";
    static constexpr const char* funcaoCancelamento = "CancelarUltimaVenda";
    // The pending session of `funcao` ("EnviarDadosVenda" or "CancelarUltimaVenda") of sale
    // `venda` on this computer, settled: Respondeu with its reply, NaoRecebida when there was none
    // or the device never got it, SemResposta when the device still cannot tell.
    Desfecho pendente(int venda, const QString& funcao);
    // The pending session is done with (its reply was recorded).
    void resolve(int sessao);

    // A session number for `funcao`: pending with `venda` when `venda` is not 0. Joins the
    // caller's transaction when there is one.
    int novaSessao(const QString& funcao, int venda = 0);

private:
    Desfecho chama(int sessao, const QString& prefixo, const QString& sucesso,
                   const std::function<Biblioteca::Chamada()>& chamada);
    Desfecho consulta(int sessao, const QString& prefixo, const QString& sucesso);

    Database& db_;
    QString nomePc_;
    std::shared_ptr<Biblioteca> biblioteca_;
    QByteArray ativacao_;
    Limites limites_;
};

}  // namespace sat
