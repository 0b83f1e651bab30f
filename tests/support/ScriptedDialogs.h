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
    QStringList prompts;  // "caption|prompt" of each askText
    QQueue<bool> yesNo;
    QQueue<std::optional<QString>> texts;
    QQueue<QString> saveFiles;
    QQueue<QString> folders;     // answers of the folder picker
    QQueue<QString> openFiles;   // answers of the open dialog
    QStringList folderPrompts;   // the prompt of each folder picker

    void message(const QString& text, MessageIcon icon, const QString& caption) override;
    bool askYesNo(const QString& text, const QString& caption) override;
    std::optional<QString> askText(const QString& caption, const QString& prompt, const QString& initial) override;
    QString chooseSaveFile(const QString& caption, const QString& suggestedPath, const QString& filter) override;
    std::unique_ptr<WaitWindow> wait(const QString& text) override;
    QString chooseFolder(const QString& prompt, const QString& startFolder) override;
    QString chooseOpenFile(const QString& caption, const QString& startFolder, const QString& filter) override;

    QStringList messageTexts() const;  // every message text, in order
    QString lastSuggestedPath;
};
