#include "FuzzSupport.h"

#include "TestEnvironment.h"
#include "platform/Prompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

namespace {

// Answers every message with the choice that changes nothing, silently: a
// reader's message about a bad file is an expected outcome, not news.
class QuietPrompt final : public platform::IPrompt {
public:
    platform::PromptAnswer Message(const QString&, platform::PromptButtons buttons, const QString&) override
    {
        switch (buttons) {
        case platform::PromptButtons::YesNo:
        case platform::PromptButtons::YesNoDefaultNo:
            return platform::PromptAnswer::No;
        case platform::PromptButtons::RetryCancel:
            return platform::PromptAnswer::Cancel;
        case platform::PromptButtons::Ok:
            break;
        }
        return platform::PromptAnswer::Ok;
    }
    void Beep() override {}
};

} // namespace

void Init()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The readers write and sync files on every input: in memory that costs
    // nothing, so the private home goes there when it can.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable() && !qEnvironmentVariableIsSet("FUZZ_KEEP_TMPDIR"))
        qputenv("TMPDIR", "/dev/shm");
    testsupport::SetUpPrivateHome();
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: the readers yield to its event loop.
    new QCoreApplication(argc, argv);
    static QuietPrompt prompt;
    platform::SetPrompt(&prompt);
}

QString Folder(const char* name)
{
    const QString folder =
        testsupport::PrivateHome() + QLatin1Char('/') + QLatin1String(name) + QLatin1Char('/');
    QDir().mkpath(folder);
    return folder;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Check(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz: check failed: %s\n", what);
    std::abort();
}

} // namespace fuzzsupport
