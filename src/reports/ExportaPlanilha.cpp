#include "reports/ExportaPlanilha.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Paths.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>

namespace ExportaPlanilha {

int grava(QSqlQuery& q, const QString& titulo, const QList<Coluna>& colunas, const QString& path, const Progresso& progresso)
{
    QList<Planilha::Coluna> cab;
    for (const Coluna& c : colunas)
        cab.append({QString::fromUtf8(c.titulo), c.formato});
    // Columns found by name once, not on every row.
    const QSqlRecord rec = q.record();
    QList<int> indices;
    for (const Coluna& c : colunas)
        indices << rec.indexOf(c.campo);
    const qint64 total = q.size();
    Planilha planilha(path, titulo, cab);
    int n = 0;
    QVariantList valores;
    while (q.next()) {
        valores.clear();
        for (const int i : indices)
            valores << (i < 0 ? QVariant() : q.value(i));
        planilha.linha(valores);
        if (++n % 2000 == 0 && progresso)
            progresso(n, total);
    }
    planilha.fecha();
    if (progresso)
        progresso(n, total);
    return n;
}

QString salva(Dialogs& dialogs, const Clock& clock, const QString& prefixo, const QString& espera,
              const std::function<void(const QString& rascunho, const Progresso&)>& escreve,
              const std::function<bool(const QString&)>& abre)
{
    const QString nome = prefixo + clock.now().toString("dd-MM-yyyy") + clock.now().toString("_hh-mm-ss") + ".xlsx";
    // Drafts (and sheets shown without being saved) stay in a private folder of the system's temp.
    QDir temp(QDir::temp().filePath(QString("balcora-planilhas-%1").arg(QString::fromLocal8Bit(qgetenv("USER")))));
    temp.mkpath(".");
    QFile::setPermissions(temp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString rascunho = temp.filePath(nome);
    {
        auto wait = dialogs.wait(espera);
        escreve(rascunho, [&wait](qint64 feito, qint64 total) { wait->progresso(feito, total); });
    }
    QString destino = dialogs.chooseSaveFile("Salvar planilha", QDir(Paths::home()).filePath(nome), "Planilha do Excel (*.xlsx)");
    if (!destino.isEmpty()) {
        if (!destino.endsWith(".xlsx", Qt::CaseInsensitive))
            destino += ".xlsx";
        QFile::remove(destino);
        if (!QFile::rename(rascunho, destino) && !QFile::copy(rascunho, destino))
            throw FileError(QString("Não foi possível gravar a planilha em %1").arg(destino));
        QFile::remove(rascunho);
    } else {
        destino = rascunho;  // not saved, but shown all the same
    }
    if (!abre || !abre(destino))
        dialogs.info("A planilha foi salva em:\n" + destino);
    return destino;
}

}  // namespace ExportaPlanilha
