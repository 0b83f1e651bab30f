#pragma once

#include "printing/Seletor.h"

#include <QDialog>

class QPushButton;
class QRadioButton;

// "Impressão": the format of a till printout, then "Imprimir".
class TFrmImpressao : public QDialog {
    Q_OBJECT
public:
    // `tipo` is the main window's TIPO_IMPRESSAO, `chave` the document it prints.
    TFrmImpressao(Impressao::Seletor& seletor, QString tipo, QString chave, QWidget* parent = nullptr);
    Impressao::Formato formato() const;
    void setFormato(Impressao::Formato f);
    void btnImprimirClick();
    bool impresso() const { return impresso_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    Impressao::Seletor& seletor_;
    QString tipo_;
    QString chave_;
    bool impresso_ = false;
    QRadioButton* opcoes_[3];
    QPushButton* btnImprimir;
};
