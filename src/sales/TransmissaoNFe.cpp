/*
 * Takes an electronic invoice from a reserved number to a stored outcome. The number goes into the
 * document, which is signed and stored, then sent; a lost answer leads to a query by key, and the
 * final answer picks one of three endings: processed with a protocol, still unknown, or number not
 * used. The ledger row from the reservation ties these stages together, and the caller's steps
 * keep its own records in line with that row. No transaction is held open while the network is
 * being waited for.
 */
#include "sales/TransmissaoNFe.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "db/Database.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/config/Configuracao.h"
#include "fiscal/envio/Livro.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/Documento.h"
#include "fiscal/nfe/Preparo.h"
#include "fiscal/nfe/Xml.h"
#include "fiscal/sefaz/Sefaz.h"

using namespace fiscal;
using Tipo = EmissaoNFe::Resultado::Tipo;

namespace TransmissaoNFe {

// The document comes by value, so the number, series and key written into it here do not reach the
// caller's copy.
EmissaoNFe::Resultado envia(Database& db, Dialogs& dialogs, const Configuracao& cfg, nfe::Documento doc,
                            const nfe::Regras::Parametros& regras, const certificados::Certificado& certificado,
                            const sefaz::Ajustes& ajustes, const Passos& passos)
{
    const auto aviso = [&](const QString& texto) { dialogs.message(texto, MessageIcon::Warning, "Aviso!"); };
    const auto semDocumento = [&] {
        if (passos.semDocumento)
            passos.semDocumento();
    };
    // A number the authority never recorded: back to the counter when allowed and still the last
    // one taken, otherwise a gap to disable.
    const auto lacuna = [&](const livro::Reserva& r, const QString& cStat, const QString& motivo) {
        // When the number goes back to the counter, no rejection is recorded for it. If giving it
        // back is not allowed or devolve answers false, the ledger row is marked rejected with the
        // reason.
        if (passos.devolveNumero && livro::devolve(db, 55, cfg.tpAmb, r))
            return;
        livro::registra(db, r.id, livro::Situacao::Rejeitado, cStat, motivo);
    };

    const QString urlAutorizacao = sefaz::endereco(55, cfg.uf, cfg.tpAmb, sefaz::Autorizacao, ajustes);
    const QString urlRetorno = sefaz::endereco(55, cfg.uf, cfg.tpAmb, sefaz::RetAutorizacao, ajustes);
    const QString urlConsulta = sefaz::endereco(55, cfg.uf, cfg.tpAmb, sefaz::ConsultaProtocolo, ajustes);
    // Tested before a number is reserved, so a state with no known address uses up no number and
    // leaves no ledger row.
    if (urlAutorizacao.isEmpty()) {
        aviso(QString("Não há endereço do serviço de autorização da NF-e para a UF \"%1\"").arg(cfg.uf));
        semDocumento();
        return {Tipo::NaoEmitida, 0, {}};
    }

    // Number, key, signature and the last check; the signed document stored before it leaves.
    const nfe::Assinador assinador(certificado);
    // The number must exist before signing because it is part of the signed content. From here on,
    // an ending without a recorded document has to pass through lacuna, or the reservation would
    // stay unexplained.
    const livro::Reserva reserva = livro::reserva(db, 55, cfg.tpAmb, cfg.serie, passos.venda);
    doc.ide.nNF = reserva.numero;
    doc.ide.serie = reserva.serie;
    QByteArray assinado;
    try {
        assinado = nfe::Xml::texto(nfe::Preparo::prepara(doc, assinador, std::nullopt, regras).get());
    } catch (const DbError&) {
        // Caught ahead of the general error so that a database failure reaches the caller instead
        // of being reported as a refused document.
        throw;
    } catch (const BalcoraError& erro) {
        lacuna(reserva, {}, erro.text());
        aviso("Erro: " + erro.text());
        semDocumento();
        return {Tipo::NaoEmitida, 0, {}};
    }
    {
        // The signed XML, its key and the caller's mark are committed together before the request
        // leaves. After a crash during sending, the key needed to query the authority is already
        // stored.
        Transaction t(db);
        livro::guardaAssinado(db, reserva.id, doc.chave, 1, assinado);
        if (passos.assinado)
            passos.assinado(doc.chave);
        t.commit();
    }

    sefaz::Resposta resp;
    {
        auto espera = dialogs.wait("Aguarde emitindo NFe...");
        const sefaz::Cliente cliente(&certificado, ajustes);
        resp = cliente.autorizaAguardando(urlAutorizacao, urlRetorno, assinado, reserva.numero, true);
        // An answer lost on the way: the authority's record decides before anything else.
        if (!resp.respondido() && resp.falha == sefaz::Falha::SemResposta && !urlConsulta.isEmpty()) {
            // The query has three results. A protocol status replaces the lost answer and is
            // handled like a direct one; 217 turns the failure into "not sent"; anything else
            // leaves the answer lost, so the number stays tied to the document.
            const sefaz::Resposta c = cliente.consulta(urlConsulta, doc.chave, cfg.tpAmb);
            if (c.respondido() && !c.protocolo.cStat.isEmpty())
                resp = c;
            else if (c.respondido() && c.cStat == QLatin1String("217"))
                resp.falha = sefaz::Falha::NaoEnviado;  // never arrived: a gap like any request not sent
        }
    }

    // The protocol's status speaks for the document, the outer one for the request. With 104
    // outside (batch processed) and 100 in the protocol, the value kept is 100.
    const QString cStat = resp.protocolo.cStat.isEmpty() ? resp.cStat : resp.protocolo.cStat;
    const bool denegada = resp.protocolo.denegado();
    if (resp.respondido() && (resp.protocolo.autorizado() || denegada)) {
        QByteArray proc;
        try {
            proc = sefaz::juntaProtocolo(assinado, resp.protocolo.xml);
        } catch (const BalcoraError& erro) {
            // Without the joined XML there is nothing complete to store, so proc stays empty, the
            // block below is skipped and the failure is marked as a lost answer.
            resp.falha = sefaz::Falha::SemResposta;
            resp.erro = erro.text();
        }
        if (!proc.isEmpty()) {
            // The file first, then the row: a crash between leaves the file, and the query
            // recovers the row.
            try {
                salvaArquivo(cfg, Arquivo::Documento, doc.chave, doc.ide.dhEmi.date(), proc);
            } catch (const FileError& erro) {
                // Only a warning: the same XML is also written to the ledger row just below.
                aviso("A NF-e foi processada, mas o arquivo XML não foi salvo: " + erro.text());
            }
            Transaction t(db);
            db.exec("UPDATE tab_envio_fiscal SET situacao = :s, cStat = :c, xMotivo = :m, xml = :x, "
                    "tentativas = tentativas + 1 WHERE id = :id",
                    {{":s", denegada ? "denegado" : "autorizado"},
                     {":c", cStat},
                     {":m", resp.protocolo.xMotivo.left(255)},
                     {":x", proc},
                     {":id", reserva.id}});
            // Runs inside the transaction, so the caller's records and the ledger change together
            // or not at all. A denied document does not go through lacuna, because its number
            // counts as used.
            if (denegada)
                semDocumento();
            else if (passos.autorizado)
                passos.autorizado(reserva.numero, doc.chave, proc);
            t.commit();
            if (denegada) {
                dialogs.message(QString("Erro: %1 - %2\nA NF-e Nº %3 foi denegada: o número fica usado e o documento foi "
                                        "guardado.")
                                    .arg(cStat, resp.protocolo.xMotivo)
                                    .arg(reserva.numero),
                                MessageIcon::Error);
                return {Tipo::Denegada, reserva.numero, proc};
            }
            dialogs.message("A NFe Nº " + QString::number(reserva.numero) + " foi emitida com sucesso");
            return {Tipo::Autorizada, reserva.numero, proc};
        }
    }

    if (!resp.respondido() && resp.falha == sefaz::Falha::SemResposta) {
        // It may have arrived: the number stays with the document until the query settles it.
        livro::registra(db, reserva.id, livro::Situacao::SemResposta, {}, resp.mensagem());
        dialogs.message("Erro: " + resp.mensagem() +
                            QString("\nA NF-e Nº %1 pode ter chegado à SEFAZ; consulte-a antes de emitir outra para este "
                                    "documento.")
                                .arg(reserva.numero),
                        MessageIcon::Error);
        // semDocumento is not called here: the caller's mark from the signing step stays, and the
        // signed XML is returned with its number.
        return {Tipo::SemResposta, reserva.numero, assinado};
    }

    // Refused, or never sent: the number is a gap to disable (or given back).
    const QString motivo = resp.respondido() ? (resp.protocolo.cStat.isEmpty() ? resp.xMotivo : resp.protocolo.xMotivo)
                                             : "Não enviada: " + resp.mensagem();
    {
        Transaction t(db);
        // An unanswered request is recorded with an empty status, since no code came from the
        // authority. Releasing the number and resetting the caller's record share one transaction.
        lacuna(reserva, resp.respondido() ? cStat : QString(), motivo);
        semDocumento();
        t.commit();
    }
    if (!resp.respondido() && resp.falha == sefaz::Falha::NaoEnviado)
        dialogs.message("Você não esta conectado a internet\nErro: " + resp.mensagem(), MessageIcon::Error);
    else
        dialogs.message("Erro: " + resp.mensagem(), MessageIcon::Error);
    return {resp.respondido() ? Tipo::Rejeitada : Tipo::NaoEmitida, 0, {}};
}

}  // namespace TransmissaoNFe
