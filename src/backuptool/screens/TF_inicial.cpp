/*
 * Shows the small window of the backup tool, with one button for backup and one for restore, and
 * leaves the work to Tombra. FormCreate must run before the window is shown, as it opens the
 * connection. Each click runs its operation to the end on the window's own thread, with both
 * buttons disabled, while progress arrives through a callback that writes to the status bar and
 * repaints.
 */
#include "backuptool/screens/TF_inicial.h"

#include "backuptool/Tombra.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>

TF_inicial::TF_inicial(Tombra& tombra, QWidget* parent) : QMainWindow(parent), tombra_(tombra)
{
    setObjectName("F_inicial");
    setWindowTitle("Backup Sistema ZEL");
    // With CustomizeWindowHint only the listed parts appear, so there is a title and a close
    // button but none to minimise or maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* central = new QWidget(this);
    lblTitulo = new QLabel("Backup do Banco de Dados", central);
    lblTitulo->setObjectName("lblTitulo");
    lblTitulo->setAlignment(Qt::AlignCenter);
    lblTitulo->setStyleSheet("font-size: 15pt; font-weight: bold; color: #24435c;");
    const auto figura = [central](const char* nome, QStyle::StandardPixmap icone) {
        auto* l = new QLabel(central);
        l->setObjectName(nome);
        l->setAlignment(Qt::AlignCenter);
        l->setPixmap(central->style()->standardIcon(icone).pixmap(64, 64));
        return l;
    };
    imgBackup = figura("imgBackup", QStyle::SP_DialogSaveButton);
    imgRestaurar = figura("imgRestaurar", QStyle::SP_DialogOpenButton);
    btnRealizarBackup = new QPushButton("Realizar Backup", central);
    btnRealizarBackup->setObjectName("btnRealizarBackup");
    btnRestaurarBackup = new QPushButton("Restaurar Backup", central);
    btnRestaurarBackup->setObjectName("btnRestaurarBackup");
    for (QPushButton* b : {btnRealizarBackup, btnRestaurarBackup})
        b->setMinimumHeight(40);

    auto* grade = new QGridLayout(central);
    grade->setContentsMargins(24, 16, 24, 16);
    grade->setHorizontalSpacing(32);
    grade->addWidget(lblTitulo, 0, 0, 1, 2);
    grade->addWidget(imgBackup, 1, 0);
    grade->addWidget(imgRestaurar, 1, 1);
    grade->addWidget(btnRealizarBackup, 2, 0);
    grade->addWidget(btnRestaurarBackup, 2, 1);
    setCentralWidget(central);
    auto* sb = new QStatusBar(this);
    sb->setObjectName("StatusBar1");
    sb->setSizeGripEnabled(false);
    setStatusBar(sb);

    // The size is set before the position because rect() is used to centre the window. On a free
    // area of 1920 by 1040 starting at 0,0 the centres are 959,519 and 239,134, which puts the
    // window at 720,385.
    setFixedSize(480, 270);
    if (const QScreen* tela = QApplication::primaryScreen())
        move(tela->availableGeometry().center() - rect().center());

    // The callback keeps pointers to this window and its bar, so Tombra must not report progress
    // after the window is gone.
    tombra_.setStatus([this, sb](const QString& texto, int pct) {
        // An empty text clears the bar, and a negative pct leaves the number out: "Realizando
        // backup..." with 42 becomes "Realizando backup... 42%".
        sb->showMessage(pct >= 0 && !texto.isEmpty() ? QString("%1 %2%").arg(texto).arg(pct) : texto);
        // The operation runs on this thread: let the window repaint, not take clicks.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    connect(btnRealizarBackup, &QPushButton::clicked, this, &TF_inicial::btnRealizarBackupClick);
    connect(btnRestaurarBackup, &QPushButton::clicked, this, &TF_inicial::btnRestaurarBackupClick);
}

// Only Encerrar stops the tool. A wrong port in rede.ini also gives true: the window opens
// unconnected, and the operations refuse to run.
bool TF_inicial::FormCreate()
{
    return tombra_.ConectarBanco() != Tombra::Conexao::Encerrar;
}

// Needed because the wait for the main program to close handles all events, clicks included; an
// enabled button could start a second operation inside the first.
void TF_inicial::ocupado(bool sim)
{
    btnRealizarBackup->setEnabled(!sim);
    btnRestaurarBackup->setEnabled(!sim);
}

void TF_inicial::btnRealizarBackupClick()
{
    ocupado(true);
    const bool fecha = tombra_.RealizarBackup();
    ocupado(false);
    // A cancelled or failed backup keeps the window open for another try. After a successful one,
    // closing this last window also ends the event loop.
    if (fecha)
        close();
}

// Follows the same pattern as the backup: the buttons come back before the window closes, so they
// are usable again whenever it stays open.
void TF_inicial::btnRestaurarBackupClick()
{
    ocupado(true);
    const bool fecha = tombra_.RestaurarBackup();
    ocupado(false);
    if (fecha)
        close();
}
