// The validation rules a document must keep before a number is taken, the sharing of a discount
// over the items, decimals at the edges of 64 bits and texts the layout changes.
#include "fiscal/CertificadosTeste.h"
#include "fiscal/DocumentosTeste.h"
#include "common/Clock.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/Calculos.h"
#include "fiscal/nfe/ChaveAcesso.h"
#include "fiscal/nfe/Escritor.h"
#include "fiscal/nfe/Eventos.h"
#include "fiscal/nfe/Preparo.h"
#include "fiscal/nfe/Regras.h"
#include "fiscal/nfe/Textos.h"

#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace nfe;

Money m(const char* t) { return *Money::parse(t); }

// Five minutes after the test documents' time of issue.
const FixedClock relogio(QDateTime(QDate(2026, 12, 15), QTime(10, 35), QTimeZone(-3 * 3600)));

Regras::Parametros parametros()
{
    Regras::Parametros p;
    p.relogio = &relogio;
    return p;
}

// Totals and change made again after an item was changed.
void fecha(Documento& d)
{
    d.total = Calculos::totaliza(d);
    Money pago;
    for (const DetPag& p : d.pag)
        pago += p.vPag;
    d.vTroco = pago > d.total.vNF ? std::optional<Money>(pago - d.total.vNF) : std::nullopt;
}

// The NFC-e of DocumentosTeste with `n` items, the sale discount of 10.00 shared again.
Documento nfceCom(int n)
{
    Documento d = DocumentosTeste::nfce();
    const QList<Item> base = d.det;
    d.det.clear();
    for (int i = 0; i < n; ++i) {
        d.det << base[i % base.size()];
        d.det.last().cProd = QString::number(1000 + i);
    }
    QList<Money> valores;
    for (const Item& i : d.det)
        valores << i.vProd;
    const QList<Money> partes = Calculos::rateiaDesconto(m("10"), valores);
    for (int i = 0; i < n; ++i)
        d.det[i].vDesc = partes[i];
    d.pag[0].vPag = Money::fromReais(10 * n);
    fecha(d);
    return d;
}

QString todas(const QList<Regras::Falha>& f) { return DocumentosTeste::descreve(f); }

// IPI at 6.5 % over 89.99 (the oil item of the NF-e): 5.85.
Ipi ipi(const char* cst = "50")
{
    Ipi g;
    g.CST = cst;
    g.vBC = m("89.99");
    g.pIPI = m("6.5");
    g.vIPI = m("5.85");
    return g;
}

TEST(Regras, ValidDocumentsPassEveryRule)
{
    EXPECT_EQ(todas(Regras::verifica(DocumentosTeste::nfce(), parametros())), "");
    EXPECT_EQ(todas(Regras::verifica(DocumentosTeste::nfe55(), parametros())), "");
    const Documento grande = nfceCom(200);
    EXPECT_EQ(todas(Regras::verifica(grande, parametros())), "");
    EXPECT_EQ(grande.total.vDesc, m("10"));
}

TEST(Regras, EachBrokenRuleIsNamedAndTheDocumentIsNeitherNumberedNorSigned)
{
    struct Caso {
        const char* nome;
        bool nfe55;
        std::function<void(Documento&, Regras::Parametros&)> muda;
        const char* campo;
        int rejeicao;
        QString mensagem;  // a part of the message
    } casos[] = {
        {"CPF digit", false, [](Documento& d, auto&) { d.dest->CPF = "12345678908"; }, "dest/CPF", 237, "CPF do cliente 12345678908 inválido"},
        {"CPF of one digit", false, [](Documento& d, auto&) { d.dest->CPF = "11111111111"; }, "dest/CPF", 237, "11111111111"},
        {"CNPJ digit", true, [](Documento& d, auto&) { d.dest->CNPJ = "98765432000199"; }, "dest/CNPJ", 208, "CNPJ do cliente"},
        {"issuer CNPJ", false, [](Documento& d, auto&) { d.emitente.CNPJ = "12345678000196"; }, "emit/CNPJ", 207, "CNPJ do emitente"},
        {"NFC-e recipient without id", false, [](Documento& d, auto&) { d.dest->CPF.clear(); }, "dest", 0, "sem CPF, CNPJ"},
        {"NFC-e to a CNPJ, not a final consumer", false,
         [](Documento& d, auto&) {
             d.dest->CPF.clear();
             d.dest->CNPJ = "11222333000181";
             d.ide.indFinal = 0;
         },
         "ide/indFinal", 716, "consumidor final"},
        {"NFC-e to a CNPJ where the date forbids it", false,
         [](Documento& d, Regras::Parametros& p) {
             d.dest->CPF.clear();
             d.dest->CNPJ = "11222333000181";
             p.nfceSemDestinatarioCnpjDesde = QDate(2026, 12, 1);
         },
         "dest/CNPJ", 0, "NFC-e não pode ser emitida para CNPJ"},
        {"vProd is not q × p", false,
         [](Documento& d, auto&) {
             d.det[1].vProd = m("10.02");
             fecha(d);
         },
         "vProd", 629, "Item 2 (CAFE 500G): valor R$ 10,02 difere de quantidade × preço (2 × R$ 5,00 = R$ 10,00)"},
        {"q × p past 64 bits", false,
         [](Documento& d, auto&) {
             d.det[0].qCom = d.det[0].qTrib = m("1000000");
             d.det[0].vUnCom = d.det[0].vUnTrib = m("1844674407.3710");
             d.det[0].vProd = m("44.84");
             fecha(d);
         },
         "vProd", 0, "grande demais"},
        {"quantity 0", false,
         [](Documento& d, auto&) {
             d.det[0].qCom = d.det[0].qTrib = {};
             d.det[0].vProd = {};
             d.det[0].vDesc = {};
             fecha(d);
         },
         "qCom", 0, "Item 1 (ARROZ 5KG): quantidade 0 deve ser maior que zero"},
        {"discount above the item", false,
         [](Documento& d, auto&) {
             d.det[0].vDesc = m("10.50");
             d.det[1].vDesc = d.det[2].vDesc = {};
             fecha(d);
         },
         "vDesc", 0, "desconto R$ 10,50 maior que o valor do item R$ 10,00"},
        {"edited total of the IPI", true,
         [](Documento& d, auto&) {
             d.det[0].IPI = ipi();
             DocumentosTeste::fechaNfe(d);
             d.chave.clear();
             d.total.vIPI = m("5.86");
         },
         "ICMSTot/vIPI", 538, "Total vIPI (R$ 5,86) difere da soma dos itens (R$ 5,85)"},
        {"NFC-e with IPI", false, [](Documento& d, auto&) { d.det[0].IPI = ipi(); }, "IPI", 742,
         "Item 1 (ARROZ 5KG): NFC-e não pode ter IPI"},
        {"IPI with a code of ICMS", true, [](Documento& d, auto&) { d.det[1].IPI = ipi("40"); }, "IPI/CST", 0,
         "Item 2 (GAS LIQUEFEITO P13): CST do IPI \"40\" inválido"},
        {"NCM of 4 digits", false, [](Documento& d, auto&) { d.det[2].NCM = "1905"; }, "NCM", 777, "Item 3 (PAO FRANCES): NCM \"1905\""},
        {"edited total of the products", false, [](Documento& d, auto&) { d.total.vProd = m("31"); }, "ICMSTot/vProd", 564,
         "Total vProd (R$ 31,00) difere da soma dos itens (R$ 30,00)"},
        {"edited total of the note", false, [](Documento& d, auto&) { d.total.vNF = m("19.99"); }, "ICMSTot/vNF", 610, "R$ 19,99"},
        {"underpayment", false,
         [](Documento& d, auto&) {
             d.pag[0].vPag = m("15");
             d.vTroco.reset();
         },
         "pag/vPag", 865, "Pagamentos (R$ 15,00) menores que o total da nota (R$ 20,00)"},
        {"overpayment without change", false, [](Documento& d, auto&) { d.vTroco.reset(); }, "pag/vTroco", 866, "sem o troco de R$ 30,00"},
        {"wrong change", false, [](Documento& d, auto&) { d.vTroco = m("29"); }, "pag/vTroco", 869, "Troco de R$ 29,00 deveria ser R$ 30,00"},
        {"NFC-e with CFOP 6102", false, [](Documento& d, auto&) { d.det[0].CFOP = "6102"; }, "CFOP", 725,
         "Item 1 (ARROZ 5KG): CFOP 6102 não é permitido em NFC-e"},
        {"NF-e inside the state with CFOP 6102", true, [](Documento& d, auto&) { d.det[0].CFOP = "6102"; }, "CFOP", 732, "interestadual"},
        {"CRT 3 with CSOSN", false, [](Documento& d, auto&) { d.emitente.CRT = 3; }, "CST", 591, "CSOSN 102 informado para empresa fora"},
        {"Simples with CST", true, [](Documento& d, auto&) { d.emitente.CRT = 1; }, "CSOSN", 590, "CST 00 informado para empresa do Simples"},
        {"CSOSN 500 with CFOP 5102", false, [](Documento& d, auto&) { d.det[1].ICMS.CSOSN = "500"; }, "CFOP", 0,
         "CSOSN 500 (ICMS já retido) pede CFOP 5405, não 5102"},
        {"CFOP 5405 with CSOSN 102", false, [](Documento& d, auto&) { d.det[1].CFOP = "5405"; }, "CFOP", 0, "mas o item tem CSOSN 102"},
        {"cUF of another state", false, [](Documento& d, auto&) { d.ide.cUF = 33; }, "ide/cUF", 226, "difere da UF do emitente (SP)"},
        {"municipality of another state", false, [](Documento& d, auto&) { d.emitente.enderEmit.cMun = "3304557"; }, "enderEmit/cMun", 273,
         "3304557"},
        {"IE missing", true, [](Documento& d, auto&) { d.emitente.IE.clear(); }, "emit/IE", 229, "Inscrição estadual"},
        {"contingency without dhCont", false,
         [](Documento& d, auto&) {
             d.ide.tpEmis = 9;
             d.ide.xJust = "Servidor da SEFAZ fora do ar";
         },
         "ide/dhCont", 557, "sem a data e hora"},
        {"contingency with a short reason", false,
         [](Documento& d, auto&) {
             d.ide.tpEmis = 9;
             d.ide.dhCont = d.ide.dhEmi;
             d.ide.xJust = "Sem internet";
         },
         "ide/xJust", 557, "15 a 256"},
        {"normal emission with dhCont", false, [](Documento& d, auto&) { d.ide.dhCont = d.ide.dhEmi; }, "ide/dhCont", 556, "emissão normal"},
        {"issued in the future", false, [](Documento& d, auto&) { d.ide.dhEmi = d.ide.dhEmi.addSecs(3600); }, "ide/dhEmi", 703, "futuro"},
        {"carrier of a wrong CNPJ", true,
         [](Documento& d, auto&) { d.transp.transporta = Transportadora{"12345678000100", "", "TRANSPORTES", "", "", "", "SP"}; },
         "transporta/CNPJ", 542, "CNPJ da transportadora 12345678000100"},
        {"carrier of a wrong CPF", true,
         [](Documento& d, auto&) { d.transp.transporta = Transportadora{"", "11111111111", "JOSE", "", "", "", "SP"}; },
         "transporta/CPF", 543, "CPF da transportadora 11111111111"},
        {"accountant of a wrong CNPJ", false, [](Documento& d, auto&) { d.autXML = {"12345678000100"}; }, "autXML", 0,
         "12345678000100 autorizado a obter o XML"},
        {"NF-e issued 31 days ago", true, [](Documento& d, auto&) { d.ide.dhEmi = d.ide.dhEmi.addDays(-31); }, "ide/dhEmi", 228,
         "mais de 30 dias"},
        {"contingency entered 31 days before", false,
         [](Documento& d, auto&) {
             d.ide.tpEmis = 9;
             d.ide.dhCont = d.ide.dhEmi.addDays(-31);
             d.ide.xJust = "Servidor da SEFAZ fora do ar";
         },
         "ide/dhCont", 569, "30 dias antes"},
        {"cNF = nNF", false, [](Documento& d, auto&) { d.ide.cNF = "00000123"; }, "ide/cNF", 897, "igual ao número da nota"},
        {"cNF ascending", false, [](Documento& d, auto&) { d.ide.cNF = "12345678"; }, "ide/cNF", 897, "previsível"},
        {"cNF descending", false, [](Documento& d, auto&) { d.ide.cNF = "87654321"; }, "ide/cNF", 897, "previsível"},
        {"cNF of one digit", false, [](Documento& d, auto&) { d.ide.cNF = "77777777"; }, "ide/cNF", 897, "previsível"},
    };
    const auto cert = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
    const Assinador assinador(cert);
    const auto sp = *QrCode::enderecos("SP", 2);
    for (const auto& c : casos) {
        Documento d = c.nfe55 ? DocumentosTeste::nfe55() : DocumentosTeste::nfce();
        d.chave.clear();
        Regras::Parametros p = parametros();
        c.muda(d, p);
        const QList<Regras::Falha> falhas = Regras::verifica(d, p);
        const auto achada = std::find_if(falhas.begin(), falhas.end(), [&](const Regras::Falha& f) {
            return f.campo == c.campo && f.rejeicao == c.rejeicao && f.mensagem.contains(c.mensagem);
        });
        EXPECT_NE(achada, falhas.end()) << c.nome << ":\n" << todas(falhas).toStdString();
        // Preparo refuses it with the same message before the key is made.
        try {
            const auto qr = c.nfe55 ? std::nullopt : std::optional<Preparo::Nfce>(Preparo::Nfce{sp, "1", "CSC0123456789ABCDEF", &cert});
            Preparo::prepara(d, assinador, qr, p);
            ADD_FAILURE() << c.nome << ": prepared";
        } catch (const Regras::DocumentoRecusado& e) {
            EXPECT_TRUE(e.text().startsWith("O documento não pode ser emitido:\n")) << c.nome;
            EXPECT_TRUE(e.text().contains(c.mensagem)) << c.nome;
            EXPECT_EQ(e.falhas().size(), falhas.size()) << c.nome;
        }
        EXPECT_TRUE(d.chave.isEmpty()) << c.nome;
    }
}

TEST(Regras, CpfAndCnpjCheckDigits)
{
    struct Caso {
        const char* numero;
        bool valido;
    } cpfs[] = {{"12345678909", true}, {"52998224725", true}, {"12345678900", false}, {"00000000000", false},
                {"99999999999", false}, {"1234567890", false}, {"123.456.789-09", false}},
      cnpjs[] = {{"12345678000195", true}, {"11222333000181", true}, {"12ABC34501DE35", true}, {"12ABC34501DE36", false},
                 {"12abc34501de35", false}, {"00000000000000", false}, {"12345678000196", false}, {"1234567800019", false},
                 {"12ABC34501DEA5", false}};
    for (const auto& c : cpfs)
        EXPECT_EQ(Regras::cpfValido(c.numero), c.valido) << c.numero;
    for (const auto& c : cnpjs)
        EXPECT_EQ(Regras::cnpjValido(c.numero), c.valido) << c.numero;
    EXPECT_EQ(Regras::codigoUf("SP"), 35);
    EXPECT_EQ(Regras::codigoUf("DF"), 53);
    EXPECT_EQ(Regras::codigoUf("XX"), 0);
}

TEST(Regras, EventsNeedAGoodKeyTheRightModelAndAJustification)
{
    const QString nfce = DocumentosTeste::nfce().chave, nfe = DocumentosTeste::nfe55().chave;
    QString digitoErrado = nfe;
    digitoErrado[43] = QChar('0' + (digitoErrado[43].digitValue() + 1) % 10);
    const QString motivo = "Venda cancelada a pedido do cliente";
    using E = Regras::Evento;
    struct Caso {
        E tipo;
        QString chave, texto, campo;
        int rejeicao;
    } casos[] = {
        {E::Cancelamento, digitoErrado, motivo, "chNFe", 236},
        {E::Cancelamento, nfe.left(43), motivo, "chNFe", 236},
        {E::CartaCorrecao, nfce, motivo, "chNFe", 0},
        {E::Cancelamento, nfce, "curta", "xJust", 0},
        {E::Cancelamento, nfce, QString(256, 'x'), "xJust", 0},
        {E::CartaCorrecao, nfe, "curta", "xCorrecao", 0},
    };
    for (const auto& c : casos) {
        const auto f = Regras::verificaEvento(c.tipo, c.chave, c.texto);
        ASSERT_EQ(f.size(), 1) << c.campo.toStdString() << todas(f).toStdString();
        EXPECT_EQ(f[0].campo, c.campo);
        EXPECT_EQ(f[0].rejeicao, c.rejeicao);
    }
    EXPECT_TRUE(Regras::verificaEvento(E::CartaCorrecao, nfe, motivo).isEmpty());
    EXPECT_TRUE(Regras::verificaEvento(E::Cancelamento, nfce, QString(255, 'x')).isEmpty());

    // The event builders refuse them before anything is signed.
    const auto cert = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
    Eventos::Evento e;
    e.CNPJ = CertificadosTeste::CNPJ;
    e.chNFe = nfce;
    e.dhEvento = QDateTime(QDate(2026, 12, 15), QTime(11, 0), QTimeZone(-3 * 3600));
    try {
        Eventos::cartaCorrecao(e, "Endereco do destinatario: Rua das Flores, 100", Assinador(cert));
        ADD_FAILURE() << "a correction letter on an NFC-e";
    } catch (const Regras::DocumentoRecusado& x) {
        EXPECT_TRUE(x.text().startsWith("O evento não pode ser enviado:\nCarta de correção só existe para NF-e")) << x.text().toStdString();
    }
    e.chNFe = digitoErrado;
    EXPECT_THROW(Eventos::cancelamento(e, "135260000012345", motivo, Assinador(cert)), Regras::DocumentoRecusado);
}

TEST(Calculos, SharingByTheLargestRemainderIsNeverNegativeAndAddsUp)
{
    struct Caso {
        const char* nome;
        Money valor;
        QList<Money> pesos;
        QList<Money> esperado;  // empty: only the invariants
    } casos[] = {
        {"0.50 over 80 items of 2.50", m("0.50"), QList<Money>(80, m("2.50")), {}},
        {"10.00 over three of 10.00", m("10"), {m("10"), m("10"), m("10")}, {m("3.33"), m("3.33"), m("3.34")}},
        {"0.01 over two, tie to the later", m("0.01"), {m("5"), m("5")}, {m("0"), m("0.01")}},
        {"one item takes it all", m("7.77"), {m("30")}, {m("7.77")}},
        {"very different values", m("1"), {m("0.01"), m("999.99"), m("0.03"), m("12.50")}, {m("0"), m("0.99"), m("0"), m("0.01")}},
        {"the whole value", m("20.03"), {m("0.01"), m("20"), m("0.02")}, {m("0.01"), m("20"), m("0.02")}},
        {"nothing to share", m("0"), {m("1"), m("2")}, {m("0"), m("0")}},
    };
    for (const auto& c : casos) {
        const QList<Money> partes = Calculos::rateia(c.valor, c.pesos);
        ASSERT_EQ(partes.size(), c.pesos.size()) << c.nome;
        Money soma;
        for (int i = 0; i < partes.size(); ++i) {
            EXPECT_FALSE(partes[i].isNegative()) << c.nome << " item " << i;
            EXPECT_LE(partes[i], c.pesos[i]) << c.nome << " item " << i;
            EXPECT_EQ(partes[i], partes[i].roundedCents()) << c.nome << " item " << i;
            soma += partes[i];
        }
        EXPECT_EQ(soma, c.valor) << c.nome;
        if (!c.esperado.isEmpty()) {
            EXPECT_EQ(partes, c.esperado) << c.nome;
        }
    }
    // 80 equal items: 50 of them get a cent, the last ones first.
    const QList<Money> oitenta = Calculos::rateia(m("0.50"), QList<Money>(80, m("2.50")));
    EXPECT_EQ(oitenta.count(m("0.01")), 50);
    EXPECT_EQ(oitenta.first(), Money());
    EXPECT_EQ(oitenta.last(), m("0.01"));
    EXPECT_THROW(Calculos::rateia(m("10.01"), {m("5"), m("5")}), BalcoraError);
    EXPECT_THROW(Calculos::rateia(m("-1"), {m("5"), m("5")}), BalcoraError);
    // Freight follows the same rule.
    EXPECT_EQ(Calculos::rateiaFrete(m("10"), {m("10"), m("10"), m("10")}), (QList<Money>{m("3.33"), m("3.33"), m("3.34")}));
}

TEST(Escritor, DecimalsAtTheEdgesOf64BitsAndProductsThatDoNotFit)
{
    struct Caso {
        int64_t unidades;
        int casas;
        const char* texto;
    } casos[] = {
        {INT64_MIN, 4, "-922337203685477.5808"}, {INT64_MIN, 2, "-922337203685477.58"}, {INT64_MAX, 2, "922337203685477.58"},
        {INT64_MAX, 0, "922337203685478"},       {-49, 2, "0.00"},                       {-50, 2, "-0.01"},
        {12345, 3, "1.235"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(Escritor::decimal(Money::fromUnits(c.unidades), c.casas), c.texto) << c.unidades;
    EXPECT_THROW(Calculos::centavos(m("1000000"), m("1844674407.3710")), ValorForaDoLimite);
    EXPECT_THROW(Calculos::centavosPar(m("1000000"), m("1844674407.3710"), m("1")), ValorForaDoLimite);
    Documento d = DocumentosTeste::nfce();
    d.det[0].vProd = Money::fromUnits(INT64_MAX - 100);
    EXPECT_THROW(Calculos::totaliza(d), ValorForaDoLimite);
}

TEST(Textos, TellWhetherTheDocumentChangesAText)
{
    struct Caso {
        QString texto;
        bool muda;
    } casos[] = {
        {"COCA-COLA 2L", false}, {"  PÃO   FRANCÊS\tKG ", false}, {"CAFÉ Ç ª º ½", false}, {"COCA-COLA \U0001F964", true},
        {"D\u2019ÁGUA", true},   {"ÔMEGA \u0160", true},           {"A\u0001B", true},
    };
    for (const auto& c : casos)
        EXPECT_EQ(Textos::mudaNoDocumento(c.texto), c.muda) << c.texto.toStdString();
    EXPECT_EQ(Textos::noDocumento("COCA-COLA \U0001F964 2L"), "COCA-COLA 2L");
}

}  // namespace
