#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace detalhe {

inline void procuraJanela(const QString& nome, std::function<void(QWidget*)> passo, QDeadlineTimer prazo)
{
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->isVisible() && t->objectName() == nome) {
            passo(t);
            return;
        }
    if (prazo.hasExpired()) {
        ADD_FAILURE() << "the window " << nome.toStdString() << " did not open";
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->done(QDialog::Rejected);
        return;
    }
    QTimer::singleShot(10, [nome, passo = std::move(passo), prazo] { procuraJanela(nome, passo, prazo); });
}

}  // namespace detalhe

// Runs `passo` on the visible top-level window named `nome` once it is shown. A window that does
// not come within `prazoMs` fails the test, and whatever modal window is open is closed so the
// test goes on instead of waiting forever.
inline void quandoAbrir(const QString& nome, std::function<void(QWidget*)> passo, int prazoMs = 5000)
{
    QTimer::singleShot(10, [nome, passo = std::move(passo), prazo = QDeadlineTimer(prazoMs)] {
        detalhe::procuraJanela(nome, passo, prazo);
    });
}
