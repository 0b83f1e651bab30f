/*
 * Runs the system update from a small dialog and shows how far the download has come. A click on
 * btnAtualizar locks both buttons and calls the update logic, which reports back through
 * `Progresso`; the result then decides whether the dialog closes or which buttons return. The
 * whole run happens inside the click handler, so the window stays alive only through explicit
 * processEvents calls. The enabled state of btnSair doubles as the sign that closing is allowed.
 */
#include "maintenance/screens/FrmAtualizacao.h"

#include "common/Dialogs.h"
#include "common/screens/Guarda.h"
#include "maintenance/Atualizacao.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TFrmAtualizacao::TFrmAtualizacao(Dialogs& dialogs, Atualizacao& logica, bool& atualizacao, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      dialogs_(dialogs),
      logica_(logica),
      atualizacao_(atualizacao)
{
    setObjectName("FrmAtualizacao");
    setWindowTitle("Atualização do sistema");

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    lblPorcentagem = new QLabel(this);
    lblPorcentagem->setObjectName("lblPorcentagem");
    lblTamanho = new QLabel(this);
    lblTamanho->setObjectName("lblTamanho");
    lblTamanho->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    btnAtualizar = new QPushButton("&Atualizar", this);
    btnAtualizar->setObjectName("btnAtualizar");
    btnAtualizar->setDefault(true);
    btnSair = new QPushButton("&Sair", this);
    btnSair->setObjectName("btnSair");

    auto* rotulos = new QHBoxLayout;
    rotulos->addWidget(lblPorcentagem);
    rotulos->addStretch();
    rotulos->addWidget(lblTamanho);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btnAtualizar);
    botoes->addWidget(btnSair);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ProgressBar1);
    layout->addLayout(rotulos);
    layout->addSpacing(8);
    layout->addLayout(botoes);
    setMinimumWidth(460);

    connect(btnAtualizar, &QPushButton::clicked, this, &TFrmAtualizacao::btnAtualizarClick);
    // close() ends in the virtual reject(), so this button and Escape pass the same test.
    connect(btnSair, &QPushButton::clicked, this, &QDialog::close);
}

void TFrmAtualizacao::reject()
{
    // Events are processed during the download, so Escape can arrive in the middle of it; a
    // disabled btnSair makes it do nothing.
    if (btnSair->isEnabled())
        QDialog::reject();
}

void TFrmAtualizacao::Progresso(qint64 feito, qint64 total)
{
    // With the total unknown there is no fraction to show, so the bar and labels stay as they are.
    if (total <= 0)
        return;
    const qint64 totalKb = total / 1024;
    const qint64 feitoKb = std::min(feito, total) / 1024;
    const QLocale local;
    // Counted in whole KB, like the label: 2560 of 10240 bytes is 2 of 10 KB, so 20%. Under 1 KB
    // in all, bytes are used instead: 400 of 800 gives 50%.
    const double fracao = totalKb > 0 ? double(feitoKb) / double(totalKb) : double(feito) / double(total);
    // At least 1, because a range of 0 to 0 turns the bar into a busy indicator.
    ProgressBar1->setMaximum(int(std::clamp<qint64>(totalKb, 1, INT_MAX)));
    ProgressBar1->setValue(int(std::min<qint64>(feitoKb, INT_MAX)));
    lblPorcentagem->setText(QString::number(qRound(fracao * 100)) + "%");
    lblTamanho->setText(QString("%1 KB de %2 KB").arg(local.toString(feitoKb), local.toString(totalKb)));
    QApplication::processEvents();
}

void TFrmAtualizacao::btnAtualizarClick()
{
    btnAtualizar->setText("Aguarde...");
    btnAtualizar->setEnabled(false);
    btnSair->setEnabled(false);
    // Shows "Aguarde..." before the long call, which does not return to the event loop.
    repaint();
    QApplication::processEvents();

    Atualizacao::Resultado r = Atualizacao::Resultado::ErroDownload;
    const bool ok = Guarda::executa(dialogs_, [&] { r = logica_.Executa([this](qint64 f, qint64 t) { Progresso(f, t); }); });
    // Here `r` holds no result from Executa, so it is not looked at; both buttons return for
    // another try.
    if (!ok) {
        btnAtualizar->setText("&Atualizar");
        btnAtualizar->setEnabled(true);
        btnSair->setEnabled(true);
        return;
    }
    switch (r) {
    case Atualizacao::Resultado::Concluida:
        // Set before the message and accept(), so the caller's flag is already right when the
        // dialog ends.
        atualizacao_ = true;
        dialogs_.info(logica_.mensagem());
        accept();
        return;
    case Atualizacao::Resultado::JaAtualizado:
        dialogs_.info(logica_.mensagem());
        // The base version is called directly: btnSair is still disabled, so the override would
        // leave the dialog open.
        QDialog::reject();
        return;
    case Atualizacao::Resultado::ErroServidor:
        // As after a failed connection: only "&Sair" comes back.
        dialogs_.info(logica_.mensagem());
        btnAtualizar->setText("&Atualizar");
        btnSair->setEnabled(true);
        return;
    case Atualizacao::Resultado::SemInternet:
    case Atualizacao::Resultado::PastaProtegida:
    case Atualizacao::Resultado::ErroDownload:
        dialogs_.info(logica_.mensagem());
        btnAtualizar->setText("&Atualizar");
        btnAtualizar->setEnabled(true);
        btnSair->setEnabled(true);
        return;
    }
}
