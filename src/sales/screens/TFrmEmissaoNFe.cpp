/*
 * Runs the dialog in which an NFe is filled in for one sale or for one return to a supplier. The
 * widgets only hold text and choices; emissao_ supplies the opening values, the lookups and the
 * checks. After construction, abre or abreDevolucao must fill the form before it is used. From
 * then on mostra writes a FormularioNFe into the widgets and formulario reads one back, so each
 * search is a round trip through that pair. avancar checks the form, prepares the item list and
 * hands over to TFrmProdutos, whose outcome is kept in resultado_ and decides how the dialog
 * closes.
 */
#include "sales/screens/TFrmEmissaoNFe.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "db/Database.h"
#include "registers/Enderecos.h"
#include "registers/screens/Dialogos.h"
#include "registers/screens/TfrmCadastroClientes.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// Makes a combo box that opens with nothing chosen. Index -1 stays distinct from the first entry,
// so formulario can pass on "not chosen yet".
QComboBox* lista(QWidget* parent, const char* nome, const QStringList& itens)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(nome);
    c->addItems(itens);
    // Adding items to an empty combo box selects the first one by itself, so the selection has to
    // be cleared after addItems, not before.
    c->setCurrentIndex(-1);
    return c;
}

// A label and its field in a grid row, the field spanning `colunas` grid columns.
void linha(QGridLayout* g, int row, int col, const QString& rotulo, QWidget* campo, int colunas = 1)
{
    // The label takes the field's parent, so the field must already have been created inside its
    // group box. The span counts from the column after the label: col 0 with colunas 3 puts the
    // label in column 0 and the field in columns 1 to 3, leaving 4 and 5 free for a search button.
    auto* l = new QLabel(rotulo, campo->parentWidget());
    l->setBuddy(campo);
    g->addWidget(l, row, col);
    g->addWidget(campo, row, col + 1, 1, colunas);
}

}  // namespace

// Builds the whole form and its connections but loads nothing from the sale. Object names are part
// of the behaviour here: avancar finds the field to focus by name, and abreDevolucao finds the
// sale type label the same way, so renaming one means checking those lookups.
TFrmEmissaoNFe::TFrmEmissaoNFe(Database& db, Dialogs& dialogs, const Clock& clock, const QString& nomePc, int venda,
                               ApoioNFe apoio, QWidget* parent)
    : QDialog(parent),
      db_(db),
      dialogs_(dialogs),
      clock_(clock),
      apoio_(std::move(apoio)),
      emissao_(db, dialogs, clock, nomePc),
      venda_(venda)
{
    setObjectName("TFrmEmissaoNFe");
    setWindowTitle("Emissão NFe");
    auto* raiz = new QVBoxLayout(this);

    // The widgets are made in the order Tab visits them: top to bottom, left to right.
    auto* destinatario = new QGroupBox("Destinatário", this);
    destinatario->setObjectName("gbDestinatario");
    {
        auto* g = new QGridLayout(destinatario);
        txtNome = Campos::texto(destinatario, "txtNome", 60, Campos::Maiusculas);
        btnPesquisarCliente = new QPushButton("Pesquisar Cliente", destinatario);
        btnPesquisarCliente->setObjectName("btnPesquisarCliente");
        txtCnpjCpf = Campos::texto(destinatario, "txtCnpjCpf", 18);
        txtIE = new QComboBox(destinatario);
        txtIE->setObjectName("txtIE");
        txtIE->setEditable(true);
        // The box accepts free text beside its two fixed entries; NoInsert keeps a typed
        // registration from being added to the list when Enter is pressed.
        txtIE->setInsertPolicy(QComboBox::NoInsert);
        txtIE->addItems({"Isento", "Não Contribuinte"});
        txtIE->setCurrentIndex(-1);
        txtIE->lineEdit()->setMaxLength(20);
        txtEndereco = Campos::texto(destinatario, "txtEndereco", 60, Campos::Maiusculas);
        txtNumero = Campos::texto(destinatario, "txtNumero", 60, Campos::Maiusculas);
        txtBairro = Campos::texto(destinatario, "txtBairro", 60, Campos::Maiusculas);
        txtComplemento = Campos::texto(destinatario, "txtComplemento", 60, Campos::Maiusculas);
        txtCep = Campos::texto(destinatario, "txtCep", 9);
        txtCidade = Campos::texto(destinatario, "txtCidade", 60, Campos::Maiusculas);
        txtUF = Campos::texto(destinatario, "txtUF", 2, Campos::Maiusculas);
        // Room for three of the widest letters plus a margin, so two letters always fit while the
        // column stays narrow.
        txtUF->setMaximumWidth(txtUF->fontMetrics().horizontalAdvance("WWW") + 16);
        linha(g, 0, 0, "Nome / Razão Social", txtNome, 3);
        g->addWidget(btnPesquisarCliente, 0, 4, 1, 2);
        linha(g, 1, 0, "CNPJ/CPF", txtCnpjCpf);
        linha(g, 1, 2, "Inscrição Estadual", txtIE, 3);
        linha(g, 2, 0, "Endereço", txtEndereco, 3);
        linha(g, 2, 4, "Número", txtNumero);
        linha(g, 3, 0, "Bairro", txtBairro);
        linha(g, 3, 2, "Complemento", txtComplemento, 3);
        linha(g, 4, 0, "CEP", txtCep);
        linha(g, 4, 2, "Cidade", txtCidade);
        linha(g, 4, 4, "UF", txtUF);
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 1);
    }
    raiz->addWidget(destinatario);

    auto* transporte = new QGroupBox("Transportadora", this);
    transporte->setObjectName("gbTransportadora");
    {
        auto* g = new QGridLayout(transporte);
        txtTransportadora = Campos::texto(transporte, "txtTransportadora", 60, Campos::Maiusculas);
        btnPesquisarTransportadora = new QPushButton("Pesquisar", transporte);
        btnPesquisarTransportadora->setObjectName("btnPesquisarTransportadora");
        cbFrete = lista(transporte, "cbFrete", EmissaoNFe::opcoesFrete());
        txtPlaca = Campos::texto(transporte, "txtPlaca", 8, Campos::Maiusculas);
        txtQtd = Campos::texto(transporte, "txtQtd", 15);
        txtEspecie = Campos::texto(transporte, "txtEspecie", 60, Campos::Maiusculas);
        txtPesoBruto = Campos::texto(transporte, "txtPesoBruto", 15);
        txtPesoLiquido = Campos::texto(transporte, "txtPesoLiquido", 15);
        txtValorFrete = Campos::texto(transporte, "txtValorFrete", 15);
        for (QLineEdit* e : {txtQtd, txtPesoBruto, txtPesoLiquido, txtValorFrete})
            e->setAlignment(Qt::AlignRight);
        linha(g, 0, 0, "Transportadora", txtTransportadora, 3);
        g->addWidget(btnPesquisarTransportadora, 0, 4, 1, 2);
        linha(g, 1, 0, "Frete por Conta", cbFrete, 3);
        linha(g, 1, 4, "Placa", txtPlaca);
        linha(g, 2, 0, "QTD", txtQtd);
        linha(g, 2, 2, "Espécie", txtEspecie);
        linha(g, 2, 4, "Peso Bruto", txtPesoBruto);
        linha(g, 3, 0, "Peso Liquído", txtPesoLiquido);
        linha(g, 3, 2, "Valor Frete", txtValorFrete);
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 1);
    }
    raiz->addWidget(transporte);

    auto* nota = new QGroupBox("Nota Fiscal", this);
    nota->setObjectName("gbNotaFiscal");
    {
        auto* g = new QGridLayout(nota);
        txtNatureza = Campos::texto(nota, "txtNatureza", 60);
        cbTipoVenda = lista(nota, "cbTipoVenda", {"Á Vista", "Á Prazo"});
        cbOperacao = lista(nota, "cbOperacao", EmissaoNFe::opcoesOperacao());
        cbCFOP = lista(nota, "cbCFOP", {});
        // The list starts with the entries for an ordinary sale; abreDevolucao and the supplier
        // search replace them with those that suit the two states.
        listaCfops(EmissaoNFe::entradasCfop());
        // The closed box is sized for about 60 characters instead of its longest entry, which
        // would otherwise stretch the dialog. listaCfops widens the popup separately so that
        // entries can be read in full there.
        cbCFOP->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        cbCFOP->setMinimumContentsLength(60);
        cbCFOP->setMaxVisibleItems(20);
        txtHoraEmissao = Campos::texto(nota, "txtHoraEmissao");
        txtDataEmissao = Campos::texto(nota, "txtDataEmissao");
        // Both fields are for display only: formulario does not read them, and without a focus
        // policy Tab and Enter pass them by. The date pattern is the longer of the two texts, so
        // one width serves both.
        for (QLineEdit* e : {txtHoraEmissao, txtDataEmissao}) {
            e->setReadOnly(true);
            e->setFocusPolicy(Qt::NoFocus);
            e->setMaximumWidth(e->fontMetrics().horizontalAdvance("88/88/8888") + 24);
        }
        txtDadosAdicionais = new QPlainTextEdit(nota);
        txtDadosAdicionais->setObjectName("txtDadosAdicionais");
        // By default a multi-line editor takes Tab as a character; this lets the key leave the
        // field as it does everywhere else on the form.
        txtDadosAdicionais->setTabChangesFocus(true);
        txtDadosAdicionais->setFixedHeight(txtDadosAdicionais->fontMetrics().lineSpacing() * 4 + 12);
        linha(g, 0, 0, "Natureza da Operação", txtNatureza);
        linha(g, 0, 2, "Tipo de Venda", cbTipoVenda);
        // linha does not return the label it makes, so it is fetched back from its grid cell. The
        // position must match the "Tipo de Venda" call above; the name set here is what
        // abreDevolucao searches for when it hides the label.
        if (auto* rotulo = qobject_cast<QLabel*>(g->itemAtPosition(0, 2)->widget()))
            rotulo->setObjectName("lblTipoVenda");
        linha(g, 0, 4, "Operação", cbOperacao);
        linha(g, 1, 0, "CFOP", cbCFOP, 5);
        linha(g, 2, 0, "Hora Emissão", txtHoraEmissao);
        linha(g, 2, 2, "Data Emissão", txtDataEmissao);
        linha(g, 3, 0, "Dados Adicionais", txtDadosAdicionais, 5);
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 1);
        g->setColumnStretch(5, 1);
    }
    raiz->addWidget(nota);

    auto* botoes = new QHBoxLayout;
    btnAvancar = new QPushButton("Avançar", this);
    btnAvancar->setObjectName("btnAvancar");
    btnCancelar = new QPushButton("Cancelar", this);
    btnCancelar->setObjectName("btnCancelar");
    botoes->addStretch();
    botoes->addWidget(btnAvancar);
    botoes->addWidget(btnCancelar);
    raiz->addLayout(botoes);
    setMinimumWidth(860);

    // Enter moves on from a field; it presses only the button that has the focus.
    Campos::enterAvanca(this);
    connect(btnPesquisarCliente, &QPushButton::clicked, this, &TFrmEmissaoNFe::pesquisaCliente);
    connect(btnPesquisarTransportadora, &QPushButton::clicked, this, &TFrmEmissaoNFe::pesquisaTransportadora);
    connect(btnAvancar, &QPushButton::clicked, this, &TFrmEmissaoNFe::avancar);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);

    // The clock is read once so that time and date belong to the same instant, even around
    // midnight. The fields do not tick on while the dialog is open.
    const QDateTime agora = clock_.now();
    txtHoraEmissao->setText(agora.time().toString("hh:mm:ss"));
    txtDataEmissao->setText(agora.date().toString("dd/MM/yyyy"));
}

TFrmEmissaoNFe::~TFrmEmissaoNFe() = default;

// Loads the sale into the form. False means the load failed and the widgets were left as they
// were; the early return also keeps the empty optional from being dereferenced. When the sale type
// is locked its box is disabled, so the focus goes to the operation instead.
bool TFrmEmissaoNFe::abre(Money aPrazoNoPagamento)
{
    std::optional<EmissaoNFe::Abertura> a;
    if (!Guarda::executa(dialogs_, [&] { a = emissao_.abre(venda_, aPrazoNoPagamento); }))
        return false;
    mostra(a->form);
    cbTipoVenda->setEnabled(!a->tipoVendaTravado);
    (cbTipoVenda->isEnabled() ? cbTipoVenda : cbOperacao)->setFocus();
    return true;
}

// Replaces the CFOP entries and leaves none chosen. Whatever was selected is lost, so a caller
// that wants to keep or set a choice must do it afterwards, as mostra does by looking the text up
// in the new list.
void TFrmEmissaoNFe::listaCfops(const QStringList& entradas)
{
    cbCFOP->clear();
    cbCFOP->addItems(entradas);
    cbCFOP->setCurrentIndex(-1);
    // A long description goes on in entries without a code: shown, but not chosen.
    if (auto* m = qobject_cast<QStandardItemModel*>(cbCFOP->model()))
        for (int i = 0; i < m->rowCount(); ++i)
            if (EmissaoNFe::codigoCfop(m->item(i)->text()).isEmpty())
                m->item(i)->setFlags(m->item(i)->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
    // The popup gets the width of the widest entry plus 40 pixels for its frame and scroll bar,
    // measured in the font of the box.
    int largura = 0;
    for (const QString& e : entradas)
        largura = std::max(largura, cbCFOP->fontMetrics().horizontalAdvance(e));
    cbCFOP->view()->setMinimumWidth(largura + 40);
}

// Turns the form into a return to a supplier. Nothing in this class sets devolucao_ back, so the
// dialog stays in that mode until it is destroyed.
bool TFrmEmissaoNFe::abreDevolucao()
{
    std::optional<EmissaoNFe::Abertura> a;
    QString ufEmitente;
    if (!Guarda::executa(dialogs_, [&] {
            a = emissao_.abreDevolucao(venda_);
            ufEmitente = emissao_.ufEmitente();
        }))
        return false;
    // Reached only when both the form and the issuer's state were read, so a failure leaves the
    // dialog in its ordinary shape. The CFOP list has to be rebuilt before mostra, which selects
    // the entry by searching that list.
    devolucao_ = true;
    btnPesquisarCliente->setText("Pesquisar Fornecedor");
    cbTipoVenda->hide();
    if (auto* rotulo = findChild<QLabel*>("lblTipoVenda"))
        rotulo->hide();
    listaCfops(EmissaoNFe::entradasCfopDevolucao(a->form.uf, ufEmitente));
    mostra(a->form);
    cbOperacao->setFocus();
    return true;
}

// Takes a snapshot of the form with numbers still as typed text. The customer, supplier and
// carrier codes have no widget of their own and come from the members mostra last set. A field
// added to FormularioNFe must be handled both here and in mostra, or it is lost at the next
// search.
FormularioNFe TFrmEmissaoNFe::formulario() const
{
    FormularioNFe f;
    f.venda = venda_;
    f.devolucao = devolucao_;
    f.codigoFornecedor = codigoFornecedor_;
    f.codigoCliente = codigoCliente_;
    f.nome = txtNome->text();
    f.cnpjCpf = txtCnpjCpf->text();
    f.ie = txtIE->currentText();
    f.endereco = txtEndereco->text();
    f.numero = txtNumero->text();
    f.bairro = txtBairro->text();
    f.complemento = txtComplemento->text();
    f.cep = txtCep->text();
    f.cidade = txtCidade->text();
    f.uf = txtUF->text();
    f.codigoTransportadora = codigoTransportadora_;
    f.transportadora = txtTransportadora->text();
    f.frete = cbFrete->currentIndex();
    f.placa = txtPlaca->text();
    f.quantidade = txtQtd->text();
    f.especie = txtEspecie->text();
    f.pesoBruto = txtPesoBruto->text();
    f.pesoLiquido = txtPesoLiquido->text();
    f.valorFrete = txtValorFrete->text();
    f.natureza = txtNatureza->text();
    // Index 1 is "Á Prazo"; both "Á Vista" and no choice at all give false.
    f.aPrazo = cbTipoVenda->currentIndex() == 1;
    f.operacao = cbOperacao->currentIndex();
    f.cfop = cbCFOP->currentIndex() >= 0 ? cbCFOP->currentText() : QString();
    f.dadosAdicionais = txtDadosAdicionais->toPlainText();
    return f;
}

void TFrmEmissaoNFe::mostra(const FormularioNFe& f)
{
    codigoCliente_ = f.codigoCliente;
    codigoFornecedor_ = f.codigoFornecedor;
    txtNome->setText(f.nome);
    txtCnpjCpf->setText(f.cnpjCpf);
    // The order matters: an index of -1, given when the text is not one of the two entries,
    // empties the edit line. Setting the text last restores a typed registration number.
    txtIE->setCurrentIndex(txtIE->findText(f.ie));
    txtIE->setEditText(f.ie);
    txtEndereco->setText(f.endereco);
    txtNumero->setText(f.numero);
    txtBairro->setText(f.bairro);
    txtComplemento->setText(f.complemento);
    txtCep->setText(f.cep);
    txtCidade->setText(f.cidade);
    txtUF->setText(f.uf);
    codigoTransportadora_ = f.codigoTransportadora;
    txtTransportadora->setText(f.transportadora);
    cbFrete->setCurrentIndex(f.frete);
    txtPlaca->setText(f.placa);
    txtQtd->setText(f.quantidade);
    txtEspecie->setText(f.especie);
    txtPesoBruto->setText(f.pesoBruto);
    txtPesoLiquido->setText(f.pesoLiquido);
    txtValorFrete->setText(f.valorFrete);
    txtNatureza->setText(f.natureza);
    cbTipoVenda->setCurrentIndex(f.aPrazo ? 1 : 0);
    cbOperacao->setCurrentIndex(f.operacao);
    // A CFOP that is not in the current list also ends as -1, leaving the box without a choice.
    cbCFOP->setCurrentIndex(f.cfop.isEmpty() ? -1 : cbCFOP->findText(f.cfop));
    txtDadosAdicionais->setPlainText(f.dadosAdicionais);
}

// Answers whether the user holds the named right. Without a temDireito function, or when the
// question fails, the answer stays false, so the registration right is withheld.
bool TFrmEmissaoNFe::pode(const char* direito) const
{
    bool sim = false;
    if (apoio_.temDireito)
        Guarda::executa(dialogs_, [&] { sim = apoio_.temDireito(QString::fromLatin1(direito)); });
    return sim;
}

// Fills the recipient from a search: suppliers for a return, customers otherwise. The current form
// goes into the lookup and the result is shown whole, so what was typed in other fields travels
// along. Leaving the search without a choice changes nothing and returns the focus to the button.
void TFrmEmissaoNFe::pesquisaCliente()
{
    if (devolucao_) {
        TfrmPesquisa p(db_, Pesquisa::Modo::Fornecedores, false, {}, this);
        p.setDialogs(dialogs_);
        p.setWindowTitle("Pesquisa de Fornecedor");
        p.botaoCadastro()->hide();
        if (auto* v = qobject_cast<QVBoxLayout*>(p.layout()))
            v->insertWidget(0, new QLabel("Nome do Fornecedor", &p));
        p.exec();
        if (!p.pesquisou()) {
            btnPesquisarCliente->setFocus();
            return;
        }
        const int codigo = p.valor("codigo_fornec").toInt();
        Guarda::executa(dialogs_, [&] {
            const FormularioNFe f = emissao_.comFornecedor(formulario(), codigo);
            // Must be read before listaCfops empties the box. The new supplier's state can change
            // the list, so the earlier choice is looked up by text at the end; if the new list
            // lacks it, the user has to choose again.
            const QString cfop = cbCFOP->currentText();
            listaCfops(EmissaoNFe::entradasCfopDevolucao(f.uf, emissao_.ufEmitente()));
            mostra(f);
            cbCFOP->setCurrentIndex(cbCFOP->findText(cfop));
        });
        txtIE->setFocus();
        return;
    }
    TfrmPesquisa p(db_, Pesquisa::Modo::Clientes, pode("cad_clientes"), [this] {
        TfrmCadastroClientes tela(db_, dialogs_, this);
        tela.abreCadastro();
        tela.exec();
    }, this);
    p.setDialogs(dialogs_);
    p.exec();
    if (!p.pesquisou()) {
        btnPesquisarCliente->setFocus();
        return;
    }
    const int codigo = p.valor("codigo_cli").toInt();
    Guarda::executa(dialogs_, [&] { mostra(emissao_.comCliente(formulario(), codigo)); });
    txtIE->setFocus();
}

// Works like the customer search, with the labels changed for carriers. The inserted label is
// owned by the search dialog and goes with it.
void TFrmEmissaoNFe::pesquisaTransportadora()
{
    TfrmPesquisa p(db_, Pesquisa::Modo::Transportadoras, pode("cad_transportadora"), [this] {
        TfrmCadastroEndereco tela(db_, dialogs_, Enderecos::transportadoras(), this);
        tela.abreCadastro();
        tela.exec();
    }, this);
    p.setDialogs(dialogs_);
    p.setWindowTitle("Pesquisa de Transportadora");
    p.botaoCadastro()->setText("Cadastrar Transportadora");
    if (auto* v = qobject_cast<QVBoxLayout*>(p.layout()))
        v->insertWidget(0, new QLabel("Digite o nome da Transportadora", &p));
    p.exec();
    if (!p.pesquisou()) {
        btnPesquisarTransportadora->setFocus();
        return;
    }
    const int codigo = p.valor("codigo").toInt();
    Guarda::executa(dialogs_, [&] { mostra(emissao_.comTransportadora(formulario(), codigo)); });
    cbFrete->setFocus();
}

// Checks one snapshot of the form, prepares the list from it and passes that same snapshot to the
// product dialog, so all three steps see equal data. The list is prepared only when nothing was
// refused, and an error in either step leaves this form open for another try.
void TFrmEmissaoNFe::avancar()
{
    const FormularioNFe f = formulario();
    std::optional<EmissaoNFe::Recusa> recusa;
    if (!Guarda::executa(dialogs_, [&] {
            recusa = emissao_.confere(f);
            if (!recusa)
                emissao_.preparaLista(f);
        }))
        return;
    if (recusa) {
        dialogs_.message(recusa->mensagem);
        // The refusal names its field by object name; if no widget has that name, the message
        // still appears and the focus stays put.
        if (auto* w = findChild<QWidget*>(recusa->campo))
            w->setFocus();
        return;
    }
    TFrmProdutos produtos(emissao_, dialogs_, f, apoio_.certificado, apoio_.imprimeDanfe, this);
    produtos.exec();
    if (!produtos.resultado()) {
        btnAvancar->setFocus();  // "&Voltar": the form can be changed and the list made again
        return;
    }
    // Sent or refused: the form closes with the list; the sale is as the issue left it.
    resultado_ = produtos.resultado();
    // Only an authorised note closes as Accepted. Every other outcome closes as Rejected, the same
    // code as Cancelar, but with resultado_ filled in.
    done(resultado_->tipo == EmissaoNFe::Resultado::Tipo::Autorizada ? QDialog::Accepted : QDialog::Rejected);
}

// Catches Enter, from the main block or the keypad, when no child widget has consumed it. QDialog
// would otherwise press its default button, so Enter in a field could submit the form early.
void TFrmEmissaoNFe::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(e);
}
