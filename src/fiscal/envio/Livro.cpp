#include "fiscal/envio/Livro.h"

#include "common/Errors.h"
#include "db/Database.h"

#include <QSqlQuery>

namespace fiscal::livro {

namespace {

const char* const kTextos[] = {"reservado",   "nao_enviado", "sem_resposta", "autorizado",
                               "rejeitado",   "contingencia", "substituido", "inutilizado"};

// The configuration row of the model and the column of its last number for the environment:
// fixed names, never from input.
QString tabela(int modelo) { return modelo == 55 ? QStringLiteral("tab_config_nfe") : QStringLiteral("tab_config_nfce"); }
QString coluna(int tpAmb) { return tpAmb == 1 ? QStringLiteral("numero_producao") : QStringLiteral("numero_homologacao"); }

void exigeModelo(int modelo, int tpAmb)
{
    if ((modelo != 55 && modelo != 65) || (tpAmb != 1 && tpAmb != 2))
        throw BalcoraError(QString("Modelo %1 ou ambiente %2 de documento fiscal inválido").arg(modelo).arg(tpAmb));
}

}  // namespace

QString texto(Situacao s)
{
    return QString::fromLatin1(kTextos[static_cast<int>(s)]);
}

Reserva reserva(Database& db, int modelo, int tpAmb, int serie, int venda)
{
    exigeModelo(modelo, tpAmb);
    Transaction t(db);
    const QString tab = tabela(modelo), col = coluna(tpAmb);
    for (int tentativa = 0; tentativa < 1000; ++tentativa) {
        // LAST_INSERT_ID(expr) hands this connection the value the statement wrote, under the
        // row lock the update holds until the commit.
        QSqlQuery u = db.exec(QString("UPDATE %1 SET %2 = LAST_INSERT_ID(COALESCE(%2, 0) + 1) LIMIT 1").arg(tab, col));
        if (u.numRowsAffected() < 1)
            throw BalcoraError(modelo == 55 ? QStringLiteral("Configure a NF-e antes de emitir (Configurações > NFe)")
                                            : QStringLiteral("Configure a NFC-e antes de emitir (Configurações > NFC-e)"));
        // The server hands the value back with the update's answer; asked for only when the
        // driver did not pass it on.
        const QVariant dado = u.lastInsertId();
        const qint64 numero = dado.isValid() && dado.toLongLong() > 0 ? dado.toLongLong()
                                                                      : db.scalar("SELECT LAST_INSERT_ID()").toLongLong();
        if (numero < 1 || numero > 999999999)
            throw BalcoraError(QString("Numeração da %1 esgotada na série %2").arg(modelo == 55 ? "NF-e" : "NFC-e").arg(serie));
        // A number that already has a row (the configured number set back by hand) is skipped:
        // the unique key refuses the row and the next number is taken.
        QSqlQuery i = db.exec("INSERT IGNORE INTO tab_envio_fiscal (modelo, serie, tpAmb, numero, venda, situacao) "
                              "VALUES (:m, :s, :a, :n, :v, 'reservado')",
                              {{":m", modelo}, {":s", serie}, {":a", tpAmb}, {":n", numero}, {":v", venda > 0 ? QVariant(venda) : QVariant()}});
        if (i.numRowsAffected() < 1)
            continue;
        Reserva r{i.lastInsertId().toLongLong(), static_cast<int>(numero), serie};
        t.commit();
        return r;
    }
    throw BalcoraError("Não foi possível obter um número livre para o documento fiscal");
}

bool devolve(Database& db, int modelo, int tpAmb, const Reserva& r)
{
    exigeModelo(modelo, tpAmb);
    Transaction t(db, Transaction::JuntaSeAberta);
    // Only a number still being made or refused: an authorised, pending or disabled one stays.
    QSqlQuery livre = db.exec("SELECT 1 FROM tab_envio_fiscal WHERE id = :id AND numero = :n "
                              "AND situacao IN ('reservado', 'nao_enviado', 'rejeitado') FOR UPDATE",
                              {{":id", r.id}, {":n", r.numero}});
    if (!livre.next())
        return false;
    QSqlQuery u = db.exec(QString("UPDATE %1 SET %2 = %2 - 1 WHERE %2 = :n LIMIT 1").arg(tabela(modelo), coluna(tpAmb)),
                          {{":n", r.numero}});
    if (u.numRowsAffected() < 1)
        return false;
    db.exec("DELETE FROM tab_envio_fiscal WHERE id = :id", {{":id", r.id}});
    t.commit();
    return true;
}

void guardaAssinado(Database& db, qint64 id, const QString& chave, int tpEmis, const QByteArray& xml)
{
    db.exec("UPDATE tab_envio_fiscal SET chave = :c, tpEmis = :t, xml = :x, situacao = :s WHERE id = :id",
            {{":c", chave}, {":t", tpEmis}, {":x", xml}, {":s", texto(Situacao::NaoEnviado)}, {":id", id}});
}

void registra(Database& db, qint64 id, Situacao s, const QString& cStat, const QString& xMotivo)
{
    db.exec("UPDATE tab_envio_fiscal SET situacao = :s, cStat = :c, xMotivo = :m, tentativas = tentativas + 1 WHERE id = :id",
            {{":s", texto(s)}, {":c", cStat.isEmpty() ? QVariant() : cStat}, {":m", xMotivo.left(255)}, {":id", id}});
}

QList<Faixa> lacunas(Database& db, int modelo, int serie, int tpAmb)
{
    QList<Faixa> r;
    QSqlQuery q = db.exec("SELECT numero FROM tab_envio_fiscal WHERE modelo = :m AND serie = :s AND tpAmb = :a "
                          "AND situacao = 'rejeitado' ORDER BY numero",
                          {{":m", modelo}, {":s", serie}, {":a", tpAmb}});
    while (q.next()) {
        const int n = q.value(0).toInt();
        if (!r.isEmpty() && r.last().final == n - 1)
            r.last().final = n;
        else
            r.append({n, n});
    }
    return r;
}

bool temDocumentoNaFaixa(Database& db, int modelo, int serie, int tpAmb, int inicial, int final)
{
    return db.hasRow("SELECT 1 FROM tab_envio_fiscal WHERE modelo = :m AND serie = :s AND tpAmb = :a "
                     "AND numero BETWEEN :i AND :f AND situacao NOT IN ('rejeitado', 'inutilizado') LIMIT 1",
                     {{":m", modelo}, {":s", serie}, {":a", tpAmb}, {":i", inicial}, {":f", final}});
}

void marcaInutilizados(Database& db, int modelo, int serie, int tpAmb, int inicial, int final)
{
    exigeModelo(modelo, tpAmb);
    // The authority disables at most 10,000 numbers per request.
    if (inicial < 1 || final < inicial || final - inicial >= 10000)
        throw BalcoraError(QString("Faixa de numeração %1 a %2 inválida").arg(inicial).arg(final));
    Transaction t(db, Transaction::JuntaSeAberta);
    db.exec("UPDATE tab_envio_fiscal SET situacao = 'inutilizado' WHERE modelo = :m AND serie = :s AND tpAmb = :a "
            "AND numero BETWEEN :i AND :f",
            {{":m", modelo}, {":s", serie}, {":a", tpAmb}, {":i", inicial}, {":f", final}});
    // Numbers of the range no row holds yet (taken before the ledger existed, or typed by hand).
    db.exec("SET STATEMENT max_recursive_iterations = 10001 FOR "
            "INSERT IGNORE INTO tab_envio_fiscal (modelo, serie, tpAmb, numero, situacao) "
            "SELECT :m, :s, :a, n, 'inutilizado' FROM "
            "(WITH RECURSIVE r(n) AS (SELECT CAST(:i AS INT) UNION ALL SELECT n + 1 FROM r WHERE n < :f) SELECT n FROM r) x",
            {{":m", modelo}, {":s", serie}, {":a", tpAmb}, {":i", inicial}, {":f", final}});
    t.commit();
}

}  // namespace fiscal::livro
