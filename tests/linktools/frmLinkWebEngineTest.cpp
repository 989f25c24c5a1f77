// The analyzer window with its own QtWebEngine browser, offscreen, on a page
// served on 127.0.0.1: the page's links, script-made ones included, are
// sorted as with any host.
#include "QtPrinters.h"
#include "ScriptedPrompt.h"
#include "TestSite.h"
#include "app/crawl/CrawlSession.h"
#include "app/crawl/browser/StaticBrowserHost.h"
#include "app/crawl/browser/webengine/BrowserProfile.h"
#include "app/crawl/browser/webengine/WebEngineBrowserHost.h"
#include "app/linktools/frmLink.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

// Runs the analyzer window from the crawl's settings through a real page load to its closing, with
// checks on what it listed and what it requested from the site.
TEST(frmLinkWebEngineTest, ThePageShownInItsOwnBrowserIsAnalyzed)
{
    testsupport::TestSite site;
    testsupport::ScriptedPrompt prompt;
    // The page holds a relative link, one under /skip/, one whose address is only the quoted
    // argument of a javascript: call, and one that exists only after the script has run. Finding
    // made.html shows that the links come from the live document, not from the bytes served.
    site.Page("/dir/start.html",
              "<html><body><a href=\"a.html\">a</a><a href=\"/skip/x.html\">x</a>"
              "<a href=\"javascript:show('pics/p.html')\">p</a>"
              "<script>var l = document.createElement('a'); l.href = 'made.html'; l.textContent = 'm';"
              "document.body.appendChild(l);</script></body></html>");
    QTemporaryDir dir;
    crawl::StaticBrowserHost mainBrowser;
    crawl::CrawlSession session(&mainBrowser);
    session.SetTargetFolder(dir.path() + "/");
    session.engine->ParsePages().AddItem(site.Url("/dir/start.html"), 1, true);
    session.engine->ExcludedLikeLinks().AddItem(QStringLiteral("*/skip/*"));

    frmLink* w = frmLink::Show(*session.engine, session.oldLinks);
    ASSERT_NE(w, nullptr);
    // Turns null when the window is destroyed, which the last step waits for. After that w dangles
    // and must not be used.
    QPointer<frmLink> alive(w);
    auto* web = qobject_cast<crawl::WebEngineBrowserHost*>(&w->Browser());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->Profile(), crawl::BrowserProfile()) << "the Get tab's profile, logins and all";
    EXPECT_TRUE(w->Analyzer().FollowHttps) << "the crawl's setting";
    ASSERT_NE(w->findChild<QWebEngineView*>("WebBrowser1"), nullptr);

    LinkAnalyzer& a = w->Analyzer();
    a.List3_Click(0);
    // The browser loads the page through the event loop, so the test waits for both lists to fill
    // instead of checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.List1.ListCount() == 3 && a.List4.ListCount() == 1; }, 30000))
        << a.List1.Texts().join(' ').toStdString();
    // The argument pics/p.html is resolved against the page's folder, /dir/, and made.html comes
    // last because the script appends it to the end of the body.
    EXPECT_EQ(a.List1.Texts(), (QStringList{site.Url("/dir/a.html"), site.Url("/dir/pics/p.html"),
                                            site.Url("/dir/made.html")}));
    EXPECT_EQ(a.List4.Texts(), (QStringList{site.Url("/skip/x.html")}));
    // No picture or other page was fetched by the analyzer (the browser may
    // ask for the site's icon on its own).
    QStringList fetched;
    for (const auto& r : site.Requests())
        if (r.Path() != QLatin1String("/favicon.ico"))
            fetched << r.Path();
    EXPECT_EQ(fetched.size(), 1) << fetched.join(' ').toStdString();
    if (!qEnvironmentVariableIsEmpty("VOLLMARK_SHOT")) {
        QTest::qWait(500);
        w->grab().save(qEnvironmentVariable("VOLLMARK_SHOT") + "/frmLinkWeb.png");
    }
    w->Command4_Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }));
}
