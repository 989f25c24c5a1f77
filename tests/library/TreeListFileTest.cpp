/*
 * Runs TreeListFile against real files in a temporary folder: the text format, damaged input,
 * failed saves and the journal of pictures noted between saves. The fixture ties one tree to one
 * list file; tests put bytes in with Write, load or save, and compare through Read or Dump. Loads
 * and saves yield to the event loop, so a zero timer or a handler of the progress signal can act
 * in the middle of one on the same thread. PictureSaved adds to the journal, the next load folds
 * it into the tree, and a successful save takes out what it has covered. A second TreeListFile
 * with a fresh tree on the same folder plays the part of the next run.
 */
#include "app/library/TreeListFile.h"
#include "ScriptedPrompt.h"
#include "SmallVolume.h"
#include "app/library/ImageTree.h"
#include "app/library/TreeJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using library::ImageTree;
using library::TreeJournal;
using library::TreeListFile;
using library::TreeNode;

namespace {

class TreeListFileTest : public ::testing::Test {
protected:
    // The folder ends in a slash because file names are simply appended to it. The list file gets
    // a function rather than the path, so a test can point m_Folder elsewhere later and the next
    // save goes there.
    void SetUp() override
    {
        m_Folder = m_Dir.path() + QLatin1Char('/');
        m_File = std::make_unique<TreeListFile>(m_Tree, [this] { return m_Folder; });
        QObject::connect(m_File.get(), &TreeListFile::ProgressChanged,
                         [this](const QString& text, int) { m_Progress << text; });
    }
    // Replaces the whole file. The bytes are on disk when the method returns, since the QFile
    // closes as it goes out of scope.
    void Write(const QByteArray& bytes, const char* name = "TreeView.List")
    {
        QFile f(m_Folder + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A missing file gives a text of its own, so that it cannot pass for an empty one.
    QByteArray Read()
    {
        QFile f(m_Folder + QStringLiteral("TreeView.List"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // page key, page text, pictures... as one line per node: "P key|text" / "  name"
    QStringList Dump() const
    {
        QStringList lines;
        // Pages come in order, each with its pictures beneath it. A "!" marks a picture whose key
        // is not its text, so an expected list without the mark also checks that the two agree.
        for (const TreeNode* page : m_Tree.Pages()) {
            lines << QStringLiteral("P ") + page->Key() + QLatin1Char('|') + page->Text();
            for (const TreeNode* pic : page->ChildNodes())
                lines << QStringLiteral("  ") + pic->Key() +
                             (pic->Key() == pic->Text() ? QString() : QStringLiteral("!"));
        }
        return lines;
    }

    QTemporaryDir m_Dir;
    QString m_Folder;
    // Declared before m_File, which works on this tree, so that the list file is destroyed first.
    ImageTree m_Tree;
    std::unique_ptr<TreeListFile> m_File;
    QStringList m_Progress;
};

} // namespace

// The title has no indent, the key four spaces and a picture eight, each line ending in CR LF.
TEST_F(TreeListFileTest, WritesTheIndentedFormat)
{
    m_Tree.AddPage(QStringLiteral("http://site/a.html"), QStringLiteral("Page A"));
    m_Tree.AddPicture(QStringLiteral("http://site/a.html"), QStringLiteral("one.jpg"),
                      QStringLiteral("one.jpg"));
    m_Tree.AddPicture(QStringLiteral("http://site/a.html"), QStringLiteral("two.png"),
                      QStringLiteral("two.png"));
    // A page without a title still writes an empty line, as a key is known by following a title
    // line.
    m_Tree.AddPage(QStringLiteral("http://site/b.html"), QString());
    ASSERT_TRUE(m_File->SaveTreeList());
    EXPECT_EQ(Read(), QByteArray("Page A\r\n    http://site/a.html\r\n        one.jpg\r\n        two.png\r\n"
                                 "\r\n    http://site/b.html\r\n"));
    // Progress is reported once for each page, by its place among all nodes: Page A is node 1 of
    // 4, giving 25%, and the second page is node 4 of 4.
    EXPECT_EQ(m_Progress, (QStringList{"Saving.. 25%", "Saving.. 100%"}));
    EXPECT_FALSE(m_File->SavingTree());
}

// `tree` is what Dump must give after loading `file`.
struct LoadCase {
    const char* label;
    const char* file;
    QStringList tree;
};

TEST_F(TreeListFileTest, LoadsFilesAsWrittenAndToleratesDamage)
{
    const LoadCase cases[] = {
        {"empty file", "", {}},
        {"round trip",
         "T\r\n    http://k/\r\n        a.jpg\r\n        b.jpg\r\nU\r\n    http://u/\r\n",
         {"P http://k/|T", "  a.jpg", "  b.jpg", "P http://u/|U"}},
        {"empty title", "\r\n    http://k/\r\n        a.jpg\r\n", {"P http://k/|", "  a.jpg"}},
        {"leading spaces of names and keys are lost",
         "T\r\n       http://k/\r\n           sp.jpg\r\n",
         {"P http://k/|T", "  sp.jpg"}},
        {"a title with four leading spaces reads as a picture",
         "T\r\n    http://k/\r\n    Indented title\r\n    http://j/\r\n",
         {"P http://k/|T", "  Indented title", "  http://j/"}},
        {"a last page line without key adds nothing", "T\r\n    http://k/\r\nLonely\r\n", {"P http://k/|T"}},
        {"a picture before any page adds nothing",
         "        early.jpg\r\nT\r\n    http://k/\r\n",
         {"P http://k/|T"}},
        {"a page named twice collects its pictures once",
         "T\r\n    http://k/\r\n        a.jpg\r\nT2\r\n    http://k/\r\n        b.jpg\r\n        a.jpg\r\n",
         {"P http://k/|T", "  a.jpg", "  b.jpg"}},
        {"bare line feeds", "T\n    http://k/\n        a.jpg\n", {"P http://k/|T", "  a.jpg"}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts each row with an empty tree, so that its dump shows nothing of the row before.
        m_Tree.Clear();
        Write(c.file);
        m_File->LoadTreeList();
        EXPECT_EQ(Dump(), c.tree);
        EXPECT_FALSE(m_File->LoadingTree());
    }
}

TEST_F(TreeListFileTest, AMissingFileLeavesTheTreeEmptyAndAnOldSpellingIsFound)
{
    m_File->LoadTreeList();
    EXPECT_EQ(m_Tree.Count(), 0);
    // This name differs only in its small v. Where the file system ignores case both names open
    // the same file, so the second spelling is really put to the test only where case counts.
    Write("T\r\n    http://k/\r\n", "Treeview.List");
    m_File->LoadTreeList();
    EXPECT_EQ(Dump(), QStringList{"P http://k/|T"});
}

// Uses enough pages and pictures to compare a whole tree before and after, with characters outside
// ASCII in each title to test the encoding.
TEST_F(TreeListFileTest, SaveAndReloadKeepEverything)
{
    for (int p = 0; p < 30; ++p) {
        const QString key = QStringLiteral("http://site.test/page%1.html").arg(p);
        m_Tree.AddPage(key, QStringLiteral("Title %1 \xc3\xa4").arg(p));
        for (int i = 0; i < 20; ++i)
            m_Tree.AddPicture(key, QStringLiteral("p%1_%2.jpg").arg(p).arg(i),
                              QStringLiteral("p%1_%2.jpg").arg(p).arg(i));
    }
    const QStringList before = Dump();
    ASSERT_TRUE(m_File->SaveTreeList());
    m_Tree.Clear();
    // The save has reported its own steps, which must not be counted with those of the load.
    m_Progress.clear();
    m_File->LoadTreeList();
    EXPECT_EQ(Dump(), before);
    // Each of the 30 pages takes 22 lines (title, key, 20 pictures), which makes 660. A key is
    // read together with its title and reports no step, so 630 remain.
    EXPECT_EQ(m_Progress.size(), 660 - 30) << "one step per line read but the key lines";
    EXPECT_EQ(m_Progress.last(), QStringLiteral("Loading.. 100%"));
}

// The old contents must go: an empty tree is a valid state to save, not a reason to skip the save.
TEST_F(TreeListFileTest, AnEmptyTreeSavesAnEmptyFile)
{
    Write("old contents\r\n");
    ASSERT_TRUE(m_File->SaveTreeList());
    EXPECT_EQ(Read(), QByteArray());
}

TEST_F(TreeListFileTest, ASaveDuringALoadIsRefusedAndTheFileStays)
{
    testsupport::ScriptedPrompt prompt;
    const QByteArray contents = "T\r\n    http://k/\r\n        a.jpg\r\n        b.jpg\r\n";
    Write(contents);
    // Starts as true, so the check below also fails if the timer never fires during the load.
    bool saved = true;
    // The load yields after every line: the save and the menu command run in the middle of it.
    QTimer::singleShot(0, [&] {
        // The tree is only partly filled at this point; a save now would replace the full list
        // with a part of it.
        EXPECT_TRUE(m_File->LoadingTree());
        saved = m_File->SaveTreeList();
        m_File->SaveTreeListCommand();
    });
    m_File->LoadTreeList();
    EXPECT_FALSE(saved);
    EXPECT_EQ(Read(), contents);
    // One message for two attempts: the menu command tells the user, while SaveTreeList just
    // returns false.
    ASSERT_EQ(prompt.Messages().size(), 1);
    EXPECT_EQ(prompt.Messages()[0].text,
              QStringLiteral("Tree is currently loading. Please wait until finished"));
}

TEST_F(TreeListFileTest, ASecondSaveDuringASaveIsRefusedAndTreeChangesDoNotReachTheWalk)
{
    testsupport::ScriptedPrompt prompt;
    // Many pages, so that the save still has a long way to go when the timer fires at one of its
    // yields.
    for (int p = 0; p < 200; ++p)
        m_Tree.AddPage(QStringLiteral("http://k/%1").arg(p), QStringLiteral("T%1").arg(p));
    bool second = true;
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(m_File->SavingTree());
        second = m_File->SaveTreeList();
        m_File->SaveTreeListCommand();
        // Deletes a node the save has yet to write. A walk over the live tree would meet a dead
        // node or skip a line.
        m_Tree.Remove(QStringLiteral("http://k/150")); // a move during the save's yield
    });
    ASSERT_TRUE(m_File->SaveTreeList());
    EXPECT_FALSE(second);
    ASSERT_EQ(prompt.Messages().size(), 1);
    EXPECT_EQ(prompt.Messages()[0].text,
              QStringLiteral("Tree is currently being saved. Please wait until finished"));
    // 200 pages at two lines each make 400, the removed page included. The next save sees 199
    // pages and writes 398.
    EXPECT_EQ(Read().count('\n'), 400) << "written from the tree as it was when the save began";
    // The menu command saves when nothing runs.
    m_File->SaveTreeListCommand();
    EXPECT_EQ(Read().count('\n'), 398);
}

TEST_F(TreeListFileTest, AFailedSaveKeepsTheOldFile)
{
    const QByteArray contents = "T\r\n    http://k/\r\n";
    Write(contents);
    m_Tree.AddPage(QStringLiteral("http://new/"), QStringLiteral("N"));
    // The folder does not exist, so no file can be opened in it for the save.
    m_Folder = m_Dir.path() + QStringLiteral("/missing-folder/");
    EXPECT_FALSE(m_File->SaveTreeList());
    // The flag must be cleared on the failing path as well, or later saves would be refused as if
    // one were still running.
    EXPECT_FALSE(m_File->SavingTree());
    // Points back to the real folder, since Read looks for the file through m_Folder.
    m_Folder = m_Dir.path() + QLatin1Char('/');
    EXPECT_EQ(Read(), contents);
}

TEST_F(TreeListFileTest, SavingDuringExitAlsoReportsToTheExitWindow)
{
    QStringList exitTexts;
    QObject::connect(m_File.get(), &TreeListFile::ExitProgressChanged,
                     [&](const QString& t) { exitTexts << t; });
    m_Tree.AddPage(QStringLiteral("http://k/"), QStringLiteral("T"));
    m_File->SaveTreeList();
    // The exit signal stays silent in a normal save, and begins only once SetExiting(true) has
    // been called.
    EXPECT_TRUE(exitTexts.isEmpty());
    m_File->SetExiting(true);
    m_File->SaveTreeList();
    // The single page is node 1 of 1, hence 100% at once. This text has three dots, the one for
    // ProgressChanged two.
    EXPECT_EQ(exitTexts, QStringList{"Saving... 100%"});
}

// A tree list of 925 bytes on a volume with no room left: the save fails,
// says so, and the old file stays byte for byte (a temporary file that
// could not be written whole is never renamed over it).
TEST_F(TreeListFileTest, AFullVolumeKeepsTheOldListWholeAndTheSaveFails)
{
    testsupport::SmallVolume volume(256 * 1024);
    // Leaves the test as skipped where such a volume cannot be set up.
    SKIP_WITHOUT_SMALL_VOLUME(volume);
    m_Folder = volume.Path() + QLatin1Char('/');
    QByteArray contents;
    // Adds whole entries until 925 bytes are reached: ten of 54 bytes and seven of 57 make 939.
    for (int i = 0; contents.size() < 925; ++i)
        contents += "Page " + QByteArray::number(i) + "\r\n    http://site/" + QByteArray::number(i) +
                    ".html\r\n        picture" + QByteArray::number(i) + ".jpg\r\n";
    Write(contents);
    // Under 16 KB: contents QSaveFile kept in its buffer until its commit.
    for (int i = 0; i < 100; ++i) {
        const QString key = QStringLiteral("http://site/page%1.html").arg(i);
        // An entry takes 86 bytes with one digit and 89 with two, 8870 in all, so the lack of room
        // does not show while the lines are being written.
        m_Tree.AddPage(key, QStringLiteral("A page with a long enough title %1").arg(i));
        m_Tree.AddPicture(key, QStringLiteral("picture-%1.jpg").arg(i),
                          QStringLiteral("picture-%1.jpg").arg(i));
    }
    QStringList failures;
    QObject::connect(m_File.get(), &TreeListFile::SaveFailed, [&](const QString& e) { failures << e; });
    // Filled only now, after the old list is on the volume, so that the new save is what meets the
    // lack of room.
    ASSERT_TRUE(volume.FillLeaving(0));

    testsupport::ScriptedPrompt prompt;
    EXPECT_FALSE(m_File->SaveTreeList());
    EXPECT_TRUE(m_File->LastSaveDiskFull());
    // A failed save emits the signal exactly once.
    EXPECT_EQ(failures.size(), 1);
    EXPECT_FALSE(m_File->SavingTree());
    EXPECT_EQ(Read(), contents);
    // Lists hidden files too, so that a leftover temporary file cannot escape the check. After the
    // sort "TreeView.List" comes before "filler", because capitals sort first.
    QStringList names = QDir(m_Folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    EXPECT_EQ(names, (QStringList{"TreeView.List", "filler"})) << "no temporary file is left";

    // The menu command says why.
    m_File->SaveTreeListCommand();
    // Only the menu command has put up a message; the direct save above reported through its
    // result and the signal.
    ASSERT_EQ(prompt.Messages().size(), 1);
    EXPECT_TRUE(prompt.Messages()[0].text.contains(QLatin1String("could not be saved")));

    // With room again the same save works.
    volume.FreeFiller();
    // Uses the same object, so the earlier failure must leave nothing behind that blocks a later
    // save, and the error text must be cleared.
    EXPECT_TRUE(m_File->SaveTreeList());
    EXPECT_TRUE(m_File->LastError().isEmpty());
    EXPECT_TRUE(Read().endsWith("        picture-99.jpg\r\n"));
}

// Pictures noted since the last save come back into the tree at the next
// load (a run killed before it saved), as long as their files are still in
// the target folder; a save takes the noted lines out again.
TEST_F(TreeListFileTest, TheJournalOfSavedPicturesIsFoldedInAtTheNextLoad)
{
    Write("Old\r\n    http://site/old.html\r\n        old.jpg\r\n");
    // A load takes a noted picture only if its file exists, so these names get real files;
    // gone.jpg is left without one on purpose.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "old.jpg"})
        Write("picture", name);
    m_File->LoadTreeList();
    // The tab would split a journal line and the percent sign could pass for an escape, so the
    // title tests that both are written in a form that can be undone.
    m_Tree.AddPage(QStringLiteral("http://site/new.html"), QStringLiteral("New\tpage 100%"));
    for (const char* name : {"a.jpg", "b.jpg", "gone.jpg"}) {
        m_Tree.AddPicture(QStringLiteral("http://site/new.html"), QLatin1String(name), QLatin1String(name));
        // No title is passed here although the journal line carries one, so the page has to be in
        // the tree before the picture is noted.
        m_File->PictureSaved(QStringLiteral("http://site/new.html"), QLatin1String(name));
    }
    // Belongs to a page that the list file already has, so the fold must add to that page instead
    // of making a second one.
    m_Tree.AddPicture(QStringLiteral("http://site/old.html"), QStringLiteral("c.jpg"),
                      QStringLiteral("c.jpg"));
    m_File->PictureSaved(QStringLiteral("http://site/old.html"), QStringLiteral("c.jpg"));
    // The program is killed here: no save. A new run loads the list.
    ImageTree tree;
    TreeListFile next(tree, [this] { return m_Folder; });
    next.LoadTreeList();
    ASSERT_EQ(tree.Pages().size(), 2);
    EXPECT_EQ(tree.Pages()[0]->Key(), QStringLiteral("http://site/old.html"));
    EXPECT_EQ(tree.Pages()[0]->Children(), 2) << "old.jpg, then c.jpg";
    EXPECT_EQ(tree.Pages()[1]->Key(), QStringLiteral("http://site/new.html"));
    EXPECT_EQ(tree.Pages()[1]->Text(), QStringLiteral("New\tpage 100%"));
    ASSERT_EQ(tree.Pages()[1]->Children(), 2) << "gone.jpg has no file and stays out";
    EXPECT_TRUE(tree.Find(QStringLiteral("b.jpg")));

    // A second kill before any save: loading again adds nothing twice.
    ImageTree again;
    TreeListFile third(again, [this] { return m_Folder; });
    third.LoadTreeList();
    // The second load meets the same pictures again and must end with the same six nodes: two
    // pages and four pictures.
    EXPECT_EQ(again.Count(), tree.Count());

    // The save holds everything; the journal goes.
    ASSERT_TRUE(next.SaveTreeList());
    // `next` has folded the journal into its tree, so its save covers each noted line and the
    // journal file can go.
    EXPECT_FALSE(QFile::exists(m_Folder + QLatin1String(TreeJournal::kFileName)));
    ImageTree saved;
    TreeListFile fourth(saved, [this] { return m_Folder; });
    fourth.LoadTreeList();
    // With the journal gone, this count comes from the list file alone.
    EXPECT_EQ(saved.Count(), tree.Count());
}

TEST_F(TreeListFileTest, PicturesNotedWhileASaveRunsStayInTheJournal)
{
    // Each page reports a step, so with 200 of them the signal reaches 50% while half of the pages
    // are still to come.
    for (int i = 0; i < 200; ++i)
        m_Tree.AddPage(QStringLiteral("http://site/%1").arg(i), QStringLiteral("T"));
    Write("picture", "late.jpg");
    bool noted = false;
    QObject::connect(m_File.get(), &TreeListFile::ProgressChanged, [&](const QString&, int percent) {
        if (percent >= 50 && !noted) {
            // Set before the tree is touched, so that the picture is added and noted only once
            // however many steps follow.
            noted = true; // a picture saved during the save's yield
            m_Tree.AddPicture(QStringLiteral("http://site/0"), QStringLiteral("late.jpg"),
                              QStringLiteral("late.jpg"));
            m_File->PictureSaved(QStringLiteral("http://site/0"), QStringLiteral("late.jpg"));
        }
    });
    ASSERT_TRUE(m_File->SaveTreeList());
    // The page had already been taken into the save without this picture. If the save then deleted
    // the whole journal, the picture would be lost to the next run.
    EXPECT_FALSE(Read().contains("late.jpg")) << "the save wrote its snapshot";
    ImageTree tree;
    TreeListFile next(tree, [this] { return m_Folder; });
    next.LoadTreeList();
    EXPECT_TRUE(tree.Find(QStringLiteral("late.jpg"))) << "the journal kept the later picture";
}

// The save's mark names the journal's lines: a half line at its end (a kill
// in the middle of a note) that the next note drops moves no line, so the
// lines noted during the save stay whole whatever the journal ended in.
TEST_F(TreeListFileTest, PicturesNotedWhileASaveRunsStayWholeAfterAHalfLine)
{
    // Each tail is put at the end of the journal as a killed program might leave it: nothing, a
    // line without its end, or a line with only the CR of its end.
    const struct {
        const char* name;
        QByteArray tail;
    } cases[] = {
        {"the journal ends in a line end", ""},
        {"the journal ends in a half line", "half.jpg\thttp://site/1\tT"},
        {"the journal ends in a CR", "half.jpg\thttp://site/1\tT\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        ImageTree tree;
        TreeListFile file(tree, [&] { return folder; });
        for (int i = 0; i < 200; ++i)
            tree.AddPage(QStringLiteral("http://site/%1").arg(i), QStringLiteral("T"));
        // Both files must exist, or the loads at the end would leave the pictures out for that
        // reason alone.
        for (const char* name : {"early.jpg", "late.jpg"}) {
            QFile picture(folder + QLatin1String(name));
            ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
            picture.write("picture");
        }
        tree.AddPicture(QStringLiteral("http://site/0"), QStringLiteral("early.jpg"),
                        QStringLiteral("early.jpg"));
        // Noted before the save begins, so this line is one the save covers and must take out.
        file.PictureSaved(QStringLiteral("http://site/0"), QStringLiteral("early.jpg"));
        {
            // The block closes the journal and so writes the tail out before the save looks at it.
            QFile journal(folder + QLatin1String(TreeJournal::kFileName));
            ASSERT_TRUE(journal.open(QIODevice::Append));
            journal.write(c.tail);
        }
        bool noted = false;
        QObject::connect(&file, &TreeListFile::ProgressChanged, [&](const QString&, int percent) {
            if (percent >= 50 && !noted) {
                noted = true;
                tree.AddPicture(QStringLiteral("http://site/1"), QStringLiteral("late.jpg"),
                                QStringLiteral("late.jpg"));
                // This note drops the half line first, which makes the file shorter while the save
                // is running. A mark kept as a byte position would then fall inside the new line,
                // and cutting there would damage it.
                file.PictureSaved(QStringLiteral("http://site/1"), QStringLiteral("late.jpg"));
            }
        });
        ASSERT_TRUE(file.SaveTreeList());
        QFile journal(folder + QLatin1String(TreeJournal::kFileName));
        ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
        // Exactly one whole line must be left: the early one is covered by the save, the half line
        // is dropped, and the late one came after the mark.
        EXPECT_EQ(journal.readAll(), TreeJournal::Line(QStringLiteral("late.jpg"),
                                                       QStringLiteral("http://site/1"), QStringLiteral("T")));
        ImageTree next;
        TreeListFile reader(next, [&] { return folder; });
        reader.LoadTreeList();
        // early.jpg now comes from the saved list and late.jpg from the journal, so neither was
        // lost between the two.
        EXPECT_TRUE(next.Find(QStringLiteral("early.jpg")));
        EXPECT_TRUE(next.Find(QStringLiteral("late.jpg"))) << "the picture noted during the save is kept";
    }
}

TEST_F(TreeListFileTest, AJournalLineCutShortIsIgnored)
{
    Write("picture", "a.jpg");
    Write("picture", "b.jpg");
    // There is no list file here: the page and a.jpg come from the journal alone. The second line
    // is cut to 12 bytes and so has no line end, which marks it as unfinished.
    Write(TreeJournal::Line(QStringLiteral("a.jpg"), QStringLiteral("http://p/"), QStringLiteral("P")) +
              TreeJournal::Line(QStringLiteral("b.jpg"), QStringLiteral("http://p/"), QStringLiteral("P"))
                  .left(12),
          TreeJournal::kFileName);
    m_File->LoadTreeList();
    EXPECT_EQ(Dump(), (QStringList{"P http://p/|P", "  a.jpg"}));
    // The next note does not join the fragment.
    m_File->PictureSaved(QStringLiteral("http://p/"), QStringLiteral("b.jpg"));
    ImageTree tree;
    TreeListFile next(tree, [this] { return m_Folder; });
    next.LoadTreeList();
    // The page, a.jpg and b.jpg. Had the new note been appended straight to the fragment, both
    // would form one broken line and b.jpg would be missing.
    EXPECT_EQ(tree.Count(), 3);
}

TEST(TreeJournalLine, FieldsRoundTripWhateverTheyHold)
{
    // The values hold what the line format itself uses: tabs, line ends and percent signs. Texts
    // that already look escaped, such as %20 and %09, must come back as they are and not be
    // decoded.
    struct Case {
        QString picture, key, text;
    } cases[] = {
        {"a.jpg", "http://site/", "Title"},
        {"100% real.jpg", "http://site/?q=a%20b", "Tab\there"},
        {"x.gif", "", "Line\r\nbreak %09"},
    };
    for (const Case& c : cases) {
        const QByteArray line = TreeJournal::Line(c.picture, c.key, c.text);
        EXPECT_TRUE(line.endsWith("\r\n"));
        // The line break inside a title must not appear as such in the line, since the journal is
        // read line by line.
        EXPECT_EQ(line.count('\n'), 1);
        QString picture, key, text;
        ASSERT_TRUE(TreeJournal::ParseLine(line, picture, key, text));
        EXPECT_EQ(picture, c.picture);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(text, c.text);
    }
    QString a, b, c;
    // Without tabs there are no three fields, so the line is refused rather than taken as a
    // picture with an empty page.
    EXPECT_FALSE(TreeJournal::ParseLine("no tabs\r\n", a, b, c));
}
