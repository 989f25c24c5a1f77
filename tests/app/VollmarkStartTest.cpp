// Starts the built Vollmark program. Children inherit the private home and
// the offscreen platform of the test process.
#include "TestEnvironment.h"
#include "app/settings/RegistrySettings.h"
#include "platform/SingleInstance.h"
#include "registry/FullRegistry.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Runs the built program as a child process and judges it from outside: by exit status, output
// streams, lock file, stored registry values and the files it leaves behind. The second-copy and
// close-request tests use the lock path this process works out for itself, so they first check
// that no lock file is there. The other two give the child a runtime folder of its own. Running
// owns a long-lived child and ends it on each way out of a test, and WaitFor polls for effects
// that no QProcess signal reports.
const QString kProgram = QStringLiteral(VOLLMARK_PROGRAM);

// Polls the condition about every 20 ms and blocks the calling thread meanwhile, without running
// an event loop. The condition is tested before the deadline, so it runs at least once even with 0
// ms, and once more after the last sleep. It may have side effects, as the stderr collector below
// does.
bool WaitFor(const std::function<bool()>& condition, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// A started program that is killed when the test ends, whatever happens.
struct Running {
    // An ASSERT that fails returns from the test at once, so the clean-up sits in the destructor
    // and not at the end of each test.
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    ~Running()
    {
        if (process->state() != QProcess::NotRunning) {
            // kill() gives the program no chance to run its exit work, so a test that checks such
            // work must end the program in another way. The wait afterwards keeps the child from
            // living on into the next test.
            process->kill();
            process->waitForFinished(5000);
        }
    }
};

} // namespace

TEST(VollmarkStart, SecondCopyEndsAtOnceAndSilently)
{
    // The lock object is a temporary, used here just to work out the path; it is gone at the end
    // of this statement.
    const QString lockPath = platform::SingleInstanceLock(QStringLiteral("Vollmark")).LockPath();
    ASSERT_FALSE(QFile::exists(lockPath)) << "a copy already runs in this private home";

    Running first;
    first.process->start(kProgram, {});
    ASSERT_TRUE(first.process->waitForStarted(5000));
    // A started process has not necessarily reached its lock yet. Starting the second copy before
    // the file exists would leave it open which of the two wins.
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(lockPath); }, 15000)) << "first copy never took the lock";
    ASSERT_EQ(first.process->state(), QProcess::Running);

    QProcess second;
    second.start(kProgram, {});
    // waitForFinished() covers the starting phase too, so a program that cannot be started also
    // ends up here as false.
    ASSERT_TRUE(second.waitForFinished(10000)) << "second copy kept running";
    // The exit code means something just after a normal exit, so both are checked.
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(second.readAllStandardError().isEmpty());

    // The first copy is untouched and still holds the lock.
    EXPECT_FALSE(first.process->waitForFinished(500));
    // No event loop runs here, so QProcess notices an exit while it waits. The half second above
    // is what makes this state current.
    EXPECT_EQ(first.process->state(), QProcess::Running);
    EXPECT_TRUE(QFile::exists(lockPath));
}

// Points the registry store at a plain text file and expects three things: one message on stderr,
// a program that keeps running, and a file that is unchanged byte for byte.
TEST(VollmarkStart, UnusableRegistryStoreIsToldOnOneLineAndTheProgramGoesOn)
{
    const QString junkPath = testsupport::PrivateHome() + QStringLiteral("/not-a-registry.db");
    const QByteArray junk("this is not a database, and must stay as it is\n");
    {
        // The inner block closes the file, and so flushes it, before the program is started on it.
        QFile file(junkPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(junk);
    }
    Running program;
    // A copy of this process's environment, so the child differs from it in just the two variables
    // set below.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARNWELL_REGISTRY"), junkPath);
    // A private runtime folder, so that this copy does not meet another's lock.
    const QString runtime = testsupport::PrivateHome() + QStringLiteral("/runtime-store");
    ASSERT_TRUE(QDir().mkpath(runtime));
    // The XDG rules ask for a runtime folder that its owner alone can access. A looser one may
    // draw a warning on stderr, the very stream under test here.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    program.process->setProcessEnvironment(environment);
    // waitForReadyRead() reports on the current read channel, which is standard output unless
    // changed.
    program.process->setReadChannel(QProcess::StandardError);
    program.process->start(kProgram, {});
    ASSERT_TRUE(program.process->waitForStarted(5000));

    QByteArray errors;
    // Each round waits up to 50 ms for data and appends what came. Stopping at the first newline
    // makes sure that the first line is whole, even if it arrives in several pieces.
    ASSERT_TRUE(WaitFor(
        [&] {
            program.process->waitForReadyRead(50);
            errors += program.process->readAllStandardError();
            return errors.contains('\n');
        },
        15000))
        << "nothing said on stderr";
    // The platform may add notes of its own; the problem is said once, first,
    // on a line of its own that names the store.
    program.process->waitForReadyRead(300);
    errors += program.process->readAllStandardError();
    // Splitting "x\n" gives "x" and an empty piece, so first() is the complete first line.
    const QList<QByteArray> lines = errors.split('\n');
    EXPECT_TRUE(lines.first().contains(junkPath.toLocal8Bit())) << errors.toStdString();
    // Counts over all the text collected, including the extra 300 ms, so a repeated message fails
    // here.
    EXPECT_EQ(errors.count(junkPath.toLocal8Bit()), 1) << errors.toStdString();
    // The program waits on its message and has not given up.
    EXPECT_EQ(program.process->state(), QProcess::Running);

    // The program must be gone before the file is compared, or a late write could go unnoticed.
    program.process->kill();
    program.process->waitForFinished(5000);
    QFile file(junkPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), junk);
}

// Sends the same request twice, once before the start and once while the program runs. The first
// must be dropped, the second must end the program through its normal exit.
TEST(VollmarkStart, CloseNowFromAnotherProgramEndsItWithTheExitSaves)
{
    const QString lockPath = platform::SingleInstanceLock(QStringLiteral("Vollmark")).LockPath();
    ASSERT_FALSE(QFile::exists(lockPath)) << "a copy already runs in this private home";
    const QString folder = testsupport::PrivateHome() + QStringLiteral("/close-now/");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("Trash")));
    // Two empty files, so that finding the folder empty at the end proves something.
    for (const char* name : {"a.jpg", "b.jpg"}) {
        QFile file(folder + QStringLiteral("Trash/") + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString settings = basRegistrySettings::SettingsRoot() + QStringLiteral("\\Settings");
    // Stored before the start, so that the program takes this folder as its own and its exit works
    // on the Trash folder inside it.
    FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER,
                              basRegistrySettings::SettingsRoot() + QStringLiteral("\\Folder"),
                              QStringLiteral("SavePath"), folder);
    // A request left from earlier is deleted at start and does not close the program.
    FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER, settings, QStringLiteral("CloseNow"),
                              QStringLiteral("True"));

    Running program;
    program.process->start(kProgram, {});
    ASSERT_TRUE(program.process->waitForStarted(5000));
    ASSERT_TRUE(WaitFor(
        [&] {
            return FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER, settings,
                                             QStringLiteral("CloseNow"),
                                             QStringLiteral("<none>")) == QStringLiteral("<none>");
        },
        20000))
        << "the old request was not deleted";
    EXPECT_FALSE(program.process->waitForFinished(2500)) << "an old request must not close the new copy";

    FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER, settings, QStringLiteral("CloseNow"),
                              QStringLiteral("True"));
    ASSERT_TRUE(program.process->waitForFinished(10000)) << "still running after the close request";
    EXPECT_EQ(program.process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process->exitCode(), 0);
    EXPECT_TRUE(QDir(folder + QStringLiteral("Trash")).isEmpty()) << "the exit empties the Trash folder";
    // Asks just whether a State was written, not which one.
    EXPECT_NE(FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER,
                                        basRegistrySettings::SettingsRoot() + QStringLiteral("\\Position"),
                                        QStringLiteral("State"), QStringLiteral("<none>")),
              QStringLiteral("<none>"))
        << "the window place is saved";
    // The registry outlives this test, so the request is not left behind in it.
    FullRegistry::DeleteRegEntry(FullRegistry::HKEY_CURRENT_USER, settings, QStringLiteral("CloseNow"));
}

// --help and --version answer on standard output and end the program before
// any window or display is needed; an argument the program does not take
// ends it with the usage on standard error, before anything is shown.
TEST(VollmarkStart, HelpAndVersionAnswerWithoutADisplay)
{
    // An empty outStart demands an empty standard output. An empty errPart matches any text, so
    // for those rows the check on exit code 0 is what demands silence.
    const struct {
        QStringList args;
        bool display; // on the offscreen platform; else with no display at all
        int code;
        const char* outStart;
        const char* errPart;
    } rows[] = {
        {{"--help"}, false, 0, "Usage: vollmark [-h | --help] [-v | --version]\n", ""},
        {{"-h"}, false, 0, "Usage: vollmark", ""},
        {{"--version"}, false, 0, "vollmark " VOLLMARK_VERSION "\n", ""},
        {{"-v"}, false, 0, "vollmark " VOLLMARK_VERSION "\n", ""},
        {{"--frobnicate"}, true, 2, "", "vollmark: unexpected argument: --frobnicate\n"},
        {{"extra"}, true, 2, "", "Usage: vollmark"},
    };
    // A runtime folder of its own shows whether the program went as far as
    // taking its one-copy lock.
    const QString runtime = testsupport::PrivateHome() + QStringLiteral("/runtime-arguments");
    // The six rows share this folder, so one look after the loop covers them all.
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.join(QLatin1Char(' ')).toStdString());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // With both display variables gone and the xcb platform forced, a program that set up its
        // GUI first would fail to connect. Exit code 0 therefore shows that the answer came before
        // that.
        if (!row.display) {
            environment.remove(QStringLiteral("DISPLAY"));
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        }
        Running program;
        program.process->setProcessEnvironment(environment);
        program.process->start(kProgram, row.args);
        ASSERT_TRUE(program.process->waitForFinished(15000)) << "still running";
        EXPECT_EQ(program.process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.process->exitCode(), row.code);
        const QString out = QString::fromLocal8Bit(program.process->readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(program.process->readAllStandardError());
        // The trailing "\n" in a row pins the end of the line: "--version" must give the version
        // and nothing after it on that line, while "-h" is compared by its beginning alone.
        if (*row.outStart) {
            EXPECT_TRUE(out.startsWith(QLatin1String(row.outStart))) << out.toStdString();
        } else {
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        }
        EXPECT_TRUE(err.contains(QLatin1String(row.errPart))) << err.toStdString();
        if (row.code == 0) {
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        }
    }
    EXPECT_TRUE(QDir(runtime).isEmpty()) << "the program went on to its start";
}
