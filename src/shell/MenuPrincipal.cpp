/*
 * Takes the program from start-up to the main window and through its exit. FormCreate claims the
 * single instance, asks the server for the state of the database, creates or upgrades it, and
 * shows the login through a callback. FormShow then fills the context for the user who logged in,
 * and FormDestroy hands over to the exit backup. Two connections are kept: servidor_ reaches the
 * server without a database, conexao_ works inside the shop's database and can open only once that
 * exists.
 */
#include "shell/MenuPrincipal.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/IniFiles.h"
#include "common/Paths.h"
#include "common/Texts.h"
#include "db/Cities.h"
#include "db/Upgrade.h"
#include "session/AppContext.h"
#include "shell/BackupSaida.h"
#include "shell/Instalacao.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace {

QString connectionName(const char* role)
{
    // Qt keeps connections in one list by name, and adding a name twice replaces the earlier
    // connection. The UUID keeps two objects of this class apart.
    return QString("balcora-%1-%2").arg(role, QUuid::createUuid().toString(QUuid::WithoutBraces));
}

}  // namespace

MenuPrincipal::MenuPrincipal(AppContext& ctx, Dialogs& dialogs, const Clock& clock, DbSettings settings)
    : ctx_(ctx),
      dialogs_(dialogs),
      clock_(clock),
      servidor_(settings, connectionName("servidor"), Database::Target::ServerOnly),
      conexao_(settings, connectionName("conexao"))
{
}

MenuPrincipal::~MenuPrincipal() = default;

QString MenuPrincipal::mensagemSegundaInstancia()
{
    return QStringLiteral("O sistema ZEL está minimizado!\nClique no icone do programa na barra de tarefas para maximizar ");
}

bool MenuPrincipal::AdquireInstancia()
{
    // The lock file cannot be created before its folder exists.
    Paths::ensureHome();
    lock_ = std::make_unique<QLockFile>(Paths::inHome("balcora.lock"));
    lock_->setStaleLockTime(0);  // only a lock whose process is gone is stale
    // A timeout of 0 answers at once instead of waiting for the other instance. On success lock_
    // stays set, which holds the lock for as long as this object lives.
    if (lock_->tryLock(0))
        return true;
    lock_.reset();
    return false;
}

void MenuPrincipal::AbreConexao()
{
    // Closing first gives a new session even when one was already open.
    conexao_.close();
    conexao_.open();
}

MenuPrincipal::Banco MenuPrincipal::PreparaBanco()
{
    // Errors are not caught in this method: they reach the caller as exceptions, while FormCreate
    // turns connection and creation errors into messages and a result.
    if (!servidor_.isOpen())
        servidor_.open();
    const Schema::State st = Schema::state(servidor_, conexao_.settings().database);
    if (st == Schema::State::Absent) {
        Schema::CriaBancoDeDados(servidor_, conexao_, dialogs_, Paths::inHome("cidades.txt"));
        // The connection names the database, so it is opened only after the creation.
        AbreConexao();
        Instalacao::CriaPastas();
        return Banco::Criado;
    }
    if (st == Schema::State::Incomplete)
        Schema::CriaBancoDeDados(servidor_, conexao_, dialogs_, Paths::inHome("cidades.txt"));
    AbreConexao();
    IniFile versaoLocal = IniFiles::versaoLocal();
    Upgrade::AdicionaCaminhoLogotipo(conexao_);
    Upgrade::AjustaBancoDeDados(conexao_, versaoLocal);
    Upgrade::AjustaSenhas(conexao_);
    Upgrade::AjustaIndices(conexao_);
    Upgrade::AjustaDocumentosFiscais(conexao_);
    Upgrade::AjustaProdutos(conexao_);
    Upgrade::AjustaBackup(conexao_);
    Upgrade::AjustaVendas(conexao_);
    Upgrade::AjustaRelatorios(conexao_);
    Upgrade::AjustaOrcamentos(conexao_);
    Upgrade::AjustaSat(conexao_);
    // st still holds the state read at the beginning, so a database completed a moment ago is
    // reported as Completado.
    return st == Schema::State::Incomplete ? Banco::Completado : Banco::Atualizado;
}

MenuPrincipal::Inicio MenuPrincipal::FormCreate(const std::function<bool()>& mostraLogin)
{
    if (!AdquireInstancia()) {
        dialogs_.message(mensagemSegundaInstancia(), MessageIcon::Error, QString());
        return Inicio::Encerrar;
    }
    Schema::State st;
    try {
        // A failure here ends the program. Once the server has answered, a failure to create or
        // open the database gives SemConexao instead.
        servidor_.open();
        st = Schema::state(servidor_, conexao_.settings().database);
    } catch (const BalcoraError& e) {
        dialogs_.error(e.text());
        return Inicio::Encerrar;
    }

    if (st == Schema::State::Absent) {
        // Creation path.
        try {
            Schema::CriaBancoDeDados(servidor_, conexao_, dialogs_, Paths::inHome("cidades.txt"));
            AbreConexao();
        } catch (const BalcoraError& e) {
            dialogs_.error(e.text());
            return Inicio::SemConexao;
        }
        Instalacao::CriaPastas();
        Instalacao::ManutencaoSchemas();
        // The login callback runs when the tables exist and the connection is open. False means
        // the login was left, and the issuer is then not loaded.
        if (!mostraLogin())
            return Inicio::Encerrar;
        CarregaEmitente();
        return Inicio::Pronto;
    }

    // Upgrade path; a database whose creation stopped half-way is finished first.
    try {
        // Runs before AbreConexao, so that the upgrade steps find the complete set of tables.
        if (st == Schema::State::Incomplete)
            Schema::CriaBancoDeDados(servidor_, conexao_, dialogs_, Paths::inHome("cidades.txt"));
        AbreConexao();
    } catch (const BalcoraError& e) {
        dialogs_.error(e.text());
        return Inicio::SemConexao;
    }
    Upgrade::AdicionaCaminhoLogotipo(conexao_);
    // The script is started without waiting, so it is deleted only after the login; deleting it
    // here could take it away before the shell had opened it. If the login is left, script and
    // hash stay for the next start-up.
    Instalacao::IniciaScriptAtualizacao();
    Instalacao::ApagaSobrasAtualizacao();
    IniFile versaoLocal = IniFiles::versaoLocal();
    try {
        Upgrade::AjustaBancoDeDados(conexao_, versaoLocal);
    } catch (const BalcoraError&) {
        // VersaoLocal.ini not writable: the step runs again at the next start-up.
    }
    Upgrade::AjustaSenhas(conexao_);
    Upgrade::AjustaIndices(conexao_);
    Upgrade::AjustaDocumentosFiscais(conexao_);
    Upgrade::AjustaProdutos(conexao_);
    Upgrade::AjustaBackup(conexao_);
    Upgrade::AjustaVendas(conexao_);
    Upgrade::AjustaRelatorios(conexao_);
    Upgrade::AjustaOrcamentos(conexao_);
    Upgrade::AjustaSat(conexao_);
    Instalacao::ManutencaoSchemas();
    if (!mostraLogin())
        return Inicio::Encerrar;
    Instalacao::ApagaScriptAtualizacao();
    CarregaEmitente();
    return Inicio::Pronto;
}

void MenuPrincipal::CarregaEmitente()
{
    try {
        QSqlQuery q = conexao_.exec("select * from tab_emitente limit 1");
        if (!q.next())
            return;
        const QByteArray logo = q.value("logotipo").toByteArray();
        // The image is taken only when there is one and the issuer wants it shown. Otherwise the
        // context keeps what it had, and the CNPJ is filled in either case.
        if (!logo.isEmpty() && q.value("mostrar_logotipo").toInt() != 0) {
            ctx_.mostraLogotipo = true;
            ctx_.logotipo = logo;
        }
        ctx_.CNPJ_EMITENTE = q.value("cnpj_cpf").toString();
    } catch (const BalcoraError& e) {
        dialogs_.error(e.text());
    }
}

QString MenuPrincipal::textoVersao() const
{
    return "Versão: " + IniFiles::versaoLocal().readString("VersaoLocal", "Numero");
}

void MenuPrincipal::CarregaPermissoes()
{
    // Cleared before the query, so no right of an earlier user remains when the row is not found.
    ctx_.permissoes.clear();
    QSqlQuery q = conexao_.exec("select * from tab_usuario where id_usuario = :pCodUsuario",
                                {{":pCodUsuario", ctx_.COD_USUARIO}});
    if (!q.next())
        return;
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i) {
        const QString name = r.fieldName(i);
        // A new column beginning with cad_ or tab_ becomes a permission by itself; one with
        // another name must be added to this list. "cad_caixa" holding 1 gives true, 0 or NULL
        // gives false, and "nome_usuario" is skipped.
        if (name.startsWith("cad_") || name.startsWith("tab_") ||
            QStringList{"cancela_cfe", "cancelar_venda", "apagar_venda", "sangria", "relatorios", "deleta_item"}
                .contains(name))
            ctx_.permissoes.insert(name, q.value(i).toInt() != 0);
    }
}

void MenuPrincipal::CarregaLogotipoArquivo()
{
    QSqlQuery q = conexao_.exec("select * from tab_emitente");
    if (!q.next())
        return;
    // The logo file named by the issuer, shown when the issuer asks for it ("Mostrar Logotipo na
    // tela Inicial"), hidden otherwise.
    ctx_.caminhoLogotipo = q.value("caminhologotipo").toString();
    // Assigned either way, so it can also switch off what CarregaEmitente switched on. Without a
    // path the result is false, whatever the flag says.
    ctx_.mostraLogotipo = !ctx_.caminhoLogotipo.isEmpty() && q.value("mostrar_logotipo").toInt() != 0;
}

void MenuPrincipal::RegistraCaixa()
{
    const QVariantMap p{{":pNomeCaixa", ctx_.NOME_PC}};
    // The check keeps repeated starts from adding the same computer name again.
    if (!conexao_.hasRow("select * from tab_nome_caixa where nome_caixa = :pNomeCaixa", p))
        conexao_.exec("INSERT INTO tab_nome_caixa (nome_caixa) VALUES (:pNomeCaixa)", p);
}

void MenuPrincipal::ConfiguraComponentesFiscais() {}
void MenuPrincipal::ConfiguraEmail() {}
void MenuPrincipal::ConfiguraBalanca()
{
    // The hook is optional; when it is not set, nothing is done.
    if (AjustaBalanca)
        AjustaBalanca();
}

void MenuPrincipal::FormShow()
{
    // Set before the connection test, so the name is there even without a database; RegistraCaixa
    // below needs it.
    ctx_.NOME_PC = GetComputerNameFunc();
    if (!conexao_.isOpen())
        return;
    // Each step has its own catch: an error is shown and the following steps still run.
    const auto step = [this](const std::function<void()>& f) {
        try {
            f();
        } catch (const BalcoraError& e) {
            dialogs_.error(e.text());
        }
    };
    step([this] { CarregaPermissoes(); });
    step([this] {
        ConfiguraComponentesFiscais();
        ConfiguraBalanca();
    });
    step([this] { CarregaLogotipoArquivo(); });
    step([this] { RegistraCaixa(); });
    step([this] { ConfiguraEmail(); });
    step([this] { Cities::GaranteDistritoFederal(conexao_); });
}

void MenuPrincipal::FormDestroy()
{
    // Nobody logged in (the login was left, or there was no database): nothing to back up here.
    if (ctx_.COD_USUARIO == 0)
        return;
    BackupSaida::FormDestroy(conexao_, ctx_, dialogs_, clock_);
}
