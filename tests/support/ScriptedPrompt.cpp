/*
 * Notes each prompt before answering it, from the script first and then from a fallback chosen by
 * the buttons shown, so a test is never left waiting on a dialog.
 */
#include "ScriptedPrompt.h"

namespace testsupport {

platform::PromptAnswer ScriptedPrompt::Message(const QString& text, platform::PromptButtons buttons,
                                               const QString& title)
{
    m_Messages.append({text, buttons, title});
    if (!m_Answers.isEmpty())
        return m_Answers.takeFirst();
    // YesNoDefaultNo shares the YesNo fallback.
    switch (buttons) {
    case platform::PromptButtons::YesNo:
    case platform::PromptButtons::YesNoDefaultNo:
        return platform::PromptAnswer::No;
    case platform::PromptButtons::RetryCancel:
        return platform::PromptAnswer::Cancel;
    default:
        return platform::PromptAnswer::Ok;
    }
}

} // namespace testsupport
