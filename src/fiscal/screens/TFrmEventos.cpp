/*
 * Screens that cancel, correct, void and print fiscal documents, each a thin form over
 * fiscal::eventos::EventosFiscais. Three base dialogs build the widgets and handle the click; the
 * derived classes supply texts, limits and the document model or the operation to call. A click
 * passes the fields as typed to the service, run under Guarda::executa, and gets a Desfecho back.
 * When that says the work was not done, foca uses it to lead the user to the field concerned. The
 * service is held by reference, so it has to outlive the dialogs.
 */
#include "fiscal/screens/TFrmEventos.h"

#include "common/Dialogs.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using fiscal::eventos::Campo;
using fiscal::eventos::Desfecho;

namespace {

QPushButton* botao(QWidget* pai, const char* nome, const char* texto)
{
    auto* b = new QPushButton(QString::fromUtf8(texto), pai);
    b->setObjectName(nome);
    // Without this QDialog would press a button on Enter. In the screens that tie returnPressed to
    // their command, one key press could then run it twice.
    b->setAutoDefault(false);
    return b;
}

// A memo that takes no more than `limite` characters; Tab leaves it.
QPlainTextEdit* memo(QWidget* pai, const char* nome, int limite)
{
    auto* m = new QPlainTextEdit(pai);
    m->setObjectName(nome);
    m->setTabChangesFocus(true);
    QObject::connect(m, &QPlainTextEdit::textChanged, m, [m, limite] {
        const QString t = m->toPlainText();
        // Counts QString units, so a character outside the basic plane, such as most emoji, takes
        // two.
        if (t.size() > limite) {
            // The first `limite` units are kept: with a limit of 255, a paste that makes 300 loses
            // the last 45. setPlainText emits textChanged again, but that second pass finds 255
            // and stops. It also puts the cursor at the start, hence the move to the end.
            m->setPlainText(t.left(limite));
            m->moveCursor(QTextCursor::End);
        }
    });
    return m;
}

// A field of digits only, at most `digitos` of them.
QLineEdit* numero(QWidget* pai, const char* nome, int digitos)
{
    QLineEdit* e = Campos::texto(pai, nome, digitos);
    // The lower bound of 0 matters: QLineEdit emits returnPressed just when its validator accepts
    // the text, so Enter in an empty field still runs the command and lets the service answer. The
    // validator belongs to the field and is deleted with it.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QString("[0-9]{0,%1}").arg(digitos)), e));
    return e;
}

QLabel* rotulo(QWidget* pai, const char* texto, QWidget* campo)
{
    auto* l = new QLabel(QString::fromUtf8(texto), pai);
    l->setBuddy(campo);
    return l;
}

// The field refused gets the focus (and is emptied when its number was not found).
void foca(const Desfecho& d, std::initializer_list<std::pair<Campo, QWidget*>> campos)
{
    // Each screen lists its own fields, so a foco that matches none of them leaves w null, and
    // both the focus and the contents stay as they are.
    QWidget* w = nullptr;
    for (const auto& [c, campo] : campos)
        if (c == d.foco)
            w = campo;
    if (!w)
        return;
    // Line edits and memos are the kinds of field passed here; another kind would get the focus
    // without being emptied.
    if (d.limpa) {
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->clear();
        else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
            m->clear();
    }
    w->setFocus();
}

}  // namespace

// Common form of the events made of one text and one document number. `op` is the member function
// of EventosFiscais that the button runs, so a new event of this shape needs just a derived
// constructor. `t` is a temporary of that constructor: it is read here and not kept.
TFrmEventoNota::TFrmEventoNota(const Textos& t, Operacao op, fiscal::eventos::EventosFiscais& eventos,
                               fiscal::eventos::Perguntas perguntas, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), eventos_(eventos), perguntas_(std::move(perguntas)), dialogs_(dialogs), op_(op)
{
    setObjectName(t.nome);
    setWindowTitle(QString::fromUtf8(t.titulo));
    setModal(true);
    memoTexto = memo(this, "memoTexto", t.limite);
    txtNumero = numero(this, "txtNumero", 9);
    btnExecutar = botao(this, "btnExecutar", t.botao);
    btnSair = botao(this, "btnSair", "&Sair (ALT + S)");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rotulo(this, t.memo, memoTexto));
    layout->addWidget(memoTexto, 1);
    auto* linha = new QHBoxLayout;
    linha->addWidget(rotulo(this, t.numero, txtNumero));
    linha->addWidget(txtNumero);
    linha->addStretch();
    layout->addLayout(linha);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btnExecutar);
    botoes->addWidget(btnSair);
    layout->addLayout(botoes);
    txtNumero->setMinimumWidth(120);
    resize(480, 300);

    connect(btnExecutar, &QPushButton::clicked, this, &TFrmEventoNota::btnExecutarClick);
    // Enter in the number does the same as the button. In the memo Enter stays a line break.
    connect(txtNumero, &QLineEdit::returnPressed, this, &TFrmEventoNota::btnExecutarClick);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    memoTexto->setFocus();
}

void TFrmEventoNota::btnExecutarClick()
{
    Desfecho d;
    // Calls the member function chosen at construction on the shared service. When the guarded
    // call fails, the fields keep what was typed so that it can be tried again.
    if (!Guarda::executa(dialogs_, [&] { d = (eventos_.*op_)(memoTexto->toPlainText(), txtNumero->text(), perguntas_); }))
        return;
    if (d.feito) {
        // The dialog stays open, emptied and with the focus on the text, ready for another
        // document.
        memoTexto->clear();
        txtNumero->clear();
        memoTexto->setFocus();
        return;
    }
    foca(d, {{Campo::Texto, memoTexto}, {Campo::Numero, txtNumero}});
}

// The braces fill Textos in order: object name, title, memo caption, number caption, button text
// and the memo's limit. The operation passed next has to match these texts, as nothing in the base
// class compares them.
TFrmCancelarNFe::TFrmCancelarNFe(fiscal::eventos::EventosFiscais& e, fiscal::eventos::Perguntas p, Dialogs& d, QWidget* parent)
    : TFrmEventoNota({"FrmCancelarNFe", "Cancelar NFe", "Justificativa", "Nº Nota", "&Cancelar NFe (ALT + C)", 255},
                     &fiscal::eventos::EventosFiscais::CancelarNFe, e, std::move(p), d, parent)
{
}

TFrmCancelarNFCe::TFrmCancelarNFCe(fiscal::eventos::EventosFiscais& e, fiscal::eventos::Perguntas p, Dialogs& d,
                                   QWidget* parent)
    : TFrmEventoNota({"FrmCancelarNFCe", "Cancelar NFC-e", "Justificativa", "Nº Nota ou Venda", "&Cancelar NFC-e (ALT + C)", 255},
                     &fiscal::eventos::EventosFiscais::CancelarNFCe, e, std::move(p), d, parent)
{
}

// A correction may take 1000 characters, where the justification of the two cancellations stops at
// 255.
TFrmCorrigirNFe::TFrmCorrigirNFe(fiscal::eventos::EventosFiscais& e, fiscal::eventos::Perguntas p, Dialogs& d, QWidget* parent)
    : TFrmEventoNota({"FrmCorrigirNFe", "Corrigir NFe", "Correção", "Nº Nota", "&Corrigir NFe (ALT + C)", 1000},
                     &fiscal::eventos::EventosFiscais::CorrigirNFe, e, std::move(p), d, parent)
{
}

// Common form for voiding a range of unused numbers. `hoje` comes from the caller and supplies the
// year when a gap is picked from the list.
TFrmInutilizar::TFrmInutilizar(fiscal::Modelo modelo, const char* nome, const char* titulo,
                               fiscal::eventos::EventosFiscais& eventos, fiscal::eventos::Perguntas perguntas,
                               Dialogs& dialogs, const QDate& hoje, QWidget* parent)
    : QDialog(parent), modelo_(modelo), eventos_(eventos), perguntas_(std::move(perguntas)), dialogs_(dialogs), hoje_(hoje)
{
    setObjectName(nome);
    setWindowTitle(QString::fromUtf8(titulo));
    setModal(true);
    memoJustificativa = memo(this, "memoJustificativa", 255);
    txtAno = numero(this, "txtAno", 4);
    txtSerie = numero(this, "txtSerie", 3);
    txtInicial = numero(this, "txtInicial", 9);
    txtFinal = numero(this, "txtFinal", 9);
    lstLacunas = new QListWidget(this);
    lstLacunas->setObjectName("lstLacunas");
    lstLacunas->setMaximumHeight(120);
    btnInutilizar = botao(this, "btnInutilizar", "&Inutilizar (ALT + I)");
    btnSair = botao(this, "btnSair", "&Sair (ALT + S)");

    auto* campos = new QFormLayout;
    campos->addRow(rotulo(this, "Ano", txtAno), txtAno);
    campos->addRow(rotulo(this, "Série", txtSerie), txtSerie);
    campos->addRow(rotulo(this, "Nº Inicial", txtInicial), txtInicial);
    campos->addRow(rotulo(this, "Nº Final", txtFinal), txtFinal);
    auto* lacunas = new QVBoxLayout;
    lacunas->addWidget(rotulo(this, "Números sem uso a inutilizar (clique para preencher)", lstLacunas));
    lacunas->addWidget(lstLacunas);
    auto* meio = new QHBoxLayout;
    auto* esquerda = new QVBoxLayout;
    esquerda->addLayout(campos);
    esquerda->addStretch();
    meio->addLayout(esquerda);
    meio->addSpacing(12);
    meio->addLayout(lacunas, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rotulo(this, "Justificativa", memoJustificativa));
    layout->addWidget(memoJustificativa, 1);
    layout->addLayout(meio);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btnInutilizar);
    botoes->addWidget(btnSair);
    layout->addLayout(botoes);
    for (QLineEdit* e : {txtAno, txtSerie, txtInicial, txtFinal})
        e->setMinimumWidth(110);
    resize(560, 340);

    connect(btnInutilizar, &QPushButton::clicked, this, &TFrmInutilizar::btnInutilizarClick);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    // Activation covers the keyboard and itemClicked the single click. Where one action emits both
    // signals, the second merely writes the same values again.
    connect(lstLacunas, &QListWidget::itemActivated, this, &TFrmInutilizar::escolheLacuna);
    connect(lstLacunas, &QListWidget::itemClicked, this, &TFrmInutilizar::escolheLacuna);
    // txtFinal is named here because Enter there has its own use, connected next: it runs the
    // command instead of moving on.
    Campos::enterAvanca(this, txtFinal);
    connect(txtFinal, &QLineEdit::returnPressed, this, &TFrmInutilizar::btnInutilizarClick);
    carregaLacunas();
    memoJustificativa->setFocus();
}

void TFrmInutilizar::carregaLacunas()
{
    lstLacunas->clear();
    // Emptied before the read, so that ranges from an earlier load do not remain if the new read
    // fails.
    faixas_.clear();
    Guarda::executa(dialogs_, [this] {
        serie_ = eventos_.serie(modelo_);
        faixas_ = eventos_.lacunas(modelo_);
    });
    // Row i of the list stands for faixas_[i], which escolheLacuna relies on, so both must keep
    // the same order. In series 1 a range from 7 to 7 reads "Série 1: nº 7", and one from 7 to 9
    // reads "Série 1: nº 7 a 9".
    for (const auto& f : faixas_)
        lstLacunas->addItem(f.inicial == f.final ? QString("Série %1: nº %2").arg(serie_).arg(f.inicial)
                                                 : QString("Série %1: nº %2 a %3").arg(serie_).arg(f.inicial).arg(f.final));
    // This row has no range behind it: faixas_ has size 0, so row 0 fails the bound check in
    // escolheLacuna even if it is selected.
    if (faixas_.isEmpty())
        lstLacunas->addItem("Nenhum número a inutilizar");
    lstLacunas->setEnabled(!faixas_.isEmpty());
}

void TFrmInutilizar::escolheLacuna()
{
    const int i = lstLacunas->currentRow();
    if (i < 0 || i >= faixas_.size())
        return;
    // Fills the four numeric fields and voids nothing; the user still has to write the
    // justification and confirm. The numbers can be edited first, for example to void just part of
    // the gap.
    txtAno->setText(QString::number(hoje_.year()));
    txtSerie->setText(QString::number(serie_));
    txtInicial->setText(QString::number(faixas_[i].inicial));
    txtFinal->setText(QString::number(faixas_[i].final));
}

void TFrmInutilizar::btnInutilizarClick()
{
    Desfecho d;
    // The numbers go as text, so empty fields reach the service as empty strings and are not
    // turned into zero here.
    if (!Guarda::executa(dialogs_, [&] {
            d = eventos_.Inutilizar(modelo_, memoJustificativa->toPlainText(), txtAno->text(), txtSerie->text(),
                                    txtInicial->text(), txtFinal->text(), perguntas_);
        }))
        return;
    if (d.feito) {
        for (QLineEdit* e : {txtAno, txtSerie, txtInicial, txtFinal})
            e->clear();
        memoJustificativa->clear();
        memoJustificativa->setFocus();
        // Read again because the numbers just voided may have been among the gaps listed.
        carregaLacunas();
        return;
    }
    foca(d, {{Campo::Texto, memoJustificativa}, {Campo::Ano, txtAno}, {Campo::Serie, txtSerie},
             {Campo::Inicial, txtInicial}, {Campo::Final, txtFinal}});
}

// Sets the model, which selects both the gaps listed and the documents voided, along with the
// object name and title.
TFrmInutilizarNFe::TFrmInutilizarNFe(fiscal::eventos::EventosFiscais& e, fiscal::eventos::Perguntas p, Dialogs& d,
                                     const QDate& hoje, QWidget* parent)
    : TFrmInutilizar(fiscal::Modelo::NFe, "FrmInutilizarNFe", "Inutilizar NFe", e, std::move(p), d, hoje, parent)
{
}

TFrmInutilizaNFCe::TFrmInutilizaNFCe(fiscal::eventos::EventosFiscais& e, fiscal::eventos::Perguntas p, Dialogs& d,
                                     const QDate& hoje, QWidget* parent)
    : TFrmInutilizar(fiscal::Modelo::NFCe, "FrmInutilizaNFCe", "Inutilizar NFC-e", e, std::move(p), d, hoje, parent)
{
}

// Common form for printing one document by number. `rotuloNumero` is the caption over the field,
// through which a derived screen says what kind of number it takes.
TFrmImprimir::TFrmImprimir(fiscal::Modelo modelo, const char* nome, const char* titulo, const char* rotuloNumero,
                           fiscal::eventos::EventosFiscais& eventos, fiscal::eventos::Perguntas perguntas, Dialogs& dialogs,
                           QWidget* parent)
    : QDialog(parent), modelo_(modelo), eventos_(eventos), perguntas_(std::move(perguntas)), dialogs_(dialogs)
{
    setObjectName(nome);
    setWindowTitle(QString::fromUtf8(titulo));
    setModal(true);
    txtNumero = numero(this, "txtNumero", 9);
    btnImprimir = botao(this, "btnImprimir", "&Imprimir (ALT + I)");
    btnSair = botao(this, "btnSair", "&Sair");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rotulo(this, rotuloNumero, txtNumero));
    layout->addWidget(txtNumero);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btnImprimir);
    botoes->addWidget(btnSair);
    layout->addLayout(botoes);
    resize(360, sizeHint().height());

    connect(btnImprimir, &QPushButton::clicked, this, &TFrmImprimir::btnImprimirClick);
    connect(txtNumero, &QLineEdit::returnPressed, this, &TFrmImprimir::btnImprimirClick);
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
    txtNumero->setFocus();
}

void TFrmImprimir::btnImprimirClick()
{
    Desfecho d;
    if (!Guarda::executa(dialogs_, [&] { d = eventos_.Imprimir(modelo_, txtNumero->text(), perguntas_); }))
        return;
    // After printing, the number stays in the field, so the same document can be printed again at
    // once. This differs from the event screens, which empty their fields.
    if (!d.feito)
        foca(d, {{Campo::Numero, txtNumero}});
}

TFrmImprimirNFe::TFrmImprimirNFe(fiscal::eventos::EventosFiscais& e, fiscal::eventos::Perguntas p, Dialogs& d, QWidget* parent)
    : TFrmImprimir(fiscal::Modelo::NFe, "FrmImprimirNFe", "NFe", "Digite o numero da NF-e", e, std::move(p), d, parent)
{
}

// The caption invites either the document's number or the sale's; the text goes to Imprimir as
// typed, without a sign of which of the two it is.
TFrmImprimirNFCe::TFrmImprimirNFCe(fiscal::eventos::EventosFiscais& e, fiscal::eventos::Perguntas p, Dialogs& d,
                                   QWidget* parent)
    : TFrmImprimir(fiscal::Modelo::NFCe, "FrmImprimirNFCe", "NFC-e", "Digite o numero da NFC-e ou da Venda", e, std::move(p), d,
                   parent)
{
}
