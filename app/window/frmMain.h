#pragma once
// The main window of Vollmark: a tab strip over three equally sized frames
// (View, Get, Setup), the menus, a status bar with seven panels and the
// progress bar, and the tray icon. The window is the program: it is created
// first, runs the start-up sequence, hides to the notification area when
// closed, and ends the program after an exit command. It binds its widgets
// to the crawl session; the rules live in the engines it calls.
#include "FrameGate.h"
#include "app/fileactions/LocationMenus.h"
#include "controls/Twips.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocalSocket>
#include <QMainWindow>
#include <QPointer>
#include <QTime>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace library {
class ImageTree;
class TreeNode;
} // namespace library
namespace basRegistrySettings {
struct Settings;
}
namespace crawl {
class ListModel;
}
class PreviewPane;
class QAbstractItemView;
class QAction;
class QComboBox;
class QDateTime;
class QDialog;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSystemTrayIcon;
class QTabBar;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QKeyEvent;
class QHelpEvent;
class frmMnuEditer;
class frmSplash;
class frmViewer;
namespace fileactions {
class DuplicateResolver;
class FileActions;
} // namespace fileactions

namespace controls {
class GroupFrame;
class PercentProgressBar;
} // namespace controls

namespace crawl {
class StaticBrowserHost;
class BrowserHost;
class CrawlHandover;
class CrawlSession;
} // namespace crawl

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    // Makes the browser host the crawl drives. The window shows a host on
    // QtWebEngine in its Get tab; any other host crawls without a view.
    using BrowserFactory = std::function<std::unique_ptr<crawl::BrowserHost>()>;
    static BrowserFactory WebEngineBrowser();

    // The window with the QtWebEngine browser.
    explicit frmMain(QWidget* parent = nullptr);
    explicit frmMain(const BrowserFactory& browser, QWidget* parent = nullptr);
    ~frmMain() override;

    // The start-up sequence, ending with the window shown and the image tree
    // loaded. False when the user chose Cancel at a folder that cannot be
    // created: the program must end at once, nothing is shown.
    bool Form_Load();

    // The clock text for `time`: the system's long time format without its
    // time-zone part, so that it fits the last status-bar panel.
    static QString ClockText(const QTime& time);
    // What the tree shows for a page node: its title, and with `withHost`
    // (pages of one title from more than one host) the host of its address.
    static QString PageNodeCaption(const QString& title, const QString& key, bool withHost);

    // "name (x,y wxh) / name (...)" for every two visible child widgets of
    // `parent` that overlap; empty when none do.
    static QStringList OverlappingSiblings(const QWidget* parent);
    static QString Describe(const QWidget* widget);
    // The smallest size of the window, in twips: the Setup tab scrolls below it.
    static constexpr int MinimumWidth = 7200;
    static constexpr int MinimumHeight = 5400;

    // Designed size of each frame, in twips.
    static constexpr int FrameDesignWidth = 11055;
    static constexpr int FrameDesignHeight = 9255;
    // What the window keeps beside and around the frames, in twips.
    static constexpr int FrameWidthMargin = 220;
    static constexpr int FrameHeightMargin = 1520;

    // List editing of the Setup tab: the ">" and "<" beside one of the four
    // lists `lstParsePages`, `lstAddLikeLinks`, `lstExcludedLikeLinks`,
    // `lstExcludedLikeImages`.
    void SelectParse(QListView* NewObj);
    void UnSelectParse(QListView* NewObj);
    // The find request of a list or combo box (see ListEditing::FindListItem).
    static int FindListItem(const QAbstractItemView* list, const QString& text, bool exact, int start);
    static int FindListItem(const QComboBox* combo, const QString& text, bool exact, int start);

    // The tray icon. Where the desktop has no notification area, the window
    // minimises instead of hiding, so that it can never be lost.
    void AddTrayIcon();
    void RemoveTrayIcon();
    bool TrayAvailable() const { return m_TrayAvailable; }
    void SetTrayAvailable(bool available) { m_TrayAvailable = available; }
    bool TrayIconShown() const;

    crawl::CrawlSession& Session() { return *m_Session; }
    // The file actions; null until start-up has prepared them.
    fileactions::FileActions* Actions() { return m_Actions.get(); }
    // The save folder as read at start-up.
    QString SaveFolder() const { return m_SaveFolder; }
    // The tree list file's m_LoadingTree and m_SavingTree flags.
    bool LoadingTree() const;
    bool SavingTree() const;
    bool MnuExit() const { return m_MnuExit; }

    // The window's state for the settings store: place and size in twips,
    // state 0 normal or 2 maximised.
    void SaveWindowPosition();
    void LoadWindowPosition();
    // Start-up step 7: the window place, then the settings and lists. False
    // when the user chose Cancel at a target folder that cannot be made.
    bool PrepareStart();
    void ShowSettings(const basRegistrySettings::Settings& settings);
    // The three options and the four lists into the registry.
    void SaveSettings();

    // The preview pane: the selected tree node shown as a mouse release with
    // `Button` would (1 the picture alone, 2 the page's thumbnails, 4 the
    // tree's context menu). `Shift` is not used.
    void ShowNode(int Button, int Shift);
    // Takes down every thumbnail and clears the single picture.
    void RemoveThumbs();
    // The move and copy items of the tree's context menu, from the registry's
    // location entries.
    void BuildLocationMenus();
    // Shows the location menu editor (not modal); a shown editor comes forward.
    void ShowMenuEditor();

    // Another start of the program asked for this copy's window: it is shown
    // as the tray's show command would show it.
    void ShowRequested();
    // Another program's request on the running copy's socket: the headless
    // crawl handing its crawl to the window that owns the collection (see
    // crawl::CrawlHandover). A request that comes during start-up waits for
    // its end.
    void AnswerRequest(const QByteArray& request, QLocalSocket* peer);
    // A crawl another program handed over runs now.
    bool HandedCrawlRunning() const;
    // Start pressed with no checked parse page to start from.
    static constexpr const char* kNoCheckedPageMessage =
        "No parse page is checked, so there is nothing to start. On the Setup tab, tick the check box "
        "of a page in the \"Parse web pages\" list (or choose Tools > Check All Parses), then press Start.";
    // The last desktop notification the tray icon was asked to show.
    QString LastNotification() const { return m_LastNotification; }
    // The host the next crawl loads pages with: the script-less host when
    // "Fast Crawl (No Scripts)" is checked, else the Get tab's browser.
    crawl::BrowserHost* CrawlBrowser() const;
    // "Crawl Every...": a crawl of the checked parse pages starts every
    // `hours` while none runs (0 stops it); SetCrawlInterval takes any
    // interval, in milliseconds.
    void SetCrawlEvery(int hours);
    void SetCrawlInterval(qint64 milliseconds);
    // "Delay Between Requests...": milliseconds between two requests to one
    // host, for page loads and pictures alike; the menu asks for it.
    void SetRequestDelay(int milliseconds);
    void mnuRequestDelay_Click();
    // "Skip Pictures Smaller Than...": on with a limit, or off (the limit is
    // kept for the next time); the menu item asks.
    void SetSkipSmallPictures(bool on, QSize limit);
    void mnuSkipSmallPictures_Click();
    bool CrawlScheduled() const;
    // The Get tab's pages are made with their pictures hidden: a crawl runs
    // there with pictures off, whose blocked pictures would each show a
    // broken-picture sign.
    bool HidesBlockedPictures() const;
    // When the schedule starts its next crawl; invalid while it is off.
    QDateTime NextCrawl() const;
    // "Next crawl at 14:30" (today), "... tomorrow at ...", or with the date;
    // empty for an invalid time.
    static QString NextCrawlText(const QDateTime& when, const QDateTime& now);
    // Why an entry of "Excluded Links" is there; empty when not known.
    QString ExcludedReason(const QString& entry) const;
    // The pages and pictures the last crawl failed to get, with the reason
    // of each, in the order they failed.
    struct CrawlFailure {
        QString page;
        QString address;
        QString reason;
    };
    QList<CrawlFailure> Failures() const { return m_Failures; }
    // Tools > "Failed Pages and Pictures...", also a click on the summary
    // of a crawl with failures: a window listing them with their reasons.
    void ShowFailures();
    // The help document in the program's own window, for a desktop that has
    // no application for web pages.
    QWidget* HelpWindow() const { return m_HelpWindow; }

Q_SIGNALS:
    // Every text the exit window shows, in turn.
    void ExitProgress(const QString& text);
    // The exit sequence has run: every window is closed and the program ends.
    void ProgramEnded();
    // "Link Analyzer" with parse pages to analyse.
    void LinkAnalyzerRequested();
    // A crawl has ended; `text` is its summary, shown in the status bar and
    // as a notification of the tray icon.
    void CrawlSummary(const QString& text);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateFrames(QWidget* host);
    void CreateViewTab();
    void CreateGetTab();
    void CreateSetupTab();
    void CreateStatusBar();
    void CreateMenus();
    void CreateTray();
    void BindCrawl();
    void BindTree();
    QListView* CreateList(const char* name, crawl::ListModel* model, bool multiSelect);
    QPushButton* CreateButton(QWidget* parent, const char* name, const QString& caption);
    // A caption label for the control it names.
    static QLabel* CreateCaption(QWidget* parent, const QString& text, QWidget* names);

    void Form_Resize();
    void LayoutControls();
    void LayoutSetupTab();
    void CorrectOffScreen();
    void TabStrip1_Click(int index);
    void Timer1_Timer();
    void CloseTimer_Timer();

    void HideToTray();
    void ShowFromTray();
    void mnuExitW_Click();
    void mnuExitNow_Click();
    void mnuExit_Click();
    void mnuSaveOptions_Click();
    void mnuRunStartup_Click();
    void mnuClearBrowserData_Click();
    void txtFilePath_Change();
    void cmdDir_Click();
    void ParseName_Change();
    void Command1_Click();
    void cmdGo_Click();
    void CrawlEnded();
    // Starts the scheduled crawl unless a crawl or a tree load is under way.
    void ScheduledCrawl_Timer();
    void ShowNextCrawl();
    void HideBlockedPictures(bool hide);
    // A crawl about to start: its summary counts from zero, and it loads with
    // `host`, or the host the options choose.
    void PrepareCrawl(crawl::BrowserHost* host = nullptr);
    // The handed-over crawl has ended: the lists are saved and the asker
    // gets the outcome.
    void HandedCrawlOver();
    void TellHandedCrawl(bool saved, const QStringList& errors);
    // Start-up found the collection written by another program: Retry or Cancel.
    bool AskCollectionBusy();
    // The Target Path box names another folder: this program becomes its
    // one writer, or, while another program writes it, the box goes back.
    bool FollowTargetFolder(const QString& folder);
    void UpdatePreviewHint();
    void mnuHelpTopics_Click();
    // A default save folder that cannot be written is replaced by one in the
    // user's pictures folder, and the user is told once.
    void UseWritableSaveFolder();
    // The tooltip of an "Excluded Links" entry under the mouse.
    bool ExcludedToolTip(QHelpEvent* event);
    void ListClicked(QListView* list);
    void ListRightPressed(QListView* list);
    void TransferLinks(int which);
    QList<int> SelectedRows(QListView* list) const;
    crawl::ListModel* ModelOf(QListView* list) const;

    void ExitSequence();
    void ShowExitText(const QString& text);
    // The tree's mouse: a press and its release, and the node click that
    // a selection by mouse or arrow key raises.
    void TreeView1_MouseDown();
    void TreeView1_MouseUp(int Button, int Shift);
    void TreeView1_NodeClick(library::TreeNode* Node);
    void TreeView1_Click();
    // A click on a thumbnail; `Tag` is its tree index.
    void Image1_Click(const QString& Tag);

    // The tree's context menu and the View tab's keyboard commands.
    void CreateLocationMenu();
    void mnuMoveLocation_Click(int Index);
    void mnuCopyLocation_Click(int Index);
    void mnuCopyKey_Click();
    void mnuCopyParse_Click();
    void CopyToParseText(const QString& (library::TreeNode::*part)() const);
    // A key released anywhere in the window; true when it was used up.
    bool Form_KeyUp(QKeyEvent* event);
    // A key pressed in the tree; true when it is to be discarded.
    bool TreeView1_KeyPress(QKeyEvent* event);
    // Ctrl+Tab and Ctrl+Page Down to the next tab, Ctrl+Shift+Tab and
    // Ctrl+Page Up to the one before, from any control of the window.
    bool SwitchTabKey(const QKeyEvent* key);
    void mnuOpenOldList_Click();
    void mnuForgetFetchedPictures_Click();
    QWidget* FirstControlOfTab(int index) const;

    std::unique_ptr<crawl::BrowserHost> m_Browser;
    // The script-less host of "Fast Crawl (No Scripts)"; it shares the Get
    // tab browser's cookies and user agent.
    std::unique_ptr<crawl::StaticBrowserHost> m_FastBrowser;
    std::unique_ptr<crawl::CrawlSession> m_Session;
    // Filing pictures: the comparison window, the duplicate check, and the
    // moves, copies, deletes and their undo journal (made at start-up).
    std::unique_ptr<frmViewer> m_Viewer;
    std::unique_ptr<fileactions::DuplicateResolver> m_Resolver;
    std::unique_ptr<fileactions::FileActions> m_Actions;
    // Makes the browsers of the window and of the link analyzer.
    BrowserFactory m_BrowserFactory;

    // Window and tabs.
    QTabBar* TabStrip1 = nullptr;
    std::array<controls::GroupFrame*, 3> Frame1{};
    // View tab.
    QTreeWidget* TreeView1 = nullptr;
    PreviewPane* Picture2 = nullptr;
    QLabel* Label1 = nullptr;
    // From a mouse press on the tree until its release has been handled.
    bool MousePressed = false;
    // While the view follows the model (a selection or removal made by the
    // program), its selection changes are not the user's node clicks.
    bool m_TreeFollowsModel = false;
    // While a crawl runs the window is painted, and its status panels take
    // new texts, at most once per frame: the crawl yields to the event loop
    // after every picture, and painting and laying out the panels at each
    // yield cost more than the crawl itself.
    static constexpr int kCrawlFrameMs = 40;
    FrameGate m_PaintGate{this, kCrawlFrameMs, [this] {
                              QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest),
                                                          Qt::LowEventPriority);
                          }};
    // Get tab.
    QLineEdit* txtURL = nullptr;
    QPushButton* cmdVisit = nullptr;
    std::array<QPushButton*, 2> cmdGo{};
    QPushButton* cmdStop = nullptr;
    QWidget* WebBrowser1 = nullptr;
    // Setup tab.
    QPushButton* cmdPause = nullptr;
    QPushButton* cmdResume = nullptr;
    QPushButton* Command1 = nullptr;
    QLineEdit* ParseName = nullptr;
    QLineEdit* txtParseNum = nullptr;
    QLineEdit* txtFilePath = nullptr;
    QPushButton* cmdDir = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* Label16 = nullptr;
    QPlainTextEdit* UndoShow = nullptr;
    QListView* lstParsePages = nullptr;
    QListView* lstAddLikeLinks = nullptr;
    QListView* lstExcludedLikeLinks = nullptr;
    QListView* lstExcludedLikeImages = nullptr;
    QListView* lstExcluded = nullptr;
    QListView* lstSelected = nullptr;
    QScrollArea* m_SetupScroll = nullptr;
    QWidget* m_SetupPage = nullptr;
    // Status bar.
    std::array<QLabel*, 7> m_Panels{};
    // Status panel `i` shows `text`; during a crawl the latest text of each
    // panel, once per frame.
    void SetPanelText(int i, const QString& text);
    void ShowPendingPanels();
    std::array<std::optional<QString>, 7> m_PendingPanels;
    FrameGate m_PanelGate{this, kCrawlFrameMs, [this] {
                              if (m_PanelGate.Request())
                                  ShowPendingPanels();
                          }};
    controls::PercentProgressBar* Progress1 = nullptr;
    // Timers.
    QTimer* Timer1 = nullptr;
    QTimer* CloseTimer = nullptr;
    // Menus.
    QAction* mnuImagesLastPage = nullptr;
    QAction* mnuSaveAlways = nullptr;
    QAction* mnuRunStartup = nullptr;
    QAction* mnuFastCrawl = nullptr;
    QMenu* mnuCrawlEvery = nullptr;
    QTimer* m_CrawlTimer = nullptr;
    QAction* m_NextCrawlInfo = nullptr; // under the choices of "Crawl Every..."
    QAction* m_NextCrawlSeparator = nullptr;
    // The running crawl was started by the schedule: its end is announced
    // only when it brought pictures.
    bool m_ScheduledCrawl = false;
    QAction* mnuShowPicturesWhileCrawling = nullptr;
    QAction* mnuSkipFetchedPictures = nullptr;
    QAction* mnuFollowViews = nullptr;
    QAction* mnuSkipSmallPictures = nullptr;
    QAction* mnuFollowHttps = nullptr;
    QAction* mnuSendPageAddress = nullptr;
    QMenu* mnuShowIDL = nullptr;
    // The tree's context menu: copy key or name, the editor, the locations.
    QMenu* mnuRightClickCopy = nullptr;
    // Element i of both lists belongs to location entry i; element 0 stays
    // when there are no entries and then carries a placeholder caption.
    QList<QAction*> mnuMoveLocation;
    QList<QAction*> mnuCopyLocation;
    QAction* m_CopyLocationSeparator = nullptr; // between the move and the copy items
    // The entries the menus were last built from.
    QList<fileactions::LocationEntry> m_Locations;
    // The modifiers each key went down with. The commands run on release,
    // and a user often lets go of Shift or Ctrl a moment before the key:
    // Shift+A must still copy, Ctrl+Z still undo.
    QHash<int, Qt::KeyboardModifiers> m_PressedWith;
    // The tab changing now was chosen by a key (Ctrl+Tab, a mnemonic).
    bool m_TabByKey = false;
    QPointer<frmMnuEditer> m_MenuEditor;
    QPointer<QWidget> m_HelpWindow;
    // What the crawl under way has done so far, for its summary.
    bool m_CrawlCounting = false;
    int m_DonePages = 0;
    int m_DonePictures = 0;
    int m_DoneExcluded = 0;
    int m_DoneSkipped = 0; // fetched, and too small to keep
    QList<CrawlFailure> m_Failures;
    QPointer<QDialog> m_FailuresWindow;
    QString m_LastNotification;
    // The summary of the crawl so far, "Done" or "Stopped" first.
    QString CrawlSummaryText(const QString& first) const;
    void CrawlStopped();
    // The reason each link went into "Excluded Links", by link.
    QHash<QString, QString> m_ExcludedReasons;
    QSystemTrayIcon* m_TrayIcon = nullptr;

    QString m_SaveFolder;
    QPointer<frmSplash> m_Splash;
    bool m_MnuExit = false;
    bool m_CloseWithoutSaving = false;
    bool m_PositionLoading = false;
    bool m_PositionLoaded = false;
    bool m_InResize = false;
    bool m_Exiting = false;
    // Start-up has run to its end; requests of other programs wait until then.
    bool m_Started = false;
    bool m_WaitingForCollection = false;
    QList<std::pair<QByteArray, QPointer<QLocalSocket>>> m_WaitingRequests;
    QPointer<crawl::CrawlHandover> m_HandedCrawl;
    bool m_TrayAvailable = false;
    int m_TrayRefreshCount = 0;
};
