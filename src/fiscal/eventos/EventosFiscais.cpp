#include "fiscal/eventos/EventosFiscais.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "db/Database.h"
#include "fiscal/danfe/ImpressaoDanfe.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/Eventos.h"
#include "fiscal/nfe/Leitor.h"
#include "fiscal/nfe/Xml.h"
#include "printing/Formatos.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace fiscal::eventos {

namespace {

using nfe::Xml::Doc;

constexpr int MaxCorrecoes = 20;
constexpr qint64 MaiorNumero = 999999999;

// The columns a lookup reads (never the event XML, which may be large).
constexpr const char* Colunas =
    "numero, numeroNFe, numeroNFCe, arquivo_trasmitido, XML, NFecancelado, NFCecancelado, correcao, emissao, hora, "
    "valor_total_nota";

Venda venda(const QSqlQuery& q)
{
    Venda v;
    v.numero = q.value(0).toInt();
    v.numeroNFe = q.value(1).toInt();
    v.numeroNFCe = q.value(2).toInt();
    v.chave = q.value(3).toString().trimmed();
    v.xml = q.value(4).toByteArray();
    v.nfeCancelado = q.value(5).toInt() != 0;
    v.nfceCancelado = q.value(6).toInt() != 0;
    v.correcao = q.value(7).toInt();
    v.emissao = q.value(8).toDate();
    v.hora = q.value(9).toString().trimmed();
    v.total = q.value(10).isNull() ? QStringLiteral("0") : q.value(10).toString();
    return v;
}

// A typed document number: digits only, 1 to 999,999,999; nothing otherwise.
std::optional<qint64> numeroDigitado(const QString& texto)
{
    static const QRegularExpression digitos("^[0-9]{1,9}$");
    const QString t = texto.trimmed();
    if (!digitos.match(t).hasMatch())
        return std::nullopt;
    const qint64 n = t.toLongLong();
    if (n < 1 || n > MaiorNumero)
        return std::nullopt;
    return n;
}

// What is sent of a typed text (trimmed, control characters as spaces), and so what is counted.
int tamanho(const QString& texto) { return nfe::Xml::limpa(texto).size(); }

bool aceito(const QString& cStat) { return sefaz::eventoAceito(cStat); }

QString url(const Configuracao& cfg, int tpAmb, const sefaz::Servico& s, const sefaz::Ajustes& a)
{
    const QString u = sefaz::endereco(static_cast<int>(cfg.modelo), cfg.uf, tpAmb, s, a);
    if (u.isEmpty())
        throw BalcoraError(QString("Não há endereço do serviço %1 da SEFAZ de %2 neste ambiente; confira a UF no cadastro do "
                                   "emitente")
                               .arg(QString::fromLatin1(s.nome), cfg.uf.isEmpty() ? QStringLiteral("(sem UF)") : cfg.uf));
    return u;
}

// An event of the issuer about the row's document; the authority is the key's state (cOrgao).
nfe::Eventos::Evento eventoDe(const Configuracao& cfg, const Venda& v, int tpAmb, const QDateTime& agora, int nSeq)
{
    nfe::Eventos::Evento e;
    e.cOrgao = v.chave.left(2).toInt();
    e.tpAmb = tpAmb;
    e.CNPJ = cfg.cnpjEmitente;
    e.chNFe = v.chave;
    e.dhEvento = agora;
    e.nSeqEvento = nSeq;
    return e;
}

// The event's Id without "ID": type, key and two-digit sequence (the file's name).
QString idEvento(const QString& tpEvento, const QString& chave, int nSeq)
{
    return tpEvento + chave + QString("%1").arg(nSeq, 2, 10, QChar('0'));
}

}  // namespace

QList<Venda> porNumeroNFe(Database& db, qint64 numero)
{
    QList<Venda> r;
    QSqlQuery q = db.exec(QString("select %1 from tab_nfce where numeroNFe = :pNota order by numero").arg(Colunas),
                          {{":pNota", numero}});
    while (q.next())
        r << venda(q);
    return r;
}

QList<Venda> porNumeroOuNFCe(Database& db, qint64 numero)
{
    QList<Venda> r;
    // Two index look-ups joined (primary key and numeroNFCe); rows of a sale without an NFC-e
    // do not count.
    QSqlQuery q = db.exec(QString("select %1 from tab_nfce where numero = :pNum and numeroNFCe > 0 "
                                  "union select %1 from tab_nfce where numeroNFCe = :pNota order by numero = :pOrdem desc, numero")
                              .arg(Colunas),
                          {{":pNum", numero}, {":pNota", numero}, {":pOrdem", numero}});
    while (q.next())
        r << venda(q);
    return r;
}

QString descreve(const Venda& v)
{
    return QString("Venda %1 - NFC-e %2 - %3 - %4")
        .arg(v.numero)
        .arg(v.numeroNFCe)
        .arg(v.emissao.toString("dd/MM/yyyy"), Formatos::moeda(v.total));
}

bool dentroDoPrazoNFCe(const QDateTime& inicio, const QDateTime& agora)
{
    return inicio.isValid() && inicio.secsTo(agora) <= 30 * 60;
}

QDateTime inicioDoPrazo(const Venda& v, const QDateTime& autorizacao)
{
    if (autorizacao.isValid())
        return autorizacao;
    const QTime hora = QTime::fromString(v.hora, "hh:mm:ss");
    return v.emissao.isValid() && hora.isValid() ? QDateTime(v.emissao, hora) : QDateTime();
}

qint64 loteCancelamento(const QDateTime& agora)
{
    return ("10" + agora.toString("ddMMyyss")).toLongLong();
}

qint64 loteCorrecao(const QDateTime& agora)
{
    return agora.toString("yyMMddhhmm").toLongLong();
}

EventosFiscais::EventosFiscais(Database& db, Dialogs& dialogs, const Clock& relogio, sefaz::Ajustes ajustes,
                               danfe::ImpressoraDanfe* impressora)
    : db_(db), dialogs_(dialogs), relogio_(relogio), ajustes_(std::move(ajustes)), impressora_(impressora)
{
}

std::optional<Venda> EventosFiscais::escolhe(const QList<Venda>& vendas, const Perguntas& p, bool* cancelado)
{
    *cancelado = false;
    if (vendas.isEmpty())
        return std::nullopt;
    if (vendas.size() == 1)
        return vendas.first();
    const std::optional<qsizetype> i = p.escolheVenda ? p.escolheVenda(vendas) : std::nullopt;
    if (!i || *i < 0 || *i >= vendas.size()) {
        *cancelado = true;
        return std::nullopt;
    }
    return vendas.at(*i);
}

std::optional<QByteArray> EventosFiscais::enviaEvento(const Configuracao& cfg, const sefaz::Cliente& cliente, int tpAmb,
                                                      const QByteArray& evento, qint64 lote, const QString& chave,
                                                      const QString& tpEvento, int nSeq)
{
    const QString urlEvento = url(cfg, tpAmb, sefaz::RecepcaoEvento, ajustes_);
    sefaz::Resposta r;
    {
        auto espera = dialogs_.wait("Aguarde enviando o evento para a SEFAZ...");
        r = cliente.evento(urlEvento, evento, lote);
    }
    if (r.respondido() && aceito(r.protocolo.cStat)) {
        Doc enviado = nfe::Xml::le(evento);
        Doc resposta = nfe::Xml::le(r.xml);
        return nfe::Xml::texto(nfe::Eventos::procEvento(enviado.get(), resposta.get()).get());
    }
    // A duplicate (the event went through before and its answer was lost) or no answer at all:
    // the protocol query says whether the authority holds it, before anything is sent again.
    if (!r.respondido() || r.protocolo.cStat == "573") {
        sefaz::Resposta q;
        {
            auto espera = dialogs_.wait("Aguarde consultando a situação na SEFAZ...");
            q = cliente.consulta(url(cfg, tpAmb, sefaz::ConsultaProtocolo, ajustes_), chave, tpAmb);
        }
        if (q.respondido())
            if (auto registrado = sefaz::eventoRegistrado(q.xml, tpEvento, nSeq))
                return registrado;
    }
    dialogs_.error("Erro: " + r.mensagem());
    return std::nullopt;
}

void EventosFiscais::imprimeEvento(const QByteArray& proc, const QByteArray& xmlNota)
{
    if (!impressora_)
        return;
    try {
        impressora_->ImprimirEvento(proc, xmlNota);
    } catch (const BalcoraError& e) {
        dialogs_.error("O evento foi registrado e guardado, mas não foi impresso: " + e.text());
    }
}

std::optional<Desfecho> EventosFiscais::confereCancelamento(const QString& justificativa, const QString& numero, bool nfce,
                                                          qint64* n)
{
    const int t = tamanho(justificativa);
    const QString documento = nfce ? QStringLiteral("NFCe") : QStringLiteral("NFe");
    if (t > 0 && t < 15) {
        dialogs_.warning("A Justificativa não pode ter menos que 15 letras");
        return Desfecho::recusa(Campo::Texto);
    }
    if (numero.trimmed().isEmpty()) {
        dialogs_.warning(QString("Digite o numero da %1 que deseja cancelar").arg(documento));
        return Desfecho::recusa(Campo::Numero);
    }
    if (t == 0) {
        dialogs_.warning(QString("Informe a justificativa de cancelamento da %1").arg(documento));
        return Desfecho::recusa(Campo::Texto);
    }
    if (t > 255) {
        dialogs_.warning("A Justificativa não pode ter mais que 255 letras");
        return Desfecho::recusa(Campo::Texto);
    }
    const std::optional<qint64> lido = numeroDigitado(numero);
    if (!lido) {
        dialogs_.warning(QString("O %1 deve ser um número de 1 a 999999999").arg(nfce ? "Nº Nota ou Venda" : "Nº Nota"));
        return Desfecho::recusa(Campo::Numero);
    }
    *n = *lido;
    return std::nullopt;
}

std::optional<QByteArray> EventosFiscais::cancela(Modelo modelo, const Venda& v, const nfe::NotaLida& nota,
                                                  const QString& justificativa, const QDateTime& agora, const Perguntas& p)
{
    const std::optional<certificados::Certificado> cert = p.certificado ? p.certificado() : std::nullopt;
    if (!cert)
        return std::nullopt;
    const Configuracao cfg = le(db_, modelo);
    const int tpAmb = nota.doc.ide.tpAmb;
    const nfe::Assinador assinador(*cert);
    const QByteArray evento = nfe::Xml::texto(
        nfe::Eventos::cancelamento(eventoDe(cfg, v, tpAmb, agora, 1), nota.nProt, justificativa, assinador).get());
    const sefaz::Cliente cliente(&*cert, ajustes_);
    const std::optional<QByteArray> proc =
        enviaEvento(cfg, cliente, tpAmb, evento, loteCancelamento(agora), v.chave, "110111", 1);
    if (!proc)
        return std::nullopt;
    const bool nfce = modelo == Modelo::NFCe;
    Transaction tr(db_);
    db_.exec(QString("update tab_nfce set cancelamento_xml = :pXml, %1 = 1, tipopedido = :pTipo where numero = :pCancelaVenda")
                 .arg(nfce ? "NFCecancelado" : "NFecancelado"),
             {{":pXml", *proc}, {":pTipo", nfce ? "NFCe cancelado" : "NFe cancelada"}, {":pCancelaVenda", v.numero}});
    salvaArquivo(cfg, Arquivo::Evento, idEvento("110111", v.chave, 1), agora.date(), *proc);
    tr.commit();
    return proc;
}

Desfecho EventosFiscais::CancelarNFe(const QString& justificativa, const QString& numero, const Perguntas& p)
{
    qint64 n = 0;
    if (const auto recusa = confereCancelamento(justificativa, numero, false, &n))
        return *recusa;
    const QList<Venda> vendas = porNumeroNFe(db_, n);
    if (vendas.isEmpty()) {
        dialogs_.warning("Nota não encontrada");
        return Desfecho::recusa(Campo::Numero, true);
    }
    const Venda& v = vendas.first();
    if (v.nfeCancelado) {
        dialogs_.warning("Esta NFe já foi cancelada");
        return Desfecho::recusa(Campo::Numero, true);
    }
    const nfe::NotaLida nota = v.xml.isEmpty() ? nfe::NotaLida() : nfe::Leitor::le(v.xml);
    if (!nota.autorizada() || nota.nProt.isEmpty()) {
        dialogs_.warning(QString("A NFe Nº %1 não tem a autorização da SEFAZ guardada: não há o que cancelar").arg(n));
        return Desfecho::recusa(Campo::Numero);
    }
    const std::optional<QByteArray> proc = cancela(Modelo::NFe, v, nota, justificativa, relogio_.now(), p);
    if (!proc)
        return Desfecho::nada();
    dialogs_.info(QString("A NFe Nº %1 foi cancelada com sucesso").arg(n));
    imprimeEvento(*proc, v.xml);
    return Desfecho::ok();
}

Desfecho EventosFiscais::CancelarNFCe(const QString& justificativa, const QString& numero, const Perguntas& p)
{
    qint64 n = 0;
    if (const auto recusa = confereCancelamento(justificativa, numero, true, &n))
        return *recusa;
    bool cancelado = false;
    const std::optional<Venda> achada = escolhe(porNumeroOuNFCe(db_, n), p, &cancelado);
    if (cancelado)
        return Desfecho::nada();
    if (!achada) {
        dialogs_.warning("Nota não encontrada");
        return Desfecho::recusa(Campo::Numero, true);
    }
    const Venda& v = *achada;
    if (v.nfceCancelado) {
        dialogs_.warning("Esta NFC-e já foi cancelada");
        return Desfecho::recusa(Campo::Numero, true);
    }
    const nfe::NotaLida nota = v.xml.isEmpty() ? nfe::NotaLida() : nfe::Leitor::le(v.xml);
    if (!nota.autorizada() || nota.nProt.isEmpty()) {
        dialogs_.warning(nota.doc.ide.tpEmis == 9
                             ? QString("A NFC-e Nº %1 foi emitida em contingência e ainda não foi autorizada pela SEFAZ: "
                                       "não pode ser cancelada antes da autorização")
                                   .arg(v.numeroNFCe)
                             : QString("A NFC-e Nº %1 não tem a autorização da SEFAZ guardada: não há o que cancelar")
                                   .arg(v.numeroNFCe));
        return Desfecho::recusa(Campo::Numero);
    }
    const QDateTime agora = relogio_.now();
    if (!dentroDoPrazoNFCe(inicioDoPrazo(v, nota.dhRecbto), agora)) {
        dialogs_.warning("Não é possivel fazer o cancelamento, pois o prazo de 30 minutos já se passaram");
        return Desfecho::recusa(Campo::Numero);
    }
    if (!cancela(Modelo::NFCe, v, nota, justificativa, agora, p))
        return Desfecho::nada();
    dialogs_.info(QString("A NFC-e Nº %1 foi cancelada com sucesso").arg(numero.trimmed()));
    return Desfecho::ok();
}

Desfecho EventosFiscais::CorrigirNFe(const QString& correcao, const QString& numero, const Perguntas& p)
{
    if (numero.trimmed().isEmpty()) {
        dialogs_.warning("Digite o numero da NFe que deseja corrigir");
        return Desfecho::recusa(Campo::Numero);
    }
    const int t = tamanho(correcao);
    if (t == 0) {
        dialogs_.warning("Informe a correção da NFe");
        return Desfecho::recusa(Campo::Texto);
    }
    if (t < 15 || t > 1000) {
        dialogs_.warning(t < 15 ? "A Correção não pode ter menos que 15 letras" : "A Correção não pode ter mais que 1000 letras");
        return Desfecho::recusa(Campo::Texto);
    }
    const std::optional<qint64> n = numeroDigitado(numero);
    if (!n) {
        dialogs_.warning("O Nº Nota deve ser um número de 1 a 999999999");
        return Desfecho::recusa(Campo::Numero);
    }
    const QList<Venda> vendas = porNumeroNFe(db_, *n);
    if (vendas.isEmpty()) {
        dialogs_.warning("Nota não encontrada");
        return Desfecho::recusa(Campo::Numero, true);
    }
    const Venda& v = vendas.first();
    if (v.nfeCancelado) {
        dialogs_.warning("Esta NFe esta cancelada, não é possível fazer correção");
        return Desfecho::recusa(Campo::Numero, true);
    }
    const nfe::NotaLida nota = v.xml.isEmpty() ? nfe::NotaLida() : nfe::Leitor::le(v.xml);
    if (!nota.autorizada() || nota.doc.ide.mod != 55) {
        dialogs_.warning(QString("A NFe Nº %1 não tem a autorização da SEFAZ guardada: não pode ser corrigida").arg(*n));
        return Desfecho::recusa(Campo::Numero);
    }
    if (v.correcao >= MaxCorrecoes) {
        dialogs_.warning(QString("A NFe Nº %1 já tem %2 cartas de correção, o máximo permitido").arg(*n).arg(MaxCorrecoes));
        return Desfecho::recusa(Campo::Numero);
    }

    const std::optional<certificados::Certificado> cert = p.certificado ? p.certificado() : std::nullopt;
    if (!cert)
        return Desfecho::nada();
    // The sequence is taken by one statement, so two tills never send the same one.
    QSqlQuery u = db_.exec("update tab_nfce set correcao = LAST_INSERT_ID(COALESCE(correcao, 0) + 1) "
                           "where numero = :pNumero and COALESCE(correcao, 0) < :pMax",
                           {{":pNumero", v.numero}, {":pMax", MaxCorrecoes}});
    if (u.numRowsAffected() < 1) {
        dialogs_.warning(QString("A NFe Nº %1 já tem %2 cartas de correção, o máximo permitido").arg(*n).arg(MaxCorrecoes));
        return Desfecho::recusa(Campo::Numero);
    }
    const int seq = db_.scalar("select LAST_INSERT_ID()").toInt();

    const Configuracao cfg = le(db_, Modelo::NFe);
    const int tpAmb = nota.doc.ide.tpAmb;
    const QDateTime agora = relogio_.now();
    // Until the authority holds this letter (refused, no answer, a failure on the way), the
    // counter goes back to the letters it holds, so that the next one carries the sequence it expects.
    const auto volta = [&] {
        db_.exec("update tab_nfce set correcao = correcao - 1 where numero = :pNumero and correcao = :pSeq",
                 {{":pNumero", v.numero}, {":pSeq", seq}});
    };
    std::optional<QByteArray> proc;
    try {
        const nfe::Assinador assinador(*cert);
        const QByteArray evento =
            nfe::Xml::texto(nfe::Eventos::cartaCorrecao(eventoDe(cfg, v, tpAmb, agora, seq), correcao, assinador).get());
        const sefaz::Cliente cliente(&*cert, ajustes_);
        proc = enviaEvento(cfg, cliente, tpAmb, evento, loteCorrecao(agora), v.chave, "110110", seq);
    } catch (...) {
        volta();
        throw;
    }
    if (!proc) {
        volta();
        return Desfecho::nada();
    }
    {
        Transaction tr(db_);
        db_.exec("update tab_nfce set correcao_xml = :pXml where numero = :pNumero", {{":pXml", *proc}, {":pNumero", v.numero}});
        salvaArquivo(cfg, Arquivo::Evento, idEvento("110110", v.chave, seq), agora.date(), *proc);
        tr.commit();
    }
    dialogs_.info(QString("A NFe Nº %1 foi corrigida com sucesso").arg(*n));
    imprimeEvento(*proc, v.xml);
    return Desfecho::ok();
}

Desfecho EventosFiscais::Inutilizar(Modelo modelo, const QString& justificativa, const QString& ano, const QString& serie,
                                    const QString& inicial, const QString& final, const Perguntas& p)
{
    const int t = tamanho(justificativa);
    if (t == 0) {
        dialogs_.warning("Informe a justificativa de inutilização");
        return Desfecho::recusa(Campo::Texto);
    }
    if (ano.trimmed().isEmpty() || serie.trimmed().isEmpty() || inicial.trimmed().isEmpty() || final.trimmed().isEmpty()) {
        dialogs_.warning("Todos os campos são de preenchimento obrigatório");
        const Campo vazio = ano.trimmed().isEmpty()     ? Campo::Ano
                            : serie.trimmed().isEmpty() ? Campo::Serie
                            : inicial.trimmed().isEmpty() ? Campo::Inicial
                                                          : Campo::Final;
        return Desfecho::recusa(vazio);
    }
    if (t < 15 || t > 255) {
        dialogs_.warning(t < 15 ? "A Justificativa não pode ter menos que 15 letras"
                                : "A Justificativa não pode ter mais que 255 letras");
        return Desfecho::recusa(Campo::Texto);
    }
    static const QRegularExpression anoValido("^([0-9]{2}|[0-9]{4})$");
    static const QRegularExpression serieValida("^[0-9]{1,3}$");
    if (!anoValido.match(ano.trimmed()).hasMatch()) {
        dialogs_.warning("O Ano deve ter 2 ou 4 dígitos");
        return Desfecho::recusa(Campo::Ano);
    }
    if (!serieValida.match(serie.trimmed()).hasMatch()) {
        dialogs_.warning("A Série deve ser um número de 0 a 999");
        return Desfecho::recusa(Campo::Serie);
    }
    const std::optional<qint64> ini = numeroDigitado(inicial), fin = numeroDigitado(final);
    if (!ini) {
        dialogs_.warning("O Nº Inicial deve ser um número de 1 a 999999999");
        return Desfecho::recusa(Campo::Inicial);
    }
    if (!fin) {
        dialogs_.warning("O Nº Final deve ser um número de 1 a 999999999");
        return Desfecho::recusa(Campo::Final);
    }
    if (*ini > *fin) {
        dialogs_.warning("O Nº Inicial não pode ser maior que o Nº Final");
        return Desfecho::recusa(Campo::Inicial);
    }
    if (*fin - *ini >= 10000) {
        dialogs_.warning("A SEFAZ inutiliza no máximo 10000 números por pedido: divida a faixa");
        return Desfecho::recusa(Campo::Final);
    }
    const int anoN = ano.trimmed().toInt() % 100, serieN = serie.trimmed().toInt();
    const int mod = static_cast<int>(modelo);
    const Configuracao cfg = le(db_, modelo);

    // A number of this installation that is authorised or still on its way must never be
    // disabled: the ledger, and the sales whose key (series in its 23rd to 25th digits) has it.
    const char* coluna = modelo == Modelo::NFe ? "numeroNFe" : "numeroNFCe";
    const bool usado =
        livro::temDocumentoNaFaixa(db_, mod, serieN, cfg.tpAmb, int(*ini), int(*fin)) ||
        db_.hasRow(QString("select 1 from tab_nfce where %1 between :pIni and :pFin and substring(arquivo_trasmitido, 21, 2) = :pMod "
                           "and substring(arquivo_trasmitido, 23, 3) = :pSerie and XML is not null limit 1")
                       .arg(coluna),
                   {{":pIni", *ini}, {":pFin", *fin}, {":pMod", QString::number(mod)},
                    {":pSerie", QString("%1").arg(serieN, 3, 10, QChar('0'))}});
    if (usado) {
        dialogs_.warning(QString("A faixa %1 a %2 da série %3 tem número autorizado ou pendente de envio (contingência ou sem "
                                 "resposta) e não pode ser inutilizada")
                             .arg(*ini)
                             .arg(*fin)
                             .arg(serieN));
        return Desfecho::recusa(Campo::Inicial);
    }

    const std::optional<certificados::Certificado> cert = p.certificado ? p.certificado() : std::nullopt;
    if (!cert)
        return Desfecho::nada();
    nfe::Eventos::Inutilizacao i;
    i.tpAmb = cfg.tpAmb;
    i.cUF = cfg.codigoUf;
    i.ano = anoN;
    i.CNPJ = cfg.cnpjEmitente;
    i.mod = mod;
    i.serie = serieN;
    i.nNFIni = int(*ini);
    i.nNFFin = int(*fin);
    i.xJust = justificativa;
    const nfe::Assinador assinador(*cert);
    Doc pedido = nfe::Eventos::inutilizacao(i, assinador);
    const sefaz::Cliente cliente(&*cert, ajustes_);
    sefaz::Resposta r;
    {
        auto espera = dialogs_.wait("Aguarde enviando a inutilização para a SEFAZ...");
        r = cliente.inutiliza(url(cfg, cfg.tpAmb, sefaz::Inutilizacao, ajustes_), nfe::Xml::texto(pedido.get()));
    }
    if (!r.respondido() || r.protocolo.cStat != "102") {
        dialogs_.warning("Todos os campos são de preenchimento obrigatório\n" + r.mensagem());
        return Desfecho::nada();
    }
    Doc resposta = nfe::Xml::le(r.xml);
    const QByteArray proc = nfe::Xml::texto(nfe::Eventos::procInutilizacao(pedido.get(), resposta.get()).get());
    const QString id = nfe::Xml::atributo(nfe::Xml::busca(xmlDocGetRootElement(pedido.get()), "infInut"), "Id").mid(2);
    const QDate hoje = relogio_.today();
    {
        Transaction tr(db_);
        db_.exec("insert into tab_num_nota_inutilizada (ano, serie, numero_inicial, numero_final, justificativa, data, nfe, nfce) "
                 "values (:pAno, :pSerie, :pIni, :pFin, :pJust, :pData, :pNfe, :pNfce)",
                 {{":pAno", ano.trimmed()}, {":pSerie", QString::number(serieN)}, {":pIni", QString::number(*ini)},
                  {":pFin", QString::number(*fin)}, {":pJust", nfe::Xml::limpa(justificativa)}, {":pData", hoje},
                  {":pNfe", modelo == Modelo::NFe ? 1 : 0}, {":pNfce", modelo == Modelo::NFCe ? 1 : 0}});
        livro::marcaInutilizados(db_, mod, serieN, cfg.tpAmb, int(*ini), int(*fin));
        salvaArquivo(cfg, Arquivo::Inutilizacao, id, hoje, proc);
        tr.commit();
    }
    dialogs_.info("Inutilização feita com sucesso");
    return Desfecho::ok();
}

Desfecho EventosFiscais::Imprimir(Modelo modelo, const QString& numero, const Perguntas& p)
{
    const bool nfe = modelo == Modelo::NFe;
    if (numero.trimmed().isEmpty()) {
        dialogs_.warning(nfe ? "Digite o numero da NFe que deseja imprimir" : "Digite o numero da NFCe que deseja imprimir");
        return Desfecho::recusa(Campo::Numero);
    }
    const std::optional<qint64> n = numeroDigitado(numero);
    std::optional<Venda> v;
    if (n) {
        bool cancelado = false;
        QList<Venda> vendas = nfe ? porNumeroNFe(db_, *n) : porNumeroOuNFCe(db_, *n);
        vendas.removeIf([](const Venda& x) { return x.xml.isEmpty(); });
        v = escolhe(vendas, p, &cancelado);
        if (cancelado)
            return Desfecho::nada();
    }
    if (!v) {
        dialogs_.warning("Nota não encontrada");
        return Desfecho::recusa(Campo::Numero, true);
    }
    if (impressora_)
        impressora_->ImprimirDANFE(v->xml, nfe ? danfe::Modelo::NFe : danfe::Modelo::NFCe);
    return Desfecho::ok();
}

QList<livro::Faixa> EventosFiscais::lacunas(Modelo modelo)
{
    const Configuracao cfg = le(db_, modelo);
    return livro::lacunas(db_, static_cast<int>(modelo), cfg.serie, cfg.tpAmb);
}

int EventosFiscais::serie(Modelo modelo)
{
    return le(db_, modelo).serie;
}

}  // namespace fiscal::eventos
