/*
 * Runs the menu commands that change many rows at once in the product and sales tables. The four
 * "Informar" items share AtualizaTodosProdutos, which asks for a value, checks it as the item's
 * tamanho demands, binds it to the item's statement and commits. The stock reset follows the same
 * path with a yes/no question and no value.
 */
#include "shell/Ferramentas.h"

#include "common/Dialogs.h"
#include "db/Database.h"
#include "session/Usuarios.h"

namespace Ferramentas {

const QList<AtualizacaoEmMassa>& atualizacoes()
{
    // parametro must be spelled as in sql, since it is the key the value is bound under.
    static const QList<AtualizacaoEmMassa> a = {
        {"mnuInformarNCM", "NCM", "Digite o NCM para todos os produtos", "update tab_produtos set ncm = :pNCM", ":pNCM",
         "NCM ", 8},
        {"mnuInformarCST", "CSOSN ou CST", "Digite o CSOSN ou CST para todos os produtos",
         "update tab_produtos set cst_icms = :pCSOSN", ":pCSOSN", "CSOSN ", 3},
        {"mnuInformarICMS", "ICMS", "Digite a Aliquota de ICMS para todos os produtos",
         "update tab_produtos set aliq_icms = :pICMS", ":pICMS", "ICMS ", 0},
        {"mnuInformarCFOP", "CFOP", "Digite o CFOP para todos os produtos", "update tab_produtos set cfop = :pCFOP",
         ":pCFOP", "CFOP ", 4},
    };
    return a;
}

bool AtualizaTodosProdutos(Database& db, Dialogs& dialogs, const AtualizacaoEmMassa& item)
{
    const auto typed = dialogs.askText(item.legenda, item.pergunta);
    // Leaving the input box ends without a message; an empty text is answered with one.
    if (!typed)
        return false;
    const QString valor = *typed;
    if (valor.isEmpty()) {
        dialogs.info("Código Inválido");
        return false;
    }
    // The statement gets parametro and the confirmation shows valor, so a rate is stored
    // normalised but reported as it was typed.
    QString parametro = valor;
    if (item.tamanho == 0) {
        // A rate: 18 or 18,00 or 18.5, stored with two places.
        if (!Usuarios::normalizaPercentual(valor, 2, &parametro)) {
            dialogs.info(QString("%1 inválido: informe um número, por exemplo 18,00").arg(item.legenda));
            return false;
        }
    } else if (valor.size() > item.tamanho) {
        dialogs.info(QString("%1 inválido: informe no máximo %2 caracteres").arg(item.legenda).arg(item.tamanho));
        return false;
    }
    Transaction tx(db);
    db.exec(item.sql, {{item.parametro, parametro}});
    tx.commit();
    dialogs.info(QString(item.confirmacao) + valor + " informado para todos os produtos");
    return true;
}

bool ZeraEstoque(Database& db, Dialogs& dialogs)
{
    if (!dialogs.askYesNo("Tem certeza que deseja zerar a quantidade em estoque de todos os produtos ?"))
        return false;
    // Opened after the answer, so no transaction stays open while the question waits.
    Transaction tx(db);
    db.exec("UPDATE tab_produtos set estoque = 0");
    tx.commit();
    return true;
}

void VerificacaoDados(Database& db, Dialogs& dialogs)
{
    // Rows that already hold true or false are not touched, so running it again changes nothing
    // more.
    db.exec("UPDATE tab_nfce set CFecancelado = false where CFecancelado is null");
    dialogs.info("Verificação de dados concluida");
}

}  // namespace Ferramentas
