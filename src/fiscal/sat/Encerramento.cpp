/*
 * Looks up a state's closing day in a semicolon-separated file and, once that day has come, words
 * the refusal shown to the operator.
 */
#include "fiscal/sat/Encerramento.h"

#include "fiscal/nfe/Validador.h"

#include <QFile>
#include <QTextStream>

namespace sat {

QDate emissaoVedadaDesde(const QString& uf, const QString& arquivo)
{
    QFile f(arquivo.isEmpty() ? nfe::Validador::arquivoDados("sat-uf.csv") : arquivo);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&f);
    in.readLine();  // header
    const QString alvo = uf.trimmed().toUpper();
    while (!in.atEnd()) {
        const QStringList c = in.readLine().split(';');
        if (c.size() >= 2 && c.at(0).trimmed().toUpper() == alvo)
            return QDate::fromString(c.at(1).trimmed(), Qt::ISODate);
    }
    return {};
}

QString recusaEmissao(const QString& uf, const QDate& hoje, const QString& arquivo)
{
    const QDate desde = emissaoVedadaDesde(uf, arquivo);
    // A state not listed, a date that does not parse and a file that does not open all arrive here
    // as a null date, which refuses nothing.
    if (!desde.isValid() || hoje < desde)
        return {};
    return QString("A emissão de CF-e SAT não é mais permitida em %1 desde %2. Emita a NFC-e desta venda (F3).")
        .arg(uf.trimmed().toUpper(), desde.toString("dd/MM/yyyy"));
}

}  // namespace sat
