#include "registers/Enderecos.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Like.h"
#include "db/Database.h"
#include "registers/Clientes.h"
#include "registers/Documentos.h"

namespace Enderecos {

const Definicao& clientes()
{
    static const Definicao d{"tab_clientes", "codigo_cli", "nome_cli", "pessoa_cli", "cnpj_cpf_cli", "ie_rg_cli",
                             "Endereco_cli", "numero_cli", "bairro_cli", "complemento_cli", "cep_cli",
                             "codigo_cidade_cli", "nome_cidade_cli", "codigo_uf_cli", "nome_uf_cli", "email", "tel_cli",
                             "obs", "",
                             "Cadastro de Clientes", "frmCadastroClientes", "NOME", "Informe o nome do cliente",
                             "Deseja excluir o cliente ?",
                             "Erro ao excluir o cliente, pois o mesmo tem vendas em nome dele",
                             {"NOME DO CLIENTE", "CPF/CNPJ", "IE/RG", "ENDEREÇO", "Nº", "BAIRRO", "CEP", "CIDADE",
                              "ESTADO"},
                             {"nome_cli", "cnpj_cpf_cli", "ie_rg_cli", "Endereco_cli", "numero_cli", "bairro_cli",
                              "cep_cli", "nome_cidade_cli", "nome_uf_cli"}};
    return d;
}

const Definicao& fornecedores()
{
    static const Definicao d{"tab_fornecedor", "codigo_fornec", "nome_fantazia_fornec", "", "cnpj_fornec", "ie_fornec",
                             "Endereco_fornec", "numero_fornec", "bairro_fornec", "complemento_fornec", "cep_fornec",
                             "codigo_cidade_fornec", "nome_cidade_fornec", "codigo_uf_fornec", "nome_uf_fornec",
                             "email_fornec", "tel_fornec", "obs_fornec", "razao_social_fornec",
                             "Cadastro de Fornecedor", "frmCadFornec", "NOME DO FORNECEDOR",
                             "O nome do fornecedor é de preenchimento obrigatório", "Deseja excluir o fornecedor ?",
                             "Não foi possível excluir o fornecedor: há registros que o usam",
                             {"NOME DO FORNCEDOR", "CNPJ", "TELEFONE"},
                             {"nome_fantazia_fornec", "cnpj_fornec", "tel_fornec"}};
    return d;
}

const Definicao& transportadoras()
{
    static const Definicao d{"tab_transportadora", "codigo", "nome", "pessoa", "cnpj_cpf", "ie_rg", "Endereco",
                             "numero", "bairro", "complemento", "cep", "codigo_cidade", "nome_cidade", "codigo_uf",
                             "nome_uf", "", "", "", "",
                             "Cadastro de Transportadoras", "frmCadastroTransportadora", "NOME DA TRANSPORTADORA",
                             "O nome da transportadora é de preenchimento obrigatório",
                             "Deseja excluir a transportadora ?",
                             "Não foi possível excluir a transportadora: há registros que a usam",
                             {"NOME DA TRANSPORTADORA", "CNPJ/CPF"}, {"nome", "cnpj_cpf"}};
    return d;
}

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

int Gravar(Database& db, Dialogs& dialogs, const Definicao& def, Dados& d)
{
    const bool pessoaFisica = qstrlen(def.pessoa) > 0 && d.pessoa == "F";
    const auto erro = Documentos::Valida(pessoaFisica ? Documentos::Tipo::CPF : Documentos::Tipo::CNPJ, d.documento);
    if (erro) {
        dialogs.error(*erro);
        return 0;
    }
    if (d.nome.trimmed().isEmpty()) {
        dialogs.info(QString::fromUtf8(def.nomeObrigatorio));
        return 0;
    }
    const struct {
        const char* campo;
        const QString* texto;
        int tamanho;
    } textos[] = {{def.rotuloNome, &d.nome, 55},        {"CPF/CNPJ", &d.documento, 20}, {"RG/IE", &d.ieRg, 55},
                  {"ENDEREÇO", &d.endereco, 55},         {"Nº", &d.numero, 10},          {"BAIRRO", &d.bairro, 55},
                  {"COMPLEMENTO", &d.complemento, 55},   {"CEP", &d.cep, 9},             {"EMAIL", &d.email, 50},
                  {"Telefone", &d.telefone, 255},        {"OBS", &d.obs, 255}};
    for (const auto& t : textos)
        if (!cabe(dialogs, QString::fromUtf8(t.campo), t.texto->trimmed(), t.tamanho))
            return 0;
    QString codigoCidade;
    if (!Clientes::ResolveCidade(db, dialogs, d.nomeCidade, d.siglaUf, &codigoCidade))
        return 0;

    QStringList sets;
    QVariantMap p;
    const auto campo = [&](const char* coluna, const QVariant& valor) {
        if (qstrlen(coluna) == 0)
            return;
        const QString nome = QString(":p_%1").arg(coluna);
        sets << QString("`%1` = %2").arg(coluna, nome);
        p.insert(nome, valor);
    };
    campo(def.nome, d.nome.trimmed().toUpper());
    campo(def.pessoa, d.pessoa);
    campo(def.documento, ouNulo(d.documento));
    campo(def.ieRg, ouNulo(d.ieRg.toUpper()));
    campo(def.endereco, ouNulo(d.endereco.toUpper()));
    campo(def.numero, ouNulo(d.numero.toUpper()));
    campo(def.bairro, ouNulo(d.bairro.toUpper()));
    campo(def.complemento, ouNulo(d.complemento.toUpper()));
    campo(def.cep, ouNulo(d.cep));
    campo(def.codigoCidade, codigoCidade.isEmpty() ? QVariant() : QVariant(codigoCidade.toInt()));
    campo(def.nomeCidade, ouNulo(d.nomeCidade.toUpper()));
    campo(def.codigoUf, d.codigoUf ? QVariant(d.codigoUf) : QVariant());
    campo(def.nomeUf, ouNulo(d.siglaUf));
    campo(def.email, ouNulo(d.email.toLower()));
    campo(def.telefone, ouNulo(d.telefone.toUpper()));
    campo(def.obs, ouNulo(d.obs));
    if (!codigoCidade.isEmpty())
        campo(def.razaoSocial, d.nome.trimmed().toUpper());
    if (d.codigo == 0) {
        db.exec(QString("INSERT INTO `%1` SET %2").arg(def.tabela, sets.join(", ")), p);
        d.codigo = db.scalar("SELECT LAST_INSERT_ID()").toInt();
    } else {
        p.insert(":pChave", d.codigo);
        db.exec(QString("UPDATE `%1` SET %2 WHERE `%3` = :pChave").arg(def.tabela, sets.join(", "), def.chave), p);
    }
    dialogs.info("Cadastro salvo com sucesso");
    return d.codigo;
}

bool Exclui(Database& db, Dialogs& dialogs, const Definicao& def, int codigo)
{
    if (!dialogs.askYesNo(QString::fromUtf8(def.perguntaExcluir)))
        return false;
    if (codigo == 0) {
        dialogs.info("Nenhum registro selecionado para exclusão!");
        return false;
    }
    try {
        db.exec(QString("DELETE FROM `%1` WHERE `%2` = :p").arg(def.tabela, def.chave), {{":p", codigo}});
    } catch (const DbError&) {
        dialogs.info(QString::fromUtf8(def.erroExcluir));
        return false;
    }
    return true;
}

QSqlQuery Pesquisa(Database& db, const Definicao& def, const QString& texto)
{
    return db.exec(QString("select * from `%1` where `%2` like :pPesq or `%3` = :pDocumento")
                       .arg(def.tabela, def.nome, def.documento),
                   {{":pPesq", Like::contem(texto)}, {":pDocumento", texto}});
}

Dados Carrega(Database& db, const Definicao& def, int codigo)
{
    Dados d;
    QSqlQuery q = db.exec(QString("select * from `%1` where `%2` = :pCod").arg(def.tabela, def.chave), {{":pCod", codigo}});
    if (!q.next())
        return d;
    const auto v = [&](const char* c) { return qstrlen(c) ? q.value(c).toString() : QString(); };
    d.codigo = codigo;
    d.pessoa = qstrlen(def.pessoa) ? (v(def.pessoa) == "J" ? "J" : "F") : "J";
    d.nome = v(def.nome);
    d.documento = v(def.documento);
    d.ieRg = v(def.ieRg);
    d.endereco = v(def.endereco);
    d.numero = v(def.numero);
    d.bairro = v(def.bairro);
    d.complemento = v(def.complemento);
    d.cep = v(def.cep);
    d.codigoUf = q.value(def.codigoUf).toInt();
    d.siglaUf = v(def.nomeUf);
    d.nomeCidade = v(def.nomeCidade);
    d.email = v(def.email);
    d.telefone = v(def.telefone);
    d.obs = v(def.obs);
    return d;
}

}  // namespace Enderecos
