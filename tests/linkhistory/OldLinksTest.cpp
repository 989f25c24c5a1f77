/*
 * Runs OldLinks against real files and compares the bytes it leaves behind with the lists it holds
 * in memory. A typical test writes a list file, loads it, records or forgets links, saves, and
 * reads the file back. The path a save takes depends on what came before: with only new links it
 * appends, while forgetting a link from the old list makes it rewrite the file. Recorded links
 * also go to a journal in the same folder, and a second OldLinks on that folder plays the next
 * run. Failures come from a blocked path, a folder without write permission, or a full small
 * volume.
 */
#include "app/linkhistory/OldLinks.h"
#include "SmallVolume.h"
#include "TestEnvironment.h"
#include "platform/Desktop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using linkhistory::OldLinks;

namespace {

// Fixture with one OldLinks on a fresh temporary folder. Nothing is loaded in SetUp, so each test
// can put its files in place first and then call LoadOldLinks itself.
class OldLinksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Folder = m_Dir.path() + QLatin1Char('/');
        // The folder is handed over as a function that reads m_Folder when called, not as a fixed
        // path. The full-volume tests depend on this: they point m_Folder elsewhere after SetUp
        // has already built the object.
        m_Links = std::make_unique<OldLinks>([this] { return m_Folder; });
        // The hooks and the status texts go into the same list, so one comparison checks both
        // which steps ran and their order, such as settings before "Done".
        m_Links->SetSaveHooks({[this] { m_Calls << QStringLiteral("target"); },
                               [this] { m_Calls << QStringLiteral("position"); },
                               [this] { m_Calls << QStringLiteral("settings"); }});
        QObject::connect(m_Links.get(), &OldLinks::StatusChanged, [this](const QString& t) { m_Calls << t; });
        QObject::connect(m_Links.get(), &OldLinks::ProgressChanged,
                         [this](const QString& t, int) { m_Progress << t; });
    }

    // WriteOnly truncates, so a second Write replaces the whole file. The QFile closes on return,
    // which flushes the bytes before the test loads them. A failed ASSERT here leaves only this
    // helper; the test itself goes on.
    void Write(const char* name, const QByteArray& bytes)
    {
        QFile f(m_Folder + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened gives "<missing>" and not an empty array, so a test can tell an
    // absent file from one that exists with no bytes.
    QByteArray Read(const char* name)
    {
        QFile f(m_Folder + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Declared before m_Links on purpose: members are destroyed in reverse order, so the object is
    // gone before its folder is deleted.
    QTemporaryDir m_Dir;
    QString m_Folder;
    std::unique_ptr<OldLinks> m_Links;
    QStringList m_Calls;
    QStringList m_Progress;
};

} // namespace

TEST_F(OldLinksTest, LoadingKeepsTheFirstOfLinksDifferingInCase)
{
    // Mixes CRLF, a blank line and bare LF ends. The second link differs from the first only in
    // case and is dropped, the blank line adds nothing, and three entries remain.
    Write("OldLinks.List", "http://a.test/X\r\nhttp://A.TEST/x\r\n\r\nhttp://b.test/\nhttp://c.test/\n");
    m_Links->LoadOldLinks();
    EXPECT_EQ(m_Links->OldList().Entries(),
              (QStringList{"http://a.test/X", "http://b.test/", "http://c.test/"}));
    EXPECT_TRUE(m_Links->IsKnownLink(QStringLiteral("HTTP://A.test/x")));
    EXPECT_FALSE(m_Links->IsKnownLink(QStringLiteral("http://d.test/")));
}

TEST_F(OldLinksTest, CompiledFilesJoinHeadsAndLinks)
{
    // A line indented by two spaces is a link and is joined to the last head; one space, as before
    // H1/, still makes a head. Outer spaces are trimmed, so "  L1 " under " H1/ " becomes "H1/L1".
    // A link before the first head, like "lonely", stands alone.
    Write("CompiledOldLinks.List", "  lonely \r\n H1/ \r\n  L1 \r\n  L2\r\nH2/\r\n  L3\r\n");
    m_Links->LoadOldLinks();
    EXPECT_EQ(m_Links->CompiledList().Entries(), (QStringList{"lonely", "H1/L1", "H1/L2", "H2/L3"}));
    EXPECT_TRUE(m_Links->OldList().IsEmpty());
}

TEST_F(OldLinksTest, MissingFilesLeaveEmptyLists)
{
    m_Links->LoadOldLinks();
    EXPECT_TRUE(m_Links->OldList().IsEmpty());
    EXPECT_TRUE(m_Links->CompiledList().IsEmpty());
}

TEST_F(OldLinksTest, ASaveAppendsOnlyTheNewLinks)
{
    Write("OldLinks.List", "http://old/1\r\nhttp://old/2\r\n");
    m_Links->LoadOldLinks();
    m_Links->RecordVisitedLink(QStringLiteral("http://new/1"));
    m_Links->RecordVisitedLink(QStringLiteral("http://new/2"));
    // The same link as the first in other letters, so it adds nothing: two links are saved, which
    // gives the progress steps 50% and 100%, and the old list ends at 2 + 2 = 4.
    m_Links->RecordVisitedLink(QStringLiteral("HTTP://NEW/1"));
    ASSERT_TRUE(m_Links->SaveOldLinks());
    EXPECT_EQ(Read("OldLinks.List"),
              QByteArray("http://old/1\r\nhttp://old/2\r\nhttp://new/1\r\nhttp://new/2\r\n"));
    EXPECT_TRUE(m_Links->NewList().IsEmpty());
    EXPECT_EQ(m_Links->OldList().Count(), 4);
    EXPECT_EQ(m_Progress, (QStringList{"Saving Old... 50%", "Saving Old... 100%"}));
    EXPECT_EQ(m_Calls, (QStringList{"target", "position", "settings", "Done"}));
}

TEST_F(OldLinksTest, AForgottenOldLinkStaysInTheFileUntilARewrite)
{
    Write("OldLinks.List", "http://old/1\r\nhttp://old/2\r\n");
    m_Links->LoadOldLinks();
    // An append cannot take a line out of the file, so forgetting a link that is already stored
    // sets the flag that makes the save write the file anew.
    m_Links->ForgetLink(QStringLiteral("HTTP://OLD/1"));
    EXPECT_TRUE(m_Links->RedoOldLinksList());
    EXPECT_FALSE(m_Links->IsKnownLink(QStringLiteral("http://old/1")));
    m_Links->RecordVisitedLink(QStringLiteral("http://new/1"));
    ASSERT_TRUE(m_Links->SaveOldLinks());
    EXPECT_EQ(Read("OldLinks.List"), QByteArray("http://old/2\r\nhttp://new/1\r\n"));
    EXPECT_TRUE(m_Links->RedoOldLinksList()) << "stays set for the rest of the run";
}

TEST_F(OldLinksTest, ForgettingANewLinkNeedsNoRewrite)
{
    Write("OldLinks.List", "http://old/1\r\n");
    m_Links->LoadOldLinks();
    m_Links->RecordVisitedLink(QStringLiteral("http://new/1"));
    // This link is only in the new list and has no line in the file yet. Dropping it there is
    // enough, and the flag for a rewrite stays clear.
    m_Links->ForgetLink(QStringLiteral("http://new/1"));
    EXPECT_FALSE(m_Links->RedoOldLinksList());
    ASSERT_TRUE(m_Links->SaveOldLinks());
    EXPECT_EQ(Read("OldLinks.List"), QByteArray("http://old/1\r\n"));
}

TEST_F(OldLinksTest, CompiledLinksStayKnownAfterBeingForgotten)
{
    Write("CompiledOldLinks.List", "http://c/\r\n  x\r\n");
    Write("OldLinks.List", "http://c/x\r\n");
    m_Links->LoadOldLinks();
    m_Links->ForgetLink(QStringLiteral("http://c/x"));
    EXPECT_TRUE(m_Links->IsKnownLink(QStringLiteral("http://c/x")));
}

TEST_F(OldLinksTest, AnEmptySaveCreatesTheFileAndStillSavesSettings)
{
    ASSERT_TRUE(m_Links->SaveOldLinks());
    // An empty array here means the file was created; had it been absent, Read would return
    // "<missing>".
    EXPECT_EQ(Read("OldLinks.List"), QByteArray());
    EXPECT_TRUE(m_Progress.isEmpty());
    EXPECT_EQ(m_Calls, (QStringList{"target", "position", "settings", "Done"}));
}

TEST_F(OldLinksTest, AnUnwritableFileKeepsTheNewLinksForLater)
{
    // A folder where the file should be: it cannot be opened for writing.
    QDir().mkpath(m_Folder + QStringLiteral("OldLinks.List"));
    m_Links->RecordVisitedLink(QStringLiteral("http://new/1"));
    EXPECT_FALSE(m_Links->SaveOldLinks());
    EXPECT_EQ(m_Links->NewList().Entries(), QStringList{"http://new/1"});
    // The target hook runs before the list is written, the other two hooks and "Done" only after
    // that has succeeded.
    EXPECT_EQ(m_Calls, QStringList{"target"}) << "no window place, no settings, no Done";

    // The same with a rewrite pending: the old file stays whole.
    QDir(m_Folder + QStringLiteral("OldLinks.List")).removeRecursively();
    Write("OldLinks.List", "http://old/1\r\nhttp://old/2\r\n");
    m_Links->LoadOldLinks();
    m_Links->ForgetLink(QStringLiteral("http://old/1"));
    // Write permission is taken from the folder, not from the file. No new file can then be
    // created beside the list, which is enough to make the rewrite fail.
    QFile::setPermissions(m_Folder, QFile::ReadOwner | QFile::ExeOwner);
    // Root is not bound by permission bits, so the probe finds out whether the folder really
    // refuses new files; if it does not, the checks below are skipped.
    const bool rootCanWrite = QFile(m_Folder + QStringLiteral("probe")).open(QIODevice::WriteOnly);
    if (!rootCanWrite) {
        EXPECT_FALSE(m_Links->SaveOldLinks());
        EXPECT_EQ(Read("OldLinks.List"), QByteArray("http://old/1\r\nhttp://old/2\r\n"));
        EXPECT_TRUE(m_Links->NewList().Contains(QStringLiteral("http://new/1")));
        EXPECT_FALSE(m_Links->OldList().Contains(QStringLiteral("http://new/1")));
    }
    // The folder must be writable again or QTemporaryDir could not delete its contents. The checks
    // above use EXPECT, which does not return early, so this line is reached after a failure too.
    QFile::setPermissions(m_Folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(OldLinksTest, ALargeListLoadsAndSavesInOrder)
{
    QByteArray bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += "http://site.test/page" + QByteArray::number(i) + "\r\n";
    Write("OldLinks.List", bytes);
    m_Links->LoadOldLinks();
    EXPECT_EQ(m_Links->OldList().Count(), 20000);
    m_Links->ForgetLink(QStringLiteral("http://site.test/page0"));
    for (int i = 0; i < 300; ++i)
        m_Links->RecordVisitedLink(QStringLiteral("http://other.test/%1").arg(i));
    ASSERT_TRUE(m_Links->SaveOldLinks());
    const QByteArray written = Read("OldLinks.List");
    EXPECT_TRUE(written.startsWith("http://site.test/page1\r\n"));
    EXPECT_TRUE(written.endsWith("http://other.test/299\r\n"));
    // 20000 loaded, less page0, plus 300 new ones gives 20299 lines. Progress is still reported
    // just 100 times, once per percent and not once per link.
    EXPECT_EQ(written.count('\n'), 20299);
    EXPECT_EQ(m_Progress.size(), 100);
    EXPECT_EQ(m_Progress.last(), QStringLiteral("Saving Old... 100%"));
}

// A rewrite writes the list as it was when the save began, though the user
// forgets most of the old links while it runs (and the list packs itself
// anew); the next save writes what is left.
TEST_F(OldLinksTest, ARewriteWritesTheListAsItWasWhenTheSaveBegan)
{
    QByteArray bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += "http://site.test/page" + QByteArray::number(i) + "\r\n";
    Write("OldLinks.List", bytes);
    m_Links->LoadOldLinks();
    m_Links->ForgetLink(QStringLiteral("http://site.test/page0"));
    bool forgot = false;
    // The slot runs inside SaveOldLinks, at its first progress report. The flag is set before the
    // loop, so later reports return at once and the links are forgotten a single time.
    QObject::connect(m_Links.get(), &OldLinks::ProgressChanged, [&](const QString&, int) {
        if (std::exchange(forgot, true))
            return;
        for (int i = 1; i < 15000; ++i)
            m_Links->ForgetLink(QStringLiteral("http://site.test/page%1").arg(i));
    });
    ASSERT_TRUE(m_Links->SaveOldLinks());
    ASSERT_TRUE(forgot);
    // The expected bytes start after the first line: page0 was forgotten before the save, while
    // pages 1 to 14999 went during it and are still written. In memory 20000 - 15000 = 5000 links
    // are left, and the second save starts at page15000.
    EXPECT_EQ(Read("OldLinks.List"), bytes.mid(bytes.indexOf('\n') + 1));
    EXPECT_EQ(m_Links->OldList().Count(), 5000);
    ASSERT_TRUE(m_Links->SaveOldLinks());
    EXPECT_EQ(Read("OldLinks.List"), bytes.mid(bytes.indexOf("http://site.test/page15000\r\n")));
}

namespace {
// Stands in for the desktop as long as it lives. The destructor sets the global pointer to null
// and does not restore an earlier one, so two of these must not overlap.
class RecordingDesktop final : public platform::IDesktop {
public:
    RecordingDesktop() { platform::SetDesktop(this); }
    ~RecordingDesktop() override { platform::SetDesktop(nullptr); }
    bool Open(const QString& target) override
    {
        // Notes the target and launches nothing; false reports to the caller that it was not
        // opened.
        opened << target;
        return false;
    }
    QStringList opened;
};
} // namespace

TEST_F(OldLinksTest, TheOpenCommandsHandTheFilesToTheDesktop)
{
    RecordingDesktop desktop;
    m_Links->OpenOldList();
    m_Links->OpenCompiledOldList();
    // The test writes neither file, yet both paths arrive: the commands hand over folder plus file
    // name without requiring that the file exists.
    EXPECT_EQ(desktop.opened, (QStringList{m_Folder + "OldLinks.List", m_Folder + "CompiledOldLinks.List"}));
}

TEST_F(OldLinksTest, LinksOutsideAsciiLoadAndSaveByteForByte)
{
    const QByteArray bytes = "http://a.test/\xc3\xa4\xc3\xb6.html\r\nhttp://b.test/%C3%A4\r\n";
    Write("OldLinks.List", bytes);
    m_Links->LoadOldLinks();
    EXPECT_TRUE(m_Links->IsKnownLink(QString::fromUtf8("HTTP://A.TEST/\xc3\x84\xc3\x96.HTML")));
    m_Links->ForgetLink(QStringLiteral("http://nothing/"));
    m_Links->RecordVisitedLink(QStringLiteral("http://c.test/"));
    // Percent escapes are compared as plain text without regard to case, so %c3%a4 matches the
    // stored %C3%A4. Forgetting it also forces the rewrite that the byte comparison below is
    // about.
    m_Links->ForgetLink(QStringLiteral("http://b.test/%c3%a4"));
    ASSERT_TRUE(m_Links->SaveOldLinks());
    EXPECT_EQ(Read("OldLinks.List"), QByteArray("http://a.test/\xc3\xa4\xc3\xb6.html\r\nhttp://c.test/\r\n"));
}

// A list written in another encoding (Latin-1 bytes, bytes of no encoding)
// keeps each line's bytes through rewrites: a link read back is the link
// that was written.
TEST_F(OldLinksTest, LinesThatAreNotUtf8KeepTheirBytesThroughARewrite)
{
    // In UTF-8 the byte E9 must be followed by continuation bytes, and a dot is not one. Decoding
    // such a line to a QString and encoding it again would put a replacement character in its
    // place, so the original bytes have to be kept.
    const QByteArray latin1 = "http://a.test/caf\xe9.html\r\n";
    const QByteArray stray = "http://c.test/\xff\xfe\x80x\r\n";
    const QByteArray half = "http://d.test/\xc3\r\n"; // a sequence cut short
    Write("OldLinks.List", latin1 + "http://b.test/\r\n" + stray + half);
    m_Links->LoadOldLinks();
    m_Links->ForgetLink(QStringLiteral("http://b.test/"));
    m_Links->RecordVisitedLink(QStringLiteral("http://e.test/"));
    ASSERT_TRUE(m_Links->SaveOldLinks());
    EXPECT_EQ(Read("OldLinks.List"), latin1 + stray + half + "http://e.test/\r\n");

    // Read again by the next run and rewritten again: still the same bytes.
    OldLinks next([this] { return m_Folder; });
    next.LoadOldLinks();
    EXPECT_EQ(next.OldList().Count(), 4);
    // Forgetting a stored link forces a second full rewrite; a save with nothing to change would
    // not show whether the bytes survive being written again.
    next.ForgetLink(QStringLiteral("http://e.test/"));
    ASSERT_TRUE(next.SaveOldLinks());
    EXPECT_EQ(Read("OldLinks.List"), latin1 + stray + half);
}

// A line without its line end at the end of the file is what a write cut
// short leaves: the reader drops only that fragment, and the next save does
// not glue a link onto it.
TEST_F(OldLinksTest, AFragmentAtTheEndIsDroppedAndNeverJoinsTheNextLink)
{
    Write("OldLinks.List", "http://a.test/1\r\nhttp://a.test/2\r\nhttp://a.te");
    m_Links->LoadOldLinks();
    EXPECT_EQ(m_Links->OldList().Entries(), (QStringList{"http://a.test/1", "http://a.test/2"}));
    m_Links->RecordVisitedLink(QStringLiteral("http://b.test/3"));
    ASSERT_TRUE(m_Links->SaveOldLinks());
    // The fragment is gone from the file as well as from the list, and the new link starts on its
    // own line.
    EXPECT_EQ(Read("OldLinks.List"), QByteArray("http://a.test/1\r\nhttp://a.test/2\r\nhttp://b.test/3\r\n"));

    // A fragment ending in CR alone is cut short too.
    Write("OldLinks.List", "http://a.test/1\r\nhttp://a.test/2\r");
    OldLinks fresh([this] { return m_Folder; });
    fresh.LoadOldLinks();
    EXPECT_EQ(fresh.OldList().Entries(), QStringList{"http://a.test/1"});
}

// Appending on a full volume: every line in the file is whole, the links
// that did not fit stay new, and a later save with room writes them.
TEST_F(OldLinksTest, AppendingOnAFullVolumeLeavesOnlyWholeLinesAndLosesNone)
{
    testsupport::SmallVolume volume(256 * 1024);
    SKIP_WITHOUT_SMALL_VOLUME(volume);
    m_Folder = volume.Path() + QLatin1Char('/');
    const QByteArray before = "http://old.test/1\r\nhttp://old.test/2\r\n";
    Write("OldLinks.List", before);
    m_Links->LoadOldLinks();
    // Far more than the page left after the filler holds.
    QStringList links;
    // With their line ends these 400 links take 20690 bytes, so the save runs out of room partway
    // through.
    for (int i = 0; i < 400; ++i)
        links << QStringLiteral("http://new.test/a-rather-long-path/number-%1.html").arg(i);
    for (const QString& link : links)
        m_Links->RecordVisitedLink(link);
    // The volume is filled only after the links are recorded, because their journal notes are
    // written to the same folder and need room too.
    ASSERT_TRUE(volume.FillLeaving(0));
    m_Calls.clear();
    EXPECT_FALSE(m_Links->SaveOldLinks());
    EXPECT_TRUE(m_Links->LastSaveDiskFull());
    EXPECT_FALSE(m_Calls.contains(QStringLiteral("settings"))) << "a failed save stops before the settings";
    const QByteArray written = Read("OldLinks.List");
    EXPECT_TRUE(written.startsWith(before));
    EXPECT_TRUE(written.endsWith("\r\n")) << "no half line";
    const qsizetype lines = written.count('\n');
    // All 402 links are either in the file or still new. If the file held 80 lines, 78 of them
    // would be new ones and 402 - 80 = 322 would remain.
    EXPECT_EQ(m_Links->NewList().Count(), links.size() + 2 - lines) << "the rest stay new";
    // Splitting at LF leaves the CR on each line, which chopped(1) removes, and an empty piece
    // after the last LF. Comparing whole lines also catches a torn line in the middle of the file.
    for (const QByteArray& line : written.split('\n'))
        EXPECT_TRUE(line.isEmpty() || line.startsWith("http://old.test/") ||
                    links.contains(QString::fromUtf8(line.chopped(1))))
            << line.constData();

    volume.FreeFiller();
    ASSERT_TRUE(m_Links->SaveOldLinks());
    OldLinks reread([this] { return m_Folder; });
    reread.LoadOldLinks();
    EXPECT_EQ(reread.OldList().Count(), links.size() + 2);
}

// Rewriting the file (a link was forgotten) on a full volume keeps the old
// file whole and every new link new.
TEST_F(OldLinksTest, ARewriteOnAFullVolumeKeepsTheOldFile)
{
    testsupport::SmallVolume volume(256 * 1024);
    SKIP_WITHOUT_SMALL_VOLUME(volume);
    m_Folder = volume.Path() + QLatin1Char('/');
    QByteArray before;
    for (int i = 0; i < 30; ++i)
        before += "http://old.test/" + QByteArray::number(i) + "\r\n";
    Write("OldLinks.List", before);
    m_Links->LoadOldLinks();
    m_Links->ForgetLink(QStringLiteral("http://old.test/3"));
    for (int i = 0; i < 50; ++i)
        m_Links->RecordVisitedLink(QStringLiteral("http://new.test/%1").arg(i));
    ASSERT_TRUE(volume.FillLeaving(0));
    EXPECT_FALSE(m_Links->SaveOldLinks());
    // The list must match byte for byte, including the forgotten link: a failed rewrite leaves
    // neither a shortened file nor a mixture.
    EXPECT_EQ(Read("OldLinks.List"), before);
    EXPECT_EQ(m_Links->NewList().Count(), 50);
    EXPECT_FALSE(m_Links->LastError().isEmpty());

    volume.FreeFiller();
    ASSERT_TRUE(m_Links->SaveOldLinks());
    EXPECT_FALSE(Read("OldLinks.List").contains("http://old.test/3\r\n"));
    EXPECT_TRUE(Read("OldLinks.List").endsWith("http://new.test/49\r\n"));
}

// Links visited in a run that ends without a save (killed) are not lost:
// the next start has them as new links, and its save writes them.
TEST_F(OldLinksTest, LinksOfARunEndedWithoutSavingAreNewLinksAtTheNextStart)
{
    Write("OldLinks.List", "http://old.test/1\r\n");
    m_Links->LoadOldLinks();
    for (const char* link : {"http://new.test/1", "http://new.test/2", "http://new.test/3"})
        m_Links->RecordVisitedLink(QLatin1String(link));
    m_Links->ForgetLink(QStringLiteral("http://new.test/2"));        // the user took it back
    m_Links->RecordVisitedLink(QStringLiteral("http://old.test/1")); // known: the next start skips it

    // The first object is still alive and has not saved, so what this one finds must have reached
    // the journal when each link was recorded or forgotten.
    OldLinks next([this] { return m_Folder; });
    next.LoadOldLinks();
    EXPECT_EQ(next.NewList().Entries(), (QStringList{"http://new.test/1", "http://new.test/3"}));
    ASSERT_TRUE(next.SaveOldLinks());
    EXPECT_EQ(Read("OldLinks.List"),
              QByteArray("http://old.test/1\r\nhttp://new.test/1\r\nhttp://new.test/3\r\n"));
    EXPECT_EQ(Read("OldLinks.Journal"), QByteArray("<missing>")) << "a save takes the journal away";

    // Close without saving forgets the run's links.
    next.RecordVisitedLink(QStringLiteral("http://new.test/4"));
    // Without this call, link 4 would come back as a new link at the next load, as links 1 and 3
    // did above.
    next.DiscardJournal();
    OldLinks third([this] { return m_Folder; });
    third.LoadOldLinks();
    EXPECT_TRUE(third.NewList().IsEmpty());
}

// The save's mark names the journal's lines: a half line at its end that the
// next note drops moves no line, so a link noted during the save stays.
TEST_F(OldLinksTest, ALinkNotedWhileASaveRunsStaysAfterAHalfLine)
{
    const struct {
        const char* name;
        QByteArray journal;
    } cases[] = {
        {"the journal ends in a line end", "+http://new.test/1\r\n"},
        {"the journal ends in a half line", "+http://new.test/1\r\n+http://new.te"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so the journal and list left by the first cannot affect
        // the second.
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        QFile journal(folder + QLatin1String(OldLinks::kJournalFile));
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        journal.write(c.journal);
        journal.close();
        OldLinks links([&] { return folder; });
        links.LoadOldLinks();
        bool noted = false;
        QObject::connect(&links, &OldLinks::ProgressChanged, [&](const QString&, int) {
            if (!noted) {
                noted = true;
                links.RecordVisitedLink(QStringLiteral("http://late.test/page"));
            }
        });
        ASSERT_TRUE(links.SaveOldLinks());
        ASSERT_TRUE(noted);
        ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
        EXPECT_EQ(journal.readAll(), QByteArray("+http://late.test/page\r\n"));
        journal.close();
        OldLinks next([&] { return folder; });
        next.LoadOldLinks();
        EXPECT_TRUE(next.OldList().Contains(QStringLiteral("http://new.test/1")));
        EXPECT_EQ(next.NewList().Entries(), (QStringList{"http://late.test/page"}));
    }
}
