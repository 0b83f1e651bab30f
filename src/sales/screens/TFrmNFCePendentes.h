#pragma once

#include "sales/FilaNFCe.h"

#include <QDialog>
#include <QList>
#include <functional>
#include <optional>

class Clock;
class Database;
class Dialogs;
class QPushButton;
class QTableWidget;

namespace certificados {
class Certificado;
}

// "NFC-e pendentes": the documents the queue still works (offline, without answer, refused,
// authorised twice), with the authority's reason; a refused offline one is signed again from
// its sale once the product or customer is fixed, under the same number and key.
class TFrmNFCePendentes : public QDialog {
    Q_OBJECT
public:
    // The certificate for signing, chosen when needed (nothing: the operator gave up).
    using Certificado = std::function<std::optional<certificados::Certificado>()>;

    TFrmNFCePendentes(Database& db, Dialogs& dialogs, const Clock& relogio, Certificado certificado,
                      QWidget* parent = nullptr);

    void carrega();

    QTableWidget* grade;
    QPushButton *btnReassinar, *btnAtualizar, *btnFechar;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void reassina();
    void habilita();

    Database& db_;
    Dialogs& dialogs_;
    const Clock& relogio_;
    Certificado certificado_;
    QList<FilaNFCe::Pendente> linhas_;
};
