/*
 * Asks the tax authority for its service status and turns whatever happens into one text for the
 * operator. The state and the service address are checked first, each with its own explanation
 * when missing, and only then is the query sent with the given certificate.
 */
#include "fiscal/config/StatusServico.h"

#include "fiscal/sefaz/Sefaz.h"

namespace fiscal {

QString consultaStatus(const Configuracao& cfg, const certificados::Certificado& certificado, const sefaz::Ajustes& ajustes)
{
    const QString documento = cfg.modelo == Modelo::NFe ? QStringLiteral("NF-e") : QStringLiteral("NFC-e");
    const QString ambiente = cfg.producao() ? QStringLiteral("Produção") : QStringLiteral("Homologação");
    // Both fields are needed: the abbreviation selects the address and the numeric code goes into
    // the query.
    if (cfg.uf.isEmpty() || cfg.codigoUf == 0)
        return "Informe a UF no cadastro do emitente: o status é consultado na SEFAZ do estado da empresa.";
    const QString url = sefaz::endereco(static_cast<int>(cfg.modelo), cfg.uf, cfg.tpAmb, sefaz::StatusServico, ajustes);
    if (url.isEmpty())
        return QString("Não há endereço do serviço de status da %1 para %2 em %3.").arg(documento, cfg.uf, ambiente);

    // The client receives the certificate by pointer, so the certificate has to outlive it; here
    // both last until the function returns.
    const sefaz::Cliente cliente(&certificado, ajustes);
    const sefaz::Resposta r = cliente.status(url, cfg.codigoUf, cfg.tpAmb);
    QString texto = r.respondido() ? r.cStat + " - " + r.xMotivo
                                   : QString("Não foi possível consultar o status da SEFAZ: %1").arg(r.mensagem());
    texto += QString("\nDocumento: %1\nAmbiente: %2\nUF: %3").arg(documento, ambiente, cfg.uf);
    // A negative tMed prints no line, while 0 is shown as a time of 0 s.
    if (r.respondido() && r.tMed >= 0)
        texto += QString("\nTempo médio de resposta: %1 s").arg(r.tMed);
    return texto;
}

}  // namespace fiscal
