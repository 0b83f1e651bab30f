#include "sales/screens/TelasVenda.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/IniFiles.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "db/Database.h"
#include "finance/Caixa.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/screens/TelasConfiguracao.h"
#include "fiscal/sefaz/Sefaz.h"
#include "printing/Formatos.h"
#include "registers/screens/Dialogos.h"
#include "registers/screens/TfrmCadastroClientes.h"
#include "registers/screens/TfrmCadastroProdutos.h"
#include "sales/Confirmacao.h"
#include "sales/EmissaoCFe.h"
#include "sales/EmissaoNFCe.h"
#include "sales/FilaNFCe.h"
#include "sales/Pagamento.h"
#include "sales/Trocas.h"
#include "sales/screens/TFrmEmissaoNFe.h"
#include "sales/screens/TfrmTrocas.h"
#include "session/AppContext.h"
#include "session/Usuarios.h"

#include <QApplication>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString reais(Money v) { return Formatos::dinheiro(v.roundedCents().toDb()); }

QPushButton* botao(const QString& texto, const char* nome, QWidget* parent)
{
    auto* b = new QPushButton(texto, parent);
    b->setObjectName(nome);
    b->setFocusPolicy(Qt::NoFocus);  // keys belong to the code field; buttons are pressed by their keys
    b->setAutoDefault(false);
    return b;
}

QLabel* valor(const char* nome, int pontos, QWidget* parent)
{
    auto* l = new QLabel("0,00", parent);
    l->setObjectName(nome);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont f = l->font();
    f.setPointSize(pontos);
    f.setBold(true);
    l->setFont(f);
    return l;
}

// Colours through the palette: cheaper to paint than a style sheet on a screen redrawn per item.
void cor(QWidget* w, QPalette::ColorRole papel, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(papel, c);
    w->setPalette(p);
}

// Swallows Alt+F4 for every window of the program.
class BloqueiaAltF4 : public QObject {
public:
    ~BloqueiaAltF4() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_F4 && (k->modifiers() & Qt::AltModifier))
                return true;
        }
        return QObject::eventFilter(o, e);
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
TfrmAlteraPrecoeQtd::TfrmAlteraPrecoeQtd(Venda& venda, const Venda::Item& item, QWidget* parent)
    : QDialog(parent), venda_(venda), itemId_(item.id)
{
    setObjectName("TfrmAlteraPrecoeQtd");
    setWindowTitle("Alterar Preço e QTD");
    auto* f = new QFormLayout(this);
    txtMudaQTD = new QLineEdit(item.qtd.texto(), this);
    txtMudaQTD->setObjectName("txtMudaQTD");
    txtMudaValorUN = new QLineEdit(Formatos::edicao(item.valorUn.toDb()), this);
    txtMudaValorUN->setObjectName("txtMudaValorUN");
    txtNomeProd = new QLineEdit(item.descricao.toUpper(), this);
    txtNomeProd->setObjectName("txtNomeProd");
    txtNomeProd->setMaxLength(100);
    f->addRow("Quantidade Desejada", txtMudaQTD);
    f->addRow("Valor Desejado", txtMudaValorUN);
    f->addRow("Descrição do Produto", txtNomeProd);
    auto* aplicar = new QPushButton("Aplicar", this);
    aplicar->setObjectName("btnAplicar");
    aplicar->setAutoDefault(false);  // Enter belongs to the fields: it moves on, and applies in the last one
    f->addRow(aplicar);
    connect(aplicar, &QPushButton::clicked, this, &TfrmAlteraPrecoeQtd::aplicar);
    connect(txtMudaQTD, &QLineEdit::returnPressed, txtMudaValorUN, qOverload<>(&QWidget::setFocus));
    connect(txtMudaValorUN, &QLineEdit::returnPressed, txtNomeProd, qOverload<>(&QWidget::setFocus));
    connect(txtNomeProd, &QLineEdit::returnPressed, this, &TfrmAlteraPrecoeQtd::aplicar);
    txtMudaQTD->setFocus();
    txtMudaQTD->selectAll();
}

void TfrmAlteraPrecoeQtd::aplicar()
{
    bool ok = false;
    if (!Guarda::executa(venda_.dialogs(), [&] {
            ok = venda_.ajustaPrecoeQuantidade(itemId_, txtMudaQTD->text(), txtMudaValorUN->text(), txtNomeProd->text());
        }))
        return;
    if (ok)
        accept();
    else if (txtNomeProd->text().trimmed().isEmpty())
        txtNomeProd->setFocus();
    else
        txtMudaQTD->setFocus();
}

// ---------------------------------------------------------------------------------------------
TfrmChecarPreco::TfrmChecarPreco(Database& db, QWidget* parent) : QDialog(parent), db_(db)
{
    setObjectName("TfrmChecarPreco");
    setWindowTitle("Checar Preco");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto* quadro = new QFrame(this);
    quadro->setObjectName("quadro");
    quadro->setStyleSheet("#quadro { border: 2px solid #003399; background: palette(window); }");
    auto* fora = new QVBoxLayout(this);
    fora->setContentsMargins(0, 0, 0, 0);
    fora->addWidget(quadro);
    auto* v = new QVBoxLayout(quadro);
    auto* titulo = new QLabel("Checar Preço", quadro);
    titulo->setStyleSheet("background: #003399; color: white; font-weight: bold; padding: 4px;");
    v->addWidget(titulo);
    v->addWidget(new QLabel("Descrição ou Código de Barras", quadro));
    txtPesquisa = Campos::texto(quadro, "txtPesquisa", 120, Campos::Maiusculas);
    QFont fc = txtPesquisa->font();
    fc.setPointSize(14);
    txtPesquisa->setFont(fc);
    v->addWidget(txtPesquisa);
    v->addWidget(new QLabel("Produto", quadro));
    lblProduto = valor("lblProduto", 14, quadro);
    lblProduto->setText(QString());
    lblProduto->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblProduto->setWordWrap(true);
    v->addWidget(lblProduto);
    v->addWidget(new QLabel("Preço R$", quadro));
    lblPreco = valor("lblPreco", 28, quadro);
    lblPreco->setText(QString());
    cor(lblPreco, QPalette::WindowText, QColor(0x00, 0x33, 0x99));
    v->addWidget(lblPreco);
    auto* sair = new QPushButton("&Sair", quadro);
    sair->setObjectName("btnSair");
    sair->setAutoDefault(false);
    auto* b = new QHBoxLayout;
    b->addStretch();
    b->addWidget(sair);
    v->addLayout(b);
    setMinimumWidth(520);
    Campos::enterAvanca(this);
    connect(txtPesquisa, &QLineEdit::textChanged, this, &TfrmChecarPreco::procura);
    connect(sair, &QPushButton::clicked, this, &QDialog::accept);
    txtPesquisa->setFocus();
}

void TfrmChecarPreco::procura(const QString& texto)
{
    std::optional<Venda::Preco> p;
    try {
        p = Venda::ChecarPreco(db_, texto);
    } catch (const BalcoraError& e) {
        lblProduto->setText(e.text());
        lblPreco->clear();
        return;
    }
    lblProduto->setText(p ? p->descricao : QString());
    lblPreco->setText(p ? Formatos::dinheiro(p->preco.toDb()) : QString());
}

// ---------------------------------------------------------------------------------------------
TfrmAcrescimoVenda::TfrmAcrescimoVenda(Venda& venda, QWidget* parent) : QDialog(parent)
{
    setObjectName("TfrmAcrescimoVenda");
    setWindowTitle("Acréscimo na Venda");
    auto* f = new QFormLayout(this);
    txtAcrescimo = new QLineEdit(Formatos::edicao(venda.totais().acrescimo.toDb()), this);
    txtAcrescimo->setObjectName("txtAcrescimo");
    f->addRow("Valor do Acrescimo R$", txtAcrescimo);
    auto* aplicar = new QPushButton("Aplicar", this);
    aplicar->setAutoDefault(false);  // Enter in the field applies once
    f->addRow(aplicar);
    const auto faz = [this, &venda] {
        bool ok = false;
        Guarda::executa(venda.dialogs(), [&] { ok = venda.DefineAcrescimo(txtAcrescimo->text()); });
        if (ok)
            accept();
    };
    connect(aplicar, &QPushButton::clicked, this, faz);
    connect(txtAcrescimo, &QLineEdit::returnPressed, this, faz);
    txtAcrescimo->setFocus();
    txtAcrescimo->selectAll();
}

// ---------------------------------------------------------------------------------------------
TFrmConfirmacaoVenda::TFrmConfirmacaoVenda(Database& db, AppContext& ctx, Dialogs& dialogs, Caixa& caixa, int numero,
                                           ImprimeFn imprime, QWidget* parent)
    : QDialog(parent), db_(db), ctx_(ctx), dialogs_(dialogs), caixa_(caixa), numero_(numero), imprime_(std::move(imprime))
{
    setObjectName("TFrmConfirmacaoVenda");
    setWindowTitle("Confirmação da Venda");
    auto* v = new QVBoxLayout(this);
    auto* grupo = new QGroupBox("O que deseja fazer ?", this);
    grupo->setObjectName("rdConfirmaVenda");
    auto* g = new QVBoxLayout(grupo);
    const char* textos[] = {"Imprimir Comprovante de Venda (F1)", "Apenas Finalizar (F2)", "Emitir NFC-e (F3)",
                            "Emitir CF-e (F4)", "Emitir NF-e (F5)"};
    for (int i = 0; i < 5; ++i) {
        auto* r = new QRadioButton(textos[i], grupo);
        r->setEnabled(i < 2);  // fiscal documents come with their own work
        g->addWidget(r);
        opcoes_.append(r);
    }
    opcoes_[0]->setChecked(true);
    v->addWidget(grupo);
    auto* h = new QHBoxLayout;
    auto* continuar = new QPushButton("(F10) Continuar", this);
    continuar->setObjectName("btnContinuar");
    auto* voltar = new QPushButton("(F9) Voltar", this);
    voltar->setObjectName("btnVoltar");
    h->addWidget(continuar);
    h->addWidget(voltar);
    v->addLayout(h);
    connect(continuar, &QPushButton::clicked, this, &TFrmConfirmacaoVenda::continuar);
    connect(voltar, &QPushButton::clicked, this, &QDialog::reject);
    continuar->setDefault(true);
    continuar->setFocus();
}

void TFrmConfirmacaoVenda::setEmissaoFiscal(EmissaoFiscal e)
{
    emissao_ = std::move(e);
    opcoes_[Confirmacao::EmitirNFCe]->setEnabled(static_cast<bool>(emissao_));
    opcoes_[Confirmacao::EmitirNFe]->setEnabled(static_cast<bool>(emissao_));
    opcoes_[Confirmacao::EmitirCFe]->setEnabled(static_cast<bool>(emissao_));
}

bool TFrmConfirmacaoVenda::emiteNFCe()
{
    TfrmIncluirCNPJCPF documento(dialogs_, this);
    documento.exec();
    const QString cpfCnpj = documento.numcnpjcpf();
    if (const QString falta = EmissaoNFCe::configuracaoIncompleta(db_); !falta.isEmpty()) {
        dialogs_.message(falta);
        TelasConfiguracao::abreConfigNFCe(db_, dialogs_, this);
        return true;
    }
    const auto certificado = TelasConfiguracao::escolheCertificado(db_, dialogs_, *emissao_.relogio, this);
    if (!certificado)
        return false;  // the sale stays a receipt; the cashier may choose again
    EmissaoNFCe::Resultado r;
    {
        const auto espera = dialogs_.wait("Aguarde emitindo NFCe...");
        r = EmissaoNFCe(db_, dialogs_, *emissao_.relogio).GerarNFCe(numero_, cpfCnpj, *certificado, sefaz::ajustes());
    }
    if (r.imprime() && emissao_.imprimeDanfce) {
        try {
            emissao_.imprimeDanfce(r.xml);
        } catch (const BalcoraError& e) {
            dialogs_.message(QString("A NFC-e Nº %1 não foi impressa: %2\nReimprima-a pela listagem de vendas.")
                                 .arg(r.numero)
                                 .arg(e.text()),
                             MessageIcon::Warning, "Aviso!");
        }
    }
    // Refused before a number was taken: the cashier may fix the sale or close it as a receipt.
    return r.tipo != EmissaoNFCe::Resultado::Tipo::NaoEmitida || r.numero != 0 ||
           db_.hasRow("SELECT 1 FROM tab_envio_fiscal WHERE venda = :n", {{":n", numero_}});
}

bool TFrmConfirmacaoVenda::emiteCFe()
{
    TfrmIncluirCNPJCPF documento(dialogs_, this);
    documento.exec();
    const QString cpfCnpj = documento.numcnpjcpf();
    if (const QString falta = EmissaoCFe::configuracaoIncompleta(db_); !falta.isEmpty()) {
        dialogs_.message(falta);
        TelasConfiguracao::abreConfigSAT(db_, dialogs_, this);
        return false;  // the sale stays a receipt; once configured the cashier chooses again
    }
    EmissaoCFe::Resultado r;
    {
        const auto espera = dialogs_.wait("Aguarde emitindo CFe...");
        r = EmissaoCFe(db_, dialogs_, *emissao_.relogio, ctx_.NOME_PC).GerarCFe(numero_, cpfCnpj);
    }
    if (r.tipo == EmissaoCFe::Resultado::Tipo::Emitido && emissao_.imprimeExtrato) {
        try {
            emissao_.imprimeExtrato(r.xml);
        } catch (const BalcoraError& e) {
            dialogs_.message(QString("O extrato do CF-e Nº %1 não foi impresso: %2\nReimprima-o em Gerenciamento > CF-e > "
                                     "Imprimir Ultimo CF-e.")
                                 .arg(r.numero)
                                 .arg(e.text()),
                             MessageIcon::Warning, "Aviso!");
        }
    }
    // Not sent (product data, the library, the configuration): the cashier may fix it or choose
    // another document; sent: the sale is done, as a coupon or as a receipt.
    return r.tipo != EmissaoCFe::Resultado::Tipo::NaoEmitido;
}

bool TFrmConfirmacaoVenda::emiteNFe()
{
    if (const QString falta = Confirmacao::configuracaoNFeIncompleta(db_); !falta.isEmpty()) {
        dialogs_.message(falta);
        TelasConfiguracao::abreConfigNFe(db_, dialogs_, this);
        return false;  // once configured the cashier chooses "NFe" again
    }
    const Clock& relogio = *emissao_.relogio;
    if (!TelasConfiguracao::escolheCertificado(db_, dialogs_, relogio, this))
        return false;  // the sale stays a receipt; the cashier may choose again
    ApoioNFe apoio;
    // Asked again when the document is signed: the one just chosen is stored by then.
    apoio.certificado = [this, &relogio] { return TelasConfiguracao::escolheCertificado(db_, dialogs_, relogio, this); };
    apoio.imprimeDanfe = emissao_.imprimeDanfe;
    apoio.temDireito = [this](const QString& direito) { return Gerencia(db_, ctx_, dialogs_).temDireito(direito); };
    TFrmEmissaoNFe tela(db_, dialogs_, relogio, ctx_.NOME_PC, numero_, std::move(apoio), this);
    if (!tela.abre())
        return false;
    tela.exec();
    return true;
}

void TFrmConfirmacaoVenda::keyPressEvent(QKeyEvent* e)
{
    const int k = e->key();
    if (k >= Qt::Key_F1 && k <= Qt::Key_F5) {
        QRadioButton* r = opcoes_[k - Qt::Key_F1];
        if (r->isEnabled())
            r->setChecked(true);
        return;
    }
    if (k == Qt::Key_F10)
        return continuar();
    if (k == Qt::Key_F9)
        return reject();
    QDialog::keyPressEvent(e);
}

void TFrmConfirmacaoVenda::continuar()
{
    int opcao = 0;
    for (int i = 0; i < opcoes_.size(); ++i)
        if (opcoes_[i]->isChecked())
            opcao = i;
    Guarda::executa(dialogs_, [&] {
        // Where the SAT has ended nothing changes: the cashier chooses the NFC-e instead.
        if (opcao == Confirmacao::EmitirCFe && emissao_) {
            if (const QString fim = EmissaoCFe::recusaEncerramento(db_, *emissao_.relogio); !fim.isEmpty()) {
                dialogs_.message(fim, MessageIcon::Warning, "Aviso!");
                return;
            }
        }
        Confirmacao c(db_, ctx_, dialogs_, caixa_, numero_);
        const auto r = c.Continuar(opcao);
        if (r == Confirmacao::Resultado::ImprimirRecibo) {
            if (imprime_)
                imprime_(numero_);
            finalizada_ = true;
            // A fiscal document for the same sale is issued from this dialog once documents exist.
            if (!opcoes_[2]->isEnabled() || !dialogs_.askYesNo("Deseja fazer emissão fiscal?"))
                accept();
        } else if (r == Confirmacao::Resultado::Finalizada) {
            finalizada_ = true;
            accept();
        } else if (r == Confirmacao::Resultado::EmitirNFCe) {
            finalizada_ = true;
            if (emiteNFCe())
                accept();
        } else if (r == Confirmacao::Resultado::EmitirNFe) {
            finalizada_ = true;
            if (emiteNFe())
                accept();
        } else if (r == Confirmacao::Resultado::EmitirCFe) {
            finalizada_ = true;
            if (emiteCFe())
                accept();
        }
    });
}

// ---------------------------------------------------------------------------------------------
TfrmFormasPagamentos::TfrmFormasPagamentos(Database& db, AppContext& ctx, Dialogs& dialogs, Caixa& caixa, int numero,
                                           TFrmConfirmacaoVenda::ImprimeFn imprime, QWidget* parent)
    : QDialog(parent), db_(db), ctx_(ctx), dialogs_(dialogs), caixa_(caixa), numero_(numero), imprime_(std::move(imprime))
{
    setObjectName("TfrmFormasPagamentos");
    setWindowTitle(QString(49, ' ') + "Pagamento");
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    pagamento_ = std::make_unique<Pagamento>(db_, ctx_, dialogs_, numero_);

    auto* v = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    QFont grande = font();
    grande.setPointSize(14);
    const struct {
        const char* nome;
        const char* rotulo;
    } defs[] = {{"txtDesconto", "Desconto (F1)"},      {"txtDinheiro", "Dinheiro (F3)"},
                {"txtCartaoDebito", "Cartão Debito (F5)"}, {"txtCartaoCredito", "Cartão Credito (F7)"},
                {"txtCheque", "Cheque (F9)"},          {"txtPix", "Pix (F11)"},
                {"txtAPrazo", "Prazo ou Fiado"}};
    txtTotal = new QLineEdit(this);
    txtTotal->setReadOnly(true);
    txtTotal->setFocusPolicy(Qt::NoFocus);
    txtTotal->setFont(grande);
    g->addWidget(new QLabel("Total da Venda", this), 0, 0);
    g->addWidget(txtTotal, 0, 1);
    int linha = 1;
    for (const auto& d : defs) {
        auto* e = new QLineEdit(this);
        e->setObjectName(d.nome);
        e->setFont(grande);
        e->setAlignment(Qt::AlignRight);
        e->installEventFilter(this);
        auto* rotulo = new QLabel(d.rotulo, this);
        if (campos_.isEmpty())
            lblDesconto = rotulo;
        g->addWidget(rotulo, linha, 0);
        g->addWidget(e, linha++, 1);
        campos_.append(e);
        connect(e, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    }
    campos_.last()->setEnabled(false);  // filled by "Lançar a prazo" and "Venda Fiado"
    // An exchange credit is the discount, and stays what it is.
    if (!pagamento_->creditoTroca().isZero()) {
        lblDesconto->setText("Crédito Troca");
        campos_.first()->setReadOnly(true);
        campos_.first()->setFocusPolicy(Qt::NoFocus);
    }
    rdReais = new QRadioButton("R$ (F2)", this);
    rdPercentual = new QRadioButton("%   (F4)", this);
    auto* modo = new QHBoxLayout;
    modo->addWidget(rdReais);
    modo->addWidget(rdPercentual);
    g->addLayout(modo, 0, 2);
    // In "%" mode the discount field keeps the percentage; its amount is shown beside it.
    lblDescontoValor = new QLabel(this);
    lblDescontoValor->setObjectName("lblDescontoValor");
    g->addWidget(lblDescontoValor, 1, 2);
    (Pagamento::modoDesconto() == "%" ? rdPercentual : rdReais)->setChecked(true);
    connect(rdReais, &QRadioButton::toggled, this, [this](bool on) {
        if (!on)
            return;
        Guarda::executa(dialogs_, [] { Pagamento::gravaModoDesconto("R$"); });
        percentualDesconto_.clear();
        mostra();
    });
    connect(rdPercentual, &QRadioButton::toggled, this, [this](bool on) {
        if (!on)
            return;
        Guarda::executa(dialogs_, [] { Pagamento::gravaModoDesconto("%"); });
        mostra();
    });
    txtValorRestante = new QLineEdit(this);
    txtValorRestante->setObjectName("txtValorRestante");
    txtTroco = new QLineEdit(this);
    txtTroco->setObjectName("txtTroco");
    for (QLineEdit* e : {txtValorRestante, txtTroco}) {
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
        QFont f = grande;
        f.setPointSize(20);
        f.setBold(true);
        e->setFont(f);
        e->setAlignment(Qt::AlignRight);
    }
    g->addWidget(new QLabel("Valor Restante", this), linha, 0);
    g->addWidget(txtValorRestante, linha++, 1);
    g->addWidget(new QLabel("Troco", this), linha, 0);
    g->addWidget(txtTroco, linha++, 1);
    v->addLayout(g);

    auto* h = new QHBoxLayout;
    btnPrazo = new QPushButton("Lançar a &prazo (Alt+P)", this);
    btnPrazo->setObjectName("btnPrazo");
    btnFiado = new QPushButton("Venda &Fiado (Alt+F)", this);
    btnFiado->setObjectName("btnFiado");
    // Enabled once the till hands over the customer's account (setConta).
    btnPrazo->setEnabled(false);
    btnFiado->setEnabled(false);
    auto* continuarBtn = new QPushButton("(F12) Continuar", this);
    continuarBtn->setObjectName("btnContinuar");
    auto* voltar = new QPushButton("(F10) Voltar", this);
    voltar->setObjectName("btnVoltar");
    for (QPushButton* b : {btnPrazo, btnFiado, continuarBtn, voltar}) {
        b->setAutoDefault(false);
        h->addWidget(b);
    }
    v->addLayout(h);
    connect(continuarBtn, &QPushButton::clicked, this, &TfrmFormasPagamentos::continuar);
    connect(voltar, &QPushButton::clicked, this, &TfrmFormasPagamentos::voltar);
    connect(btnPrazo, &QPushButton::clicked, this, [this] { lancaPrazo(false); });
    connect(btnFiado, &QPushButton::clicked, this, [this] { lancaPrazo(true); });
    mostra();
    campos_[1]->setFocus();
}

void TfrmFormasPagamentos::setConta(Conta c)
{
    conta_ = std::move(c);
    btnPrazo->setEnabled(bool(conta_));
    btnFiado->setEnabled(bool(conta_));
    // A sale continued after a crash keeps the kind of account it had.
    Guarda::executa(dialogs_, [this] {
        vendaFiado_ = db_.scalar("SELECT fiado FROM tab_nfce WHERE numero = :n", {{":n", numero_}}).toString() == u"fiado";
    });
}

void TfrmFormasPagamentos::bloqueia()
{
    for (QLineEdit* e : campos_) {
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
    }
    btnPrazo->setEnabled(false);
    btnFiado->setEnabled(false);
    conta_ = {};
}

void TfrmFormasPagamentos::lancaPrazo(bool fiado)
{
    if (!conta_)
        return;
    // What is typed in the other fields counts first (the button's key leaves no field).
    for (int i = 0; i + 1 < campos_.size(); ++i) {
        if (campos_[i]->isEnabled() && !saiCampo(i)) {
            campos_[i]->setFocus();
            return;
        }
    }
    (fiado ? btnPrazo : btnFiado)->setEnabled(false);
    Guarda::executa(dialogs_, [&] {
        if (pagamento_->cliente() == 0) {
            dialogs_.info(fiado ? "Para venda fiado selecione um cliente" : "Para venda a prazo selecione um cliente");
            if (!conta_.escolheCliente || !conta_.escolheCliente()) {
                pagamento_->DesfazPrazo();
                btnPrazo->setEnabled(true);
                btnFiado->setEnabled(true);
                return;
            }
        }
        // What the other forms leave goes on the customer's account; instalments made for an
        // earlier amount go.
        pagamento_->DesfazPrazo();
        pagamento_->LancaPrazo();
        vendaFiado_ = fiado;
    });
    mostra();
}

bool TfrmFormasPagamentos::parcelas()
{
    if (pagamento_->valor(Pagamento::Campo::Outros).isZero())
        return true;
    if (!conta_) {
        dialogs_.info("Venda a prazo não disponível neste caixa");
        return false;
    }
    bool voltou = false;
    Guarda::executa(dialogs_, [&] {
        if (pagamento_->parcelasConferem())
            return;  // stored before (a sale continued after a crash)
        pagamento_->MarcaPrazo(vendaFiado_);
        TfrmParcelas tela(db_, ctx_, dialogs_, *conta_.relogio, caixa_, TfrmParcelas::Modo::Gerar, numero_, vendaFiado_,
                          conta_.imprime, conta_.imprimeDireto, this);
        tela.exec();
        if (tela.voltar() || !tela.gravado()) {
            // The amount stays on account, ready to be launched again; the sale is not marked.
            db_.exec("UPDATE tab_nfce SET prazo = NULL, fiado = NULL, conta_quitada = NULL WHERE numero = :n",
                     {{":n", numero_}});
            btnPrazo->setEnabled(true);
            btnFiado->setEnabled(true);
            voltou = true;
        }
    });
    return !voltou && pagamento_->parcelasConferem();
}

void TfrmFormasPagamentos::voltar()
{
    // Back to the sale: nothing stays on account.
    if (!pagamento_->valor(Pagamento::Campo::Outros).isZero())
        Guarda::executa(dialogs_, [this] { pagamento_->DesfazPrazo(); });
    QDialog::reject();
}

TfrmFormasPagamentos::~TfrmFormasPagamentos() = default;

void TfrmFormasPagamentos::mostra()
{
    txtTotal->setText(reais(pagamento_->total()));
    mostrados_.clear();
    for (int i = 0; i < campos_.size(); ++i) {
        const auto c = static_cast<Pagamento::Campo>(i);
        // In "%" mode the discount field keeps the percentage typed; its amount is in the totals.
        const bool pct = c == Pagamento::Campo::Desconto && rdPercentual->isChecked() && !percentualDesconto_.isEmpty() &&
                         !pagamento_->valor(c).isZero();
        campos_[i]->setText(pct ? percentualDesconto_ : Formatos::edicao(pagamento_->valor(c).toDb(2)));
        mostrados_ << campos_[i]->text();
    }
    const Money desconto = pagamento_->valor(Pagamento::Campo::Desconto);
    lblDescontoValor->setText(rdPercentual->isChecked() && !desconto.isZero() ? "= R$ " + reais(desconto) : QString());
    const auto s = pagamento_->situacao();
    txtValorRestante->setText(reais(s.restante));
    txtTroco->setText(reais(s.troco));
}

bool TfrmFormasPagamentos::eventFilter(QObject* o, QEvent* e)
{
    const int i = campos_.indexOf(qobject_cast<QLineEdit*>(o));
    if (i >= 0 && e->type() == QEvent::FocusIn) {
        // While a field is typed in, the remaining amount is what that field must cover.
        const auto c = static_cast<Pagamento::Campo>(i);
        const Money pago = c == Pagamento::Campo::Desconto ? pagamento_->valpago() : pagamento_->valpagoSem(c);
        txtValorRestante->setText(reais(pagamento_->ValorRestante(pago).restante));
        QTimer::singleShot(0, campos_[i], &QLineEdit::selectAll);
    } else if (i >= 0 && e->type() == QEvent::FocusOut) {
        if (!saiCampo(i))
            QTimer::singleShot(0, campos_[i], qOverload<>(&QWidget::setFocus));
    }
    return QDialog::eventFilter(o, e);
}

void TfrmFormasPagamentos::keyPressEvent(QKeyEvent* e)
{
    static const QHash<int, int> teclas = {{Qt::Key_F1, 0}, {Qt::Key_F3, 1}, {Qt::Key_F5, 2},
                                           {Qt::Key_F7, 3}, {Qt::Key_F9, 4}, {Qt::Key_F11, 5}};
    if (teclas.contains(e->key())) {
        campos_[teclas.value(e->key())]->setFocus();
        return;
    }
    switch (e->key()) {
    case Qt::Key_F2: rdReais->setChecked(true); return;
    case Qt::Key_F4: rdPercentual->setChecked(true); return;
    case Qt::Key_F12: continuar(); return;
    case Qt::Key_F10:
    case Qt::Key_Escape: voltar(); return;
    default: QDialog::keyPressEvent(e);
    }
}

bool TfrmFormasPagamentos::saiCampo(int i)
{
    // A field left as it was shown applies nothing again (a percentage is not re-applied to
    // the amount it became).
    if (i < mostrados_.size() && campos_[i]->text() == mostrados_[i])
        return true;
    const auto c = static_cast<Pagamento::Campo>(i);
    const QString texto = campos_[i]->text();
    const bool pct = c == Pagamento::Campo::Desconto && rdPercentual->isChecked();
    bool ok = false;
    Guarda::executa(dialogs_, [&] { ok = pagamento_->SaiCampo(c, texto, pct); });
    if (c == Pagamento::Campo::Desconto)
        percentualDesconto_ = ok && pct ? texto.trimmed() : QString();
    mostra();
    return ok;
}

void TfrmFormasPagamentos::continuar()
{
    // A field typed in and not left yet counts before anything else.
    for (int i = 0; i < campos_.size(); ++i) {
        if (!campos_[i]->isEnabled())
            continue;
        if (!saiCampo(i)) {
            campos_[i]->setFocus();
            return;
        }
    }
    if (pagamento_->situacao().restante.isZero() && !parcelas()) {
        mostra();
        return;
    }
    if (!pagamento_->Continuar())
        return;
    ultimoTroco_ = pagamento_->situacao().troco;
    TFrmConfirmacaoVenda conf(db_, ctx_, dialogs_, caixa_, numero_, imprime_, this);
    if (emissao_)
        conf.setEmissaoFiscal(emissao_);
    conf.exec();
    if (conf.finalizada()) {
        finalizada_ = true;
        accept();
    }
}

// ---------------------------------------------------------------------------------------------
TfrmEmissaoNFCe::TfrmEmissaoNFCe(Database& db, AppContext& ctx, Dialogs& dialogs, Caixa& caixa, const Clock& clock,
                                 Gerencia& gerencia, TFrmConfirmacaoVenda::ImprimeFn imprime,
                                 ImprimeCaixa imprimeCaixa, QWidget* parent)
    : QDialog(parent), db_(db), ctx_(ctx), dialogs_(dialogs), caixa_(caixa), clock_(clock),
      venda_(db, ctx, dialogs, clock), gerencia_(gerencia), imprime_(std::move(imprime)),
      imprimeCaixa_(std::move(imprimeCaixa)), bloqueiaAltF4_(std::make_unique<BloqueiaAltF4>())
{
    // While the till is open no window of the program is closed by Alt+F4.
    qApp->installEventFilter(bloqueiaAltF4_.get());
    setObjectName("TfrmEmissaoNFCe");
    setWindowTitle("Ponto de Venda");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint | Qt::CustomizeWindowHint);
    resize(1024, 700);

    auto* raiz = new QVBoxLayout(this);
    lblNomeEmpresa = new QLabel(this);
    lblNomeEmpresa->setObjectName("lblNomeEmpresa");
    lblNomeEmpresa->setAlignment(Qt::AlignCenter);
    QFont fe = font();
    fe.setPointSize(16);
    fe.setBold(true);
    lblNomeEmpresa->setFont(fe);
    Guarda::executa(dialogs_, [this] { lblNomeEmpresa->setText(db_.scalar("SELECT nome FROM tab_emitente LIMIT 1").toString()); });
    raiz->addWidget(lblNomeEmpresa);

    txtPressioneEspaco = new QLabel("APERTE A TECLA ESPAÇO PARA INICIAR NOVA VENDA", this);
    txtPressioneEspaco->setObjectName("txtPressioneEspaco");
    txtPressioneEspaco->setAlignment(Qt::AlignCenter);
    txtPressioneEspaco->setStyleSheet("background: #ffff00; color: #000000; font-size: 18pt; font-weight: bold; padding: 6px;");
    raiz->addWidget(txtPressioneEspaco);

    // NFC-e issued offline or without an answer still waiting for the authority.
    lblPendentes = new QLabel(this);
    lblPendentes->setObjectName("lblPendentes");
    lblPendentes->setAlignment(Qt::AlignCenter);
    lblPendentes->setStyleSheet("background: #ffd8d8; color: #900000; font-weight: bold; padding: 3px;");
    lblPendentes->hide();
    raiz->addWidget(lblPendentes);

    auto* meio = new QHBoxLayout;
    auto* esquerda = new QVBoxLayout;
    auto* entrada = new QHBoxLayout;
    txtqtdprodvenda = new QLineEdit("1", this);
    txtqtdprodvenda->setObjectName("txtqtdprodvenda");
    txtqtdprodvenda->setMaximumWidth(90);
    cod_produto = new QLineEdit(this);
    cod_produto->setObjectName("cod_produto");
    cod_produto->setPlaceholderText("Entre com o código ou tecle Espaço para pesquisar");
    cod_produto->setMaxLength(Venda::TamanhoMaximoCodigo + 20);  // longer codes are refused with a message
    QFont fc = font();
    fc.setPointSize(14);
    cod_produto->setFont(fc);
    txtqtdprodvenda->setFont(fc);
    auto* lq = new QLabel("QTD (F10)", this);
    entrada->addWidget(lq);
    entrada->addWidget(txtqtdprodvenda);
    entrada->addWidget(cod_produto, 1);
    esquerda->addLayout(entrada);

    itens_ = new QStandardItemModel(0, 5, this);
    itens_->setHorizontalHeaderLabels({"CÓDIGO", "DESCRIÇÃO", "VALOR UN", "QTD", "TOTAL"});
    Grid_Emissao_NFCe = new QTableView(this);
    Grid_Emissao_NFCe->setObjectName("Grid_Emissao_NFCe");
    Grid_Emissao_NFCe->setModel(itens_);
    Grid_Emissao_NFCe->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_Emissao_NFCe->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid_Emissao_NFCe->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cor(Grid_Emissao_NFCe, QPalette::Base, QColor(0xFF, 0xFF, 0xBF));  // $BFFFFF is BGR
    Grid_Emissao_NFCe->verticalHeader()->hide();
    QFont fg = font();
    fg.setPointSize(12);
    Grid_Emissao_NFCe->setFont(fg);
    // Fixed column widths: a new item never re-measures the rows already shown.
    {
        QHeaderView* h = Grid_Emissao_NFCe->horizontalHeader();
        const QFontMetrics fm(fg);
        h->setSectionResizeMode(QHeaderView::Fixed);
        h->setSectionResizeMode(1, QHeaderView::Stretch);
        h->resizeSection(0, fm.horizontalAdvance(QString(Venda::TamanhoMaximoCodigo + 1, '8')) + 16);
        for (int c : {2, 4})
            h->resizeSection(c, fm.horizontalAdvance("88.888,88") + 24);
        h->resizeSection(3, fm.horizontalAdvance("8.888,888") + 24);
    }
    Grid_Emissao_NFCe->installEventFilter(this);
    connect(Grid_Emissao_NFCe, &QTableView::doubleClicked, this, [this] { AlteraPrecoQtd(); });
    esquerda->addWidget(Grid_Emissao_NFCe, 1);
    meio->addLayout(esquerda, 1);

    auto* direita = new QVBoxLayout;
    auto* dados = new QFormLayout;
    txtNumero = new QLineEdit(this);
    txtNumero->setObjectName("txtNumero");
    txtDataEmissao = new QLineEdit(this);
    txtDataEmissao->setObjectName("txtDataEmissao");
    txtCod_Cliente = new QLineEdit(this);
    txtCod_Cliente->setObjectName("txtCod_Cliente");
    txtCliente = new QLineEdit(this);
    txtCliente->setObjectName("txtCliente");
    for (QLineEdit* e : {txtNumero, txtDataEmissao, txtCod_Cliente, txtCliente}) {
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
    }
    dados->addRow("Número", txtNumero);
    dados->addRow("Data Emissão", txtDataEmissao);
    dados->addRow("Cliente (F6)", txtCod_Cliente);
    dados->addRow("", txtCliente);
    direita->addLayout(dados);
    txtSub_Total = valor("txtSub_Total", 14, this);
    txtTotal_NFCe = valor("txtTotal_NFCe", 34, this);
    cor(txtTotal_NFCe, QPalette::WindowText, QColor(0x00, 0x33, 0x99));
    ultimoTroco = valor("ultimoTroco", 24, this);
    cor(ultimoTroco, QPalette::WindowText, QColor(0x00, 0x66, 0x00));
    lblQtdItens = valor("lblQtdItens", 14, this);
    lblQtdItens->setText("0");
    direita->addWidget(new QLabel("Sub Total", this));
    direita->addWidget(txtSub_Total);
    direita->addWidget(new QLabel("ITENS", this));
    direita->addWidget(lblQtdItens);
    direita->addWidget(new QLabel("TOTAL COMPRA", this));
    direita->addWidget(txtTotal_NFCe);
    // What the customer pays once the discount given at the payment is taken off.
    txtTotalPagar = valor("txtTotalPagar", 20, this);
    cor(txtTotalPagar, QPalette::WindowText, QColor(0x99, 0x00, 0x00));
    direita->addWidget(new QLabel("A PAGAR (COM DESCONTO)", this));
    direita->addWidget(txtTotalPagar);
    direita->addWidget(new QLabel("ULTIMO TROCO", this));
    direita->addWidget(ultimoTroco);
    // The exchange credit of the sale, while it has one.
    Label9 = new QLabel(this);
    Label9->setObjectName("Label9");
    Label9->setWordWrap(true);
    Label9->setStyleSheet("color: #006000; font-weight: bold;");
    Label9->hide();
    direita->addWidget(Label9);
    auto* teclas = new QLabel("(F1) Acréscimo na Venda\n(F2) Itens   (F4) Preço/QTD   (F6) Cliente", this);
    teclas->setWordWrap(true);
    direita->addWidget(teclas);
    direita->addStretch();
    // The totals column is as wide as the largest total needs; the item grid takes the rest.
    auto* painel = new QWidget(this);
    painel->setLayout(direita);
    direita->setContentsMargins(0, 0, 0, 0);
    painel->setFixedWidth(QFontMetrics(txtTotal_NFCe->font()).horizontalAdvance("888.888,88") + 24);
    meio->addWidget(painel, 0);
    raiz->addLayout(meio, 1);

    auto* botoes = new QGridLayout;
    btnNovaVenda = botao("(F1) Nova Venda", "btnNovaVenda", this);
    btnFinalizaVenda = botao("(F5) Finalizar Venda", "btnFinalizaVenda", this);
    btnLerOrcamento = botao("(F7) Ler Orçamento ", "btnLerOrcamento", this);
    BtnCancelarVenda = botao("(F8) Cancelar Venda", "BtnCancelarVenda", this);
    btnTroca = botao("&Troca", "btnTroca", this);
    btnListagemVenda = botao("&Listagem de Vendas", "btnListagemVenda", this);
    btnConsultaPreco = botao("&Consultar Preço", "btnConsultaPreco", this);
    btnReceberParcela = botao("(F11) Receber Parcelado ou Fiado", "btnReceberParcela", this);
    btnExcluirItem = botao("Deletar Produto", "btnExcluirItem", this);
    btnRD = botao("(F3) Retirada de Dinheiro", "btnRD", this);
    btnSuprimento = botao("Supr&imento", "btnSuprimento", this);
    btnFecharCaixa = botao("(F9) Fechar Caixa", "btnFecharCaixa", this);
    btnMinimizar = botao("Minimizar", "btnMinimizar", this);
    btnSair = botao("(F12) Sair", "btnSair", this);
    const QList<QPushButton*> lista = {btnNovaVenda,  btnFinalizaVenda, BtnCancelarVenda, btnExcluirItem,
                                       btnLerOrcamento, btnTroca,        btnListagemVenda, btnReceberParcela,
                                       btnRD,          btnSuprimento,    btnConsultaPreco, btnFecharCaixa,
                                       btnMinimizar,   btnSair};
    for (int i = 0; i < lista.size(); ++i)
        botoes->addWidget(lista[i], i / 7, i % 7);
    raiz->addLayout(botoes);
    // "Ler Orçamento" once the budgets are handed over (setOrcamentos), instalments once the
    // booklet printer is (setImprimeDireto), "&Troca" while a sale is open; the sales list comes
    // with its own work.
    for (QPushButton* b : {btnLerOrcamento, btnTroca, btnListagemVenda, btnReceberParcela})
        b->setEnabled(false);

    auto* status = new QHBoxLayout;
    lblUsuario = new QLabel(this);
    lblData = new QLabel(this);
    lblHora = new QLabel(this);
    status->addWidget(new QLabel("Usuário:", this));
    status->addWidget(lblUsuario);
    status->addStretch();
    status->addWidget(new QLabel("Data:", this));
    status->addWidget(lblData);
    status->addWidget(new QLabel("Hora:", this));
    status->addWidget(lblHora);
    raiz->addLayout(status);
    lblUsuario->setText(ctx_.USUARIO);

    connect(btnNovaVenda, &QPushButton::clicked, this, &TfrmEmissaoNFCe::NovaVenda);
    connect(btnFinalizaVenda, &QPushButton::clicked, this, &TfrmEmissaoNFCe::Finalizar);
    connect(BtnCancelarVenda, &QPushButton::clicked, this, &TfrmEmissaoNFCe::CancelarVenda);
    connect(btnExcluirItem, &QPushButton::clicked, this, &TfrmEmissaoNFCe::ExcluiItem);
    connect(btnSair, &QPushButton::clicked, this, &TfrmEmissaoNFCe::Sair);
    connect(btnRD, &QPushButton::clicked, this, &TfrmEmissaoNFCe::RetiradaDinheiro);
    connect(btnSuprimento, &QPushButton::clicked, this, &TfrmEmissaoNFCe::Suprimento);
    connect(btnFecharCaixa, &QPushButton::clicked, this, &TfrmEmissaoNFCe::FecharCaixa);
    connect(btnConsultaPreco, &QPushButton::clicked, this, &TfrmEmissaoNFCe::ConsultaPreco);
    connect(btnReceberParcela, &QPushButton::clicked, this, &TfrmEmissaoNFCe::ReceberParcela);
    connect(btnLerOrcamento, &QPushButton::clicked, this, &TfrmEmissaoNFCe::LerOrcamento);
    connect(btnTroca, &QPushButton::clicked, this, &TfrmEmissaoNFCe::Troca);
    connect(btnListagemVenda, &QPushButton::clicked, this, &TfrmEmissaoNFCe::ListagemVenda);
    connect(btnMinimizar, &QPushButton::clicked, this, [this] {
        if (parentWidget())
            parentWidget()->window()->showMinimized();
        showMinimized();
    });
    connect(cod_produto, &QLineEdit::returnPressed, this, &TfrmEmissaoNFCe::EntradaCodigo);
    connect(txtqtdprodvenda, &QLineEdit::returnPressed, cod_produto, qOverload<>(&QWidget::setFocus));
    cod_produto->installEventFilter(this);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TfrmEmissaoNFCe::relogio);
    Timer1->start();
    relogio();
    Timer2 = new QTimer(this);
    Timer2->setInterval(1600);
    connect(Timer2, &QTimer::timeout, this, [this] { txtPressioneEspaco->setVisible(!txtPressioneEspaco->isVisible()); });
    ocioso();
}

TfrmEmissaoNFCe::~TfrmEmissaoNFCe() = default;

void TfrmEmissaoNFCe::depoisDoDialogo()
{
    if (venda_.numero() != 0)
        cod_produto->setFocus();
    else
        setFocus();
}

void TfrmEmissaoNFCe::RetiradaDinheiro()
{
    Guarda::executa(dialogs_, [&] { RetiradaDeDinheiro(caixa_, ctx_, dialogs_, gerencia_, this); });
    depoisDoDialogo();
}

void TfrmEmissaoNFCe::Suprimento()
{
    Guarda::executa(dialogs_, [&] { SuprimentoDeCaixa(caixa_, ctx_, dialogs_, this); });
    depoisDoDialogo();
}

void TfrmEmissaoNFCe::FecharCaixa()
{
    if (venda_.numero() != 0) {
        dialogs_.info("Existe uma venda em andamento, finalize ou cancele para poder fechar o caixa");
        cod_produto->setFocus();
        return;
    }
    bool fechou = false;
    Guarda::executa(dialogs_, [&] {
        fechou = caixa_.Fechamento([this](const QString& cod) {
            if (imprimeCaixa_)
                imprimeCaixa_("FECHAMENTO CAIXA", cod);
        });
    });
    if (fechou) {
        Guarda::executa(dialogs_, [&] { venda_.VerificaTipoPedido(); });
        accept();
    }
    else
        depoisDoDialogo();
}

void TfrmEmissaoNFCe::ConsultaPreco()
{
    TfrmChecarPreco d(db_, this);
    d.exec();
    depoisDoDialogo();
}

void TfrmEmissaoNFCe::closeEvent(QCloseEvent* e)
{
    // The window manager's close (its button, Alt+F4 caught by it) never leaves the till.
    e->ignore();
}

void TfrmEmissaoNFCe::relogio()
{
    const QDateTime agora = clock_.now();
    lblData->setText(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(agora.date(), "dddd dd 'de' MMMM 'de' yyyy"));
    lblHora->setText(agora.time().toString("hh:mm:ss"));
}

void TfrmEmissaoNFCe::mostraPendentes()
{
    Guarda::executa(dialogs_, [this] {
        const int n = FilaNFCe::pendentes(db_);
        lblPendentes->setText(QString("NFC-e pendentes: %1").arg(n));
        lblPendentes->setVisible(n > 0);
    });
}

void TfrmEmissaoNFCe::ocioso()
{
    venda_.fecha();
    txtNumero->clear();
    txtDataEmissao->clear();
    txtCod_Cliente->clear();
    txtCliente->clear();
    itens_->removeRows(0, itens_->rowCount());
    linhas_.clear();
    txtSub_Total->setText("0,00");
    txtTotal_NFCe->setText("0,00");
    txtTotalPagar->setText("0,00");
    lblQtdItens->setText("0");
    for (QWidget* w : {static_cast<QWidget*>(cod_produto), static_cast<QWidget*>(txtqtdprodvenda)})
        w->setEnabled(false);
    btnNovaVenda->setEnabled(true);
    btnLerOrcamento->setEnabled(bool(leOrcamento_));
    btnTroca->setEnabled(false);
    btnListagemVenda->setEnabled(bool(listagem_));
    reemissao_ = false;
    Label9->hide();
    BtnCancelarVenda->setEnabled(false);
    btnFinalizaVenda->setEnabled(false);
    btnExcluirItem->setEnabled(false);
    txtPressioneEspaco->show();
    Timer2->start();
    mostraPendentes();
    setFocus();
}

void TfrmEmissaoNFCe::atualiza()
{
    Guarda::executa(dialogs_, [this] { redesenha(); });
}

void TfrmEmissaoNFCe::redesenha()
{
    const QList<Venda::Item> novas = venda_.AtualizaItensNFCe();
    // The usual case is one item more: only that row is added, the rest of the grid stays drawn.
    int iguais = 0;
    while (iguais < linhas_.size() && iguais < novas.size() && linhas_[iguais] == novas[iguais])
        ++iguais;
    if (iguais < itens_->rowCount())
        itens_->removeRows(iguais, itens_->rowCount() - iguais);
    for (int k = iguais; k < novas.size(); ++k) {
        const Venda::Item& i = novas[k];
        QList<QStandardItem*> l = {new QStandardItem(i.codigo), new QStandardItem(i.descricao),
                                   new QStandardItem(reais(i.valorUn)),
                                   new QStandardItem(Formatos::quantidade(i.qtd.toDb())),
                                   new QStandardItem(reais(i.valorTotal))};
        for (int c : {2, 3, 4})
            l[c]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        itens_->appendRow(l);
    }
    linhas_ = novas;
    if (!linhas_.isEmpty())
        Grid_Emissao_NFCe->selectRow(linhas_.size() - 1);
    Grid_Emissao_NFCe->scrollToBottom();
    const auto t = venda_.totais();
    txtSub_Total->setText(reais(t.produtos));
    txtTotal_NFCe->setText(reais(t.total));
    txtTotalPagar->setText(reais(t.total - t.desconto));
    lblQtdItens->setText(QString::number(linhas_.size()));
    btnFinalizaVenda->setEnabled(!t.total.isZero());
    btnExcluirItem->setEnabled(!linhas_.isEmpty() && !reemissao_);
    btnTroca->setEnabled(venda_.numero() != 0 && !reemissao_);
    const Money credito = venda_.numero() != 0 ? Trocas::creditoConfirmado(db_, venda_.numero()) : Money();
    Label9->setText("Credito para Troca: " + Formatos::moeda(credito.toDb(2)));
    Label9->setVisible(!credito.isZero());
}

void TfrmEmissaoNFCe::RetomaVendaInacabada()
{
    // The question may come before the window manager has given the till the keyboard.
    const auto devolveTeclado = qScopeGuard([this] {
        raise();
        activateWindow();
    });
    Guarda::executa(dialogs_, [&] {
        const auto n = venda_.VendaInacabada();
        if (!n)
            return;
        venda_.carrega(*n);
        if (dialogs_.askYesNo(QString("A venda %1 deste computador não foi finalizada. Deseja continuar esta venda?\n"
                                      "Não: a venda é cancelada e o estoque dos itens é devolvido.")
                                  .arg(*n))) {
            txtNumero->setText(QString::number(*n));
            const Venda::Cabecalho c = venda_.cabecalho();
            txtDataEmissao->setText(c.emissao.toString("dd/MM/yyyy"));
            txtCod_Cliente->setText(c.codigoCliente > 0 ? QString::number(c.codigoCliente) : QString());
            txtCliente->setText(c.nomeCliente);
            Timer2->stop();
            txtPressioneEspaco->hide();
            cod_produto->setEnabled(true);
            txtqtdprodvenda->setEnabled(true);
            btnNovaVenda->setEnabled(false);
            btnLerOrcamento->setEnabled(false);
            BtnCancelarVenda->setEnabled(true);
            atualiza();
            cod_produto->setFocus();
        } else {
            venda_.CancelaVenda();
            ocioso();
        }
    });
}

void TfrmEmissaoNFCe::NovaVenda()
{
    if (venda_.numero() != 0) {
        dialogs_.info("Existe uma venda em andamento, clique em cancelar ou finalizar venda");
        return;
    }
    Guarda::executa(dialogs_, [&] {
        Timer2->stop();
        txtPressioneEspaco->hide();
        ultimoTroco->setText("0,00");
        const int n = venda_.IniciaCupomNFCe();
        txtNumero->setText(QString::number(n));
        txtDataEmissao->setText(clock_.today().toString("dd/MM/yyyy"));
        cod_produto->setEnabled(true);
        txtqtdprodvenda->setEnabled(true);
        txtqtdprodvenda->setText("1");
        btnNovaVenda->setEnabled(false);
        btnLerOrcamento->setEnabled(false);
        BtnCancelarVenda->setEnabled(true);
        atualiza();
        cod_produto->setFocus();
    });
}

void TfrmEmissaoNFCe::EntradaCodigo()
{
    const QString texto = cod_produto->text();
    if (texto.trimmed().isEmpty()) {
        cod_produto->setFocus();
        return;
    }
    Guarda::executa(dialogs_, [&] {
        const auto l = venda_.LeCodigo(texto, txtqtdprodvenda->text());
        using T = Venda::Leitura::Tipo;
        if (l.tipo == T::Recusado) {
            dialogs_.message(l.erro, MessageIcon::Warning, "Aviso!");
        } else if (l.tipo == T::NaoCadastrado) {
            dialogs_.info("Este produto não está cadastrado ele pode ser vendido como DIVERSOS");
        } else if (l.tipo == T::Produto || l.tipo == T::EtiquetaBalanca) {
            // A "KG" product takes its weight from the scale when one is configured ("balanca.ini"
            // modelo and porta), otherwise the typed quantity.
            std::optional<Quantidade> qtd = l.qtd;
            if (l.tipo == T::Produto && l.vendidoPorPeso() && lePeso_) {
                IniFile ini = IniFiles::balanca();
                if (!ini.readString("balanca", "modelo").trimmed().isEmpty() &&
                    !ini.readString("balanca", "porta").trimmed().isEmpty()) {
                    const auto fim = qScopeGuard([this] { ctx_.develerpeso = false; });
                    ctx_.develerpeso = true;
                    lePeso_();
                    if (ctx_.pesobalanca <= Quantidade()) {
                        switch (ctx_.statusbalanca) {
                        case -1: dialogs_.info("Peso instável, tente ler novamente"); break;
                        case -2: dialogs_.info("Peso negativo"); break;
                        case -10: dialogs_.info("Sobrepeso"); break;
                        default: dialogs_.info("Time Out, coloque o produto sobre a Balança!"); break;
                        }
                        qtd.reset();  // nothing added
                    } else {
                        qtd = ctx_.pesobalanca;
                        ctx_.pesobalanca = Quantidade();
                    }
                }
            }
            if (qtd) {
                venda_.IncluiItemNaVenda(l.codigo, l.descricao, l.preco, *qtd);
                atualiza();
                if (!linhas_.isEmpty() && linhas_.last().codigo == l.codigo && linhas_.last().descricao == "DIVERSOS")
                    AlteraPrecoQtd();
            }
        }
        cod_produto->clear();
        txtqtdprodvenda->setText("1");
        cod_produto->setFocus();
    });
}

void TfrmEmissaoNFCe::PesquisaProduto()
{
    // "Cadastrar Produto (F4)" for a user with the right to the product register.
    bool podeCadastrar = false;
    Guarda::executa(dialogs_, [&] { podeCadastrar = gerencia_.temDireito("cad_produtos"); });
    TfrmPesquisaProd p(db_, podeCadastrar, [this] {
        Guarda::executa(dialogs_, [this] {
            TfrmCadastroProdutos tela(db_, dialogs_, clock_, this);
            tela.abreCadastro();
            tela.exec();
        });
    }, this);
    p.textoInicial = cod_produto->text();
    p.exec();
    if (p.pesquisouProd()) {
        cod_produto->setText(p.codigo_produto());
        EntradaCodigo();
    }
    cod_produto->setFocus();
}

bool TfrmEmissaoNFCe::Cliente()
{
    // "Cadastrar Cliente (F4)" for a user with the right to the customer register.
    bool podeCadastrar = false;
    Guarda::executa(dialogs_, [&] { podeCadastrar = gerencia_.temDireito("cad_clientes"); });
    TfrmPesquisa p(db_, Pesquisa::Modo::Clientes, podeCadastrar, [this] {
        Guarda::executa(dialogs_, [this] {
            TfrmCadastroClientes tela(db_, dialogs_, this);
            tela.abreCadastro();
            tela.exec();
        });
    }, this);
    p.exec();
    bool escolhido = false;
    if (!p.pesquisou())
        return venda_.cabecalho().codigoCliente != 0;
    Guarda::executa(dialogs_, [&] {
        const int codigo = p.valor("codigo_cli").toInt();
        const QString nome = p.valor("nome_cli").toString();
        bool aceita = true;
        if (venda_.ClienteDevedor(codigo))
            aceita = dialogs_.askYesNo("Este cliente esta devedor, deseja continuar ?", "Aviso!");
        venda_.DefineCliente(aceita ? codigo : 0, nome);
        txtCod_Cliente->setText(aceita ? QString::number(codigo) : QString());
        txtCliente->setText(aceita ? nome : QString());
        escolhido = aceita;
    });
    cod_produto->setFocus();
    return escolhido;
}

void TfrmEmissaoNFCe::ReceberParcela()
{
    if (!imprimeDireto_)
        return;
    TfrmParcelas tela(db_, ctx_, dialogs_, clock_, caixa_, TfrmParcelas::Modo::Receber, 0, false, imprimeCaixa_,
                      imprimeDireto_, this);
    tela.exec();
    if (venda_.numero() != 0)
        cod_produto->setFocus();
}

void TfrmEmissaoNFCe::setListagem(std::function<int()> abre)
{
    listagem_ = std::move(abre);
    btnListagemVenda->setEnabled(listagem_ && venda_.numero() == 0);
}

bool TfrmEmissaoNFCe::Reemite(int numero)
{
    if (venda_.numero() != 0)
        return false;
    bool carregada = false;
    Guarda::executa(dialogs_, [&] {
        QSqlQuery q = db_.exec("SELECT tipopedido, COALESCE(numeroNFe, 0) + COALESCE(numeroNFCe, 0) + COALESCE(numeroCfe, 0) "
                               "FROM tab_nfce WHERE numero = :pNumLista",
                               {{":pNumLista", numero}});
        if (!q.next())
            return;
        const QString tipo = q.value(0).toString();
        const bool semDocumento = q.value(1).toLongLong() == 0;
        // NF-e sales and sales still being entered only go back to the list.
        if (!(tipo == u"Cupom não fiscal" || (tipo == QLatin1String("Cupom Fiscal") && semDocumento)))
            return;
        venda_.carrega(numero);
        reemissao_ = true;
        const Venda::Cabecalho c = venda_.cabecalho();
        Timer2->stop();
        txtPressioneEspaco->hide();
        txtNumero->setText(QString::number(numero));
        txtDataEmissao->setText(c.emissao.toString("dd/MM/yyyy"));
        txtCod_Cliente->setText(c.codigoCliente > 0 ? QString::number(c.codigoCliente) : QString());
        txtCliente->setText(c.nomeCliente);
        atualiza();
        // Items and payment stay as stored: only F5 (the document) and F8 (back to idle).
        for (QWidget* w : std::initializer_list<QWidget*>{cod_produto, txtqtdprodvenda, btnExcluirItem, btnNovaVenda,
                                                           btnLerOrcamento, btnTroca, btnListagemVenda})
            w->setEnabled(false);
        BtnCancelarVenda->setEnabled(true);
        btnFinalizaVenda->setEnabled(true);
        setFocus();
        carregada = true;
    });
    return carregada;
}

void TfrmEmissaoNFCe::ListagemVenda()
{
    if (!listagem_)
        return;
    if (venda_.numero() != 0) {
        dialogs_.info("A operação não pode ser concluida por que existe uma venda em andamento");
        return;
    }
    int escolhida = 0;
    Guarda::executa(dialogs_, [&] { escolhida = listagem_(); });
    if (escolhida != 0)
        Reemite(escolhida);
}

void TfrmEmissaoNFCe::Troca()
{
    if (venda_.numero() == 0) {
        dialogs_.info("Inicie uma venda para fazer a troca");
        return;
    }
    TfrmTrocas d(db_, ctx_, dialogs_, venda_.numero(), [this] {
        bool podeCadastrar = false;
        Guarda::executa(dialogs_, [&] { podeCadastrar = gerencia_.temDireito("cad_produtos"); });
        TfrmPesquisaProd p(db_, podeCadastrar, {}, this);
        p.exec();
        return p.pesquisouProd() ? p.codigo_produto() : QString();
    }, this);
    d.exec();
    atualiza();
    cod_produto->setFocus();
}

void TfrmEmissaoNFCe::setOrcamentos(std::function<int(Venda&)> leOrcamento, std::function<bool(Venda&, int)> transforma)
{
    leOrcamento_ = std::move(leOrcamento);
    transformaOrcamento_ = std::move(transforma);
    btnLerOrcamento->setEnabled(leOrcamento_ && venda_.numero() == 0);
}

void TfrmEmissaoNFCe::LerOrcamento()
{
    if (!leOrcamento_ || !btnLerOrcamento->isEnabled())
        return;
    if (venda_.numero() != 0) {
        dialogs_.info("Existe uma venda em andamento, clique em cancelar ou finalizar venda");
        return;
    }
    int lido = 0;
    Guarda::executa(dialogs_, [&] { lido = leOrcamento_(venda_); });
    mostraOrcamento(lido != 0 && venda_.numero() != 0);
}

void TfrmEmissaoNFCe::TransformaOrcamento()
{
    if (!transformaOrcamento_ || ctx_.TRANSVENDA != QLatin1String("TRANSFORMA"))
        return;
    if (venda_.numero() != 0) {
        // An unfinished sale of this computer was continued: the budget waits.
        dialogs_.info("Existe uma venda em andamento, clique em cancelar ou finalizar venda");
        return;
    }
    bool lido = false;
    Guarda::executa(dialogs_, [&] { lido = transformaOrcamento_(venda_, ctx_.NUMERO_ORCAMENTO); });
    mostraOrcamento(lido && venda_.numero() != 0);
}

void TfrmEmissaoNFCe::mostraOrcamento(bool lido)
{
    if (!lido) {
        if (venda_.numero() == 0)
            ocioso();
        return;
    }
    Guarda::executa(dialogs_, [&] {
        Timer2->stop();
        txtPressioneEspaco->hide();
        ultimoTroco->setText("0,00");
        txtNumero->setText(QString::number(venda_.numero()));
        const Venda::Cabecalho c = venda_.cabecalho();
        txtDataEmissao->setText(c.emissao.toString("dd/MM/yyyy"));
        txtCod_Cliente->setText(c.codigoCliente > 0 ? QString::number(c.codigoCliente) : QString());
        txtCliente->setText(c.nomeCliente);
        cod_produto->setEnabled(true);
        txtqtdprodvenda->setEnabled(true);
        txtqtdprodvenda->setText("1");
        btnNovaVenda->setEnabled(false);
        btnLerOrcamento->setEnabled(false);
        BtnCancelarVenda->setEnabled(true);
        atualiza();
        cod_produto->setFocus();
    });
}

void TfrmEmissaoNFCe::setBalanca(std::function<void()> lePeso)
{
    lePeso_ = std::move(lePeso);
}

void TfrmEmissaoNFCe::setImprimeDireto(TfrmParcelas::Imprime imprimeDireto)
{
    imprimeDireto_ = std::move(imprimeDireto);
    btnReceberParcela->setEnabled(bool(imprimeDireto_));
}

void TfrmEmissaoNFCe::AlteraPrecoQtd()
{
    const int linha = Grid_Emissao_NFCe->currentIndex().isValid() ? Grid_Emissao_NFCe->currentIndex().row()
                                                                  : static_cast<int>(linhas_.size()) - 1;
    if (venda_.numero() == 0 || linha < 0 || linha >= linhas_.size()) {
        dialogs_.info("Ainda não existe produto lançado na venda..");
        return;
    }
    const Venda::Item item = linhas_[linha];
    ctx_.ACAO = "Altera QTD e Preço";
    const auto abre = [this, item] {
        TfrmAlteraPrecoeQtd d(venda_, item, this);
        d.exec();
        atualiza();
        cod_produto->setFocus();
    };
    // DIVERSOS is sold at a price typed at the till: its dialog needs no right.
    if (item.descricao == "DIVERSOS") {
        abre();
        return;
    }
    Guarda::executa(dialogs_, [&] { gerencia_.exige("cad_altera_preco_qtd", "alterar QTD ou Preço", "Altera QTD e Preço", abre); });
}

void TfrmEmissaoNFCe::ExcluiItem()
{
    const int linha = Grid_Emissao_NFCe->currentIndex().isValid() ? Grid_Emissao_NFCe->currentIndex().row()
                                                                  : static_cast<int>(linhas_.size()) - 1;
    const int id = linha >= 0 && linha < linhas_.size() ? linhas_[linha].id : 0;
    const auto exclui = [this, id] {
        Guarda::executa(dialogs_, [&] { venda_.ExcluiItem(id); });
        atualiza();
        cod_produto->setFocus();
    };
    ctx_.ACAO = "Deleta_Item";
    Guarda::executa(dialogs_, [&] { gerencia_.exige("deleta_item", "excluir o item da venda", "Deleta_Item", exclui); });
}

void TfrmEmissaoNFCe::Finalizar()
{
    Guarda::executa(dialogs_, [this] { abrePagamento(); });
}

void TfrmEmissaoNFCe::setImprimeDanfce(std::function<void(const QByteArray& xml)> imprimeDanfce)
{
    emissao_.relogio = &clock_;
    emissao_.imprimeDanfce = std::move(imprimeDanfce);
}

void TfrmEmissaoNFCe::setImprimeExtrato(std::function<void(const QByteArray& xml)> imprimeExtrato)
{
    emissao_.relogio = &clock_;
    emissao_.imprimeExtrato = std::move(imprimeExtrato);
}

void TfrmEmissaoNFCe::setImprimeDanfe(std::function<void(const QByteArray& xml)> imprimeDanfe)
{
    emissao_.relogio = &clock_;
    emissao_.imprimeDanfe = std::move(imprimeDanfe);
}

void TfrmEmissaoNFCe::abrePagamento()
{
    if (venda_.numero() == 0 || venda_.totais().total.isZero()) {
        dialogs_.info("A venda não pode ser finalizada, por que não existe itens na venda ou a venda não foi iniciada");
        if (venda_.numero() != 0)
            cod_produto->setFocus();
        return;
    }
    const Money credito = Trocas::creditoConfirmado(db_, venda_.numero());
    if (!credito.isZero() && credito > venda_.totais().total) {
        dialogs_.info("O valor total da venda não pode ser menor que o valor do crédito da troca");
        cod_produto->setFocus();
        return;
    }
    TfrmFormasPagamentos p(db_, ctx_, dialogs_, caixa_, venda_.numero(), imprime_, this);
    if (emissao_)
        p.setEmissaoFiscal(emissao_);
    if (imprimeDireto_) {
        TfrmFormasPagamentos::Conta conta;
        conta.relogio = &clock_;
        conta.escolheCliente = [this] { return Cliente(); };
        conta.imprime = imprimeCaixa_;
        conta.imprimeDireto = imprimeDireto_;
        p.setConta(std::move(conta));
    }
    if (reemissao_)
        p.bloqueia();
    p.exec();
    if (p.finalizada()) {
        ocioso();
        ultimoTroco->setText(reais(p.ultimoTroco()));
    } else {
        atualiza();
        cod_produto->setFocus();
    }
}

void TfrmEmissaoNFCe::CancelarVenda()
{
    if (venda_.numero() == 0) {
        dialogs_.info("Não existe venda para ser cancelada");
        return;
    }
    if (!dialogs_.askYesNo("Deseja realmente cancelar a venda ?", "Aviso!")) {
        cod_produto->setFocus();
        return;
    }
    ctx_.ACAO = "Cancelar Venda";
    const int numero = venda_.numero();
    const auto cancela = [this, numero] {
        if (venda_.numero() != numero)
            return;  // the sale was closed meanwhile
        Guarda::executa(dialogs_, [&] {
            const QString tipo = venda_.cabecalho().tipopedido;
            if (tipo == QLatin1String("Cupom Fiscal") || tipo == u"Cupom não fiscal") {
                // A stored sale re-opened from the list stays stored; the screen only goes idle.
                ocioso();
                return;
            }
            venda_.CancelaVenda();
            ocioso();
            dialogs_.info("Venda cancelada");
        });
    };
    Guarda::executa(dialogs_, [&] { gerencia_.exige("cancelar_venda", "cancelar uma venda", "Cancelar Venda", cancela); });
}

void TfrmEmissaoNFCe::Sair()
{
    if (venda_.numero() != 0) {
        dialogs_.info("A tela de venda não pode ser fechada pois existe uma venda em andamento, clique em Cancelar Venda e depois em Sair");
        return;
    }
    Guarda::executa(dialogs_, [&] { venda_.VerificaTipoPedido(); });
    accept();
}

void TfrmEmissaoNFCe::reject()
{
    // Esc does not leave the till; only "(F12) Sair" does.
    if (venda_.numero() != 0)
        cod_produto->setFocus();
}

bool TfrmEmissaoNFCe::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (o == cod_produto && k->key() == Qt::Key_Space && cod_produto->text().isEmpty()) {
            keyPressEvent(k);
            return true;
        }
        if (o == cod_produto && k->key() == Qt::Key_Down && !btnNovaVenda->isEnabled()) {
            Grid_Emissao_NFCe->setFocus();
            return true;
        }
        if (k->key() >= Qt::Key_F1 && k->key() <= Qt::Key_F12) {
            keyPressEvent(k);
            return true;
        }
        // Delete removes the current item from the grid, and from the code field when nothing is
        // typed in it (while typing it still erases characters).
        if ((o == Grid_Emissao_NFCe || (o == cod_produto && cod_produto->text().isEmpty())) && k->key() == Qt::Key_Delete) {
            if (btnExcluirItem->isEnabled())
                ExcluiItem();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TfrmEmissaoNFCe::keyPressEvent(QKeyEvent* e)
{
    Guarda::executa(dialogs_, [this, e] { tecla(e); });
}

void TfrmEmissaoNFCe::tecla(QKeyEvent* e)
{
    const bool aberta = venda_.numero() != 0;
    // A stored sale being issued again keeps its items and surcharge.
    if (reemissao_) {
        switch (e->key()) {
        case Qt::Key_F1: case Qt::Key_F2: case Qt::Key_F4: case Qt::Key_F6: case Qt::Key_F7: case Qt::Key_F10:
        case Qt::Key_Space: case Qt::Key_Delete: return;
        default: break;
        }
    }
    switch (e->key()) {
    case Qt::Key_Space:
        if (btnNovaVenda->isEnabled())
            NovaVenda();
        else if (aberta)
            PesquisaProduto();
        return;
    case Qt::Key_F1:
        if (!aberta) {
            dialogs_.info("Não tem venda iniciada para poder dar um acrescimo");
            return;
        }
        {
            TfrmAcrescimoVenda d(venda_, this);
            d.exec();
            atualiza();
            cod_produto->setFocus();
        }
        return;
    case Qt::Key_F2:
        if (aberta && !linhas_.isEmpty()) {
            Grid_Emissao_NFCe->selectRow(linhas_.size() - 1);
            Grid_Emissao_NFCe->setFocus();
        }
        return;
    case Qt::Key_F3:
        RetiradaDinheiro();
        return;
    case Qt::Key_F4:
        if (aberta)
            AlteraPrecoQtd();
        return;
    case Qt::Key_F5:
        if (btnFinalizaVenda->isEnabled())
            Finalizar();
        return;
    case Qt::Key_F6:
        if (aberta)
            Cliente();
        return;
    case Qt::Key_F7:
        LerOrcamento();
        return;
    case Qt::Key_F8:
        if (BtnCancelarVenda->isEnabled())
            CancelarVenda();
        return;
    case Qt::Key_F9:
        FecharCaixa();
        return;
    case Qt::Key_F10:
        if (txtqtdprodvenda->isEnabled()) {
            txtqtdprodvenda->setFocus();
            txtqtdprodvenda->selectAll();
        }
        return;
    case Qt::Key_F11:
        if (btnReceberParcela->isEnabled())
            ReceberParcela();
        return;
    case Qt::Key_F12:
        Sair();
        return;
    case Qt::Key_Delete:
        if (btnExcluirItem->isEnabled())
            ExcluiItem();
        return;
    case Qt::Key_Escape:
        if (aberta)
            cod_produto->setFocus();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}
