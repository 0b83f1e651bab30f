#include "reports/PlanilhaVendas.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Paths.h"
#include "db/Database.h"

#include <QDir>
#include <QFile>
#include <QSqlRecord>

namespace PlanilhaVendas {

using F = Planilha::Formato;

const QList<Coluna>& colunas()
{
    static const QList<Coluna> c = {{"Data da Venda", "emissao", F::Data},
                                    {"Dinheiro", "dinheiro", F::Dinheiro},
                                    {"Cartao de Debito", "cartao_debito", F::Dinheiro},
                                    {"Cartao de Credito", "cartao_credito", F::Dinheiro},
                                    {"Cheque", "cheque", F::Dinheiro},
                                    {"Pix", "Pix", F::Dinheiro},
                                    {"Prazo", "outros", F::Dinheiro},
                                    {"Desconto", "total_desconto", F::Dinheiro},
                                    {"Acréscimo", "acrescimo", F::Dinheiro},
                                    {"Total da Compra", "valor_produtos", F::Dinheiro},
                                    {"Total da Venda", "total_com_desconto", F::Dinheiro}};
    return c;
}

int Exporta(Database& db, const Consulta& consulta, const QString& path, const std::function<void(qint64, qint64)>& progresso)
{
    QList<Planilha::Coluna> cab;
    for (const Coluna& c : colunas())
        cab.append({QString::fromUtf8(c.titulo), c.formato});
    QSqlQuery q = consulta.linhas(db);
    const QSqlRecord rec = q.record();
    QList<int> indices;
    for (const Coluna& c : colunas())
        indices << rec.indexOf(c.campo);
    const qint64 total = q.size();
    Planilha planilha(path, "Relatorio de Vendas", cab);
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

QString Executa(Database& db, Dialogs& dialogs, const Clock& clock, const Consulta& consulta, int linhas,
                const std::function<bool(const QString&)>& abre)
{
    if (consulta.vazia() || linhas <= 0)
        return {};
    const QString nome = "RelatorioVendas" + clock.now().toString("dd-MM-yyyy") + clock.now().toString("_hh-mm-ss") + ".xlsx";
    // The draft is written in a private folder of the system's temp, then moved where chosen.
    QDir temp(QDir::temp().filePath(QString("balcora-planilhas-%1").arg(QString::fromLocal8Bit(qgetenv("USER")))));
    temp.mkpath(".");
    QFile::setPermissions(temp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString rascunho = temp.filePath(nome);
    {
        auto wait = dialogs.wait("Aguarde exportando vendas para o Excel...");
        Exporta(db, consulta, rascunho, [&wait](qint64 feito, qint64 total) { wait->progresso(feito, total); });
    }
    QString destino =
        dialogs.chooseSaveFile("Salvar planilha", QDir(Paths::home()).filePath(nome), "Planilha do Excel (*.xlsx)");
    if (!destino.isEmpty()) {
        if (!destino.endsWith(".xlsx", Qt::CaseInsensitive))
            destino += ".xlsx";
        QFile::remove(destino);
        if (!QFile::rename(rascunho, destino) && !QFile::copy(rascunho, destino))
            throw FileError(QString("Não foi possível gravar a planilha em %1").arg(destino));
        QFile::remove(rascunho);
    } else {
        destino = rascunho;
    }
    if (!abre || !abre(destino))
        dialogs.info("A planilha foi salva em:\n" + destino);
    return destino;
}

}  // namespace PlanilhaVendas
