#include "app/crawl/CrawlEngine.h"

#include "app/crawl/TreeRollover.h"
#include "app/crawl/browser/BrowserHost.h"
#include "app/crawl/net/AsyncBitmap.h"
#include "app/library/ImageTree.h"
#include "app/library/TreeListFile.h"
#include "app/linkhistory/OldLinks.h"
#include "app/settings/RegistrySettings.h"
#include "platform/Prompt.h"
#include "platform/System.h"
#include "registry/FullRegistry.h"
#include "registry/VbNumber.h"

#include <QDateTime>
#include <QDir>

namespace crawl {

CrawlEngine::CrawlEngine(Parts parts, QObject* parent) : QObject(parent), m_Parts(std::move(parts))
{
    connect(m_Parts.WebBrowser1, &BrowserHost::DocumentComplete, this, &CrawlEngine::PageCycle);
    connect(m_Parts.WebBrowser1, &BrowserHost::BeforeNavigate2, this, &CrawlEngine::OnBeforeNavigate2);
    connect(m_Parts.WebBrowser1, &BrowserHost::StatusTextChange, this, &CrawlEngine::BrowserStatusChanged);
    connect(m_Parts.AsyncBitmap1, &AsyncBitmap::FetchDone, this,
            [this] { Q_EMIT DownloadingChanged(QString()); });
}

CrawlEngine::~CrawlEngine() = default;

void CrawlEngine::SetURL(const QString& text)
{
    if (text == m_URL)
        return;
    m_URL = text;
    m_ImageIndex = 0;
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
    int index = qMax(ParseNum, 0);
    while (index < lstParsePages.ListCount() && !lstParsePages.Checked(index))
        ++index;
    if (index >= lstParsePages.ListCount())
        return; // nothing checked from here on: nothing to load
    ParseNum = index;
    SetURL(lstParsePages.Text(index));
    ParseLinksNum = lstParsePages.ItemData(index);
    SetButtons(false, true);
    StopParsing = false;
    // A new crawl may wait for busy servers again, up to the fetcher's total.
    m_Parts.AsyncBitmap1->ResetRetryBudget();
    m_Parts.WebBrowser1->Navigate(m_URL);
}

void CrawlEngine::Continue()
{
    if (m_Parts.treeList->LoadingTree() || m_Parts.WebBrowser1->Busy()) {
        platform::Prompt().Beep();
        return;
    }
    SetButtons(false, true);
    StopParsing = false;
    if (!m_HTTP_REFERER.isEmpty())
        m_Parts.WebBrowser1->Navigate(m_URL,
                                      QStringLiteral("REFERER: ") + m_HTTP_REFERER + QStringLiteral("\r\n"));
    else
        m_Parts.WebBrowser1->Navigate(m_URL);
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
    if (m_PauseCaption == QLatin1String("Pause"))
        return; // this click ended a pause
    while (m_PauseCaption != QLatin1String("Pause"))
        platform::YieldToEventLoop();
    PageCycle(QStringLiteral("-"));
}

void CrawlEngine::Resume()
{
    if (lstParsePages.ListCount() == 0) {
        platform::MsgBox(QLatin1String(kEmptyListMessage));
        return;
    }
    PageCycle(QStringLiteral("-"));
}

void CrawlEngine::Stop()
{
    SetButtons(true, false);
    StopParsing = true;
    m_Parts.WebBrowser1->Stop();
}

void CrawlEngine::Visit()
{
    StopParsing = true;
    m_Parts.WebBrowser1->Navigate(m_URL);
}

void CrawlEngine::OnBeforeNavigate2(const QString& address)
{
    if (address.startsWith(QLatin1String("res://")) || address == QLatin1String("http:///"))
        return;
    if (address != m_URL) {
        StopParsing = false;
        SetURL(address);
    }
}

void CrawlEngine::PageCycle(const QString& address)
{
    if (m_PauseCaption == QLatin1String("Resume"))
        return;
    if (address.isEmpty() || address == QLatin1String("http:///"))
        return;
    m_Document = m_Parts.WebBrowser1->Document();

    if (ParseLinksNum > 0) {
        if (ImagesLastPage)
            LinkFileOnly = true;
        --ParseLinksNum;
        DownloadLinks();
    }

    if (LinkFileOnly) {
        LinkFileOnly = false;
    } else {
        const QString pageKey = m_URL;
        if (m_Document->title.isEmpty())
            m_Document->title = pageKey;
        if (m_Document->images.length() >= 1)
            m_Parts.tree->AddPage(pageKey, m_Document->title);
        m_PageImageCount = 0;
        DownloadImages();
        if (m_PageImageCount != 0) {
            ParseHadImages = true;
        } else if (const TreeNode* node = m_Parts.tree->Find(pageKey); node && node->Children() == 0) {
            // A page without pictures leaves no node. A node that holds
            // pictures from an earlier cycle on this address (Resume, a
            // second frame) keeps them: its files are in the target folder.
            m_Parts.tree->Remove(pageKey);
        }
        platform::YieldToEventLoop();
        if (SaveAlways)
            m_Parts.treeList->SaveTreeList();
    }

    while (PauseParsing)
        platform::YieldToEventLoop();

    if (!colPendingPages.IsEmpty() && !StopParsing)
        TakeNextQueuedPage();
    else
        AdvanceToNextParsePage();
}

void CrawlEngine::TakeNextQueuedPage()
{
    TreeRolloverCheck();
    const QString next = colPendingPages.First();
    SetURL(next);
    colPendingPages.Remove(next);
    if (lstSelected.ListCount() > 0) {
        ParseLinksNum = lstSelected.ItemData(0);
        m_HTTP_REFERER = EntryReferer(lstSelected.Text(0));
        lstSelected.RemoveItem(0);
    } else {
        // The display side ran out of step: load the page without levels or referer.
        ParseLinksNum = 0;
    }
    SetButtons(true, m_StopEnabled);
    Continue();
}

void CrawlEngine::UpdateNoChangeCounter()
{
    const QString key = basRegistrySettings::SettingsRoot() + QStringLiteral("\\Settings\\Parse");
    const QString name = QStringLiteral("NoUpdate") + QString::number(ParseNum);
    if (ParseHadImages) {
        FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER, key, name, QStringLiteral("0"));
        return;
    }
    const auto count = VbNumber::RoundToLong(VbNumber::Val(
        FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER, key, name, QStringLiteral("0"))));
    const int read = count.value_or(0);
    FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER, key, name, QString::number(qint64(read) + 1));
    if (read > 30)
        platform::MsgBox(lstParsePages.Text(ParseNum) +
                         QStringLiteral(" Has not changed for the last 30 times"));
}

void CrawlEngine::AdvanceToNextParsePage()
{
    TreeRolloverCheck();
    UpdateNoChangeCounter();
    ParseHadImages = false;
    ++ParseNum;
    while (ParseNum < lstParsePages.ListCount() && !lstParsePages.Checked(ParseNum))
        ++ParseNum;
    if (ParseNum >= lstParsePages.ListCount()) {
        SetButtons(true, false);
        ParseNum = 0;
        Q_EMIT CrawlFinished();
        return;
    }
    SetURL(lstParsePages.Text(ParseNum));
    lstParsePages.SetListIndex(ParseNum);
    ParseLinksNum = lstParsePages.ItemData(ParseNum);
    m_Parts.treeList->SaveTreeList();
    m_Parts.oldLinks->SaveOldLinks();
    SetButtons(true, m_StopEnabled);
    Continue();
}

void CrawlEngine::TreeRolloverCheck()
{
    if (m_Parts.tree->Count() <= 9999)
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    QStringList pictures;
    for (int i = 1; i <= m_Parts.tree->Count(); ++i) {
        const TreeNode* node = m_Parts.tree->Item(i);
        if (node && node->Parent())
            pictures << node->Text();
    }
    const RolloverResult result = RollOverTargetFolder(m_Parts.targetFolder(), stamp, pictures);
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
    // The tree is started afresh only when its list file went with it;
    // otherwise the next save would replace the full list with an empty one.
    if (!result.treeMoved)
        return;
    // Every node goes, highest index first.
    for (int i = m_Parts.tree->Count(); i >= 1; --i) {
        if (TreeNode* node = m_Parts.tree->Item(i))
            m_Parts.tree->Remove(node->Key());
    }
}

} // namespace crawl
