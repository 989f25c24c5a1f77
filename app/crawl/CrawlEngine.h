#pragma once
// The crawl: walks the checked parse pages in a browser host, harvests each
// loaded page's links into the link queue and its pictures into the target
// folder, and loads the next page. It has no loop of its own: every
// DocumentComplete of the browser runs the page cycle once, and the cycle
// ends by starting the next load. The main window binds its buttons, boxes
// and lists to this object; the crawl state and rules all live here.
#include "app/crawl/HubPages.h"
#include "app/crawl/TreeRollover.h"
#include "app/crawl/patterns/ListModel.h"
#include "app/linkhistory/LinkSet.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHashFunctions>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringView>
#include <functional>
#include <future>
#include <memory>

namespace library {
class ImageTree;
class TreeListFile;
} // namespace library
namespace linkhistory {
class OldLinks;
}

namespace crawl {

class AsyncBitmap;
class BrowserHost;
class FetchedPictures;
struct HtmlDocument;

class CrawlEngine : public QObject {
    Q_OBJECT
public:
    // What the crawl works with; all must outlive it.
    struct Parts {
        BrowserHost* WebBrowser1 = nullptr;
        AsyncBitmap* AsyncBitmap1 = nullptr;
        linkhistory::OldLinks* oldLinks = nullptr;
        library::ImageTree* tree = nullptr;
        library::TreeListFile* treeList = nullptr;
        // The target folder text, ending with the separator.
        std::function<QString()> targetFolder;
        // The memory of fetched pictures; none keeps no memory.
        FetchedPictures* fetchedPictures = nullptr;
    };

    static constexpr const char* kEmptyListMessage = "There are no pages in the Parse list to run, Please "
                                                     "add a website to the Parse list before continuing";
    static constexpr const char* kRefererMarker = "  REFERER=";

    explicit CrawlEngine(Parts parts, QObject* parent = nullptr);
    ~CrawlEngine() override;

    // The Setup tab's lists, which the window's list views show and edit.
    ListModel& ParsePages() { return lstParsePages; }
    ListModel& AddLikeLinks() { return lstAddLikeLinks; }
    ListModel& ExcludedLikeLinks() { return lstExcludedLikeLinks; }
    ListModel& ExcludedLikeImages() { return lstExcludedLikeImages; }
    ListModel& Excluded() { return lstExcluded; }
    ListModel& Selected() { return lstSelected; }

    // Options of the Options menu.
    bool ImagesLastPage = false; // "&Images Only On Last Page"
    bool SaveAlways = false;     // "&Save Always"
    // "Follow https Links": links whose protocol is "https:" are queued as
    // well as "http:" ones. Off, only "http:" links are.
    bool FollowHttps = true;
    // "Send Page Address With Pictures": each picture request carries the
    // address of the page it was found on as Referer.
    bool SendPageAddress = true;
    // "Show Pictures While Crawling": the browser downloads the pictures of
    // the pages the crawl loads, besides the crawl's own fetch of each.
    bool ShowPicturesWhileCrawling = false;
    // "Skip Pictures Already Fetched": a picture address in the memory of
    // fetched pictures is not fetched again, and a picture whose bytes equal
    // the file of its name already in the target folder is not saved again.
    bool SkipFetchedPictures = false;
    // "Follow Views Within a Page": a page loaded by the crawl shows each
    // view behind its links to itself with another fragment ("#2"), as deep
    // as its link levels (one level at least), and is harvested with what
    // they all show. Off, a page is harvested as it first shows.
    bool FollowViews = false;
    // "Skip Pictures Smaller Than...": a fetched picture narrower than the
    // limit's width or lower than its height (in pixels, as its header
    // gives them, see library::PictureHeaderSize) is not kept: its file
    // goes, it gets no node and is not noted among the fetched pictures, so
    // that a later crawl with a lower limit, or with the option off,
    // collects it. A file whose header gives no size is kept. Off, every
    // picture is kept.
    bool SkipSmallPictures = false;
    QSize SmallPictureLimit{100, 100};

    // The host that loads the pages from the next Start, Continue or Visit
    // on (the window switches between the embedded browser and the
    // script-less host). False, and nothing changes, while a crawl is under
    // way or the current host is loading.
    bool SetBrowser(BrowserHost* browser);
    BrowserHost* Browser() const { return m_Parts.WebBrowser1; }

    // Commands.
    void Start();
    void Continue();
    void Pause();
    void Resume();
    void Stop();
    void Visit();

    // The address box `txtURL`. Any change of its text starts the page's
    // picture walk from its first picture again.
    QString URL() const { return m_URL; }
    void SetURL(const QString& text);

    // Link harvesting.
    void DownloadLinks();
    bool QueueLink(const QString& link);
    void AddToExcluded(const QString& strLinkName);
    // Queue entries: link + "  REFERER=" + referring page.
    static QString QueueEntry(const QString& link, const QString& referer);
    static QString EntryLink(const QString& entry);
    static QString EntryReferer(const QString& entry);

    // Picture harvesting.
    void DownloadImages();
    static QString FileNameFromAddress(const QString& address);
    // The file name a picture address gives, before the clash check: the
    // last part of the address, the text after its first "=", cut to 100
    // characters when longer than 200, and made safe to use in the target
    // folder. Empty when the address gives no name.
    static QString PictureName(const QString& src);
    // The names of the program's own files and folders in the target folder;
    // a picture of such a name (in any letter case) is stamped as for a clash.
    static QStringList OwnFileNames();
    static bool IsOwnFileName(const QString& name);
    // The name of a temporary file of a picture or list write.
    static bool IsTemporaryFileName(const QString& name);

    // The parse page the crawl is at, and where the next Start begins.
    int ParseNum() const { return m_ParseNum; }
    void SetParseNum(int index) { m_ParseNum = index; }
    // True once Stop was asked, until the next Start.
    bool StopParsing() const { return m_StopParsing; }
    // A full tree's files are being moved into its dated folder. The moves
    // run on a worker while the window and the crawl go on: the crawl waits
    // only while the folder is listed and the tree list goes, then starts
    // the tree afresh (when its list went along) and fetches on while the
    // pictures move. FinishRollover waits for the moves (the exit does,
    // before it saves) and says which files did not move.
    bool RollingOver() const { return m_Rollover.valid(); }
    void FinishRollover();
    // Waits only until the tree in memory is the one the tree list file
    // should hold (the full tree's list has gone, or could not go).
    void AwaitRolloverTree();

    // The rest of the state, readable for the window and the tests.
    int ParseLinksNum = 0;
    QString m_HTTP_REFERER;
    bool LinkFileOnly = false;
    int m_PageImageCount = 0;
    bool PauseParsing = false;
    bool ParseHadImages = false;
    linkhistory::LinkSet colPendingPages;
    int ImageIndex() const { return m_ImageIndex; }

    bool StartEnabled() const { return m_StartEnabled; }
    bool StopEnabled() const { return m_StopEnabled; }
    // "Pause", or "Resume" while paused.
    QString PauseCaption() const { return m_PauseCaption; }
    // True while a crawl is under way: the Start buttons are disabled.
    bool Crawling() const { return !m_StartEnabled; }

    // The common last step of error handlers; 412 lets the operation go on.
    bool FinalErrorRoutine(int number);

Q_SIGNALS:
    void URLChanged(const QString& text);
    void ButtonsChanged();
    // Status bar panels 2 ("Downloading"), 3 ("Browser Status"), 4 ("Program Status").
    void DownloadingChanged(const QString& text);
    void BrowserStatusChanged(const QString& text);
    void ProgramStatusChanged(const QString& text);
    // The status bar's progress bar.
    void ProgressChanged(int percent);
    // The crawl ran past the last parse page and is idle again.
    void CrawlFinished();
    // A fetched picture was written into the target folder as `file` and
    // kept (not when its bytes were there already).
    void PictureSaved(const QString& page, const QString& file);
    // A link goes into "Excluded Links" (just before it is added); `reason`
    // says why, for the user.
    void LinkExcluded(const QString& link, const QString& reason);
    // A page did not load, or a picture of `page` was not written: one
    // signal for each, `address` being the page's or the picture's address
    // and `reason` why, in the user's words ("HTTP 404", "the disk is
    // full"). A page with a failure that may mend is not recorded as
    // visited, so the next crawl tries it again.
    void FetchFailed(const QString& page, const QString& address, const QString& reason);
    // A picture of `page` was fetched from `address` and not kept, being
    // smaller than the limit of "Skip Pictures Smaller Than..." (`size` its
    // width and height). Once for each picture a crawl fetches; the same
    // picture on later pages of the crawl is not fetched again.
    void PictureSkipped(const QString& page, const QString& address, QSize size);

private:
    void ConnectBrowser();

    ListModel lstParsePages{true};
    ListModel lstAddLikeLinks;
    ListModel lstExcludedLikeLinks;
    ListModel lstExcludedLikeImages;
    ListModel lstExcluded;
    ListModel lstSelected;
    int m_ParseNum = 0;
    bool m_StopParsing = false;

    void PageCycle(const QString& address);
    void TakeNextQueuedPage();
    void AdvanceToNextParsePage();
    void TreeRolloverCheck();
    // The rollover's first step has ended: the tree goes, if its list did.
    void TreeTaken();
    bool m_RolloverReported = false; // a failed rollover has been told this run
    std::shared_ptr<FolderRollover> m_FolderRollover;
    std::future<void> m_TreeTaken; // the first step, on the worker
    std::future<void> m_Rollover;  // both steps
    bool m_TreeTakenSeen = false;  // TreeTaken has run for this rollover
    // `file` is in the target folder, and not one the rollover under way
    // is taking away: a page may show it.
    bool StaysInFolder(const QString& file) const;
    void UpdateNoChangeCounter();
    void HarvestPictures(const HtmlDocument& document);
    // The file already in the target folder that holds the `size` bytes just
    // fetched into `name` (hash `hash`), which then need not stay; empty when
    // there is none. `plain` is the name before a clash stamped it.
    QString SameBytesAs(const QByteArray& hash, qint64 size, const QString& name, const QString& plain) const;
    // The browser loads for the crawl: their pictures come from the fetcher.
    void NavigateForCrawl(const QString& headers);
    void SetButtons(bool startEnabled, bool stopEnabled);
    void OnBeforeNavigate2(const QString& address);
    void YieldBeforePatternTest();

    // The cycle's own steps for a page that did not load.
    void PageFailed(const HtmlDocument& document);
    // A pause has ended: the cycle goes on where it waited, or runs for
    // the page that completed meanwhile.
    void PauseEnded();
    // The picture of `src` was written from `page` before and its file is
    // still there under that page: it is not fetched again.
    bool WrittenBefore(const QString& page, const QString& src) const;

    Parts m_Parts;
    QString m_URL;
    // The tree node the pictures of the current page go under: its address,
    // or for a picture opened from a link, the page that linked it.
    QString m_PageKey;
    // A picture or the load of the current page failed in a way that may
    // mend: the page is not recorded as visited.
    bool m_PageIncomplete = false;
    // The page loading is the parse page itself (not one from the queue),
    // and it failed to load.
    bool m_LoadingParsePage = false;
    bool m_ParsePageFailed = false;
    // Page cycles under way (they nest through the event loop's turns).
    int m_CycleDepth = 0;
    // A page completed while the crawl was paused.
    bool m_MissedDocument = false;
    // A pause begun between two cycles waits in Pause until it ends.
    bool m_PauseWaiting = false;
    // The document whose failure was reported last, so a second cycle on it
    // (Resume) does not report it again.
    std::shared_ptr<HtmlDocument> m_ReportedFailure;
    // A fixed-size stand-in for a text the crawl keeps for its whole run
    // (an address, a page and a picture address): the first 128 bits of
    // its SHA-256. A long crawl keeps one per picture, so the key
    // costs 16 bytes whatever the length of the addresses.
    struct TextKey {
        quint64 high = 0;
        quint64 low = 0;
        friend bool operator==(const TextKey& a, const TextKey& b)
        {
            return a.high == b.high && a.low == b.low;
        }
        friend size_t qHash(const TextKey& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.high, key.low);
        }
    };
    static TextKey KeyOf(QStringView text);
    // The key of bytes by their SHA-256 (`sha256`): its first 128 bits.
    static TextKey KeyOfDigest(QByteArrayView sha256);
    // Page address + newline + picture address of every picture written
    // from a parse page since the crawl began: a Start after Stop goes on
    // without fetching them again. Emptied when a crawl runs to its end.
    QSet<TextKey> m_WrittenThisCrawl;
    int m_ImageIndex = 0;
    // The src of the picture taken last, to fetch next: its larger srcset
    // candidate failed for good. Empty when there is none.
    QString m_FallbackSrc;
    bool m_StartEnabled = true;
    bool m_StopEnabled = false;
    QString m_PauseCaption = QStringLiteral("Pause");
    // The document of the page cycle that runs now.
    std::shared_ptr<HtmlDocument> m_Document;
    // The pictures this crawl saved, by the key of their bytes' SHA-256: the
    // same bytes are never saved twice by one crawl.
    QHash<TextKey, QString> m_SavedThisCrawl;
    // The pages this crawl loaded, by the key of their address in lower case, with the most
    // levels each was loaded with: a page is loaded again only when it is
    // reached with more.
    QHash<TextKey, int> m_LoadedThisCrawl;
    // The pages of this crawl whose links were harvested with levels left
    // for the pages they queued (an index, an album page), in lower case.
    // They lead to what is new on the next crawl, so they are never
    // recorded as visited, also when this crawl reaches them again as the
    // last page of a path.
    QSet<QString> m_HubsThisCrawl;
    // The file each picture address (by its key) was written to by this
    // crawl: a picture shown on many pages is fetched once.
    QHash<TextKey, QString> m_PictureFilesThisCrawl;
    // The size of each picture address this crawl skipped as too small: a
    // spacer or logo shown on every page is fetched once.
    QHash<QString, QSize> m_SmallThisCrawl;
    bool TooSmall(QSize size) const;
    // The current page's links lead on (see m_HubsThisCrawl).
    void NoteHub();
    bool IsHub(const QString& address) const { return m_HubsThisCrawl.contains(address.toLower()); }
    // The picture of `src` was written by this crawl and its file is still
    // there: `page` shows that file, and true. False when it must be fetched.
    bool ShowWrittenThisCrawl(const QString& page, const QString& src);
    // The hubs and parse pages as the last crawls found them, and the links
    // the current page's harvest took (whole once `m_LinksComplete`).
    HubPages m_HubPages;
    QStringList m_HarvestedLinks;
    bool m_LinksComplete = false;
    // The links of this crawl's hubs, by address in lower case: a hub
    // reached again with more levels has them followed deeper without
    // being loaded again.
    QHash<QString, QStringList> m_HubLinksThisCrawl;
    // The page just taken from the queue is such a hub: its links are
    // queued with its new levels, and true.
    bool FollowKeptLinks();
    // Keeps the current page's validators and links for the next crawl.
    void KeepHubPage();
    // The cycle of a page the server says has not changed: its kept links
    // are queued as its harvest would; it has no pictures to take.
    void UnchangedPageCycle();
    // Since the event loop last had a turn during link harvesting; invalid
    // before the first.
    QElapsedTimer m_SinceYield;
};

} // namespace crawl
