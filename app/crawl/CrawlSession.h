#pragma once
// Everything a crawl needs, put together around one browser host: the image
// tree and its list file, the visited-link lists, the picture fetcher and
// the crawl engine, with the settings loaded from and saved to the registry
// as the main program does at start-up and exit.
#include "app/crawl/CrawlEngine.h"
#include "app/crawl/FetchedPictures.h"
#include "app/crawl/net/AsyncBitmap.h"
#include "app/library/ImageTree.h"
#include "app/library/TreeListFile.h"
#include "app/linkhistory/OldLinks.h"
#include "app/settings/RegistrySettings.h"

#include <QObject>
#include <memory>

namespace crawl {

class BrowserHost;

class CrawlSession : public QObject {
    Q_OBJECT
public:
    explicit CrawlSession(BrowserHost* browser, QObject* parent = nullptr);
    ~CrawlSession() override;

    // The target folder, ending with the separator.
    QString TargetFolder() const { return m_TargetFolder; }
    void SetTargetFolder(const QString& folder);

    // Start-up: the target folder, options and lists from the registry, then
    // the visited-link lists, the memory of fetched pictures and the image
    // tree from their files. False when
    // the target folder cannot be made and the user chose to end.
    bool LoadAll();
    // Exit: the tree list, then the visited links (which store the target
    // folder and the settings as well). False when either file could not be
    // written (treeList.LastError(), oldLinks.LastError() say why).
    bool SaveAll();
    // The options and the four lists, as the registry holds them.
    void SaveSettings();
    basRegistrySettings::Lists Lists();

    ImageTree tree;
    TreeListFile treeList;
    OldLinks oldLinks;
    FetchedPictures fetchedPictures;
    AsyncBitmap bitmap;
    std::unique_ptr<CrawlEngine> engine;
    bool RunAtStartup = false; // kept for the settings it is stored with

private:
    QString m_TargetFolder;
};

} // namespace crawl
