#pragma once
// The unattended install ("Setup /Silent"): the install pass into the folder
// the wizard would propose, with no window; and the unattended removal
// ("Setup /Uninstall /Silent"): the close request and the removal. Every message is printed; the
// only question, whether to create a missing install folder, is answered
// Yes, and any other with the answer that changes nothing.
#include "platform/Prompt.h"

#include <QStringList>

#include <cstdio>

namespace setup {

// True when one of the arguments is "/Silent" (or "-Silent") in any case.
bool IsSilentCommandLine(const QStringList& arguments);

// Prints each message as "title: text" on `err` and answers as above.
class SilentPrompt final : public platform::IPrompt {
public:
    explicit SilentPrompt(std::FILE* err = stderr) : m_Err(err) {}
    platform::PromptAnswer Message(const QString& text, platform::PromptButtons buttons,
                                   const QString& title) override;
    void Beep() override {}

private:
    std::FILE* m_Err;
};

// Runs the install from `setupFolder` (holding Setup.dat, the staged files
// and Setup itself as `setupProgram`); copy lines go to stdout, messages to
// stderr. 0 when the product is installed, 1 otherwise. The finish page's
// actions are not run.
int RunSilentInstall(const QString& setupFolder, const QString& setupProgram);

// Removes the product `setupFolder`/Setup.dat names: from the install folder
// it first hands over to a copy in a temporary folder (started with
// "/Uninstall /Silent"), waits for it and ends with its exit code; otherwise
// it asks a running copy of the product to close and waits for it up to
// `closeWaitMs` (still running: nothing is removed, exit 1), then removes.
// The user's settings and data stay unless `removeUserData` ("/Purge").
// 0 when removed, 1 otherwise. Run as such a copy, it removes its own
// temporary folder as it ends.
int RunSilentUninstall(const QString& setupFolder, const QString& setupProgram, int closeWaitMs = 10000,
                       bool removeUserData = false);

// True when one of the arguments is "/Purge" (or "-Purge") in any case.
bool IsPurgeCommandLine(const QStringList& arguments);

// The usage text of "Setup --help".
QString UsageText(const QString& program);
// True when the arguments ask for it ("--help", "-h", "/?", "/help").
bool IsHelpCommandLine(const QStringList& arguments);

} // namespace setup
