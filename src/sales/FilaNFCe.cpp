#include "sales/FilaNFCe.h"

#include "common/Clock.h"
#include "common/Errors.h"
#include "db/Database.h"
#include "fiscal/config/Configuracao.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/Eventos.h"
#include "fiscal/nfe/Xml.h"
#include "fiscal/sefaz/Sefaz.h"

#include <QSqlQuery>
#include <QTimeZone>
#include <algorithm>

namespace FilaNFCe {

namespace {

// How long a claimed row stays this computer's: far longer than a send and a query take.
constexpr int kLeaseSegundos = 120;
// The authority takes a cancellation by substitution up to 168 hours after the authorisation.
constexpr qint64 kPrazoSubstituicao = 168 * 3600;
constexpr const char* kJustificativaSubstituicao =
    "NFC-e sem resposta da SEFAZ; a venda foi acobertada pela NFC-e emitida em contingencia";

// At whole seconds, as a DATETIME column keeps it (the claimed rows are found again by it).
QDateTime segundos(const QDateTime& d)
{
    return QDateTime(d.date(), QTime(d.time().hour(), d.time().minute(), d.time().second()), d.timeZone());
}

struct Linha {
    qint64 id = 0;
    int numero = 0, tpAmb = 2, venda = 0, tpEmis = 1, tentativas = 0, modelo = 65;
    QString chave, situacao;
    QByteArray xml;
};

class Passo {
public:
    Passo(Database& db, const Clock& clock, const QString& nomePc, const certificados::Certificado& certificado,
          const sefaz::Ajustes& ajustes)
        : db_(db), clock_(clock), nomePc_(nomePc), certificado_(certificado), ajustes_(ajustes), cliente_(&certificado, ajustes),
          cfg_(fiscal::le(db, fiscal::Modelo::NFCe)), cfgNFe_(fiscal::le(db, fiscal::Modelo::NFe))
    {
    }

    Resumo executa(const std::atomic_bool* parar)
    {
        for (const Linha& l : reivindica()) {
            if (parar && *parar)
                break;
            try {
                trata(l);
            } catch (const DbError&) {
                throw;
            } catch (const BalcoraError& e) {
                adia(l, e.text());
            }
        }
        return resumo_;
    }

private:
    QString url(const sefaz::Servico& s, int tpAmb, int modelo = 65) const
    {
        return sefaz::endereco(modelo, cfg_.uf, tpAmb, s, ajustes_);
    }

    // Rows due and free (or whose lease ran out), taken for this computer in one statement.
    QList<Linha> reivindica()
    {
        const QDateTime agora = segundos(clock_.now());
        const QDateTime ate = agora.addSecs(kLeaseSegundos);
        // A till that stopped between taking a number and signing leaves a gap; one that stopped
        // after storing the signed document may have sent it: the query decides, as for a lost
        // answer. Both only once the till has surely given up on them.
        // The same for an NF-e: a request that may have left is settled by the query.
        db_.exec("UPDATE tab_envio_fiscal SET situacao = 'rejeitado', xMotivo = 'Número reservado e não usado' "
                 "WHERE situacao = 'reservado' AND atualizado < NOW() - INTERVAL 10 MINUTE");
        db_.exec("UPDATE tab_envio_fiscal SET situacao = 'sem_resposta' WHERE situacao = 'nao_enviado' "
                 "AND atualizado < NOW() - INTERVAL 2 MINUTE");
        db_.exec("UPDATE tab_envio_fiscal SET lease_computador = :pc, lease_ate = :ate WHERE ((modelo = 65 "
                 "AND situacao IN ('contingencia', 'sem_resposta', 'a_substituir')) OR (modelo = 55 AND situacao = 'sem_resposta')) "
                 "AND (lease_ate IS NULL OR lease_ate < :agora) "
                 "AND (proxima_tentativa IS NULL OR proxima_tentativa <= :agora2) ORDER BY id LIMIT 50",
                 {{":pc", nomePc_}, {":ate", ate}, {":agora", agora}, {":agora2", agora}});
        QList<Linha> r;
        QSqlQuery q = db_.exec("SELECT id, numero, tpAmb, COALESCE(venda, 0), tpEmis, tentativas, chave, situacao, xml, modelo "
                               "FROM tab_envio_fiscal WHERE lease_computador = :pc AND lease_ate = :ate ORDER BY id",
                               {{":pc", nomePc_}, {":ate", ate}});
        while (q.next())
            r.append({q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt(), q.value(4).toInt(),
                      q.value(5).toInt(), q.value(9).toInt(), q.value(6).toString(), q.value(7).toString(),
                      q.value(8).toByteArray()});
        return r;
    }

    void trata(const Linha& l)
    {
        if (l.modelo == 55)
            return consultaNFe(l);
        if (l.situacao == QLatin1String("a_substituir"))
            return substitui(l);
        if (l.situacao == QLatin1String("contingencia")) {
            const sefaz::Resposta r = cliente_.autoriza(url(sefaz::Autorizacao, l.tpAmb), l.xml, l.numero, true);
            if (r.respondido() && r.protocolo.autorizado())
                return autoriza(l, r.protocolo);
            const bool duplicada = r.protocolo.cStat == "204" || r.cStat == "204";
            const bool paralisado = r.respondido() && (r.cStat == "108" || r.cStat == "109");
            if (r.respondido() && !duplicada && !paralisado)
                return retem(l, r.protocolo.cStat.isEmpty() ? r.cStat : r.protocolo.cStat,
                             r.protocolo.cStat.isEmpty() ? r.xMotivo : r.protocolo.xMotivo);
            if (paralisado)
                return adia(l, r.mensagem());
        }
        // Without an answer, or a duplicate: what the authority holds decides before any re-send.
        const sefaz::Resposta c = cliente_.consulta(url(sefaz::ConsultaProtocolo, l.tpAmb), l.chave, l.tpAmb);
        if (c.respondido() && c.protocolo.autorizado())
            return autoriza(l, c.protocolo);
        if (c.respondido() && c.cStat == "217" && l.situacao == QLatin1String("sem_resposta"))
            return lacuna(l, c.cStat, c.xMotivo);
        adia(l, c.mensagem());
    }

    void autoriza(const Linha& l, const sefaz::Protocolo& p)
    {
        const QByteArray proc = sefaz::juntaProtocolo(l.xml, p.xml);
        bool substituir = false;
        {
            Transaction t(db_);
            QSqlQuery v = db_.exec("SELECT COALESCE(arquivo_trasmitido, ''), COALESCE(numeroNFCe, 0) FROM tab_nfce "
                                   "WHERE numero = :n FOR UPDATE",
                                   {{":n", l.venda}});
            const bool temVenda = v.next();
            const QString chaveDaVenda = temVenda ? v.value(0).toString() : QString();
            const int numeroDaVenda = temVenda ? v.value(1).toInt() : 0;
            // The sale's own document, or a sale that has none: the document goes to the sale.
            if (temVenda && (chaveDaVenda == l.chave || numeroDaVenda == 0)) {
                db_.exec("UPDATE tab_nfce SET `XML` = :x, numeroNFCe = :num, arquivo_trasmitido = :c, "
                         "tipopedido = 'Cupom Fiscal', NFCecancelado = 0, nao_emitida = NULL WHERE numero = :n",
                         {{":x", proc}, {":num", l.numero}, {":c", l.chave}, {":n", l.venda}});
            } else {
                // Another NFC-e (issued offline) covers the sale: this one is cancelled by
                // substitution once that one is authorised.
                substituir = true;
            }
            db_.exec("UPDATE tab_envio_fiscal SET situacao = :s, cStat = :c, xMotivo = :m, xml = :x, lease_ate = NULL, "
                     "proxima_tentativa = NULL, tentativas = tentativas + 1 WHERE id = :id",
                     {{":s", substituir ? "a_substituir" : "autorizado"},
                      {":c", p.cStat},
                      {":m", p.xMotivo.left(255)},
                      {":x", proc},
                      {":id", l.id}});
            t.commit();
        }
        ++resumo_.autorizadas;
        try {
            fiscal::salvaArquivo(cfg_, fiscal::Arquivo::Documento, l.chave, p.dhRecbto.isValid() ? p.dhRecbto.date() : clock_.now().date(),
                                 proc);
        } catch (const FileError&) {
            // The document is in the database; the file is written again by the accountant's export.
        }
    }

    // An NF-e sent without an answer: the authority's record decides. Authorised (or denied): the
    // document is stored as the issue would have stored it; not at the authority: a gap, the sale
    // back to a receipt to be issued again.
    void consultaNFe(const Linha& l)
    {
        const sefaz::Resposta c = cliente_.consulta(url(sefaz::ConsultaProtocolo, l.tpAmb, 55), l.chave, l.tpAmb);
        const QString cStat = c.protocolo.cStat;
        const bool denegada = c.protocolo.denegado();
        if (c.respondido() && (c.protocolo.autorizado() || denegada)) {
            const QByteArray proc = sefaz::juntaProtocolo(l.xml, c.protocolo.xml);
            try {
                fiscal::salvaArquivo(cfgNFe_, fiscal::Arquivo::Documento, l.chave,
                                     c.protocolo.dhRecbto.isValid() ? c.protocolo.dhRecbto.date() : clock_.now().date(), proc);
            } catch (const FileError&) {
                // The document is in the database; the accountant's export writes it again.
            }
            Transaction t(db_);
            // A return goes back to "Não emitida" or becomes "Devolucao"; an entry note (no sale
            // row) is found by its key.
            if (denegada) {
                db_.exec("UPDATE tab_nfce SET tipopedido = IF(natureza_operacao = 'Devolução', 'Não emitida', 'Cupom não fiscal'), "
                         "arquivo_trasmitido = NULL WHERE numero = :n AND arquivo_trasmitido = :c",
                         {{":n", l.venda}, {":c", l.chave}});
            } else {
                db_.exec("UPDATE tab_nfce SET numeroNFe = :num, NFecancelado = 0, `XML` = :x, arquivo_trasmitido = :c, "
                         "tipopedido = IF(natureza_operacao = 'Devolução', 'Devolucao', 'NFe') WHERE numero = :n "
                         "AND COALESCE(numeroNFe, 0) = 0",
                         {{":num", l.numero}, {":x", proc}, {":c", l.chave}, {":n", l.venda}});
                db_.exec("UPDATE tab_nota_entrada SET numeroNFe = :num, NFecancelado = 0, `XML` = :x, tipopedido = 'Entrada' "
                         "WHERE arquivo_trasmitido = :c AND COALESCE(numeroNFe, 0) = 0",
                         {{":num", l.numero}, {":x", proc}, {":c", l.chave}});
            }
            db_.exec("UPDATE tab_envio_fiscal SET situacao = :s, cStat = :c, xMotivo = :m, xml = :x, lease_ate = NULL, "
                     "proxima_tentativa = NULL, tentativas = tentativas + 1 WHERE id = :id",
                     {{":s", denegada ? "denegado" : "autorizado"},
                      {":c", cStat},
                      {":m", c.protocolo.xMotivo.left(255)},
                      {":x", proc},
                      {":id", l.id}});
            t.commit();
            ++resumo_.autorizadas;
            return;
        }
        if (c.respondido() && c.cStat == QLatin1String("217")) {
            Transaction t(db_);
            db_.exec("UPDATE tab_envio_fiscal SET situacao = 'rejeitado', cStat = :c, xMotivo = :m, lease_ate = NULL, "
                     "tentativas = tentativas + 1 WHERE id = :id",
                     {{":c", c.cStat}, {":m", c.xMotivo.left(255)}, {":id", l.id}});
            db_.exec("UPDATE tab_nfce SET tipopedido = IF(natureza_operacao = 'Devolução', 'Não emitida', 'Cupom não fiscal'), "
                     "arquivo_trasmitido = NULL WHERE numero = :n AND arquivo_trasmitido = :c AND COALESCE(numeroNFe, 0) = 0",
                     {{":n", l.venda}, {":c", l.chave}});
            t.commit();
            ++resumo_.lacunas;
            return;
        }
        adia(l, c.mensagem());
    }

    // An NFC-e authorised after its answer was lost, while the sale went out with an offline one:
    // once the offline one is authorised, this one is cancelled by substitution (110112)
    // referring to it. When the sale no longer holds another document, this one is the sale's.
    void substitui(const Linha& l)
    {
        QSqlQuery v = db_.exec("SELECT COALESCE(n.arquivo_trasmitido, ''), COALESCE(n.numeroNFCe, 0), COALESCE(e.situacao, '') "
                               "FROM tab_nfce n LEFT JOIN tab_envio_fiscal e ON e.modelo = 65 AND e.chave = n.arquivo_trasmitido "
                               "WHERE n.numero = :n",
                               {{":n", l.venda}});
        const bool temVenda = v.next();
        const QString outra = temVenda ? v.value(0).toString() : QString();
        const QString situacaoOutra = temVenda ? v.value(2).toString() : QString();
        if (!temVenda || outra.isEmpty() || outra == l.chave || v.value(1).toInt() == 0)
            return anexa(l);
        if (situacaoOutra != QLatin1String("autorizado"))
            return adia(l, QString("Aguardando a autorização da NFC-e em contingência (%1)").arg(outra));

        nfe::Xml::Doc proc = nfe::Xml::le(l.xml);
        xmlNode* prot = nfe::Xml::busca(xmlDocGetRootElement(proc.get()), "infProt");
        const QString nProt = nfe::Xml::valor(prot, "nProt");
        const QDateTime autorizada = QDateTime::fromString(nfe::Xml::valor(prot, "dhRecbto"), Qt::ISODate);
        if (nProt.isEmpty())
            return retem(l, {}, "Documento sem protocolo de autorização: não pode ser cancelado por substituição");
        if (autorizada.isValid() && autorizada.secsTo(clock_.now()) > kPrazoSubstituicao)
            return retem(l, {}, QString("Prazo de 168 h do cancelamento por substituição vencido; a venda está acobertada pela "
                                        "NFC-e %1 e esta deve ser cancelada junto à SEFAZ")
                                    .arg(outra));

        nfe::Eventos::Evento e;
        e.cOrgao = l.chave.left(2).toInt();
        e.tpAmb = l.tpAmb;
        e.CNPJ = l.chave.mid(6, 14);
        e.chNFe = l.chave;
        e.dhEvento = clock_.now();
        e.nSeqEvento = 1;
        const nfe::Assinador assinador(certificado_);
        nfe::Xml::Doc ev = nfe::Eventos::cancelamentoSubstituicao(e, nProt, kJustificativaSubstituicao, outra,
                                                                  QStringLiteral("Balcora " BALCORA_VERSION), assinador);
        const QByteArray evento = nfe::Xml::texto(ev.get());
        const sefaz::Resposta r = cliente_.evento(url(sefaz::RecepcaoEvento, l.tpAmb), evento, l.id);
        if (r.respondido() && sefaz::eventoAceito(r.protocolo.cStat)) {
            nfe::Xml::Doc resposta = nfe::Xml::le(r.xml);
            return substituido(l, nfe::Xml::texto(nfe::Eventos::procEvento(ev.get(), resposta.get()).get()), r.protocolo);
        }
        // Registered before with the answer lost (573), or no answer: the query says.
        if (!r.respondido() || r.protocolo.cStat == QLatin1String("573")) {
            const sefaz::Resposta c = cliente_.consulta(url(sefaz::ConsultaProtocolo, l.tpAmb), l.chave, l.tpAmb);
            if (c.respondido())
                if (const auto registrado = sefaz::eventoRegistrado(c.xml, "110112", 1))
                    return substituido(l, *registrado, c.protocolo);
            return adia(l, r.respondido() ? c.mensagem() : r.mensagem());
        }
        if (r.respondido() && r.protocolo.cStat.isEmpty() && (r.cStat == "108" || r.cStat == "109"))
            return adia(l, r.mensagem());
        retem(l, r.protocolo.cStat.isEmpty() ? r.cStat : r.protocolo.cStat,
              "Cancelamento por substituição recusado: " + (r.protocolo.cStat.isEmpty() ? r.mensagem() : r.protocolo.xMotivo));
    }

    void substituido(const Linha& l, const QByteArray& proc, const sefaz::Protocolo& p)
    {
        db_.exec("UPDATE tab_envio_fiscal SET situacao = 'substituido', evento_xml = :e, cStat = :c, xMotivo = :m, "
                 "lease_ate = NULL, proxima_tentativa = NULL, tentativas = tentativas + 1 WHERE id = :id",
                 {{":e", proc}, {":c", p.cStat}, {":m", p.xMotivo.left(255)}, {":id", l.id}});
        ++resumo_.substituidas;
        try {
            fiscal::salvaArquivo(cfg_, fiscal::Arquivo::Evento, "110112" + l.chave + "01", clock_.now().date(), proc);
        } catch (const FileError&) {
            // The event is in the ledger.
        }
    }

    // The authorised document becomes the sale's (the offline one it waited for ended without one).
    void anexa(const Linha& l)
    {
        Transaction t(db_);
        db_.exec("UPDATE tab_nfce SET `XML` = :x, numeroNFCe = :num, arquivo_trasmitido = :c, "
                 "tipopedido = 'Cupom Fiscal', NFCecancelado = 0, nao_emitida = NULL WHERE numero = :n",
                 {{":x", l.xml}, {":num", l.numero}, {":c", l.chave}, {":n", l.venda}});
        db_.exec("UPDATE tab_envio_fiscal SET situacao = 'autorizado', lease_ate = NULL, proxima_tentativa = NULL WHERE id = :id",
                 {{":id", l.id}});
        t.commit();
    }

    // Refused: held for the operator with the authority's reason.
    void retem(const Linha& l, const QString& cStat, const QString& xMotivo)
    {
        db_.exec("UPDATE tab_envio_fiscal SET situacao = 'retido', cStat = :c, xMotivo = :m, lease_ate = NULL, "
                 "tentativas = tentativas + 1 WHERE id = :id",
                 {{":c", cStat}, {":m", xMotivo.left(255)}, {":id", l.id}});
        ++resumo_.retidas;
    }

    // Never reached the authority: the number is a gap to disable. A sale still waiting on it
    // (no other NFC-e) becomes a receipt "Nao emitida", to be issued again from the list.
    void lacuna(const Linha& l, const QString& cStat, const QString& xMotivo)
    {
        Transaction t(db_);
        db_.exec("UPDATE tab_envio_fiscal SET situacao = 'rejeitado', cStat = :c, xMotivo = :m, lease_ate = NULL, "
                 "tentativas = tentativas + 1 WHERE id = :id",
                 {{":c", cStat}, {":m", xMotivo.left(255)}, {":id", l.id}});
        db_.exec("UPDATE tab_nfce SET tipopedido = 'Cupom não fiscal', nao_emitida = 'Nao emitida', arquivo_trasmitido = NULL "
                 "WHERE numero = :n AND arquivo_trasmitido = :c AND numeroNFCe IS NULL",
                 {{":n", l.venda}, {":c", l.chave}});
        t.commit();
        ++resumo_.lacunas;
    }

    // Tried again later, waiting longer each time (30 s doubling, at most 10 min).
    void adia(const Linha& l, const QString& motivo)
    {
        const int espera = std::min(600, 30 << std::min(l.tentativas, 5));
        db_.exec("UPDATE tab_envio_fiscal SET lease_ate = NULL, proxima_tentativa = :p, xMotivo = :m, "
                 "tentativas = tentativas + 1 WHERE id = :id",
                 {{":p", clock_.now().addSecs(espera)}, {":m", motivo.left(255)}, {":id", l.id}});
        ++resumo_.aguardando;
    }

    Database& db_;
    const Clock& clock_;
    QString nomePc_;
    const certificados::Certificado& certificado_;
    const sefaz::Ajustes& ajustes_;
    sefaz::Cliente cliente_;
    fiscal::Configuracao cfg_;
    fiscal::Configuracao cfgNFe_;
    Resumo resumo_;
};

}  // namespace

Resumo passo(Database& db, const Clock& clock, const QString& nomePc, const certificados::Certificado& certificado,
             const sefaz::Ajustes& ajustes, const std::atomic_bool* parar)
{
    return Passo(db, clock, nomePc, certificado, ajustes).executa(parar);
}

int pendentes(Database& db)
{
    return db.scalar("SELECT COUNT(*) FROM tab_envio_fiscal WHERE modelo = 65 "
                     "AND situacao IN ('contingencia', 'sem_resposta', 'retido')")
        .toInt();
}

QList<Pendente> lista(Database& db)
{
    QList<Pendente> r;
    QSqlQuery q = db.exec("SELECT id, numero, serie, tpEmis, COALESCE(venda, 0), tentativas, situacao, COALESCE(chave, ''), "
                          "COALESCE(cStat, ''), COALESCE(xMotivo, ''), criado, proxima_tentativa FROM tab_envio_fiscal "
                          "WHERE modelo = 65 AND situacao IN ('contingencia', 'sem_resposta', 'retido', 'a_substituir') "
                          "ORDER BY id");
    while (q.next()) {
        Pendente p;
        p.id = q.value(0).toLongLong();
        p.numero = q.value(1).toInt();
        p.serie = q.value(2).toInt();
        p.tpEmis = q.value(3).toInt();
        p.venda = q.value(4).toInt();
        p.tentativas = q.value(5).toInt();
        p.situacao = q.value(6).toString();
        p.chave = q.value(7).toString();
        p.cStat = q.value(8).toString();
        p.xMotivo = q.value(9).toString();
        p.criado = q.value(10).toDateTime();
        p.proximaTentativa = q.value(11).toDateTime();
        r << p;
    }
    return r;
}

QString descreve(const QString& situacao)
{
    if (situacao == QLatin1String("contingencia"))
        return QStringLiteral("Em contingência, aguardando envio");
    if (situacao == QLatin1String("sem_resposta"))
        return QStringLiteral("Enviada sem resposta, aguardando consulta");
    if (situacao == QLatin1String("retido"))
        return QStringLiteral("Recusada pela SEFAZ, corrigir e reenviar");
    if (situacao == QLatin1String("a_substituir"))
        return QStringLiteral("Autorizada em duplicidade, aguardando cancelamento por substituição");
    return situacao;
}

QStringList prazosVencendo(Database& db, const Clock& clock, int horas)
{
    const fiscal::Configuracao cfg = fiscal::le(db, fiscal::Modelo::NFCe);
    const auto regra = sefaz::regraNfce(cfg.uf);
    const int prazo = regra ? regra->prazoHoras : 24;
    const QDateTime agora = clock.now();
    QStringList r;
    QSqlQuery q = db.exec("SELECT numero, serie, criado FROM tab_envio_fiscal WHERE modelo = 65 "
                          "AND situacao IN ('contingencia', 'retido') AND tpEmis = 9 ORDER BY criado");
    while (q.next()) {
        const qint64 resta = agora.secsTo(q.value(2).toDateTime().addSecs(qint64(prazo) * 3600));
        if (resta < qint64(horas) * 3600)
            r << (resta > 0 ? QString("NFC-e %1 (série %2): restam %3 h para transmitir")
                                  .arg(q.value(0).toInt())
                                  .arg(q.value(1).toInt())
                                  .arg((resta + 3599) / 3600)
                            : QString("NFC-e %1 (série %2): prazo de transmissão vencido")
                                  .arg(q.value(0).toInt())
                                  .arg(q.value(1).toInt()));
    }
    return r;
}

}  // namespace FilaNFCe
