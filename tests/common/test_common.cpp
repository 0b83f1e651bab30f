#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/Secrets.h"
#include "common/Texts.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

TEST(IniFile, MissingFileSectionOrKeyReadsAsEmpty)
{
    TempHome home;
    IniFile ini(home.file("nada.ini"));
    EXPECT_EQ(ini.readString("Login", "Usuario"), "");
    EXPECT_EQ(ini.readString("Login", "Usuario", "X"), "X");
    ini.writeString("Login", "Usuario", "MARIA");
    EXPECT_EQ(ini.readString("Outra", "Usuario"), "");
    EXPECT_EQ(ini.readString("Login", "Senha"), "");
}

TEST(IniFile, WritesKeepOtherLinesAndMatchWithoutCase)
{
    TempHome home;
    QFile f(home.file("VersaoLocal.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBF; comentário\r\n[VersaoLocal]\r\nNumero=1.2.3\r\n\r\n[Outra]\r\nchave=valor\r\n");
    f.close();

    IniFile ini(home.file("VersaoLocal.ini"));
    EXPECT_EQ(ini.readString("versaolocal", "NUMERO"), "1.2.3");
    ini.writeString("Verificação", "Verificado", "SIM");
    ini.writeString("VersaoLocal", "Numero", "2.0");
    ini.writeString("Outra", "nova", "x");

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
    const auto perms = QFileInfo(home.file("balcora.conf")).permissions();
    EXPECT_TRUE(perms & QFileDevice::ReadOwner);
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
}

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
    EXPECT_EQ(Secrets::open("digitada"), "digitada");
    EXPECT_TRUE(QFileInfo::exists(home.file("balcora.key")));
    EXPECT_FALSE(QFileInfo(home.file("balcora.key")).permissions() & QFileDevice::ReadOther);

    TempHome other;  // another installation: another key
    EXPECT_THROW(Secrets::open(sealed), BalcoraError);
}

TEST(Texts, RetiraCaracteres)
{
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
    const Case cases[] = {
        {"10:00:00", "10:29:59", "00:29:59"},
        {"10:00:00", "10:00:00", "00:00:00"},
        {"23:50:00", "00:10:00", "00:19:59"},  // (23:59:59 - 23:50:00) + 00:10:00
        {"23:59:59", "00:00:00", "00:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DifHora(c.inicio, c.fim), c.esperado) << c.inicio << " -> " << c.fim;
}
