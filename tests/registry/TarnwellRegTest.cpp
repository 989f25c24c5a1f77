// The tarnwell-reg command, run as a user would run it.
#include "RegistryFixture.h"
#include "registry/FullRegistry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

#include <sqlite3.h>

namespace {

// A run that never finished keeps code at -1, a value no test here expects, so a tool that hangs
// or cannot start fails the comparison instead of passing as an exit status.
struct RegRun {
    int code = -1;
    QString out;
    QString err;
};

// Starts the tool as a real process and blocks until it ends. The child inherits this process's
// environment, so a TARNWELL_REGISTRY set with qputenv before the call decides which store that
// run opens.
RegRun Reg(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(TARNWELL_REG), args);
    RegRun r;
    // After 30 seconds the default result goes back, and the QProcess destructor kills the process
    // if it still runs, so a stuck tool cannot hold up the whole test program.
    if (!p.waitForFinished(30000))
        return r;
    // exitCode() means something only after a normal exit. A crash is turned into -1 so that it
    // cannot pass for one of the expected statuses.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // The output is decoded with the locale's encoding. Tests that feed an export back to the tool
    // write it with toLocal8Bit(), the reverse step; another encoding there would change non-ASCII
    // text.
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// The command line takes the hive as the first part of the path. Direct FullRegistry calls take it
// as a separate argument, which is why the same path appears below without HKCU.
const QString kSettings = QStringLiteral("HKCU\\Software\\Tarnwell\\Vollmark\\Settings");

} // namespace

// Adds nothing to the fixture and only gives these tests a suite name of their own. The store path
// m_Path and the scratch folder m_Folder come from the base class.
class TarnwellRegTest : public RegistryFixture {};

// One command line with its expected exit status and output. The output is compared whole, so
// tabs, line ends and the order of the lines all count.
struct CliCase {
    QStringList args;
    int code;
    const char* out; // exact standard output
};

// The rows form one session on one store: each starts from what the earlier ones left. Moving or
// removing a row can change what later rows should print.
TEST_F(TarnwellRegTest, QuerySetAndDelete)
{
    // Status 1 answers a well-formed command that found nothing or was refused, 2 a wrong command
    // line. "12.5" with --dword is listed as 12. Key and value names match in any letter case, but
    // the listing shows the name as it was set. Deleting Count succeeds once and gives 1 the
    // second time, since it is gone by then.
    const CliCase steps[] = {
        {{"query", kSettings}, 1, ""},
        {{"set", kSettings, "SavePath", "/home/u/Pictures/"}, 0, ""},
        {{"set", kSettings, "Count", "12.5", "--dword"}, 0, ""},
        {{"set", kSettings, "*", "default text"}, 0, ""},
        {{"set", kSettings + "\\Menus\\0", "Caption", "x"}, 0, ""},
        {{"query", kSettings},
         0,
         "SavePath\tREG_SZ\t/home/u/Pictures/\nCount\tREG_DWORD\t12\n*\tREG_SZ\tdefault text\n"
         "HKCU\\Software\\Tarnwell\\Vollmark\\Settings\\Menus\n"},
        {{"query", kSettings, "savepath"}, 0, "SavePath\tREG_SZ\t/home/u/Pictures/\n"},
        {{"query", kSettings, "*"}, 0, "*\tREG_SZ\tdefault text\n"},
        {{"query", kSettings, "Missing"}, 1, ""},
        {{"query", "HKEY_CURRENT_USER\\software\\tarnwell\\vollmark\\settings\\menus\\0"},
         0,
         "Caption\tREG_SZ\tx\n"},
        {{"delete", kSettings, "Count"}, 0, ""},
        {{"delete", kSettings, "Count"}, 1, ""},
        {{"delete", kSettings + "\\Menus"}, 0, ""},
        {{"query", kSettings + "\\Menus"}, 1, ""},
        {{"delete", "HKCU\\Software"}, 1, ""},
        {{"query", "HKXX\\Software"}, 2, ""},
        {{"frobnicate", kSettings}, 2, ""},
        {{"set", kSettings, "OnlyName"}, 2, ""},
        {{}, 2, ""},
    };
    // The trace names the command in a failure message, which is needed because every row fails at
    // the same source line.
    for (const CliCase& s : steps) {
        SCOPED_TRACE(s.args.join(QLatin1Char(' ')).toStdString());
        const RegRun r = Reg(s.args);
        EXPECT_EQ(r.code, s.code) << r.err.toStdString();
        EXPECT_EQ(r.out, QString::fromUtf8(s.out));
        // The reason for a failure belongs on standard error; the rows with a nonzero status
        // expect nothing on standard output, so a script reading that stream gets no stray text.
        if (s.code != 0) {
            EXPECT_FALSE(r.err.isEmpty());
        }
    }
    // The first-level guard speaks through the tool too.
    const RegRun guard = Reg({QStringLiteral("delete"), QStringLiteral("HKCU\\Software")});
    EXPECT_TRUE(guard.err.contains(QLatin1String("Carefull You don't want to delete that!")));
    // Read through the library, not the tool: the refused delete, tried in the table and once more
    // above, must have left the value two levels further down in place.
    EXPECT_EQ(FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER,
                                        QStringLiteral("Software\\Tarnwell\\Vollmark\\Settings"),
                                        QStringLiteral("SavePath"), QString()),
              QStringLiteral("/home/u/Pictures/"));
}

TEST_F(TarnwellRegTest, ExportReadsBackThroughImport)
{
    using namespace FullRegistry;
    const QString root = QStringLiteral("Software\\Tarnwell\\Vollmark");
    // The quotes in the name, and the backslash, quotes and tab in the data, are characters that
    // could upset a quoted text format if export and import did not treat them alike.
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, root + QStringLiteral("\\Settings"),
                            QStringLiteral("Quote \"me\""), QStringLiteral("back\\slash \"q\" tab\there")));
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, root + QStringLiteral("\\Settings"), QStringLiteral("Empty"),
                            QString()));
    // The last argument asks for a number. A negative one checks that the sign survives, as the
    // read at the end expects "-7" and not a large unsigned value.
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, root + QStringLiteral("\\Settings"), QStringLiteral("N"),
                            QStringLiteral("-7"), true));
    // In a UTF-16 literal each hex escape is one code unit, so this stores four characters,
    // U+00C3, U+00A4, U+00C3 and U+00B6, all of them outside ASCII.
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, root + QStringLiteral("\\Settings"), QStringLiteral("*"),
                            QStringLiteral("\xc3\xa4\xc3\xb6")));
    // This value sits in a nested key whose parent Parse has no values of its own, so the export
    // must walk down through a key that holds nothing but a subkey.
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, root + QStringLiteral("\\Parse\\Inner"), QStringLiteral("0"),
                            QStringLiteral("http://x/")));
    const RegRun exported = Reg({QStringLiteral("export"), QStringLiteral("HKCU\\") + root});
    ASSERT_EQ(exported.code, 0) << exported.err.toStdString();

    // Into a fresh registry.
    const QString file = m_Folder + QStringLiteral("/export.txt");
    {
        // The block closes the file before the import starts, so the tool finds all the bytes on
        // disk and not some still in Qt's buffer.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(exported.out.toLocal8Bit());
    }
    // Later tool runs open second.db, which holds none of the keys yet. What the second export
    // prints must therefore have come through the file.
    qputenv("TARNWELL_REGISTRY", (m_Folder + QStringLiteral("/second.db")).toLocal8Bit());
    const RegRun imported = Reg({QStringLiteral("import"), file});
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    const RegRun again = Reg({QStringLiteral("export"), QStringLiteral("HKCU\\") + root});
    // Comparing the two texts whole checks names, types, data and order at once. The reads below
    // add what a caller of the library sees, which two equally wrong exports would not show.
    EXPECT_EQ(again.out, exported.out);
    EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, root + QStringLiteral("\\Settings"),
                          QStringLiteral("Quote \"me\""), QString()),
              QStringLiteral("back\\slash \"q\" tab\there"));
    EXPECT_EQ(
        GetRegValue(HKEY_CURRENT_USER, root + QStringLiteral("\\Settings"), QStringLiteral("N"), QString()),
        QStringLiteral("-7"));
    // An empty text reads as the caller's default, just as a missing value does, so "dflt" is the
    // right answer here even though the value was set.
    EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, root + QStringLiteral("\\Settings"), QStringLiteral("Empty"),
                          QStringLiteral("dflt")),
              QStringLiteral("dflt"));
}

// Text bytes outside the locale's encoding would change on their way through
// a quoted text: the export writes them as hex, and they come back the same.
TEST_F(TarnwellRegTest, TextBytesOutsideTheEncodingSurviveExportAndImport)
{
    const QString file = m_Folder + QStringLiteral("/bytes.txt");
    // Opening with WriteOnly cuts the file to nothing first, so the same path can be used twice,
    // and the file closes on return, before the tool reads it. A failed ASSERT_TRUE leaves just
    // the lambda; the test itself goes on.
    const auto write = [&](const QByteArray& text) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // One value is given as bytes and one as quoted text under the same key, so the export has to
    // choose the form value by value.
    write("Tarnwell Registry Export 1\r\n[HKCU\\A]\r\n\"v\"=hex(1):ff,00\r\n\"w\"=\"plain\"\r\n");
    ASSERT_EQ(Reg({QStringLiteral("import"), file}).code, 0);
    const RegRun first = Reg({QStringLiteral("export"), QStringLiteral("HKCU\\A")});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    // The hex form must come back unchanged, while the plain value beside it stays readable text
    // and is not pulled into hex along with it.
    EXPECT_TRUE(first.out.contains(QLatin1String("\"v\"=hex(1):ff,00"))) << first.out.toStdString();
    EXPECT_TRUE(first.out.contains(QLatin1String("\"w\"=\"plain\""))) << first.out.toStdString();

    // The first export now replaces the handmade file, and a new store takes it in. Equal exports
    // at the end show that the tool reads its own hex form without loss.
    write(first.out.toLocal8Bit());
    qputenv("TARNWELL_REGISTRY", (m_Folder + QStringLiteral("/bytes.db")).toLocal8Bit());
    ASSERT_EQ(Reg({QStringLiteral("import"), file}).code, 0);
    EXPECT_EQ(Reg({QStringLiteral("export"), QStringLiteral("HKCU\\A")}).out, first.out);
}

// An import is all or nothing: a bad line must also undo the good lines before it, or a
// half-applied file would leave the settings mixed.
TEST_F(TarnwellRegTest, ABrokenImportWritesNothing)
{
    const QString file = m_Folder + QStringLiteral("/broken.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Tarnwell Registry Export 1\r\n\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n\"Good\"=\"1\"\r\n"
            "\"Bad\"=dword:12\r\n");
    // The QFile lives until the end of the test, so it must be closed by hand here; otherwise the
    // tool could read a file whose text is still buffered.
    f.close();
    const RegRun r = Reg({QStringLiteral("import"), file});
    EXPECT_EQ(r.code, 1);
    // Lines count from 1 and blank ones are included: header 1, blank 2, key 3, "Good" 4, "Bad" 5.
    EXPECT_TRUE(r.err.contains(QLatin1String("line 5"))) << r.err.toStdString();
    // "none" is the fallback given to this call. Getting it back means that "Good", which was read
    // before the faulty line, was not kept.
    EXPECT_EQ(FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER, QStringLiteral("Software\\T"),
                                        QStringLiteral("Good"), QStringLiteral("none")),
              QStringLiteral("none"));
}

TEST_F(TarnwellRegTest, AnUnusableFileIsReportedInOneLineAndLeftAlone)
{
    {
        // The text is written over the store's own path before any command opens it, so each
        // command meets a file that is not a database.
        QFile f(m_Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("garbage garbage garbage");
    }
    // Reading, writing and deleting are all tried, since each could treat an unreadable store in
    // its own way, for instance by making a new one in its place.
    for (const QStringList& args : {QStringList{"query", kSettings}, QStringList{"set", kSettings, "a", "b"},
                                    QStringList{"delete", kSettings, "a"}}) {
        const RegRun r = Reg(args);
        // Status 3 sets an unusable store apart from 1, a key or value not found, so that a script
        // does not take a damaged file for an empty registry.
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String("is not a registry database")));
    }
    QFile f(m_Path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The comparison is byte for byte: the user's file must not be replaced, emptied or added to,
    // even by the set command.
    EXPECT_EQ(f.readAll(), QByteArray("garbage garbage garbage"));
}

namespace {
// Returns the path so that the call can stand inside an argument list. It does so even when the
// file cannot be opened; the import that follows then lacks the expected message and its test
// fails.
QString WriteFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
    return path;
}

// A key path `depth` levels deep: K1\K2\...
QString DeepPath(int depth)
{
    // DeepPath(3) gives K1\K2\K3. The hive is not part of the path and does not count as a level,
    // so DeepPath(513) is exactly one level over the limit of 512.
    QStringList parts;
    for (int i = 1; i <= depth; ++i)
        parts << QStringLiteral("K%1").arg(i);
    return parts.join(QLatin1Char('\\'));
}
} // namespace

// Found by feeding the import faulty files: each must be refused whole, with
// the line named, and leave the registry as it was.
TEST_F(TarnwellRegTest, AFaultyImportIsRefusedWholeAndNamesTheLine)
{
    const QByteArray good =
        "Tarnwell Registry Export 1\r\n\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n\"Good\"=\"1\"\r\n";
    const QByteArray tooDeep = "[HKEY_CURRENT_USER\\" + DeepPath(513).toLatin1() + "]\r\n";
    struct Case {
        const char* label;
        QByteArray rest;
        const char* words;
    } cases[] = {
        {"empty key component", "[HKEY_CURRENT_USER\\Software\\Bad\\\\Empty]\r\n\"V\"=\"2\"\r\n",
         "line 5: a key name has an empty part"},
        {"key too deep", tooDeep, "line 5: the key is 513 levels deep; a key may be at most 512 levels deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RegRun r = Reg(
            {QStringLiteral("import"), WriteFile(m_Folder + QStringLiteral("/faulty.txt"), good + c.rest)});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.words))) << r.err.toStdString();
        // The good value comes before the fault in each file, so finding it here would mean part
        // of the import was kept. The cases share one store, so such a leftover would fail the
        // later cases too.
        EXPECT_EQ(FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER, QStringLiteral("Software\\T"),
                                            QStringLiteral("Good"), QStringLiteral("none")),
                  QStringLiteral("none"));
    }
}

TEST_F(TarnwellRegTest, KeysDeeperThanTheRegistryAllowsAreRefusedWithAMessage)
{
    const QString deepest = QStringLiteral("HKCU\\") + DeepPath(512);
    const QString tooDeep = QStringLiteral("HKCU\\") + DeepPath(513);
    // One set creates all 512 levels, with the value in the last. Testing 512 and 513 side by side
    // pins the limit from both sides.
    EXPECT_EQ(Reg({QStringLiteral("set"), deepest, QStringLiteral("v"), QStringLiteral("1")}).code, 0);
    const RegRun refused = Reg({QStringLiteral("set"), tooDeep, QStringLiteral("v"), QStringLiteral("1")});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains(QLatin1String("a key may be at most 512 levels deep")))
        << refused.err.toStdString();
    // The library refuses the same depth itself, so programs that call it directly are held to the
    // limit as well.
    EXPECT_FALSE(FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER, DeepPath(513),
                                           QStringLiteral("v"), QStringLiteral("1")));

    // The deepest allowed tree exports, imports back and is deleted whole.
    const RegRun exported = Reg({QStringLiteral("export"), QStringLiteral("HKCU\\K1")});
    ASSERT_EQ(exported.code, 0) << exported.err.toStdString();
    // Each key's section starts with a bracket on a new line, so 512 matches mean one section for
    // each of K1 to K512, including the 511 that hold no value.
    EXPECT_EQ(exported.out.count(QLatin1String("\r\n[")), 512);
    EXPECT_TRUE(exported.err.isEmpty());
    EXPECT_TRUE(FullRegistry::DeleteKeyTree(FullRegistry::HKEY_CURRENT_USER, QStringLiteral("K1")));
    // An empty path lists the hive's first level. It must be empty before the import, or the query
    // at the end could find the old value.
    EXPECT_TRUE(FullRegistry::ListSubKeyNames(FullRegistry::HKEY_CURRENT_USER, QString()).isEmpty());
    const RegRun imported = Reg({QStringLiteral("import"), WriteFile(m_Folder + QStringLiteral("/deep.txt"),
                                                                     exported.out.toLocal8Bit())});
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    EXPECT_EQ(Reg({QStringLiteral("query"), deepest, QStringLiteral("v")}).out,
              QStringLiteral("v\tREG_SZ\t1\n"));
}

// A store written before the limit may hold deeper keys: export leaves them
// out and says so; deleting the tree removes them all.
TEST_F(TarnwellRegTest, KeysDeeperThanTheLimitInAnOldStoreAreLeftOutOfExportAndDeleted)
{
    // Written through the library up to the limit. Anything deeper has to go in with SQL, because
    // SetRegValue refuses it.
    ASSERT_TRUE(FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER, DeepPath(512), QStringLiteral("v"),
                                          QStringLiteral("1")));
    {
        // Three more levels below, as an older build could write them.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(m_Path).constData(), &db), SQLITE_OK);
        // Waits up to ten seconds for a lock held by another connection, where SQLite would
        // otherwise fail at once with SQLITE_BUSY.
        sqlite3_busy_timeout(db, 10000);
        // Each statement builds on the key added last by taking the highest id, so their order
        // matters: K513 goes under K512, K514 under K513, and the value w into K514. The fold
        // column gets the name in lower case.
        ASSERT_EQ(
            sqlite3_exec(db,
                         "INSERT INTO keys(parent, name, fold) SELECT max(id), 'K513', 'k513' FROM keys;"
                         "INSERT INTO keys(parent, name, fold) SELECT max(id), 'K514', 'k514' FROM keys;"
                         "INSERT INTO vals(key, name, fold, type, data) SELECT max(id), 'w', 'w', 1, x'3200' "
                         "FROM keys;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    const RegRun exported = Reg({QStringLiteral("export"), QStringLiteral("HKCU\\K1")});
    // Leaving keys out is not a failure: the status stays 0 and the notice goes to standard error,
    // so the exported text stays a usable file.
    ASSERT_EQ(exported.code, 0);
    EXPECT_EQ(exported.out.count(QLatin1String("\r\n[")), 512);
    EXPECT_TRUE(exported.err.contains(QLatin1String("1 keys more than 512 levels deep are left out")))
        << exported.err.toStdString();
    // With no value name the call removes the key itself and all below it. K1, the parent, stays,
    // which the count of keys further down relies on.
    EXPECT_TRUE(
        FullRegistry::DeleteRegEntry(FullRegistry::HKEY_CURRENT_USER, QStringLiteral("K1\\K2"), QString()));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(m_Path).constData(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    // Counted in the tables and not through the library, so that rows cut off from their parent
    // would show up too.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT (SELECT count(*) FROM keys), (SELECT count(*) FROM vals)", -1,
                                 &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 5 + 1); // the hives and K1
    // Both values must be gone: v at the limit and w in the key below it.
    EXPECT_EQ(sqlite3_column_int(s, 1), 0);
    // The statement has to be finalized first: sqlite3_close refuses to close a connection that
    // still has one open.
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// --help and --version answer on standard output, and neither they nor a
// command line that names no command make a store; a wrong command line
// says the usage on standard error.
TEST_F(TarnwellRegTest, HelpAndVersionAnswerOnStandardOutput)
{
    // Points the tool at a path where no file exists, so the last check can tell whether any of
    // these runs made a store.
    qputenv("TARNWELL_REGISTRY", (m_Folder + QStringLiteral("/never-made.db")).toLocal8Bit());
    // outStart is a prefix, not the whole output: the help text may grow after its first words.
    // The version text is joined at compile time, so VOLLMARK_VERSION must be a string literal.
    const struct {
        QStringList args;
        int code;
        const char* outStart;
    } rows[] = {
        {{"--help"}, 0, "Usage: tarnwell-reg COMMAND"},
        {{"-h"}, 0, "Usage: tarnwell-reg COMMAND"},
        {{"--version"}, 0, "tarnwell-reg " VOLLMARK_VERSION "\n"},
        {{"-v"}, 0, "tarnwell-reg " VOLLMARK_VERSION "\n"},
        {{}, 2, ""},
        {{"--frobnicate"}, 2, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.join(QLatin1Char(' ')).toStdString());
        const RegRun r = Reg(row.args);
        EXPECT_EQ(r.code, row.code) << r.err.toStdString();
        if (*row.outStart) {
            EXPECT_TRUE(r.out.startsWith(QString::fromUtf8(row.outStart))) << r.out.toStdString();
        } else {
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        }
        if (row.code == 0) {
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        } else {
            // The reminder on standard error begins with a small "usage", the help on standard
            // output with a capital one. Both comparisons are case-sensitive.
            EXPECT_TRUE(r.err.contains(QLatin1String("usage: tarnwell-reg"))) << r.err.toStdString();
        }
    }
    // The full text names every command and the exit statuses.
    const RegRun help = Reg({QStringLiteral("--help")});
    for (const char* word : {"query KEY", "set KEY", "delete KEY", "export KEY", "import FILE", "--dword",
                             "TARNWELL_REGISTRY", "Exit status:"})
        EXPECT_TRUE(help.out.contains(QLatin1String(word))) << word;
    // Checked last, after the wrong command lines as well as the help runs, so a store made by any
    // one of them is noticed.
    EXPECT_FALSE(QFile::exists(m_Folder + QStringLiteral("/never-made.db")));
}
