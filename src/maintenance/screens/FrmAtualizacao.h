#pragma once

#include <QDialog>

class Atualizacao;
class Dialogs;
class QLabel;
class QProgressBar;
class QPushButton;

// "Atualização do sistema": the download's progress in KB and the buttons "&Atualizar" and
// "&Sair"; no close button.
class TFrmAtualizacao : public QDialog {
    Q_OBJECT
public:
    // `atualizacao` is the main window's flag: set once the program has been replaced, so that
    // the exit asks for no backup (the caller then ends the program).
    TFrmAtualizacao(Dialogs& dialogs, Atualizacao& logica, bool& atualizacao, QWidget* parent = nullptr);

    void btnAtualizarClick();
    // The download has come to `feito` of `total` bytes.
    void Progresso(qint64 feito, qint64 total);

    QProgressBar* ProgressBar1;
    QLabel* lblPorcentagem;
    QLabel* lblTamanho;
    QPushButton* btnAtualizar;
    QPushButton* btnSair;

public slots:
    // Escape closes only as "&Sair" would.
    void reject() override;

private:
    Dialogs& dialogs_;
    Atualizacao& logica_;
    bool& atualizacao_;
};
