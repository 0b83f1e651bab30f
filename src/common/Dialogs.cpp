/*
 * Answers prompts with no person present: text goes out on the standard streams and each question
 * gets a fixed reply at once, so nothing here waits for input.
 */
#include "common/Dialogs.h"

#include <cstdio>

void ConsoleDialogs::message(const QString& text, MessageIcon icon, const QString& caption)
{
    FILE* out = (icon == MessageIcon::Error || icon == MessageIcon::Warning) ? stderr : stdout;
    const QString line = caption.isEmpty() ? text : caption + ": " + text;
    std::fprintf(out, "%s\n", line.toUtf8().constData());
}

bool ConsoleDialogs::askYesNo(const QString& text, const QString&)
{
    std::printf("%s (não)\n", text.toUtf8().constData());
    return false;
}

std::optional<QString> ConsoleDialogs::askText(const QString&, const QString&, const QString&)
{
    // Nothing stands for cancelled, so the initial text is not taken as an answer.
    return std::nullopt;
}

QString ConsoleDialogs::chooseSaveFile(const QString&, const QString&, const QString&)
{
    return {};
}

std::unique_ptr<WaitWindow> ConsoleDialogs::wait(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    return std::make_unique<WaitWindow>();
}
