#include "sales/DocumentoVenda.h"

#include "common/Errors.h"
#include "db/Database.h"
#include "fiscal/nfe/Calculos.h"
#include "fiscal/nfe/Ibscbs.h"
#include "fiscal/nfe/Padroes.h"
#include "fiscal/nfe/Regras.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace DocumentoVenda {

using namespace nfe;

namespace {

const char* const kEmitenteIncompleto =
    "Não foi possível emitir a NFe, verifique se há dados faltantes ou incorretos no cadastro do emitente.";
const char* const kProdutoIncompleto =
    "Não foi possível emitir a NFe, verifique se há dados fiscais faltantes ou incorretos no cadastro do produto.";

Money m(const char* t) { return *Money::parse(t); }

QString digitos(const QString& s) { return QString(s).remove(QRegularExpression("[^0-9]")); }
// A CNPJ keeps its letters (the alphanumeric CNPJ); punctuation goes.
QString documento(const QString& s) { return s.toUpper().remove(QRegularExpression("[^0-9A-Z]")); }

struct Venda {
    QString nomeCliente;
    Money produtos, acrescimo, total, desconto, troco;
    Money dinheiro, debito, credito, cheque, outros, pix;
};

struct ItemVenda {
    QString codigo, descricao;
    Money qtd, valorUn, valorTotal;
};

Venda leVenda(Database& db, int numero)
{
    QSqlQuery q = db.exec("SELECT nome_cliente, valor_produtos, acrescimo, valor_total_nota, total_desconto, troco, "
                          "dinheiro, cartao_debito, cartao_credito, cheque, outros, Pix FROM tab_nfce WHERE numero = :n",
                          {{":n", numero}});
    if (!q.next())
        throw BalcoraError(QString("Venda %1 não encontrada").arg(numero));
    Venda v;
    v.nomeCliente = q.value(0).toString().trimmed();
    Money* campos[] = {&v.produtos, &v.acrescimo, &v.total, &v.desconto, &v.troco, &v.dinheiro,
                       &v.debito,   &v.credito,   &v.cheque, &v.outros,  &v.pix};
    for (int i = 0; i < 11; ++i)
        *campos[i] = Money::fromDb(q.value(i + 1));
    return v;
}

QList<ItemVenda> leItens(Database& db, int numero)
{
    QList<ItemVenda> itens;
    QSqlQuery q = db.exec("SELECT codigo_produto, descricao_produto, qtd, valor_un, valor_total FROM tab_itens_nfce "
                          "WHERE numero_nota = :n ORDER BY numero_nota_id",
                          {{":n", numero}});
    while (q.next())
        itens.append({q.value(0).toString(), q.value(1).toString(), Money::fromDb(q.value(2)), Money::fromDb(q.value(3)),
                      Money::fromDb(q.value(4))});
    return itens;
}

Emitente leEmitente(Database& db)
{
    QSqlQuery q = db.exec("SELECT cnpj_cpf, ie_rg, nome, telefone, cep, Endereco, numero_emit, complemento, bairro, "
                          "codigo_cidade, nome_cidade, nome_uf, regime_tributacao FROM tab_emitente ORDER BY codigo LIMIT 1");
    if (!q.next())
        throw BalcoraError(kEmitenteIncompleto);
    Emitente e;
    const QString doc = documento(q.value(0).toString());
    (doc.size() == 11 ? e.CPF : e.CNPJ) = doc;
    e.IE = documento(q.value(1).toString());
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
    if (end.cMun.size() != 7)
        faltam << "cidade";
    if (end.UF.size() != 2)
        faltam << "UF";
    if (!faltam.isEmpty())
        throw BalcoraError(QString("%1\nFalta no cadastro do emitente: %2").arg(kEmitenteIncompleto, faltam.join(", ")));
    return e;
}

// The product's fiscal data for one item; the refusal names the code and what is missing.
void preencheProduto(Database& db, const ItemVenda& iv, const Emitente& emitente, Item& it)
{
    QSqlQuery q = db.exec("SELECT gtin, ncm, cfop, un_medida, cest, cst_icms, anp, aliq_icms, descricao, cst_ibscbs, cclasstrib "
                          "FROM tab_produtos WHERE codigo_produto = :c",
                          {{":c", iv.codigo}});
    if (!q.next())
        throw BalcoraError(QString("%1\nProduto %2 não está cadastrado").arg(kProdutoIncompleto, iv.codigo));
    const QString gtin = q.value(0).toString().trimmed();
    it.cEAN = it.cEANTrib = gtin.isEmpty() ? QStringLiteral("SEM GTIN") : gtin;
    it.NCM = q.value(1).toString().trimmed();
    it.CFOP = digitos(q.value(2).toString());
    it.uCom = it.uTrib = q.value(3).toString().trimmed().isEmpty() ? QStringLiteral("UN") : q.value(3).toString().trimmed();
    it.CEST = digitos(q.value(4).toString());
    const QString cst = q.value(5).toString().trimmed();
    // The IBS/CBS codes go with the item; whether the group is written follows the regime and the
    // date (Ibscbs::aplica), and missing codes are refused by the rules naming the product.
    it.IBSCBS = IbsCbs{digitos(q.value(9).toString()), digitos(q.value(10).toString())};
    QStringList faltam;
    if (it.NCM.isEmpty())
        faltam << "NCM";
    if (it.CFOP.isEmpty())
        faltam << "CFOP";
    if (cst.isEmpty() && q.value(6).isNull())
        faltam << "CST/CSOSN do ICMS";
    if (!faltam.isEmpty())
        throw BalcoraError(QString("%1\nProduto %2 (%3): falta %4")
                               .arg(kProdutoIncompleto, iv.codigo, iv.descricao, faltam.join(", ")));

    Icms& icms = it.ICMS;
    icms.orig = 0;
    icms.modBC = 3;
    if (!q.value(6).isNull()) {
        // Fuel with its ICMS charged once at the source (CST 61).
        Combustivel comb;
        comb.cProdANP = q.value(6).toString();
        comb.descANP = q.value(8).toString().trimmed();
        comb.pGLP = m("60");
        comb.pGNn = m("40");
        comb.UFCons = emitente.enderEmit.UF;
        it.comb = comb;
        icms.CST = "61";
        icms.qBCMonoRet = iv.qtd;
        icms.adRemICMSRet = m("1.2571");
        icms.vICMSMonoRet = Calculos::centavos(iv.qtd, icms.adRemICMSRet);
    } else if (cst.size() == 2) {
        icms.CST = cst;
        if (cst == "00") {
            icms.vBC = iv.valorTotal;
            icms.pICMS = Money::fromDb(q.value(7));
            icms.vICMS = Calculos::centavosPar(icms.vBC, icms.pICMS, m("100"));
        }
    } else {
        icms.CSOSN = cst;
    }
}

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

}  // namespace

nfe::Documento nfce(Database& db, const Entrada& e)
{
    const Venda v = leVenda(db, e.numeroVenda);
    const QList<ItemVenda> itens = leItens(db, e.numeroVenda);
    if (itens.isEmpty())
        throw BalcoraError("A venda não tem itens; não há o que emitir");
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
    if (!cliente.isEmpty()) {
        Destinatario dest;
        (cliente.size() == 11 ? dest.CPF : dest.CNPJ) = cliente;
        dest.xNome = e.tpAmb == 2 ? QString(kDestHomologacao) : v.nomeCliente.isEmpty() ? QStringLiteral("CONSUMIDOR") : v.nomeCliente;
        dest.indIEDest = 9;
        d.dest = dest;
    }
    if (!e.contador.isEmpty())
        d.autXML << documento(e.contador);

    QList<Money> valores;
    for (const ItemVenda& iv : itens)
        valores << iv.valorTotal;
    const QList<Money> descontos = v.desconto > Money() ? Calculos::rateiaDesconto(v.desconto, valores) : QList<Money>();
    const QList<Money> acrescimos =
        v.acrescimo > Money() ? Calculos::rateiaAcrescimo(v.acrescimo, static_cast<int>(itens.size())) : QList<Money>();
    const PisCofins pisCofins = Padroes::pisCofins(d.emitente.CRT);
    for (int i = 0; i < itens.size(); ++i) {
        const ItemVenda& iv = itens[i];
        Item it;
        it.cProd = iv.codigo;
        it.xProd = i == 0 && e.tpAmb == 2 ? QString(kItemHomologacao) : iv.descricao;
        it.qCom = it.qTrib = iv.qtd;
        it.vUnCom = it.vUnTrib = iv.valorUn;
        it.vProd = iv.valorTotal;
        if (!descontos.isEmpty())
            it.vDesc = descontos[i];
        if (!acrescimos.isEmpty())
            it.vOutro = acrescimos[i];
        preencheProduto(db, iv, d.emitente, it);
        it.PIS = it.COFINS = pisCofins;
        d.det << it;
    }
    Ibscbs::aplica(d);
    d.total = Calculos::totaliza(d);
    d.transp.modFrete = 9;
    d.pag = pagamentos(v);
    if (v.troco > Money())
        d.vTroco = v.troco;
    d.infAdic.infCpl = e.mensagem.trimmed();
    d.infRespTec = e.responsavelTecnico;
    return d;
}

}  // namespace DocumentoVenda
