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

std::optional<QString> ScriptedDialogs::askText(const QString&, const QString&, const QString&)
{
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

QStringList ScriptedDialogs::messageTexts() const
{
    QStringList out;
    for (const auto& m : messages)
        out << m.text;
    return out;
}
