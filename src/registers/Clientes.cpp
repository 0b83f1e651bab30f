/*
 * Holds the customer register's operations, the city lookups and the searches of the shared pick
 * dialog. Saving, deleting and searching customers are handed to the Enderecos functions with the
 * description of the customer table, so their rules live there. City names are resolved to codes
 * through tab_cidades, always within one state. The Pesquisa part builds its SQL from a fixed
 * table of definitions and passes what was typed as bound values.
 */
#include "registers/Clientes.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Like.h"
#include "db/Database.h"
#include "registers/Documentos.h"
#include "registers/Enderecos.h"

namespace Clientes {

QString CodigoCidade(Database& db, const QString& nome, const QString& siglaUf)
{
    QString limpo = nome.trimmed();
    // Removes accent marks typed as separate characters: "Sa~o Paulo" becomes "Sao Paulo". A
    // letter that already carries its accent, such as "ã", is left as it is.
    for (const QChar c : QStringLiteral("^~\u00B4`"))
        limpo.remove(c);
    return db.scalar("SELECT codigo_cidade FROM tab_cidades WHERE nome_cidade = :pNome AND sigla_estado = :pSigla "
                     "LIMIT 1",
                     {{":pNome", limpo}, {":pSigla", siglaUf}})
        .toString();
}

// The fields are copied one by one, so a field added to Dados must be copied here too or it never
// reaches the save. The key that Enderecos::Gravar returns is also written to `d`, which is why
// `d` is not const.
int Gravar(Database& db, Dialogs& dialogs, Dados& d)
{
    Enderecos::Dados e;
    e.codigo = d.codigo;
    e.pessoa = d.pessoa;
    e.nome = d.nome;
    e.documento = d.documento;
    e.ieRg = d.ieRg;
    e.endereco = d.endereco;
    e.numero = d.numero;
    e.bairro = d.bairro;
    e.complemento = d.complemento;
    e.cep = d.cep;
    e.codigoUf = d.codigoUf;
    e.siglaUf = d.siglaUf;
    e.nomeCidade = d.nomeCidade;
    e.email = d.email;
    e.telefone = d.telefone;
    e.obs = d.obs;
    d.codigo = Enderecos::Gravar(db, dialogs, Enderecos::clientes(), e);
    return d.codigo;
}

bool Exclui(Database& db, Dialogs& dialogs, int codigo)
{
    return Enderecos::Exclui(db, dialogs, Enderecos::clientes(), codigo);
}

QSqlQuery Pesquisa(Database& db, const QString& texto)
{
    return Enderecos::Pesquisa(db, Enderecos::clientes(), texto);
}

// `codigo` must point to a string. It is cleared first, so a code from an earlier call cannot
// survive an empty name or a failed lookup.
bool ResolveCidade(Database& db, Dialogs& dialogs, const QString& nome, const QString& siglaUf, QString* codigo)
{
    codigo->clear();
    if (nome.trimmed().isEmpty())
        return true;
    *codigo = CodigoCidade(db, nome, siglaUf);
    if (!codigo->isEmpty())
        return true;
    dialogs.info("A cidade " + nome.trimmed() + " não foi encontrada no banco de dados, por favor verifique digitação");
    return false;
}

// A name may match in many states, so the state must be equal while the name needs to match as a
// prefix only.
QSqlQuery BuscaCidade(Database& db, const QString& texto, const QString& siglaUf)
{
    return db.exec("select * from tab_cidades where nome_cidade like :pNomeCidade and sigla_estado = :pSigla",
                   {{":pNomeCidade", Like::comeca(texto)}, {":pSigla", siglaUf}});
}

QSqlQuery Estados(Database& db)
{
    // The table has a row for each city, so distinct reduces it to one row for each pair of state
    // code and abbreviation.
    return db.exec("select distinct codigo_estado, sigla_estado from tab_cidades order by sigla_estado");
}

}  // namespace Clientes

namespace Pesquisa {

const Definicao& definicao(Modo modo)
{
    // The entries follow the order of Modo, whose value is the index; a new mode needs its entry
    // at the same position. The array is static, so the returned reference stays valid.
    static const Definicao d[] = {
        {"tab_clientes",
         "codigo_cli, nome_cli, cnpj_cpf_cli, ie_rg_cli, endereco_cli, numero_cli, bairro_cli, complemento_cli, "
         "cep_cli, nome_cidade_cli, nome_uf_cli, pessoa_cli",
         "nome_cli"},
        {"tab_fornecedor",
         "codigo_fornec, nome_fantazia_fornec, cnpj_fornec, ie_fornec, Endereco_fornec, numero_fornec, bairro_fornec, "
         "complemento_fornec, cep_fornec, nome_cidade_fornec, nome_uf_fornec, email_fornec",
         "nome_fantazia_fornec"},
        {"tab_transportadora", "codigo, nome, cnpj_cpf, ie_rg, Endereco, numero, bairro, complemento, cep, nome_cidade, nome_uf",
         "nome"},
    };
    return d[static_cast<int>(modo)];
}

QSqlQuery Executa(Database& db, Modo modo, const QString& texto)
{
    const Definicao& d = definicao(modo);
    // Names cannot be bound as parameters, so table and columns are placed in the text, which is
    // acceptable because they come from the constants above.
    QString sql = QString("select %1 from %2 where %3 like :pPesq").arg(d.colunas, d.tabela, d.coluna);
    QVariantMap p{{":pPesq", Like::contem(texto)}};
    if (modo == Modo::Clientes) {
        // The telephone is compared with the text as typed, not with the pattern: part of a name
        // finds the customer, but part of a number does not.
        sql += " or tel_cli = :pTel";
        p.insert(":pTel", texto);
    }
    return db.exec(sql, p);
}

}  // namespace Pesquisa
