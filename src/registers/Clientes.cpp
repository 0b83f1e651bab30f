#include "registers/Clientes.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "db/Database.h"
#include "registers/Documentos.h"

namespace Clientes {

namespace {

bool cabe(Dialogs& dialogs, const QString& campo, const QString& texto, int tamanho)
{
    if (texto.size() <= tamanho)
        return true;
    dialogs.info(QString("O campo %1 aceita no máximo %2 caracteres").arg(campo).arg(tamanho));
    return false;
}

QVariant ouNulo(const QString& t)
{
    return t.trimmed().isEmpty() ? QVariant() : QVariant(t.trimmed());
}

}  // namespace

QString CodigoCidade(Database& db, const QString& nome, const QString& siglaUf)
{
    QString limpo = nome.trimmed();
    for (const QChar c : QStringLiteral("^~\u00B4`"))
        limpo.remove(c);
    return db.scalar("SELECT codigo_cidade FROM tab_cidades WHERE nome_cidade = :pNome AND sigla_estado = :pSigla "
                     "LIMIT 1",
                     {{":pNome", limpo}, {":pSigla", siglaUf}})
        .toString();
}

int Gravar(Database& db, Dialogs& dialogs, Dados& d)
{
    const auto erro = Documentos::Valida(d.pessoa == "F" ? Documentos::Tipo::CPF : Documentos::Tipo::CNPJ, d.documento);
    if (erro) {
        dialogs.error(*erro);
        return 0;
    }
    if (d.nome.trimmed().isEmpty()) {
        dialogs.info("Informe o nome do cliente");
        return 0;
    }
    const struct {
        const char* campo;
        const QString* texto;
        int tamanho;
    } textos[] = {{"NOME", &d.nome, 55},          {"CPF/CNPJ", &d.documento, 20}, {"RG/IE", &d.ieRg, 55},
                  {"ENDEREÇO", &d.endereco, 55},  {"Nº", &d.numero, 10},          {"BAIRRO", &d.bairro, 55},
                  {"COMPLEMENTO", &d.complemento, 55}, {"CEP", &d.cep, 9},        {"EMAIL", &d.email, 50},
                  {"Telefone", &d.telefone, 255}, {"OBS", &d.obs, 255}};
    for (const auto& t : textos)
        if (!cabe(dialogs, t.campo, t.texto->trimmed(), t.tamanho))
            return 0;
    QString codigoCidade;
    if (!d.nomeCidade.trimmed().isEmpty()) {
        codigoCidade = CodigoCidade(db, d.nomeCidade, d.siglaUf);
        if (codigoCidade.isEmpty()) {
            dialogs.info("A cidade " + d.nomeCidade.trimmed() +
                         " não foi encontrada no banco de dados, por favor verifique digitação");
            return 0;
        }
    }
    const QVariantMap p{{":pNome", d.nome.trimmed().toUpper()},
                        {":pPessoa", d.pessoa},
                        {":pDoc", ouNulo(d.documento)},
                        {":pIe", ouNulo(d.ieRg.toUpper())},
                        {":pEnd", ouNulo(d.endereco.toUpper())},
                        {":pNum", ouNulo(d.numero.toUpper())},
                        {":pBairro", ouNulo(d.bairro.toUpper())},
                        {":pCompl", ouNulo(d.complemento.toUpper())},
                        {":pCep", ouNulo(d.cep)},
                        {":pCodCidade", codigoCidade.isEmpty() ? QVariant() : QVariant(codigoCidade.toInt())},
                        {":pCidade", ouNulo(d.nomeCidade.toUpper())},
                        {":pCodUf", d.codigoUf ? QVariant(d.codigoUf) : QVariant()},
                        {":pUf", codigoCidade.isEmpty() ? ouNulo(d.siglaUf) : QVariant(d.siglaUf)},
                        {":pEmail", ouNulo(d.email.toLower())},
                        {":pTel", ouNulo(d.telefone.toUpper())},
                        {":pObs", ouNulo(d.obs)}};
    const QString campos = "nome_cli = :pNome, pessoa_cli = :pPessoa, cnpj_cpf_cli = :pDoc, ie_rg_cli = :pIe, "
                           "Endereco_cli = :pEnd, numero_cli = :pNum, bairro_cli = :pBairro, complemento_cli = :pCompl, "
                           "cep_cli = :pCep, codigo_cidade_cli = :pCodCidade, nome_cidade_cli = :pCidade, "
                           "codigo_uf_cli = :pCodUf, nome_uf_cli = :pUf, email = :pEmail, tel_cli = :pTel, obs = :pObs";
    if (d.codigo == 0) {
        db.exec("INSERT INTO tab_clientes SET " + campos, p);
        d.codigo = db.scalar("SELECT LAST_INSERT_ID()").toInt();
    } else {
        QVariantMap q = p;
        q.insert(":pCodigo", d.codigo);
        db.exec("UPDATE tab_clientes SET " + campos + " WHERE codigo_cli = :pCodigo", q);
    }
    dialogs.info("Cadastro salvo com sucesso");
    return d.codigo;
}

bool Exclui(Database& db, Dialogs& dialogs, int codigo)
{
    if (!dialogs.askYesNo("Deseja excluir o cliente ?"))
        return false;
    if (codigo == 0) {
        dialogs.info("Nenhum registro selecionado para exclusão!");
        return false;
    }
    try {
        db.exec("DELETE FROM tab_clientes WHERE codigo_cli = :p", {{":p", codigo}});
    } catch (const DbError&) {
        dialogs.info("Erro ao excluir o cliente, pois o mesmo tem vendas em nome dele");
        return false;
    }
    return true;
}

QSqlQuery Pesquisa(Database& db, const QString& texto)
{
    return db.exec("select * from tab_clientes where nome_cli like :pPesq or cnpj_cpf_cli = :pCNPJCPF",
                   {{":pPesq", "%" + texto + "%"}, {":pCNPJCPF", texto}});
}

QSqlQuery BuscaCidade(Database& db, const QString& texto, const QString& siglaUf)
{
    return db.exec("select * from tab_cidades where nome_cidade like :pNomeCidade and sigla_estado = :pSigla",
                   {{":pNomeCidade", texto + "%"}, {":pSigla", siglaUf}});
}

QSqlQuery Estados(Database& db)
{
    return db.exec("select distinct codigo_estado, sigla_estado from tab_cidades order by sigla_estado");
}

}  // namespace Clientes

namespace Pesquisa {

const Definicao& definicao(Modo modo)
{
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
    QString sql = QString("select %1 from %2 where %3 like :pPesq").arg(d.colunas, d.tabela, d.coluna);
    QVariantMap p{{":pPesq", "%" + texto + "%"}};
    if (modo == Modo::Clientes) {
        sql += " or tel_cli = :pTel";
        p.insert(":pTel", texto);
    }
    return db.exec(sql, p);
}

}  // namespace Pesquisa
