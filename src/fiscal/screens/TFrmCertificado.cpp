/*
 * Shows the stored certificate and lets the operator replace, save or delete it. The database is
 * the source of what is displayed: the form loads on show and again after each change that
 * succeeds, so grid and fields are refilled together by carrega. Database and certificate work
 * runs inside Guarda::executa, whose false result means that it failed and the handler must not go
 * on as if it had been done.
 */
#include "fiscal/screens/TFrmCertificado.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "fiscal/config/Ajustes.h"
#include "fiscal/screens/Apoio.h"
#include "fiscal/screens/TelasConfiguracao.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TFrmCertificado::TFrmCertificado(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent,
                                 fiscal::PerguntasCertificado perguntas)
    : QDialog(parent), db_(db), dialogs_(dialogs), clock_(clock), perguntas_(std::move(perguntas))
{
    setObjectName("FrmCertificado");
    setWindowTitle("Certificado");
    // Both questions are needed, so when either is missing the pair is replaced by the dialogs of
    // the configuration screens.
    if (!perguntas_.escolhe || !perguntas_.senha)
        perguntas_ = TelasConfiguracao::perguntasCertificado(dialogs_, this);

    grade_ = new QTableWidget(0, 2, this);
    grade_->setObjectName("gridCertificado");
    grade_->setHorizontalHeaderLabels({"Certificado", "Senha Certificado"});
    grade_->setColumnWidth(0, 420);  // a serial number of 20 bytes shows whole
    grade_->horizontalHeader()->setStretchLastSection(true);
    grade_->verticalHeader()->setVisible(false);
    grade_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade_->setSelectionMode(QAbstractItemView::NoSelection);
    grade_->setFocusPolicy(Qt::NoFocus);
    // Room for the header and two rows, though carrega fills one at most; the rest of the height
    // goes to the stretch below.
    grade_->setMaximumHeight(grade_->horizontalHeader()->sizeHint().height() + 2 * grade_->verticalHeader()->defaultSectionSize());

    txtCertificado = Campos::texto(this, "txtCertificado", 150);
    txtSenha = Campos::texto(this, "txtSenhaCertificado");
    mascara(txtSenha);
    btnTrocar = new QPushButton("Trocar Certificado", this);
    btnTrocar->setObjectName("btnTrocarCertificado");
    btnGravar = new QPushButton("Gravar", this);
    btnGravar->setObjectName("btnGravar");
    btnApagar = new QPushButton("Apagar Certificado", this);
    btnApagar->setObjectName("btnApagarCertificado");

    auto* campos = new QFormLayout;
    auto* certificado = new QHBoxLayout;
    certificado->addWidget(txtCertificado, 1);
    certificado->addWidget(btnTrocar);
    campos->addRow("Certificado", certificado);
    campos->addRow("Senha Certificado", txtSenha);
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(btnApagar);
    botoes->addStretch();
    botoes->addWidget(btnGravar);
    // Push buttons in a QDialog are auto-default, and Enter in a field would click one of them.
    for (QPushButton* b : {btnTrocar, btnGravar, btnApagar})
        b->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grade_);
    layout->addLayout(campos);
    layout->addStretch();
    layout->addLayout(botoes);
    resize(680, 230);

    connect(btnTrocar, &QPushButton::clicked, this, &TFrmCertificado::btnTrocarClick);
    connect(btnGravar, &QPushButton::clicked, this, &TFrmCertificado::btnGravarClick);
    connect(btnApagar, &QPushButton::clicked, this, &TFrmCertificado::btnApagarClick);
    Campos::enterAvanca(this);
}

// Loads at each show, so text typed but not saved gives way to what is stored.
void TFrmCertificado::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    carrega();
}

void TFrmCertificado::carrega()
{
    fiscal::ajustes::Certificado c;
    const bool lido = Guarda::executa(dialogs_, [&] { c = fiscal::ajustes::carregaCertificado(db_); });
    // After a failed read `c` is still empty and the fields are cleared; with Gravar disabled,
    // that blank form cannot be saved over the stored certificate.
    btnGravar->setEnabled(lido);
    // Removing the rows deletes their items, so repeated loads do not pile up.
    grade_->setRowCount(0);
    if (c.existe) {
        grade_->insertRow(0);
        grade_->setItem(0, 0, new QTableWidgetItem(c.numeroSerie));
        // Masked whatever its length.
        grade_->setItem(0, 1, new QTableWidgetItem(c.senha.isEmpty() ? QString() : QString(8, '*')));
    }
    txtCertificado->setText(c.numeroSerie);
    txtSenha->setText(c.senha);
}

void TFrmCertificado::btnTrocarClick()
{
    QList<certificados::Info> lista;
    // The folder is listed only when the certificate field is blank; otherwise escolheNaLista
    // receives an empty list. If the listing fails, nothing is changed.
    if (txtCertificado->text().trimmed().isEmpty() &&
        !Guarda::executa(dialogs_, [&] { lista = certificados::lista(certificados::pasta()); }))
        return;
    if (fiscal::escolheNaLista(db_, dialogs_, clock_, perguntas_, lista))
        carrega();
}

void TFrmCertificado::btnGravarClick()
{
    const QString serie = txtCertificado->text().trimmed();
    // Not trimmed, unlike the serial number: a space may be part of the password.
    const QString senha = txtSenha->text();
    if (senha.isEmpty()) {
        dialogs_.info("Informe a senha do certificado");
        txtSenha->setFocus();
        return;
    }
    if (serie.isEmpty()) {
        dialogs_.info("Informe o certificado");
        txtCertificado->setFocus();
        return;
    }
    // The certificate is opened with the typed password before anything is stored. Both calls
    // share one lambda, so an exception from the first skips the second and the earlier record
    // stays; the typed text also stays for correction, as the reload is skipped.
    if (Guarda::executa(dialogs_, [&] {
            fiscal::abreVerificado(db_, serie, senha, clock_.now());
            fiscal::ajustes::gravaCertificado(db_, serie, senha);
        }))
        carrega();
}

void TFrmCertificado::btnApagarClick()
{
    // The reload brings the grid and fields in line with the table; after a failure the form stays
    // as it was.
    if (Guarda::executa(dialogs_, [&] { fiscal::ajustes::apagaCertificado(db_); }))
        carrega();
}
