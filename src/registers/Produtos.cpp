#include "registers/Produtos.h"

#include "fiscal/nfe/Textos.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Like.h"
#include "db/Database.h"

#include <QRegularExpression>

namespace Produtos {

const QStringList& cstIcms()
{
    static const QStringList l = {
        "00 - Tributada integralmente",
        "10 - Tributada e com cobrança do ICMS por substituição tributária",
        "20 - Com redução da BC",
        "30 - Isenta / não tributada e com cobrança do ICMS por substituição tributária",
        "40 - Isenta",
        "41 - Não tributada",
        "50 - Com suspensão",
        "51 - Com diferimento",
        "60 - ICMS cobrado anteriormente por substituição tributária",
        "70 - Com redução da BC e cobrança do ICMS por substituição tributária",
        "90 - Outras",
        "101 - Tributada pelo Simples Nacional com permissão de crédito",
        "102 - Tributada pelo Simples Nacional sem permissão de crédito",
        "103 - Isenção do ICMS no Simples Nacional para faixa de receita bruta",
        "201 - Tributada pelo Simples Nacional com permissão de crédito e com cobrança do ICMS por substituição tributária",
        "202 - Tributada pelo Simples Nacional sem permissão de crédito e com cobrança do ICMS por substituição tributária",
        "203 - Isenção do ICMS no Simples Nacional para faixa de receita bruta e com cobrança do ICMS por substituição tributária",
        "300 - Imune",
        "400 - Não tributada pelo Simples Nacional",
        "500 - ICMS cobrado anteriormente por substituição tributária (substituído) ou por antecipação",
        "900 - Outro",
    };
    return l;
}

namespace {
QStringList pisCofins(const QString& ultima)
{
    return {"01 – Operação Tributável com Alíquota Básica",
            "02 – Operação Tributável com Alíquota por Unidade de Medida de Produto",
            "03 – Operação Tributável com Alíquota por Unidade de Medida de Produto",
            "04 – Operação Tributável Monofásica – Revenda a Alíquota Zero",
            "05 – Operação Tributável por Substituição Tributária",
            "06 – Operação Tributável a Alíquota Zero",
            "07 – Operação Isenta da Contribuição",
            "08 – Operação sem Incidência da Contribuição",
            "09 – Operação com Suspensão da Contribuição",
            ultima};
}
}  // namespace

const QStringList& cstPis()
{
    static const QStringList l = pisCofins("49 – Outras Operações de Saída");
    return l;
}

const QStringList& cstCofins()
{
    static const QStringList l = pisCofins("49 – Outras Operações de Saíd");
    return l;
}

const QStringList& cstIpi()
{
    static const QStringList l = {"50 – Saída Tributada",      "51 – Saída Tributável com Alíquota Zero",
                                  "52 – Saída Isenta",         "53 – Saída Não Tributada",
                                  "54 – Saída Imune",          "55 – Saída com Suspensão",
                                  "99 – Outras Saídas"};
    return l;
}

QString codigoCst(const QString& linha)
{
    return linha.left(3);
}

int digitoEan13(const QString& doze)
{
    int soma = 0;
    for (int i = 0; i < 12; ++i) {
        const int d = doze[11 - i].digitValue();
        soma += d * (i % 2 == 0 ? 3 : 1);
    }
    const int r = 10 - soma % 10;
    return r == 10 ? 0 : r;
}

QString GeraCodigo(Database& db, const Clock& clock)
{
    QDateTime quando = clock.now();
    for (;;) {
        const QString doze = quando.toString("yyMMddHHmmss");
        const QString codigo = doze + QString::number(digitoEan13(doze));
        if (!db.hasRow("SELECT 1 FROM tab_produtos WHERE codigo_produto = :p", {{":p", codigo}}))
            return codigo;
        quando = quando.addSecs(1);
    }
}

int GeraCodigosTodos(Database& db, const Clock& clock)
{
    Transaction tx(db);
    QList<int> chaves;
    QSqlQuery q = db.exec("SELECT codigo FROM tab_produtos WHERE CHAR_LENGTH(IFNULL(codigo_produto, '')) < 13 "
                          "ORDER BY codigo FOR UPDATE");
    while (q.next())
        chaves << q.value(0).toInt();
    for (const int chave : chaves) {
        const QString codigo = GeraCodigo(db, clock);
        db.exec("UPDATE tab_produtos SET codigo_produto = :pCod, gtin = :pCod2 WHERE codigo = :pChave",
                {{":pCod", codigo}, {":pCod2", codigo}, {":pChave", chave}});
    }
    tx.commit();
    return static_cast<int>(chaves.size());
}

QString confereIbsCbs(const QString& cst, const QString& cClassTrib)
{
    static const QRegularExpression tres("^[0-9]{3}$"), seis("^[0-9]{6}$");
    const QString c = cst.trimmed(), t = cClassTrib.trimmed();
    if (!c.isEmpty() && !tres.match(c).hasMatch())
        return QString("O campo CST IBS/CBS deve ter 3 dígitos (digitado: \"%1\")").arg(c);
    if (!t.isEmpty() && !seis.match(t).hasMatch())
        return QString("O campo cClassTrib deve ter 6 dígitos (digitado: \"%1\")").arg(t);
    return {};
}

bool AtualizaIbsCbsTodos(Database& db, Dialogs& dialogs)
{
    const auto cst = dialogs.askText("CST IBS/CBS", "Digite o CST do IBS/CBS para todos os produtos (3 dígitos)");
    if (!cst)
        return false;
    const auto classe = dialogs.askText("cClassTrib", "Digite o cClassTrib do IBS/CBS para todos os produtos (6 dígitos)");
    if (!classe)
        return false;
    QString erro = confereIbsCbs(*cst, *classe);
    if (erro.isEmpty() && (cst->trimmed().isEmpty() || classe->trimmed().isEmpty()))
        erro = "Informe o CST IBS/CBS (3 dígitos) e o cClassTrib (6 dígitos)";
    if (!erro.isEmpty()) {
        dialogs.info(erro);
        return false;
    }
    Transaction tx(db);
    db.exec("UPDATE tab_produtos SET cst_ibscbs = :pCst, cclasstrib = :pClasse",
            {{":pCst", cst->trimmed()}, {":pClasse", classe->trimmed()}});
    db.exec("UPDATE tab_emitente SET cst_ibscbs_padrao = :pCst, cclasstrib_padrao = :pClasse",
            {{":pCst", cst->trimmed()}, {":pClasse", classe->trimmed()}});
    tx.commit();
    dialogs.info(QString("CST IBS/CBS %1 e cClassTrib %2 informados para todos os produtos").arg(cst->trimmed(), classe->trimmed()));
    return true;
}

PadraoIbsCbs padraoIbsCbs(Database& db)
{
    QSqlQuery q = db.exec("SELECT COALESCE(cst_ibscbs_padrao, ''), COALESCE(cclasstrib_padrao, '') FROM tab_emitente "
                          "ORDER BY codigo LIMIT 1");
    if (!q.next())
        return {};
    return {q.value(0).toString(), q.value(1).toString()};
}

Money margem(Money preco, Money custo)
{
    if (custo.isZero())
        return Money();
    // (preço − custo) × 100 / custo, to the cent.
    const int64_t centavos = divideArredondado(static_cast<__int128>((preco - custo).units()) * 100 * 100, custo.units());
    return Money::fromUnits(centavos * 100);
}

Money precoPelaMargem(Money custo, Money margem)
{
    return custo + custo.percentual(margem);
}

QString formataMargem(Money m)
{
    if (m.isZero())
        return {};
    const Money r = m.roundedCents();
    const int64_t a = r.units() < 0 ? -r.units() : r.units();
    QString inteiro = QString::number(a / 10000);
    const int centavos = static_cast<int>((a % 10000) / 100);
    if (inteiro == "0")
        inteiro.clear();
    QString out = inteiro;
    if (centavos != 0) {
        QString f = QString("%1").arg(centavos, 2, 10, QChar('0'));
        if (f.endsWith('0'))
            f.chop(1);
        out += "," + f;
    }
    return (r.isNegative() ? "-" : "") + out;
}

namespace {

// A typed number for a column of `casas` places and `digitos` integer digits, rounded to those
// places here (never left to the server), or a message naming the field.
bool numero(Dialogs& dialogs, const QString& campo, const QString& texto, QVariant* out, int digitos = 12, int casas = 2)
{
    if (texto.trimmed().isEmpty()) {
        *out = QVariant();
        return true;
    }
    const auto m = Money::parse(texto);
    if (!m) {
        dialogs.info(QString("O campo %1 deve ser um número (digitado: \"%2\")").arg(campo, texto.trimmed()));
        return false;
    }
    if (!m->cabe(digitos, casas)) {
        dialogs.info(QString("O campo %1 aceita no máximo %2 dígitos antes da vírgula (digitado: \"%3\")")
                         .arg(campo)
                         .arg(digitos)
                         .arg(texto.trimmed()));
        return false;
    }
    *out = m->toDb(casas);
    return true;
}

// A typed stock quantity: a number with at most three places, as the column keeps them.
bool quantidade(Dialogs& dialogs, const QString& campo, const QString& texto, QVariant* out)
{
    if (!numero(dialogs, campo, texto, out, 9, 4))
        return false;
    if (out->isNull() || Money::fromDb(*out).units() % 10 == 0)
        return true;
    dialogs.info(QString("O campo %1 aceita no máximo 3 casas decimais (digitado: \"%2\")").arg(campo, texto.trimmed()));
    return false;
}

bool cabe(Dialogs& dialogs, const QString& campo, const QString& texto, int tamanho)
{
    if (texto.size() <= tamanho)
        return true;
    dialogs.info(QString("O campo %1 aceita no máximo %2 caracteres").arg(campo).arg(tamanho));
    return false;
}

}  // namespace

int Gravar(Database& db, Dialogs& dialogs, const Clock& clock, Dados& d)
{
    if (d.descricao.trimmed().isEmpty()) {
        dialogs.info("A descrição do produto é de preenchimento obrigatório");
        return 0;
    }
    if (!d.codigoProduto.isEmpty()) {
        QSqlQuery q = db.exec("select * from tab_produtos where codigo_produto = :pCod", {{":pCod", d.codigoProduto}});
        if (q.next() && q.value("codigo").toInt() != d.codigo) {
            dialogs.info("Este código de barras já esta cadastrado no produto " + q.value("descricao").toString());
            d.codigoProduto.clear();
            return 0;
        }
    }
    const struct {
        const char* campo;
        QString* texto;
        int tamanho;
    } textos[] = {{"CÓDIGO DO PRODUTO", &d.codigoProduto, 13}, {"DESCRIÇÃO", &d.descricao, 55},
                  {"UN MEDIDA", &d.un, 3},  {"NCM", &d.ncm, 8}, {"CEST", &d.cest, 8}, {"CFOP", &d.cfop, 4},
                  {"GTIN", &d.gtin, 14},    {"FORNECEDOR", &d.nomeFornec, 255}, {"OBS", &d.obs, 255}};
    for (const auto& t : textos)
        if (!cabe(dialogs, t.campo, t.texto->trimmed(), t.tamanho))
            return 0;

    if (const QString erro = confereIbsCbs(d.cstIbsCbs, d.cClassTrib); !erro.isEmpty()) {
        dialogs.info(erro);
        return 0;
    }
    QVariant preco, custo, estoque, minimo, aIcms, aPis, aCofins, aIpi, anp;
    if (!numero(dialogs, "PREÇO VENDA", d.preco, &preco) || !numero(dialogs, "PREÇO DE COMPRA", d.precoCompra, &custo, 8) ||
        !quantidade(dialogs, "ESTOQUE", d.estoque, &estoque) ||
        !quantidade(dialogs, "ESTOQUE MÍNIMO", d.estoqueMinimo, &minimo) ||
        !numero(dialogs, "ALIQ ICMS", d.aliqIcms, &aIcms) || !numero(dialogs, "ALIQ PIS", d.aliqPis, &aPis) ||
        !numero(dialogs, "ALIQ COFINS", d.aliqCofins, &aCofins) || !numero(dialogs, "ALIQ IPI", d.aliqIpi, &aIpi))
        return 0;
    if (!d.anp.trimmed().isEmpty()) {
        bool ok = false;
        d.anp.trimmed().toInt(&ok);
        if (!ok) {
            dialogs.info(QString("O campo ANP deve ser um número inteiro (digitado: \"%1\")").arg(d.anp.trimmed()));
            return 0;
        }
        anp = d.anp.trimmed().toInt();
    }

    // Blank code: one is generated.
    d.codigoProduto = d.codigoProduto.trimmed();
    if (d.codigoProduto.isEmpty()) {
        dialogs.info("Este produto esta sendo cadastrado sem o código de barras, o sistema ira gerar um código para "
                     "este produto.");
        d.codigoProduto = GeraCodigo(db, clock);
        d.gtin = d.codigoProduto;
    }

    // Prices and margin.
    QVariant margemLucro;
    if (preco.isNull()) {
        preco = "0";
        margemLucro = "0";
    } else if (custo.isNull() || Money::fromDb(custo).isZero()) {
        custo = "0";
        margemLucro = "0";
    } else {
        Money m;
        bool cabe = true;
        try {
            m = margem(Money::fromDb(preco), Money::fromDb(custo));
            cabe = m.cabe(8);
        } catch (const ValorForaDoLimite&) {
            cabe = false;
        }
        if (!cabe) {
            dialogs.info("A margem de lucro ficaria grande demais: confira o preço de compra e o preço de venda");
            return 0;
        }
        margemLucro = m.toDb(2);
        d.margemLucro = formataMargem(Money::fromDb(margemLucro));
    }
    if (d.pesavel)
        d.un = "UN";

    const QVariantMap p{{":pCodProd", d.codigoProduto},
                        {":pDescricao", d.descricao.trimmed().toUpper()},
                        {":pPreco", preco},
                        {":pCusto", custo},
                        {":pMargem", margemLucro},
                        {":pEstoque", estoque},
                        {":pMinimo", minimo},
                        {":pUn", d.un.trimmed().toUpper()},
                        {":pIcms", codigoCst(d.cstIcms)},
                        {":pPis", codigoCst(d.cstPis)},
                        {":pCofins", codigoCst(d.cstCofins)},
                        {":pIpi", codigoCst(d.cstIpi)},
                        {":pAIcms", aIcms},
                        {":pAPis", aPis},
                        {":pACofins", aCofins},
                        {":pAIpi", aIpi},
                        {":pNcm", d.ncm.trimmed()},
                        {":pCest", d.cest.trimmed()},
                        {":pCfop", d.cfop.trimmed()},
                        {":pGtin", d.gtin.trimmed()},
                        {":pAnp", anp},
                        {":pFornec", d.nomeFornec.trimmed()},
                        {":pObs", d.obs},
                        {":pPesavel", d.pesavel ? 1 : 0},
                        {":pCstIbs", d.cstIbsCbs.trimmed().isEmpty() ? QVariant() : QVariant(d.cstIbsCbs.trimmed())},
                        {":pClasse", d.cClassTrib.trimmed().isEmpty() ? QVariant() : QVariant(d.cClassTrib.trimmed())}};
    const QString campos = "codigo_produto = :pCodProd, descricao = :pDescricao, preco = :pPreco, preco_compra = :pCusto, "
                           "margem_lucro = :pMargem, estoque = :pEstoque, estoque_minimo = :pMinimo, un_medida = :pUn, "
                           "cst_icms = :pIcms, cst_pis = :pPis, cst_cofins = :pCofins, cst_ipi = :pIpi, "
                           "aliq_icms = :pAIcms, aliq_pis = :pAPis, aliq_cofins = :pACofins, aliq_ipi = :pAIpi, "
                           "ncm = :pNcm, cest = :pCest, cfop = :pCfop, gtin = :pGtin, anp = :pAnp, "
                           "nome_fornec = :pFornec, obs = :pObs, produto_pesavel = :pPesavel, "
                           "cst_ibscbs = :pCstIbs, cclasstrib = :pClasse";
    try {
        if (d.codigo == 0) {
            db.exec("INSERT INTO tab_produtos SET " + campos, p);
            d.codigo = db.scalar("SELECT LAST_INSERT_ID()").toInt();
        } else {
            QVariantMap q = p;
            q.insert(":pCodigo", d.codigo);
            db.exec("UPDATE tab_produtos SET " + campos + " WHERE codigo = :pCodigo", q);
        }
    } catch (const DbError&) {
        dialogs.info("Erro ao gravar os dados!");
        return 0;
    }
    dialogs.info("Cadastro salvo com sucesso");
    // Fiscal documents admit fewer characters than the register (no emoji, no typographic
    // dashes): say how the description will read on them.
    if (nfe::Textos::mudaNoDocumento(d.descricao.trimmed()))
        dialogs.info("A descrição tem caracteres que os documentos fiscais não aceitam; neles ela sairá como:\n" +
                     nfe::Textos::noDocumento(d.descricao.trimmed()));
    return d.codigo;
}

bool Exclui(Database& db, Dialogs& dialogs, int codigo)
{
    if (!dialogs.askYesNo("Se este produto for excluido e existir vendas que contenham o mesmo não será possível a "
                          "emissão de documentos fiscais. Deseja realmente excluir o produto ?"))
        return false;
    const QString cod = db.scalar("SELECT codigo_produto FROM tab_produtos WHERE codigo = :p", {{":p", codigo}}).toString();
    const bool usado =
        db.hasRow("SELECT 1 FROM tab_itens_nfce WHERE codigo_produto = :c LIMIT 1", {{":c", cod}}) ||
        db.hasRow("SELECT 1 FROM tab_itens_orcamento WHERE codigo_produto = :c LIMIT 1", {{":c", cod}}) ||
        db.hasRow("SELECT 1 FROM tab_entrada_detalhes WHERE codproduto = :c LIMIT 1", {{":c", cod}});
    if (usado) {
        dialogs.info("Este produto não pode ser excluído: há vendas, orçamentos ou entradas no estoque com ele. "
                     "Os documentos fiscais dessas vendas precisam do cadastro do produto.");
        return false;
    }
    db.exec("DELETE FROM tab_produtos WHERE codigo = :p", {{":p", codigo}});
    dialogs.info("Produto excluido com sucesso");
    return true;
}

QSqlQuery PesquisaRegistro(Database& db, const QString& texto)
{
    // The exact code or key first, then the descriptions; the exact match is never cut off. The
    // key is compared only with a whole number: the server would read "50%" as 50.
    bool inteiro = false;
    const int chave = texto.trimmed().toInt(&inteiro);
    return db.exec(QString("(select codigo, codigo_produto, descricao, preco, estoque from tab_produtos "
                           "where codigo_produto = :pCodBarras or codigo = :pCod) union "
                           "(select codigo, codigo_produto, descricao, preco, estoque from tab_produtos "
                           "where descricao like :pPesq limit %1)")
                       .arg(kLimitePesquisa),
                   {{":pPesq", Like::contem(texto)},
                    {":pCodBarras", texto},
                    {":pCod", inteiro ? QVariant(chave) : QVariant(QMetaType::fromType<int>())}});
}

QSqlQuery PesquisaDialogo(Database& db, const QString& texto)
{
    return db.exec("select codigo_produto, descricao, preco from tab_produtos where descricao like :pPesq",
                   {{":pPesq", Like::comeca(texto)}});
}

QSqlQuery PorCodigo(Database& db, const QString& codigo)
{
    return db.exec("select * from tab_produtos where codigo_produto = :pCod", {{":pCod", codigo}});
}

}  // namespace Produtos
