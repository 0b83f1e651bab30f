/*
 * Declares the Qt-backed form of the Dialogs interface, so code that holds only a Dialogs
 * reference can show messages, ask questions and pick files or folders.
 */
#pragma once

#include "common/Dialogs.h"

class QWidget;

// Dialogs shown with Qt widgets, parented to the screen that asks.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    void message(const QString& text, MessageIcon icon, const QString& caption) override;
    bool askYesNo(const QString& text, const QString& caption) override;
    std::optional<QString> askText(const QString& caption, const QString& prompt, const QString& initial) override;
    QString chooseSaveFile(const QString& caption, const QString& suggestedPath, const QString& filter) override;
    std::unique_ptr<WaitWindow> wait(const QString& text) override;
    std::unique_ptr<WaitWindow> waitCancelavel(const QString& text) override;
    QString chooseFolder(const QString& prompt, const QString& startFolder) override;
    QString chooseOpenFile(const QString& caption, const QString& startFolder, const QString& filter) override;

private:
    QWidget* dono() const;
    // Kept as a bare pointer, which does not turn null when the widget is destroyed, so the widget
    // must outlive its use here or be replaced through setParent.
    QWidget* parent_;
};
