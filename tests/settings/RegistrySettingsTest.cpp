/*
 * Checks how the program's options, pattern lists, target folder and window place are kept in the
 * registry, and what loading makes of missing, odd or hand-edited values. Each test begins on a
 * fresh store. It saves through the settings functions and looks at the raw values, or plants raw
 * values and loads them. Lists are passed as four pointers whose order matters: parse pages, link
 * patterns to add, links to exclude, images to exclude. Whether a run started on defaults is
 * remembered between calls, so the test that sets this state must also clear it.
 */
#include "app/settings/RegistrySettings.h"
#include "ScriptedPrompt.h"
#include "SmallVolume.h"
#include "TestEnvironment.h"
#include "app/crawl/patterns/ListModel.h"
#include "platform/System.h"
#include "registry/FullRegistry.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>

using crawl::ListModel;

using namespace basRegistrySettings;
using FullRegistry::GetRegValue;
using FullRegistry::HKEY_CURRENT_USER;
using FullRegistry::SetRegValue;

namespace {

// The four lists are members so that a test can fill some and pass the whole set. The parse list
// is built with true, as it is wherever these tests load one, since it carries check marks and
// depths.
class RegistrySettingsTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::UseFreshRegistry(); }
    // Points at the fixture's own lists, for saving as well as loading. A test that loads into
    // them after a save must clear them first or use new lists; otherwise it could see its own old
    // entries.
    Lists Both() { return {&m_Parse, &m_Add, &m_ExLinks, &m_ExImages}; }
    QString Get(const char* key, const char* name)
    {
        return GetRegValue(HKEY_CURRENT_USER, SettingsRoot() + QLatin1String(key), QLatin1String(name),
                           QStringLiteral("<none>"));
    }
    ListModel m_Parse{true}, m_Add, m_ExLinks, m_ExImages;
};

} // namespace

// Stored settings are found by this path alone, so a change to it would leave every user's saved
// lists and options behind, unread.
TEST_F(RegistrySettingsTest, TheRootIsBuiltFromCompanyAndProduct)
{
    EXPECT_EQ(SettingsRoot(), QStringLiteral("Software\\Tarnwell\\Vollmark"));
}

TEST_F(RegistrySettingsTest, ListsAndOptionsRoundTrip)
{
    m_Parse.AddItem(QStringLiteral("http://first.test/"), 3, true);
    m_Parse.AddItem(QStringLiteral("http://second.test/"), 0, false);
    m_Add.AddItem(QStringLiteral("*gallery*"));
    m_ExLinks.AddItem(QStringLiteral("*.zip"));
    m_ExLinks.AddItem(QStringLiteral("*logout*"));
    m_ExImages.AddItem(QStringLiteral("banner*"));
    // The three flags are, in order, imagesLastPage, runAtStartup and saveAlways. The middle one
    // differs from its neighbours, so a shift by one place would show in the checks.
    SaveSettings({true, false, true}, Both());

    EXPECT_EQ(Get("\\Settings\\Parse", "0"), QStringLiteral("http://first.test/1"));
    EXPECT_EQ(Get("\\Settings\\Parse", "0Data"), QStringLiteral("3"));
    EXPECT_EQ(Get("\\Settings\\Parse", "1"), QStringLiteral("http://second.test/0"));
    EXPECT_EQ(Get("\\Settings\\Parse", "Count"), QStringLiteral("2"));
    EXPECT_EQ(Get("\\Settings\\ExLikeLinks", "1"), QStringLiteral("*logout*"));
    EXPECT_EQ(Get("\\Settings", "ImagesLastPage"), QStringLiteral("True"));
    EXPECT_EQ(Get("\\Settings", "RunAtStartup"), QStringLiteral("False"));

    // New lists take the load, so their contents can come only from the store and not from what
    // was added above.
    ListModel parse(true), add, exLinks, exImages;
    LoadLists({&parse, &add, &exLinks, &exImages});
    ASSERT_EQ(parse.ListCount(), 2);
    EXPECT_EQ(parse.Text(0), QStringLiteral("http://first.test/"));
    EXPECT_TRUE(parse.Checked(0));
    EXPECT_EQ(parse.ItemData(0), 3);
    EXPECT_FALSE(parse.Checked(1));
    EXPECT_EQ(parse.ItemData(1), 0);
    EXPECT_EQ(add.Texts(), QStringList{"*gallery*"});
    // Order is part of the result: patterns come back by their index, "*.zip" from 0 and
    // "*logout*" from 1.
    EXPECT_EQ(exLinks.Texts(), (QStringList{"*.zip", "*logout*"}));
    EXPECT_EQ(exImages.Texts(), QStringList{"banner*"});
    const Options o = LoadOptions();
    EXPECT_TRUE(o.imagesLastPage);
    EXPECT_FALSE(o.runAtStartup);
    EXPECT_TRUE(o.saveAlways);
}

// These three start off, so a user whose store was written without them sees no change in
// behaviour. The loop then stores each one both on and off.
TEST_F(RegistrySettingsTest, ThePictureOptionsAreOffUntilStored)
{
    Options none = LoadOptions();
    EXPECT_FALSE(none.showPicturesWhileCrawling);
    EXPECT_FALSE(none.skipFetchedPictures);
    EXPECT_FALSE(none.followViews);
    for (const bool show : {true, false}) {
        Options o;
        o.showPicturesWhileCrawling = show;
        // Kept opposite to the other two, so that a mix-up between it and one of them in saving or
        // loading cannot go unnoticed.
        o.skipFetchedPictures = !show;
        o.followViews = show;
        SaveSettings(o, Both());
        EXPECT_EQ(Get("\\Settings", "FollowViews"), show ? QStringLiteral("True") : QStringLiteral("False"));
        EXPECT_EQ(Get("\\Settings", "ShowPicturesWhileCrawling"),
                  show ? QStringLiteral("True") : QStringLiteral("False"));
        EXPECT_EQ(Get("\\Settings", "SkipFetchedPictures"),
                  show ? QStringLiteral("False") : QStringLiteral("True"));
        const Options back = LoadOptions();
        EXPECT_EQ(back.showPicturesWhileCrawling, show);
        EXPECT_EQ(back.skipFetchedPictures, !show);
        EXPECT_EQ(back.followViews, show);
        // An option left alone in the saved set must read back as off, whatever the others were
        // given.
        EXPECT_FALSE(back.imagesLastPage);
    }
}

// "Skip Pictures Smaller Than...": off at 100 x 100 until stored; the limit
// is kept while it is off; a side outside 1..10000 or no number at all, as
// a hand-edited store may hold, reads as the default.
TEST_F(RegistrySettingsTest, TheSmallPictureLimitIsOffUntilStoredAndReadWithinItsRange)
{
    const Options none = LoadOptions();
    EXPECT_FALSE(none.skipSmallPictures);
    EXPECT_EQ(none.smallPictureWidth, 100);
    EXPECT_EQ(none.smallPictureHeight, 100);
    // Different sides are used on purpose, 320 and 1: if width and height were exchanged on the
    // way, both reads would fail. 1 is also the smallest side allowed.
    Options o;
    o.skipSmallPictures = false;
    o.smallPictureWidth = 320;
    o.smallPictureHeight = 1;
    SaveSettings(o, Both());
    EXPECT_EQ(Get("\\Settings", "SkipSmallPictures"), QStringLiteral("False"));
    EXPECT_EQ(Get("\\Settings", "SmallPictureWidth"), QStringLiteral("320"));
    EXPECT_EQ(Get("\\Settings", "SmallPictureHeight"), QStringLiteral("1"));
    Options back = LoadOptions();
    // Turning the limit off must not lose its numbers, so that turning it on again brings back the
    // user's own size.
    EXPECT_FALSE(back.skipSmallPictures);
    EXPECT_EQ(back.smallPictureWidth, 320);
    EXPECT_EQ(back.smallPictureHeight, 1);

    // A value out of range goes back to 100 and is not moved to the nearest bound: 10000 is taken
    // as it is, while 10001 reads as 100, and so do 0 and -5.
    const struct {
        const char* stored;
        int read;
    } sides[] = {{"64", 64},  {"10000", 10000}, {"10001", 100}, {"0", 100},
                 {"-5", 100}, {"wide", 100},    {"", 100}};
    for (const auto& side : sides) {
        SCOPED_TRACE(side.stored);
        // Only the width is damaged. The height keeps the 1 saved above, which shows that each
        // side is judged by itself and a bad one does not reset the other.
        SetRegValue(HKEY_CURRENT_USER, SettingsRoot() + QStringLiteral("\\Settings"),
                    QStringLiteral("SmallPictureWidth"), QLatin1String(side.stored));
        // Written in small letters on purpose: the flag must read as on in any letter case, though
        // saving writes "True".
        SetRegValue(HKEY_CURRENT_USER, SettingsRoot() + QStringLiteral("\\Settings"),
                    QStringLiteral("SkipSmallPictures"), QStringLiteral("true"));
        back = LoadOptions();
        EXPECT_TRUE(back.skipSmallPictures);
        EXPECT_EQ(back.smallPictureWidth, side.read);
        EXPECT_EQ(back.smallPictureHeight, 1);
    }
}

TEST_F(RegistrySettingsTest, AShrunkListLeavesOldEntriesThatLoadingIgnores)
{
    for (int i = 0; i < 5; ++i)
        m_Add.AddItem(QStringLiteral("p%1").arg(i));
    SaveSettings({}, Both());
    // Removed from the end, so the remaining indexes do not move and p0 and p1 keep their places.
    m_Add.RemoveItem(4);
    m_Add.RemoveItem(3);
    m_Add.RemoveItem(2);
    SaveSettings({}, Both());
    // Entries 2 to 4 stay in the store after the second save; just Count drops from 5 to 2.
    EXPECT_EQ(Get("\\Settings\\AddLikeLinks", "4"), QStringLiteral("p4")) << "nothing is deleted";
    ListModel add;
    ListModel parse(true), ex1, ex2;
    LoadLists({&parse, &add, &ex1, &ex2});
    // Loading must stop at Count. If it went on as long as values exist, the patterns the user
    // removed would return at the next start.
    EXPECT_EQ(add.Texts(), (QStringList{"p0", "p1"}));
}

// value is the stored text, address and check digit together; text, checked and depth are what
// loading should make of it. They are not looked at when loaded is false.
struct StoredParseCase {
    const char* label;
    const char* value;
    const char* data; // nullptr: no Data value
    bool loaded;
    const char* text;
    bool checked;
    int depth;
};

TEST_F(RegistrySettingsTest, StoredParsePagesAreReadAsWritten)
{
    const StoredParseCase cases[] = {
        {"checked with depth", "http://x/1", "2", true, "http://x/", true, 2},
        {"unchecked", "http://x/0", "0", true, "http://x/", false, 0},
        {"no depth stored reads 1", "http://x/1", nullptr, true, "http://x/", true, 1},
        {"a single digit is an empty page", "1", "1", true, "", true, 1},
        {"an empty value is skipped", "", "1", false, "", false, 0},
        {"a digit other than 1 is unchecked", "http://x/7", "1", true, "http://x/", false, 1},
        {"a depth that is no number reads as its leading number", "http://x/1", "4 levels", true, "http://x/",
         true, 4},
        {"a negative depth is held at 0", "http://x/1", "-3", true, "http://x/", true, 0},
    };
    const QString key = SettingsRoot() + QStringLiteral("\\Settings\\Parse");
    for (const StoredParseCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Removes the whole key with its values. Without this, the case that stores no depth would
        // find the "0Data" left by the case before it.
        FullRegistry::DeleteRegEntry(HKEY_CURRENT_USER, key, QString());
        // Loading goes by Count, so it must say 1 or the planted entry would not be looked at.
        SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("Count"), QStringLiteral("1"));
        SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("0"), QLatin1String(c.value));
        if (c.data)
            SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("0Data"), QLatin1String(c.data));
        ListModel parse(true), a, b, d;
        LoadLists({&parse, &a, &b, &d});
        // A skipped entry leaves no blank row behind: the list has no items although Count says 1.
        // The loop then moves on, as there is no row 0 to read.
        ASSERT_EQ(parse.ListCount(), c.loaded ? 1 : 0);
        if (!c.loaded)
            continue;
        EXPECT_EQ(parse.Text(0), QLatin1String(c.text));
        EXPECT_EQ(parse.Checked(0), c.checked);
        EXPECT_EQ(parse.ItemData(0), c.depth);
    }
}

TEST_F(RegistrySettingsTest, NothingStoredGivesEmptyListsAndTheTempFolder)
{
    LoadLists(Both());
    // The counts cannot be negative, so a sum of 0 means each of the four lists is empty.
    EXPECT_EQ(m_Parse.ListCount() + m_Add.ListCount() + m_ExLinks.ListCount() + m_ExImages.ListCount(), 0);
    const Options o = LoadOptions();
    EXPECT_FALSE(o.imagesLastPage || o.runAtStartup || o.saveAlways);
    EXPECT_EQ(LoadTargetFolder(), platform::ProgramFolder() + QStringLiteral("Temp/"));
}

// Callers can append a file name straight to the folder, so both the stored folder and the helper
// must end in exactly one separator.
TEST_F(RegistrySettingsTest, TheTargetFolderAlwaysEndsWithTheSeparator)
{
    SaveTargetFolder(QStringLiteral("/data/pictures"));
    EXPECT_EQ(LoadTargetFolder(), QStringLiteral("/data/pictures/"));
    EXPECT_EQ(WithSeparator(QStringLiteral("/x/")), QStringLiteral("/x/"));
    EXPECT_EQ(WithSeparator(QStringLiteral("/x")), QStringLiteral("/x/"));
    // The path is tidied as well: the double slash and the "." part go, so one folder has one
    // spelling.
    EXPECT_EQ(WithSeparator(QStringLiteral("/x//y/./")), QStringLiteral("/x/y/"));
}

TEST_F(RegistrySettingsTest, AFolderThatCannotBeMadeAsksRetryOrCancel)
{
    testsupport::ScriptedPrompt prompt;
    // The random name makes sure the folder is not there from an earlier run, so the call really
    // has to make it. Just this last level is missing.
    const QString made = testsupport::PrivateHome() + QStringLiteral("/Pictures-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('/');
    EXPECT_TRUE(EnsureTargetFolder(made));
    EXPECT_TRUE(QDir(made).exists());
    EXPECT_TRUE(prompt.Messages().isEmpty());

    // Two levels missing: one level is all that is tried.
    const QString deep = testsupport::PrivateHome() + QStringLiteral("/no/such/");
    // The answers are used in turn: the first attempt fails and asks, Retry makes a second attempt
    // that fails too, and Cancel ends it with false. That is why two messages are expected.
    prompt.Script({platform::PromptAnswer::Retry, platform::PromptAnswer::Cancel});
    EXPECT_FALSE(EnsureTargetFolder(deep));
    ASSERT_EQ(prompt.Messages().size(), 2);
    EXPECT_EQ(prompt.Messages()[0].text, QStringLiteral("Vollmark was unable to create ") + deep);
    EXPECT_EQ(prompt.Messages()[0].title, QStringLiteral("Vollmark Create Directory"));
    EXPECT_EQ(prompt.Messages()[0].buttons, platform::PromptButtons::RetryCancel);
}

TEST_F(RegistrySettingsTest, WindowPositionDefaultsAndRoundTrip)
{
    // The numbers stand in the order in which the fields are declared: Left comes first, Width
    // third, Height fourth and State last.
    EXPECT_EQ(LoadWindowPosition(), (WindowPosition{3750, 3660, 10935, 8760, 0}));
    SaveWindowPosition({120, 240, 9000, 7000, 0});
    EXPECT_EQ(Get("\\Position", "Left"), QStringLiteral("120"));
    EXPECT_EQ(Get("\\Position", "Height"), QStringLiteral("7000"));
    EXPECT_EQ(Get("\\Position", "State"), QStringLiteral("0"));
    EXPECT_EQ(LoadWindowPosition(), (WindowPosition{120, 240, 9000, 7000, 0}));

    // Maximised: only the state is written; the normal place stays.
    SaveWindowPosition({0, 0, 20000, 15000, 2});
    EXPECT_EQ(LoadWindowPosition(), (WindowPosition{120, 240, 9000, 7000, 2}));
}

TEST_F(RegistrySettingsTest, HandEditedWindowPlacesReadAsTheirNumberOrTheDefault)
{
    // The leading number counts, so " 8000 twips" reads as 8000, and a fraction is rounded:
    // "7999.6" also gives 8000. Text without a number and a number far too large give the default
    // width 10935, but -1 is taken as it stands.
    const struct {
        const char* text;
        int width;
    } cases[] = {{"8000", 8000}, {" 8000 twips", 8000}, {"wide", 10935}, {"", 10935},
                 {"-1", -1},     {"99999999", 10935},   {"7999.6", 8000}};
    const QString key = SettingsRoot() + QStringLiteral("\\Position");
    for (const auto& c : cases) {
        SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("Width"), QLatin1String(c.text));
        EXPECT_EQ(LoadWindowPosition().Width, c.width) << c.text;
    }
}

TEST_F(RegistrySettingsTest, LoadSettingsReadsFolderOptionsAndListsOrEndsOnCancel)
{
    testsupport::ScriptedPrompt prompt;
    const QString folder = testsupport::PrivateHome() + QStringLiteral("/Load-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces);
    SaveTargetFolder(folder); // stored without the separator
    SetRegValue(HKEY_CURRENT_USER, SettingsRoot() + QStringLiteral("\\Settings"),
                QStringLiteral("SaveAlways"), QStringLiteral("true"));
    m_Add.AddItem(QStringLiteral("kept"));
    SaveSettings({}, Both());
    // Emptied in memory after the save, so "kept" can be in the list at the end only if loading
    // read it from the store.
    m_Add.Clear();
    // The save just above wrote every option at its default, SaveAlways among them, so the value
    // has to be planted again after it.
    SetRegValue(HKEY_CURRENT_USER, SettingsRoot() + QStringLiteral("\\Settings"),
                QStringLiteral("SaveAlways"), QStringLiteral("true"));

    Settings settings;
    // This one call reads the folder, makes it if needed, then loads options and lists. The folder
    // has one missing level, so it can be made without asking the user.
    ASSERT_TRUE(LoadSettings(Both(), settings));
    EXPECT_EQ(settings.targetFolder, folder + QLatin1Char('/'));
    EXPECT_EQ(Get("\\Folder", "SavePath"), folder + QLatin1Char('/')) << "written back with the separator";
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(settings.options.saveAlways) << "\"True\" in any letter case";
    EXPECT_EQ(m_Add.Texts(), QStringList{"kept"});

    // Two levels are missing here, more than the one that is tried, so the folder cannot be made
    // and the load must give up.
    SaveTargetFolder(testsupport::PrivateHome() + QStringLiteral("/not/there/"));
    // Separate lists, because the fixture's already hold "kept" from the load that worked and
    // could not show that nothing was read this time.
    ListModel p(true), a, b, c;
    EXPECT_FALSE(LoadSettings({&p, &a, &b, &c}, settings)) << "Cancel ends the program";
    EXPECT_EQ(a.ListCount(), 0) << "nothing loads after Cancel";
}

// A store that cannot be used when the program starts (its volume is full:
// the journal's shared-memory file cannot be made) gives a run on defaults.
// Freeing the space later in the run must not let those defaults replace
// the stored parse pages, patterns, target folder or window place.
TEST_F(RegistrySettingsTest, ARunStartedOnDefaultsNeverWritesThemOverTheStore)
{
    // A volume of 1 MiB that the test can fill completely. Where such a volume cannot be had, the
    // test is skipped, since filling the real disk is no choice.
    testsupport::SmallVolume volume(1024 * 1024);
    SKIP_WITHOUT_SMALL_VOLUME(volume);
    const QString store = volume.Path() + QStringLiteral("/registry.db");
    qputenv("TARNWELL_REGISTRY", QFile::encodeName(store));
    m_Parse.AddItem(QStringLiteral("http://kept.test/"), 2, true);
    m_ExImages.AddItem(QStringLiteral("banner*"));
    // This first run leaves known values in the store. Each differs from the defaults, so an
    // overwrite by the later run would be seen.
    SaveSettings({false, false, true}, Both());
    SaveTargetFolder(QStringLiteral("/kept/folder/"));
    SaveWindowPosition({100, 200, 3000, 4000, 0});
    // The program ends; the store is closed and the volume fills.
    testsupport::UseFreshRegistry();
    // The result is dropped: the call is there to make FullRegistry turn to the fresh store and
    // let go of the one on the volume before the volume is filled.
    FullRegistry::StoreProblem();
    ASSERT_TRUE(volume.FillLeaving(0));
    qputenv("TARNWELL_REGISTRY", QFile::encodeName(store));

    // The next start finds the store unusable and runs on defaults.
    NoteStoreAtStart();
    // Everything below depends on this state, so the test stops here if the full volume did not
    // make the store unusable.
    ASSERT_TRUE(StartedOnDefaults());
    EXPECT_TRUE(StartProblem().contains(QLatin1String("cannot be used"))) << StartProblem().toStdString();
    EXPECT_TRUE(StartProblem().contains(QLatin1String("full"))) << StartProblem().toStdString();
    // These lists stand for the running program's own: empty because the store could not be read,
    // not because the user emptied them.
    ListModel parse(true), add, exLinks, exImages;
    LoadLists({&parse, &add, &exLinks, &exImages});
    EXPECT_EQ(parse.ListCount(), 0);

    // Room again; the run goes on and exits, saving as it always does.
    volume.FreeFiller();
    // The store works again, so the saves that follow would succeed if they were tried. What must
    // hold them back is the remembered start on defaults.
    ASSERT_TRUE(FullRegistry::StoreProblem().isEmpty());
    SaveSettings({}, {&parse, &add, &exLinks, &exImages});
    SaveTargetFolder(LoadTargetFolder());
    SaveWindowPosition({});

    EXPECT_EQ(Get("\\Settings\\Parse", "Count"), QStringLiteral("1"));
    EXPECT_EQ(Get("\\Settings\\Parse", "0"), QStringLiteral("http://kept.test/1"));
    EXPECT_EQ(Get("\\Settings\\ExLikeImages", "0"), QStringLiteral("banner*"));
    EXPECT_EQ(Get("\\Settings", "SaveAlways"), QStringLiteral("True"));
    EXPECT_EQ(Get("\\Folder", "SavePath"), QStringLiteral("/kept/folder/"));
    // The run passed an all-default place to SaveWindowPosition; the one from the first run must
    // still be there.
    EXPECT_EQ(LoadWindowPosition(), (WindowPosition{100, 200, 3000, 4000, 0}));

    // Only the user's own choice stores this run's settings.
    AcceptRunSettings();
    // The same call that changed nothing before now writes: the user has accepted this run's
    // settings, and Count falls to 0.
    SaveSettings({}, {&parse, &add, &exLinks, &exImages});
    EXPECT_EQ(Get("\\Settings\\Parse", "Count"), QStringLiteral("0"));

    // A start with a usable store saves as always.
    NoteStoreAtStart();
    EXPECT_FALSE(StartedOnDefaults());
    // Moves FullRegistry off the volume before the SmallVolume object goes out of scope, so no
    // store is open on it when it is taken away.
    testsupport::UseFreshRegistry();
    FullRegistry::StoreProblem();
}

// Unlike the picture options, these two start on, so a store without them must read as on and not
// as the usual False.
TEST_F(RegistrySettingsTest, TheOptionsForTodaysWebStartOnAndKeepWhatWasStored)
{
    // Nothing stored: both on.
    Options o = LoadOptions();
    EXPECT_TRUE(o.followHttps);
    EXPECT_TRUE(o.sendPageAddress);

    // Saved and read back, each alone.
    for (const bool follow : {false, true}) {
        for (const bool send : {false, true}) {
            Options saved;
            saved.followHttps = follow;
            saved.sendPageAddress = send;
            SaveSettings(saved, Both());
            EXPECT_EQ(Get("\\Settings", "FollowHttpsLinks"),
                      follow ? QStringLiteral("True") : QStringLiteral("False"));
            EXPECT_EQ(Get("\\Settings", "SendPageAddressWithPictures"),
                      send ? QStringLiteral("True") : QStringLiteral("False"));
            o = LoadOptions();
            EXPECT_EQ(o.followHttps, follow);
            EXPECT_EQ(o.sendPageAddress, send);
        }
    }

    // Hand-edited values: only "False", in any letter case, turns one off.
    const struct {
        const char* stored;
        bool on;
    } cases[] = {{"False", false}, {"FALSE", false}, {"false", false}, {"True", true},
                 {"", true},       {"0", true},      {"no", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Both options get the same odd text, which shows that they are read by the same rule.
        for (const char* name : {"FollowHttpsLinks", "SendPageAddressWithPictures"})
            SetRegValue(HKEY_CURRENT_USER, SettingsRoot() + QStringLiteral("\\Settings"), QLatin1String(name),
                        QLatin1String(c.stored));
        o = LoadOptions();
        EXPECT_EQ(o.followHttps, c.on);
        EXPECT_EQ(o.sendPageAddress, c.on);
    }
}
