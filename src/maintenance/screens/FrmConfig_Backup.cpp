/*
 * Edits the settings of the automatic backup, which ConfigBackup loads from and stores in the
 * database. The constructor builds the widgets and then calls `FormShow` to fill them; after that
 * each button handler works on the widgets and writes a complete ConfigBackup. Work on the
 * database runs inside Guarda::executa with the dialog's Dialogs object. Saving closes the dialog,
 * while turning the backup off leaves it open.
 */
#include "maintenance/screens/FrmConfig_Backup.h"

#include "common/Dialogs.h"
#include "common/Paths.h"
#include "common/screens/Guarda.h"
#include "maintenance/ConfigBackup.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmConfig_Backup::TFrmConfig_Backup(Database& db, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs)
{
    setObjectName("FrmConfig_Backup");
    setWindowTitle("Configuração Backup");

    txtDestino = new QLineEdit(this);
    txtDestino->setObjectName("txtDestino");
    btnEscolherLocal = new QPushButton("Escolher Local", this);
    btnEscolherLocal->setObjectName("btnEscolherLocal");
    chkBackupAutomatico = new QCheckBox("Fazer Backup Automático", this);
    chkBackupAutomatico->setObjectName("chkBackupAutomatico");
    txtManter = new QLineEdit(this);
    txtManter->setObjectName("txtManter");
    // Three characters at most, so a typed number goes up to 999.
    txtManter->setMaxLength(3);
    txtManter->setFixedWidth(60);
    txtManter->setAlignment(Qt::AlignRight);
    btnGravar = new QPushButton("Gravar", this);
    btnGravar->setObjectName("btnGravar");
    btnNaoFazer = new QPushButton("Não fazer backup automático", this);
    btnNaoFazer->setObjectName("btnNaoFazer");
    btnSair = new QPushButton("&Sair", this);
    btnSair->setObjectName("btnSair");

    auto* grade = new QGridLayout;
    auto* lblDestino = new QLabel("Destino do Backup", this);
    lblDestino->setBuddy(txtDestino);
    grade->addWidget(lblDestino, 0, 0, 1, 2);
    grade->addWidget(txtDestino, 1, 0);
    grade->addWidget(btnEscolherLocal, 1, 1);
    grade->addWidget(chkBackupAutomatico, 2, 0, 1, 2);
    auto* manter = new QHBoxLayout;
    auto* lblManter = new QLabel("Manter os últimos", this);
    lblManter->setBuddy(txtManter);
    manter->addWidget(lblManter);
    manter->addWidget(txtManter);
    manter->addWidget(new QLabel("backups automáticos (0 = todos)", this));
    manter->addStretch();
    grade->addLayout(manter, 3, 0, 1, 2);

    auto* acoes = new QHBoxLayout;
    acoes->addWidget(btnGravar);
    acoes->addWidget(btnNaoFazer);
    acoes->addStretch();
    acoes->addWidget(btnSair);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grade);
    layout->addSpacing(8);
    layout->addLayout(acoes);
    setMinimumWidth(560);

    connect(btnEscolherLocal, &QPushButton::clicked, this, &TFrmConfig_Backup::btnEscolherLocalClick);
    connect(btnGravar, &QPushButton::clicked, this, &TFrmConfig_Backup::btnGravarClick);
    connect(btnNaoFazer, &QPushButton::clicked, this, &TFrmConfig_Backup::btnNaoFazerClick);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    // Must stay last: it writes into widgets created above.
    FormShow();
}

void TFrmConfig_Backup::FormShow()
{
    Guarda::executa(dialogs_, [this] {
        const ConfigBackup c = ConfigBackup::le(db_);
        txtDestino->setText(c.local_backup);
        chkBackupAutomatico->setChecked(c.backup_automatico);
        txtManter->setText(QString::number(c.backups_mantidos));
    });
}

void TFrmConfig_Backup::btnEscolherLocalClick()
{
    // The folder chooser starts at the folder already typed, or at Paths::home() when the field is
    // blank.
    const QString inicio = txtDestino->text().trimmed().isEmpty() ? Paths::home() : txtDestino->text().trimmed();
    const QString pasta = dialogs_.chooseFolder("Selecione um local:", inicio);
    // An empty answer means no folder was chosen, and the field keeps its text.
    if (!pasta.isEmpty())
        txtDestino->setText(QDir::toNativeSeparators(pasta));
}

void TFrmConfig_Backup::btnGravarClick()
{
    Guarda::executa(dialogs_, [this] {
        int mantidos = 0;
        // The raw text goes in, and the number parsed from txtManter comes back through
        // `mantidos`, which is used only when no problem is reported.
        const QString problema =
            ConfigBackup::valida(txtDestino->text(), chkBackupAutomatico->isChecked(), txtManter->text(), &mantidos);
        if (!problema.isEmpty()) {
            dialogs_.info(problema);
            // Leaves only the lambda; the dialog stays open with what the user typed, ready to be
            // corrected.
            return;
        }
        ConfigBackup c;
        c.local_backup = txtDestino->text().trimmed();
        // Stored as true whatever the box shows: its state is passed only to `valida`, and storing
        // false is the work of `btnNaoFazerClick`.
        c.backup_automatico = true;
        c.backups_mantidos = mantidos;
        c.grava(db_);
        dialogs_.info("Configuração gravada com sucesso");
        // Reached only once `grava` has returned without throwing, so a failed save does not close
        // the dialog.
        accept();
    });
}

void TFrmConfig_Backup::btnNaoFazerClick()
{
    Guarda::executa(dialogs_, [this] {
        // Starts from the stored record so that the number of backups kept survives; only the
        // folder and the switch are changed. Edits to txtManter are not saved by this button.
        ConfigBackup c = ConfigBackup::le(db_);
        txtDestino->clear();
        chkBackupAutomatico->setChecked(false);
        c.local_backup.clear();
        c.backup_automatico = false;
        c.grava(db_);
        dialogs_.info("Configuração gravada com sucesso");
    });
}
