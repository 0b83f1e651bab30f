#pragma once

#include "sales/NotaEntrada.h"
#include "sales/screens/TFrmProdutos.h"

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// What the entry note form needs from the program around it.
struct ApoioNotaEntrada {
    TFrmProdutos::Certificado certificado;                    // to sign with (nothing: given up)
    std::function<void(const QByteArray& xml)> imprimeDanfe;  // after the issue (with the e-mail offer)
    std::function<void(const QByteArray& xml)> reimprime;     // "Imprimir DANFE" of a stored note
    std::function<void(const QByteArray& xml)> enviaEmail;    // "Enviar NFe por Emial"
    std::function<QString(const QByteArray& xml)> salvaPdf;   // "Salvar PDF": the file written
};

// "Emissão NFe de Entrada": find the shop's document that can no longer be cancelled, type the
// entry CFOP and issue the entry NF-e that reverses it; "Opções" finds a stored entry note and
// prints, saves and mails it.
class TFrmNotaEntrada : public QDialog {
    Q_OBJECT
public:
    TFrmNotaEntrada(Database& db, Dialogs& dialogs, const Clock& clock, const QString& nomePc, ApoioNotaEntrada apoio,
                    QWidget* parent = nullptr);
    ~TFrmNotaEntrada() override;

    QRadioButton *rbNFe, *rbNFCe, *rbCFe;
    QLabel* lblNumero;
    QLineEdit *txtNumero, *txtCfop, *txtNumeroEntrada;
    QPushButton *btnPesquisar, *btnEmitir, *btnPesquisarNFe, *btnBaixarXml, *btnImprimirDanfe, *btnSalvarPdf, *btnEnviarEmail;

    void pesquisar();
    void emitir();
    void pesquisarNFe();

    void done(int r) override;

private:
    std::optional<NotaEntrada::Tipo> tipo() const;
    // The stored note found by "Pesquisar NFe", with its message when there is none.
    bool temNota();

    Dialogs& dialogs_;
    ApoioNotaEntrada apoio_;
    NotaEntrada nota_;
    std::optional<NotaEntrada::Documento> documento_;
    QByteArray xmlEntrada_;
    int numeroEntrada_ = 0;
};
