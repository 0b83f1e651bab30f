#pragma once

#include <QSqlQuery>
#include <QString>

class Database;
class Dialogs;

// The customer register's rules, the city lookup and the shared pick dialog's searches.
namespace Clientes {

struct Dados {
    int codigo = 0;  // 0: a new customer
    QString pessoa = "F";  // "F" (Fisica) or "J" (Juridica)
    QString nome, documento, ieRg, endereco, numero, bairro, complemento, cep;
    int codigoUf = 0;   // the state's numeric code (0: none)
    QString siglaUf;    // the state list's text
    QString nomeCidade; // filled through the city lookup
    QString email, telefone, obs;
};

// GRAVAR: the document (CPF for "F", CNPJ otherwise, punctuation ignored, empty accepted), the
// name, the city resolved to its IBGE code within the state, texts measured. Returns the key,
// 0 when refused (with the message).
int Gravar(Database& db, Dialogs& dialogs, Dados& d);
// EXCLUIR after "Deseja excluir o cliente ?"; refused when the customer has sales.
bool Exclui(Database& db, Dialogs& dialogs, int codigo);
// The register's search: any part of the name or the exact document.
QSqlQuery Pesquisa(Database& db, const QString& texto);

// The IBGE code of a city of a state, by its name (accents ^ ~ ´ ` removed first); empty when
// there is none.
QString CodigoCidade(Database& db, const QString& nome, const QString& siglaUf);
// The city of a register being saved: true with its code in `codigo` (empty when no city was
// given); false, with "A cidade … não foi encontrada …", when the state has no such city.
bool ResolveCidade(Database& db, Dialogs& dialogs, const QString& nome, const QString& siglaUf, QString* codigo);
// The city lookup: cities of the state whose name begins with the text.
QSqlQuery BuscaCidade(Database& db, const QString& texto, const QString& siglaUf);
// The states of tab_cidades (codigo_estado, sigla_estado).
QSqlQuery Estados(Database& db);

}  // namespace Clientes

// The pick dialog's fixed modes: the table and columns come from here only, never from text
// that was typed; the typed text is always a bound value.
namespace Pesquisa {

enum class Modo { Clientes, Fornecedores, Transportadoras };
struct Definicao {
    const char* tabela;
    const char* colunas;
    const char* coluna;
};
const Definicao& definicao(Modo modo);
// Any part of the searched column (customers: or the exact telephone).
QSqlQuery Executa(Database& db, Modo modo, const QString& texto);

}  // namespace Pesquisa
