#pragma once

#include "fiscal/config/EscolhaCertificado.h"

#include <QDialog>

class Clock;
class Database;
class Dialogs;
class QLineEdit;
class QPushButton;
class QTableWidget;

// "Certificado": the chosen certificate (tab_certificado) in a read-only grid, its serial number
// and its password (masked). "Trocar Certificado" offers the certificates folder while no
// certificate is set (otherwise the picker opens empty, to import another one) and stores the
// chosen one once its password opens it; "Gravar" stores what the fields hold once the password
// opens that certificate; "Apagar Certificado" deletes the row. A certificate out of its validity
// or of another company than the issuer is refused and nothing is stored.
class TFrmCertificado : public QDialog {
    Q_OBJECT
public:
    // `perguntas`: how the picker and the password are asked (the screens' own when empty).
    TFrmCertificado(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent = nullptr,
                    fiscal::PerguntasCertificado perguntas = {});

    void btnTrocarClick();
    void btnGravarClick();
    void btnApagarClick();

    QTableWidget* grade() const { return grade_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void carrega();

    Database& db_;
    Dialogs& dialogs_;
    const Clock& clock_;
    fiscal::PerguntasCertificado perguntas_;
    QTableWidget* grade_;
    QLineEdit *txtCertificado, *txtSenha;
    QPushButton *btnTrocar, *btnGravar, *btnApagar;
};
