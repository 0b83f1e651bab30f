#include "fiscal/nfe/Eventos.h"

#include "common/Errors.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/ChaveAcesso.h"
#include "fiscal/nfe/Documento.h"
#include "fiscal/nfe/Escritor.h"
#include "fiscal/nfe/Regras.h"
#include "fiscal/nfe/Validador.h"

#include <functional>

namespace nfe::Eventos {

const char* const CondicaoDeUsoCCe =
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro de 1970 e "
    "pode ser utilizada para regularizacao de erro ocorrido na emissao de documento fiscal, desde que o erro nao esteja "
    "relacionado com: I - as variaveis que determinam o valor do imposto tais como: base de calculo, aliquota, "
    "diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a correcao de dados cadastrais que "
    "implique mudanca do remetente ou do destinatario; III - a data de emissao ou de saida.";

namespace {

using Xml::filho;

xmlNode* raiz(Xml::Doc& d, const char* nome, const char* versao)
{
    xmlNode* r = xmlNewNode(nullptr, BAD_CAST nome);
    xmlSetNs(r, xmlNewNs(r, BAD_CAST NAMESPACE, nullptr));
    xmlNewProp(r, BAD_CAST "versao", BAD_CAST versao);
    xmlDocSetRootElement(d.get(), r);
    return r;
}

Xml::Doc evento(const Evento& e, const char* tpEvento, const std::function<void(xmlNode*)>& detalhe, const Assinador& assinador,
                const char* schema)
{
    Xml::Doc d(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* ev = raiz(d, "evento", "1.00");
    xmlNode* inf = filho(ev, "infEvento");
    const QString id = QString("ID%1%2%3").arg(tpEvento, e.chNFe).arg(e.nSeqEvento, 2, 10, QChar('0'));
    xmlNewProp(inf, BAD_CAST "Id", BAD_CAST id.toLatin1().constData());
    filho(inf, "cOrgao", QString::number(e.cOrgao));
    filho(inf, "tpAmb", QString::number(e.tpAmb));
    filho(inf, "CNPJ", e.CNPJ);
    filho(inf, "chNFe", e.chNFe);
    filho(inf, "dhEvento", Escritor::dataHora(e.dhEvento));
    filho(inf, "tpEvento", tpEvento);
    filho(inf, "nSeqEvento", QString::number(e.nSeqEvento));
    filho(inf, "verEvento", "1.00");
    xmlNode* det = filho(inf, "detEvento");
    xmlNewProp(det, BAD_CAST "versao", BAD_CAST "1.00");
    detalhe(det);
    Validador::valida(d.get(), schema, true);
    assinador.assina(d.get(), "infEvento");
    Validador::valida(d.get(), schema);
    return d;
}

xmlNode* exige(xmlDoc* doc, const char* tag, const char* onde)
{
    xmlNode* n = doc ? Xml::busca(xmlDocGetRootElement(doc), tag) : nullptr;
    if (!n)
        throw BalcoraError(QString("%1 não encontrado em %2").arg(tag, onde));
    return n;
}

// The stored form is written as text: the signed element exactly as it was signed (its own
// namespace declarations, nothing added to what the signature covers), then the answer's element
// with the namespaces it uses declared on it.
Xml::Doc junta(const char* nomeRaiz, const char* versao, xmlDoc* enviado, const char* tagEnviado, xmlDoc* resposta,
               const char* tagResposta, const char* schema)
{
    const QByteArray assinado = Xml::texto(exige(enviado, tagEnviado, "documento enviado"));
    Xml::Doc outra(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* r = xmlDocCopyNode(exige(resposta, tagResposta, "resposta"), outra.get(), 1);
    xmlDocSetRootElement(outra.get(), r);
    xmlReconciliateNs(outra.get(), r);
    const QByteArray texto = QByteArray("<") + nomeRaiz + " xmlns=\"" + NAMESPACE + "\" versao=\"" + versao + "\">" + assinado +
                             Xml::texto(r) + "</" + nomeRaiz + ">";
    Xml::Doc d = Xml::le(texto);
    Validador::valida(d.get(), schema);
    return d;
}

}  // namespace

Xml::Doc cancelamento(const Evento& e, const QString& nProt, const QString& xJust, const Assinador& assinador)
{
    Regras::exigeEvento(Regras::Evento::Cancelamento, e.chNFe, xJust);
    const QString j = Xml::limpa(xJust);
    return evento(
        e, "110111",
        [&](xmlNode* det) {
            filho(det, "descEvento", "Cancelamento");
            filho(det, "nProt", nProt);
            filho(det, "xJust", j);
        },
        assinador, Validador::EventoCancelamento);
}

Xml::Doc cancelamentoSubstituicao(const Evento& e, const QString& nProt, const QString& xJust, const QString& chNFeRef,
                                  const QString& verAplic, const Assinador& assinador)
{
    Regras::exigeEvento(Regras::Evento::Cancelamento, e.chNFe, xJust);
    // Key layout: model at 20, issuer at 6 (14 characters).
    if (e.chNFe.mid(20, 2) != QLatin1String("65"))
        throw BalcoraError("O cancelamento por substituição só existe para NFC-e (modelo 65)");
    if (!ChaveAcesso::valida(chNFeRef))
        throw BalcoraError(QString("Chave da NFC-e substituta inválida: %1").arg(chNFeRef));
    if (chNFeRef.mid(20, 2) != QLatin1String("65") || chNFeRef == e.chNFe || chNFeRef.mid(6, 14) != e.chNFe.mid(6, 14))
        throw BalcoraError(QString("A NFC-e substituta (%1) deve ser outra NFC-e do mesmo emitente").arg(chNFeRef));
    const QString j = Xml::limpa(xJust);
    const QString versao = Xml::limpa(verAplic).left(20);
    return evento(
        e, "110112",
        [&](xmlNode* det) {
            filho(det, "descEvento", "Cancelamento por substituicao");
            filho(det, "cOrgaoAutor", QString::number(e.cOrgao));
            filho(det, "tpAutor", "1");
            filho(det, "verAplic", versao.isEmpty() ? QStringLiteral("Balcora") : versao);
            filho(det, "nProt", nProt);
            filho(det, "xJust", j);
            filho(det, "chNFeRef", chNFeRef);
        },
        assinador, Validador::EventoCancSubst);
}

Xml::Doc cartaCorrecao(const Evento& e, const QString& xCorrecao, const Assinador& assinador)
{
    Regras::exigeEvento(Regras::Evento::CartaCorrecao, e.chNFe, xCorrecao);
    const QString c = Xml::limpa(xCorrecao);
    return evento(
        e, "110110",
        [&](xmlNode* det) {
            filho(det, "descEvento", "Carta de Correcao");
            filho(det, "xCorrecao", c);
            filho(det, "xCondUso", CondicaoDeUsoCCe);
        },
        assinador, Validador::EventoCCe);
}

Xml::Doc lote(const QString& idLote, xmlDoc* evento, const char* schemaEnvio)
{
    // The signed event goes in as text, exactly as signed.
    const QByteArray texto = QByteArray("<envEvento xmlns=\"") + NAMESPACE + "\" versao=\"1.00\"><idLote>" +
                             Xml::limpa(idLote).toUtf8() + "</idLote>" + Xml::texto(xmlDocGetRootElement(evento)) +
                             "</envEvento>";
    Xml::Doc d = Xml::le(texto);
    Validador::valida(d.get(), schemaEnvio);
    return d;
}

Xml::Doc inutilizacao(const Inutilizacao& i, const Assinador& assinador)
{
    const QString j = Xml::limpa(i.xJust);
    if (j.size() < 15)
        throw BalcoraError("A justificativa da inutilização deve ter pelo menos 15 caracteres");
    if (i.nNFIni <= 0 || i.nNFFin < i.nNFIni)
        throw BalcoraError("Faixa de numeração inválida para inutilizar");
    Xml::Doc d(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* r = raiz(d, "inutNFe", VERSAO);
    xmlNode* inf = filho(r, "infInut");
    const QString id = QString("ID%1%2%3%4%5%6%7")
                           .arg(i.cUF, 2, 10, QChar('0'))
                           .arg(i.ano % 100, 2, 10, QChar('0'))
                           .arg(i.CNPJ)
                           .arg(i.mod, 2, 10, QChar('0'))
                           .arg(i.serie, 3, 10, QChar('0'))
                           .arg(i.nNFIni, 9, 10, QChar('0'))
                           .arg(i.nNFFin, 9, 10, QChar('0'));
    xmlNewProp(inf, BAD_CAST "Id", BAD_CAST id.toLatin1().constData());
    filho(inf, "tpAmb", QString::number(i.tpAmb));
    filho(inf, "xServ", "INUTILIZAR");
    filho(inf, "cUF", QString::number(i.cUF));
    filho(inf, "ano", QString("%1").arg(i.ano % 100, 2, 10, QChar('0')));
    filho(inf, "CNPJ", i.CNPJ);
    filho(inf, "mod", QString::number(i.mod));
    filho(inf, "serie", QString::number(i.serie));
    filho(inf, "nNFIni", QString::number(i.nNFIni));
    filho(inf, "nNFFin", QString::number(i.nNFFin));
    filho(inf, "xJust", j);
    Validador::valida(d.get(), Validador::Inutilizacao, true);
    assinador.assina(d.get(), "infInut");
    Validador::valida(d.get(), Validador::Inutilizacao);
    return d;
}

Xml::Doc nfeProc(xmlDoc* nfe, xmlDoc* resposta)
{
    return junta("nfeProc", VERSAO, nfe, "NFe", resposta, "protNFe", Validador::NFeProc);
}

Xml::Doc procEvento(xmlDoc* evento, xmlDoc* resposta)
{
    const QString tipo = Xml::valor(xmlDocGetRootElement(evento), "tpEvento");
    const char* schema = tipo == "110110"   ? Validador::ProcCCe
                         : tipo == "110112" ? Validador::ProcCancSubst
                                            : Validador::ProcCancelamento;
    return junta("procEventoNFe", "1.00", evento, "evento", resposta, "retEvento", schema);
}

Xml::Doc procInutilizacao(xmlDoc* inut, xmlDoc* resposta)
{
    // The schema names this root with a capital P.
    return junta("ProcInutNFe", VERSAO, inut, "inutNFe", resposta, "retInutNFe", Validador::ProcInutilizacao);
}

}  // namespace nfe::Eventos
