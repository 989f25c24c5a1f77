#include "app/crawl/CrawlSession.h"

#include "app/crawl/browser/BrowserHost.h"

namespace crawl {

CrawlSession::CrawlSession(BrowserHost* browser, QObject* parent)
    : QObject(parent), treeList(tree, [this] { return m_TargetFolder; }),
      oldLinks([this] { return m_TargetFolder; })
{
    bitmap.SetCookieJar(browser->CookieJar());
    bitmap.SetUserAgent(browser->UserAgent());
    engine = std::make_unique<CrawlEngine>(
        CrawlEngine::Parts{browser, &bitmap, &oldLinks, &tree, &treeList, [this] { return m_TargetFolder; }});
    oldLinks.SetSaveHooks({[this] {
                               if (!m_TargetFolder.isEmpty())
                                   basRegistrySettings::SaveTargetFolder(m_TargetFolder);
                           },
                           {},
                           [this] { SaveSettings(); }});
}

CrawlSession::~CrawlSession() = default;

void CrawlSession::SetTargetFolder(const QString& folder)
{
    m_TargetFolder = basRegistrySettings::WithSeparator(folder);
}

basRegistrySettings::Lists CrawlSession::Lists()
{
    return {&engine->lstParsePages, &engine->lstAddLikeLinks, &engine->lstExcludedLikeLinks,
            &engine->lstExcludedLikeImages};
}

bool CrawlSession::LoadAll()
{
    basRegistrySettings::NoteStoreAtStart();
    SetTargetFolder(basRegistrySettings::LoadSavePath());
    basRegistrySettings::SaveTargetFolder(m_TargetFolder);
    if (!basRegistrySettings::EnsureTargetFolder(m_TargetFolder))
        return false;
    const auto options = basRegistrySettings::LoadOptions();
    engine->ImagesLastPage = options.imagesLastPage;
    engine->SaveAlways = options.saveAlways;
    RunAtStartup = options.runAtStartup;
    engine->FollowHttps = options.followHttps;
    engine->SendPageAddress = options.sendPageAddress;
    for (ListModel* list :
         {&engine->lstExcluded, &engine->lstSelected, &engine->lstParsePages, &engine->lstAddLikeLinks,
          &engine->lstExcludedLikeLinks, &engine->lstExcludedLikeImages})
        list->Clear();
    basRegistrySettings::LoadLists(Lists());
    oldLinks.LoadOldLinks();
    treeList.LoadTreeList();
    return true;
}

void CrawlSession::SaveSettings()
{
    basRegistrySettings::Options options{engine->ImagesLastPage, RunAtStartup, engine->SaveAlways};
    options.followHttps = engine->FollowHttps;
    options.sendPageAddress = engine->SendPageAddress;
    basRegistrySettings::SaveSettings(options, Lists());
}

bool CrawlSession::SaveAll()
{
    // Each save keeps its old file whole when it cannot write the new one.
    const bool tree = treeList.SaveTreeList();
    const bool links = oldLinks.SaveOldLinks();
    return tree && links;
}

} // namespace crawl
