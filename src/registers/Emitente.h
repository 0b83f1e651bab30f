#pragma once

#include <QString>
#include <optional>

class Database;
class Dialogs;

// The issuer: the one row of tab_emitente edited in "Dados do Emitente".
namespace Emitente {

struct Dados {
    int codigo = 0;  // 0: not stored yet
    QString nome, pessoa = "J", documento, ieRg, endereco, numero, bairro, complemento, cep;
    int codigoUf = 0;
    QString siglaUf, nomeCidade, telefone;
    QString regime = "Regime Normal";  // or "Simples Nacional"
    bool mostrarLogotipo = false;
    QString caminhoLogotipo;
};

Dados Carrega(Database& db);
// "." "-" "/" and "\" removed.
QString semPontuacao(const QString& documento);
// The issuer's document goes on every fiscal document: it is required, a CNPJ for "J" and a CPF
// otherwise, checked by the registers' validator. Its error text, or nothing when it is right.
std::optional<QString> erroDocumento(const Dados& d);
// "&Gravar": the document (refused in an error box, as the customer register does), the company
// name ("Informe o nome da empresa"), the city resolved within the state (or the message),
// documents without punctuation, texts measured; nothing is stored when one of them fails.
// `novoLogotipo` replaces the stored path when not empty. With no logo path the logo is not
// shown. Returns true when stored.
bool Gravar(Database& db, Dialogs& dialogs, Dados& d, const QString& novoLogotipo);
// "Remover Logotipo": the path emptied and the logo no longer shown.
void RemoveLogotipo(Database& db, Dialogs& dialogs);

}  // namespace Emitente
