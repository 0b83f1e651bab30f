#pragma once

#include <QList>
#include <QString>

class Database;
class Dialogs;

// The commands of "Ferramentas" whose logic lives in the main window.
namespace Ferramentas {

// The four "Informar ... para todos os produtos" items.
struct AtualizacaoEmMassa {
    const char* comando;     // menu command
    const char* legenda;     // input box caption
    const char* pergunta;    // prompt
    const char* sql;         // the statement, one parameter
    const char* parametro;
    const char* confirmacao; // followed by the value and " informado para todos os produtos"
    int tamanho;             // the column's width in characters; 0: a number
};
const QList<AtualizacaoEmMassa>& atualizacoes();

// Asks the value and changes every product in one transaction. Returns true when it changed them.
bool AtualizaTodosProdutos(Database& db, Dialogs& dialogs, const AtualizacaoEmMassa& item);

// "Zerar Estoque de todos os Produtos" after the question. Returns true when it ran.
bool ZeraEstoque(Database& db, Dialogs& dialogs);

// "Verificação": the CF-e cancellation flags left empty become false.
void VerificacaoDados(Database& db, Dialogs& dialogs);

}  // namespace Ferramentas
