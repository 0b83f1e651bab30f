/*
 * Checks a login against tab_usuario, fills the shared AppContext and creates the first user of an
 * empty table. Acessar runs from the password check through the inactive check to the context, and
 * RegistraComissao then works from the values just put there. The other parts of the program learn
 * who is logged in from that context. PrimeiroUsuario stores the password as a hash made by
 * Secrets, which is what Acessar verifies.
 */
#include "shell/Login.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/IniFiles.h"
#include "common/Secrets.h"
#include "db/Database.h"
#include "session/AppContext.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

namespace {

QVariant nullableDecimal(const QVariant& v)
{
    // NULL stays NULL in the database instead of becoming an empty text. Other values are bound as
    // text, so this code never turns a decimal into a floating-point number.
    return v.isNull() ? QVariant() : QVariant(v.toString());
}

}  // namespace

Login::Login(Database& db, AppContext& ctx, Dialogs& dialogs) : db_(db), ctx_(ctx), dialogs_(dialogs) {}

QString Login::usuarioLembrado() const
{
    return IniFiles::acessoSistema().readString("Login", "Usuario");
}

bool Login::semUsuarios()
{
    return db_.scalar("SELECT COUNT(*) FROM tab_usuario").toInt() == 0;
}

Login::Resultado Login::Acessar(const QString& usuario, const QString& senha)
{
    const QString sql = "select * from tab_usuario\nwhere login_usuario = :pLogin";
    QSqlQuery q = db_.exec(sql, {{":pLogin", usuario}});
    const bool achou = q.next();
    // The order matters: the row may be read only after next() has found one. An unknown name and
    // a wrong password end in the same message, which does not tell which of the two was wrong.
    const bool confere = achou && Secrets::verifyPassword(q.value("senha_usuario").toString(), senha);

    if (!confere) {
        ++ctx_.contador_login;
        dialogs_.info("Nome de Usuário ou Senha incorretos !!!");
        // Equality, not "at least": the name typed at failure 3 is kept, and failure 4 does not
        // replace it. The counter lives in the context, so it outlasts this object.
        if (ctx_.contador_login == 3) {
            // The row for the recovery mail: the login name typed at the third failure.
            loginRecuperacao_ = usuario;
            esqueciVisivel_ = true;
        }
        return Resultado::Recusado;
    }

    if (usuario.isEmpty() || senha.isEmpty()) {
        dialogs_.info("Campos usuário e senha não pode ser vazio");
        return Resultado::CamposVazios;
    }

    ctx_.ID_USUARIO = q.value("id_usuario").toInt();
    if (q.value("usuario_inativo").toInt() != 0) {
        dialogs_.info("Este usuário esta inativo no sistema");
        return Resultado::Inativo;
    }

    // Written only after the password and inactive checks, so a refused name is not the one
    // offered next time.
    IniFiles::acessoSistema().writeString("Login", "Usuario", usuario);

    ctx_.USUARIO = q.value("nome_usuario").toString();
    ctx_.NIVEL = q.value("nivel_acesso").toString();
    ctx_.CARGO = q.value("cargo_usuario").toString();
    // Set only for an accepted user. MenuPrincipal reads the permissions by this number and takes
    // 0 to mean that nobody logged in.
    ctx_.COD_USUARIO = q.value("id_usuario").toInt();
    const QVariant pct = q.value("percents_comissao");
    // An empty text stands for "no percentage" and RegistraComissao turns it back into NULL; a
    // stored 0 remains "0" and is a real value.
    ctx_.PERCENTS_COMISSAO = pct.isNull() ? QString() : pct.toString();

    try {
        RegistraComissao();
    } catch (const DbError& e) {
        // The login stands; the commission row is looked after at the next login.
        dialogs_.error("Não foi possível registrar a comissão do usuário: " + e.text());
    }
    return Resultado::Aceito;
}

void Login::RegistraComissao()
{
    const QVariant pct = ctx_.PERCENTS_COMISSAO.isEmpty() ? QVariant() : QVariant(ctx_.PERCENTS_COMISSAO);
    // The lookup and the write share one transaction; a DbError on the way skips the commit and is
    // reported by Acessar.
    Transaction tx(db_);
    const QVariantMap porVendedor{{":pCodVendedor", ctx_.COD_USUARIO}};
    const QString busca = "select * from tab_comissao\nwhere cod_vendedor = :pCodVendedor";
    if (!db_.hasRow(busca, porVendedor)) {
        // The statement names no columns, so the values must follow the column order of
        // tab_comissao. A column added to that table breaks this insert until it is listed here.
        db_.exec("INSERT INTO tab_comissao values (:cod_vendedor, :nome_vendedor, :valor_total_vendas, "
                 ":percents_comissao, :valor_comissao_acumulada)",
                 {{":cod_vendedor", ctx_.COD_USUARIO},
                  {":nome_vendedor", ctx_.USUARIO},
                  {":valor_total_vendas", "0"},
                  {":percents_comissao", nullableDecimal(pct)},
                  {":valor_comissao_acumulada", "0"}});
    } else {
        // Only the percentage follows the user's record; the totals already accumulated in the row
        // are left alone.
        db_.exec("UPDATE tab_comissao set percents_comissao = :pPercentsComissao\nWHERE cod_vendedor = :pCodVendedor",
                 {{":pPercentsComissao", nullableDecimal(pct)}, {":pCodVendedor", ctx_.COD_USUARIO}});
    }
    if (!db_.hasRow(busca, porVendedor) && ctx_.CARGO == QLatin1String("VENDEDOR(A)")) {
        db_.exec("INSERT INTO tab_comissao (cod_vendedor, nome_vendedor, percents_comissao) "
                 "VALUES (:pCod, :pNome, :pPct)",
                 {{":pCod", ctx_.COD_USUARIO}, {":pNome", ctx_.USUARIO}, {":pPct", nullableDecimal(pct)}});
    }
    tx.commit();
}

namespace PrimeiroUsuario {

const QStringList& permissoes()
{
    // These are column names of tab_usuario and go into the INSERT text as they stand, so each
    // must exist there and be a fixed text, never user input.
    static const QStringList flags = {
        "cad_caixa", "cad_comissao", "cad_configuracoes", "cad_entrada_estoque", "cad_clientes",
        "cad_semitente", "cad_produtos", "cad_transportadora", "cad_fornecedor", "cad_cancela_NFCe",
        "cad_cancela_NFe", "cancela_cfe", "cad_contas_pagar", "cad_contas_receber", "cad_corrigir_NFe",
        "cad_usuario", "cad_imprimir_NFCe", "cad_imprimir_NFe", "cad_inutilizar_NFe", "cad_inutilizar_NFCe",
        "cancelar_venda", "cad_altera_preco_qtd", "cad_ferramentas", "relatorios", "sangria",
        "apagar_venda", "deleta_item",
    };
    return flags;
}

bool CriarUsuario(Database& db, Dialogs& dialogs, const QString& nome, const QString& login,
                  const QString& senha, const QString& email)
{
    // A name or login of blanks counts as missing. The password is not trimmed, because blanks may
    // belong to it.
    if (nome.trimmed().isEmpty() || login.trimmed().isEmpty() || senha.isEmpty()) {
        dialogs.info("Preencha todos os campos");
        return false;
    }
    if (!email.trimmed().isEmpty() && !email.contains('@')) {
        dialogs.info("Informe um e-mail válido ou deixe o campo em branco");
        return false;
    }
    QStringList cols{"nome_usuario", "login_usuario", "senha_usuario", "email_usuario"};
    QStringList vals{":pNome", ":pLogin", ":pSenha", ":pEmail"};
    // Columns and values grow together, so the two lists keep the same length and order. What the
    // person typed goes in through parameters.
    for (const QString& f : permissoes()) {
        cols << f;
        vals << "1";
    }
    // The count and the insert belong to one transaction; in separate ones another computer could
    // add a user between them.
    Transaction tx(db);
    // The first user holds every right: created only while there is no user at all.
    if (db.scalar("SELECT COUNT(*) FROM tab_usuario FOR UPDATE").toInt() != 0) {
        dialogs.info("Já existe um usuário cadastrado; entre com ele na tela de login");
        return false;
    }
    // Name and login are stored trimmed and in upper case, the password is hashed exactly as
    // typed, and a blank e-mail becomes NULL.
    db.exec(QString("INSERT INTO tab_usuario (%1) VALUES (%2)").arg(cols.join(", "), vals.join(", ")),
            {{":pNome", nome.trimmed().toUpper()},
             {":pLogin", login.trimmed().toUpper()},
             {":pSenha", Secrets::hashPassword(senha)},
             {":pEmail", email.trimmed().isEmpty() ? QVariant() : QVariant(email.trimmed())}});
    tx.commit();
    dialogs.info("Usuário cadastrado com sucesso");
    return true;
}

}  // namespace PrimeiroUsuario
