#include "fiscal/screens/TfrmSelecionaCertificado.h"

#include "common/Dialogs.h"
#include "common/screens/Guarda.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

struct Coluna {
    const char* titulo;
    int largura;
};
constexpr Coluna kColunas[] = {
    {"Num. Série", 220}, {"Razão Social", 250}, {"CNPJ", 120}, {"Validade", 80}, {"Certificadora", 150}};

}  // namespace

std::optional<QString> perguntaSenhaCertificado(QWidget* parent)
{
    QInputDialog d(parent);
    d.setObjectName("frmSenhaCertificado");
    d.setWindowTitle("Senha certificado");
    d.setLabelText("Informe a senha do certificado");
    d.setTextEchoMode(QLineEdit::Password);
    d.setOkButtonText("OK");
    d.setCancelButtonText("Cancelar");
    if (d.exec() != QDialog::Accepted)
        return std::nullopt;
    return d.textValue();
}

TfrmSelecionaCertificado::TfrmSelecionaCertificado(Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs)
{
    setObjectName("frmSelecionaCertificado");
    setWindowTitle("Selecione o Certificado Digital");
    grade_ = new QTableWidget(0, static_cast<int>(std::size(kColunas)), this);
    grade_->setObjectName("gridCertificados");
    int largura = 0;
    for (int i = 0; i < grade_->columnCount(); ++i) {
        grade_->setHorizontalHeaderItem(i, new QTableWidgetItem(QString::fromUtf8(kColunas[i].titulo)));
        grade_->setColumnWidth(i, kColunas[i].largura);
        largura += kColunas[i].largura;
    }
    grade_->horizontalHeader()->setStretchLastSection(true);
    grade_->verticalHeader()->setVisible(false);
    grade_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade_->setSelectionMode(QAbstractItemView::SingleSelection);
    grade_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade_->setMinimumWidth(largura + 24);

    btnImportar = new QPushButton("Importar Certificado", this);
    btnImportar->setObjectName("btnImportar");
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnCancelar = new QPushButton("Cancelar", this);
    btnCancelar->setObjectName("btnCancelar");
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(btnImportar);
    botoes->addStretch();
    botoes->addWidget(btnOK);
    botoes->addWidget(btnCancelar);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grade_);
    layout->addLayout(botoes);
    resize(largura + 48, 320);

    connect(btnOK, &QPushButton::clicked, this, &TfrmSelecionaCertificado::btnOkClick);
    connect(grade_, &QTableWidget::cellDoubleClicked, this, &TfrmSelecionaCertificado::btnOkClick);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnImportar, &QPushButton::clicked, this, [this] {
        const QString arquivo = QFileDialog::getOpenFileName(this, "Importar certificado A1", QDir::homePath(),
                                                             "Certificados A1 (*.pfx *.p12 *.PFX *.P12)");
        if (!arquivo.isEmpty())
            importa(arquivo);
    });
}

void TfrmSelecionaCertificado::carrega(const QList<certificados::Info>& lista)
{
    lista_ = lista;
    grade_->setRowCount(0);
    for (const certificados::Info& i : lista_) {
        const int linha = grade_->rowCount();
        grade_->insertRow(linha);
        const QString valores[] = {i.numeroSerie, i.titular, i.cnpj, i.validoAte.toLocalTime().toString("dd/MM/yyyy"),
                                   i.emissor};
        for (int c = 0; c < grade_->columnCount(); ++c) {
            auto* item = new QTableWidgetItem(valores[c]);
            item->setToolTip(valores[c]);  // a long serial number is cut at the column's width
            grade_->setItem(linha, c, item);
        }
    }
    if (!lista_.isEmpty())
        grade_->selectRow(0);
}

std::optional<certificados::Info> TfrmSelecionaCertificado::selecionado() const
{
    return escolhido_;
}

void TfrmSelecionaCertificado::btnOkClick()
{
    const QModelIndexList marcadas = grade_->selectionModel()->selectedRows();
    const int linha = marcadas.isEmpty() ? grade_->currentRow() : marcadas.first().row();
    if (linha < 0 || linha >= lista_.size())
        return;
    escolhido_ = lista_[linha];
    accept();
}

bool TfrmSelecionaCertificado::importa(const QString& arquivo)
{
    const std::optional<QString> senha = perguntaSenhaCertificado(this);
    return senha && importa(arquivo, *senha);
}

bool TfrmSelecionaCertificado::importa(const QString& arquivo, const QString& senha)
{
    certificados::Info novo;
    if (!Guarda::executa(dialogs_, [&] { novo = certificados::importa(arquivo, senha, certificados::pasta()); }))
        return false;
    QList<certificados::Info> lista = lista_;
    lista.erase(std::remove_if(lista.begin(), lista.end(),
                               [&](const certificados::Info& i) { return i.numeroSerie == novo.numeroSerie; }),
                lista.end());
    lista << novo;
    carrega(lista);
    grade_->selectRow(static_cast<int>(lista_.size()) - 1);
    return true;
}
