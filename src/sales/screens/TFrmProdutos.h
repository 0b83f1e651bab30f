#pragma once

#include "sales/EmissaoNFe.h"

#include <QDialog>
#include <QSet>
#include <functional>
#include <optional>

class Dialogs;
class QPushButton;
class QTableWidget;

namespace certificados {
class Certificado;
}

// "Relação de Produtos da NF-e": this computer's list of the sale's items, one per row, whose NCM,
// CFOP and CSOSN the operator reviews before the NF-e is issued. What is typed in the grid stays
// there until "&Emitir NF-e"; closing the form empties the list.
class TFrmProdutos : public QDialog {
    Q_OBJECT
public:
    // The certificate to sign with, chosen when the document is issued (nothing: the operator
    // gave up); the A4 DANFE printer of the authorised document.
    using Certificado = std::function<std::optional<certificados::Certificado>()>;
    using ImprimeDanfe = std::function<void(const QByteArray& xml)>;

    enum Coluna { ColDescricao = 0, ColNcm = 1, ColCfop = 2, ColCsosn = 3 };

    TFrmProdutos(EmissaoNFe& emissao, Dialogs& dialogs, FormularioNFe form, Certificado certificado,
                 ImprimeDanfe imprimeDanfe, QWidget* parent = nullptr);

    // Reads the list again; what is typed in the grid is dropped.
    void carrega();
    // The rows as the grid shows them now.
    QList<EmissaoNFe::Linha> linhas() const;
    // What came of "&Emitir NF-e" once the document was sent or refused; nothing before.
    const std::optional<EmissaoNFe::Resultado>& resultado() const { return resultado_; }

    QTableWidget* grdProdutos;
    QPushButton *btnCSOSN, *btnCFOP, *btnNCM, *btnEmitir, *btnVoltar;

    void done(int r) override;

private:
    void mostra(const QList<EmissaoNFe::Linha>& linhas);
    void aplica(EmissaoNFe::Coluna coluna, const QString& pergunta, const QString& titulo);
    void emite();
    void focaRecusa(const EmissaoNFe::Recusa& r);

    EmissaoNFe& emissao_;
    Dialogs& dialogs_;
    FormularioNFe form_;
    Certificado certificado_;
    ImprimeDanfe imprimeDanfe_;
    QSet<QPair<qint64, int>> editadas_;  // (row id, column) typed in since the last read
    bool carregando_ = false;
    std::optional<EmissaoNFe::Resultado> resultado_;
};
