#pragma once

#include "fiscal/certificates/Certificados.h"

#include <QDialog>
#include <QList>
#include <optional>

class Dialogs;
class QPushButton;
class QTableWidget;

// "Selecione o Certificado Digital": the A1 certificates of the certificates folder, one line each
// ("Num. Série", "Razão Social", "CNPJ", "Validade", "Certificadora"), "OK", "Cancelar", and
// "Importar Certificado", which copies a .pfx into the folder once its password opens it.
class TfrmSelecionaCertificado : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelecionaCertificado(Dialogs& dialogs, QWidget* parent = nullptr);

    void carrega(const QList<certificados::Info>& lista);
    // The line chosen with OK; nothing before, or when the list is empty.
    std::optional<certificados::Info> selecionado() const;

    // "Importar Certificado" once the file is chosen: the password is asked, the file opened
    // with it and copied into the folder; the new line is selected. False (with the message)
    // when cancelled or refused.
    bool importa(const QString& arquivo);
    // The same with the password already known.
    bool importa(const QString& arquivo, const QString& senha);

    QTableWidget* grade() const { return grade_; }

private:
    void btnOkClick();

    Dialogs& dialogs_;
    QList<certificados::Info> lista_;
    std::optional<certificados::Info> escolhido_;
    QTableWidget* grade_;
    QPushButton *btnOK, *btnCancelar, *btnImportar;
};

// The password of a certificate, typed masked: "Informe a senha do certificado", caption "Senha
// certificado" (window name "frmSenhaCertificado"). Nothing when cancelled.
std::optional<QString> perguntaSenhaCertificado(QWidget* parent);
