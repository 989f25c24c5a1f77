#include "app/crawl/CrawlEngine.h"

#include "app/crawl/TreeRollover.h"
#include "app/crawl/browser/BrowserHost.h"
#include "app/crawl/net/AsyncBitmap.h"
#include "app/library/ImageTree.h"
#include "app/library/TreeListFile.h"
#include "app/linkhistory/OldLinks.h"
#include "app/settings/RegistrySettings.h"
#include "platform/Prompt.h"
#include "platform/Sha256.h"
#include "platform/System.h"
#include "registry/FullRegistry.h"
#include "registry/VbNumber.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <cstring>

using library::TreeNode;

namespace crawl {

CrawlEngine::CrawlEngine(Parts parts, QObject* parent)
    : QObject(parent), m_Parts(std::move(parts)), m_HubPages([this] { return m_Parts.targetFolder(); })
{
    ConnectBrowser();
    connect(m_Parts.AsyncBitmap1, &AsyncBitmap::FetchDone, this,
            [this] { Q_EMIT DownloadingChanged(QString()); });
}

CrawlEngine::~CrawlEngine() = default;

void CrawlEngine::SetURL(const QString& text)
{
    if (text == m_URL)
        return;
    m_URL = text;
    m_PageKey = text;
    m_ImageIndex = 0;
    m_FallbackSrc.clear();
    m_PageIncomplete = false;
    Q_EMIT URLChanged(text);
}

void CrawlEngine::SetButtons(bool startEnabled, bool stopEnabled)
{
    m_StartEnabled = startEnabled;
    m_StopEnabled = stopEnabled;
    Q_EMIT ButtonsChanged();
}

bool CrawlEngine::FinalErrorRoutine(int number)
{
    if (number != 412)
        return false;
    platform::MsgBox(QStringLiteral("Found Modal Form Problem!!!!"));
    return true;
}

void CrawlEngine::ConnectBrowser()
{
    connect(m_Parts.WebBrowser1, &BrowserHost::DocumentComplete, this, &CrawlEngine::PageCycle);
    connect(m_Parts.WebBrowser1, &BrowserHost::BeforeNavigate2, this, &CrawlEngine::OnBeforeNavigate2);
    connect(m_Parts.WebBrowser1, &BrowserHost::StatusTextChange, this, &CrawlEngine::BrowserStatusChanged);
}

bool CrawlEngine::SetBrowser(BrowserHost* browser)
{
    // Null is refused, while the host already in use counts as success even in the middle of a
    // crawl.
    if (!browser || browser == m_Parts.WebBrowser1)
        return browser != nullptr;
    // A page cycle under way reads the host it started with.
    if (Crawling() || m_Parts.WebBrowser1->Busy())
        return false;
    // The old host is cut off while m_Parts still points to it; left connected, its completions
    // would go on running page cycles here.
    disconnect(m_Parts.WebBrowser1, nullptr, this, nullptr);
    m_Parts.WebBrowser1 = browser;
    m_Document.reset();
    ConnectBrowser();
    return true;
}

void CrawlEngine::Start()
{
    if (lstParsePages.ListCount() == 0) {
        platform::MsgBox(QLatin1String(kEmptyListMessage));
        return;
    }
    if (m_Parts.treeList->LoadingTree() || m_Parts.WebBrowser1->Busy()) {
        platform::Prompt().Beep();
        return;
    }
    int index = qMax(m_ParseNum, 0);
    while (index < lstParsePages.ListCount() && !lstParsePages.Checked(index))
        ++index;
    if (index >= lstParsePages.ListCount())
        return; // nothing checked from here on: nothing to load
    m_ParseNum = index;
    SetURL(lstParsePages.Text(index));
    // Every Start walks the page's pictures from the first; those written
    // from it before are not fetched again.
    m_ImageIndex = 0;
    m_FallbackSrc.clear();
    m_PageIncomplete = false;
    m_LoadingParsePage = true;
    m_ParsePageFailed = false;
    ParseLinksNum = lstParsePages.ItemData(index);
    SetButtons(false, true);
    m_StopParsing = false;
    // A new crawl may wait for busy servers again, up to the fetcher's total.
    m_Parts.AsyncBitmap1->ResetRetryBudget();
    m_SavedThisCrawl.clear();
    m_LoadedThisCrawl.clear();
    m_HubsThisCrawl.clear();
    m_PictureFilesThisCrawl.clear();
    m_SmallThisCrawl.clear();
    m_HubLinksThisCrawl.clear();
    m_HubPages.Load();
    NavigateForCrawl(QString());
}

void CrawlEngine::NavigateForCrawl(const QString& headers)
{
    m_Parts.WebBrowser1->SetLoadPictures(ShowPicturesWhileCrawling);
    m_Parts.WebBrowser1->SetViewLevels(FollowViews ? qMax(1, ParseLinksNum) : 0);
    // A page whose links are kept is asked for only if it changed.
    if (Crawling() && ParseLinksNum > 0 && m_Parts.WebBrowser1->LoadsConditionally()) {
        m_Parts.WebBrowser1->Navigate(m_URL, headers + m_HubPages.ConditionalHeaders(m_URL));
        return;
    }
    m_Parts.WebBrowser1->Navigate(m_URL, headers);
}

void CrawlEngine::Continue()
{
    if (m_Parts.treeList->LoadingTree() || m_Parts.WebBrowser1->Busy()) {
        platform::Prompt().Beep();
        return;
    }
    SetButtons(false, true);
    m_StopParsing = false;
    if (!m_HTTP_REFERER.isEmpty())
        NavigateForCrawl(QStringLiteral("REFERER: ") + m_HTTP_REFERER + QStringLiteral("\r\n"));
    else
        NavigateForCrawl(QString());
}

void CrawlEngine::Pause()
{
    if (lstParsePages.ListCount() == 0) {
        platform::MsgBox(QLatin1String(kEmptyListMessage));
        return;
    }
    m_PauseCaption =
        m_PauseCaption == QLatin1String("Pause") ? QStringLiteral("Resume") : QStringLiteral("Pause");
    Q_EMIT ButtonsChanged();
    if (m_PauseCaption == QLatin1String("Pause")) {
        PauseEnded(); // this click ended a pause
        return;
    }
    // A pause begins. A page cycle under way waits before its next picture
    // and goes on when the pause ends. Between two cycles the pause waits
    // here, and pages that complete meanwhile wait for its end.
    if (m_CycleDepth > 0)
        return;
    m_PauseWaiting = true;
    while (m_PauseCaption != QLatin1String("Pause")) {
        platform::YieldToEventLoop();
        QThread::msleep(5);
    }
    m_PauseWaiting = false;
    PauseEnded();
}

void CrawlEngine::PauseEnded()
{
    // The cycle or the pause that waited goes on by itself. Otherwise the
    // cycle runs for the page that completed during the pause, or on the
    // page showing; a page still loading brings its own cycle when it
    // completes.
    if (m_CycleDepth > 0 || m_PauseWaiting)
        return;
    if (!m_MissedDocument && m_Parts.WebBrowser1->Busy())
        return;
    PageCycle(QStringLiteral("-"));
}

void CrawlEngine::Resume()
{
    if (lstParsePages.ListCount() == 0) {
        platform::MsgBox(QLatin1String(kEmptyListMessage));
        return;
    }
    if (m_PauseCaption == QLatin1String("Resume")) {
        // Resume ends a pause as the second click on Pause does.
        m_PauseCaption = QStringLiteral("Pause");
        Q_EMIT ButtonsChanged();
        PauseEnded();
        return;
    }
    // A cycle under way is not run a second time inside itself.
    if (m_CycleDepth > 0)
        return;
    PageCycle(QStringLiteral("-"));
}

void CrawlEngine::Stop()
{
    SetButtons(true, false);
    m_StopParsing = true;
    m_Parts.WebBrowser1->Stop();
    m_HubPages.Save();
    // What the user opens in the browser from now on shows whole.
    m_Parts.WebBrowser1->SetLoadPictures(true);
    Q_EMIT ProgramStatusChanged(QStringLiteral("Stopped"));
    m_Parts.WebBrowser1->SetViewLevels(0);
}

void CrawlEngine::Visit()
{
    m_StopParsing = true;
    // The page shows whole, pictures and all.
    m_Parts.WebBrowser1->SetLoadPictures(true);
    m_Parts.WebBrowser1->SetViewLevels(0);
    m_Parts.WebBrowser1->Navigate(m_URL);
}

void CrawlEngine::OnBeforeNavigate2(const QString& address)
{
    if (address.startsWith(QLatin1String("res://")) || address == QLatin1String("http:///"))
        return;
    // The engine sets m_URL before it navigates, so this branch is for moves to another address,
    // such as a followed link: that page becomes the current one.
    if (address != m_URL) {
        m_StopParsing = false;
        SetURL(address);
    }
}

namespace {

// A page whose document is one picture and nothing else: a picture address
// opened as a page (a thumbnail's link to the full size).
bool IsPictureDocument(const HtmlDocument& document)
{
    if (!document.pictureBytes.isEmpty())
        return true;
    const HtmlElement* only = document.images.length() == 1 ? document.images.item(0) : nullptr;
    return only && document.links.length() == 0 && !document.location.isEmpty() &&
           only->src == document.location;
}

} // namespace

void CrawlEngine::PageFailed(const HtmlDocument& document)
{
    if (m_ReportedFailure.get() != &document) {
        m_ReportedFailure = m_Document;
        Q_EMIT FetchFailed(m_URL, m_URL, document.loadFailure);
    }
    if (m_LoadingParsePage)
        m_ParsePageFailed = true;
    if (ParseLinksNum > 0)
        --ParseLinksNum;
    if (!document.failedForGood) {
        // Tried again by the next crawl: it is not recorded as visited.
        m_PageIncomplete = true;
        return;
    }
    // Gone for good: trying again would bring nothing.
    if (ParseLinksNum == 0 && !m_Parts.oldLinks->IsKnownLink(m_URL))
        m_Parts.oldLinks->RecordVisitedLink(m_URL);
}

void CrawlEngine::NoteHub()
{
    m_HubsThisCrawl.insert(m_URL.toLower());
    // Reached first as the last page of a path, it was recorded then; now
    // that its links lead on, the next crawl must load it again. (A queued
    // page is never one known before this crawl.)
    if (!m_LoadingParsePage && m_Parts.oldLinks->IsKnownLink(m_URL))
        m_Parts.oldLinks->ForgetLink(m_URL);
}

void CrawlEngine::KeepHubPage()
{
    if (!m_LinksComplete || !(m_LoadingParsePage || IsHub(m_URL)))
        return;
    if (IsHub(m_URL))
        m_HubLinksThisCrawl.insert(m_URL.toLower(), m_HarvestedLinks);
    m_HubPages.Keep(m_URL, {m_Document->etag, m_Document->lastModified, m_HarvestedLinks});
}

void CrawlEngine::UnchangedPageCycle()
{
    int& loaded = m_LoadedThisCrawl[KeyOf(m_URL.toLower())];
    loaded = qMax(loaded, ParseLinksNum);
    // What it leads to is where news would be: it is never recorded.
    m_HubsThisCrawl.insert(m_URL.toLower());
    if (ParseLinksNum <= 0)
        return;
    --ParseLinksNum;
    const HubPages::Page* kept = m_HubPages.Find(m_URL);
    if (!kept)
        return;
    // A copy: the queue yields to the event loop between its tests.
    const QStringList links = kept->links;
    if (ParseLinksNum > 0)
        m_HubLinksThisCrawl.insert(m_URL.toLower(), links);
    m_SinceYield.invalidate();
    for (const QString& link : links) {
        if (m_StopParsing)
            break;
        QueueLink(link);
    }
    Q_EMIT ProgramStatusChanged(QStringLiteral("Done..."));
}

CrawlEngine::TextKey CrawlEngine::KeyOf(QStringView text)
{
    // libcrypto's SHA-256: Qt's own runs several times slower, and this
    // is taken for every picture of every page.
    const QByteArray digest = platform::Sha256::Of(QByteArrayView(reinterpret_cast<const char*>(text.utf16()),
                                                                  text.size() * qsizetype(sizeof(char16_t))));
    return KeyOfDigest(digest);
}

CrawlEngine::TextKey CrawlEngine::KeyOfDigest(QByteArrayView sha256)
{
    TextKey key;
    if (sha256.size() < qsizetype(sizeof key.high + sizeof key.low))
        return key;
    std::memcpy(&key.high, sha256.data(), sizeof key.high);
    std::memcpy(&key.low, sha256.data() + sizeof key.high, sizeof key.low);
    return key;
}

bool CrawlEngine::ShowWrittenThisCrawl(const QString& page, const QString& src)
{
    const QString file = m_PictureFilesThisCrawl.value(KeyOf(src));
    if (file.isEmpty() || !StaysInFolder(file))
        return false;
    if (m_Parts.tree->AddSharedPicture(page, file) && m_Parts.treeList)
        m_Parts.treeList->PictureSaved(page, file);
    return true;
}

void CrawlEngine::PageCycle(const QString& address)
{
    if (m_PauseCaption == QLatin1String("Resume")) {
        m_MissedDocument = true;
        return;
    }
    if (address.isEmpty() || address == QLatin1String("http:///"))
        return;
    m_MissedDocument = false;
    // Stop pressed while this cycle runs ends the crawl here; a cycle run
    // after Stop (Resume) goes on to the next parse page.
    const bool stoppedBefore = m_StopParsing;
    ++m_CycleDepth;
    const auto leave = qScopeGuard([this] { --m_CycleDepth; });
    m_Document = m_Parts.WebBrowser1->Document();

    if (!m_Document->loadFailure.isEmpty()) {
        // Neither the links nor the pictures of an error page are the site's.
        PageFailed(*m_Document);
    } else if (m_Document->notModified) {
        UnchangedPageCycle();
    } else {
        int& loaded = m_LoadedThisCrawl[KeyOf(m_URL.toLower())];
        loaded = qMax(loaded, ParseLinksNum);
        if (ParseLinksNum > 0) {
            if (ImagesLastPage)
                LinkFileOnly = true;
            --ParseLinksNum;
            if (ParseLinksNum > 0)
                NoteHub();
            DownloadLinks();
            KeepHubPage();
        }

        if (LinkFileOnly) {
            LinkFileOnly = false;
        } else {
            m_PageKey = m_URL;
            // A picture reached by a link belongs to the page that linked it.
            if (!m_LoadingParsePage && !m_HTTP_REFERER.isEmpty() && IsPictureDocument(*m_Document)) {
                m_PageKey = m_HTTP_REFERER;
                if (!m_Parts.tree->Find(m_PageKey))
                    m_Parts.tree->AddPage(m_PageKey, m_PageKey);
            }
            const QString pageKey = m_PageKey;
            if (m_Document->title.isEmpty())
                m_Document->title = pageKey;
            if (m_Document->images.length() >= 1)
                m_Parts.tree->AddPage(pageKey, m_Document->title);
            m_PageImageCount = 0;
            DownloadImages();
            if (m_PageImageCount != 0)
                ParseHadImages = true;
            if (const TreeNode* node = m_Parts.tree->Find(pageKey);
                node && node->IsPage() && node->Children() == 0) {
                // A page without written pictures leaves no node. A node that
                // holds pictures from an earlier cycle on this address
                // (Resume, a second frame) keeps them: its files are in the
                // target folder.
                m_Parts.tree->Remove(pageKey);
            }
            platform::YieldToEventLoop();
            if (SaveAlways)
                m_Parts.treeList->SaveTreeList();
        }
    }

    while (PauseParsing)
        platform::YieldToEventLoop();

    if (m_StopParsing && !stoppedBefore)
        return;
    if (!colPendingPages.IsEmpty() && !m_StopParsing)
        TakeNextQueuedPage();
    else
        AdvanceToNextParsePage();
}

void CrawlEngine::TakeNextQueuedPage()
{
    for (;;) {
        TreeRolloverCheck();
        const QString next = colPendingPages.First();
        SetURL(next);
        m_PageIncomplete = false;
        m_LoadingParsePage = false;
        colPendingPages.Remove(next);
        if (lstSelected.ListCount() > 0) {
            ParseLinksNum = lstSelected.ItemData(0);
            m_HTTP_REFERER = EntryReferer(lstSelected.Text(0));
            lstSelected.RemoveItem(0);
        } else {
            // The display side ran out of step: load the page without levels or referer.
            ParseLinksNum = 0;
            m_HTTP_REFERER.clear();
        }
        if (!FollowKeptLinks())
            break;
        // Its links are queued and its pictures were taken: no load.
        if (m_StopParsing)
            return;
        if (colPendingPages.IsEmpty()) {
            AdvanceToNextParsePage();
            return;
        }
    }
    SetButtons(true, m_StopEnabled);
    Continue();
}

bool CrawlEngine::FollowKeptLinks()
{
    const QString key = m_URL.toLower();
    const auto kept = m_HubLinksThisCrawl.constFind(key);
    if (kept == m_HubLinksThisCrawl.cend() || ParseLinksNum <= 0)
        return false;
    int& loaded = m_LoadedThisCrawl[KeyOf(key)];
    loaded = qMax(loaded, ParseLinksNum);
    --ParseLinksNum;
    // A copy: the queue yields to the event loop between its tests.
    const QStringList links = *kept;
    m_SinceYield.invalidate();
    for (const QString& link : links) {
        if (m_StopParsing)
            break;
        QueueLink(link);
    }
    return true;
}

void CrawlEngine::UpdateNoChangeCounter()
{
    // The counters belong to the stored parse pages, which a run on
    // default settings never read: it neither counts nor warns.
    if (basRegistrySettings::StartedOnDefaults())
        return;
    // A parse page that did not load has not shown whether it changed.
    if (m_ParsePageFailed)
        return;
    const QString key = basRegistrySettings::SettingsRoot() + QStringLiteral("\\Settings\\Parse");
    const QString name = QStringLiteral("NoUpdate") + QString::number(m_ParseNum);
    if (ParseHadImages) {
        FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER, key, name, QStringLiteral("0"));
        return;
    }
    const auto count = VbNumber::RoundToLong(VbNumber::Val(
        FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER, key, name, QStringLiteral("0"))));
    const int read = count.value_or(0);
    FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER, key, name, QString::number(qint64(read) + 1));
    if (read > 30)
        platform::MsgBox(lstParsePages.Text(m_ParseNum) +
                         QStringLiteral(" Has not changed for the last 30 times"));
}

void CrawlEngine::AdvanceToNextParsePage()
{
    TreeRolloverCheck();
    UpdateNoChangeCounter();
    ParseHadImages = false;
    ++m_ParseNum;
    while (m_ParseNum < lstParsePages.ListCount() && !lstParsePages.Checked(m_ParseNum))
        ++m_ParseNum;
    if (m_ParseNum >= lstParsePages.ListCount()) {
        // The crawl ends once the full tree's files are where they belong;
        // the window is served meanwhile.
        while (RollingOver() &&
               m_Rollover.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            platform::YieldToEventLoop();
        FinishRollover();
        SetButtons(true, false);
        m_ParseNum = 0;
        m_Parts.WebBrowser1->SetLoadPictures(true);
        m_WrittenThisCrawl.clear();
        m_HubPages.Save();
        m_Parts.WebBrowser1->SetViewLevels(0);
        Q_EMIT CrawlFinished();
        return;
    }
    SetURL(lstParsePages.Text(m_ParseNum));
    m_PageIncomplete = false;
    m_LoadingParsePage = true;
    m_ParsePageFailed = false;
    lstParsePages.SetListIndex(m_ParseNum);
    ParseLinksNum = lstParsePages.ItemData(m_ParseNum);
    // A parse page is opened as Start opens one, with no referer: the
    // queued page taken last did not lead to it.
    m_HTTP_REFERER.clear();
    m_Parts.treeList->SaveTreeList();
    m_Parts.oldLinks->SaveOldLinks();
    m_HubPages.Save();
    SetButtons(true, m_StopEnabled);
    Continue();
}

void CrawlEngine::TreeRolloverCheck()
{
    if (RollingOver()) {
        // Asked again while the one under way takes its tree (a turn of the
        // wait below): that tree goes in a moment.
        if (!m_TreeTakenSeen)
            return;
        // One whose moves have ended says how they went.
        if (m_Rollover.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            FinishRollover();
    }
    if (m_Parts.tree->Count() <= 9999)
        return;
    FinishRollover(); // one at a time
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    QStringList pictures;
    pictures.reserve(m_Parts.tree->Count());
    for (int i = 1; i <= m_Parts.tree->Count(); ++i) {
        const TreeNode* node = m_Parts.tree->Item(i);
        if (node && node->Parent())
            pictures << node->Text();
    }
    Q_EMIT ProgramStatusChanged(QStringLiteral("Moving the full tree into ") + stamp + QStringLiteral("..."));
    auto rollover = std::make_shared<FolderRollover>(m_Parts.targetFolder(), stamp, std::move(pictures));
    auto taken = std::make_shared<std::promise<void>>();
    m_FolderRollover = rollover;
    m_TreeTaken = taken->get_future();
    m_TreeTakenSeen = false;
    m_Rollover = std::async(std::launch::async, [rollover, taken] {
        const bool went = rollover->TakeTree();
        taken->set_value();
        if (went)
            rollover->MoveFiles();
    });
    // The folder is listed and the tree list moved on the worker while the
    // window is served; the crawl goes on once they are done, and the
    // pictures of the full tree move meanwhile.
    do {
        platform::YieldToEventLoop();
    } while (RollingOver() && !m_TreeTakenSeen &&
             m_TreeTaken.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready);
    if (RollingOver() && !m_TreeTakenSeen)
        TreeTaken();
}

void CrawlEngine::AwaitRolloverTree()
{
    if (RollingOver() && !m_TreeTakenSeen)
        TreeTaken();
}

void CrawlEngine::TreeTaken()
{
    m_TreeTaken.get();
    m_TreeTakenSeen = true;
    // The tree is started afresh only when its list file went with it;
    // otherwise the next save would replace the full list with an empty one.
    if (m_FolderRollover->Result().treeMoved)
        m_Parts.tree->Clear();
}

bool CrawlEngine::StaysInFolder(const QString& file) const
{
    if (m_FolderRollover && m_FolderRollover->Leaving(file))
        return false;
    return QFileInfo(m_Parts.targetFolder() + file).isFile();
}

void CrawlEngine::FinishRollover()
{
    if (!RollingOver())
        return;
    if (!m_TreeTakenSeen)
        TreeTaken();
    m_Rollover.get();
    const std::shared_ptr<FolderRollover> rollover = std::exchange(m_FolderRollover, nullptr);
    const RolloverResult& result = rollover->Result();
    if (!result.failures.isEmpty() && !m_RolloverReported) {
        // Said once a run: a folder that refuses files keeps refusing them,
        // and the crawl goes on meanwhile.
        m_RolloverReported = true;
        constexpr int Shown = 10;
        QStringList lines = result.failures.mid(0, Shown);
        if (result.failures.size() > Shown)
            lines << QStringLiteral("... and %1 more").arg(result.failures.size() - Shown);
        platform::MsgBox(QStringLiteral("These files could not be moved into ") +
                         QDir::toNativeSeparators(result.datedFolder) +
                         QStringLiteral(" and stay where they were:\n") + lines.join(QLatin1Char('\n')));
    }
}

} // namespace crawl
