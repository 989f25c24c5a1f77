// The main window as the one writer of its collection: the lock of the
// target folder taken at start-up and moved with the Target Path box, and
// the crawls another program (the headless command) hands over to it.
#include "app/crawl/window/frmMain.h"

#include "app/crawl/CrawlHandover.h"
#include "app/crawl/CrawlSession.h"
#include "app/crawl/ListEditing.h"
#include "app/crawl/browser/StaticBrowserHost.h"
#include "platform/CollectionLock.h"
#include "platform/Prompt.h"
#include "platform/System.h"

#include <QLineEdit>
#include <QLocalSocket>
#include <QTimer>

using crawl::CrawlEngine;
using crawl::CrawlHandover;
using platform::CollectionLock;

bool frmMain::AskCollectionBusy()
{
    // Meanwhile this window owns nothing: a command that asks is told so
    // at once instead of waiting on the user's answer.
    m_WaitingForCollection = true;
    for (const auto& [request, peer] : std::exchange(m_WaitingRequests, {}))
        if (peer)
            AnswerRequest(request, peer);
    const QString text =
        QStringLiteral("Another program is writing the collection in %1 now (a crawl of vollmark-crawl, or "
                       "Vollmark on another computer). Vollmark would overwrite what it saves.\n\n"
                       "Retry once it has finished, or Cancel to end Vollmark.")
            .arg(m_Session->TargetFolder());
    const bool retry = platform::Prompt().Message(text, platform::PromptButtons::RetryCancel, QString()) ==
                       platform::PromptAnswer::Retry;
    m_WaitingForCollection = false;
    return retry;
}

bool frmMain::FollowTargetFolder(const QString& folder)
{
    const QString before = m_Session->TargetFolder();
    m_Session->SetTargetFolder(folder);
    // Before start-up has taken the folder, the start takes it.
    if (!m_Started || m_Exiting || before == m_Session->TargetFolder())
        return true;
    if (m_Session->OwnTargetFolder() != CollectionLock::Result::Busy)
        return true;
    m_Session->SetTargetFolder(before);
    platform::MsgBox(QStringLiteral("Another program is writing the collection in %1 now (a crawl of "
                                    "vollmark-crawl). The target folder stays %2.")
                         .arg(folder, before));
    txtFilePath->setText(before);
    return false;
}

bool frmMain::HandedCrawlRunning() const
{
    return m_HandedCrawl;
}

void frmMain::AnswerRequest(const QByteArray& request, QLocalSocket* peer)
{
    const std::optional<CrawlHandover::Request> crawl = CrawlHandover::ParseRequest(request);
    if (!crawl) {
        peer->disconnectFromServer();
        return;
    }
    if (!m_Started && !m_Exiting && !m_WaitingForCollection) {
        m_WaitingRequests.append({request, peer});
        return;
    }
    auto* handover = new CrawlHandover(peer, this);
    CrawlEngine& engine = *m_Session->engine;
    if (!m_Session->OwnsTargetFolder() ||
        !CollectionLock::SameFolder(crawl->folder, m_Session->TargetFolder())) {
        handover->Refuse("elsewhere", m_Session->TargetFolder());
        return;
    }
    if (m_Exiting || m_MnuExit) {
        handover->Refuse("busy",
                         QStringLiteral("Vollmark is exiting; its collection is free once it has ended"));
        return;
    }
    if (m_HandedCrawl || !engine.StartEnabled() || LoadingTree() || SavingTree()) {
        handover->Refuse("busy", QStringLiteral("Vollmark is crawling this collection already"));
        return;
    }
    if (!ListEditing::HasCheckedPageFrom(engine.ParsePages(), 0)) {
        handover->Refuse("nothing", QStringLiteral("no checked parse page in Vollmark's Setup tab"));
        return;
    }
    m_HandedCrawl = handover;
    connect(handover, &CrawlHandover::StopRequested, &engine, &CrawlEngine::Stop);
    connect(handover, &CrawlHandover::CrawlOver, this, [this] {
        // Out of the page cycle that ended the crawl.
        QTimer::singleShot(0, this, &frmMain::HandedCrawlOver);
    });
    engine.SetParseNum(0);
    // The asker's choice of host: the static one unless it asked for the browser.
    PrepareCrawl(crawl->withBrowser ? m_Browser.get()
                                    : static_cast<crawl::BrowserHost*>(m_FastBrowser.get()));
    // Announced as a scheduled crawl is: only when it brought pictures.
    m_ScheduledCrawl = true;
    handover->Begin(*m_Session);
    engine.Start();
    if (!engine.Crawling()) {
        m_ScheduledCrawl = m_CrawlCounting = false;
        m_HandedCrawl = nullptr;
        handover->Finish(2, 0, 0, QStringLiteral("the crawl could not start: the browser is busy"));
    }
}

void frmMain::HandedCrawlOver()
{
    if (!m_HandedCrawl || m_Exiting)
        return; // the exit tells the asker
    while (SavingTree())
        platform::YieldToEventLoop();
    QStringList errors;
    const bool saved = m_Session->SaveCrawl(&errors);
    TellHandedCrawl(saved, errors);
}

void frmMain::TellHandedCrawl(bool saved, const QStringList& errors)
{
    CrawlHandover* handover = std::exchange(m_HandedCrawl, nullptr);
    if (!handover)
        return;
    const library::ImageTree& tree = m_Session->tree;
    handover->Finish(crawl::CrawlSession::RunStatus(saved, int(m_Failures.size()), m_DonePages),
                     tree.Count() - int(tree.Pages().size()), m_Session->oldLinks.OldList().Count(),
                     errors.join(QStringLiteral("; ")));
}
