#pragma once

#include "common/Dialogs.h"
#include "common/screens/Guarda.h"
#include "fiscal/config/Ajustes.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHash>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <optional>

// Small behaviours shared by the fiscal configuration screens.

// A field holding a secret (password, CSC token, activation code): shown as "*", never copied.
inline void mascara(QLineEdit* e)
{
    e->setEchoMode(QLineEdit::Password);
    e->setStyleSheet("lineedit-password-character: 42");
}

// A save: `grava` checks and stores, answering the refusal of what was typed (then nothing was
// stored), which is shown and whose field gets the focus (`campos`: the fields by caption);
// otherwise `sucesso` is shown. A failure of the database or of a file is shown as well. True
// when stored.
template <typename F>
bool gravaComAviso(Dialogs& dialogs, F&& grava, const QString& sucesso, const QHash<QString, QWidget*>& campos)
{
    std::optional<fiscal::ajustes::Recusa> recusa;
    if (!Guarda::executa(dialogs, [&] { recusa = grava(); }))
        return false;
    if (recusa) {
        dialogs.warning(recusa->texto);
        if (QWidget* w = campos.value(recusa->campo)) {
            // A field on a page not shown (the SAT screen's tabs) comes to the front first.
            for (QTabWidget* abas : w->window()->findChildren<QTabWidget*>())
                for (QWidget* a = w; a; a = a->parentWidget())
                    if (abas->indexOf(a) >= 0)
                        abas->setCurrentWidget(a);
            w->setFocus();
        }
        return false;
    }
    dialogs.info(sucesso);
    return true;
}

// A radio group of two items; the group's buttons exclude each other.
inline QGroupBox* grupoRadio(QWidget* pai, const QString& titulo, QRadioButton* a, QRadioButton* b, bool vertical)
{
    auto* g = new QGroupBox(titulo, pai);
    auto* botoes = new QButtonGroup(g);
    botoes->addButton(a);
    botoes->addButton(b);
    QBoxLayout* l = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(g)) : new QHBoxLayout(g);
    l->addWidget(a);
    l->addWidget(b);
    l->addStretch();
    return g;
}

// An item of a radio group named `nome`; its caption is the value stored.
inline QRadioButton* radio(QWidget* pai, const char* nome, const char* texto)
{
    auto* r = new QRadioButton(QString::fromUtf8(texto), pai);
    r->setObjectName(nome);
    return r;
}

// The item of a radio group whose caption is `valor`; with no such item, neither is checked.
inline void marca(QRadioButton* a, QRadioButton* b, const QString& valor)
{
    auto* grupo = a->group();
    grupo->setExclusive(false);
    a->setChecked(valor == a->text());
    b->setChecked(valor == b->text());
    grupo->setExclusive(true);
}

// The caption of the checked item, empty when none is.
inline QString escolhido(const QRadioButton* a, const QRadioButton* b)
{
    return a->isChecked() ? a->text() : b->isChecked() ? b->text() : QString();
}
