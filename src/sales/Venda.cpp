#include "sales/Venda.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "db/Database.h"
#include "shell/AppContext.h"

#include <QSqlQuery>

namespace {

const char* const kSelectProduto =
    "SELECT descricao, preco, un_medida, produto_pesavel FROM tab_produtos WHERE codigo_produto = :pCod";

// Quantities are typed either the Brazilian way ("0,500") or with a dot ("0.500"); a single dot
// is always the decimal point here (Money::parse reads "1.234" as a thousand, which suits money,
// not weights).
std::optional<Money> leQuantidade(const QString& texto)
{
    QString t = texto.trimmed();
    if (!t.contains(',') && t.count('.') == 1)
        t.replace('.', ',');
    return Money::parse(t);
}

}  // namespace

Venda::Venda(Database& db, AppContext& ctx, Dialogs& dialogs, const Clock& clock)
    : db_(db), ctx_(ctx), dialogs_(dialogs), clock_(clock)
{
}

QString Venda::qtdDb(Money qtd)
{
    // Four places to three, half away from zero.
    const int64_t u = qtd.units();
    const int64_t a = u < 0 ? -u : u;
    const int64_t milesimos = (a + 5) / 10;
    return QString("%1%2.%3").arg(u < 0 ? "-" : "").arg(milesimos / 1000).arg(milesimos % 1000, 3, 10, QChar('0'));
}

std::optional<Money> Venda::numeroPositivo(const QString& texto, const QString& campo, bool zeroAceito)
{
    const auto v = leQuantidade(texto);
    if (!v || v->isNegative() || (!zeroAceito && v->isZero())) {
        dialogs_.message(QString("Valor inválido em \"%1\": %2").arg(campo, texto.trimmed().isEmpty() ? "vazio" : "\"" + texto.trimmed() + "\""),
                         MessageIcon::Warning, "Aviso!");
        return std::nullopt;
    }
    return v;
}

int Venda::IniciaCupomNFCe()
{
    const QDateTime agora = clock_.now();
    QSqlQuery q = db_.exec("INSERT INTO tab_nfce (emissao, hora, tipopedido, nome_pc, acrescimo) "
                           "VALUES (:pEmissao, :pHora, '', :pPc, 0)",
                           {{":pEmissao", agora.date()},
                            {":pHora", agora.time().toString("hh:mm")},
                            {":pPc", ctx_.NOME_PC}});
    numero_ = q.lastInsertId().toInt();
    return numero_;
}

std::optional<int> Venda::VendaInacabada()
{
    const QVariant v = db_.scalar("SELECT MIN(numero) FROM tab_nfce WHERE nome_pc = :pPc AND tipopedido = ''",
                                  {{":pPc", ctx_.NOME_PC}});
    if (v.isNull())
        return std::nullopt;
    return v.toInt();
}

Venda::Cabecalho Venda::cabecalho()
{
    Cabecalho c;
    QSqlQuery q = db_.exec("SELECT emissao, codigo_cliente, nome_cliente, tipopedido FROM tab_nfce WHERE numero = :n",
                           {{":n", numero_}});
    if (q.next()) {
        c.emissao = q.value(0).toDate();
        c.codigoCliente = q.value(1).toInt();
        c.nomeCliente = q.value(2).toString();
        c.tipopedido = q.value(3).toString();
    }
    return c;
}

int Venda::VerificaTipoPedido()
{
    const int aberta = numero_;
    QList<int> abandonadas;
    QSqlQuery q = db_.exec("SELECT numero FROM tab_nfce WHERE nome_pc = :pPc AND tipopedido = '' AND numero <> :pAberta",
                           {{":pPc", ctx_.NOME_PC}, {":pAberta", aberta}});
    while (q.next())
        abandonadas << q.value(0).toInt();
    for (int n : abandonadas) {
        numero_ = n;
        CancelaVenda();
    }
    numero_ = aberta;
    return static_cast<int>(abandonadas.size());
}

std::optional<Venda::Preco> Venda::ChecarPreco(Database& db, const QString& texto)
{
    if (texto.isEmpty())
        return std::nullopt;
    // The same match as "descricao LIKE text% OR codigo_produto LIKE text", as two indexed
    // lookups: a scanned barcode finds its own product first.
    QSqlQuery q = db.exec("(SELECT descricao, preco, 0 AS ordem FROM tab_produtos WHERE codigo_produto LIKE :BARRAS LIMIT 1)\n"
                          "UNION ALL\n"
                          "(SELECT descricao, preco, 1 AS ordem FROM tab_produtos WHERE descricao LIKE :descricao "
                          "ORDER BY descricao LIMIT 1)\n"
                          "ORDER BY ordem LIMIT 1",
                          {{":BARRAS", texto}, {":descricao", QString(texto + '%')}});
    if (!q.next())
        return std::nullopt;
    return Preco{q.value(0).toString().toUpper(), Money::fromDb(q.value(1))};
}

Venda::Leitura Venda::LeCodigo(const QString& texto, const QString& qtdTexto)
{
    Leitura l;
    const QString codigo = texto.trimmed();
    if (codigo.isEmpty())
        return l;
    l.codigo = codigo;
    if (codigo.size() > TamanhoMaximoCodigo) {
        l.tipo = Leitura::Tipo::Recusado;
        l.erro = QString("O código pode ter no máximo %1 caracteres").arg(TamanhoMaximoCodigo);
        return l;
    }
    const auto qtd = leQuantidade(qtdTexto);
    if (!qtd || qtd->isNegative() || qtd->isZero()) {
        l.tipo = Leitura::Tipo::Recusado;
        l.erro = QString("Valor inválido em \"QTD (F10)\": \"%1\"").arg(qtdTexto.trimmed());
        return l;
    }
    l.qtd = *qtd;

    // A price-computing scale prints the product's inner code at positions 2 to 7 and the price
    // in cents at positions 7 to 12 (position 7 belongs to both).
    if (codigo.size() >= 12) {
        const QString interno = codigo.mid(1, 6);
        const QString centavos = codigo.mid(6, 6);
        bool numerico = false;
        const qint64 c = centavos.toLongLong(&numerico);
        if (numerico) {
            QSqlQuery q = db_.exec(kSelectProduto, {{":pCod", interno}});
            if (q.next() && q.value(3).toBool()) {
                l.tipo = Leitura::Tipo::EtiquetaBalanca;
                l.descricao = q.value(0).toString();
                l.unMedida = q.value(2).toString();
                l.preco = Money::fromUnits(c * 100);
                return l;
            }
        }
    }
    QSqlQuery q = db_.exec(kSelectProduto, {{":pCod", codigo}});
    if (!q.next()) {
        l.tipo = Leitura::Tipo::NaoCadastrado;
        return l;
    }
    l.tipo = Leitura::Tipo::Produto;
    l.descricao = q.value(0).toString();
    l.preco = Money::fromDb(q.value(1));
    l.unMedida = q.value(2).toString();
    return l;
}

Venda::Estoque Venda::leEstoque(const QString& codigo)
{
    Estoque e;
    QSqlQuery q = db_.exec("SELECT descricao, estoque, estoque_minimo FROM tab_produtos WHERE codigo_produto = :pCodProdItem",
                           {{":pCodProdItem", codigo}});
    if (!q.next())
        return e;
    e.achado = true;
    e.descricao = q.value(0).toString();
    e.estoque = Money::fromDb(q.value(1));
    e.minimo = Money::fromDb(q.value(2));
    return e;
}

void Venda::moveEstoque(const QString& codigo, Money delta)
{
    if (delta.isZero())
        return;
    db_.exec("UPDATE tab_produtos SET estoque = COALESCE(estoque, 0) + :pQtd WHERE codigo_produto = :pProduto",
             {{":pQtd", delta.toDb()}, {":pProduto", codigo}});
}

bool Venda::ControlaEstoque(const QString& codigo)
{
    const Estoque e = leEstoque(codigo);
    if (!e.achado)
        return true;  // scale labels and unregistered codes move no stock
    bool segue = true;
    if (e.estoque <= Money())
        segue = dialogs_.askYesNo("O produto " + e.descricao + " está negativo no estoque, deseja continuar ?", "Aviso!");
    else if (!(e.minimo < e.estoque))
        segue = dialogs_.askYesNo("O produto " + e.descricao + " entrará na quantidade mínima do estoque, deseja continuar ?",
                                  "Aviso!");
    if (segue)
        return true;

    // No: the product leaves the sale, and what its earlier rows took goes back.
    Transaction t(db_);
    const Money devolver = Money::fromDb(db_.scalar(
        "SELECT COALESCE(SUM(qtd), 0) FROM tab_itens_nfce WHERE numero_nota = :pNumeroVenda AND codigo_produto = :pProduto",
        {{":pNumeroVenda", numero_}, {":pProduto", codigo}}));
    db_.exec("DELETE FROM tab_itens_nfce WHERE numero_nota = :pNumeroVenda AND codigo_produto = :pProduto",
             {{":pNumeroVenda", numero_}, {":pProduto", codigo}});
    moveEstoque(codigo, devolver);
    gravaTotais();
    t.commit();
    return false;
}

bool Venda::IncluiItemNaVenda(const QString& codigo, const QString& descricao, Money valorUn, Money qtdDigitada)
{
    const Money qtd = Money::fromDb(qtdDb(qtdDigitada));  // what the item row will hold
    if (numero_ == 0)
        throw BalcoraError("Não tem venda iniciada");
    if (!ControlaEstoque(codigo))
        return false;
    Transaction t(db_);
    db_.exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) "
             "VALUES (:pNota, :pCod, :pDesc, :pUn, :pQtd, :pTotal)",
             {{":pNota", numero_},
              {":pCod", codigo},
              {":pDesc", descricao},
              {":pUn", valorUn.toDb()},
              {":pQtd", qtdDb(qtd)},
              {":pTotal", valorUn.vezes(qtd).toDb()}});
    moveEstoque(codigo, -qtd);
    gravaTotais();
    t.commit();
    return true;
}

void Venda::VoltaEstoque()
{
    db_.exec("UPDATE tab_produtos p JOIN (SELECT codigo_produto, SUM(qtd) AS q FROM tab_itens_nfce "
             "WHERE numero_nota = :pNumeroVenda GROUP BY codigo_produto) i ON p.codigo_produto = i.codigo_produto "
             "SET p.estoque = COALESCE(p.estoque, 0) + i.q",
             {{":pNumeroVenda", numero_}});
}

void Venda::CancelaVendaFormulario()
{
    db_.exec("DELETE FROM tab_itens_nfce WHERE numero_nota = :pVenda", {{":pVenda", numero_}});
    db_.exec("DELETE FROM tab_nfce WHERE numero = :pVenda", {{":pVenda", numero_}});
}

void Venda::CancelaVenda()
{
    if (numero_ == 0)
        return;
    Transaction t(db_);
    VoltaEstoque();
    CancelaVendaFormulario();
    t.commit();
    numero_ = 0;
}

QList<Venda::Item> Venda::AtualizaItensNFCe()
{
    QList<Item> itens;
    QSqlQuery q = db_.exec("SELECT numero_nota_id, codigo_produto, descricao_produto, valor_un, qtd, valor_total "
                           "FROM tab_itens_nfce WHERE numero_nota = :pNota ORDER BY numero_nota_id",
                           {{":pNota", numero_}});
    while (q.next()) {
        Item i;
        i.id = q.value(0).toInt();
        i.codigo = q.value(1).toString();
        i.descricao = q.value(2).toString();
        i.valorUn = Money::fromDb(q.value(3));
        i.qtd = Money::fromDb(q.value(4));
        i.valorTotal = Money::fromDb(q.value(5));
        itens.append(i);
    }
    return itens;
}

int Venda::QtdItens()
{
    return db_.scalar("SELECT COUNT(*) FROM tab_itens_nfce WHERE numero_nota = :pNota", {{":pNota", numero_}}).toInt();
}

Venda::Totais Venda::gravaTotais()
{
    Totais t;
    t.produtos = Money::fromDb(db_.scalar(
        "SELECT COALESCE(SUM(valor_total), 0) FROM tab_itens_nfce WHERE numero_nota = :pNum", {{":pNum", numero_}}));
    t.acrescimo = Money::fromDb(db_.scalar("SELECT acrescimo FROM tab_nfce WHERE numero = :pNum", {{":pNum", numero_}}));
    t.total = t.produtos + t.acrescimo;
    db_.exec("UPDATE tab_nfce SET valor_produtos = :pProd, valor_total_nota = :pTotal WHERE numero = :pNum",
             {{":pProd", t.produtos.toDb()}, {":pTotal", t.total.toDb()}, {":pNum", numero_}});
    return t;
}

Venda::Totais Venda::TotalizaCupom()
{
    Transaction t(db_);
    const Totais r = gravaTotais();
    t.commit();
    return r;
}

Venda::Totais Venda::totais()
{
    Totais t;
    QSqlQuery q = db_.exec("SELECT valor_produtos, acrescimo, valor_total_nota FROM tab_nfce WHERE numero = :pNum",
                           {{":pNum", numero_}});
    if (q.next()) {
        t.produtos = Money::fromDb(q.value(0));
        t.acrescimo = Money::fromDb(q.value(1));
        t.total = Money::fromDb(q.value(2));
    }
    return t;
}

bool Venda::ajustaPrecoeQuantidade(int itemId, const QString& qtdTexto, const QString& valorTexto,
                                   const QString& descricao)
{
    if (qtdTexto.trimmed().isEmpty()) {
        dialogs_.message("Digite a QTD do produto");
        return false;
    }
    if (valorTexto.trimmed().isEmpty()) {
        dialogs_.message("Informe o valor do produto");
        return false;
    }
    if (descricao.trimmed().isEmpty()) {
        dialogs_.message("Informe a descrição produto");
        return false;
    }
    auto qtd = numeroPositivo(qtdTexto, "Quantidade Desejada", false);
    if (!qtd)
        return false;
    qtd = Money::fromDb(qtdDb(*qtd));
    const auto valor = numeroPositivo(valorTexto, "Valor Desejado", true);
    if (!valor)
        return false;

    Transaction t(db_);
    QSqlQuery q = db_.exec("SELECT codigo_produto, qtd FROM tab_itens_nfce WHERE numero_nota_id = :pId AND numero_nota = :pNum FOR UPDATE",
                           {{":pId", itemId}, {":pNum", numero_}});
    if (!q.next())
        return false;
    const QString codigo = q.value(0).toString();
    const Money AlteraQTD = Money::fromDb(q.value(1));
    db_.exec("UPDATE tab_itens_nfce SET qtd = :pQtd, valor_un = :pUn, descricao_produto = :pDesc, valor_total = :pTotal "
             "WHERE numero_nota_id = :pId",
             {{":pQtd", qtdDb(*qtd)},
              {":pUn", valor->toDb()},
              {":pDesc", descricao.trimmed().toUpper()},
              {":pTotal", valor->vezes(*qtd).toDb()},
              {":pId", itemId}});
    moveEstoque(codigo, AlteraQTD - *qtd);
    gravaTotais();
    t.commit();
    return true;
}

bool Venda::ExcluiItem(int itemId)
{
    Transaction t(db_);
    QSqlQuery q = db_.exec("SELECT codigo_produto, qtd FROM tab_itens_nfce WHERE numero_nota_id = :pId AND numero_nota = :pNum FOR UPDATE",
                           {{":pId", itemId}, {":pNum", numero_}});
    if (!q.next()) {
        dialogs_.message("Nenhum item para ser excluido");
        return false;
    }
    const QString codigo = q.value(0).toString();
    const Money qtd = Money::fromDb(q.value(1));
    db_.exec("DELETE FROM tab_itens_nfce WHERE numero_nota_id = :pId", {{":pId", itemId}});
    moveEstoque(codigo, qtd);
    gravaTotais();
    t.commit();
    return true;
}

bool Venda::DefineAcrescimo(const QString& texto)
{
    const auto v = numeroPositivo(texto, "Acréscimo", true);
    if (!v)
        return false;
    Transaction t(db_);
    db_.exec("UPDATE tab_nfce SET acrescimo = :pAcrescimo WHERE numero = :pNum", {{":pAcrescimo", v->toDb()}, {":pNum", numero_}});
    gravaTotais();
    t.commit();
    return true;
}

void Venda::DefineCliente(int codigo, const QString& nome)
{
    db_.exec("UPDATE tab_nfce SET codigo_cliente = :pCod, nome_cliente = :pNome WHERE numero = :pNum",
             {{":pCod", codigo > 0 ? QVariant(codigo) : QVariant()},
              {":pNome", codigo > 0 ? QVariant(nome) : QVariant()},
              {":pNum", numero_}});
}

bool Venda::ClienteDevedor(int codigo)
{
    const QDate hoje = clock_.today();
    Transaction t(db_);
    db_.exec("UPDATE tab_parcelas_prontas SET lembrete_conta_receber = CASE WHEN parcela_venci < :pHoje "
             "THEN 'CONTA A RECEBER ATRASADA' ELSE 'CONTA A RECEBER' END, data_parcela_paga = NULL "
             "WHERE parcela_status = 'NAO'",
             {{":pHoje", hoje}});
    db_.exec("UPDATE tab_parcelas_prontas SET lembrete_conta_receber = 'CONTA RECEBIDA' WHERE parcela_status = 'SIM'");
    t.commit();
    return db_.hasRow("SELECT 1 FROM tab_parcelas_prontas WHERE COALESCE(fiado, 0) = 0 AND id_cliente = :pCliente "
                      "AND lembrete_conta_receber = 'CONTA A RECEBER ATRASADA'",
                      {{":pCliente", codigo}});
}
