#pragma once

#include "common/Dialogs.h"

#include <QList>
#include <QQueue>
#include <QStringList>
#include <optional>

// Records every message and answers questions from queues (No, cancel and "" when empty).
class ScriptedDialogs : public Dialogs {
public:
    struct Message {
        QString text;
        MessageIcon icon;
        QString caption;
    };
    QList<Message> messages;
    QStringList questions;  // "caption|text" of each Yes/No question
    QStringList waits;
    QQueue<bool> yesNo;
    QQueue<std::optional<QString>> texts;
    QQueue<QString> saveFiles;

    void message(const QString& text, MessageIcon icon, const QString& caption) override;
    bool askYesNo(const QString& text, const QString& caption) override;
    std::optional<QString> askText(const QString& caption, const QString& prompt, const QString& initial) override;
    QString chooseSaveFile(const QString& caption, const QString& suggestedPath, const QString& filter) override;
    std::unique_ptr<WaitWindow> wait(const QString& text) override;

    QStringList messageTexts() const;  // every message text, in order
    QString lastSuggestedPath;
};
