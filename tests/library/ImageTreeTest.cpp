/*
 * Holds the tree of pages and pictures to its rules on order, 1-based indexes, unique keys,
 * renaming, selection and files shared by pages. Fill gives most tests the same five nodes, and
 * Keys reads a tree back through Count and Item, so one expected list states both what is left and
 * in which order. Most checks then find a node by its key, change the tree and look at what the
 * neighbours, the indexes and the selection have become. The last test keeps its own list of
 * expected keys beside the tree and compares the two after each removal.
 */
#include "app/library/ImageTree.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using library::ImageTree;
using library::TreeNode;

namespace {
// Pages p1, p2 with pictures a, b under p1 and c under p2, added interleaved.
void Fill(ImageTree& tree)
{
    tree.AddPage(QStringLiteral("http://p1/"), QStringLiteral("Page 1"));
    tree.AddPicture(QStringLiteral("http://p1/"), QStringLiteral("a.jpg"), QStringLiteral("a.jpg"));
    tree.AddPage(QStringLiteral("http://p2/"), QStringLiteral("Page 2"));
    // Joins p1 after p2 exists, so b.jpg is item 4 of the tree yet the second child of p1. The
    // order of addition and the order page by page thus differ, and a test can tell them apart.
    tree.AddPicture(QStringLiteral("http://p1/"), QStringLiteral("b.jpg"), QStringLiteral("b.jpg"));
    tree.AddPicture(QStringLiteral("http://p2/"), QStringLiteral("c.jpg"), QStringLiteral("c.jpg"));
}
QStringList Keys(const ImageTree& tree)
{
    QStringList keys;
    // Items count from 1 to Count() inclusive; 0 is the index of no node.
    for (int i = 1; i <= tree.Count(); ++i)
        keys << tree.Item(i)->Key();
    return keys;
}
} // namespace

TEST(ImageTree, NodesKeepTheOrderOfAdditionAndIndexesCloseUp)
{
    ImageTree tree;
    Fill(tree);
    EXPECT_EQ(Keys(tree), (QStringList{"http://p1/", "a.jpg", "http://p2/", "b.jpg", "c.jpg"}));
    // p1 is 1, a.jpg is 2, so p2 is 3: pages and pictures share one numbering.
    EXPECT_EQ(tree.Index(tree.Find(QStringLiteral("http://p2/"))), 3);
    const TreeNode* p1 = tree.Find(QStringLiteral("http://p1/"));
    EXPECT_EQ(p1->Children(), 2);
    EXPECT_EQ(p1->ChildNodes()[1]->Key(), QStringLiteral("b.jpg"));
    // Next goes from page to page and skips the pictures: from item 1 it gives item 3, not a.jpg
    // at 2. After the last page it gives null.
    EXPECT_EQ(tree.Next(p1), tree.Find(QStringLiteral("http://p2/")));
    EXPECT_EQ(tree.Next(tree.Find(QStringLiteral("http://p2/"))), nullptr);

    // Taking out item 2 moves each later node down by one, so p2 goes from 3 to 2.
    EXPECT_TRUE(tree.Remove(QStringLiteral("a.jpg")));
    EXPECT_EQ(tree.Index(tree.Find(QStringLiteral("http://p2/"))), 2);
    // Four nodes are left here, and two go at once: p1 and its remaining child b.jpg, which does
    // not stand next to it in the order of addition.
    EXPECT_TRUE(tree.Remove(QStringLiteral("http://p1/")));
    EXPECT_EQ(Keys(tree), (QStringList{"http://p2/", "c.jpg"}));
    EXPECT_EQ(tree.Find(QStringLiteral("b.jpg")), nullptr) << "children go with their page";
    // The key went with its page, so a removal by that key now finds nothing and returns false.
    EXPECT_FALSE(tree.Remove(QStringLiteral("b.jpg")));
}

TEST(ImageTree, KeysAreUniqueAcrossBothKinds)
{
    ImageTree tree;
    Fill(tree);
    // The calls run while the array is built, in the order of the rows and on one tree. A call
    // that wrongly added a node would also show in the count checked after the loop.
    struct Case {
        const char* label;
        TreeNode* result;
    } cases[] = {
        {"page key taken by a page", tree.AddPage(QStringLiteral("http://p1/"), QStringLiteral("again"))},
        {"page key taken by a picture", tree.AddPage(QStringLiteral("a.jpg"), QStringLiteral("x"))},
        {"picture key taken",
         tree.AddPicture(QStringLiteral("http://p2/"), QStringLiteral("a.jpg"), QStringLiteral("a.jpg"))},
        {"picture key taken by a page",
         tree.AddPicture(QStringLiteral("http://p2/"), QStringLiteral("http://p1/"), QStringLiteral("x"))},
        {"no such page",
         tree.AddPicture(QStringLiteral("http://p9/"), QStringLiteral("z.jpg"), QStringLiteral("z.jpg"))},
        {"a picture is no page",
         tree.AddPicture(QStringLiteral("a.jpg"), QStringLiteral("z.jpg"), QStringLiteral("z.jpg"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.result, nullptr);
    }
    // A refused addition leaves the tree as it was: still five nodes, and p1 keeps its title
    // instead of taking "again".
    EXPECT_EQ(tree.Count(), 5);
    EXPECT_EQ(tree.Find(QStringLiteral("http://p1/"))->Text(), QStringLiteral("Page 1"));
}

TEST(ImageTree, KindTestsAndPaths)
{
    ImageTree tree;
    Fill(tree);
    const TreeNode* page = tree.Find(QStringLiteral("http://p1/"));
    const TreeNode* picture = tree.Find(QStringLiteral("b.jpg"));
    EXPECT_TRUE(page->IsPage());
    EXPECT_FALSE(picture->IsPage());
    EXPECT_EQ(page->FullPath(), QStringLiteral("Page 1"));
    // The path joins the texts, not the keys, with a backslash; a page's path is its text alone.
    EXPECT_EQ(picture->FullPath(), QStringLiteral("Page 1\\b.jpg"));
    EXPECT_EQ(picture->Root(), page);
    // A page is its own root, so Root() can be asked of either kind without a null check.
    EXPECT_EQ(page->Root(), page);
}

TEST(ImageTree, RenamingChangesKeyAndText)
{
    ImageTree tree;
    Fill(tree);
    // The name serves as both key and text of a picture, so both must change together, and the old
    // key must stop finding it.
    EXPECT_TRUE(tree.RenamePicture(QStringLiteral("a.jpg"), QStringLiteral("1234567890a.jpg")));
    const TreeNode* renamed = tree.Find(QStringLiteral("1234567890a.jpg"));
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->Text(), QStringLiteral("1234567890a.jpg"));
    EXPECT_EQ(tree.Find(QStringLiteral("a.jpg")), nullptr);
    // c.jpg lies under the other page, but keys are unique across the whole tree, so the rename is
    // refused all the same.
    EXPECT_FALSE(tree.RenamePicture(QStringLiteral("b.jpg"), QStringLiteral("c.jpg"))) << "name taken";
    EXPECT_FALSE(tree.RenamePicture(QStringLiteral("none.jpg"), QStringLiteral("x.jpg")));
}

TEST(ImageTree, SelectionFollowsRemovalAndClear)
{
    ImageTree tree;
    Fill(tree);
    QSignalSpy selection(&tree, &ImageTree::SelectionChanged);
    tree.SetSelectedItem(tree.Find(QStringLiteral("b.jpg")));
    EXPECT_EQ(tree.SelectedItem()->Key(), QStringLiteral("b.jpg"));
    // The selected picture is not removed by its own key but goes with its page; the selection
    // must still be dropped, or it would point to a node that is gone.
    tree.Remove(QStringLiteral("http://p1/"));
    EXPECT_EQ(tree.SelectedItem(), nullptr);
    // One signal for the selection of b.jpg and one for its loss in the removal.
    EXPECT_EQ(selection.count(), 2);
    tree.SetSelectedItem(tree.Find(QStringLiteral("c.jpg")));
    tree.Clear();
    EXPECT_EQ(tree.SelectedItem(), nullptr);
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_TRUE(tree.Pages().isEmpty());
}

// One file that two pages show: the second page's node has a key of its
// own and the file's name as its text; a page shows a file once.
TEST(ImageTree, AFileTwoPagesShowGetsANodeUnderEach)
{
    ImageTree tree;
    Fill(tree);
    const struct {
        const char* label;
        const char* page;
        const char* file;
        const char* key; // "" when nothing is added
    } cases[] = {
        {"a file with no node yet", "http://p2/", "d.jpg", "d.jpg"},
        {"a file another page shows", "http://p2/", "a.jpg", "http://p2/\\a.jpg"},
        {"a file the page shows already", "http://p1/", "a.jpg", ""},
        {"a file the page shows under a shared key", "http://p2/", "a.jpg", ""},
        {"a name that is a page's key", "http://p1/", "http://p2/", ""},
        {"no such page", "http://p3/", "x.jpg", ""},
        {"no name", "http://p1/", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const int before = tree.Count();
        const TreeNode* node = tree.AddSharedPicture(QLatin1String(c.page), QLatin1String(c.file));
        // An empty key marks a row that must be refused, with null returned and no node added.
        if (*c.key == 0) {
            EXPECT_EQ(node, nullptr);
            EXPECT_EQ(tree.Count(), before);
            continue;
        }
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->Key(), QLatin1String(c.key));
        EXPECT_EQ(node->Text(), QLatin1String(c.file));
        EXPECT_EQ(node->Parent(), tree.Find(QLatin1String(c.page)));
    }
}

// Whatever goes, in whatever order, every node left keeps its place in the
// order of addition and its index answers for that place.
TEST(ImageTree, IndexesFollowEveryOrderOfRemoval)
{
    const QStringList added{"http://p1/", "a", "http://p2/", "b", "c", "http://p3/", "d", "e", "f"};
    // Gives the page of each picture; a key of `added` that is not in here is a page.
    const QHash<QString, QString> pageOf{{"a", "http://p1/"}, {"b", "http://p2/"}, {"c", "http://p1/"},
                                         {"d", "http://p3/"}, {"e", "http://p2/"}, {"f", "http://p3/"}};
    const QList<QStringList> orders{
        {"f", "e", "d", "http://p3/", "c", "b", "http://p2/", "a", "http://p1/"}, // highest first
        {"http://p1/", "http://p2/", "http://p3/"},                               // pages with children
        {"a", "http://p2/", "f", "http://p1/"},
        {"http://p3/", "b", "http://p1/", "e"},
    };
    for (const QStringList& order : orders) {
        SCOPED_TRACE(order.join(' ').toStdString());
        ImageTree tree;
        for (const QString& key : added)
            ASSERT_NE(pageOf.contains(key) ? tree.AddPicture(pageOf[key], key, key) : tree.AddPage(key, key),
                      nullptr);
        QStringList left = added;
        for (const QString& key : order) {
            ASSERT_TRUE(tree.Remove(key));
            left.removeAll(key);
            for (auto it = pageOf.begin(); it != pageOf.end(); ++it)
                if (it.value() == key)
                    left.removeAll(it.key());
            ASSERT_EQ(Keys(tree), left);
            // Index must undo Item at each place after each single removal, not just at the end.
            for (int i = 1; i <= tree.Count(); ++i)
                EXPECT_EQ(tree.Index(tree.Item(i)), i);
            EXPECT_EQ(tree.Index(nullptr), 0);
        }
    }
    // Both trees are filled alike, so each has a b.jpg at place 4. Only the identity of the node
    // can tell them apart; a lookup by key or by stored place would wrongly answer 4.
    ImageTree other;
    Fill(other);
    ImageTree tree;
    Fill(tree);
    EXPECT_EQ(tree.Index(other.Find(QStringLiteral("b.jpg"))), 0) << "a node of another tree";
    // A node of another tree cannot become the selection, which stays empty here.
    tree.SetSelectedItem(other.Find(QStringLiteral("b.jpg")));
    EXPECT_EQ(tree.SelectedItem(), nullptr);
}
