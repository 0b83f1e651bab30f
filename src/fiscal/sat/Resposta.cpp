/*
 * Splits a device reply into its fields and marks it valid only after the session, the code and
 * the field count have passed. Each early return leaves `valida` false but keeps what was read so
 * far.
 */
#include "fiscal/sat/Resposta.h"

#include <QRegularExpression>

namespace sat {

QString Resposta::descricao() const
{
    QString t = codigo;
    // "0000" adds nothing to the message and is left out like an empty sub-code.
    if (!subcodigo.isEmpty() && subcodigo != "0000")
        t += "/" + subcodigo;
    if (!mensagem.isEmpty())
        t += " - " + mensagem;
    if (!mensagemSefaz.isEmpty())
        t += " (" + (codigoSefaz.isEmpty() ? QString() : codigoSefaz + " ") + mensagemSefaz + ")";
    return t;
}

Resposta leResposta(const QByteArray& texto, int sessao, const QString& prefixo, const QString& sucesso, int camposSucesso)
{
    Resposta r;
    // The makers answer in UTF-8 or in the ANSI code page: what is not UTF-8 is read as Latin-1.
    QString s = QString::fromUtf8(texto);
    if (s.contains(QChar::ReplacementCharacter))
        s = QString::fromLatin1(texto);
    s = s.trimmed();
    r.campos = s.split('|');
    if (r.campos.size() < 3)
        return r;
    bool ok = false;
    r.sessao = r.campos.at(0).trimmed().toInt(&ok);
    if (!ok || r.sessao != sessao)
        return r;
    static const QRegularExpression cinco("^[0-9]{5}$"), quatro("^[0-9]{4}$");
    r.codigo = r.campos.at(1).trimmed();
    if (!cinco.match(r.codigo).hasMatch() || !r.codigo.startsWith(prefixo))
        return r;
    // With the sub-code: session|code|CCCC|message|cod|messageSEFAZ...; without it:
    // session|code|message|cod|messageSEFAZ.
    const bool comSubcodigo = r.campos.size() >= 4 && (quatro.match(r.campos.at(2).trimmed()).hasMatch() ||
                                                        (r.campos.at(2).trimmed().isEmpty() && r.campos.size() >= 6));
    // In 123456|06001|1999|text the third field has four digits, so the message is at index 3; in
    // 123456|06001|text it is at 2. value() gives an empty text past the end, so a short refusal
    // still reads.
    const int base = comSubcodigo ? 3 : 2;
    if (comSubcodigo)
        r.subcodigo = r.campos.at(2).trimmed();
    r.mensagem = r.campos.value(base).trimmed();
    r.codigoSefaz = r.campos.value(base + 1).trimmed();
    r.mensagemSefaz = r.campos.value(base + 2).trimmed();
    // Only the success code is held to the field count; refusals are shorter.
    if (!sucesso.isEmpty() && r.codigo == sucesso && r.campos.size() < camposSucesso)
        return r;
    r.valida = true;
    return r;
}

}  // namespace sat
