#include "mail/screens/TFrmEmail.h"

#include "common/Dialogs.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "mail/ContaEmail.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <optional>

namespace {

constexpr const char* kObs = "Obs: Para uso do email do GMAIL é necessário fazer uma configuração dentro do seu GMAIL, "
                             "para isso clique AQUI para ver o passo a passo.";
constexpr const char* kSenhaGuardada = "senha gravada: deixe em branco para mantê-la";

}  // namespace

TFrmEmail::TFrmEmail(Database& db, Dialogs& dialogs, AjustesEmail ajustes, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs), ajustes_(std::move(ajustes))
{
    setObjectName("FrmEmail");
    setWindowTitle("Configurar Email");
    txtSmtp = Campos::texto(this, "txtSmtp");
    txtPorta = Campos::texto(this, "txtPorta", 5);
    txtEmail = Campos::texto(this, "txtEmail");
    txtSenha = Campos::texto(this, "txtSenha", 0, Campos::Senha);
    btnSalvar = new QPushButton("SALVAR", this);
    btnSalvar->setObjectName("btnSalvar");
    btnSair = new QPushButton("&Sair", this);
    btnSair->setObjectName("btnSair");
    for (QPushButton* b : {btnSalvar, btnSair})
        b->setAutoDefault(false);
    lblObs = new QLabel(QString::fromUtf8(kObs), this);
    lblObs->setObjectName("lblObs");
    lblObs->setWordWrap(true);
    lblObs->setCursor(Qt::PointingHandCursor);
    lblObs->setStyleSheet("color: #0000c0;");
    lblObs->installEventFilter(this);

    auto* form = new QFormLayout;
    form->addRow(campoEmail::Smtp, txtSmtp);
    form->addRow(campoEmail::Porta, txtPorta);
    form->addRow(campoEmail::Email, txtEmail);
    form->addRow(campoEmail::Senha, txtSenha);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btnSalvar);
    botoes->addWidget(btnSair);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblObs);
    layout->addLayout(botoes);
    resize(480, sizeHint().height());
    Campos::enterAvanca(this, txtSenha);

    connect(txtEmail, &QLineEdit::textEdited, this, &TFrmEmail::txtEmailEditado);
    connect(btnSalvar, &QPushButton::clicked, this, &TFrmEmail::btnSalvarClick);
    connect(txtSenha, &QLineEdit::returnPressed, this, &TFrmEmail::btnSalvarClick);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::close);

    carrega();
}

void TFrmEmail::carrega()
{
    lblObs->hide();
    Guarda::executa(dialogs_, [this] {
        const ContaEmail c = ContaEmail::le(db_, false);
        if (!c.existe)
            return;
        txtSmtp->setText(c.smtp);
        txtPorta->setText(c.porta > 0 ? QString::number(c.porta) : QString());
        txtEmail->setText(c.email);
        txtSenha->clear();
        txtSenha->setPlaceholderText(c.senhaGravada ? QString::fromUtf8(kSenhaGuardada) : QString());
        lblObs->setVisible(c.smtp.compare(ajustes_.hostGmail(), Qt::CaseInsensitive) == 0);
    });
}

void TFrmEmail::txtEmailEditado(const QString& texto)
{
    const AjustesEmail::Provedor* p = ajustes_.provedorDoEndereco(texto);
    if (!p)
        return;
    txtSmtp->setText(p->host);
    txtPorta->setText(QString::number(p->porta));
    lblObs->setVisible(p->palavra == "gmail");
}

void TFrmEmail::btnSalvarClick()
{
    std::optional<ContaEmail::Recusa> recusa;
    const ContaEmail::Digitado d{txtSmtp->text(), txtPorta->text(), txtEmail->text(), txtSenha->text()};
    if (!Guarda::executa(dialogs_, [&] { recusa = ContaEmail::grava(db_, d); }))
        return;
    if (recusa) {
        dialogs_.warning(recusa->texto);
        const QHash<QString, QLineEdit*> campos{{campoEmail::Smtp, txtSmtp},
                                               {campoEmail::Porta, txtPorta},
                                               {campoEmail::Email, txtEmail},
                                               {campoEmail::Senha, txtSenha}};
        if (QLineEdit* e = campos.value(recusa->campo))
            e->setFocus();
        return;
    }
    dialogs_.info("Configuração gravada");
    txtSenha->clear();
    txtSenha->setPlaceholderText(QString::fromUtf8(kSenhaGuardada));
}

void TFrmEmail::lblObsClick()
{
    if (!QDesktopServices::openUrl(QUrl(ajustes_.ajudaGmail)))
        dialogs_.warning("Não foi possível abrir a página " + ajustes_.ajudaGmail);
}

bool TFrmEmail::eventFilter(QObject* objeto, QEvent* evento)
{
    if (objeto == lblObs && evento->type() == QEvent::MouseButtonRelease) {
        lblObsClick();
        return true;
    }
    return QDialog::eventFilter(objeto, evento);
}
