/*
 * Reads and stores the permission flags of users, the users themselves and the list of posts.
 * Everything about permissions is driven by the list in flags(): Carrega reads those columns and
 * Grava writes them, so the two cover the same set. Gravar validates in steps, each with its own
 * message and result, and touches the database for writing only when all of them pass. The
 * percentages go through normalizaPercentual first, so that they can be compared and stored as
 * exact text.
 */
#include "session/Usuarios.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Secrets.h"
#include "db/Database.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace Permissoes {

// The first string of each row is a column of tab_usuario and becomes part of the SQL in Grava, so
// a new row needs that column to exist. The last string must be one of those in grupos().
const QList<Flag>& flags()
{
    static const QList<Flag> f = {
        {"cad_caixa", "Cadastro Caixa", "Cadastros"},
        {"cad_comissao", "Cadastro Comissão", "Cadastros"},
        {"cad_clientes", "Cadastro Clientes", "Cadastros"},
        {"cad_semitente", "Cadastro Emitente", "Cadastros"},
        {"cad_transportadora", "Cadastro Transportadora", "Cadastros"},
        {"cad_fornecedor", "Cadastro Fornecedor", "Cadastros"},
        {"cad_usuario", "Cadastro de Usuário", "Cadastros"},
        {"cad_produtos", "Cadastro Produtos", "Cadastros"},
        {"cad_entrada_estoque", "Entrada Estoque", "Cadastros"},
        {"cad_configuracoes", "Configuracões", "Cadastros"},
        {"cad_ferramentas", "Ferramentas", "Cadastros"},
        {"relatorios", "Relatórios", "Cadastros"},
        {"cad_contas_pagar", "Contas a Pagar", "Financeiro"},
        {"cad_contas_receber", "Contas Receber", "Financeiro"},
        {"sangria", "Sangria", "Financeiro"},
        {"apagar_venda", "Apagar Venda", "Venda"},
        {"cancelar_venda", "Cancela venda", "Venda"},
        {"cad_altera_preco_qtd", "Altera Preço e Qtd", "Venda"},
        {"deleta_item", "Apaga Item venda", "Venda"},
        {"cad_imprimir_NFCe", "Imprimir NFCe", "Documentos Fiscais"},
        {"cad_imprimir_NFe", "Imprimir NFe", "Documentos Fiscais"},
        {"cad_inutilizar_NFCe", "Inutilizar NFCe", "Documentos Fiscais"},
        {"cad_inutilizar_NFe", "Inutilizar NFe", "Documentos Fiscais"},
        {"cad_corrigir_NFe", "Corrigir NFe", "Documentos Fiscais"},
        {"cad_cancela_NFCe", "Cancela NFCe", "Documentos Fiscais"},
        {"cad_cancela_NFe", "Cancelar NFe", "Documentos Fiscais"},
        {"cancela_cfe", "Cancela CFe", "Documentos Fiscais"},
    };
    return f;
}

QStringList grupos()
{
    return {"Cadastros", "Financeiro", "Venda", "Documentos Fiscais"};
}

// The result has a key for each flag, even when the user does not exist; then all are false.
QHash<QString, bool> Carrega(Database& db, int idUsuario)
{
    QHash<QString, bool> out;
    QSqlQuery q = db.exec("select * from tab_usuario where id_usuario = :pIdUsuario", {{":pIdUsuario", idUsuario}});
    const bool found = q.next();
    for (const Flag& f : flags())
        out.insert(f.coluna, found && q.value(f.coluna).toInt() != 0);
    return out;
}

bool Grava(Database& db, Dialogs& dialogs, int idUsuario, const QHash<QString, bool>& novas)
{
    // The hashes are equal only with the same keys and values. If `novas` lacks "sangria", it
    // differs from the loaded set and the update below stores 0 for that flag.
    if (Carrega(db, idUsuario) == novas) {
        dialogs.info("Nenhuma permissão alterada para ser gravada");
        return false;
    }
    QStringList sets;
    QVariantMap params{{":pIdUsuario", idUsuario}};
    for (const Flag& f : flags()) {
        // Each flag gives a pair such as "sangria = :p_sangria", with its value bound under the
        // same name.
        sets << QString("%1 = :p_%1").arg(f.coluna);
        params.insert(QString(":p_%1").arg(f.coluna), novas.value(f.coluna, false) ? 1 : 0);
    }
    db.exec(QString("UPDATE tab_usuario SET %1 WHERE id_usuario = :pIdUsuario").arg(sets.join(", ")), params);
    dialogs.info("Permissões alteradas com sucesso");
    return true;
}

}  // namespace Permissoes

namespace Usuarios {

// Turns typed text into a plain decimal with a point, using `casas` 2 or 0 in this code. With 2,
// "2,5" becomes "2.50" and "007" becomes "7.00"; with 0, "10,00" becomes "10" and "10,5" is
// refused. Blank text is valid and gives an empty string. On refusal `*out` is left untouched.
bool normalizaPercentual(const QString& typed, int casas, QString* out)
{
    QString t = typed.trimmed();
    if (t.isEmpty()) {
        *out = QString();
        return true;
    }
    // One to six digits, then optionally a comma or point with one or two decimals. Signs, "2,"
    // and ",5" do not match.
    static const QRegularExpression re(R"(^(\d{1,6})(?:[.,](\d{1,2}))?$)");
    const auto m = re.match(t);
    if (!m.hasMatch())
        return false;
    QString frac = m.captured(2);
    if (casas == 0) {
        if (!frac.isEmpty() && frac.toInt() != 0)
            return false;
        *out = QString::number(m.captured(1).toLongLong());
        return true;
    }
    frac = frac.leftJustified(casas, '0');
    *out = QString::number(m.captured(1).toLongLong()) + "." + frac;
    return true;
}

QString percentualArmazenado(Database& db, int idUsuario)
{
    const QVariant v = db.scalar("SELECT percents_comissao FROM tab_usuario WHERE id_usuario = :p", {{":p", idUsuario}});
    // NULL reads as "0.00", the same form normalizaPercentual gives to zero with two places.
    return v.isNull() ? QStringLiteral("0.00") : v.toString();
}

// `d` is also an output: a blank commission becomes "0", a new user receives its id, and the
// password is emptied after a successful save.
Resultado Gravar(Database& db, Dialogs& dialogs, Dados& d, const QString& percentualAnterior)
{
    QString comissao, desconto, anterior;
    if (d.percentualComissao.trimmed().isEmpty())
        d.percentualComissao = "0";
    // A blank discount passes and is stored as NULL further down, unlike a blank commission, which
    // was set to "0" above.
    if (!normalizaPercentual(d.percentualComissao, 2, &comissao) ||
        !normalizaPercentual(d.percentualDesconto, 0, &desconto)) {
        dialogs.info("Informe os percentuais com números, por exemplo 2,5");
        return Resultado::ValorInvalido;
    }
    // The old percentage gets the same form as the new one, because they are compared as text:
    // "2.5" and "2,50" both become "2.50" and count as unchanged. An unreadable old value is taken
    // as zero.
    if (!normalizaPercentual(percentualAnterior.isEmpty() ? "0" : percentualAnterior, 2, &anterior))
        anterior = "0.00";

    // Commission still owed: the percentage cannot change.
    if (d.id != 0 && comissao != anterior) {
        QSqlQuery q = db.exec("select * from tab_comissoes_pagas where id_comissao_paga = :pComissaoPaga or "
                              "id_comissao_paga = 0",
                              {{":pComissaoPaga", d.id}});
        QString restante;
        while (q.next())
            restante = q.value("comissao_restante").toString();
        if (!restante.isEmpty() && restante.toDouble() > 0) {
            dialogs.info("Você não pode mudar a porcentagem da comissão porque existe valores a ser quitados");
            // Puts the old percentage back into the caller's data, so it no longer holds the
            // refused one.
            d.percentualComissao = percentualAnterior;
            return Resultado::ComissaoPendente;
        }
    }

    // A new user needs a password; for an existing one a blank password means that the stored one
    // is kept.
    const bool temSenha = !d.senha.isEmpty() || d.id != 0;
    if (d.nome.trimmed().isEmpty() || d.login.trimmed().isEmpty() || !temSenha) {
        dialogs.info("Todos os campos são obrigatorios...");
        return Resultado::CamposObrigatorios;
    }

    // Name and login are stored trimmed and in upper case. Blank post, e-mail and discount become
    // NULL.
    QVariantMap p{{":pNome", d.nome.trimmed().toUpper()},
                  {":pLogin", d.login.trimmed().toUpper()},
                  {":pCargo", d.cargo.trimmed().isEmpty() ? QVariant() : QVariant(d.cargo.trimmed())},
                  {":pEmail", d.email.trimmed().isEmpty() ? QVariant() : QVariant(d.email.trimmed())},
                  {":pComissao", comissao},
                  {":pDesconto", desconto.isEmpty() ? QVariant() : QVariant(desconto)},
                  {":pInativo", d.inativo ? 1 : 0}};
    try {
        // The user and the percentage in tab_comissao are written in one transaction, committed
        // after both statements have succeeded.
        Transaction tx(db);
        if (d.id == 0) {
            p.insert(":pSenha", Secrets::hashPassword(d.senha));
            db.exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, senha_usuario, cargo_usuario, "
                    "email_usuario, percents_comissao, percentual_desconto, usuario_inativo, nivel_acesso) "
                    "VALUES (:pNome, :pLogin, :pSenha, :pCargo, :pEmail, :pComissao, :pDesconto, :pInativo, '3')",
                    p);
            // Read right after the insert, since the update of tab_comissao below needs the new
            // user's id.
            d.id = db.scalar("SELECT LAST_INSERT_ID()").toInt();
        } else {
            p.insert(":pId", d.id);
            QString senha;
            if (!d.senha.isEmpty()) {
                p.insert(":pSenha", Secrets::hashPassword(d.senha));
                // The column enters the SQL only together with its bound value, so a blank
                // password leaves the stored hash alone.
                senha = ", senha_usuario = :pSenha";
            }
            db.exec("UPDATE tab_usuario SET nome_usuario = :pNome, login_usuario = :pLogin, cargo_usuario = :pCargo, "
                    "email_usuario = :pEmail, percents_comissao = :pComissao, percentual_desconto = :pDesconto, "
                    "usuario_inativo = :pInativo" +
                        senha + " WHERE id_usuario = :pId",
                    p);
        }
        db.exec("UPDATE tab_comissao set percents_comissao = :pPercentsComissao\nWHERE cod_vendedor = :pCodVendedor",
                {{":pPercentsComissao", comissao}, {":pCodVendedor", d.id}});
        tx.commit();
    } catch (const DbError& e) {
        // 1062 is MySQL's duplicate-key error, reported here as a login already taken. Other
        // database errors go on to the caller.
        if (e.nativeCode() == 1062) {
            dialogs.info("Este Login já esta cadastrado no sistema");
            return Resultado::LoginDuplicado;
        }
        throw;
    }
    // Reached only after the commit; an attempt that failed keeps the typed password in `d`.
    d.senha.clear();
    return Resultado::Gravado;
}

}  // namespace Usuarios

namespace Cargos {

QStringList Lista(Database& db)
{
    QStringList out;
    QSqlQuery q = db.exec("select * from tab_cargos order by nome_cargo");
    while (q.next())
        out << q.value("nome_cargo").toString();
    return out;
}

void Grava(Database& db, int idCargo, const QString& nome)
{
    // Trimmed before the cut, so leading spaces do not use up the 25 characters.
    const QString n = nome.trimmed().toUpper().left(25);
    if (idCargo == 0)
        db.exec("INSERT INTO tab_cargos (nome_cargo) VALUES (:pNome)", {{":pNome", n}});
    else
        db.exec("UPDATE tab_cargos SET nome_cargo = :pNome WHERE id_cargo = :pId", {{":pNome", n}, {":pId", idCargo}});
}

// Changes tab_cargos only. Gravar stores a user's post as text in cargo_usuario, not as an id from
// this table.
void Exclui(Database& db, int idCargo)
{
    db.exec("DELETE FROM tab_cargos WHERE id_cargo = :pId", {{":pId", idCargo}});
}

}  // namespace Cargos
