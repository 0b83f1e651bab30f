/*
 * Runs the sales listing dialog. The searches get a Lista from listagem_ and pass it to mostra(),
 * which stores it in lista_, loads the grid and picks a row; seleciona() then reads that sale,
 * fills the items and payment boxes and sets up the document buttons. The button handlers take the
 * sale from the grid's current row through numeroSelecionado(), where 0 means none, and leave
 * printing, e-mail and deletion to the functions in apoio_, skipping those not supplied. The
 * report, the workbook and the refresh after a deletion reuse the query in lista_.
 */
#include "reports/screens/TFrmListagemVendas.h"

#include "common/Clock.h"
#include "common/Errors.h"
#include "common/Paths.h"
#include "common/screens/Guarda.h"
#include "db/Database.h"
#include "printing/Formatos.h"
#include "reports/Impressos.h"
#include "reports/PlanilhaVendas.h"
#include "session/AppContext.h"
#include "session/Gerencia.h"

#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

using T = ModeloConsulta::Tipo;

// The second entry is looked up by define() in the fields of the query shown, so a name that
// matches neither a field nor the key leaves its column blank. The money columns carry decimal
// text that the grid's delegate formats.
const QList<ModeloConsulta::Coluna> kColunas = {
    {"Nº Venda", "numero", T::Texto},          {"Data Emissão", "emissao", T::Data},
    {"Nome Cliente", "nome_cliente", T::Texto}, {"Total da Compra", "valor_produtos", T::Dinheiro},
    {"VL Desconto", "total_desconto", T::Dinheiro}, {"VL Acréscimo", "acrescimo", T::Dinheiro},
    {"Total da Venda", "total_com_desconto", T::Dinheiro}, {"Tipo Pedido", "tipopedido", T::Texto},
    {"Numero NFe", "numeroNFe", T::Texto},       {"Numero NFCe", "numeroNFCe", T::Texto},
    {"Numero CFe", "numeroCfe", T::Texto}};

QLineEdit* somenteLeitura(QWidget* pai, const char* nome)
{
    auto* e = new QLineEdit(pai);
    e->setObjectName(nome);
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignRight);
    return e;
}

QPushButton* botao(QWidget* pai, const char* nome, const QString& texto)
{
    auto* b = new QPushButton(texto, pai);
    b->setObjectName(nome);
    return b;
}

QString dinheiro(Money m)
{
    return Formatos::dinheiro(m.toDb(2));
}

}  // namespace

TFrmListagemVendas::TFrmListagemVendas(Database& db, Dialogs& dialogs, const Clock& clock, Gerencia& gerencia,
                                       AppContext& ctx, ApoioListagem apoio, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs), clock_(clock), gerencia_(gerencia), ctx_(ctx), apoio_(std::move(apoio)),
      listagem_(db, dialogs)
{
    setObjectName("FrmListagemVendas");
    setWindowTitle("Listagem de Vendas");
    setAttribute(Qt::WA_DeleteOnClose, false);

    mdVendas = new ModeloConsulta(db_, kColunas, this);
    // Created with its model already set, because the constructor later connects to
    // grdVendas->selectionModel(), and a later setModel() would replace that object.
    grdVendas = CamposRelatorio::grade(this, "grdVendas", mdVendas, kColunas);
    mdItens = new QStandardItemModel(0, 5, this);
    mdItens->setHorizontalHeaderLabels({"Código Produto", "Descrição", "VL Unitário", "QTD", "VL Total"});
    grdItens = new QTableView(this);
    grdItens->setObjectName("grdItens");
    grdItens->setModel(mdItens);
    grdItens->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdItens->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdItens->verticalHeader()->hide();
    grdItens->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);

    // "Formas de Pagamento"
    auto* formas = new QGroupBox("Formas de Pagamento", this);
    auto* gf = new QGridLayout(formas);
    const struct {
        QLineEdit** campo;
        const char* nome;
        const char* rotulo;
    } campos[] = {{&txtDinheiro, "txtDinheiro", "Dinheiro"},
                  {&txtDebito, "txtDebito", "Cartão de Débito"},
                  {&txtCredito, "txtCredito", "Cartão de Crédito"},
                  {&txtCheque, "txtCheque", "Cheque"},
                  {&txtPrazo, "txtPrazo", "Á Prazo"},
                  {&txtPix, "txtPix", "PIX"},
                  {&txtDesconto, "txtDesconto", "VL Desconto R$"},
                  {&txtTroco, "txtTroco", "Troco R$ "},
                  {&txtAcrescimo, "txtAcrescimo", "VL Acréscimo R$ "},
                  {&txtTotalCompra, "txtTotalCompra", "Total da Compra R$"},
                  {&txtTotalVenda, "txtTotalVenda", "Total da Venda R$"}};
    int i = 0;
    // Creates each box and stores it in its member through the pointer. Six label-and-box pairs
    // fill a column before the next starts: i = 7 gives 7 % 6 * 2 = 2, so its label is in row 2
    // and its box in row 3 of column 1.
    for (const auto& c : campos) {
        *c.campo = somenteLeitura(formas, c.nome);
        gf->addWidget(new QLabel(QString::fromUtf8(c.rotulo), formas), i % 6 * 2, i / 6);
        gf->addWidget(*c.campo, i % 6 * 2 + 1, i / 6);
        ++i;
    }

    // "Escolha a opção desejada", "Período", "Numero da NFe ou Cupom Fiscal"
    auto* opcoes = new QGroupBox("Escolha a opção desejada", this);
    opcoes->setObjectName("rgOpcao");
    auto* lo = new QVBoxLayout(opcoes);
    // The order must follow ListagemVendas::Opcao, since opcao() casts the position of the checked
    // button to that type.
    const char* textos[] = {"Notas fiscais", "Cupom fiscal", "Todas as Vendas"};
    for (int k = 0; k < 3; ++k) {
        rbOpcao[k] = new QRadioButton(textos[k], opcoes);
        rbOpcao[k]->setObjectName(QString("rbOpcao%1").arg(k));
        lo->addWidget(rbOpcao[k]);
    }
    auto* periodo = new QGroupBox("Período", this);
    auto* lp = new QGridLayout(periodo);
    const QDate hoje = clock_.today();
    txtDataIni = CamposRelatorio::data(periodo, "txtDataIni", hoje.addDays(-30));
    txtDataFin = CamposRelatorio::data(periodo, "txtDataFin", hoje);
    btnPesquisarPeriodo = botao(periodo, "btnPesquisarPeriodo", "P&esquisar");
    lp->addWidget(new QLabel("De", periodo), 0, 0);
    lp->addWidget(txtDataIni, 0, 1);
    lp->addWidget(new QLabel("Até", periodo), 1, 0);
    lp->addWidget(txtDataFin, 1, 1);
    lp->addWidget(btnPesquisarPeriodo, 2, 0, 1, 2);
    auto* numero = new QGroupBox("Numero da NFe ou Cupom Fiscal", this);
    auto* ln = new QVBoxLayout(numero);
    txtNumero = new QLineEdit(numero);
    txtNumero->setObjectName("txtNumero");
    btnPesquisarNumero = botao(numero, "btnPesquisarNumero", "&Pesquisar");
    ln->addWidget(txtNumero);
    ln->addWidget(btnPesquisarNumero);

    btnMostrarTodas = botao(this, "btnMostrarTodas", "&Mostrar todas as vendas");
    btnCanceladas = botao(this, "btnCanceladas", "Mostrar Notas e Cupons &Fiscais Cancelados");
    btnReimprimirComprovante = botao(this, "btnReimprimirComprovante", "&Reimprimir Comprovante de venda");
    btnReimprimir = botao(this, "btnReimprimir", ListagemVendas::kImprimirDanfe);
    btnEmail = botao(this, "btnEmail", "E&nviar NFE por email");
    btnBaixarXml = botao(this, "btnBaixarXml", "&Baixar XML");
    btnSalvarPdf = botao(this, "btnSalvarPdf", "Sal&var PDF");
    btnApagar = botao(this, "btnApagar", "&Apagar Venda");
    btnImprimirRelatorio = botao(this, "btnImprimirRelatorio", "Imprimir Relatório");
    btnExportar = botao(this, "btnExportar", "Exportar para Excel");
    btnSair = botao(this, "btnSair", "&Sair");

    auto* lblTitulo = new QLabel("Total das Vendas", this);
    lblTotal = new QLabel(this);
    lblTotal->setObjectName("lblTotal");
    QFont f = lblTotal->font();
    f.setPointSize(f.pointSize() + 4);
    f.setBold(true);
    lblTotal->setFont(f);

    auto* topo = new QHBoxLayout;
    topo->addWidget(opcoes);
    topo->addWidget(periodo);
    topo->addWidget(numero);
    auto* acoes = new QVBoxLayout;
    for (QPushButton* b : {btnMostrarTodas, btnCanceladas})
        acoes->addWidget(b);
    acoes->addStretch();
    topo->addLayout(acoes, 1);

    auto* meio = new QHBoxLayout;
    meio->addWidget(grdVendas, 3);
    auto* direita = new QVBoxLayout;
    direita->addWidget(formas);
    direita->addWidget(lblTitulo);
    direita->addWidget(lblTotal);
    meio->addLayout(direita, 1);

    auto* baixo = new QHBoxLayout;
    baixo->addWidget(grdItens, 3);
    auto* botoes = new QGridLayout;
    QPushButton* ordem[] = {btnReimprimirComprovante, btnReimprimir, btnEmail,  btnBaixarXml,
                            btnSalvarPdf,             btnApagar,     btnImprimirRelatorio, btnExportar};
    for (int k = 0; k < 8; ++k)
        botoes->addWidget(ordem[k], k / 2, k % 2);
    botoes->addWidget(btnSair, 4, 1);
    baixo->addLayout(botoes, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(topo);
    layout->addLayout(meio, 3);
    layout->addLayout(baixo, 2);
    resize(1200, 760);

    // Handlers can throw, as btnBaixarXmlClick() does with FileError, and Qt does not support
    // exceptions leaving a slot, so the clicks run inside Guarda::executa. The inner lambda copies
    // the handler pointer m, as it outlives this call.
    const auto liga = [this](QPushButton* b, void (TFrmListagemVendas::*m)()) {
        connect(b, &QPushButton::clicked, this, [this, m] { Guarda::executa(dialogs_, [&] { (this->*m)(); }); });
    };
    liga(btnPesquisarPeriodo, &TFrmListagemVendas::btnPesquisarPeriodoClick);
    liga(btnPesquisarNumero, &TFrmListagemVendas::btnPesquisarNumeroClick);
    liga(btnMostrarTodas, &TFrmListagemVendas::btnMostrarTodasClick);
    liga(btnCanceladas, &TFrmListagemVendas::btnCanceladasClick);
    liga(btnReimprimirComprovante, &TFrmListagemVendas::btnReimprimirComprovanteClick);
    liga(btnReimprimir, &TFrmListagemVendas::btnReimprimirClick);
    liga(btnEmail, &TFrmListagemVendas::btnEmailClick);
    liga(btnBaixarXml, &TFrmListagemVendas::btnBaixarXmlClick);
    liga(btnSalvarPdf, &TFrmListagemVendas::btnSalvarPdfClick);
    liga(btnApagar, &TFrmListagemVendas::btnApagarClick);
    liga(btnImprimirRelatorio, &TFrmListagemVendas::btnImprimirRelatorioClick);
    liga(btnExportar, &TFrmListagemVendas::btnExportarClick);
    connect(txtNumero, &QLineEdit::returnPressed, btnPesquisarNumero, &QPushButton::click);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::accept);
    // Click, keys and scrolling all move the current row.
    connect(grdVendas->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& atual) { Guarda::executa(dialogs_, [&] { seleciona(atual.row()); }); });

    // Without reemite a double click adds nothing. With it, the sale is selected first so that
    // numeroSelecionado() answers for the row clicked, and the dialog closes once the number has
    // been handed over.
    if (apoio_.reemite)
        connect(grdVendas, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
            seleciona(i.row());
            const int numero = numeroSelecionado();
            if (numero == 0)
                return;
            apoio_.reemite(numero);
            accept();
        });

    btnBaixarXml->hide();
    btnSalvarPdf->hide();
    btnApagar->setEnabled(false);
}

// Loads the listing on the first show only, so hiding and showing the dialog again keeps the rows
// and the selection. The flag is set before the load, so a failure there is not retried at the
// next show.
void TFrmListagemVendas::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!mostrado_) {
        mostrado_ = true;
        Guarda::executa(dialogs_, [this] { FormShow(); });
    }
}

void TFrmListagemVendas::FormShow()
{
    // Set here too: FormShow() is public, and a direct call before the dialog is shown must not be
    // followed by a second load.
    mostrado_ = true;
    mostra(listagem_.Abertura(clock_.today()), true);
    btnReimprimir->setEnabled(true);
    btnEmail->setEnabled(true);
}

ListagemVendas::Opcao TFrmListagemVendas::opcao() const
{
    for (int k = 0; k < 3; ++k)
        if (rbOpcao[k]->isChecked())
            return static_cast<ListagemVendas::Opcao>(k);
    return ListagemVendas::Opcao::Nenhuma;
}

// Puts a listing on the screen and selects its last row if `ultima`, else its first. Resetting the
// model clears the current row without a signal, so this method has to set the selection, or empty
// the panels, itself.
void TFrmListagemVendas::mostra(const ListagemVendas::Lista& l, bool ultima)
{
    lista_ = l;
    mdVendas->define(l.consulta);
    if (grdVendas->isVisible())
        grdVendas->resizeColumnsToContents();  // by the rows on the screen only
    lblTotal->setText(Impressos::moeda(l.total_geral));
    if (mdVendas->rowCount() == 0) {
        limpaSelecao();
        return;
    }
    const int linha = ultima ? mdVendas->rowCount() - 1 : 0;
    grdVendas->setCurrentIndex(mdVendas->index(linha, 0));
    grdVendas->scrollTo(mdVendas->index(linha, 0));
    seleciona(linha);
}

// Empties what describes a sale and disables deletion. The document buttons keep their last state;
// their handlers check the number or the XML themselves.
void TFrmListagemVendas::limpaSelecao()
{
    mdItens->removeRows(0, mdItens->rowCount());
    for (QLineEdit* e : {txtDinheiro, txtDebito, txtCredito, txtCheque, txtPrazo, txtPix, txtDesconto, txtTroco, txtAcrescimo,
                         txtTotalCompra, txtTotalVenda})
        e->clear();
    btnApagar->setEnabled(false);
}

// With no current row, currentIndex().row() is -1, chave(-1) gives a null QVariant and toInt()
// makes it 0, the value the handlers test for.
int TFrmListagemVendas::numeroSelecionado() const
{
    return mdVendas->chave(grdVendas->currentIndex().row()).toInt();
}

void TFrmListagemVendas::seleciona(int linha)
{
    const int numero = mdVendas->chave(linha).toInt();
    if (numero == 0) {
        limpaSelecao();
        return;
    }
    // Moving the current row fires currentRowChanged, which calls this method again for the same
    // row. That inner call finds the rows equal and does not move again, so the nesting stops at
    // one level.
    if (grdVendas->currentIndex().row() != linha)
        grdVendas->setCurrentIndex(mdVendas->index(linha, 0));
    const ListagemVendas::Venda v = listagem_.LeVenda(numero);
    mdItens->removeRows(0, mdItens->rowCount());
    for (const ListagemVendas::Item& it : listagem_.Itens(numero)) {
        QList<QStandardItem*> l = {new QStandardItem(it.codigo_produto), new QStandardItem(it.descricao_produto),
                                   new QStandardItem(dinheiro(it.valor_un)), new QStandardItem(Impressos::quantidade(it.qtd)),
                                   new QStandardItem(dinheiro(it.valor_total))};
        for (int k : {2, 3, 4})
            l[k]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        mdItens->appendRow(l);
    }
    txtDinheiro->setText(dinheiro(v.dinheiro));
    txtDebito->setText(dinheiro(v.cartao_debito));
    txtCredito->setText(dinheiro(v.cartao_credito));
    txtCheque->setText(dinheiro(v.cheque));
    txtPrazo->setText(dinheiro(v.outros));
    txtPix->setText(dinheiro(v.Pix));
    txtDesconto->setText(dinheiro(v.total_desconto));
    txtTroco->setText(dinheiro(v.troco));
    txtAcrescimo->setText(dinheiro(v.acrescimo));
    txtTotalCompra->setText(dinheiro(v.valor_produtos));
    txtTotalVenda->setText(dinheiro(v.total_com_desconto));

    btnReimprimirComprovante->setEnabled(true);
    // What the sale's document allows is decided by Seleciona(). The caption is more than a label:
    // btnReimprimirClick() reads it back to choose the kind of document.
    const ListagemVendas::Selecao s = ListagemVendas::Seleciona(v);
    btnReimprimir->setText(s.captionReimprimir);
    btnReimprimir->setVisible(s.mostraReimprimir);
    btnEmail->setVisible(s.mostraEmail);
    btnBaixarXml->setVisible(s.mostraXmlPdf);
    btnSalvarPdf->setVisible(s.mostraXmlPdf);
    btnApagar->setEnabled(s.apagar);
}

void TFrmListagemVendas::btnPesquisarPeriodoClick()
{
    // Hidden until a sale is selected again: when rows come back, mostra() reaches seleciona(),
    // which shows them as the sale requires; an empty result leaves them hidden.
    btnEmail->hide();
    btnReimprimir->hide();
    const auto l = listagem_.PorPeriodo(CamposRelatorio::valor(txtDataIni), CamposRelatorio::valor(txtDataFin), opcao());
    if (!l) {
        // No list was returned: the old rows go and lista_ is emptied with them, so the report has
        // nothing to print, and the start date gets the focus.
        mostra(ListagemVendas::Lista{}, false);
        lblTotal->setText(Impressos::moeda(Money()));
        txtDataIni->setFocus();
    } else {
        mostra(*l, false);
    }
    btnImprimirRelatorio->setEnabled(true);
    btnExportar->setEnabled(true);
}

void TFrmListagemVendas::btnPesquisarNumeroClick()
{
    // Copied before the box is cleared for the next number. If PorNumero() returns no list, the
    // current one stays on the screen.
    const QString texto = txtNumero->text();
    txtNumero->clear();
    if (const auto l = listagem_.PorNumero(texto))
        mostra(*l, false);
}

void TFrmListagemVendas::btnMostrarTodasClick()
{
    mostra(listagem_.Todas(), true);
    btnImprimirRelatorio->setEnabled(true);
    btnExportar->setEnabled(true);
}

void TFrmListagemVendas::btnCanceladasClick()
{
    if (const auto l = listagem_.Canceladas()) {
        mostra(*l, false);
        // The report and the workbook stay off for cancelled sales until
        // btnPesquisarPeriodoClick() or btnMostrarTodasClick() turns them on; a search by number
        // leaves them as they are.
        btnImprimirRelatorio->setEnabled(false);
        btnExportar->setEnabled(false);
    }
}

void TFrmListagemVendas::btnReimprimirComprovanteClick()
{
    const int numero = numeroSelecionado();
    if (numero == 0 || !listagem_.TemComprovante(numero))
        return;
    ctx_.TIPO_IMPRESSAO = "REIMPRESSAO TELA DE VENDA";
    if (apoio_.imprime)
        apoio_.imprime(ctx_.TIPO_IMPRESSAO, QString::number(numero));
}

void TFrmListagemVendas::btnReimprimirClick()
{
    // The caption set by seleciona() tells an invoice from a coupon; with any other text the click
    // does nothing. `cupom` then goes to reimprime as its nfce flag.
    const QString caption = btnReimprimir->text();
    const bool nota = caption == QLatin1String(ListagemVendas::kReimprimirNota);
    const bool cupom = caption == QLatin1String(ListagemVendas::kReimprimirCupom);
    const int numero = numeroSelecionado();
    if ((!nota && !cupom) || numero == 0)
        return;
    const ListagemVendas::Documento d = listagem_.DocumentoDaVenda(numero);
    if (d.xml.isEmpty()) {
        dialogs_.info("Esta venda não tem o XML do documento fiscal guardado");
        return;
    }
    if (apoio_.reimprime)
        apoio_.reimprime(d.xml, cupom);
}

void TFrmListagemVendas::btnEmailClick()
{
    const int numero = numeroSelecionado();
    const ListagemVendas::Documento d = numero ? listagem_.DocumentoDaVenda(numero) : ListagemVendas::Documento{};
    // An XML alone is not enough: a document without an NF-e number gets the message too. With no
    // sale selected, the empty Documento ends here as well.
    if (d.numeroNFe == 0 || d.xml.isEmpty()) {
        dialogs_.info("Esta venda não tem emissão de Nota Fiscal Eletrônica");
        return;
    }
    if (apoio_.enviaEmail)
        apoio_.enviaEmail(d.xml, d.numeroNFe, numero);
}

void TFrmListagemVendas::btnBaixarXmlClick()
{
    const int numero = numeroSelecionado();
    const ListagemVendas::Documento d = numero ? listagem_.DocumentoDaVenda(numero) : ListagemVendas::Documento{};
    if (d.xml.isEmpty()) {
        dialogs_.info("Esta venda não tem o XML do documento fiscal guardado");
        return;
    }
    QString destino = dialogs_.chooseSaveFile("Salvar XML", QDir(Paths::home()).filePath(QString("NFe%1.xml").arg(d.numeroNFe)),
                                              "XML (*.xml)");
    if (destino.isEmpty())
        return;
    QFile f(destino);
    // The byte count catches a short write, and flush() pushes out QFile's buffer so that a disk
    // error such as no space shows here, not in the destructor, which cannot report it.
    if (!f.open(QIODevice::WriteOnly) || f.write(d.xml) != d.xml.size() || !f.flush())
        throw FileError("Não foi possível gravar o XML em " + destino + ": " + f.errorString());
}

void TFrmListagemVendas::btnSalvarPdfClick()
{
    const int numero = numeroSelecionado();
    const ListagemVendas::Documento d = numero ? listagem_.DocumentoDaVenda(numero) : ListagemVendas::Documento{};
    if (d.xml.isEmpty()) {
        dialogs_.info("Esta venda não tem o XML do documento fiscal guardado");
        return;
    }
    if (!apoio_.salvaPdf)
        return;
    const QString arquivo = apoio_.salvaPdf(d.xml, d.nfce);
    if (!arquivo.isEmpty())
        dialogs_.info("PDF da DANFE salvo com sucesso em " + QDir::toNativeSeparators(QFileInfo(arquivo).absolutePath()));
}

void TFrmListagemVendas::btnApagarClick()
{
    const int numero = numeroSelecionado();
    if (numero == 0)
        return;
    // Read again, as a fiscal document may have been issued since the row was selected and the
    // button enabled.
    const ListagemVendas::Venda v = listagem_.LeVenda(numero);
    if (v.temDocumentoFiscal()) {
        dialogs_.info("Esta venda não pode ser apagada pois consta emissão de documento fiscal");
        btnApagar->setEnabled(false);
        return;
    }
    // `numero` is copied, so the action deletes the sale checked above whatever row is current
    // when it runs. Where apagaVenda is not supplied or returns false, the list is left as it was.
    gerencia_.exige("apagar_venda", "apagar uma venda", "Apagar Venda", [this, numero] {
        if (!apoio_.apagaVenda || !apoio_.apagaVenda(numero))
            return;
        btnApagar->setEnabled(false);
        // The list as it was asked for, without the sale.
        const int linha = std::max(0, grdVendas->currentIndex().row() - 1);
        ListagemVendas::Lista l = lista_;
        // The same query is aggregated again, so count and total drop the deleted sale. The values
        // are read without next(), relying on agrega() to return the query on its row.
        QSqlQuery q = l.consulta.agrega(db_, "COUNT(*), COALESCE(SUM(total_com_desconto), 0)");
        l.linhas = q.value(0).toInt();
        l.total_geral = Money::fromDb(q.value(1));
        mostra(l, false);
        // mostra() went to row 0; this moves to the row above the deleted one, within the new
        // range. Deleting row 5 of 0 to 5 gives linha 4, the new last row; deleting row 0 gives 0.
        if (mdVendas->rowCount() > 0)
            seleciona(std::min(linha, mdVendas->rowCount() - 1));
        // Must come last: seleciona() may just have enabled the button for the neighbouring sale,
        // and deleting that one takes a new selection.
        btnApagar->setEnabled(false);
    });
}

void TFrmListagemVendas::btnImprimirRelatorioClick()
{
    if (lista_.consulta.vazia() || mdVendas->rowCount() == 0)
        return;
    // Built from the stored query and total, so the report covers the listing on the screen, not
    // what the period boxes say now.
    const Impressao::Relatorio r = ListagemVendas::RelatorioPeriodo(db_, lista_.consulta, lista_.total_geral, clock_.today());
    if (apoio_.saida.previa)
        apoio_.saida.previa(r);
}

void TFrmListagemVendas::btnExportarClick()
{
    // Works from the query too, since the grid holds just blocks of the rows shown so far. The row
    // count is passed along, and an empty listing is not turned away here.
    PlanilhaVendas::Executa(db_, dialogs_, clock_, lista_.consulta, mdVendas->rowCount(), apoio_.saida.abrePlanilha);
}
