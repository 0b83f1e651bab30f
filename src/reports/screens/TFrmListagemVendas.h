#pragma once

#include "common/Dialogs.h"
#include "reports/ListagemVendas.h"
#include "reports/screens/Apoio.h"

#include <QDialog>
#include <functional>

class Clock;
class Database;
class Gerencia;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QTableView;
struct AppContext;

// What the listing hands to the rest of the program: the fiscal printouts and the e-mail of a
// stored document, the print chooser, and the one sale deletion.
struct ApoioListagem {
    std::function<void(const QByteArray& xml, bool nfce)> reimprime;             // the DANFE of the stored XML
    std::function<QString(const QByteArray& xml, bool nfce)> salvaPdf;          // the DANFE as PDF: the file written
    std::function<void(const QByteArray& xml, int numeroNFe, int numeroVenda)> enviaEmail;
    std::function<bool(const QString& tipo, const QString& chave)> imprime;     // the print chooser
    std::function<bool(int numero)> apagaVenda;  // the deletion with its question; true when deleted
    // Opened from the till: a double click on a sale hands it back to be issued again, and the
    // listing closes.
    std::function<void(int numero)> reemite;
    SaidaRelatorios saida;
};

// "Listagem de Vendas": past sales by period and kind, by document number, all or cancelled; the
// selected sale's items and payment split; reprints, e-mail, XML and PDF of its document; its
// deletion; the period report and the workbook of the rows listed.
class TFrmListagemVendas : public QDialog {
    Q_OBJECT
public:
    TFrmListagemVendas(Database& db, Dialogs& dialogs, const Clock& clock, Gerencia& gerencia, AppContext& ctx,
                       ApoioListagem apoio, QWidget* parent = nullptr);

    // The handlers, by their buttons.
    void FormShow();
    void btnPesquisarPeriodoClick();
    void btnPesquisarNumeroClick();
    void btnMostrarTodasClick();
    void btnCanceladasClick();
    void btnReimprimirComprovanteClick();
    void btnReimprimirClick();
    void btnEmailClick();
    void btnBaixarXmlClick();
    void btnSalvarPdfClick();
    void btnApagarClick();
    void btnImprimirRelatorioClick();
    void btnExportarClick();

    // Selects a row of the sales grid (as a click does) and shows its items and payments.
    void seleciona(int linha);
    int numeroSelecionado() const;
    const ListagemVendas::Lista& lista() const { return lista_; }
    ModeloConsulta* modelo() const { return mdVendas; }

    QTableView *grdVendas, *grdItens;
    QRadioButton* rbOpcao[3];
    QDateEdit *txtDataIni, *txtDataFin;
    QLineEdit* txtNumero;
    QLineEdit *txtDinheiro, *txtDebito, *txtCredito, *txtCheque, *txtPrazo, *txtPix, *txtDesconto, *txtTroco,
        *txtAcrescimo, *txtTotalCompra, *txtTotalVenda;
    QLabel* lblTotal;
    QPushButton *btnPesquisarPeriodo, *btnPesquisarNumero, *btnMostrarTodas, *btnCanceladas, *btnReimprimirComprovante,
        *btnReimprimir, *btnEmail, *btnBaixarXml, *btnSalvarPdf, *btnApagar, *btnImprimirRelatorio, *btnExportar, *btnSair;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void mostra(const ListagemVendas::Lista& l, bool ultima);
    void limpaSelecao();
    ListagemVendas::Opcao opcao() const;

    Database& db_;
    Dialogs& dialogs_;
    const Clock& clock_;
    Gerencia& gerencia_;
    AppContext& ctx_;
    ApoioListagem apoio_;
    ListagemVendas listagem_;
    ListagemVendas::Lista lista_;
    bool mostrado_ = false;
    ModeloConsulta* mdVendas;
    QStandardItemModel* mdItens;
};
