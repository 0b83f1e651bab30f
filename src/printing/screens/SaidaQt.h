#pragma once

#include "printing/Seletor.h"

class QWidget;

// The system's default printer, or "Nenhuma impressora Padrão foi detectada".
QString GetDefaultPrinterName();

namespace Impressao {

// Printers through CUPS (QPrinter), the printer dialog and the preview.
class SaidaQt : public Saida {
public:
    explicit SaidaQt(QWidget* parent = nullptr) : parent_(parent) {}
    QStringList impressoras() const override;
    QString impressoraPadrao() const override;
    void imprime(const Relatorio& r, const QString& impressora) override;
    bool imprimeComDialogo(const Relatorio& r, const QString& impressora) override;
    void previa(const Relatorio& r) override;

private:
    QWidget* parent_;
};

}  // namespace Impressao
