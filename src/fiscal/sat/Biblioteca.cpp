#include "fiscal/sat/Biblioteca.h"

#include "common/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace sat {

// The standard functions the till uses (cdecl, every one returns the library's own text).
struct Biblioteca::Funcoes {
    using Envia = const char* (*)(int, const char*, const char*);
    using Cancela = const char* (*)(int, const char*, const char*, const char*);
    using ComAtivacao = const char* (*)(int, const char*);
    using Sessao = const char* (*)(int, const char*, int);
    Envia EnviarDadosVenda = nullptr;
    Cancela CancelarUltimaVenda = nullptr;
    ComAtivacao ConsultarStatusOperacional = nullptr;
    Sessao ConsultarNumeroSessao = nullptr;
};

// Shared with the worker threads, which may outlive a caller that stopped waiting.
struct Biblioteca::Estado {
    void* handle = nullptr;
    Funcoes f;
    // One call at a time on the device: `emUso` while a worker thread is inside the library.
    std::mutex m;
    std::condition_variable livre;
    bool emUso = false;
};

namespace {

std::mutex abertasMutex;
std::map<QString, std::shared_ptr<Biblioteca>>& abertas()
{
    static std::map<QString, std::shared_ptr<Biblioteca>> m;
    return m;
}

QString texto(const QString& caminho, const QString& motivo)
{
    return QString("Não foi possível carregar a biblioteca do SAT %1: %2").arg(QDir::toNativeSeparators(caminho), motivo);
}

// Runs `chamada` on a worker thread holding the device's lock; the reply is copied there, before
// the lock is let go (the next call may overwrite the library's buffer).
Biblioteca::Chamada executa(const std::shared_ptr<Biblioteca::Estado>& estado, std::function<const char*()> chamada,
                            int limiteMs)
{
    struct Resultado {
        std::mutex m;
        std::condition_variable cv;
        bool pronto = false;
        QByteArray resposta;
    };
    const auto limite = std::chrono::milliseconds(std::max(1, limiteMs));
    const auto fim = std::chrono::steady_clock::now() + limite;
    // An earlier call that outlived its wait still has the device: this one waits for it within
    // its own limit.
    {
        std::unique_lock<std::mutex> g(estado->m);
        if (!estado->livre.wait_until(g, fim, [&] { return !estado->emUso; })) {
            Biblioteca::Chamada c;
            c.ocupada = true;
            return c;
        }
        estado->emUso = true;
    }
    auto resultado = std::make_shared<Resultado>();
    std::thread([estado, resultado, chamada = std::move(chamada)] {
        const char* r = chamada();
        QByteArray copia = r ? QByteArray(r) : QByteArray();
        {
            std::lock_guard<std::mutex> g(estado->m);
            estado->emUso = false;
        }
        estado->livre.notify_all();
        std::lock_guard<std::mutex> g(resultado->m);
        resultado->resposta = std::move(copia);
        resultado->pronto = true;
        resultado->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> g(resultado->m);
    Biblioteca::Chamada c;
    c.respondeu = resultado->cv.wait_until(g, fim, [&] { return resultado->pronto; });
    if (c.respondeu)
        c.resposta = resultado->resposta;
    return c;
}

template <typename F>
void resolve(void* handle, const QString& caminho, const char* nome, F& destino)
{
    dlerror();
    void* s = dlsym(handle, nome);
    if (!s)
        throw BalcoraError(texto(caminho, QString("a função %1 não existe nela.").arg(nome)));
    destino = reinterpret_cast<F>(s);
}

}  // namespace

Biblioteca::~Biblioteca() = default;

std::shared_ptr<Biblioteca> Biblioteca::abre(const QString& caminho)
{
    if (caminho.trimmed().isEmpty())
        throw BalcoraError("Não foi informada a biblioteca do SAT (DLL DO FABRICANTE).");
    if (!QDir::isAbsolutePath(caminho))
        throw BalcoraError(texto(caminho, "o caminho deve ser completo, a partir de /."));
    std::lock_guard<std::mutex> g(abertasMutex);
    const QString real = QFileInfo(caminho).canonicalFilePath();
    if (real.isEmpty())
        throw BalcoraError(texto(caminho, "o arquivo não existe."));
    if (auto it = abertas().find(real); it != abertas().end())
        return it->second;

    struct stat st {};
    const QByteArray nativo = QFile::encodeName(real);
    if (::stat(nativo.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        throw BalcoraError(texto(caminho, "não é um arquivo."));
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        throw BalcoraError(texto(caminho, "outros usuários podem alterar o arquivo; "
                                          "ele deve ser gravável apenas pelo dono (chmod go-w)."));
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        throw BalcoraError(texto(caminho, "o arquivo deve pertencer ao root ou a este usuário."));
    // The folder too: whoever may write it may put another file in its place.
    struct stat pasta {};
    const QByteArray nativoPasta = QFile::encodeName(QFileInfo(real).absolutePath());
    if (::stat(nativoPasta.constData(), &pasta) != 0 ||
        ((pasta.st_mode & S_IWOTH) && !(pasta.st_mode & S_ISVTX)) || (pasta.st_mode & S_IWGRP && pasta.st_uid != 0 &&
                                                                      pasta.st_uid != ::geteuid()))
        throw BalcoraError(texto(caminho, "a pasta do arquivo pode ser alterada por outros usuários."));

    dlerror();
    void* h = dlopen(nativo.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        throw BalcoraError(texto(caminho, e ? QString::fromLocal8Bit(e) : QString("erro desconhecido.")));
    }
    auto estado = std::make_shared<Estado>();
    estado->handle = h;
    try {
        resolve(h, caminho, "EnviarDadosVenda", estado->f.EnviarDadosVenda);
        resolve(h, caminho, "CancelarUltimaVenda", estado->f.CancelarUltimaVenda);
        resolve(h, caminho, "ConsultarStatusOperacional", estado->f.ConsultarStatusOperacional);
        resolve(h, caminho, "ConsultarNumeroSessao", estado->f.ConsultarNumeroSessao);
    } catch (...) {
        dlclose(h);
        throw;
    }
    std::shared_ptr<Biblioteca> b(new Biblioteca);
    b->caminho_ = real;
    b->estado_ = std::move(estado);
    abertas()[real] = b;
    return b;
}

Biblioteca::Chamada Biblioteca::EnviarDadosVenda(int sessao, const QByteArray& ativacao, const QByteArray& dados,
                                                 int limiteMs)
{
    auto f = estado_->f.EnviarDadosVenda;
    return executa(estado_, [f, sessao, ativacao, dados] { return f(sessao, ativacao.constData(), dados.constData()); },
                   limiteMs);
}

Biblioteca::Chamada Biblioteca::CancelarUltimaVenda(int sessao, const QByteArray& ativacao, const QByteArray& chave,
                                                    const QByteArray& dados, int limiteMs)
{
    auto f = estado_->f.CancelarUltimaVenda;
    return executa(
        estado_,
        [f, sessao, ativacao, chave, dados] { return f(sessao, ativacao.constData(), chave.constData(), dados.constData()); },
        limiteMs);
}

Biblioteca::Chamada Biblioteca::ConsultarStatusOperacional(int sessao, const QByteArray& ativacao, int limiteMs)
{
    auto f = estado_->f.ConsultarStatusOperacional;
    return executa(estado_, [f, sessao, ativacao] { return f(sessao, ativacao.constData()); }, limiteMs);
}

Biblioteca::Chamada Biblioteca::ConsultarNumeroSessao(int sessao, const QByteArray& ativacao, int sessaoConsultada,
                                                      int limiteMs)
{
    auto f = estado_->f.ConsultarNumeroSessao;
    return executa(estado_, [f, sessao, ativacao, sessaoConsultada] { return f(sessao, ativacao.constData(), sessaoConsultada); },
                   limiteMs);
}

}  // namespace sat
