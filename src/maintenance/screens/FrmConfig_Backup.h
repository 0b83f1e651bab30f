#pragma once

#include <QDialog>

class Database;
class Dialogs;
class QCheckBox;
class QLineEdit;
class QPushButton;

// "Configuração Backup": the folder of the automatic backup, whether it runs, and how many of its
// backups are kept.
class TFrmConfig_Backup : public QDialog {
    Q_OBJECT
public:
    TFrmConfig_Backup(Database& db, Dialogs& dialogs, QWidget* parent = nullptr);

    void FormShow();
    void btnEscolherLocalClick();
    void btnGravarClick();
    void btnNaoFazerClick();

    QLineEdit* txtDestino;
    QCheckBox* chkBackupAutomatico;
    QLineEdit* txtManter;
    QPushButton* btnEscolherLocal;
    QPushButton* btnGravar;
    QPushButton* btnNaoFazer;
    QPushButton* btnSair;

private:
    Database& db_;
    Dialogs& dialogs_;
};
