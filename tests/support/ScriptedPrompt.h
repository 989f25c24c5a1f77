#pragma once
// A prompt for tests: records every message and answers from a script.
// Installed for its lifetime; the previous prompt comes back afterwards.
#include "platform/Prompt.h"

#include <QList>
#include <QString>

namespace testsupport {

struct PromptRecord {
    QString text;
    platform::PromptButtons buttons;
    QString title;
};

class ScriptedPrompt final : public platform::IPrompt {
public:
    ScriptedPrompt() { platform::SetPrompt(this); }
    ~ScriptedPrompt() override { platform::SetPrompt(nullptr); }

    // Answers given in turn; when the script runs out, the safe answer
    // (OK, No, Cancel) is given.
    void Script(QList<platform::PromptAnswer> answers) { m_Answers = std::move(answers); }

    platform::PromptAnswer Message(const QString& text, platform::PromptButtons buttons,
                                   const QString& title) override;
    void Beep() override { ++m_Beeps; }

    const QList<PromptRecord>& Messages() const { return m_Messages; }
    int Beeps() const { return m_Beeps; }
    void Clear()
    {
        m_Messages.clear();
        m_Beeps = 0;
    }

private:
    QList<platform::PromptAnswer> m_Answers;
    QList<PromptRecord> m_Messages;
    int m_Beeps = 0;
};

} // namespace testsupport
