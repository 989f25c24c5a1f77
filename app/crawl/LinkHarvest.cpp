// Link harvesting: the links of a loaded page go through the pattern lists
// and the visited-link lists into the link queue.
#include "app/crawl/CrawlEngine.h"
#include "app/crawl/browser/BrowserHost.h"
#include "app/crawl/browser/WebAddress.h"
#include "app/linkhistory/OldLinks.h"
#include "platform/Prompt.h"
#include "platform/System.h"

namespace crawl {

QString CrawlEngine::QueueEntry(const QString& link, const QString& referer)
{
    return link + QLatin1String(kRefererMarker) + referer;
}

QString CrawlEngine::EntryLink(const QString& entry)
{
    const qsizetype at = entry.indexOf(QLatin1String(kRefererMarker));
    return at < 0 ? entry : entry.left(at);
}

QString CrawlEngine::EntryReferer(const QString& entry)
{
    const qsizetype at = entry.indexOf(QLatin1String(kRefererMarker));
    return at < 0 ? QString() : entry.mid(at + qsizetype(qstrlen(kRefererMarker)));
}

void CrawlEngine::YieldBeforePatternTest()
{
    // The event loop gets a turn before a pattern test unless it had one a
    // moment ago: clicks and timers are served as promptly as ever, while a
    // page of many thousands of links is not held up by a turn per test.
    constexpr qint64 TurnEveryMs = 5;
    if (m_SinceYield.isValid() && m_SinceYield.elapsed() < TurnEveryMs)
        return;
    platform::YieldToEventLoop();
    m_SinceYield.start();
}

void CrawlEngine::AddToExcluded(const QString& strLinkName)
{
    if (!lstExcluded.Contains(strLinkName))
        lstExcluded.AddItem(strLinkName);
}

bool CrawlEngine::QueueLink(const QString& link)
{
    YieldBeforePatternTest();
    const int excludedBy = lstExcludedLikeLinks.FirstMatch(link);
    if (excludedBy >= 0) {
        YieldBeforePatternTest();
        if (lstAddLikeLinks.FirstMatch(link) < 0) {
            Q_EMIT LinkExcluded(link, QStringLiteral("Matches the \"Exclude Links Like\" pattern ") +
                                          lstExcludedLikeLinks.Text(excludedBy));
            AddToExcluded(link);
            return false;
        }
    }
    YieldBeforePatternTest();
    const int parsePage = lstParsePages.FirstMatch(link);
    if (parsePage >= 0) {
        Q_EMIT LinkExcluded(link, QStringLiteral("Matches the parse page ") + lstParsePages.Text(parsePage));
        AddToExcluded(link);
        return false;
    }
    if (colPendingPages.Contains(link))
        return false;
    // A page this crawl loaded is loaded again only to follow its links
    // deeper than the first time; otherwise a link to a visited page is
    // dropped.
    if (const auto loaded = m_LoadedThisCrawl.constFind(KeyOf(link.toLower()));
        loaded != m_LoadedThisCrawl.cend()) {
        if (ParseLinksNum <= *loaded)
            return false;
    } else if (m_Parts.oldLinks->IsKnownLink(link)) {
        return false;
    }
    colPendingPages.Add(link);
    lstSelected.AddItem(QueueEntry(link, m_URL), ParseLinksNum);
    return true;
}

void CrawlEngine::DownloadLinks()
{
    m_HarvestedLinks.clear();
    m_LinksComplete = false;
    if (m_Parts.WebBrowser1->Busy())
        return;
    const std::shared_ptr<HtmlDocument> document = m_Document ? m_Document : m_Parts.WebBrowser1->Document();
    const int n = document->links.length();
    int shown = -1;
    m_SinceYield.invalidate(); // the first pattern test of a page gets its turn
    for (int i = 0; i < n; ++i) {
        const int last = document->links.length() - 1;
        if (last > 0) {
            // The text and the bar change only when the percentage does: a
            // page of many links must not redraw the status bar per link.
            const int percent = int(double(i) * (100.0 / double(last)));
            if (percent != shown) {
                shown = percent;
                Q_EMIT ProgramStatusChanged(QStringLiteral("Links ") + QString::number(percent) +
                                            QLatin1Char('%'));
                Q_EMIT ProgressChanged(percent);
            }
        }
        const HtmlElement* item = document->links.item(i);
        if (!item || item->kind != HtmlElement::Kind::Link)
            continue; // a missing item or another element kind
        const QString text = item->href;
        if (IsFollowedProtocol(item->protocol, FollowHttps)) {
            const qsizetype hash = text.indexOf(QLatin1Char('#'));
            m_HarvestedLinks << (hash < 0 ? text : text.left(hash));
            QueueLink(m_HarvestedLinks.constLast());
        } else if (item->protocol == QLatin1String("javascript:")) {
            const ScriptLinkTarget target = ScriptLinkAddress(text, document->location);
            if (!target.quoted)
                continue;
            if (!target.closed) {
                // The quoted text cannot be cut out: the harvest of this page ends here.
                platform::MsgBox(QStringLiteral("Invalid procedure call or argument"));
                FinalErrorRoutine(5);
                return;
            }
            m_HarvestedLinks << target.address;
            QueueLink(target.address);
        }
    }
    m_LinksComplete = true;
    Q_EMIT ProgramStatusChanged(QStringLiteral("Done..."));
}

} // namespace crawl
