#pragma once
// The window-backed prompt: a modal QMessageBox with the asked buttons.
#include "platform/Prompt.h"

namespace platform {

class WidgetPrompt final : public IPrompt {
public:
    // `programTitle` is used for messages that name no title of their own.
    explicit WidgetPrompt(QString programTitle) : m_Title(std::move(programTitle)) {}
    PromptAnswer Message(const QString& text, PromptButtons buttons, const QString& title) override;
    void Beep() override;

private:
    QString m_Title;
};

} // namespace platform
