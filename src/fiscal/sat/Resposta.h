#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A SAT library's reply: fields split by "|". Success replies of the sale and the cancellation
// carry twelve fields; refusals carry the session, the code, an optional sub-code, the message,
// and the authority's code and message (makers differ on the sub-code: both shapes are read).
namespace sat {

struct Resposta {
    bool valida = false;  // a reply of the expected shape
    int sessao = 0;
    QString codigo;       // "06000"
    QString subcodigo;    // "0000", "1999" or empty
    QString mensagem;
    QString codigoSefaz, mensagemSefaz;
    QStringList campos;   // every field as received

    // The sale's and the cancellation's success fields.
    QByteArray arquivoBase64() const { return campo(6).toLatin1(); }
    QString chaveConsulta() const { return campo(8); }
    QString campo(int i) const { return i < campos.size() ? campos.at(i) : QString(); }

    // "06001 - Código de ativação inválido." (with the sub-code and the authority's text when
    // there are).
    QString descricao() const;
};

// Reads `texto` as a reply of `sessao` whose code begins with `prefixo` ("06" for a sale, "07"
// for a cancellation...). A reply of another session or shape is not valid. A success
// (`sucesso`, e.g. "06000") must carry `camposSucesso` fields at least.
Resposta leResposta(const QByteArray& texto, int sessao, const QString& prefixo, const QString& sucesso = {},
                    int camposSucesso = 0);

}  // namespace sat
