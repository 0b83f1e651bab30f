// The NF-e from a sale against the local authority, on a database of 100,000 products, 100,000
// sales with 1,000,000 items and 50,000 customers: "Avançar" with 100 items, "&Emitir NF-e" of
// 100 items up to the request leaving and through the authority, a number taken with four tills
// at once, and a sale found by its NF-e number.
#include "BenchDb.h"
#include "Medidas.h"
#include "fiscal/CertificadosTeste.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "db/Database.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/config/Configuracao.h"
#include "fiscal/envio/Livro.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/Padroes.h"
#include "fiscal/nfe/Preparo.h"
#include "fiscal/nfe/Regras.h"
#include "fiscal/sefaz/Sefaz.h"
#include "sales/DocumentoVenda.h"
#include "sales/Devolucao.h"
#include "sales/EmissaoNFe.h"
#include "sales/NotaEntrada.h"
#include "fiscal/nfe/ChaveAcesso.h"
#include "support/SefazSimulador.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <latch>
#include <random>
#include <thread>
#include <vector>

namespace {

std::unique_ptr<BenchDb> g_bench;
std::unique_ptr<Database> g_db;
std::unique_ptr<SefazSimulador> g_sim;
int g_cliente = 0;

const certificados::Certificado& certificado()
{
    static const auto c = certificados::Certificado::abre(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
    return c;
}

sefaz::Ajustes ajustes()
{
    sefaz::Ajustes a;
    a.homologacao = g_sim->base();
    a.cafile = g_sim->caServidor();
    a.tempoConexao = 2;
    a.tempoResposta = 5;
    return a;
}

// A closed sale of 100 different products paid in cash, for the benchmark's customer.
int venda(Database& db)
{
    static std::mt19937 gerador(7);
    const int n = db.exec("INSERT INTO tab_nfce (emissao, hora, tipopedido, nome_pc, codigo_cliente, acrescimo, total_desconto, "
                          "valor_produtos, valor_total_nota, dinheiro, troco) VALUES (CURDATE(), '10:30', 'Cupom não fiscal', "
                          "'CAIXA1', :c, 0, 0, 1000, 1000, 1000, 0)",
                          {{":c", g_cliente}})
                     .lastInsertId()
                     .toInt();
    const int primeiro = 1 + int(gerador() % 99000);
    db.exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) "
            "SELECT :n, codigo_produto, descricao, 10, 1, 10 FROM tab_produtos WHERE codigo_produto BETWEEN :a AND :b "
            "ORDER BY codigo_produto LIMIT 100",
            {{":n", n}, {":a", QString("P%1").arg(primeiro, 6, 10, QChar('0'))}, {":b", "P999999"}});
    return n;
}

FormularioNFe formulario(EmissaoNFe& e, int v)
{
    FormularioNFe f = e.abre(v).form;
    f.operacao = 0;
    f.frete = 3;
    for (const QString& x : EmissaoNFe::entradasCfop())
        if (x.startsWith("5102 - "))
            f.cfop = x;
    return f;
}

// "&Novo" of the return form: a new return row.
void BM_NovaDevolucao(benchmark::State& state)
{
    DialogosMudos d(true);
    SystemClock relogio;
    Devolucao dev(*g_db, d, relogio, "CAIXA1");
    std::vector<double> v;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (dev.novo() <= 0) {
            state.SkipWithError("no row");
            break;
        }
        v.push_back(ms(t0));
    }
    relata(state, v);
}
BENCHMARK(BM_NovaDevolucao)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

// "Consulta Notas Devoluções" of one month among 5,000 returns of a year.
void BM_ConsultaDevolucoesDoMes(benchmark::State& state)
{
    DialogosMudos d(true);
    SystemClock relogio;
    Devolucao dev(*g_db, d, relogio, "CAIXA1");
    const QDate hoje = QDate::currentDate();
    std::vector<double> v;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = dev.periodo(hoje.addDays(-30), hoje);
        if (!r || r->isEmpty()) {
            state.SkipWithError("nothing listed");
            break;
        }
        v.push_back(ms(t0));
    }
    relata(state, v);
}
BENCHMARK(BM_ConsultaDevolucoesDoMes)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

// The entry note's "Pesquisar" of an NFC-e by its number.
void BM_PesquisaDocumentoParaEstorno(benchmark::State& state)
{
    DialogosMudos d(true);
    SystemClock relogio;
    NotaEntrada nota(*g_db, d, relogio, "CAIXA1");
    std::mt19937 gerador(5);
    std::vector<double> v;
    for (auto _ : state) {
        const QString numero = QString::number(1 + int(gerador() % 1000));
        const auto t0 = std::chrono::steady_clock::now();
        if (!nota.pesquisa(NotaEntrada::Tipo::NFCe, numero)) {
            state.SkipWithError("not found");
            break;
        }
        v.push_back(ms(t0));
    }
    relata(state, v);
}
BENCHMARK(BM_PesquisaDocumentoParaEstorno)->Unit(benchmark::kMillisecond)->Iterations(1000)->UseRealTime();

// The entry note of a 100-item document: working copy, built, checked, signed and validated
// against the schema.
void BM_NotaEntrada100Itens(benchmark::State& state)
{
    SystemClock relogio;
    const fiscal::Configuracao cfg = fiscal::le(*g_db, fiscal::Modelo::NFe);
    const nfe::Assinador assinador(certificado());
    std::vector<double> v;
    for (auto _ : state) {
        state.PauseTiming();
        const int n = venda(*g_db);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        EmissaoNFe::copiaItens(*g_db, "CAIXA1", n, "1202");
        DocumentoVenda::EntradaEstorno en;
        en.base.numeroVenda = n;
        en.base.tpAmb = cfg.tpAmb;
        en.base.serie = cfg.serie;
        en.base.emissao = DocumentoVenda::agora(relogio);
        en.base.verProc = "Balcora";
        en.tipo = "NFCe";
        en.chave = "35261212345678000195650010000000011403020114";
        en.chave = en.chave.left(43) + QString::number(nfe::ChaveAcesso::digito(en.chave.left(43)));
        en.nomePc = "CAIXA1";
        nfe::Documento doc = DocumentoVenda::estorno(*g_db, en);
        nfe::Regras::Parametros regras;
        regras.relogio = &relogio;
        nfe::Regras::exige(doc, regras);
        doc.ide.nNF = 1;
        const QByteArray xml = nfe::Xml::texto(nfe::Preparo::prepara(doc, assinador, std::nullopt, regras).get());
        if (xml.isEmpty()) {
            state.SkipWithError("empty");
            break;
        }
        v.push_back(ms(t0));
    }
    relata(state, v);
}
BENCHMARK(BM_NotaEntrada100Itens)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

// "Avançar": the form's checks and the list of 100 items made for this computer.
void BM_Avancar100Itens(benchmark::State& state)
{
    DialogosMudos d(true);
    SystemClock relogio;
    EmissaoNFe e(*g_db, d, relogio, "CAIXA1");
    std::vector<double> v;
    for (auto _ : state) {
        state.PauseTiming();
        const int n = venda(*g_db);
        const FormularioNFe f = formulario(e, n);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (const auto r = e.confere(f)) {
            state.SkipWithError(r->mensagem.toStdString().c_str());
            break;
        }
        e.preparaLista(f);
        if (e.lista().size() != 100) {
            state.SkipWithError("list");
            break;
        }
        v.push_back(ms(t0));
    }
    relata(state, v);
}
BENCHMARK(BM_Avancar100Itens)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

// "&Emitir NF-e" of 100 items up to the request leaving: the steps emite takes before it sends
// (list checks, the document built and checked, the number, the signature, the signed document
// stored with the sale).
void BM_EmitirAteOEnvio100Itens(benchmark::State& state)
{
    DialogosMudos d(true);
    SystemClock relogio;
    EmissaoNFe e(*g_db, d, relogio, "CAIXA1");
    const fiscal::Configuracao cfg = fiscal::le(*g_db, fiscal::Modelo::NFe);
    const nfe::Assinador assinador(certificado());
    std::vector<double> v;
    for (auto _ : state) {
        state.PauseTiming();
        const int n = venda(*g_db);
        const FormularioNFe f = formulario(e, n);
        e.preparaLista(f);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (const auto r = e.confereLista(f)) {
            state.SkipWithError(r->mensagem.toStdString().c_str());
            break;
        }
        DocumentoVenda::EntradaNFe en;
        en.base.numeroVenda = n;
        en.base.tpAmb = cfg.tpAmb;
        en.base.serie = cfg.serie;
        const QDateTime agora = QDateTime::currentDateTime();
        en.base.emissao = QDateTime(agora.date(), QTime(agora.time().hour(), agora.time().minute(), agora.time().second()))
                              .toOffsetFromUtc(agora.offsetFromUtc());
        en.base.responsavelTecnico = nfe::Padroes::responsavelTecnico();
        en.base.verProc = "Balcora";
        en.form = f;
        en.nomePc = "CAIXA1";
        nfe::Documento doc = DocumentoVenda::nfe(*g_db, en);
        nfe::Regras::Parametros regras;
        regras.relogio = &relogio;
        nfe::Regras::exige(doc, regras);
        const auto r = fiscal::livro::reserva(*g_db, 55, cfg.tpAmb, cfg.serie, n);
        doc.ide.nNF = r.numero;
        const QByteArray xml = nfe::Xml::texto(nfe::Preparo::prepara(doc, assinador, std::nullopt, regras).get());
        {
            Transaction t(*g_db);
            fiscal::livro::guardaAssinado(*g_db, r.id, doc.chave, 1, xml);
            g_db->exec("UPDATE tab_nfce SET tipopedido = 'NFe', arquivo_trasmitido = :c WHERE numero = :n",
                       {{":c", doc.chave}, {":n", n}});
            t.commit();
        }
        v.push_back(ms(t0));
    }
    relata(state, v);
}
BENCHMARK(BM_EmitirAteOEnvio100Itens)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

// "&Emitir NF-e" of 100 items through the authority, authorised and stored.
void BM_EmitirPelaSefaz100Itens(benchmark::State& state)
{
    DialogosMudos d(true);
    SystemClock relogio;
    EmissaoNFe e(*g_db, d, relogio, "CAIXA1");
    const sefaz::Ajustes a = ajustes();
    std::vector<double> v;
    for (auto _ : state) {
        state.PauseTiming();
        const int n = venda(*g_db);
        const FormularioNFe f = formulario(e, n);
        e.preparaLista(f);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = e.emite(f, certificado(), a);
        v.push_back(ms(t0));
        if (r.tipo != EmissaoNFe::Resultado::Tipo::Autorizada) {
            state.SkipWithError("not authorised");
            break;
        }
    }
    relata(state, v);
}
BENCHMARK(BM_EmitirPelaSefaz100Itens)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

// Four tills taking NF-e numbers at once; the time of each reservation.
void BM_NumeroNFeComQuatroCaixas(benchmark::State& state)
{
    std::vector<double> v;
    for (auto _ : state) {
        std::vector<std::vector<double>> porCaixa(4);
        std::latch largada(4);
        std::vector<std::thread> caixas;
        for (int k = 0; k < 4; ++k)
            caixas.emplace_back([&, k] {
                auto db = g_bench->connect();
                largada.arrive_and_wait();
                for (int i = 0; i < 250; ++i) {
                    const auto t0 = std::chrono::steady_clock::now();
                    fiscal::livro::reserva(*db, 55, 2, 7, 0);
                    porCaixa[k].push_back(ms(t0));
                }
            });
        for (auto& t : caixas)
            t.join();
        for (const auto& p : porCaixa)
            v.insert(v.end(), p.begin(), p.end());
    }
    relata(state, v);
}
BENCHMARK(BM_NumeroNFeComQuatroCaixas)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A sale found by its NF-e number among 100,000.
void BM_VendaPeloNumeroNFe(benchmark::State& state)
{
    std::mt19937 gerador(3);
    std::vector<double> v;
    for (auto _ : state) {
        const int numero = 1 + int(gerador() % 100000);
        const auto t0 = std::chrono::steady_clock::now();
        QSqlQuery q = g_db->exec("SELECT numero, arquivo_trasmitido, XML FROM tab_nfce WHERE numeroNFe = :n", {{":n", numero}});
        if (!q.next()) {
            state.SkipWithError("not found");
            break;
        }
        v.push_back(ms(t0));
    }
    relata(state, v);
}
BENCHMARK(BM_VendaPeloNumeroNFe)->Unit(benchmark::kMillisecond)->Iterations(1000)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_bench = std::make_unique<BenchDb>("bench_emissao_nfe");
    g_db = g_bench->create();
    Database& db = *g_db;
    db.exec("INSERT INTO tab_emitente (nome, pessoa, cnpj_cpf, ie_rg, Endereco, numero_emit, bairro, cep, codigo_cidade, "
            "nome_cidade, codigo_uf, nome_uf, telefone, regime_tributacao) VALUES ('MERCEARIA BOA VISTA LTDA', 'J', "
            "'12.345.678/0001-95', '111222333444', 'RUA DAS FLORES', '100', 'CENTRO', '01001-000', 3550308, "
            "'SAO PAULO', 35, 'SP', '1133334444', 'Simples Nacional')");
    db.exec("INSERT INTO tab_config_nfe (ambiente, numero_homologacao, serie_homologacao, numero_producao, serie_producao) "
            "VALUES ('HOMOLOGAÇÃO', 100000, 1, 0, 1)");
    // 100,000 products, 50,000 customers, 100,000 sales with NF-e and 1,000,000 items.
    db.exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, ncm, cfop, un_medida, cst_icms, estoque) "
            "SELECT CONCAT('P', LPAD(seq, 6, '0')), CONCAT('PRODUTO ', seq), 10, '10063021', '5102', 'UN', '102', 1000000 "
            "FROM seq_1_to_100000");
    db.exec("INSERT INTO tab_clientes (nome_cli, pessoa_cli, cnpj_cpf_cli, Endereco_cli, numero_cli, bairro_cli, cep_cli, "
            "codigo_cidade_cli, nome_cidade_cli, codigo_uf_cli, nome_uf_cli) SELECT CONCAT('CLIENTE ', seq), 'F', "
            "'123.456.789-09', 'RUA A', '1', 'CENTRO', '01001-000', 3550308, 'SAO PAULO', 35, 'SP' FROM seq_1_to_50000");
    g_cliente = db.scalar("SELECT MAX(codigo_cli) FROM tab_clientes").toInt();
    db.exec("INSERT INTO tab_nfce (numero, emissao, hora, tipopedido, valor_produtos, valor_total_nota, dinheiro, numeroNFe, "
            "arquivo_trasmitido, XML) SELECT seq, DATE_SUB(CURDATE(), INTERVAL seq % 365 DAY), '10:00', 'NFe', 100, 100, 100, "
            "seq, LPAD(seq, 44, '3'), REPEAT('x', 200) FROM seq_1_to_100000");
    db.exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, valor_un, qtd, valor_total) "
            "SELECT 1 + (seq % 100000), CONCAT('P', LPAD(1 + seq % 100000, 6, '0')), 'PRODUTO', 10, 1, 10 "
            "FROM seq_1_to_1000000");
    // 5,000 returns over a year; 1,000 NFC-e with valid keys for the entry note's search.
    db.exec("INSERT INTO tab_nfce (emissao, hora, tipopedido, natureza_operacao, valor_total_nota, numeroNFe, nome_cliente) "
            "SELECT DATE_SUB(CURDATE(), INTERVAL seq % 365 DAY), '11:00', 'Devolucao', 'Devolução', 50, 200000 + seq, "
            "'FORNECEDOR' FROM seq_1_to_5000");
    for (int i = 1; i <= 1000; ++i) {
        const QString base = "3526121234567800019565001" + QString("%1").arg(i, 9, 10, QChar('0')) + "140302011";
        db.exec("INSERT INTO tab_nfce (emissao, hora, tipopedido, numeroNFCe, arquivo_trasmitido, valor_total_nota) "
                "VALUES (CURDATE(), '12:00', 'NFCe', :n, :k, 10)",
                {{":n", i}, {":k", base + QString::number(nfe::ChaveAcesso::digito(base))}});
    }
    db.exec("ANALYZE TABLE tab_nfce, tab_itens_nfce, tab_produtos, tab_clientes, tab_envio_fiscal");

    QTemporaryDir pasta;
    SefazSimulador::Opcoes o;
    o.programa = BALCORA_SEFAZ_SIM;
    o.pasta = pasta.path();
    o.caClientes = CertificadosTeste::arquivos().ca;
    g_sim = std::make_unique<SefazSimulador>(o);
    if (!g_sim->ativo()) {
        std::fprintf(stderr, "sefaz-sim did not start: %s\n", g_sim->erros().constData());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_sim.reset();
    g_db.reset();
    g_bench.reset();
    return 0;
}
