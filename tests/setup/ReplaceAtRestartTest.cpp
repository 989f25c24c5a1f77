// Replacement of files in use at the next start of Windows, run against a
// simulated Windows: its environment, 8.3 names of file names, the delayed
// moves of the NT family and WinInit.ini of the 95 family, and a restart
// that carries them out. Files and the registry are real.
#include "setup/ReplaceAtRestart.h"
#include "ScriptedPrompt.h"
#include "SetupFiles.h"
#include "platform/WindowsRestart.h"
#include "registry/FullRegistry.h"

#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <tuple>

using setup::ReplaceFileAtRestart;
using setup::RestartFixUpCommand;
namespace RestartText = setup::RestartText;
using setup::RunRestartFixUp;

using namespace setuptest;
using FullRegistry::HKEY_CURRENT_USER;

namespace {

// One call of MoveFileEx as the simulation received it. The defaulted comparison covers all three
// fields, so a test can check a whole call in one EXPECT_EQ. An empty newName asks for deletion,
// which Restart() honours.
struct DelayedMove {
    QString existing;
    QString newName;
    unsigned flags;
    bool operator==(const DelayedMove&) const = default;
};

// Windows as far as the restart replacement sees it. Only the last part of
// a path gets a short form (the test folders are the same in both forms).
class SimulatedWindows final : public platform::IWindowsRestart {
public:
    explicit SimulatedWindows(bool nt, QString winDir, QString current)
        : m_WinDir(std::move(winDir)), m_Current(std::move(current))
    {
        // Only the NT family defines OS. On the 95 family the lookup gives an empty string, since
        // the map returns a default value for a missing name.
        if (nt)
            m_Env.insert("OS", "Windows_NT");
        m_Env.insert("WinDir", m_WinDir);
        // The object registers itself for the whole process and the destructor takes it out again,
        // so a test holds one at a time and keeps it alive while the code under test runs.
        // NativeRouteWithoutWindows relies on the destructor having reset the pointer.
        platform::SetWindowsRestart(this);
    }
    ~SimulatedWindows() override { platform::SetWindowsRestart(nullptr); }

    QString Environment(const QString& name) const override { return m_Env.value(name); }
    QString ShortPathName(const QString& path) const override
    {
        // As there is no short name for a file that does not exist, a missing path answers with an
        // empty string.
        if (!QFileInfo::exists(path))
            return QString();
        const QFileInfo info(path);
        const QString name = info.fileName();
        const QString base = info.completeBaseName();
        const QString ext = info.suffix();
        // A name that already fits 8.3 is its own short form: "tool.exe" comes back unchanged and
        // gets no entry in m_Long.
        if (base.size() <= 8 && ext.size() <= 3 && !name.contains(' ') && name.count('.') <= 1)
            return path;
        // "Long Program Name.exe" loses its spaces, is cut to LONGPR and becomes LONGPR~1.EXE. The
        // number is fixed at ~1, so two long names in one folder must differ in their first six
        // letters or they would share a short name.
        QString stem = base.toUpper().remove(' ').remove('.').left(6) + "~1";
        const QString shortPath =
            info.path() + '/' + stem + (ext.isEmpty() ? "" : "." + ext.toUpper().left(3));
        // The real disk knows nothing of the invented name, so the way back to the long path is
        // kept for Resolve(). The key is the full path, which keeps the staged and the installed
        // file of the same name apart.
        m_Long.insert(shortPath, path);
        return shortPath;
    }
    // Nothing moves yet; the call is only noted, and Restart() carries it out.
    bool MoveFileEx(const QString& existing, const QString& newName, unsigned flags) override
    {
        moves.append({existing, newName, flags});
        return true;
    }
    QString CurrentFolder() const override { return m_Current; }

    QString InitFile() const { return m_WinDir + "/WinInit.ini"; }

    // The next start: the delayed moves, then WinInit.ini, which works on
    // short names and so leaves a replaced file under its short name only.
    void Restart()
    {
        for (const DelayedMove& move : moves) {
            const QString from = Resolve(move.existing);
            // QFile::rename does not overwrite, so the old destination has to go first.
            QFile::remove(move.newName);
            if (!move.newName.isEmpty())
                QFile::rename(from, move.newName);
            else
                QFile::remove(from);
        }
        // Emptied so that a second restart would not repeat the moves.
        moves.clear();
        // A missing WinInit.ini reads as no bytes, which gives a single empty line, and the loop
        // below then does nothing.
        const QList<QByteArray> lines = ReadFile(InitFile()).split('\n');
        bool inRename = false;
        for (QByteArray line : lines) {
            // Splitting at LF leaves the CR on each line; without the trim "[Rename]" would not
            // compare equal.
            line = line.trimmed();
            if (line.startsWith('[')) {
                inRename = line == "[Rename]";
                continue;
            }
            // The destination stands before the first equals sign and the source after it. Lines
            // without one, and lines of other sections, are passed over.
            const qsizetype equals = line.indexOf('=');
            if (!inRename || equals < 0)
                continue;
            const QString to = QString::fromLocal8Bit(line.left(equals));
            const QString from = Resolve(QString::fromLocal8Bit(line.mid(equals + 1)));
            // NUL as destination means that the source is deleted.
            if (to == "NUL") {
                QFile::remove(from);
                continue;
            }
            // The old file is found under its long name and removed, but the new one is renamed to
            // the short name as written. After "app/VOLLMA~1.EXE=stage/VOLLMA~1.EXE" the folder
            // app holds VOLLMA~1.EXE and no "Vollmark Program.exe", which is the state the fix-up
            // has to repair.
            QFile::remove(Resolve(to));
            QFile::rename(from, to);
        }
        QFile::remove(InitFile());
    }

    QList<DelayedMove> moves;

private:
    // A path that was never shortened stands for itself.
    QString Resolve(const QString& shortPath) const { return m_Long.value(shortPath, shortPath); }

    QMap<QString, QString> m_Env;
    QString m_WinDir;
    QString m_Current;
    // Mutable because ShortPathName() is const in the interface and still has to remember what it
    // handed out.
    mutable QMap<QString, QString> m_Long;
};

// Gives each test its own folder tree and clears the two registry values before and after it. The
// registry is the real one of the current user, and the rename list grows with each long name, so
// a value left behind would spoil the exact comparisons.
class ReplaceAtRestartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        for (const char* sub : {"windows", "stage", "app", "current"})
            QDir(root.path()).mkpath(sub);
        ClearValues();
    }
    void TearDown() override { ClearValues(); }
    static void ClearValues()
    {
        FullRegistry::DeleteRegEntry(HKEY_CURRENT_USER, RestartText::RenameListKey,
                                     RestartText::RenameListValue);
        FullRegistry::DeleteRegEntry(HKEY_CURRENT_USER, RestartText::RunKey, RestartText::RunValue);
    }
    static QString Value(const QString& key, const QString& name)
    {
        return FullRegistry::GetRegValue(HKEY_CURRENT_USER, key, name, "<none>");
    }
    QString Path(const QString& relative) const { return root.filePath(relative); }
    // A staged new version and the installed old one in use.
    void Pair(const QString& name, const QByteArray& fresh = "new", const QByteArray& old = "old")
    {
        // A failed ASSERT here leaves only Pair(), not the test that called it.
        ASSERT_TRUE(WriteFile(Path("stage/" + name), fresh));
        ASSERT_TRUE(WriteFile(Path("app/" + name), old));
    }
    std::unique_ptr<SimulatedWindows> Windows(bool nt)
    {
        return std::make_unique<SimulatedWindows>(nt, Path("windows"), Path("current"));
    }

    QTemporaryDir root;
};

TEST_F(ReplaceAtRestartTest, NtRecordsADelayedMoveAndNothingElse)
{
    auto windows = Windows(true);
    Pair("Long Program Name.exe");
    const QString source = Path("stage/Long Program Name.exe");
    const QString destination = Path("app/Long Program Name.exe");
    EXPECT_TRUE(ReplaceFileAtRestart(source, destination));

    // The short source, the long destination, replace existing + delay until reboot.
    ASSERT_EQ(windows->moves.size(), 1);
    // The flags are 1 for replace existing and 4 for delay until reboot, together 5.
    EXPECT_EQ(windows->moves[0], (DelayedMove{Path("stage/LONGPR~1.EXE"), destination, 5u}));
    EXPECT_EQ(Value(RestartText::RenameListKey, "Rename"), "<none>");
    EXPECT_EQ(Value(RestartText::RunKey, "TWRename"), "<none>");
    EXPECT_FALSE(QFileInfo::exists(windows->InitFile()));
    EXPECT_EQ(ReadFile(source), "new") << "the staged file stays until the restart";

    windows->Restart();
    EXPECT_EQ(ReadFile(destination), "new");
}

TEST_F(ReplaceAtRestartTest, NtWithoutTheSourceSchedulesNothing)
{
    auto windows = Windows(true);
    Pair("tool.exe");
    // The destination exists and only the source is missing, so the refusal can come from nothing
    // else.
    EXPECT_FALSE(ReplaceFileAtRestart(Path("stage/missing.exe"), Path("app/tool.exe")));
    EXPECT_TRUE(windows->moves.isEmpty());
}

TEST_F(ReplaceAtRestartTest, Family95ShortNameOnlyWritesTheInitFile)
{
    auto windows = Windows(false);
    Pair("tool.exe");
    EXPECT_TRUE(ReplaceFileAtRestart(Path("stage/tool.exe"), Path("app/tool.exe")));
    // Both names are already short and survive the restart as they are, so neither the rename list
    // nor the Run value is needed.
    EXPECT_EQ(ReadFile(windows->InitFile()),
              ("[Rename]\r\n" + Path("app/tool.exe") + "=" + Path("stage/tool.exe") + "\r\n").toLocal8Bit());
    EXPECT_EQ(Value(RestartText::RenameListKey, "Rename"), "<none>");
    EXPECT_EQ(Value(RestartText::RunKey, "TWRename"), "<none>");
    EXPECT_TRUE(windows->moves.isEmpty());

    windows->Restart();
    EXPECT_EQ(ReadFile(Path("app/tool.exe")), "new");
    EXPECT_FALSE(QFileInfo::exists(windows->InitFile()));
}

TEST_F(ReplaceAtRestartTest, Family95AppendsToAnExistingInitFile)
{
    // One starting state of WinInit.ini. The expected result is `kept` followed by the new line,
    // with no second [Rename] heading.
    struct Row {
        const char* name;
        QByteArray before;
        QByteArray kept; // what of it stays ahead of the new line
    };
    const QByteArray longSection = "[Rename]\r\n" + QByteArray(40000, 'x') + "=y\r\n";
    // In the NUL row the length is given by hand, because a plain literal would end at the NUL: 10
    // bytes of heading, 5 of "A=B" with its line break, the NUL and 7 of garbage make 23. The last
    // row has 40,014 bytes and must come through uncut.
    const Row rows[] = {
        {"ends without a line break", "[Rename]\r\nC:\\A=C:\\B", "[Rename]\r\nC:\\A=C:\\B\r\n"},
        {"ends with one", "[Rename]\r\nC:\\A=C:\\B\r\n", "[Rename]\r\nC:\\A=C:\\B\r\n"},
        {"another section last", "[Rename]\r\nA=B\r\n[Other]\r\nk=v\r\n",
         "[Rename]\r\nA=B\r\n[Other]\r\nk=v\r\n"},
        {"a NUL ends the text", QByteArray("[Rename]\r\nA=B\r\n\0garbage", 23), "[Rename]\r\nA=B\r\n"},
        {"longer than 32,768 characters", longSection, longSection},
    };
    for (const Row& row : rows) {
        auto windows = Windows(false);
        Pair("tool.exe");
        ASSERT_TRUE(WriteFile(windows->InitFile(), row.before));
        EXPECT_TRUE(ReplaceFileAtRestart(Path("stage/tool.exe"), Path("app/tool.exe"))) << row.name;
        EXPECT_EQ(ReadFile(windows->InitFile()),
                  row.kept + (Path("app/tool.exe") + "=" + Path("stage/tool.exe") + "\r\n").toLocal8Bit())
            << row.name;
        QFile::remove(windows->InitFile());
    }
}

TEST_F(ReplaceAtRestartTest, Family95DeletionRequestNamesNul)
{
    auto windows = Windows(false);
    Pair("tool.exe");
    // An empty destination is the request to delete the source.
    EXPECT_TRUE(ReplaceFileAtRestart(Path("stage/tool.exe"), QString()));
    EXPECT_EQ(ReadFile(windows->InitFile()),
              ("[Rename]\r\nNUL=" + Path("stage/tool.exe") + "\r\n").toLocal8Bit());
    EXPECT_EQ(Value(RestartText::RenameListKey, "Rename"), "<none>");
}

TEST_F(ReplaceAtRestartTest, Family95TwoLongNamesComeBackAfterRestartAndLogon)
{
    auto windows = Windows(false);
    Pair("Vollmark Program.exe", "new program", "old program");
    Pair("Shared Library.dll", "new library", "old library");
    EXPECT_TRUE(ReplaceFileAtRestart(Path("stage/Vollmark Program.exe"), Path("app/Vollmark Program.exe")));
    EXPECT_TRUE(ReplaceFileAtRestart(Path("stage/Shared Library.dll"), Path("app/Shared Library.dll")));

    // Each replaced file adds "|short=long", in the order of the calls. The pairs name the
    // installed files, not the staged ones, because the fix-up works in the install folder after
    // the restart.
    EXPECT_EQ(Value(RestartText::RenameListKey, "Rename"),
              "|" + Path("app/VOLLMA~1.EXE") + "=" + Path("app/Vollmark Program.exe") + "|" +
                  Path("app/SHARED~1.DLL") + "=" + Path("app/Shared Library.dll"));
    // One Run value serves both files, since a single run of the fix-up goes through the whole
    // list.
    EXPECT_EQ(Value(RestartText::RunKey, "TWRename"), RestartFixUpCommand());
    EXPECT_TRUE(RestartFixUpCommand().endsWith("Setup.exe\" /Rename"));
    EXPECT_TRUE(RestartFixUpCommand().startsWith('"'));
    EXPECT_EQ(ReadFile(windows->InitFile()),
              ("[Rename]\r\n" + Path("app/VOLLMA~1.EXE") + "=" + Path("stage/VOLLMA~1.EXE") + "\r\n" +
               Path("app/SHARED~1.DLL") + "=" + Path("stage/SHARED~1.DLL") + "\r\n")
                  .toLocal8Bit());

    // The restart leaves both under their short names.
    windows->Restart();
    EXPECT_EQ(ReadFile(Path("app/VOLLMA~1.EXE")), "new program");
    EXPECT_FALSE(QFileInfo::exists(Path("app/Vollmark Program.exe")));

    // The logon runs "Setup /Rename".
    EXPECT_TRUE(RunRestartFixUp());
    EXPECT_EQ(ReadFile(Path("app/Vollmark Program.exe")), "new program");
    EXPECT_EQ(ReadFile(Path("app/Shared Library.dll")), "new library");
    EXPECT_FALSE(QFileInfo::exists(Path("app/VOLLMA~1.EXE")));
    EXPECT_FALSE(QFileInfo::exists(Path("app/SHARED~1.DLL")));
    EXPECT_FALSE(QFileInfo::exists(Path("current/Temp.tmp")));
    EXPECT_EQ(Value(RestartText::RenameListKey, "Rename"), "<none>");
    EXPECT_EQ(Value(RestartText::RunKey, "TWRename"), "<none>");

    // A second run only finds the values gone.
    RunRestartFixUp();
    EXPECT_EQ(ReadFile(Path("app/Vollmark Program.exe")), "new program");
    // Exactly the two long names remain, so neither run left a short or scratch copy beside them.
    EXPECT_EQ(QDir(Path("app")).entryList(QDir::Files).size(), 2);
}

TEST_F(ReplaceAtRestartTest, FixUpKeepsALongFileWhoseShortCopyIsMissing)
{
    auto windows = Windows(false);
    ASSERT_TRUE(WriteFile(Path("app/Long File Name.txt"), "keep me"));
    // The list is written by hand, without an install or a restart, so LONGFI~1.TXT is named but
    // was never on the disk. A fix-up that cleared the long name before looking for the short one
    // would lose the file.
    ASSERT_TRUE(
        FullRegistry::SetRegValue(HKEY_CURRENT_USER, RestartText::RenameListKey, "Rename",
                                  "|" + Path("app/LONGFI~1.TXT") + "=" + Path("app/Long File Name.txt")));
    // Any text will do, as only the removal of the value is checked.
    ASSERT_TRUE(FullRegistry::SetRegValue(HKEY_CURRENT_USER, RestartText::RunKey, "TWRename", "x"));
    RunRestartFixUp();
    EXPECT_EQ(ReadFile(Path("app/Long File Name.txt")), "keep me");
    EXPECT_EQ(Value(RestartText::RenameListKey, "Rename"), "<none>");
    EXPECT_EQ(Value(RestartText::RunKey, "TWRename"), "<none>");
}

// The long name cannot be written (here a folder is in its way): the
// scratch copy, by then the only copy of the file, is kept, the user is
// told where it is, and the fix-up answers that it failed.
TEST_F(ReplaceAtRestartTest, FixUpKeepsTheScratchCopyWhenTheLongNameCannotBeWritten)
{
    auto windows = Windows(false);
    Pair("Vollmark Program.exe", "new program", "old program");
    ASSERT_TRUE(ReplaceFileAtRestart(Path("stage/Vollmark Program.exe"), Path("app/Vollmark Program.exe")));
    windows->Restart();
    ASSERT_EQ(ReadFile(Path("app/VOLLMA~1.EXE")), "new program");
    // This has to follow the restart, which frees the long name by removing the old program. The
    // inner folder keeps the obstacle from being an empty one.
    ASSERT_TRUE(QDir().mkpath(Path("app/Vollmark Program.exe/in the way")));

    // Must exist before the fix-up runs, as it collects the message that is checked below.
    testsupport::ScriptedPrompt prompt;
    EXPECT_FALSE(RunRestartFixUp());
    EXPECT_EQ(ReadFile(Path("current/Temp.tmp")), "new program") << "the scratch copy is kept";
    ASSERT_EQ(prompt.Messages().size(), 1);
    const QString text = prompt.Messages()[0].text;
    EXPECT_TRUE(text.contains(Path("app/Vollmark Program.exe"))) << text.toStdString();
    EXPECT_TRUE(text.contains(Path("current/Temp.tmp"))) << text.toStdString();
}

TEST_F(ReplaceAtRestartTest, NativeRouteWithoutWindows)
{
    // Without a registered simulation the replacement is done at once: the destination changes
    // with no restart, and the staged file is still there afterwards.
    ASSERT_EQ(platform::WindowsRestart(), nullptr);
    Pair("tool");
    EXPECT_TRUE(ReplaceFileAtRestart(Path("stage/tool"), Path("app/tool")));
    EXPECT_EQ(ReadFile(Path("app/tool")), "new");
    EXPECT_EQ(ReadFile(Path("stage/tool")), "new");
    EXPECT_FALSE(ReplaceFileAtRestart(Path("stage/missing"), Path("app/tool")));
    EXPECT_FALSE(ReplaceFileAtRestart(Path("stage/tool"), QString())) << "no deletion natively";
    EXPECT_EQ(Value(RestartText::RenameListKey, "Rename"), "<none>");
}

} // namespace
