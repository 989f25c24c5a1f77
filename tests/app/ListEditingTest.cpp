// Editing the Setup tab's lists through the real widgets: the entry boxes
// with ">" and "<", the link transfers and their guard, check all, the
// list clicks, opening an entry, and the incremental search.
#include "app/crawl/ListEditing.h"
#include "MainWindowFixture.h"

#include <QStringListModel>

using crawl::ListModel;
using linkhistory::OldLinks;

namespace {

// Each test gets a window of its own, already started. Engine() and Links() reach the objects that
// window works on, so a test can fill lists directly and then act through the widgets.
class ListEditingTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first: it names a fresh registry file and stores the target
        // folder, both of which have to be in place before Start() builds the window.
        MainWindowFixture::SetUp();
        ASSERT_TRUE(Start());
        ShowTab(2);
    }
    crawl::CrawlEngine& Engine() { return *window->Session().engine; }
    OldLinks& Links() { return window->Session().oldLinks; }
    QString Box(const char* name) { return Child<QLineEdit>(name)->text(); }
};

} // namespace

TEST_F(ListEditingTest, EntryBoxAddsToEachOfTheFourLists)
{
    // Pairs each add button with the list it feeds. All four share the same two entry boxes, so
    // one body serves them all.
    const struct {
        const char* add;
        const char* list;
    } lists[] = {{"cmdSelectParse", "lstParsePages"},
                 {"cmdSelectAddLike", "lstAddLikeLinks"},
                 {"cmdSelectExLike", "lstExcludedLikeLinks"},
                 {"cmdSelectExImages", "lstExcludedLikeImages"}};
    for (const auto& l : lists) {
        SCOPED_TRACE(l.list);
        Type("ParseName", QStringLiteral("*Jpg*"));
        // Only the number at the front counts: "2.6 levels" gives 2.6, which is stored as 3.
        Type("txtParseNum", QStringLiteral("2.6 levels"));
        Click(l.add);
        ListModel* model = Model(l.list);
        ASSERT_EQ(model->ListCount(), 1);
        EXPECT_EQ(model->Text(0), QStringLiteral("*Jpg*"));
        EXPECT_EQ(model->ItemData(0), 3) << "the leading number, rounded";
        EXPECT_FALSE(model->Checked(0)) << "a new entry is not checked";
        EXPECT_EQ(Box("ParseName"), QString());
        // A successful add resets both boxes, the depth to "0" rather than to empty.
        EXPECT_EQ(Box("txtParseNum"), QStringLiteral("0"));

        // The same text again adds nothing; another letter case adds a second entry.
        Type("ParseName", QStringLiteral("*Jpg*"));
        // The depth box now holds "0" while the stored entry has 3, so the refusal goes by the
        // text alone; a different depth does not make a new entry.
        Click(l.add);
        EXPECT_EQ(model->ListCount(), 1);
        EXPECT_EQ(Box("ParseName"), QStringLiteral("*Jpg*")) << "the box keeps a refused text";
        Type("ParseName", QStringLiteral("*jpg*"));
        Click(l.add);
        EXPECT_EQ(model->ListCount(), 2);

        // An empty box adds nothing.
        Child<QLineEdit>("ParseName")->clear();
        Click(l.add);
        EXPECT_EQ(model->ListCount(), 2);
    }
}

TEST_F(ListEditingTest, TakingBackAParsePageFillsTheBoxesAndSelectsTheText)
{
    // The second page has a depth of its own, 3, so that the label and the depth box below can be
    // seen to take it from the clicked row.
    Engine().ParsePages().AddItem(QStringLiteral("http://a.test/"), 1, true);
    Engine().ParsePages().AddItem(QStringLiteral("http://deep.test/"), 3, true);
    Click("cmdUnselectParse");
    EXPECT_EQ(Model("lstParsePages")->ListCount(), 2) << "nothing selected: nothing taken";

    ClickRow(List("lstParsePages"), 1);
    EXPECT_EQ(Child<QLabel>("Label13")->text(), QStringLiteral("3")) << "a click shows the depth";
    Click("cmdUnselectParse");
    EXPECT_EQ(Model("lstParsePages")->Texts(), QStringList{"http://a.test/"});
    EXPECT_EQ(Box("ParseName"), QStringLiteral("http://deep.test/"));
    EXPECT_EQ(Box("txtParseNum"), QStringLiteral("3"));
    // The text comes back selected, so typing in the box would replace it.
    EXPECT_EQ(Child<QLineEdit>("ParseName")->selectedText(), QStringLiteral("http://deep.test/"));
}

TEST_F(ListEditingTest, LinksMoveToSelectedAndBack)
{
    const QString withReferer = QStringLiteral("http://x.test/b.html  REFERER=http://x.test/");
    Engine().Excluded().AddItem(QStringLiteral("http://x.test/a.html"));
    Engine().Excluded().AddItem(withReferer);
    Engine().Excluded().AddItem(QStringLiteral("http://x.test/c.html"));
    Links().RecordVisitedLink(QStringLiteral("http://x.test/a.html"));
    ASSERT_TRUE(Links().SaveOldLinks()); // a.html is now an old link
    // Makes sure the link is on the old list first; otherwise its absence after the move would
    // prove nothing.
    ASSERT_TRUE(Links().OldList().Contains(QStringLiteral("http://x.test/a.html")));

    // Two adjacent entries selected, moved in their order.
    QListView* excluded = List("lstExcluded");
    ClickRow(excluded, 0);
    ClickRow(excluded, 1, Qt::ShiftModifier);
    Click("cmdSelect");
    EXPECT_EQ(Model("lstExcluded")->Texts(), QStringList{"http://x.test/c.html"});
    EXPECT_EQ(Model("lstSelected")->Texts(), (QStringList{"http://x.test/a.html", withReferer}));
    EXPECT_EQ(Model("lstSelected")->ItemData(1), 0);
    EXPECT_EQ(Engine().colPendingPages.Entries(),
              (QStringList{"http://x.test/a.html", "http://x.test/b.html"}));
    // Selecting a link by hand takes it off the old list.
    EXPECT_FALSE(Links().OldList().Contains(QStringLiteral("http://x.test/a.html")));
    EXPECT_TRUE(Links().RedoOldLinksList()) << "the old links file is written anew";
    // The transfer must not leave parsing paused behind it.
    EXPECT_FALSE(Engine().PauseParsing);

    // A click on a Selected entry shows it in the tooltip, the depth label and the entry box.
    ClickRow(List("lstSelected"), 1);
    EXPECT_EQ(List("lstSelected")->toolTip(), withReferer);
    EXPECT_EQ(Child<QLabel>("Label16")->text(), QStringLiteral("0"));
    EXPECT_EQ(Box("ParseName"), withReferer);

    // "<" takes the link part out of the queue; an unknown link with no
    // levels left counts as visited.
    Click("cmdUnselect");
    EXPECT_EQ(Engine().colPendingPages.Entries(), QStringList{"http://x.test/a.html"});
    EXPECT_TRUE(Links().NewList().Contains(QStringLiteral("http://x.test/b.html")));
    // The entry returns at the end of the list with its referer intact: it stood before c.html at
    // first and now stands after it.
    EXPECT_EQ(Model("lstExcluded")->Texts(), (QStringList{"http://x.test/c.html", withReferer}));

    // ">>" and "<<" move everything, in list order.
    Click("cmdSelectAll");
    EXPECT_EQ(Model("lstExcluded")->ListCount(), 0);
    // Two entries come from Excluded and join the one still in Selected, which makes three.
    EXPECT_EQ(Model("lstSelected")->ListCount(), 3);
    Click("cmdUnselectAll");
    EXPECT_EQ(Model("lstSelected")->ListCount(), 0);
    EXPECT_EQ(Model("lstExcluded")->ListCount(), 3);
    EXPECT_TRUE(Engine().colPendingPages.IsEmpty());

    // A double click on an Excluded entry acts as ">".
    const QRect rect = excluded->visualRect(excluded->model()->index(0, 0));
    // A plain click on the row goes ahead of the double click, as with a real mouse. Together they
    // must move exactly one of the three entries.
    QTest::mouseClick(excluded->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(excluded->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(Model("lstSelected")->ListCount(), 1);
}

TEST_F(ListEditingTest, TransfersAreRefusedDuringACrawl)
{
    // The crawl must still be running while the four buttons are tried, so its one page is an
    // address that hangs.
    m_Site.Hang(QStringLiteral("/slow.html"));
    Engine().ParsePages().AddItem(m_Site.Url(QStringLiteral("/slow.html")), 0, true);
    Engine().Excluded().AddItem(QStringLiteral("http://x.test/a.html"));
    // The entry is put both in Selected and in the queue, the same state that ">" leaves.
    Engine().Selected().AddItem(QStringLiteral("http://x.test/q.html"), 1);
    Engine().colPendingPages.Add(QStringLiteral("http://x.test/q.html"));
    Click("cmdGo_1");
    // The disabled button shows that the crawl has really begun; without that the refusals below
    // would not be tested.
    ASSERT_FALSE(Child<QAbstractButton>("cmdGo_0")->isEnabled());
    ClickRow(List("lstExcluded"), 0);
    for (const char* button : {"cmdSelect", "cmdSelectAll", "cmdUnselect", "cmdUnselectAll"}) {
        SCOPED_TRACE(button);
        // Cleared on each pass, so that the count of one belongs to this button alone.
        m_Prompt.Clear();
        Click(button);
        ASSERT_EQ(m_Prompt.Messages().size(), 1);
        EXPECT_EQ(m_Prompt.Messages()[0].text,
                  QStringLiteral("Please pause parsing before you make changes to these lists"));
        EXPECT_EQ(Model("lstExcluded")->ListCount(), 1);
        EXPECT_EQ(Model("lstSelected")->ListCount(), 1);
    }
    Click("cmdStop");
    m_Prompt.Clear();
    // The row clicked before the loop is still selected, so the transfer that was refused now goes
    // through: one entry becomes two.
    Click("cmdSelect");
    EXPECT_TRUE(m_Prompt.Messages().isEmpty());
    EXPECT_EQ(Model("lstSelected")->ListCount(), 2);
}

// The queued link differs from the excluded one by its referer and by the case of the host, yet
// both count as the same link. The entry leaves Excluded, but neither Selected nor the queue
// grows.
TEST_F(ListEditingTest, AnExcludedLinkAlreadyQueuedIsNotShownTwice)
{
    Engine().Selected().AddItem(QStringLiteral("http://x.test/q.html  REFERER=http://x.test/"), 1);
    Engine().colPendingPages.Add(QStringLiteral("http://x.test/q.html"));
    Engine().Excluded().AddItem(QStringLiteral("http://X.test/q.html"));
    ClickRow(List("lstExcluded"), 0);
    Click("cmdSelect");
    EXPECT_EQ(Model("lstExcluded")->ListCount(), 0);
    EXPECT_EQ(Model("lstSelected")->ListCount(), 1);
    EXPECT_EQ(Engine().colPendingPages.Count(), 1);
}

TEST_F(ListEditingTest, CheckAndUncheckAllParsePages)
{
    // Only the middle page starts checked. A command that toggled instead of setting would leave
    // it unchecked and fail.
    for (int i = 0; i < 3; ++i)
        Engine().ParsePages().AddItem(QStringLiteral("http://%1.test/").arg(i), 0, i == 1);
    Trigger("mnuCheckAll");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Engine().ParsePages().Checked(i));
    Trigger("mnuUncheckAll");
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Engine().ParsePages().Checked(i));
}

TEST_F(ListEditingTest, TypingSearchesThePatternListsOnly)
{
    // This page begins with "jp" as well, so its list index staying at -1 shows that parse pages
    // are not searched.
    Engine().ParsePages().AddItem(QStringLiteral("jpeg-site"));
    Engine().AddLikeLinks().AddItem(QStringLiteral("*gallery*"));
    Engine().AddLikeLinks().AddItem(QStringLiteral("JPEG*"));
    Engine().AddLikeLinks().AddItem(QStringLiteral("jpg*"));
    Engine().ExcludedLikeLinks().AddItem(QStringLiteral("*logout*"));
    Engine().ExcludedLikeImages().AddItem(QStringLiteral("Jp*"));
    // Selects a row that does not match, so that the clearing of the selection can be seen.
    Engine().ExcludedLikeLinks().SetListIndex(0);
    Type("ParseName", QStringLiteral("jp"));
    // The match is on the beginning of the entry and ignores case: "*gallery*" is passed over and
    // "JPEG*" in row 1 comes before "jpg*" in row 2. The model's index and the view's current row
    // must agree.
    EXPECT_EQ(Engine().AddLikeLinks().ListIndex(), 1);
    EXPECT_EQ(List("lstAddLikeLinks")->currentIndex().row(), 1);
    EXPECT_EQ(Engine().ExcludedLikeLinks().ListIndex(), -1) << "no match clears the selection";
    EXPECT_TRUE(List("lstExcludedLikeLinks")->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(Engine().ExcludedLikeImages().ListIndex(), 0);
    EXPECT_EQ(Engine().ParsePages().ListIndex(), -1);
    // With the third letter "JPEG*" no longer fits, so the selection moves on to row 2.
    Type("ParseName", QStringLiteral("jpg"));
    EXPECT_EQ(Engine().AddLikeLinks().ListIndex(), 2);
}

TEST_F(ListEditingTest, RightButtonOpensTheSelectedEntry)
{
    Engine().ParsePages().AddItem(QStringLiteral("http://parse.test/"));
    Engine().ParsePages().AddItem(QStringLiteral("http://other.test/"));
    Engine().Selected().AddItem(QStringLiteral("http://q.test/  REFERER=http://r.test/"));
    Engine().Excluded().AddItem(QStringLiteral("http://ex.test/"));
    // The selection is set through the models, without a click, so that only the right button
    // presses can open anything.
    Engine().ParsePages().SetListIndex(0);
    Engine().Selected().SetListIndex(0);
    Engine().Excluded().SetListIndex(0);
    auto rightPress = [&](const char* name, int row) {
        QListView* list = List(name);
        QTest::mousePress(list->viewport(), Qt::RightButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
        QTest::mouseRelease(list->viewport(), Qt::RightButton, {},
                            list->visualRect(list->model()->index(row, 0)).center());
    };
    rightPress("lstParsePages", 1); // the selected entry opens, not the one under the mouse
    rightPress("lstSelected", 0);
    rightPress("lstExcluded", 0);
    // An address is opened without its referer part, as the second one shows.
    EXPECT_EQ(m_Desktop.opened, (QStringList{"http://parse.test/", "http://q.test/", "http://ex.test/"}));
}

// Tests the search function by itself on a plain string model, so it needs no window.
TEST(FindListItem, FindsFromAfterTheStartAndWrapsRound)
{
    QStringListModel model({"Alpha", "beta", "ALPHABET", "gamma", "alpha"});
    const struct {
        const char* text;
        // True asks for the whole text, false for its beginning; case is ignored in both. "alphab"
        // finds "ALPHABET" in row 2 as a beginning but nothing as a whole text.
        bool exact;
        // The row after which the search starts; -1 starts at the top. "alpha" from 0 goes on to
        // row 4, and from 4 it wraps to row 0. The start row itself is tried last, so "gam" from 3
        // finds 3 again. A start past the end, such as 7, still searches the list.
        int start;
        // The row expected, or -1 for no match. An empty text matches as a beginning, so it finds
        // row 0.
        int found;
    } cases[] = {
        {"alpha", true, -1, 0}, {"alpha", true, 0, 4},    {"alpha", true, 4, 0},    {"ALP", false, -1, 0},
        {"alp", false, 0, 2},   {"alphab", false, -1, 2}, {"alphab", true, -1, -1}, {"delta", false, -1, -1},
        {"", false, -1, 0},     {"gam", false, 3, 3},     {"beta", true, 7, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListEditing::FindListItem(model, QLatin1String(c.text), c.exact, c.start), c.found)
            << c.text << " from " << c.start;
    // With no rows there is nothing to wrap round to, and the answer must be -1.
    QStringListModel empty;
    EXPECT_EQ(ListEditing::FindListItem(empty, QStringLiteral("a"), false, -1), -1);
}
