#pragma once
// Everything a crawl needs, put together around one browser host: the image
// tree and its list file, the visited-link lists, the picture fetcher and
// the crawl engine, with the settings loaded from and saved to the registry
// as the main program does at start-up and exit.
#include "app/crawl/CrawlEngine.h"
#include "app/crawl/FetchedPictures.h"
#include "app/crawl/net/AsyncBitmap.h"
#include "app/crawl/net/HostPacer.h"
#include "app/library/ImageTree.h"
#include "app/library/TreeListFile.h"
#include "app/linkhistory/OldLinks.h"
#include "app/settings/RegistrySettings.h"
#include "platform/CollectionLock.h"

#include <QObject>
#include <QStringList>
#include <functional>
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

    // The caller's parts of the start, run between the session's own steps
    // in the order they are listed; any may be left empty.
    struct StartSteps {
        // After the store was checked, before anything is read from it;
        // false ends the start.
        std::function<bool()> prepare;
        // The target folder and options as read, also when the user then
        // gave up on making the folder.
        std::function<void(const basRegistrySettings::Settings&)> settingsRead;
        // Before the visited links are read; before and after the image tree is read.
        // Another program writes the target folder now; true to try again,
        // false (or left empty) ends the start.
        std::function<bool()> collectionBusy;
        std::function<void()> beforeLinks;
        std::function<void()> beforeTree;
        std::function<void()> afterTree;
    };
    // Start-up, the one order for the window and the headless crawl: the
    // store checked, the target folder, options and lists from it, the
    // collection taken over (its lock, and the temporary files a killed
    // run left), then the visited-link lists and the image tree from their
    // files. False when a step chose to end, the target folder cannot be
    // made and the user chose to end, or another program writes the folder
    // (CollectionBusy): then nothing of the collection was read or written.
    bool LoadAll(const StartSteps& steps = {});
    bool CollectionBusy() const { return m_CollectionBusy; }
    // Makes this program the one writer of the target folder as it stands
    // now (see platform::CollectionLock); the lock of a folder used before
    // is let go once the new one is held.
    platform::CollectionLock::Result OwnTargetFolder();
    bool OwnsTargetFolder() const;
    // Removes the temporary files of picture and list writes that a killed
    // run left in `folder`; only for the folder's owner, since a live
    // writer's files look the same. The number removed.
    static int RemoveLeftovers(const QString& folder);
    // The lists a crawl changes, written as the exit writes them: the tree
    // list, then the visited links. False when either could not be written.
    bool SaveCrawl(QStringList* errors = nullptr);
    // The exit status of a whole crawl run, the same for the headless
    // command and for a crawl it handed to the window: 0 everything was
    // done, 1 the lists could not all be saved, 2 nothing could be crawled
    // (`failed` pages or pictures, and no page `loaded`), 3 some pages or
    // pictures failed.
    static int RunStatus(bool saved, int failed = 0, int loaded = 1)
    {
        if (!saved)
            return 1;
        if (failed > 0)
            return loaded == 0 ? 2 : 3;
        return 0;
    }
    // Exit: waits for a tree save under way, then writes the tree list, then
    // the visited links (which store the target folder and the settings as
    // well). False when either file could not be written; `errors` gets why.
    bool SaveAll(QStringList* errors = nullptr);
    // Exit without saving: the tree list and the visited links stay as they
    // were last saved, and what was noted since is not taken up at the next
    // start either.
    void DiscardUnsaved();
    // The options and the four lists, as the registry holds them.
    void SaveSettings();
    basRegistrySettings::Lists Lists();

    library::ImageTree tree;
    library::TreeListFile treeList;
    linkhistory::OldLinks oldLinks;
    FetchedPictures fetchedPictures;
    AsyncBitmap bitmap;
    // The delay between two requests to one host, for the crawl's page
    // host and picture fetcher alike ("Delay Between Requests...").
    HostPacer pacer;
    std::unique_ptr<CrawlEngine> engine;
    bool RunAtStartup = false; // kept for the settings it is stored with
    // The options as loaded and changed since; the three above are kept by
    // the engine and RunAtStartup, the others here.
    basRegistrySettings::Options options;

private:
    BrowserHost* m_Browser; // the host the session was made with
    QString m_TargetFolder;
    platform::CollectionLock m_CollectionLock;
    bool m_CollectionBusy = false;
};

} // namespace crawl
