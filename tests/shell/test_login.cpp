/*
 * Checks creating the first user and logging in, with accounts written straight to tab_usuario.
 * Acessar has several effects besides its result: it shows messages, fills AppContext, remembers
 * the name in an ini file and writes the user's row in tab_comissao, so the tests look at each of
 * these after a call. The fixture empties both tables and gives every test its own temporary home,
 * which keeps a remembered name from passing from one test to the next. A second Login or
 * AppContext shows what survives in the database or on disk and not just in memory.
 */
#include "common/IniFile.h"
#include "common/Secrets.h"
#include "session/AppContext.h"
#include "shell/Login.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

class LoginTest : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        // Commission rows refer to users through cod_vendedor, so they go first.
        db->exec("DELETE FROM tab_comissao");
        db->exec("DELETE FROM tab_usuario");
    }

    // Stores only the hash of senha and returns the id read back by login, which must therefore be
    // unique within a test. The display name gets the prefix "NOME " so that a test can tell it
    // from the login.
    int addUser(const QString& login, const QString& senha, bool inativo = false, const QString& cargo = "CAIXA",
                const QVariant& pct = "2.50")
    {
        db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, senha_usuario, cargo_usuario, nivel_acesso, "
                 "percents_comissao, usuario_inativo) VALUES (:n, :l, :s, :c, '2', :p, :i)",
                 {{":n", "NOME " + login},
                  {":l", login},
                  {":s", Secrets::hashPassword(senha)},
                  {":c", cargo},
                  {":p", pct},
                  {":i", inativo ? 1 : 0}});
        return db->scalar("SELECT id_usuario FROM tab_usuario WHERE login_usuario = :l", {{":l", login}}).toInt();
    }

    // Opens the file at each call, so it reports what is on disk and not what a Login object
    // holds.
    QString remembered() const { return IniFile(home.file("AcessoSistema.ini")).readString("Login", "Usuario"); }

    TempHome home;
    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
    AppContext ctx;
};

// One text for an unknown name, a wrong password and a blank one, so the message does not tell
// which part was wrong.
const char* kIncorretos = "Nome de Usuário ou Senha incorretos !!!";

}  // namespace

TEST_F(LoginTest, FirstUserGetsEveryRightOfItsListAndAHashedPassword)
{
    Login login(*db, ctx, dialogs);
    // Asked again of the same object after the user is created, so semUsuarios has to look at the
    // table each time.
    EXPECT_TRUE(login.semUsuarios());

    EXPECT_FALSE(PrimeiroUsuario::CriarUsuario(*db, dialogs, "Dono", "", "x", ""));
    EXPECT_EQ(dialogs.messageTexts().last(), "Preencha todos os campos");

    ASSERT_TRUE(PrimeiroUsuario::CriarUsuario(*db, dialogs, "dono", "dono", "Segredo", "dono@loja.com.br"));
    EXPECT_EQ(dialogs.messageTexts().last(), "Usuário cadastrado com sucesso");
    EXPECT_FALSE(login.semUsuarios());

    QSqlQuery q = db->exec("SELECT * FROM tab_usuario");
    ASSERT_TRUE(q.next());
    // Name and login are stored in upper case, while the e-mail keeps the form in which it was
    // typed.
    EXPECT_EQ(q.value("nome_usuario").toString(), "DONO");
    EXPECT_EQ(q.value("login_usuario").toString(), "DONO");
    EXPECT_EQ(q.value("email_usuario").toString(), "dono@loja.com.br");
    // Created with "Segredo" and checked with "segredo": the case of a password does not matter.
    EXPECT_TRUE(Secrets::verifyPassword(q.value("senha_usuario").toString(), "segredo"));
    // Each entry of permissoes() is used as a column name of tab_usuario, so the list and the
    // table must change together.
    for (const QString& flag : PrimeiroUsuario::permissoes())
        EXPECT_EQ(q.value(flag).toInt(), 1) << flag.toStdString();
    for (const char* flag : {"cad_cargo", "cad_email", "usuario_inativo"})
        EXPECT_EQ(q.value(flag).toInt(), 0) << flag;
    // Pins the length of the list: a right added or removed has to be changed here too.
    EXPECT_EQ(PrimeiroUsuario::permissoes().size(), 27);

    // Not a second time: the first user exists.
    EXPECT_FALSE(PrimeiroUsuario::CriarUsuario(*db, dialogs, "OUTRO", "OUTRO", "X", ""));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_usuario").toInt(), 1);
}

TEST_F(LoginTest, AcceptedLoginFillsTheContextRemembersTheNameAndKeepsTheCommissionRow)
{
    const int id = addUser("CAIXA1", "Abc123");
    Login login(*db, ctx, dialogs);
    // The password field turns what is typed to upper case; the comparison ignores case anyway.
    EXPECT_EQ(login.Acessar("CAIXA1", "abc123"), Login::Resultado::Aceito);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(ctx.COD_USUARIO, id);
    EXPECT_EQ(ctx.ID_USUARIO, id);
    EXPECT_EQ(ctx.USUARIO, "NOME CAIXA1");
    EXPECT_EQ(ctx.CARGO, "CAIXA");
    EXPECT_EQ(ctx.NIVEL, "2");
    EXPECT_EQ(ctx.PERCENTS_COMISSAO, "2.50");
    EXPECT_EQ(remembered(), "CAIXA1");
    // A new Login gets the name from the file, as after a restart of the program.
    EXPECT_EQ(Login(*db, ctx, dialogs).usuarioLembrado(), "CAIXA1");

    QSqlQuery c = db->exec("SELECT cod_vendedor, nome_vendedor, valor_total_vendas, percents_comissao, "
                           "valor_comissao_acumulada FROM tab_comissao");
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.value(0).toInt(), id);
    EXPECT_EQ(c.value(1).toString(), "NOME CAIXA1");
    EXPECT_EQ(c.value(2).toString(), "0.00");
    EXPECT_EQ(c.value(3).toString(), "2.50");
    EXPECT_EQ(c.value(4).toString(), "0.00");
    // Exactly one commission row per user; the second login below must find and update it instead
    // of adding another.
    EXPECT_FALSE(c.next());

    // The next login updates the percentage of the same row.
    db->exec("UPDATE tab_usuario SET percents_comissao = 4 WHERE id_usuario = :id", {{":id", id}});
    // A fresh context, so nothing but the stored row links this login to the first.
    AppContext ctx2;
    EXPECT_EQ(Login(*db, ctx2, dialogs).Acessar("CAIXA1", "ABC123"), Login::Resultado::Aceito);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_comissao").toInt(), 1);
    EXPECT_EQ(db->scalar("SELECT percents_comissao FROM tab_comissao").toString(), "4.00");
}

// A wrong password, an unknown name and a blank password each count as one failure. Recovery
// appears at the third, not before.
TEST_F(LoginTest, ThirdFailureOffersRecoveryForTheNameTypedThen)
{
    addUser("CAIXA1", "ABC");
    Login login(*db, ctx, dialogs);
    EXPECT_EQ(login.Acessar("CAIXA1", "X"), Login::Resultado::Recusado);
    EXPECT_EQ(login.Acessar("NINGUEM", "ABC"), Login::Resultado::Recusado);
    EXPECT_FALSE(login.esqueciSenhaVisivel());
    EXPECT_EQ(login.Acessar("CAIXA1", ""), Login::Resultado::Recusado);
    EXPECT_TRUE(login.esqueciSenhaVisivel());
    EXPECT_EQ(login.loginRecuperacao(), "CAIXA1");
    // The count is kept in the context, not just in the Login object.
    EXPECT_EQ(ctx.contador_login, 3);
    EXPECT_EQ(dialogs.messageTexts(), QStringList(3, kIncorretos));

    // A fourth failure keeps it, and the name of the third.
    EXPECT_EQ(login.Acessar("OUTRO", "X"), Login::Resultado::Recusado);
    EXPECT_TRUE(login.esqueciSenhaVisivel());
    EXPECT_EQ(login.loginRecuperacao(), "CAIXA1");
    EXPECT_EQ(remembered(), "");
    EXPECT_EQ(ctx.COD_USUARIO, 0);
}

TEST_F(LoginTest, CommissionRowThatCannotBeWrittenDoesNotLockTheUserOut)
{
    // tab_comissao keeps seller names unique; two users may share a display name.
    const int first = addUser("MARIA1", "A");
    db->exec("UPDATE tab_usuario SET nome_usuario = 'MARIA' WHERE id_usuario = :id", {{":id", first}});
    // The users are created with different display names and then given the same one; their logins
    // stay distinct.
    const int second = addUser("MARIA2", "B");
    db->exec("UPDATE tab_usuario SET nome_usuario = 'MARIA' WHERE id_usuario = :id", {{":id", second}});
    EXPECT_EQ(Login(*db, ctx, dialogs).Acessar("MARIA1", "A"), Login::Resultado::Aceito);

    AppContext ctx2;
    ScriptedDialogs d2;
    // The first login has already taken the name MARIA in tab_comissao, so this insert fails. The
    // error is shown, but the login still counts and the context is filled.
    EXPECT_EQ(Login(*db, ctx2, d2).Acessar("MARIA2", "B"), Login::Resultado::Aceito);
    EXPECT_EQ(ctx2.COD_USUARIO, second);
    ASSERT_EQ(d2.messages.size(), 1);
    EXPECT_EQ(d2.messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(d2.messages[0].text.startsWith("Não foi possível registrar a comissão do usuário: "));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_comissao").toInt(), 1);
}

// The password is right, so the refusal comes from the inactive flag alone. ID_USUARIO is filled
// even so, while COD_USUARIO stays 0; code that asks whether someone is logged in must look at
// COD_USUARIO.
TEST_F(LoginTest, InactiveUserIsRefusedAndNotRemembered)
{
    const int id = addUser("VELHO", "ABC", /*inativo=*/true);
    Login login(*db, ctx, dialogs);
    EXPECT_EQ(login.Acessar("VELHO", "ABC"), Login::Resultado::Inativo);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Este usuário esta inativo no sistema"});
    EXPECT_EQ(ctx.ID_USUARIO, id);
    EXPECT_EQ(ctx.COD_USUARIO, 0);
    EXPECT_EQ(remembered(), "");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_comissao").toInt(), 0);
}

TEST_F(LoginTest, UserWithAnEmptyPasswordIsAskedForBothFields)
{
    db->exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, senha_usuario) VALUES ('X', 'X', :s)",
             {{":s", Secrets::hashPassword("")}});
    Login login(*db, ctx, dialogs);
    // The blank password does match the stored hash, yet it gives no access. For a user who has a
    // password, a blank one is an ordinary refusal, as the test of three failures shows.
    EXPECT_EQ(login.Acessar("X", ""), Login::Resultado::CamposVazios);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Campos usuário e senha não pode ser vazio"});
    EXPECT_EQ(ctx.COD_USUARIO, 0);
}
