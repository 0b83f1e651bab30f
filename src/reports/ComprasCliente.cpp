#include "reports/ComprasCliente.h"

#include "common/Dialogs.h"
#include "common/Like.h"
#include "db/Database.h"
#include "reports/Impressos.h"

using namespace Impressao;

namespace {

// A sale with tipopedido NULL is left out too (a comparison with NULL is never true).
constexpr const char* kNaoOrcamento = "nome_cliente = :pNomeCli and tipopedido <> 'Orçamento' and tipopedido <> 'null'";

}  // namespace

ComprasCliente::ComprasCliente(Database& db, Dialogs& dialogs) : db_(db), dialogs_(dialogs)
{
}

Consulta ComprasCliente::Clientes(const QString& texto)
{
    Consulta c;
    c.chave = "codigo_cli";
    c.campos = "nome_cli";
    c.origem = "tab_clientes";
    c.filtro = "nome_cli like :pNomecli";
    c.params = {{":pNomecli", Like::comeca(texto)}};
    return c;
}

std::optional<ComprasCliente::Resultado> ComprasCliente::conta(Resultado r)
{
    r.consulta.chave = "numero_nota_id";
    r.consulta.campos = "emissao, descricao_produto, valor_un, qtd, valor_total, nome_cliente";
    r.consulta.origem = "view_geral";
    r.consulta.params.insert(":pNomeCli", r.cliente);
    QSqlQuery q = r.consulta.agrega(db_, "COUNT(*), COALESCE(SUM(valor_total), 0)");
    r.linhas = q.value(0).toInt();
    r.total = Money::fromDb(q.value(1));
    if (r.linhas == 0) {
        dialogs_.info("Não foram encontrados registros");
        return std::nullopt;
    }
    return r;
}

std::optional<ComprasCliente::Resultado> ComprasCliente::Mostrar(const QDate& ini, const QDate& fin, const QString& busca,
                                                                 const QString& cliente)
{
    if (!ini.isValid() || !fin.isValid()) {
        dialogs_.info("Digite um intervalo de datas e clique em Mostrar");
        return std::nullopt;
    }
    if (ini > fin) {
        dialogs_.info("A data inicial não pode ser maior que a data final");
        return std::nullopt;
    }
    if (busca.isEmpty()) {
        dialogs_.info("Não foi informado o nome do cliente para pesquisa");
        return std::nullopt;
    }
    Resultado r;
    r.cliente = cliente;
    r.consulta.filtro = QString("emissao BETWEEN :pDataIni AND :pDataFin AND ") + kNaoOrcamento;
    r.consulta.params = {{":pDataIni", ini}, {":pDataFin", fin}};
    return conta(std::move(r));
}

std::optional<ComprasCliente::Resultado> ComprasCliente::Todas(const QString& busca, const QString& cliente)
{
    if (busca.isEmpty()) {
        dialogs_.info("Não foi informado o nome do cliente para pesquisa");
        return std::nullopt;
    }
    Resultado r;
    r.cliente = cliente;
    r.consulta.filtro = kNaoOrcamento;
    return conta(std::move(r));
}

Relatorio ComprasCliente::Relatorio(Database& db, const Resultado& res)
{
    Impressao::Relatorio r = Impressos::a4();
    r.titulo.texto("RELATÓRIO GERAL OU PARCIAL DOS PRODUTOS COMPRADOS POR ESTE CLIENTE ATE A DATA DE HOJE", Estilo{8, true, Qt::AlignHCenter})
        .espaco(2)
        .texto("Cliente: " + res.cliente, Estilo{9, true})
        .espaco(2);
    const QList<double> f = {0.14, 0.46, 0.14, 0.1, 0.16};
    r.cabecalhoPagina
        .colunas({{"Data  Compra", f[0]},
                  {"Descrição do Produto", f[1]},
                  {"Valor UN", f[2], Qt::AlignRight},
                  {"Qtd", f[3], Qt::AlignRight},
                  {"Total", f[4], Qt::AlignRight}},
                 Impressos::kCabecalho)
        .linha();
    Impressos::tituloAcimaDoCabecalho(r);
    QSqlQuery q = res.consulta.linhas(db);
    while (q.next())
        r.detalhe.colunas({{Impressos::data(q.value(1)), f[0]},
                           {q.value(2).toString(), f[1]},
                           {Impressos::dinheiro(q.value(3)), f[2], Qt::AlignRight},
                           {Impressos::quantidade(q.value(4)), f[3], Qt::AlignRight},
                           {Impressos::dinheiro(q.value(5)), f[4], Qt::AlignRight}},
                          Impressos::kLinha);
    r.sumario.linha().colunas({{"Total ", 0.6}, {"R$", 0.1, Qt::AlignRight}, {Impressos::dinheiro(res.total), 0.3, Qt::AlignRight}},
                              Impressos::kTotal);
    return r;
}
