// The analyzer window offscreen, on the static browser host, against the
// lists of a real crawl engine and the test's private registry.
#include "app/linktools/frmLink.h"
#include "FindChild.h"
#include "QtPrinters.h"
#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "TestSite.h"
#include "app/crawl/CrawlSession.h"
#include "app/crawl/browser/StaticBrowserHost.h"
#include "controls/Twips.h"
#include "registry/FullRegistry.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

class frmLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("TARNWELL_REGISTRY", (testsupport::PrivateHome() + "/frmlink-" +
                                      QUuid::createUuid().toString(QUuid::WithoutBraces) + ".db")
                                         .toLocal8Bit());
        m_Session = std::make_unique<crawl::CrawlSession>(&m_MainBrowser);
        m_Session->SetTargetFolder(m_Dir.path() + "/");
        Main().ParsePages().AddItem(m_Site.Url("/start.html"), 2, true);
        Main().ParsePages().AddItem(QStringLiteral("http://other.test/"), 1, false);
        Main().ExcludedLikeLinks().AddItem(QStringLiteral("*/ads/*"));
        Main().AddLikeLinks().AddItem(QStringLiteral("*keep*"));
        m_Site.Page("/start.html", "<a href=\"/a.html\">a</a><a href=\"/ads/x.html\">x</a>"
                                   "<a href=\"/ads/keep.html\">k</a>");
    }
    void TearDown() override
    {
        if (frmLink::Current())
            delete frmLink::Current();
    }

    crawl::CrawlEngine& Main() { return *m_Session->engine; }
    QString Stored(const char* name)
    {
        return FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER,
                                         "Software\\Tarnwell\\Vollmark\\Position", QLatin1String(name),
                                         "<none>");
    }
    frmLink* Open()
    {
        auto browser = std::make_unique<crawl::StaticBrowserHost>();
        browser->SetTransferTimeout(5000);
        return frmLink::Show(Main(), m_Session->oldLinks, nullptr, std::move(browser));
    }
    testsupport::TestSite m_Site;
    testsupport::ScriptedPrompt m_Prompt;
    QTemporaryDir m_Dir;
    crawl::StaticBrowserHost m_MainBrowser;
    std::unique_ptr<crawl::CrawlSession> m_Session;
};

TEST_F(frmLinkTest, AnEmptyParseListShowsTheMessageInstead)
{
    Main().ParsePages().Clear();
    EXPECT_EQ(Open(), nullptr);
    ASSERT_EQ(m_Prompt.Messages().size(), 1);
    EXPECT_EQ(m_Prompt.Messages()[0].text,
              QStringLiteral("There are no pages in the Parse list to run, Please add a website to the Parse "
                             "list before continuing"));
    EXPECT_EQ(m_Prompt.Messages()[0].buttons, platform::PromptButtons::Ok);
    EXPECT_EQ(frmLink::Current(), nullptr);
}

bool WaitFor(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

TEST_F(frmLinkTest, OkHandsTheEditedListsBackAndStoresThePlace)
{
    frmLink* w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Open(), w); // one analyzer at a time
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Vollmark Link Anylizer"));
    QPointer<frmLink> alive(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));

    // A click on the first parse page shows its links, sorted.
    QListView* list3 = testsupport::Child<QListView>(w, "List3");
    ASSERT_NE(list3, nullptr);
    QTest::mouseClick(list3->viewport(), Qt::LeftButton, {},
                      list3->visualRect(list3->model()->index(0, 0)).center());
    LinkAnalyzer& a = w->Analyzer();
    ASSERT_TRUE(WaitFor([&] { return a.List1.ListCount() == 2 && a.List4.ListCount() == 1; }));
    EXPECT_EQ(a.List1.Texts(), (QStringList{m_Site.Url("/a.html"), m_Site.Url("/ads/keep.html")}));
    EXPECT_EQ(a.List4.Texts(), (QStringList{m_Site.Url("/ads/x.html")}));
    EXPECT_EQ(testsupport::Child<QLineEdit>(w, "Text2")->text(), QStringLiteral("2"));

    // Type a pattern and add it to "Add Links Like"; add a parse page with depth 3.
    QLineEdit* text1 = testsupport::Child<QLineEdit>(w, "Text1");
    QTest::keyClicks(text1, "*new*");
    QTest::mouseClick(testsupport::Child<QPushButton>(w, "Command8"), Qt::LeftButton);
    EXPECT_EQ(text1->text(), QString());
    QTest::keyClicks(text1, "http://third.test/");
    testsupport::Child<QLineEdit>(w, "Text2")->setText(QStringLiteral("3"));
    QTest::mouseClick(testsupport::Child<QPushButton>(w, "Command1"), Qt::LeftButton);
    // Take the exclude pattern back out.
    a.List2.SetListIndex(0);
    QTest::mouseClick(testsupport::Child<QPushButton>(w, "Command3"), Qt::LeftButton);
    EXPECT_EQ(text1->text(), QStringLiteral("*/ads/*"));

    // The main lists are untouched until the window closes.
    EXPECT_EQ(Main().AddLikeLinks().Texts(), (QStringList{"*keep*"}));
    w->move(150, 90);
    w->resize(800, 700);
    QTest::mouseClick(testsupport::Child<QPushButton>(w, "Command4"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return alive.isNull(); }));

    EXPECT_EQ(Main().ParsePages().Texts(),
              (QStringList{m_Site.Url("/start.html"), "http://other.test/", "http://third.test/"}));
    EXPECT_EQ(Main().ParsePages().ItemData(2), 3);
    EXPECT_TRUE(Main().ParsePages().Checked(0));
    EXPECT_FALSE(Main().ParsePages().Checked(2));
    EXPECT_EQ(Main().AddLikeLinks().Texts(), (QStringList{"*keep*", "*new*"}));
    EXPECT_TRUE(Main().ExcludedLikeLinks().Texts().isEmpty());
    EXPECT_EQ(Stored("LinkWidth"), QString::number(controls::Twips::FromPixels(800)));
    EXPECT_EQ(Stored("LinkHeight"), QString::number(controls::Twips::FromPixels(700)));
    EXPECT_NE(Stored("LinkLeft"), QStringLiteral("<none>"));
    EXPECT_NE(Stored("LinkTop"), QStringLiteral("<none>"));
    // The analyzer recorded no visited link.
    EXPECT_EQ(m_Session->oldLinks.NewList().Count(), 0);
}

// The arrow keys in the parse list analyse the page they move to, as a click
// does; a selection the program makes itself loads nothing.
TEST_F(frmLinkTest, ArrowKeysInTheParseListAnalyseThePageMovedTo)
{
    Main().ParsePages().Clear();
    Main().ParsePages().AddItem(m_Site.Url("/start.html"), 2, true);
    Main().ParsePages().AddItem(m_Site.Url("/second.html"), 4, true);
    m_Site.Page("/second.html", "<a href=\"/b.html\">b</a>");
    frmLink* w = Open();
    ASSERT_NE(w, nullptr);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    LinkAnalyzer& a = w->Analyzer();
    QListView* list3 = testsupport::Child<QListView>(w, "List3");
    list3->setFocus();
    const QStringList startLinks{m_Site.Url("/a.html"), m_Site.Url("/ads/keep.html")};
    ASSERT_TRUE(WaitFor([&] { return a.List1.Texts() == startLinks; }))
        << "the window opens on the first page";
    a.List3.SetListIndex(1);
    QTest::qWait(50);
    EXPECT_EQ(m_Site.CountFor("/second.html"), 0) << "selected by the program: nothing loads";
    a.List3.SetListIndex(0);

    const struct {
        Qt::Key key;
        const char* page;
        QStringList links;
        const char* depth;
    } rows[] = {
        {Qt::Key_Down, "/second.html", {m_Site.Url("/b.html")}, "4"},
        {Qt::Key_Up, "/start.html", startLinks, "2"},
        {Qt::Key_End, "/second.html", {m_Site.Url("/b.html")}, "4"},
    };
    for (const auto& row : rows) {
        const int before = m_Site.CountFor(QLatin1String(row.page));
        QTest::keyClick(list3, row.key);
        EXPECT_TRUE(WaitFor([&] { return a.List1.Texts() == row.links; }))
            << row.page << ": " << a.List1.Texts().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(m_Site.CountFor(QLatin1String(row.page)), before + 1) << row.page;
        EXPECT_EQ(testsupport::Child<QLineEdit>(w, "Text2")->text(), QLatin1String(row.depth));
    }
    // A key that does not move the selection loads nothing again.
    const int before = m_Site.CountFor("/second.html");
    QTest::keyClick(list3, Qt::Key_Down);
    QTest::qWait(50);
    EXPECT_EQ(m_Site.CountFor("/second.html"), before);
}

TEST_F(frmLinkTest, CancelDropsTheEditsAndStoresNoPlace)
{
    frmLink* w = Open();
    ASSERT_NE(w, nullptr);
    QPointer<frmLink> alive(w);
    LinkAnalyzer& a = w->Analyzer();
    a.SetText1(QStringLiteral("*more*"));
    a.Command2_Click();
    a.List3.SetChecked(1, true);
    a.List5.Clear();
    QTest::mouseClick(testsupport::Child<QPushButton>(w, "Command5"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return alive.isNull(); }));
    EXPECT_EQ(Main().ExcludedLikeLinks().Texts(), (QStringList{"*/ads/*"}));
    EXPECT_EQ(Main().AddLikeLinks().Texts(), (QStringList{"*keep*"}));
    EXPECT_FALSE(Main().ParsePages().Checked(1));
    EXPECT_EQ(Stored("LinkLeft"), QStringLiteral("<none>"));
    EXPECT_EQ(Stored("LinkWidth"), QStringLiteral("<none>"));
}

TEST_F(frmLinkTest, ClosingTheWindowOtherwiseHandsBackToo)
{
    frmLink* w = Open();
    ASSERT_NE(w, nullptr);
    QPointer<frmLink> alive(w);
    w->Analyzer().List5.AddItem(QStringLiteral("*closed*"));
    w->close();
    ASSERT_TRUE(WaitFor([&] { return alive.isNull(); }));
    EXPECT_EQ(Main().AddLikeLinks().Texts(), (QStringList{"*keep*", "*closed*"}));
}

TEST_F(frmLinkTest, TheStoredPlaceIsUsed)
{
    using namespace FullRegistry;
    const QString key = "Software\\Tarnwell\\Vollmark\\Position";
    SetRegValue(HKEY_CURRENT_USER, key, "LinkLeft", "1500");
    SetRegValue(HKEY_CURRENT_USER, key, "LinkTop", "750");
    SetRegValue(HKEY_CURRENT_USER, key, "LinkWidth", "12000");
    SetRegValue(HKEY_CURRENT_USER, key, "LinkHeight", "9000");
    frmLink* w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->size(), QSize(controls::Twips::ToPixels(12000), controls::Twips::ToPixels(9000)));
    EXPECT_EQ(w->pos(), QPoint(controls::Twips::ToPixels(1500), controls::Twips::ToPixels(750)));
    if (!qEnvironmentVariableIsEmpty("VOLLMARK_SHOT"))
        w->grab().save(qEnvironmentVariable("VOLLMARK_SHOT") + "/frmLink.png");
}

} // namespace

// The analyzer opens on the first parse page at once, and says how many of
// its links it left out because they were visited before.
TEST_F(frmLinkTest, OpensOnTheFirstParsePageAndCountsVisitedLinks)
{
    m_Session->oldLinks.RecordVisitedLink(m_Site.Url("/a.html"));
    frmLink* w = Open();
    ASSERT_NE(w, nullptr);
    LinkAnalyzer& a = w->Analyzer();
    EXPECT_EQ(a.List3.ListIndex(), 0) << "the first parse page is selected";
    ASSERT_TRUE(WaitFor([&] { return a.Label1() == QStringLiteral("1 link already visited"); }));
    EXPECT_EQ(a.List1.Texts(), (QStringList{m_Site.Url("/ads/keep.html")}));
    EXPECT_EQ(a.List4.Texts(), (QStringList{m_Site.Url("/ads/x.html")}));
    EXPECT_EQ(a.VisitedCount(), 1);
    EXPECT_EQ(testsupport::Child<QLabel>(w, "Label1")->text(), QStringLiteral("1 link already visited"));
    EXPECT_EQ(LinkAnalyzer::VisitedText(0), QStringLiteral("0 links already visited"));
    EXPECT_EQ(LinkAnalyzer::VisitedText(3), QStringLiteral("3 links already visited"));
}
