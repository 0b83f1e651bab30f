// libsatsim.so as the till uses it: loaded with dlopen, a state folder of its own per test, a key and
// certificate made here, the signed coupons checked with xmlsec1 and OpenSSL.

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <dlfcn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Curta = char* (*)(int, const char*);
// The exports as typed pointers. The signatures must match the library's by hand: dlsym returns a
// bare address, so a mismatch would compile and go wrong at the call. The first int is the session
// number, and the reply is text with fields separated by '|', which the tests read or copy but do
// not free.
struct Biblioteca {
    char* (*enviarDadosVenda)(int, const char*, const char*);
    char* (*testeFimAFim)(int, const char*, const char*);
    char* (*cancelarUltimaVenda)(int, const char*, const char*, const char*);
    char* (*consultarNumeroSessao)(int, const char*, int);
    char* (*consultarStatusOperacional)(int, const char*);
    char* (*consultarSAT)(int);
    char* (*ativarSAT)(int, int, const char*, const char*, int);
    char* (*comunicarCertificado)(int, const char*, const char*);
    char* (*configurarInterfaceDeRede)(int, const char*, const char*);
    char* (*associarAssinatura)(int, const char*, const char*, const char*);
    char* (*trocarCodigoDeAtivacao)(int, const char*, int, const char*, const char*);
    Curta atualizarSoftwareSAT, extrairLogs, bloquearSAT, desbloquearSAT;
};

// F is deduced from the struct member, so the pointer type is written once, in Biblioteca. A
// missing export throws with its name instead of leaving a null pointer to be called later.
template <class F>
void simbolo(void* h, const char* nome, F& f)
{
    f = reinterpret_cast<F>(dlsym(h, nome));
    if (!f)
        throw std::runtime_error(std::string("símbolo ausente: ") + nome);
}

// Loads the library on first use and keeps it until the process ends, since nothing closes the
// handle. One loaded copy therefore serves tests with different state folders, which works only if
// the library looks up the folder and sim.conf again on later calls; the tests that call conf
// between two calls rely on the same thing.
const Biblioteca& sat()
{
    static const Biblioteca b = [] {
        // RTLD_NOW makes unresolved symbols fail here, where dlerror can explain them, and
        // RTLD_LOCAL keeps the library's own symbols from serving objects loaded later.
        void* h = dlopen(SATSIM_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!h)
            throw std::runtime_error(dlerror());
        Biblioteca x{};
        simbolo(h, "EnviarDadosVenda", x.enviarDadosVenda);
        simbolo(h, "TesteFimAFim", x.testeFimAFim);
        simbolo(h, "CancelarUltimaVenda", x.cancelarUltimaVenda);
        simbolo(h, "ConsultarNumeroSessao", x.consultarNumeroSessao);
        simbolo(h, "ConsultarStatusOperacional", x.consultarStatusOperacional);
        simbolo(h, "ConsultarSAT", x.consultarSAT);
        simbolo(h, "AtivarSAT", x.ativarSAT);
        simbolo(h, "ComunicarCertificadoICPBRASIL", x.comunicarCertificado);
        simbolo(h, "ConfigurarInterfaceDeRede", x.configurarInterfaceDeRede);
        simbolo(h, "AssociarAssinatura", x.associarAssinatura);
        simbolo(h, "TrocarCodigoDeAtivacao", x.trocarCodigoDeAtivacao);
        simbolo(h, "AtualizarSoftwareSAT", x.atualizarSoftwareSAT);
        simbolo(h, "ExtrairLogs", x.extrairLogs);
        simbolo(h, "BloquearSAT", x.bloquearSAT);
        simbolo(h, "DesbloquearSAT", x.desbloquearSAT);
        return x;
    }();
    return b;
}

// Splits a reply into its fields. A null or empty reply gives no fields at all, so check the size
// before indexing when that can happen.
std::vector<std::string> campos(const char* resposta)
{
    std::vector<std::string> r;
    if (!resposta)
        return r;
    std::string s = resposta, c;
    std::istringstream in(s);
    while (std::getline(in, c, '|'))
        r.push_back(c);
    // getline reports nothing after a final separator, so the last empty field is added by hand:
    // "a||" yields "a" and "" from the loop and a third, empty field here.
    if (!s.empty() && s.back() == '|')
        r.push_back("");
    return r;
}

// A file that cannot be opened reads as empty text, so a missing file shows up as a failed
// comparison, not as an exception.
std::string le(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The temporary stream is closed at the end of the statement, so the whole content is on disk
// before the library is called.
void grava(const fs::path& p, const std::string& s)
{
    std::ofstream(p, std::ios::binary) << s;
}

std::string base64Decodifica(const std::string& b64)
{
    std::string r(b64.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(r.data()),
                                  reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
    if (n < 0)
        return {};
    size_t pad = 0;
    for (auto it = b64.rbegin(); it != b64.rend() && *it == '='; ++it)
        ++pad;
    // EVP_DecodeBlock counts the padding as decoded zero bytes. "QQ==" gives n = 3 with two '='
    // signs, so one byte, "A", remains.
    r.resize(static_cast<size_t>(n) - pad);
    return r;
}

// Modulo 11 over the first 43 digits, weights 2..9 from the right.
int digitoVerificador(const std::string& d43)
{
    int soma = 0, peso = 2;
    for (auto it = d43.rbegin(); it != d43.rend(); ++it) {
        soma += (*it - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    // A remainder of 4 gives 11 - 4 = 7. Remainders 0 and 1 would give 11 and 10, which are not
    // single digits, so both map to 0.
    return soma % 11 < 2 ? 0 : 11 - soma % 11;
}

// A parsed coupon and XPath over it.
class Cupom {
public:
    // A failed parse leaves doc_ null without throwing; check valido() before asking for values.
    explicit Cupom(const std::string& xml)
        : doc_(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET))
    {
    }
    ~Cupom()
    {
        if (doc_)
            xmlFreeDoc(doc_);
    }
    bool valido() const { return doc_ != nullptr; }
    // The text of the first node the expression selects, element or attribute. No match and an
    // empty element both give "", and so does an expression that yields a number or string instead
    // of nodes. Unprefixed names match only elements outside a namespace.
    std::string operator[](const char* xpath) const
    {
        xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
        xmlXPathObjectPtr o = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath), ctx);
        std::string r;
        if (o && o->nodesetval && o->nodesetval->nodeNr > 0) {
            // xmlNodeGetContent allocates its result, whereas the selected nodes still belong to
            // doc_; freeing the XPath object leaves them alone.
            xmlChar* t = xmlNodeGetContent(o->nodesetval->nodeTab[0]);
            r = reinterpret_cast<const char*>(t);
            xmlFree(t);
        }
        xmlXPathFreeObject(o);
        xmlXPathFreeContext(ctx);
        return r;
    }

private:
    xmlDocPtr doc_;
};

// Written to sim.conf as ativacao, so a call passing anything else is refused for its code.
const char* const kCodigo = "12345678";
// Must stay equal to the signAC text inside kVenda and cancelamento, because a sale whose text
// differs from the configured one is answered with 06004.
const char* const kSignAC = "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT";

// 2 × 10.00 = 20.00; 3 × 1.335 = 4.005 → 4.01 (A, half away from zero); 0.333 × 9.99 = 3.32667 → 3.32 (T).
// 27.33 - 3.00 = 24.33; paid 30.00, change 5.67.
const char* const kVenda = R"(<?xml version="1.0" encoding="UTF-8"?>
<CFe>
  <infCFe versaoDadosEnt="0.07">
    <ide>
      <CNPJ>11111111000191</CNPJ>
      <signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC>
      <numeroCaixa>001</numeroCaixa>
    </ide>
    <emit>
      <CNPJ>22222222000191</CNPJ>
      <IE>111111111111</IE>
      <indRatISSQN>N</indRatISSQN>
    </emit>
    <dest>
      <CPF>12345678909</CPF>
      <xNome>JOSÉ &amp; FILHOS</xNome>
    </dest>
    <det nItem="1">
      <prod>
        <cProd>123</cProd>
        <xProd>ARROZ 5KG</xProd>
        <NCM>10063021</NCM>
        <CFOP>5102</CFOP>
        <uCom>UN</uCom>
        <qCom>2.0000</qCom>
        <vUnCom>10.00</vUnCom>
        <indRegra>A</indRegra>
        <obsFiscoDet xCampoDet="Cod. CEST"><xTextoDet>1234567</xTextoDet></obsFiscoDet>
      </prod>
      <imposto>
        <vItem12741>1.80</vItem12741>
        <ICMS><ICMSSN102><Orig>0</Orig><CSOSN>102</CSOSN></ICMSSN102></ICMS>
        <PIS><PISSN><CST>49</CST></PISSN></PIS>
        <COFINS><COFINSSN><CST>49</CST></COFINSSN></COFINS>
      </imposto>
    </det>
    <det nItem="2">
      <prod>
        <cProd>7</cProd>
        <xProd>PARAFUSO</xProd>
        <CFOP>5102</CFOP>
        <uCom>CX</uCom>
        <qCom>3.0000</qCom>
        <vUnCom>1.335</vUnCom>
        <indRegra>A</indRegra>
      </prod>
      <imposto>
        <ICMS><ICMS00><Orig>0</Orig><CST>00</CST><pICMS>18.00</pICMS></ICMS00></ICMS>
        <PIS><PISOutr><CST>99</CST><vBC>4.01</vBC><pPIS>0.0165</pPIS></PISOutr></PIS>
        <COFINS><COFINSSN><CST>49</CST></COFINSSN></COFINS>
      </imposto>
      <infAdProd>lote 7</infAdProd>
    </det>
    <det nItem="3">
      <prod>
        <cProd>9</cProd>
        <xProd>QUEIJO KG</xProd>
        <CFOP>5405</CFOP>
        <uCom>KG</uCom>
        <qCom>0.3330</qCom>
        <vUnCom>9.99</vUnCom>
        <indRegra>T</indRegra>
      </prod>
      <imposto>
        <ICMS><ICMS40><Orig>0</Orig><CST>60</CST></ICMS40></ICMS>
        <PIS><PISSN><CST>49</CST></PISSN></PIS>
        <COFINS><COFINSSN><CST>49</CST></COFINSSN></COFINS>
      </imposto>
    </det>
    <total>
      <DescAcrEntr><vDescSubtot>3.00</vDescSubtot></DescAcrEntr>
      <vCFeLei12741>1.80</vCFeLei12741>
    </total>
    <pgto>
      <MP><cMP>01</cMP><vMP>20.00</vMP></MP>
      <MP><cMP>03</cMP><vMP>10.00</vMP></MP>
    </pgto>
    <infAdic><infCpl>OBRIGADO</infCpl></infAdic>
  </infCFe>
</CFe>
)";

// Replaces the first occurrence only, so de has to be long enough to hit the intended place. Text
// that is not found throws; otherwise an edit to kVenda could leave a refusal case sending the
// unchanged sale. An empty de matches at position 0, so with an empty para the sale stays as it
// is.
std::string troca(std::string s, const std::string& de, const std::string& para)
{
    const auto i = s.find(de);
    if (i == std::string::npos)
        throw std::runtime_error("trecho não encontrado na venda: " + de);
    return s.replace(i, de.size(), para);
}

// chave goes into chCanc with its "CFe" prefix, as field 8 of the sale's reply gives it. Apart
// from ide the groups are left empty; the cancellation test expects the total to come back filled
// in.
std::string cancelamento(const std::string& chave)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<CFeCanc>
  <infCFe chCanc=")" + chave + R"(">
    <ide>
      <CNPJ>11111111000191</CNPJ>
      <signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC>
      <numeroCaixa>001</numeroCaixa>
    </ide>
    <emit/>
    <dest/>
    <total/>
    <infAdic/>
  </infCFe>
</CFeCanc>
)";
}

// Gives each test a state folder of its own with sim.conf, key and certificate, so coupon numbers
// start again at 000001 and no test depends on another. The clock is fixed through relogio, which
// is what lets the tests compare dates and times exactly. Helpers then sell, change the
// configuration and check signatures against the certificate.
class SatSim : public ::testing::Test {
protected:
    // Creating an RSA key is slow, so it is done once per suite and not per test. Recusas inherits
    // this and is a suite of its own, so it replaces the static pair with a new one.
    static void SetUpTestSuite()
    {
        EVP_PKEY* chave = EVP_RSA_gen(2048);
        X509* c = X509_new();
        // Versions are stored counting from zero, so 2 means X.509 v3.
        X509_set_version(c, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
        // Valid from one day ago until a year ahead by the real clock; the relogio in sim.conf has
        // no part in it.
        X509_gmtime_adj(X509_getm_notBefore(c), -86400L);
        X509_gmtime_adj(X509_getm_notAfter(c), 365L * 86400L);
        X509_set_pubkey(c, chave);
        X509_NAME* nome = X509_get_subject_name(c);
        X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("SAT 900004019"),
                                   -1, -1, 0);
        // Issuer and subject are the same and the key signs its own certificate, so the
        // certificate can also serve as the trusted root given to xmlsec1.
        X509_set_issuer_name(c, nome);
        X509_sign(c, chave, EVP_sha256());
        // Runs a PEM writer on a memory buffer. The pointer obtained belongs to the BIO, so the
        // text is copied before BIO_free.
        auto pem = [](auto escreve) {
            BIO* b = BIO_new(BIO_s_mem());
            escreve(b);
            char* p = nullptr;
            const long n = BIO_get_mem_data(b, &p);
            std::string r(p, static_cast<size_t>(n));
            BIO_free(b);
            return r;
        };
        // No cipher is given, so the key is written unencrypted and can be read without a
        // passphrase.
        chavePem_ = pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, chave, nullptr, nullptr, 0, nullptr, nullptr); });
        certPem_ = pem([&](BIO* b) { PEM_write_bio_X509(b, c); });
        X509_free(c);
        EVP_PKEY_free(chave);
    }

    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char modelo[] = "/tmp/satsim-teste-XXXXXX";
        ASSERT_NE(mkdtemp(modelo), nullptr);
        dir_ = modelo;
        // The library runs inside this process, so it sees the variable as soon as it is set.
        setenv("BALCORA_SAT_SIM_DIR", dir_.c_str(), 1);
        grava(dir_ / "chave.pem", chavePem_);
        grava(dir_ / "certificado.pem", certPem_);
        // These values have to agree with kVenda: cnpj_sh and signAC with its ide group, cnpj_emit
        // and ie with its emit group. The assertions also depend on them: cuf 23 and the December
        // 2026 clock make the key start with 232612, and serie appears inside the key.
        conf_ = {{"serie", "900004019"},      {"ativacao", kCodigo},        {"signAC", kSignAC},
                 {"cnpj_sh", "11111111000191"}, {"cnpj_emit", "22222222000191"}, {"ie", "111111111111"},
                 {"cuf", "23"},               {"tpamb", "2"},               {"xnome", "LOJA TESTE LTDA"},
                 {"xfant", "LOJA TESTE"},     {"xlgr", "RUA A"},            {"nro", "10"},
                 {"xbairro", "CENTRO"},       {"xmun", "FORTALEZA"},        {"cep", "60000000"},
                 {"versao_layout", "0.08"},   {"relogio", "2026-12-18T10:15:30"}};
        gravaConf();
    }

    // With an error_code, remove_all does not throw, so a folder that cannot be removed does not
    // fail the test.
    void TearDown() override
    {
        unsetenv("BALCORA_SAT_SIM_DIR");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Sets one key and rewrites the whole file, so it can be used between two calls of the same
    // test. An empty value stays in the file as "key=", which is how falha is switched off again.
    void conf(const std::string& chave, const std::string& valor)
    {
        conf_[chave] = valor;
        gravaConf();
    }

    void gravaConf()
    {
        std::string t;
        for (const auto& [k, v] : conf_)
            t += k + "=" + v + "\n";
        grava(dir_ / "sim.conf", t);
    }

    // The number is raised before use, so a test's first sale is session 1. Tests that pass
    // session numbers themselves use 40 and above, or 7 in the refusal cases, where vende is not
    // used.
    std::vector<std::string> vende(const std::string& xml)
    {
        return campos(sat().enviarDadosVenda(++sessao_, kCodigo, xml.c_str()));
    }

    // xmlsec1 on a signed coupon, trusting the test certificate. Without a DTD the Id attribute of
    // infCFe is an ID only because --id-attr says so.
    bool assinaturaConfere(const std::string& xml)
    {
        grava(dir_ / "conferir.xml", xml);
        grava(dir_ / "confianca.pem", certPem_);
        const std::string cmd = "xmlsec1 --verify --enabled-reference-uris same-doc --id-attr:Id infCFe --trusted-pem '"
                                + (dir_ / "confianca.pem").string() + "' '" + (dir_ / "conferir.xml").string()
                                + "' >/dev/null 2>&1";
        const int r = std::system(cmd.c_str());
        // The status must be a normal exit with code 0. A false result can also mean that xmlsec1
        // could not be run, so a negative check proves something only next to a positive one.
        return r != -1 && WIFEXITED(r) && WEXITSTATUS(r) == 0;
    }

    // The QR code signature: RSA-SHA256 with the device's key over the given text.
    bool qrConfere(const std::string& texto, const std::string& assinaturaB64)
    {
        // The public key comes from the certificate, so a match also shows that the library signed
        // with the key belonging to it.
        BIO* b = BIO_new_mem_buf(certPem_.data(), static_cast<int>(certPem_.size()));
        X509* c = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
        BIO_free(b);
        EVP_PKEY* pub = X509_get_pubkey(c);
        const std::string sig = base64Decodifica(assinaturaB64);
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // EVP_DigestVerify returns 0 for a wrong signature and may return a negative value on
        // other errors, hence the comparison with 1.
        const bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, pub) == 1
                        && EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                                            reinterpret_cast<const unsigned char*>(texto.data()), texto.size())
                               == 1;
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(pub);
        X509_free(c);
        return ok;
    }

    // Shared by the tests of a suite. The members below are new for each test, because gtest
    // builds a fixture object per test.
    inline static std::string chavePem_, certPem_;
    fs::path dir_;
    std::map<std::string, std::string> conf_;
    int sessao_ = 0;
};

// Follows one sale through the whole result: the reply fields, the stored input, the structure of
// the key, the computed values and both signatures. A second sale then shows the number moving on.
TEST_F(SatSim, VendaValidaEmiteCFeAssinadoComTotaisEChave)
{
    const auto r = vende(kVenda);
    ASSERT_EQ(r.size(), 12u) << r.size();
    EXPECT_EQ(r[0], "1");
    EXPECT_EQ(r[1], "06000");
    EXPECT_EQ(r[2], "0000");
    EXPECT_EQ(r[7], "20261218101530");
    EXPECT_EQ(r[9], "24.33");
    EXPECT_EQ(r[10], "12345678909");
    // The input is kept byte for byte in a file named after the session, here 1.
    EXPECT_EQ(le(dir_ / "recebidos" / "1.xml"), kVenda);

    const std::string xml = base64Decodifica(r[6]);
    Cupom cfe(xml);
    ASSERT_TRUE(cfe.valido()) << xml;

    // Field 8 is "CFe" followed by the 44 digits; dropping three characters leaves the bare key.
    const std::string chave = r[8].substr(3);
    ASSERT_EQ(r[8], "CFe" + chave);
    ASSERT_EQ(chave.size(), 44u);
    EXPECT_EQ(cfe["/CFe/infCFe/@Id"], r[8]);
    // The key is cut by position: 2 digits of cuf and 4 of year and month, 14 of CNPJ, 2 for "59",
    // 9 of serie, 6 of coupon number, 6 of cNF and the check digit, 44 in all.
    EXPECT_EQ(chave.substr(0, 6), "232612");
    EXPECT_EQ(chave.substr(6, 14), "22222222000191");
    EXPECT_EQ(chave.substr(20, 2), "59");
    EXPECT_EQ(chave.substr(22, 9), "900004019");
    EXPECT_EQ(chave.substr(31, 6), "000001");
    EXPECT_EQ(chave.substr(37, 6), cfe["//ide/cNF"]);
    EXPECT_EQ(chave.back() - '0', digitoVerificador(chave.substr(0, 43)));
    EXPECT_EQ(cfe["//ide/cDV"], chave.substr(43));

    EXPECT_EQ(cfe["//det[@nItem='1']/prod/vProd"], "20.00");
    EXPECT_EQ(cfe["//det[@nItem='2']/prod/vProd"], "4.01");
    EXPECT_EQ(cfe["//det[@nItem='3']/prod/vProd"], "3.32");
    EXPECT_EQ(cfe["//det[@nItem='3']/prod/vItem"], "3.32");
    // 20.00 + 4.01 + 3.32; the subtotal discount of 3.00 is taken off only in vCFe.
    EXPECT_EQ(cfe["//total/ICMSTot/vProd"], "27.33");
    // Only item 2 carries a pICMS: 18% of 4.01 is 0.7218, which gives 0.72.
    EXPECT_EQ(cfe["//total/ICMSTot/vICMS"], "0.72");
    EXPECT_EQ(cfe["//total/vCFe"], "24.33");
    EXPECT_EQ(cfe["//pgto/vTroco"], "5.67");
    EXPECT_EQ(cfe["//dest/xNome"], "JOSÉ & FILHOS");

    // The intact coupon is checked first, which also shows that xmlsec1 works here; the altered
    // total below must then fail because of the change itself.
    EXPECT_TRUE(assinaturaConfere(xml));
    EXPECT_FALSE(assinaturaConfere(troca(xml, "<vCFe>24.33</vCFe>", "<vCFe>2.43</vCFe>")));
    EXPECT_EQ(cfe["//ide/assinaturaQRCODE"], r[11]);
    // The signed text is the bare key, date, time, total and customer document joined without
    // separators.
    EXPECT_TRUE(qrConfere(chave + "20261218" + "101530" + "24.33" + "12345678909", r[11]));

    const auto segunda = vende(kVenda);
    ASSERT_EQ(segunda.size(), 12u);
    // 3 skips the "CFe" prefix and 31 is where the six digits of the coupon number begin in the
    // key.
    EXPECT_EQ(segunda[8].substr(3 + 31, 6), "000002");
}

// One refused sale: an optional setting for sim.conf, the activation code to send, a change to
// kVenda and the expected outcome. A null confChave keeps the default configuration. esperado is
// the full five-digit code, and naMensagem need only occur somewhere in the message.
struct CasoRecusa {
    const char* nome;
    const char* confChave;
    const char* confValor;
    const char* codigo;
    const char* de;      // text of the sale to replace ("" leaves it as it is); nullptr: para is the whole input
    const char* para;    // with de nullptr: nullptr sends a null pointer
    const char* esperado;
    const char* naMensagem;
};

// Deriving from SatSim gives each case a fresh folder, which the check for estado.conf depends on.
class Recusas : public SatSim, public ::testing::WithParamInterface<CasoRecusa> {};

TEST_P(Recusas, RespondeComOCodigoESemGastarNumero)
{
    const CasoRecusa& c = GetParam();
    if (c.confChave)
        conf(c.confChave, c.confValor);
    std::string venda;
    const char* dados = nullptr;
    // Three kinds of input: kVenda with one replacement, para as the complete text, or a null
    // pointer when both are null.
    if (c.de) {
        venda = troca(kVenda, c.de, c.para);
        dados = venda.c_str();
    } else if (c.para) {
        dados = c.para;
    }
    const char* resposta = sat().enviarDadosVenda(7, c.codigo, dados);
    const auto r = campos(resposta);
    ASSERT_EQ(r.size(), 6u) << resposta;
    EXPECT_EQ(r[0], "7");
    EXPECT_EQ(r[1], c.esperado) << resposta;
    // Among these cases only content refusals, 06010, carry the rejection code 1999; the others,
    // 06004 included, answer 0000.
    EXPECT_EQ(r[2], std::string(c.esperado) == "06010" ? "1999" : "0000") << resposta;
    EXPECT_NE(r[3].find(c.naMensagem), std::string::npos) << resposta;
    // Refusals are stored under their session as well, even one for a wrong activation code.
    EXPECT_EQ(le(dir_ / "sessoes" / "7.txt"), resposta);
    EXPECT_FALSE(fs::exists(dir_ / "estado.conf")) << "a refused sale took a number";
}

// Each case breaks one thing and leaves the rest valid, so the code can be traced to it. In
// Utf8Invalido the byte C3 opens a two-byte sequence and 28 cannot continue it. In
// PagamentoMenorQueOTotal the payments drop to 20.00 + 4.00 = 24.00, below the total of 24.33.
// ItemForaDeOrdem numbers the items 1, 4, 3. The names become part of the gtest names, so they
// must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    SatSim, Recusas,
    ::testing::Values(
        CasoRecusa{"CodigoDeAtivacaoErrado", nullptr, nullptr, "87654321", "", "", "06001", "ativação"},
        CasoRecusa{"CodigoDeAtivacaoNulo", nullptr, nullptr, nullptr, "", "", "06001", "ativação"},
        CasoRecusa{"Ocupado", "falha", "ocupado", kCodigo, "", "", "06098", "processamento"},
        CasoRecusa{"MaiorQueOTamanhoMaximo", "tamanho_maximo", "1000", kCodigo, "", "", "06005", "Tamanho"},
        CasoRecusa{"VendaNula", nullptr, nullptr, kCodigo, nullptr, nullptr, "06010", "vazio"},
        CasoRecusa{"NaoEXml", nullptr, nullptr, kCodigo, nullptr, "isto não é XML", "06010", "mal formado"},
        CasoRecusa{"Utf8Invalido", nullptr, nullptr, kCodigo, "ARROZ", "\xC3\x28RROZ", "06010", "UTF-8"},
        CasoRecusa{"Leiaute008EmSat007", "versao_layout", "0.07", kCodigo, "versaoDadosEnt=\"0.07\"",
                   "versaoDadosEnt=\"0.08\"", "06010", "0.08"},
        CasoRecusa{"SignACDiferente", nullptr, nullptr, kCodigo, "RETAGUARDA", "RETAGUARDAS", "06004",
                   "Vinculação do AC não confere"},
        CasoRecusa{"CnpjEmitenteDiferente", nullptr, nullptr, kCodigo, "<CNPJ>22222222000191", "<CNPJ>11111111000191",
                   "06010", "CNPJ do emitente"},
        CasoRecusa{"VTrocoEnviado", nullptr, nullptr, kCodigo, "</pgto>", "<vTroco>5.67</vTroco></pgto>", "06010",
                   "pgto/vTroco"},
        CasoRecusa{"CstForaDoGrupo", nullptr, nullptr, kCodigo, "<CST>00</CST>", "<CST>60</CST>", "06010",
                   "CST \"60\" não pertence ao grupo ICMS00"},
        CasoRecusa{"DescAcrEntrComDoisFilhos", nullptr, nullptr, kCodigo, "<vDescSubtot>3.00</vDescSubtot>",
                   "<vDescSubtot>3.00</vDescSubtot><vAcresSubtot>1.00</vAcresSubtot>", "06010", "DescAcrEntr"},
        CasoRecusa{"ItemForaDeOrdem", nullptr, nullptr, kCodigo, "nItem=\"2\"", "nItem=\"4\"", "06010", "nItem"},
        CasoRecusa{"CpfComDigitoErrado", nullptr, nullptr, kCodigo, "12345678909", "12345678900", "06010", "CPF"},
        CasoRecusa{"QuantidadeSemQuatroCasas", nullptr, nullptr, kCodigo, "<qCom>2.0000", "<qCom>2.00", "06010",
                   "qCom"},
        CasoRecusa{"PagamentoMenorQueOTotal", nullptr, nullptr, kCodigo, "<vMP>10.00</vMP>", "<vMP>4.00</vMP>",
                   "06010", "pagamentos"}),
    [](const ::testing::TestParamInfo<CasoRecusa>& i) { return std::string(i.param.nome); });

// With perde_resposta the caller gets an empty reply although the sale went through, and the
// session number is the way to get the result back.
TEST_F(SatSim, RespostaPerdidaEhRecuperadaPorConsultarNumeroSessao)
{
    conf("falha", "perde_resposta");
    EXPECT_STREQ(sat().enviarDadosVenda(40, kCodigo, kVenda), "");
    const std::string guardada = sat().consultarNumeroSessao(41, kCodigo, 40);
    const auto r = campos(guardada.c_str());
    ASSERT_EQ(r.size(), 12u) << guardada;
    // The stored reply comes back unchanged: it carries session 40 of the sale, not 41 of the
    // query.
    EXPECT_EQ(r[0], "40");
    EXPECT_EQ(r[1], "06000");
    // Nothing was sent under session 39, so there is no reply to return. The next line asks for a
    // session that does exist, and the wrong code alone refuses it.
    EXPECT_EQ(campos(sat().consultarNumeroSessao(42, kCodigo, 39))[1], "11003");
    EXPECT_EQ(campos(sat().consultarNumeroSessao(43, "errado", 40))[1], "11001");

    // The sale counts: the device reports it as its last coupon.
    conf("falha", "");
    // Field 20 holds the bare key, so the prefix is removed from the sale's field 8 before
    // comparing.
    EXPECT_EQ(campos(sat().consultarStatusOperacional(44, kCodigo))[20], r[8].substr(3));
}

TEST_F(SatSim, ConsultaDuranteOutraChamadaRespondeOcupado)
{
    // The sale takes about 1.5 s. The query is sent after 400 ms, late enough for the thread to be
    // inside the library and with roughly 1.1 s to spare before it ends. Shortening either time
    // makes the test depend on the machine's load.
    conf("falha", "lento:1500");
    std::string daVenda;
    std::thread t([&] { daVenda = sat().enviarDadosVenda(50, kCodigo, kVenda); });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(campos(sat().consultarNumeroSessao(51, kCodigo, 50))[1], "11098");
    // daVenda is written by the thread, so it may be read only after the join.
    t.join();
    EXPECT_EQ(campos(daVenda.c_str())[1], "06000");
    EXPECT_EQ(sat().consultarNumeroSessao(52, kCodigo, 50), daVenda);
}

// The refused attempt comes before the accepted one, so the test also shows that a refusal leaves
// the sale open to cancellation and takes no number.
TEST_F(SatSim, CancelamentoAteTrintaMinutos)
{
    const auto venda = vende(kVenda);
    ASSERT_EQ(venda[1], "06000");
    const std::string chave = venda[8];
    const std::string dados = cancelamento(chave);

    // The sale is from 10:15:30, so this is 30 minutes and 1 second later, one second too late.
    conf("relogio", "2026-12-18T10:45:31");
    const auto tarde = campos(sat().cancelarUltimaVenda(60, kCodigo, chave.c_str(), dados.c_str()));
    ASSERT_EQ(tarde.size(), 6u);
    EXPECT_EQ(tarde[1], "07007");

    // Exactly 30 minutes still counts as in time. The clock is set back a second, which is
    // possible because it comes from sim.conf.
    conf("relogio", "2026-12-18T10:45:30");
    const auto r = campos(sat().cancelarUltimaVenda(61, kCodigo, chave.c_str(), dados.c_str()));
    ASSERT_EQ(r.size(), 12u);
    EXPECT_EQ(r[1], "07000");
    EXPECT_EQ(r[2], "0000");
    EXPECT_EQ(r[4], "");
    EXPECT_EQ(r[5], "");
    EXPECT_EQ(r[7], "20261218104530");
    EXPECT_EQ(r[9], "24.33");
    EXPECT_EQ(r[10], "12345678909");
    const std::string xml = base64Decodifica(r[6]);
    Cupom canc(xml);
    ASSERT_TRUE(canc.valido()) << xml;
    EXPECT_EQ(canc["/CFeCanc/infCFe/@chCanc"], chave);
    EXPECT_EQ(canc["/CFeCanc/infCFe/@Id"], r[8]);
    // dEmi and hEmi directly under infCFe are those of the cancelled sale; the moment of the
    // cancellation is in field 7 of the reply.
    EXPECT_EQ(canc["/CFeCanc/infCFe/dEmi"], "20261218");
    EXPECT_EQ(canc["/CFeCanc/infCFe/hEmi"], "101530");
    // A cancellation is a coupon with its own key and takes the next number after the sale's
    // 000001.
    EXPECT_EQ(canc["//ide/nCFe"], "000002");
    EXPECT_EQ(r[8].substr(3 + 31, 6), "000002");
    EXPECT_EQ(canc["//total/vCFe"], "24.33");
    EXPECT_TRUE(assinaturaConfere(xml));
    // Here the key and the time are the cancellation's own, while total and customer document
    // repeat the sale's.
    EXPECT_TRUE(qrConfere(r[8].substr(3) + "20261218104530" + "24.33" + "12345678909", r[11]));

    const auto deNovo = campos(sat().cancelarUltimaVenda(62, kCodigo, chave.c_str(), dados.c_str()));
    EXPECT_EQ(deNovo[1], "07005");
}

// Both sales carry the same fixed time, so the 30-minute limit cannot be the cause; the first is
// refused because another sale followed it.
TEST_F(SatSim, SoAUltimaVendaPodeSerCancelada)
{
    const std::string primeira = vende(kVenda)[8];
    ASSERT_EQ(vende(kVenda)[1], "06000");
    const std::string dados = cancelamento(primeira);
    EXPECT_EQ(campos(sat().cancelarUltimaVenda(70, kCodigo, primeira.c_str(), dados.c_str()))[1], "07005");
}

TEST_F(SatSim, StatusOperacionalMostraLeiauteSerieERelogio)
{
    // Replaces the default 0.08, so the layout field below shows the configured value, written
    // with two digits before the point as 00.07. The sale is still accepted, as kVenda declares
    // 0.07.
    conf("versao_layout", "0.07");
    const std::string chave = vende(kVenda)[8];
    const auto r = campos(sat().consultarStatusOperacional(80, kCodigo));
    ASSERT_EQ(r.size(), 28u);
    EXPECT_EQ(r[1], "10000");
    EXPECT_EQ(r[5], "900004019");
    EXPECT_EQ(r[17], "20261218101530");
    EXPECT_EQ(r[19], "00.07");
    EXPECT_EQ(r[20], chave.substr(3));
    EXPECT_EQ(campos(sat().consultarStatusOperacional(81, "errado"))[1], "10001");
}

// Checks the order of the first tests across the functions that take an activation code. All
// pointers are null, so the code must be refused before the other arguments are looked at.
TEST_F(SatSim, TodaFuncaoRecusaCodigoErradoESessaoInvalida)
{
    const Biblioteca& s = sat();
    struct Caso {
        const char* codigo;
        std::function<char*(int)> chama;
    };
    // The first column is the two-digit prefix of the function's replies; the lambdas hide the
    // differing signatures behind a single int, the session number.
    const Caso casos[] = {
        {"04", [&](int n) { return s.ativarSAT(n, 1, nullptr, nullptr, 23); }},
        {"05", [&](int n) { return s.comunicarCertificado(n, nullptr, nullptr); }},
        {"06", [&](int n) { return s.enviarDadosVenda(n, nullptr, nullptr); }},
        {"07", [&](int n) { return s.cancelarUltimaVenda(n, nullptr, nullptr, nullptr); }},
        {"09", [&](int n) { return s.testeFimAFim(n, nullptr, nullptr); }},
        {"10", [&](int n) { return s.consultarStatusOperacional(n, nullptr); }},
        {"11", [&](int n) { return s.consultarNumeroSessao(n, nullptr, 1); }},
        {"12", [&](int n) { return s.configurarInterfaceDeRede(n, nullptr, nullptr); }},
        {"13", [&](int n) { return s.associarAssinatura(n, nullptr, nullptr, nullptr); }},
        {"14", [&](int n) { return s.atualizarSoftwareSAT(n, nullptr); }},
        {"15", [&](int n) { return s.extrairLogs(n, nullptr); }},
        {"16", [&](int n) { return s.bloquearSAT(n, nullptr); }},
        {"17", [&](int n) { return s.desbloquearSAT(n, nullptr); }},
        {"18", [&](int n) { return s.trocarCodigoDeAtivacao(n, nullptr, 1, nullptr, nullptr); }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.codigo);
        // 90 is a valid session, so the null code decides. With 0 and 1000000 the code is just as
        // null, yet the answer is 099: the session range is checked before the code.
        EXPECT_EQ(campos(c.chama(90))[1], std::string(c.codigo) + "001");
        EXPECT_EQ(campos(c.chama(0))[1], std::string(c.codigo) + "099");
        EXPECT_EQ(campos(c.chama(1000000))[1], std::string(c.codigo) + "099");
    }
    // ConsultarSAT takes no activation code and so has no place in the table. The last call shows
    // a function from the table succeeding once the code is right.
    EXPECT_STREQ(s.consultarSAT(91), "91|08000|SAT em operação.||");
    EXPECT_EQ(campos(s.bloquearSAT(92, kCodigo))[1], "16000");
}

}  // namespace
