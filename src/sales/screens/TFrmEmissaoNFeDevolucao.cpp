/*
 * Runs the return of goods to a supplier: one tab builds the return and issues its NF-e, the other
 * finds returns and prints, mails, exports or deletes them. The screen keeps little of its own:
 * numero_ is the open return, 0 when there is none, and consulta_ is the list behind the search
 * grid. Work goes through devolucao_, mostly wrapped in Guarda::executa, and the grids are filled
 * again from what it returns. novo() must come first; supplier, key and items follow, then
 * gravar() hands over to TFrmEmissaoNFe, and encerra() frees the form once the note is authorised.
 */
#include "sales/screens/TFrmEmissaoNFeDevolucao.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "db/Database.h"
#include "registers/screens/Dialogos.h"
#include "session/Gerencia.h"

#include <QDateEdit>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// For display only: totals are summed in Money and turned to double just here. The default locale
// sets the separators, so 1234.5 shows as 1.234,50 under a Brazilian one.
QString dinheiro(Money v) { return QLocale().toString(v.toDb(2).toDouble(), 'f', 2); }

// Read-only grid with single row selection. Sorting is not switched on, and it has to stay that
// way: the methods below use the row number as an index into the list that filled the grid.
QTableWidget* grade(QWidget* pai, const char* nome, const QStringList& colunas)
{
    auto* g = new QTableWidget(0, static_cast<int>(colunas.size()), pai);
    g->setObjectName(nome);
    g->setHorizontalHeaderLabels(colunas);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    return g;
}

// The cell has no owner until the caller passes it to setItem, which takes it over and deletes the
// one it replaces.
QTableWidgetItem* celula(const QString& texto, bool numero = false)
{
    auto* c = new QTableWidgetItem(texto);
    if (numero)
        c->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return c;
}

}  // namespace

// Builds both tabs, then connects the signals, and only then sets the closed state, since
// habilita() touches widgets of the first tab. The search tab has to stay second: keyPressEvent()
// recognises it by index 1.
TFrmEmissaoNFeDevolucao::TFrmEmissaoNFeDevolucao(Database& db, Dialogs& dialogs, const Clock& clock, Gerencia& gerencia,
                                                 const QString& nomePc, ApoioDevolucao apoio, QWidget* parent)
    : QDialog(parent),
      db_(db),
      dialogs_(dialogs),
      clock_(clock),
      gerencia_(gerencia),
      nomePc_(nomePc),
      apoio_(std::move(apoio)),
      devolucao_(db, dialogs, clock, nomePc)
{
    setObjectName("TFrmEmissaoNFeDevolucao");
    setWindowTitle("Emissão NFE de Devolução");
    auto* raiz = new QVBoxLayout(this);
    pgcDevolucao = new QTabWidget(this);
    pgcDevolucao->setObjectName("pgcDevolucao");
    raiz->addWidget(pgcDevolucao);

    // "Emissão NFe Devolução"
    auto* emissao = new QWidget(pgcDevolucao);
    emissao->setObjectName("tabEmissao");
    {
        auto* v = new QVBoxLayout(emissao);
        auto* g = new QGridLayout;
        txtNumero = Campos::texto(emissao, "txtNumero");
        txtData = Campos::texto(emissao, "txtData");
        txtFornecedor = Campos::texto(emissao, "txtFornecedor");
        // These three are filled by the form alone. Without focus they are also skipped by Tab, so
        // the keyboard goes straight to the fields that can be typed in.
        for (QLineEdit* e : {txtNumero, txtData, txtFornecedor}) {
            e->setReadOnly(true);
            e->setFocusPolicy(Qt::NoFocus);
        }
        // Room for nine digits in the field's own font, plus 24 pixels for frame and margins.
        txtNumero->setMaximumWidth(txtNumero->fontMetrics().horizontalAdvance("888888888") + 24);
        txtData->setMaximumWidth(txtData->fontMetrics().horizontalAdvance("88/88/8888") + 24);
        btnPesquisarFornecedor = Campos::botao(emissao, "btnPesquisarFornecedor", "Pesquisar (F6)");
        txtChave = Campos::texto(emissao, "txtChave", 60);
        btnLerXml = Campos::botao(emissao, "btnLerXml", "Ler XML da Compra");
        g->addWidget(new QLabel("Nº Saída", emissao), 0, 0);
        g->addWidget(txtNumero, 0, 1);
        g->addWidget(new QLabel("Data da Saída", emissao), 0, 2);
        g->addWidget(txtData, 0, 3);
        g->addWidget(new QLabel("Nome Fornecedor", emissao), 1, 0);
        g->addWidget(txtFornecedor, 1, 1, 1, 3);
        g->addWidget(btnPesquisarFornecedor, 1, 4);
        g->addWidget(new QLabel("Chave de Acesso Nota Fiscal Referenciada", emissao), 2, 0, 1, 2);
        g->addWidget(txtChave, 3, 0, 1, 4);
        g->addWidget(btnLerXml, 3, 4);
        g->setColumnStretch(3, 1);
        v->addLayout(g);

        auto* item = new QGridLayout;
        txtCodigo = Campos::texto(emissao, "txtCodigo", 13);
        txtDescricao = Campos::texto(emissao, "txtDescricao");
        txtDescricao->setReadOnly(true);
        txtDescricao->setFocusPolicy(Qt::NoFocus);
        txtValorUn = Campos::texto(emissao, "txtValorUn");
        txtValorUn->setReadOnly(true);
        txtValorUn->setFocusPolicy(Qt::NoFocus);
        txtQtd = Campos::texto(emissao, "txtQtd", 15);
        // Starts at 1 so that typing just a code adds one unit; entraCodigo() puts it back to 1
        // after each item added.
        txtQtd->setText("1");
        txtTotalItem = Campos::texto(emissao, "txtTotalItem");
        txtTotalItem->setReadOnly(true);
        txtTotalItem->setFocusPolicy(Qt::NoFocus);
        for (QLineEdit* e : {txtValorUn, txtQtd, txtTotalItem})
            e->setAlignment(Qt::AlignRight);
        item->addWidget(new QLabel("Entre com o código ou tecle Espaço para pesquisar", emissao), 0, 0);
        item->addWidget(new QLabel("Descriçao do Produto", emissao), 0, 1);
        item->addWidget(new QLabel("Valor UN", emissao), 0, 2);
        item->addWidget(new QLabel("QTD (F10)", emissao), 0, 3);
        item->addWidget(new QLabel("Total", emissao), 0, 4);
        item->addWidget(txtCodigo, 1, 0);
        item->addWidget(txtDescricao, 1, 1);
        item->addWidget(txtValorUn, 1, 2);
        item->addWidget(txtQtd, 1, 3);
        item->addWidget(txtTotalItem, 1, 4);
        item->setColumnStretch(1, 1);
        v->addLayout(item);

        grdItens = grade(emissao, "grdItens", {"Descrição", "Valor UN", "QTD", "Valor Total"});
        v->addWidget(grdItens, 1);

        auto* rodape = new QHBoxLayout;
        txtPressioneEspaco = new QLabel("APERTE A TECLA ESPAÇO PARA INICIAR A SAÍDA", emissao);
        txtPressioneEspaco->setObjectName("txtPressioneEspaco");
        txtPressioneEspaco->setStyleSheet("QLabel { background: yellow; color: black; font-weight: bold; padding: 4px; }");
        lblTotal = new QLabel(emissao);
        lblTotal->setObjectName("lblTotal");
        lblTotal->setStyleSheet("QLabel { font-size: 16pt; font-weight: bold; }");
        rodape->addWidget(txtPressioneEspaco);
        rodape->addStretch();
        rodape->addWidget(new QLabel("Valor Total R$", emissao));
        rodape->addWidget(lblTotal);
        v->addLayout(rodape);

        auto* botoes = new QHBoxLayout;
        btnNovo = Campos::botao(emissao, "btnNovo", "&Novo");
        btnGravar = Campos::botao(emissao, "btnGravar", "&Gravar (F5)");
        btnCancelar = Campos::botao(emissao, "btnCancelar", "&Cancelar (F8)");
        btnCadastrarFornecedor = Campos::botao(emissao, "btnCadastrarFornecedor", "Ca&dastrar Fornecedor");
        btnSair = Campos::botao(emissao, "btnSair", "&Sair");
        for (QPushButton* b : {btnNovo, btnGravar, btnCancelar, btnCadastrarFornecedor})
            botoes->addWidget(b);
        botoes->addStretch();
        botoes->addWidget(btnSair);
        v->addLayout(botoes);
    }
    pgcDevolucao->addTab(emissao, "Emissão NFe Devolução");

    // "Consulta Notas Devoluções"
    auto* consulta = new QWidget(pgcDevolucao);
    consulta->setObjectName("tabConsulta");
    {
        auto* v = new QVBoxLayout(consulta);
        auto* filtros = new QHBoxLayout;
        dtDe = new QDateEdit(consulta);
        dtDe->setObjectName("dtDe");
        dtAte = new QDateEdit(consulta);
        dtAte->setObjectName("dtAte");
        for (QDateEdit* d : {dtDe, dtAte}) {
            d->setCalendarPopup(true);
            d->setDisplayFormat("dd/MM/yyyy");
            d->setDate(clock_.now().date());
        }
        // Overrides the date set in the loop, so the period opens as the current month so far: on
        // 17 March it runs from 01/03 to 17/03.
        dtDe->setDate(QDate(clock_.now().date().year(), clock_.now().date().month(), 1));
        btnPesquisarPeriodo = Campos::botao(consulta, "btnPesquisarPeriodo", "Pesquisar");
        txtNumeroNFe = Campos::texto(consulta, "txtNumeroNFe", 9);
        btnPesquisarNumero = Campos::botao(consulta, "btnPesquisarNumero", "Pesquisar");
        filtros->addWidget(new QLabel("Período  De", consulta));
        filtros->addWidget(dtDe);
        filtros->addWidget(new QLabel("Até", consulta));
        filtros->addWidget(dtAte);
        filtros->addWidget(btnPesquisarPeriodo);
        filtros->addSpacing(24);
        filtros->addWidget(new QLabel("Nº da NFe", consulta));
        filtros->addWidget(txtNumeroNFe);
        filtros->addWidget(btnPesquisarNumero);
        filtros->addStretch();
        v->addLayout(filtros);
        grdDevolucoes = grade(consulta, "grdDevolucoes", {"Nº Saída", "Data", "Total da Devolução", "Nº NFe", "Fornecedor"});
        // grade() stretched column 0. Here the first four columns shrink to their contents and the
        // supplier name takes the remaining width.
        for (int c = 0; c < 4; ++c)
            grdDevolucoes->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
        grdDevolucoes->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
        v->addWidget(grdDevolucoes, 2);
        grdItensConsulta = grade(consulta, "grdItensConsulta", {"Descrição", "Valor UN", "QTD", "Valor Total"});
        v->addWidget(grdItensConsulta, 1);
        auto* botoes = new QHBoxLayout;
        btnImprimirDanfe = Campos::botao(consulta, "btnImprimirDanfe", "Imprimir DANFE");
        btnEnviarEmail = Campos::botao(consulta, "btnEnviarEmail", "Enviar NFe por Email");
        btnBaixarXml = Campos::botao(consulta, "btnBaixarXml", "Baixar XML");
        btnSalvarPdf = Campos::botao(consulta, "btnSalvarPdf", "Salvar PDF");
        btnExcluir = Campos::botao(consulta, "btnExcluir", "&Excluir (F3)");
        for (QPushButton* b : {btnImprimirDanfe, btnEnviarEmail, btnBaixarXml, btnSalvarPdf})
            botoes->addWidget(b);
        botoes->addStretch();
        botoes->addWidget(btnExcluir);
        v->addLayout(botoes);
    }
    pgcDevolucao->addTab(consulta, "Consulta Notas Devoluções");
    resize(900, 620);

    connect(btnNovo, &QPushButton::clicked, this, &TFrmEmissaoNFeDevolucao::novo);
    connect(btnPesquisarFornecedor, &QPushButton::clicked, this, &TFrmEmissaoNFeDevolucao::pesquisaFornecedor);
    connect(btnLerXml, &QPushButton::clicked, this, &TFrmEmissaoNFeDevolucao::lerXmlCompra);
    connect(btnGravar, &QPushButton::clicked, this, &TFrmEmissaoNFeDevolucao::gravar);
    connect(btnCancelar, &QPushButton::clicked, this, &TFrmEmissaoNFeDevolucao::cancelar);
    // The callbacks in apoio_ are optional. Calling an empty std::function throws, hence the test
    // before each use.
    connect(btnCadastrarFornecedor, &QPushButton::clicked, this, [this] {
        if (apoio_.cadastraFornecedor)
            apoio_.cadastraFornecedor();
    });
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    connect(txtCodigo, &QLineEdit::returnPressed, this, &TFrmEmissaoNFeDevolucao::entraCodigo);
    // Enter in the quantity adds nothing; it returns to the code field, where Enter does the
    // adding through entraCodigo().
    connect(txtQtd, &QLineEdit::returnPressed, this, [this] { txtCodigo->setFocus(); });
    connect(btnPesquisarPeriodo, &QPushButton::clicked, this, &TFrmEmissaoNFeDevolucao::pesquisaPeriodo);
    connect(btnPesquisarNumero, &QPushButton::clicked, this, &TFrmEmissaoNFeDevolucao::pesquisaNumero);
    connect(txtNumeroNFe, &QLineEdit::returnPressed, this, &TFrmEmissaoNFeDevolucao::pesquisaNumero);
    connect(btnExcluir, &QPushButton::clicked, this, &TFrmEmissaoNFeDevolucao::excluir);
    connect(grdDevolucoes, &QTableWidget::itemSelectionChanged, this, &TFrmEmissaoNFeDevolucao::mostraItensConsulta);
    // The XML is fetched before the callback is looked at. xmlEscolhido() comes back empty when
    // nothing could be read, and the click then ends here.
    connect(btnImprimirDanfe, &QPushButton::clicked, this, [this] {
        const QByteArray x = xmlEscolhido();
        if (!x.isEmpty() && apoio_.reimprime)
            Guarda::executa(dialogs_, [&] { apoio_.reimprime(x); });
    });
    connect(btnEnviarEmail, &QPushButton::clicked, this, [this] {
        const QByteArray x = xmlEscolhido();
        if (!x.isEmpty() && apoio_.enviaEmail)
            Guarda::executa(dialogs_, [&] { apoio_.enviaEmail(x); });
    });
    connect(btnSalvarPdf, &QPushButton::clicked, this, [this] {
        const QByteArray x = xmlEscolhido();
        if (x.isEmpty() || !apoio_.salvaPdf)
            return;
        Guarda::executa(dialogs_, [&] {
            const QString caminho = apoio_.salvaPdf(x);
            // An empty path means no file to announce, so no success message is shown.
            if (!caminho.isEmpty())
                dialogs_.message("PDF da DANFE salvo com sucesso em " + caminho);
        });
    });
    connect(btnBaixarXml, &QPushButton::clicked, this, [this] {
        // Used only for the suggested file name: note 123 is offered as NFe-devolucao-123.xml.
        const int nf = numeroNFeEscolhida();
        const QByteArray x = xmlEscolhido();
        if (x.isEmpty())
            return;
        const QString caminho = dialogs_.chooseSaveFile("Salvar XML", QString("NFe-devolucao-%1.xml").arg(nf), "XML (*.xml)");
        if (caminho.isEmpty())
            return;
        QFile f(caminho);
        // A write that takes fewer bytes than the XML holds counts as a failure, just like a file
        // that does not open.
        if (!f.open(QIODevice::WriteOnly) || f.write(x) != x.size())
            dialogs_.error("Não foi possível salvar o XML em " + caminho + ": " + f.errorString());
        else
            dialogs_.message("XML salvo em " + caminho);
    });

    // The field and the grid get their keys before the dialog does, so Space and Delete have to be
    // caught by eventFilter() ahead of them.
    txtCodigo->installEventFilter(this);
    grdItens->installEventFilter(this);
    habilita(false);
    lblTotal->setText(dinheiro(Money()));
    // A focused button is clicked by Space, so the key named in the yellow label works from the
    // start.
    btnNovo->setFocus();
}

TFrmEmissaoNFeDevolucao::~TFrmEmissaoNFeDevolucao() = default;

// Accepting, rejecting, Esc and the window's close button all end up here, which makes it the one
// place for the cleanup. A return that already has items is left stored. The result of the guarded
// call is not looked at, so a failed cleanup does not keep the form open.
void TFrmEmissaoNFeDevolucao::done(int r)
{
    // A return started and left without items is not kept.
    if (numero_ != 0)
        Guarda::executa(dialogs_, [&] {
            if (devolucao_.itens(numero_).isEmpty())
                devolucao_.cancela(numero_);
        });
    QDialog::done(r);
}

// Asks devolucao_ for the number first and touches the form only once that worked; after a failure
// numero_ and the fields stay as they were.
void TFrmEmissaoNFeDevolucao::novo()
{
    int n = 0;
    if (!Guarda::executa(dialogs_, [&] { n = devolucao_.novo(); }))
        return;
    // From here on the return counts as open for the other methods. It has to be set before
    // mostraItens(), which reads the items of numero_.
    numero_ = n;
    txtNumero->setText(QString::number(n));
    txtData->setText(clock_.now().date().toString("dd/MM/yyyy"));
    txtFornecedor->clear();
    txtChave->clear();
    txtCodigo->clear();
    txtDescricao->clear();
    txtValorUn->clear();
    txtTotalItem->clear();
    txtQtd->setText("1");
    habilita(true);
    mostraItens();
    btnPesquisarFornecedor->setFocus();
}

// Switches what needs an open return, and shows the yellow prompt in the opposite case.
// btnCancelar is not in the list; cancelar() checks numero_ itself.
void TFrmEmissaoNFeDevolucao::habilita(bool devolucaoAberta)
{
    // The casts give the braced list one common element type, which it could not deduce from a mix
    // of QLineEdit and QPushButton pointers.
    for (QWidget* w : {static_cast<QWidget*>(txtCodigo), static_cast<QWidget*>(txtQtd), static_cast<QWidget*>(txtChave),
                       static_cast<QWidget*>(btnPesquisarFornecedor), static_cast<QWidget*>(btnLerXml),
                       static_cast<QWidget*>(btnGravar)})
        w->setEnabled(devolucaoAberta);
    txtPressioneEspaco->setVisible(!devolucaoAberta);
}

// Resets the screen only and stores nothing. The callers use it after the return was authorised or
// cancelled.
void TFrmEmissaoNFeDevolucao::encerra()
{
    // Zeroed before mostraItens(), which then takes an empty list, clearing the grid and showing a
    // total of zero.
    numero_ = 0;
    txtNumero->clear();
    txtFornecedor->clear();
    txtChave->clear();
    habilita(false);
    mostraItens();
    btnNovo->setFocus();
}

// F6 calls this directly, so the disabled button alone would not stop it; the test of numero_
// does.
void TFrmEmissaoNFeDevolucao::pesquisaFornecedor()
{
    if (numero_ == 0)
        return;
    TfrmPesquisa p(db_, Pesquisa::Modo::Fornecedores, false, {}, this);
    p.setDialogs(dialogs_);
    p.setWindowTitle("Pesquisa de Fornecedor");
    p.botaoCadastro()->hide();
    // The label goes above the search controls only if the search form uses a vertical layout;
    // otherwise the search opens without it.
    if (auto* v = qobject_cast<QVBoxLayout*>(p.layout()))
        v->insertWidget(0, new QLabel("Nome do Fornecedor", &p));
    p.exec();
    // Leaving the search without a choice keeps the supplier already set.
    if (!p.pesquisou())
        return;
    const int codigo = p.valor("codigo_fornec").toInt();
    Guarda::executa(dialogs_, [&] {
        // Stored first, shown second: if this call throws, the next statement is skipped and the
        // field keeps the previous name.
        devolucao_.escolheFornecedor(numero_, codigo);
        txtFornecedor->setText(devolucao_.fornecedor(codigo)->nome);
    });
    txtChave->setFocus();
}

// A product picked in the search is handled as if its code had been typed, so it goes through the
// same quantity check in entraCodigo().
void TFrmEmissaoNFeDevolucao::pesquisaProduto()
{
    if (numero_ == 0)
        return;
    TfrmPesquisaProd p(db_, false, {}, this);
    p.devolucao = true;
    p.exec();
    if (!p.pesquisouProd())
        return;
    txtCodigo->setText(p.codigo_produto());
    entraCodigo();
}

// Adds the typed code with the quantity in txtQtd. A blank code opens the product search instead,
// which puts the chosen code in the field and calls this method again.
void TFrmEmissaoNFeDevolucao::entraCodigo()
{
    if (numero_ == 0)
        return;
    const QString codigo = txtCodigo->text().trimmed();
    if (codigo.isEmpty()) {
        pesquisaProduto();
        return;
    }
    const auto qtd = Quantidade::parse(txtQtd->text());
    // The order matters, since the later tests read *qtd and need a parsed value. A quantity of 0
    // parses but is refused here. The code stays in its field, so after correcting the quantity,
    // Enter goes back to it and a second Enter adds the item.
    if (!qtd || !(*qtd > Quantidade()) || !qtd->cabe()) {
        dialogs_.message("QTD inválida: informe um número maior que zero", MessageIcon::Warning, "Aviso!");
        txtQtd->setFocus();
        return;
    }
    // Stays false both when adicionaItem() refuses and when it throws before the assignment.
    bool ok = false;
    Guarda::executa(dialogs_, [&] { ok = devolucao_.adicionaItem(numero_, codigo, *qtd); });
    if (ok) {
        // The stored items are read again to show description and price of the one just added.
        // This counts on itens() giving the newest item last.
        const QList<Devolucao::Item> itens = devolucao_.itens(numero_);
        if (!itens.isEmpty()) {
            const Devolucao::Item& ultimo = itens.last();
            txtDescricao->setText(ultimo.descricao);
            txtValorUn->setText(dinheiro(ultimo.valorUn));
            txtTotalItem->setText(dinheiro(ultimo.valorTotal));
        }
        // Reset only after success: a quantity of 3 typed for a refused code is still there for
        // the next try, while the code itself is cleared either way.
        txtQtd->setText("1");
    }
    txtCodigo->clear();
    mostraItens();
    txtCodigo->setFocus();
}

// Finds the item through the current grid row, which works because mostraItens() puts item i in
// row i. With no return open the list is empty, so whatever the row, the range test ends the
// method.
void TFrmEmissaoNFeDevolucao::alteraItem()
{
    const int linha = grdItens->currentRow();
    const QList<Devolucao::Item> itens = numero_ ? devolucao_.itens(numero_) : QList<Devolucao::Item>();
    if (linha < 0 || linha >= itens.size())
        return;
    const Devolucao::Item item = itens[linha];
    Guarda::executa(dialogs_, [&] {
        // The edit dialog is opened only from the callback given to exige(), together with the
        // right it asks for. The callback holds its own copy of item and so does not depend on
        // this method's locals. The grid is refreshed whether the dialog was applied or just
        // closed.
        gerencia_.exige("cad_altera_preco_qtd", "alterar QTD ou Preço", "Altera QTD e Preço", [this, item] {
            TfrmAlteraPrecoQtdDevolucao tela(devolucao_, numero_, item, this);
            tela.exec();
            mostraItens();
        });
    });
}

// The row only serves to find the item; the removal itself goes by the item's id. The grid is read
// again even after a failure, so it shows what is really stored.
void TFrmEmissaoNFeDevolucao::apagaItem()
{
    const int linha = grdItens->currentRow();
    const QList<Devolucao::Item> itens = numero_ ? devolucao_.itens(numero_) : QList<Devolucao::Item>();
    if (linha < 0 || linha >= itens.size())
        return;
    Guarda::executa(dialogs_, [&] { devolucao_.removeItem(numero_, itens[linha].id); });
    mostraItens();
}

// Rebuilds the grid and the total from the stored items, and so has to follow each change to them.
// The total adds the Money values rather than the displayed texts: items of 10.00 and 2.50 give
// 12.50.
void TFrmEmissaoNFeDevolucao::mostraItens()
{
    const QList<Devolucao::Item> itens = numero_ ? devolucao_.itens(numero_) : QList<Devolucao::Item>();
    grdItens->setRowCount(static_cast<int>(itens.size()));
    Money total;
    for (int i = 0; i < itens.size(); ++i) {
        grdItens->setItem(i, 0, celula(itens[i].descricao));
        grdItens->setItem(i, 1, celula(dinheiro(itens[i].valorUn), true));
        grdItens->setItem(i, 2, celula(itens[i].qtd.texto(), true));
        grdItens->setItem(i, 3, celula(dinheiro(itens[i].valorTotal), true));
        total += itens[i].valorTotal;
    }
    lblTotal->setText(dinheiro(total));
}

// Two stages: grava() takes the return with the referenced key, then the NF-e form issues it. When
// the first does not succeed, the cursor goes to the key field and the second is not reached.
void TFrmEmissaoNFeDevolucao::gravar()
{
    if (numero_ == 0)
        return;
    bool gravou = false;
    Guarda::executa(dialogs_, [&] { gravou = devolucao_.grava(numero_, txtChave->text()); });
    if (!gravou) {
        txtChave->setFocus();
        return;
    }
    // The return's number goes in the place of the sale number, and abreDevolucao() has to run
    // before exec() so that the form treats it as a return.
    TFrmEmissaoNFe tela(db_, dialogs_, clock_, nomePc_, numero_, apoio_.nfe, this);
    if (!tela.abreDevolucao())
        return;
    tela.exec();
    // The result is empty when the form was closed without sending. In that case, and for outcomes
    // other than Autorizada, numero_ is kept and F5 can be pressed again for the same return.
    if (tela.resultado() && tela.resultado()->tipo == EmissaoNFe::Resultado::Tipo::Autorizada) {
        encerra();  // issued: the form is ready for the next return
    }
}

// The return stays open unless cancela() reports true. Afterwards the search tab is reloaded as
// well, so that its list matches what is stored.
void TFrmEmissaoNFeDevolucao::cancelar()
{
    if (numero_ == 0)
        return;
    bool cancelou = false;
    Guarda::executa(dialogs_, [&] { cancelou = devolucao_.cancela(numero_); });
    if (!cancelou)
        return;
    dialogs_.message("Devolução cancelada");
    encerra();
    pesquisaPeriodo();
    btnNovo->setFocus();
}

// Fills supplier, key and items from the XML of the purchase, asking a quantity for each item. It
// needs an open return, because the items are added to numero_.
void TFrmEmissaoNFeDevolucao::lerXmlCompra()
{
    if (numero_ == 0 || !apoio_.escolheXmlCompra)
        return;
    const QString caminho = apoio_.escolheXmlCompra();
    if (caminho.isEmpty())
        return;
    std::optional<Devolucao::Compra> compra;
    // Stops both when the reading failed and when it ended normally but produced no purchase.
    if (!Guarda::executa(dialogs_, [&] { compra = devolucao_.leCompra(caminho); }) || !compra)
        return;
    // One guard covers the whole import. If an item throws, the rest are skipped but those added
    // before it remain, which is why mostraItens() runs after the guard in either case.
    Guarda::executa(dialogs_, [&] {
        devolucao_.escolheFornecedor(numero_, compra->fornecedor.codigo);
        txtFornecedor->setText(compra->fornecedor.nome);
        txtChave->setText(compra->chave);
        // Each item offered with its purchased quantity; the operator keeps or changes it.
        for (const Devolucao::ItemCompra& item : compra->itens) {
            const auto qtd = dialogs_.askText(
                "Ler XML da Compra",
                QString("%1 (%2)\nComprado: %3 a %4\nQuantidade a devolver (vazio: não devolver):")
                    .arg(item.descricao, item.codigo, item.qtd.texto(), dinheiro(item.valorUn)),
                item.qtd.texto());
            // No answer or a blank one skips this item and moves on to the next. With 12 bought,
            // the box opens with 12; typing 5 returns 5. The text is passed on as typed, without
            // being parsed here.
            if (!qtd || qtd->trimmed().isEmpty())
                continue;
            devolucao_.adicionaDaCompra(numero_, item, *qtd);
        }
    });
    mostraItens();
    txtCodigo->setFocus();
}

void TFrmEmissaoNFeDevolucao::mostraDevolucoes(const QList<Devolucao::Resumo>& linhas)
{
    // Has to be set before the grid is touched: selecting a row fires itemSelectionChanged, and
    // mostraItensConsulta() then looks up the row in consulta_.
    consulta_ = linhas;
    grdDevolucoes->setRowCount(static_cast<int>(linhas.size()));
    for (int i = 0; i < linhas.size(); ++i) {
        grdDevolucoes->setItem(i, 0, celula(QString::number(linhas[i].numero), true));
        grdDevolucoes->setItem(i, 1, celula(linhas[i].data.toString("dd/MM/yyyy")));
        grdDevolucoes->setItem(i, 2, celula(dinheiro(linhas[i].total), true));
        grdDevolucoes->setItem(i, 3, celula(QString::number(linhas[i].numeroNFe), true));
        grdDevolucoes->setItem(i, 4, celula(linhas[i].fornecedor));
    }
    if (!linhas.isEmpty())
        grdDevolucoes->selectRow(0);
    // Called directly as well, because no signal comes when the selection does not change, for
    // instance when row 0 was already selected or the list is empty.
    mostraItensConsulta();
}

// Shows the items of the selected return. currentRow() is -1 without a current row; that, or a row
// beyond consulta_, gives an empty list and clears the lower grid.
void TFrmEmissaoNFeDevolucao::mostraItensConsulta()
{
    const int linha = grdDevolucoes->currentRow();
    const QList<Devolucao::Item> itens =
        linha >= 0 && linha < consulta_.size() ? devolucao_.itens(consulta_[linha].numero) : QList<Devolucao::Item>();
    grdItensConsulta->setRowCount(static_cast<int>(itens.size()));
    for (int i = 0; i < itens.size(); ++i) {
        grdItensConsulta->setItem(i, 0, celula(itens[i].descricao));
        grdItensConsulta->setItem(i, 1, celula(dinheiro(itens[i].valorUn), true));
        grdItensConsulta->setItem(i, 2, celula(itens[i].qtd.texto(), true));
        grdItensConsulta->setItem(i, 3, celula(dinheiro(itens[i].valorTotal), true));
    }
}

// An enquiry that fails or returns nothing leaves the previous list on screen, whereas an empty
// list clears it.
void TFrmEmissaoNFeDevolucao::pesquisaPeriodo()
{
    std::optional<QList<Devolucao::Resumo>> r;
    if (Guarda::executa(dialogs_, [&] { r = devolucao_.periodo(dtDe->date(), dtAte->date()); }) && r)
        mostraDevolucoes(*r);
}

// Hands the number over as typed, leaving its checking to porNumero(); the result is treated as in
// pesquisaPeriodo().
void TFrmEmissaoNFeDevolucao::pesquisaNumero()
{
    std::optional<QList<Devolucao::Resumo>> r;
    if (Guarda::executa(dialogs_, [&] { r = devolucao_.porNumero(txtNumeroNFe->text()); }) && r)
        mostraDevolucoes(*r);
}

// Gives 0 when no listed return is selected.
int TFrmEmissaoNFeDevolucao::numeroNFeEscolhida() const
{
    const int linha = grdDevolucoes->currentRow();
    return linha >= 0 && linha < consulta_.size() ? consulta_[linha].numeroNFe : 0;
}

// Gives an empty array when the reading fails, which the buttons take as the sign to stop. The 0
// of an empty selection is passed to xml() like a real number.
QByteArray TFrmEmissaoNFeDevolucao::xmlEscolhido()
{
    QByteArray x;
    Guarda::executa(dialogs_, [&] { x = devolucao_.xml(numeroNFeEscolhida()); });
    return x;
}

// Deletes by the number of the return, not by that of its NF-e. The list is then reloaded by the
// period in the date fields, even if it had come from a search by number.
void TFrmEmissaoNFeDevolucao::excluir()
{
    const int linha = grdDevolucoes->currentRow();
    if (linha < 0 || linha >= consulta_.size()) {
        dialogs_.message("Nota de devolucao não encontrada", MessageIcon::Warning, "Aviso!");
        return;
    }
    bool excluiu = false;
    Guarda::executa(dialogs_, [&] { excluiu = devolucao_.exclui(consulta_[linha].numero); });
    if (excluiu)
        pesquisaPeriodo();
}

bool TFrmEmissaoNFeDevolucao::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Only a blank field turns Space into the product search; once there is text, the key goes
        // on to the field as usual.
        if (o == txtCodigo && k->key() == Qt::Key_Space && txtCodigo->text().trimmed().isEmpty()) {
            pesquisaProduto();
            return true;
        }
        if (o == grdItens && k->key() == Qt::Key_Delete) {
            apagaItem();
            // Returning true ends the key here. Passed on, Delete could reach keyPressEvent()
            // through the grid and remove a second item.
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// Receives the keys that the focused widget did not use. F3 works only on the search tab and the
// other shortcuts only on the issuing tab, so no key deletes a stored note while a return is being
// typed. What is not handled goes to QDialog, including Esc, which closes through done().
void TFrmEmissaoNFeDevolucao::keyPressEvent(QKeyEvent* e)
{
    const bool consulta = pgcDevolucao->currentIndex() == 1;
    switch (e->key()) {
    case Qt::Key_Space:
        if (!consulta && numero_ == 0) {
            novo();
            return;
        }
        break;
    case Qt::Key_F3:
        if (consulta) {
            excluir();
            return;
        }
        break;
    case Qt::Key_F4:
        if (!consulta) {
            alteraItem();
            return;
        }
        break;
    case Qt::Key_F5:
        if (!consulta) {
            gravar();
            return;
        }
        break;
    case Qt::Key_F6:
        if (!consulta) {
            pesquisaFornecedor();
            return;
        }
        break;
    case Qt::Key_F8:
        if (!consulta) {
            cancelar();
            return;
        }
        break;
    case Qt::Key_F10:
        // The field is disabled without an open return and could not take the focus. Selecting its
        // text lets the typed number replace the 1.
        if (!consulta && numero_ != 0) {
            txtQtd->setFocus();
            txtQtd->selectAll();
            return;
        }
        break;
    case Qt::Key_Delete:
        if (!consulta) {
            apagaItem();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // QLineEdit passes Enter on after emitting returnPressed, and QDialog would then click a
        // default button, so adding an item by Enter could also set off a button.
        return;  // never closes the form
    default:
        break;
    }
    QDialog::keyPressEvent(e);
}

// Keeps a reference to the caller's devolucao, which has to outlive the dialog, and of the item
// only its id; the other values are copied into the fields.
TfrmAlteraPrecoQtdDevolucao::TfrmAlteraPrecoQtdDevolucao(Devolucao& devolucao, int numero, const Devolucao::Item& item,
                                                         QWidget* parent)
    : QDialog(parent), devolucao_(devolucao), numero_(numero), item_(item.id)
{
    setObjectName("TfrmAlteraPrecoQtdDevolucao");
    setWindowTitle("Altera Quantidade e Preço");
    auto* g = new QGridLayout(this);
    txtDescricao = Campos::texto(this, "txtDescricao", 100);
    txtDescricao->setText(item.descricao);
    txtQtd = Campos::texto(this, "txtQtd", 15);
    txtQtd->setText(item.qtd.texto());
    txtPreco = Campos::texto(this, "txtPreco", 15);
    // Pressing Aplicar without a change hands this same text to altera(), so the number format
    // written here has to be one that it reads.
    txtPreco->setText(QLocale().toString(item.valorUn.toDb(2).toDouble(), 'f', 2));
    btnAplicar = new QPushButton("Aplicar", this);
    btnAplicar->setObjectName("btnAplicar");
    g->addWidget(new QLabel("Descrição", this), 0, 0);
    g->addWidget(txtDescricao, 0, 1, 1, 3);
    g->addWidget(new QLabel("QTD", this), 1, 0);
    g->addWidget(txtQtd, 1, 1);
    g->addWidget(new QLabel("Preço", this), 1, 2);
    g->addWidget(txtPreco, 1, 3);
    g->addWidget(btnAplicar, 2, 3);
    setMinimumWidth(520);
    connect(btnAplicar, &QPushButton::clicked, this, &TfrmAlteraPrecoQtdDevolucao::aplicar);
    txtQtd->setFocus();
    txtQtd->selectAll();
}

// The fields go over as text and altera() decides. On false the dialog stays open with what was
// typed; on true it closes, and alteraItem() refreshes the grid.
void TfrmAlteraPrecoQtdDevolucao::aplicar()
{
    if (devolucao_.altera(numero_, item_, txtDescricao->text(), txtQtd->text(), txtPreco->text()))
        accept();
}
