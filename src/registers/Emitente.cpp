#include "registers/Emitente.h"

#include "common/Dialogs.h"
#include "db/Database.h"
#include "registers/Clientes.h"
#include "registers/Documentos.h"

#include <QSqlQuery>

namespace Emitente {

Dados Carrega(Database& db)
{
    Dados d;
    QSqlQuery q = db.exec("select * from tab_emitente order by codigo limit 1");
    if (!q.next())
        return d;
    d.codigo = q.value("codigo").toInt();
    d.nome = q.value("nome").toString();
    d.pessoa = q.value("pessoa").toString() == "J" ? "J" : "F";
    d.documento = q.value("cnpj_cpf").toString();
    d.ieRg = q.value("ie_rg").toString();
    d.endereco = q.value("Endereco").toString();
    d.numero = q.value("numero_emit").toString();
    d.bairro = q.value("bairro").toString();
    d.complemento = q.value("complemento").toString();
    d.cep = q.value("cep").toString();
    d.codigoUf = q.value("codigo_uf").toInt();
    d.siglaUf = q.value("nome_uf").toString();
    d.nomeCidade = q.value("nome_cidade").toString();
    d.telefone = q.value("telefone").toString();
    d.regime = q.value("regime_tributacao").toString() == "Simples Nacional" ? "Simples Nacional" : "Regime Normal";
    d.mostrarLogotipo = q.value("mostrar_logotipo").toInt() != 0;
    d.caminhoLogotipo = q.value("caminhologotipo").toString();
    return d;
}

QString semPontuacao(const QString& documento)
{
    QString t = documento.trimmed();
    for (const QChar c : QStringLiteral(".-/\\"))
        t.remove(c);
    return t;
}

std::optional<QString> erroDocumento(const Dados& d)
{
    return Documentos::Valida(d.pessoa == "J" ? Documentos::Tipo::CNPJ : Documentos::Tipo::CPF,
                              semPontuacao(d.documento), /*obrigatorio=*/true);
}

bool Gravar(Database& db, Dialogs& dialogs, Dados& d, const QString& novoLogotipo)
{
    if (const auto erro = erroDocumento(d)) {
        dialogs.error(*erro);
        return false;
    }
    if (d.nome.trimmed().isEmpty()) {
        dialogs.info("Informe o nome da empresa");
        return false;
    }
    const struct {
        const char* campo;
        const QString* texto;
        int tamanho;
    } textos[] = {{"Nome da Empresa", &d.nome, 55}, {"Endereco", &d.endereco, 55}, {"Numero", &d.numero, 10},
                  {"Bairro", &d.bairro, 55},        {"Complemento", &d.complemento, 55}, {"TELEFONE", &d.telefone, 15}};
    for (const auto& t : textos)
        if (t.texto->trimmed().size() > t.tamanho) {
            dialogs.info(QString("O campo %1 aceita no máximo %2 caracteres").arg(t.campo).arg(t.tamanho));
            return false;
        }
    QString codigoCidade;
    if (!Clientes::ResolveCidade(db, dialogs, d.nomeCidade, d.siglaUf, &codigoCidade))
        return false;
    d.documento = semPontuacao(d.documento).toUpper();  // an alphanumeric CNPJ in capitals
    d.ieRg = semPontuacao(d.ieRg);
    if (!novoLogotipo.isEmpty())
        d.caminhoLogotipo = novoLogotipo;
    if (d.caminhoLogotipo.isEmpty())
        d.mostrarLogotipo = false;
    const QVariantMap p{{":pNome", d.nome.trimmed().toUpper()},
                        {":pPessoa", d.pessoa},
                        {":pDoc", d.documento},
                        {":pIe", d.ieRg},
                        {":pEnd", d.endereco.trimmed().toUpper()},
                        {":pNum", d.numero.trimmed().toUpper()},
                        {":pBairro", d.bairro.trimmed().toUpper()},
                        {":pCompl", d.complemento.trimmed().toUpper()},
                        {":pCep", d.cep.trimmed() == "-" ? QString() : d.cep.trimmed()},
                        {":pCodCidade", codigoCidade.isEmpty() ? QVariant() : QVariant(codigoCidade.toInt())},
                        {":pCidade", d.nomeCidade.trimmed().toUpper()},
                        {":pCodUf", d.codigoUf ? QVariant(d.codigoUf) : QVariant()},
                        {":pUf", d.siglaUf},
                        {":pTel", d.telefone.trimmed()},
                        {":pRegime", d.regime},
                        {":pMostra", d.mostrarLogotipo ? 1 : 0},
                        {":pLogo", d.caminhoLogotipo}};
    const QString campos = "nome = :pNome, pessoa = :pPessoa, cnpj_cpf = :pDoc, ie_rg = :pIe, Endereco = :pEnd, "
                           "numero_emit = :pNum, bairro = :pBairro, complemento = :pCompl, cep = :pCep, "
                           "codigo_cidade = :pCodCidade, nome_cidade = :pCidade, codigo_uf = :pCodUf, nome_uf = :pUf, "
                           "telefone = :pTel, regime_tributacao = :pRegime, mostrar_logotipo = :pMostra, "
                           "caminhologotipo = :pLogo";
    if (d.codigo == 0) {
        db.exec("INSERT INTO tab_emitente SET " + campos, p);
        d.codigo = db.scalar("SELECT LAST_INSERT_ID()").toInt();
    } else {
        QVariantMap q = p;
        q.insert(":pCodigo", d.codigo);
        db.exec("UPDATE tab_emitente SET " + campos + " WHERE codigo = :pCodigo", q);
    }
    dialogs.info("Cadastro salvo com sucesso");
    return true;
}

void RemoveLogotipo(Database& db, Dialogs& dialogs)
{
    db.exec("UPDATE tab_emitente SET caminhologotipo = '', mostrar_logotipo = 0");
    dialogs.info("Configuração gravada com sucesso");
}

}  // namespace Emitente
