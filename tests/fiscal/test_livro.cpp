#include "common/Errors.h"
#include "fiscal/envio/Livro.h"
#include "support/TestEnv.h"

#include <QSet>
#include <gtest/gtest.h>
#include <thread>

using namespace fiscal;

namespace {

class LivroTest : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        db->exec("DELETE FROM tab_envio_fiscal");
        db->exec("DELETE FROM tab_config_nfce");
        db->exec("INSERT INTO tab_config_nfce (ambiente, numero_homologacao, numero_producao, serie_producao) "
                 "VALUES ('HOMOLOGAÇÃO', 10, 500, 1)");
    }
    QString situacao(int numero)
    {
        return db->scalar("SELECT situacao FROM tab_envio_fiscal WHERE modelo = 65 AND serie = 1 AND tpAmb = 2 AND numero = :n",
                          {{":n", numero}})
            .toString();
    }
    std::unique_ptr<Database> db;
};

// Four tills taking numbers at once get distinct consecutive ones, each with its ledger row; the
// other environment's counter is untouched.
TEST_F(LivroTest, TillsTakingNumbersAtOnceNeverShareOne)
{
    constexpr int tills = 4, porCaixa = 50;
    std::vector<std::vector<int>> numeros(tills);
    std::vector<std::thread> caixas;
    for (int k = 0; k < tills; ++k)
        caixas.emplace_back([&, k] {
            auto c = shared().connect();
            for (int i = 0; i < porCaixa; ++i)
                numeros[k].push_back(livro::reserva(*c, 65, 2, 1, 0).numero);
        });
    for (auto& t : caixas)
        t.join();
    QSet<int> todos;
    for (const auto& v : numeros)
        for (int n : v)
            todos << n;
    ASSERT_EQ(todos.size(), tills * porCaixa);
    for (int n = 11; n <= 10 + tills * porCaixa; ++n)
        EXPECT_TRUE(todos.contains(n)) << n;
    EXPECT_EQ(db->scalar("SELECT numero_homologacao FROM tab_config_nfce").toInt(), 10 + tills * porCaixa);
    EXPECT_EQ(db->scalar("SELECT numero_producao FROM tab_config_nfce").toInt(), 500);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_envio_fiscal WHERE situacao = 'reservado'").toInt(), tills * porCaixa);
}

// The configured number set back by hand never gives a used number again; no configuration row
// is refused with what to do.
TEST_F(LivroTest, UsedNumberIsSkippedAndMissingConfigurationRefused)
{
    EXPECT_EQ(livro::reserva(*db, 65, 2, 1, 7).numero, 11);
    EXPECT_EQ(livro::reserva(*db, 65, 2, 1, 8).numero, 12);
    db->exec("UPDATE tab_config_nfce SET numero_homologacao = 10");
    EXPECT_EQ(livro::reserva(*db, 65, 2, 1, 9).numero, 13);
    EXPECT_EQ(livro::reserva(*db, 65, 1, 1, 9).numero, 501);
    db->exec("DELETE FROM tab_config_nfce");
    try {
        livro::reserva(*db, 65, 2, 1, 10);
        ADD_FAILURE() << "reserved without configuration";
    } catch (const BalcoraError& e) {
        EXPECT_EQ(e.text(), "Configure a NFC-e antes de emitir (Configurações > NFC-e)");
    }
}

// Refused numbers become gaps joined into runs; a range with an authorised or pending number is
// not for disabling; a disabled range covers numbers that had no row.
TEST_F(LivroTest, GapsAndDisabling)
{
    using S = livro::Situacao;
    const S destino[] = {S::Rejeitado, S::Rejeitado, S::Autorizado, S::Rejeitado, S::Contingencia, S::Rejeitado, S::Rejeitado};
    for (S s : destino)
        livro::registra(*db, livro::reserva(*db, 65, 2, 1, 0).id, s, "999", "motivo");  // numbers 11 to 17
    const auto l = livro::lacunas(*db, 65, 1, 2);
    ASSERT_EQ(l.size(), 3);
    EXPECT_EQ(std::make_pair(l[0].inicial, l[0].final), std::make_pair(11, 12));
    EXPECT_EQ(std::make_pair(l[1].inicial, l[1].final), std::make_pair(14, 14));
    EXPECT_EQ(std::make_pair(l[2].inicial, l[2].final), std::make_pair(16, 17));
    EXPECT_FALSE(livro::temDocumentoNaFaixa(*db, 65, 1, 2, 11, 12));
    EXPECT_TRUE(livro::temDocumentoNaFaixa(*db, 65, 1, 2, 11, 13));  // 13 authorised
    EXPECT_TRUE(livro::temDocumentoNaFaixa(*db, 65, 1, 2, 15, 15));  // 15 offline, waiting
    EXPECT_FALSE(livro::temDocumentoNaFaixa(*db, 55, 1, 2, 11, 17)); // another model

    livro::marcaInutilizados(*db, 65, 1, 2, 16, 1200);
    EXPECT_EQ(situacao(16), "inutilizado");
    EXPECT_EQ(situacao(1200), "inutilizado");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_envio_fiscal WHERE situacao = 'inutilizado'").toInt(), 1200 - 16 + 1);
    EXPECT_EQ(livro::lacunas(*db, 65, 1, 2).size(), 2);
    EXPECT_THROW(livro::marcaInutilizados(*db, 65, 1, 2, 1, 10001), BalcoraError);
    EXPECT_THROW(livro::marcaInutilizados(*db, 65, 1, 2, 5, 4), BalcoraError);
}

}  // namespace

// A number goes back only while it is the last one taken and has no document at the authority.
TEST_F(LivroTest, NumberGoesBackOnlyWhileItIsTheLastOne)
{
    const auto contador = [&] { return db->scalar("SELECT numero_homologacao FROM tab_config_nfce").toInt(); };
    const livro::Reserva a = livro::reserva(*db, 65, 2, 1, 0);
    const livro::Reserva b = livro::reserva(*db, 65, 2, 1, 0);
    EXPECT_FALSE(livro::devolve(*db, 65, 2, a));  // another till took a later number
    EXPECT_EQ(contador(), b.numero);
    EXPECT_TRUE(db->hasRow("SELECT 1 FROM tab_envio_fiscal WHERE id = :id", {{":id", a.id}}));
    livro::registra(*db, b.id, livro::Situacao::Autorizado);
    EXPECT_FALSE(livro::devolve(*db, 65, 2, b));  // authorised: the number is used
    const livro::Reserva c = livro::reserva(*db, 65, 2, 1, 0);
    livro::registra(*db, c.id, livro::Situacao::Rejeitado, "778", "recusada");
    EXPECT_TRUE(livro::devolve(*db, 65, 2, c));
    EXPECT_EQ(contador(), b.numero);
    EXPECT_FALSE(db->hasRow("SELECT 1 FROM tab_envio_fiscal WHERE id = :id", {{":id", c.id}}));
    EXPECT_EQ(livro::reserva(*db, 65, 2, 1, 0).numero, c.numero);
}
