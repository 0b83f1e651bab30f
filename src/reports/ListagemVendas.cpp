#include "reports/ListagemVendas.h"

#include "common/Dialogs.h"
#include "db/Database.h"
#include "reports/Impressos.h"

#include <QImage>
#include <QRegularExpression>
#include <QSqlRecord>

namespace {

constexpr const char* kNaoCancelada = "NFecancelado = 0 AND NFCecancelado = 0 AND Cfecancelado = 0";

int inteiro(const QVariant& v)
{
    return v.isNull() ? 0 : v.toInt();
}

}  // namespace

ListagemVendas::ListagemVendas(Database& db, Dialogs& dialogs) : db_(db), dialogs_(dialogs)
{
}

const char* ListagemVendas::camposGrade()
{
    return "emissao, nome_cliente, valor_produtos, total_desconto, acrescimo, total_com_desconto, tipopedido, numeroNFe, "
           "numeroNFCe, numeroCfe, dinheiro, cartao_debito, cartao_credito, cheque, outros, Pix";
}

ListagemVendas::Lista ListagemVendas::conta(Consulta c)
{
    Lista l;
    QSqlQuery q = c.agrega(db_, "COUNT(*), COALESCE(SUM(total_com_desconto), 0)");
    l.linhas = q.value(0).toInt();
    l.total_geral = Money::fromDb(q.value(1));
    l.consulta = std::move(c);
    return l;
}

std::optional<ListagemVendas::Lista> ListagemVendas::lista(Consulta c, const char* vazia)
{
    Lista l = conta(std::move(c));
    if (l.linhas == 0) {
        dialogs_.info(QString::fromUtf8(vazia));
        return std::nullopt;
    }
    return l;
}

static Consulta vendas(const QString& filtro, QVariantMap params = {})
{
    Consulta c;
    c.chave = "numero";
    c.campos = ListagemVendas::camposGrade();
    c.origem = "tab_nfce";
    c.filtro = filtro;
    c.params = std::move(params);
    return c;
}

ListagemVendas::Lista ListagemVendas::Abertura(const QDate& hoje)
{
    return conta(vendas(QString("emissao BETWEEN :pDataIni AND :pDataFin AND ") + kNaoCancelada,
                        {{":pDataIni", hoje.addDays(-30)}, {":pDataFin", hoje}}));
}

std::optional<ListagemVendas::Lista> ListagemVendas::PorPeriodo(const QDate& de, const QDate& ate, Opcao opcao)
{
    if (!de.isValid() || !ate.isValid()) {
        dialogs_.info("Escolha um período para ser pesquisado");
        return std::nullopt;
    }
    if (de > ate) {
        dialogs_.info("A data inicial não pode ser maior que a data final");
        return std::nullopt;
    }
    const QVariantMap p{{":pDataIni", de}, {":pDataFin", ate}};
    const QString periodo = QString("emissao BETWEEN :pDataIni AND :pDataFin AND ") + kNaoCancelada;
    switch (opcao) {
    case Opcao::NotasFiscais:
        return lista(vendas(periodo + " AND tipopedido = 'NFe'", p), "Não existe notas fiscais emitidas neste período");
    case Opcao::CupomFiscal:
        return lista(vendas(periodo + " AND tipopedido = 'Cupom Fiscal'", p), "Não existe cupons fiscais emitidos neste período");
    case Opcao::TodasVendas: return lista(vendas(periodo, p), "Não existe vendas neste período");
    case Opcao::Nenhuma: break;
    }
    dialogs_.info("Escolha uma opção ao lado");
    return std::nullopt;
}

std::optional<ListagemVendas::Lista> ListagemVendas::PorNumero(const QString& texto)
{
    static const QRegularExpression inteiro("^\\d{1,9}$");
    const QString t = texto.trimmed();
    if (!inteiro.match(t).hasMatch()) {
        dialogs_.info("Digite o número da NFe ou do Cupom Fiscal");
        return std::nullopt;
    }
    const int n = t.toInt();
    return lista(vendas(QString("(numeroNFe = :pNumero OR numeroNFCe = :pNumero2 OR numeroCfe = :pNumero3) AND ") + kNaoCancelada,
                        {{":pNumero", n}, {":pNumero2", n}, {":pNumero3", n}}),
                 "Nota ou Cupom não encontrado");
}

ListagemVendas::Lista ListagemVendas::Todas()
{
    return conta(vendas(kNaoCancelada));
}

std::optional<ListagemVendas::Lista> ListagemVendas::Canceladas()
{
    return lista(vendas("(NFecancelado = 1 OR NFCecancelado = 1 OR Cfecancelado = 1)"),
                 "Nenhuma nota ou cupom fiscal cancelado encontrado");
}

ListagemVendas::Venda ListagemVendas::LeVenda(int numero)
{
    QSqlQuery q = db_.exec("SELECT numero, tipopedido, prazo, fiado, arquivo_trasmitido, numeroNFe, numeroNFCe, numeroCfe, "
                           "dinheiro, cartao_debito, cartao_credito, cheque, outros, Pix, total_desconto, troco, acrescimo, "
                           "valor_produtos, total_com_desconto FROM tab_nfce WHERE numero = :pNumero",
                           {{":pNumero", numero}});
    Venda v;
    if (!q.next())
        return v;
    v.existe = true;
    v.numero = q.value(0).toInt();
    v.tipopedido = q.value(1).toString();
    v.prazo = q.value(2).toString();
    v.fiado = q.value(3).toString();
    v.chave = q.value(4).toString().trimmed();
    v.numeroNFe = inteiro(q.value(5));
    v.numeroNFCe = inteiro(q.value(6));
    v.numeroCfe = inteiro(q.value(7));
    Money* valores[] = {&v.dinheiro, &v.cartao_debito, &v.cartao_credito, &v.cheque, &v.outros, &v.Pix,
                        &v.total_desconto, &v.troco, &v.acrescimo, &v.valor_produtos, &v.total_com_desconto};
    for (int i = 0; i < 11; ++i)
        *valores[i] = Money::fromDb(q.value(8 + i));
    return v;
}

QList<ListagemVendas::Item> ListagemVendas::Itens(int numero)
{
    QSqlQuery q = db_.exec("SELECT codigo_produto, descricao_produto, valor_un, qtd, valor_total FROM tab_itens_nfce "
                           "WHERE numero_nota = :pNumero ORDER BY numero_nota_id",
                           {{":pNumero", numero}});
    QList<Item> r;
    while (q.next())
        r.append({q.value(0).toString(), q.value(1).toString(), Money::fromDb(q.value(2)), Money::fromDb(q.value(4)),
                  Quantidade::fromDb(q.value(3))});
    return r;
}

ListagemVendas::Selecao ListagemVendas::Seleciona(const Venda& v)
{
    Selecao s;
    if (v.tipopedido == QLatin1String("NFe")) {
        s.captionReimprimir = kReimprimirNota;
        s.mostraXmlPdf = true;
    } else if (v.numeroNFCe != 0) {
        s.captionReimprimir = kReimprimirCupom;
    } else {
        // No document of its own: the reprint button names none, and does nothing.
        s.captionReimprimir = kImprimirDanfe;
    }
    s.apagar = v.existe;
    return s;
}

ListagemVendas::Documento ListagemVendas::DocumentoDaVenda(int numero)
{
    QSqlQuery q = db_.exec("SELECT `XML`, numeroNFe, numeroNFCe, tipopedido FROM tab_nfce WHERE numero = :pNumero",
                           {{":pNumero", numero}});
    Documento d;
    if (!q.next())
        return d;
    d.xml = q.value(0).toByteArray();
    d.numeroNFe = inteiro(q.value(1));
    d.nfce = q.value(3).toString() != QLatin1String("NFe") && inteiro(q.value(2)) != 0;
    return d;
}

bool ListagemVendas::TemComprovante(int numero)
{
    return db_.hasRow("SELECT 1 FROM view_geral WHERE numero_nota = :pNumero LIMIT 1", {{":pNumero", numero}});
}

Impressao::Relatorio ListagemVendas::RelatorioPeriodo(Database& db, const Consulta& consulta, Money total, const QDate& hoje)
{
    using namespace Impressao;
    Relatorio r = Impressos::a4();
    // The issuer's logo, when it has one, above the title.
    const QImage logo = QImage::fromData(db.scalar("SELECT logotipo FROM tab_emitente ORDER BY codigo LIMIT 1").toByteArray());
    if (!logo.isNull())
        r.titulo.imagem(logo, 30);
    r.titulo.texto("Relatório de Vendas por período", Impressos::kTitulo).espaco(2);
    const QList<double> f = {0.10, 0.10, 0.09, 0.09, 0.09, 0.09, 0.09, 0.09, 0.09, 0.17};
    const QStringList titulos = {"Data Venda", "Dinheiro", "Debito", "Credito", "Cheque",
                                 "Prazo",      "PIX",      "Desconto", "Acréscimo", "Total da Venda"};
    QList<Coluna> cab;
    for (int i = 0; i < titulos.size(); ++i)
        cab.append({titulos[i], f[i], i == 0 ? Qt::AlignLeft : Qt::AlignRight});
    r.cabecalhoPagina.colunas(cab, Impressos::kCabecalho).linha();

    QSqlQuery q = consulta.linhas(db);
    const QSqlRecord rec = q.record();
    const char* campos[] = {"emissao", "dinheiro", "cartao_debito", "cartao_credito", "cheque",
                            "outros",  "Pix",      "total_desconto", "acrescimo", "total_com_desconto"};
    int idx[10];
    for (int i = 0; i < 10; ++i)
        idx[i] = rec.indexOf(campos[i]);
    while (q.next()) {
        QList<Coluna> l;
        l.append({Impressos::data(q.value(idx[0])), f[0]});
        for (int i = 1; i < 10; ++i)
            l.append({Impressos::dinheiro(q.value(idx[i])), f[i], Qt::AlignRight});
        r.detalhe.colunas(l, Impressos::kLinha);
    }
    Impressos::tituloAcimaDoCabecalho(r);
    r.sumario.linha().colunas({{"Total Geral das Vendas Pesquisadas", 0.6}, {"R$", 0.1, Qt::AlignRight},
                               {Impressos::moeda(total).mid(3), 0.3, Qt::AlignRight}},
                              Impressos::kTotal);
    r.rodapePagina = Banda();
    r.rodapePagina.linha().colunas({{"Relatório Gerado em " + hoje.toString("dd/MM/yyyy"), 0.5},
                                    {"Página {pagina} de {paginas}", 0.5, Qt::AlignRight}},
                                   Estilo{6});
    return r;
}
