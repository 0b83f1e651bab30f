#include "common/Clock.h"
#include "registers/Clientes.h"
#include "registers/Documentos.h"
#include "registers/Emitente.h"
#include "registers/Enderecos.h"
#include "registers/Produtos.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using Documentos::Tipo;

TEST(Documentos, CpfAndCnpjCheckDigits)
{
    struct Case {
        const char* texto;
        bool cpf;
        bool cnpj;
    };
    const Case cases[] = {
        {"52998224725", true, false},     {"52998224724", false, false},   {"11111111111", false, false},
        {"529.982.247-25", false, false}, {"5299822472", false, false},    {"11222333000181", false, true},
        {"11222333000182", false, false}, {"00000000000000", false, false}, {"11.222.333/0001-81", false, false},
        {"1122233300018A", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Documentos::isCPF(c.texto), c.cpf) << c.texto;
        EXPECT_EQ(Documentos::isCNPJ(c.texto), c.cnpj) << c.texto;
    }
    // The alphanumeric CNPJ of the published example: 12.ABC.345/01DE-35.
    EXPECT_TRUE(Documentos::isCNPJAlfanumerico("12ABC34501DE35"));
    EXPECT_FALSE(Documentos::isCNPJAlfanumerico("12ABC34501DE36"));
    EXPECT_TRUE(Documentos::isCNPJAlfanumerico("11222333000181"));
}

TEST(Documentos, RegistersValidatorMessages)
{
    struct Case {
        Tipo tipo;
        const char* texto;
        const char* erro;  // nullptr: accepted
    };
    const Case cases[] = {
        {Tipo::CPF, "", nullptr},
        {Tipo::CPF, "529.982.247-25", nullptr},
        {Tipo::CPF, "529.982.247-24", "CPF inválido."},
        {Tipo::CPF, "529.982.247", "CPF deve ter 11 dígitos. (Apenas números)"},
        {Tipo::CPF, "11111111111", "CPF inválido."},
        {Tipo::CNPJ, "11.222.333/0001-81", nullptr},
        {Tipo::CNPJ, "11.222.333/0001-80", "CNPJ inválido."},
        {Tipo::CNPJ, "12.ABC.345/01DE-35", nullptr},
        {Tipo::CNPJ, "12.abc.345/01de-35", nullptr},
        {Tipo::CNPJ, "11.222.333/0001", "CNPJ deve ter 14 dígitos. (Apenas números)"},
        {Tipo::CNPJ, "12.ABC.345/01DE-3X", "CNPJ deve ter 14 dígitos. (Apenas números)"},
    };
    for (const Case& c : cases) {
        const auto erro = Documentos::Valida(c.tipo, QString::fromUtf8(c.texto));
        if (!c.erro)
            EXPECT_FALSE(erro) << c.texto << " " << erro.value_or("").toStdString();
        else
            EXPECT_EQ(erro.value_or("(aceito)"), QString::fromUtf8(c.erro)) << c.texto;
    }
}

namespace {

class ProdutosTest : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        db->exec("DELETE FROM tab_produtos");
    }
    Produtos::Dados novo(const QString& codigo, const QString& descricao)
    {
        Produtos::Dados d;
        d.codigoProduto = codigo;
        d.descricao = descricao;
        d.cstIcms = Produtos::cstIcms()[0];
        d.cstPis = Produtos::cstPis()[0];
        d.cstCofins = Produtos::cstCofins()[0];
        d.cstIpi = Produtos::cstIpi()[0];
        return d;
    }
    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(9, 30, 15))};
};

}  // namespace

TEST_F(ProdutosTest, SaveRulesCodeClashCstMarginAndWeighedUnit)
{
    Produtos::Dados cafe = novo(" 7891000100103 ", "café torrado");
    cafe.precoCompra = "50";
    cafe.preco = "80";
    cafe.cstIcms = "102 - Tributada pelo Simples Nacional sem permissão de crédito";
    cafe.pesavel = true;
    cafe.un = "KG";
    cafe.estoque = "49,265";
    cafe.estoqueMinimo = "0,5";
    const int id = Produtos::Gravar(*db, dialogs, clock, cafe);
    ASSERT_GT(id, 0) << dialogs.messageTexts().join("/").toStdString();
    EXPECT_EQ(dialogs.messageTexts().last(), "Cadastro salvo com sucesso");
    QSqlQuery q = db->exec("SELECT * FROM tab_produtos WHERE codigo = :c", {{":c", id}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value("codigo_produto").toString(), "7891000100103");
    EXPECT_EQ(q.value("descricao").toString(), "CAFÉ TORRADO");
    EXPECT_EQ(q.value("margem_lucro").toString(), "60.00");
    EXPECT_EQ(cafe.margemLucro, "60");
    EXPECT_EQ(q.value("cst_icms").toString(), "102");
    EXPECT_EQ(q.value("cst_pis").toString(), "01 ");
    EXPECT_EQ(q.value("un_medida").toString(), "UN");
    EXPECT_EQ(q.value("estoque").toString(), "49.265");
    EXPECT_EQ(q.value("estoque_minimo").toString(), "0.500");

    // The same code on its own product saves again; on another product it is refused.
    EXPECT_EQ(Produtos::Gravar(*db, dialogs, clock, cafe), id);
    Produtos::Dados outro = novo("7891000100103", "CHÁ");
    EXPECT_EQ(Produtos::Gravar(*db, dialogs, clock, outro), 0);
    EXPECT_EQ(dialogs.messageTexts().last(), "Este código de barras já esta cadastrado no produto CAFÉ TORRADO");
    EXPECT_EQ(outro.codigoProduto, "");

    struct Margem {
        const char* custo;
        const char* preco;
        const char* margemGravada;
        const char* precoGravado;
        const char* custoGravado;
        const char* texto;
    };
    const Margem margens[] = {
        {"3", "10", "233.33", "10.00", "3.00", "233,33"},
        {"", "10", "0.00", "10.00", "0.00", ""},
        {"0,00", "10", "0.00", "10.00", "0.00", ""},
        {"5", "", "0.00", "0.00", "5.00", ""},
    };
    int n = 0;
    for (const Margem& m : margens) {
        Produtos::Dados d = novo(QString("100%1").arg(n++), "ITEM");
        d.precoCompra = m.custo;
        d.preco = m.preco;
        const int k = Produtos::Gravar(*db, dialogs, clock, d);
        ASSERT_GT(k, 0);
        QSqlQuery r = db->exec("SELECT margem_lucro, preco, preco_compra FROM tab_produtos WHERE codigo = :c", {{":c", k}});
        ASSERT_TRUE(r.next());
        EXPECT_EQ(r.value(0).toString(), m.margemGravada) << m.custo << "/" << m.preco;
        EXPECT_EQ(r.value(1).toString(), m.precoGravado) << m.custo << "/" << m.preco;
        EXPECT_EQ(r.value(2).toString(), m.custoGravado) << m.custo << "/" << m.preco;
    }
    EXPECT_EQ(Produtos::formataMargem(Produtos::margem(Money::fromReais(10), Money::fromReais(3))), "233,33");
    EXPECT_EQ(Produtos::precoPelaMargem(Money::fromReais(50), Money::fromReais(60)), Money::fromReais(80));
}

TEST_F(ProdutosTest, BadInputIsRefusedBeforeAnythingIsStored)
{
    struct Case {
        void (*muda)(Produtos::Dados&);
        const char* mensagem;
    };
    const Case cases[] = {
        {[](Produtos::Dados& d) { d.descricao = " "; }, "A descrição do produto é de preenchimento obrigatório"},
        {[](Produtos::Dados& d) { d.preco = "dez reais"; },
         "O campo PREÇO VENDA deve ser um número (digitado: \"dez reais\")"},
        {[](Produtos::Dados& d) { d.estoque = "1,2,3"; }, "O campo ESTOQUE deve ser um número (digitado: \"1,2,3\")"},
        {[](Produtos::Dados& d) { d.estoqueMinimo = "1,2345"; },
         "O campo ESTOQUE MÍNIMO aceita no máximo 3 casas decimais (digitado: \"1,2345\")"},
        {[](Produtos::Dados& d) { d.ncm = "123456789"; }, "O campo NCM aceita no máximo 8 caracteres"},
        {[](Produtos::Dados& d) { d.descricao = QString(56, 'A'); }, "O campo DESCRIÇÃO aceita no máximo 55 caracteres"},
        {[](Produtos::Dados& d) { d.anp = "x"; }, "O campo ANP deve ser um número inteiro (digitado: \"x\")"},
        {[](Produtos::Dados& d) { d.cstIbsCbs = "00"; }, "O campo CST IBS/CBS deve ter 3 dígitos (digitado: \"00\")"},
        {[](Produtos::Dados& d) { d.cstIbsCbs = "0a0"; }, "O campo CST IBS/CBS deve ter 3 dígitos (digitado: \"0a0\")"},
        {[](Produtos::Dados& d) { d.cClassTrib = "1234567"; }, "O campo cClassTrib deve ter 6 dígitos (digitado: \"1234567\")"},
    };
    for (const Case& c : cases) {
        Produtos::Dados d = novo("555", "PRODUTO");
        c.muda(d);
        EXPECT_EQ(Produtos::Gravar(*db, dialogs, clock, d), 0);
        EXPECT_EQ(dialogs.messageTexts().last(), QString::fromUtf8(c.mensagem));
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_produtos").toInt(), 0);
}

// The IBS/CBS codes are stored as typed (blank as NULL), and the tool of "Ferramentas" gives both
// to every product at once, refusing codes of the wrong size before touching any.
TEST_F(ProdutosTest, IbsCbsCodesOnTheProductAndForEveryProduct)
{
    Produtos::Dados arroz = novo("100", "ARROZ");
    arroz.cstIbsCbs = " 000 ";
    arroz.cClassTrib = "000001";
    const int id = Produtos::Gravar(*db, dialogs, clock, arroz);
    ASSERT_GT(id, 0) << dialogs.messageTexts().join("/").toStdString();
    Produtos::Dados feijao = novo("200", "FEIJAO");
    ASSERT_GT(Produtos::Gravar(*db, dialogs, clock, feijao), 0);
    EXPECT_EQ(db->scalar("SELECT CONCAT(cst_ibscbs, '/', cclasstrib) FROM tab_produtos WHERE codigo = :c", {{":c", id}}).toString(),
              "000/000001");
    EXPECT_TRUE(db->scalar("SELECT cst_ibscbs FROM tab_produtos WHERE codigo_produto = '200'").isNull());

    db->exec("DELETE FROM tab_emitente");
    db->exec("INSERT INTO tab_emitente (nome) VALUES ('MERCEARIA')");
    const struct {
        const char* cst;
        const char* classe;
        const char* recusa;  // nullptr: accepted
    } casos[] = {
        {"41", "410999", "O campo CST IBS/CBS deve ter 3 dígitos (digitado: \"41\")"},
        {"410", "41099", "O campo cClassTrib deve ter 6 dígitos (digitado: \"41099\")"},
        {"410", "", "Informe o CST IBS/CBS (3 dígitos) e o cClassTrib (6 dígitos)"},
        {"410", "410999", nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.cst);
        dialogs.texts.enqueue(QString(c.cst));
        dialogs.texts.enqueue(QString(c.classe));
        EXPECT_EQ(Produtos::AtualizaIbsCbsTodos(*db, dialogs), c.recusa == nullptr);
        if (c.recusa)
            EXPECT_EQ(dialogs.messageTexts().last(), QString::fromUtf8(c.recusa));
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_produtos WHERE cst_ibscbs = '410' AND cclasstrib = '410999'").toInt(),
                  c.recusa ? 0 : 2);
    }
    // Cancelling the question changes nothing.
    dialogs.texts.enqueue(std::nullopt);
    EXPECT_FALSE(Produtos::AtualizaIbsCbsTodos(*db, dialogs));
    // The codes given to every product become the issuer's for the next ones.
    EXPECT_EQ(Produtos::padraoIbsCbs(*db).cst, "410");
    EXPECT_EQ(Produtos::padraoIbsCbs(*db).cClassTrib, "410999");
}

TEST_F(ProdutosTest, GeneratedCodesAreEan13AndNeverRepeat)
{
    EXPECT_EQ(Produtos::digitoEan13("789100010010"), 3);
    EXPECT_EQ(Produtos::digitoEan13("400638133393"), 1);

    Produtos::Dados semCodigo = novo("  ", "SEM CÓDIGO");
    const int id = Produtos::Gravar(*db, dialogs, clock, semCodigo);
    ASSERT_GT(id, 0);
    const QString esperado = "261215093015" + QString::number(Produtos::digitoEan13("261215093015"));
    EXPECT_EQ(db->scalar("SELECT codigo_produto FROM tab_produtos WHERE codigo = :c", {{":c", id}}).toString(), esperado);
    EXPECT_EQ(db->scalar("SELECT gtin FROM tab_produtos WHERE codigo = :c", {{":c", id}}).toString(), esperado);
    EXPECT_TRUE(dialogs.messageTexts().contains("Este produto esta sendo cadastrado sem o código de barras, o sistema "
                                                "ira gerar um código para este produto."));

    // Bulk: codes shorter than 13 characters are replaced, all in the same second, all distinct.
    for (const char* c : {"1", "22", "333", "7891000100103"})
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao) VALUES (:c, 'X')", {{":c", c}});
    EXPECT_EQ(Produtos::GeraCodigosTodos(*db, clock), 3);
    EXPECT_EQ(db->scalar("SELECT COUNT(DISTINCT codigo_produto) FROM tab_produtos").toInt(), 5);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_produtos WHERE CHAR_LENGTH(codigo_produto) = 13").toInt(), 5);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_produtos WHERE codigo_produto = '7891000100103'").toInt(), 1);
    QSqlQuery q = db->exec("SELECT codigo_produto, gtin FROM tab_produtos");
    while (q.next()) {
        const QString c = q.value(0).toString();
        EXPECT_EQ(c.right(1).toInt(), Produtos::digitoEan13(c.left(12))) << c.toStdString();
    }
    EXPECT_EQ(Produtos::GeraCodigosTodos(*db, clock), 0);  // one pass is enough
}

TEST_F(ProdutosTest, SearchesAndDeletion)
{
    for (const auto& [c, d] : {std::pair{"111", "ARROZ BRANCO"}, {"222", "FEIJÃO PRETO"}, {"333", "ARROZ INTEGRAL"}})
        db->exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco) VALUES (:c, :d, 5)", {{":c", c}, {":d", d}});
    const auto conta = [](QSqlQuery q) {
        int n = 0;
        while (q.next())
            ++n;
        return n;
    };
    EXPECT_EQ(conta(Produtos::PesquisaRegistro(*db, "INTEGRAL")), 1);  // any part
    EXPECT_EQ(conta(Produtos::PesquisaRegistro(*db, "ARROZ")), 2);
    EXPECT_EQ(conta(Produtos::PesquisaRegistro(*db, "222")), 1);  // exact code
    // More matches than the grid takes: the exact code still comes first.
    for (int i = 0; i < Produtos::kLimitePesquisa + 5; i += 500) {
        QString sql = "INSERT INTO tab_produtos (codigo_produto, descricao) VALUES ";
        for (int j = i; j < i + 500; ++j)
            sql += QString("%1('X%2', 'ITEM 9 %2')").arg(j == i ? "" : ",").arg(j);
        db->exec(sql);
    }
    db->exec("INSERT INTO tab_produtos (codigo_produto, descricao) VALUES ('9', 'NOVE')");
    QSqlQuery nove = Produtos::PesquisaRegistro(*db, "9");
    ASSERT_TRUE(nove.next());
    EXPECT_EQ(nove.value("codigo_produto").toString(), "9");
    EXPECT_EQ(conta(Produtos::PesquisaRegistro(*db, "9")), Produtos::kLimitePesquisa + 1);
    db->exec("DELETE FROM tab_produtos WHERE codigo_produto LIKE 'X%' OR codigo_produto = '9'");
    EXPECT_EQ(conta(Produtos::PesquisaDialogo(*db, "ARROZ")), 2);  // beginning only
    EXPECT_EQ(conta(Produtos::PesquisaDialogo(*db, "INTEGRAL")), 0);
    EXPECT_EQ(conta(Produtos::PorCodigo(*db, "333")), 1);

    const int feijao = db->scalar("SELECT codigo FROM tab_produtos WHERE codigo_produto = '222'").toInt();
    db->exec("INSERT INTO tab_nfce (numero, emissao) VALUES (77, '2026-12-15')");
    db->exec("INSERT INTO tab_itens_nfce (codigo_produto, numero_nota) VALUES ('222', 77)");
    dialogs.yesNo.enqueue(true);
    EXPECT_FALSE(Produtos::Exclui(*db, dialogs, feijao));
    EXPECT_TRUE(dialogs.messageTexts().last().startsWith("Este produto não pode ser excluído"));
    const int arroz = db->scalar("SELECT codigo FROM tab_produtos WHERE codigo_produto = '111'").toInt();
    dialogs.yesNo.enqueue(false);
    EXPECT_FALSE(Produtos::Exclui(*db, dialogs, arroz));
    dialogs.yesNo.enqueue(true);
    EXPECT_TRUE(Produtos::Exclui(*db, dialogs, arroz));
    EXPECT_EQ(dialogs.messageTexts().last(), "Produto excluido com sucesso");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_produtos").toInt(), 2);
    db->exec("DELETE FROM tab_itens_nfce");
    db->exec("DELETE FROM tab_nfce");
}

namespace {

class ClientesTest : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        db->exec("DELETE FROM tab_nfce");
        db->exec("DELETE FROM tab_clientes");
    }
    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
};

}  // namespace

TEST_F(ClientesTest, SaveValidatesTheDocumentAndResolvesTheCity)
{
    Clientes::Dados d;
    d.nome = "maria da silva";
    d.documento = "529.982.247-24";
    EXPECT_EQ(Clientes::Gravar(*db, dialogs, d), 0);
    EXPECT_EQ(dialogs.messages.last().text, "CPF inválido.");
    EXPECT_EQ(dialogs.messages.last().icon, MessageIcon::Error);

    d.documento = "529.982.247-25";
    d.siglaUf = "MG";
    d.codigoUf = 31;
    d.nomeCidade = "BELO HORIZONTI";
    EXPECT_EQ(Clientes::Gravar(*db, dialogs, d), 0);
    EXPECT_EQ(dialogs.messageTexts().last(),
              "A cidade BELO HORIZONTI não foi encontrada no banco de dados, por favor verifique digitação");

    d.nomeCidade = "BELO HORIZONTE";
    d.telefone = "(31) 99999-0000";
    const int id = Clientes::Gravar(*db, dialogs, d);
    ASSERT_GT(id, 0);
    EXPECT_EQ(dialogs.messageTexts().last(), "Cadastro salvo com sucesso");
    QSqlQuery q = db->exec("SELECT * FROM tab_clientes WHERE codigo_cli = :c", {{":c", id}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value("nome_cli").toString(), "MARIA DA SILVA");
    EXPECT_EQ(q.value("codigo_cidade_cli").toInt(), 3106200);
    EXPECT_EQ(q.value("nome_uf_cli").toString(), "MG");
    EXPECT_EQ(q.value("cnpj_cpf_cli").toString(), "529.982.247-25");  // stored as typed

    // A company with an empty CNPJ, or a valid one with punctuation, is accepted.
    Clientes::Dados empresa;
    empresa.pessoa = "J";
    empresa.nome = "LOJA X";
    EXPECT_GT(Clientes::Gravar(*db, dialogs, empresa), 0);
    empresa.documento = "11.222.333/0001-81";
    EXPECT_GT(Clientes::Gravar(*db, dialogs, empresa), 0);
    Clientes::Dados semNome;
    EXPECT_EQ(Clientes::Gravar(*db, dialogs, semNome), 0);
    EXPECT_EQ(dialogs.messageTexts().last(), "Informe o nome do cliente");

    // The pick dialog: any part of the name, or the exact telephone, in customer mode.
    const auto conta = [](QSqlQuery q) {
        int n = 0;
        while (q.next())
            ++n;
        return n;
    };
    EXPECT_EQ(conta(Pesquisa::Executa(*db, Pesquisa::Modo::Clientes, "SILVA")), 1);
    EXPECT_EQ(conta(Pesquisa::Executa(*db, Pesquisa::Modo::Clientes, "(31) 99999-0000")), 1);
    EXPECT_EQ(conta(Pesquisa::Executa(*db, Pesquisa::Modo::Clientes, "99999")), 0);
    EXPECT_EQ(conta(Pesquisa::Executa(*db, Pesquisa::Modo::Clientes, "' OR 1=1 -- ")), 0);  // a value, not SQL
    EXPECT_EQ(conta(Clientes::Pesquisa(*db, "529.982.247-25")), 1);
    EXPECT_EQ(conta(Clientes::BuscaCidade(*db, "BELO H", "MG")), 1);
    EXPECT_EQ(conta(Clientes::BuscaCidade(*db, "BELO H", "SP")), 0);

    // A customer with sales cannot be deleted.
    db->exec("INSERT INTO tab_nfce (emissao, codigo_cliente) VALUES ('2026-12-15', :c)", {{":c", id}});
    dialogs.yesNo.enqueue(true);
    EXPECT_FALSE(Clientes::Exclui(*db, dialogs, id));
    EXPECT_EQ(dialogs.messageTexts().last(), "Erro ao excluir o cliente, pois o mesmo tem vendas em nome dele");
    db->exec("DELETE FROM tab_nfce");
    dialogs.yesNo.enqueue(true);
    EXPECT_TRUE(Clientes::Exclui(*db, dialogs, id));
}

TEST_F(ClientesTest, SuppliersAndCarriersShareTheAddressRules)
{
    db->exec("DELETE FROM tab_fornecedor");
    db->exec("DELETE FROM tab_transportadora");
    Enderecos::Dados f;
    f.nome = "distribuidora boa";
    EXPECT_GT(Enderecos::Gravar(*db, dialogs, Enderecos::fornecedores(), f), 0);  // empty CNPJ accepted
    EXPECT_TRUE(db->scalar("SELECT razao_social_fornec FROM tab_fornecedor").isNull());
    f.documento = "529.982.247-25";  // a CPF: suppliers are companies
    EXPECT_EQ(Enderecos::Gravar(*db, dialogs, Enderecos::fornecedores(), f), 0);
    EXPECT_EQ(dialogs.messageTexts().last(), "CNPJ deve ter 14 dígitos. (Apenas números)");
    f.documento = "11.222.333/0001-81";
    f.siglaUf = "SP";
    f.codigoUf = 35;
    f.nomeCidade = "SÃO PAULO";
    EXPECT_GT(Enderecos::Gravar(*db, dialogs, Enderecos::fornecedores(), f), 0);
    QSqlQuery q = db->exec("SELECT razao_social_fornec, codigo_cidade_fornec, nome_uf_fornec FROM tab_fornecedor");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "DISTRIBUIDORA BOA");
    EXPECT_EQ(q.value(1).toInt(), 3550308);
    EXPECT_EQ(q.value(2).toString(), "SP");
    Enderecos::Dados semNome;
    EXPECT_EQ(Enderecos::Gravar(*db, dialogs, Enderecos::fornecedores(), semNome), 0);
    EXPECT_EQ(dialogs.messageTexts().last(), "O nome do fornecedor é de preenchimento obrigatório");

    Enderecos::Dados t;
    EXPECT_EQ(Enderecos::Gravar(*db, dialogs, Enderecos::transportadoras(), t), 0);
    EXPECT_EQ(dialogs.messageTexts().last(), "O nome da transportadora é de preenchimento obrigatório");
    t.nome = "Transportes Rapidos";
    t.pessoa = "F";
    t.documento = "52998224725";
    const int id = Enderecos::Gravar(*db, dialogs, Enderecos::transportadoras(), t);
    ASSERT_GT(id, 0);
    EXPECT_EQ(Enderecos::Carrega(*db, Enderecos::transportadoras(), id).nome, "TRANSPORTES RAPIDOS");
    dialogs.yesNo.enqueue(true);
    EXPECT_TRUE(Enderecos::Exclui(*db, dialogs, Enderecos::transportadoras(), id));
    EXPECT_EQ(dialogs.questions.last(), "Aviso!|Deseja excluir a transportadora ?");
}

TEST_F(ClientesTest, TypedWildcardsAreMatchedAsThemselves)
{
    db->exec("DELETE FROM tab_produtos");
    db->exec("INSERT INTO tab_produtos (codigo_produto, descricao) VALUES ('1', 'CAFE 50% DESCONTO'), "
             "('2', 'CAFE 500G'), ('3', 'A_B'), ('4', 'AXB'), ('5', 'PASTA 1\\\\2'), ('6', 'PASTA 1X2')");
    db->exec("INSERT INTO tab_clientes (nome_cli, tel_cli) VALUES ('LOJA 50% OFF', '1'), ('LOJA 500', '2'), "
             "('JOAO_SILVA', '3'), ('JOAO SILVA', '4')");
    const auto conta = [](QSqlQuery q) {
        int n = 0;
        while (q.next())
            ++n;
        return n;
    };
    struct Caso {
        const char* busca;
        QSqlQuery (*executa)(Database&, const QString&);
        const char* texto;
        int achados;
    };
    const Caso casos[] = {
        {"produtos", Produtos::PesquisaRegistro, "FE 50%", 1},
        {"produtos", Produtos::PesquisaRegistro, "A_B", 1},
        {"produtos", Produtos::PesquisaRegistro, "A 1\\2", 1},
        {"produtos", Produtos::PesquisaRegistro, "CAFE", 2},
        {"produto no diálogo", Produtos::PesquisaDialogo, "CAFE 50%", 1},
        {"produto no diálogo", Produtos::PesquisaDialogo, "_", 0},
        {"clientes", Clientes::Pesquisa, "50%", 1},
        {"clientes", Clientes::Pesquisa, "O_S", 1},
        {"escolha de cliente",
         [](Database& d, const QString& t) { return Pesquisa::Executa(d, Pesquisa::Modo::Clientes, t); }, "%", 1},
        {"cidades", [](Database& d, const QString& t) { return Clientes::BuscaCidade(d, t, "MG"); }, "_", 0},
        {"cidades", [](Database& d, const QString& t) { return Clientes::BuscaCidade(d, t, "MG"); }, "BELO HORIZONTE", 1},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(conta(c.executa(*db, QString::fromUtf8(c.texto))), c.achados) << c.busca << ": " << c.texto;
    // The exact key is matched by a whole number only: "<key>%" is not that key.
    const QString chave = db->scalar("SELECT codigo FROM tab_produtos WHERE codigo_produto = '4'").toString();
    const auto achaChave = [&](QSqlQuery q) {
        while (q.next())
            if (q.value("codigo").toString() == chave)
                return true;
        return false;
    };
    EXPECT_TRUE(achaChave(Produtos::PesquisaRegistro(*db, chave)));
    EXPECT_FALSE(achaChave(Produtos::PesquisaRegistro(*db, chave + "%")));
    db->exec("DELETE FROM tab_produtos");
}

namespace {

class EmitenteTest : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        db->exec("DELETE FROM tab_emitente");
    }
    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
};

}  // namespace

TEST_F(EmitenteTest, TheDocumentIsRequiredAndCheckedAndNothingIsStoredWhenRefused)
{
    struct Caso {
        const char* pessoa;
        const char* documento;
        const char* gravado;  // nullptr: refused with `erro`
        const char* erro;
    };
    const char* curtoCnpj = "CNPJ deve ter 14 dígitos. (Apenas números)";
    const char* curtoCpf = "CPF deve ter 11 dígitos. (Apenas números)";
    const Caso casos[] = {
        {"J", "11.222.333/0001-81", "11222333000181", nullptr},
        {"J", "12.abc.345/01de-35", "12ABC34501DE35", nullptr},  // alphanumeric, kept in capitals
        {"J", "11.222.333/0001-80", nullptr, "CNPJ inválido."},
        {"J", "11.111.111/1111-11", nullptr, "CNPJ inválido."},
        {"J", "11.222.333/0001", nullptr, curtoCnpj},
        {"J", "1122233300018A", nullptr, curtoCnpj},
        {"J", "", nullptr, curtoCnpj},
        {"J", "529.982.247-25", nullptr, curtoCnpj},  // a CPF for a company
        {"F", "529.982.247-25", "52998224725", nullptr},
        {"F", "529.982.247-24", nullptr, "CPF inválido."},
        {"F", "111.111.111-11", nullptr, "CPF inválido."},
        {"F", "5299822472", nullptr, curtoCpf},
        {"F", "5299822472A", nullptr, curtoCpf},
        {"F", "", nullptr, curtoCpf},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.pessoa) + " " + c.documento);
        db->exec("DELETE FROM tab_emitente");
        Emitente::Dados d;
        d.nome = "mercadinho";
        d.pessoa = c.pessoa;
        d.documento = QString::fromUtf8(c.documento);
        const bool gravou = Emitente::Gravar(*db, dialogs, d, QString());
        EXPECT_EQ(gravou, c.gravado != nullptr);
        if (c.gravado) {
            EXPECT_EQ(dialogs.messageTexts().last(), "Cadastro salvo com sucesso");
            EXPECT_EQ(db->scalar("SELECT cnpj_cpf FROM tab_emitente").toString(), c.gravado);
        } else {
            EXPECT_EQ(dialogs.messages.last().text, QString::fromUtf8(c.erro));
            EXPECT_EQ(dialogs.messages.last().icon, MessageIcon::Error);
            EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_emitente").toInt(), 0);
        }
    }

    // The company name is required too; a stored issuer is not changed by a refused save.
    db->exec("DELETE FROM tab_emitente");
    Emitente::Dados d;
    d.nome = "MERCADINHO";
    d.documento = "11.222.333/0001-81";
    ASSERT_TRUE(Emitente::Gravar(*db, dialogs, d, QString()));
    d.nome = " ";
    EXPECT_FALSE(Emitente::Gravar(*db, dialogs, d, QString()));
    EXPECT_EQ(dialogs.messageTexts().last(), "Informe o nome da empresa");
    d.nome = "OUTRO NOME";
    d.documento = "11.222.333/0001-80";
    EXPECT_FALSE(Emitente::Gravar(*db, dialogs, d, QString()));
    EXPECT_EQ(db->scalar("SELECT CONCAT(nome, '/', cnpj_cpf) FROM tab_emitente").toString(), "MERCADINHO/11222333000181");
}
