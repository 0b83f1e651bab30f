#include "fiscal/nfe/Regras.h"

#include "common/Clock.h"
#include "common/Money.h"
#include "fiscal/nfe/Calculos.h"
#include "fiscal/nfe/ChaveAcesso.h"
#include "fiscal/nfe/Documento.h"
#include "fiscal/nfe/Escritor.h"
#include "fiscal/nfe/Ibscbs.h"
#include "fiscal/nfe/Xml.h"

namespace nfe::Regras {

namespace {

// The CFOPs an NFC-e admits (rejeição 725): sales inside the state to a final consumer.
constexpr const char* CfopsNfce[] = {"5101", "5102", "5103", "5104", "5115", "5405", "5656", "5667", "5933"};

// The largest amount the layout writes: 13 integer digits and 2 places.
const Money LimiteLeiaute = Money::fromUnits(9999999999999'9999LL);

bool soDigitos(const QString& s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !s.isEmpty();
}

bool umSoCaractere(const QString& s)
{
    for (QChar c : s)
        if (c != s[0])
            return false;
    return true;
}

// Modulus 11 over the characters' values (ASCII code − 48), weights 2 to `pesoMaximo` from the right.
int digitoModulo11(const QString& s, int pesoMaximo)
{
    int soma = 0, peso = 2;
    for (int i = s.size() - 1; i >= 0; --i) {
        soma += (s[i].unicode() - 48) * peso;
        peso = peso == pesoMaximo ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

// "R$ 1.234,56"
QString reais(Money v)
{
    QString t = Escritor::decimal(v, 2);
    const bool negativo = t.startsWith('-');
    if (negativo)
        t.remove(0, 1);
    const int ponto = t.indexOf('.');
    QString inteiro = t.left(ponto);
    for (int i = inteiro.size() - 3; i > 0; i -= 3)
        inteiro.insert(i, '.');
    return QString("R$ %1%2,%3").arg(negativo ? "-" : "", inteiro, t.mid(ponto + 1));
}

QString quantidade(Money q)
{
    QString t = Escritor::decimal(q, 4);
    while (t.endsWith('0'))
        t.chop(1);
    if (t.endsWith('.'))
        t.chop(1);
    return t.replace('.', ',');
}

class Verificacao {
public:
    Verificacao(const Documento& d, const Parametros& p) : doc(d), par(p) {}

    QList<Falha> executa()
    {
        emitente();
        destinatario();
        identificacao();
        for (int i = 0; i < doc.det.size(); ++i)
            item(i + 1, doc.det[i]);
        totais();
        transporte();
        autorizados();
        pagamentos();
        return falhas;
    }

private:
    const Documento& doc;
    const Parametros& par;
    QList<Falha> falhas;

    bool nfce() const { return doc.ide.mod == 65; }

    void falha(const QString& campo, int rejeicao, const QString& mensagem) { falhas << Falha{0, campo, rejeicao, mensagem}; }
    void falhaItem(int n, const Item& it, const QString& campo, int rejeicao, const QString& mensagem)
    {
        falhas << Falha{n, campo, rejeicao, QString("Item %1 (%2): %3").arg(n).arg(it.xProd.simplified(), mensagem)};
    }

    QDateTime agora() const
    {
        if (par.relogio)
            return par.relogio->now();
        return QDateTime::currentDateTime();
    }

    void emitente()
    {
        const Emitente& e = doc.emitente;
        if (!e.CNPJ.isEmpty()) {
            if (!cnpjValido(e.CNPJ))
                falha("emit/CNPJ", 207, QString("CNPJ do emitente %1 inválido; confira o cadastro da empresa").arg(e.CNPJ));
        } else if (!e.CPF.isEmpty()) {
            if (!cpfValido(e.CPF))
                falha("emit/CPF", 407, QString("CPF do emitente %1 inválido; confira o cadastro da empresa").arg(e.CPF));
        } else {
            falha("emit/CNPJ", 207, "Emitente sem CNPJ; confira o cadastro da empresa");
        }
        if (e.IE.trimmed().isEmpty())
            falha("emit/IE", 229, "Inscrição estadual do emitente não informada; confira o cadastro da empresa");
        if (e.CRT < 1 || e.CRT > 4)
            falha("emit/CRT", 0, QString("Regime tributário (CRT) %1 do emitente inválido").arg(e.CRT));
        const int uf = codigoUf(e.enderEmit.UF);
        if (uf != doc.ide.cUF)
            falha("ide/cUF", 226,
                  QString("Código de UF %1 do documento difere da UF do emitente (%2)").arg(doc.ide.cUF).arg(e.enderEmit.UF));
        const QString ufDoc = QString::number(doc.ide.cUF);
        if (e.enderEmit.cMun.size() != 7 || !soDigitos(e.enderEmit.cMun) || !e.enderEmit.cMun.startsWith(ufDoc))
            falha("enderEmit/cMun", 273,
                  QString("Município %1 do emitente não pertence à UF %2; confira o cadastro da empresa")
                      .arg(e.enderEmit.cMun, e.enderEmit.UF));
        if (doc.ide.cMunFG.size() != 7 || !soDigitos(doc.ide.cMunFG) || !doc.ide.cMunFG.startsWith(ufDoc))
            falha("ide/cMunFG", 271, QString("Município da operação %1 não pertence à UF %2").arg(doc.ide.cMunFG, e.enderEmit.UF));
    }

    void destinatario()
    {
        if (!doc.dest)
            return;
        const Destinatario& d = *doc.dest;
        if (!d.CNPJ.isEmpty()) {
            if (!cnpjValido(d.CNPJ))
                falha("dest/CNPJ", 208, QString("CNPJ do cliente %1 inválido; confira os dígitos").arg(d.CNPJ));
            if (nfce() && par.nfceSemDestinatarioCnpjDesde && doc.ide.dhEmi.date() >= *par.nfceSemDestinatarioCnpjDesde)
                falha("dest/CNPJ", 0, "NFC-e não pode ser emitida para CNPJ; emita uma NF-e para a empresa");
        } else if (!d.CPF.isEmpty()) {
            if (!cpfValido(d.CPF))
                falha("dest/CPF", 237, QString("CPF do cliente %1 inválido; confira os dígitos").arg(d.CPF));
        } else if (d.idEstrangeiro.isEmpty() && nfce()) {
            falha("dest", 0, "Cliente identificado sem CPF, CNPJ ou documento de estrangeiro; informe o documento ou retire o cliente");
        }
    }

    // The carrier's CNPJ or CPF (rejeições 542 and 543).
    void transporte()
    {
        if (!doc.transp.transporta)
            return;
        const Transportadora& t = *doc.transp.transporta;
        if (!t.CNPJ.isEmpty() && !cnpjValido(t.CNPJ))
            falha("transporta/CNPJ", 542, QString("CNPJ da transportadora %1 inválido; confira o cadastro").arg(t.CNPJ));
        if (!t.CPF.isEmpty() && !cpfValido(t.CPF))
            falha("transporta/CPF", 543, QString("CPF da transportadora %1 inválido; confira o cadastro").arg(t.CPF));
    }

    // Who may download the XML (the accountant) and the software house: their documents must be
    // real ones, else the authority refuses the note.
    void autorizados()
    {
        for (const QString& a : doc.autXML)
            if (!(a.size() == 11 ? cpfValido(a) : cnpjValido(a)))
                falha("autXML", 0, QString("CNPJ/CPF %1 autorizado a obter o XML (contador) inválido; confira a configuração").arg(a));
        if (doc.infRespTec && !cnpjValido(doc.infRespTec->CNPJ))
            falha("infRespTec/CNPJ", 0,
                  QString("CNPJ %1 do responsável técnico inválido; confira as configurações da instalação").arg(doc.infRespTec->CNPJ));
    }

    void identificacao()
    {
        const Ide& i = doc.ide;
        if (i.mod != 55 && i.mod != 65)
            falha("ide/mod", 0, QString("Modelo %1 de documento inválido").arg(i.mod));
        if (nfce()) {
            if (i.indFinal != 1)
                falha("ide/indFinal", 716, "NFC-e só pode ser emitida para consumidor final");
            if (i.idDest != 1)
                falha("ide/idDest", 0, "NFC-e só pode ser emitida em operação dentro do estado");
        }
        // Emission form and contingency (rejeições 556, 557).
        const bool contingencia = i.tpEmis != 1;
        const int just = Xml::limpa(i.xJust).size();
        if (contingencia && (!i.dhCont || !i.dhCont->isValid()))
            falha("ide/dhCont", 557, "Emissão em contingência sem a data e hora de entrada em contingência");
        if (contingencia && (just < 15 || just > 256))
            falha("ide/xJust", 557, "Justificativa da contingência deve ter de 15 a 256 caracteres");
        if (!contingencia && (i.dhCont || !i.xJust.isEmpty()))
            falha("ide/dhCont", 556, "Data ou justificativa de contingência informada em emissão normal");
        if (i.tpEmis == 9 && !nfce())
            falha("ide/tpEmis", 0, "Contingência offline (tpEmis 9) só existe para NFC-e");
        // Dates against the clock (rejeições 703 and 558).
        const QDateTime limite = agora().addSecs(par.toleranciaSegundos);
        if (!i.dhEmi.isValid())
            falha("ide/dhEmi", 0, "Data e hora de emissão não informadas");
        else if (i.dhEmi > limite)
            falha("ide/dhEmi", 703, "Data e hora de emissão no futuro; acerte o relógio do computador");
        if (i.dhCont && i.dhCont->isValid() && *i.dhCont > limite)
            falha("ide/dhCont", 558, "Data de entrada em contingência no futuro; acerte o relógio do computador");
        // An NF-e issued normally more than 30 days ago (rejeição 228, rule B09-20) and a
        // contingency entered more than 30 days before the issue (rejeição 569).
        if (!nfce() && (i.tpEmis == 1 || i.tpEmis == 6 || i.tpEmis == 7) && i.dhEmi.isValid() &&
            i.dhEmi < agora().addDays(-30))
            falha("ide/dhEmi", 228, "Data de emissão com mais de 30 dias; emita a nota com a data de hoje");
        if (i.dhCont && i.dhCont->isValid() && i.dhEmi.isValid() && *i.dhCont < i.dhEmi.addDays(-30))
            falha("ide/dhCont", 569, "Entrada em contingência mais de 30 dias antes da emissão");
        // The random code of the key (rejeição 897).
        if (!i.cNF.isEmpty() && !ChaveAcesso::codigoNumericoAceito(i.cNF, i.nNF))
            falha("ide/cNF", 897,
                  i.cNF == QString::number(i.nNF).rightJustified(8, '0').right(8)
                      ? QString("Código numérico da chave (cNF %1) igual ao número da nota").arg(i.cNF)
                      : QString("Código numérico da chave (cNF %1) inválido ou previsível").arg(i.cNF));
    }

    void item(int n, const Item& it)
    {
        // Quantity and values.
        if (it.qCom <= Money())
            falhaItem(n, it, "qCom", 0, QString("quantidade %1 deve ser maior que zero").arg(quantidade(it.qCom)));
        if (it.vProd.isNegative() || it.vDesc.isNegative() || it.vFrete.isNegative() || it.vSeg.isNegative() ||
            it.vOutro.isNegative())
            falhaItem(n, it, "vProd", 0, "valor negativo");
        if (it.vProd > LimiteLeiaute)
            falhaItem(n, it, "vProd", 0, QString("valor %1 acima do que a nota admite").arg(reais(it.vProd)));
        try {
            const Money esperado = Calculos::centavos(it.qCom, it.vUnCom);
            const Money dif = it.vProd - esperado;
            if (dif > Money::fromUnits(100) || dif < Money::fromUnits(-100))
                falhaItem(n, it, "vProd", 629,
                          QString("valor %1 difere de quantidade × preço (%2 × %3 = %4)")
                              .arg(reais(it.vProd), quantidade(it.qCom), reais(it.vUnCom), reais(esperado)));
            if (!it.qTrib.isZero() || !it.vUnTrib.isZero()) {
                const Money tributavel = Calculos::centavos(it.qTrib, it.vUnTrib);
                const Money d2 = it.vProd - tributavel;
                if (d2 > Money::fromUnits(100) || d2 < Money::fromUnits(-100))
                    falhaItem(n, it, "vProd", 630,
                              QString("valor %1 difere da quantidade tributável × valor tributável (%2)")
                                  .arg(reais(it.vProd), reais(tributavel)));
            }
        } catch (const ValorForaDoLimite&) {
            falhaItem(n, it, "vProd", 0, "quantidade × preço grande demais para a nota; confira a quantidade e o preço");
        }
        if (it.vDesc > it.vProd)
            falhaItem(n, it, "vDesc", 0,
                      QString("desconto %1 maior que o valor do item %2").arg(reais(it.vDesc), reais(it.vProd)));

        // NCM: eight digits, or "00" for what has none (rejeição 777).
        if (!(it.NCM == QLatin1String("00") || (it.NCM.size() == 8 && soDigitos(it.NCM))))
            falhaItem(n, it, "NCM", 777, QString("NCM \"%1\" inválido; informe os 8 dígitos no cadastro do produto").arg(it.NCM));

        // ICMS code by the issuer's regime: CSOSN for the Simples Nacional (CRT 1) and the MEI
        // (CRT 4), CST for the normal regime (CRT 3) and for the Simples over its revenue limit
        // (CRT 2) (rejeições 590, 591).
        const bool simples = doc.emitente.CRT == 1 || doc.emitente.CRT == 4;
        const QString& csosn = it.ICMS.CSOSN;
        const QString& cst = it.ICMS.CST;
        if (simples && csosn.isEmpty())
            falhaItem(n, it, "CSOSN", 590,
                      cst.isEmpty() ? QString("sem CSOSN; informe o CSOSN no cadastro do produto")
                                    : QString("CST %1 informado para empresa do Simples Nacional; informe o CSOSN").arg(cst));
        if (!simples && !csosn.isEmpty())
            falhaItem(n, it, "CST", 591,
                      QString("CSOSN %1 informado para empresa fora do Simples Nacional (CRT %2); informe o CST")
                          .arg(csosn)
                          .arg(doc.emitente.CRT));
        if (!simples && csosn.isEmpty() && cst.isEmpty())
            falhaItem(n, it, "CST", 0, "sem CST de ICMS; informe o CST no cadastro do produto");

        ipi(n, it);
        cfop(n, it);
        ibscbs(n, it);
    }

    // IPI: never in an NFC-e (rejeição 742); in an NF-e a code of the layout, since the code
    // chooses the group written.
    void ipi(int n, const Item& it)
    {
        if (!it.IPI)
            return;
        if (nfce()) {
            falhaItem(n, it, "IPI", 742, "NFC-e não pode ter IPI; retire o IPI do produto ou emita uma NF-e");
            return;
        }
        const Ipi& g = *it.IPI;
        if (!g.tributado() && !g.naoTributado())
            falhaItem(n, it, "IPI/CST", 0,
                      QString("CST do IPI \"%1\" inválido; informe no cadastro do produto %2 um CST de IPI de 00 a 05 ou de 49 a 55, "
                              "ou 99")
                          .arg(g.CST, it.cProd));
    }

    const Ibscbs::Tabela& tabelaIbscbs() const { return par.ibscbs ? *par.ibscbs : Ibscbs::Tabela::padrao(); }

    // IBS and CBS (NT 2025.002): the group is required by the issuer's regime from the date the
    // table gives (rejeição 1115); its codes come from the product; the rates are those of the
    // issue date (rejeições 1026, 1027, 1036, 1037, as the table gives them).
    void ibscbs(int n, const Item& it)
    {
        const Ibscbs::Tabela& t = tabelaIbscbs();
        const QDate dia = doc.ide.dhEmi.date();
        const QString produto = QString("produto %1").arg(it.cProd);
        if (!it.IBSCBS) {
            if (t.exigido(doc.emitente.CRT, dia))
                falhaItem(n, it, "IBSCBS", 1115,
                          QString("sem o grupo do IBS/CBS, exigido a partir de %1 para o regime da empresa; informe o CST e o "
                                  "cClassTrib do IBS/CBS no cadastro do %2")
                              .arg(t.desde(doc.emitente.CRT).toString("dd/MM/yyyy"), produto));
            return;
        }
        const IbsCbs& g = *it.IBSCBS;
        bool codigos = true;
        if (g.CST.size() != 3 || !soDigitos(g.CST)) {
            falhaItem(n, it, "IBSCBS/CST", 1115,
                      QString("CST do IBS/CBS \"%1\" inválido ou não informado; informe os 3 dígitos no cadastro do %2").arg(g.CST, produto));
            codigos = false;
        }
        if (g.cClassTrib.size() != 6 || !soDigitos(g.cClassTrib)) {
            falhaItem(n, it, "IBSCBS/cClassTrib", 1115,
                      QString("cClassTrib do IBS/CBS \"%1\" inválido ou não informado; informe os 6 dígitos no cadastro do %2")
                          .arg(g.cClassTrib, produto));
            codigos = false;
        }
        if (!codigos)
            return;
        // Only the full rate (000) and immunity or non-incidence (410) are written; other codes need
        // groups (reduction, deferral, monophase) this system does not fill yet.
        if (g.CST != "000" && !Ibscbs::semValores(g.CST)) {
            falhaItem(n, it, "IBSCBS/CST", 0,
                      QString("CST do IBS/CBS %1 ainda não é emitido por este sistema (só 000 e 410); confira o cadastro do %2")
                          .arg(g.CST, produto));
            return;
        }
        if (!g.comValores)
            return;
        const Ibscbs::Aliquotas* a = t.aliquotas(dia);
        const QString ano = QString::number(dia.year());
        // A rate not published is named; the amounts were not made, so nothing else is compared.
        bool publicadas = true;
        const auto publicada = [&](const char* campo, const char* nome, bool existe) {
            if (!existe)
                falhaItem(n, it, campo, 0,
                          QString("alíquota %1 de %2 não está publicada na tabela do IBS/CBS; atualize o programa ou a tabela")
                              .arg(nome, ano));
            publicadas = publicadas && existe;
        };
        publicada("gIBSUF/pIBSUF", "do IBS da UF", a && a->pIBSUF);
        publicada("gIBSMun/pIBSMun", "do IBS do município", a && a->pIBSMun);
        publicada("gCBS/pCBS", "da CBS", a && a->pCBS);
        if (!publicadas)
            return;
        const auto taxa = [&](const char* campo, const char* nome, Money informada, Money devida, int rejeicao) {
            if (informada != devida)
                falhaItem(n, it, campo, rejeicao,
                          QString("alíquota %1 de %2% deve ser %3% em %4").arg(nome, quantidade(informada), quantidade(devida), ano));
        };
        taxa("gIBSUF/pIBSUF", "do IBS da UF", g.pIBSUF, *a->pIBSUF, a->rejIBSUF);
        taxa("gIBSMun/pIBSMun", "do IBS do município", g.pIBSMun, *a->pIBSMun, a->rejIBSMun);
        taxa("gCBS/pCBS", "da CBS", g.pCBS, *a->pCBS, a->rejCBS);
    }

    void cfop(int n, const Item& it)
    {
        const QString& c = it.CFOP;
        if (c.size() != 4 || !soDigitos(c)) {
            falhaItem(n, it, "CFOP", 0, QString("CFOP \"%1\" inválido").arg(c));
            return;
        }
        const QChar primeiro = c[0];
        const int d = primeiro.digitValue();
        if (d == 0 || d == 4 || d > 7) {
            falhaItem(n, it, "CFOP", 0, QString("CFOP \"%1\" inválido").arg(c));
            return;
        }
        if (nfce()) {
            bool aceito = false;
            for (const char* p : CfopsNfce)
                aceito = aceito || c == QLatin1String(p);
            if (!aceito)
                falhaItem(n, it, "CFOP", 725, QString("CFOP %1 não é permitido em NFC-e").arg(c));
        } else {
            const bool saida = primeiro == '5' || primeiro == '6' || primeiro == '7';
            if (doc.ide.tpNF == 1 && !saida)
                falhaItem(n, it, "CFOP", 518, QString("CFOP de entrada %1 em nota de saída").arg(c));
            if (doc.ide.tpNF == 0 && saida)
                falhaItem(n, it, "CFOP", 519, QString("CFOP de saída %1 em nota de entrada").arg(c));
            const int destino = d > 4 ? d - 4 : d;  // 1/5 inside the state, 2/6 another state, 3/7 abroad
            if (destino == 1 && doc.ide.idDest != 1)
                falhaItem(n, it, "CFOP", 733, QString("CFOP %1 de operação interna com destino fora do estado").arg(c));
            else if (destino == 2 && doc.ide.idDest != 2)
                falhaItem(n, it, "CFOP", 732, QString("CFOP %1 de operação interestadual com destino no estado").arg(c));
            else if (destino == 2 && doc.dest && doc.dest->enderDest && doc.dest->enderDest->UF == doc.emitente.enderEmit.UF)
                falhaItem(n, it, "CFOP", 523, QString("CFOP %1 de operação interestadual para cliente do mesmo estado").arg(c));
            else if (destino == 3 && doc.ide.idDest != 3)
                falhaItem(n, it, "CFOP", 0, QString("CFOP %1 de operação com o exterior sem destino exterior").arg(c));
            // Returns of goods: their CFOPs go with the purpose "devolução" (4) and only with it
            // (rejeições 327 and 328).
            static const QStringList devolucao = {"201", "202", "203", "204", "208", "209", "210", "211", "212", "213",
                                                  "214", "215", "216", "410", "411", "412", "413", "503", "504", "505",
                                                  "506", "553", "555", "556", "660", "661", "662", "918", "919", "921"};
            const bool deDevolucao = devolucao.contains(c.mid(1));
            // x.949 returns a sale to someone who is not a taxpayer.
            const bool outraDevolucao = c.mid(1) == QLatin1String("949") && doc.dest && doc.dest->indIEDest == 9;
            if (doc.ide.finNFe == 4 && !deDevolucao && !outraDevolucao)
                falhaItem(n, it, "CFOP", 327, QString("CFOP %1 não é de devolução; a NF-e de devolução usa um CFOP de devolução").arg(c));
            else if (doc.ide.finNFe != 4 && deDevolucao)
                falhaItem(n, it, "CFOP", 328, QString("CFOP %1 é de devolução e a NF-e não tem finalidade de devolução").arg(c));
        }
        // Goods whose ICMS the supplier already paid (CSOSN 500, CST 60) leave under a CFOP of
        // substituted tax (x.405, the x.4xx family, fuels x.65x/x.66x); x.405 is for them alone.
        // A guard of our own: the authority leaves this pair to the state.
        const bool substituido = it.ICMS.CSOSN == QLatin1String("500") || it.ICMS.CST == QLatin1String("60");
        const QStringView resto = QStringView(c).mid(1);
        const bool cfopSt = c[1] == '4' || resto.startsWith(QLatin1String("65")) || resto.startsWith(QLatin1String("66"));
        if (resto == QLatin1String("405") && !substituido)
            falhaItem(n, it, "CFOP", 0,
                      QString("CFOP %1 é de mercadoria com ICMS já retido, mas o item tem %2").arg(c, codigoIcms(it)));
        else if (substituido && !cfopSt)
            falhaItem(n, it, "CFOP", 0,
                      QString("%1 (ICMS já retido) pede CFOP %2, não %3").arg(codigoIcms(it), QString(primeiro) + "405", c));
    }

    static QString codigoIcms(const Item& it)
    {
        return it.ICMS.CSOSN.isEmpty() ? "CST " + it.ICMS.CST : "CSOSN " + it.ICMS.CSOSN;
    }

    void compara(const char* campo, int rejeicao, Money informado, Money soma)
    {
        const QString c = QString::fromLatin1(campo);
        if (informado != soma)
            falha(c.contains('/') ? c : "ICMSTot/" + c, rejeicao,
                  QString("Total %1 (%2) difere da soma dos itens (%3)").arg(campo, reais(informado), reais(soma)));
    }

    void totais()
    {
        const Totais& t = doc.total;
        Totais s;
        try {
            s = Calculos::totaliza(doc);
        } catch (const ValorForaDoLimite&) {
            falha("ICMSTot", 0, "Os valores da nota são grandes demais para serem somados; confira quantidades e preços");
            return;
        }
        // Every total equals the sum of its items (rejeições 531 to 538, 564, 601 to 604).
        compara("vBC", 531, t.vBC, s.vBC);
        compara("vICMS", 532, t.vICMS, s.vICMS);
        compara("vICMSDeson", 0, t.vICMSDeson, s.vICMSDeson);
        compara("vFCP", 0, t.vFCP, s.vFCP);
        compara("vBCST", 533, t.vBCST, s.vBCST);
        compara("vST", 534, t.vST, s.vST);
        compara("vFCPST", 0, t.vFCPST, s.vFCPST);
        compara("vFCPSTRet", 0, t.vFCPSTRet, s.vFCPSTRet);
        compara("qBCMonoRet", 0, t.qBCMonoRet.value_or(Money()), s.qBCMonoRet.value_or(Money()));
        compara("vICMSMonoRet", 0, t.vICMSMonoRet.value_or(Money()), s.vICMSMonoRet.value_or(Money()));
        compara("vProd", 564, t.vProd, s.vProd);
        compara("vFrete", 535, t.vFrete, s.vFrete);
        compara("vSeg", 536, t.vSeg, s.vSeg);
        compara("vDesc", 537, t.vDesc, s.vDesc);
        compara("vII", 601, t.vII, s.vII);
        compara("vIPI", 538, t.vIPI, s.vIPI);
        compara("vIPIDevol", 0, t.vIPIDevol, s.vIPIDevol);
        compara("vPIS", 602, t.vPIS, s.vPIS);
        compara("vCOFINS", 603, t.vCOFINS, s.vCOFINS);
        compara("vOutro", 604, t.vOutro, s.vOutro);
        compara("vTotTrib", 685, t.vTotTrib.value_or(Money()), s.vTotTrib.value_or(Money()));
        // IBSCBSTot and vNFTot are the sums of the items (a guard of our own).
        const IbsCbsTot vazio;
        const IbsCbsTot& ti = t.IBSCBSTot.value_or(vazio);
        const IbsCbsTot& si = s.IBSCBSTot.value_or(vazio);
        if (t.IBSCBSTot.has_value() != s.IBSCBSTot.has_value())
            falha("IBSCBSTot", 0, "Total do IBS/CBS informado sem itens com o grupo, ou itens com o grupo sem o total");
        compara("IBSCBSTot/vBCIBSCBS", 0, ti.vBCIBSCBS, si.vBCIBSCBS);
        compara("IBSCBSTot/vIBSUF", 0, ti.vIBSUF, si.vIBSUF);
        compara("IBSCBSTot/vIBSMun", 0, ti.vIBSMun, si.vIBSMun);
        compara("IBSCBSTot/vIBS", 0, ti.vIBS, si.vIBS);
        compara("IBSCBSTot/vCBS", 0, ti.vCBS, si.vCBS);
        compara("total/vNFTot", 0, t.vNFTot.value_or(Money()), s.vNFTot.value_or(Money()));
        // The total of the note from the totals themselves (rejeição 610).
        try {
            const Money vNF = Calculos::vNF(t);
            if (t.vNF != vNF)
                falha("ICMSTot/vNF", 610,
                      QString("Total da nota %1 difere de produtos − descontos + acréscimos (%2)").arg(reais(t.vNF), reais(vNF)));
        } catch (const ValorForaDoLimite&) {
            falha("ICMSTot/vNF", 610, "Os totais da nota são grandes demais para serem somados");
        }
        if (t.vNF > LimiteLeiaute || t.vProd > LimiteLeiaute)
            falha("ICMSTot/vNF", 0, QString("Total da nota %1 acima do que a nota admite").arg(reais(t.vNF)));
    }

    void pagamentos()
    {
        if (doc.pag.isEmpty()) {
            falha("pag", 0, "Nenhuma forma de pagamento informada");
            return;
        }
        Money soma;
        bool semPagamento = false;
        try {
            for (const DetPag& p : doc.pag) {
                if (p.vPag.isNegative())
                    falha("pag/vPag", 0, QString("Pagamento com valor negativo (%1)").arg(reais(p.vPag)));
                soma += p.vPag;
                semPagamento = semPagamento || p.tPag == QLatin1String("90");
            }
        } catch (const ValorForaDoLimite&) {
            falha("pag/vPag", 0, "A soma dos pagamentos é grande demais");
            return;
        }
        const Money vNF = doc.total.vNF;
        // Adjustment and return notes, and "no payment" (90), need not be paid (rejeição 865).
        const bool isento = doc.ide.finNFe == 3 || doc.ide.finNFe == 4 || semPagamento;
        if (soma < vNF) {
            if (!isento)
                falha("pag/vPag", 865, QString("Pagamentos (%1) menores que o total da nota (%2)").arg(reais(soma), reais(vNF)));
            if (doc.vTroco && !doc.vTroco->isZero())
                falha("pag/vTroco", 869, QString("Troco de %1 sem pagamento acima do total").arg(reais(*doc.vTroco)));
            return;
        }
        const Money excesso = soma - vNF;
        if (!excesso.isZero() && !doc.vTroco)
            falha("pag/vTroco", 866,
                  QString("Pagamentos (%1) acima do total da nota (%2) sem o troco de %3")
                      .arg(reais(soma), reais(vNF), reais(excesso)));
        else if (doc.vTroco && *doc.vTroco != excesso)
            falha("pag/vTroco", 869, QString("Troco de %1 deveria ser %2").arg(reais(*doc.vTroco), reais(excesso)));
    }
};

QString lista(const QString& titulo, const QList<Falha>& falhas)
{
    QString t = titulo;
    for (const Falha& f : falhas)
        t += "\n" + f.mensagem;
    return t;
}

}  // namespace

QList<Falha> verifica(const Documento& doc, const Parametros& p)
{
    return Verificacao(doc, p).executa();
}

DocumentoRecusado::DocumentoRecusado(const QString& titulo, QList<Falha> falhas)
    : BalcoraError(lista(titulo, falhas)), falhas_(std::move(falhas))
{
}

void exige(const Documento& doc, const Parametros& p)
{
    QList<Falha> f = verifica(doc, p);
    if (!f.isEmpty())
        throw DocumentoRecusado("O documento não pode ser emitido:", std::move(f));
}

QList<Falha> verificaEvento(Evento tipo, const QString& chNFe, const QString& texto)
{
    QList<Falha> f;
    if (!ChaveAcesso::valida(chNFe))
        f << Falha{0, "chNFe", 236, QString("Chave de acesso %1 inválida (dígito verificador ou tamanho)").arg(chNFe)};
    else if (tipo == Evento::CartaCorrecao && chNFe.mid(20, 2) != QLatin1String("55"))
        f << Falha{0, "chNFe", 0, "Carta de correção só existe para NF-e (modelo 55); a NFC-e não admite correção"};
    const int tamanho = Xml::limpa(texto).size();
    if (tipo == Evento::Cancelamento && (tamanho < 15 || tamanho > 255))
        f << Falha{0, "xJust", 0, "A justificativa do cancelamento deve ter de 15 a 255 caracteres"};
    if (tipo == Evento::CartaCorrecao && (tamanho < 15 || tamanho > 1000))
        f << Falha{0, "xCorrecao", 0, "A correção deve ter de 15 a 1000 caracteres"};
    return f;
}

void exigeEvento(Evento tipo, const QString& chNFe, const QString& texto)
{
    QList<Falha> f = verificaEvento(tipo, chNFe, texto);
    if (!f.isEmpty())
        throw DocumentoRecusado("O evento não pode ser enviado:", std::move(f));
}

bool cpfValido(const QString& cpf)
{
    if (cpf.size() != 11 || !soDigitos(cpf) || umSoCaractere(cpf))
        return false;
    // Weights 2 to 11 from the right; 11 minus the remainder, 0 for 10 or 11.
    return digitoModulo11(cpf.left(9), 11) == cpf[9].digitValue() && digitoModulo11(cpf.left(10), 11) == cpf[10].digitValue();
}

bool cnpjValido(const QString& cnpj)
{
    if (cnpj.size() != 14 || umSoCaractere(cnpj))
        return false;
    for (int i = 0; i < 12; ++i) {
        const QChar c = cnpj[i];
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    }
    if (!soDigitos(cnpj.right(2)))
        return false;
    return digitoModulo11(cnpj.left(12), 9) == cnpj[12].digitValue() && digitoModulo11(cnpj.left(13), 9) == cnpj[13].digitValue();
}

int codigoUf(const QString& uf)
{
    static const struct {
        const char* sigla;
        int codigo;
    } ufs[] = {{"RO", 11}, {"AC", 12}, {"AM", 13}, {"RR", 14}, {"PA", 15}, {"AP", 16}, {"TO", 17}, {"MA", 21}, {"PI", 22},
               {"CE", 23}, {"RN", 24}, {"PB", 25}, {"PE", 26}, {"AL", 27}, {"SE", 28}, {"BA", 29}, {"MG", 31}, {"ES", 32},
               {"RJ", 33}, {"SP", 35}, {"PR", 41}, {"SC", 42}, {"RS", 43}, {"MS", 50}, {"MT", 51}, {"GO", 52}, {"DF", 53}};
    for (const auto& u : ufs)
        if (uf == QLatin1String(u.sigla))
            return u.codigo;
    return 0;
}

}  // namespace nfe::Regras
