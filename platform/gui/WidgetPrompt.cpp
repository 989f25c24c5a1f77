/*
 * Shows a modal message box and turns its result into a PromptAnswer, first from the button
 * clicked, then, if that settles nothing, from the button set asked for.
 */
#include "WidgetPrompt.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

PromptAnswer WidgetPrompt::Message(const QString& text, PromptButtons buttons, const QString& title)
{
    // Null when no window of the program is active; the box then has no parent.
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title.isEmpty() ? m_Title : title);
    box.setText(text);
    switch (buttons) {
    case PromptButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case PromptButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case PromptButtons::YesNoDefaultNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Enter then answers No unless the user moves to Yes.
        box.setDefaultButton(QMessageBox::No);
        break;
    case PromptButtons::RetryCancel:
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        break;
    }
    // exec() turns the event loop until the box closes, so Message must not be called from work
    // passed to FullRegistry::WriteTogether.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return PromptAnswer::Yes;
    case QMessageBox::No:
        return PromptAnswer::No;
    case QMessageBox::Retry:
        return PromptAnswer::Retry;
    case QMessageBox::Cancel:
        return PromptAnswer::Cancel;
    // An Ok click lands here too; the switch below answers it with PromptAnswer::Ok.
    default:
        break;
    }
    // Closing the box with Escape or its frame picks the button that changes nothing.
    switch (buttons) {
    case PromptButtons::YesNo:
    case PromptButtons::YesNoDefaultNo:
        return PromptAnswer::No;
    case PromptButtons::RetryCancel:
        return PromptAnswer::Cancel;
    default:
        return PromptAnswer::Ok;
    }
}

void WidgetPrompt::Beep()
{
    QApplication::beep();
}

} // namespace platform
