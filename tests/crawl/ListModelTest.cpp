/*
 * Checks the list model's rows, its single selection and its lookup by text, using the model
 * directly without a view. Rows count from 0, and -1 stands for both no selection and text not
 * found. Adding, removing and clearing move rows, so the tests follow each change with checks that
 * the selection and lookups moved along.
 */
#include "app/crawl/patterns/ListModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using crawl::ListModel;

TEST(ListModel, EntriesCarryTextItemDataAndCheckMarks)
{
    // The true makes entries checkable; the selection test below builds its list without it.
    ListModel list(true);
    EXPECT_EQ(list.AddItem(QStringLiteral("http://a/"), 2, true), 0);
    EXPECT_EQ(list.AddItem(QStringLiteral("http://b/")), 1);
    EXPECT_EQ(list.ListCount(), 2);
    EXPECT_EQ(list.ItemData(0), 2);
    EXPECT_TRUE(list.Checked(0));
    EXPECT_FALSE(list.Checked(1));
    list.SetItemData(1, 5);
    list.SetChecked(1, true);
    EXPECT_EQ(list.ItemData(1), 5);
    // Reads and writes through the Qt model roles must agree with Checked() and SetChecked().
    EXPECT_EQ(list.data(list.index(1), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_TRUE(list.setData(list.index(1), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(list.Checked(1));
    EXPECT_EQ(list.IndexOf(QStringLiteral("http://b/")), 1);
    EXPECT_EQ(list.IndexOf(QStringLiteral("HTTP://B/")), -1);
    EXPECT_EQ(list.Text(7), QString()) << "out of range reads empty";
}

TEST(ListModel, TheSelectionFollowsRemovals)
{
    ListModel list;
    for (const char* t : {"a", "b", "c", "d"})
        list.AddItem(QLatin1String(t));
    // Created before the first selection, so the total at the end covers every change in this
    // test.
    QSignalSpy spy(&list, &ListModel::ListIndexChanged);
    list.SetListIndex(2);
    list.RemoveItem(0);
    EXPECT_EQ(list.ListIndex(), 1) << "still on c";
    list.RemoveItem(1);
    EXPECT_EQ(list.ListIndex(), -1) << "the selected entry went";
    // Out of range with two entries left, so nothing is selected and, as it was -1 already, no
    // signal is sent.
    list.SetListIndex(9);
    EXPECT_EQ(list.ListIndex(), -1);
    list.SetListIndex(0);
    list.Clear();
    EXPECT_EQ(list.ListIndex(), -1);
    EXPECT_EQ(list.ListCount(), 0);
    // The five changes are to 2, to 1, to -1, to 0, and to -1 on Clear.
    EXPECT_EQ(spy.count(), 5);
    EXPECT_FALSE(list.flags(list.index(0)) & Qt::ItemIsUserCheckable);
}

// The hashed index beside the entries follows every change: a text is found
// while any entry carries it, whatever was added, removed or cleared before.
TEST(ListModel, LookupsFollowAddsRemovalsAndClears)
{
    ListModel list;
    const QString a = QStringLiteral("http://a/"), b = QStringLiteral("http://b/");
    EXPECT_FALSE(list.Contains(a));
    list.AddItem(a);
    list.AddItem(b);
    list.AddItem(a); // a second entry with the same text
    EXPECT_TRUE(list.Contains(a));
    EXPECT_FALSE(list.Contains(QStringLiteral("HTTP://A/"))) << "letter case counts";
    EXPECT_EQ(list.IndexOf(a), 0);

    // Leaves b at 0 and the second a at 1, so the lookup has to move to the remaining duplicate
    // and shift both rows.
    list.RemoveItem(0);
    EXPECT_TRUE(list.Contains(a)) << "the second entry still carries it";
    EXPECT_EQ(list.IndexOf(a), 1);
    EXPECT_EQ(list.IndexOf(b), 0);
    list.RemoveItem(1);
    EXPECT_FALSE(list.Contains(a));
    EXPECT_EQ(list.IndexOf(a), -1);
    list.RemoveItem(5); // out of range: nothing changes
    EXPECT_TRUE(list.Contains(b));

    list.Clear();
    EXPECT_FALSE(list.Contains(b));
    EXPECT_EQ(list.IndexOf(b), -1);
    list.AddItem(b);
    EXPECT_EQ(list.IndexOf(b), 0);

    // Many entries, taken from the front as the crawl consumes its queue.
    ListModel queue;
    for (int i = 0; i < 1000; ++i)
        queue.AddItem(QString::number(i % 500));
    // Entries 700 to 999 remain, with texts 200 to 499. The last 199 stood at 699 and is gone; 499
    // moved from 999 to 299.
    for (int i = 0; i < 700; ++i)
        queue.RemoveItem(0);
    EXPECT_EQ(queue.ListCount(), 300);
    EXPECT_FALSE(queue.Contains(QStringLiteral("199")));
    EXPECT_TRUE(queue.Contains(QStringLiteral("200")));
    EXPECT_EQ(queue.IndexOf(QStringLiteral("499")), 299);
}
