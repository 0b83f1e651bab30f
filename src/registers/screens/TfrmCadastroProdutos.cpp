#include "registers/screens/TfrmCadastroProdutos.h"

#include "common/Dialogs.h"
#include "common/Money.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "db/Database.h"
#include "printing/Formatos.h"
#include "common/Paths.h"
#include "db/Cities.h"
#include "printing/screens/SaidaQt.h"
#include "registers/Produtos.h"
#include "registers/RelatoriosCadastros.h"
#include "registers/screens/TFrmLista.h"
#include "registers/screens/TfrmCadastroClientes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace {

QComboBox* combo(QWidget* parent, const char* nome, const QStringList& itens)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(nome);
    c->setEditable(true);
    c->addItems(itens);
    c->setCurrentIndex(-1);
    return c;
}

QString decimal(const QVariant& v)
{
    return v.isNull() ? QString() : Formatos::edicao(v.toString());
}

// Stock and minimum stock, with the three places they are kept in (1,235 kg): in an edit box
// and in a listing.
QString estoqueEdicao(const QVariant& v)
{
    return v.isNull() ? QString() : Formatos::numero(v.toString(), 3, false);
}

QString estoqueLista(const QVariant& v)
{
    return v.isNull() ? QString() : Formatos::quantidade(v.toString());
}

QString linhaDe(const QStringList& itens, const QString& codigo)
{
    for (const QString& i : itens)
        if (i.left(3) == codigo.leftJustified(3, ' '))
            return i;
    return codigo;
}

}  // namespace

TfrmCadastroProdutos::TfrmCadastroProdutos(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent)
    : TfrmCadastroBase(dialogs, "frmCadastroProdutos", "Cadastro de Produtos",
                       {"CÓDIGO DO PRODUTO", "DESCRIÇÃO", "PREÇO DE VENDA", "ESTOQUE"}, parent),
      db_(db),
      clock_(clock)
{
    QWidget* p = paginaCadastro();
    txtCodigoBarras = Campos::texto(p, "txtCodigoBarras", 13);
    txtDescricao = Campos::texto(p, "txtDescricao", 55, Campos::Maiusculas);
    txtPrecoVenda = Campos::texto(p, "txtPrecoVenda", 16);
    txtPrecoCompra = Campos::texto(p, "txtPrecoCompra", 16);
    txtMargenLucro = Campos::texto(p, "txtMargenLucro", 12);
    txtEstoque = Campos::texto(p, "txtEstoque", 14);
    txtEstoqueMinimo = Campos::texto(p, "txtEstoqueMinimo", 14);
    txtUn = combo(p, "txtUn", {"UN", "KG", "MT", "PCT"});
    txtUn->lineEdit()->setMaxLength(3);
    cb_cst_icms = combo(p, "cb_cst_icms", Produtos::cstIcms());
    cb_cst_pis = combo(p, "cb_cst_pis", Produtos::cstPis());
    cb_cst_cofins = combo(p, "cb_cst_cofins", Produtos::cstCofins());
    cb_cst_ipi = combo(p, "cb_cst_ipi", Produtos::cstIpi());
    txtAliqIcms = Campos::texto(p, "txtAliqIcms", 8);
    txtAliqPis = Campos::texto(p, "txtAliqPis", 8);
    txtAliqCofins = Campos::texto(p, "txtAliqCofins", 8);
    txtAliqIpi = Campos::texto(p, "txtAliqIpi", 8);
    txtNcm = Campos::texto(p, "txtNcm", 8);
    txtCstIbsCbs = Campos::texto(p, "txtCstIbsCbs", 3);
    txtCClassTrib = Campos::texto(p, "txtCClassTrib", 6);
    txtCstIbsCbs->setToolTip("CST do IBS e da CBS, 3 dígitos (informado pela contabilidade)");
    txtCClassTrib->setToolTip("Código de classificação tributária do IBS e da CBS, 6 dígitos (informado pela contabilidade)");
    TxtCest = Campos::texto(p, "TxtCest", 8);
    txtCfop = Campos::texto(p, "txtCfop", 4);
    txtGtin = Campos::texto(p, "txtGtin", 14);
    txtAnp = Campos::texto(p, "DBEdit1", 9);
    txtFornecedor = Campos::texto(p, "cxDBButtonEdit1", 255, Campos::Maiusculas);
    txtObs = new QPlainTextEdit(p);
    txtObs->setObjectName("DBMemo1");
    txtObs->setMaximumHeight(60);
    chkPesavel = new QCheckBox("Produto Pesavel", p);
    chkPesavel->setObjectName("DBCheckBox1");
    for (QLineEdit* e : {txtPrecoVenda, txtPrecoCompra, txtMargenLucro, txtEstoque, txtEstoqueMinimo, txtAliqIcms,
                         txtAliqPis, txtAliqCofins, txtAliqIpi})
        e->setAlignment(Qt::AlignRight);
    btnGerarCodigo = new QPushButton("Gerar código de &barras", p);
    btnGerarCodigo->setObjectName("btnGerarCodigo");
    btnGerarTodos = new QPushButton("Gerar código de barras para todos os &produtos", p);
    btnGerarTodos->setObjectName("btnGerarTodos");

    auto* g = new QGridLayout(p);
    int row = 0;
    const auto campo = [&](int col, const QString& rotulo, QWidget* w, int span = 1) {
        g->addWidget(new QLabel(rotulo, p), row, col * 2);
        g->addWidget(w, row, col * 2 + 1, 1, span);
    };
    campo(0, "CÓDIGO DO PRODUTO", txtCodigoBarras);
    g->addWidget(btnGerarCodigo, row, 2, 1, 2);
    ++row;
    campo(0, "DESCRIÇÃO", txtDescricao, 3);
    ++row;
    campo(0, "PREÇO DE COMPRA", txtPrecoCompra);
    campo(1, "MARGEM  LUCRO %", txtMargenLucro);
    ++row;
    campo(0, "PREÇO VENDA", txtPrecoVenda);
    campo(1, "UN MEDIDA", txtUn);
    ++row;
    campo(0, "ESTOQUE", txtEstoque);
    campo(1, "ESTOQUE MÍNIMO", txtEstoqueMinimo);
    ++row;
    campo(0, "CST ICMS", cb_cst_icms);
    campo(1, "ALIQ ICMS", txtAliqIcms);
    ++row;
    campo(0, "CST PIS", cb_cst_pis);
    campo(1, "ALIQ PIS", txtAliqPis);
    ++row;
    campo(0, "CST COFINS", cb_cst_cofins);
    campo(1, "ALIQ COFINS", txtAliqCofins);
    ++row;
    campo(0, "CST IPI", cb_cst_ipi);
    campo(1, "ALIQ IPI", txtAliqIpi);
    ++row;
    campo(0, "CST IBS/CBS", txtCstIbsCbs);
    campo(1, "cClassTrib", txtCClassTrib);
    ++row;
    campo(0, "NCM", txtNcm);
    campo(1, "CEST", TxtCest);
    ++row;
    campo(0, "CFOP", txtCfop);
    campo(1, "GTIN", txtGtin);
    ++row;
    campo(0, "ANP", txtAnp);
    btnFornecedor = new QPushButton("...", p);
    btnFornecedor->setObjectName("btnFornecedor");
    btnFornecedor->setFocusPolicy(Qt::ClickFocus);
    btnFornecedor->setMaximumWidth(32);
    {
        auto* fornecedor = new QHBoxLayout;
        fornecedor->addWidget(txtFornecedor, 1);
        fornecedor->addWidget(btnFornecedor);
        g->addWidget(new QLabel("FORNECEDOR", p), row, 2);
        g->addLayout(fornecedor, row, 3);
    }
    ++row;
    campo(0, "OBS", txtObs, 3);
    ++row;
    g->addWidget(chkPesavel, row, 1);
    g->addWidget(btnGerarTodos, row, 2, 1, 2);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    g->setRowStretch(row + 1, 1);

    auto* alfabetica = new QPushButton("Listar em ordem alfabética", this);
    alfabetica->setObjectName("btnListarAlfabetica");
    auto* relatorio = new QPushButton("&Relatório de Produtos", this);
    relatorio->setObjectName("btnRelatorio");
    auto* entradas = new QPushButton("Listagem de Entradas deste Produto", this);
    entradas->setObjectName("btnEntradas");
    auto* linhaBotoes = new QHBoxLayout;
    linhaBotoes->addWidget(alfabetica);
    linhaBotoes->addStretch();
    linhaBotoes->addWidget(relatorio);
    linhaBotoes->addWidget(entradas);
    layoutPesquisa()->addLayout(linhaBotoes);
    connect(relatorio, &QPushButton::clicked, this, [this] {
        QList<QStringList> linhas;
        const bool lido = Guarda::executa(dialogs_, [&] {
            QSqlQuery q = db_.exec("select * from tab_produtos");
            while (q.next())
                linhas << QStringList{q.value("codigo_produto").toString(), q.value("descricao").toString(),
                                      Formatos::dinheiro(q.value("preco_compra")), decimal(q.value("margem_lucro")),
                                      Formatos::dinheiro(q.value("preco")), estoqueLista(q.value("estoque")),
                                      estoqueLista(q.value("estoque_minimo")),
                                      q.value("un_medida").toString(),
                                      q.value("ncm").toString()};
        });
        if (!lido || linhas.isEmpty())
            return;
        // "&Imprimir" prints straight to this computer's printer (or saves a PDF without one).
        TFrmLista lista("FrmListaProdutos", "Listagem de Produtos",
                        {"Código", "Descrição", "Preço de Compra", "Margem de Lucro", "Preço", "Estoque",
                         "Estoque Minimo", "Un", "NCM"},
                        linhas,
                        [this] {
                            Guarda::executa(dialogs_, [this] { imprimeDireto(RelatoriosCadastros::Produtos(db_)); });
                        },
                        this);
        lista.exec();
    });
    connect(entradas, &QPushButton::clicked, this, [this] {
        if (txtCodigoBarras->text().trimmed().isEmpty()) {
            dialogs_.info("Você deve pesquisar um produto para poder listar as entradas");
            abrePesquisa();
            return;
        }
        Guarda::executa(dialogs_, [this] {
            const auto r = RelatoriosCadastros::EntradasDoProduto(db_, txtCodigoBarras->text().trimmed());
            if (!r) {
                dialogs_.info("Não existe entradas para este produto");
                return;
            }
            Impressao::SaidaQt(this).previa(*r);
        });
    });

    connect(btnGerarCodigo, &QPushButton::clicked, this, &TfrmCadastroProdutos::btnGerarCodigoClick);
    connect(btnGerarTodos, &QPushButton::clicked, this, &TfrmCadastroProdutos::btnGerarTodosClick);
    connect(alfabetica, &QPushButton::clicked, this, &TfrmCadastroProdutos::btnListarAlfabeticaClick);
    connect(txtMargenLucro, &QLineEdit::textEdited, this, &TfrmCadastroProdutos::margemAlterada);
    connect(btnFornecedor, &QPushButton::clicked, this, &TfrmCadastroProdutos::btnFornecedorClick);
    connect(chkPesavel, &QCheckBox::clicked, this, [this](bool marcado) {
        if (marcado)
            dialogs_.info("Esta opção (Produto Pesavel) só pode ser marcada caso voce tenha uma balança de etiquetas "
                          "com o preço do produto impresso");
    });
    // Tab follows the form's reading order.
    // The code generator is reached with the mouse or Alt+B, not in the way of typing.
    btnGerarCodigo->setFocusPolicy(Qt::ClickFocus);
    btnGerarTodos->setFocusPolicy(Qt::ClickFocus);
    QWidget* ordem[] = {txtCodigoBarras, txtDescricao, txtPrecoCompra, txtMargenLucro, txtPrecoVenda,
                        txtUn, txtEstoque, txtEstoqueMinimo, cb_cst_icms, txtAliqIcms, cb_cst_pis, txtAliqPis,
                        cb_cst_cofins, txtAliqCofins, cb_cst_ipi, txtAliqIpi, txtCstIbsCbs, txtCClassTrib, txtNcm, TxtCest, txtCfop, txtGtin,
                        txtAnp, txtFornecedor, txtObs, chkPesavel};
    for (size_t i = 1; i < std::size(ordem); ++i)
        setTabOrder(ordem[i - 1], ordem[i]);
    ajustaGrade(1, {2, 3});
    limpaCampos();
    setEstado(Estado::Navegando);
}

QList<TfrmCadastroBase::Linha> TfrmCadastroProdutos::linhasDe(QSqlQuery& q)
{
    QList<Linha> out;
    while (q.next())
        out.append({q.value("codigo"),
                    {q.value("codigo_produto").toString(), q.value("descricao").toString(),
                     Formatos::dinheiro(q.value("preco")), Formatos::quantidade(q.value("estoque").isNull()
                                                                                     ? QString("0")
                                                                                     : q.value("estoque").toString())}});
    return out;
}

QList<TfrmCadastroBase::Linha> TfrmCadastroProdutos::buscaLinhas(const QString& texto)
{
    QSqlQuery q = Produtos::PesquisaRegistro(db_, texto);
    return linhasDe(q);
}

void TfrmCadastroProdutos::btnListarAlfabeticaClick()
{
    Guarda::executa(dialogs_, [this] {
        QSqlQuery q = db_.exec(QString("select codigo, codigo_produto, descricao, preco, estoque from tab_produtos "
                                       "order by descricao asc limit %1")
                                   .arg(Produtos::kLimitePesquisa));
        mostraLinhas(linhasDe(q));
    });
}

void TfrmCadastroProdutos::carregaRegistro(const QVariant& chave)
{
    QSqlQuery q = db_.exec("select * from tab_produtos where codigo = :p", {{":p", chave}});
    if (!q.next())
        return;
    txtCodigoBarras->setText(q.value("codigo_produto").toString());
    txtDescricao->setText(q.value("descricao").toString());
    txtPrecoVenda->setText(decimal(q.value("preco")));
    txtPrecoCompra->setText(decimal(q.value("preco_compra")));
    txtMargenLucro->setText(decimal(q.value("margem_lucro")));
    txtEstoque->setText(estoqueEdicao(q.value("estoque")));
    txtEstoqueMinimo->setText(estoqueEdicao(q.value("estoque_minimo")));
    txtUn->setCurrentText(q.value("un_medida").toString());
    cb_cst_icms->setCurrentText(linhaDe(Produtos::cstIcms(), q.value("cst_icms").toString()));
    cb_cst_pis->setCurrentText(linhaDe(Produtos::cstPis(), q.value("cst_pis").toString()));
    cb_cst_cofins->setCurrentText(linhaDe(Produtos::cstCofins(), q.value("cst_cofins").toString()));
    cb_cst_ipi->setCurrentText(linhaDe(Produtos::cstIpi(), q.value("cst_ipi").toString()));
    txtAliqIcms->setText(decimal(q.value("aliq_icms")));
    txtAliqPis->setText(decimal(q.value("aliq_pis")));
    txtAliqCofins->setText(decimal(q.value("aliq_cofins")));
    txtAliqIpi->setText(decimal(q.value("aliq_ipi")));
    txtNcm->setText(q.value("ncm").toString());
    txtCstIbsCbs->setText(q.value("cst_ibscbs").toString());
    txtCClassTrib->setText(q.value("cclasstrib").toString());
    TxtCest->setText(q.value("cest").toString());
    txtCfop->setText(q.value("cfop").toString());
    txtGtin->setText(q.value("gtin").toString());
    txtAnp->setText(q.value("anp").toString());
    txtFornecedor->setText(q.value("nome_fornec").toString());
    txtObs->setPlainText(q.value("obs").toString());
    chkPesavel->setChecked(q.value("produto_pesavel").toInt() != 0);
}

void TfrmCadastroProdutos::limpaCampos()
{
    for (QLineEdit* e : findChildren<QLineEdit*>())
        if (e != caixaPesquisa())
            e->clear();
    for (QComboBox* c : {cb_cst_icms, cb_cst_pis, cb_cst_cofins, cb_cst_ipi})
        c->setCurrentIndex(-1);
    txtUn->setCurrentText("UN");
    txtObs->clear();
    chkPesavel->setChecked(false);
}

// A new product starts with the issuer's IBS/CBS codes.
void TfrmCadastroProdutos::preencheInclusao()
{
    const Produtos::PadraoIbsCbs p = Produtos::padraoIbsCbs(db_);
    txtCstIbsCbs->setText(p.cst);
    txtCClassTrib->setText(p.cClassTrib);
}

void TfrmCadastroProdutos::habilitaCampos(bool sim)
{
    for (QWidget* w : paginaCadastro()->findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
            qobject_cast<QCheckBox*>(w))
            w->setEnabled(sim);
    btnGerarCodigo->setEnabled(sim);
    btnFornecedor->setEnabled(sim);
    btnGerarTodos->setEnabled(true);
}

QVariant TfrmCadastroProdutos::gravaRegistro(const QVariant& chave)
{
    Produtos::Dados d;
    d.codigo = chave.isValid() ? chave.toInt() : 0;
    d.codigoProduto = txtCodigoBarras->text();
    d.descricao = txtDescricao->text();
    d.un = txtUn->currentText();
    d.preco = txtPrecoVenda->text();
    d.precoCompra = txtPrecoCompra->text();
    d.margemLucro = txtMargenLucro->text();
    d.estoque = txtEstoque->text();
    d.estoqueMinimo = txtEstoqueMinimo->text();
    d.cstIcms = cb_cst_icms->currentText();
    d.cstPis = cb_cst_pis->currentText();
    d.cstCofins = cb_cst_cofins->currentText();
    d.cstIpi = cb_cst_ipi->currentText();
    d.aliqIcms = txtAliqIcms->text();
    d.aliqPis = txtAliqPis->text();
    d.aliqCofins = txtAliqCofins->text();
    d.aliqIpi = txtAliqIpi->text();
    d.ncm = txtNcm->text();
    d.cstIbsCbs = txtCstIbsCbs->text();
    d.cClassTrib = txtCClassTrib->text();
    d.cest = TxtCest->text();
    d.cfop = txtCfop->text();
    d.gtin = txtGtin->text();
    d.anp = txtAnp->text();
    d.nomeFornec = txtFornecedor->text();
    d.obs = txtObs->toPlainText();
    d.pesavel = chkPesavel->isChecked();
    const int id = Produtos::Gravar(db_, dialogs_, clock_, d);
    txtCodigoBarras->setText(d.codigoProduto);
    if (id == 0) {
        if (d.descricao.trimmed().isEmpty())
            txtDescricao->setFocus();
        else if (d.codigoProduto.isEmpty())
            txtCodigoBarras->setFocus();
        return {};
    }
    return id;
}

bool TfrmCadastroProdutos::excluiRegistro(const QVariant& chave)
{
    return Produtos::Exclui(db_, dialogs_, chave.toInt());
}

QWidget* TfrmCadastroProdutos::primeiroCampoInclusao()
{
    return txtCodigoBarras;
}

QWidget* TfrmCadastroProdutos::primeiroCampoAlteracao()
{
    return txtDescricao;
}

void TfrmCadastroProdutos::btnGerarCodigoClick()
{
    if (txtDescricao->text().trimmed().isEmpty()) {
        dialogs_.info("Nenhum produto selecionado para gerar o código de barras");
        return;
    }
    Guarda::executa(dialogs_, [this] {
        const QString codigo = Produtos::GeraCodigo(db_, clock_);
        txtCodigoBarras->setText(codigo);
        txtGtin->setText(codigo);
    });
}

void TfrmCadastroProdutos::btnGerarTodosClick()
{
    if (!dialogs_.askYesNo("Deseja gerar codigo de barras? Isso fara com que os codigos que não são de barras sejam "
                           "modificados, cuidado se clicar em SIM não sera possivel reverter a ação",
                           "Confirmação"))
        return;
    // The wait window closes before a failure is shown: it belongs to the guarded block.
    const bool gerados = Guarda::executa(dialogs_, [this] {
        const auto wait = dialogs_.wait("Aguarde gerando código de barras...");
        Produtos::GeraCodigosTodos(db_, clock_);
    });
    if (gerados)
        pesquisa(caixaPesquisa()->text());
}

void TfrmCadastroProdutos::margemAlterada()
{
    const QString m = txtMargenLucro->text().trimmed();
    const QString c = txtPrecoCompra->text().trimmed();
    if (m.isEmpty() || c.isEmpty() || m == "0" || m == "0.00" || m == "0,00" || c == "0" || c == "0.00" || c == "0,00")
        return;
    const auto margem = Money::parse(m);
    const auto custo = Money::parse(c);
    if (!margem || !custo) {
        txtPrecoVenda->setText("0,00");
        return;
    }
    txtPrecoVenda->setText(Formatos::edicao(Produtos::precoPelaMargem(*custo, *margem).toDb()));
}

void TfrmCadastroProdutos::imprimeDireto(const Impressao::Relatorio& r)
{
    Impressao::SaidaQt saida(this);
    const QString impressora = saida.impressoraPadrao();
    if (impressora.isEmpty()) {
        saida.previa(r);
        return;
    }
    saida.imprime(r, impressora);
}

void TfrmCadastroProdutos::btnFornecedorClick()
{
    if (!txtFornecedor->isEnabled())
        return;
    const bool cidades =
        Guarda::executa(dialogs_, [this] { Cities::VerificaCidades(db_, dialogs_, Paths::inHome("tab_cidades.csv")); });
    if (!cidades)
        return;
    TfrmCadastroEndereco fornecedores(db_, dialogs_, Enderecos::fornecedores(), this);
    fornecedores.setModoEscolha(true);
    fornecedores.pesquisa(QString());
    fornecedores.abrePesquisa();
    if (fornecedores.exec() == QDialog::Accepted && !fornecedores.nomeEscolhido().isEmpty())
        txtFornecedor->setText(fornecedores.nomeEscolhido());
}

void TfrmCadastroProdutos::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F2 && txtFornecedor->isEnabled()) {
        btnFornecedorClick();
        return;
    }
    TfrmCadastroBase::keyPressEvent(e);
}
