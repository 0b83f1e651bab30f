#include "sales/screens/TFrmProdutos.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/screens/Guarda.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/sefaz/Sefaz.h"

#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kId = Qt::UserRole;
constexpr int kCodigo = Qt::UserRole + 1;

// The codes are typed as digits, no longer than the column holds.
class DelegadoCodigo : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            e->setMaxLength(index.column() == TFrmProdutos::ColNcm ? 8 : index.column() == TFrmProdutos::ColCfop ? 4 : 3);
            e->setValidator(new QRegularExpressionValidator(QRegularExpression("\\d*"), e));
        }
        return w;
    }
};

// The grid: a cell still being typed in is written to it before the rows are read.
class Grade : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    void confirmaEdicao()
    {
        if (state() != QAbstractItemView::EditingState)
            return;
        if (QWidget* editor = indexWidget(currentIndex())) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
};

QString& campo(EmissaoNFe::Linha& l, int coluna)
{
    return coluna == TFrmProdutos::ColNcm ? l.ncm : coluna == TFrmProdutos::ColCfop ? l.cfop : l.csosn;
}

int colunaDe(EmissaoNFe::Coluna c)
{
    switch (c) {
    case EmissaoNFe::Coluna::Ncm: return TFrmProdutos::ColNcm;
    case EmissaoNFe::Coluna::Cfop: return TFrmProdutos::ColCfop;
    case EmissaoNFe::Coluna::Csosn: return TFrmProdutos::ColCsosn;
    }
    return TFrmProdutos::ColNcm;
}

}  // namespace

TFrmProdutos::TFrmProdutos(EmissaoNFe& emissao, Dialogs& dialogs, FormularioNFe form, Certificado certificado,
                           ImprimeDanfe imprimeDanfe, QWidget* parent)
    : QDialog(parent),
      emissao_(emissao),
      dialogs_(dialogs),
      form_(std::move(form)),
      certificado_(std::move(certificado)),
      imprimeDanfe_(std::move(imprimeDanfe))
{
    setObjectName("TFrmProdutos");
    setWindowTitle("Relação de Produtos da NF-e");
    auto* v = new QVBoxLayout(this);

    grdProdutos = new Grade(0, 4, this);
    grdProdutos->setObjectName("grdProdutos");
    grdProdutos->setHorizontalHeaderLabels({"DESCRIÇÃO", "NCM", "CFOP", "CSOSN"});
    grdProdutos->setSelectionMode(QAbstractItemView::SingleSelection);
    grdProdutos->setSelectionBehavior(QAbstractItemView::SelectItems);
    grdProdutos->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    grdProdutos->setItemDelegate(new DelegadoCodigo(grdProdutos));
    grdProdutos->verticalHeader()->hide();
    {
        QHeaderView* h = grdProdutos->horizontalHeader();
        const QFontMetrics fm(grdProdutos->font());
        h->setSectionResizeMode(QHeaderView::Fixed);
        h->setSectionResizeMode(ColDescricao, QHeaderView::Stretch);
        h->resizeSection(ColNcm, fm.horizontalAdvance("88888888") + 32);
        for (int c : {ColCfop, ColCsosn})
            h->resizeSection(c, fm.horizontalAdvance("CSOSN") + 32);
    }
    v->addWidget(grdProdutos, 1);

    auto* h = new QHBoxLayout;
    btnCSOSN = new QPushButton("Aplicar C&SOSN", this);
    btnCSOSN->setObjectName("btnCSOSN");
    btnCFOP = new QPushButton("Aplicar &CFOP", this);
    btnCFOP->setObjectName("btnCFOP");
    btnNCM = new QPushButton("Aplicar &NCM", this);
    btnNCM->setObjectName("btnNCM");
    btnEmitir = new QPushButton("&Emitir NF-e", this);
    btnEmitir->setObjectName("btnEmitir");
    btnVoltar = new QPushButton("&Voltar", this);
    btnVoltar->setObjectName("btnVoltar");
    // Enter belongs to the grid's cells: the document is issued only by its own button.
    for (QPushButton* b : {btnCSOSN, btnCFOP, btnNCM, btnEmitir, btnVoltar}) {
        b->setAutoDefault(false);
        h->addWidget(b);
    }
    h->insertStretch(3);
    v->addLayout(h);
    resize(820, 440);

    connect(grdProdutos, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* i) {
        if (!carregando_ && i->column() != ColDescricao)
            editadas_.insert({grdProdutos->item(i->row(), ColDescricao)->data(kId).toLongLong(), i->column()});
    });
    connect(btnCSOSN, &QPushButton::clicked, this,
            [this] { aplica(EmissaoNFe::Coluna::Csosn, "Digite o CSOSN para todos os produtos", "CSOSN"); });
    connect(btnCFOP, &QPushButton::clicked, this,
            [this] { aplica(EmissaoNFe::Coluna::Cfop, "Digite o CFOP para todos os produtos", "CFOP"); });
    connect(btnNCM, &QPushButton::clicked, this,
            [this] { aplica(EmissaoNFe::Coluna::Ncm, "Digite o NCM para todos os produtos", "NCM"); });
    connect(btnEmitir, &QPushButton::clicked, this, &TFrmProdutos::emite);
    connect(btnVoltar, &QPushButton::clicked, this, &QDialog::reject);

    carrega();
}

void TFrmProdutos::carrega()
{
    Guarda::executa(dialogs_, [this] {
        const QList<EmissaoNFe::Linha> l = emissao_.lista();
        editadas_.clear();
        mostra(l);
    });
}

void TFrmProdutos::mostra(const QList<EmissaoNFe::Linha>& linhas)
{
    carregando_ = true;
    const QModelIndex atual = grdProdutos->currentIndex();
    grdProdutos->setRowCount(0);
    grdProdutos->setRowCount(linhas.size());
    for (int r = 0; r < linhas.size(); ++r) {
        const EmissaoNFe::Linha& l = linhas[r];
        auto* d = new QTableWidgetItem(l.descricao);
        d->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        d->setData(kId, l.id);
        d->setData(kCodigo, l.codigo);
        grdProdutos->setItem(r, ColDescricao, d);
        grdProdutos->setItem(r, ColNcm, new QTableWidgetItem(l.ncm));
        grdProdutos->setItem(r, ColCfop, new QTableWidgetItem(l.cfop));
        grdProdutos->setItem(r, ColCsosn, new QTableWidgetItem(l.csosn));
    }
    carregando_ = false;
    if (!linhas.isEmpty())
        grdProdutos->setCurrentCell(atual.isValid() ? std::min(atual.row(), int(linhas.size()) - 1) : 0,
                                    atual.isValid() ? atual.column() : ColNcm);
}

QList<EmissaoNFe::Linha> TFrmProdutos::linhas() const
{
    QList<EmissaoNFe::Linha> r;
    for (int i = 0; i < grdProdutos->rowCount(); ++i) {
        EmissaoNFe::Linha l;
        const QTableWidgetItem* d = grdProdutos->item(i, ColDescricao);
        l.id = d->data(kId).toLongLong();
        l.codigo = d->data(kCodigo).toString();
        l.descricao = d->text();
        l.ncm = grdProdutos->item(i, ColNcm)->text();
        l.cfop = grdProdutos->item(i, ColCfop)->text();
        l.csosn = grdProdutos->item(i, ColCsosn)->text();
        r << l;
    }
    return r;
}

void TFrmProdutos::aplica(EmissaoNFe::Coluna coluna, const QString& pergunta, const QString& titulo)
{
    static_cast<Grade*>(grdProdutos)->confirmaEdicao();
    const std::optional<QString> valor = dialogs_.askText(titulo, pergunta);
    if (valor) {
        Guarda::executa(dialogs_, [&] {
            const QList<EmissaoNFe::Linha> naGrade = linhas();
            emissao_.aplica(coluna, *valor);
            QList<EmissaoNFe::Linha> novas = emissao_.lista();
            // What was typed in the other columns stays pending over the list read again.
            const int aplicada = colunaDe(coluna);
            QHash<qint64, EmissaoNFe::Linha> digitadas;
            for (const auto& l : naGrade)
                digitadas.insert(l.id, l);
            QSet<QPair<qint64, int>> pendentes;
            for (EmissaoNFe::Linha& l : novas) {
                EmissaoNFe::Linha d = digitadas.value(l.id);
                for (int c : {ColNcm, ColCfop, ColCsosn}) {
                    if (c == aplicada || !editadas_.contains({l.id, c}))
                        continue;
                    campo(l, c) = campo(d, c);
                    pendentes.insert({l.id, c});
                }
            }
            mostra(novas);
            editadas_ = pendentes;
        });
    }
    grdProdutos->setFocus();
}

void TFrmProdutos::focaRecusa(const EmissaoNFe::Recusa& r)
{
    const int coluna = r.campo == QLatin1String("CFOP") ? ColCfop : r.campo == QLatin1String("CSOSN") ? ColCsosn : ColNcm;
    // The row the refusal is about.
    int linha = grdProdutos->currentRow() >= 0 ? grdProdutos->currentRow() : 0;
    for (int i = 0; i < grdProdutos->rowCount(); ++i)
        if (grdProdutos->item(i, ColDescricao)->data(kId).toLongLong() == r.item) {
            linha = i;
            break;
        }
    if (grdProdutos->rowCount() > 0)
        grdProdutos->setCurrentCell(linha, coluna);
    grdProdutos->setFocus();
}

void TFrmProdutos::emite()
{
    static_cast<Grade*>(grdProdutos)->confirmaEdicao();
    Guarda::executa(dialogs_, [this] {
        emissao_.guardaLista(linhas());
        editadas_.clear();
        if (const auto r = emissao_.confereLista(form_)) {
            dialogs_.message(r->mensagem);
            focaRecusa(*r);
            return;
        }
        const std::optional<certificados::Certificado> certificado = certificado_ ? certificado_() : std::nullopt;
        if (!certificado)
            return;
        resultado_ = emissao_.emite(form_, *certificado, sefaz::ajustes());
    });
    if (!resultado_) {
        grdProdutos->setFocus();
        return;
    }
    if (resultado_->tipo != EmissaoNFe::Resultado::Tipo::Autorizada) {
        reject();  // the message was shown; the sale stays as the issue left it
        return;
    }
    if (imprimeDanfe_) {
        Guarda::executa(dialogs_, [this] {
            try {
                imprimeDanfe_(resultado_->xml);
            } catch (const BalcoraError& e) {
                dialogs_.message(QString("A NF-e Nº %1 não foi impressa: %2\nReimprima-a em Gerenciamento > NFe > Imprimir NFe.")
                                     .arg(resultado_->numero)
                                     .arg(e.text()),
                                 MessageIcon::Warning, "Aviso!");
            }
        });
    }
    accept();
}

void TFrmProdutos::done(int r)
{
    Guarda::executa(dialogs_, [this] { emissao_.limpaLista(); });
    QDialog::done(r);
}
