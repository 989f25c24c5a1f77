#pragma once
// A whole crawl against a site served on 127.0.0.1: the static browser host,
// a private registry and a temporary target folder.
#include "QtPrinters.h"
#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "TestSite.h"
#include "app/crawl/CrawlSession.h"
#include "app/crawl/browser/StaticBrowserHost.h"
#include "platform/System.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

class CrawlFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::UseFreshRegistry();
        m_Folder = m_Dir.path() + QLatin1Char('/');
        MakeSession();
    }

    void MakeSession()
    {
        m_Session.reset();
        m_Browser = std::make_unique<crawl::StaticBrowserHost>();
        m_Browser->SetTransferTimeout(5000);
        m_Session = std::make_unique<crawl::CrawlSession>(m_Browser.get());
        m_Session->SetTargetFolder(m_Folder);
        m_Session->bitmap.SetTimeout(5000);
        QObject::connect(m_Session->engine.get(), &crawl::CrawlEngine::URLChanged,
                         [this](const QString& url) { m_Pages << url; });
    }

    crawl::CrawlEngine& Engine() { return *m_Session->engine; }

    QString Url(const char* path) const { return m_Site.Url(QLatin1String(path)); }

    // A page with the given links and pictures (paths on this site).
    void Page(const char* path, const QStringList& links, const QStringList& pictures, const char* title = "")
    {
        QByteArray html = "<html><head><title>" + QByteArray(title) + "</title></head><body>";
        for (const QString& l : links)
            html += "<a href=\"" + l.toUtf8() + "\">x</a>";
        for (const QString& p : pictures)
            html += "<img src=\"" + p.toUtf8() + "\">";
        m_Site.Page(QLatin1String(path), html + "</body></html>");
    }
    void Picture(const char* path)
    {
        m_Site.File(QLatin1String(path), "GIF89a-picture-" + QByteArray(path), "image/gif");
    }

    void AddParsePage(const char* path, int levels, bool checked = true)
    {
        Engine().ParsePages().AddItem(Url(path), levels, checked);
    }

    // Runs `start` (Start by default) and waits until the crawl reports its
    // end, or the crawl is idle with nothing loading, or 30 s pass.
    bool RunCrawl(const std::function<void()>& start = {})
    {
        QEventLoop loop;
        QTimer guard, idle;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(m_Session->engine.get(), &crawl::CrawlEngine::CrawlFinished, &loop,
                         &QEventLoop::quit);
        QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
            // A page cycle that yielded mid-way looks idle between its loads.
            if (platform::YieldingToEventLoop())
                return;
            if (!Engine().Crawling() && !m_Browser->Busy() && !m_Session->bitmap.IsFetching())
                loop.quit();
        });
        guard.start(30000);
        idle.start(200);
        QTimer::singleShot(0, &loop, [&] {
            if (start)
                start();
            else
                Engine().Start();
        });
        loop.exec();
        return guard.isActive();
    }

    QStringList RequestedPaths() const
    {
        QStringList paths;
        for (const auto& r : m_Site.Requests())
            paths << r.Path();
        return paths;
    }

    testsupport::TestSite m_Site;
    testsupport::ScriptedPrompt m_Prompt;
    QTemporaryDir m_Dir;
    QString m_Folder;
    std::unique_ptr<crawl::StaticBrowserHost> m_Browser;
    std::unique_ptr<crawl::CrawlSession> m_Session;
    QStringList m_Pages;
};
