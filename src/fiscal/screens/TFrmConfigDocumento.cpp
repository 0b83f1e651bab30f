/*
 * Edits the fiscal settings of one document kind, NF-e or NFC-e, in a form whose kind is fixed by
 * the modelo given to the constructor. The values travel as one fiscal::ajustes::Documento:
 * carrega reads it and mostra spreads it over the widgets, while campos gathers it back when
 * btnSalvarClick stores it. Three fields exist for the NFC-e alone, so both directions test for
 * them. The constructor has to build the widgets first, because it ends by calling carrega, which
 * fills them.
 */
#include "fiscal/screens/TFrmConfigDocumento.h"

#include "common/Dialogs.h"
#include "common/IniFiles.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "fiscal/screens/Apoio.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// "Número" and "Série" of one environment.
QGroupBox* grupoNumeracao(QWidget* pai, const QString& titulo, QLineEdit* numero, QLineEdit* serie)
{
    // The caller creates the two line edits and keeps its pointers; adding them to this layout
    // makes the group their parent, so the group deletes them. The captions are the same in both
    // groups and the title tells the environments apart.
    auto* g = new QGroupBox(titulo, pai);
    auto* f = new QFormLayout(g);
    f->addRow("Número", numero);
    f->addRow("Série", serie);
    return g;
}

}  // namespace

TFrmConfigDocumento::TFrmConfigDocumento(Database& db, Dialogs& dialogs, fiscal::Modelo modelo, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs), modelo_(modelo)
{
    const bool nfce = modelo == fiscal::Modelo::NFCe;
    setObjectName(nfce ? "FrmConfigNFCe" : "FrmConfigNFe");
    setWindowTitle(nfce ? "Configurações da NFC-e" : "Configurações da NFE");

    txtNumeroHomologacao = Campos::texto(this, "txtNumeroHomologacao");
    txtSerieHomologacao = Campos::texto(this, "txtSerieHomologacao");
    txtNumeroProducao = Campos::texto(this, "txtNumeroProducao");
    txtSerieProducao = Campos::texto(this, "txtSerieProducao");
    rbHomologacao = radio(this, "rbHomologacao", fiscal::Homologacao);
    rbProducao = radio(this, "rbProducao", fiscal::Producao);
    rbSelecionarImpressora = radio(this, "rbSelecionarImpressora", fiscal::SelecionarImpressora);
    rbImprimirDireto = radio(this, "rbImprimirDireto", fiscal::ImprimirDireto);
    txtCnpjContador = Campos::texto(this, "txtCnpjContador", 20);
    memoMensagem = new QPlainTextEdit(this);
    // One memo serves both kinds under different object names, so a lookup by name has to use the
    // one of its kind. Its label and its key in porCampo_ switch on the same condition below.
    memoMensagem->setObjectName(nfce ? "memoMensagemDanfe" : "memoDadosAdicionais");
    // Tab goes on to the next widget instead of entering a tab character in the message.
    memoMensagem->setTabChangesFocus(true);

    auto* numeracao = new QHBoxLayout;
    numeracao->addWidget(grupoNumeracao(this, "Homologação", txtNumeroHomologacao, txtSerieHomologacao));
    numeracao->addWidget(grupoNumeracao(this, "Produção", txtNumeroProducao, txtSerieProducao));
    auto* ambiente = grupoRadio(this, "Ambiente", rbHomologacao, rbProducao, false);
    ambiente->setObjectName("rgAmbiente");
    auto* impressao = grupoRadio(this, "Forma de Impressão", rbSelecionarImpressora, rbImprimirDireto, true);
    impressao->setObjectName("rgFormaImpressao");

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(numeracao);
    layout->addWidget(ambiente);
    layout->addWidget(impressao);
    if (nfce) {
        // These three stay null for an NF-e. mostra and campos test txtLargura alone before using
        // all three, so they have to be created together.
        txtLargura = Campos::texto(this, "txtLargura");
        txtIdCsc = Campos::texto(this, "txtIdCsc");
        txtTokenCsc = Campos::texto(this, "txtTokenCsc");
        mascara(txtTokenCsc);
        auto* danfe = new QGroupBox("DANFE", this);
        auto* fd = new QFormLayout(danfe);
        fd->addRow("Largura", txtLargura);
        auto* csc = new QGroupBox("Configuração CSC", this);
        auto* fc = new QFormLayout(csc);
        fc->addRow("ID CSC", txtIdCsc);
        fc->addRow("TOKEN CSC", txtTokenCsc);
        auto* linha = new QHBoxLayout;
        linha->addWidget(danfe, 1);
        linha->addWidget(csc, 2);
        layout->addLayout(linha);
    }
    auto* contador = new QFormLayout;
    contador->addRow(QString::fromUtf8(fiscal::ajustes::campo::CnpjContador), txtCnpjContador);
    layout->addLayout(contador);
    auto* rotulo = new QLabel(QString::fromUtf8(nfce ? fiscal::ajustes::campo::MensagemDanfe
                                                     : fiscal::ajustes::campo::DadosAdicionais),
                              this);
    rotulo->setBuddy(memoMensagem);
    layout->addWidget(rotulo);
    layout->addWidget(memoMensagem, 1);

    btnSalvar = new QPushButton("Salvar", this);
    btnSalvar->setObjectName("btnSalvar");
    btnCancelar = new QPushButton("Cancelar", this);
    btnCancelar->setObjectName("btnCancelar");
    btnSair = new QPushButton("Sair", this);
    btnSair->setObjectName("btnSair");
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    // QDialog makes its push buttons auto-default, and Enter in a line edit would then press one
    // of them.
    for (QPushButton* b : {btnSalvar, btnCancelar, btnSair}) {
        b->setAutoDefault(false);
        botoes->addWidget(b);
    }
    layout->addLayout(botoes);
    resize(560, nfce ? 600 : 520);

    namespace c = fiscal::ajustes::campo;
    // Keys are the captions in fiscal::ajustes::campo, not the row labels: "Número" stands in both
    // groups, while NumeroHomologacao and NumeroProducao are separate constants. The map goes to
    // gravaComAviso with each save.
    porCampo_ = {{c::NumeroHomologacao, txtNumeroHomologacao}, {c::SerieHomologacao, txtSerieHomologacao},
                 {c::NumeroProducao, txtNumeroProducao},       {c::SerieProducao, txtSerieProducao},
                 {c::CnpjContador, txtCnpjContador},           {nfce ? c::MensagemDanfe : c::DadosAdicionais, memoMensagem}};
    if (nfce)
        porCampo_.insert({{c::Largura, txtLargura}, {c::IdCsc, txtIdCsc}, {c::TokenCsc, txtTokenCsc}});

    connect(btnSalvar, &QPushButton::clicked, this, &TFrmConfigDocumento::btnSalvarClick);
    connect(btnCancelar, &QPushButton::clicked, this, &TFrmConfigDocumento::btnCancelarClick);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::accept);
    Campos::enterAvanca(this);

    // Last, since it writes to the widgets created above and enables or disables btnSalvar.
    carrega();
}

void TFrmConfigDocumento::carrega()
{
    fiscal::ajustes::Documento d;
    // Unread, the row is not saved from this screen: empty fields would replace what is stored.
    const bool lido = Guarda::executa(dialogs_, [&] { d = fiscal::ajustes::carregaDocumento(db_, modelo_); });
    // Set in both directions: after a failed read, a later one that works, for instance through
    // "Cancelar", enables saving again.
    btnSalvar->setEnabled(lido);
    // After a failed read d still has the defaults of a new Documento, and the form shows those.
    mostra(d);
}

void TFrmConfigDocumento::mostra(const fiscal::ajustes::Documento& d)
{
    txtNumeroHomologacao->setText(d.numeroHomologacao);
    txtSerieHomologacao->setText(d.serieHomologacao);
    txtNumeroProducao->setText(d.numeroProducao);
    txtSerieProducao->setText(d.serieProducao);
    marca(rbHomologacao, rbProducao, d.ambiente);
    marca(rbSelecionarImpressora, rbImprimirDireto, d.formaImpressao);
    // False for an NF-e, whose form lacks these fields.
    if (txtLargura) {
        txtLargura->setText(d.largura);
        txtIdCsc->setText(d.idCsc);
        txtTokenCsc->setText(d.tokenCsc);
    }
    txtCnpjContador->setText(d.cnpjContador);
    memoMensagem->setPlainText(d.mensagem);
}

fiscal::ajustes::Documento TFrmConfigDocumento::campos() const
{
    // Starts from the defaults of Documento, which largura, idCsc and tokenCsc keep for an NF-e.
    // Texts are taken as typed, neither trimmed nor checked here.
    fiscal::ajustes::Documento d;
    d.ambiente = escolhido(rbHomologacao, rbProducao);
    d.formaImpressao = escolhido(rbSelecionarImpressora, rbImprimirDireto);
    d.numeroHomologacao = txtNumeroHomologacao->text();
    d.serieHomologacao = txtSerieHomologacao->text();
    d.numeroProducao = txtNumeroProducao->text();
    d.serieProducao = txtSerieProducao->text();
    if (txtLargura) {
        d.largura = txtLargura->text();
        d.idCsc = txtIdCsc->text();
        d.tokenCsc = txtTokenCsc->text();
    }
    d.cnpjContador = txtCnpjContador->text();
    d.mensagem = memoMensagem->toPlainText();
    return d;
}

void TFrmConfigDocumento::btnSalvarClick()
{
    const auto grava = [this] {
        // contador.ini is opened anew for each save, inside the function given to gravaComAviso,
        // so opening it is part of the guarded attempt and not a step before it.
        IniFile contador = IniFiles::contador();
        return fiscal::ajustes::gravaDocumento(db_, modelo_, campos(), contador);
    };
    // Without success there is no reload, so what was typed stays on screen to be corrected.
    if (gravaComAviso(dialogs_, grava, "Configurações salvas com sucesso !", porCampo_))
        carrega();
}

void TFrmConfigDocumento::btnCancelarClick()
{
    // Unsaved edits are dropped by reading the row again, not by going back to a kept copy, so a
    // change stored meanwhile from elsewhere shows too.
    carrega();
}
