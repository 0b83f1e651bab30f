/*
 * Builds the fields, buttons and grids of the data-entry screens and attaches their typing
 * behaviour. The widgets belong to the parent passed in, which deletes them with itself.
 * enterAvanca acts on the fields that exist when it is called, so it comes after the screen is
 * built; a field added later keeps its ordinary Enter.
 */
#include "common/screens/Campos.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

namespace {

// Turns Enter in a line edit into a Tab press, so Qt's own tab order picks the next field. It is a
// child of the screen and is deleted with it.
class EnterFilter : public QObject {
public:
    explicit EnterFilter(QWidget* screen) : QObject(screen) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && qobject_cast<QLineEdit*>(watched)) {
                // This Tab passes through the same filter again and falls to the base class, since
                // its key is not Enter.
                QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                QCoreApplication::sendEvent(watched, &tab);
                // Returning true swallows the Enter: the field emits no returnPressed and the key
                // does not reach the screen.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

namespace Campos {

QLineEdit* texto(QWidget* parent, const char* nome, int tamanho, int opcoes)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(nome);
    if (tamanho > 0)
        e->setMaxLength(tamanho);
    if (opcoes & Senha)
        e->setEchoMode(QLineEdit::Password);
    if (opcoes & Maiusculas)
        maiusculas(e);
    return e;
}

void maiusculas(QLineEdit* edit)
{
    // textEdited fires for the person's edits and not for setText, so this handler does not
    // trigger itself. For the same reason, text set by the program is not upper-cased.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        const QString up = text.toUpper();
        if (up != text) {
            // setText moves the cursor to the end; restoring it lets someone typing in the middle
            // of the text carry on there.
            const int pos = edit->cursorPosition();
            edit->setText(up);
            edit->setCursorPosition(pos);
        }
    });
}

void enterAvanca(QWidget* screen, QLineEdit* ultimo)
{
    auto* filter = new EnterFilter(screen);
    for (QLineEdit* e : screen->findChildren<QLineEdit*>())
        if (e != ultimo)
            e->installEventFilter(filter);
}

QPushButton* botao(QWidget* parent, const char* nome, const QString& texto)
{
    auto* b = new QPushButton(texto, parent);
    b->setObjectName(nome);
    b->setAutoDefault(false);
    return b;
}

QLineEdit* mostrador(QWidget* parent, const char* nome)
{
    QLineEdit* e = texto(parent, nome);
    e->setReadOnly(true);
    return e;
}

QTableWidget* grade(QWidget* parent, const char* nome, const QStringList& titulos, int larga)
{
    auto* g = new QTableWidget(0, static_cast<int>(titulos.size()), parent);
    g->setObjectName(nome);
    g->setHorizontalHeaderLabels(titulos);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    // When `larga` matches no column, such as -1, none stretches and all fit their contents.
    for (int i = 0; i < titulos.size(); ++i)
        g->horizontalHeader()->setSectionResizeMode(i, i == larga ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    return g;
}

QTableWidgetItem* celula(const QString& texto, bool numero)
{
    // The item has no owner yet; the table takes it over once the caller places it with setItem.
    auto* c = new QTableWidgetItem(texto);
    if (numero)
        c->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return c;
}

}  // namespace Campos
