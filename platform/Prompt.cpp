/*
 * Routes messages to the installed prompt object or, when none is installed, to a static one that
 * writes to stderr and answers at once without reading input.
 */
#include "Prompt.h"

#include <QDir>

#include <cstdio>

namespace platform {

namespace {
ConsolePrompt g_console;
IPrompt* g_prompt = nullptr;
} // namespace

IPrompt& Prompt()
{
    return g_prompt ? *g_prompt : g_console;
}

void SetPrompt(IPrompt* prompt)
{
    // Only the address is kept, so the object must outlive its use or be withdrawn with nullptr
    // first.
    g_prompt = prompt;
}

PromptAnswer ConsolePrompt::Message(const QString& text, PromptButtons buttons, const QString& title)
{
    const QByteArray line = (title.isEmpty() ? text : title + QStringLiteral(": ") + text).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    switch (buttons) {
    case PromptButtons::Ok:
        return PromptAnswer::Ok;
    case PromptButtons::YesNo:
    case PromptButtons::YesNoDefaultNo:
        return PromptAnswer::No;
    case PromptButtons::RetryCancel:
        return PromptAnswer::Cancel;
    }
    return PromptAnswer::Ok;
}

void ConsolePrompt::Beep()
{
    std::fputc('\a', stderr);
}

bool MakeFolderOrAsk(const QString& folder, const QString& message, const QString& title)
{
    for (;;) {
        if (QDir(folder).exists())
            return true;
        QDir().mkdir(folder); // a failure shows in the check below
        if (QDir(folder).exists())
            return true;
        // The stderr prompt answers Cancel here, so a run without an installed prompt tries once
        // and returns false; Retry repeats the attempt without limit.
        if (Prompt().Message(message, PromptButtons::RetryCancel, title) != PromptAnswer::Retry)
            return false;
    }
}

} // namespace platform
