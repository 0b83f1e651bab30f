/*
 * Holds the cash register dialogs: opening with an initial balance, withdrawal and supply, the
 * day's totals per user, reprints, and the list of register names. The dialogs collect and check
 * input, while movements go through Caixa and the lists are read from view_fechamento_caixa.
 * Database work started by a button mostly runs inside Guarda::executa, whose result tells a
 * dialog whether to go on. The shared AppContext carries the current register key and the action
 * in progress, which the opening dialog consults to decide what follows a save.
 */
#include "finance/screens/TelasCaixa.h"

#include "common/Dialogs.h"
#include "common/Money.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "common/screens/QtDialogs.h"
#include "db/Database.h"
#include "finance/Caixa.h"
#include "printing/Formatos.h"
#include "session/AppContext.h"
#include "session/Usuarios.h"

#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// A read-only grid with whole-row, single selection. The parent owns the view; the view does not
// own the model, so the caller has to give the model a parent of its own.
QTableView* novaGrade(QWidget* parent, QStandardItemModel* model, const char* nome)
{
    auto* t = new QTableView(parent);
    t->setObjectName(nome);
    t->setModel(model);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

QStringList nomesDeUsuarios(Database& db)
{
    QStringList out;
    QSqlQuery q = db.exec("select nome_usuario from tab_usuario order by nome_usuario");
    while (q.next())
        out << q.value(0).toString();
    return out;
}

}  // namespace

// ---------------------------------------------------------------- opening

TfrmAberturaCaixa::TfrmAberturaCaixa(Caixa& caixa, Database& db, AppContext& ctx, Dialogs& dialogs,
                                     ImprimeCaixa imprime, std::function<void()> depois, QWidget* parent)
    : QDialog(parent), caixa_(caixa), db_(db), ctx_(ctx), dialogs_(dialogs), imprime_(std::move(imprime)),
      depois_(std::move(depois))
{
    setObjectName("frmAberturaCaixa");
    setWindowTitle("Abertura de Caixa");
    txtSaldoInicial = Campos::texto(this, "txtSaldoInicial", 16);
    txtSaldoInicial->setText("0");
    // The balance stays locked at 0 until btnEditarSaldoClick unlocks it together with the save
    // button.
    txtSaldoInicial->setEnabled(false);
    txtSaldoInicial->setAlignment(Qt::AlignRight);
    btnEditarSaldo = Campos::botao(this, "btnEditarSaldo", "Editar Saldo Inicial");
    btnSalvarSair = Campos::botao(this, "btnSalvarSair", "Salvar/Sair");
    btnSalvarSair->setEnabled(false);
    auto* form = new QFormLayout;
    form->addRow("Saldo Inicial", txtSaldoInicial);
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(btnEditarSaldo);
    botoes->addWidget(btnSalvarSair);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(botoes);
    setMinimumWidth(360);
    connect(btnEditarSaldo, &QPushButton::clicked, this, &TfrmAberturaCaixa::btnEditarSaldoClick);
    connect(btnSalvarSair, &QPushButton::clicked, this, &TfrmAberturaCaixa::btnSalvarSairClick);
    // Enter presses "Editar Saldo Inicial", then, in the field, "Salvar/Sair".
    btnEditarSaldo->setAutoDefault(true);
    btnEditarSaldo->setDefault(true);
    btnEditarSaldo->setFocus();
    // The opening exists, with a zero balance, as soon as the screen does.
    caixa_.IniciaCaixaValorZero();
}

// Swaps the roles of the two buttons, so the next Enter saves instead of unlocking again. The
// field is enabled before it gets the focus because a disabled widget cannot take it.
void TfrmAberturaCaixa::btnEditarSaldoClick()
{
    txtSaldoInicial->setEnabled(true);
    txtSaldoInicial->selectAll();
    txtSaldoInicial->setFocus();
    btnSalvarSair->setEnabled(true);
    btnEditarSaldo->setEnabled(false);
    btnEditarSaldo->setDefault(false);
    btnSalvarSair->setAutoDefault(true);
    btnSalvarSair->setDefault(true);
}

// Checks the typed balance, stores it, offers the printout, closes the dialog and only then runs
// the follow-up step. A refused amount or a failed save leaves the dialog open with the text as
// typed.
void TfrmAberturaCaixa::btnSalvarSairClick()
{
    // A disabled button emits no click, so this matters only when the method is called directly.
    if (!btnSalvarSair->isEnabled())
        return;
    // A blank field counts as a balance of zero rather than as an error.
    const QString digitado = txtSaldoInicial->text().trimmed().isEmpty() ? "0" : txtSaldoInicial->text();
    const auto saldo = Money::parse(digitado);
    // The order matters: the sign and size can be read only once parsing has produced a value.
    // Zero is allowed.
    if (!saldo || saldo->isNegative() || !saldo->cabe(Caixa::DigitosCaixa - 1)) {
        dialogs_.info(QString("\"%1\" não é um saldo inicial válido; digite por exemplo 100,00").arg(digitado.trimmed()));
        txtSaldoInicial->setFocus();
        return;
    }
    const bool gravado = Guarda::executa(dialogs_, [&] {
        // The balance is stored before the print question, so answering no affects only the paper.
        caixa_.GravaSaldoInicial(saldo->roundedCents());
        const bool parcela = ctx_.acaoabertura == QLatin1String("PARCELA CAIXA");
        // The question is skipped when the register was opened on the way to receiving an
        // instalment, and when the view has no row for the current key.
        if (!parcela && db_.hasRow("select * from view_fechamento_caixa\nwhere codcontrole = :pCodControle",
                                   {{":pCodControle", ctx_.codcontrole}})) {
            if (dialogs_.askYesNo("Deseja imprimir abertura do caixa ?"))
                imprime_("ABERTURA CAIXA", ctx_.codcontrole);
        }
    });
    if (!gravado)
        return;
    // Puts the controls back to the locked state, so the dialog starts from "Editar Saldo Inicial"
    // if it is shown again.
    txtSaldoInicial->setEnabled(false);
    btnSalvarSair->setEnabled(false);
    btnEditarSaldo->setEnabled(true);
    // Closing comes first so that the follow-up does not run behind an open dialog. It has a guard
    // of its own because the balance is already stored and its outcome no longer changes that.
    accept();
    // An action of "Abertura" means the opening was the whole purpose, so nothing follows. An
    // empty callback is skipped too, since calling an empty std::function throws.
    if (ctx_.ACAO != QLatin1String("Abertura") && depois_)
        Guarda::executa(dialogs_, depois_);
}

// ---------------------------------------------------------------- withdrawal and supply

TfrmValorCaixa::TfrmValorCaixa(Tipo tipo, Caixa& caixa, QWidget* parent) : QDialog(parent), tipo_(tipo), caixa_(caixa)
{
    // One class serves both movements; the type chosen here sets the texts and object names, and
    // later the Caixa method that btnSalvarClick calls.
    const bool retirada = tipo == Tipo::Retirada;
    setObjectName(retirada ? "frmRD" : "frmSuprimentoCaixa");
    setWindowTitle(retirada ? "Tela de Retirada de Dinheiro" : "Suprimento de Caixa");
    auto* rotulo = new QLabel(retirada ? "Digite o Valor da Sangria" : "Digite o Valor do Suprimento", this);
    txtValor = Campos::texto(this, retirada ? "txtRD" : "txtSuprimento", 16);
    txtValor->setText("0");
    txtValor->setAlignment(Qt::AlignRight);
    auto* salvar = Campos::botao(this, "btnSalvar", "Salvar");
    auto* sair = Campos::botao(this, "btnSair", "&Sair");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rotulo);
    layout->addWidget(txtValor);
    if (retirada) {
        // The label exists only for a withdrawal, so other code must not use it for a supply. The
        // amount is worked out once, when the dialog is built, and does not follow later
        // movements.
        lblDisponivel = new QLabel(this);
        lblDisponivel->setObjectName("lblDisponivel");
        const Caixa::Abertura a = caixa_.Carrega(caixa_.AberturaAtual().codcontrole);
        lblDisponivel->setText("Valor disponível para retirada: " + Formatos::moeda(a.disponivel().toDb()));
        layout->addWidget(lblDisponivel);
    }
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(salvar);
    botoes->addWidget(sair);
    layout->addLayout(botoes);
    setMinimumWidth(340);
    connect(salvar, &QPushButton::clicked, this, &TfrmValorCaixa::btnSalvarClick);
    // Enter in the field saves through the same slot as the button.
    connect(txtValor, &QLineEdit::returnPressed, this, &TfrmValorCaixa::btnSalvarClick);
    connect(sair, &QPushButton::clicked, this, &QDialog::reject);
    txtValor->selectAll();
    txtValor->setFocus();
}

// There are three outcomes. If the guard reports failure, the dialog stays with the typed text; if
// Caixa accepts the amount, it closes; if Caixa refuses it, the field is emptied for another try.
void TfrmValorCaixa::btnSalvarClick()
{
    bool ok = false;
    // This class is given no Dialogs object, so it makes one whose messages belong to this window.
    QtDialogs avisos(this);
    if (!Guarda::executa(avisos, [&] {
            // The raw text is passed on, which leaves parsing and checking the amount to Caixa.
            ok = tipo_ == Tipo::Retirada ? caixa_.Sangria(txtValor->text()) : caixa_.Suprimento(txtValor->text());
        }))
        return;
    if (ok) {
        accept();
        return;
    }
    txtValor->clear();
    txtValor->setFocus();
}

// An open register is required first, so nobody is asked for permission to do something that
// cannot happen. The dialog itself is shown from the callback handed to gerencia.
void RetiradaDeDinheiro(Caixa& caixa, AppContext& ctx, Dialogs& dialogs, Gerencia& gerencia, QWidget* parent)
{
    if (!caixa.AberturaAtual().aberta()) {
        dialogs.info("O Caixa esta fechado, não é possivel fazer retirada de dinheiro");
        return;
    }
    ctx.ACAO = "Sangria";
    // The callback holds caixa and ctx by reference, so both must still exist whenever gerencia
    // runs it.
    gerencia.exige("sangria", "fazer sangria", "Sangria", [&caixa, &ctx, parent] {
        TfrmValorCaixa tela(TfrmValorCaixa::Tipo::Retirada, caixa, parent);
        tela.exec();
        ctx.ACAO.clear();
    });
}

// Needs an open register like the withdrawal, but asks gerencia for no permission.
void SuprimentoDeCaixa(Caixa& caixa, AppContext& ctx, Dialogs& dialogs, QWidget* parent)
{
    if (!caixa.AberturaAtual().aberta()) {
        dialogs.info("O Caixa esta fechado, não é possivel fazer suprimento");
        return;
    }
    // The action is set only while the dialog is up: exec() returns once it is closed, and the
    // text is then cleared so that later steps reading ACAO do not take it for a supply.
    ctx.ACAO = "Suprimento";
    TfrmValorCaixa tela(TfrmValorCaixa::Tipo::Suprimento, caixa, parent);
    tela.exec();
    ctx.ACAO.clear();
}

// ---------------------------------------------------------------- totals of the day

TFrmTotais::TFrmTotais(Database& db, const QString& usuario, QWidget* parent) : QDialog(parent), db_(db)
{
    setObjectName("FrmTotais");
    setWindowTitle("Totais do Dia");
    cbUsuario = new QComboBox(this);
    cbUsuario->setObjectName("cbUsuario");
    cbUsuario->addItems(nomesDeUsuarios(db));
    model_ = new QStandardItemModel(this);
    model_->setHorizontalHeaderLabels({"SALDO INICIAL", "DINHEIRO", "CARTÃO DE CRÉDITO", "CARTÃO DE DÉBITO", "CHEQUE",
                                       "PIX", "SUPRIMENTO", "SANGRIA"});
    auto* tabela = novaGrade(this, model_, "grdTotais");
    tabela->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    txtSaldoTotal = Campos::texto(this, "txtSaldoTotal");
    txtSaldoTotal->setReadOnly(true);
    txtSaldoTotal->setAlignment(Qt::AlignRight);
    QFont f = txtSaldoTotal->font();
    f.setPointSize(f.pointSize() + 4);
    f.setBold(true);
    txtSaldoTotal->setFont(f);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName("lblStatus");
    auto* sair = Campos::botao(this, "btnSair", "&Sair");
    auto* topo = new QFormLayout;
    topo->addRow("USUÁRIO", cbUsuario);
    auto* saldo = new QFormLayout;
    saldo->addRow("SALDO TOTAL DO CAIXA", txtSaldoTotal);
    auto* baixo = new QHBoxLayout;
    baixo->addWidget(lblStatus, 1);
    baixo->addWidget(sair);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(topo);
    layout->addWidget(tabela);
    layout->addLayout(saldo);
    layout->addLayout(baixo);
    resize(1140, 360);
    connect(sair, &QPushButton::clicked, this, &QDialog::reject);
    // The user is selected before the signal is connected; otherwise the selection could load the
    // totals once and the explicit call below a second time.
    cbUsuario->setCurrentText(usuario);
    carrega(usuario);
    connect(cbUsuario, &QComboBox::currentTextChanged, this, [this](const QString& usuario) {
        QtDialogs avisos(this);
        Guarda::executa(avisos, [&] { carrega(usuario); });
    });
}

// Shows the user's registers that are not closed yet. Removing rows, rather than clearing the
// model, keeps the column heads.
void TFrmTotais::carrega(const QString& usuario)
{
    model_->removeRows(0, model_->rowCount());
    QSqlQuery q = db_.exec("select * from view_fechamento_caixa where nome_usuario = :pNomeUsuario and "
                           "data_fechamento is null",
                           {{":pNomeUsuario", usuario}});
    // Stays empty when the user has no open register, so the total is shown blank instead of as
    // zero.
    QString saldo;
    while (q.next()) {
        QList<QStandardItem*> linha;
        // The names must follow the order of the column heads set in the constructor, with credit
        // before debit.
        for (const char* c : {"saldo_inicial", "dinheiro", "credito", "debito", "cheque", "pix", "suprimento_caixa",
                              "sangria"}) {
            auto* item = new QStandardItem(Formatos::dinheiro(q.value(c)));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            linha << item;
        }
        model_->appendRow(linha);
        saldo = Formatos::dinheiro(q.value("saldo_total"));
    }
    txtSaldoTotal->setText(saldo);
    lblStatus->setText("Totais do dia do usuário: " + usuario);
}

QString TFrmTotais::saldoTotal() const
{
    return txtSaldoTotal->text();
}

QString TFrmTotais::barraDeStatus() const
{
    return lblStatus->text();
}

// ---------------------------------------------------------------- reprints

TfrmReimpressaoCaixa::TfrmReimpressaoCaixa(Tipo tipo, Database& db, Dialogs& dialogs, const QString& usuario,
                                           ImprimeCaixa imprime, QWidget* parent)
    : QDialog(parent), tipo_(tipo), db_(db), dialogs_(dialogs), imprime_(std::move(imprime))
{
    const bool fechamento = tipo == Tipo::Fechamento;
    setObjectName(fechamento ? "frmReimpressaoFechamento" : "frmReimpressaoAbertura");
    setWindowTitle(fechamento ? "Reimpressão Fechamento Caixa" : "Reimpressão abertura de caixa");
    model_ = new QStandardItemModel(this);
    model_->setHorizontalHeaderLabels({"ID", "ABERTO", "AS", "FECHADO", "AS", "OPERADOR"});
    grdCaixa = novaGrade(this, model_, "grdCaixa");
    cbOperador = new QComboBox(this);
    cbOperador->setObjectName("cbOperador");
    // The blank first entry means no operator is chosen, which btnFiltrarClick refuses.
    cbOperador->addItem(QString());
    Guarda::executa(dialogs_, [&] { cbOperador->addItems(nomesDeUsuarios(db)); });
    txtData = Campos::texto(this, "txtData");
    // With this mask an untouched field reads "//", which does not parse as a date and is refused
    // by btnFiltrarClick.
    txtData->setInputMask("99/99/9999");
    auto* filtrar = Campos::botao(this, "btnFiltrar", "Filtrar");
    auto* todos = Campos::botao(this, "btnMostrarTodos", "Mostrar todos");
    auto* sair = Campos::botao(this, "btnSair", "&Sair");
    auto* dica = new QLabel("Selecione abaixo e clique duas vezes para visualizar e imprimir", this);
    auto* filtros = new QFormLayout;
    filtros->addRow("Selecione o nome do operador", cbOperador);
    filtros->addRow("Data para pesquisa", txtData);
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(filtrar);
    botoes->addWidget(todos);
    botoes->addStretch();
    botoes->addWidget(sair);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filtros);
    layout->addLayout(botoes);
    layout->addWidget(dica);
    layout->addWidget(grdCaixa);
    resize(760, 480);
    connect(filtrar, &QPushButton::clicked, this, &TfrmReimpressaoCaixa::btnFiltrarClick);
    connect(todos, &QPushButton::clicked, this, &TfrmReimpressaoCaixa::btnMostrarTodosClick);
    connect(sair, &QPushButton::clicked, this, &QDialog::reject);
    connect(grdCaixa, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { imprimeLinha(i.row()); });

    // The first list covers only the user passed in: closed registers for closings, still open
    // ones for openings. Comparing with <> 0 also leaves out rows whose closing date is NULL,
    // because such a comparison is never true in SQL.
    if (fechamento)
        carrega("select * from view_fechamento_caixa where nome_usuario = :pNomeUsuario and data_fechamento <> 0 "
                "order by data_fechamento asc, hora_fechamento asc",
                {{":pNomeUsuario", usuario}});
    else
        carrega("select * from view_fechamento_caixa where nome_usuario = :pNomeUsuario and data_fechamento is null "
                "order by data_abertura asc",
                {{":pNomeUsuario", usuario}});
}

// Every list of this dialog is filled here, so each query must return the view's columns under the
// names read below. For a register not yet closed, the closing date and time are invalid and come
// out as empty texts.
void TfrmReimpressaoCaixa::carrega(const QString& sql, const QVariantMap& params)
{
    // The old rows go before the query runs, so a failed query leaves an empty grid rather than
    // rows that no longer match the filter.
    model_->removeRows(0, model_->rowCount());
    Guarda::executa(dialogs_, [&] {
        QSqlQuery q = db_.exec(sql, params);
        while (q.next()) {
            QList<QStandardItem*> linha;
            linha << new QStandardItem(q.value("id_operador").toString())
                  << new QStandardItem(q.value("data_abertura").toDate().toString("dd/MM/yyyy"))
                  << new QStandardItem(q.value("hora_abertura").toTime().toString("hh:mm:ss"))
                  << new QStandardItem(q.value("data_fechamento").toDate().toString("dd/MM/yyyy"))
                  << new QStandardItem(q.value("hora_fechamento").toTime().toString("hh:mm:ss"))
                  << new QStandardItem(q.value("nome_usuario").toString());
            // The visible ID is the operator's, so the key that identifies the register travels
            // hidden in the first cell, where imprimeLinha picks it up.
            linha[0]->setData(q.value("codcontrole").toString(), Qt::UserRole);
            model_->appendRow(linha);
        }
    });
    // Selects the last row, which is the most recent one in the queries sorted by ascending date.
    // An empty list selects nothing.
    if (model_->rowCount() > 0)
        grdCaixa->selectRow(model_->rowCount() - 1);
}

// Both the operator and a real date are needed; a date such as 31/02/2024 is refused because it
// does not exist. Closings are matched by closing date, openings by opening date.
void TfrmReimpressaoCaixa::btnFiltrarClick()
{
    const QDate data = QDate::fromString(txtData->text(), "dd/MM/yyyy");
    if (cbOperador->currentText().isEmpty() || !data.isValid()) {
        dialogs_.info(tipo_ == Tipo::Fechamento ? "Escolha o nome e a data para filtrar os fechamentos"
                                                : "Escolha o nome e a data para filtrar as aberturas");
        return;
    }
    if (tipo_ == Tipo::Fechamento)
        carrega("select * from view_fechamento_caixa where nome_usuario = :pNomeUsuario and data_fechamento = "
                ":pDataFechamendo and data_fechamento <> 0",
                {{":pNomeUsuario", cbOperador->currentText()}, {":pDataFechamendo", data}});
    else
        carrega("select * from view_fechamento_caixa where nome_usuario = :pNomeUsuario and data_abertura = "
                ":pDataAbertura and data_fechamento is null",
                {{":pNomeUsuario", cbOperador->currentText()}, {":pDataAbertura", data}});
}

// Drops the operator and date conditions but keeps the split by type: closings list closed
// registers, openings those still open.
void TfrmReimpressaoCaixa::btnMostrarTodosClick()
{
    if (tipo_ == Tipo::Fechamento)
        carrega("select * from view_fechamento_caixa where data_fechamento <> 0 order by data_fechamento asc", {});
    else
        carrega("select * from view_fechamento_caixa where data_fechamento is null order by data_abertura asc", {});
}

void TfrmReimpressaoCaixa::imprimeLinha(int row)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    // The key is copied out as text before the reload at the end removes the row it came from.
    const QString chave = model_->item(row, 0)->data(Qt::UserRole).toString();
    Guarda::executa(dialogs_, [&] {
        // The first argument tells the print callback which document to produce; the key tells it
        // for which register.
        imprime_(tipo_ == Tipo::Fechamento ? QString::fromUtf8("REIMPRESSÃO FECHAMENTO CAIXA") : "ABERTURA CAIXA MENU",
                 chave);
    });
    // The grid then lists all operators, whatever filter was applied before the double click.
    btnMostrarTodosClick();
}

// ---------------------------------------------------------------- cash register names

namespace {

// Supplies the generic name dialog with its list, save and delete operations on tab_nome_caixa.
// The lambdas keep a reference to the database, which therefore has to outlive the dialog.
TfrmCadastroNomes::Fonte fonteCaixas(Database& db)
{
    TfrmCadastroNomes::Fonte f;
    f.lista = [&db] {
        QList<QPair<QString, QString>> out;
        QSqlQuery q = db.exec("select * from tab_nome_caixa order by nome_caixa");
        // The name serves as its own key, so both halves of the pair are the same value. It is
        // read by position and must remain the first column of the table.
        while (q.next())
            out.append({q.value(0).toString(), q.value(0).toString()});
        return out;
    };
    // An empty key means a new name. Otherwise the key is the old name, which the update needs to
    // find the row: renaming "Caixa 1" to "Caixa 2" looks for "Caixa 1".
    f.grava = [&db](const QString& chave, const QString& nome) {
        if (chave.isEmpty())
            db.exec("INSERT INTO tab_nome_caixa (nome_caixa) VALUES (:pNome)", {{":pNome", nome}});
        else
            db.exec("UPDATE tab_nome_caixa SET nome_caixa = :pNome WHERE nome_caixa = :pAntigo",
                    {{":pNome", nome}, {":pAntigo", chave}});
    };
    f.exclui = [&db](const QString& chave) {
        db.exec("DELETE FROM tab_nome_caixa WHERE nome_caixa = :pNome", {{":pNome", chave}});
    };
    return f;
}

}  // namespace

// Adds no behaviour of its own: the base class runs the dialog, and this constructor only hands it
// the operations on register names and the texts to show.
TfrmCadCaixa::TfrmCadCaixa(Database& db, Dialogs& dialogs, QWidget* parent)
    : TfrmCadastroNomes(dialogs, fonteCaixas(db), {"frmCadCaixa", "Cadastro de Caixa", "Caixa", "Nome do Caixa",
                                                   "&Novo Caixa", 55},
                        parent)
{
}
