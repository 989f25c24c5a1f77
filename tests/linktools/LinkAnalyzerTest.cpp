// The link analyzer's rules against pages served on 127.0.0.1, shown in the
// static browser host, with the visited-link lists in a temporary folder and
// the window place in the test's private registry.
#include "app/linktools/LinkAnalyzer.h"
#include "QtPrinters.h"
#include "ScriptedPrompt.h"
#include "StartedOnDefaults.h"
#include "TestEnvironment.h"
#include "TestSite.h"
#include "app/crawl/browser/StaticBrowserHost.h"
#include "app/linkhistory/OldLinks.h"
#include "app/settings/RegistrySettings.h"
#include "platform/Desktop.h"
#include "registry/FullRegistry.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>

using crawl::ListModel;
using linkhistory::OldLinks;

namespace {

class AnalyzerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Folder = m_Dir.path() + QLatin1Char('/');
        m_Links = std::make_unique<OldLinks>([this] { return m_Folder; });
        m_Browser.SetTransferTimeout(5000);
        m_Analyzer = std::make_unique<LinkAnalyzer>(m_Browser, *m_Links);
        // Connected after the analyzer: runs when its walk over the page is done.
        QObject::connect(&m_Browser, &crawl::BrowserHost::DocumentComplete, [this] { ++m_Completed; });
    }

    QString Url(const QString& path) const { return m_Site.Url(path); }

    void Page(const QString& path, const QStringList& hrefs)
    {
        QByteArray html = "<html><body>";
        for (const QString& h : hrefs)
            html += "<a href=\"" + h.toHtmlEscaped().toUtf8() + "\">x</a>";
        m_Site.Page(path, html + "</body></html>");
    }

    // Clicks parse page `index` and waits until its links are classified.
    bool Analyze(int index)
    {
        const int before = m_Completed;
        m_Analyzer->List3_Click(index);
        QEventLoop loop;
        QTimer guard, poll;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (m_Completed > before)
                loop.quit();
        });
        guard.start(10000);
        poll.start(5);
        loop.exec();
        return m_Completed > before;
    }

    void Patterns(const QStringList& exclude, const QStringList& add)
    {
        for (const QString& p : exclude)
            m_Analyzer->List2.AddItem(p);
        for (const QString& p : add)
            m_Analyzer->List5.AddItem(p);
    }

    testsupport::TestSite m_Site;
    testsupport::ScriptedPrompt m_Prompt;
    QTemporaryDir m_Dir;
    QString m_Folder;
    std::unique_ptr<OldLinks> m_Links;
    crawl::StaticBrowserHost m_Browser;
    std::unique_ptr<LinkAnalyzer> m_Analyzer;
    int m_Completed = 0;
};

TEST_F(AnalyzerTest, ThePageLinksAreSortedByTheCrawlRules)
{
    QFile old(m_Folder + "OldLinks.List");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write((Url("/visited.html").toUpper() + "\r\n").toUtf8());
    old.close();
    m_Links->LoadOldLinks();

    Page("/start.html",
         {"/a.html", "/a.html", "/ads/1.html", "/ads/keep.html", "/ads/1.html", "/other.html", "/start.html",
          "/visited.html", "mailto:x@y.test", "https://secure.test/", "/b.html#top", "/b.html#bottom"});
    m_Analyzer->List3.AddItem(Url("/start.html"), 2, true);
    m_Analyzer->List3.AddItem(QStringLiteral("*/other.*"), 0, false); // a parse page taken as a pattern
    Patterns({"*/ads/*"}, {"*keep*"});

    // Found: new links once each; a link matching an exclude and an add
    // pattern is found; links differing after "#" are two links. The https
    // link is found as the crawl would follow it: only with "Follow https
    // Links" on.
    for (const bool followHttps : {true, false}) {
        SCOPED_TRACE(followHttps ? "https followed" : "https not followed");
        m_Analyzer->FollowHttps = followHttps;
        ASSERT_TRUE(Analyze(0));
        QStringList found{Url("/a.html"), Url("/ads/keep.html"), Url("/b.html#top"), Url("/b.html#bottom")};
        if (followHttps)
            found.insert(2, QStringLiteral("https://secure.test/"));
        EXPECT_EQ(m_Analyzer->List1.Texts(), found);
        // Excluded: the second /a.html, an exclude pattern without an add
        // pattern (listed once), parse pages checked or not.
        EXPECT_EQ(m_Analyzer->List4.Texts(),
                  (QStringList{Url("/a.html"), Url("/ads/1.html"), Url("/other.html"), Url("/start.html")}));
        // The depth of the clicked page shows in "Parses".
        EXPECT_EQ(m_Analyzer->Text2(), QStringLiteral("2"));
    }
    // The visited-link lists are only read.
    EXPECT_EQ(m_Links->NewList().Count(), 0);
    EXPECT_EQ(m_Links->OldList().Count(), 1);
    EXPECT_TRUE(m_Prompt.Messages().isEmpty());
}

TEST_F(AnalyzerTest, ScriptLinksYieldTheirQuotedTargetBesideThePage)
{
    Page("/dir/page.html", {"javascript:open('pics/one.html')", "javascript:open('only-one-quote)",
                            "javascript:void(0)", "javascript:go('two.html','x')"});
    m_Analyzer->List3.AddItem(Url("/dir/page.html"));
    ASSERT_TRUE(Analyze(0));
    EXPECT_EQ(m_Analyzer->List1.Texts(), (QStringList{Url("/dir/pics/one.html"), Url("/dir/two.html")}));
    EXPECT_TRUE(m_Analyzer->List4.Texts().isEmpty());
    EXPECT_TRUE(m_Prompt.Messages().isEmpty());
}

TEST_F(AnalyzerTest, FoundLinksAreTakenAsPatternsForLaterLinks)
{
    // A found link holding a wildcard character excludes what it matches.
    EXPECT_TRUE(m_Analyzer->ClassifyAnalyzerLink(QStringLiteral("http://a.test/p?.html")));
    EXPECT_FALSE(m_Analyzer->ClassifyAnalyzerLink(QStringLiteral("http://a.test/p1.html")));
    EXPECT_FALSE(m_Analyzer->ClassifyAnalyzerLink(QStringLiteral("http://a.test/p?.html")));
    EXPECT_EQ(m_Analyzer->List4.Texts(), (QStringList{"http://a.test/p1.html", "http://a.test/p?.html"}));
    // Letter case counts in the match and in the excluded list.
    EXPECT_TRUE(m_Analyzer->ClassifyAnalyzerLink(QStringLiteral("http://a.test/P1.html")));
    m_Analyzer->AddToTempExcluded(QStringLiteral("http://a.test/P1.html"));
    m_Analyzer->AddToTempExcluded(QStringLiteral("http://a.test/P1.html"));
    EXPECT_EQ(m_Analyzer->List4.ListCount(), 3);
}

TEST_F(AnalyzerTest, ClickingAnotherPageEmptiesTheResultsAndEndsTheWalk)
{
    QStringList many;
    for (int i = 0; i < 200; ++i)
        many << QStringLiteral("/p%1.html").arg(i);
    Page("/many.html", many);
    Page("/few.html", {"/f.html"});
    m_Analyzer->List3.AddItem(Url("/many.html"), 1);
    m_Analyzer->List3.AddItem(Url("/few.html"), 3);
    Patterns({"*/none/*", "*/nothing/*"}, {});
    // The second page is clicked while the first page's links are classified.
    bool clicked = false;
    QObject::connect(&m_Analyzer->List1, &ListModel::rowsInserted, [&] {
        if (!clicked && m_Analyzer->List1.ListCount() == 5) {
            clicked = true;
            QTimer::singleShot(0, [&] { m_Analyzer->List3_Click(1); });
        }
    });
    ASSERT_TRUE(Analyze(0));
    ASSERT_TRUE(clicked);
    // Both pages' completions have been handled once the second one is
    // counted: the count is raised after the analyzer's own handler (and its
    // walk) has returned. The second page may already be done here.
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (m_Completed >= 2)
            loop.quit();
    });
    if (m_Completed < 2) {
        poll.start(5);
        loop.exec();
    }
    EXPECT_EQ(m_Completed, 2);
    EXPECT_EQ(m_Analyzer->List1.Texts(), (QStringList{Url("/f.html")}));
    EXPECT_EQ(m_Analyzer->Text2(), QStringLiteral("3"));
}

TEST_F(AnalyzerTest, LoadCopiesAndCopyBackReplacesTheMainLists)
{
    ListModel parse(true), exLinks, addLinks;
    parse.AddItem(QStringLiteral("http://p1.test/"), 2, true);
    parse.AddItem(QStringLiteral("http://p2.test/"), 0, false);
    exLinks.AddItem(QStringLiteral("*ex*"));
    addLinks.AddItem(QStringLiteral("*add*"));
    m_Analyzer->List1.AddItem(QStringLiteral("stale"));
    m_Analyzer->List4.AddItem(QStringLiteral("stale"));
    m_Analyzer->Load(parse, exLinks, addLinks);
    EXPECT_EQ(m_Analyzer->List1.ListCount(), 0);
    EXPECT_EQ(m_Analyzer->List4.ListCount(), 0);
    EXPECT_EQ(m_Analyzer->List3.Texts(), parse.Texts());
    EXPECT_EQ(m_Analyzer->List3.ItemData(0), 2);
    EXPECT_TRUE(m_Analyzer->List3.Checked(0));
    EXPECT_FALSE(m_Analyzer->List3.Checked(1));
    EXPECT_EQ(m_Analyzer->List2.Texts(), exLinks.Texts());
    EXPECT_EQ(m_Analyzer->List5.Texts(), addLinks.Texts());

    m_Analyzer->List3.SetChecked(1, true);
    m_Analyzer->List3.AddItem(QStringLiteral("http://p3.test/"), 4, false);
    m_Analyzer->List2.Clear();
    m_Analyzer->List5.AddItem(QStringLiteral("*more*"));
    m_Analyzer->List1.AddItem(QStringLiteral("never copied"));
    m_Analyzer->CopyBack(parse, exLinks, addLinks);
    EXPECT_EQ(parse.Texts(), (QStringList{"http://p1.test/", "http://p2.test/", "http://p3.test/"}));
    EXPECT_EQ(parse.ItemData(2), 4);
    EXPECT_TRUE(parse.Checked(1));
    EXPECT_TRUE(exLinks.Texts().isEmpty());
    EXPECT_EQ(addLinks.Texts(), (QStringList{"*add*", "*more*"}));
}

TEST_F(AnalyzerTest, AddingToTheListsRefusesEmptyAndRepeatedTexts)
{
    LinkAnalyzer& a = *m_Analyzer;
    struct Button {
        const char* name;
        void (LinkAnalyzer::*click)();
        ListModel* list;
    };
    for (const Button& b : {Button{"Command8", &LinkAnalyzer::Command8_Click, &a.List5},
                            Button{"Command2", &LinkAnalyzer::Command2_Click, &a.List2},
                            Button{"Command1", &LinkAnalyzer::Command1_Click, &a.List3}}) {
        SCOPED_TRACE(b.name);
        a.SetText1(QString());
        (a.*b.click)();
        EXPECT_EQ(b.list->ListCount(), 0);
        a.SetText1(QStringLiteral("*jpg*"));
        (a.*b.click)();
        EXPECT_EQ(b.list->Texts(), (QStringList{"*jpg*"}));
        EXPECT_EQ(a.Text1(), QString());
        a.SetText1(QStringLiteral("*jpg*"));
        (a.*b.click)();
        EXPECT_EQ(b.list->ListCount(), 1);
        EXPECT_EQ(a.Text1(), QStringLiteral("*jpg*")); // left as it was
        a.SetText1(QStringLiteral("*JPG*"));           // another text: letter case counts
        (a.*b.click)();
        EXPECT_EQ(b.list->ListCount(), 2);
    }
}

TEST_F(AnalyzerTest, ANewParsePageTakesTheRoundedDepth)
{
    const struct {
        const char* parses;
        int depth;
    } cases[] = {{"3", 3}, {"2.5", 2}, {"3.5", 4}, {"2.6", 3}, {"abc", 0}, {"", 0}, {"-1", -1}};
    LinkAnalyzer& a = *m_Analyzer;
    int n = 0;
    for (const auto& c : cases) {
        a.SetText1(QStringLiteral("http://page%1.test/").arg(n++));
        a.SetText2(QLatin1String(c.parses));
        a.Command1_Click();
        EXPECT_EQ(a.List3.ItemData(a.List3.ListCount() - 1), c.depth) << c.parses;
        EXPECT_FALSE(a.List3.Checked(a.List3.ListCount() - 1));
        EXPECT_EQ(a.Text2(), QStringLiteral("0"));
    }
}

TEST_F(AnalyzerTest, TakingBackAndSearching)
{
    LinkAnalyzer& a = *m_Analyzer;
    Patterns({"*banner*", "*Ads*", "*adserver*"}, {"*keep*", "*ADS-ok*"});
    int focus = 0;
    QObject::connect(&a, &LinkAnalyzer::Text1FocusRequested, [&] { ++focus; });

    // Typing selects the first entry beginning with the text, in any case.
    a.SetText1(QStringLiteral("*ad"));
    EXPECT_EQ(a.List2.ListIndex(), 1);
    EXPECT_EQ(a.List5.ListIndex(), 1);
    a.SetText1(QStringLiteral("*ADSE"));
    EXPECT_EQ(a.List2.ListIndex(), 2);
    EXPECT_EQ(a.List5.ListIndex(), -1);
    a.SetText1(QStringLiteral("zzz"));
    EXPECT_EQ(a.List2.ListIndex(), -1);

    // "<" with nothing selected does nothing.
    a.Command3_Click();
    EXPECT_EQ(a.List2.ListCount(), 3);
    EXPECT_EQ(focus, 0);
    // "<" moves the selected entry into the box.
    a.List2.SetListIndex(0);
    a.Command3_Click();
    EXPECT_EQ(a.Text1(), QStringLiteral("*banner*"));
    EXPECT_EQ(a.List2.Texts(), (QStringList{"*Ads*", "*adserver*"}));
    a.List5.SetListIndex(1);
    a.Command7_Click();
    EXPECT_EQ(a.Text1(), QStringLiteral("*ADS-ok*"));
    EXPECT_EQ(a.List5.Texts(), (QStringList{"*keep*"}));
    EXPECT_EQ(focus, 2);

    // A double click copies a found or excluded link into the box.
    a.List4.AddItem(QStringLiteral("http://x.test/"));
    a.CopyToText1(a.List4, 0);
    EXPECT_EQ(a.Text1(), QStringLiteral("http://x.test/"));
}

class RecordingDesktop final : public platform::IDesktop {
public:
    RecordingDesktop() { platform::SetDesktop(this); }
    ~RecordingDesktop() override { platform::SetDesktop(nullptr); }
    bool Open(const QString& path) override
    {
        opened << path;
        return false; // a failure is not reported
    }
    QStringList opened;
};

TEST_F(AnalyzerTest, ARightClickOpensTheSelectedEntry)
{
    RecordingDesktop desktop;
    m_Analyzer->List1.AddItem(QStringLiteral("http://a.test/"));
    LinkAnalyzer::OpenSelected(m_Analyzer->List1);
    EXPECT_TRUE(desktop.opened.isEmpty());
    m_Analyzer->List1.SetListIndex(0);
    LinkAnalyzer::OpenSelected(m_Analyzer->List1);
    EXPECT_EQ(desktop.opened, (QStringList{"http://a.test/"}));
    EXPECT_TRUE(m_Prompt.Messages().isEmpty());
}

TEST(AnalyzerPlaceTest, DefaultsCentreTheWindowAndStoredValuesWin)
{
    qputenv("TARNWELL_REGISTRY", (testsupport::PrivateHome() + "/analyzer-place-" +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces) + ".db")
                                     .toLocal8Bit());
    LinkAnalyzer::Place p = LinkAnalyzer::LoadPlace(19200, 14400);
    EXPECT_EQ(p.width, 11565);
    EXPECT_EQ(p.height, 10335);
    EXPECT_EQ(p.left, 9600 - 11565 / 2);
    EXPECT_EQ(p.top, 7200 - 10335 / 2);

    LinkAnalyzer::SavePlace({120, 240, 9000, 8000});
    const QString key = basRegistrySettings::SettingsRoot() + "\\Position";
    EXPECT_EQ(FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER, key, "LinkLeft", ""), "120");
    EXPECT_EQ(FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER, key, "LinkHeight", ""), "8000");
    p = LinkAnalyzer::LoadPlace(19200, 14400);
    EXPECT_EQ(p.left, 120);
    EXPECT_EQ(p.top, 240);
    EXPECT_EQ(p.width, 9000);
    EXPECT_EQ(p.height, 8000);
}

} // namespace

TEST(AnalyzerPlaceTest, ARunOnDefaultsKeepsTheStoredPlace)
{
    testsupport::UseFreshRegistry();
    LinkAnalyzer::SavePlace({120, 240, 9000, 8000});
    {
        testsupport::StartedOnDefaults defaults;
        ASSERT_TRUE(defaults.Active());
        LinkAnalyzer::SavePlace({1, 2, 3000, 4000});
        const LinkAnalyzer::Place p = LinkAnalyzer::LoadPlace(19200, 14400);
        EXPECT_EQ(p.left, 120);
        EXPECT_EQ(p.top, 240);
        EXPECT_EQ(p.width, 9000);
        EXPECT_EQ(p.height, 8000);
    }
}
