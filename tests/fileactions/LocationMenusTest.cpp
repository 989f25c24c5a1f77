// The location entries in the registry: their layout under \Settings\Menus,
// reading them back in order, and the hot-key and caption rules.
#include "app/fileactions/LocationMenus.h"
#include "QtPrinters.h"
#include "ScriptedPrompt.h"
#include "StartedOnDefaults.h"
#include "TestEnvironment.h"
#include "registry/FullRegistry.h"

#include <gtest/gtest.h>

using namespace fileactions;
using FullRegistry::HKEY_CURRENT_USER;

namespace {

// Checks how a list of folders with hot keys is written to the registry and read back, and how hot
// keys and menu captions are formed. Each fixture test begins with a fresh registry. Store and
// Stored go to the key directly, so loading and saving are each checked against the raw values
// rather than against each other. The rule tests at the end use no fixture, as they pass their
// whole input as arguments.
class LocationMenusTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::UseFreshRegistry(); }
    // The value's name is the folder and its data is the hot-key code as decimal text, so "65"
    // stands for 'A'.
    static void Store(const QString& name, const QString& data)
    {
        // A failed ASSERT_TRUE returns from this helper only: the test is marked as failed but
        // still runs on.
        ASSERT_TRUE(FullRegistry::SetRegValue(HKEY_CURRENT_USER, LocationMenus::MenusKey(), name, data));
    }
    static FullRegistry::ValueTable Stored()
    {
        return FullRegistry::GetRegStrings(HKEY_CURRENT_USER, LocationMenus::MenusKey());
    }
    testsupport::ScriptedPrompt m_Prompt;
};

} // namespace

TEST_F(LocationMenusTest, TheKeyLiesUnderTheSettingsRoot)
{
    EXPECT_EQ(LocationMenus::MenusKey(), QStringLiteral("Software\\Tarnwell\\Vollmark\\Settings\\Menus"));
}

TEST_F(LocationMenusTest, MissingKeyGivesNoEntries)
{
    EXPECT_TRUE(LocationMenus::LoadLocations().isEmpty());
}

TEST_F(LocationMenusTest, EntriesComeBackInTheRegistrysOrderWithTheirCodes)
{
    // Stored out of alphabetical order, so a load that sorted by folder would put "/broken" first
    // and fail.
    Store(QStringLiteral("/pictures/cars"), QStringLiteral("65"));
    Store(QStringLiteral("/keep"), QStringLiteral("55"));
    // Data that is no number keeps its entry, with code 0, instead of dropping the folder.
    Store(QStringLiteral("/broken"), QStringLiteral("x"));
    // Only string values count.
    ASSERT_TRUE(FullRegistry::SetRegValue(HKEY_CURRENT_USER, LocationMenus::MenusKey(),
                                          QStringLiteral("/number"), QStringLiteral("66"), true));
    const QList<LocationEntry> expected{{QStringLiteral("/pictures/cars"), 'A'},
                                        {QStringLiteral("/keep"), '7'},
                                        {QStringLiteral("/broken"), 0}};
    EXPECT_EQ(LocationMenus::LoadLocations(), expected);
}

TEST_F(LocationMenusTest, SaveReplacesTheWholeKey)
{
    Store(QStringLiteral("/old"), QStringLiteral("79"));
    // A subkey shows that a save clears the whole key and not just its values.
    ASSERT_TRUE(FullRegistry::SetRegValue(HKEY_CURRENT_USER,
                                          LocationMenus::MenusKey() + QStringLiteral("\\Sub"),
                                          QStringLiteral("x"), QStringLiteral("y")));
    LocationMenus::SaveLocations({{QStringLiteral("/x"), 'A'}, {QStringLiteral("/y"), '7'}});
    EXPECT_EQ(Stored(), (FullRegistry::ValueTable{{QStringLiteral("/x"), QStringLiteral("65")},
                                                  {QStringLiteral("/y"), QStringLiteral("55")}}));
    // Stored() gives only the key's own values, so the subkey needs a check of its own.
    EXPECT_TRUE(FullRegistry::ListSubKeyNames(HKEY_CURRENT_USER, LocationMenus::MenusKey()).isEmpty());
    EXPECT_TRUE(m_Prompt.Messages().isEmpty());
}

// A run on default settings never read the stored menus: the menus it
// edits stay its own, and the store keeps what it held.
TEST_F(LocationMenusTest, ARunOnDefaultsLeavesTheStoredMenusAlone)
{
    Store(QStringLiteral("/old"), QStringLiteral("79"));
    {
        // The inner braces end this object's life before the last save of the test.
        testsupport::StartedOnDefaults defaults;
        ASSERT_TRUE(defaults.Active());
        LocationMenus::SaveLocations({{QStringLiteral("/x"), 'A'}});
        EXPECT_EQ(Stored(), (FullRegistry::ValueTable{{QStringLiteral("/old"), QStringLiteral("79")}}));
        // An empty list is a case of its own, since it would otherwise remove the key.
        LocationMenus::SaveLocations({});
        EXPECT_EQ(Stored(), (FullRegistry::ValueTable{{QStringLiteral("/old"), QStringLiteral("79")}}));
    }
    // Once the run's settings are accepted, saves write again.
    LocationMenus::SaveLocations({{QStringLiteral("/x"), 'A'}});
    EXPECT_EQ(Stored(), (FullRegistry::ValueTable{{QStringLiteral("/x"), QStringLiteral("65")}}));
}

TEST_F(LocationMenusTest, AFolderGivenTwiceKeepsTheLaterHotKey)
{
    // "/y" stands between the two "/x" entries, so the repeat is found even when it is not
    // adjacent: 'B' (66) replaces 'A' (65).
    LocationMenus::SaveLocations(
        {{QStringLiteral("/x"), 'A'}, {QStringLiteral("/y"), 'C'}, {QStringLiteral("/x"), 'B'}});
    EXPECT_EQ(Stored(), (FullRegistry::ValueTable{{QStringLiteral("/x"), QStringLiteral("66")},
                                                  {QStringLiteral("/y"), QStringLiteral("67")}}));
}

TEST_F(LocationMenusTest, SavingNothingRemovesTheKey)
{
    Store(QStringLiteral("/old"), QStringLiteral("79"));
    LocationMenus::SaveLocations({});
    EXPECT_TRUE(Stored().isEmpty());
    // An empty key left behind would also give no values, so the parent's list of subkeys is
    // checked too.
    EXPECT_FALSE(FullRegistry::ListSubKeyNames(HKEY_CURRENT_USER,
                                               QStringLiteral("Software\\Tarnwell\\Vollmark\\Settings"))
                     .contains(QStringLiteral("Menus")));
}

TEST(LocationMenusRules, TypedCharactersBecomeHotKeyCodes)
{
    const struct {
        QChar typed;
        int code;
    } rows[] = {{u'a', 'A'}, {u'A', 'A'}, {u'z', 'Z'},    {u'0', '0'},    {u'9', '9'},  {u',', 0},
                {u' ', 0},   {u'-', 0},   {u'\u00e4', 0}, {u'\u00c4', 0}, {QChar(0), 0}};
    for (const auto& row : rows) {
        // The character's number is printed on failure, as a NUL or a space would be unreadable.
        EXPECT_EQ(LocationMenus::HotKeyCode(row.typed), row.code) << int(row.typed.unicode());
        EXPECT_EQ(LocationMenus::IsHotKey(row.code), row.code != 0);
    }
}

TEST(LocationMenusRules, CaptionsNameTheHotKeyAndTheFolder)
{
    const LocationEntry cars{QStringLiteral("/pictures/cars"), 'A'};
    EXPECT_EQ(LocationMenus::MoveCaption(cars), QStringLiteral("A - Move to /pictures/cars"));
    EXPECT_EQ(LocationMenus::CopyCaption(cars), QStringLiteral("Shift A - Copy to /pictures/cars"));
    // A damaged value shows a character that is no hot key.
    EXPECT_EQ(LocationMenus::MoveCaption({QStringLiteral("/x"), 0}), QStringLiteral("? - Move to /x"));
    // 97 is 'a': codes are kept in upper case, so a stored lower-case code counts as damaged
    // although typing 'a' gives 65.
    EXPECT_EQ(LocationMenus::MoveCaption({QStringLiteral("/x"), 97}), QStringLiteral("? - Move to /x"));
}
