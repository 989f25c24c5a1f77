// The main window's controls: building them in code and placing them on
// every resize. The window's behaviour is in frmMain.cpp.
#include "app/window/frmMain.h"

#include "app/crawl/CrawlSession.h"
#include "app/crawl/ListEditing.h"
#include "app/crawl/browser/webengine/WebEngineBrowserHost.h"
#include "app/fileactions/FileActions.h"
#include "app/library/PreviewPane.h"
#include "app/linktools/frmCompile.h"
#include "app/settings/RegistrySettings.h"
#include "app/settings/WindowPlacement.h"
#include "controls/GroupFrame.h"
#include "controls/PercentProgressBar.h"
#include "platform/Prompt.h"
#include "platform/System.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWebEngineView>

using crawl::ListModel;
using library::ImageTree;
using library::TreeNode;

using controls::GroupFrame;
using crawl::CrawlEngine;
namespace Twips = controls::Twips;

namespace {

const char* const kFrameCaptions[] = {
    "View Images Recieved",
    "Get Images      USE THE SETUP TAB's Parse Pages FOR MULTIPLE PAGE DOWNLOADS AND TO FOLLOW LINKS",
    "Setup Vollmark",
};
const char* const kPanelTexts[] = {
    "Progress Bar", "Downloading", "Browser Status", "Program Status", "Last Moved", "Moved To", "Time"};

// Where the frames stand inside the window, in twips.
constexpr int kFrameLeft = 120;
constexpr int kFrameGapBelowTabs = 60;
constexpr int kClockPanelWidth = 1200;
// The View tab's tree keeps this width; the preview takes the rest.
constexpr int kTreeDesignWidth = 4200;
constexpr int kViewTop = 240;
// A caption label stands this far above the control it names.
constexpr int kCaptionRise = 195;
constexpr int kSmallButtonLeft = 7440;
// The Setup design's empty edges (twips): above the first caption, where the
// frame's caption stands, left of the lists, and below the undo list.
constexpr int kSetupTrimLeft = 60;
constexpr int kSetupTrimTop = 210;
constexpr int kSetupSpanWidth = frmMain::FrameDesignWidth - kSetupTrimLeft - 90;
constexpr int kSetupSpanHeight = frmMain::FrameDesignHeight - kSetupTrimTop - 150;

// Watches the tree's mouse for the preview: a press, and a release with its
// button (1 left, 2 right, 4 middle) and shift state (1 Shift, 2 Ctrl, 4 Alt).
// It only listens; the tree handles every event as usual.
class TreeMouseWatcher final : public QObject {
public:
    TreeMouseWatcher(QObject* parent, std::function<void()> down, std::function<void(int, int)> up)
        : QObject(parent), m_Down(std::move(down)), m_Up(std::move(up))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            m_Down();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const Qt::KeyboardModifiers keys = mouse->modifiers();
            const int shift = (keys.testFlag(Qt::ShiftModifier) ? 1 : 0) |
                              (keys.testFlag(Qt::ControlModifier) ? 2 : 0) |
                              (keys.testFlag(Qt::AltModifier) ? 4 : 0);
            // The tree chose its node at the press, so the selection is
            // already the one the release refers to.
            m_Up(int(mouse->button()), shift);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_Down;
    std::function<void(int, int)> m_Up;
};

// Shows each parse page with its number of link parses beside the address;
// the entry's text stays the address.
class ParseDepthDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (const auto* model = qobject_cast<const ListModel*>(index.model()))
            option->text =
                ListEditing::ParsePageCaption(model->Text(index.row()), model->ItemData(index.row()));
    }
};

} // namespace

// ---------------------------------------------------------------- building

void frmMain::CreateFrames(QWidget* host)
{
    for (int i = 0; i < int(Frame1.size()); ++i) {
        Frame1[i] = new GroupFrame(QString::fromLatin1(kFrameCaptions[i]), host);
        Frame1[i]->setObjectName(QStringLiteral("Frame1_%1").arg(i));
    }
}

QPushButton* frmMain::CreateButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

QLabel* frmMain::CreateCaption(QWidget* parent, const QString& text, QWidget* names, int designLeft)
{
    auto* label = new QLabel(text, parent);
    m_Captions.append({label, names, designLeft});
    return label;
}

QListView* frmMain::CreateList(const char* name, ListModel* model, bool multiSelect)
{
    auto* list = new QListView(m_SetupPage);
    list->setObjectName(QLatin1String(name));
    list->setModel(model);
    list->setUniformItemSizes(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection
                                       : QAbstractItemView::SingleSelection);
    // The model's selected entry and the view's current row follow each other.
    connect(model, &ListModel::ListIndexChanged, list, [list, model](int index) {
        const QModelIndex current = model->index(index, 0);
        if (list->currentIndex().row() == index && (index < 0 || list->selectionModel()->isSelected(current)))
            return;
        if (index < 0) {
            list->selectionModel()->clear();
        } else {
            list->selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
            list->scrollTo(current);
        }
    });
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, list,
            [this, list, model](const QModelIndex& current) {
                model->SetListIndex(current.isValid() ? current.row() : -1);
                if (list->hasFocus())
                    ListClicked(list);
            });
    connect(list, &QAbstractItemView::clicked, this, [this, list] { ListClicked(list); });
    return list;
}

void frmMain::CreateViewTab()
{
    GroupFrame* frame = Frame1[0];
    Picture2 = new PreviewPane(frame);
    connect(Picture2, &PreviewPane::ThumbnailClicked, this, &frmMain::Image1_Click);

    TreeView1 = new QTreeWidget(frame);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setUniformRowHeights(true);
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The tree model's selection is what the file actions work on.
        ImageTree& tree = m_Session->tree;
        TreeNode* node = item ? tree.Find(item->data(0, Qt::UserRole).toString()) : nullptr;
        if (node != tree.SelectedItem())
            tree.SetSelectedItem(node);
        if (node && !m_TreeFollowsModel)
            TreeView1_NodeClick(node);
    });
    TreeView1->viewport()->installEventFilter(new TreeMouseWatcher(
        TreeView1->viewport(), [this] { TreeView1_MouseDown(); },
        [this](int button, int shift) {
            TreeView1_MouseUp(button, shift);
            if (button == 1)
                TreeView1_Click();
        }));
    // Delete, Ctrl+Z and the hot keys are the window's keyboard commands
    // (Form_KeyUp), so they work from any control of the View tab.

    Label1 = new QLabel(frame);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setAutoFillBackground(true);
    Label1->setFrameShape(QFrame::StyledPanel);
    Label1->hide();
}

void frmMain::CreateGetTab()
{
    GroupFrame* frame = Frame1[1];
    txtURL = new QLineEdit(frame);
    txtURL->setObjectName(QStringLiteral("txtURL"));
    cmdVisit = CreateButton(frame, "cmdVisit", QStringLiteral("Visit"));
    cmdGo[0] = CreateButton(frame, "cmdGo_0", QStringLiteral("Start"));
    cmdStop = CreateButton(frame, "cmdStop", QStringLiteral("Stop"));
    cmdStop->setEnabled(false);

    if (auto* web = qobject_cast<crawl::WebEngineBrowserHost*>(m_Browser.get())) {
        auto* view = new QWebEngineView(frame);
        view->setPage(web->Page());
        WebBrowser1 = view;
    } else {
        // A host without a view crawls unseen; the place stays empty.
        WebBrowser1 = new QWidget(frame);
    }
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));

    m_Designed << Designed{txtURL, 120, 300, 8445, 0} << Designed{cmdVisit, 8610, 270, 735, 315}
               << Designed{cmdGo[0], 9390, 270, 735, 315} << Designed{cmdStop, 10170, 270, 735, 315};
}

void frmMain::CreateSetupTab()
{
    // The controls stand on a page inside the frame. The page is never
    // smaller than the size at which its controls fit beside each other;
    // in a smaller window it scrolls.
    m_SetupScroll = new QScrollArea(Frame1[2]);
    m_SetupScroll->setObjectName(QStringLiteral("SetupScroll"));
    m_SetupScroll->setFrameShape(QFrame::NoFrame);
    m_SetupScroll->setWidgetResizable(false);
    m_SetupPage = new QWidget;
    m_SetupPage->setObjectName(QStringLiteral("SetupPage"));
    m_SetupScroll->setWidget(m_SetupPage);
    QWidget* frame = m_SetupPage;
    CrawlEngine& engine = *m_Session->engine;

    cmdPause = CreateButton(frame, "cmdPause", QStringLiteral("Pause"));
    cmdGo[1] = CreateButton(frame, "cmdGo_1", QStringLiteral("Start"));
    Command1 = CreateButton(frame, "Command1", QStringLiteral("Link Analyzer"));
    cmdResume = CreateButton(frame, "cmdResume", QStringLiteral("Resume"));

    ParseName = new QLineEdit(frame);
    ParseName->setObjectName(QStringLiteral("ParseName"));
    txtParseNum = new QLineEdit(QStringLiteral("0"), frame);
    txtParseNum->setObjectName(QStringLiteral("txtParseNum"));
    txtFilePath = new QLineEdit(frame);
    txtFilePath->setObjectName(QStringLiteral("txtFilePath"));
    txtFilePath->setReadOnly(true);
    cmdDir = CreateButton(frame, "cmdDir", QStringLiteral("..."));

    Label15 = new QLabel(QStringLiteral("Duplicate Files = "), frame);
    Label15->setObjectName(QStringLiteral("Label15"));
    Label15->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label13 = new QLabel(frame);
    Label13->setObjectName(QStringLiteral("Label13"));
    Label16 = new QLabel(frame);
    Label16->setObjectName(QStringLiteral("Label16"));
    UndoShow = new QPlainTextEdit(frame);
    UndoShow->setObjectName(QStringLiteral("UndoShow"));
    UndoShow->setReadOnly(true);

    lstExcluded = CreateList("lstExcluded", &engine.Excluded(), true);
    lstSelected = CreateList("lstSelected", &engine.Selected(), true);
    lstParsePages = CreateList("lstParsePages", &engine.ParsePages(), false);
    lstAddLikeLinks = CreateList("lstAddLikeLinks", &engine.AddLikeLinks(), false);
    lstExcludedLikeLinks = CreateList("lstExcludedLikeLinks", &engine.ExcludedLikeLinks(), false);
    lstExcludedLikeImages = CreateList("lstExcludedLikeImages", &engine.ExcludedLikeImages(), false);
    lstParsePages->setItemDelegate(new ParseDepthDelegate(lstParsePages));

    auto* cmdSelect = CreateButton(frame, "cmdSelect", QStringLiteral(">"));
    auto* cmdSelectAll = CreateButton(frame, "cmdSelectAll", QStringLiteral(">>"));
    auto* cmdUnselect = CreateButton(frame, "cmdUnselect", QStringLiteral("<"));
    auto* cmdUnselectAll = CreateButton(frame, "cmdUnselectAll", QStringLiteral("<<"));

    m_Designed << Designed{cmdPause, 150, 360, 1215, 315} << Designed{cmdGo[1], 1410, 360, 1215, 315}
               << Designed{Command1, 1410, 1560, 1215, 315} << Designed{cmdResume, 2670, 1560, 1215, 315}
               << Designed{ParseName, 4080, 1020, 3735, 0} << Designed{txtParseNum, 6120, 1620, 1215, 0}
               << Designed{Label15, 6120, 1980, 1800, 0} << Designed{lstExcluded, 120, 2340, 3315, 4545}
               << Designed{cmdSelect, 3540, 2340, 375, 255} << Designed{cmdSelectAll, 3540, 2640, 375, 255}
               << Designed{cmdUnselect, 3540, 2940, 375, 255}
               << Designed{cmdUnselectAll, 3540, 3240, 375, 255}
               << Designed{lstSelected, 4020, 2340, 3315, 4545} << Designed{UndoShow, 120, 7200, 7215, 1875}
               << Designed{txtFilePath, 7920, 420, 2655, 0} << Designed{cmdDir, 10560, 420, 375, 255}
               << Designed{lstParsePages, 7920, 1020, 3015, 1815}
               << Designed{lstAddLikeLinks, 7920, 3060, 3015, 1815}
               << Designed{lstExcludedLikeLinks, 7920, 5100, 3015, 1815}
               << Designed{lstExcludedLikeImages, 7920, 7140, 3015, 1815};

    // The small ">" and "<" beside each of the four lists the entry box feeds.
    struct Pair {
        const char* select;
        const char* unselect;
        QListView* list;
        int top;
    };
    const Pair pairs[] = {{"cmdSelectParse", "cmdUnselectParse", lstParsePages, 1020},
                          {"cmdSelectAddLike", "cmdUnselectAddLike", lstAddLikeLinks, 3060},
                          {"cmdSelectExLike", "cmdUnselectExLike", lstExcludedLikeLinks, 5100},
                          {"cmdSelectExImages", "cmdUnselectExImages", lstExcludedLikeImages, 7140}};
    for (const Pair& pair : pairs) {
        QListView* list = pair.list;
        auto* add = CreateButton(frame, pair.select, QStringLiteral(">"));
        auto* take = CreateButton(frame, pair.unselect, QStringLiteral("<"));
        add->setToolTip(QStringLiteral("Add the entry box's text to this list"));
        take->setToolTip(QStringLiteral("Take the selected entry back into the entry box"));
        connect(add, &QPushButton::clicked, this, [this, list] { SelectParse(list); });
        connect(take, &QPushButton::clicked, this, [this, list] { UnSelectParse(list); });
        m_Designed << Designed{add, kSmallButtonLeft, pair.top + 480, 375, 255}
                   << Designed{take, kSmallButtonLeft, pair.top + 780, 375, 255};
    }

    CreateCaption(frame, QStringLiteral("Item adding to a list"), ParseName, 4080);
    CreateCaption(frame, QStringLiteral("# of link parses"), txtParseNum, 6120);
    CreateCaption(frame, QStringLiteral("Target Path"), txtFilePath, 7920);
    CreateCaption(frame, QStringLiteral("Parse web pages  !!! Start Here !!!"), lstParsePages, 7920);
    CreateCaption(frame, QStringLiteral("Add Links Like"), lstAddLikeLinks, 7920);
    CreateCaption(frame, QStringLiteral("Exclude Links Like"), lstExcludedLikeLinks, 7920);
    CreateCaption(frame, QStringLiteral("Exclude Images Like"), lstExcludedLikeImages, 7920);
    CreateCaption(frame, QStringLiteral("Excluded Links"), lstExcluded, 120);
    CreateCaption(frame, QStringLiteral("Selected Links"), lstSelected, 4020);
    CreateCaption(frame, QStringLiteral("Undo List"), UndoShow, 120);
    m_Captions << Caption{Label13, lstParsePages, 10440} << Caption{Label16, lstSelected, 6600};

    connect(cmdSelect, &QPushButton::clicked, this, [this] { TransferLinks(0); });
    connect(cmdSelectAll, &QPushButton::clicked, this, [this] { TransferLinks(1); });
    connect(cmdUnselect, &QPushButton::clicked, this, [this] { TransferLinks(2); });
    connect(cmdUnselectAll, &QPushButton::clicked, this, [this] { TransferLinks(3); });
    connect(lstExcluded, &QAbstractItemView::doubleClicked, this, [this] { TransferLinks(0); });
    connect(lstSelected, &QAbstractItemView::doubleClicked, this, [this] { TransferLinks(2); });

    connect(ParseName, &QLineEdit::textChanged, this, &frmMain::ParseName_Change);
    connect(txtFilePath, &QLineEdit::textChanged, this, &frmMain::txtFilePath_Change);
    connect(cmdDir, &QPushButton::clicked, this, &frmMain::cmdDir_Click);
    connect(Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
}

void frmMain::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    // Panels 1 to 6 share the width in the proportions 1:2:1:2:4:4; the
    // clock keeps about an inch of its own. Stretch factors rather than fixed
    // widths, so that the bar never holds the window at its old size.
    const int shares[] = {1, 2, 1, 2, 4, 4, 0};
    for (int i = 0; i < int(m_Panels.size()); ++i) {
        auto* panel = new QLabel(QString::fromLatin1(kPanelTexts[i]), bar);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        if (shares[i] > 0)
            panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        if (i >= 1 && i <= 3) // the status texts: at least the panel's heading fits whole
            panel->setMinimumWidth(panel->fontMetrics().horizontalAdvance(panel->text()) +
                                   2 * panel->frameWidth() + 2 * panel->margin() + 4);
        else if (shares[i] == 0)
            // Room for the clock's longest text, about an inch at most.
            panel->setMinimumWidth(qMin(Twips::ToPixels(kClockPanelWidth),
                                        qMax(Twips::ToPixels(1000), panel->fontMetrics().horizontalAdvance(
                                                                        ClockText(QTime(23, 59, 59))) +
                                                                        2 * panel->frameWidth() + 4)));
        bar->addWidget(panel, shares[i]);
        m_Panels[i] = panel;
    }
    m_Panels[3]->installEventFilter(this); // a crawl's summary opens its failures
    // The progress bar lies over the first panel and covers its text; it
    // keeps room for its percentage.
    m_Panels[0]->setMinimumWidth(m_Panels[0]->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 8);
    Progress1 = new controls::PercentProgressBar(m_Panels[0]);
    Progress1->setObjectName(QStringLiteral("Progress1"));
    auto* layout = new QHBoxLayout(m_Panels[0]);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(Progress1);
}

void frmMain::CreateMenus()
{
    auto action = [this](QMenu* menu, const char* name, const QString& caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    crawl::CrawlSession& session = *m_Session;

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    connect(action(file, "mnuSaveTreeList", QStringLiteral("Save &Tree List")), &QAction::triggered, this,
            [&session] { session.treeList.SaveTreeListCommand(); });
    connect(action(file, "mnuOpenTreeList", QStringLiteral("Open &Tree List")), &QAction::triggered, this,
            [&session] { session.treeList.OpenTreeList(); });
    connect(action(file, "mnuSaveOldLinks", QStringLiteral("Save Old Links")), &QAction::triggered, this,
            [&session] { session.oldLinks.SaveOldLinks(); });
    QAction* compile = action(file, "mnuCompile", QStringLiteral("Compile Old Links"));
    compile->setVisible(false); // a maintenance tool that nothing shows
    connect(compile, &QAction::triggered, this, [this, compile] {
        frmCompile* window =
            frmCompile::CompileOldLinks(m_Session->oldLinks, m_Session->TargetFolder(), this);
        if (window)
            connect(window, &frmCompile::Compiled, compile, [compile] { compile->setEnabled(false); });
    });
    connect(action(file, "mnuSaveOptions", QStringLiteral("Save All Options")), &QAction::triggered, this,
            &frmMain::mnuSaveOptions_Click);
    file->addSeparator();
    connect(action(file, "mnuExitNow", QStringLiteral("C&lose Without Saving")), &QAction::triggered, this,
            &frmMain::mnuExitNow_Click);
    connect(action(file, "mnuExitW", QStringLiteral("E&xit")), &QAction::triggered, this,
            &frmMain::mnuExitW_Click);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("mnuEdit"));
    connect(action(edit, "mnuEditMenuEditor", QStringLiteral("Menu Editor")), &QAction::triggered, this,
            &frmMain::ShowMenuEditor);

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("mnuTools"));
    connect(action(tools, "mnuCheckAll", QStringLiteral("Check &All Parses")), &QAction::triggered, this,
            [&session] { ListEditing::CheckAll(session.engine->ParsePages(), true); });
    connect(action(tools, "mnuUncheckAll", QStringLiteral("&Uncheck All Parses")), &QAction::triggered, this,
            [&session] { ListEditing::CheckAll(session.engine->ParsePages(), false); });
    tools->addSeparator();
    connect(action(tools, "mnuOpenOldList", QStringLiteral("Open Old List")), &QAction::triggered, this,
            &frmMain::mnuOpenOldList_Click);
    QAction* openCompiled = action(tools, "mnuOpenCompiledOldList", QStringLiteral("Open Compiled Old List"));
    openCompiled->setVisible(false);
    connect(openCompiled, &QAction::triggered, this, [&session] { session.oldLinks.OpenCompiledOldList(); });
    // The undo journal comes with the file actions.
    connect(action(tools, "mnuClearUndo", QStringLiteral("&Clear Undo")), &QAction::triggered, this, [this] {
        if (m_Actions)
            m_Actions->ClearUndo();
    });
    connect(action(tools, "mnuForgetFetchedPictures", QStringLiteral("Forget Fetched Pictures")),
            &QAction::triggered, this, &frmMain::mnuForgetFetchedPictures_Click);
    connect(action(tools, "mnuClearBrowserData", QStringLiteral("Clear Browser Data")), &QAction::triggered,
            this, &frmMain::mnuClearBrowserData_Click);
    tools->addSeparator();
    connect(action(tools, "mnuShowFailures", QStringLiteral("Failed Pages and Pictures...")),
            &QAction::triggered, this, &frmMain::ShowFailures);

    QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
    options->setObjectName(QStringLiteral("mnuOptions"));
    mnuImagesLastPage = action(options, "mnuImagesLastPage", QStringLiteral("&Images Only On Last Page"));
    mnuSaveAlways = action(options, "mnuSaveAlways", QStringLiteral("&Save Always"));
    mnuRunStartup = action(options, "mnuRunStartup", QStringLiteral("Run At Startup"));
    options->addSeparator();
    mnuShowPicturesWhileCrawling =
        action(options, "mnuShowPicturesWhileCrawling", QStringLiteral("Show Pictures While Crawling"));
    mnuSkipFetchedPictures =
        action(options, "mnuSkipFetchedPictures", QStringLiteral("Skip Pictures Already Fetched"));
    mnuFollowViews = action(options, "mnuFollowViews", QStringLiteral("Follow Views Within a Page"));
    mnuSkipSmallPictures =
        action(options, "mnuSkipSmallPictures", QStringLiteral("Skip Pictures Smaller Than..."));
    mnuSkipSmallPictures->setCheckable(true);
    connect(mnuSkipSmallPictures, &QAction::triggered, this, &frmMain::mnuSkipSmallPictures_Click);
    for (QAction* a : {mnuImagesLastPage, mnuSaveAlways, mnuRunStartup, mnuShowPicturesWhileCrawling,
                       mnuSkipFetchedPictures, mnuFollowViews})
        a->setCheckable(true);
    connect(mnuFollowViews, &QAction::toggled, this,
            [&session](bool on) { session.engine->FollowViews = on; });
    connect(mnuShowPicturesWhileCrawling, &QAction::toggled, this,
            [&session](bool on) { session.engine->ShowPicturesWhileCrawling = on; });
    connect(mnuSkipFetchedPictures, &QAction::toggled, this,
            [&session](bool on) { session.engine->SkipFetchedPictures = on; });
    connect(mnuImagesLastPage, &QAction::toggled, this,
            [&session](bool on) { session.engine->ImagesLastPage = on; });
    connect(mnuSaveAlways, &QAction::toggled, this, [&session](bool on) { session.engine->SaveAlways = on; });
    // Only a click writes or deletes the autostart entry; loading the check
    // mark at start-up does not touch it.
    connect(mnuRunStartup, &QAction::triggered, this, &frmMain::mnuRunStartup_Click);
    options->addSeparator();
    mnuFastCrawl = action(options, "mnuFastCrawl", QStringLiteral("Fast Crawl (No Scripts)"));
    mnuFastCrawl->setCheckable(true);
    mnuFastCrawl->setToolTip(QStringLiteral("Load pages without running their scripts: much faster, but "
                                            "pictures a page adds by script are not found"));
    connect(mnuFastCrawl, &QAction::toggled, this, [&session](bool on) { session.options.fastCrawl = on; });
    connect(action(options, "mnuRequestDelay", QStringLiteral("Delay Between Requests...")),
            &QAction::triggered, this, &frmMain::mnuRequestDelay_Click);
    mnuCrawlEvery = options->addMenu(QStringLiteral("Crawl Every..."));
    mnuCrawlEvery->setObjectName(QStringLiteral("mnuCrawlEvery"));
    auto* every = new QActionGroup(mnuCrawlEvery);
    QList<int> choices{0};
    for (int hours : basRegistrySettings::kCrawlEveryHours)
        choices << hours;
    for (int hours : choices) {
        QAction* choice = mnuCrawlEvery->addAction(
            hours == 0 ? QStringLiteral("Off")
                       : (hours == 1 ? QStringLiteral("1 Hour") : QStringLiteral("%1 Hours").arg(hours)));
        choice->setObjectName(QStringLiteral("mnuCrawlEvery_%1").arg(hours));
        choice->setCheckable(true);
        choice->setData(hours);
        choice->setChecked(hours == 0);
        every->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, hours] { SetCrawlEvery(hours); });
    }
    // How the crawl treats today's web; both start checked, as the engine does.
    options->addSeparator();
    mnuFollowHttps = action(options, "mnuFollowHttps", QStringLiteral("Follow https Links"));
    mnuSendPageAddress =
        action(options, "mnuSendPageAddress", QStringLiteral("Send Page Address With Pictures"));
    for (QAction* a : {mnuFollowHttps, mnuSendPageAddress}) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    connect(mnuFollowHttps, &QAction::toggled, this,
            [&session](bool on) { session.engine->FollowHttps = on; });
    connect(mnuSendPageAddress, &QAction::toggled, this,
            [&session](bool on) { session.engine->SendPageAddress = on; });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    QAction* topics = action(help, "mnuHelpTopics", QStringLiteral("Help Topics"));
    topics->setShortcut(QKeySequence(Qt::Key_F1));
    topics->setShortcutContext(Qt::ApplicationShortcut);
    connect(topics, &QAction::triggered, this, &frmMain::mnuHelpTopics_Click);

    // The tray icon's pop-up menu.
    mnuShowIDL = new QMenu(this);
    mnuShowIDL->setObjectName(QStringLiteral("mnuShowIDL"));
    connect(action(mnuShowIDL, "mnuShow", QStringLiteral("&Show Vollmark")), &QAction::triggered, this,
            [this] {
                ShowFromTray();
                RemoveTrayIcon();
            });
    mnuShowIDL->addSeparator();
    connect(action(mnuShowIDL, "mnuExit", QStringLiteral("E&xit")), &QAction::triggered, this,
            &frmMain::mnuExit_Click);

    // The tree's context menu.
    CreateLocationMenu();
}

void frmMain::CreateTray()
{
    m_TrayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    m_TrayIcon = new QSystemTrayIcon(windowIcon(), this);
    m_TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    m_TrayIcon->setToolTip(basRegistrySettings::ProductName());
    m_TrayIcon->setContextMenu(mnuShowIDL);
    connect(m_TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            ShowFromTray(); // the icon stays
    });
}

// ---------------------------------------------------------------- layout

bool frmMain::event(QEvent* event)
{
    // A repaint asked for sooner than one frame after the last is put off to
    // the frame's end; the areas it covers stay marked dirty.
    if (event->type() == QEvent::UpdateRequest && m_Session && m_Session->engine->Crawling() &&
        !m_PaintGate.Request())
        return true;
    return QMainWindow::event(event);
}

void frmMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void frmMain::Form_Resize()
{
    if (isMinimized() || m_PositionLoading || m_InResize)
        return;
    m_InResize = true;
    if (!isMaximized())
        CorrectOffScreen();
    LayoutControls();
    m_InResize = false;
    SaveWindowPosition();
}

// A place stored on a larger screen, or a size beyond this one, is brought
// back onto the screen.
void frmMain::CorrectOffScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const int screenWidth = Twips::FromPixels(area.width());
    const int screenHeight = Twips::FromPixels(area.height());
    QRect place(pos(), size());
    if (Twips::FromPixels(place.y()) > screenHeight)
        place.moveTop(0);
    if (Twips::FromPixels(place.x()) > screenWidth)
        place.moveLeft(0);
    if (Twips::FromPixels(place.width()) > screenWidth)
        place.setWidth(area.width());
    if (Twips::FromPixels(place.height()) > screenHeight)
        place.setHeight(area.height());
    // The whole window stays on a screen: one that reaches past the right
    // or bottom edge of the screen it stands on is pulled back, so that its
    // status bar and its right side can always be reached.
    const QScreen* on = QGuiApplication::screenAt(place.center());
    if (!on)
        on = screen;
    // pos() is where the window's frame stands; the size is the inside's.
    const QSize frame = frameGeometry().size() - geometry().size();
    QRect outer(place.topLeft(), place.size() + frame);
    outer = WindowPlacement::Inside(outer, on->availableGeometry());
    place = QRect(outer.topLeft(), outer.size() - frame);
    if (place.topLeft() != pos())
        move(place.topLeft());
    if (place.size() != size())
        resize(place.size());
}

// Every size below follows from the window's size in twips, so the window
// looks the same at any screen resolution.
void frmMain::LayoutControls()
{
    const int windowWidth = Twips::FromPixels(width());
    const int windowHeight = Twips::FromPixels(height());

    TabStrip1->setGeometry(0, 0, width(), TabStrip1->sizeHint().height());

    const int frameWidth = qMax(0, windowWidth - FrameWidthMargin);
    const int frameHeight = qMax(0, windowHeight - FrameHeightMargin);
    const int frameTop = Twips::FromPixels(TabStrip1->height()) + kFrameGapBelowTabs;
    for (GroupFrame* frame : Frame1)
        frame->setGeometry(Twips::ToPixels(kFrameLeft, frameTop, frameWidth, frameHeight));

    // View tab: the tree keeps its width at the right, the preview the rest.
    const int treeLeft = qMax(0, frameWidth - kTreeDesignWidth - 120);
    const int viewHeight = qMax(0, frameHeight - 300);
    TreeView1->setGeometry(Twips::ToPixels(treeLeft, kViewTop, kTreeDesignWidth, viewHeight));
    Label1->setGeometry(TreeView1->geometry());
    Picture2->setGeometry(Twips::ToPixels(60, kViewTop, qMax(0, treeLeft - 120), viewHeight));

    // Get tab: the designed rectangles scaled to the frame.
    const double rx = double(frameWidth) / FrameDesignWidth;
    const double ry = double(frameHeight) / FrameDesignHeight;
    for (const Designed& d : m_Designed) {
        if (d.control->parentWidget() != Frame1[1])
            continue;
        const int height = d.height > 0 ? Twips::ToPixels(d.height * ry) : d.control->sizeHint().height();
        d.control->setGeometry(Twips::ToPixels(d.left * rx), Twips::ToPixels(d.top * ry),
                               Twips::ToPixels(d.width * rx), qMax(1, height));
    }
    // The browser starts below the address box and the buttons, which grow
    // with the frame while the browser's designed top does not.
    QRect browser =
        Twips::ToPixels(int(120 * rx), 660, qMax(0, frameWidth - 200), qMax(0, frameHeight - 750));
    int below = 0;
    for (QWidget* control : {static_cast<QWidget*>(txtURL), static_cast<QWidget*>(cmdVisit),
                             static_cast<QWidget*>(cmdGo[0]), static_cast<QWidget*>(cmdStop)})
        below = qMax(below, control->geometry().bottom() + 4);
    if (browser.top() < below)
        browser.setTop(below);
    // In a wide frame the scaled left would push the browser past the right edge.
    browser.setRight(qMin(browser.right(), Frame1[1]->width() - 1 - Twips::ToPixels(80)));
    WebBrowser1->setGeometry(browser.normalized().isValid() ? browser
                                                            : QRect(browser.topLeft(), QSize(0, 0)));

    LayoutSetupTab();
}

// The Setup tab: the page fills the frame below its caption, and is never
// smaller than the size at which its controls fit; the scroll area shows
// the part that does not fit a smaller window.
void frmMain::LayoutSetupTab()
{
    GroupFrame* frame = Frame1[2];
    const QRect inside = frame->contentsRect();
    m_SetupScroll->setGeometry(inside);
    if (!m_SetupMinimum.isValid())
        FindSetupMinimum();
    const QSize minimum(Twips::ToPixels(m_SetupMinimum.width()), Twips::ToPixels(m_SetupMinimum.height()));
    QSize room = inside.size();
    const int bar = m_SetupScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_SetupScroll);
    // A scroll bar along one side takes room from the other.
    const bool vertical = room.height() < minimum.height();
    if (vertical)
        room.rwidth() -= bar;
    if (room.width() < minimum.width() && !vertical)
        room.rheight() -= bar;
    const QSize page = room.expandedTo(minimum);
    m_SetupPage->resize(page);
    LayoutSetupPage(page);
}

// Every control at its designed rectangle scaled to the page; caption labels
// just above the control they name, at their designed left unless that
// would run them into a control on their right.
void frmMain::LayoutSetupPage(QSize page)
{
    // The page starts below the frame's caption, which the design leaves
    // room for at its top; the design's empty edges are left out, so that
    // a frame of the designed size holds the page whole.
    const double rx = double(Twips::FromPixels(page.width())) / kSetupSpanWidth;
    const double ry = double(Twips::FromPixels(page.height())) / kSetupSpanHeight;
    QList<QRect> placed;
    for (const Designed& d : m_Designed) {
        if (d.control->parentWidget() != m_SetupPage)
            continue;
        const int height = d.height > 0 ? Twips::ToPixels(d.height * ry) : d.control->sizeHint().height();
        const int width = Twips::ToPixels(d.width * rx);
        d.control->setGeometry(Twips::ToPixels((d.left - kSetupTrimLeft) * rx),
                               Twips::ToPixels((d.top - kSetupTrimTop) * ry), width, qMax(1, height));
        placed << d.control->geometry();
    }
    // Where two designed rectangles touch (the target folder box runs into
    // its "..." button), the left one ends just before the other.
    for (const Designed& d : m_Designed) {
        if (d.control->parentWidget() != m_SetupPage)
            continue;
        QRect r = d.control->geometry();
        for (const QRect& other : std::as_const(placed))
            if (other != d.control->geometry() && other.intersects(r) && other.left() > r.left())
                r.setRight(qMax(r.left(), other.left() - 3));
        d.control->setGeometry(r);
    }
    placed.clear();
    for (const Designed& d : m_Designed)
        if (d.control->parentWidget() == m_SetupPage)
            placed << d.control->geometry();
    // "Duplicate Files = " and its count stand on the row of the Start
    // button, above the entry box, with room for the largest count: away
    // from the number box, whose caption it would otherwise read as.
    placed.removeOne(Label15->geometry());
    const int countWidth =
        Label15->fontMetrics().horizontalAdvance(QStringLiteral("Duplicate Files = 32767")) +
        2 * Label15->margin() + 2;
    const int labelHeight = Label15->sizeHint().height();
    Label15->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label15->setGeometry(ParseName->x(), cmdGo[1]->y() + (cmdGo[1]->height() - labelHeight) / 2, countWidth,
                         labelHeight);
    placed << Label15->geometry();
    const int rise = Twips::ToPixels(kCaptionRise);
    QLabel* heading = nullptr;         // "Parse web pages  !!! Start Here !!!"
    QLabel* selectedHeading = nullptr; // "Selected Links"
    for (const Caption& c : m_Captions) {
        c.label->adjustSize();
        if (c.label == Label13 || c.label == Label16) {
            // Beside the heading of its list, not on it: on its right where
            // the page has room, else on its left.
            QLabel* beside = c.label == Label13 ? heading : selectedHeading;
            if (beside) {
                const int gap = Twips::ToPixels(90);
                int left = beside->geometry().right() + 1 + gap;
                if (left + c.label->width() > page.width())
                    left = beside->x() - gap - c.label->width();
                c.label->move(qMax(0, left), beside->y());
            }
            continue;
        }
        const int top = qMax(0, c.names->y() - qMax(rise, c.label->height()));
        QRect place(QPoint(Twips::ToPixels((c.left - kSetupTrimLeft) * rx), top), c.label->size());
        for (const QRect& other : std::as_const(placed)) {
            if (other.intersects(place) && other.left() > place.left())
                place.moveLeft(qMax(0, other.left() - place.width() - 2));
        }
        // A heading wider than its list ends at the page's edge.
        if (place.right() >= page.width())
            place.moveLeft(qMax(0, page.width() - place.width() - 1));
        c.label->move(place.topLeft());
        if (c.names == lstParsePages)
            heading = c.label;
        if (c.names == lstSelected)
            selectedHeading = c.label;
    }
}

// The smallest page, as a share of the designed size, at which no two
// visible controls of the Setup tab overlap with the fonts in use.
void frmMain::FindSetupMinimum()
{
    double fits = 2.0;
    for (int step = 40; step >= 10; --step) {
        const double scale = step / 20.0;
        m_SetupMinimum = QSize(int(kSetupSpanWidth * scale), int(kSetupSpanHeight * scale));
        const QSize page(Twips::ToPixels(m_SetupMinimum.width()), Twips::ToPixels(m_SetupMinimum.height()));
        m_SetupPage->resize(page);
        LayoutSetupPage(page);
        bool inside = true; // the page holds every control whole
        for (const QObject* child : m_SetupPage->children())
            if (const auto* widget = qobject_cast<const QWidget*>(child); widget && !widget->isHidden())
                inside = inside && QRect(QPoint(0, 0), page).contains(widget->geometry());
        if (!inside || !OverlappingSiblings(m_SetupPage).isEmpty())
            break;
        fits = scale;
    }
    m_SetupMinimum = QSize(int(kSetupSpanWidth * fits), int(kSetupSpanHeight * fits));
}

QStringList frmMain::OverlappingSiblings(const QWidget* parent)
{
    QList<const QWidget*> shown;
    for (const QObject* child : parent->children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        if (widget && !widget->isWindow() && !widget->isHidden() && !widget->geometry().isEmpty())
            shown << widget;
    }
    QStringList overlaps;
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                overlaps << Describe(shown[i]) + QStringLiteral(" / ") + Describe(shown[j]);
    return overlaps;
}

QString frmMain::Describe(const QWidget* widget)
{
    QString name = widget->objectName();
    if (name.isEmpty())
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            name = QLatin1Char('"') + label->text() + QLatin1Char('"');
    const QRect r = widget->geometry();
    return QStringLiteral("%1 (%2,%3 %4x%5)").arg(name).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
