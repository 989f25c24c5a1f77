// The crawl on a volume that fills up, pictures named like the program's own
// files, and the pictures of a run that ended without saving its tree.
#include "CrawlFixture.h"
#include "SmallVolume.h"
#include "TestFiles.h"
#include "app/crawl/net/PictureWriter.h"
#include "app/library/TreeJournal.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using library::ImageTree;
using library::TreeJournal;
using library::TreeListFile;
using library::TreeNode;
using linkhistory::OldLinks;

using testsupport::ReadAll;
using testsupport::WriteFile;

namespace {

// Files a fetch leaves behind when it did not finish: hidden ".part" files.
QStringList Strays(const QString& folder)
{
    QStringList strays;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (name.startsWith(QLatin1Char('.')))
            strays << name;
    return strays;
}

int LowDiskQuestions(const testsupport::ScriptedPrompt& prompt)
{
    int n = 0;
    for (const auto& m : prompt.Messages())
        n += m.title == QLatin1String("Low Disk Space") ? 1 : 0;
    return n;
}

class FullDiskCrawlTest : public CrawlFixture {
protected:
    // The target folder on the small volume.
    void UseVolume(const testsupport::SmallVolume& volume)
    {
        m_Folder = volume.Path() + QStringLiteral("/pictures/");
        ASSERT_TRUE(QDir().mkpath(m_Folder));
        m_Session->SetTargetFolder(m_Folder);
    }
    // Each path gets bytes of its own: pictures of the same bytes are saved once.
    void BigPicture(const char* path, int bytes)
    {
        QByteArray body = "GIF89a" + QByteArray(path);
        body += QByteArray(bytes - body.size(), 'p');
        m_Site.File(QLatin1String(path), body, "image/gif");
    }
};

} // namespace

// The kernel stores what fits and answers the rest of the write with ENOSPC:
// that is a full disk, not some other failure.
TEST(PictureWriterTest, AWriteThatStoresOnlyPartIsAFullDisk)
{
    testsupport::SmallVolume volume(256 * 1024);
    SKIP_WITHOUT_SMALL_VOLUME(volume);
    ASSERT_TRUE(volume.FillLeaving(40 * 1024));
    crawl::PictureWriter writer;
    const QString target = volume.Path() + QStringLiteral("/big.gif");
    ASSERT_EQ(writer.Open(target), crawl::PictureWriter::Result::Ok);
    EXPECT_EQ(writer.Write(QByteArray(200 * 1024, 'p')), crawl::PictureWriter::Result::DiskFull);
    writer.Discard();
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(QDir(volume.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
}

// While a body is written nothing of it shows in the folder (no name is
// made for it, so a program killed meanwhile leaves none behind); the commit
// puts it in the target's place whole, a new name or a taken one.
TEST(PictureWriterTest, TheBodyShowsOnlyOnceCommittedAndThenWhole)
{
    const struct {
        const char* name;
        bool existing;
        bool commit;
    } cases[] = {
        {"a new name", false, true},
        {"a name taken", true, true},
        {"given up on a new name", false, false},
        {"given up on a name taken", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("pic.jpg"));
        if (c.existing) {
            WriteFile(target, "old picture");
        }
        const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        crawl::PictureWriter writer;
        ASSERT_EQ(writer.Open(target), crawl::PictureWriter::Result::Ok);
        ASSERT_EQ(writer.Write("new "), crawl::PictureWriter::Result::Ok);
        ASSERT_EQ(writer.Write("picture"), crawl::PictureWriter::Result::Ok);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before) << "while it is written";
        EXPECT_EQ(ReadAll(target), c.existing ? QByteArray("old picture") : QByteArray("<missing>"));
        if (c.commit)
            EXPECT_EQ(writer.Commit(), crawl::PictureWriter::Result::Ok);
        else
            writer.Discard();
        EXPECT_EQ(ReadAll(target), c.commit     ? QByteArray("new picture")
                                   : c.existing ? QByteArray("old picture")
                                                : QByteArray("<missing>"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  c.commit || c.existing ? QStringList{"pic.jpg"} : QStringList{});
    }
}

TEST_F(FullDiskCrawlTest, APictureThatFillsTheVolumePartWayAsksTheLowDiskQuestion)
{
    testsupport::SmallVolume volume(1024 * 1024);
    SKIP_WITHOUT_SMALL_VOLUME(volume);
    UseVolume(volume);
    Page("/start.html", {}, {"big.gif", "small.gif"});
    BigPicture("/big.gif", 400 * 1024);
    Picture("/small.gif");
    AddParsePage("/start.html", 0);
    ASSERT_TRUE(volume.FillLeaving(100 * 1024));
    ASSERT_TRUE(RunCrawl());
    EXPECT_EQ(LowDiskQuestions(m_Prompt), 1) << "asked for the picture that did not fit";
    EXPECT_FALSE(QFile::exists(m_Folder + QStringLiteral("big.gif")));
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("small.gif"))) << "No goes on with the next picture";
    EXPECT_EQ(Strays(m_Folder), QStringList());
}

// A crawl whose pictures fill the volume part-way, then lists that meet a
// volume with no room at all: the question is asked, both lists keep every
// line they had and hold only whole lines, and a save with room again loses
// nothing of the run.
TEST_F(FullDiskCrawlTest, ACrawlOnAVolumeThatFillsKeepsItsListsWholeAndLosesNoLine)
{
    testsupport::SmallVolume volume(2 * 1024 * 1024);
    SKIP_WITHOUT_SMALL_VOLUME(volume);
    UseVolume(volume);
    QByteArray tree;
    for (int i = 0; tree.size() < 925; ++i)
        tree += "Earlier page " + QByteArray::number(i) + "\r\n    http://earlier.test/" +
                QByteArray::number(i) + "\r\n        earlier" + QByteArray::number(i) + ".jpg\r\n";
    const QByteArray links = "http://earlier.test/0\r\nhttp://earlier.test/1\r\n";
    WriteFile(m_Folder + QStringLiteral("TreeView.List"), tree);
    WriteFile(m_Folder + QStringLiteral("OldLinks.List"), links);
    m_Session->oldLinks.LoadOldLinks();
    m_Session->treeList.LoadTreeList();
    const int earlierNodes = m_Session->tree.Count();

    QStringList pages;
    for (int i = 0; i < 12; ++i) {
        const QByteArray path = "/page" + QByteArray::number(i) + ".html";
        const QByteArray picture = "pic" + QByteArray::number(i) + ".gif";
        Page(path.constData(), {}, {QString::fromLatin1(picture)}, "A page");
        BigPicture(("/" + picture).constData(), 120 * 1024);
        pages << QString::fromLatin1(path.mid(1));
    }
    Page("/start.html", pages, {});
    AddParsePage("/start.html", 1);
    ASSERT_TRUE(volume.FillLeaving(700 * 1024));
    ASSERT_TRUE(RunCrawl());
    EXPECT_GE(LowDiskQuestions(m_Prompt), 1);
    EXPECT_EQ(Strays(m_Folder), QStringList());

    // No room at all for the lists now.
    ASSERT_TRUE(volume.FillLeaving(0, QStringLiteral("filler2")));
    EXPECT_FALSE(m_Session->SaveAll());
    EXPECT_TRUE(m_Session->treeList.LastSaveDiskFull());
    EXPECT_EQ(ReadAll(m_Folder + QStringLiteral("TreeView.List")), tree) << "the old tree list stays whole";
    const QByteArray written = ReadAll(m_Folder + QStringLiteral("OldLinks.List"));
    EXPECT_TRUE(written.startsWith(links));
    EXPECT_TRUE(written.endsWith("\r\n")) << "no half line";
    for (const QByteArray& line : written.split('\n'))
        EXPECT_TRUE(line.isEmpty() || line.startsWith("http://")) << line.constData();
    EXPECT_EQ(Strays(m_Folder), QStringList());

    // With room again, one save keeps everything: the visited pages and
    // every picture that reached the folder.
    volume.FreeFiller(QStringLiteral("filler2"));
    volume.FreeFiller();
    ASSERT_TRUE(m_Session->SaveAll());
    OldLinks reread([this] { return m_Folder; });
    reread.LoadOldLinks();
    // A page whose picture met the full disk is not visited yet: the next
    // crawl tries it again.
    const int arrived = int(QDir(m_Folder).entryList({QStringLiteral("pic*.gif")}, QDir::Files).size());
    EXPECT_LT(arrived, 12);
    EXPECT_EQ(reread.OldList().Count(), 2 + 1 + arrived)
        << "earlier links, the start page and every page whose picture was written";
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(reread.IsKnownLink(Url(QStringLiteral("/page%1.html").arg(i).toLatin1().constData())),
                  QFile::exists(m_Folder + QStringLiteral("pic%1.gif").arg(i)))
            << i;
    ImageTree loaded;
    TreeListFile list(loaded, [this] { return m_Folder; });
    list.LoadTreeList();
    EXPECT_GE(loaded.Count(), earlierNodes);
    for (const QString& name : QDir(m_Folder).entryList({QStringLiteral("*.gif")}, QDir::Files))
        EXPECT_TRUE(loaded.Find(name)) << name.toStdString();
}

TEST(OwnFileNames, EveryNameInAnyCaseIsTheProgramsOwn)
{
    const struct {
        const char* name;
        bool own;
    } cases[] = {
        {"OldLinks.List", true},
        {"oldlinks.list", true},
        {"CompiledOldLinks.List", true},
        {"TREEVIEW.LIST", true},
        {"Treeview.List", true},
        {"TreeView.Journal", true},
        {"Backup_OldLinks.List", true},
        {"Backup_CompiledOldLinks.List", true},
        {"TempLinks.List", true},
        {"Trash", true},
        {"trash", true},
        {"oldlinks.journal", true},
        {"FetchedPictures.List", true},
        {"fetchedpictures.list", true},
        {"HubPages.json", true},
        {"hubpages.JSON", true},
        {"OldLinks.List.jpg", false},
        {"Trash.gif", false},
        {"MyOldLinks.List", false},
        {"picture.gif", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(crawl::CrawlEngine::IsOwnFileName(QLatin1String(c.name)), c.own) << c.name;
}

// A page cannot write the program's files: pictures named like them are
// saved under the stamp, so the visited links, the tree list and the Trash
// folder stay the program's own.
TEST_F(FullDiskCrawlTest, PicturesNamedLikeTheProgramsOwnFilesAreStamped)
{
    const QStringList own{
        "OldLinks.List",    "compiledoldlinks.list", "TreeView.List",        "Trash",
        "TreeView.Journal", "OldLinks.Journal",      "Backup_OldLinks.List", "TempLinks.List"};
    for (const QString& name : own)
        m_Site.File(QLatin1Char('/') + name, "http://planted.test/" + name.toLatin1() + "\r\n", "image/gif");
    Picture("/fine.gif");
    Page("/start.html", {}, own + QStringList{"fine.gif"}, "Start");
    AddParsePage("/start.html", 0);
    ASSERT_TRUE(RunCrawl());
    ASSERT_TRUE(m_Session->SaveAll());

    const TreeNode* page = m_Session->tree.Find(Url("/start.html"));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->Children(), own.size() + 1);
    const QRegularExpression stamped(QStringLiteral("^\\d{10}"));
    for (const TreeNode* picture : page->ChildNodes()) {
        if (picture->Text() == QLatin1String("fine.gif"))
            continue;
        EXPECT_TRUE(stamped.match(picture->Text()).hasMatch()) << picture->Text().toStdString();
        EXPECT_TRUE(QFileInfo(m_Folder + picture->Text()).isFile()) << picture->Text().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(m_Folder + QStringLiteral("Trash")));
    EXPECT_FALSE(ReadAll(m_Folder + QStringLiteral("OldLinks.List")).contains("planted"));
    EXPECT_FALSE(ReadAll(m_Folder + QStringLiteral("TreeView.List")).contains("planted"));
    for (const char* name : {"compiledoldlinks.list", "CompiledOldLinks.List", "TreeView.Journal",
                             "Backup_OldLinks.List", "TempLinks.List"})
        EXPECT_FALSE(QFileInfo::exists(m_Folder + QLatin1String(name))) << name;
    // The next run knows none of the planted links.
    OldLinks next([this] { return m_Folder; });
    next.LoadOldLinks();
    EXPECT_FALSE(next.IsKnownLink(QStringLiteral("http://planted.test/OldLinks.List")));
    EXPECT_FALSE(next.IsKnownLink(QStringLiteral("http://planted.test/compiledoldlinks.list")));
}

// A run that ends without saving its tree and links (killed): the pictures
// it saved are in the tree of the next start, and the next crawl neither
// fetches them again nor saves stamped copies.
TEST_F(FullDiskCrawlTest, PicturesSavedBeforeAKillAreInTheTreeAtTheNextStart)
{
    QStringList pages;
    for (int i = 0; i < 5; ++i) {
        const QByteArray path = "/page" + QByteArray::number(i) + ".html";
        Page(path.constData(), {}, {QStringLiteral("a%1.gif").arg(i), QStringLiteral("b%1.gif").arg(i)},
             "Page");
        Picture(("/a" + QByteArray::number(i) + ".gif").constData());
        Picture(("/b" + QByteArray::number(i) + ".gif").constData());
        pages << QString::fromLatin1(path.mid(1));
    }
    Page("/start.html", pages, {});
    AddParsePage("/start.html", 1);
    ASSERT_TRUE(RunCrawl());
    const int nodes = m_Session->tree.Count();
    ASSERT_EQ(nodes, 5 + 10);
    EXPECT_FALSE(QFile::exists(m_Folder + QStringLiteral("TreeView.List"))) << "never saved";
    const QByteArray journal = ReadAll(m_Folder + QLatin1String(TreeJournal::kFileName));
    EXPECT_EQ(journal.count('\n'), 10);

    // The program is gone without its exit; the next one starts.
    MakeSession();
    m_Session->SetTargetFolder(m_Folder);
    m_Session->treeList.LoadTreeList();
    EXPECT_EQ(m_Session->tree.Count(), nodes);
    EXPECT_TRUE(m_Session->tree.Find(QStringLiteral("b4.gif")));
    m_Session->oldLinks.LoadOldLinks();
    EXPECT_EQ(m_Session->oldLinks.NewList().Count(), 1 + 5) << "the visited pages are new links again";

    // The same crawl again: nothing is fetched twice.
    const QStringList files = QDir(m_Folder).entryList({QStringLiteral("*.gif")}, QDir::Files);
    m_Site.ClearRequests();
    AddParsePage("/start.html", 1);
    ASSERT_TRUE(RunCrawl());
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/page0.html")), 0);
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/a0.gif")), 0);
    EXPECT_EQ(QDir(m_Folder).entryList({QStringLiteral("*.gif")}, QDir::Files), files) << "no stamped copies";

    // The first save holds everything and takes both journals away.
    ASSERT_TRUE(m_Session->SaveAll());
    EXPECT_FALSE(QFile::exists(m_Folder + QLatin1String(TreeJournal::kFileName)));
    EXPECT_FALSE(QFile::exists(m_Folder + QLatin1String(OldLinks::kJournalFile)));
    EXPECT_TRUE(ReadAll(m_Folder + QStringLiteral("TreeView.List")).contains("        b4.gif\r\n"));
    EXPECT_TRUE(ReadAll(m_Folder + QStringLiteral("OldLinks.List")).contains("/page4.html\r\n"));
}
