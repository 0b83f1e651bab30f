#pragma once

#include <QSqlQuery>
#include <QString>
#include <QStringList>

class Database;
class Dialogs;

// The three address registers — customers, suppliers and carriers — share one set of rules and
// differ in their table, columns and texts, given here.
namespace Enderecos {

struct Definicao {
    const char* tabela;
    const char* chave;
    const char* nome;
    const char* pessoa;      // empty: always a company (suppliers)
    const char* documento;
    const char* ieRg;
    const char* endereco;
    const char* numero;
    const char* bairro;
    const char* complemento;
    const char* cep;
    const char* codigoCidade;
    const char* nomeCidade;
    const char* codigoUf;
    const char* nomeUf;
    const char* email;       // empty: none
    const char* telefone;    // empty: none
    const char* obs;         // empty: none
    const char* razaoSocial; // empty: none; set to the name when a city is given
    // Texts.
    const char* titulo;
    const char* objeto;
    const char* rotuloNome;
    const char* nomeObrigatorio;
    const char* perguntaExcluir;
    const char* erroExcluir;  // when the database refuses the delete
    QStringList colunasGrade;
    QStringList camposGrade;
};

const Definicao& clientes();
const Definicao& fornecedores();
const Definicao& transportadoras();

struct Dados {
    int codigo = 0;  // 0: a new record
    QString pessoa = "F";
    QString nome, documento, ieRg, endereco, numero, bairro, complemento, cep;
    int codigoUf = 0;
    QString siglaUf;
    QString nomeCidade;
    QString email, telefone, obs;
};

// GRAVAR: the document (CPF for "F", CNPJ otherwise; punctuation ignored, empty accepted), the
// name, the city resolved to its IBGE code within the state, texts measured. The key, or 0.
int Gravar(Database& db, Dialogs& dialogs, const Definicao& def, Dados& d);
// EXCLUIR after its question; a delete the database refuses is explained.
bool Exclui(Database& db, Dialogs& dialogs, const Definicao& def, int codigo);
// Any part of the name, or the exact document.
QSqlQuery Pesquisa(Database& db, const Definicao& def, const QString& texto);
Dados Carrega(Database& db, const Definicao& def, int codigo);

}  // namespace Enderecos
