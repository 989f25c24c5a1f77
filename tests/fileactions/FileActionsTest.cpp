/*
 * Checks moving, copying, deleting and undoing of pictures against real folders inside a temporary
 * directory. The fixture wires one FileActions object to a tree, a tree list file, a duplicate
 * resolver and scripted answers. A typical test fills the tree and the target folder together,
 * selects a node, runs an action, then compares files, tree order, journal and messages, because
 * these must stay in step. Later tests follow the thumbnail entries that travel with the pictures.
 * The last one replaces fsync, fdatasync and unlink for the whole process, so that the order of
 * disk operations in a move across volumes can be read from a log.
 */
#include "app/fileactions/FileActions.h"
#include "QtPrinters.h"
#include "ScriptedPrompt.h"
#include "SmallVolume.h"
#include "app/fileactions/DuplicateResolver.h"
#include "app/library/ImageTree.h"
#include "app/library/ThumbnailFiles.h"
#include "app/library/TreeListFile.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

using library::ImageTree;
using library::TreeListFile;
using library::TreeNode;

using namespace fileactions;

namespace {

// Answers the comparison window from a script and records what it was shown.
class ScriptedComparison final : public IComparisonView {
public:
    // Takes the answers in order, one for each question. With none left it returns an empty
    // string, which the resolver treats like a window closed without an answer: the picture is
    // skipped. A question a test did not expect therefore shows up as an extra entry in `shown`
    // and doesn't block the run.
    QString Ask(const QString& existing, const QString& incoming) override
    {
        shown << existing + QStringLiteral(" <- ") + incoming;
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    // Used up from the front. An answer that was never asked for stays queued, so tests assign a
    // new list before each question and don't append.
    QStringList answers;
    QStringList shown;
};

// The objects are held by the fixture and given to each other as plain pointers or references.
// Members are destroyed in reverse order of declaration, so m_Actions goes before the resolver,
// the list and the tree it points to, and the temporary folder goes last. Keep that order when
// adding members.
class FileActionsTest : public ::testing::Test {
protected:
    // The folders come first, then the list and the resolver, because FileActions receives
    // pointers to both.
    void SetUp() override
    {
        m_Target = m_Dir.path() + QStringLiteral("/target/");
        m_Save = m_Dir.path() + QStringLiteral("/save/");
        QDir().mkpath(m_Target);
        QDir().mkpath(m_Save);
        m_List = std::make_unique<TreeListFile>(m_Tree, [this] { return m_Target; });
        m_Resolver = std::make_unique<DuplicateResolver>(m_Tree, m_View);
        // The target folder is passed as a callable and not as a fixed string. The last callable
        // only sets a flag where the program would end, so a Cancel can be tested without losing
        // the test process.
        m_Actions = std::make_unique<FileActions>(
            FileActions::Parts{&m_Tree, m_List.get(), m_Resolver.get(), [this] { return m_Target; }, m_Save,
                               [] { return false; }, [this] { m_Ended = true; }});
        QObject::connect(m_Actions.get(), &FileActions::MovedToChanged,
                         [this](const QString& t) { m_Panel6 = t; });
        QObject::connect(m_Actions.get(), &FileActions::LastMovedChanged,
                         [this](const QString& t) { m_Panel5 = t; });
    }
    // Creates missing parent folders, so a test can write straight into a Trash or destination
    // folder that doesn't exist yet, and replaces the contents of an existing file. The file is
    // closed on return, so the bytes are there for the next step. A failed ASSERT leaves only this
    // helper; the calling test goes on with the failure recorded.
    void Write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Returns a marker for a file that can't be opened, so a missing file can't pass for an empty
    // one.
    QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // A page with pictures whose files hold their own names.
    void AddPage(const QString& key, const QStringList& pictures)
    {
        m_Tree.AddPage(key, QStringLiteral("Title of ") + key);
        for (const QString& p : pictures) {
            m_Tree.AddPicture(key, p, p);
            Write(m_Target + p, p.toUtf8());
        }
    }
    // Lists each page key followed by its picture keys, indented by two spaces, in the tree's own
    // order. Comparing the result checks the order and the parent of each picture as well as its
    // presence.
    QStringList Dump() const
    {
        QStringList lines;
        for (const TreeNode* page : m_Tree.Pages()) {
            lines << page->Key();
            for (const TreeNode* pic : page->ChildNodes())
                lines << QStringLiteral("  ") + pic->Key();
        }
        return lines;
    }
    // The key is a page's address or a picture's file name. Find gives nullptr for an unknown key,
    // so a mistyped key selects nothing and raises no error here.
    void Select(const char* key) { m_Tree.SetSelectedItem(m_Tree.Find(QLatin1String(key))); }

    QTemporaryDir m_Dir;
    QString m_Target, m_Save;
    ImageTree m_Tree;
    ScriptedComparison m_View;
    // Not handed to any object in SetUp, yet it receives the messages, beeps and questions the
    // actions raise. Tests read them back from it or script the answers beforehand.
    testsupport::ScriptedPrompt m_Prompt;
    std::unique_ptr<TreeListFile> m_List;
    std::unique_ptr<DuplicateResolver> m_Resolver;
    std::unique_ptr<FileActions> m_Actions;
    // The latest text of LastMovedChanged and of MovedToChanged. Each signal overwrites the one
    // before, so only the last action's text can be checked.
    QString m_Panel5, m_Panel6;
    bool m_Ended = false;
};

} // namespace

// Only a single key followed by " - Move to " or " - Copy to " is cut off. The hyphen in "/a-b/c"
// has no spaces around it and stays, and "Shift K - Copy to /x" comes back whole because more than
// one character stands before the dash.
TEST(CaptionRule, CutsLocationCaptionsToTheirFolder)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"K - Move to /home/u/Pictures/Cars", "/home/u/Pictures/Cars"},
        {"K - Copy to /home/u/Pictures/Cars", "/home/u/Pictures/Cars"},
        {"/home/u/Pictures/Cars", "/home/u/Pictures/Cars"},
        {"Cars", "Cars"},
        {"/a-b/c", "/a-b/c"},
        {"Shift K - Copy to /x", "Shift K - Copy to /x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileActions::CaptionRule(QLatin1String(c.in)), QLatin1String(c.out)) << c.in;
}

TEST_F(FileActionsTest, MovingPicturesRemovesTheirNodesAndALastPictureItsPage)
{
    AddPage(QStringLiteral("http://p1/"), {"a.jpg", "b.jpg"});
    AddPage(QStringLiteral("http://p2/"), {"c.jpg"});
    const QString cars = m_Dir.path() + QStringLiteral("/cars");
    Select("a.jpg");
    // The whole menu caption is passed here, while the second move below passes the bare folder.
    // Both must reach the same place.
    m_Actions->MoveTo(QStringLiteral("K - Move to ") + cars);
    EXPECT_EQ(Read(cars + QStringLiteral("/a.jpg")), QByteArray("a.jpg")) << "the folder was made";
    EXPECT_FALSE(QFile::exists(m_Target + QStringLiteral("a.jpg")));
    EXPECT_EQ(Dump(), (QStringList{"http://p1/", "  b.jpg", "http://p2/", "  c.jpg"}));
    EXPECT_EQ(m_Panel6, QStringLiteral("Move a.jpg To ") + cars);
    Select("c.jpg");
    m_Actions->MoveTo(cars);
    EXPECT_EQ(Dump(), (QStringList{"http://p1/", "  b.jpg"})) << "the page went with its only picture";
    // One panel shows the current move and the other the one before it: after c.jpg has moved,
    // this one still names a.jpg.
    EXPECT_EQ(m_Panel5, QStringLiteral(" - Move a.jpg To ") + cars);
    ASSERT_EQ(m_Actions->Journal().size(), 2);
    EXPECT_EQ(m_Actions->Journal()[1].TypeOfUndo, QStringLiteral("Move"));
    // The journal keeps the page's key although the page has left the tree, since Undo needs it to
    // rebuild the page.
    EXPECT_EQ(m_Actions->Journal()[1].PageKey, QStringLiteral("http://p2/"));
}

TEST_F(FileActionsTest, APageMoveAndItsUndoRestoreEverythingInOrder)
{
    AddPage(QStringLiteral("http://p1/"), {"a.jpg", "b.jpg", "c.jpg"});
    AddPage(QStringLiteral("http://p2/"), {"d.jpg"});
    QFile::remove(m_Target + QStringLiteral("b.jpg")); // a picture whose file went missing
    Select("http://p1/");
    m_Actions->MoveTo(QStringLiteral("Cars")); // relative: under the save folder
    const QString cars = m_Save + QStringLiteral("Cars/");
    EXPECT_TRUE(QFile::exists(cars + QStringLiteral("a.jpg")));
    EXPECT_TRUE(QFile::exists(cars + QStringLiteral("c.jpg")));
    EXPECT_EQ(Dump(), (QStringList{"http://p2/", "  d.jpg"}));
    // After a page move the text names the last picture handled and the destination as it was
    // typed, "Cars", not the full path under the save folder.
    EXPECT_EQ(m_Panel6, QStringLiteral("MoveTree c.jpg To Cars"));
    ASSERT_EQ(m_Actions->Journal().size(), 1);
    EXPECT_EQ(m_Actions->Journal()[0].TypeOfUndo, QStringLiteral("MoveTree"));
    // b.jpg is listed although there was no file to move. This is what lets Undo put its node back
    // between a.jpg and c.jpg.
    EXPECT_EQ(m_Actions->Journal()[0].Files, (QStringList{"a.jpg", "b.jpg", "c.jpg"}));

    m_Actions->StartUndo();
    EXPECT_EQ(Read(m_Target + QStringLiteral("a.jpg")), QByteArray("a.jpg"));
    EXPECT_EQ(Read(m_Target + QStringLiteral("c.jpg")), QByteArray("c.jpg"));
    EXPECT_FALSE(QFile::exists(cars + QStringLiteral("a.jpg")));
    EXPECT_EQ(Dump(), (QStringList{"http://p2/", "  d.jpg", "http://p1/", "  a.jpg", "  b.jpg", "  c.jpg"}))
        << "back at the end of the tree, in the former order";
    EXPECT_EQ(m_Tree.SelectedItem(), m_Tree.Find(QStringLiteral("http://p1/")));
    EXPECT_TRUE(m_Actions->Journal().isEmpty());
    EXPECT_TRUE(QFile::exists(m_Target + QStringLiteral("TreeView.List"))) << "an undo saves the tree";
}

TEST_F(FileActionsTest, DeleteGoesToTheTrashAndUndoBringsItBack)
{
    AddPage(QStringLiteral("http://p1/"), {"a.jpg", "b.jpg"});
    // This content differs in length from the incoming five bytes of "a.jpg". In an ordinary
    // destination such a clash opens the comparison; the checks below show that the Trash skips
    // the question.
    Write(m_Target + QStringLiteral("Trash/a.jpg"), "older, other and longer picture");
    Select("a.jpg");
    m_Actions->DeleteTo();
    EXPECT_EQ(Read(m_Target + QStringLiteral("Trash/a.jpg")), QByteArray("a.jpg"))
        << "replaced without asking";
    EXPECT_TRUE(m_View.shown.isEmpty());
    m_Actions->StartUndo();
    EXPECT_EQ(Read(m_Target + QStringLiteral("a.jpg")), QByteArray("a.jpg"));
    // A restored picture is appended to its page, so a.jpg now follows b.jpg and the old position
    // is not kept.
    EXPECT_EQ(Dump(), (QStringList{"http://p1/", "  b.jpg", "  a.jpg"}));
}

TEST_F(FileActionsTest, UndoIsLastInFirstOutAndEndsWithAMessage)
{
    AddPage(QStringLiteral("http://p1/"), {"a.jpg", "b.jpg", "c.jpg"});
    const QString dest = m_Dir.path() + QStringLiteral("/dest");
    Select("a.jpg");
    m_Actions->MoveTo(dest);
    Select("b.jpg");
    m_Actions->MoveTo(dest);
    // The first undo must bring back b.jpg, the later move, and leave a.jpg at the destination
    // until the second.
    m_Actions->StartUndo();
    EXPECT_TRUE(QFile::exists(m_Target + QStringLiteral("b.jpg")));
    EXPECT_FALSE(QFile::exists(m_Target + QStringLiteral("a.jpg")));
    m_Actions->StartUndo();
    EXPECT_TRUE(QFile::exists(m_Target + QStringLiteral("a.jpg")));
    // The journal is empty by now, so this call changes nothing and raises the one message counted
    // below. The two undos before it raised none.
    m_Actions->StartUndo();
    ASSERT_EQ(m_Prompt.Messages().size(), 1);
    EXPECT_EQ(m_Prompt.Messages()[0].text, QStringLiteral("No more Undo's"));
    Select("a.jpg");
    m_Actions->MoveTo(dest);
    // Clearing drops the entry of the move just made, so the next undo has nothing to take back
    // and gives the message again.
    m_Actions->ClearUndo();
    m_Actions->StartUndo();
    EXPECT_EQ(m_Prompt.Messages().last().text, QStringLiteral("No more Undo's"));
}

// The journal as the undo list shows it: newest first, one line for each
// move, copy or delete, following every record, undo and clearing.
TEST_F(FileActionsTest, TheUndoListNamesEachEntryNewestFirst)
{
    AddPage(QStringLiteral("http://p1/"), {"a.jpg", "b.jpg"});
    AddPage(QStringLiteral("http://p2/"), {"c.jpg", "d.jpg"});
    int changes = 0;
    QObject::connect(m_Actions.get(), &FileActions::JournalChanged, [&changes] { ++changes; });
    const QString dest = m_Dir.path() + QStringLiteral("/dest");
    Select("a.jpg");
    m_Actions->MoveTo(dest);
    // A copy refuses a missing folder, so this one has to exist first. The move above needed no
    // such step.
    QDir().mkpath(m_Save + QStringLiteral("Cars"));
    Select("b.jpg");
    m_Actions->CopyTo(QStringLiteral("Cars"));
    Select("b.jpg");
    m_Actions->DeleteTo();
    Select("http://p2/");
    m_Actions->CopyTo(dest);
    // One signal for each action, not for each picture: the page copy handled two pictures and
    // still counts once. The undo below brings the count to 5 and the clearing to 6.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(m_Actions->UndoList(),
              (QStringList{QStringLiteral("Copied 2 pictures of \"Title of http://p2/\" to ") + dest,
                           QStringLiteral("Deleted b.jpg"), QStringLiteral("Copied b.jpg to Cars"),
                           QStringLiteral("Moved a.jpg to ") + dest}));
    m_Actions->StartUndo();
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(m_Actions->UndoList().first(), QStringLiteral("Deleted b.jpg"));
    m_Actions->ClearUndo();
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(m_Actions->UndoList(), QStringList());
    // A page moved whole, and a deleted page.
    UndoEntry page;
    // Built by hand, because UndoText needs only the entry and the flag. With the flag set, the
    // same entry reads as a deletion and its destination is left out. One file gives "1 picture",
    // where the two of the list above gave "2 pictures".
    page.TypeOfUndo = QStringLiteral("MoveTree");
    page.PageText = QStringLiteral("Cats");
    page.Locate = QStringLiteral("Sorted");
    page.Files = QStringList{QStringLiteral("x.jpg")};
    EXPECT_EQ(FileActions::UndoText(page, false), QStringLiteral("Moved 1 picture of \"Cats\" to Sorted"));
    EXPECT_EQ(FileActions::UndoText(page, true), QStringLiteral("Deleted 1 picture of \"Cats\""));
}

// Undoing a copy brings each file back to the target folder, where the original still lies. The
// bytes are equal, so the resolver counts a duplicate and asks nothing: two pictures give the
// counts 1 and 2 and two beeps, and the copies leave the destination.
TEST_F(FileActionsTest, UndoingACopyCountsDuplicates)
{
    AddPage(QStringLiteral("http://p1/"), {"a.jpg", "b.jpg"});
    const QString dest = m_Dir.path() + QStringLiteral("/dest");
    QDir().mkpath(dest);
    QStringList dups;
    QObject::connect(m_Resolver.get(), &DuplicateResolver::DuplicatesChanged,
                     [&](const QString& t) { dups << t; });
    Select("http://p1/");
    m_Actions->CopyTo(dest);
    EXPECT_TRUE(QFile::exists(dest + QStringLiteral("/a.jpg")));
    // One page and two pictures make three nodes.
    EXPECT_EQ(m_Tree.Count(), 3) << "a copy leaves the tree alone";
    EXPECT_EQ(m_Actions->Journal().last().TypeOfUndo, QStringLiteral("CopyTree"));
    m_Actions->StartUndo();
    EXPECT_EQ(dups, (QStringList{"Duplicate Files = 1", "Duplicate Files = 2"}));
    EXPECT_EQ(m_Prompt.Beeps(), 2);
    EXPECT_FALSE(QFile::exists(dest + QStringLiteral("/a.jpg"))) << "the copy left the destination";
    EXPECT_EQ(m_Tree.Count(), 3);
}

TEST_F(FileActionsTest, TheTargetFolderIsRefusedInEverySpelling)
{
    AddPage(QStringLiteral("http://p1/"), {"a.jpg"});
    Select("a.jpg");
    // The link gives the target folder a second path that shares no ending with the first, so
    // comparing path texts alone would not recognise it.
    QFile::link(m_Dir.path() + QStringLiteral("/target"), m_Dir.path() + QStringLiteral("/alias"));
    const QString base = m_Dir.path();
    for (const QString& dest :
         {m_Target, base + QStringLiteral("/target"), base + QStringLiteral("/target/./"),
          QStringLiteral("X - Move to ") + m_Target, base + QStringLiteral("/alias")}) {
        SCOPED_TRACE(dest.toStdString());
        // Cleared for each spelling, so that the count of two below means one refusal for the move
        // and one for the copy.
        m_Prompt.Clear();
        m_Actions->MoveTo(dest);
        m_Actions->CopyTo(dest);
        ASSERT_EQ(m_Prompt.Messages().size(), 2);
        EXPECT_EQ(
            m_Prompt.Messages()[0].text,
            QStringLiteral(
                "The Source and Destination folder cannot be the same, please change your menu location"));
    }
    // Ten refused actions later the picture is untouched and nothing was recorded that Undo could
    // take back.
    EXPECT_EQ(Read(m_Target + QStringLiteral("a.jpg")), QByteArray("a.jpg"));
    EXPECT_TRUE(m_Actions->Journal().isEmpty());
}

// Letter case counts on this volume: "TARGET" beside "target" is a folder of
// its own, and a picture moves there like anywhere else.
TEST_F(FileActionsTest, AFolderDifferingOnlyInLetterCaseIsAnotherFolder)
{
    AddPage(QStringLiteral("http://p1/"), {"a.jpg"});
    Select("a.jpg");
    const QString other = m_Dir.path() + QStringLiteral("/TARGET/");
    m_Actions->MoveTo(other);
    EXPECT_TRUE(m_Prompt.Messages().isEmpty());
    EXPECT_EQ(Read(other + QStringLiteral("a.jpg")), QByteArray("a.jpg"));
    EXPECT_FALSE(QFile::exists(m_Target + QStringLiteral("a.jpg")));
}

TEST_F(FileActionsTest, CopyingNeedsAnExistingFolderWhileMovingMakesIt)
{
    AddPage(QStringLiteral("http://p1/"), {"a.jpg", "b.jpg"});
    Select("a.jpg");
    const QString missing = m_Dir.path() + QStringLiteral("/missing");
    m_Actions->CopyTo(missing);
    ASSERT_EQ(m_Prompt.Messages().size(), 1);
    EXPECT_EQ(m_Prompt.Messages()[0].text, QStringLiteral("Location Not Found: ") + missing);
    // The refused copy must not have made the folder. The next step depends on this too: with
    // "missing" absent, "missing/deeper" has no parent.
    EXPECT_FALSE(QDir(missing).exists());
    // A folder two levels down cannot be made in one step: Retry, then Cancel ends the program.
    m_Prompt.Script({platform::PromptAnswer::Retry, platform::PromptAnswer::Cancel});
    m_Actions->MoveTo(missing + QStringLiteral("/deeper"));
    EXPECT_TRUE(m_Ended);
    EXPECT_EQ(m_Prompt.Messages().last().title, QStringLiteral("Vollmark Directory"));
    EXPECT_EQ(m_Prompt.Messages().last().text,
              QStringLiteral("Vollmark was not able to create ") + missing + QStringLiteral("/deeper"));
}

TEST_F(FileActionsTest, ANoDuringAPageMoveKeepsTreeJournalAndFilesInStep)
{
    AddPage(QStringLiteral("http://p1/"), {"a.jpg", "b.jpg", "c.jpg"});
    const QString dest = m_Dir.path() + QStringLiteral("/dest");
    Write(dest + QStringLiteral("/b.jpg"), "a different picture of another size");
    // One answer is enough, because a No ends the page move. a.jpg has gone before the question,
    // b.jpg stays because of it, and c.jpg is never tried although nothing blocks it.
    m_View.answers = {QStringLiteral("No")};
    Select("http://p1/");
    m_Actions->MoveTo(dest);
    EXPECT_EQ(m_View.shown.size(), 1);
    EXPECT_TRUE(QFile::exists(dest + QStringLiteral("/a.jpg")));
    EXPECT_TRUE(QFile::exists(m_Target + QStringLiteral("b.jpg")));
    EXPECT_TRUE(QFile::exists(m_Target + QStringLiteral("c.jpg")));
    EXPECT_EQ(Dump(), (QStringList{"http://p1/", "  b.jpg", "  c.jpg"}))
        << "only the moved picture left the tree";
    ASSERT_EQ(m_Actions->Journal().size(), 1);
    // Only a.jpg is recorded. If b.jpg were listed as well, Undo would fetch the destination's own
    // b.jpg, a file that was never moved; the last check of this test guards that file.
    EXPECT_EQ(m_Actions->Journal()[0].Files, QStringList{"a.jpg"});
    m_Actions->StartUndo();
    EXPECT_TRUE(QFile::exists(m_Target + QStringLiteral("a.jpg")));
    EXPECT_EQ(Read(dest + QStringLiteral("/b.jpg")), QByteArray("a different picture of another size"));
}

// Runs the resolver directly, without FileActions. Equal bytes mean Overwrite without a question.
// Any difference, in length or only in content as with "abcd" and "abce", asks, and No or an empty
// answer means Skip.
TEST_F(FileActionsTest, TheComparisonDecidesOnlyForDifferentPictures)
{
    const QString dest = m_Dir.path() + QStringLiteral("/dest/");
    struct Case {
        const char* label;
        QByteArray existing; // at the destination
        QByteArray incoming;
        const char* answer;
        int result;
        bool asked;
    } cases[] = {
        {"same bytes: a duplicate", "abcd", "abcd", "", DuplicateResolver::Overwrite, false},
        {"same length, other bytes", "abcd", "abce", "No", DuplicateResolver::Skip, true},
        {"other length, Yes", "abcd", "abcdef", "Yes", DuplicateResolver::Overwrite, true},
        {"closed without an answer", "abcd", "abcdef", "", DuplicateResolver::Skip, true},
        {"Rename", "abcd", "abcdef", "Rename", DuplicateResolver::Renamed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        m_View.shown.clear();
        Write(dest + QStringLiteral("pic.jpg"), c.existing);
        Write(m_Target + QStringLiteral("pic.jpg"), c.incoming);
        // Assigned anew for each case, because the first case asks nothing and leaves its answer
        // in the queue.
        m_View.answers = {QLatin1String(c.answer)};
        // Passed in as the wanted destination and changed by the call if the answer is Rename. A
        // caller has to write to the name it finds here afterwards.
        QString newName = dest + QStringLiteral("pic.jpg");
        EXPECT_EQ(m_Resolver->ShowViewer(newName, m_Target + QStringLiteral("pic.jpg")), c.result);
        EXPECT_EQ(!m_View.shown.isEmpty(), c.asked);
        if (c.result == DuplicateResolver::Renamed) {
            EXPECT_TRUE(newName.startsWith(dest));
            EXPECT_TRUE(newName.endsWith(QLatin1String("pic.jpg")));
            // The new name keeps "pic.jpg", 7 characters, at its end and puts 10 more in front: 17
            // in all.
            EXPECT_EQ(QFileInfo(newName).fileName().size(), 17);
        } else {
            EXPECT_EQ(newName, dest + QStringLiteral("pic.jpg"));
        }
    }
    // Of the five cases only the one with equal bytes counts as a duplicate. An Overwrite chosen
    // by the user does not.
    EXPECT_EQ(m_Resolver->TotalDups(), 1);
    // A file that vanished: go on without asking.
    QString gone = dest + QStringLiteral("gone.jpg");
    EXPECT_EQ(m_Resolver->ShowViewer(gone, m_Target + QStringLiteral("pic.jpg")),
              DuplicateResolver::Overwrite);
}

TEST_F(FileActionsTest, TwoRenamesInOneSecondKeepBothFiles)
{
    AddPage(QStringLiteral("http://p1/"), {"pic.jpg"});
    const QString dest = m_Dir.path() + QStringLiteral("/dest/");
    Write(dest + QStringLiteral("pic.jpg"), "the one already there");
    QStringList written;
    for (int i = 0; i < 2; ++i) {
        m_View.answers = {QStringLiteral("Rename")};
        QString target = dest + QStringLiteral("pic.jpg");
        ASSERT_EQ(m_Resolver->ShowViewer(target, m_Target + QStringLiteral("pic.jpg")),
                  DuplicateResolver::Renamed);
        // Writing the file occupies the first new name before the second round asks for one.
        // Without it the loop would not show that a name already in use is avoided.
        Write(target, "incoming " + QByteArray::number(i));
        written << target;
    }
    EXPECT_NE(written[0], written[1]);
    EXPECT_EQ(Read(written[0]), QByteArray("incoming 0"));
    EXPECT_EQ(m_Tree.Find(QStringLiteral("pic.jpg")), nullptr) << "the node took the new name";
    EXPECT_NE(m_Tree.Find(QFileInfo(written[0]).fileName()), nullptr) << "renamed once, by the first answer";
}

namespace {

// A thumbnail entry in the desktop's cache describing `picture` as it is now
// (a PNG of a header only: the pixels play no part in moving an entry).
void WriteEntry(const QString& picture)
{
    // The length is given because the data holds zero bytes; without it the array would end at the
    // first of them.
    const QByteArray header("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02"
                            "\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x00IEND\xae\x42\x60\x82",
                            45);
    // The entry records the picture's address and its modification time as they are now, so the
    // picture must already be on disk and must not be written again afterwards.
    const QByteArray entry = library::WithPngTexts(
        header, {{"Thumb::URI", library::ThumbnailUri(picture)},
                 {"Thumb::MTime", QByteArray::number(library::ThumbnailMTime(picture))}});
    ASSERT_FALSE(entry.isEmpty());
    const QString path = library::ThumbnailPath(picture, library::ThumbnailSize::Normal);
    ASSERT_TRUE(library::MakeThumbnailFolder(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(library::WriteThumbnailFile(path, entry));
}

// The URI the picture's entry names; empty when it has none.
QByteArray EntryUri(const QString& picture)
{
    // The entry's place follows from the picture's path alone, so this also works for a picture
    // that has moved away. That is how the tests see that no entry stays behind under the old
    // path.
    QFile file(library::ThumbnailPath(picture, library::ThumbnailSize::Normal));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const auto& [key, value] : library::PngTexts(file.readAll()))
        if (key == "Thumb::URI")
            return value;
    // An entry file without an address is told apart from no entry at all, which gives an empty
    // result.
    return "<no URI>";
}

} // namespace

TEST_F(FileActionsTest, FiledPicturesTakeTheirThumbnailEntriesAlong)
{
    AddPage(QStringLiteral("http://p1/"), {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    const QString dest = m_Dir.path() + QStringLiteral("/dest");
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        WriteEntry(m_Target + QLatin1String(name));

    // Moved: the entry is renamed after the new URI and names it.
    Select("a.jpg");
    m_Actions->MoveTo(dest);
    const QString moved = dest + QStringLiteral("/a.jpg");
    EXPECT_EQ(EntryUri(m_Target + QStringLiteral("a.jpg")), QByteArray());
    EXPECT_EQ(EntryUri(moved), library::ThumbnailUri(moved));

    // Moved onto another file by the comparison's "Rename": under the new name.
    Write(dest + QStringLiteral("/b.jpg"), "another picture of that name");
    m_View.answers = {QStringLiteral("Rename")};
    Select("b.jpg");
    m_Actions->MoveTo(dest);
    // The pattern fits the file that was there and the renamed one, since a new name keeps the old
    // one at its end. Two results are expected, and the one that isn't exactly "b.jpg" is the
    // moved picture.
    const QStringList renamed = QDir(dest).entryList({QStringLiteral("*b.jpg")}, QDir::Files);
    ASSERT_EQ(renamed.size(), 2);
    const QString renamedPath =
        dest + QLatin1Char('/') + (renamed[0] == QLatin1String("b.jpg") ? renamed[1] : renamed[0]);
    EXPECT_EQ(EntryUri(renamedPath), library::ThumbnailUri(renamedPath));
    EXPECT_EQ(EntryUri(dest + QStringLiteral("/b.jpg")), QByteArray()) << "the file already there has none";

    // Deleted and brought back by Undo: to the Trash and home again.
    Select("c.jpg");
    m_Actions->DeleteTo();
    const QString trashed = m_Actions->TrashFolder() + QStringLiteral("/c.jpg");
    EXPECT_EQ(EntryUri(trashed), library::ThumbnailUri(trashed));
    m_Actions->StartUndo();
    EXPECT_EQ(EntryUri(m_Target + QStringLiteral("c.jpg")),
              library::ThumbnailUri(m_Target + QStringLiteral("c.jpg")));
    EXPECT_EQ(EntryUri(trashed), QByteArray());

    // Copied over a file with an entry: the source keeps its entry, the
    // replaced file's entry goes.
    Write(dest + QStringLiteral("/d.jpg"), "an older d");
    // Describes the old d.jpg. Once the copy has replaced that file the entry would show the wrong
    // picture, so it has to go, and the copy gets none of its own.
    WriteEntry(dest + QStringLiteral("/d.jpg"));
    m_View.answers = {QStringLiteral("Yes")};
    Select("d.jpg");
    m_Actions->CopyTo(dest);
    EXPECT_EQ(Read(dest + QStringLiteral("/d.jpg")), QByteArray("d.jpg"));
    EXPECT_EQ(EntryUri(m_Target + QStringLiteral("d.jpg")),
              library::ThumbnailUri(m_Target + QStringLiteral("d.jpg")));
    EXPECT_EQ(EntryUri(dest + QStringLiteral("/d.jpg")), QByteArray());
}

namespace {

// The syncs and deletions of this process, in order, while they are
// watched: "sync <path>" (a file or a folder) and "delete <path>".
QMutex g_DiskLogLock;
// Read and written under the lock, like the log itself, because a sync or deletion may come from
// any thread of the process.
bool g_WatchDisk = false;
QStringList g_DiskLog;

// Called for each sync and deletion of the process, but keeps a line only while watching is on, so
// the setup and the cleanup of the tests stay out of the log.
void LogDisk(const QString& line)
{
    QMutexLocker lock(&g_DiskLogLock);
    if (g_WatchDisk)
        g_DiskLog << line;
}

// Asks the kernel which path an open descriptor belongs to, as a sync call is given only the
// number. The result is a resolved path, without links. readlink adds no terminating zero, so the
// returned length sets the end; a failure gives an empty string.
QString PathOf(int fd)
{
    char link[4096];
    const ssize_t n =
        ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), link, sizeof link);
    return n > 0 ? QFile::decodeName(QByteArray(link, int(n))) : QString();
}

// Finds the next definition of the name after this program's own, which is the system's. Calling
// fsync by name inside the replacement below would call the replacement again without end.
template <typename Call> Call System(const char* name)
{
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

} // namespace

// Being defined in the program itself, this takes the place of the C library's function for calls
// from shared libraries as well, so syncs made inside Qt are seen too. The line is logged before
// the real call, whose result is passed on unchanged.
extern "C" int fsync(int fd)
{
    static const auto system = System<int (*)(int)>("fsync");
    LogDisk(QStringLiteral("sync ") + PathOf(fd));
    return system(fd);
}

// Logged with the same word as fsync, so the test doesn't depend on which of the two the copy
// uses.
extern "C" int fdatasync(int fd)
{
    static const auto system = System<int (*)(int)>("fdatasync");
    LogDisk(QStringLiteral("sync ") + PathOf(fd));
    return system(fd);
}

// Logs the path just as the caller gave it, links included, unlike the resolved paths of the sync
// lines.
extern "C" int unlink(const char* path) noexcept
{
    static const auto system = System<int (*)(const char*)>("unlink");
    LogDisk(QStringLiteral("delete ") + QFile::decodeName(path));
    return system(path);
}

// A move to another volume is a copy: the copy and its folder reach the
// disk before the source is deleted, and the copy is written under a name
// of its own, never one a file of the user's may have.
TEST_F(FileActionsTest, AMoveToAnotherVolumeSyncsTheCopyBeforeTheSourceGoes)
{
    testsupport::SmallVolume volume(4 * 1024 * 1024);
    SKIP_WITHOUT_SMALL_VOLUME(volume);
    AddPage(QStringLiteral("http://p1/"), {"a.jpg", "b.jpg"});
    // Made canonical because the sync lines hold resolved paths. With a link anywhere in the path,
    // the text comparisons below would find nothing.
    const QString dest = QDir(volume.Path()).canonicalPath() + QStringLiteral("/cars");
    // Also creates the destination folder. The name is an obvious choice for a temporary copy, so
    // a move that used it would destroy this file.
    Write(dest + QStringLiteral("/a.jpg.part"), "the user's own file");
    const QString source = QDir(m_Target).canonicalPath() + QStringLiteral("/a.jpg");

    Select("a.jpg");
    {
        // Starts with an empty log, and only after the setup has written its files. The lock is
        // released before the move, because LogDisk takes it for each line.
        QMutexLocker lock(&g_DiskLogLock);
        g_DiskLog.clear();
        g_WatchDisk = true;
    }
    m_Actions->MoveTo(dest);
    QStringList log;
    {
        QMutexLocker lock(&g_DiskLogLock);
        g_WatchDisk = false;
        log = g_DiskLog;
    }
    EXPECT_EQ(Read(dest + QStringLiteral("/a.jpg")), QByteArray("a.jpg"));
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(Read(dest + QStringLiteral("/a.jpg.part")), QByteArray("the user's own file"));
    // Hidden files are listed too, so a temporary file with a leading dot would be noticed.
    EXPECT_EQ(QDir(dest).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.jpg", "a.jpg.part"}))
        << "no temporary file left";

    const qsizetype deleted = log.indexOf(QStringLiteral("delete ") + source);
    ASSERT_GE(deleted, 0) << log.join(QLatin1Char('\n')).toStdString();
    qsizetype fileSynced = -1;
    // Finds the first sync of something inside the destination. The slash keeps the folder's own
    // line out, and the file's name is left open because the copy is synced under a temporary one.
    for (qsizetype i = 0; i < log.size(); ++i)
        if (log[i].startsWith(QStringLiteral("sync ") + dest + QLatin1Char('/')) && fileSynced < 0)
            fileSynced = i;
    // Matches the whole line, so this is the sync of the folder itself, which makes the new name
    // in it lasting.
    const qsizetype folderSynced = log.indexOf(QStringLiteral("sync ") + dest);
    // Needed beside the order check: an index of -1 for "not found" is also less than `deleted`
    // and would pass it.
    EXPECT_GE(fileSynced, 0) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(fileSynced, deleted) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(folderSynced, 0) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(folderSynced, deleted) << log.join(QLatin1Char('\n')).toStdString();
}
