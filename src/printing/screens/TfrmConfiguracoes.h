#pragma once

#include <QDialog>

class Database;
class QComboBox;
class QPushButton;

// "Tela de Configurações": the environment setting (Homologacao or Producao).
class TfrmConfiguracoes : public QDialog {
    Q_OBJECT
public:
    // Created with the main window, before the database is open; TipoAmbiente() fills it.
    TfrmConfiguracoes(Database& db, QWidget* parent = nullptr);
    // Reads the stored environment again (tab_configuracoes).
    QString TipoAmbiente();
    void btnGravarClick();

    // Without a window: the stored environment, and storing it (edits the row or adds one).
    static QString ambiente(Database& db);
    static void gravaAmbiente(Database& db, const QString& ambiente);

private:
    Database& db_;
    QComboBox* cbAmbiente;
    QPushButton* btnGravar;
};
