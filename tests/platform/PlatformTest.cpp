/*
 * Exercises the platform layer on the real file system, sockets and processes: standard folders,
 * free space, locks, prompts and program starts. Where a lock needs a holder and an asker, one
 * process plays both: the asker blocks on a second thread while the test thread runs the event
 * loop that serves it. Lock files lie under a private home shared by the tests, so each lock test
 * uses lock names of its own. The prompt is shared by the whole process, so a test that installs
 * one has to see it removed before it ends.
 */
#include "ScriptedPrompt.h"
#include "SmallVolume.h"
#include "TestEnvironment.h"
#include "platform/CollectionLock.h"
#include "platform/Prompt.h"
#include "platform/SingleInstance.h"
#include "platform/System.h"

#include <QDateTime>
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
#include <memory>
#include <thread>

using namespace platform;

TEST(PlatformFolders, FollowHomeAndXdgVariables)
{
    const QString home = testsupport::PrivateHome();
    // The folder functions run while this table is built, before the first comparison. The first
    // four results end in a slash and the two XDG homes do not, so callers must add one before
    // appending a name to those.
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
    // ProgramFolder() is the folder of the running binary, so this check depends on the test
    // program being named platform_tests.
    EXPECT_TRUE(QFile::exists(ProgramFolder() + QStringLiteral("platform_tests")));
}

TEST(PlatformFolders, RelativeXdgValuesAreIgnored)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // Without a leading slash the value is no absolute path, so DataHome() falls back to its
    // default under the home folder. The saved value is put back afterwards because later tests
    // share this environment.
    qputenv("XDG_DATA_HOME", "relative/path");
    EXPECT_EQ(DataHome(), testsupport::PrivateHome() + QStringLiteral("/.local/share"));
    qputenv("XDG_DATA_HOME", saved);
}

TEST(PlatformDisk, FreeSpaceOfFoldersYetToBeMade)
{
    EXPECT_GT(FreeDiskSpace(testsupport::PrivateHome()), 0);
    EXPECT_FALSE(Volumes().isEmpty());
    // A folder that does not exist yet lies on its first existing parent's
    // volume. Told on a volume of its own, where no other program's writes
    // change the free space between the two readings.
    testsupport::SmallVolume volume(4 * 1024 * 1024);
    SKIP_WITHOUT_SMALL_VOLUME(volume);
    const std::int64_t parent = FreeDiskSpace(volume.Path());
    EXPECT_GT(parent, 0);
    // The upper bound shows that the figure belongs to the small volume and not to the disk around
    // it.
    EXPECT_LE(parent, 4 * 1024 * 1024);
    EXPECT_EQ(FreeDiskSpace(volume.Path() + QStringLiteral("/not/yet/made")), parent);
}

TEST(PlatformLock, OnlyOneHolderAtATime)
{
    SingleInstanceLock first(QStringLiteral("LockTest"));
    ASSERT_TRUE(first.TryAcquire());
    EXPECT_TRUE(first.TryAcquire()) << "asking again keeps the lock";
    EXPECT_TRUE(first.LockPath().startsWith(testsupport::PrivateHome()));
    SingleInstanceLock other(QStringLiteral("OtherProgram"));
    EXPECT_TRUE(other.TryAcquire()) << "locks of other programs are separate";
}

TEST(PlatformLock, AStaleLockOfADeadProcessIsTakenOver)
{
    SingleInstanceLock lock(QStringLiteral("StaleTest"));
    // A lock file left by a process that no longer exists.
    QFile stale(lock.LockPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // The lines give a process id, a name and this machine's host name. The host has to match,
    // since only the machine a process ran on can tell whether it is still there.
    stale.write("999999\nnothing\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    EXPECT_TRUE(lock.TryAcquire());
}

// A copy killed between making its lock file and writing its process id
// into it leaves a file that names no holder. Once it is older than a copy
// takes to start, it blocks no later start; a fresh one may be a copy that
// is starting, and is left alone.
TEST(PlatformLock, ALockFileThatNamesNoHolderBlocksOnlyWhileItIsNew)
{
    const struct {
        const char* content;
        int ageSeconds;
        bool taken;
    } cases[] = {
        {"", 60, true},
        {"garbled", 60, true},
        {"", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.content + "\", " + std::to_string(c.ageSeconds) + " s old");
        SingleInstanceLock lock(QStringLiteral("HalfMadeTest"));
        // The cases share one lock path, so whatever the case before left there is removed first.
        QFile::remove(lock.LockPath());
        QFile left(lock.LockPath());
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.write(c.content);
        left.close();
        // The time is set on a second opening, once the content is written and closed. Data
        // flushed after setFileTime() would move the modification time back to now and make the
        // old file look fresh.
        ASSERT_TRUE(left.open(QIODevice::ReadWrite));
        ASSERT_TRUE(left.setFileTime(QDateTime::currentDateTime().addSecs(-c.ageSeconds),
                                     QFileDevice::FileModificationTime));
        left.close();
        EXPECT_EQ(lock.TryAcquire(), c.taken);
    }
}

// A second start asks the copy that holds the lock to show its window.
TEST(PlatformLock, ASecondCopyAsksTheHolderToShowItsWindow)
{
    SingleInstanceLock holder(QStringLiteral("ShowTest"));
    ASSERT_TRUE(holder.TryAcquire());
    int requests = 0;
    ASSERT_TRUE(holder.ListenForShowRequests([&requests] { ++requests; }));

    SingleInstanceLock second(QStringLiteral("ShowTest"));
    ASSERT_FALSE(second.TryAcquire());
    // The second copy waits for its request to be read; the holder's event
    // loop runs here meanwhile.
    std::atomic<int> delivered{-1};
    std::thread asking([&] { delivered = second.RequestShow(5000) ? 1 : 0; });
    // Both conditions are needed: the handler may have run before RequestShow() has returned on
    // the other thread. The 8 seconds outlast the 5 that the request itself may take.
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
        // Something that must not happen gives no event to wait for, so the holder's loop gets 100
        // ms to read the line and ignore it.
        QTest::qWait(100);
    }
    EXPECT_EQ(requests, 1);
}

// Requests of other programs reach their handler with the connection, which
// the handler answers on; the show request keeps its own way, and a line
// longer than any request is cut off unanswered.
TEST(PlatformLock, OtherRequestsReachTheirHandlerWithTheirConnection)
{
    SingleInstanceLock holder(QStringLiteral("RequestTest"));
    ASSERT_TRUE(holder.TryAcquire());
    int shows = 0;
    QList<QByteArray> requests;
    ASSERT_TRUE(holder.ListenForShowRequests([&shows] { ++shows; },
                                             [&requests](const QByteArray& request, QLocalSocket* peer) {
                                                 // The request arrives without its line end: "crawl
                                                 // this\n" is recorded as "crawl this", and the
                                                 // handler adds a line end of its own to the answer.
                                                 requests << request;
                                                 peer->write("answer to " + request + "\n");
                                                 // Closing is what tells the asker that the answer is
                                                 // complete. Bytes still waiting to be written are
                                                 // sent before the connection ends.
                                                 peer->disconnectFromServer();
                                             }));
    // The asker never acquires the lock; giving the same name is enough to find the holder's
    // socket.
    const SingleInstanceLock asker(QStringLiteral("RequestTest"));
    // Sends the bytes from a thread of its own and returns all that came back before the
    // connection closed. The blocking socket calls there need the holder's event loop, which runs
    // here in qWaitFor(). An empty result means that nothing was answered. The answer is read only
    // after the join, so it needs no locking.
    const auto ask = [&](const QByteArray& bytes) {
        std::atomic<bool> done{false};
        QByteArray answer;
        std::thread talking([&] {
            const std::unique_ptr<QLocalSocket> peer = asker.Connect(5000);
            if (peer) {
                peer->write(bytes);
                peer->waitForBytesWritten(5000);
                // Reads until the holder disconnects or stays silent for 5 seconds; the read after
                // the loop fetches bytes that arrived together with the disconnect.
                while (peer->state() == QLocalSocket::ConnectedState && peer->waitForReadyRead(5000))
                    answer += peer->readAll();
                answer += peer->readAll();
            }
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
        talking.join();
        return answer;
    };
    EXPECT_EQ(ask("crawl this\n"), QByteArray("answer to crawl this\n"));
    EXPECT_EQ(ask("show\n"), QByteArray());
    // These bytes hold no line end at all, so the holder has to give up on length alone instead of
    // waiting for the rest of the line.
    EXPECT_EQ(ask(QByteArray(SingleInstanceLock::kMaxRequest + 10, 'x')), QByteArray());
    EXPECT_EQ(requests, QList<QByteArray>{"crawl this"});
    EXPECT_EQ(shows, 1);
}

// One holder per collection folder; asking says who holds it without taking
// it, and moving to another folder lets the first go.
TEST(PlatformCollectionLock, OneHolderPerFolder)
{
    QTemporaryDir dir;
    // One path ends in a slash and the other does not, so the lock meets both spellings. Folder()
    // is later compared with the slashed one, and the file name check for the second has to add
    // the slash itself.
    const QString one = dir.path() + QStringLiteral("/one/");
    const QString two = dir.path() + QStringLiteral("/two");
    ASSERT_TRUE(QDir().mkpath(one));
    ASSERT_TRUE(QDir().mkpath(two));
    using Result = CollectionLock::Result;
    // Both locks live in one process, so the test also requires that a second object in the same
    // process is refused.
    CollectionLock first, second;
    EXPECT_FALSE(CollectionLock::IsHeld(one));
    EXPECT_EQ(first.Acquire(one), Result::Owned);
    EXPECT_TRUE(QFile::exists(one + QLatin1String(CollectionLock::kFileName)));
    EXPECT_TRUE(CollectionLock::IsHeld(one));
    EXPECT_EQ(first.Acquire(dir.path() + QStringLiteral("/one")), Result::Owned) << "the same folder";
    EXPECT_EQ(second.Acquire(one), Result::Busy);
    EXPECT_FALSE(second.Owns());
    EXPECT_TRUE(CollectionLock::IsHeld(one)) << "asking takes nothing";

    EXPECT_EQ(first.Acquire(two), Result::Owned);
    EXPECT_FALSE(CollectionLock::IsHeld(one));
    EXPECT_EQ(second.Acquire(one), Result::Owned);
    // The first lock still holds this folder. A busy target leaves the earlier hold in place,
    // unlike the missing folder further down.
    EXPECT_EQ(second.Acquire(two), Result::Busy);
    EXPECT_TRUE(second.Owns()) << "a refused move keeps the folder held";
    EXPECT_EQ(second.Folder(), one);

    // A folder that cannot be locked at all ends the earlier hold: afterwards the lock owns
    // nothing and the first folder is free.
    EXPECT_EQ(second.Acquire(dir.path() + QStringLiteral("/missing/")), Result::Unavailable);
    EXPECT_FALSE(second.Owns());
    EXPECT_FALSE(CollectionLock::IsHeld(one));
    first.Release();
    EXPECT_FALSE(CollectionLock::IsHeld(two));
    EXPECT_TRUE(QFile::exists(two + QLatin1Char('/') + QLatin1String(CollectionLock::kFileName)))
        << "the file stays for the next holder";

    // A symbolic link has a different path but leads to the same folder, so comparing the path
    // text would not be enough.
    ASSERT_TRUE(QFile::link(one, dir.path() + QStringLiteral("/link")));
    EXPECT_TRUE(CollectionLock::SameFolder(dir.path() + QStringLiteral("/link/"), one));
    EXPECT_TRUE(CollectionLock::SameFolder(two + QLatin1Char('/'), two));
    EXPECT_FALSE(CollectionLock::SameFolder(one, two));
}

TEST(PlatformLock, WithNoHolderTheRequestIsNotDelivered)
{
    SingleInstanceLock nobody(QStringLiteral("NobodyListens"));
    EXPECT_FALSE(nobody.RequestShow(500));
}

TEST(PlatformPrompt, ConsoleAnswersChangeNothing)
{
    // With nobody to ask, questions get the declining answer: No for YesNo and Cancel for
    // RetryCancel. The latter also ends a loop that would go on as long as it is told to retry.
    ConsolePrompt console;
    EXPECT_EQ(console.Message(QStringLiteral("m"), PromptButtons::Ok, QString()), PromptAnswer::Ok);
    EXPECT_EQ(console.Message(QStringLiteral("m"), PromptButtons::YesNo, QString()), PromptAnswer::No);
    EXPECT_EQ(console.Message(QStringLiteral("m"), PromptButtons::RetryCancel, QString()),
              PromptAnswer::Cancel);
}

TEST(PlatformPrompt, ScriptedPromptIsInstalledForItsLifetime)
{
    {
        testsupport::ScriptedPrompt scripted;
        scripted.Script({PromptAnswer::Yes, PromptAnswer::Retry});
        EXPECT_EQ(Prompt().Message(QStringLiteral("a"), PromptButtons::YesNo, QStringLiteral("T")),
                  PromptAnswer::Yes);
        EXPECT_EQ(Prompt().Message(QStringLiteral("b"), PromptButtons::RetryCancel, QString()),
                  PromptAnswer::Retry);
        // The script held two answers, so this third question gets the fallback No, and it is
        // still recorded among the messages.
        EXPECT_EQ(Prompt().Message(QStringLiteral("c"), PromptButtons::YesNo, QString()), PromptAnswer::No);
        Prompt().Beep();
        ASSERT_EQ(scripted.Messages().size(), 3);
        EXPECT_EQ(scripted.Messages()[0].title, QStringLiteral("T"));
        EXPECT_EQ(scripted.Beeps(), 1);
    }
    // Leaving the block destroyed the scripted prompt, and the console one is in place again.
    EXPECT_NE(dynamic_cast<ConsolePrompt*>(&Prompt()), nullptr);
}

// Making a folder one level deep: asked again while it cannot be made, given
// up on any answer but Retry, done at once when it exists or can be made.
TEST(PlatformPrompt, MakeFolderOrAskRetriesUntilMadeOrGivenUp)
{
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
        // Only one level may be made, so a missing parent makes the attempt fail until somebody
        // creates it.
        const QString folder = parent + QStringLiteral("/pictures");
        // Hands out the answers in order and counts the questions. Once they run out it answers
        // Cancel, so a loop that asks too often still ends and shows up in the count. On Retry it
        // can make the parent before returning, as a user would before pressing the button.
        struct MakingPrompt final : IPrompt {
            QList<PromptAnswer> answers;
            QString makeOnRetry;
            int questions = 0;
            PromptAnswer Message(const QString&, PromptButtons, const QString&) override
            {
                ++questions;
                const PromptAnswer answer = answers.isEmpty() ? PromptAnswer::Cancel : answers.takeFirst();
                if (answer == PromptAnswer::Retry && !makeOnRetry.isEmpty())
                    QDir().mkdir(makeOnRetry);
                return answer;
            }
            void Beep() override {}
        } making;
        making.answers = c.answers;
        if (c.parentMadeOnRetry)
            making.makeOnRetry = parent;
        // The prompt is a local object installed by address, so it must be taken out again before
        // this pass of the loop ends. No assertion that could leave the test early stands between
        // the two calls.
        SetPrompt(&making);
        // In the last case the first attempt fails, the one question is answered with Retry, which
        // makes the parent, and the second attempt succeeds: made is true after 1 question.
        const bool made =
            MakeFolderOrAsk(folder, QStringLiteral("cannot make ") + folder, QStringLiteral("Title"));
        SetPrompt(nullptr);
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(QDir(folder).exists(), c.made);
        EXPECT_EQ(making.questions, c.questions);
    }
}

TEST(PlatformProcess, StartProgramDoesNotWait)
{
    const QString marker = testsupport::PrivateHome() + QStringLiteral("/started.txt");
    // With sh -c, the first argument after the script becomes $0, so the marker's path reaches the
    // shell without being quoted into the script. The sleep leaves time to see that the marker is
    // not there yet.
    ASSERT_TRUE(StartProgram(QStringLiteral("/bin/sh"),
                             {QStringLiteral("-c"), QStringLiteral("sleep 0.2; echo ok > \"$0\""), marker}));
    EXPECT_FALSE(QFile::exists(marker)) << "returned before the program finished";
    // Polls for at most 100 times 50 ms, about 5 seconds, and stops as soon as the marker appears.
    for (int i = 0; i < 100 && !QFile::exists(marker); ++i)
        QThread::msleep(50);
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_FALSE(StartProgram(QStringLiteral("/no/such/program"), {}));
}

TEST(PlatformFolders, SameFolderAsTheFileSystemTellsIt)
{
    QTemporaryDir dir;
    const QString base = dir.path();
    // Two folders that differ only in letter case can exist side by side only on a case-sensitive
    // file system, which this test needs.
    ASSERT_TRUE(QDir(base).mkpath(QStringLiteral("Pics")));
    ASSERT_TRUE(QDir(base).mkpath(QStringLiteral("pics")));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/Pics"), base + QStringLiteral("/alias")));
    // Existing folders are compared by what the paths lead to, so the alias matches. Missing ones
    // are compared by their cleaned text. Two null paths name no folder and so are not the same
    // one.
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
    for (const auto& c : cases) {
        SCOPED_TRACE((c.a + " | " + c.b).toStdString());
        EXPECT_EQ(SameFolder(c.a, c.b), c.same);
    }
}
