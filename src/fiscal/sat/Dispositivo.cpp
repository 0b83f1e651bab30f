/*
 * Runs the till's exchanges with the SAT and works out what became of a call whose reply was lost.
 * novaSessao records a session number in tab_sat_sessao, which has to happen before the call;
 * enviaVenda and cancela go through chama, which falls back on consulta to ask the device about
 * that session. Later, pendente can find the recorded session and ask again, until resolve marks
 * it settled. Default limits and layout versions are shared by the whole process, each behind its
 * own mutex.
 */
#include "fiscal/sat/Dispositivo.h"

#include "common/Errors.h"
#include "db/Database.h"

#include <QRandomGenerator>
#include <QSet>
#include <QSqlQuery>
#include <QThread>

#include <map>
#include <mutex>

namespace sat {

namespace {

std::mutex limitesMutex;
// This and versoes() return a reference to shared data, so the matching mutex must stay held while
// the reference is used.
Dispositivo::Limites& limitesGlobais()
{
    static Dispositivo::Limites l;
    return l;
}

// The layout version of each library's device, once known.
std::mutex versoesMutex;
std::map<QString, QString>& versoes()
{
    static std::map<QString, QString> m;
    return m;
}

constexpr int kGuardadas = 100;
// These texts are stored in the funcao column and matched by pendente, so changing one would leave
// pending rows already written unfound.
const QString kVenda = "EnviarDadosVenda";
const QString kCancelamento = "CancelarUltimaVenda";

QString prefixoDe(const QString& funcao) { return funcao == kVenda ? "06" : "07"; }
QString sucessoDe(const QString& funcao) { return funcao == kVenda ? "06000" : "07000"; }

}  // namespace

Dispositivo::Limites Dispositivo::limitesPadrao()
{
    std::lock_guard<std::mutex> g(limitesMutex);
    return limitesGlobais();
}

void Dispositivo::setLimitesPadrao(const Limites& l)
{
    std::lock_guard<std::mutex> g(limitesMutex);
    limitesGlobais() = l;
}

Dispositivo::Dispositivo(Database& db, QString nomePc, std::shared_ptr<Biblioteca> biblioteca, QByteArray ativacao,
                         Limites limites)
    : db_(db), nomePc_(std::move(nomePc)), biblioteca_(std::move(biblioteca)), ativacao_(std::move(ativacao)),
      limites_(limites)
{
}

// With a sale number the row is recorded as pending; venda 0 marks a plain query, stored with a
// null sale and nothing to settle.
int Dispositivo::novaSessao(const QString& funcao, int venda)
{
    Transaction t(db_, Transaction::JuntaSeAberta);
    // This computer's rows, locked: two windows of one till never take the same number.
    QSqlQuery q = db_.exec("SELECT sessao FROM tab_sat_sessao WHERE nome_pc = :pc ORDER BY id DESC LIMIT 100 FOR UPDATE",
                           {{":pc", nomePc_}});
    QSet<int> recentes;
    while (q.next())
        recentes.insert(q.value(0).toInt());
    int sessao = 0;
    // The upper bound is exclusive, so numbers have six digits. At most 100 of the 900,000 are
    // excluded, so a free one is found quickly.
    do
        sessao = static_cast<int>(QRandomGenerator::system()->bounded(100000, 1000000));
    while (recentes.contains(sessao));
    // A number used long ago takes a new row (its id orders it among the recent ones).
    db_.exec("DELETE FROM tab_sat_sessao WHERE nome_pc = :pc AND sessao = :s", {{":pc", nomePc_}, {":s", sessao}});
    db_.exec("INSERT INTO tab_sat_sessao (nome_pc, sessao, funcao, venda, pendente) VALUES (:pc, :s, :f, :v, :p)",
             {{":pc", nomePc_},
              {":s", sessao},
              {":f", funcao},
              {":v", venda != 0 ? QVariant(venda) : QVariant(QMetaType(QMetaType::Int))},
              {":p", venda != 0 ? 1 : 0}});
    // Only the newest are needed to choose; pending ones are kept until settled.
    const QVariant corte = db_.scalar("SELECT id FROM tab_sat_sessao WHERE nome_pc = :pc ORDER BY id DESC LIMIT 1 OFFSET " + QString::number(kGuardadas),
                                      {{":pc", nomePc_}});
    // OFFSET 100 lands on the 101st newest row: with 130 rows, the 30 oldest go, except pending
    // ones. With 100 or fewer there is no such row and nothing is deleted.
    if (corte.isValid() && !corte.isNull())
        db_.exec("DELETE FROM tab_sat_sessao WHERE nome_pc = :pc AND pendente = 0 AND id <= :id",
                 {{":pc", nomePc_}, {":id", corte}});
    t.commit();
    return sessao;
}

// Only the flag is cleared; the row stays, so novaSessao still avoids its number while it is
// recent.
void Dispositivo::resolve(int sessao)
{
    db_.exec("UPDATE tab_sat_sessao SET pendente = 0 WHERE nome_pc = :pc AND sessao = :s", {{":pc", nomePc_}, {":s", sessao}});
}

void Dispositivo::esqueceVersao()
{
    std::lock_guard<std::mutex> g(versoesMutex);
    versoes().erase(biblioteca_->caminho());
}

QString Dispositivo::versaoLayout(bool renova)
{
    // The lock covers the lookup and, further down, the store, but not the device call between
    // them, which would hold up other threads. Two threads may therefore both ask, and the last
    // answer is kept.
    if (!renova) {
        std::lock_guard<std::mutex> g(versoesMutex);
        if (const auto it = versoes().find(biblioteca_->caminho()); it != versoes().end())
            return it->second;
    }
    const int sessao = novaSessao("ConsultarStatusOperacional");
    const auto c = biblioteca_->ConsultarStatusOperacional(sessao, ativacao_, limites_.consultaMs);
    if (!c.respondeu)
        throw BalcoraError(c.ocupada ? "O SAT está ocupado com outra operação; tente novamente."
                                     : "O SAT não respondeu à consulta de status.");
    const Resposta r = leResposta(c.resposta, sessao, "10", "10000", 20);
    if (!r.valida)
        throw BalcoraError("A resposta do SAT à consulta de status não está no formato esperado: " +
                           QString::fromUtf8(c.resposta.left(200)));
    if (r.codigo != "10000")
        throw BalcoraError("O SAT recusou a consulta de status: " + r.descricao());
    // VER_LAYOUT, written "00.07" by some makers and "0.07" by others.
    QString v = r.campo(19).trimmed();
    bool ok = false;
    const double numero = v.toDouble(&ok);
    if (!ok)
        throw BalcoraError("O SAT não informou a versão do leiaute que aceita (\"" + v + "\").");
    // Formatting the parsed number gives both spellings one form: 00.07 and 0.07 are both kept as
    // 0.07.
    const QString versao = QString::number(numero, 'f', 2);
    std::lock_guard<std::mutex> g(versoesMutex);
    versoes()[biblioteca_->caminho()] = versao;
    return versao;
}

// Each attempt asks under a new session number, and the reply may carry either the original
// number, with that call's result, or the question's own. A timeout, a busy library or any other
// answer leads to another attempt after esperaMs. Running out of attempts gives SemResposta, which
// means the outcome is unknown, not that the device refused.
Dispositivo::Desfecho Dispositivo::consulta(int sessao, const QString& prefixo, const QString& sucesso)
{
    for (int i = 0; i < limites_.tentativas; ++i) {
        if (i > 0)
            QThread::msleep(static_cast<unsigned long>(limites_.esperaMs));
        const int pergunta = novaSessao("ConsultarNumeroSessao");
        const auto c = biblioteca_->ConsultarNumeroSessao(pergunta, ativacao_, sessao, limites_.consultaMs);
        if (!c.respondeu)
            continue;
        // The reply of the session asked about, as the device gave it...
        Resposta r = leResposta(c.resposta, sessao, prefixo, sucesso, 12);
        if (r.valida)
            return {Desfecho::Tipo::Respondeu, r, sessao};
        // ...or the query's own answer.
        const Resposta q = leResposta(c.resposta, pergunta, "11");
        if (q.valida && q.codigo == "11003")
            return {Desfecho::Tipo::NaoRecebida, q, sessao};
    }
    return {Desfecho::Tipo::SemResposta, {}, sessao};
}

Dispositivo::Desfecho Dispositivo::chama(int sessao, const QString& prefixo, const QString& sucesso,
                                         const std::function<Biblioteca::Chamada()>& chamada)
{
    const auto c = chamada();
    if (c.ocupada) {
        // The call never left: the device was still inside an earlier one.
        resolve(sessao);
        Desfecho d{Desfecho::Tipo::NaoRecebida, {}, sessao};
        d.resposta.mensagem = "O SAT está ocupado com outra operação; tente novamente.";
        return d;
    }
    if (c.respondeu) {
        const Resposta r = leResposta(c.resposta, sessao, prefixo, sucesso, 12);
        if (r.valida)
            return {Desfecho::Tipo::Respondeu, r, sessao};
    }
    // A missing or unreadable reply does not prove the device did nothing. Asking about the
    // session, instead of sending again, avoids issuing the same coupon twice.
    return consulta(sessao, prefixo, sucesso);
}

Dispositivo::Desfecho Dispositivo::enviaVenda(int sessao, const QByteArray& xml)
{
    const int limite = limites_.chamadaMs;
    return chama(sessao, "06", "06000",
                 [&] { return biblioteca_->EnviarDadosVenda(sessao, ativacao_, xml, limite); });
}

Dispositivo::Desfecho Dispositivo::cancela(int sessao, const QString& chaveCFe, const QByteArray& xml)
{
    const int limite = limites_.chamadaMs;
    const QByteArray chave = chaveCFe.toLatin1();
    return chama(sessao, "07", "07000",
                 [&] { return biblioteca_->CancelarUltimaVenda(sessao, ativacao_, chave, xml, limite); });
}

Dispositivo::Desfecho Dispositivo::pendente(int venda, const QString& funcao)
{
    const QVariant s = db_.scalar("SELECT sessao FROM tab_sat_sessao WHERE nome_pc = :pc AND pendente = 1 AND venda = :v "
                                  "AND funcao = :f ORDER BY id DESC LIMIT 1",
                                  {{":pc", nomePc_}, {":v", venda}, {":f", funcao}});
    // With nothing pending there is no call to recover; session 0 lies outside the range
    // novaSessao draws from.
    if (!s.isValid() || s.isNull())
        return {Desfecho::Tipo::NaoRecebida, {}, 0};
    Desfecho d = consulta(s.toInt(), prefixoDe(funcao), sucessoDe(funcao));
    // A session the device does not hold is settled here and not asked about again. After
    // Respondeu the row stays pending until the caller uses resolve; after SemResposta it stays so
    // the question can be repeated.
    if (d.tipo == Desfecho::Tipo::NaoRecebida)
        resolve(d.sessao);
    return d;
}

}  // namespace sat
