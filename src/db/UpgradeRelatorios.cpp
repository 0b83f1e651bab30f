#include "db/Upgrade.h"

#include "common/Errors.h"
#include "db/Database.h"

namespace Upgrade {

// What the sales listing and the reports need.
void AjustaRelatorios(Database& db)
{
    // The outputs and inputs of one product are found by the description stored on the line.
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_itens_nfce_descricao_produto ON tab_itens_nfce (descricao_produto)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_entrada_detalhes_descricao_prod_entrada "
               "ON tab_entrada_detalhes (descricao_prod_entrada)");
    // The sales listing and the sales report read the not-cancelled sales by period (count, total,
    // payment split, seller) or all of them in order, without reading the sale rows themselves:
    // an NF-e or NFC-e keeps its XML in the row, and a scan of those rows takes seconds.
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_nfce_cancelados_numero "
               "ON tab_nfce (NFecancelado, NFCecancelado, Cfecancelado, numero, total_com_desconto)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_nfce_emissao_valores ON tab_nfce (emissao, NFecancelado, NFCecancelado, "
               "Cfecancelado, total_com_desconto, dinheiro, troco, cartao_debito, cartao_credito, cheque, Pix, outros, "
               "nome_usuario)");
    // The stock valuation of a shop of 100,000 products passes R$ 999.999,99 (decimal(8,2)).
    try {
        if (db.hasRow("SELECT 1 FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                      "AND TABLE_NAME = 'tab_patrimonio' AND COLUMN_TYPE <> 'decimal(15,2)'"))
            db.tryExec("ALTER TABLE tab_patrimonio MODIFY COLUMN itens_estoque decimal(15,2) DEFAULT NULL, "
                       "MODIFY COLUMN valor_investido decimal(15,2) DEFAULT NULL, "
                       "MODIFY COLUMN total_val_para_venda decimal(15,2) DEFAULT NULL, "
                       "MODIFY COLUMN magem_lucro decimal(15,2) DEFAULT NULL");
    } catch (const DbError&) {
        // Tried again at the next start-up.
    }
}

}  // namespace Upgrade
