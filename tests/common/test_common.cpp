/*
 * Checks the common helpers: INI files, password hashes and sealed values, text and time
 * functions, and the fixed-point types for money and quantities. Most numeric tests walk a table
 * of inputs in which nullptr stands for a refused text. Tests that touch files create a TempHome
 * first, since settings and the key are kept there. Money counts ten-thousandths and Quantidade
 * thousandths in 64-bit integers, so the tests pin down where rounding happens and that overflow
 * throws.
 */
#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/Money.h"
#include "common/Secrets.h"
#include "common/Texts.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

// Nothing missing is an error: the reader gets an empty text or the default it passed.
TEST(IniFile, MissingFileSectionOrKeyReadsAsEmpty)
{
    TempHome home;
    IniFile ini(home.file("nada.ini"));
    EXPECT_EQ(ini.readString("Login", "Usuario"), "");
    EXPECT_EQ(ini.readString("Login", "Usuario", "X"), "X");
    // Until this write there is no file. The checks after it cover a missing section and then a
    // missing key in a file that exists.
    ini.writeString("Login", "Usuario", "MARIA");
    EXPECT_EQ(ini.readString("Outra", "Usuario"), "");
    EXPECT_EQ(ini.readString("Login", "Senha"), "");
}

TEST(IniFile, WritesKeepOtherLinesAndMatchWithoutCase)
{
    TempHome home;
    QFile f(home.file("VersaoLocal.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The sample has a UTF-8 byte order mark, a comment before the first section and CRLF line
    // ends, none of which may disturb the reading or be lost as content.
    f.write("\xEF\xBB\xBF; comentário\r\n[VersaoLocal]\r\nNumero=1.2.3\r\n\r\n[Outra]\r\nchave=valor\r\n");
    f.close();

    IniFile ini(home.file("VersaoLocal.ini"));
    EXPECT_EQ(ini.readString("versaolocal", "NUMERO"), "1.2.3");
    // A section that does not exist is added after the others, as the order returned by sections()
    // shows further down.
    ini.writeString("Verificação", "Verificado", "SIM");
    ini.writeString("VersaoLocal", "Numero", "2.0");
    ini.writeString("Outra", "nova", "x");

    // A second object reads the file anew, so the checks see what reached the disk and not what
    // the first one holds.
    IniFile again(home.file("VersaoLocal.ini"));
    EXPECT_EQ(again.readString("Verificação", "Verificado"), "SIM");
    EXPECT_EQ(again.readString("VersaoLocal", "Numero"), "2.0");
    EXPECT_EQ(again.readString("Outra", "chave"), "valor");
    EXPECT_EQ(again.readString("Outra", "nova"), "x");
    EXPECT_EQ(again.sections(), (QStringList{"VersaoLocal", "Outra", "Verificação"}));
    QFile back(home.file("VersaoLocal.ini"));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_TRUE(back.readAll().contains("; comentário"));
}

TEST(IniFile, PrivateFileIsOwnerOnly)
{
    TempHome home;
    IniFile ini(home.file("balcora.conf"), IniFile::Privacy::OwnerOnly);
    ini.writeString("database", "password", "segredo");
    // The permissions are read from the file itself after the write. The owner must keep reading
    // it, while group and others must not.
    const auto perms = QFileInfo(home.file("balcora.conf")).permissions();
    EXPECT_TRUE(perms & QFileDevice::ReadOwner);
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
}

// Case is ignored, so "Caixa1" and "CAIXA1" open the same account. Two hashes of one password
// differ because of the salt, so they must be compared through verifyPassword and not by equality.
TEST(Secrets, PasswordHashIgnoresCaseAndIsNotTheText)
{
    const QString h = Secrets::hashPassword("Caixa1");
    EXPECT_TRUE(Secrets::isPasswordHash(h));
    EXPECT_FALSE(h.contains("CAIXA1", Qt::CaseInsensitive));
    EXPECT_TRUE(Secrets::verifyPassword(h, "caixa1"));
    EXPECT_TRUE(Secrets::verifyPassword(h, "CAIXA1"));
    EXPECT_FALSE(Secrets::verifyPassword(h, "caixa2"));
    EXPECT_FALSE(Secrets::verifyPassword("CAIXA1", "CAIXA1"));  // clear text never matches
    EXPECT_NE(Secrets::hashPassword("Caixa1"), h);               // salted
}

TEST(Secrets, SealedValuesOpenWithTheInstallationKeyOnly)
{
    TempHome home;
    const QString sealed = Secrets::seal("senha do e-mail");
    EXPECT_TRUE(sealed.startsWith("enc:"));
    EXPECT_FALSE(sealed.contains("senha"));
    EXPECT_EQ(Secrets::open(sealed), "senha do e-mail");
    // A text without the "enc:" mark comes back unchanged, so a value typed by hand into the
    // settings still works.
    EXPECT_EQ(Secrets::open("digitada"), "digitada");
    // The key file exists by now because sealing creates it on first use.
    EXPECT_TRUE(QFileInfo::exists(home.file("balcora.key")));
    EXPECT_FALSE(QFileInfo(home.file("balcora.key")).permissions() & QFileDevice::ReadOther);

    TempHome other;  // another installation: another key
    // With the wrong key, opening throws instead of returning garbled text.
    EXPECT_THROW(Secrets::open(sealed), BalcoraError);
}

TEST(Texts, RetiraCaracteres)
{
    // The second argument is a set of characters to drop, not a substring to look for.
    EXPECT_EQ(RetiraCaracteres("12.345.678/0001-90", "./-"), "12345678000190");
    EXPECT_EQ(RetiraCaracteres("", "./-"), "");
    EXPECT_EQ(RetiraCaracteres("abc", ""), "abc");
}

TEST(Texts, DifHoraAcrossMidnight)
{
    struct Case {
        const char* inicio;
        const char* fim;
        const char* esperado;
    };
    // Rows whose end is earlier than the start cross midnight. Equal times give zero, not a whole
    // day.
    const Case cases[] = {
        {"10:00:00", "10:29:59", "00:29:59"},
        {"10:00:00", "10:00:00", "00:00:00"},
        {"23:50:00", "00:10:00", "00:19:59"},  // (23:59:59 - 23:50:00) + 00:10:00
        {"23:59:59", "00:00:00", "00:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DifHora(c.inicio, c.fim), c.esperado) << c.inicio << " -> " << c.fim;
}

TEST(Money, HostileTextsAndTheLimitOfDigits)
{
    // A nullptr in db means that parse must return no value. Fourteen integer digits fit because
    // 10^14 reais are 10^18 units; fifteen nines would need almost 10^19, above the 64-bit limit
    // of about 9.22 x 10^18.
    const struct {
        const char* typed;
        const char* db;  // nullptr: refused
    } casos[] = {
        // (the ordinary forms are in the register's tests)
        {"0,00005", "0.0001"},  // the fifth place rounds half away from zero
        {"-0,00005", "-0.0001"},
        {"99999999999999", "99999999999999.0000"},  // 14 integer digits parse; columns refuse them later
        {"999999999999999", nullptr},
        {"", nullptr},
        {"abc", nullptr},
        {"1e9", nullptr},
        {"NaN", nullptr},
        {"50%", nullptr},
        {"5_0", nullptr},
        {"1,2,3", nullptr},
        {"'; DROP TABLE x; --", nullptr},
        {"\xef\xbc\x91\xef\xbc\x92", nullptr},  // full-width digits
    };
    for (const auto& c : casos) {
        const auto v = Money::parse(QString::fromUtf8(c.typed));
        // Stops the test on a mismatch. The text is compared only when there is a value.
        ASSERT_EQ(v.has_value(), c.db != nullptr) << c.typed;
        if (v) {
            EXPECT_EQ(v->toDb(), c.db) << c.typed;
        }
    }
    // The string is built in pieces because a plain literal would end at the zero character and be
    // read as a valid 1.
    EXPECT_FALSE(Money::parse(QString("1") + QChar(0) + "2"));
}

TEST(Money, OneRoundingRuleByMode)
{
    const struct {
        // longe is the result with ties away from zero, par with ties to the even neighbour: 5/2
        // gives 3 and 2, while 7/2 gives 4 in both. The row with divisor -2 checks that the sign
        // may come from either side.
        __int128 n, d;
        int64_t longe, par;
    } casos[] = {
        {5, 2, 3, 2},   {7, 2, 4, 4},   {-5, 2, -3, -2}, {-7, 2, -4, -4}, {1, 3, 0, 0},
        {2, 3, 1, 1},   {-2, 3, -1, -1}, {5, -2, -3, -2}, {0, 7, 0, 0},    {10, 5, 2, 2},
    };
    for (const auto& c : casos) {
        // The casts are there because streams cannot print __int128.
        EXPECT_EQ(divideArredondado(c.n, c.d, Arredondamento::MeioParaLonge), c.longe) << static_cast<long>(c.n) << "/" << static_cast<long>(c.d);
        EXPECT_EQ(divideArredondado(c.n, c.d, Arredondamento::MeioParaPar), c.par) << static_cast<long>(c.n) << "/" << static_cast<long>(c.d);
    }
    EXPECT_THROW(divideArredondado(1, 0), BalcoraError);
    // The dividend fits in 128 bits, but the quotient, twice INT64_MAX, does not fit in the 64-bit
    // result.
    EXPECT_THROW(divideArredondado(static_cast<__int128>(INT64_MAX) * 4, 2), ValorForaDoLimite);

    // Dereferences without checking, so use it only with texts that parse.
    const auto m = [](const char* t) { return *Money::parse(t); };
    // Cents: ties away from zero, negatives symmetric.
    EXPECT_EQ(m("0,005").roundedCents().toDb(2), "0.01");
    EXPECT_EQ(m("-0,005").roundedCents().toDb(2), "-0.01");
    // Rounded in one step. Going through three places first would give 0,005 and then a wrong
    // 0.01.
    EXPECT_EQ(m("0,0049").roundedCents().toDb(2), "0.00");
    // Both are ties: 2,345 stays at the even 4, and 2,355 goes up to the even 6.
    EXPECT_EQ(m("2,345").arredondado(2, Arredondamento::MeioParaPar).toDb(2), "2.34");
    EXPECT_EQ(m("2,355").arredondado(2, Arredondamento::MeioParaPar).toDb(2), "2.36");
    EXPECT_EQ(m("10,005").toDb(2), "10.01");
    // A percentage of a total is rounded to the cent: 10 % of 38,13 is 3,81 (3,813), so 34,32 is owed.
    EXPECT_EQ(m("38,13").percentual(m("10")).toDb(2), "3.81");
    EXPECT_EQ((m("38,13") - m("38,13").percentual(m("10"))).toDb(2), "34.32");
    // 2 % of 15,25 is 0,305: a tie, 0,31.
    EXPECT_EQ(m("15,25").percentual(m("2")).toDb(2), "0.31");
    // Price × quantity to the cent.
    EXPECT_EQ(m("12,99").vezes(*Quantidade::parse("1,235")).toDb(2), "16.04");  // 16,04265
    EXPECT_EQ(m("0,01").vezes(*Quantidade::parse("0,5")).toDb(2), "0.01");       // 0,005
    EXPECT_EQ(m("-3,33").vezes(Quantidade::unidades(3)).toDb(2), "-9.99");
}

TEST(Money, OverflowIsRefusedInsteadOfWrapping)
{
    // Five units below the limit. One real is 10000 units, so adding it overshoots, as does the
    // mirrored subtraction. INT64_MIN is refused separately because it has no positive
    // counterpart.
    const Money grande = Money::fromUnits(INT64_MAX - 5);
    EXPECT_THROW(grande + Money::fromReais(1), ValorForaDoLimite);
    EXPECT_THROW(-grande - Money::fromReais(1), ValorForaDoLimite);
    EXPECT_THROW(-Money::fromUnits(INT64_MIN), ValorForaDoLimite);
    EXPECT_THROW(Money::fromReais(INT64_MAX / 1000), ValorForaDoLimite);
    // 1.000.000 × 1.844.674.407,371 used to wrap to 44,84.
    EXPECT_THROW(Money::parse("1844674407,371")->vezes(Quantidade::unidades(1000000)), ValorForaDoLimite);
    // The result would be 10^18 reais, that is 10^22 units.
    EXPECT_THROW(Money::parse("1000000")->percentual(*Money::parse("99999999999999")), ValorForaDoLimite);
    // What fits its column: twelve integer digits at two places.
    EXPECT_TRUE(Money::parse("999999999999,99")->cabe(Money::DigitosDinheiro));
    EXPECT_FALSE(Money::parse("999999999999,995")->cabe(Money::DigitosDinheiro));  // rounds to 10^12
    EXPECT_FALSE(Money::parse("-1000000000000")->cabe(Money::DigitosDinheiro));
    // Rounding at the 64-bit edge is refused, not wrapped; it simply does not fit.
    EXPECT_THROW(Money::fromUnits(INT64_MAX).arredondado(0), ValorForaDoLimite);
    // INT64_MAX units end in 5807, so rounding to whole reais goes up, past the 64-bit limit.
    // Where arredondado throws, cabe answers false, so callers can ask without catching anything.
    EXPECT_FALSE(Money::fromUnits(INT64_MAX).cabe(Money::DigitosDinheiro, 0));
}

TEST(Quantidade, TypedQuantitiesThreePlaces)
{
    // With a comma present the point separates thousands, so "1.234,5" is 1234.500; without one it
    // is the decimal mark, so "1.5" is 1.500. The fourth place rounds half away from zero: 0,0004
    // gives 0.000 and 0,0005 gives 0.001.
    const struct {
        const char* typed;
        const char* db;
    } casos[] = {
        {"2", "2.000"},       {"0,5", "0.500"},      {"0.500", "0.500"}, {"1.5", "1.500"},   {"1,235", "1.235"},
        {"1.234,5", "1234.500"}, {"0,0004", "0.000"}, {"0,0005", "0.001"}, {"-1", "-1.000"}, {"abc", nullptr},
        {"1e3", nullptr},     {"", nullptr},         {"%", nullptr},
    };
    for (const auto& c : casos) {
        const auto q = Quantidade::parse(QString::fromUtf8(c.typed));
        ASSERT_EQ(q.has_value(), c.db != nullptr) << c.typed;
        if (q) {
            EXPECT_EQ(q->toDb(), c.db) << c.typed;
        }
    }
    // Eleven integer digits fit the column and twelve do not, although both texts parse.
    EXPECT_TRUE(Quantidade::parse("99999999999,999")->cabe());
    EXPECT_FALSE(Quantidade::parse("123456789012")->cabe());
    // A sale and its cancellation cancel out exactly.
    Quantidade estoque = *Quantidade::parse("50,5");
    // Whole thousandths are subtracted, 50500 - 1235 = 49265, so adding them back restores 50.500
    // without drift.
    estoque -= *Quantidade::parse("1,235");
    EXPECT_EQ(estoque.toDb(), "49.265");
    estoque += *Quantidade::parse("1,235");
    EXPECT_EQ(estoque.toDb(), "50.500");
    EXPECT_THROW(Quantidade::fromMilesimos(INT64_MAX) + Quantidade::fromMilesimos(1), ValorForaDoLimite);
}
