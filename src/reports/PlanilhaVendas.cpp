/*
 * Exports the sales of a query to a workbook. Executa stops early when there is nothing to export,
 * and otherwise hands ExportaPlanilha::salva a callback that calls Exporta on the draft path.
 * Exporta runs the query and writes it with the headings, source columns and formats listed in
 * colunas.
 */
#include "reports/PlanilhaVendas.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "db/Database.h"
#include "reports/ExportaPlanilha.h"

#include <QSqlQuery>

namespace PlanilhaVendas {

using F = Planilha::Formato;

const QList<Coluna>& colunas()
{
    // Heading, query column, format. The two names can differ: "Prazo" is read from outros. The
    // list is static, so the returned reference stays valid.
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
    QSqlQuery q = consulta.linhas(db);
    return ExportaPlanilha::grava(q, "Relatorio de Vendas", colunas(), path, progresso);
}

QString Executa(Database& db, Dialogs& dialogs, const Clock& clock, const Consulta& consulta, int linhas,
                const std::function<bool(const QString&)>& abre)
{
    // The row count is taken from the caller and not checked again here.
    if (consulta.vazia() || linhas <= 0)
        return {};
    // The callback holds db and consulta by reference, so it has to run before this call returns.
    return ExportaPlanilha::salva(
        dialogs, clock, "RelatorioVendas", "Aguarde exportando vendas para o Excel...",
        [&](const QString& rascunho, const ExportaPlanilha::Progresso& p) { Exporta(db, consulta, rascunho, p); }, abre);
}

}  // namespace PlanilhaVendas
