#pragma once
// The one way engines talk to the user: a modal message with a fixed set of
// buttons, and a beep. Programs install a window-backed prompt at start-up;
// tests install a scripted one; without either, messages go to stderr.
#include <QString>

namespace platform {

// YesNoDefaultNo: Yes and No with No as the default button, for a question
// whose Yes cannot be taken back.
enum class PromptButtons { Ok, YesNo, RetryCancel, YesNoDefaultNo };
enum class PromptAnswer { Ok, Yes, No, Retry, Cancel };

class IPrompt {
public:
    virtual ~IPrompt() = default;
    // An empty title means the program's own title.
    virtual PromptAnswer Message(const QString& text, PromptButtons buttons, const QString& title) = 0;
    virtual void Beep() = 0;
};

// The prompt in force for this process. Never null.
IPrompt& Prompt();
// Installs `prompt` (not owned); nullptr restores the stderr prompt.
void SetPrompt(IPrompt* prompt);

// Convenience for the common OK-only message.
inline void MsgBox(const QString& text, const QString& title = QString())
{
    Prompt().Message(text, PromptButtons::Ok, title);
}

// Prints every message on stderr and answers it with the choice that changes
// nothing (OK, No, Cancel); used by command-line tools and headless runs.
class ConsolePrompt final : public IPrompt {
public:
    PromptAnswer Message(const QString& text, PromptButtons buttons, const QString& title) override;
    void Beep() override;
};

// Makes `folder` (one level) until it exists. When it cannot be made, asks
// `message` with Retry and Cancel under `title`; any answer but Retry gives
// up. True when the folder exists.
bool MakeFolderOrAsk(const QString& folder, const QString& message, const QString& title);

} // namespace platform
