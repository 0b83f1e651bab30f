#pragma once

#include <QString>
#include <memory>
#include <optional>

enum class MessageIcon { None, Information, Warning, Error, Question };

// The small "Aguarde..." window shown during a long operation; closed when destroyed.
class WaitWindow {
public:
    virtual ~WaitWindow() = default;
    // How far a long operation has come; the window shows a progress bar once it is called.
    virtual void progresso(qint64 feito, qint64 total) { (void)feito, (void)total; }
    // Whether the person pressed the window's "Cancelar" (a window opened by waitCancelavel).
    virtual bool cancelado() const { return false; }
};

// How logic talks to the person in front of the screen. Screens pass the Qt implementation,
// tests a scripted one, command-line modes a console one.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A message box; an empty caption shows no caption.
    virtual void message(const QString& text, MessageIcon icon = MessageIcon::None,
                         const QString& caption = {}) = 0;
    // A Yes/No question with the question icon; true on Yes.
    virtual bool askYesNo(const QString& text, const QString& caption = QStringLiteral("Aviso!")) = 0;
    // An input box; nothing when cancelled.
    virtual std::optional<QString> askText(const QString& caption, const QString& prompt,
                                           const QString& initial = {}) = 0;
    // The save dialog; an empty text when cancelled.
    virtual QString chooseSaveFile(const QString& caption, const QString& suggestedPath,
                                   const QString& filter) = 0;
    virtual std::unique_ptr<WaitWindow> wait(const QString& text) = 0;
    // The same window with a "Cancelar" button; the operation asks cancelado() as it goes.
    virtual std::unique_ptr<WaitWindow> waitCancelavel(const QString& text) { return wait(text); }
    // The folder picker with `prompt`; an empty text when cancelled (always, without a window).
    virtual QString chooseFolder(const QString& prompt, const QString& startFolder)
    {
        (void)prompt, (void)startFolder;
        return {};
    }
    // The open dialog; an empty text when cancelled (always, without a window).
    virtual QString chooseOpenFile(const QString& caption, const QString& startFolder, const QString& filter)
    {
        (void)caption, (void)startFolder, (void)filter;
        return {};
    }

    void info(const QString& text) { message(text); }
    void warning(const QString& text) { message(text, MessageIcon::Warning); }
    void error(const QString& text, const QString& caption = {}) { message(text, MessageIcon::Error, caption); }
};

// For modes without a window: messages go to the standard streams, questions are answered No.
class ConsoleDialogs : public Dialogs {
public:
    void message(const QString& text, MessageIcon icon, const QString& caption) override;
    bool askYesNo(const QString& text, const QString& caption) override;
    std::optional<QString> askText(const QString& caption, const QString& prompt, const QString& initial) override;
    QString chooseSaveFile(const QString& caption, const QString& suggestedPath, const QString& filter) override;
    std::unique_ptr<WaitWindow> wait(const QString& text) override;
};
