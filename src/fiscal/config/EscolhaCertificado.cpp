/*
 * Finds, opens and checks the digital certificate, either the one already stored or one picked by
 * the operator. escolheCertificado() is the entry: with a stored serial number it goes straight to
 * abreVerificado(), otherwise it hands the folder's list to escolheNaLista(), which asks, verifies
 * through the same abreVerificado() and then stores the choice. abreVerificado() reports refusals
 * by throwing; the two choosing functions turn them into a dialog and an empty result.
 */
#include "fiscal/config/EscolhaCertificado.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "db/Database.h"
#include "fiscal/config/Ajustes.h"

#include <QDir>

namespace fiscal {

// The folder is listed again on each call. Case is ignored, outer blanks of the argument are
// dropped, and the first match wins.
QString arquivoDoCertificado(const QString& numeroSerie)
{
    const QString pasta = certificados::pasta();
    for (const certificados::Info& i : certificados::lista(pasta))
        if (i.numeroSerie.compare(numeroSerie.trimmed(), Qt::CaseInsensitive) == 0)
            return QDir(pasta).filePath(i.arquivo);
    return {};
}

certificados::Certificado abreVerificado(Database& db, const QString& numeroSerie, const QString& senha,
                                         const QDateTime& agora)
{
    const QString arquivo = arquivoDoCertificado(numeroSerie);
    if (arquivo.isEmpty())
        throw BalcoraError(QString("O certificado digital %1 não está na pasta de certificados %2")
                               .arg(numeroSerie, certificados::pasta()));
    const QString cnpj = db.scalar("select cnpj_cpf from tab_emitente order by codigo limit 1").toString().trimmed();
    // A missing issuer row ends up here too, since its null value reads as an empty text. Without
    // a CNPJ there is nothing to compare the certificate with.
    if (cnpj.isEmpty())
        throw BalcoraError("Não foi configurado os dados de emitente: cadastre o CNPJ do emitente antes de escolher o "
                           "certificado digital");
    certificados::Certificado c = certificados::Certificado::abre(arquivo, senha);
    c.verifica(cnpj, agora);
    return c;
}

std::optional<certificados::Certificado> escolheNaLista(Database& db, Dialogs& dialogs, const Clock& clock,
                                                        const PerguntasCertificado& perguntas,
                                                        const QList<certificados::Info>& lista)
{
    try {
        const std::optional<certificados::Info> escolhido = perguntas.escolhe(lista);
        if (!escolhido)
            return std::nullopt;
        const std::optional<QString> senha = perguntas.senha();
        if (!senha)
            return std::nullopt;
        certificados::Certificado c = abreVerificado(db, escolhido->numeroSerie, *senha, clock.now());
        // Storing comes after the check, so a wrong password never replaces what is stored. If
        // storing itself fails with a BalcoraError, the opened certificate is dropped and nothing
        // is returned.
        ajustes::gravaCertificado(db, escolhido->numeroSerie, *senha);
        return c;
    } catch (const BalcoraError& e) {
        dialogs.error(e.text());
    }
    return std::nullopt;
}

std::optional<certificados::Certificado> escolheCertificado(Database& db, Dialogs& dialogs, const Clock& clock,
                                                            const PerguntasCertificado& perguntas)
{
    try {
        const ajustes::Certificado gravado = ajustes::carregaCertificado(db);
        // A row with an empty serial number counts as no choice and leads to the list. A stored
        // certificate that is refused does not: the error is shown and the operation ends.
        if (gravado.existe && !gravado.numeroSerie.isEmpty())
            return abreVerificado(db, gravado.numeroSerie, gravado.senha, clock.now());
        // escolheNaLista() handles its own BalcoraError, so its message is not shown a second time
        // by the catch below.
        return escolheNaLista(db, dialogs, clock, perguntas, certificados::lista(certificados::pasta()));
    } catch (const BalcoraError& e) {
        dialogs.error(e.text());
    }
    return std::nullopt;
}

}  // namespace fiscal
