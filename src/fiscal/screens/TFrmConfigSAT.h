#pragma once

#include "fiscal/config/Ajustes.h"

#include <QDialog>
#include <QHash>

class Database;
class Dialogs;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

// "Configuração SAT", two pages. "SAT": the maker, its library ("PROCURAR"), the activation code
// (masked), the AC signature and the layout version; its "SALVAR" requires the first four.
// "CUPOM": margins, roll width, the message of every CF-e and the printing choice; its "SALVAR"
// requires nothing. Both store the one row of tab_config_sat and show "Configuração gravada".
class TFrmConfigSAT : public QDialog {
    Q_OBJECT
public:
    TFrmConfigSAT(Database& db, Dialogs& dialogs, QWidget* parent = nullptr);

    void btnSalvarSatClick();
    void btnSalvarCupomClick();
    // "PROCURAR" once the file is chosen.
    void escolheDll(const QString& arquivo);

    QTabWidget* paginas() const { return paginas_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void carrega();
    void salva(bool exigeSat);
    fiscal::ajustes::Sat campos() const;

    Database& db_;
    Dialogs& dialogs_;
    QTabWidget* paginas_;
    QComboBox *cbFabricante, *cbVersao;
    QLineEdit *txtDll, *txtAtivacao, *txtAssinatura;
    QLineEdit *txtMargemDireita, *txtMargemEsquerda, *txtLargura;
    QPlainTextEdit* memoMensagem;
    QRadioButton *rbSelecionarImpressora, *rbImprimirDireto;
    QPushButton *btnSalvarSat, *btnSalvarCupom, *btnProcurar;
    QHash<QString, QWidget*> porCampo_;  // the checked fields by caption
};
