#include "support/ScriptedDialogs.h"

void ScriptedDialogs::message(const QString& text, MessageIcon icon, const QString& caption)
{
    messages.append({text, icon, caption});
}

bool ScriptedDialogs::askYesNo(const QString& text, const QString& caption)
{
    questions << caption + "|" + text;
    return yesNo.isEmpty() ? false : yesNo.dequeue();
}

std::optional<QString> ScriptedDialogs::askText(const QString& caption, const QString& prompt, const QString&)
{
    prompts << caption + "|" + prompt;
    return texts.isEmpty() ? std::nullopt : texts.dequeue();
}

QString ScriptedDialogs::chooseSaveFile(const QString&, const QString& suggestedPath, const QString&)
{
    lastSuggestedPath = suggestedPath;
    return saveFiles.isEmpty() ? QString() : saveFiles.dequeue();
}

std::unique_ptr<WaitWindow> ScriptedDialogs::wait(const QString& text)
{
    waits << text;
    return std::make_unique<WaitWindow>();
}

QString ScriptedDialogs::chooseFolder(const QString& prompt, const QString&)
{
    folderPrompts << prompt;
    return folders.isEmpty() ? QString() : folders.dequeue();
}

QString ScriptedDialogs::chooseOpenFile(const QString&, const QString&, const QString&)
{
    return openFiles.isEmpty() ? QString() : openFiles.dequeue();
}

QStringList ScriptedDialogs::messageTexts() const
{
    QStringList out;
    for (const auto& m : messages)
        out << m.text;
    return out;
}
