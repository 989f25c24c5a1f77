#include "app/window/frmMain.h"

#include "app/crawl/CrawlSession.h"
#include "app/crawl/ListEditing.h"
#include "app/crawl/MainLifecycle.h"
#include "app/crawl/browser/StaticBrowserHost.h"
#include "app/crawl/browser/webengine/BrowserProfile.h"
#include "app/crawl/browser/webengine/WebEngineBrowserHost.h"
#include "app/crawl/net/CookieJar.h"
#include "app/fileactions/DuplicateResolver.h"
#include "app/fileactions/FileActions.h"
#include "app/library/PreviewPane.h"
#include "app/library/frmViewer.h"
#include "app/linktools/frmCompile.h"
#include "app/linktools/frmLink.h"
#include "app/settings/DesktopIntegration.h"
#include "app/settings/FolderPicker.h"
#include "app/settings/RegistrySettings.h"
#include "app/settings/WindowPlacement.h"
#include "app/window/frmSkipSmall.h"
#include "app/window/frmSplash.h"
#include "controls/GroupFrame.h"
#include "controls/PercentProgressBar.h"
#include "platform/Desktop.h"
#include "platform/Prompt.h"
#include "platform/System.h"
#include "registry/FullRegistry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTextBrowser>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <limits>
#include <utility>

using crawl::ListModel;
using library::ImageTree;
using library::TreeListFile;
using library::TreeNode;
using linkhistory::OldLinks;

using controls::GroupFrame;
using crawl::CrawlEngine;
namespace Twips = controls::Twips;

namespace {

// With their mnemonics (Alt+V, Alt+G, Alt+S), letters no menu of the bar uses.
const char* const kTabCaptions[] = {"&View", "&Get", "&Setup"};
// Drops the time-zone letters ('t') outside quoted literal text.
QString WithoutTimeZone(const QString& format)
{
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    return result.trimmed();
}

// The program's icon, drawn here so the tray always has one: a framed
// picture with a hill and a sun.
// The product's icon, shipped with the program (the menu entries show the
// same picture); drawn here when the file is missing, e.g. in a test build.
QIcon ProgramIcon()
{
    const QString shipped = DesktopIntegration::SharedDataFolder() + QStringLiteral("Vollmark.png");
    if (QFileInfo::exists(shipped)) {
        const QIcon icon(shipped);
        if (!icon.isNull())
            return icon;
    }
    QIcon icon;
    for (int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const double u = size / 16.0;
        p.setPen(QPen(QColor(40, 60, 110), u));
        p.setBrush(QColor(170, 210, 250));
        p.drawRoundedRect(QRectF(u, 2 * u, 14 * u, 12 * u), 2 * u, 2 * u);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 150, 70));
        p.drawEllipse(QRectF(2 * u, 8 * u, 12 * u, 10 * u));
        p.setBrush(QColor(250, 200, 40));
        p.drawEllipse(QRectF(9.5 * u, 4 * u, 3 * u, 3 * u));
        icon.addPixmap(pixmap);
    }
    return icon;
}

// What the preview shows before the first crawl: the steps to the first pictures.
const char* const kEmptyStateText =
    "No pictures yet. To get the first ones:\n\n"
    "1. On the Setup tab, choose a save folder with the \"...\" button beside Target Path.\n"
    "2. Type a start page's address into \"Item adding to a list\" and press the \">\" beside "
    "\"Parse web pages\".\n"
    "3. Tick the new page's check box.\n"
    "4. Press Start.";
const char* const kPreviewHint = "Right-click a page to see its pictures";

} // namespace

frmMain::BrowserFactory frmMain::WebEngineBrowser()
{
    return [] { return std::make_unique<crawl::WebEngineBrowserHost>(crawl::BrowserProfile()); };
}

frmMain::frmMain(QWidget* parent) : frmMain(WebEngineBrowser(), parent) {}

frmMain::frmMain(const BrowserFactory& browser, QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Vollmark"));
    setWindowIcon(ProgramIcon());

    m_BrowserFactory =
        browser ? browser : BrowserFactory([] { return std::make_unique<crawl::StaticBrowserHost>(); });
    m_Browser = m_BrowserFactory();
    m_Session = std::make_unique<crawl::CrawlSession>(m_Browser.get());
    m_FastBrowser = std::make_unique<crawl::StaticBrowserHost>();
    m_FastBrowser->SetUserAgent(m_Browser->UserAgent());
    m_FastBrowser->UseCookieJar(m_Browser->CookieJar());
    m_FastBrowser->SetPacer(&m_Session->pacer);

    auto* host = new QWidget(this);
    host->setObjectName(QStringLiteral("frmMainClient"));
    setCentralWidget(host);

    TabStrip1 = new QTabBar(host);
    TabStrip1->setObjectName(QStringLiteral("TabStrip1"));
    TabStrip1->setExpanding(false);
    for (const char* caption : kTabCaptions)
        TabStrip1->addTab(QString::fromLatin1(caption));
    connect(TabStrip1, &QTabBar::currentChanged, this, &frmMain::TabStrip1_Click);

    CreateFrames(host);
    CreateViewTab();
    CreateGetTab();
    CreateSetupTab();
    CreateStatusBar();
    CreateMenus();
    CreateTray();
    BindCrawl();
    BindTree();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);
    Timer1->start();

    m_CrawlTimer = new QTimer(this);
    m_CrawlTimer->setObjectName(QStringLiteral("CrawlTimer"));
    connect(m_CrawlTimer, &QTimer::timeout, this, &frmMain::ScheduledCrawl_Timer);

    CloseTimer = new QTimer(this);
    CloseTimer->setObjectName(QStringLiteral("CloseTimer"));
    CloseTimer->setInterval(2000);
    connect(CloseTimer, &QTimer::timeout, this, &frmMain::CloseTimer_Timer);

    // The Escape key hides the window from any of its controls.
    qApp->installEventFilter(this);

    // Below this size the Setup tab scrolls; the status bar keeps room for
    // its texts.
    int statusWidth = 0;
    for (const QLabel* panel : m_Panels)
        statusWidth += panel->minimumWidth() + 8; // with the bar's spacing between panels
    setMinimumSize(qMax(Twips::ToPixels(MinimumWidth), statusWidth), Twips::ToPixels(MinimumHeight));
    // The window holds the frames at their designed size until a stored
    // position says otherwise.
    resize(Twips::ToPixels(FrameDesignWidth + FrameWidthMargin),
           Twips::ToPixels(FrameDesignHeight + FrameHeightMargin));
    TabStrip1_Click(TabStrip1->currentIndex());
}

frmMain::~frmMain()
{
    qApp->removeEventFilter(this);
    RemoveTrayIcon();
    // The view shows the host's page: it goes first, then the crawl, then the host.
    delete WebBrowser1;
    WebBrowser1 = nullptr;
    m_FastBrowser->SetPacer(nullptr);
    // A host going down may still finish a page read it had under way; the
    // window, whose crawl is gone by then, no longer hears it.
    m_Browser->disconnect(this);
    m_FastBrowser->disconnect(this);
    m_Session.reset();
    m_FastBrowser.reset();
    m_Browser.reset();
}

void frmMain::SetPanelText(int i, const QString& text)
{
    if (!m_Session || !m_Session->engine->Crawling()) {
        // At once; a text still waiting for this panel is older than this one.
        m_PendingPanels[i].reset();
        m_Panels[i]->setText(text);
        return;
    }
    m_PendingPanels[i] = text;
    if (m_PanelGate.Request())
        ShowPendingPanels();
}

void frmMain::ShowPendingPanels()
{
    for (int i = 0; i < int(m_Panels.size()); ++i)
        if (m_PendingPanels[i])
            m_Panels[i]->setText(*std::exchange(m_PendingPanels[i], std::nullopt));
}

void frmMain::BindCrawl()
{
    CrawlEngine& engine = *m_Session->engine;
    connect(&engine, &CrawlEngine::URLChanged, txtURL, [this](const QString& text) {
        if (txtURL->text() != text)
            txtURL->setText(text);
    });
    connect(txtURL, &QLineEdit::textEdited, &engine, &CrawlEngine::SetURL);
    auto buttons = [this, &engine] {
        for (QPushButton* go : cmdGo)
            go->setEnabled(engine.StartEnabled());
        cmdStop->setEnabled(engine.StopEnabled());
        cmdPause->setText(engine.PauseCaption());
        // While paused the Pause button itself reads "Resume": one such button is enough.
        cmdResume->setHidden(engine.PauseCaption() == QLatin1String("Resume"));
    };
    connect(&engine, &CrawlEngine::ButtonsChanged, this, buttons);
    buttons();
    // While a crawl runs with pictures off, the pages the Get tab shows keep
    // their pictures' places empty rather than full of broken-picture signs.
    auto blocked = [this, &engine] {
        HideBlockedPictures(engine.Crawling() && !engine.ShowPicturesWhileCrawling &&
                            engine.Browser() == m_Browser.get());
    };
    connect(&engine, &CrawlEngine::ButtonsChanged, this, blocked);
    connect(mnuShowPicturesWhileCrawling, &QAction::toggled, this, blocked);
    connect(&engine, &CrawlEngine::DownloadingChanged, this,
            [this](const QString& text) { SetPanelText(1, text); });
    connect(&engine, &CrawlEngine::BrowserStatusChanged, this,
            [this](const QString& text) { SetPanelText(2, text); });
    connect(&engine, &CrawlEngine::ProgramStatusChanged, this,
            [this](const QString& text) { SetPanelText(3, text); });
    connect(&engine, &CrawlEngine::ProgressChanged, Progress1, &controls::PercentProgressBar::SetValue);
    auto progress = [this](const QString& text, int percent) {
        SetPanelText(3, text);
        Progress1->SetValue(percent);
    };
    connect(&m_Session->treeList, &TreeListFile::ProgressChanged, this, progress);
    connect(&m_Session->treeList, &TreeListFile::ExitProgressChanged, this, &frmMain::ShowExitText);
    connect(&m_Session->oldLinks, &OldLinks::ProgressChanged, this,
            [this, progress](const QString& text, int percent) {
                progress(text, percent);
                if (m_Exiting)
                    ShowExitText(text);
            });
    connect(&m_Session->oldLinks, &OldLinks::StatusChanged, this,
            [this](const QString& text) { SetPanelText(3, text); });
    connect(&m_Session->treeList, &TreeListFile::SaveFailed, this, [this](const QString& error) {
        SetPanelText(3, QStringLiteral("Tree list not saved: ") + error);
    });
    connect(&m_Session->oldLinks, &OldLinks::SaveFailed, this, [this](const QString& error) {
        SetPanelText(3, QStringLiteral("Old links not saved: ") + error);
    });

    // A save of the visited links also stores the target folder before it,
    // and the window place and the settings after it.
    m_Session->oldLinks.SetSaveHooks({[this] {
                                          if (!txtFilePath->text().isEmpty())
                                              basRegistrySettings::SaveTargetFolder(txtFilePath->text());
                                      },
                                      [this] {
                                          SaveWindowPosition();
                                          platform::YieldToEventLoop();
                                      },
                                      [this] { SaveSettings(); }});

    for (QPushButton* go : cmdGo)
        connect(go, &QPushButton::clicked, this, &frmMain::cmdGo_Click);

    // The summary of a crawl: pages loaded, pictures saved, links excluded,
    // pages and pictures that failed.
    for (crawl::BrowserHost* host : {m_Browser.get(), static_cast<crawl::BrowserHost*>(m_FastBrowser.get())})
        connect(host, &crawl::BrowserHost::DocumentComplete, this, [this, host] {
            if (m_CrawlCounting && m_Session->engine->Browser() == host &&
                host->Document()->loadFailure.isEmpty())
                ++m_DonePages;
        });
    connect(&engine, &CrawlEngine::FetchFailed, this,
            [this](const QString& page, const QString& address, const QString& reason) {
                if (m_CrawlCounting)
                    m_Failures.append({page, address, reason});
            });
    connect(&engine, &CrawlEngine::PictureSaved, this, [this] {
        if (m_CrawlCounting)
            ++m_DonePictures;
    });
    connect(&engine, &CrawlEngine::PictureSkipped, this, [this] {
        if (m_CrawlCounting)
            ++m_DoneSkipped;
    });
    connect(&engine.Excluded(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                if (m_CrawlCounting)
                    m_DoneExcluded += last - first + 1;
            });
    connect(&engine, &CrawlEngine::CrawlFinished, this, [this] {
        // The page whose cycle ended the crawl is still being counted.
        QTimer::singleShot(0, this, &frmMain::CrawlEnded);
    });
    connect(&engine, &CrawlEngine::LinkExcluded, this,
            [this](const QString& link, const QString& reason) { m_ExcludedReasons.insert(link, reason); });
    connect(cmdStop, &QPushButton::clicked, &engine, &CrawlEngine::Stop);
    connect(cmdStop, &QPushButton::clicked, this, &frmMain::CrawlStopped);
    // Visit shows the page in the Get tab's browser, whatever the crawl uses.
    connect(cmdVisit, &QPushButton::clicked, this, [this, &engine] {
        engine.SetBrowser(m_Browser.get());
        engine.Visit();
    });
    // Enter in the address box does what Visit does.
    connect(txtURL, &QLineEdit::returnPressed, cmdVisit, &QPushButton::click);
    connect(cmdPause, &QPushButton::clicked, &engine, &CrawlEngine::Pause);
    connect(cmdResume, &QPushButton::clicked, &engine, &CrawlEngine::Resume);
}

// The tree view follows the image tree model node by node.
void frmMain::BindTree()
{
    ImageTree& tree = m_Session->tree;
    auto items = std::make_shared<QHash<const TreeNode*, QTreeWidgetItem*>>();
    // Pages that share a title, by title: where they come from more than one
    // host, each shows its host beside the title (the node's text, which the
    // tree list file keeps, stays the title).
    struct TitleGroup {
        QHash<QString, int> hosts; // pages of the group from each host
        QList<const TreeNode*> pages;
    };
    auto titles = std::make_shared<QHash<QString, TitleGroup>>();
    auto showTitles = [items](const TitleGroup& group) {
        const bool withHost = group.hosts.size() > 1;
        for (const TreeNode* page : group.pages)
            if (QTreeWidgetItem* item = items->value(page))
                item->setText(0, PageNodeCaption(page->Text(), page->Key(), withHost));
    };
    connect(&tree, &ImageTree::NodeAdded, TreeView1, [this, items, titles, showTitles](TreeNode* node) {
        QTreeWidgetItem* parent = node->Parent() ? items->value(node->Parent()) : nullptr;
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TreeView1);
        item->setText(0, node->Text());
        item->setData(0, Qt::UserRole, node->Key());
        item->setToolTip(0, node->Key());
        items->insert(node, item);
        if (!node->IsPage())
            return;
        TitleGroup& group = (*titles)[node->Text()];
        group.pages << node;
        const int before = int(group.hosts.size());
        ++group.hosts[QUrl(node->Key()).host()];
        if (before == 1 && group.hosts.size() == 2)
            showTitles(group); // the title repeats from another host now: all of them say theirs
        else
            item->setText(0, PageNodeCaption(node->Text(), node->Key(), group.hosts.size() > 1));
    });
    connect(&tree, &ImageTree::NodeAboutToBeRemoved, TreeView1,
            [this, items, titles, showTitles](TreeNode* node) {
                for (const TreeNode* child : node->ChildNodes())
                    items->remove(child);
                const QScopedValueRollback following(m_TreeFollowsModel, true);
                delete items->take(node);
                if (!node->IsPage())
                    return;
                const auto found = titles->find(node->Text());
                if (found == titles->end())
                    return;
                TitleGroup& group = *found;
                group.pages.removeOne(node);
                const QString host = QUrl(node->Key()).host();
                if (--group.hosts[host] <= 0)
                    group.hosts.remove(host);
                if (group.pages.isEmpty())
                    titles->erase(found);
                else if (group.hosts.size() == 1)
                    showTitles(group); // one host is left: the titles alone tell the pages apart
            });
    connect(&tree, &ImageTree::NodeRenamed, TreeView1, [items](TreeNode* node) {
        if (QTreeWidgetItem* item = items->value(node)) {
            item->setText(0, node->Text());
            item->setData(0, Qt::UserRole, node->Key());
        }
    });
    connect(&tree, &ImageTree::Cleared, TreeView1, [this, items, titles] {
        items->clear();
        titles->clear();
        const QScopedValueRollback following(m_TreeFollowsModel, true);
        TreeView1->clear();
    });
    for (auto changed : {&ImageTree::NodeAdded, &ImageTree::NodeAboutToBeRemoved})
        connect(&tree, changed, this, [this] { QTimer::singleShot(0, this, &frmMain::UpdatePreviewHint); });
    // The View tab's caption names the node shown; when that node goes (a
    // delete, a move) it names the node selected in its place, or reads as
    // at the start once the tree is empty.
    connect(&tree, &ImageTree::NodeAboutToBeRemoved, this,
            [this, initial = Frame1[0]->Caption()](TreeNode* node) {
                const QString caption = Frame1[0]->Caption();
                bool named = caption == node->Key();
                for (const TreeNode* child : node->ChildNodes())
                    named = named || caption == child->Key();
                if (!named)
                    return;
                QTimer::singleShot(0, this, [this, initial, caption] {
                    const ImageTree& tree = m_Session->tree;
                    // Shown anew since, or the name came back (an undo).
                    if (Frame1[0]->Caption() != caption || (tree.Count() > 0 && tree.Find(caption)))
                        return;
                    const TreeNode* selected = tree.Count() > 0 ? tree.SelectedItem() : nullptr;
                    Frame1[0]->SetCaption(selected ? selected->Key() : initial);
                });
            });
    connect(&tree, &ImageTree::Cleared, this, &frmMain::UpdatePreviewHint);
    // An emptied tree (its last node gone, a rollover, another tree list
    // opened) leaves nothing to name: the caption reads as at the start,
    // whatever it named ("Total Nodes = 6" too).
    auto emptied = [this, initial = Frame1[0]->Caption()] {
        if (m_Session->tree.Count() == 0)
            Frame1[0]->SetCaption(initial);
    };
    connect(&tree, &ImageTree::Cleared, this, emptied);
    connect(&tree, &ImageTree::NodeAboutToBeRemoved, this,
            [this, emptied] { QTimer::singleShot(0, this, emptied); });
    UpdatePreviewHint();
    connect(&tree, &ImageTree::SelectionChanged, TreeView1, [this, items](TreeNode* node) {
        QTreeWidgetItem* item = node ? items->value(node) : nullptr;
        if (item == TreeView1->currentItem())
            return;
        // A selection made by the program raises no node click; whoever
        // made it shows the node if it wants to.
        const QScopedValueRollback following(m_TreeFollowsModel, true);
        TreeView1->setCurrentItem(item);
    });
}

QString frmMain::PageNodeCaption(const QString& title, const QString& key, bool withHost)
{
    const QString host = QUrl(key).host();
    if (!withHost || host.isEmpty())
        return title;
    return QStringLiteral("%1 (%2)").arg(title, host);
}

// ---------------------------------------------------------------- start-up

// The start's order is the session's; the window adds its own steps.
bool frmMain::Form_Load()
{
    crawl::CrawlSession::StartSteps steps;
    steps.prepare = [this] { return PrepareStart(); };
    steps.settingsRead = [this](const basRegistrySettings::Settings& settings) { ShowSettings(settings); };
    steps.collectionBusy = [this] { return AskCollectionBusy(); };
    steps.beforeLinks = [this] {
        // The loading notice over the tree.
        Label1->setText(QStringLiteral("Loading\nImage Tree List\nPlease wait..."));
        Label1->show();
        Label1->raise();
        TreeView1->hide();
    };
    steps.beforeTree = [this] {
        show();
        // The timers run from here: the old close request is gone. Start
        // and Continue only beep while the tree loads.
        CloseTimer->start();
        Timer1->start();
    };
    steps.afterTree = [this] {
        TreeView1->show();
        Label1->hide();
        BuildLocationMenus();
    };
    if (!m_Session->LoadAll(steps))
        return false;
    m_Started = true;
    // Requests that came while the start ran are answered now.
    QTimer::singleShot(0, this, [this] {
        for (const auto& [request, peer] : std::exchange(m_WaitingRequests, {}))
            if (peer)
                AnswerRequest(request, peer);
    });
    return true;
}

bool frmMain::PrepareStart()
{
    // A close request left from earlier does not close this copy.
    MainLifecycle::DeleteCloseRequest();
    // The save folder.
    UseWritableSaveFolder();
    m_SaveFolder = basRegistrySettings::LoadTargetFolder();
    if (!MainLifecycle::EnsureSaveFolder(m_SaveFolder))
        return false;
    // The undo journal starts empty with the file actions.
    if (!m_Viewer) {
        m_Viewer = std::make_unique<frmViewer>(this);
        m_Resolver = std::make_unique<fileactions::DuplicateResolver>(m_Session->tree, *m_Viewer);
        connect(m_Resolver.get(), &fileactions::DuplicateResolver::DuplicatesChanged, Label15,
                &QLabel::setText);
    }
    m_Actions = std::make_unique<fileactions::FileActions>(fileactions::FileActions::Parts{
        &m_Session->tree, &m_Session->treeList, m_Resolver.get(),
        [this] { return m_Session->TargetFolder(); }, m_SaveFolder,
        [this] { return m_Session->engine->SaveAlways; }, [] { std::exit(0); }});
    // The Setup tab's undo list shows the journal, newest first.
    UndoShow->clear();
    connect(m_Actions.get(), &fileactions::FileActions::JournalChanged, UndoShow,
            [this] { UndoShow->setPlainText(m_Actions->UndoList().join(QLatin1Char('\n'))); });
    connect(m_Actions.get(), &fileactions::FileActions::LastMovedChanged, m_Panels[4], &QLabel::setText);
    connect(m_Actions.get(), &fileactions::FileActions::MovedToChanged, m_Panels[5], &QLabel::setText);
    // After a move, delete or undo the preview shows the node the action chose.
    connect(m_Actions.get(), &fileactions::FileActions::ShowNodeRequested, this,
            [this](TreeNode* node, int button) {
                if (node && m_Session->tree.SelectedItem() != node)
                    m_Session->tree.SetSelectedItem(node);
                ShowNode(button, 0);
            });
    // The frame of the selected tab, and the window's place.
    TabStrip1_Click(TabStrip1->currentIndex());
    LoadWindowPosition();
    return true;
}

void frmMain::ShowSettings(const basRegistrySettings::Settings& settings)
{
    mnuFastCrawl->setChecked(settings.options.fastCrawl);
    SetCrawlEvery(settings.options.crawlEveryHours);
    // The box shows the folder even when the user gave up on it.
    txtFilePath->setText(settings.targetFolder);
    mnuImagesLastPage->setChecked(settings.options.imagesLastPage);
    mnuSaveAlways->setChecked(settings.options.saveAlways);
    mnuRunStartup->setChecked(settings.options.runAtStartup);
    mnuShowPicturesWhileCrawling->setChecked(settings.options.showPicturesWhileCrawling);
    mnuSkipFetchedPictures->setChecked(settings.options.skipFetchedPictures);
    mnuFollowViews->setChecked(settings.options.followViews);
    mnuSkipSmallPictures->setChecked(settings.options.skipSmallPictures);
    mnuFollowHttps->setChecked(settings.options.followHttps);
    mnuSendPageAddress->setChecked(settings.options.sendPageAddress);
}

void frmMain::LoadWindowPosition()
{
    m_PositionLoading = true;
    const basRegistrySettings::WindowPosition p = basRegistrySettings::LoadWindowPosition();
    resize(qMax(1, Twips::ToPixels(p.Width)), qMax(1, Twips::ToPixels(p.Height)));
    move(Twips::ToPixels(p.Left), Twips::ToPixels(p.Top));
    if (p.State == 2)
        setWindowState(windowState() | Qt::WindowMaximized);
    m_PositionLoading = false;
    m_PositionLoaded = true;
    Form_Resize();
}

void frmMain::SaveWindowPosition()
{
    if (!m_PositionLoaded)
        return; // nothing of the stored place is overwritten before it was read
    basRegistrySettings::WindowPosition p;
    p.State = isMaximized() ? 2 : 0;
    const QRect place = isMaximized() ? normalGeometry() : QRect(pos(), size());
    p.Left = Twips::FromPixels(place.x());
    p.Top = Twips::FromPixels(place.y());
    p.Width = Twips::FromPixels(place.width());
    p.Height = Twips::FromPixels(place.height());
    basRegistrySettings::SaveWindowPosition(p);
}

void frmMain::SaveSettings()
{
    m_Session->RunAtStartup = mnuRunStartup->isChecked();
    m_Session->SaveSettings();
}

void frmMain::TabStrip1_Click(int index)
{
    // A tab brought by the keyboard takes the keys: focus on a tab that goes
    // away moves to the new tab's first control (a click leaves it to Qt).
    const bool keyed = std::exchange(m_TabByKey, false);
    QWidget* focused = QApplication::focusWidget();
    bool focusLeaves = false;
    for (int i = 0; i < int(Frame1.size()); ++i)
        focusLeaves = focusLeaves || (i != index && focused && Frame1[i]->isAncestorOf(focused));
    for (int i = 0; i < int(Frame1.size()); ++i)
        Frame1[i]->setVisible(i == index);
    if (index >= 0 && index < int(Frame1.size())) {
        Frame1[index]->raise();
        if (keyed && focusLeaves)
            FirstControlOfTab(index)->setFocus(Qt::TabFocusReason);
    }
}

QWidget* frmMain::FirstControlOfTab(int index) const
{
    switch (index) {
    case 0:
        return TreeView1;
    case 1:
        return txtURL;
    default:
        return ParseName;
    }
}

bool frmMain::SwitchTabKey(const QKeyEvent* key)
{
    const Qt::KeyboardModifiers held =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    int step = 0;
    if (held == Qt::ControlModifier && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_PageDown))
        step = 1;
    else if (held == Qt::ControlModifier && key->key() == Qt::Key_PageUp)
        step = -1;
    else if (held == (Qt::ControlModifier | Qt::ShiftModifier) &&
             (key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Tab))
        step = -1;
    if (step == 0)
        return false;
    const int count = TabStrip1->count();
    m_TabByKey = true;
    TabStrip1->setCurrentIndex((TabStrip1->currentIndex() + step + count) % count);
    m_TabByKey = false;
    return true;
}

// ---------------------------------------------------------------- timers

QString frmMain::ClockText(const QTime& time)
{
    const QLocale locale = QLocale::system();
    return locale.toString(time, WithoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
}

void frmMain::Timer1_Timer()
{
    m_Panels[6]->setText(ClockText(QTime::currentTime()));
}

void frmMain::CloseTimer_Timer()
{
    if (m_Exiting)
        return;
    if (MainLifecycle::CloseRequested()) {
        mnuExitW_Click();
        return;
    }
    // Every 21st tick the icon is put in place again, which also brings it
    // back after the desktop's panel was restarted.
    if (++m_TrayRefreshCount > 20) {
        AddTrayIcon();
        m_TrayRefreshCount = 0;
    }
}

// ---------------------------------------------------------------- tray, hiding

bool frmMain::TrayIconShown() const
{
    return m_TrayIcon->isVisible();
}

void frmMain::AddTrayIcon()
{
    if (m_TrayAvailable && !m_TrayIcon->isVisible())
        m_TrayIcon->show();
}

void frmMain::RemoveTrayIcon()
{
    if (m_TrayIcon)
        m_TrayIcon->hide();
}

void frmMain::HideToTray()
{
    AddTrayIcon();
    if (m_TrayAvailable)
        hide();
    else
        showMinimized();
}

void frmMain::ShowFromTray()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void frmMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || !m_TrayAvailable)
        return;
    // Minimised: into the notification area, as a normal window. The state
    // goes back to normal before the window is hidden: on X11 leaving the
    // minimised state maps the window again, and a window mapped while it is
    // hidden is never painted, which leaves a black frame on the screen.
    QTimer::singleShot(0, this, [this] {
        if (!isMinimized() || m_MnuExit)
            return;
        AddTrayIcon();
        setWindowState(windowState() & ~Qt::WindowMinimized);
        hide();
    });
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    // The window sees every key of its own controls first (other windows,
    // the editor and message boxes included, keep theirs).
    if (event->type() == QEvent::KeyRelease || event->type() == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == this || isAncestorOf(widget)) && !m_MnuExit) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
                m_PressedWith.insert(key->key(), key->modifiers());
            if (event->type() == QEvent::KeyRelease && Form_KeyUp(key))
                return true;
            if (event->type() == QEvent::KeyPress && SwitchTabKey(key))
                return true;
            if (event->type() == QEvent::KeyPress && watched == TreeView1 && TreeView1_KeyPress(key))
                return true;
        }
    }
    // A tab's mnemonic (Alt and its letter) is the keyboard too; the tab strip
    // switches right after this.
    if (event->type() == QEvent::Shortcut && watched == TabStrip1) {
        m_TabByKey = true;
        QTimer::singleShot(0, this, [this] { m_TabByKey = false; });
    }
    // The summary of a crawl with failures opens their list.
    if (event->type() == QEvent::MouseButtonRelease && watched == m_Panels[3] && !m_CrawlCounting &&
        !m_Failures.isEmpty() && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        ShowFailures();
        return true;
    }
    if (event->type() == QEvent::ToolTip && lstExcluded && watched == lstExcluded->viewport())
        return ExcludedToolTip(static_cast<QHelpEvent*>(event));
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        for (QListView* list : {lstParsePages, lstExcluded, lstSelected})
            if (list && watched == list->viewport())
                ListRightPressed(list);
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- exit

void frmMain::mnuExitW_Click()
{
    RemoveTrayIcon();
    m_MnuExit = true;
    close();
}

void frmMain::mnuExitNow_Click()
{
    RemoveTrayIcon();
    m_MnuExit = true;
    m_CloseWithoutSaving = true;
    close();
}

void frmMain::mnuExit_Click()
{
    RemoveTrayIcon();
    m_MnuExit = true;
    // The window closes once the tray's pop-up menu has gone.
    QTimer::singleShot(0, this, &QWidget::close);
}

void frmMain::closeEvent(QCloseEvent* event)
{
    if (!m_MnuExit) {
        // The close box keeps the program running in the notification area.
        event->ignore();
        HideToTray();
        return;
    }
    if (m_Exiting) {
        event->ignore();
        return;
    }
    ExitSequence();
    event->accept();
    Q_EMIT ProgramEnded();
}

void frmMain::ShowExitText(const QString& text)
{
    if (m_Splash)
        m_Splash->SetText(text);
    Q_EMIT ExitProgress(text);
}

void frmMain::ExitSequence()
{
    m_Exiting = true;
    Timer1->stop();
    CloseTimer->stop();
    // The window goes at once; the splash tells how the saving goes. A
    // hidden browser no longer paints while the files are written.
    hide();
    m_Splash = new frmSplash;
    m_Splash->setAttribute(Qt::WA_DeleteOnClose);
    m_Splash->show();
    platform::YieldToEventLoop();

    crawl::CrawlSession& session = *m_Session;
    bool saved = false;
    QStringList errors;
    if (m_CloseWithoutSaving) {
        session.DiscardUnsaved();
        errors << QStringLiteral("Vollmark was closed without saving");
    } else {
        saved = session.SaveAll(&errors);
        if (!saved && !errors.isEmpty()) {
            // Each file kept its last saved contents; the user hears why.
            platform::MsgBox(QStringLiteral("Vollmark could not save everything before exiting; the files "
                                            "keep their last saved contents.\n") +
                             errors.join(QLatin1Char('\n')));
        }
    }
    // A crawl another program handed over ends with the program; the asker
    // hears how it went.
    TellHandedCrawl(saved, errors);
    if (!m_CloseWithoutSaving) {
        platform::YieldToEventLoop();
        MainLifecycle::EmptyTrash(txtFilePath->text(), [this](const QString& text) { ShowExitText(text); });
        session.oldLinks.DiscardLists();
    }
    // Every other window of the program goes with this one.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible())
            window->close();
    if (m_Splash)
        m_Splash->close();
    RemoveTrayIcon();
}

// ---------------------------------------------------------------- settings

void frmMain::mnuSaveOptions_Click()
{
    if (basRegistrySettings::StartedOnDefaults()) {
        // The stored settings were never read: storing now replaces them.
        const auto answer = platform::Prompt().Message(
            QStringLiteral("Vollmark started with default settings because its settings could not be "
                           "read:\n") +
                basRegistrySettings::StartProblem() +
                QStringLiteral("\n\nReplace the stored settings with the ones in use now?"),
            platform::PromptButtons::YesNo, QString());
        if (answer != platform::PromptAnswer::Yes)
            return;
        basRegistrySettings::AcceptRunSettings();
        if (!txtFilePath->text().isEmpty())
            basRegistrySettings::SaveTargetFolder(txtFilePath->text());
    }
    SaveWindowPosition();
    platform::YieldToEventLoop();
    SaveSettings();
}

void frmMain::mnuRunStartup_Click()
{
    // The action has toggled its check mark already.
    if (mnuRunStartup->isChecked())
        DesktopIntegration::WriteRunEntry();
    else
        DesktopIntegration::DeleteRunEntry();
    m_Session->RunAtStartup = mnuRunStartup->isChecked();
}

void frmMain::mnuClearBrowserData_Click()
{
    auto* web = qobject_cast<crawl::WebEngineBrowserHost*>(m_Browser.get());
    if (platform::Prompt().Message(
            QStringLiteral("Remove the browser's cookies, cache and site storage?\n\n"
                           "Sites you have logged in to will ask you to log in again."),
            platform::PromptButtons::YesNo,
            QStringLiteral("Clear Browser Data")) != platform::PromptAnswer::Yes)
        return;
    // Every cookie the program holds: the browser's, and those of the jar
    // the picture fetcher and the fast crawl's host share with it. The
    // static browser keeps nothing beyond the run but its cookies.
    crawl::ClearBrowserData(web ? web->Profile() : nullptr, m_Browser->CookieJar());
    if (m_FastBrowser->CookieJar() != m_Browser->CookieJar())
        crawl::ClearCookieJar(m_FastBrowser->CookieJar());
}

void frmMain::txtFilePath_Change()
{
    const QString text = txtFilePath->text();
    if (text.isEmpty())
        return;
    const QString normal = basRegistrySettings::WithSeparator(text);
    if (normal != text) {
        txtFilePath->setText(normal); // runs this handler once more
        return;
    }
    if (!FollowTargetFolder(normal))
        return;
    basRegistrySettings::SaveTargetFolder(normal);
}

void frmMain::cmdDir_Click()
{
    const QString folder =
        DesktopIntegration::PickFolder(this, QStringLiteral("Select Directory to store files"));
    if (!folder.isEmpty())
        txtFilePath->setText(basRegistrySettings::WithSeparator(folder));
}

void frmMain::Command1_Click()
{
    if (m_Session->engine->ParsePages().ListCount() == 0) {
        platform::MsgBox(QLatin1String(CrawlEngine::kEmptyListMessage));
        return;
    }
    Q_EMIT LinkAnalyzerRequested();
    frmLink::Show(*m_Session->engine, m_Session->oldLinks, this, m_BrowserFactory());
}

// ---------------------------------------------------------------- list editing

ListModel* frmMain::ModelOf(QListView* list) const
{
    return list ? qobject_cast<ListModel*>(list->model()) : nullptr;
}

void frmMain::SelectParse(QListView* NewObj)
{
    ListModel* model = ModelOf(NewObj);
    if (!model)
        return;
    ListEditing::EntryBoxes boxes{ParseName->text(), txtParseNum->text()};
    if (!ListEditing::SelectParse(*model, boxes))
        return;
    ParseName->setText(boxes.ParseName);
    txtParseNum->setText(boxes.txtParseNum);
}

void frmMain::UnSelectParse(QListView* NewObj)
{
    ListModel* model = ModelOf(NewObj);
    if (!model)
        return;
    ListEditing::EntryBoxes boxes{ParseName->text(), txtParseNum->text()};
    if (!ListEditing::UnSelectParse(*model, boxes))
        return;
    ParseName->setText(boxes.ParseName);
    txtParseNum->setText(boxes.txtParseNum);
    ParseName->setFocus();
    ParseName->selectAll();
}

QList<int> frmMain::SelectedRows(QListView* list) const
{
    QList<int> rows;
    for (const QModelIndex& index : list->selectionModel()->selectedIndexes())
        rows << index.row();
    return rows;
}

void frmMain::TransferLinks(int which)
{
    CrawlEngine& engine = *m_Session->engine;
    OldLinks& oldLinks = m_Session->oldLinks;
    // ListEditing refuses a move while a crawl runs, and says so.
    if (which >= 2 && !engine.Crawling()) {
        // Links taken out of the queue by hand say so in "Excluded Links".
        const QList<int> rows = which == 2 ? SelectedRows(lstSelected) : QList<int>();
        for (int row = 0; row < engine.Selected().ListCount(); ++row)
            if (which == 3 || rows.contains(row))
                m_ExcludedReasons.insert(CrawlEngine::EntryLink(engine.Selected().Text(row)),
                                         QStringLiteral("Moved here by hand from Selected Links"));
    }
    switch (which) {
    case 0:
        ListEditing::cmdSelect(engine, oldLinks, SelectedRows(lstExcluded));
        break;
    case 1:
        ListEditing::cmdSelectAll(engine, oldLinks);
        break;
    case 2:
        ListEditing::cmdUnselect(engine, oldLinks, SelectedRows(lstSelected));
        break;
    default:
        ListEditing::cmdUnselectAll(engine, oldLinks);
        break;
    }
}

void frmMain::ListClicked(QListView* list)
{
    ListModel* model = ModelOf(list);
    const int index = model->ListIndex();
    if (index < 0)
        return;
    if (list == lstParsePages) {
        Label13->setText(QString::number(model->ItemData(index)));
        return;
    }
    list->setToolTip(model->Text(index));
    if (list == lstSelected) {
        Label16->setText(QString::number(model->ItemData(index)));
        ParseName->setText(model->Text(index));
    }
}

void frmMain::ListRightPressed(QListView* list)
{
    ListModel* model = ModelOf(list);
    const int index = model->ListIndex();
    if (index < 0)
        return;
    const QString text = model->Text(index);
    platform::Desktop().Open(list == lstSelected ? CrawlEngine::EntryLink(text) : text);
}

void frmMain::ParseName_Change()
{
    const QString text = ParseName->text();
    for (QListView* list : {lstAddLikeLinks, lstExcludedLikeLinks, lstExcludedLikeImages})
        ModelOf(list)->SetListIndex(FindListItem(list, text, false, -1));
}

int frmMain::FindListItem(const QAbstractItemView* list, const QString& text, bool exact, int start)
{
    return list && list->model() ? ListEditing::FindListItem(*list->model(), text, exact, start) : -1;
}

int frmMain::FindListItem(const QComboBox* combo, const QString& text, bool exact, int start)
{
    return combo && combo->model() ? ListEditing::FindListItem(*combo->model(), text, exact, start) : -1;
}

bool frmMain::LoadingTree() const
{
    return m_Session->treeList.LoadingTree();
}

bool frmMain::SavingTree() const
{
    return m_Session->treeList.SavingTree();
}

// ---------------------------------------------------------------- preview

void frmMain::ShowNode(int Button, int Shift)
{
    Q_UNUSED(Shift);
    ImageTree& tree = m_Session->tree;
    if (tree.Count() == 0)
        return;
    if (Button == 4) {
        mnuRightClickCopy->popup(QCursor::pos());
        return;
    }
    TreeNode* node = tree.SelectedItem();
    if (!node || (Button != 1 && Button != 2))
        return;
    const QString folder = m_Session->TargetFolder();
    auto existing = [&folder](const TreeNode* picture) {
        const QString path = folder + picture->Text();
        return !picture->Text().isEmpty() && QFile::exists(path) ? path : QString();
    };
    if (Button == 2) {
        Frame1[0]->SetCaption(node->Key());
        QList<PreviewPane::Thumb> thumbs;
        thumbs.reserve(node->Children());
        // No file is looked at here: the pane reads the headers (on its
        // workers for a page of many pictures) and leaves a missing file's
        // cell empty.
        for (const TreeNode* child : node->ChildNodes())
            thumbs.append({child->Text().isEmpty() ? QString() : folder + child->Text(), tree.Index(child)});
        Picture2->ShowThumbs(thumbs);
        return;
    }
    const bool picture = node->Children() == 0 && node->Root()->Text() != node->Text();
    Picture2->ShowPicture(picture, picture ? existing(node) : QString(), MousePressed);
}

void frmMain::RemoveThumbs()
{
    Picture2->RemoveThumbs();
}

void frmMain::TreeView1_MouseDown()
{
    MousePressed = true;
}

void frmMain::TreeView1_MouseUp(int Button, int Shift)
{
    ShowNode(Button, Shift);
    MousePressed = false;
}

void frmMain::TreeView1_NodeClick(TreeNode* Node)
{
    if (MousePressed)
        return; // the release shows it, with its own button
    ShowNode(Node->Children() > 0 ? 2 : 1, 0);
}

void frmMain::TreeView1_Click()
{
    const ImageTree& tree = m_Session->tree;
    if (tree.Count() > 0 && tree.SelectedItem())
        Frame1[0]->SetCaption(tree.SelectedItem()->Key());
}

void frmMain::Image1_Click(const QString& Tag)
{
    ImageTree& tree = m_Session->tree;
    if (tree.Count() == 0) {
        RemoveThumbs();
        return;
    }
    TreeNode* node = tree.Item(Tag.toInt());
    if (!node)
        return; // the tree changed since the thumbnails were laid out
    tree.SetSelectedItem(node);
    TreeView1_MouseUp(1, 0);
    Frame1[0]->SetCaption(QStringLiteral("Total Nodes = ") + QString::number(tree.Count()));
}

// ---------------------------------------------------------------- feedback

void frmMain::ShowRequested()
{
    if (m_MnuExit)
        return; // on its way out
    ShowFromTray();
}

void frmMain::cmdGo_Click()
{
    CrawlEngine& engine = *m_Session->engine;
    const ListModel& pages = engine.ParsePages();
    // Start takes the first checked page from the current one on; without
    // one it would do nothing at all, so the user hears what is missing.
    if (pages.ListCount() > 0 && engine.StartEnabled() && !LoadingTree() &&
        !ListEditing::HasCheckedPageFrom(pages, engine.ParseNum())) {
        SetPanelText(3, QStringLiteral("No checked parse page"));
        platform::MsgBox(QLatin1String(kNoCheckedPageMessage));
        return;
    }
    if (engine.StartEnabled()) {
        PrepareCrawl();
    }
    engine.Start();
}

crawl::BrowserHost* frmMain::CrawlBrowser() const
{
    return mnuFastCrawl && mnuFastCrawl->isChecked() ? static_cast<crawl::BrowserHost*>(m_FastBrowser.get())
                                                     : m_Browser.get();
}

namespace {

// A summary with failures looks like a link: the panel opens their list.
void MarkFailures(QLabel* panel, bool failed)
{
    QFont font = panel->font();
    font.setUnderline(failed);
    panel->setFont(font);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::WindowText,
                     failed ? QColor(0xb0, 0x20, 0x20)
                            : panel->parentWidget()->palette().color(QPalette::WindowText));
    panel->setPalette(palette);
    if (failed)
        panel->setCursor(Qt::PointingHandCursor);
    else
        panel->unsetCursor();
}

} // namespace

void frmMain::PrepareCrawl(crawl::BrowserHost* host)
{
    m_CrawlCounting = true;
    m_DonePages = m_DonePictures = m_DoneExcluded = m_DoneSkipped = 0;
    m_Failures.clear();
    MarkFailures(m_Panels[3], false);
    // Refused while the other host is still loading: the crawl then keeps
    // the host it has, and Start beeps as it does for any busy host.
    m_Session->engine->SetBrowser(host ? host : CrawlBrowser());
}

namespace {
// Hides every picture of a page as the page is made, with a style sheet that
// adds no element to the page (and so changes nothing the crawl reads).
const char* const kHidePicturesName = "vollmark-hide-blocked-pictures";
const char* const kHidePicturesScript = R"JS(
(function () {
  var rule = 'img, input[type="image"] { visibility: hidden !important; }';
  try {
    var sheet = new CSSStyleSheet();
    sheet.replaceSync(rule);
    document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);
  } catch (e) {
    var style = document.createElement('style');
    style.textContent = rule;
    (document.head || document.documentElement).appendChild(style);
  }
})()
)JS";
} // namespace

void frmMain::HideBlockedPictures(bool hide)
{
    auto* web = qobject_cast<crawl::WebEngineBrowserHost*>(m_Browser.get());
    if (!web)
        return;
    QWebEngineScriptCollection& scripts = web->Page()->scripts();
    const QList<QWebEngineScript> present = scripts.find(QLatin1String(kHidePicturesName));
    if (hide == !present.isEmpty())
        return;
    if (!hide) {
        for (const QWebEngineScript& script : present)
            scripts.remove(script);
        return;
    }
    QWebEngineScript script;
    script.setName(QLatin1String(kHidePicturesName));
    script.setSourceCode(QLatin1String(kHidePicturesScript));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // A world of its own, apart from the page's scripts and the crawl's.
    script.setWorldId(QWebEngineScript::UserWorld + 1);
    script.setRunsOnSubFrames(true);
    scripts.insert(script);
}

bool frmMain::HidesBlockedPictures() const
{
    auto* web = qobject_cast<crawl::WebEngineBrowserHost*>(m_Browser.get());
    return web && !web->Page()->scripts().find(QLatin1String(kHidePicturesName)).isEmpty();
}

void frmMain::SetCrawlEvery(int hours)
{
    m_Session->options.crawlEveryHours = hours;
    SetCrawlInterval(qint64(hours) * 3600 * 1000);
    if (mnuCrawlEvery)
        for (QAction* choice : mnuCrawlEvery->actions())
            choice->setChecked(choice->data().toInt() == hours);
}

void frmMain::SetCrawlInterval(qint64 milliseconds)
{
    if (milliseconds <= 0) {
        m_CrawlTimer->stop();
        ShowNextCrawl();
        return;
    }
    m_CrawlTimer->start(int(std::min<qint64>(milliseconds, std::numeric_limits<int>::max())));
    ShowNextCrawl();
}

QDateTime frmMain::NextCrawl() const
{
    return m_CrawlTimer->isActive() ? QDateTime::currentDateTime().addMSecs(m_CrawlTimer->remainingTime())
                                    : QDateTime();
}

QString frmMain::NextCrawlText(const QDateTime& when, const QDateTime& now)
{
    if (!when.isValid())
        return QString();
    const QLocale locale = QLocale::system();
    const QString time = locale.toString(when.time(), QLocale::ShortFormat);
    if (when.date() == now.date())
        return QStringLiteral("Next crawl at ") + time;
    if (when.date() == now.date().addDays(1))
        return QStringLiteral("Next crawl tomorrow at ") + time;
    return QStringLiteral("Next crawl on %1 at %2")
        .arg(locale.toString(when.date(), QLocale::ShortFormat), time);
}

// The time of the next scheduled crawl, in the tray icon's tooltip and
// under the choices of "Crawl Every...".
void frmMain::ShowNextCrawl()
{
    const QString text = NextCrawlText(NextCrawl(), QDateTime::currentDateTime());
    if (m_TrayIcon) {
        const QString product = basRegistrySettings::ProductName();
        m_TrayIcon->setToolTip(text.isEmpty() ? product : product + QLatin1Char('\n') + text);
    }
    if (!mnuCrawlEvery)
        return;
    if (!m_NextCrawlInfo) {
        m_NextCrawlSeparator = mnuCrawlEvery->addSeparator();
        m_NextCrawlInfo = mnuCrawlEvery->addAction(QString());
        m_NextCrawlInfo->setObjectName(QStringLiteral("mnuNextCrawl"));
        m_NextCrawlInfo->setEnabled(false);
    }
    m_NextCrawlInfo->setText(text);
    m_NextCrawlInfo->setVisible(!text.isEmpty());
    m_NextCrawlSeparator->setVisible(!text.isEmpty());
}

void frmMain::SetRequestDelay(int milliseconds)
{
    m_Session->options.requestDelayMs = std::clamp(milliseconds, 0, basRegistrySettings::kMaxRequestDelayMs);
    m_Session->pacer.SetDelay(m_Session->options.requestDelayMs);
}

void frmMain::mnuRequestDelay_Click()
{
    bool ok = false;
    const int milliseconds = QInputDialog::getInt(
        this, QStringLiteral("Delay Between Requests"),
        QStringLiteral("Milliseconds to wait between two requests to the same site\n"
                       "(pages and pictures; 0 asks as fast as the site answers):"),
        m_Session->options.requestDelayMs, 0, basRegistrySettings::kMaxRequestDelayMs, 100, &ok);
    if (ok)
        SetRequestDelay(milliseconds);
}

void frmMain::SetSkipSmallPictures(bool on, QSize limit)
{
    CrawlEngine& engine = *m_Session->engine;
    engine.SkipSmallPictures = on;
    engine.SmallPictureLimit = limit.boundedTo(
        QSize(basRegistrySettings::kMaxSmallPictureSide, basRegistrySettings::kMaxSmallPictureSide));
    mnuSkipSmallPictures->setChecked(on);
}

void frmMain::mnuSkipSmallPictures_Click()
{
    CrawlEngine& engine = *m_Session->engine;
    bool on = engine.SkipSmallPictures;
    QSize limit = engine.SmallPictureLimit;
    if (frmSkipSmall::Ask(this, on, limit))
        SetSkipSmallPictures(on, limit);
    else
        mnuSkipSmallPictures->setChecked(engine.SkipSmallPictures); // the click toggled it
}

bool frmMain::CrawlScheduled() const
{
    return m_CrawlTimer->isActive();
}

void frmMain::ScheduledCrawl_Timer()
{
    ShowNextCrawl(); // the timer runs on from this tick
    CrawlEngine& engine = *m_Session->engine;
    // A crawl the user runs (or pauses) is left alone; the next tick tries again.
    if (!engine.StartEnabled() || LoadingTree() || m_Exiting)
        return;
    if (!ListEditing::HasCheckedPageFrom(engine.ParsePages(), 0))
        return;
    engine.SetParseNum(0);
    PrepareCrawl();
    m_ScheduledCrawl = true;
    engine.Start();
    if (!engine.Crawling())
        m_ScheduledCrawl = m_CrawlCounting = false;
}

QString frmMain::CrawlSummaryText(const QString& first) const
{
    QString text = QStringLiteral("%1: %2 pages, %3 pictures, %4 excluded")
                       .arg(first)
                       .arg(m_DonePages)
                       .arg(m_DonePictures)
                       .arg(m_DoneExcluded);
    if (m_DoneSkipped > 0)
        text += QStringLiteral(", %1 skipped as small").arg(m_DoneSkipped);
    if (!m_Failures.isEmpty())
        text += QStringLiteral(", %1 failed").arg(m_Failures.size());
    return text;
}

void frmMain::CrawlStopped()
{
    if (!m_CrawlCounting)
        return;
    m_CrawlCounting = false;
    m_ScheduledCrawl = false;
    const QString text = CrawlSummaryText(QStringLiteral("Stopped"));
    ShowPendingPanels();
    m_Panels[3]->setText(text);
    MarkFailures(m_Panels[3], !m_Failures.isEmpty());
    m_Panels[3]->setToolTip(
        m_Failures.isEmpty() ? text : text + QStringLiteral("\nClick to see which failed and why"));
    Q_EMIT CrawlSummary(text);
}

void frmMain::CrawlEnded()
{
    m_CrawlCounting = false;
    const QString text = CrawlSummaryText(QStringLiteral("Done"));
    // The summary replaces the last progress text (a save's "Saving.. 98%").
    ShowPendingPanels();
    m_Panels[3]->setText(text);
    MarkFailures(m_Panels[3], !m_Failures.isEmpty());
    // Whole, where the panel is narrower than the text; with failures, how
    // to see them.
    m_Panels[3]->setToolTip(
        m_Failures.isEmpty() ? text : text + QStringLiteral("\nClick to see which failed and why"));
    Progress1->SetValue(100);
    // A crawl the schedule started is announced only when it brought
    // pictures or failed somewhere.
    QString notice = text;
    if (std::exchange(m_ScheduledCrawl, false)) {
        notice = m_DonePictures > 0
                     ? QStringLiteral("%1 new pictures from %2 pages").arg(m_DonePictures).arg(m_DonePages)
                     : QString();
        if (!m_Failures.isEmpty())
            notice += (notice.isEmpty() ? QString() : QStringLiteral(", ")) +
                      QStringLiteral("%1 failed").arg(m_Failures.size());
    }
    if (!notice.isEmpty()) {
        m_LastNotification = notice;
        if (m_TrayAvailable) {
            AddTrayIcon();
            m_TrayIcon->showMessage(basRegistrySettings::ProductName(), notice, QSystemTrayIcon::Information,
                                    10000);
        }
    }
    Q_EMIT CrawlSummary(text);
}

void frmMain::ShowFailures()
{
    if (!m_FailuresWindow) {
        auto* dialog = new QDialog(this);
        dialog->setObjectName(QStringLiteral("frmFailures"));
        dialog->setWindowTitle(QStringLiteral("Failed Pages and Pictures"));
        auto* layout = new QVBoxLayout(dialog);
        auto* intro = new QLabel(dialog);
        intro->setObjectName(QStringLiteral("lblFailures"));
        intro->setWordWrap(true);
        layout->addWidget(intro);
        auto* list = new QTreeWidget(dialog);
        list->setObjectName(QStringLiteral("lstFailed"));
        list->setHeaderLabels({QStringLiteral("Address"), QStringLiteral("Why"), QStringLiteral("Found on")});
        list->setRootIsDecorated(false);
        list->setUniformRowHeights(true);
        list->header()->setStretchLastSection(true);
        layout->addWidget(list);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
        connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::hide);
        layout->addWidget(buttons);
        dialog->resize(Twips::ToPixels(11000), Twips::ToPixels(5000));
        m_FailuresWindow = dialog;
    }
    auto* intro = m_FailuresWindow->findChild<QLabel*>(QStringLiteral("lblFailures"));
    auto* list = m_FailuresWindow->findChild<QTreeWidget*>(QStringLiteral("lstFailed"));
    list->clear();
    for (const CrawlFailure& failure : std::as_const(m_Failures)) {
        auto* item = new QTreeWidgetItem(list, {failure.address, failure.reason,
                                                failure.page == failure.address ? QString() : failure.page});
        item->setToolTip(0, failure.address);
    }
    for (int column = 0; column < 2; ++column)
        list->resizeColumnToContents(column);
    intro->setText(
        m_Failures.isEmpty()
            ? QStringLiteral("Nothing failed in the last crawl.")
            : QStringLiteral("%1 of the last crawl's pages and pictures did not arrive. A page with a "
                             "failure that may mend is not recorded as visited, so the next crawl "
                             "tries it again.")
                  .arg(m_Failures.size()));
    m_FailuresWindow->show();
    m_FailuresWindow->raise();
    m_FailuresWindow->activateWindow();
}

void frmMain::UpdatePreviewHint()
{
    if (!Picture2)
        return;
    Picture2->SetHint(QLatin1String(m_Session->tree.Count() == 0 ? kEmptyStateText : kPreviewHint));
}

void frmMain::mnuOpenOldList_Click()
{
    if (m_Session->oldLinks.OpenOldList())
        return;
    platform::MsgBox(QStringLiteral("No program opens the list of visited links. It is the file ") +
                     m_Session->oldLinks.OldListPath());
}

// The memory of fetched pictures is emptied only when the user says so, and
// the user is told how many were forgotten.
void frmMain::mnuForgetFetchedPictures_Click()
{
    crawl::FetchedPictures& memory = m_Session->fetchedPictures;
    const int count = memory.Count();
    if (count == 0) {
        platform::MsgBox(QStringLiteral("No fetched pictures are remembered."));
        return;
    }
    const QString pictures = QStringLiteral("%1 fetched picture%2").arg(count).arg(count == 1 ? "" : "s");
    if (platform::Prompt().Message(
            QStringLiteral("Forget the ") + pictures + QStringLiteral("? Later crawls fetch them again."),
            platform::PromptButtons::YesNoDefaultNo, QString()) != platform::PromptAnswer::Yes)
        return;
    if (!memory.Forget()) {
        platform::MsgBox(QStringLiteral("The list of fetched pictures could not be emptied: ") +
                         memory.LastError());
        return;
    }
    platform::MsgBox(QStringLiteral("Forgot ") + pictures +
                     QStringLiteral("; later crawls fetch them again."));
}

void frmMain::mnuHelpTopics_Click()
{
    if (DesktopIntegration::HtmlHandlerPresent()) {
        DesktopIntegration::OpenHelpDocument();
        return;
    }
    // No application for web pages: the program shows the page itself.
    if (!m_HelpWindow) {
        auto* window = new QWidget(this, Qt::Window);
        window->setObjectName(QStringLiteral("frmHelp"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(basRegistrySettings::ProductName() + QStringLiteral(" Help"));
        auto* browser = new QTextBrowser(window);
        browser->setObjectName(QStringLiteral("HelpBrowser"));
        browser->setOpenExternalLinks(false);
        const QString path = DesktopIntegration::HelpDocumentPath();
        if (QFile::exists(path))
            browser->setSource(QUrl::fromLocalFile(path));
        else
            browser->setPlainText(QStringLiteral("The help document is missing: ") + path);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser);
        const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 800, 600);
        window->resize(qMin(Twips::ToPixels(9000), screen.width()),
                       qMin(Twips::ToPixels(9000), screen.height()));
        m_HelpWindow = window;
    }
    m_HelpWindow->show();
    WindowPlacement::CentreOn(m_HelpWindow, this);
    m_HelpWindow->raise();
    m_HelpWindow->activateWindow();
}

void frmMain::UseWritableSaveFolder()
{
    const QString stored = FullRegistry::GetRegValue(
        FullRegistry::HKEY_CURRENT_USER, basRegistrySettings::SettingsRoot() + QStringLiteral("\\Folder"),
        QStringLiteral("SavePath"), QString());
    if (!stored.isEmpty())
        return; // the user's own choice stands, as it is
    const QString standard = basRegistrySettings::LoadTargetFolder();
    const QString chosen =
        DesktopIntegration::WritableSaveFolder(standard, DesktopIntegration::PicturesSaveFolder());
    if (chosen == standard)
        return;
    // Stored, so that the next start takes it without a word.
    basRegistrySettings::SaveTargetFolder(chosen);
    platform::MsgBox(QStringLiteral("The folder ") + standard +
                     QStringLiteral(" cannot be written, so pictures are saved in ") + chosen +
                     QStringLiteral(". You can choose another folder with the \"...\" button beside "
                                    "Target Path on the Setup tab."));
}

QString frmMain::ExcludedReason(const QString& entry) const
{
    return m_ExcludedReasons.value(CrawlEngine::EntryLink(entry));
}

bool frmMain::ExcludedToolTip(QHelpEvent* event)
{
    const QModelIndex index = lstExcluded->indexAt(event->pos());
    if (!index.isValid()) {
        QToolTip::hideText();
        return false; // the list's own tooltip, the selected entry's text
    }
    const QString text = ModelOf(lstExcluded)->Text(index.row());
    const QString reason = ExcludedReason(text);
    QToolTip::showText(event->globalPos(), reason.isEmpty() ? text : text + QLatin1Char('\n') + reason,
                       lstExcluded->viewport(), lstExcluded->visualRect(index));
    return true;
}
