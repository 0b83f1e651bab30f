#pragma once

#include <QMainWindow>

class Tombra;
class QLabel;
class QPushButton;

// The backup tool's one window, "Backup Sistema ZEL": fixed size, centred, with a close button
// only; the status bar shows how an operation goes.
class TF_inicial : public QMainWindow {
    Q_OBJECT
public:
    explicit TF_inicial(Tombra& tombra, QWidget* parent = nullptr);

    // Connects (Tombra::ConectarBanco); false when the tool must end.
    bool FormCreate();
    void btnRealizarBackupClick();
    void btnRestaurarBackupClick();

    QLabel* lblTitulo;
    QLabel* imgBackup;
    QLabel* imgRestaurar;
    QPushButton* btnRealizarBackup;
    QPushButton* btnRestaurarBackup;

private:
    void ocupado(bool sim);
    Tombra& tombra_;
};
