/*
 * Runs the platform layer against the real file system, real processes and local sockets: standard
 * folders, disk space, the single-instance lock and its show request, prompts, program starts and
 * folder comparison. Expected paths hang off the private home folder of the test environment. The
 * installed prompt and the environment variables are shared by the whole process, so a test that
 * changes one puts it back before it ends. The lock tests play both program copies inside one
 * process, which is why the asking side needs a thread of its own.
 */
#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "platform/Prompt.h"
#include "platform/SingleInstance.h"
#include "platform/System.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace platform;

// The folder functions end their result with a slash, while DataHome and ConfigHome do not. Code
// that joins a file name to the result depends on this difference.
TEST(PlatformFolders, FollowHomeAndXdgVariables)
{
    const QString home = testsupport::PrivateHome();
    struct Case {
        const char* label;
        QString actual;
        QString expected;
    } cases[] = {
        {"desktop", SpecialFolder(SpecialFolderId::Desktop), home + "/Desktop/"},
        {"applications menu", SpecialFolder(SpecialFolderId::Programs), home + "/.local/share/applications/"},
        {"program files", SpecialFolder(SpecialFolderId::ProgramFiles), home + "/.local/opt/"},
        {"system folder", SystemFolder(), home + "/.local/lib/"},
        {"data home", DataHome(), home + "/.local/share"},
        {"config home", ConfigHome(), home + "/.config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.actual, c.expected);
    }
    EXPECT_TRUE(TempFolder().endsWith(QLatin1Char('/')));
    EXPECT_TRUE(ProgramFolder().endsWith(QLatin1Char('/')));
    // The program folder is where the running test binary lies, so this name must match the name
    // of the test executable.
    EXPECT_TRUE(QFile::exists(ProgramFolder() + QStringLiteral("platform_tests")));
}

TEST(PlatformFolders, RelativeXdgValuesAreIgnored)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // The XDG base directory rules accept absolute paths only, so a relative value falls back to
    // the default under the home folder.
    qputenv("XDG_DATA_HOME", "relative/path");
    EXPECT_EQ(DataHome(), testsupport::PrivateHome() + QStringLiteral("/.local/share"));
    // Later tests in this process read the same variable.
    qputenv("XDG_DATA_HOME", saved);
}

TEST(PlatformDisk, FreeSpaceOfFoldersYetToBeMade)
{
    const std::int64_t here = FreeDiskSpace(testsupport::PrivateHome());
    // Both sides are compared in whole MiB, 1048576 bytes, because other programs may write to the
    // volume between the two calls.
    EXPECT_GT(here, 0);
    // A folder that does not exist yet lies on its first existing parent's volume.
    EXPECT_EQ(FreeDiskSpace(testsupport::PrivateHome() + QStringLiteral("/not/yet/made")) / (1 << 20),
              here / (1 << 20));
    EXPECT_FALSE(Volumes().isEmpty());
}

TEST(PlatformLock, OnlyOneHolderAtATime)
{
    SingleInstanceLock first(QStringLiteral("LockTest"));
    ASSERT_TRUE(first.TryAcquire());
    EXPECT_TRUE(first.TryAcquire()) << "asking again keeps the lock";
    EXPECT_TRUE(first.LockPath().startsWith(testsupport::PrivateHome()));
    // The lock goes by name, so a different name is free although the first lock is still held.
    SingleInstanceLock other(QStringLiteral("OtherProgram"));
    EXPECT_TRUE(other.TryAcquire()) << "locks of other programs are separate";
}

TEST(PlatformLock, AStaleLockOfADeadProcessIsTakenOver)
{
    SingleInstanceLock lock(QStringLiteral("StaleTest"));
    // A lock file left by a process that no longer exists.
    QFile stale(lock.LockPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // Process id, program name and host name, one to a line. The host has to be this machine,
    // since only here can it be found out whether the process still runs.
    stale.write("999999\nnothing\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    EXPECT_TRUE(lock.TryAcquire());
}

// A second start asks the copy that holds the lock to show its window.
TEST(PlatformLock, ASecondCopyAsksTheHolderToShowItsWindow)
{
    SingleInstanceLock holder(QStringLiteral("ShowTest"));
    ASSERT_TRUE(holder.TryAcquire());
    int requests = 0;
    // Listening comes after the lock is taken: the copy that holds the lock is the one that
    // answers show requests.
    ASSERT_TRUE(holder.ListenForShowRequests([&requests] { ++requests; }));

    SingleInstanceLock second(QStringLiteral("ShowTest"));
    // The lock belongs to the object, not to the process, so a second object with the same name is
    // refused even here.
    ASSERT_FALSE(second.TryAcquire());
    // The second copy waits for its request to be read; the holder's event
    // loop runs here meanwhile.
    std::atomic<int> delivered{-1};
    // RequestShow blocks until the holder has read the request. Called on this thread it would
    // stop the event loop that does the reading, and would run into its 5 second limit.
    std::thread asking([&] { delivered = second.RequestShow(5000) ? 1 : 0; });
    // Waits for both sides: the holder's callback has run, and delivered has changed from -1 to 0
    // or 1. The 8 seconds outlast the limit of the request itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests == 1 && delivered >= 0; }, 8000));
    asking.join();
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(requests, 1);

    // Anything else on the socket is no request.
    {
        QLocalSocket stranger;
        stranger.connectToServer(holder.ServerName());
        ASSERT_TRUE(stranger.waitForConnected(2000));
        stranger.write("quit\n");
        ASSERT_TRUE(stranger.waitForBytesWritten(2000));
        // Lets the event loop run so that the holder can read the text. Without this the count
        // would stay at 1 whatever the holder did with it.
        QTest::qWait(100);
    }
    EXPECT_EQ(requests, 1);
}

TEST(PlatformLock, WithNoHolderTheRequestIsNotDelivered)
{
    SingleInstanceLock nobody(QStringLiteral("NobodyListens"));
    // With nobody listening the call reports false instead of waiting on; 500 is the limit it is
    // given.
    EXPECT_FALSE(nobody.RequestShow(500));
}

TEST(PlatformPrompt, ConsoleAnswersChangeNothing)
{
    // Nobody can be asked on the console, so a question gets its declining answer: No for YesNo,
    // Cancel for RetryCancel.
    ConsolePrompt console;
    EXPECT_EQ(console.Message(QStringLiteral("m"), PromptButtons::Ok, QString()), PromptAnswer::Ok);
    EXPECT_EQ(console.Message(QStringLiteral("m"), PromptButtons::YesNo, QString()), PromptAnswer::No);
    EXPECT_EQ(console.Message(QStringLiteral("m"), PromptButtons::RetryCancel, QString()),
              PromptAnswer::Cancel);
}

TEST(PlatformPrompt, ScriptedPromptIsInstalledForItsLifetime)
{
    {
        // The inner block ends the scripted prompt's life before the last check, which looks at
        // what is installed afterwards.
        testsupport::ScriptedPrompt scripted;
        scripted.Script({PromptAnswer::Yes, PromptAnswer::Retry});
        EXPECT_EQ(Prompt().Message(QStringLiteral("a"), PromptButtons::YesNo, QStringLiteral("T")),
                  PromptAnswer::Yes);
        EXPECT_EQ(Prompt().Message(QStringLiteral("b"), PromptButtons::RetryCancel, QString()),
                  PromptAnswer::Retry);
        // The script held two answers and both are used up, so the third question gets No.
        EXPECT_EQ(Prompt().Message(QStringLiteral("c"), PromptButtons::YesNo, QString()), PromptAnswer::No);
        Prompt().Beep();
        ASSERT_EQ(scripted.Messages().size(), 3);
        EXPECT_EQ(scripted.Messages()[0].title, QStringLiteral("T"));
        EXPECT_EQ(scripted.Beeps(), 1);
    }
    // The cast gives null for any other type, so this holds only when the console prompt is back
    // in place.
    EXPECT_NE(dynamic_cast<ConsolePrompt*>(&Prompt()), nullptr);
}

// Making a folder one level deep: asked again while it cannot be made, given
// up on any answer but Retry, done at once when it exists or can be made.
TEST(PlatformPrompt, MakeFolderOrAskRetriesUntilMadeOrGivenUp)
{
    // Only the last folder level is made, so a missing parent is what makes the attempt fail. The
    // last column counts how often the user must have been asked.
    const struct {
        const char* name;
        bool parentExists;
        QList<PromptAnswer> answers;
        bool parentMadeOnRetry; // the user makes the parent before pressing Retry
        bool made;
        int questions;
    } cases[] = {
        {"made at once", true, {}, false, true, 0},
        {"cancelled", false, {PromptAnswer::Cancel}, false, false, 1},
        {"retried, then cancelled", false, {PromptAnswer::Retry, PromptAnswer::Cancel}, false, false, 2},
        {"an answer that is not Retry gives up", false, {PromptAnswer::Ok}, false, false, 1},
        {"retried after the parent was made", false, {PromptAnswer::Retry}, true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString parent = dir.path() + QStringLiteral("/parent");
        if (c.parentExists) {
            ASSERT_TRUE(QDir().mkdir(parent));
        }
        const QString folder = parent + QStringLiteral("/pictures");
        // Gives the listed answers in order and then Cancel, so a loop that asks too often still
        // ends and shows up in the count of questions.
        struct MakingPrompt final : IPrompt {
            QList<PromptAnswer> answers;
            QString makeOnRetry;
            int questions = 0;
            PromptAnswer Message(const QString&, PromptButtons, const QString&) override
            {
                ++questions;
                const PromptAnswer answer = answers.isEmpty() ? PromptAnswer::Cancel : answers.takeFirst();
                // The parent appears while the question is open, as if the user had made it before
                // pressing Retry. The next attempt then succeeds, and one question is enough.
                if (answer == PromptAnswer::Retry && !makeOnRetry.isEmpty())
                    QDir().mkdir(makeOnRetry);
                return answer;
            }
            void Beep() override {}
        } making;
        making.answers = c.answers;
        if (c.parentMadeOnRetry)
            making.makeOnRetry = parent;
        SetPrompt(&making);
        const bool made =
            MakeFolderOrAsk(folder, QStringLiteral("cannot make ") + folder, QStringLiteral("Title"));
        // The prompt is a local of this round, so it is taken out before it goes out of scope.
        SetPrompt(nullptr);
        EXPECT_EQ(made, c.made);
        // The returned value must agree with the disk: the folder exists exactly when true was
        // returned.
        EXPECT_EQ(QDir(folder).exists(), c.made);
        EXPECT_EQ(making.questions, c.questions);
    }
}

TEST(PlatformProcess, StartProgramDoesNotWait)
{
    const QString marker = testsupport::PrivateHome() + QStringLiteral("/started.txt");
    // With sh -c the first argument after the script becomes $0, so the path needs no quoting
    // inside the script text. The 0.2 second sleep leaves time to see that the marker is not there
    // yet.
    ASSERT_TRUE(StartProgram(QStringLiteral("/bin/sh"),
                             {QStringLiteral("-c"), QStringLiteral("sleep 0.2; echo ok > \"$0\""), marker}));
    EXPECT_FALSE(QFile::exists(marker)) << "returned before the program finished";
    // Polls up to 100 times at 50 ms, so for about 5 seconds at the most.
    for (int i = 0; i < 100 && !QFile::exists(marker); ++i)
        QThread::msleep(50);
    EXPECT_TRUE(QFile::exists(marker));
    // A program that cannot be started is reported by the return value.
    EXPECT_FALSE(StartProgram(QStringLiteral("/no/such/program"), {}));
}

TEST(PlatformFolders, SameFolderAsTheFileSystemTellsIt)
{
    QTemporaryDir dir;
    const QString base = dir.path();
    ASSERT_TRUE(QDir(base).mkpath(QStringLiteral("Pics")));
    // Both spellings must exist side by side, so this needs a file system that tells upper from
    // lower case.
    ASSERT_TRUE(QDir(base).mkpath(QStringLiteral("pics")));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/Pics"), base + QStringLiteral("/alias")));
    const struct {
        QString a, b;
        bool same;
    } cases[] = {
        {base + "/Pics", base + "/Pics/", true},
        {base + "/Pics", base + "/./Pics", true},
        {base + "/Pics", base + "/alias", true},
        {base + "/Pics", base + "/pics", false},      // letter case counts here
        {base + "/gone/x", base + "/gone//x/", true}, // neither exists: equal once cleaned
        {base + "/gone", base + "/Gone", false},
        {base + "/Pics", base + "/gone", false},
        {QString(), QString(), false},
    };
    // Existing folders are matched through links and dots, and missing ones by their cleaned
    // paths. Two empty names are equal as text but still do not count as the same folder.
    for (const auto& c : cases) {
        SCOPED_TRACE((c.a + " | " + c.b).toStdString());
        EXPECT_EQ(SameFolder(c.a, c.b), c.same);
    }
}
