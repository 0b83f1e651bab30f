/*
 * Builds, in memory, the NF-e document for a row of tab_nfce: a consumer sale as model 65, a sale
 * or supplier return as model 55, or the entry NF-e that reverses an earlier document. Each
 * builder reads the sale and its items, loads the issuer, fills the identification and recipient,
 * turns the sale items into document items, then computes the totals and adds the payments. Items
 * must be complete before the totals, and the totals before the checks and the payment lines that
 * depend on them. The database is only read here; series, number, time and environment come in
 * from the caller. Data found missing or inconsistent along the way stops the build with a
 * BalcoraError whose text is written for the operator.
 */
#include "sales/DocumentoVenda.h"

#include "common/Clock.h"
#include "common/Errors.h"
#include "db/Database.h"
#include "fiscal/nfe/Calculos.h"
#include "fiscal/nfe/Escritor.h"
#include "fiscal/nfe/Ibscbs.h"
#include "fiscal/nfe/Padroes.h"
#include "fiscal/nfe/Regras.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QTimeZone>

namespace DocumentoVenda {

using namespace nfe;

namespace {

// First line of a refusal. The throw sites usually add a second line naming the missing fields;
// this one goes out alone when tab_emitente has no row.
const char* const kEmitenteIncompleto =
    "Não foi possível emitir a NFe, verifique se há dados faltantes ou incorretos no cadastro do emitente.";
const char* const kClienteIncompleto =
    "Não foi possível emitir a NFe, verifique se há dados faltantes ou incorretos no cadastro do cliente.";
const char* const kProdutoIncompleto =
    "Não foi possível emitir a NFe, verifique se há dados fiscais faltantes ou incorretos no cadastro do produto.";

// For literals in this code only: the parse result is dereferenced unchecked, so text that does
// not parse must never reach it.
Money m(const char* t) { return *Money::parse(t); }

// Keeps ASCII digits only, so "12345-678" becomes "12345678". Not for a CNPJ, whose letters would
// be lost.
QString digitos(const QString& s) { return QString(s).remove(QRegularExpression("[^0-9]")); }
// A CNPJ keeps its letters (the alphanumeric CNPJ); punctuation goes.
QString documento(const QString& s) { return s.toUpper().remove(QRegularExpression("[^0-9A-Z]")); }

struct Venda {
    QString nomeCliente;
    // `total` is before discount and freight: the builders take total - desconto as the amount to
    // pay and total + frete - desconto as the value of the NF-e.
    Money produtos, acrescimo, total, desconto, troco;
    Money frete;
    Money dinheiro, debito, credito, cheque, outros, pix;
};

struct ItemVenda {
    QString codigo, descricao;
    Money qtd, valorUn, valorTotal;
    // numero_nota_id of the row. It is the key by which a reviewed row finds its item, since the
    // same product can appear on several lines.
    qint64 id = 0;
};

// Throws when the number has no row, so callers always get a sale that exists.
Venda leVenda(Database& db, int numero)
{
    QSqlQuery q = db.exec("SELECT nome_cliente, valor_produtos, acrescimo, valor_total_nota, total_desconto, troco, "
                          "dinheiro, cartao_debito, cartao_credito, cheque, outros, Pix, valor_frete FROM tab_nfce WHERE numero = :n",
                          {{":n", numero}});
    if (!q.next())
        throw BalcoraError(QString("Venda %1 não encontrada").arg(numero));
    Venda v;
    v.nomeCliente = q.value(0).toString().trimmed();
    // Pointers in the same order as columns 1 to 11 of the SELECT. The two lists must change
    // together: a column inserted in only one of them would shift every later amount into the
    // wrong field without any error.
    Money* campos[] = {&v.produtos, &v.acrescimo, &v.total, &v.desconto, &v.troco, &v.dinheiro,
                       &v.debito,   &v.credito,   &v.cheque, &v.outros,  &v.pix};
    for (int i = 0; i < 11; ++i)
        *campos[i] = Money::fromDb(q.value(i + 1));
    // Read apart from the loop because it is column 12, after the eleven amounts in the array.
    v.frete = Money::fromDb(q.value(12));
    return v;
}

// The fixed order matters: the shares of discount, freight and surcharge are matched to items by
// position, and the first item is the one that takes the homologation text. An unknown number
// gives an empty list, which the builders refuse.
QList<ItemVenda> leItens(Database& db, int numero)
{
    QList<ItemVenda> itens;
    QSqlQuery q = db.exec("SELECT codigo_produto, descricao_produto, qtd, valor_un, valor_total, numero_nota_id "
                          "FROM tab_itens_nfce WHERE numero_nota = :n ORDER BY numero_nota_id",
                          {{":n", numero}});
    while (q.next())
        itens.append({q.value(0).toString(), q.value(1).toString(), Money::fromDb(q.value(2)), Money::fromDb(q.value(3)),
                      Money::fromDb(q.value(4)), q.value(5).toLongLong()});
    return itens;
}

Emitente leEmitente(Database& db)
{
    // The issuer is the row with the lowest code; further rows are ignored.
    QSqlQuery q = db.exec("SELECT cnpj_cpf, ie_rg, nome, telefone, cep, Endereco, numero_emit, complemento, bairro, "
                          "codigo_cidade, nome_cidade, nome_uf, regime_tributacao FROM tab_emitente ORDER BY codigo LIMIT 1");
    if (!q.next())
        throw BalcoraError(kEmitenteIncompleto);
    Emitente e;
    // Eleven characters make a CPF, any other length goes to the CNPJ. An empty document lands in
    // the CNPJ too, but is refused below.
    const QString doc = documento(q.value(0).toString());
    (doc.size() == 11 ? e.CPF : e.CNPJ) = doc;
    e.IE = documento(q.value(1).toString());
    // The register has a single name, used both as legal name and as trade name.
    e.xNome = e.xFant = q.value(2).toString().trimmed();
    Endereco& end = e.enderEmit;
    end.fone = digitos(q.value(3).toString());
    end.CEP = digitos(q.value(4).toString());
    end.xLgr = q.value(5).toString().trimmed();
    end.nro = q.value(6).toString().trimmed();
    end.xCpl = q.value(7).toString().trimmed();
    end.xBairro = q.value(8).toString().trimmed();
    end.cMun = q.value(9).isNull() ? QString() : q.value(9).toString();
    end.xMun = q.value(10).toString().trimmed();
    end.UF = q.value(11).toString().trimmed().toUpper();
    const QString regime = q.value(12).toString().trimmed();
    if (regime == "Simples Nacional")
        e.CRT = 1;
    else if (regime == "Regime Normal")
        e.CRT = 3;
    // The gaps are collected before throwing, so the operator sees all of them in one message
    // instead of one per attempt.
    QStringList faltam;
    if (doc.isEmpty())
        faltam << "CNPJ/CPF";
    if (e.xNome.isEmpty())
        faltam << "nome";
    if (end.xLgr.isEmpty())
        faltam << "endereço";
    if (end.nro.isEmpty())
        faltam << "número";
    if (end.xBairro.isEmpty())
        faltam << "bairro";
    // The city code must have seven characters; a NULL column was turned into an empty string
    // above and fails here.
    if (end.cMun.size() != 7)
        faltam << "cidade";
    if (end.UF.size() != 2)
        faltam << "UF";
    if (!faltam.isEmpty())
        throw BalcoraError(QString("%1\nFalta no cadastro do emitente: %2").arg(kEmitenteIncompleto, faltam.join(", ")));
    return e;
}

// What an item takes from the product register (or, for an NF-e, from the reviewed list).
struct DadosProduto {
    QString gtin, ncm, cfop, un, cest, cst, descricao, cstIbsCbs, cClassTrib;
    // Kept as a QVariant so that NULL stays distinguishable: a non-NULL value is what makes the
    // item a fuel.
    QVariant anp;
    Money aliqIcms;
};

// Reads by position from the SELECT of leProdutos, where column 0 is the code used as the hash
// key. Reordering that SELECT means changing these indexes.
DadosProduto produto(const QSqlQuery& q)
{
    DadosProduto p;
    p.gtin = q.value(1).toString().trimmed();
    p.ncm = q.value(2).toString().trimmed();
    p.cfop = digitos(q.value(3).toString());
    p.un = q.value(4).toString().trimmed();
    p.cest = digitos(q.value(5).toString());
    p.cst = q.value(6).toString().trimmed();
    p.anp = q.value(7);
    p.aliqIcms = Money::fromDb(q.value(8));
    p.descricao = q.value(9).toString().trimmed();
    p.cstIbsCbs = digitos(q.value(10).toString());
    p.cClassTrib = digitos(q.value(11).toString());
    return p;
}

// The register's rows of every product of the sale, in one statement.
QHash<QString, DadosProduto> leProdutos(Database& db, int venda)
{
    QHash<QString, DadosProduto> r;
    QSqlQuery q = db.exec("SELECT codigo_produto, gtin, ncm, cfop, un_medida, cest, cst_icms, anp, aliq_icms, descricao, "
                          "cst_ibscbs, cclasstrib FROM tab_produtos WHERE codigo_produto IN "
                          "(SELECT codigo_produto FROM tab_itens_nfce WHERE numero_nota = :n)",
                          {{":n", venda}});
    while (q.next())
        r.insert(q.value(0).toString(), produto(q));
    return r;
}

// A sale line whose code is not in the register stops the whole document, since its tax data would
// have no source.
DadosProduto leProduto(const QHash<QString, DadosProduto>& produtos, const ItemVenda& iv)
{
    const auto it = produtos.constFind(iv.codigo);
    if (it == produtos.constEnd())
        throw BalcoraError(QString("%1\nProduto %2 não está cadastrado").arg(kProdutoIncompleto, iv.codigo));
    return *it;
}

// The product's fiscal data for one item; the refusal names the code and what is missing.
void preencheProduto(const DadosProduto& p, const ItemVenda& iv, const Emitente& emitente, Item& it)
{
    // A product without a barcode carries the literal "SEM GTIN"; the field is not left empty. The
    // commercial and the taxable unit are the same here, so both codes get one value.
    it.cEAN = it.cEANTrib = p.gtin.isEmpty() ? QStringLiteral("SEM GTIN") : p.gtin;
    it.NCM = p.ncm;
    it.CFOP = p.cfop;
    it.uCom = it.uTrib = p.un.isEmpty() ? QStringLiteral("UN") : p.un;
    it.CEST = p.cest;
    const QString cst = p.cst;
    // The IBS/CBS codes go with the item; whether the group is written follows the regime and the
    // date (Ibscbs::aplica), and missing codes are refused by the rules naming the product.
    it.IBSCBS = IbsCbs{p.cstIbsCbs, p.cClassTrib};
    QStringList faltam;
    if (it.NCM.isEmpty())
        faltam << "NCM";
    if (it.CFOP.isEmpty())
        faltam << "CFOP";
    // A fuel needs no CST in the register because the branch below sets 61 by itself.
    if (cst.isEmpty() && p.anp.isNull())
        faltam << "CST/CSOSN do ICMS";
    if (!faltam.isEmpty())
        throw BalcoraError(QString("%1\nProduto %2 (%3): falta %4")
                               .arg(kProdutoIncompleto, iv.codigo, iv.descricao, faltam.join(", ")));

    Icms& icms = it.ICMS;
    icms.orig = 0;
    icms.modBC = 3;
    // Tested before the CST, so a fuel gets CST 61 whatever code the register or the reviewed row
    // holds.
    if (!p.anp.isNull()) {
        // Fuel with its ICMS charged once at the source (CST 61).
        Combustivel comb;
        comb.cProdANP = p.anp.toString();
        comb.descANP = p.descricao;
        // These two shares and the rate below are fixed in the code, not read from the product.
        // The shares add up to 100.
        comb.pGLP = m("60");
        comb.pGNn = m("40");
        comb.UFCons = emitente.enderEmit.UF;
        it.comb = comb;
        icms.CST = "61";
        icms.qBCMonoRet = iv.qtd;
        icms.adRemICMSRet = m("1.2571");
        // Tax by quantity, not by value: 10 units give 10 × 1.2571 = 12.571, which centavos then
        // brings to the stored amount.
        icms.vICMSMonoRet = Calculos::centavos(iv.qtd, icms.adRemICMSRet);
    } else if (cst.size() == 2) {
        // The length of the code picks the field: two characters are a CST ("00", "40"), anything
        // else a CSOSN ("102").
        icms.CST = cst;
        if (cst == "00") {
            // Only CST 00 gets base, rate and tax here. An item of 200.00 at 18% gives 200.00 × 18
            // / 100 = 36.00.
            icms.vBC = iv.valorTotal;
            icms.pICMS = p.aliqIcms;
            icms.vICMS = Calculos::centavosPar(icms.vBC, icms.pICMS, m("100"));
        }
    } else {
        icms.CSOSN = cst;
    }
}

struct LinhaRevista {
    QString ncm, cfop, cst;
};

// The rows reviewed on this computer, by sale item.
QHash<qint64, LinhaRevista> leLista(Database& db, const QString& nomePc)
{
    // Keyed by sale item, not by product, so two lines of the same product can be reviewed
    // differently. The filter is the computer name alone; rows of other sales do no harm because
    // lookups go by item id.
    QHash<qint64, LinhaRevista> r;
    QSqlQuery q = db.exec("SELECT item, ncm, cfop, cst_icms FROM tab_produtos_temporario WHERE nome_pc = :pc", {{":pc", nomePc}});
    while (q.next())
        r.insert(q.value(0).toLongLong(), {q.value(1).toString().trimmed(), digitos(q.value(2).toString()),
                                           q.value(3).toString().trimmed()});
    return r;
}


// The document's items from the sale's: discount (and freight) shared by the largest remainder,
// the surcharge in whole reais, the homologation text on the first item; each item's fiscal data
// from the register, over it the row reviewed on this computer when `lista` has one.
QList<Item> itensDoDocumento(Database& db, int venda, const QList<ItemVenda>& itens, const Venda& v, Money frete,
                             const Emitente& emitente, int tpAmb, const QHash<qint64, LinhaRevista>& lista)
{
    QList<Money> valores;
    for (const ItemVenda& iv : itens)
        valores << iv.valorTotal;
    // An amount of zero leaves its list empty, which the loop below reads as "do not set the
    // field". A filled list is indexed in step with `itens`, so `valores` must keep that order.
    const QList<Money> descontos = v.desconto > Money() ? Calculos::rateiaDesconto(v.desconto, valores) : QList<Money>();
    const QList<Money> fretes = frete > Money() ? Calculos::rateiaFrete(frete, valores) : QList<Money>();
    const QList<Money> acrescimos =
        v.acrescimo > Money() ? Calculos::rateiaAcrescimo(v.acrescimo, static_cast<int>(itens.size())) : QList<Money>();
    const PisCofins pisCofins = Padroes::pisCofins(emitente.CRT);
    // Loaded once for the whole sale, before the loop, so that the items do not cost a query each.
    const QHash<QString, DadosProduto> produtos = leProdutos(db, venda);
    QList<Item> det;
    for (int i = 0; i < itens.size(); ++i) {
        const ItemVenda& iv = itens[i];
        Item it;
        it.cProd = iv.codigo;
        it.xProd = i == 0 && tpAmb == 2 ? QString(kItemHomologacao) : iv.descricao;
        it.qCom = it.qTrib = iv.qtd;
        it.vUnCom = it.vUnTrib = iv.valorUn;
        it.vProd = iv.valorTotal;
        if (!descontos.isEmpty())
            it.vDesc = descontos[i];
        if (!fretes.isEmpty())
            it.vFrete = fretes[i];
        if (!acrescimos.isEmpty())
            it.vOutro = acrescimos[i];
        DadosProduto p = leProduto(produtos, iv);
        // The reviewed row replaces the three codes even when they are blank, and a blank NCM or
        // CFOP is then refused by preencheProduto. Unit, GTIN, ICMS rate and fuel code still come
        // from the register, so the override must come before that call.
        if (const auto l = lista.constFind(iv.id); l != lista.constEnd()) {
            p.ncm = l->ncm;
            p.cfop = l->cfop;
            p.cst = l->cst;
        }
        preencheProduto(p, iv, emitente, it);
        it.PIS = it.COFINS = pisCofins;
        det << it;
    }
    return det;
}

// One line for each payment form above zero, with the full amount handed over: 100.00 in cash for
// a sale of 80.00 is reported as 100.00, and the caller reports the 20.00 of change in vTroco.
// indPag stays unset; nfe() fills it afterwards.
QList<DetPag> pagamentos(const Venda& v)
{
    QList<DetPag> pag;
    const auto forma = [&](const char* tPag, Money valor, const char* xPag = "") {
        if (valor > Money())
            pag.append(DetPag{std::nullopt, tPag, xPag, valor, std::nullopt});
    };
    forma("01", v.dinheiro);
    forma("04", v.debito);
    forma("03", v.credito);
    forma("02", v.cheque);
    forma("99", v.outros, "Á Prazo");
    forma("17", v.pix);
    return pag;
}

// An NF-e (model 55) of the issuer as every kind of ours starts: number, series, issue and exit
// time, environment, a normal printed DANFE, a final consumer; the caller sets the rest of ide.
Documento nfeDoEmitente(Database& db, const Entrada& e)
{
    Documento d;
    d.emitente = leEmitente(db);
    Ide& ide = d.ide;
    // codigoUf returns 0 for a state it does not know; without the refusal the document would
    // carry 0 as its state code.
    ide.cUF = Regras::codigoUf(d.emitente.enderEmit.UF);
    if (ide.cUF == 0)
        throw BalcoraError(QString("%1\nUF do emitente \"%2\" desconhecida").arg(kEmitenteIncompleto, d.emitente.enderEmit.UF));
    ide.mod = 55;
    ide.serie = e.serie;
    ide.nNF = e.nNF;
    ide.dhEmi = e.emissao;
    ide.dhSaiEnt = e.emissao;
    ide.cMunFG = d.emitente.enderEmit.cMun;
    ide.tpImp = 1;
    ide.tpEmis = 1;
    ide.tpAmb = e.tpAmb;
    ide.indFinal = 1;
    ide.procEmi = 0;
    ide.verProc = e.verProc;
    return d;
}

}  // namespace

nfe::Documento nfce(Database& db, const Entrada& e)
{
    const Venda v = leVenda(db, e.numeroVenda);
    const QList<ItemVenda> itens = leItens(db, e.numeroVenda);
    if (itens.isEmpty())
        throw BalcoraError("A venda não tem itens; não há o que emitir");
    // A discount equal to the total is refused as well: 50.00 - 50.00 is not above zero.
    if (!(v.total - v.desconto > Money()))
        throw BalcoraError("A venda não tem valor a pagar; não há o que emitir");

    Documento d;
    d.emitente = leEmitente(db);
    Ide& ide = d.ide;
    ide.cUF = Regras::codigoUf(d.emitente.enderEmit.UF);
    if (ide.cUF == 0)
        throw BalcoraError(QString("%1\nUF do emitente \"%2\" desconhecida").arg(kEmitenteIncompleto, d.emitente.enderEmit.UF));
    ide.natOp = "VENDA";
    ide.mod = 65;
    ide.serie = e.serie;
    ide.nNF = e.nNF;
    ide.dhEmi = e.emissao;
    ide.tpNF = 1;
    ide.idDest = 1;
    ide.cMunFG = d.emitente.enderEmit.cMun;
    ide.tpImp = 4;
    ide.tpEmis = 1;
    ide.tpAmb = e.tpAmb;
    ide.finNFe = 1;
    ide.indFinal = 1;
    ide.indPres = 1;
    ide.indIntermed = 0;
    ide.procEmi = 0;
    ide.verProc = e.verProc;

    const QString cliente = documento(e.cpfCnpj);
    // The recipient group exists only when a CPF or CNPJ was given; an anonymous consumer has
    // none, and the name on the sale alone does not create it.
    if (!cliente.isEmpty()) {
        Destinatario dest;
        (cliente.size() == 11 ? dest.CPF : dest.CNPJ) = cliente;
        // The homologation text wins over any name; otherwise the name on the sale is used, and
        // "CONSUMIDOR" stands in when it is blank.
        dest.xNome = e.tpAmb == 2 ? QString(kDestHomologacao) : v.nomeCliente.isEmpty() ? QStringLiteral("CONSUMIDOR") : v.nomeCliente;
        dest.indIEDest = 9;
        d.dest = dest;
    }
    if (!e.contador.isEmpty())
        d.autXML << documento(e.contador);

    // No freight and an empty reviewed list: a consumer sale takes its fiscal data from the
    // product register alone.
    d.det = itensDoDocumento(db, e.numeroVenda, itens, v, Money(), d.emitente, e.tpAmb, {});
    // Must stay between the items and the totals, here and in the other two builders, so that
    // totaliza sums the items as this call leaves them.
    Ibscbs::aplica(d);
    d.total = Calculos::totaliza(d);
    d.transp.modFrete = 9;
    d.pag = pagamentos(v);
    // Set only above zero, so a sale without change leaves the field out instead of reporting
    // 0.00.
    if (v.troco > Money())
        d.vTroco = v.troco;
    d.infAdic.infCpl = e.mensagem.trimmed();
    d.infRespTec = e.responsavelTecnico;
    return d;
}

// The sale's amounts come from tab_nfce, while recipient, freight, carrier and volumes come from
// the form. With `devolucao` set the same path builds the return to a supplier, which differs in
// the register consulted, the purpose, the referenced key and the payments.
nfe::Documento nfe(Database& db, const EntradaNFe& en)
{
    const Entrada& e = en.base;
    const FormularioNFe& f = en.form;
    const Venda v = leVenda(db, e.numeroVenda);
    const QList<ItemVenda> itens = leItens(db, e.numeroVenda);
    if (itens.isEmpty())
        throw BalcoraError("A venda não tem itens; não há o que emitir");
    if (!(v.total - v.desconto > Money()))
        throw BalcoraError("A venda não tem valor a pagar; não há o que emitir");
    // Text that does not parse, blank included, counts as no freight.
    const Money frete = Money::parse(f.valorFrete).value_or(Money());

    Documento d = nfeDoEmitente(db, e);
    Ide& ide = d.ide;
    ide.natOp = f.natureza.trimmed();
    ide.tpNF = 1;
    ide.finNFe = 1;
    // "Presencial", "Não Presencial, internet" (no intermediary), "Não se aplica".
    ide.indPres = f.operacao == 1 ? 2 : f.operacao == 2 ? 0 : 1;
    // The intermediary indicator goes with an internet sale only; for the other kinds the field is
    // left out.
    ide.indIntermed = ide.indPres == 2 ? std::optional<int>(0) : std::nullopt;

    // The recipient as the form shows it; the city code and phone from the customer's row.
    Destinatario dest;
    const QString doc = documento(f.cnpjCpf);
    (doc.size() == 11 ? dest.CPF : dest.CNPJ) = doc;
    dest.xNome = e.tpAmb == 2 ? QString(kDestHomologacao) : f.nome.trimmed();
    const QString ie = f.ie.trimmed();
    // The form's text decides the taxpayer indicator: "Isento" gives 2, "Não Contribuinte" gives
    // 9, and anything else is taken as a registration number, with indicator 1 and its digits as
    // IE. The two texts must match the form's exactly.
    if (ie == QLatin1String("Isento")) {
        dest.indIEDest = 2;
    } else if (ie == u"Não Contribuinte") {
        dest.indIEDest = 9;
    } else {
        dest.indIEDest = 1;
        dest.IE = digitos(ie);
    }
    Endereco end;
    end.xLgr = f.endereco.trimmed();
    end.nro = f.numero.trimmed();
    end.xCpl = f.complemento.trimmed();
    end.xBairro = f.bairro.trimmed();
    end.xMun = f.cidade.trimmed();
    end.UF = f.uf.trimmed().toUpper();
    end.CEP = digitos(f.cep);
    // A return goes to the supplier: the city code, phone and address from its row.
    QSqlQuery c = f.devolucao ? db.exec("SELECT codigo_cidade_fornec, tel_fornec, email_fornec FROM tab_fornecedor "
                                        "WHERE codigo_fornec = :c",
                                        {{":c", f.codigoFornecedor}})
                              : db.exec("SELECT codigo_cidade_cli, tel_cli, email FROM tab_clientes WHERE codigo_cli = :c",
                                        {{":c", f.codigoCliente}});
    // With no row for the code the city code stays empty, and the check below then reports
    // "cidade" as missing.
    if (c.next()) {
        end.cMun = c.value(0).isNull() ? QString() : c.value(0).toString();
        end.fone = digitos(c.value(1).toString());
        dest.email = c.value(2).toString().trimmed();
    }
    QStringList faltam;
    if (doc.isEmpty())
        faltam << "CNPJ/CPF";
    // Tests the form's name, not dest.xNome, which in homologation already holds a fixed text and
    // would hide a blank.
    if (f.nome.trimmed().isEmpty())
        faltam << "nome";
    if (end.xLgr.isEmpty())
        faltam << "endereço";
    if (end.nro.isEmpty())
        faltam << "número";
    if (end.xBairro.isEmpty())
        faltam << "bairro";
    if (end.cMun.size() != 7)
        faltam << "cidade";
    if (Regras::codigoUf(end.UF) == 0)
        faltam << "UF";
    if (!faltam.isEmpty())
        throw BalcoraError(f.devolucao ? QString("Não foi possível emitir a NFe, verifique se há dados faltantes ou incorretos no "
                                                 "cadastro do fornecedor.\nFalta no cadastro do fornecedor: %1")
                                             .arg(faltam.join(", "))
                                       : QString("%1\nFalta no cadastro do cliente: %2").arg(kClienteIncompleto, faltam.join(", ")));
    dest.enderDest = end;
    d.dest = dest;
    // 1 for an operation inside the issuer's state, 2 for one between states. Both sides are
    // trimmed and upper-cased, so the comparison does not depend on how they were typed.
    ide.idDest = end.UF == d.emitente.enderEmit.UF ? 1 : 2;
    if (f.devolucao) {
        // A return: purpose "devolução", the purchase invoice referenced by its key.
        ide.finNFe = 4;
        // The key is read from the return's own row, so it must have been stored there before the
        // NF-e is issued. Only its length is checked at this point.
        const QString chave = db.scalar("SELECT chave_referenciada FROM tab_nfce WHERE numero = :n", {{":n", e.numeroVenda}}).toString();
        if (chave.size() != 44)
            throw BalcoraError("A devolução não tem a chave de acesso da nota fiscal referenciada");
        ide.NFref << Referencia{chave};
    } else if (!e.contador.isEmpty()) {
        // The accountant's document is added to sales only; a return skips it even when one is
        // configured.
        d.autXML << documento(e.contador);
    }

    d.det = itensDoDocumento(db, e.numeroVenda, itens, v, frete, d.emitente, e.tpAmb, leLista(db, en.nomePc));
    Ibscbs::aplica(d);
    d.total = Calculos::totaliza(d);
    // Ties the document to the sale: a total of 100.00 with 15.00 of freight and 5.00 of discount
    // must give 110.00. A difference of one cent stops the issue, which catches items or shares
    // that do not add up to the stored total.
    const Money esperado = v.total + frete - v.desconto;
    if (d.total.vNF != esperado)
        throw BalcoraError(QString("O total da NF-e (%1) difere do total da venda com o frete (%2)")
                               .arg(Escritor::decimal(d.total.vNF, 2), Escritor::decimal(esperado, 2)));

    // The carrier only when the issuer pays the freight and the operator chose one.
    static const int modFrete[] = {0, 1, 2, 9};
    // Maps the form's position to the NF-e code: 0, 1 and 2 stay, the fourth option becomes 9 (no
    // freight). The range test guards the array, so a combo with nothing selected (-1) also gives
    // 9.
    d.transp.modFrete = f.frete >= 0 && f.frete < 4 ? modFrete[f.frete] : 9;
    if (f.frete == 0 && f.codigoTransportadora > 0) {
        QSqlQuery t = db.exec("SELECT nome, cnpj_cpf, ie_rg, Endereco, nome_cidade, nome_uf FROM tab_transportadora "
                              "WHERE codigo = :c",
                              {{":c", f.codigoTransportadora}});
        if (t.next()) {
            Transportadora tr;
            const QString docT = documento(t.value(1).toString());
            (docT.size() == 11 ? tr.CPF : tr.CNPJ) = docT;
            // A name typed on the form takes precedence over the registered one; the carrier's
            // other data come from the register.
            tr.xNome = f.transportadora.trimmed().isEmpty() ? t.value(0).toString().trimmed() : f.transportadora.trimmed();
            tr.IE = documento(t.value(2).toString());
            tr.xEnder = t.value(3).toString().trimmed();
            tr.xMun = t.value(4).toString().trimmed();
            tr.UF = t.value(5).toString().trimmed().toUpper();
            d.transp.transporta = tr;
            // The vehicle depends on the carrier: without a carrier row the plate is not written,
            // and its state is the carrier's. "abc-1234" becomes "ABC1234".
            if (!f.placa.trimmed().isEmpty())
                d.transp.veicTransp = Veiculo{f.placa.trimmed().toUpper().remove('-'), tr.UF, {}};
        }
    }
    // One volume group with what was typed.
    Volume vol;
    if (!f.quantidade.trimmed().isEmpty())
        vol.qVol = f.quantidade.trimmed().toInt();
    vol.esp = f.especie.trimmed();
    vol.pesoB = Money::parse(f.pesoBruto);
    vol.pesoL = Money::parse(f.pesoLiquido);
    // The group is added only when something was filled in, so a blank form does not write an
    // empty volume.
    if (vol.qVol || !vol.esp.isEmpty() || vol.pesoB || vol.pesoL)
        d.transp.vol << vol;

    // Instalments are billed only on a credit sale, never on a return. The invoice value is the
    // sum of the instalments rather than the document's total, so invoice and duplicates always
    // agree.
    if (f.aPrazo && !f.devolucao) {
        QSqlQuery q = db.exec("SELECT numero_parcela, parcela_venci, valor_parcela FROM tab_parcelas_prontas WHERE numero = :n "
                              "ORDER BY numero_parcela",
                              {{":n", e.numeroVenda}});
        Cobranca cobr;
        Money soma;
        while (q.next()) {
            const Money valor = Money::fromDb(q.value(2));
            // Instalment 1 is written as "001": padded with zeros to three digits.
            cobr.dup << Duplicata{QString("%1").arg(q.value(0).toInt(), 3, 10, QChar('0')), q.value(1).toDate(), valor};
            soma += valor;
        }
        if (!cobr.dup.isEmpty()) {
            cobr.fat = Fatura{QString::number(e.numeroVenda), soma, Money(), soma};
            // Assigned only when instalments were found, so a credit sale without them has no
            // billing group.
            d.cobr = cobr;
        }
    }

    // Every payment reported (cheque included), the change as vTroco, freight the payment did
    // not cover as "Frete"; nothing to report: "90".
    d.pag = f.devolucao ? QList<DetPag>() : pagamentos(v);
    Money pago;
    for (DetPag& p : d.pag) {
        p.indPag = f.aPrazo ? 1 : 0;
        pago += p.vPag;
    }
    if (v.troco > Money())
        d.vTroco = v.troco;
    // What the payments cover once the change is given back. Goods of 80.00 plus 15.00 of freight,
    // paid with 100.00 and 20.00 of change: 80.00 is covered out of 95.00, so a line of 15.00 is
    // added, and 115.00 - 20.00 matches the total again.
    const Money coberto = pago - v.troco;
    if (coberto < d.total.vNF && !d.pag.isEmpty())
        d.pag.append(DetPag{f.aPrazo ? 1 : 0, "99", "Frete", d.total.vNF - coberto, std::nullopt});
    // Reached by a return or by a sale with no payment form above zero. The step above skips an
    // empty list, so "90" is then the only line.
    if (d.pag.isEmpty())
        d.pag.append(DetPag{std::nullopt, "90", {}, Money(), std::nullopt});

    // Text typed on the form replaces the standard message; the two are not joined.
    d.infAdic.infCpl = f.dadosAdicionais.trimmed().isEmpty() ? e.mensagem.trimmed() : f.dadosAdicionais.trimmed();
    d.infRespTec = e.responsavelTecnico;
    return d;
}

// An entry document (tpNF 0, purpose 4) that repeats the items of the one being reversed and
// references its key. Unlike the sale builders it does not refuse a zero amount, and its freight
// is the one stored with the sale, not one typed on a form.
nfe::Documento estorno(Database& db, const EntradaEstorno& en)
{
    const Entrada& e = en.base;
    const Venda v = leVenda(db, e.numeroVenda);
    const QList<ItemVenda> itens = leItens(db, e.numeroVenda);
    if (itens.isEmpty())
        throw BalcoraError("O documento não tem itens; não há o que estornar");

    Documento d = nfeDoEmitente(db, e);
    Ide& ide = d.ide;
    ide.natOp = QString("Estorno de %1 não cancelada no prazo legal").arg(en.tipo);
    ide.tpNF = 0;
    ide.idDest = 1;
    ide.finNFe = 4;
    ide.indPres = 0;
    ide.NFref << Referencia{en.chave};

    // The shop receives its own goods back: the recipient is the issuer, a taxpayer.
    Destinatario dest;
    dest.CNPJ = d.emitente.CNPJ;
    dest.CPF = d.emitente.CPF;
    dest.xNome = e.tpAmb == 2 ? QString(kDestHomologacao) : d.emitente.xNome;
    dest.indIEDest = 1;
    dest.IE = d.emitente.IE;
    dest.enderDest = d.emitente.enderEmit;
    // The recipient is declared a taxpayer (indicator 1), which requires a state registration.
    // leEmitente accepts an issuer without one, so the test has to be made here.
    if (dest.IE.isEmpty())
        throw BalcoraError(QString("%1\nFalta no cadastro do emitente: inscrição estadual").arg(kEmitenteIncompleto));
    d.dest = dest;

    d.det = itensDoDocumento(db, e.numeroVenda, itens, v, v.frete, d.emitente, e.tpAmb, leLista(db, en.nomePc));
    Ibscbs::aplica(d);
    d.total = Calculos::totaliza(d);
    // Same tie as in nfe(), with the stored freight: the reversal must be worth exactly what the
    // reversed document was.
    const Money esperado = v.total + v.frete - v.desconto;
    if (d.total.vNF != esperado)
        throw BalcoraError(QString("O total da NF-e de entrada (%1) difere do total do documento estornado (%2)")
                               .arg(Escritor::decimal(d.total.vNF, 2), Escritor::decimal(esperado, 2)));
    // The freight as the reversed document had it.
    const QString porConta = db.scalar("SELECT frete_por_conta FROM tab_nfce WHERE numero = :n", {{":n", e.numeroVenda}}).toString();
    // The column holds the option's text, so these strings must equal the stored ones, accents
    // included. Anything else, blank too, falls to 9.
    const int modFrete = porConta == u"Por conta do emitente"                  ? 0
                         : porConta == u"Por conta do destinatário/remetente" ? 1
                         : porConta == u"Por conta de terceiros"              ? 2
                                                                              : 9;
    // Freight with a value cannot go out as "no freight": 15.00 stored with a blank payer gives 0,
    // the issuer's account, while no freight and a blank payer stay at 9.
    d.transp.modFrete = v.frete > Money() && modFrete == 9 ? 0 : modFrete;
    d.pag.append(DetPag{std::nullopt, "90", {}, Money(), std::nullopt});
    d.infAdic.infAdFisco = QStringLiteral("Estorno de NF-e não cancelada no prazo legal");
    d.infRespTec = e.responsavelTecnico;
    return d;
}

// The clock's time cut to whole seconds and tied to a fixed UTC offset: 14:03:27.845 in a zone
// three hours behind UTC becomes 14:03:27 at -03:00. The offset is the one in force at that moment
// in the clock's zone, so daylight saving is respected.
QDateTime agora(const Clock& clock)
{
    const QDateTime d = clock.now();
    const QDateTime s(d.date(), QTime(d.time().hour(), d.time().minute(), d.time().second()), d.timeZone());
    return s.toOffsetFromUtc(s.offsetFromUtc());
}

}  // namespace DocumentoVenda
