#include "fiscal/DocumentosTeste.h"

#include "fiscal/nfe/Calculos.h"
#include "fiscal/nfe/ChaveAcesso.h"
#include "fiscal/nfe/Ibscbs.h"

#include <QTimeZone>

namespace DocumentosTeste {

using namespace nfe;

namespace {

Money m(const char* t) { return *Money::parse(t); }

Emitente emitente(int crt)
{
    Emitente e;
    e.CNPJ = "12345678000195";
    e.xNome = "MERCEARIA BOA VISTA LTDA";
    e.xFant = "MERCEARIA BOA VISTA";
    e.enderEmit = {"RUA DAS FLORES", "100", "", "CENTRO", "3550308", "SAO PAULO", "SP", "01001000", "1058", "BRASIL", ""};
    e.enderEmit.fone = "1133334444";
    e.IE = "111222333444";
    e.CRT = crt;
    return e;
}

Item item(const QString& codigo, const QString& descricao, Money qtd, Money unitario)
{
    Item i;
    i.cProd = codigo;
    i.xProd = descricao;
    i.NCM = "19059090";
    i.CFOP = "5102";
    i.uCom = i.uTrib = "UN";
    i.qCom = i.qTrib = qtd;
    i.vUnCom = i.vUnTrib = unitario;
    i.vProd = Calculos::centavos(qtd, unitario);
    i.ICMS.CSOSN = "102";
    return i;
}

}  // namespace

nfe::Documento nfce()
{
    Documento d;
    d.ide.cUF = 35;
    d.ide.mod = 65;
    d.ide.serie = 1;
    d.ide.nNF = 123;
    d.ide.dhEmi = QDateTime(QDate(2026, 12, 15), QTime(10, 30, 0), QTimeZone(-3 * 3600));
    d.ide.cMunFG = "3550308";
    d.ide.tpImp = 4;
    d.ide.tpAmb = 2;
    d.ide.verProc = "Balcora 0.1.0";
    d.emitente = emitente(1);
    Destinatario dest;
    dest.CPF = "12345678909";
    dest.xNome = "CONSUMIDOR";
    d.dest = dest;
    d.det = {item("7891000100103", "ARROZ 5KG", m("1"), m("10")), item("7891000055120", "CAFE 500G", m("2"), m("5")),
             item("001", "PAO FRANCES", m("0.5"), m("20"))};
    d.det[0].cEAN = d.det[0].cEANTrib = "7891000100103";
    d.det[1].cEAN = d.det[1].cEANTrib = "7891000055120";
    QList<Money> valores;
    for (const Item& i : d.det)
        valores << i.vProd;
    const QList<Money> descontos = Calculos::rateiaDesconto(m("10"), valores);
    for (int k = 0; k < d.det.size(); ++k)
        d.det[k].vDesc = descontos[k];
    d.total = Calculos::totaliza(d);
    d.pag = {{std::nullopt, "01", "", m("50"), std::nullopt}};
    d.vTroco = m("30");
    d.infAdic.infCpl = "Obrigado, volte sempre!";
    d.infRespTec = RespTec{"11222333000181", "Suporte Balcora", "suporte@balcora.test", "1133330000"};
    ChaveAcesso::gera(d);
    return d;
}

nfe::Documento nfe55()
{
    Documento d;
    d.ide.cUF = 35;
    d.ide.mod = 55;
    d.ide.serie = 1;
    d.ide.nNF = 4521;
    d.ide.dhEmi = QDateTime(QDate(2026, 12, 15), QTime(9, 0, 0), QTimeZone(-3 * 3600));
    d.ide.dhSaiEnt = d.ide.dhEmi;
    d.ide.cMunFG = "3550308";
    d.ide.tpImp = 1;
    d.ide.indFinal = 0;
    d.ide.tpAmb = 2;
    d.ide.verProc = "Balcora 0.1.0";
    d.ide.NFref = {{"33260800074569004784550100020957561914829153"}};
    d.emitente = emitente(3);
    Destinatario dest;
    dest.CNPJ = "98765432000198";
    dest.xNome = "POSTO E MERCADO AVENIDA LTDA";
    dest.enderDest = Endereco{"AVENIDA BRASIL", "2000", "SALA 2", "JARDIM", "3509502", "CAMPINAS", "SP", "13010000", "1058", "BRASIL", ""};
    dest.indIEDest = 1;
    dest.IE = "244555666777";
    dest.email = "compras@avenida.test";
    d.dest = dest;
    d.autXML = {"11222333000181"};

    Item taxado = item("ABC-1", "OLEO DE SOJA 900ML", m("12"), m("7.4990"));
    taxado.ICMS = {};
    taxado.ICMS.CST = "00";
    taxado.ICMS.vBC = taxado.vProd;
    taxado.ICMS.pICMS = m("18");
    taxado.ICMS.vICMS = Calculos::centavosPar(taxado.vProd, m("18"), m("100"));
    taxado.PIS = {"01", taxado.vProd, m("1.65"), Calculos::centavosPar(taxado.vProd, m("1.65"), m("100")), {}, {}};
    taxado.COFINS = {"01", taxado.vProd, m("7.60"), Calculos::centavosPar(taxado.vProd, m("7.60"), m("100")), {}, {}};
    taxado.vTotTrib = m("15.20");
    Item gas = item("GLP13", "GAS LIQUEFEITO P13", m("13"), m("8.50"));
    gas.NCM = "27111910";
    gas.CFOP = "5656";
    gas.uCom = gas.uTrib = "KG";
    gas.comb = Combustivel{"210203001", "GLP", m("60"), m("40"), std::nullopt, "SP"};
    gas.ICMS = {};
    gas.ICMS.CST = "61";
    gas.ICMS.qBCMonoRet = m("13");
    gas.ICMS.adRemICMSRet = m("1.2571");
    gas.ICMS.vICMSMonoRet = Calculos::centavos(m("13"), m("1.2571"));
    gas.PIS.CST = gas.COFINS.CST = "04";
    // IBS and CBS at the full rate, the codes many accountants give for 2026.
    taxado.IBSCBS = gas.IBSCBS = IbsCbs{"000", "000001"};
    d.det = {taxado, gas};
    const QList<Money> acrescimos = Calculos::rateiaAcrescimo(m("5"), 2);
    for (int k = 0; k < d.det.size(); ++k)
        d.det[k].vOutro = acrescimos[k];
    Ibscbs::aplica(d);

    d.transp.modFrete = 0;
    d.transp.transporta = Transportadora{"55666777000181", "", "TRANSPORTES RAPIDOS LTDA", "555666777888", "RODOVIA SP 330 KM 10",
                                         "JUNDIAI", "SP"};
    d.transp.veicTransp = Veiculo{"ABC1D23", "SP", ""};
    d.transp.vol = {{2, "CAIXA", "BOA VISTA", "1-2", m("26.5"), m("28")}};
    d.infAdic.infAdFisco = "";
    d.infAdic.infCpl = "Pedido 998";
    d.infRespTec = RespTec{"11222333000181", "Suporte Balcora", "suporte@balcora.test", "1133330000"};
    fechaNfe(d);
    return d;
}

void fechaNfe(nfe::Documento& d)
{
    d.total = Calculos::totaliza(d);
    Cobranca c;
    c.fat = Fatura{"4521", d.total.vNF, {}, d.total.vNF};
    const Money metade = Calculos::centavosPar(d.total.vNF, m("1"), m("2"));
    c.dup = {{"001", QDate(2027, 1, 14), metade}, {"002", QDate(2027, 2, 13), d.total.vNF - metade}};
    d.cobr = c;
    d.pag = {{1, "15", "", d.total.vNF, std::nullopt}};
    ChaveAcesso::gera(d);
}

void emissao(nfe::Documento& d, int tpEmis)
{
    d.ide.tpEmis = tpEmis;
    if (tpEmis == 9) {
        d.ide.dhCont = d.ide.dhEmi;
        d.ide.xJust = "Servidor da SEFAZ fora do ar";
    }
}

QString descreve(const QList<nfe::Regras::Falha>& falhas)
{
    QStringList t;
    for (const auto& x : falhas)
        t << QString("[%1 %2] %3").arg(x.campo).arg(x.rejeicao).arg(x.mensagem);
    return t.join("\n");
}

}  // namespace DocumentosTeste
