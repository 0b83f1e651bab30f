#include "sales/screens/TFrmNotaEntrada.h"

#include "common/Dialogs.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/sefaz/Sefaz.h"

#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

}  // namespace

TFrmNotaEntrada::TFrmNotaEntrada(Database& db, Dialogs& dialogs, const Clock& clock, const QString& nomePc,
                                 ApoioNotaEntrada apoio, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), apoio_(std::move(apoio)), nota_(db, dialogs, clock, nomePc)
{
    setObjectName("TFrmNotaEntrada");
    setWindowTitle("Emissão NFe de Entrada");
    auto* raiz = new QVBoxLayout(this);

    auto* tipo = new QGroupBox("Selecione o tipo de Documento Fiscal", this);
    tipo->setObjectName("rgTipo");
    {
        auto* h = new QHBoxLayout(tipo);
        rbNFe = new QRadioButton("NFe", tipo);
        rbNFe->setObjectName("rbNFe");
        rbNFCe = new QRadioButton("NFCe", tipo);
        rbNFCe->setObjectName("rbNFCe");
        rbCFe = new QRadioButton("CFe", tipo);
        rbCFe->setObjectName("rbCFe");
        h->addWidget(rbNFe);
        h->addWidget(rbNFCe);
        h->addWidget(rbCFe);
        h->addStretch();
    }
    raiz->addWidget(tipo);

    auto* busca = new QGridLayout;
    lblNumero = new QLabel("Digite o numero", this);
    lblNumero->setObjectName("lblNumero");
    txtNumero = Campos::texto(this, "txtNumero", 9);
    btnPesquisar = Campos::botao(this, "btnPesquisar", "Pesquisar");
    txtCfop = Campos::texto(this, "txtCfop", 4);
    btnEmitir = Campos::botao(this, "btnEmitir", "Emitir Nota Fiscal de Entrada");
    btnEmitir->setEnabled(false);
    busca->addWidget(lblNumero, 0, 0);
    busca->addWidget(txtNumero, 1, 0);
    busca->addWidget(btnPesquisar, 1, 1);
    busca->addWidget(new QLabel("CFOP de Entrada", this), 2, 0);
    busca->addWidget(txtCfop, 3, 0);
    busca->addWidget(btnEmitir, 3, 1);
    busca->setColumnStretch(2, 1);
    raiz->addLayout(busca);

    auto* opcoes = new QGroupBox("Opções", this);
    opcoes->setObjectName("gbOpcoes");
    {
        auto* g = new QGridLayout(opcoes);
        txtNumeroEntrada = Campos::texto(opcoes, "txtNumeroEntrada", 9);
        btnPesquisarNFe = Campos::botao(opcoes, "btnPesquisarNFe", "Pesquisar NFe");
        btnBaixarXml = Campos::botao(opcoes, "btnBaixarXml", "Baixar XML");
        btnImprimirDanfe = Campos::botao(opcoes, "btnImprimirDanfe", "Imprimir DANFE");
        btnSalvarPdf = Campos::botao(opcoes, "btnSalvarPdf", "Salvar PDF");
        btnEnviarEmail = Campos::botao(opcoes, "btnEnviarEmail", "Enviar NFe por Emial");
        g->addWidget(new QLabel("Nº da NFe de Entrada", opcoes), 0, 0);
        g->addWidget(txtNumeroEntrada, 0, 1);
        g->addWidget(btnPesquisarNFe, 0, 2);
        g->addWidget(btnBaixarXml, 1, 0);
        g->addWidget(btnImprimirDanfe, 1, 1);
        g->addWidget(btnSalvarPdf, 1, 2);
        g->addWidget(btnEnviarEmail, 1, 3);
    }
    raiz->addWidget(opcoes);
    setMinimumWidth(560);

    const auto mudaTipo = [this] {
        lblNumero->setText(rbNFe->isChecked()    ? "Digite o numero da NFe"
                           : rbNFCe->isChecked() ? "Digite o numero da NFCe"
                                                 : "Digite o numero do CFe");
        documento_.reset();
        btnEmitir->setEnabled(false);
        txtNumero->setFocus();
    };
    for (QRadioButton* r : {rbNFe, rbNFCe, rbCFe})
        connect(r, &QRadioButton::toggled, this, [mudaTipo](bool ligado) {
            if (ligado)
                mudaTipo();
        });
    connect(btnPesquisar, &QPushButton::clicked, this, &TFrmNotaEntrada::pesquisar);
    connect(txtNumero, &QLineEdit::returnPressed, this, &TFrmNotaEntrada::pesquisar);
    connect(txtNumero, &QLineEdit::textEdited, this, [this] {
        documento_.reset();
        btnEmitir->setEnabled(false);
    });
    // Typing the CFOP of a found document enables the issue.
    connect(txtCfop, &QLineEdit::textChanged, this,
            [this](const QString& t) { btnEmitir->setEnabled(documento_.has_value() && !t.trimmed().isEmpty()); });
    connect(btnEmitir, &QPushButton::clicked, this, &TFrmNotaEntrada::emitir);
    connect(btnPesquisarNFe, &QPushButton::clicked, this, &TFrmNotaEntrada::pesquisarNFe);
    connect(txtNumeroEntrada, &QLineEdit::returnPressed, this, &TFrmNotaEntrada::pesquisarNFe);
    connect(btnBaixarXml, &QPushButton::clicked, this, [this] {
        if (!temNota())
            return;
        const QString caminho =
            dialogs_.chooseSaveFile("Salvar XML", QString("NFe-entrada-%1.xml").arg(numeroEntrada_), "XML (*.xml)");
        if (caminho.isEmpty())
            return;
        QFile f(caminho);
        if (!f.open(QIODevice::WriteOnly) || f.write(xmlEntrada_) != xmlEntrada_.size())
            dialogs_.error("Não foi possível salvar o XML em " + caminho + ": " + f.errorString());
        else
            dialogs_.message("XML salvo em " + caminho);
    });
    connect(btnImprimirDanfe, &QPushButton::clicked, this, [this] {
        if (temNota() && apoio_.reimprime)
            Guarda::executa(dialogs_, [&] { apoio_.reimprime(xmlEntrada_); });
    });
    connect(btnSalvarPdf, &QPushButton::clicked, this, [this] {
        if (!temNota() || !apoio_.salvaPdf)
            return;
        Guarda::executa(dialogs_, [&] {
            const QString caminho = apoio_.salvaPdf(xmlEntrada_);
            if (!caminho.isEmpty())
                dialogs_.message("PDF da DANFE salvo com sucesso em " + caminho);
        });
    });
    connect(btnEnviarEmail, &QPushButton::clicked, this, [this] {
        if (temNota() && apoio_.enviaEmail)
            Guarda::executa(dialogs_, [&] { apoio_.enviaEmail(xmlEntrada_); });
    });
}

TFrmNotaEntrada::~TFrmNotaEntrada() = default;

std::optional<NotaEntrada::Tipo> TFrmNotaEntrada::tipo() const
{
    if (rbNFe->isChecked())
        return NotaEntrada::Tipo::NFe;
    if (rbNFCe->isChecked())
        return NotaEntrada::Tipo::NFCe;
    if (rbCFe->isChecked())
        return NotaEntrada::Tipo::CFe;
    return std::nullopt;
}

void TFrmNotaEntrada::pesquisar()
{
    documento_.reset();
    btnEmitir->setEnabled(false);
    Guarda::executa(dialogs_, [&] { documento_ = nota_.pesquisa(tipo(), txtNumero->text()); });
    if (!documento_) {
        if (tipo())
            txtNumero->clear();
        txtNumero->setFocus();
        return;
    }
    btnEmitir->setEnabled(!txtCfop->text().trimmed().isEmpty());
    txtCfop->setFocus();
}

void TFrmNotaEntrada::emitir()
{
    if (!documento_)
        return;
    if (!NotaEntrada::cfopEntrada(txtCfop->text())) {
        dialogs_.message("O CFOP de entrada deve ser de devolução (1201, 1202, 1411…)", MessageIcon::Warning, "Aviso!");
        txtCfop->setFocus();
        return;
    }
    std::optional<certificados::Certificado> certificado;
    if (apoio_.certificado)
        Guarda::executa(dialogs_, [&] { certificado = apoio_.certificado(); });
    if (!certificado)
        return;
    NotaEntrada::Resultado r;
    if (!Guarda::executa(dialogs_, [&] { r = nota_.emite(*documento_, txtCfop->text(), *certificado, sefaz::ajustes()); }))
        return;
    if (r.autorizada && apoio_.imprimeDanfe)
        Guarda::executa(dialogs_, [&] { apoio_.imprimeDanfe(r.xml); });
    // The form closes after an attempt, as it does after the issue.
    accept();
}

void TFrmNotaEntrada::pesquisarNFe()
{
    xmlEntrada_.clear();
    numeroEntrada_ = 0;
    Guarda::executa(dialogs_, [&] { xmlEntrada_ = nota_.procura(txtNumeroEntrada->text()); });
    if (!xmlEntrada_.isEmpty())
        numeroEntrada_ = txtNumeroEntrada->text().trimmed().toInt();
}

bool TFrmNotaEntrada::temNota()
{
    if (xmlEntrada_.isEmpty()) {
        dialogs_.message("Nota de entrada não encontrada", MessageIcon::Warning, "Aviso!");
        return false;
    }
    return true;
}

void TFrmNotaEntrada::done(int r)
{
    Guarda::executa(dialogs_, [&] { nota_.limpa(); });
    QDialog::done(r);
}
