#include "sales/screens/TFrmNFCePendentes.h"

#include "common/Dialogs.h"
#include "fiscal/certificates/Certificados.h"
#include "sales/EmissaoNFCe.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TFrmNFCePendentes::TFrmNFCePendentes(Database& db, Dialogs& dialogs, const Clock& relogio, Certificado certificado,
                                     QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs), relogio_(relogio), certificado_(std::move(certificado))
{
    setObjectName("TFrmNFCePendentes");
    setWindowTitle("NFC-e pendentes");
    resize(980, 420);
    auto* layout = new QVBoxLayout(this);
    auto* ajuda = new QLabel("NFC-e que ainda aguardam a SEFAZ. As emitidas em contingência são transmitidas "
                             "automaticamente; uma recusada pode ser assinada novamente depois de corrigido o cadastro.",
                             this);
    ajuda->setWordWrap(true);
    layout->addWidget(ajuda);

    grade = new QTableWidget(0, 7, this);
    grade->setObjectName("grade");
    grade->setHorizontalHeaderLabels({"Número", "Série", "Venda", "Emissão", "Tipo", "Situação", "Motivo"});
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->verticalHeader()->hide();
    grade->horizontalHeader()->setStretchLastSection(true);
    const int larguras[] = {70, 50, 70, 130, 100, 250};
    for (int i = 0; i < 6; ++i)
        grade->setColumnWidth(i, larguras[i]);
    layout->addWidget(grade, 1);

    auto* botoes = new QHBoxLayout;
    btnReassinar = new QPushButton("Assinar novamente e reenviar (F5)", this);
    btnReassinar->setObjectName("btnReassinar");
    btnAtualizar = new QPushButton("Atualizar", this);
    btnAtualizar->setObjectName("btnAtualizar");
    btnFechar = new QPushButton("Fechar (Esc)", this);
    btnFechar->setObjectName("btnFechar");
    botoes->addWidget(btnReassinar);
    botoes->addStretch(1);
    botoes->addWidget(btnAtualizar);
    botoes->addWidget(btnFechar);
    layout->addLayout(botoes);

    connect(btnReassinar, &QPushButton::clicked, this, &TFrmNFCePendentes::reassina);
    connect(btnAtualizar, &QPushButton::clicked, this, &TFrmNFCePendentes::carrega);
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::reject);
    connect(grade, &QTableWidget::itemSelectionChanged, this, &TFrmNFCePendentes::habilita);
    carrega();
}

void TFrmNFCePendentes::carrega()
{
    linhas_ = FilaNFCe::lista(db_);
    grade->setRowCount(0);
    grade->setRowCount(int(linhas_.size()));
    for (int i = 0; i < linhas_.size(); ++i) {
        const FilaNFCe::Pendente& p = linhas_.at(i);
        const QString motivo = p.cStat.isEmpty() ? p.xMotivo : p.cStat + " - " + p.xMotivo;
        const QString textos[] = {QString::number(p.numero),
                                  QString::number(p.serie),
                                  p.venda > 0 ? QString::number(p.venda) : QString(),
                                  p.criado.toString("dd/MM/yyyy hh:mm"),
                                  p.tpEmis == 9 ? QStringLiteral("Contingência") : QStringLiteral("Normal"),
                                  FilaNFCe::descreve(p.situacao),
                                  motivo};
        for (int c = 0; c < 7; ++c) {
            auto* item = new QTableWidgetItem(textos[c]);
            if (c < 3)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (c == 6)
                item->setToolTip(motivo);
            if (p.situacao == QLatin1String("retido"))
                item->setForeground(QColor(0xb0, 0, 0));
            grade->setItem(i, c, item);
        }
    }
    if (!linhas_.isEmpty())
        grade->selectRow(0);
    habilita();
}

void TFrmNFCePendentes::habilita()
{
    const int i = grade->currentRow();
    btnReassinar->setEnabled(i >= 0 && i < linhas_.size() && linhas_.at(i).podeReassinar());
}

void TFrmNFCePendentes::reassina()
{
    const int i = grade->currentRow();
    if (i < 0 || i >= linhas_.size() || !linhas_.at(i).podeReassinar())
        return;
    const qint64 id = linhas_.at(i).id;
    std::optional<certificados::Certificado> cert = certificado_ ? certificado_() : std::nullopt;
    if (!cert)
        return;
    EmissaoNFCe(db_, dialogs_, relogio_).reassina(id, *cert);
    carrega();
}

void TFrmNFCePendentes::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F5 && btnReassinar->isEnabled()) {
        reassina();
        return;
    }
    QDialog::keyPressEvent(e);
}
