#include "db/Upgrade.h"

#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/Secrets.h"
#include "db/Database.h"
#include "db/Schema.h"

#include <QSqlQuery>

namespace Upgrade {

void AdicionaCaminhoLogotipo(Database& db)
{
    db.tryExec("ALTER TABLE tab_emitente ADD COLUMN caminhologotipo varchar(1000) DEFAULT NULL;");
}

void AjustaBancoDeDados(Database& db, IniFile& versaoLocal)
{
    db.tryExec("ALTER TABLE tab_usuario ADD COLUMN deleta_item tinyint(1) DEFAULT 1");

    if (versaoLocal.readString("Verificação", "Verificado") == QLatin1String("SIM"))
        return;
    if (!db.tryExec("ALTER TABLE tab_nfce ADD COLUMN acrescimo DECIMAL(10, 2) DEFAULT 0.00"))
        return;
    if (!db.tryExec("DROP VIEW view_geral"))
        return;
    if (!db.tryExec(Schema::createViewSql("view_geral", db.settings().database)))
        return;
    versaoLocal.writeString("Verificação", "Verificado", "SIM");
}

namespace {

// Secrets the program hands to others (the certificate's password, the CSC token, the SAT
// activation code) left in clear text by an older version become sealed.
void selaSegredos(Database& db)
{
    db.tryExec("ALTER TABLE tab_certificado MODIFY COLUMN senha_certificado varchar(255) DEFAULT NULL");
    const struct {
        const char* tabela;
        const char* coluna;
    } segredos[] = {{"tab_certificado", "senha_certificado"}, {"tab_config_nfce", "token_csc"}, {"tab_config_sat", "ativacao"}};
    for (const auto& s : segredos) {
        const QString tabela = QString::fromLatin1(s.tabela), coluna = QString::fromLatin1(s.coluna);
        QSqlQuery q(db.handle());
        if (!q.exec(QString("SELECT %1 FROM %2 WHERE %1 IS NOT NULL AND %1 <> '' AND %1 NOT LIKE 'enc:%'")
                        .arg(coluna, tabela)))
            continue;
        QStringList claros;
        while (q.next())
            claros << q.value(0).toString();
        for (const QString& claro : claros) {
            try {
                db.exec(QString("UPDATE %2 SET %1 = :pSelado WHERE BINARY %1 = :pClaro").arg(coluna, tabela),
                        {{":pSelado", Secrets::seal(claro)}, {":pClaro", claro}});
            } catch (...) {
                // Left as it is; the next start-up tries again.
            }
        }
    }
}

}  // namespace

void AjustaSenhas(Database& db)
{
    db.tryExec("ALTER TABLE tab_usuario MODIFY COLUMN senha_usuario varchar(255) DEFAULT NULL");
    db.tryExec("ALTER TABLE tab_usuario ADD COLUMN IF NOT EXISTS email_usuario varchar(100) DEFAULT NULL");
    db.tryExec("ALTER TABLE tab_usuario ADD COLUMN IF NOT EXISTS codigo_recuperacao varchar(255) DEFAULT NULL");
    db.tryExec("ALTER TABLE tab_usuario ADD COLUMN IF NOT EXISTS validade_codigo datetime DEFAULT NULL");
    db.tryExec("ALTER TABLE tab_usuario ADD COLUMN IF NOT EXISTS tentativas_codigo int(11) DEFAULT NULL");
    selaSegredos(db);

    // Passwords left in clear text by an older database become hashes of themselves.
    QSqlQuery q(db.handle());
    if (!q.exec("SELECT id_usuario, senha_usuario FROM tab_usuario "
                "WHERE senha_usuario IS NOT NULL AND senha_usuario NOT LIKE '$argon2%'"))
        return;
    QList<QPair<int, QString>> clear;
    while (q.next())
        clear.append({q.value(0).toInt(), q.value(1).toString()});
    for (const auto& [id, senha] : clear) {
        try {
            db.exec("UPDATE tab_usuario SET senha_usuario = :pHash WHERE id_usuario = :pId",
                    {{":pHash", Secrets::hashPassword(senha)}, {":pId", id}});
        } catch (...) {
            // Left as it is; the next start-up tries again.
        }
    }
}

void AjustaIndices(Database& db)
{
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_controle_caixa_operador_codcontrole "
               "ON tab_controle_caixa (id_operador, codcontrole)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_produtos_descricao ON tab_produtos (descricao)");
    // The till that opened each sale, so that a sale left unfinished is found again by its own
    // computer and never touched by another one.
    db.tryExec("ALTER TABLE tab_nfce ADD COLUMN IF NOT EXISTS nome_pc varchar(100) DEFAULT NULL");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_nfce_nome_pc_tipopedido ON tab_nfce (nome_pc, tipopedido)");
    // A sale's confirmation updates its seller's commission row: without the index the update
    // scans and locks every seller's rows, and the tills wait on each other.
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_comissoes_pagas_id_comissao_paga ON tab_comissoes_pagas (id_comissao_paga)");
    AjustaEntradas(db);
}

void AjustaEntradas(Database& db)
{
    // An NF-e enters the stock once: its access key, unique (many typed entries have none).
    db.tryExec("ALTER TABLE tab_entrada_masster ADD COLUMN IF NOT EXISTS chave_nfe varchar(44) DEFAULT NULL");
    db.tryExec("CREATE UNIQUE INDEX IF NOT EXISTS UK_tab_entrada_masster_chave_nfe ON tab_entrada_masster (chave_nfe)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_entrada_masster_nota_entrada ON tab_entrada_masster (nota_entrada)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_entrada_masster_fornecedor ON tab_entrada_masster (fornecedor)");
    // Each line keeps the supplier's own code of the item; an entry's lines are read by entry.
    db.tryExec("ALTER TABLE tab_entrada_detalhes ADD COLUMN IF NOT EXISTS codigo_fornecedor varchar(60) DEFAULT NULL");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_entrada_detalhes_cod_entrada_detalhes "
               "ON tab_entrada_detalhes (cod_entrada_detalhes)");
    // Quantities received keep the three places of the stock they raise (once, while still two).
    try {
        if (db.hasRow("SELECT 1 FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                      "AND TABLE_NAME = 'tab_entrada_detalhes' AND COLUMN_NAME = 'qtd_entrada' "
                      "AND COLUMN_TYPE = 'decimal(10,2)'"))
            db.tryExec("ALTER TABLE tab_entrada_detalhes MODIFY COLUMN qtd_entrada decimal(12,3) DEFAULT NULL");
    } catch (const DbError&) {
        // Tried again at the next start-up.
    }
    // Bills by note number, instalments by bill, products by GTIN.
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_contas_pagar_master_numero_nota ON tab_contas_pagar_master (numero_nota)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_contas_pagar_detalhes_numero ON tab_contas_pagar_detalhes (numero)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_produtos_gtin ON tab_produtos (gtin)");
    // A fixed expense is paid, edited and deleted by a key of its own.
    db.tryExec("ALTER TABLE tab_despesas_fixas ADD COLUMN IF NOT EXISTS cod_despesa int(11) NOT NULL AUTO_INCREMENT PRIMARY KEY");
    // The open ones are listed by their missing payment date, the paid ones by their situation.
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_despesas_fixas_data_pagamento ON tab_despesas_fixas (data_pagamento)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_despesas_fixas_situacao ON tab_despesas_fixas (situacao)");
}

void AjustaDocumentosFiscais(Database& db)
{
    // The ledger of every number taken for a fiscal document, new with the NFC-e from the till.
    db.tryExec(Schema::createTableSql("tab_envio_fiscal", db.settings().database, true));
    // The NF-e's list of items to review: one row per sale item (a product sold on two lines keeps
    // both rows), found by computer and item.
    db.tryExec("ALTER TABLE tab_produtos_temporario ADD COLUMN IF NOT EXISTS item int(11) DEFAULT NULL");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_produtos_temporario_nome_pc_item ON tab_produtos_temporario (nome_pc, item)");
    // The cancellation by substitution of a document of the ledger (procEventoNFe).
    db.tryExec("ALTER TABLE tab_envio_fiscal ADD COLUMN IF NOT EXISTS evento_xml mediumblob DEFAULT NULL AFTER `xml`");
    // A 64 KB blob cuts the XML of a sale of some eighty items.
    const int curtas = db.scalar("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                                 "((TABLE_NAME = 'tab_nfce' AND COLUMN_NAME IN ('XML', 'correcao_xml', 'cancelamento_xml')) "
                                 "OR (TABLE_NAME = 'tab_nota_entrada' AND COLUMN_NAME = 'XML')) AND DATA_TYPE = 'blob'")
                           .toInt();
    if (curtas > 0) {
        db.tryExec("ALTER TABLE tab_nfce MODIFY COLUMN `XML` mediumblob DEFAULT NULL, "
                   "MODIFY COLUMN correcao_xml mediumblob DEFAULT NULL, MODIFY COLUMN cancelamento_xml mediumblob DEFAULT NULL");
        db.tryExec("ALTER TABLE tab_nota_entrada MODIFY COLUMN `XML` mediumblob DEFAULT NULL");
    }
    // A series goes up to 999.
    db.tryExec("ALTER TABLE tab_num_nota_inutilizada MODIFY COLUMN serie varchar(3) DEFAULT NULL");
    // Documents are found by their number and key.
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_nfce_numeroNFCe ON tab_nfce (numeroNFCe)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_nfce_numeroNFe ON tab_nfce (numeroNFe)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_nfce_arquivo_trasmitido ON tab_nfce (arquivo_trasmitido)");
    // A month's documents are read by date (the XML sent to the accountant).
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_nfce_emissao ON tab_nfce (emissao)");
    // Returns to suppliers: the supplier and the purchase invoice they return; listed by period.
    db.tryExec("ALTER TABLE tab_nfce ADD COLUMN IF NOT EXISTS codigo_fornecedor int(11) DEFAULT NULL, "
               "ADD COLUMN IF NOT EXISTS chave_referenciada varchar(44) DEFAULT NULL");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_nfce_natureza_tipopedido_emissao "
               "ON tab_nfce (natureza_operacao(12), tipopedido, emissao)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_nfce_numeroCfe ON tab_nfce (numeroCfe)");
    // Entry notes: found by number, and the document each one reverses (never reversed twice).
    db.tryExec("ALTER TABLE tab_nota_entrada ADD COLUMN IF NOT EXISTS chave_referenciada varchar(44) DEFAULT NULL");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_nota_entrada_numeroNFe ON tab_nota_entrada (numeroNFe)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_nota_entrada_chave_referenciada ON tab_nota_entrada (chave_referenciada)");
}

void AjustaProdutos(Database& db)
{
    try {
        const int antigas = db.scalar("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                                      "AND TABLE_NAME = 'tab_produtos' AND COLUMN_NAME IN ('estoque', 'estoque_minimo') "
                                      "AND COLUMN_TYPE = 'decimal(10,2)'")
                                  .toInt();
        if (antigas > 0)
            db.tryExec("ALTER TABLE tab_produtos MODIFY COLUMN estoque decimal(12,3) DEFAULT NULL, "
                       "MODIFY COLUMN estoque_minimo decimal(12,3) DEFAULT NULL");
        // The IBS/CBS codes of the product (CST and cClassTrib of the consumption-tax reform).
        db.tryExec("ALTER TABLE tab_produtos ADD COLUMN IF NOT EXISTS cst_ibscbs varchar(3) DEFAULT NULL, "
                   "ADD COLUMN IF NOT EXISTS cclasstrib varchar(6) DEFAULT NULL");
        // The issuer's IBS/CBS codes for new products (the last ones given to every product).
        db.tryExec("ALTER TABLE tab_emitente ADD COLUMN IF NOT EXISTS cst_ibscbs_padrao varchar(3) DEFAULT NULL, "
                   "ADD COLUMN IF NOT EXISTS cclasstrib_padrao varchar(6) DEFAULT NULL");
        Schema::CriaProdutoDiversos(db);
    } catch (const DbError&) {
        // Tried again at the next start-up.
    }
}

void AjustaVendas(Database& db)
{
    // The budget a sale was read from: one budget, one sale.
    db.tryExec("ALTER TABLE tab_nfce ADD COLUMN IF NOT EXISTS numero_orcamento int(11) DEFAULT NULL");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_nfce_numero_orcamento ON tab_nfce (numero_orcamento)");
    // Each stored instalment gets its own key: a receipt names the one instalment it changes.
    db.tryExec("ALTER TABLE tab_parcelas_prontas ADD COLUMN IF NOT EXISTS id_parcela int(11) NOT NULL AUTO_INCREMENT "
               "PRIMARY KEY FIRST");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_parcelas_prontas_numero ON tab_parcelas_prontas (numero, numero_parcela)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_parcelas_prontas_lembrete "
               "ON tab_parcelas_prontas (parcela_status, lembrete_conta_receber, parcela_venci)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_parcelas_prontas_id_cliente ON tab_parcelas_prontas (id_cliente)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_parcelas_prontas_paga ON tab_parcelas_prontas (parcela_status, data_parcela_paga)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_parcelas_numero ON tab_parcelas (numero)");
    // The lists of credit sales are read from this index alone: sale rows carry their XML.
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_nfce_prazo_lista ON tab_nfce (conta_quitada, prazo, fiado, tipopedido, "
               "numero, nome_cliente, codigo_cliente, total_com_desconto, outros, emissao, Cfecancelado, NFCecancelado, "
               "NFecancelado)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_nfce_numero_total ON tab_nfce (numero, total_com_desconto)");
    // Exchanges kept per computer and per sale until used.
    db.tryExec("ALTER TABLE tab_trocas ADD COLUMN IF NOT EXISTS id_troca int(11) NOT NULL AUTO_INCREMENT PRIMARY KEY FIRST, "
               "ADD COLUMN IF NOT EXISTS nome_pc varchar(100) DEFAULT NULL, ADD COLUMN IF NOT EXISTS numero_venda int(11) DEFAULT NULL, "
               "ADD COLUMN IF NOT EXISTS confirmada tinyint(1) DEFAULT 0");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_trocas_numero_venda ON tab_trocas (numero_venda)");
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_trocas_nome_pc ON tab_trocas (nome_pc)");
    // Commission payments are numbered from the highest number.
    db.tryExec("CREATE INDEX IF NOT EXISTS IX_tab_comissoes_pagas_numero_pagamento ON tab_comissoes_pagas (numero_pagamento)");
    // Booklets and receipts pair each instalment with its own sale (not every sale of the customer).
    db.tryExec(Schema::createViewSql("view_carne", QString()).replace("CREATE VIEW", "CREATE OR REPLACE VIEW"));
}

void AjustaBackup(Database& db)
{
    db.tryExec("ALTER TABLE tab_config_backup ADD COLUMN IF NOT EXISTS backups_mantidos int(11) DEFAULT 30");
}

void AdicionaPercentualDesconto(Database& db)
{
    db.tryExec("ALTER TABLE tab_usuario ADD percentual_desconto decimal(8, 0) DEFAULT NULL;");
}

void RecriaViewRecebidasReceber(Database& db)
{
    db.tryExec("DROP VIEW view_rel_recebidas_receber");
    db.tryExec(Schema::createViewSql("view_rel_recebidas_receber", db.settings().database));
}

void CriaViewsSaidasEntradas(Database& db)
{
    db.tryExec(Schema::createViewSql("view_geral_saidas_entradas", QString()));
    db.tryExec(Schema::createViewSql("view_relatorio_entradas", db.settings().database));
}

}  // namespace Upgrade
