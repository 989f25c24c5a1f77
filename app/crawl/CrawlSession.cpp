#include "app/crawl/CrawlSession.h"

#include "app/crawl/browser/BrowserHost.h"
#include "platform/System.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using crawl::ListModel;

namespace crawl {

CrawlSession::CrawlSession(BrowserHost* browser, QObject* parent)
    : QObject(parent), treeList(tree, [this] { return m_TargetFolder; }),
      oldLinks([this] { return m_TargetFolder; }), fetchedPictures([this] { return m_TargetFolder; }),
      m_Browser(browser)
{
    bitmap.SetCookieJar(browser->CookieJar());
    bitmap.SetUserAgent(browser->UserAgent());
    bitmap.SetPacer(&pacer);
    browser->SetPacer(&pacer);
    engine = std::make_unique<CrawlEngine>(CrawlEngine::Parts{
        browser, &bitmap, &oldLinks, &tree, &treeList, [this] { return m_TargetFolder; }, &fetchedPictures});
    // The memory of fetched pictures keeps its file open while a crawl runs only.
    connect(engine.get(), &CrawlEngine::CrawlFinished, this, [this] { fetchedPictures.Close(); });
    oldLinks.SetSaveHooks({[this] {
                               if (!m_TargetFolder.isEmpty())
                                   basRegistrySettings::SaveTargetFolder(m_TargetFolder);
                           },
                           {},
                           [this] { SaveSettings(); }});
}

CrawlSession::~CrawlSession()
{
    // The host may outlive the session (a window's, a test's): it forgets
    // the session's pacer.
    m_Browser->SetPacer(nullptr);
}

void CrawlSession::SetTargetFolder(const QString& folder)
{
    // File names are appended straight to this text, hence the separator.
    m_TargetFolder = basRegistrySettings::WithSeparator(folder);
}

basRegistrySettings::Lists CrawlSession::Lists()
{
    return {&engine->ParsePages(), &engine->AddLikeLinks(), &engine->ExcludedLikeLinks(),
            &engine->ExcludedLikeImages()};
}

bool CrawlSession::LoadAll(const StartSteps& steps)
{
    const auto run = [](const std::function<void()>& step) {
        if (step)
            step();
    };
    // A store that cannot be used now gives a run on defaults, which later
    // saves must not write over it.
    basRegistrySettings::NoteStoreAtStart();
    if (steps.prepare && !steps.prepare())
        return false;
    for (ListModel* list :
         {&engine->Excluded(), &engine->Selected(), &engine->ParsePages(), &engine->AddLikeLinks(),
          &engine->ExcludedLikeLinks(), &engine->ExcludedLikeImages()})
        list->Clear();
    basRegistrySettings::Settings settings;
    const bool go = basRegistrySettings::LoadSettings(Lists(), settings);
    SetTargetFolder(settings.targetFolder);
    if (steps.settingsRead)
        steps.settingsRead(settings);
    if (!go)
        return false;
    m_CollectionBusy = false;
    while (OwnTargetFolder() == platform::CollectionLock::Result::Busy) {
        if (!steps.collectionBusy || !steps.collectionBusy()) {
            m_CollectionBusy = true;
            return false;
        }
    }
    if (OwnsTargetFolder())
        RemoveLeftovers(m_TargetFolder);
    engine->ImagesLastPage = settings.options.imagesLastPage;
    engine->SaveAlways = settings.options.saveAlways;
    engine->ShowPicturesWhileCrawling = settings.options.showPicturesWhileCrawling;
    engine->SkipFetchedPictures = settings.options.skipFetchedPictures;
    engine->FollowViews = settings.options.followViews;
    engine->SkipSmallPictures = settings.options.skipSmallPictures;
    engine->SmallPictureLimit = {settings.options.smallPictureWidth, settings.options.smallPictureHeight};
    engine->FollowHttps = settings.options.followHttps;
    engine->SendPageAddress = settings.options.sendPageAddress;
    RunAtStartup = settings.options.runAtStartup;
    options = settings.options;
    pacer.SetDelay(options.requestDelayMs);
    run(steps.beforeLinks);
    oldLinks.LoadOldLinks();
    fetchedPictures.Load();
    run(steps.beforeTree);
    treeList.LoadTreeList();
    run(steps.afterTree);
    return true;
}

void CrawlSession::SaveSettings()
{
    basRegistrySettings::Options stored = options;
    stored.imagesLastPage = engine->ImagesLastPage;
    stored.runAtStartup = RunAtStartup;
    stored.saveAlways = engine->SaveAlways;
    stored.showPicturesWhileCrawling = engine->ShowPicturesWhileCrawling;
    stored.skipFetchedPictures = engine->SkipFetchedPictures;
    stored.followViews = engine->FollowViews;
    stored.skipSmallPictures = engine->SkipSmallPictures;
    stored.smallPictureWidth = engine->SmallPictureLimit.width();
    stored.smallPictureHeight = engine->SmallPictureLimit.height();
    stored.followHttps = engine->FollowHttps;
    stored.sendPageAddress = engine->SendPageAddress;
    basRegistrySettings::SaveSettings(stored, Lists());
}

platform::CollectionLock::Result CrawlSession::OwnTargetFolder()
{
    return m_CollectionLock.Acquire(m_TargetFolder);
}

bool CrawlSession::OwnsTargetFolder() const
{
    return m_CollectionLock.Owns() &&
           platform::CollectionLock::SameFolder(m_CollectionLock.Folder(), m_TargetFolder);
}

int CrawlSession::RemoveLeftovers(const QString& folder)
{
    // Every temporary name begins with a dot: the folder's other entries,
    // thousands of pictures in a collection of years, are passed over by
    // their first byte, with no text made of their names and no sorting.
    const QStringList hidden = platform::FolderEntryNames(
        folder, [](const char* name) { return name[0] == '.'; }, false);
    int removed = 0;
    for (const QString& name : std::as_const(hidden)) {
        if (!CrawlEngine::IsTemporaryFileName(name))
            continue;
        const QFileInfo file(QDir(folder).filePath(name));
        if (!file.isFile() || file.isSymLink())
            continue;
        if (QFile::remove(file.filePath()))
            ++removed;
    }
    return removed;
}

bool CrawlSession::SaveCrawl(QStringList* errors)
{
    // A rollover under way decides which tree the list file holds; its
    // moves may go on meanwhile.
    engine->AwaitRolloverTree();
    // Each save keeps its old file whole when it cannot write the new one.
    const bool tree = treeList.SaveTreeList();
    const bool links = oldLinks.SaveOldLinks();
    if (errors) {
        if (!tree && !treeList.LastError().isEmpty())
            *errors << treeList.LastError();
        if (!links && !oldLinks.LastError().isEmpty())
            *errors << oldLinks.LastError();
    }
    return tree && links;
}

bool CrawlSession::SaveAll(QStringList* errors)
{
    while (treeList.SavingTree())
        platform::YieldToEventLoop();
    treeList.SetExiting(true);
    const bool saved = SaveCrawl(errors);
    // The program does not end while a full tree's files are on their way.
    engine->FinishRollover();
    return saved;
}

void CrawlSession::DiscardUnsaved()
{
    engine->FinishRollover();
    while (treeList.SavingTree())
        platform::YieldToEventLoop();
    treeList.Journal().Remove();
    oldLinks.DiscardJournal();
}

} // namespace crawl
