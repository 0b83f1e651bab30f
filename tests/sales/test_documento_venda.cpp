#include "fiscal/CertificadosTeste.h"

#include "common/Clock.h"
#include "common/Errors.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/Preparo.h"
#include "fiscal/nfe/QrCode.h"
#include "sales/DocumentoVenda.h"
#include "support/TestEnv.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace nfe;

namespace {

Money m(const char* t) { return *Money::parse(t); }

struct ItemSql {
    const char* codigo;
    const char* qtd;
    const char* unitario;
};

class DocumentoVendaTest : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        for (const char* t : {"tab_itens_nfce", "tab_nfce", "tab_emitente"})
            db->exec(QString("DELETE FROM %1").arg(t));
        db->exec("DELETE FROM tab_produtos WHERE codigo_produto <> '1'");
        db->exec("INSERT INTO tab_emitente (nome, pessoa, cnpj_cpf, ie_rg, Endereco, numero_emit, bairro, cep, codigo_cidade, "
                 "nome_cidade, codigo_uf, nome_uf, telefone, regime_tributacao) VALUES ('MERCEARIA BOA VISTA LTDA', 'J', "
                 "'12.345.678/0001-95', '111.222.333.444', 'RUA DAS FLORES', '100', 'CENTRO', '01001-000', 3550308, "
                 "'SAO PAULO', 35, 'SP', '(11) 3333-4444', 'Simples Nacional')");
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, gtin, ncm, cfop, un_medida, cst_icms, anp) VALUES "
                 "('7891000100103', 'ARROZ 5KG', 10, '7891000100103', '10063021', '5102', 'UN', '102', NULL), "
                 "('200', 'PAO FRANCES', 10, NULL, '19059090', '5102', 'KG', '102', NULL), "
                 "('300', 'BISCOITO', 10, '', '19053100', '5102', 'UN', '102', NULL), "
                 "('GLP', 'GAS LIQUEFEITO P13', 100, NULL, '27111910', '5656', 'KG', NULL, 210203001)");
    }

    // A sale of these items with its totals, discount, surcharge and cash paid (change given).
    int venda(const QList<ItemSql>& itens, const char* desconto, const char* acrescimo, const char* cliente = "")
    {
        Money produtos;
        const int n = db->exec("INSERT INTO tab_nfce (emissao, hora, tipopedido, nome_pc, nome_cliente, acrescimo, total_desconto) "
                               "VALUES ('2026-12-15', '10:30', '', 'CAIXA1', :c, :a, :d)",
                               {{":c", cliente}, {":a", acrescimo}, {":d", desconto}})
                          .lastInsertId()
                          .toInt();
        for (const ItemSql& i : itens) {
            const Money total = m(i.unitario).vezes(*Quantidade::parse(i.qtd));
            produtos += total;
            db->exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) "
                     "SELECT :n, codigo_produto, descricao, :u, :q, :t FROM tab_produtos WHERE codigo_produto = :c",
                     {{":n", n}, {":u", i.unitario}, {":q", Quantidade::parse(i.qtd)->toDb()}, {":t", total.toDb(2)}, {":c", i.codigo}});
        }
        const Money total = produtos + m(acrescimo);
        const Money pago = total - m(desconto) + m("5");
        db->exec("UPDATE tab_nfce SET valor_produtos = :p, valor_total_nota = :t, dinheiro = :d, troco = 5 WHERE numero = :n",
                 {{":p", produtos.toDb(2)}, {":t", total.toDb(2)}, {":d", pago.toDb(2)}, {":n", n}});
        return n;
    }

    DocumentoVenda::Entrada entrada(int numero, int tpAmb = 1, const QString& cpfCnpj = {})
    {
        DocumentoVenda::Entrada e;
        e.numeroVenda = numero;
        e.tpAmb = tpAmb;
        e.serie = 1;
        e.nNF = 41;
        e.emissao = QDateTime(QDate(2026, 12, 15), QTime(10, 30), QTimeZone(-3 * 3600));
        e.cpfCnpj = cpfCnpj;
        e.mensagem = "  Obrigado, volte sempre!  ";
        e.verProc = "Balcora teste";
        return e;
    }

    std::unique_ptr<Database> db;
};

// The sharing of the sale's discount and surcharge over its items, fuel, barcodes, the
// homologation texts and the recipient.
TEST_F(DocumentoVendaTest, SaleBecomesTheDocumentItsFieldsAsk)
{
    const QList<ItemSql> tres = {{"7891000100103", "1", "10"}, {"200", "1", "10"}, {"300", "1", "10"}};
    {
        SCOPED_TRACE("discount 10,00 over three items of 10,00");
        const Documento d = DocumentoVenda::nfce(*db, entrada(venda(tres, "10", "0")));
        ASSERT_EQ(d.det.size(), 3);
        EXPECT_EQ(d.det[0].vDesc, m("3.33"));
        EXPECT_EQ(d.det[1].vDesc, m("3.33"));
        EXPECT_EQ(d.det[2].vDesc, m("3.34"));
        EXPECT_EQ(d.total.vDesc, m("10"));
        EXPECT_EQ(d.total.vNF, m("20"));
        EXPECT_EQ(d.det[0].cEAN, "7891000100103");
        EXPECT_EQ(d.det[1].cEAN, "SEM GTIN");  // NULL
        EXPECT_EQ(d.det[2].cEAN, "SEM GTIN");  // empty
        EXPECT_EQ(d.det[0].xProd, "ARROZ 5KG");
        EXPECT_EQ(d.det[1].ICMS.CSOSN, "102");
        EXPECT_FALSE(d.dest.has_value());
        EXPECT_EQ(d.emitente.CNPJ, "12345678000195");
        EXPECT_EQ(d.emitente.IE, "111222333444");
        EXPECT_EQ(d.emitente.enderEmit.CEP, "01001000");
        EXPECT_EQ(d.emitente.enderEmit.fone, "1133334444");
        EXPECT_EQ(d.emitente.CRT, 1);
        EXPECT_EQ(d.ide.cUF, 35);
        EXPECT_EQ(d.ide.cMunFG, "3550308");
        EXPECT_EQ(d.infAdic.infCpl, "Obrigado, volte sempre!");
        ASSERT_EQ(d.pag.size(), 1);
        EXPECT_EQ(d.pag[0].tPag, "01");
        EXPECT_EQ(d.pag[0].vPag, m("25"));
        EXPECT_EQ(d.vTroco, m("5"));
    }
    {
        SCOPED_TRACE("surcharge 10,00 over three items");
        const Documento d = DocumentoVenda::nfce(*db, entrada(venda(tres, "0", "10")));
        EXPECT_EQ(d.det[0].vOutro, m("3"));
        EXPECT_EQ(d.det[1].vOutro, m("3"));
        EXPECT_EQ(d.det[2].vOutro, m("4"));
        EXPECT_EQ(d.total.vOutro, m("10"));
        EXPECT_EQ(d.total.vNF, m("40"));
    }
    {
        SCOPED_TRACE("one item takes the whole discount and surcharge; homologation; a CPF");
        const Documento d = DocumentoVenda::nfce(*db, entrada(venda({{"200", "1,5", "10"}}, "2.50", "1.25", "MARIA"), 2, "123.456.789-09"));
        ASSERT_EQ(d.det.size(), 1);
        EXPECT_EQ(d.det[0].vDesc, m("2.5"));
        EXPECT_EQ(d.det[0].vOutro, m("1.25"));
        EXPECT_EQ(d.det[0].qCom, m("1.5"));
        EXPECT_EQ(d.det[0].xProd, DocumentoVenda::kItemHomologacao);
        ASSERT_TRUE(d.dest.has_value());
        EXPECT_EQ(d.dest->CPF, "12345678909");
        EXPECT_EQ(d.dest->xNome, DocumentoVenda::kDestHomologacao);
        EXPECT_EQ(d.ide.tpAmb, 2);
    }
    {
        SCOPED_TRACE("a fuel item of 13 kg");
        const Documento d = DocumentoVenda::nfce(*db, entrada(venda({{"GLP", "13", "8"}}, "0", "0")));
        const Item& i = d.det[0];
        ASSERT_TRUE(i.comb.has_value());
        EXPECT_EQ(i.comb->cProdANP, "210203001");
        EXPECT_EQ(i.comb->UFCons, "SP");
        EXPECT_EQ(i.ICMS.CST, "61");
        EXPECT_EQ(i.ICMS.vICMSMonoRet, m("16.34"));
        EXPECT_EQ(d.total.vICMSMonoRet, m("16.34"));
    }
}

// What the sale gives passes the authority's rules, the schema and the signature as it stands.
TEST_F(DocumentoVendaTest, BuiltDocumentIsReadyToSign)
{
    const auto cert = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
    const Assinador assinador(cert);
    const FixedClock relogio(QDateTime(QDate(2026, 12, 15), QTime(10, 31), QTimeZone(-3 * 3600)));
    Regras::Parametros regras;
    regras.relogio = &relogio;
    for (int tpAmb : {1, 2}) {
        SCOPED_TRACE(tpAmb);
        DocumentoVenda::Entrada e = entrada(venda({{"7891000100103", "2", "10"}, {"200", "0,75", "13.90"}}, "1.00", "0"),
                                            tpAmb, tpAmb == 2 ? "123.456.789-09" : "");
        e.contador = "11.222.333/0001-81";
        Documento d = DocumentoVenda::nfce(*db, e);
        EXPECT_EQ(d.autXML, QStringList{"11222333000181"});
        const auto sp = *QrCode::enderecos("SP", tpAmb);
        EXPECT_NO_THROW(Preparo::prepara(d, assinador, Preparo::Nfce{sp, "1", "CSC0123456789ABCDEF", &cert}, regras));
        EXPECT_EQ(d.chave.size(), 44);
    }
}

// IBS and CBS follow the issuer's regime and the issue date: the normal regime carries the product's
// codes with the rates of 2026, the Simples Nacional none in 2026; a product without the codes is
// refused by the rules naming it and the field.
TEST_F(DocumentoVendaTest, IbsCbsFromTheProductByRegime)
{
    db->exec("UPDATE tab_produtos SET cst_ibscbs = '000', cclasstrib = '000001' WHERE codigo_produto IN ('7891000100103', '200')");
    const QList<ItemSql> dois = {{"7891000100103", "2", "10"}, {"200", "1", "15"}};
    const Documento simples = DocumentoVenda::nfce(*db, entrada(venda(dois, "5", "0")));
    EXPECT_FALSE(simples.det[0].IBSCBS.has_value());
    EXPECT_FALSE(simples.total.IBSCBSTot.has_value());

    db->exec("UPDATE tab_emitente SET regime_tributacao = 'Regime Normal'");
    db->exec("UPDATE tab_produtos SET cst_icms = '40'");
    const Documento normal = DocumentoVenda::nfce(*db, entrada(venda(dois, "5", "0")));
    ASSERT_TRUE(normal.det[1].IBSCBS.has_value());
    EXPECT_EQ(normal.det[1].IBSCBS->CST, "000");
    EXPECT_EQ(normal.det[1].IBSCBS->cClassTrib, "000001");
    EXPECT_EQ(normal.det[1].IBSCBS->vBC, m("12.86"));    // 15.00 less 2.14, its share of the discount
    EXPECT_EQ(normal.det[1].IBSCBS->vCBS, m("0.12"));    // 0.9 % of 12.86 = 0.11574
    EXPECT_EQ(normal.det[1].IBSCBS->vIBSUF, m("0.01"));  // 0.1 % = 0.01286
    ASSERT_TRUE(normal.total.IBSCBSTot.has_value());
    EXPECT_EQ(normal.total.IBSCBSTot->vBCIBSCBS, m("30"));
    EXPECT_EQ(normal.total.vNF, m("30"));
    const FixedClock relogio(QDateTime(QDate(2026, 12, 15), QTime(10, 31), QTimeZone(-3 * 3600)));
    Regras::Parametros regras;
    regras.relogio = &relogio;
    EXPECT_TRUE(Regras::verifica(normal, regras).isEmpty());

    const Documento semCodigo = DocumentoVenda::nfce(*db, entrada(venda({{"300", "1", "10"}}, "0", "0")));
    const auto falhas = Regras::verifica(semCodigo, regras);
    ASSERT_EQ(falhas.size(), 2);
    EXPECT_EQ(falhas[0].campo, "IBSCBS/CST");
    EXPECT_EQ(falhas[1].campo, "IBSCBS/cClassTrib");
    EXPECT_TRUE(falhas[0].mensagem.contains("cadastro do produto 300")) << falhas[0].mensagem.toStdString();
}

// Each refusal comes before a number is taken and says what to fix.
TEST_F(DocumentoVendaTest, WhatCannotBeIssuedIsRefusedNamingIt)
{
    struct Caso {
        const char* nome;
        std::function<int()> prepara;
        const char* mensagem;
    } casos[] = {
        {"no items", [&] { return venda({}, "0", "0"); }, "não tem itens"},
        {"nothing to pay", [&] { return venda({{"300", "1", "0"}}, "0", "0"); }, "não tem valor a pagar"},
        {"product without NCM",
         [&] {
             db->exec("UPDATE tab_produtos SET ncm = NULL, cfop = '' WHERE codigo_produto = '300'");
             return venda({{"300", "1", "10"}}, "0", "0");
         },
         "Produto 300 (BISCOITO): falta NCM, CFOP"},
        {"product deleted after the sale",
         [&] {
             const int n = venda({{"300", "1", "10"}}, "0", "0");
             db->exec("DELETE FROM tab_produtos WHERE codigo_produto = '300'");
             return n;
         },
         "Produto 300 não está cadastrado"},
        {"issuer without address",
         [&] {
             db->exec("UPDATE tab_emitente SET Endereco = '', codigo_cidade = NULL");
             return venda({{"300", "1", "10"}}, "0", "0");
         },
         "Falta no cadastro do emitente: endereço, cidade"},
        {"no issuer",
         [&] {
             db->exec("DELETE FROM tab_emitente");
             return venda({{"300", "1", "10"}}, "0", "0");
         },
         "cadastro do emitente"},
    };
    for (const Caso& c : casos) {
        SetUp();
        const int n = c.prepara();
        try {
            DocumentoVenda::nfce(*db, entrada(n));
            ADD_FAILURE() << c.nome << ": built";
        } catch (const BalcoraError& e) {
            EXPECT_TRUE(e.text().contains(QString::fromUtf8(c.mensagem))) << c.nome << ": " << e.text().toStdString();
        }
    }
}

}  // namespace
