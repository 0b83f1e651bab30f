/*
 * Runs two label dialogs and the settings dialog of a scale. The label dialogs share a base that
 * searches products, keeps the print queue and fills two grids, while each subclass builds the
 * widgets, prints in its own way and switches its buttons. Control goes from a search to a clicked
 * product, into the queue, to the printer and on to a question whose "yes" empties the queue. Each
 * grid row stands for the list entry of the same index, so grid and list must change together.
 */
#include "stock/screens/TelasEtiquetas.h"

#include "common/Dialogs.h"
#include "common/IniFiles.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "printing/Formatos.h"
#include "printing/Seletor.h"
#include "stock/EtiquetasTermicas.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The table takes ownership of the item and deletes the one it replaces, so refilling a grid needs
// no clean-up.
void celula(QTableWidget* g, int linha, int coluna, const QString& texto, Qt::Alignment a = Qt::AlignLeft)
{
    auto* item = new QTableWidgetItem(texto);
    item->setTextAlignment(a | Qt::AlignVCenter);
    g->setItem(linha, coluna, item);
}

// ",0.00;-,0.00": 1.234,56
QString preco(const Money& m) { return Formatos::dinheiro(m.toDb(2)); }

}  // namespace

TelaEtiquetasBase::TelaEtiquetasBase(Database& db, Dialogs& dialogs, const QString& nomePc, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs), etiquetas_(db, dialogs, nomePc)
{
    setModal(true);
}

// Subclasses call this at the end of their constructors, because produtos_, fila_ and busca_ must
// already point to their widgets. Whatever an earlier session left in the queue is dropped first.
void TelaEtiquetasBase::abre()
{
    Guarda::executa(dialogs_, [this] {
        etiquetas_.EsvaziaFila();
        recarregaFila();
        mostraProdutos(etiquetas_.PesquisaProdutos({}));
    });
    busca_->setFocus();
}

// Runs on each change of the search text, so deleting the last character does not reload the grid.
void TelaEtiquetasBase::pesquisa(const QString& texto)
{
    if (texto.isEmpty())
        return;  // the grid keeps its rows
    Guarda::executa(dialogs_, [&] { mostraProdutos(etiquetas_.PesquisaProdutos(texto)); });
}

// listaProdutos_ is replaced together with the rows because produtoSelecionado uses the row number
// as an index into it. The column order depends on the grid's object name: "gridProdutos" shows
// the code first, other names the description. Renaming that widget would put values under the
// wrong headings.
void TelaEtiquetasBase::mostraProdutos(const QList<Etiquetas::Produto>& produtos)
{
    listaProdutos_ = produtos;
    produtos_->clearSelection();
    produtos_->setRowCount(produtos.size());
    const bool termica = produtos_->objectName() == "gridProdutos";
    for (int i = 0; i < produtos.size(); ++i) {
        const auto& p = produtos[i];
        if (termica) {
            celula(produtos_, i, 0, p.codigoProduto);
            celula(produtos_, i, 1, p.descricao);
        } else {
            celula(produtos_, i, 0, p.descricao);
            celula(produtos_, i, 1, p.codigoProduto);
        }
        celula(produtos_, i, 2, preco(p.preco), Qt::AlignRight);
    }
}

// Reads the queue back from etiquetas_ instead of patching rows. As with the products, the object
// name, here "gridEtiquetas", selects the column order.
void TelaEtiquetasBase::recarregaFila()
{
    listaFila_ = etiquetas_.ListaFila();
    fila_->clearSelection();
    fila_->setRowCount(listaFila_.size());
    const bool termica = fila_->objectName() == "gridEtiquetas";
    for (int i = 0; i < listaFila_.size(); ++i) {
        const auto& l = listaFila_[i];
        celula(fila_, i, termica ? 1 : 0, l.descricao);
        celula(fila_, i, termica ? 0 : 1, l.codigoProduto);
        celula(fila_, i, 2, QString::number(l.qtd), Qt::AlignRight);
    }
}

// Gives the product's code, with 0 for no selection; the upper bound guards against a current row
// that the list does not have.
int TelaEtiquetasBase::produtoSelecionado() const
{
    const int r = produtos_->currentRow();
    return r >= 0 && r < listaProdutos_.size() ? listaProdutos_[r].codigo : 0;
}

// Gives a row index, not a code. Row 0 is valid here, so no selection is -1.
int TelaEtiquetasBase::linhaFilaSelecionada() const
{
    const int r = fila_->currentRow();
    return r >= 0 && r < listaFila_.size() ? r : -1;
}

// The result is true only when GerarEtiquetas queued something. An error leaves gerou at false, so
// callers can change their buttons on true alone.
bool TelaEtiquetasBase::adicionaSelecionado()
{
    const int codigo = produtoSelecionado();
    if (codigo == 0)
        return false;
    bool gerou = false;
    Guarda::executa(dialogs_, [&] {
        gerou = etiquetas_.GerarEtiquetas(codigo);
        if (gerou)
            recarregaFila();
    });
    return gerou;
}

// `vazia` is written only after the deletion went through, so the caller must set it beforehand.
// The entry is read from listaFila_ before recarregaFila replaces that list, as r is an index into
// the old one.
bool TelaEtiquetasBase::apagaSelecionado(bool& vazia)
{
    const int r = linhaFilaSelecionada();
    if (r < 0)
        return false;
    return Guarda::executa(dialogs_, [&] {
        etiquetas_.ApagaProduto(listaFila_[r].produtoEtiqueta);
        vazia = etiquetas_.filaVazia();
        recarregaFila();
    });
}

// Called after a print run that raised no error; only the user can tell whether the paper came out
// right. "Yes" empties the queue and reloads both grids, then depoisDeEsvaziar lets the subclass
// switch its print button off.
void TelaEtiquetasBase::confirmaImpressao()
{
    if (!dialogs_.askYesNo("As etiquetas foram impressas corretamente ?", "Aviso!"))
        return;  // the queue stays for another attempt
    Guarda::executa(dialogs_, [this] {
        etiquetas_.EsvaziaFila();
        recarregaFila();
        mostraProdutos(etiquetas_.PesquisaProdutos({}));
    });
    depoisDeEsvaziar();
    busca_->setFocus();
}

// ---------------------------------------------------------------------------------------------

TfrmEtiquetas::TfrmEtiquetas(Database& db, Dialogs& dialogs, const QString& nomePc, Impressao::Saida& saida,
                             QWidget* parent)
    : TelaEtiquetasBase(db, dialogs, nomePc, parent), saida_(saida)
{
    setObjectName("frmEtiquetas");
    setWindowTitle("Etiquetas");
    txtBuscarProd = new QLineEdit(this);
    txtBuscarProd->setObjectName("txtBuscarProd");
    DBGrid1 = Campos::grade(this, "DBGrid1", {"Produto", "Código de Barras", "Preço"}, 0);
    DBGrid2 = Campos::grade(this, "DBGrid2", {"Produto", "Código de Barras", "QTD"}, 0);
    BitBtn1 = new QPushButton("Gerar Etiquetas", this);
    BitBtn1->setObjectName("BitBtn1");
    btnPosicao = new QPushButton("Informar Posição", this);
    btnPosicao->setObjectName("btnPosicao");
    btnApagarSelecionaddo = new QPushButton("Apagar produto selecionado", this);
    btnApagarSelecionaddo->setObjectName("btnApagarSelecionaddo");
    btnImpressao = new QPushButton("Imprimir", this);
    btnImpressao->setObjectName("btnImpressao");
    btnSair = new QPushButton("&Sair", this);
    btnSair->setObjectName("btnSair");
    auto* grupo = new QGroupBox("Tipo Etiqueta", this);
    grupo->setObjectName("RadioGroup1");
    auto* gl = new QVBoxLayout(grupo);
    rbPreco80 = new QRadioButton("&Preço 80mm", grupo);
    rbCodBarras = new QRadioButton("Cod &Barras  A4", grupo);
    rbEtiquetasA4 = new QRadioButton("Etiquetas A4    ", grupo);
    RadioGroup1 = new QButtonGroup(this);
    // The ids 0, 1 and 2 follow the order of this list, and Imprimir casts the checked id to
    // RelatoriosEtiquetas::Tipo. Reordering the buttons would print a different kind of label.
    int i = 0;
    for (QRadioButton* r : {rbPreco80, rbCodBarras, rbEtiquetasA4}) {
        RadioGroup1->addButton(r, i++);
        gl->addWidget(r);
    }
    auto* obs = new QLabel("Obs: Etiquetas A4 para serem impressas na Pimaco A4251", this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Pesquise o produto para gerar etiqueta", this));
    layout->addWidget(txtBuscarProd);
    layout->addWidget(DBGrid1, 2);
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(BitBtn1);
    botoes->addWidget(btnPosicao);
    botoes->addStretch();
    layout->addLayout(botoes);
    layout->addWidget(new QLabel("Lista de etiquetas prontas para impressão", this));
    layout->addWidget(DBGrid2, 1);
    auto* baixo = new QHBoxLayout;
    baixo->addWidget(grupo);
    auto* direita = new QVBoxLayout;
    direita->addWidget(btnApagarSelecionaddo);
    direita->addWidget(btnImpressao);
    direita->addWidget(btnSair);
    direita->addStretch();
    baixo->addLayout(direita);
    layout->addLayout(baixo);
    layout->addWidget(obs);
    resize(760, 640);

    produtos_ = DBGrid1;
    fila_ = DBGrid2;
    busca_ = txtBuscarProd;
    // A click on a row enables the first two buttons, and a successful queueing enables the third.
    BitBtn1->setEnabled(false);
    btnApagarSelecionaddo->setEnabled(false);
    btnImpressao->setEnabled(false);

    connect(txtBuscarProd, &QLineEdit::textChanged, this, [this](const QString& t) { pesquisa(t); });
    // A committed search is cleared for the next one; the grid keeps its result.
    connect(txtBuscarProd, &QLineEdit::editingFinished, this, [this] {
        // editingFinished comes on Enter and also when the box loses focus. Signals are blocked so
        // that clearing does not start the search slot. Once the box is empty the test fails, so
        // the next attempt to leave it is not held back.
        if (!txtBuscarProd->text().isEmpty()) {
            txtBuscarProd->blockSignals(true);
            txtBuscarProd->clear();
            txtBuscarProd->blockSignals(false);
            txtBuscarProd->setFocus();
        }
    });
    // cellClicked comes from the mouse, so moving through the rows with the arrow keys does not
    // enable the button.
    connect(DBGrid1, &QTableWidget::cellClicked, this, [this] { BitBtn1->setEnabled(produtoSelecionado() != 0); });
    connect(DBGrid2, &QTableWidget::cellClicked, this,
            [this] { btnApagarSelecionaddo->setEnabled(linhaFilaSelecionada() >= 0); });
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmEtiquetas::GerarEtiquetas);
    connect(btnPosicao, &QPushButton::clicked, this, &TfrmEtiquetas::InformarPosicao);
    connect(btnApagarSelecionaddo, &QPushButton::clicked, this, &TfrmEtiquetas::Apagar);
    connect(btnImpressao, &QPushButton::clicked, this, &TfrmEtiquetas::Imprimir);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    // The filter reaches only widgets that exist at this point, so this has to stay after the
    // whole layout is built.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    abre();
}

// Returning true swallows the key, so Enter neither presses the focused button nor reaches the
// dialog. Enter with a modifier is passed on, and so is Enter in the search box, whose
// editingFinished signal depends on it.
bool TfrmEtiquetas::eventFilter(QObject* o, QEvent* e)
{
    // Enter in any control moves to the next one.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && k->modifiers() == Qt::NoModifier &&
            qobject_cast<QWidget*>(o) && o != txtBuscarProd) {  // the search box commits its text
            focusNextChild();
            return true;
        }
    }
    return TelaEtiquetasBase::eventFilter(o, e);
}

// The add button goes off after each success, so queueing again takes another click on a product
// row.
void TfrmEtiquetas::GerarEtiquetas()
{
    if (!adicionaSelecionado())
        return;
    btnImpressao->setEnabled(true);
    BitBtn1->setEnabled(false);
}

void TfrmEtiquetas::InformarPosicao()
{
    // The queue list is refreshed by the next queueing.
    Guarda::executa(dialogs_, [&] { etiquetas_.InformarPosicao(); });
}

void TfrmEtiquetas::Apagar()
{
    bool vazia = false;
    if (!apagaSelecionado(vazia))
        return;
    if (vazia)
        btnImpressao->setEnabled(false);
    btnApagarSelecionaddo->setEnabled(false);
}

void TfrmEtiquetas::Imprimir()
{
    // checkedId is -1 while no option is chosen; the dialog opens with none checked.
    const int tipo = RadioGroup1->checkedId();
    if (tipo < 0) {
        dialogs_.info("Para imprimir selecione uma das opções abaixo");
        rbPreco80->setFocus();
        return;
    }
    // Building the report and showing it share one guarded block, so an error in either skips the
    // question and leaves the queue as it was.
    const bool ok = Guarda::executa(dialogs_, [&] {
        const auto r = RelatoriosEtiquetas::relatorio(static_cast<RelatoriosEtiquetas::Tipo>(tipo),
                                                      etiquetas_.EtiquetasParaImpressao());
        saida_.previa(r);
    });
    if (ok)
        confirmaImpressao();
}

// Called by confirmaImpressao once the queue has been emptied; the button comes back with the next
// queued product.
void TfrmEtiquetas::depoisDeEsvaziar()
{
    btnImpressao->setEnabled(false);
}

// ---------------------------------------------------------------------------------------------

TfrmConfigurarEtiquetas::TfrmConfigurarEtiquetas(Database& db, Dialogs& dialogs, const QString& nomePc,
                                                 const QStringList& portas, QWidget* parent)
    : TelaEtiquetasBase(db, dialogs, nomePc, parent)
{
    setObjectName("frmConfigurarEtiquetas");
    setWindowTitle("Configurar etiquetas");
    auto* config = new QGroupBox("Configurações da Impressora", this);
    cbPorta = new QComboBox(config);
    cbPorta->setObjectName("cbPorta");
    cbPorta->setEditable(true);
    cbPorta->addItems(portas);
    cbPorta->setEditText("/tmp/ETQ.TXT");
    auto* tipo = new QGroupBox("Tipo Etiqueta", config);
    tipo->setObjectName("RadioGroup1");
    auto* tl = new QHBoxLayout(tipo);
    rbSimples = new QRadioButton("Simples", tipo);
    rbTresColunas = new QRadioButton("3 Colunas ", tipo);
    RadioGroup1 = new QButtonGroup(this);
    // These ids are also the values stored as tipoetiqueta and those of EtiquetasTermicas::Tipo.
    // Changing them would make saved settings select the wrong button.
    RadioGroup1->addButton(rbSimples, 0);
    RadioGroup1->addButton(rbTresColunas, 1);
    tl->addWidget(rbSimples);
    tl->addWidget(rbTresColunas);
    btnGravar = new QPushButton("Gravar", config);
    btnGravar->setObjectName("btnGravar");
    auto* cl = new QGridLayout(config);
    cl->addWidget(new QLabel("Porta:", config), 0, 0);
    cl->addWidget(cbPorta, 0, 1);
    cl->addWidget(tipo, 1, 0, 1, 2);
    cl->addWidget(btnGravar, 2, 1, Qt::AlignRight);

    txtPesquisa = new QLineEdit(this);
    txtPesquisa->setObjectName("txtPesquisa");
    // The headings put the code first, which matches the order the base chooses from these two
    // object names.
    gridProdutos = Campos::grade(this, "gridProdutos", {"CÓDIGO", "DESCRIÇÃO", "PREÇO"}, 1);
    gridEtiquetas = Campos::grade(this, "gridEtiquetas", {"CÓDIGO DE BARRAS", "PRODUTO", "QTD"}, 1);
    btnAdicionarItem = new QPushButton("Adicionar Produto", this);
    btnAdicionarItem->setObjectName("btnAdicionarItem");
    btnApagarSelecionado = new QPushButton("Apagar Selecionado", this);
    btnApagarSelecionado->setObjectName("btnApagarSelecionado");
    btnImprimir = new QPushButton("Imprimir", this);
    btnImprimir->setObjectName("btnImprimir");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(config);
    layout->addWidget(new QLabel("Pesquise pelo nome ou código do produto", this));
    layout->addWidget(txtPesquisa);
    layout->addWidget(gridProdutos, 2);
    auto* b1 = new QHBoxLayout;
    b1->addWidget(btnAdicionarItem);
    b1->addStretch();
    layout->addLayout(b1);
    layout->addWidget(gridEtiquetas, 1);
    auto* b2 = new QHBoxLayout;
    b2->addWidget(btnApagarSelecionado);
    b2->addStretch();
    b2->addWidget(btnImprimir);
    layout->addLayout(b2);
    resize(720, 640);

    produtos_ = gridProdutos;
    fila_ = gridEtiquetas;
    busca_ = txtPesquisa;

    connect(txtPesquisa, &QLineEdit::textChanged, this, [this](const QString& t) { pesquisa(t); });
    connect(gridProdutos, &QTableWidget::cellClicked, this,
            [this] { btnAdicionarItem->setEnabled(produtoSelecionado() != 0); });
    connect(gridEtiquetas, &QTableWidget::cellClicked, this,
            [this] { btnApagarSelecionado->setEnabled(linhaFilaSelecionada() >= 0); });
    connect(btnGravar, &QPushButton::clicked, this, &TfrmConfigurarEtiquetas::Gravar);
    connect(btnAdicionarItem, &QPushButton::clicked, this, &TfrmConfigurarEtiquetas::Adicionar);
    connect(btnApagarSelecionado, &QPushButton::clicked, this, &TfrmConfigurarEtiquetas::Apagar);
    connect(btnImprimir, &QPushButton::clicked, this, &TfrmConfigurarEtiquetas::Imprimir);

    leConfiguracao();
    btnAdicionarItem->setEnabled(false);
    btnApagarSelecionado->setEnabled(false);
    abre();
}

// The radio button is looked up by the stored number. For -1 the group has no button and returns
// null, hence the test before setChecked. The port text is replaced even when the stored one is
// empty.
void TfrmConfigurarEtiquetas::leConfiguracao()
{
    const auto c = EtiquetasTermicas::LeConfiguracao();
    cbPorta->setEditText(c.porta);
    // A missing or odd type leaves the choice as it was.
    if (QAbstractButton* b = RadioGroup1->button(c.tipoetiqueta))
        b->setChecked(true);
}

// With no type chosen, checkedId gives -1, which LeConfiguracao reads back as none. The message
// stands inside the guarded block, so it appears only after the settings were written.
void TfrmConfigurarEtiquetas::Gravar()
{
    Guarda::executa(dialogs_, [&] {
        EtiquetasTermicas::GravaConfiguracao(cbPorta->currentText(), RadioGroup1->checkedId());
        dialogs_.info("Configuração salva com sucesso");
    });
}

void TfrmConfigurarEtiquetas::Adicionar()
{
    if (!adicionaSelecionado())
        return;
    btnImprimir->setEnabled(true);
    btnAdicionarItem->setEnabled(false);
}

void TfrmConfigurarEtiquetas::Apagar()
{
    bool vazia = false;
    if (!apagaSelecionado(vazia))
        return;
    if (vazia)
        btnImprimir->setEnabled(false);
    // The deleted row was the selected one, so deleting again takes a new click in the queue.
    btnApagarSelecionado->setEnabled(false);
}

// Port and language are read from the ini file on each run, and the port box is overwritten with
// the stored value, so a port typed here takes effect only after Gravar. The label type comes from
// the radio buttons, saved or not; with none checked it is Simples.
void TfrmConfigurarEtiquetas::Imprimir()
{
    const bool ok = Guarda::executa(dialogs_, [&] {
        const auto c = EtiquetasTermicas::LeConfiguracao();
        cbPorta->setEditText(c.porta);
        const auto tipo = RadioGroup1->checkedId() == 1 ? EtiquetasTermicas::Tipo::TresColunas
                                                        : EtiquetasTermicas::Tipo::Simples;
        const QByteArray dados = EtiquetasTermicas::Comandos(etiquetas_.EtiquetasParaImpressao(), tipo, c.linguagem);
        EtiquetasTermicas::Envia(cbPorta->currentText(), dados);
    });
    if (ok)
        confirmaImpressao();
}

void TfrmConfigurarEtiquetas::depoisDeEsvaziar()
{
    btnImprimir->setEnabled(false);
}

// ---------------------------------------------------------------------------------------------

TfrmConfiguraBalanca::TfrmConfiguraBalanca(Dialogs& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs)
{
    setObjectName("frmConfiguraBalanca");
    setWindowTitle("Configurar balança");
    cmbBalanca = new QComboBox(this);
    cmbBalanca->setObjectName("cmbBalanca");
    cmbBalanca->addItems({"Filizola", "Toledo"});
    cmbPortaSerial = new QComboBox(this);
    cmbPortaSerial->setObjectName("cmbPortaSerial");
    cmbPortaSerial->setEditable(true);
    // COM1 to COM8 are offered whether present or not. Detected ports follow by system location
    // unless already listed, and the box is editable for others.
    for (int i = 1; i <= 8; ++i)
        cmbPortaSerial->addItem(QString("COM%1").arg(i));
    // The serial ports of this computer besides.
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts())
        if (cmbPortaSerial->findText(p.systemLocation()) < 0)
            cmbPortaSerial->addItem(p.systemLocation());
    cmbPortaSerial->setEditText("COM1");
    btnSalvar = new QPushButton("Salvar", this);
    btnSalvar->setObjectName("btnSalvar");
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel("Balança", this), 0, 0);
    g->addWidget(cmbBalanca, 0, 1);
    g->addWidget(new QLabel("Porta Serial", this), 1, 0);
    g->addWidget(cmbPortaSerial, 1, 1);
    g->addWidget(btnSalvar, 2, 1, Qt::AlignRight);
    setMinimumWidth(320);
    connect(btnSalvar, &QPushButton::clicked, this, &TfrmConfiguraBalanca::Salvar);
}

// The settings are read again each time the dialog is shown, which discards edits that were not
// saved. Only the exact text "Filizola" selects that model; a missing value or "filizola" gives
// Toledo. Both names must match the items added in the constructor, as this box is not editable.
void TfrmConfiguraBalanca::showEvent(QShowEvent* e)
{
    IniFile ini = IniFiles::balanca();
    cmbBalanca->setCurrentText(ini.readString("balanca", "modelo") == "Filizola" ? "Filizola" : "Toledo");
    cmbPortaSerial->setEditText(ini.readString("balanca", "porta"));
    QDialog::showEvent(e);
}

// The message comes last in the guarded block, so an error while writing either value keeps it
// from appearing.
void TfrmConfiguraBalanca::Salvar()
{
    Guarda::executa(dialogs_, [&] {
        IniFile ini = IniFiles::balanca();
        ini.writeString("balanca", "modelo", cmbBalanca->currentText());
        ini.writeString("balanca", "porta", cmbPortaSerial->currentText());
        dialogs_.info("Configuração salva com sucesso");
    });
}
