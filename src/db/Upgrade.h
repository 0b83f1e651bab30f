#pragma once

class Database;
class IniFile;

// The schema changes applied to a database that already exists. Each step ignores its own
// errors (the usual one: the column or view is already there).
namespace Upgrade {

// Every start-up: the issuer's logo path column.
void AdicionaCaminhoLogotipo(Database& db);

// Every start-up: deleta_item (default 1 on a database that lacked it); then, while
// [Verificação] Verificado of `versaoLocal` is not "SIM", the acrescimo column and the new
// view_geral as one group, writing "SIM" only when the whole group succeeded.
void AjustaBancoDeDados(Database& db, IniFile& versaoLocal);

// Every start-up: passwords kept as hashes (the wider column; any password still in clear text
// is replaced by its hash) and the columns of the password recovery; the certificate's password,
// the CSC token and the SAT activation code kept sealed (the certificate's wider column; any
// value still in clear text is replaced by its sealed form).
void AjustaSenhas(Database& db);

// Every start-up: the indexes later versions added (new indexes only, no column changes), then
// AjustaEntradas.
void AjustaIndices(Database& db);
// The stock entries' and payables' additions: the NF-e key of an entry (unique) and the
// supplier's code of each line, quantities with three places, the indexes entries, bills,
// instalments and products are found by, and a key for each fixed expense.
void AjustaEntradas(Database& db);

// Every start-up: the ledger of fiscal numbers (tab_envio_fiscal) when missing, the stored XML
// columns widened to mediumblob (once), and the indexes documents are found by.
void AjustaDocumentosFiscais(Database& db);

// Every start-up: stock and minimum stock widened from two to three places (once: only while
// they are still decimal(10,2); the values are kept), and the "DIVERSOS" product when no product
// has that description (Schema::CriaProdutoDiversos).
void AjustaProdutos(Database& db);

// Every start-up: how many automatic backups are kept (tab_config_backup.backups_mantidos,
// 30 by default, 0 keeps them all).
void AjustaBackup(Database& db);

// Every start-up: the sale's budget (tab_nfce.numero_orcamento), the key of each stored
// instalment and the indexes instalments and credit sales are found by.
void AjustaVendas(Database& db);
// Every start-up: what the sales listing and the reports need (UpgradeRelatorios.cpp).
void AjustaRelatorios(Database& db);
// Every start-up: what budgets need (UpgradeOrcamentos.cpp).
void AjustaOrcamentos(Database& db);
// Every start-up: what the SAT needs (UpgradeSat.cpp): the session numbers each computer used,
// and the sale's CF-e XML column wide enough for a long sale.
void AjustaSat(Database& db);

// Before the sale screen and the users screen open.
void AdicionaPercentualDesconto(Database& db);
// Before the report of instalments received and to receive.
void RecriaViewRecebidasReceber(Database& db);
// Before the report of product outputs and inputs.
void CriaViewsSaidasEntradas(Database& db);

}  // namespace Upgrade
