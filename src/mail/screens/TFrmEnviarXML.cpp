#include "mail/screens/TFrmEnviarXML.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/IniFiles.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "mail/EnvioXML.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

TFrmEnviarXML::TFrmEnviarXML(Database& db, Dialogs& dialogs, MailSender& sender, const Clock& clock,
                             AjustesEmail ajustes, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs), sender_(sender), clock_(clock), ajustes_(std::move(ajustes))
{
    setObjectName("FrmEnviarXML");
    setWindowTitle("Enviar arquivos XML");
    txtEmail = Campos::texto(this, "txtEmail");
    txtMes = Campos::texto(this, "txtMes", 2);
    txtAno = Campos::texto(this, "txtAno", 4);
    txtMes->setMaximumWidth(60);
    txtAno->setMaximumWidth(80);

    auto* grupo = new QGroupBox(this);
    grupo->setObjectName("rgTipo");
    rbNFe = new QRadioButton("NFe", grupo);
    rbNFe->setObjectName("rbNFe");
    rbNFCe = new QRadioButton("NFCe", grupo);
    rbNFCe->setObjectName("rbNFCe");
    rbCFe = new QRadioButton("CF-e", grupo);
    rbCFe->setObjectName("rbCFe");
    auto* exclusivos = new QButtonGroup(grupo);
    auto* linhaTipos = new QHBoxLayout(grupo);
    for (QRadioButton* r : {rbNFe, rbNFCe, rbCFe}) {
        exclusivos->addButton(r);
        linhaTipos->addWidget(r);
    }
    linhaTipos->addStretch();
    rbNFe->setChecked(true);

    const auto botao = [this](const char* nome, const char* texto) {
        auto* b = new QPushButton(QString::fromUtf8(texto), this);
        b->setObjectName(nome);
        b->setAutoDefault(false);
        return b;
    };
    btnEnviar = botao("btnEnviar", "Enviar");
    btnSair = botao("btnSair", "&Sair");
    btnPastaNFe = botao("btnPastaNFe", "Abrir pasta dos arquivos XML da NFe");
    btnPastaNFCe = botao("btnPastaNFCe", "Abrir pasta dos arquivos XML da NFCe");
    btnPastaCFe = botao("btnPastaCFe", "Abrir pasta dos arquivos XML do CFe");

    auto* form = new QFormLayout;
    form->addRow("Email", txtEmail);
    auto* periodo = new QHBoxLayout;
    periodo->addWidget(txtMes);
    periodo->addSpacing(12);
    periodo->addWidget(new QLabel(QString::fromUtf8("Ano"), this));
    periodo->addWidget(txtAno);
    periodo->addStretch();
    form->addRow(QString::fromUtf8("Mês"), periodo);
    auto* enviar = new QHBoxLayout;
    enviar->addStretch();
    enviar->addWidget(btnEnviar);
    enviar->addWidget(btnSair);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(grupo);
    layout->addLayout(enviar);
    for (QPushButton* b : {btnPastaNFe, btnPastaNFCe, btnPastaCFe})
        layout->addWidget(b);
    resize(460, sizeHint().height());
    Campos::enterAvanca(this);

    connect(btnEnviar, &QPushButton::clicked, this, &TFrmEnviarXML::btnEnviarClick);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::close);
    connect(btnPastaNFe, &QPushButton::clicked, this, [this] { abrePasta(ArquivoMes::Tipo::NFe); });
    connect(btnPastaNFCe, &QPushButton::clicked, this, [this] { abrePasta(ArquivoMes::Tipo::NFCe); });
    connect(btnPastaCFe, &QPushButton::clicked, this, [this] { abrePasta(ArquivoMes::Tipo::CFe); });
}

void TFrmEnviarXML::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Guarda::executa(dialogs_, [this] { txtEmail->setText(IniFiles::configXML().readString("Configuracao", "Email").trimmed()); });
}

ArquivoMes::Tipo TFrmEnviarXML::tipoEscolhido() const
{
    if (rbNFCe->isChecked())
        return ArquivoMes::Tipo::NFCe;
    if (rbCFe->isChecked())
        return ArquivoMes::Tipo::CFe;
    return ArquivoMes::Tipo::NFe;
}

void TFrmEnviarXML::btnEnviarClick()
{
    Guarda::executa(dialogs_, [this] {
        EnvioXML(db_, dialogs_, sender_, clock_, ajustes_).Enviar(txtEmail->text(), txtMes->text(), txtAno->text(),
                                                                 tipoEscolhido());
    });
}

void TFrmEnviarXML::abrePasta(ArquivoMes::Tipo tipo)
{
    const QString pasta = ArquivoMes::pastaDoAno(tipo, clock_.today().year());
    if (!QDir(pasta).exists()) {
        dialogs_.info("A pasta " + QDir::toNativeSeparators(pasta) + " ainda não existe: nenhum XML deste ano foi guardado nela");
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(pasta)))
        dialogs_.warning("Não foi possível abrir a pasta " + QDir::toNativeSeparators(pasta));
}
