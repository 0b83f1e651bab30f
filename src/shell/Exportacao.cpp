#include "shell/Exportacao.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Paths.h"
#include "db/Database.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

namespace Exportacao {

using F = Planilha::Formato;

const QList<Item>& itens()
{
    static const QList<Item> i = {
        {"mnuExportarVendas",
         "Aguarde exportando vendas para o Excel...",
         "select * from tab_nfce",
         "Relatorio de Vendas",
         {{"Data da Venda", "emissao", F::Data},
          {"Dinheiro", "dinheiro", F::Dinheiro},
          {"Cartao de Debito", "cartao_debito", F::Dinheiro},
          {"Cartao de Credito", "cartao_credito", F::Dinheiro},
          {"Cheque", "cheque", F::Dinheiro},
          {"Pix", "Pix", F::Dinheiro},
          {"Prazo", "outros", F::Dinheiro},
          {"Desconto", "total_desconto", F::Dinheiro},
          {"Acréscimo", "acrescimo", F::Dinheiro},
          {"Total da Compra", "valor_produtos", F::Dinheiro},
          {"Total da Venda", "total_com_desconto", F::Dinheiro}},
         "RelatorioVendas"},
        {"mnuExportarProdutos",
         "Aguarde exportando cadastro de produtos para o Excel...",
         "select * from tab_produtos",
         "Cadastro de Produtos",
         {{"Codigo do Produto", "codigo_produto", F::Texto},
          {"Descricao", "descricao", F::Geral},
          {"Estoque", "estoque", F::Geral},
          {"Preco de Compra", "preco_compra", F::Dinheiro},
          {"Margem de Lucro", "margem_lucro", F::Dinheiro},
          {"Preco de Venda", "preco", F::Dinheiro}},
         "RelatorioProdutos"},
        {"mnuExportarClientes",
         "Aguarde exportando cadastro de clientes para o Excel...",
         "select * from tab_clientes",
         "Cadastro de Clientes",
         {{"Nome", "nome_cli", F::Geral},
          {"Telefone", "tel_cli", F::Texto},
          {"Email", "email", F::Geral},
          {"CNPJ/CPF", "cnpj_cpf_cli", F::Texto},
          {"IE/RG", "ie_rg_cli", F::Texto},
          {"Endereço", "Endereco_cli", F::Geral},
          {"Nº", "numero_cli", F::Texto},
          {"Bairro", "bairro_cli", F::Geral},
          {"CEP", "cep_cli", F::Texto}},
         "RelatorioClientes"},
    };
    return i;
}

int Exporta(Database& db, const Item& item, const QString& path, const std::function<void(qint64, qint64)>& progresso)
{
    QList<Planilha::Coluna> colunas;
    for (const Coluna& c : item.colunas)
        colunas.append({QString::fromUtf8(c.titulo), c.formato});
    QSqlQuery q = db.exec(item.sql);
    const QSqlRecord rec = q.record();
    QList<int> indices;
    for (const Coluna& c : item.colunas)
        indices << rec.indexOf(c.campo);
    const qint64 total = q.size();

    Planilha planilha(path, item.titulo, colunas);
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

QString Executa(Database& db, Dialogs& dialogs, const Clock& clock, const Item& item,
                const std::function<bool(const QString&)>& abre)
{
    const QString nome = QString(item.prefixo) + clock.now().toString("dd-MM-yyyy") +
                         clock.now().toString("_hh-mm-ss") + ".xlsx";
    // Drafts (and sheets shown without being saved) stay in a private folder of the system's temp.
    QDir temp(QDir::temp().filePath(QString("balcora-planilhas-%1").arg(QString::fromLocal8Bit(qgetenv("USER")))));
    temp.mkpath(".");
    QFile::setPermissions(temp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString rascunho = temp.filePath(nome);
    {
        auto wait = dialogs.wait(item.espera);
        Exporta(db, item, rascunho, [&wait](qint64 feito, qint64 total) { wait->progresso(feito, total); });
    }
    QString destino = dialogs.chooseSaveFile("Salvar planilha", QDir(Paths::home()).filePath(nome),
                                             "Planilha do Excel (*.xlsx)");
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

}  // namespace Exportacao
