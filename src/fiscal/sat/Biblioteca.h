#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// The SAT maker's library, opened with dlopen and called through the standard functions.
//
// A library is opened once per path and stays loaded: the maker libraries keep the device's
// connection inside, and unloading one while a call still runs on the worker thread would crash.
// Calls are made one at a time on a worker thread and waited for up to a time limit; the reply,
// owned by the library, is copied as soon as the call returns.
namespace sat {

class Biblioteca {
public:
    // The library at `caminho`: an absolute path to a regular file that neither the group nor
    // others may write, owned by root or by this user (anyone who could replace it would run code
    // as the till). Throws BalcoraError with the reason; a standard function missing from it is
    // also an error naming the function.
    static std::shared_ptr<Biblioteca> abre(const QString& caminho);

    // The outcome of one call: `respondeu` false when the time limit passed (the call may still
    // be running on the device) or when an earlier call is still running (`ocupada`).
    struct Chamada {
        bool respondeu = false;
        bool ocupada = false;
        QByteArray resposta;
    };

    Chamada EnviarDadosVenda(int sessao, const QByteArray& ativacao, const QByteArray& dados, int limiteMs);
    Chamada CancelarUltimaVenda(int sessao, const QByteArray& ativacao, const QByteArray& chave, const QByteArray& dados,
                                int limiteMs);
    Chamada ConsultarStatusOperacional(int sessao, const QByteArray& ativacao, int limiteMs);
    Chamada ConsultarNumeroSessao(int sessao, const QByteArray& ativacao, int sessaoConsultada, int limiteMs);

    const QString& caminho() const { return caminho_; }

    struct Funcoes;
    struct Estado;
    ~Biblioteca();

private:
    Biblioteca() = default;
    QString caminho_;
    std::shared_ptr<Estado> estado_;
};

}  // namespace sat
