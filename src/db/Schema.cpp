/*
 * Turns the table and view definitions held as data into SQL and builds the database from them.
 * creationOrder drives the work: CriaBancoDeDados walks it, generating each statement on the way,
 * then adds the DIVERSOS product and finally sets a mark in the database's comment. state reads
 * that mark to tell a finished database from one that stopped half-way. Creation statements skip
 * what already exists, so the same walk also completes an unfinished database.
 */
#include "db/Schema.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "db/Cities.h"
#include "db/Database.h"
#include "db/SchemaDefinitions.h"

#include <QHash>

namespace {

// Stored as the database's comment and compared exactly by state; with a different text here,
// databases already finished would read as Incomplete.
constexpr const char* kCompleteMark = "balcora:completo";

// Exact, case-sensitive match. Returns null for an unknown name, which createTableSql turns into
// an error.
const SchemaDefinitions::Table* findTable(const QString& name)
{
    for (const auto& t : SchemaDefinitions::tables())
        if (name == QLatin1String(t.name))
            return &t;
    return nullptr;
}

const SchemaDefinitions::View* findView(const QString& name)
{
    for (const auto& v : SchemaDefinitions::views())
        if (name == QLatin1String(v.name))
            return &v;
    return nullptr;
}

// With db "nfce" and name "tab_nfce" the result is `nfce`.`tab_nfce`; with an empty db it is
// `tab_nfce`, which the server resolves in the connection's current database.
QString quoted(const QString& db, const QString& name)
{
    return db.isEmpty() ? QString("`%1`").arg(name) : QString("`%1`.`%2`").arg(db, name);
}

}  // namespace

namespace Schema {

// A table must come after those its foreign keys refer to, and a view after the tables it reads.
// Names also choose the action in CriaBancoDeDados: "cidades" loads the municipalities, so it must
// follow tab_cidades; a "tab_" prefix means a table, and any other name is taken as a view.
const QStringList& creationOrder()
{
    static const QStringList order = {
        "tab_backup", "tab_despesas_fixas", "tab_config_backup", "tab_nota_entrada", "tab_cargos",
        "tab_tipo_impressao", "tab_certificado", "tab_cidades", "cidades", "tab_clientes", "tab_usuario",
        "tab_comissao", "tab_comissoes_pagas", "tab_config_nfce", "tab_config_nfe", "tab_config_sat",
        "tab_configuracoes", "tab_contas_pagar_detalhes", "tab_contas_pagar_master",
        "tab_contas_receber_detalhes", "tab_contas_receber_master", "tab_controle_caixa", "tab_email",
        "tab_emitente", "tab_entrada_detalhes", "tab_entrada_masster", "tab_etiquetas", "tab_fornecedor",
        "tab_nfce", "tab_itens_nfce", "tab_envio_fiscal", "tab_sat_sessao", "tab_orcamento", "tab_itens_orcamento", "tab_nome_caixa",
        "tab_num_nota_inutilizada", "tab_parcelas", "tab_parcelas_prontas", "tab_patrimonio",
        "tab_permissoes", "tab_produtos", "tab_produtos_etiquetas", "tab_produtos_temporario",
        "tab_receber_recebidos", "tab_transportadora", "view_baixar", "view_carne", "tab_trocas",
        "view_comissoes", "view_fechamento_caixa", "view_comissoes_paga", "view_compras_cliente",
        "view_entrada", "view_etiquetas", "view_geral", "view_geral_orcamento", "view_prazo",
        "view_rel_clientes", "view_rel_compras_cli", "view_rel_fornec", "viewlistaentrada",
        "view_rel_recebidas_receber", "view_rel_produtos", "view_relvendas", "view_comprovante_prazo",
    };
    return order;
}

// Follows the order of the definitions, not creationOrder, so it does not tell which table can be
// created first.
QStringList tableNames()
{
    QStringList out;
    for (const auto& t : SchemaDefinitions::tables())
        out << t.name;
    return out;
}

QStringList viewNames()
{
    QStringList out;
    for (const auto& v : SchemaDefinitions::views())
        out << v.name;
    return out;
}

QString createTableSql(const QString& table, const QString& db, bool ifNotExists)
{
    const auto* t = findTable(table);
    if (!t)
        throw BalcoraError("Tabela desconhecida: " + table);
    QString body = QString::fromUtf8(t->body).trimmed();
    // Foreign keys name their database through this marker, so one definition serves whatever
    // database name is configured.
    body.replace("{DB}", db);
    // A single call fills the three places at once, so a "%1" inside the body would not be taken
    // as a marker.
    return QString("CREATE TABLE %1%2 (\n  %3\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4")
        .arg(ifNotExists ? "IF NOT EXISTS " : "", quoted(db, table), body);
}

QString createViewSql(const QString& view, const QString& db, bool ifNotExists)
{
    const auto* v = findView(view);
    if (!v)
        throw BalcoraError("Visão desconhecida: " + view);
    // A group with alias "a" and columns "x y" gives `a`.`x` AS `x`, `a`.`y` AS `y`. The alias is
    // dropped from the result name, so a column name may appear only once across the groups of a
    // view.
    QStringList cols;
    for (const auto& group : v->columns)
        for (const QString& c : QString::fromLatin1(group.columns).split(' ', Qt::SkipEmptyParts))
            cols << QString("`%1`.`%2` AS `%2`").arg(group.alias, c);
    // The joins carry no ON clause; the conditions that pair the rows are in the view's WHERE,
    // written with these aliases.
    QStringList from;
    for (const auto& s : v->sources)
        from << quoted(db, s.table) + " `" + s.alias + "`";
    QString sql = QString("CREATE VIEW %1%2 AS SELECT %3 FROM %4")
                      .arg(ifNotExists ? "IF NOT EXISTS " : "", quoted(db, view), cols.join(", "),
                           from.join(" JOIN "));
    if (qstrlen(v->where) > 0)
        sql += " WHERE " + QString::fromLatin1(v->where);
    return sql;
}

// Anything but the exact mark counts as Incomplete. That includes a database just made by
// PreparacaoServidor::prepara, which sets no comment.
State state(Database& server, const QString& db)
{
    QSqlQuery q = server.exec("SELECT SCHEMA_COMMENT FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = :pNome",
                              {{":pNome", db}});
    if (!q.next())
        return State::Absent;
    return q.value(0).toString() == QLatin1String(kCompleteMark) ? State::Complete : State::Incomplete;
}

QString CriaProdutoDiversos(Database& conexao)
{
    // Tills that start together on one database create it once: the check and the insert run
    // under a lock named for the database.
    const QString trava = "balcora_diversos_" + conexao.settings().database;
    conexao.exec("SELECT GET_LOCK(:pTrava, 30)", {{":pTrava", trava}});
    // Releases the lock on every way out, the early return and a thrown DbError included. It is
    // declared after trava and so destroyed before it, which keeps the reference valid.
    struct Libera {
        Database& db;
        const QString& trava;
        ~Libera()
        {
            // An exception leaving a destructor would end the program, so none may pass.
            try {
                db.exec("DO RELEASE_LOCK(:pTrava)", {{":pTrava", trava}});
            } catch (...) {
                // The lock goes with the connection anyway.
            }
        }
    } libera{conexao, trava};

    if (conexao.hasRow("SELECT 1 FROM tab_produtos WHERE descricao = 'DIVERSOS' LIMIT 1"))
        return {};
    // With codes 1 and 2 taken, the third test finds 3 free. Codes are compared as text, the way
    // they are inserted.
    int codigo = 1;
    while (conexao.hasRow("SELECT 1 FROM tab_produtos WHERE codigo_produto = :pCod", {{":pCod", QString::number(codigo)}}))
        ++codigo;
    // Fiscal fields that every NFC-e and NF-e item accepts: NCM 00000000 (goods with no
    // classification), CFOP 5102 (sale of goods bought for resale), CSOSN 102 (Simples Nacional
    // without credit), PIS and COFINS 49 (other outgoing operations), IPI 53 (not taxed), no GTIN.
    // The price is typed at the till, so the register's price is 0; it is not weighed.
    conexao.exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, preco_compra, margem_lucro, estoque, "
                 "estoque_minimo, un_medida, produto_pesavel, ncm, cfop, cst_icms, cst_pis, cst_cofins, cst_ipi, "
                 "aliq_icms, aliq_pis, aliq_cofins, aliq_ipi, obs) "
                 "VALUES (:pCod, 'DIVERSOS', 0, 0, 0, 0, 0, 'UN', 0, '00000000', '5102', '102', '49 ', '49 ', '53 ', "
                 "0, 0, 0, 0, 'Vendido com o preço digitado no caixa')",
                 {{":pCod", QString::number(codigo)}});
    return QString::number(codigo);
}

void CriaBancoDeDados(Database& server, Database& conexao, Dialogs& dialogs, const QString& citiesFile)
{
    const QString db = conexao.settings().database;
    const QString vazio = conexao.settings().emptyDatabase;
    server.exec(QString("CREATE DATABASE IF NOT EXISTS `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci").arg(db));
    server.exec(QString("CREATE DATABASE IF NOT EXISTS `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci").arg(vazio));

    // Reopened because the database may not have existed until the statements above; from here on
    // the connection works inside it.
    conexao.close();
    conexao.open();

    for (const QString& name : creationOrder()) {
        if (name == QLatin1String("cidades")) {
            // The first load; on a database left half-way it runs only if the table is empty.
            if (conexao.scalar(QString("SELECT COUNT(*) FROM %1").arg(quoted(db, "tab_cidades"))).toInt() == 0) {
                // Only an unreadable file is tolerated: it is reported and the creation goes on to
                // the end. A DbError from the load passes through and stops it.
                try {
                    Cities::ImportarCSV(conexao, citiesFile);
                } catch (const FileError& e) {
                    dialogs.error(e.text());
                }
            }
        } else if (name.startsWith("tab_")) {
            conexao.exec(createTableSql(name, db, true));
        } else {
            // A view that already exists keeps its present definition.
            conexao.exec(createViewSql(name, db, true));
        }
    }
    CriaProdutoDiversos(conexao);
    // Must stay last: an exception in any step above skips it, the database stays Incomplete, and
    // CriaBancoDeDados can be run on it again.
    server.exec(QString("ALTER DATABASE `%1` COMMENT '%2'").arg(db, kCompleteMark));
}

}  // namespace Schema
