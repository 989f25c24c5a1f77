/*
 * Runs an installation or a removal from start to end without a window and turns the outcome into
 * an exit code, 0 for success. Both runs put a prompt in place that prints messages and answers by
 * fixed rules, then read the script, check the registry and take the product's lock before
 * anything is installed or removed. The removal first settles whether a copy outside the install
 * folder does the job, and goes ahead only once the product has closed. The command line tests and
 * the usage text stand apart from this path.
 */
#include "SilentInstall.h"

#include "InstallEngine.h"
#include "SetupLock.h"
#include "SetupScript.h"
#include "UninstallEngine.h"
#include "registry/FullRegistry.h"

#include <optional>

namespace setup {

namespace {

// The text is an argument of "%s", so a percent sign in a file name is printed as it stands. The
// flush makes each line appear at once, even when the output is a pipe or a file.
void PrintLine(std::FILE* to, const QString& line)
{
    std::fprintf(to, "%s\n", line.toLocal8Bit().constData());
    std::fflush(to);
}

} // namespace

namespace {

// The whole argument has to match: "/SILENT" and "-silent" do, "--silent" and "/silent=1" do not.
bool HasSwitch(const QStringList& arguments, const char* name)
{
    for (const QString& argument : arguments)
        if (argument.compare(QLatin1Char('/') + QLatin1String(name), Qt::CaseInsensitive) == 0 ||
            argument.compare(QLatin1Char('-') + QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

bool IsSilentCommandLine(const QStringList& arguments)
{
    return HasSwitch(arguments, "silent");
}

bool IsPurgeCommandLine(const QStringList& arguments)
{
    return HasSwitch(arguments, "purge");
}

// Only "/help" is matched in any case; the other three must be written exactly so.
bool IsHelpCommandLine(const QStringList& arguments)
{
    for (const QString& argument : arguments)
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h") ||
            argument == QLatin1String("/?") ||
            argument.compare(QLatin1String("/help"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString UsageText(const QString& program)
{
    return QStringLiteral("Usage: ") + program +
           QStringLiteral(" [/Silent]\n"
                          "       ") +
           program +
           QStringLiteral(
               " /Uninstall [/Silent] [/Purge]\n\n"
               "Installs the product that Setup.dat beside Setup names, or removes it.\n\n"
               "  /Silent     install or remove without a window; messages go to the error output,\n"
               "              the exit code is 0 on success\n"
               "  /Uninstall  remove the installed product (from its install folder, or the one\n"
               "              recorded)\n"
               "  /Purge      with /Uninstall /Silent: also delete the user's settings and the data\n"
               "              the program keeps for them\n"
               "  --help      show this text\n");
}

// Never waits for input: the text is printed, then the answer follows from the buttons and, for a
// YesNo question, from the title.
platform::PromptAnswer SilentPrompt::Message(const QString& text, platform::PromptButtons buttons,
                                             const QString& title)
{
    const QString shownTitle = title.isEmpty() ? QStringLiteral("Setup") : title;
    PrintLine(m_Err, shownTitle + QStringLiteral(": ") + text);
    switch (buttons) {
    case platform::PromptButtons::Ok:
        return platform::PromptAnswer::Ok;
    case platform::PromptButtons::YesNo:
        // The question is known by its title alone, so another YesNo prompt with the same title
        // would get a Yes too.
        if (title == InstallText::CreateTitle) {
            PrintLine(m_Err, QStringLiteral("Setup: answered Yes"));
            return platform::PromptAnswer::Yes;
        }
        return platform::PromptAnswer::No;
    case platform::PromptButtons::YesNoDefaultNo:
        return platform::PromptAnswer::No;
    // Retry could bring the same question back without end, as nobody is there to mend the cause.
    case platform::PromptButtons::RetryCancel:
        return platform::PromptAnswer::Cancel;
    }
    // Reached by a value that no case above names.
    return platform::PromptAnswer::Ok;
}

namespace {

// Installs `prompt` for the lifetime of this object.
struct PromptScope {
    // The current prompt is stored in the initialiser, before SetPrompt replaces it, so that the
    // destructor can put it back. Neither prompt is owned, and the given one has to outlive this
    // object.
    explicit PromptScope(platform::IPrompt* prompt) : previous(&platform::Prompt())
    {
        platform::SetPrompt(prompt);
    }
    ~PromptScope() { platform::SetPrompt(previous); }
    platform::IPrompt* previous;
};

// The script, read as both unattended runs need it: a missing script or an
// unusable registry (the product could be neither recorded nor found again)
// is told and ends the run.
std::optional<SetupScript> ReadScriptForSilentRun(platform::IPrompt& prompt, const QString& setupFolder)
{
    SetupScript script = ReadSetupScript(setupFolder);
    if (!script.found) {
        prompt.Message(SetupScriptText::MissingMessage, platform::PromptButtons::Ok,
                       SetupScriptText::MissingTitle);
        // The reason has been printed by now, so a caller that gets nothing only has to return 1.
        return std::nullopt;
    }
    const QString storeProblem = FullRegistry::StoreProblem();
    if (!storeProblem.isEmpty()) {
        prompt.Message(storeProblem, platform::PromptButtons::Ok, QString());
        return std::nullopt;
    }
    return script;
}

} // namespace

int RunSilentUninstall(const QString& setupFolder, const QString& setupProgram, int closeWaitMs,
                       bool removeUserData)
{
    // Declared before `scope` and so destroyed after it: the earlier prompt is back in place
    // before this one goes.
    SilentPrompt prompt;
    PromptScope scope(&prompt);
    const auto script = ReadScriptForSilentRun(prompt, setupFolder);
    if (!script)
        return 1;
    UninstallEngine engine(*script, setupFolder, setupProgram);
    engine.SetHandedOverFolder(UninstallEngine::TakeHandedOverFolder());
    engine.SetRemoveUserData(removeUserData);
    // Connected before the first step that may log. Log lines go to stdout and messages to stderr,
    // so that whoever starts Setup can keep them apart.
    QObject::connect(&engine, &UninstallEngine::Logged, [](const QString& line) { PrintLine(stdout, line); });
    // Stays at 1, a failure, unless RelaunchCheck stores another code.
    int copyExitCode = 1;
    // The copy has to be told of "/Purge", or it would keep the user data that this run was asked
    // to delete.
    QStringList copyArguments{QStringLiteral("/Silent")};
    if (removeUserData)
        copyArguments << QStringLiteral("/Purge");
    // Has to come before the lock: the copy takes the same lock, and this process, waiting for the
    // copy to end, would still hold it.
    switch (engine.RelaunchCheck(copyArguments, &copyExitCode)) {
    case UninstallEngine::Relaunch::Started:
        return copyExitCode;
    case UninstallEngine::Relaunch::Failed:
        // A failed start does not end the run: the removal goes on in this process.
        PrintLine(
            stderr,
            QStringLiteral("Setup: could not start a copy outside the install folder; removing from here."));
        break;
    case UninstallEngine::Relaunch::NotNeeded:
        break;
    }
    // Held until this function returns, so it covers the wait and the removal. TryAcquire also
    // answers true when the lock file cannot be opened; the run then goes on without a lock.
    SetupLock lock(script->productName);
    if (!lock.TryAcquire()) {
        prompt.Message(SetupLock::BusyMessage(script->productName), platform::PromptButtons::Ok, QString());
        UninstallEngine::RemoveRelaunchFolder(setupFolder, setupProgram);
        return 1;
    }
    // Goes out before the wait, so that a running product has been asked to close by the time
    // `closeWaitMs` starts to count.
    engine.WriteCloseRequest();
    // A program that still runs would write its settings back, and keep its
    // files busy: nothing is removed then.
    if (!engine.WaitForProductToClose(closeWaitMs)) {
        prompt.Message(UninstallEngine::StillRunningMessage(script->productName) +
                           QStringLiteral(" Nothing was removed."),
                       platform::PromptButtons::Ok, QString());
        return 1;
    }
    // Nobody can fill in feedback here, so it is passed empty. The step still has to run, because
    // it returns the folder that RunRemoval needs.
    const QString folder = engine.RunFeedbackStep(UninstallFeedback());
    const bool removed = engine.RunRemoval(folder) == UninstallEngine::RemovalResult::Removed;
    // A copy started from the install folder removes its own private folder.
    UninstallEngine::RemoveRelaunchFolder(setupFolder, setupProgram);
    return removed ? 0 : 1;
}

int RunSilentInstall(const QString& setupFolder, const QString& setupProgram)
{
    SilentPrompt prompt;
    PromptScope scope(&prompt);
    const auto script = ReadScriptForSilentRun(prompt, setupFolder);
    if (!script)
        return 1;
    // The lock's name comes from the home folder and the product alone, so an install and a
    // removal of the same product shut each other out. Declared before the engine, it is released
    // only after the engine is gone.
    SetupLock lock(script->productName);
    if (!lock.TryAcquire()) {
        prompt.Message(SetupLock::BusyMessage(script->productName), platform::PromptButtons::Ok, QString());
        return 1;
    }
    InstallEngine engine(*script, setupFolder, setupProgram);
    QObject::connect(&engine, &InstallEngine::Logged, [](const QString& line) { PrintLine(stdout, line); });
    // This is the folder an earlier installation recorded, if there is one, so a second run goes
    // to the place of the first and not to the script's default.
    const InstallEngine::PassResult result = engine.RunInstallPass(script->defaultInstallDirectory);
    if (result != InstallEngine::PassResult::Installed)
        return 1;
    // Files in place but not recorded: said, and no success.
    PrintLine(engine.Recorded() ? stdout : stderr, engine.FinishPage().label0);
    // The note is optional and goes to the same stream as the line before it.
    if (!engine.FinishPage().note.isEmpty())
        PrintLine(engine.Recorded() ? stdout : stderr, engine.FinishPage().note);
    return engine.Recorded() ? 0 : 1;
}

} // namespace setup
