#include "sales/EmissaoNFCe.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "db/Database.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/config/Configuracao.h"
#include "fiscal/envio/Livro.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/Leitor.h"
#include "fiscal/nfe/Padroes.h"
#include "fiscal/nfe/Preparo.h"
#include "fiscal/nfe/QrCode.h"
#include "fiscal/nfe/Regras.h"
#include "fiscal/sefaz/Sefaz.h"
#include "sales/DocumentoVenda.h"

#include <QSqlQuery>
#include <QTimeZone>

using namespace fiscal;
using Tipo = EmissaoNFCe::Resultado::Tipo;

namespace {

const char* const kConfiguracaoIncompleta =
    "Não foi configurado todos os dados para emissão de NFC-e, de OK e será exibido a tela de configuração";
const char* const kPerguntaContingencia = "O Servidor do governo parece estar offline, deseja emitir em contingência ?";
const char* const kJustificativa = "Falha de comunicacao com o servidor da SEFAZ";


DocumentoVenda::Entrada entrada(const Configuracao& cfg, int venda, const QString& cpfCnpj, const QDateTime& emissao)
{
    DocumentoVenda::Entrada e;
    e.numeroVenda = venda;
    e.tpAmb = cfg.tpAmb;
    e.serie = cfg.serie;
    e.emissao = emissao;
    e.cpfCnpj = cpfCnpj;
    e.mensagem = cfg.mensagem;
    e.contador = cfg.cnpjContador;
    e.responsavelTecnico = nfe::Padroes::responsavelTecnico();
    e.verProc = QStringLiteral("Balcora " BALCORA_VERSION);
    return e;
}

}  // namespace

EmissaoNFCe::EmissaoNFCe(Database& db, Dialogs& dialogs, const Clock& clock) : db_(db), dialogs_(dialogs), clock_(clock) {}

QString EmissaoNFCe::configuracaoIncompleta(Database& db)
{
    QSqlQuery q = db.exec("SELECT ambiente, token_csc FROM tab_config_nfce LIMIT 1");
    if (!q.next() || q.value(0).toString().trimmed().isEmpty() || q.value(1).toString().trimmed().isEmpty())
        return kConfiguracaoIncompleta;
    return {};
}

EmissaoNFCe::Resultado EmissaoNFCe::GerarNFCe(int venda, const QString& cpfCnpj, const certificados::Certificado& certificado,
                                              const sefaz::Ajustes& ajustes)
{
    const Configuracao cfg = le(db_, Modelo::NFCe);
    const QVariantMap daVenda{{":n", venda}};
    // The sale ends as a non-fiscal receipt, "Nao emitida", to be issued again from the list.
    const auto naoEmitida = [&] {
        db_.exec("UPDATE tab_nfce SET tipopedido = 'Cupom não fiscal', nao_emitida = 'Nao emitida', NFCecancelado = 0, "
                 "arquivo_trasmitido = NULL WHERE numero = :n",
                 daVenda);
        return Resultado{Tipo::NaoEmitida, 0, {}};
    };
    const auto aviso = [&](const QString& texto) { dialogs_.message(texto, MessageIcon::Warning, "Aviso!"); };

    // Made and checked from the sale, the certificate checked: before any number is taken.
    nfe::Regras::Parametros regras;
    regras.relogio = &clock_;
    if (const auto regraUf = sefaz::regraNfce(cfg.uf))
        regras.nfceSemDestinatarioCnpjDesde = regraUf->semCnpjDesde;
    const DocumentoVenda::Entrada e = entrada(cfg, venda, cpfCnpj, DocumentoVenda::agora(clock_));
    nfe::Documento doc;
    std::optional<nfe::QrCode::Enderecos> enderecos;
    try {
        doc = DocumentoVenda::nfce(db_, e);
        nfe::Regras::exige(doc, regras);
        certificado.verifica(cfg.cnpjEmitente, clock_.now());
        enderecos = nfe::QrCode::enderecos(cfg.uf, cfg.tpAmb);
        if (!enderecos)
            throw BalcoraError(QString("Não há endereço de consulta da NFC-e para a UF \"%1\"").arg(cfg.uf));
    } catch (const DbError&) {
        throw;
    } catch (const BalcoraError& erro) {
        aviso(erro.text());
        return naoEmitida();
    }
    const nfe::Assinador assinador(certificado);
    const nfe::Preparo::Nfce qr{*enderecos, cfg.idCsc, cfg.csc, &certificado};

    // Number, key, signature, QR code and the last check; the signed document stored before the
    // request leaves.
    const auto prepara = [&](nfe::Documento& d, const livro::Reserva& r) -> std::optional<QByteArray> {
        d.ide.nNF = r.numero;
        d.ide.serie = r.serie;
        try {
            return nfe::Xml::texto(nfe::Preparo::prepara(d, assinador, qr, regras).get());
        } catch (const DbError&) {
            throw;
        } catch (const BalcoraError& erro) {
            livro::registra(db_, r.id, livro::Situacao::Rejeitado, {}, erro.text());
            aviso("Erro: " + erro.text());
            return std::nullopt;
        }
    };
    const livro::Reserva reserva = livro::reserva(db_, 65, cfg.tpAmb, cfg.serie, venda);
    const auto assinado = prepara(doc, reserva);
    if (!assinado)
        return naoEmitida();
    {
        Transaction t(db_);
        livro::guardaAssinado(db_, reserva.id, doc.chave, 1, *assinado);
        db_.exec("UPDATE tab_nfce SET tipopedido = 'Cupom Fiscal', NFCecancelado = 0, arquivo_trasmitido = :c, "
                 "hora = :h WHERE numero = :n",
                 {{":c", doc.chave}, {":h", e.emissao.time().toString("hh:mm")}, {":n", venda}});
        t.commit();
    }

    // Sent synchronously, the number as the lot.
    const QString url = sefaz::endereco(65, cfg.uf, cfg.tpAmb, sefaz::Autorizacao, ajustes);
    sefaz::Resposta resp;
    if (url.isEmpty()) {
        resp.falha = sefaz::Falha::NaoEnviado;
        resp.erro = QString("Não há endereço do serviço de autorização da NFC-e para a UF \"%1\"").arg(cfg.uf);
    } else {
        const sefaz::Cliente cliente(&certificado, ajustes);
        resp = cliente.autoriza(url, *assinado, reserva.numero, true);
    }

    if (resp.respondido() && resp.protocolo.autorizado()) {
        QByteArray proc;
        try {
            proc = sefaz::juntaProtocolo(*assinado, resp.protocolo.xml);
        } catch (const BalcoraError& erro) {
            // A protocol that is not this document's is no answer.
            resp.falha = sefaz::Falha::SemResposta;
            resp.erro = erro.text();
        }
        if (!proc.isEmpty()) {
            {
                Transaction t(db_);
                db_.exec("UPDATE tab_nfce SET numeroNFCe = :num, NFCecancelado = 0, `XML` = :x, arquivo_trasmitido = :c, "
                         "tipopedido = 'Cupom Fiscal', nao_emitida = NULL WHERE numero = :n",
                         {{":num", reserva.numero}, {":x", proc}, {":c", doc.chave}, {":n", venda}});
                livro::registra(db_, reserva.id, livro::Situacao::Autorizado, resp.protocolo.cStat, resp.protocolo.xMotivo);
                t.commit();
            }
            try {
                salvaArquivo(cfg, Arquivo::Documento, doc.chave, e.emissao.date(), proc);
            } catch (const FileError& erro) {
                aviso("A NFC-e foi autorizada, mas o arquivo XML não foi salvo: " + erro.text());
            }
            dialogs_.message(QString("A NFC-e Nº %1 foi emitida com sucesso").arg(reserva.numero));
            return {Tipo::Autorizada, reserva.numero, proc};
        }
    }

    const bool paralisado = resp.respondido() && (resp.cStat == "108" || resp.cStat == "109");
    if (resp.respondido() && !paralisado) {
        // Refused: the number is a gap; production keeps the sale as a fiscal receipt without a number.
        const QString cStat = resp.protocolo.cStat.isEmpty() ? resp.cStat : resp.protocolo.cStat;
        const QString motivo = resp.protocolo.cStat.isEmpty() ? resp.xMotivo : resp.protocolo.xMotivo;
        livro::registra(db_, reserva.id, livro::Situacao::Rejeitado, cStat, motivo);
        dialogs_.message("Erro: " + resp.mensagem(), MessageIcon::Error);
        if (!cfg.producao()) {
            naoEmitida();
            return {Tipo::Rejeitada, 0, {}};
        }
        db_.exec("UPDATE tab_nfce SET arquivo_trasmitido = NULL WHERE numero = :n", daVenda);
        return {Tipo::Rejeitada, 0, {}};
    }

    // No answer. Nothing left this computer (or the service said it is paralysed): the same
    // number may go offline. Sent without an answer: it may be authorised, so it waits for the
    // protocol query and an offline document takes a new number.
    const bool podeTerChegado = !resp.respondido() && resp.falha == sefaz::Falha::SemResposta;
    if (podeTerChegado)
        livro::registra(db_, reserva.id, livro::Situacao::SemResposta, {}, resp.mensagem());
    const auto desiste = [&]() -> Resultado {
        if (!podeTerChegado)
            livro::registra(db_, reserva.id, livro::Situacao::Rejeitado, {}, "Não enviada: " + resp.mensagem());
        if (!cfg.producao() || resp.falha == sefaz::Falha::NaoEnviado)
            return naoEmitida();
        db_.exec("UPDATE tab_nfce SET arquivo_trasmitido = NULL WHERE numero = :n", daVenda);
        return {Tipo::NaoEmitida, 0, {}};
    };
    const auto regra = sefaz::regraNfce(cfg.uf);
    if (regra && !regra->offline) {
        aviso(QString("A SEFAZ não respondeu (%1) e a contingência offline da NFC-e não é admitida em %2; a venda fica "
                      "sem NFC-e.")
                  .arg(resp.mensagem(), cfg.uf));
        return desiste();
    }
    if (!dialogs_.askYesNo(kPerguntaContingencia))
        return desiste();

    nfe::Documento off = doc;
    off.chave.clear();
    off.ide.cNF.clear();
    off.ide.tpEmis = 9;
    off.ide.dhEmi = DocumentoVenda::agora(clock_);
    off.ide.dhCont = off.ide.dhEmi;
    off.ide.xJust = kJustificativa;
    const livro::Reserva rOff = podeTerChegado ? livro::reserva(db_, 65, cfg.tpAmb, cfg.serie, venda) : reserva;
    const auto offline = prepara(off, rOff);
    if (!offline)
        return naoEmitida();
    {
        Transaction t(db_);
        livro::guardaAssinado(db_, rOff.id, off.chave, 9, *offline);
        livro::registra(db_, rOff.id, livro::Situacao::Contingencia);
        db_.exec("UPDATE tab_nfce SET `XML` = :x, arquivo_trasmitido = :c, numeroNFCe = :num, tipopedido = 'Contingência', "
                 "NFCecancelado = 0, nao_emitida = NULL WHERE numero = :n",
                 {{":x", *offline}, {":c", off.chave}, {":num", rOff.numero}, {":n", venda}});
        t.commit();
    }
    return {Tipo::Contingencia, rOff.numero, *offline};
}

bool EmissaoNFCe::reassina(qint64 idLivro, const certificados::Certificado& certificado)
{
    const auto aviso = [&](const QString& texto) {
        dialogs_.message(texto, MessageIcon::Warning, "Aviso!");
        return false;
    };
    QSqlQuery q = db_.exec("SELECT numero, serie, tpAmb, COALESCE(venda, 0), tpEmis, situacao, chave, xml FROM tab_envio_fiscal "
                           "WHERE id = :id AND modelo = 65",
                           {{":id", idLivro}});
    if (!q.next())
        return aviso("NFC-e não encontrada");
    const int numero = q.value(0).toInt(), serie = q.value(1).toInt(), tpAmb = q.value(2).toInt(), venda = q.value(3).toInt();
    const QString chave = q.value(6).toString();
    if (q.value(5).toString() != QLatin1String("retido") || q.value(4).toInt() != 9 || venda == 0)
        return aviso("Só uma NFC-e em contingência recusada pela SEFAZ pode ser assinada novamente");

    // Made again from the sale as it is now (the product or customer fixed), under the same
    // number, series, issue time, cNF and contingency data: the same key the customer's DANFCe
    // carries.
    const Configuracao cfg = le(db_, Modelo::NFCe);
    nfe::Regras::Parametros regras;
    regras.relogio = &clock_;
    QByteArray assinado;
    try {
        const nfe::NotaLida antiga = nfe::Leitor::le(q.value(7).toByteArray());
        const QString cpfCnpj = antiga.doc.dest ? antiga.doc.dest->CNPJ + antiga.doc.dest->CPF : QString();
        DocumentoVenda::Entrada e = entrada(cfg, venda, cpfCnpj, antiga.doc.ide.dhEmi);
        e.tpAmb = tpAmb;
        e.serie = serie;
        nfe::Documento doc = DocumentoVenda::nfce(db_, e);
        doc.ide.nNF = numero;
        doc.ide.serie = serie;
        doc.ide.tpEmis = 9;
        doc.ide.dhEmi = antiga.doc.ide.dhEmi;
        doc.ide.dhCont = antiga.doc.ide.dhCont;
        doc.ide.xJust = antiga.doc.ide.xJust;
        doc.ide.cNF = antiga.doc.ide.cNF;
        certificado.verifica(cfg.cnpjEmitente, clock_.now());
        const auto enderecos = nfe::QrCode::enderecos(cfg.uf, tpAmb);
        if (!enderecos)
            throw BalcoraError(QString("Não há endereço de consulta da NFC-e para a UF \"%1\"").arg(cfg.uf));
        const nfe::Assinador assinador(certificado);
        const nfe::Preparo::Nfce qr{*enderecos, cfg.idCsc, cfg.csc, &certificado};
        assinado = nfe::Xml::texto(nfe::Preparo::prepara(doc, assinador, qr, regras).get());
        if (doc.chave != chave)
            throw BalcoraError(QString("A chave da NFC-e mudaria (%1 em vez de %2): confira o emitente").arg(doc.chave, chave));
    } catch (const DbError&) {
        throw;
    } catch (const BalcoraError& erro) {
        return aviso("A NFC-e Nº " + QString::number(numero) + " não foi assinada novamente: " + erro.text());
    }
    {
        Transaction t(db_);
        const int n = db_.exec("UPDATE tab_envio_fiscal SET xml = :x, situacao = 'contingencia', cStat = NULL, xMotivo = NULL, "
                               "tentativas = 0, proxima_tentativa = NULL, lease_computador = NULL, lease_ate = NULL "
                               "WHERE id = :id AND situacao = 'retido'",
                               {{":x", assinado}, {":id", idLivro}})
                          .numRowsAffected();
        if (n != 1)
            return aviso("Esta NFC-e já está sendo tratada em outro computador");
        db_.exec("UPDATE tab_nfce SET `XML` = :x WHERE numero = :v AND arquivo_trasmitido = :c",
                 {{":x", assinado}, {":v", venda}, {":c", chave}});
        t.commit();
    }
    dialogs_.message(QString("A NFC-e Nº %1 foi assinada novamente e será transmitida pela fila").arg(numero));
    return true;
}
