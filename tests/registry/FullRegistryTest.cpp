/*
 * Runs the FullRegistry calls for writing, reading, listing and deleting against a real database
 * file and checks what they leave behind. The fixture points TARNWELL_REGISTRY at a path of its
 * own before each test, so no test sees another's values; inside a test the steps build on each
 * other and their order matters. Results are mostly read back through FullRegistry itself, and
 * through RegistryStore where the type, the raw bytes or a second connection matter. Table tests
 * name the current row with SCOPED_TRACE, so that a failure inside a loop can be traced to its
 * row.
 */
#include "registry/FullRegistry.h"
#include "RegistryFixture.h"
#include "ScriptedPrompt.h"
#include "registry/RegistryStore.h"

#include <QtEndian>

using namespace FullRegistry;
using registry::RegistryStore;

namespace {
const QString kRoot = QStringLiteral("Software\\Tarnwell\\Vollmark");
// Lies directly below kRoot, so the first write here creates kRoot as well, and listing the
// subkeys of kRoot gives Settings.
const QString kSettings = kRoot + QStringLiteral("\\Settings");
} // namespace

class FullRegistryTest : public RegistryFixture {};

// One optional write followed by one read. The two sides have their own names, so a row can write
// under one spelling and read under another.
struct ReadCase {
    const char* label;
    const char* writeName; // nullptr: write nothing
    const char* writeData;
    const char* readKey; // relative to the settings key; "" = the settings key
    const char* readName;
    // DEF here means that the read found nothing it would return, since no row writes that text
    // itself.
    const char* expected; // with the default "DEF"
};

TEST_F(FullRegistryTest, ReadsFollowTheWrittenValueOrFallBack)
{
    // A stored empty text and an absent value read alike: both give DEF. The star and the empty
    // name are two spellings of a key's default value, shown by writing with one and reading with
    // the other. The hex escapes are UTF-8 bytes, which is why names and data go through fromUtf8.
    const ReadCase cases[] = {
        {"plain text", "SavePath", "/home/u/Pictures/", "", "SavePath", "/home/u/Pictures/"},
        {"empty text reads as the default", "Empty", "", "", "Empty", "DEF"},
        {"missing value", nullptr, nullptr, "", "Nothing", "DEF"},
        {"missing key", nullptr, nullptr, "NoSuchKey", "Anything", "DEF"},
        {"star writes, empty name reads the default value", "*", "dflt", "", "", "dflt"},
        {"empty name writes, star reads the default value", "", "dflt2", "", "*", "dflt2"},
        {"names ignore letter case", "CloseNow", "True", "", "CLOSENOW", "True"},
        {"text outside ASCII", "Title", "Bilder \xc3\xa4\xc3\xb6 \xe5\x86\x99\xe7\x9c\x9f", "", "Title",
         "Bilder \xc3\xa4\xc3\xb6 \xe5\x86\x99\xe7\x9c\x9f"},
        {"a single character survives", "One", "x", "", "One", "x"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The label without its blanks is appended to the path, so each row gets a database of its
        // own: "plain text" ends in registry.dbplaintext. Labels must therefore stay distinct, or
        // a row could pass on a value left by an earlier one.
        qputenv("TARNWELL_REGISTRY",
                (m_Path + QString::fromUtf8(c.label).remove(QLatin1Char(' '))).toLocal8Bit());
        // Rows with a null name read from a store that this test has written nothing to.
        if (c.writeName) {
            ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, kSettings, QString::fromUtf8(c.writeName),
                                    QString::fromUtf8(c.writeData)));
        }
        // An empty readKey adds no separator, so the path is kSettings itself; NoSuchKey gives a
        // path one level below it.
        const QString key = *c.readKey ? kSettings + QLatin1Char('\\') + QLatin1String(c.readKey) : kSettings;
        EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, key, QString::fromUtf8(c.readName), QStringLiteral("DEF")),
                  QString::fromUtf8(c.expected));
    }
}

TEST_F(FullRegistryTest, KeyPathsIgnoreLetterCaseButKeepTheirSpelling)
{
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, QStringLiteral("Software\\Tarnwell\\MixedCase"),
                            QStringLiteral("V"), QStringLiteral("1")));
    // Both the path and the value name differ in case from what was written, and the read must
    // still find the 1.
    EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, QStringLiteral("SOFTWARE\\tarnwell\\mixedcase"),
                          QStringLiteral("v"), QString()),
              QStringLiteral("1"));
    // The name comes back as first written, not as spelled in the question.
    EXPECT_EQ(ListSubKeyNames(HKEY_CURRENT_USER, QStringLiteral("software\\TARNWELL")),
              QStringList{QStringLiteral("MixedCase")});
    // A second spelling of the same value overwrites it and keeps the first name.
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, QStringLiteral("Software\\Tarnwell\\MixedCase"),
                            QStringLiteral("v"), QStringLiteral("2")));
    EXPECT_EQ(GetRegStrings(HKEY_CURRENT_USER, QStringLiteral("Software\\Tarnwell\\MixedCase")),
              (ValueTable{{QStringLiteral("V"), QStringLiteral("2")}}));
}

TEST_F(FullRegistryTest, HivesAreSeparateAndUnknownHivesFail)
{
    ASSERT_TRUE(SetRegValue(HKEY_LOCAL_MACHINE, kSettings, QStringLiteral("InstallDirectory"),
                            QStringLiteral("/opt/v/")));
    // The hive is part of a key's identity: the same path and name under another hive find
    // nothing.
    EXPECT_EQ(
        GetRegValue(HKEY_CURRENT_USER, kSettings, QStringLiteral("InstallDirectory"), QStringLiteral("none")),
        QStringLiteral("none"));
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, kSettings, QStringLiteral("InstallDirectory"), QString()),
              QStringLiteral("/opt/v/"));
    // Nothing was set up under these hives; the first write has to create A and then B in each.
    for (std::uint32_t hive : {HKEY_CLASSES_ROOT, HKEY_USERS, HKEY_CURRENT_CONFIG}) {
        EXPECT_TRUE(SetRegValue(hive, QStringLiteral("A\\B"), QStringLiteral("n"), QStringLiteral("v")));
        EXPECT_EQ(GetRegValue(hive, QStringLiteral("A\\B"), QStringLiteral("n"), QString()),
                  QStringLiteral("v"));
    }
    // A number that is none of the five hives used above is refused on writing, while a read with
    // it quietly gives the default, as for a missing key.
    EXPECT_FALSE(SetRegValue(0x80000004u, QStringLiteral("A"), QStringLiteral("n"), QStringLiteral("v")));
    EXPECT_FALSE(SetRegValue(42u, QStringLiteral("A"), QStringLiteral("n"), QStringLiteral("v")));
    EXPECT_EQ(GetRegValue(42u, QStringLiteral("A"), QStringLiteral("n"), QStringLiteral("d")),
              QStringLiteral("d"));
}

TEST_F(FullRegistryTest, WritesCreateMissingParentsAndRefuseMalformedPaths)
{
    // None of these five levels exists yet, so a single write has to create them all.
    const QString deep = QStringLiteral("Software\\A\\B\\C\\D");
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, deep, QStringLiteral("n"), QStringLiteral("v")));
    // Only direct children are listed: C appears, the D below it does not.
    EXPECT_EQ(ListSubKeyNames(HKEY_CURRENT_USER, QStringLiteral("Software\\A\\B")),
              QStringList{QStringLiteral("C")});
    // One trailing separator names the same key.
    EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, deep + QLatin1Char('\\'), QStringLiteral("n"), QString()),
              QStringLiteral("v"));
    // Unescaped, these are a leading separator, a doubled one in the middle and two at the end.
    // Each leaves an empty component in the path, which a single trailing separator does not.
    for (const char* bad : {"\\Software", "Software\\\\A", "Software\\A\\\\"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(
            SetRegValue(HKEY_CURRENT_USER, QLatin1String(bad), QStringLiteral("n"), QStringLiteral("v")));
        // Reading through a malformed path is no error to the caller; it gets its default back.
        EXPECT_EQ(
            GetRegValue(HKEY_CURRENT_USER, QLatin1String(bad), QStringLiteral("n"), QStringLiteral("d")),
            QStringLiteral("d"));
    }
}

struct NumberCase {
    const char* text;
    // False for numbers beyond the signed 32-bit range: 2147483647 is still stored, 2147483648 is
    // refused rather than clamped.
    bool written;
    // Compared only when written is true; the zeros in the refused rows are fillers.
    qint32 stored;
};

TEST_F(FullRegistryTest, NumbersAreRoundedHalfToEvenAndStoredAsDword)
{
    // Halves go to the even neighbour: 12.5 gives 12, 13.5 gives 14, -2.5 gives -2. Blanks are
    // skipped and reading stops at the first character that cannot belong to a number, so " 4 2
    // apples" gives 42 and "letters" gives 0. &H and &O mark hexadecimal and octal, so &O17 is 8 +
    // 7 = 15; &H8000 is taken as a signed 16-bit number, 32768 - 65536 = -32768. The smallest
    // value is spelled as a subtraction because 2147483648 does not fit an int literal.
    const NumberCase cases[] = {
        {"12.7", true, 13},
        {"12.5", true, 12},
        {"13.5", true, 14},
        {"letters", true, 0},
        {"", true, 0},
        {"-2.5", true, -2},
        {"-2.6", true, -3},
        {" 4 2 apples", true, 42},
        {"&HFF", true, 255},
        {"&H8000", true, -32768},
        {"&O17", true, 15},
        {"1e3", true, 1000},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"1e12", false, 0},
    };
    const QString key = kSettings + QStringLiteral("\\Numbers");
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The rows share one value name. Without this, the refused 2147483648 would leave the
        // number of the row before it in place and the check for no value would fail. The answer
        // is ignored because the first row has nothing to delete.
        DeleteRegEntry(HKEY_CURRENT_USER, key, QStringLiteral("N"));
        EXPECT_EQ(SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("N"), QLatin1String(c.text), true),
                  c.written);
        // Asked of the store directly, since GetRegValue gives text and would hide the type and
        // the bytes.
        const auto value = RegistryStore::Current().QueryValue(HKEY_CURRENT_USER, key, QStringLiteral("N"));
        if (!c.written) {
            // A refused number must leave no value at all, not even a zero.
            EXPECT_FALSE(value.has_value());
            continue;
        }
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->type, registry::REG_DWORD);
        // Has to stop the test on failure, because the next line reads four bytes without knowing
        // the length. They stand lowest first: 13 is 0d 00 00 00.
        ASSERT_EQ(value->data.size(), 4);
        EXPECT_EQ(qFromLittleEndian<qint32>(value->data.constData()), c.stored);
        // Read back as text, a number gives its decimal form.
        EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("N"), QStringLiteral("d")),
                  QString::number(c.stored));
    }
}

TEST_F(FullRegistryTest, GetRegStringsListsTextValuesInCreationOrder)
{
    const QString key = kSettings + QStringLiteral("\\Parse");
    EXPECT_TRUE(GetRegStrings(HKEY_CURRENT_USER, key).isEmpty()) << "missing key";
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("Count"), QStringLiteral("2"), true));
    // The key exists now, but its one value is a number, and numbers are left out of the table.
    EXPECT_TRUE(GetRegStrings(HKEY_CURRENT_USER, key).isEmpty()) << "numbers only";
    // "1" is written before "0" so that creation order and sorted order differ.
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("1"), QStringLiteral("http://b/")));
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("0"), QStringLiteral("http://a/")));
    // An empty text is still a text value and gets its row, although GetRegValue would answer with
    // the default for it.
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("Empty"), QString()));
    // Overwriting keeps a value's place in the enumeration.
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("1"), QStringLiteral("http://b2/")));

    // Name and data side by side: three values give three rows of two cells.
    const ValueTable rows = GetRegStrings(HKEY_CURRENT_USER, key, TableOrientation::RowColumn);
    EXPECT_EQ(rows, (ValueTable{{QStringLiteral("1"), QStringLiteral("http://b2/")},
                                {QStringLiteral("0"), QStringLiteral("http://a/")},
                                {QStringLiteral("Empty"), QString()}}));
    // The same table turned: one row of names and one of data, so three by two becomes two by
    // three.
    const ValueTable columns = GetRegStrings(HKEY_CURRENT_USER, key, TableOrientation::ColumnRow);
    EXPECT_EQ(columns, (ValueTable{{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("Empty")},
                                   {QStringLiteral("http://b2/"), QStringLiteral("http://a/"), QString()}}));
}

TEST_F(FullRegistryTest, OneTextAndOneNumberGiveAOneRowTable)
{
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, kSettings, QStringLiteral("Text"), QStringLiteral("t")));
    ASSERT_TRUE(
        SetRegValue(HKEY_CURRENT_USER, kSettings, QStringLiteral("Number"), QStringLiteral("7"), true));
    // The number is dropped and the single text keeps the shape of a table, one row of two cells.
    // Left out, the orientation gives name and data side by side; turned, the result would be two
    // rows of one cell.
    EXPECT_EQ(GetRegStrings(HKEY_CURRENT_USER, kSettings),
              (ValueTable{{QStringLiteral("Text"), QStringLiteral("t")}}));
}

TEST_F(FullRegistryTest, DeletingValues)
{
    ASSERT_TRUE(
        SetRegValue(HKEY_CURRENT_USER, kSettings, QStringLiteral("CloseNow"), QStringLiteral("True")));
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, kSettings, QStringLiteral("*"), QStringLiteral("d")));
    // Deleting ignores letter case just as reading does.
    EXPECT_TRUE(DeleteRegEntry(HKEY_CURRENT_USER, kSettings, QStringLiteral("closenow")));
    EXPECT_FALSE(DeleteRegEntry(HKEY_CURRENT_USER, kSettings, QStringLiteral("CloseNow"))) << "already gone";
    EXPECT_FALSE(
        DeleteRegEntry(HKEY_CURRENT_USER, kSettings + QStringLiteral("\\None"), QStringLiteral("x")));
    // In deletion the star and the empty name part ways: the star removes the default value, the
    // empty name asks for the key itself, as the tree test below does.
    EXPECT_TRUE(DeleteRegEntry(HKEY_CURRENT_USER, kSettings, QStringLiteral("*")));
    EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, kSettings, QString(), QStringLiteral("gone")),
              QStringLiteral("gone"));
    // The key has lost both its values and is still listed; deleting values does not remove it.
    EXPECT_EQ(ListSubKeyNames(HKEY_CURRENT_USER, kRoot), QStringList{QStringLiteral("Settings")})
        << "key stays";
}

TEST_F(FullRegistryTest, FirstLevelKeysAreNeverDeleted)
{
    testsupport::ScriptedPrompt prompt;
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, kSettings, QStringLiteral("Keep"), QStringLiteral("1")));
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, QStringLiteral("Software"), QStringLiteral("Top"),
                            QStringLiteral("1")));
    // A path without a separator names a first-level key, and the empty path the hive itself.
    // Together with an empty value name each asks for a whole key to go, and each is refused with
    // one message, whatever its letter case.
    for (const char* path : {"Software", "software", ""}) {
        SCOPED_TRACE(path);
        // Cleared for each path, so that the count of one below belongs to this path alone.
        prompt.Clear();
        EXPECT_FALSE(DeleteRegEntry(HKEY_CURRENT_USER, QLatin1String(path), QString()));
        ASSERT_EQ(prompt.Messages().size(), 1);
        // Compared as a whole, so a change of wording has to be made here as well.
        EXPECT_EQ(prompt.Messages()[0].text, QStringLiteral("Carefull You don't want to delete that!"));
        EXPECT_EQ(prompt.Messages()[0].buttons, platform::PromptButtons::Ok);
        EXPECT_TRUE(prompt.Messages()[0].title.isEmpty());
    }
    // The value below Software and the one directly on it both survive, so the refusal comes
    // before anything is removed.
    EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, kSettings, QStringLiteral("Keep"), QString()),
              QStringLiteral("1"));
    EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, QStringLiteral("Software"), QStringLiteral("Top"), QString()),
              QStringLiteral("1"));
}

TEST_F(FullRegistryTest, KeyTreesAreCollectedBreadthFirstAndDeletedDeepestFirst)
{
    testsupport::ScriptedPrompt prompt;
    const QString menus = kSettings + QStringLiteral("\\Menus");
    // The order matters for the listing below: Move is created by the first write and so comes
    // before Copy. Move itself gets no value, only subkeys.
    for (const char* sub : {"Move\\0", "Move\\1", "Copy", "Move\\1\\Deep"})
        ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, menus + QLatin1Char('\\') + QLatin1String(sub),
                                QStringLiteral("Caption"), QStringLiteral("c")));
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, menus, QStringLiteral("Count"), QStringLiteral("2")));
    // A neighbour of Menus that must outlive the deletion.
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, kSettings + QStringLiteral("\\Parse"), QStringLiteral("Count"),
                            QStringLiteral("0")));

    const QStringList tree = CollectKeyTree(HKEY_CURRENT_USER, menus);
    // Level by level: Menus, then Move and Copy, then both children of Move, then Deep. Every
    // parent stands before its children.
    EXPECT_EQ(tree, (QStringList{menus, menus + QStringLiteral("\\Move"), menus + QStringLiteral("\\Copy"),
                                 menus + QStringLiteral("\\Move\\0"), menus + QStringLiteral("\\Move\\1"),
                                 menus + QStringLiteral("\\Move\\1\\Deep")}));

    // A key with subkeys cannot go first: the tree is taken apart from its last entry back.
    EXPECT_FALSE(RegistryStore::Current().DeleteKey(HKEY_CURRENT_USER, menus));
    // The empty name takes the key with all beneath it. Menus lies far below the first level, so
    // no message may appear.
    EXPECT_TRUE(DeleteRegEntry(HKEY_CURRENT_USER, menus, QString()));
    EXPECT_TRUE(prompt.Messages().isEmpty());
    EXPECT_EQ(ListSubKeyNames(HKEY_CURRENT_USER, kSettings), QStringList{QStringLiteral("Parse")});
    EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, menus, QStringLiteral("Count"), QStringLiteral("gone")),
              QStringLiteral("gone"));
    // One entry in the list therefore does not tell whether the key exists.
    EXPECT_TRUE(CollectKeyTree(HKEY_CURRENT_USER, menus) == QStringList{menus})
        << "a missing key lists itself only";
    EXPECT_FALSE(DeleteRegEntry(HKEY_CURRENT_USER, menus, QString())) << "nothing left to delete";
}

TEST_F(FullRegistryTest, DataPersistsAcrossConnections)
{
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, kSettings, QStringLiteral("Persist"), QStringLiteral("yes")));
    // A store of its own on the same file sees what the first one wrote.
    RegistryStore other(m_Path);
    ASSERT_TRUE(other.Problem().isEmpty());
    const auto value = other.QueryValue(HKEY_CURRENT_USER, kSettings, QStringLiteral("persist"));
    ASSERT_TRUE(value.has_value());
    // Text is stored with its terminating zero: three letters and the zero make four bytes.
    EXPECT_EQ(value->data, QByteArray("yes", 4));
}

TEST_F(FullRegistryTest, WritesMadeTogetherAreKeptTogetherOrNotAtAll)
{
    const QString parse = kSettings + QStringLiteral("\\Parse");
    // The committed state that each case starts from: Count is 1, "0" is old1, and there is no
    // value "1".
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, parse, QStringLiteral("Count"), QStringLiteral("1")));
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, parse, QStringLiteral("0"), QStringLiteral("old1")));

    struct Case {
        const char* label;
        bool refusedWrite; // one write inside is refused by the store
        bool answer;       // what the work itself answers
        // Serves twice: as the expected answer of WriteTogether and as the choice between new and
        // old settings. It is true only when no write was refused and the work answered true.
        bool kept;
    };
    const Case cases[] = {
        {"every write succeeds", false, true, true},
        {"one write is refused", true, true, false},
        {"the work gives up", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A second connection to the same file, so it sees only what has been committed.
        RegistryStore other(m_Path);
        const bool written = WriteTogether([&] {
            SetRegValue(HKEY_CURRENT_USER, parse, QStringLiteral("Count"), QStringLiteral("2"));
            SetRegValue(HKEY_CURRENT_USER, parse, QStringLiteral("0"), QStringLiteral("new1"));
            // Inside, this thread reads what it wrote; another connection
            // still reads the last committed settings.
            EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, parse, QStringLiteral("Count"), {}),
                      QStringLiteral("2"));
            // The group is still open, so the 2 is not committed. The result is used unchecked
            // because the setup has already stored a Count.
            EXPECT_EQ(other.QueryValue(HKEY_CURRENT_USER, parse, QStringLiteral("Count"))->data,
                      QByteArray("1", 2));
            // The doubled separator makes this write fail. The work ignores that and carries on,
            // yet the whole group must be dropped.
            if (c.refusedWrite)
                SetRegValue(HKEY_CURRENT_USER, QStringLiteral("Software\\\\Broken"), QStringLiteral("x"),
                            QStringLiteral("y"));
            // This value did not exist before, so undoing the group has to remove it as well as
            // restore the two that were overwritten.
            SetRegValue(HKEY_CURRENT_USER, parse, QStringLiteral("1"), QStringLiteral("new2"));
            return c.answer;
        });
        EXPECT_EQ(written, c.kept);
        // The empty third entry stands for a value "1" that is absent and so reads as its empty
        // default.
        const QStringList expected = c.kept ? QStringList{"2", "new1", "new2"} : QStringList{"1", "old1", ""};
        EXPECT_EQ((QStringList{GetRegValue(HKEY_CURRENT_USER, parse, QStringLiteral("Count"), {}),
                               GetRegValue(HKEY_CURRENT_USER, parse, QStringLiteral("0"), {}),
                               GetRegValue(HKEY_CURRENT_USER, parse, QStringLiteral("1"), {})}),
                  expected);
        if (c.kept) { // back to the old settings for the next case
            SetRegValue(HKEY_CURRENT_USER, parse, QStringLiteral("Count"), QStringLiteral("1"));
            SetRegValue(HKEY_CURRENT_USER, parse, QStringLiteral("0"), QStringLiteral("old1"));
            // Deleted rather than overwritten, because at the start this value did not exist.
            DeleteRegEntry(HKEY_CURRENT_USER, parse, QStringLiteral("1"));
        }
    }
}
