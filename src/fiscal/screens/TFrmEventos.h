#pragma once

#include "fiscal/eventos/EventosFiscais.h"

#include <QDialog>

class Dialogs;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// The forms of "Gerenciamento" that act on an issued document. Each runs one operation of
// fiscal::eventos::EventosFiscais and moves the focus to the field it refused.

// A text (justification or correction), a document number, the action and "&Sair (ALT + S)":
// TFrmCancelarNFe, TFrmCancelarNFCe, TFrmCorrigirNFe.
class TFrmEventoNota : public QDialog {
    Q_OBJECT
public:
    using Operacao = fiscal::eventos::Desfecho (fiscal::eventos::EventosFiscais::*)(const QString&, const QString&,
                                                                                    const fiscal::eventos::Perguntas&);
    struct Textos {
        const char* nome;     // objectName
        const char* titulo;   // window title
        const char* memo;     // "Justificativa", "Correção"
        const char* numero;   // "Nº Nota", "Nº Nota ou Venda"
        const char* botao;    // "&Cancelar NFe (ALT + C)"
        int limite;           // characters of the memo
    };
    TFrmEventoNota(const Textos& t, Operacao op, fiscal::eventos::EventosFiscais& eventos,
                   fiscal::eventos::Perguntas perguntas, Dialogs& dialogs, QWidget* parent);

    void btnExecutarClick();

protected:
    fiscal::eventos::EventosFiscais& eventos_;
    fiscal::eventos::Perguntas perguntas_;
    Dialogs& dialogs_;
    Operacao op_;
    QPlainTextEdit* memoTexto;
    QLineEdit* txtNumero;
    QPushButton* btnExecutar;
    QPushButton* btnSair;
};

class TFrmCancelarNFe : public TFrmEventoNota {
    Q_OBJECT
public:
    TFrmCancelarNFe(fiscal::eventos::EventosFiscais& e, fiscal::eventos::Perguntas p, Dialogs& d, QWidget* parent = nullptr);
};
class TFrmCancelarNFCe : public TFrmEventoNota {
    Q_OBJECT
public:
    TFrmCancelarNFCe(fiscal::eventos::EventosFiscais& e, fiscal::eventos::Perguntas p, Dialogs& d, QWidget* parent = nullptr);
};
class TFrmCorrigirNFe : public TFrmEventoNota {
    Q_OBJECT
public:
    TFrmCorrigirNFe(fiscal::eventos::EventosFiscais& e, fiscal::eventos::Perguntas p, Dialogs& d, QWidget* parent = nullptr);
};

// "Justificativa", "Ano", "Série", "Nº Inicial", "Nº Final", "&Inutilizar (ALT + I)" and
// "&Sair (ALT + S)", with the gaps of the ledger for the series in force: picking one fills the
// fields. TFrmInutilizarNFe (model 55), TFrmInutilizaNFCe (model 65).
class TFrmInutilizar : public QDialog {
    Q_OBJECT
public:
    TFrmInutilizar(fiscal::Modelo modelo, const char* nome, const char* titulo, fiscal::eventos::EventosFiscais& eventos,
                   fiscal::eventos::Perguntas perguntas, Dialogs& dialogs, const QDate& hoje, QWidget* parent);

    void btnInutilizarClick();
    // The gaps again (after a disabling).
    void carregaLacunas();

private:
    void escolheLacuna();

    fiscal::Modelo modelo_;
    fiscal::eventos::EventosFiscais& eventos_;
    fiscal::eventos::Perguntas perguntas_;
    Dialogs& dialogs_;
    QDate hoje_;
    int serie_ = 0;
    QList<fiscal::livro::Faixa> faixas_;
    QPlainTextEdit* memoJustificativa;
    QLineEdit* txtAno;
    QLineEdit* txtSerie;
    QLineEdit* txtInicial;
    QLineEdit* txtFinal;
    QListWidget* lstLacunas;
    QPushButton* btnInutilizar;
    QPushButton* btnSair;
};

class TFrmInutilizarNFe : public TFrmInutilizar {
    Q_OBJECT
public:
    TFrmInutilizarNFe(fiscal::eventos::EventosFiscais& e, fiscal::eventos::Perguntas p, Dialogs& d, const QDate& hoje,
                      QWidget* parent = nullptr);
};
class TFrmInutilizaNFCe : public TFrmInutilizar {
    Q_OBJECT
public:
    TFrmInutilizaNFCe(fiscal::eventos::EventosFiscais& e, fiscal::eventos::Perguntas p, Dialogs& d, const QDate& hoje,
                      QWidget* parent = nullptr);
};

// The reprint: a number, "&Imprimir (ALT + I)" and "&Sair". TFrmImprimirNFe, TFrmImprimirNFCe.
class TFrmImprimir : public QDialog {
    Q_OBJECT
public:
    TFrmImprimir(fiscal::Modelo modelo, const char* nome, const char* titulo, const char* rotulo,
                 fiscal::eventos::EventosFiscais& eventos, fiscal::eventos::Perguntas perguntas, Dialogs& dialogs,
                 QWidget* parent);

    void btnImprimirClick();

private:
    fiscal::Modelo modelo_;
    fiscal::eventos::EventosFiscais& eventos_;
    fiscal::eventos::Perguntas perguntas_;
    Dialogs& dialogs_;
    QLineEdit* txtNumero;
    QPushButton* btnImprimir;
    QPushButton* btnSair;
};

class TFrmImprimirNFe : public TFrmImprimir {
    Q_OBJECT
public:
    TFrmImprimirNFe(fiscal::eventos::EventosFiscais& e, fiscal::eventos::Perguntas p, Dialogs& d, QWidget* parent = nullptr);
};
class TFrmImprimirNFCe : public TFrmImprimir {
    Q_OBJECT
public:
    TFrmImprimirNFCe(fiscal::eventos::EventosFiscais& e, fiscal::eventos::Perguntas p, Dialogs& d, QWidget* parent = nullptr);
};
