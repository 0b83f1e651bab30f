#include "fiscal/CertificadosTeste.h"

#include "common/Clock.h"
#include "common/Money.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/config/Configuracao.h"
#include "fiscal/nfe/Leitor.h"
#include "fiscal/nfe/Validador.h"
#include "fiscal/nfe/Xml.h"
#include "fiscal/sefaz/Sefaz.h"
#include "sales/EmissaoNFe.h"
#include "sales/FilaNFCe.h"
#include "support/ScriptedDialogs.h"
#include "support/SefazSimulador.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QSet>
#include <functional>
#include <thread>
#include <gtest/gtest.h>

namespace {

using Tipo = EmissaoNFe::Resultado::Tipo;

Money m(const char* t) { return *Money::parse(t); }

// `xmlsec1 --verify` of the signed NFe inside a stored nfeProc, with the signer's certificate.
bool xmlsecVerifica(const QByteArray& xml)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("nfe.xml"));
    f.open(QIODevice::WriteOnly);
    f.write(xml);
    f.close();
    QProcess p;
    p.start("xmlsec1", {"--verify", "--pubkey-cert-pem", CertificadosTeste::arquivos().cert, "--id-attr:Id",
                        "http://www.portalfiscal.inf.br/nfe:infNFe", f.fileName()});
    p.waitForFinished(30000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString entrada(const char* codigo)
{
    for (const QString& e : EmissaoNFe::entradasCfop())
        if (e.startsWith(QString(codigo) + " - "))
            return e;
    return {};
}

class EmissaoNFeTest : public SharedDbTest {
protected:
    static void SetUpTestSuite()
    {
        SharedDbTest::SetUpTestSuite();
        pasta = new QTemporaryDir;
        SefazSimulador::Opcoes o;
        o.programa = BALCORA_SEFAZ_SIM;
        o.pasta = pasta->path();
        o.caClientes = CertificadosTeste::arquivos().ca;
        o.estado = pasta->path() + "/estado";
        sim = new SefazSimulador(o);
    }
    static void TearDownTestSuite()
    {
        delete sim;
        delete pasta;
        SharedDbTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        ASSERT_TRUE(sim->ativo()) << sim->erros().constData();
        ASSERT_TRUE(sim->normal());
        home = std::make_unique<TempHome>();
        db = shared().connect();
        for (const char* t : {"tab_envio_fiscal", "tab_itens_nfce", "tab_nfce", "tab_emitente", "tab_config_nfe", "tab_clientes",
                              "tab_transportadora", "tab_produtos_temporario", "tab_parcelas_prontas"})
            db->exec(QString("DELETE FROM %1").arg(t));
        db->exec("DELETE FROM tab_produtos WHERE codigo_produto <> '1'");
        db->exec("INSERT INTO tab_emitente (nome, pessoa, cnpj_cpf, ie_rg, Endereco, numero_emit, bairro, cep, codigo_cidade, "
                 "nome_cidade, codigo_uf, nome_uf, telefone, regime_tributacao) VALUES ('MERCEARIA BOA VISTA LTDA', 'J', "
                 "'12.345.678/0001-95', '111222333444', 'RUA DAS FLORES', '100', 'CENTRO', '01001-000', 3550308, "
                 "'SAO PAULO', 35, 'SP', '1133334444', 'Simples Nacional')");
        serie = ++ultimaSerie;
        db->exec("INSERT INTO tab_config_nfe (ambiente, numero_homologacao, serie_homologacao, numero_producao, serie_producao, "
                 "dados_adicionais) VALUES ('HOMOLOGAÇÃO', 0, :s, 0, :s2, 'Obrigado pela preferencia')",
                 {{":s", serie}, {":s2", serie}});
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, gtin, ncm, cfop, un_medida, cst_icms, anp) VALUES "
                 "('10', 'ARROZ 5KG', 20, NULL, '10063021', '5102', 'UN', '102', NULL), "
                 "('11', 'FEIJAO 1KG', 20, NULL, '07133319', '5102', 'UN', '102', NULL), "
                 "('12', 'OLEO 900ML', 20, NULL, '15079011', '5102', 'UN', '102', NULL), "
                 "('20', 'GASOLINA COMUM', 6, NULL, '27101259', '5656', 'LT', '', 320102001)");
        cliente = db->exec("INSERT INTO tab_clientes (nome_cli, pessoa_cli, cnpj_cpf_cli, ie_rg_cli, Endereco_cli, numero_cli, "
                           "bairro_cli, cep_cli, codigo_cidade_cli, nome_cidade_cli, codigo_uf_cli, nome_uf_cli, tel_cli) VALUES "
                           "('PADARIA ESPERANCA LTDA', 'J', '11.222.333/0001-81', '110042490114', 'AV PAULISTA', '1000', "
                           "'BELA VISTA', '01310-100', 3550308, 'SAO PAULO', 35, 'SP', '(11) 3333-4444')")
                      .lastInsertId()
                      .toInt();
        transportadora = db->exec("INSERT INTO tab_transportadora (nome, cnpj_cpf, ie_rg, Endereco, nome_cidade, nome_uf) VALUES "
                                  "('RAPIDO PAULISTA LTDA', '33.000.167/0001-01', '110042490114', 'RUA DO FRETE 5', "
                                  "'SAO PAULO', 'SP')")
                             .lastInsertId()
                             .toInt();
        ajustes.homologacao = sim->base();
        ajustes.cafile = sim->caServidor();
        ajustes.tempoConexao = 2;
        ajustes.tempoResposta = 2;
    }
    void TearDown() override { EXPECT_TRUE(sim->normal()); }

    struct Pagamento {
        const char* dinheiro = "0";
        const char* debito = "0";
        const char* credito = "0";
        const char* cheque = "0";
        const char* outros = "0";
        const char* pix = "0";
        const char* troco = "0";
    };
    // A closed sale of `itens` (code, quantity, unit price) with discount and surcharge.
    int venda(const QList<std::tuple<const char*, const char*, const char*>>& itens, const char* desconto, const char* acrescimo,
              const Pagamento& p)
    {
        Money produtos;
        for (const auto& [c, q, v] : itens)
            produtos += Money::parse(q)->vezes(*Money::parse(v)).arredondado(2);
        const Money total = produtos + m(acrescimo);
        const int n = db->exec("INSERT INTO tab_nfce (emissao, hora, tipopedido, nome_pc, codigo_cliente, acrescimo, total_desconto, "
                               "valor_produtos, valor_total_nota, dinheiro, cartao_debito, cartao_credito, cheque, outros, Pix, "
                               "troco) VALUES (CURDATE(), '10:30', 'Cupom não fiscal', 'CAIXA1', :cli, :a, :d, :p, :t, :din, :deb, "
                               ":cre, :che, :out, :pix, :tro)",
                               {{":cli", cliente}, {":a", acrescimo}, {":d", desconto}, {":p", produtos.toDb(2)},
                                {":t", total.toDb(2)}, {":din", p.dinheiro}, {":deb", p.debito}, {":cre", p.credito},
                                {":che", p.cheque}, {":out", p.outros}, {":pix", p.pix}, {":tro", p.troco}})
                          .lastInsertId()
                          .toInt();
        for (const auto& [c, q, v] : itens) {
            const QString descricao = db->scalar("SELECT descricao FROM tab_produtos WHERE codigo_produto = :c", {{":c", c}}).toString();
            db->exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) "
                     "VALUES (:n, :c, :d, :v, :q, :t)",
                     {{":n", n}, {":c", c}, {":d", descricao}, {":v", v}, {":q", q},
                      {":t", Money::parse(q)->vezes(*Money::parse(v)).arredondado(2).toDb(2)}});
        }
        return n;
    }
    int tresItens(const Pagamento& p = {"60", "0", "0", "0", "0", "0", "9"})
    {
        return venda({{"10", "1", "20"}, {"11", "1", "20"}, {"12", "1", "20"}}, "10", "1", p);
    }

    EmissaoNFe emissao() { return EmissaoNFe(*db, dialogs, relogio, "CAIXA1"); }
    // The form as an operator fills it for the sale's customer, sold in the same state.
    FormularioNFe formulario(EmissaoNFe& e, int v)
    {
        FormularioNFe f = e.abre(v).form;
        f.operacao = 0;
        f.cfop = entrada("5102");
        f.frete = 3;
        return f;
    }
    EmissaoNFe::Resultado emite(const FormularioNFe& f)
    {
        static const auto cert = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
        EmissaoNFe e = emissao();
        if (e.lista().isEmpty())
            e.preparaLista(f);
        return e.emite(f, cert, ajustes);
    }
    QVariant coluna(int venda, const char* c)
    {
        return db->scalar(QString("SELECT %1 FROM tab_nfce WHERE numero = :n").arg(c), {{":n", venda}});
    }
    QStringList livro()
    {
        QStringList r;
        QSqlQuery q = db->exec("SELECT numero, situacao FROM tab_envio_fiscal WHERE modelo = 55 ORDER BY numero");
        while (q.next())
            r << QString("%1/%2").arg(q.value(0).toString(), q.value(1).toString());
        return r;
    }

    static inline QTemporaryDir* pasta = nullptr;
    static inline SefazSimulador* sim = nullptr;
    static inline int ultimaSerie = 0;
    int serie = 0, cliente = 0, transportadora = 0;
    std::unique_ptr<TempHome> home;
    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
    SystemClock relogio;
    sefaz::Ajustes ajustes;
};

// Three items, discount 10,00, surcharge 1,00, freight 10,00 paid by the issuer with carrier,
// plate and volumes, cash with change: authorised, stored with the sale and as a file.
TEST_F(EmissaoNFeTest, SaleWithFreightCarrierAndChangeIsAuthorised)
{
    const int v = tresItens();
    EmissaoNFe e = emissao();
    FormularioNFe f = formulario(e, v);
    EXPECT_EQ(f.nome, "PADARIA ESPERANCA LTDA");
    EXPECT_EQ(f.ie, "110042490114");
    EXPECT_EQ(f.dadosAdicionais, "Obrigado pela preferencia");
    f = e.comTransportadora(f, transportadora);
    f.frete = 0;
    f.placa = "ABC1D23";
    f.quantidade = "3";
    f.especie = "CAIXA";
    f.pesoBruto = "12,5";
    f.pesoLiquido = "12";
    f.valorFrete = "10,00";
    ASSERT_EQ(e.confere(f), std::nullopt);
    e.preparaLista(f);
    ASSERT_EQ(e.lista().size(), 3);
    EXPECT_EQ(e.confereLista(f), std::nullopt);

    const auto r = emite(f);
    ASSERT_EQ(r.tipo, Tipo::Autorizada) << dialogs.messageTexts().join(" | ").toStdString();
    EXPECT_TRUE(dialogs.messageTexts().contains("A NFe Nº 1 foi emitida com sucesso"));
    EXPECT_EQ(coluna(v, "numeroNFe").toInt(), 1);
    EXPECT_EQ(coluna(v, "tipopedido").toString(), "NFe");
    const QByteArray xml = coluna(v, "XML").toByteArray();
    EXPECT_EQ(xml, r.xml);
    EXPECT_EQ(nfe::Validador::erros(nfe::Xml::le(xml).get(), nfe::Validador::NFeProc), QStringList());
    EXPECT_TRUE(xmlsecVerifica(xml));
    EXPECT_EQ(livro(), QStringList{"1/autorizado"});
    EXPECT_TRUE(e.lista().isEmpty());

    const nfe::NotaLida n = nfe::Leitor::le(xml);
    ASSERT_EQ(n.doc.det.size(), 3);
    const QList<Money> desc{n.doc.det[0].vDesc, n.doc.det[1].vDesc, n.doc.det[2].vDesc};
    const QList<Money> outro{n.doc.det[0].vOutro, n.doc.det[1].vOutro, n.doc.det[2].vOutro};
    const QList<Money> frete{n.doc.det[0].vFrete, n.doc.det[1].vFrete, n.doc.det[2].vFrete};
    EXPECT_EQ(desc, (QList<Money>{m("3.33"), m("3.33"), m("3.34")}));
    EXPECT_EQ(outro, (QList<Money>{m("0"), m("0"), m("1")}));
    EXPECT_EQ(frete, (QList<Money>{m("3.33"), m("3.33"), m("3.34")}));
    EXPECT_EQ(n.doc.total.vNF, m("61"));
    EXPECT_EQ(n.doc.transp.modFrete, 0);
    ASSERT_TRUE(n.doc.transp.transporta.has_value());
    EXPECT_EQ(n.doc.transp.transporta->CNPJ, "33000167000101");
    ASSERT_TRUE(n.doc.transp.veicTransp.has_value());
    EXPECT_EQ(n.doc.transp.veicTransp->placa, "ABC1D23");
    ASSERT_EQ(n.doc.transp.vol.size(), 1);
    EXPECT_EQ(n.doc.transp.vol[0].qVol, 3);
    EXPECT_EQ(n.doc.transp.vol[0].pesoB, m("12.5"));
    // Cash 60 less change 9 covers 51; the freight is the rest.
    ASSERT_EQ(n.doc.pag.size(), 2);
    EXPECT_EQ(n.doc.pag[0].tPag, "01");
    EXPECT_EQ(n.doc.pag[1].tPag, "99");
    EXPECT_EQ(n.doc.pag[1].xPag, "Frete");
    EXPECT_EQ(n.doc.pag[1].vPag, m("10"));
    EXPECT_EQ(n.doc.vTroco, m("9"));
    EXPECT_EQ(n.doc.infAdic.infCpl, "Obrigado pela preferencia");

    QFile arquivo(fiscal::caminhoArquivo(fiscal::le(*db, fiscal::Modelo::NFe), fiscal::Arquivo::Documento,
                                         xml.mid(xml.indexOf("Id=\"NFe") + 7, 44), relogio.today()));
    ASSERT_TRUE(arquivo.open(QIODevice::ReadOnly)) << arquivo.fileName().toStdString();
    EXPECT_EQ(arquivo.readAll(), xml);
}

// Payments the authority takes, and fuel under CST 61 (13 l × 1,2571 = 16,34; two items summed).
TEST_F(EmissaoNFeTest, PaymentFormsAndFuel)
{
    db->exec("INSERT INTO tab_parcelas_prontas (numero, numero_parcela, parcela_venci, valor_parcela) VALUES "
             "(0, 1, '2027-01-15', 25.50), (0, 2, '2027-02-15', 25.50)");
    const struct {
        const char* caso;
        Pagamento pagamento;
        QStringList tPag;
        bool aPrazo;
    } casos[] = {
        {"cheque only", {"0", "0", "0", "51", "0", "0", "0"}, {"02"}, false},
        {"card and cash with change", {"30", "0", "30", "0", "0", "0", "9"}, {"01", "03"}, false},
        {"on account with instalments", {"0", "0", "0", "0", "51", "0", "0"}, {"99"}, true},
        {"Pix", {"0", "0", "0", "0", "0", "51", "0"}, {"17"}, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const int v = tresItens(c.pagamento);
        db->exec("UPDATE tab_parcelas_prontas SET numero = :v", {{":v", v}});
        EmissaoNFe e = emissao();
        const EmissaoNFe::Abertura a = e.abre(v);
        EXPECT_EQ(a.form.aPrazo, c.aPrazo);
        EXPECT_EQ(a.tipoVendaTravado, c.aPrazo);
        FormularioNFe f = formulario(e, v);
        const auto r = emite(f);
        ASSERT_EQ(r.tipo, Tipo::Autorizada) << dialogs.messageTexts().join(" | ").toStdString();
        const nfe::NotaLida n = nfe::Leitor::le(r.xml);
        QStringList tPag;
        for (const auto& p : n.doc.pag)
            tPag << p.tPag;
        EXPECT_EQ(tPag, c.tPag);
        EXPECT_EQ(n.doc.cobr.has_value(), c.aPrazo);
        if (c.aPrazo) {
            ASSERT_EQ(n.doc.cobr->dup.size(), 2);
            EXPECT_EQ(n.doc.cobr->dup[0].nDup, "001");
        }
    }

    // Fuel under CST 61 from an issuer of the normal regime (the rules refuse a CST from the
    // Simples Nacional).
    db->exec("UPDATE tab_emitente SET regime_tributacao = 'Regime Normal'");
    db->exec("UPDATE tab_produtos SET cst_ibscbs = '000', cclasstrib = '000001' WHERE codigo_produto = '20'");
    const int v = venda({{"20", "13", "6"}, {"20", "2", "6"}}, "0", "0", {"90", "0", "0", "0", "0", "0", "0"});
    EmissaoNFe e = emissao();
    const auto r = emite(formulario(e, v));
    ASSERT_EQ(r.tipo, Tipo::Autorizada) << dialogs.messageTexts().join(" | ").toStdString();
    const nfe::NotaLida n = nfe::Leitor::le(r.xml);
    ASSERT_EQ(n.doc.det.size(), 2);
    EXPECT_EQ(n.doc.det[0].ICMS.CST, "61");
    // The item's ICMS61 and the totals group (16,34 + 2,51).
    EXPECT_TRUE(r.xml.contains("<qBCMonoRet>13.0000</qBCMonoRet><adRemICMSRet>1.2571</adRemICMSRet><vICMSMonoRet>16.34</vICMSMonoRet>"))
        << r.xml.constData();
    EXPECT_TRUE(r.xml.contains("<vICMSMonoRet>18.85</vICMSMonoRet>"));
}

// Refused, denied, answer lost, nothing reachable: what each leaves of the number and the sale.
TEST_F(EmissaoNFeTest, WhatEachOutcomeLeaves)
{
    const struct {
        const char* caso;
        const char* servico;
        const char* ajuste;
        bool semRede;
        Tipo tipo;
        QString livro;
        const char* tipopedido;
        int numeroNFe;
    } casos[] = {
        {"refused", "NFeAutorizacao4", "rejeita=1&cstat=778", false, Tipo::Rejeitada, "rejeitado", "Cupom não fiscal", 0},
        {"denied: the recipient is irregular", nullptr, nullptr, false, Tipo::Denegada, "denegado", "Cupom não fiscal", 0},
        {"answer lost after authorisation", "NFeAutorizacao4", "queda=depois", false, Tipo::Autorizada, "autorizado", "NFe", -1},
        {"no connection", nullptr, nullptr, true, Tipo::NaoEmitida, "rejeitado", "Cupom não fiscal", 0},
    };
    int numero = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        ++numero;
        const int v = tresItens();
        if (c.servico) {
            ASSERT_TRUE(sim->ajusta(c.servico, c.ajuste));
        }
        if (c.tipo == Tipo::Denegada) {
            ASSERT_TRUE(sim->irregular("11222333000181"));
        }
        ajustes.homologacao = c.semRede ? QStringLiteral("https://127.0.0.1:1") : sim->base();
        EmissaoNFe e = emissao();
        const QByteArray antes = sim->pedidos();
        const auto r = emite(formulario(e, v));
        ASSERT_TRUE(sim->normal());
        EXPECT_EQ(r.tipo, c.tipo) << dialogs.messageTexts().join(" | ").toStdString();
        EXPECT_EQ(livro().value(numero - 1), QString("%1/%2").arg(numero).arg(c.livro));
        EXPECT_EQ(coluna(v, "tipopedido").toString(), c.tipopedido);
        EXPECT_EQ(coluna(v, "numeroNFe").toInt(), c.numeroNFe < 0 ? numero : c.numeroNFe);
        // One document reached the authority at most.
        EXPECT_LE(sim->pedidos().mid(antes.size()).count("NFeAutorizacao4"), 1);
        if (c.tipo == Tipo::Denegada) {
            EXPECT_TRUE(db->scalar("SELECT xml FROM tab_envio_fiscal WHERE numero = :n", {{":n", numero}})
                            .toByteArray()
                            .contains("<cStat>302</cStat>"));
        }
    }
    // Gaps for "Inutilizar NFe": the refused number and the one never sent, not the denied one.
    EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(numero ORDER BY numero) FROM tab_envio_fiscal WHERE modelo = 55 "
                         "AND situacao = 'rejeitado'")
                  .toString(),
              "1,4");
}

// The answer lost and the query failing too: the number stays with the document; the queue's
// query later stores it with the sale.
TEST_F(EmissaoNFeTest, UnsettledIssueIsSettledByTheQueue)
{
    static const auto cert = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
    const int v = tresItens();
    ASSERT_TRUE(sim->ajusta("NFeAutorizacao4", "queda=depois"));
    ASSERT_TRUE(sim->ajusta("NFeConsultaProtocolo4", "http=503"));
    EmissaoNFe e = emissao();
    EXPECT_EQ(emite(formulario(e, v)).tipo, Tipo::SemResposta);
    ASSERT_TRUE(sim->normal());
    EXPECT_EQ(livro(), QStringList{"1/sem_resposta"});
    EXPECT_EQ(coluna(v, "numeroNFe").toInt(), 0);

    const FilaNFCe::Resumo r = FilaNFCe::passo(*db, relogio, "CAIXA1", cert, ajustes);
    EXPECT_EQ(r.autorizadas, 1);
    EXPECT_EQ(livro(), QStringList{"1/autorizado"});
    EXPECT_EQ(coluna(v, "numeroNFe").toInt(), 1);
    EXPECT_EQ(coluna(v, "tipopedido").toString(), "NFe");
    EXPECT_EQ(nfe::Validador::erros(nfe::Xml::le(coluna(v, "XML").toByteArray()).get(), nfe::Validador::NFeProc), QStringList());
}

// "Avançar" and the list refuse, in order, naming the field; nothing is numbered.
TEST_F(EmissaoNFeTest, FormAndListRefusals)
{
    const int v = tresItens();
    EmissaoNFe e = emissao();
    const FormularioNFe bom = formulario(e, v);
    const struct {
        const char* caso;
        std::function<void(FormularioNFe&)> muda;
        const char* mensagem;  // the start of it
        const char* campo;
    } casos[] = {
        {"no registration", [](FormularioNFe& f) { f.ie.clear(); },
         "Digite a Inscrição Estadual ou escolha a opção ISENTO para emitir a NFE", "txtIE"},
        {"no recipient", [](FormularioNFe& f) { f.nome.clear(); }, "Pesquise e escolha o cliente para poder emitir NFE", "txtNome"},
        {"no operation", [](FormularioNFe& f) { f.operacao = -1; }, "Digite a operação para emitir a NFE", "cbOperacao"},
        {"no CFOP", [](FormularioNFe& f) { f.cfop.clear(); }, "Escolha o CFOP para emitir a NFE", "cbCFOP"},
        {"no freight choice", [](FormularioNFe& f) { f.frete = -1; }, "Escolha o tipo de frete para emitir a NFE", "cbFrete"},
        {"registration of one digit", [](FormularioNFe& f) { f.ie = "1"; }, "Inscrição Estadual inválida", "txtIE"},
        {"same state, CFOP 6102", [](FormularioNFe& f) { f.cfop = entrada("6102"); }, "O cliente é do mesmo estado", "cbCFOP"},
        {"other state, CFOP 5102",
         [](FormularioNFe& f) {
             f.uf = "RJ";
             f.cfop = entrada("5102");
         },
         "O cliente é de outro estado", "cbCFOP"},
        {"return CFOP 5411", [](FormularioNFe& f) { f.cfop = entrada("5411"); }, "O CFOP 5411 é de devolução", "cbCFOP"},
        {"continuation entry",
         [](FormularioNFe& f) {
             const QStringList& l = EmissaoNFe::entradasCfop();
             for (const QString& x : l)
                 if (EmissaoNFe::codigoCfop(x).isEmpty()) {
                     f.cfop = x;
                     break;
                 }
         },
         "Escolha a linha do CFOP que começa pelo código", "cbCFOP"},
        {"negative freight", [](FormularioNFe& f) { f.valorFrete = "-5"; }, "Valor Frete inválido", "txtValorFrete"},
        {"gross weight not a number", [](FormularioNFe& f) { f.pesoBruto = "doze"; }, "Peso Bruto inválido", "txtPesoBruto"},
        {"fractional volumes", [](FormularioNFe& f) { f.quantidade = "2,5"; }, "QTD inválida", "txtQtd"},
        {"plate outside the pattern", [](FormularioNFe& f) { f.placa = "AB-12"; }, "Placa inválida", "txtPlaca"},
        {"plate without carrier", [](FormularioNFe& f) { f.placa = "ABC1234"; }, "A placa só vai na NF-e", "txtTransportadora"},
        {"nature too long", [](FormularioNFe& f) { f.natureza = QString(61, 'V'); }, "Informe a Natureza da Operação",
         "txtNatureza"},
        {"additional data too long", [](FormularioNFe& f) { f.dadosAdicionais = QString(5001, 'x'); },
         "Os Dados Adicionais têm mais de 5000", "txtDadosAdicionais"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        FormularioNFe f = bom;
        c.muda(f);
        const auto r = e.confere(f);
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(r->mensagem.startsWith(QString::fromUtf8(c.mensagem))) << r->mensagem.toStdString();
        EXPECT_EQ(r->campo, c.campo);
    }
    EXPECT_EQ(EmissaoNFe::entradasCfop().size(), 109);

    // The list: "Aplicar" one value for all; a CST on a Simples Nacional issuer, a short NCM.
    e.preparaLista(bom);
    EXPECT_THROW(e.aplica(EmissaoNFe::Coluna::Ncm, "1006"), BalcoraError);
    e.aplica(EmissaoNFe::Coluna::Csosn, "500");
    for (const auto& l : e.lista())
        EXPECT_EQ(l.csosn, "500");
    QList<EmissaoNFe::Linha> linhas = e.lista();
    linhas[1].csosn = "00";
    e.guardaLista(linhas);
    auto r = e.confereLista(bom);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->mensagem.startsWith("Produto 11 (FEIJAO 1KG): no Simples Nacional informe o CSOSN")) << r->mensagem.toStdString();
    linhas[1].csosn = "102";
    linhas[2].ncm = "1507";
    e.guardaLista(linhas);
    r = e.confereLista(bom);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->mensagem, "Produto 12 (OLEO 900ML): NCM deve ter 8 dígitos");
    EXPECT_EQ(r->campo, "NCM");

    // Emitting with the list still refused numbers nothing.
    const auto res = emite(bom);
    EXPECT_EQ(res.tipo, Tipo::NaoEmitida);
    EXPECT_EQ(livro(), QStringList());
    EXPECT_EQ(coluna(v, "tipopedido").toString(), "Cupom não fiscal");
}

// A person as the customer: not a taxpayer, the CPF as the recipient.
TEST_F(EmissaoNFeTest, PersonIsNotATaxpayer)
{
    const int pessoa = db->exec("INSERT INTO tab_clientes (nome_cli, pessoa_cli, cnpj_cpf_cli, Endereco_cli, numero_cli, "
                                "bairro_cli, cep_cli, codigo_cidade_cli, nome_cidade_cli, codigo_uf_cli, nome_uf_cli) VALUES "
                                "('MARIA DA SILVA', 'F', '123.456.789-09', 'RUA B', '20', 'CENTRO', '01001-000', 3550308, "
                                "'SAO PAULO', 35, 'SP')")
                           .lastInsertId()
                           .toInt();
    const int v = tresItens();
    db->exec("UPDATE tab_nfce SET codigo_cliente = :c WHERE numero = :n", {{":c", pessoa}, {":n", v}});
    EmissaoNFe e = emissao();
    const FormularioNFe f = formulario(e, v);
    EXPECT_EQ(f.ie, "Não Contribuinte");
    EXPECT_EQ(e.confere(f), std::nullopt);
    const auto r = emite(f);
    ASSERT_EQ(r.tipo, Tipo::Autorizada) << dialogs.messageTexts().join(" | ").toStdString();
    EXPECT_TRUE(r.xml.contains("<CPF>12345678909</CPF>"));
    EXPECT_TRUE(r.xml.contains("<indIEDest>9</indIEDest>"));
}

// A product sold on two lines keeps its own row for each.
TEST_F(EmissaoNFeTest, EachItemHasItsOwnListRow)
{
    const int v = venda({{"10", "1", "20"}, {"10", "2", "20"}}, "0", "0", {"60", "0", "0", "0", "0", "0", "0"});
    EmissaoNFe e = emissao();
    const FormularioNFe f = formulario(e, v);
    e.preparaLista(f);
    QList<EmissaoNFe::Linha> linhas = e.lista();
    ASSERT_EQ(linhas.size(), 2);
    linhas[0].ncm = "10063011";
    linhas[1].ncm = "10063021";
    e.guardaLista(linhas);
    const auto r = emite(f);
    ASSERT_EQ(r.tipo, Tipo::Autorizada) << dialogs.messageTexts().join(" | ").toStdString();
    const nfe::NotaLida n = nfe::Leitor::le(r.xml);
    EXPECT_EQ(n.doc.det[0].NCM, "10063011");
    EXPECT_EQ(n.doc.det[1].NCM, "10063021");
}

// Two tills, each with its own connection and list, 50 NF-e each while the authority refuses
// some: every number is used once, authorised or a gap, never both.
TEST_F(EmissaoNFeTest, TwoTillsNeverShareANumber)
{
    constexpr int tills = 2, porCaixa = 50;
    std::vector<int> vendas;
    for (int i = 0; i < tills * porCaixa; ++i)
        vendas.push_back(venda({{"10", "1", "20"}, {"11", "2", "20"}}, "0", "0", {"60", "0", "0", "0", "0", "0", "0"}));
    ASSERT_TRUE(sim->ajusta("NFeAutorizacao4", "rejeita=15&cstat=778"));
    std::vector<std::vector<int>> autorizadas(tills);
    std::vector<std::thread> caixas;
    for (int k = 0; k < tills; ++k)
        caixas.emplace_back([&, k] {
            auto c = shared().connect();
            const auto cert = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
            ScriptedDialogs d;
            SystemClock relogioDoCaixa;
            EmissaoNFe e(*c, d, relogioDoCaixa, QString("CAIXA%1").arg(k + 1));
            for (int i = 0; i < porCaixa; ++i) {
                FormularioNFe f = e.abre(vendas[k * porCaixa + i]).form;
                f.operacao = 0;
                f.cfop = entrada("5102");
                f.frete = 3;
                e.preparaLista(f);
                const auto r = e.emite(f, cert, ajustes);
                if (r.tipo == Tipo::Autorizada)
                    autorizadas[k].push_back(r.numero);
            }
        });
    for (auto& t : caixas)
        t.join();
    ASSERT_TRUE(sim->normal());
    QSet<int> todas;
    int total = 0;
    for (const auto& v : autorizadas) {
        total += int(v.size());
        for (int n : v)
            todas << n;
    }
    EXPECT_EQ(total, tills * porCaixa - 15);
    EXPECT_EQ(todas.size(), total);
    EXPECT_EQ(db->scalar("SELECT COUNT(DISTINCT numero) FROM tab_envio_fiscal WHERE modelo = 55").toInt(), tills * porCaixa);
    EXPECT_EQ(db->scalar("SELECT MAX(numero) FROM tab_envio_fiscal WHERE modelo = 55").toInt(), tills * porCaixa);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_envio_fiscal WHERE modelo = 55 AND situacao = 'rejeitado'").toInt(), 15);
    EXPECT_EQ(db->scalar("SELECT COUNT(DISTINCT numeroNFe) FROM tab_nfce WHERE tipopedido = 'NFe'").toInt(), total);
}

// A sale of 150 items: the stored document is whole, valid and equal to its file.
TEST_F(EmissaoNFeTest, LargeDocumentStoredWhole)
{
    QList<std::tuple<const char*, const char*, const char*>> itens;
    for (int i = 0; i < 150; ++i)
        itens.append({i % 3 == 0 ? "10" : i % 3 == 1 ? "11" : "12", "1", "2.5"});
    const int v = venda(itens, "0", "0", {"375", "0", "0", "0", "0", "0", "0"});
    EmissaoNFe e = emissao();
    const auto r = emite(formulario(e, v));
    ASSERT_EQ(r.tipo, Tipo::Autorizada) << dialogs.messageTexts().join(" | ").toStdString();
    const QByteArray xml = coluna(v, "XML").toByteArray();
    EXPECT_GT(xml.size(), 65535);
    EXPECT_EQ(xml, r.xml);
    EXPECT_EQ(nfe::Validador::erros(nfe::Xml::le(xml).get(), nfe::Validador::NFeProc), QStringList());
    EXPECT_EQ(nfe::Leitor::le(xml).doc.det.size(), 150);
    QFile arquivo(fiscal::caminhoArquivo(fiscal::le(*db, fiscal::Modelo::NFe), fiscal::Arquivo::Documento,
                                         xml.mid(xml.indexOf("Id=\"NFe") + 7, 44), relogio.today()));
    ASSERT_TRUE(arquivo.open(QIODevice::ReadOnly));
    EXPECT_EQ(arquivo.readAll(), xml);
}

}  // namespace
